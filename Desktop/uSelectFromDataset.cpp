/*
 * The company picker copies a TSxoDataset into a QStandardItemModel and shows it read-only in a
 * grid where one whole row can be selected. The grid's current-row signal keeps FLogic.CurrentRow
 * in step, and after an accepted exec ToonBedrijven reads the row's SUBJECTNR from FLogic. FLogic
 * keeps a pointer to the rows, so Bind(nullptr) after the dialog ensures the pointer is not kept
 * beyond the call.
 */
#include "uSelectFromDataset.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmSelectFromDataset* frmSelectFromDataset = nullptr;

TfrmSelectFromDataset::TfrmSelectFromDataset(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmSelectFromDataset");
    setWindowTitle("Selecteer, indien mogelijk, het juiste bedrijf");

    FModel = new QStandardItemModel(this);
    DbGrid = new QTableView(this);
    DbGrid->setObjectName("DbGrid");
    DbGrid->setModel(FModel);
    DbGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DbGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DbGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DbGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DbGrid->verticalHeader()->setVisible(true);  // the row indicator
    connect(DbGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) { FLogic.CurrentRow = Current.isValid() ? Current.row() : -1; });

    cmdOK = new QPushButton("Juiste bedrijf geselecteerd", this);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = new QPushButton("Juiste bedrijf niet gevonden", this);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* Bar = new QHBoxLayout;
    Bar->addWidget(cmdCancel);
    Bar->addStretch();
    Bar->addWidget(cmdOK);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(DbGrid, 1);
    Layout->addLayout(Bar);
    resize(554, 292);
}

void TfrmSelectFromDataset::Bind(const TSxoDataset* Rows) {
    FModel->clear();
    if (!Rows) {
        FLogic.Unbind();
        return;
    }
    QStringList Titels;
    // Titles come from Fields and cells from each row in the same order, so column i of the model
    // is field i.
    for (const auto& Veld : Rows->Fields) Titels << QString::fromStdString(Veld);
    FModel->setHorizontalHeaderLabels(Titels);
    for (const auto& Rij : Rows->Rows) {
        QList<QStandardItem*> Cellen;
        for (const auto& Waarde : Rij) Cellen << new QStandardItem(QString::fromStdString(Waarde));
        FModel->appendRow(Cellen);
    }
    // FLogic.Bind makes row 0 current, or -1 when there are no rows; selectRow makes the grid
    // match, so OK without a click picks the first company.
    FLogic.Bind(*Rows);
    if (FLogic.CurrentRow >= 0) DbGrid->selectRow(FLogic.CurrentRow);
}

TModalResult TfrmSelectFromDataset::ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) {
    Bind(&Rows);
    const TModalResult Result = exec() == QDialog::Accepted ? mrOk : mrCancel;
    // SubjectNr is left unchanged on cancel; on OK it can still be -1 when no row is current or
    // its SUBJECTNR is not a number.
    if (Result == mrOk) SubjectNr = FLogic.SubjectNr();
    Bind(nullptr);
    return Result;
}
