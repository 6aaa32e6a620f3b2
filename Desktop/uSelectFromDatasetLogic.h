// The company picker without the window: the rows it is bound to while it
// is shown, the current row, and the SUBJECTNR of that row.
#pragma once

#include "uSquitXOForms.h"

class TSelectFromDatasetLogic {
public:
    void Bind(const TSxoDataset& Rows) {
        FRows = &Rows;
        CurrentRow = Rows.Rows.empty() ? -1 : 0;
    }
    void Unbind() {
        FRows = nullptr;
        CurrentRow = -1;
    }
    const TSxoDataset* Bound() const { return FRows; }

    int CurrentRow = -1;
    // SUBJECTNR of the current row; -1 without a row or a number there.
    int SubjectNr() const;

private:
    const TSxoDataset* FRows = nullptr;
};
