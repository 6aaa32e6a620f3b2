/*
 * Builds the district dialog on two stacked pages and keeps it in step with TStadsdeelLogic, which
 * holds all of its state. Each button hands its work to a logic handler through Run or RunGuarded,
 * and Show then copies the logic's page, list and edit fields back onto the widgets under signal
 * blockers, so the copying does not feed back into the logic. User input flows the other way
 * through the list's and line edits' change signals. OK runs the collected statements and accepts
 * only when RunGuarded returns true, while every cancel path clears them first.
 */
#include "uStadsdeel.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "uDesktopDialogs.h"

TfrmStadsdeel* frmStadsdeel = nullptr;

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

TfrmStadsdeel::TfrmStadsdeel(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmStadsdeel");
    setWindowTitle("Stadsdeel");
    // The logic asks its questions through this callback, so the prompts appear as dialogs owned
    // by this window.
    FLogic.InputQuery = [this](const std::string& Caption, const std::string& Prompt, std::string& Value) {
        return InputQuery(this, Caption, Prompt, Value);
    };
    auto Button = [](const char* Caption, const char* Name, QWidget* Owner) {
        auto* B = new QPushButton(Caption, Owner);
        B->setObjectName(Name);
        return B;
    };

    // The overview.
    tabOverzicht = new QWidget;
    lbxOverzicht = new QListWidget(tabOverzicht);
    lbxOverzicht->setObjectName("lbxOverzicht");
    // Qt reports -1 when the list has no current row, which Geselecteerd in the logic treats as
    // nothing selected.
    connect(lbxOverzicht, &QListWidget::currentRowChanged, this, [this](int Row) {
        FLogic.ItemIndex = Row;
        UpdateButtons();
    });
    connect(lbxOverzicht, &QListWidget::itemDoubleClicked, this, [this] { cmdOKClick(); });
    pnlControl = new QWidget(tabOverzicht);
    pnlControl->setObjectName("pnlControl");
    // The filter lets a double click on the bare button panel start the clean-up; see eventFilter.
    pnlControl->installEventFilter(this);
    cmdToevoegen = Button("&Toevoegen", "cmdToevoegen", pnlControl);
    cmdAanpassen = Button("&Aanpassen", "cmdAanpassen", pnlControl);
    cmdVerwijderen = Button("&Verwijderen", "cmdVerwijderen", pnlControl);
    cmdOK = Button("&OK", "cmdOK", pnlControl);
    cmdOK->setDefault(true);
    cmdCancel = Button("&Annuleren", "cmdCancel", pnlControl);
    connect(cmdToevoegen, &QPushButton::clicked, this, [this] { Run(&TStadsdeelLogic::cmdToevoegenClick); });
    connect(cmdAanpassen, &QPushButton::clicked, this, [this] { Run(&TStadsdeelLogic::cmdAanpassenClick); });
    connect(cmdVerwijderen, &QPushButton::clicked, this, [this] { Run(&TStadsdeelLogic::cmdVerwijderenClick); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    // Goes through the overridden reject, which clears the collected statements before closing.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* Bar = new QHBoxLayout(pnlControl);
    for (QPushButton* B : {cmdToevoegen, cmdAanpassen, cmdVerwijderen}) Bar->addWidget(B);
    Bar->addStretch();
    Bar->addWidget(cmdOK);
    Bar->addWidget(cmdCancel);
    auto* Overzicht = new QVBoxLayout(tabOverzicht);
    Overzicht->addWidget(lbxOverzicht, 1);
    Overzicht->addWidget(pnlControl);

    // The edit page.
    tabWijzigen = new QWidget;
    grpStadsdeel = new QGroupBox("Stadsdeel wijzigen", tabWijzigen);
    txtStadsdeel = new QLineEdit(grpStadsdeel);
    txtStadsdeel->setObjectName("txtStadsdeel");
    txtStadsdeelCode = new QLineEdit(grpStadsdeel);
    txtStadsdeelCode->setObjectName("txtStadsdeelCode");
    // The name is re-checked on each keystroke because edit OK is enabled only for a name that is
    // not blank after trimming.
    connect(txtStadsdeel, &QLineEdit::textChanged, this, [this](const QString& Text) {
        FLogic.EditNaam = Text.toStdString();
        UpdateButtons();
    });
    // The code has no effect on any button, so no refresh is needed here.
    connect(txtStadsdeelCode, &QLineEdit::textChanged, this,
            [this](const QString& Text) { FLogic.EditCode = Text.toStdString(); });
    cmdEditOK = Button("&OK", "cmdEditOK", grpStadsdeel);
    cmdEditCancel = Button("&Annuleren", "cmdEditCancel", grpStadsdeel);
    connect(cmdEditOK, &QPushButton::clicked, this, [this] { Run(&TStadsdeelLogic::cmdEditOKClick); });
    connect(cmdEditCancel, &QPushButton::clicked, this, [this] { Run(&TStadsdeelLogic::cmdEditCancelClick); });
    auto* G = new QGridLayout(grpStadsdeel);
    G->addWidget(new QLabel("Stadsdeel", grpStadsdeel), 0, 0);
    G->addWidget(txtStadsdeel, 0, 1);
    G->addWidget(new QLabel("Code", grpStadsdeel), 1, 0);
    G->addWidget(txtStadsdeelCode, 1, 1);
    auto* EditBar = new QHBoxLayout;
    EditBar->addStretch();
    EditBar->addWidget(cmdEditOK);
    EditBar->addWidget(cmdEditCancel);
    G->addLayout(EditBar, 2, 0, 1, 2);
    auto* Wijzigen = new QVBoxLayout(tabWijzigen);
    Wijzigen->addWidget(grpStadsdeel);
    Wijzigen->addStretch();

    // Show switches between these two pages by widget, not by index.
    pgcStadsdeel = new QStackedWidget(this);
    pgcStadsdeel->addWidget(tabOverzicht);
    pgcStadsdeel->addWidget(tabWijzigen);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(pgcStadsdeel);
    resize(480, 360);
}

TModalResult TfrmStadsdeel::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TfrmStadsdeel::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // FormShow resets to the overview, drops pending statements and reloads from the database on
    // each show; Show runs even if that threw.
    RunGuarded([this] { FLogic.FormShow(); });
    Show();
}

void TfrmStadsdeel::reject() {
    // Clearing first means nothing collected since the dialog opened is ever run after Cancel,
    // Escape or the close button.
    FLogic.cmdCancelClick();
    QDialog::reject();
}

bool TfrmStadsdeel::eventFilter(QObject* Watched, QEvent* Event) {
    // The base filter still runs, so the double click goes on being handled as usual.
    if (Watched == pnlControl && Event->type() == QEvent::MouseButtonDblClick) pnlControlDblClick();
    return QDialog::eventFilter(Watched, Event);
}

void TfrmStadsdeel::Run(void (TStadsdeelLogic::*Handler)()) {
    // Show follows every handler, also one that threw, so the window reflects whatever state the
    // logic reached.
    RunGuarded([this, Handler] { (FLogic.*Handler)(); });
    Show();
}

void TfrmStadsdeel::cmdOKClick() {
    // On an error the dialog stays open and the statements not yet run stay queued for the next
    // OK.
    if (RunGuarded([this] { FLogic.cmdOKClick(); })) accept();
}

void TfrmStadsdeel::pnlControlDblClick() {
    bool Sluiten = false;
    RunGuarded([this, &Sluiten] { Sluiten = FLogic.pnlControlDblClick(); });
    // The base reject is called, which skips the overridden reject and so leaves the logic's
    // queued statements untouched.
    if (Sluiten) QDialog::reject();
}

// Puts the logic's state on the window: the page, the list and the fields.
void TfrmStadsdeel::Show() {
    {
        // Without the blocker, clear would emit currentRowChanged with -1 and wipe ItemIndex
        // before setCurrentRow reads it.
        const QSignalBlocker Block(lbxOverzicht);
        lbxOverzicht->clear();
        for (const auto& Item : FLogic.Items()) lbxOverzicht->addItem(Q(Item.Tekst));
        lbxOverzicht->setCurrentRow(FLogic.ItemIndex);
    }
    {
        const QSignalBlocker BlockNaam(txtStadsdeel), BlockCode(txtStadsdeelCode);
        txtStadsdeel->setText(Q(FLogic.EditNaam));
        txtStadsdeelCode->setText(Q(FLogic.EditCode));
    }
    const bool Wijzigen = FLogic.Pagina == spWijzigen;
    // Page and focus change only when the shown page differs from the logic's, so a refresh on the
    // same page leaves the focus where the user put it.
    if ((pgcStadsdeel->currentWidget() == tabWijzigen) != Wijzigen) {
        pgcStadsdeel->setCurrentWidget(Wijzigen ? tabWijzigen : tabOverzicht);
        if (Wijzigen) txtStadsdeel->setFocus();
    }
    UpdateButtons();
}

void TfrmStadsdeel::UpdateButtons() {
    // EditOK depends on EditNaam, which the name field keeps current.
    const TStadsdeelButtons B = FLogic.UpdateButtons();
    cmdAanpassen->setEnabled(B.Aanpassen);
    cmdVerwijderen->setEnabled(B.Verwijderen);
    cmdEditOK->setEnabled(B.EditOK);
}
