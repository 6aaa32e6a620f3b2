/*
 * The user chooser fills its two-column grid from the GEBRUIKER table each time it is shown and
 * empties it again when it closes, so every showing reads the table afresh. The name cell of each
 * row carries the GEBRUIKERID under IdRole; done reads it from the current row before clearing the
 * grid, and GebruikerID returns that value afterwards. Only an OK button is offered, but every
 * close, including the window frame, passes through done.
 */
#include "uSelecteerGebruiker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "uDesktopDialogs.h"
#include "uKormDatabase.h"

TfrmSelecteerGebruiker* frmSelecteerGebruiker = nullptr;

namespace {
// The data role under which the name cell stores the user's id.
constexpr int IdRole = Qt::UserRole;
}

TfrmSelecteerGebruiker::TfrmSelecteerGebruiker(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmSelecteerGebruiker");
    setWindowTitle("Selecteer de gebruiker");
    setWindowFlags(windowFlags() | Qt::Tool);

    lblGeenGebruiker = new QLabel("Er is geen gebruiker gelecteerd!", this);
    lblGeenGebruiker->setObjectName("lblGeenGebruiker");
    QFont Bold = lblGeenGebruiker->font();
    Bold.setBold(true);
    lblGeenGebruiker->setFont(Bold);
    QPalette P = lblGeenGebruiker->palette();
    P.setColor(QPalette::WindowText, Qt::red);
    lblGeenGebruiker->setPalette(P);
    auto* lblUitleg = new QLabel("Selecteer een gebruiker en druk op OK", this);

    grdGebruikers = new QTableWidget(0, 2, this);
    grdGebruikers->setObjectName("grdGebruikers");
    grdGebruikers->setHorizontalHeaderLabels({"NAAM", "INLOGNAAM"});
    grdGebruikers->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdGebruikers->setSelectionMode(QAbstractItemView::SingleSelection);
    grdGebruikers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdGebruikers->horizontalHeader()->setStretchLastSection(true);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblGeenGebruiker);
    Layout->addWidget(lblUitleg);
    Layout->addWidget(grdGebruikers, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Layout->addLayout(Buttons);
    resize(420, 300);
}

void TfrmSelecteerGebruiker::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The reading is passed to RunGuarded; rows inserted before a failure stay in the grid.
    RunGuarded([this] {
        // Emptied first so that a second showing does not add to old rows.
        grdGebruikers->setRowCount(0);
        auto Table = MainDatabase->OpenTable("GEBRUIKER");
        for (Table->First(); !Table->Eof(); Table->Next()) {
            const int Row = grdGebruikers->rowCount();
            grdGebruikers->insertRow(Row);
            auto* Naam = new QTableWidgetItem(QString::fromStdString(Table->FieldByName("NAAM").AsString()));
            const TField& Id = Table->FieldByName("GEBRUIKERID");
            // A null id is stored as -1, the same value GebruikerID gives when there is no row.
            Naam->setData(IdRole, Id.IsNull() ? -1 : Id.AsInteger());
            grdGebruikers->setItem(Row, 0, Naam);
            grdGebruikers->setItem(Row, 1,
                                   new QTableWidgetItem(QString::fromStdString(Table->FieldByName("INLOGNAAM").AsString())));
        }
        // The first user is current at once, so OK without a click picks that user.
        if (grdGebruikers->rowCount() > 0) grdGebruikers->setCurrentCell(0, 0);
    });
}

void TfrmSelecteerGebruiker::done(int Result) {
    // With no rows currentRow is -1, item(-1, 0) is null, and the id becomes -1.
    const QTableWidgetItem* Current = grdGebruikers->item(grdGebruikers->currentRow(), 0);
    FGebruikerID = Current ? Current->data(IdRole).toInt() : -1;
    // Cleared only after the id is read, since clearing first would leave no current item.
    grdGebruikers->setRowCount(0);
    QDialog::done(Result);
}
