/*
 * Reads the SUBJECTNR cell of the current bound row, finding the column by field name.
 */
#include "uSelectFromDatasetLogic.h"

#include "qvlib.h"

int TSelectFromDatasetLogic::SubjectNr() const {
    if (!FRows || CurrentRow < 0 || CurrentRow >= static_cast<int>(FRows->Rows.size())) return -1;
    const int Kolom = FRows->FieldIndex("SUBJECTNR");
    if (Kolom < 0) return -1;
    return StrToIntOrMinusOne(FRows->Rows[CurrentRow][Kolom]);
}
