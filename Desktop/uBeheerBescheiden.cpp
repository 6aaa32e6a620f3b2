/*
 * The Qt window over TBeheerBescheidenLogic. Clicks and list selection go to the logic, and every
 * logic handler runs through RunGuarded, so an exception is logged and never reaches the event
 * loop. After each handler the list and button states are redrawn from the logic. Showing loads
 * the list, and OK or Cancel lets the logic keep or undo the database changes before the dialog
 * closes. The logic's VraagBescheid callback is answered here by the edit dialog.
 */
#include "uBeheerBescheiden.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "uDesktopDialogs.h"
#include "uInlog.h"
#include "uVraagBescheid.h"

TfrmBeheerBescheiden* frmBeheerBescheiden = nullptr;

TfrmBeheerBescheiden::TfrmBeheerBescheiden(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmBeheerBescheiden");
    setWindowTitle("Beheer bescheiden");
    FLogic.VraagBescheid = [this](TBescheid& B) { return VraagBescheid(B); };

    lbxBeheer = new QListWidget(this);
    lbxBeheer->setObjectName("lbxBeheer");
    // Only a user's selection reaches the logic here, because ShowList blocks these signals while
    // it refills the list.
    connect(lbxBeheer, &QListWidget::currentRowChanged, this, [this](int Row) {
        FLogic.ItemIndex = Row;
        UpdateButtons();
    });

    auto Button = [this](const char* Caption, const char* Name) {
        auto* B = new QPushButton(Caption, this);
        B->setObjectName(Name);
        return B;
    };
    cmdToevoegen = Button("Toevoegen", "cmdToevoegen");
    cmdAanpassen = Button("Aanpassen", "cmdAanpassen");
    cmdVerwijderen = Button("Verwijderen", "cmdVerwijderen");
    cmdOK = Button("&Ok", "cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = Button("&Annuleren", "cmdCancel");
    connect(cmdToevoegen, &QPushButton::clicked, this, [this] { Run(&TBeheerBescheidenLogic::cmdToevoegenClick); });
    connect(cmdAanpassen, &QPushButton::clicked, this, [this] { Run(&TBeheerBescheidenLogic::cmdAanpassenClick); });
    connect(cmdVerwijderen, &QPushButton::clicked, this, [this] { Run(&TBeheerBescheidenLogic::cmdVerwijderenClick); });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The list spans rows 0-4. Row 3 stretches, so OK and Cancel sit at the bottom in rows 5 and
    // 6, and column 0 takes the extra width.
    auto* G = new QGridLayout(this);
    G->addWidget(lbxBeheer, 0, 0, 5, 1);
    G->addWidget(cmdToevoegen, 0, 1);
    G->addWidget(cmdAanpassen, 1, 1);
    G->addWidget(cmdVerwijderen, 2, 1);
    G->setRowStretch(3, 1);
    G->addWidget(cmdOK, 5, 1);
    G->addWidget(cmdCancel, 6, 1);
    G->setColumnStretch(0, 1);
    resize(420, 320);
}

// Uses the global frmVraagBescheid when it exists, or else a temporary dialog that Own frees on
// return. Bescheid is handed over only for the length of Execute, so the dialog keeps no pointer
// to the caller's object.
bool TfrmBeheerBescheiden::VraagBescheid(TBescheid& Bescheid) {
    std::unique_ptr<TfrmVraagBescheid> Own;
    TfrmVraagBescheid* Dialog = frmVraagBescheid;
    if (!Dialog) {
        Own = std::make_unique<TfrmVraagBescheid>(this);
        Dialog = Own.get();
    }
    Dialog->SetBescheid(&Bescheid);
    const bool Ok = Dialog->Execute();
    Dialog->SetBescheid(nullptr);
    return Ok;
}

TModalResult TfrmBeheerBescheiden::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TfrmBeheerBescheiden::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Read on every showing and before FormShow, so the buttons follow the current login; with no
    // frmInlog the user is not an admin.
    FLogic.IsAdmin = frmInlog && frmInlog->IsAdmin();
    RunGuarded([this] { FLogic.FormShow(); });
    ShowList();
}

// The logic releases its savepoint first; the dialog still closes if cmdOKClick threw.
void TfrmBeheerBescheiden::accept() {
    RunGuarded([this] { FLogic.cmdOKClick(); });
    QDialog::accept();
}

// Every way out other than OK lands here, so each one undoes the showing's changes.
void TfrmBeheerBescheiden::reject() {
    RunGuarded([this] { FLogic.cmdCancelClick(); });
    QDialog::reject();
}

// The list is redrawn whether or not the handler threw.
void TfrmBeheerBescheiden::Run(void (TBeheerBescheidenLogic::*Handler)()) {
    RunGuarded([this, Handler] { (FLogic.*Handler)(); });
    ShowList();
}

void TfrmBeheerBescheiden::ShowList() {
    // Without the blocker, clear() would emit row -1 and overwrite the logic's ItemIndex before it
    // is restored below.
    const QSignalBlocker Block(lbxBeheer);
    lbxBeheer->clear();
    for (const TBescheid& B : FLogic.Items()) lbxBeheer->addItem(QString::fromStdString(B.Beschrijving));
    lbxBeheer->setCurrentRow(FLogic.ItemIndex);
    UpdateButtons();
}

void TfrmBeheerBescheiden::UpdateButtons() {
    const TBeheerBescheidenButtons B = FLogic.UpdateButtons();
    cmdToevoegen->setEnabled(B.Toevoegen);
    cmdAanpassen->setEnabled(B.Aanpassen);
    cmdVerwijderen->setEnabled(B.Verwijderen);
}
