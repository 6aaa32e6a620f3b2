/*
 * Shows a street lookup, TfrmStratenTabel, as a modal dialog and works only through the lookup it
 * gets by reference. Widget input is copied into the lookup's fields, each action goes to a lookup
 * method, and Show then redraws the search fields and grid from the lookup's dataset. Grid rows
 * are passed to the lookup as record positions, which holds because the grid is filled from the
 * first record in order. RegisterStratenTabelView installs a factory that builds a fresh dialog
 * for each lookup call.
 */
#include "uStratenTabelKiezer.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "uDesktopDialogs.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

TfrmStratenTabelKiezer::TfrmStratenTabelKiezer(TfrmStratenTabel& Tabel, QWidget* Parent)
    : QDialog(Parent), FTabel(Tabel) {
    setObjectName("frmStratenTabel");
    setWindowTitle(Q(Tabel.Caption));

    txtStraatnaam = new QLineEdit(this);
    txtStraatnaam->setObjectName("txtStraatnaam");
    // textEdited fires only for user edits, not for the setText in Show.
    connect(txtStraatnaam, &QLineEdit::textEdited, this,
            [this](const QString& Text) { FTabel.txtStraatnaam.SetText(Text.toStdString()); });
    numStraatNummer = new QSpinBox(this);
    numStraatNummer->setObjectName("numStraatNummer");
    // setValue clamps a lookup value outside 0 to 99999 into that range.
    numStraatNummer->setRange(0, 99999);
    connect(numStraatNummer, &QSpinBox::valueChanged, this, [this](int Value) { FTabel.numStraatNummer = Value; });
    cmdZoek = new QPushButton("Zoek", this);
    cmdZoek->setObjectName("cmdZoek");
    connect(cmdZoek, &QPushButton::clicked, this, [this] { Run([this] { FTabel.cmdZoekClick(); }); });

    DBGrid = new QTableWidget(this);
    DBGrid->setObjectName("DBGrid");
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->verticalHeader()->hide();
    connect(DBGrid, &QTableWidget::cellClicked, this,
            [this](int Row, int) { Run([this, Row] { FTabel.DBGridCellClick(Row); }); });
    connect(DBGrid, &QTableWidget::cellDoubleClicked, this, [this](int Row, int) {
        // The dialog closes only when RunGuarded returns true.
        if (RunGuarded([this, Row] { FTabel.DBGridDblClick(Row); })) accept();
    });

    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("&Annuleren", this);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // Without a current row OK does nothing and the dialog stays open.
        if (Row() >= 0 && RunGuarded([this] { FTabel.cmdOKClick(Row()); })) accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* Search = new QHBoxLayout;
    Search->addWidget(new QLabel("Straat", this));
    Search->addWidget(txtStraatnaam, 1);
    Search->addWidget(new QLabel("Nummer", this));
    Search->addWidget(numStraatNummer);
    Search->addWidget(cmdZoek);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(cmdOK);
    Buttons->addWidget(cmdCancel);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Search);
    Layout->addWidget(DBGrid, 1);
    Layout->addLayout(Buttons);
    resize(720, 360);
}

TModalResult TfrmStratenTabelKiezer::ShowModal() {
    Show();
    // The window's top-left corner goes to the mouse after Show has filled it.
    move(QCursor::pos());
    const bool ok = exec() == QDialog::Accepted;
    // The result is also stored on the lookup.
    FTabel.ModalResult = ok ? mrOk : mrCancel;
    return FTabel.ModalResult;
}

int TfrmStratenTabelKiezer::Row() const { return DBGrid->currentRow(); }

void TfrmStratenTabelKiezer::Run(const std::function<void()>& Handler) {
    RunGuarded(Handler);
    Show();
}

void TfrmStratenTabelKiezer::Show() {
    {
        const QSignalBlocker Block(txtStraatnaam);
        txtStraatnaam->setText(Q(FTabel.txtStraatnaam.Text()));
    }
    {
        const QSignalBlocker Block(numStraatNummer);
        numStraatNummer->setValue(FTabel.numStraatNummer);
    }
    DBGrid->clear();
    DBGrid->setRowCount(0);
    TDataSet* Rows = FTabel.MyDataSet();
    // No dataset, or a closed one, gives an empty grid.
    if (!Rows || !Rows->Active()) {
        DBGrid->setColumnCount(0);
        return;
    }
    // The first column (the search name or the address key) is not shown.
    const int Columns = Rows->FieldCount() - 1;
    // A dataset with no fields gives -1 here, which max turns into 0 columns.
    DBGrid->setColumnCount(std::max(Columns, 0));
    QStringList Headers;
    for (int c = 1; c <= Columns; ++c) Headers << Q(Rows->Fields(c).FieldName());
    DBGrid->setHorizontalHeaderLabels(Headers);
    // RecNo counts from 1, so record 4 becomes grid row 3; at Eof row 0 is used.
    const int Current = Rows->Eof() ? 0 : Rows->RecNo() - 1;
    DBGrid->setRowCount(Rows->RecordCount());
    int r = 0;
    for (Rows->First(); !Rows->Eof(); Rows->Next(), ++r)
        for (int c = 1; c <= Columns; ++c) DBGrid->setItem(r, c - 1, new QTableWidgetItem(Q(Rows->Fields(c).AsString())));
    // The cursor back where the lookup left it.
    Rows->First();
    // The fill loop left the cursor at Eof, so it is walked from the first record back to the
    // saved position.
    for (int i = 0; i < Current && !Rows->Eof(); ++i) Rows->Next();
    // ResizeGrid gives one width, used for every shown column.
    const int Width = FTabel.ResizeGrid(DBGrid->viewport()->width());
    for (int c = 0; c < Columns; ++c) DBGrid->setColumnWidth(c, Width);
    // Selects the row that matches the dataset cursor.
    if (Rows->RecordCount() > 0) DBGrid->setCurrentCell(Current, 0);
}

void RegisterStratenTabelView() {
    // Each call builds a dialog on the stack, which is gone when the result is returned.
    SetStratenTabelView([](TfrmStratenTabel& Tabel) { return TfrmStratenTabelKiezer(Tabel).ShowModal(); });
}
