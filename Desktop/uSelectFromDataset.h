// The picker in which the user matches a company to a Squit XO location
// dossier: the rows of a query in a grid, OK for the selected row.
#pragma once

#include <QDialog>

#include "uDataNotifier.h"  // TModalResult
#include "uSelectFromDatasetLogic.h"

class QPushButton;
class QStandardItemModel;
class QTableView;

class TfrmSelectFromDataset : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectFromDataset(QWidget* Parent = nullptr);

    // Binds the grid to the rows, shows the form modally and always unbinds
    // it afterwards. On OK SubjectNr is the selected row's SUBJECTNR.
    TModalResult ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr);
    // The rows the grid shows now (nullptr: bound to nothing).
    const TSxoDataset* DataSource() const { return FLogic.Bound(); }

    QTableView* DbGrid = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void Bind(const TSxoDataset* Rows);

    TSelectFromDatasetLogic FLogic;
    QStandardItemModel* FModel = nullptr;
};

// Set only while the company match shows a picker of its own.
extern TfrmSelectFromDataset* frmSelectFromDataset;
