/*
 * Builds the subject-kind administration dialog: a list, a button panel and TSubjectSoortLogic
 * behind them. The logic reaches the user through two callbacks set in the constructor, a text
 * prompt and a replacement picker. Each button runs a logic handler, after which ShowList redraws
 * the list from the logic's items and selection. The admin flag is read from the login window on
 * every show, before FormShow runs.
 */
#include "uSubjectSoort.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "qvlibForms.h"
#include "uDesktopDialogs.h"
#include "uInlog.h"
#include "uQVSelectFromList.h"

TfrmSubjectSoort* frmSubjectSoort = nullptr;

TfrmSubjectSoort::TfrmSubjectSoort(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmSubjectSoort");
    setWindowTitle("Beheer van subject soorten");
    FLogic.InputQuery = [this](const std::string& Caption, const std::string& Prompt, std::string& Value) {
        return InputQuery(this, Caption, Prompt, Value);
    };
    // A picker of its own for each use, placed at the mouse.
    FLogic.KiesVervanger = [this](const std::vector<std::string>& Items, const std::string& Caption, int& Index) {
        TQVSelectFromList Picker(this);
        for (const auto& Item : Items) Picker.AddItem(Item);
        Picker.setWindowTitle(QString::fromStdString(Caption));
        PositionFormAtMouse(&Picker);
        std::string Text;
        Index = -1;
        return Picker.Select(Index, Text, true) == mrOk && Index >= 0;
    };

    lbxList = new QListWidget(this);
    lbxList->setObjectName("lbxList");
    connect(lbxList, &QListWidget::currentRowChanged, this, [this](int Row) {
        // Qt reports -1 when the list has no current row.
        FLogic.ItemIndex = Row;
        UpdateButtons();
    });

    pnlControl = new QWidget(this);
    pnlControl->setObjectName("pnlControl");
    pnlControl->installEventFilter(this);
    auto Button = [this](const char* Caption, const char* Name) {
        auto* B = new QPushButton(Caption, pnlControl);
        B->setObjectName(Name);
        return B;
    };
    cmdToevoegen = Button("&Toevoegen", "cmdToevoegen");
    cmdAanpassen = Button("&Aanpassen", "cmdAanpassen");
    cmdVerwijderen = Button("&Verwijderen", "cmdVerwijderen");
    cmdOK = Button("&OK", "cmdOK");
    cmdOK->setDefault(true);
    cmdAnnuleren = Button("&Annuleren", "cmdAnnuleren");
    connect(cmdToevoegen, &QPushButton::clicked, this, [this] { Run(&TSubjectSoortLogic::cmdToevoegenClick); });
    connect(cmdAanpassen, &QPushButton::clicked, this, [this] { Run(&TSubjectSoortLogic::cmdAanpassenClick); });
    connect(cmdVerwijderen, &QPushButton::clicked, this, [this] { Run(&TSubjectSoortLogic::cmdVerwijderenClick); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdAnnuleren, &QPushButton::clicked, this, &QDialog::reject);

    auto* Bar = new QHBoxLayout(pnlControl);
    for (QPushButton* B : {cmdToevoegen, cmdAanpassen, cmdVerwijderen}) Bar->addWidget(B);
    Bar->addStretch();
    Bar->addWidget(cmdOK);
    Bar->addWidget(cmdAnnuleren);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lbxList, 1);
    Layout->addWidget(pnlControl);
    resize(480, 360);
}

TModalResult TfrmSubjectSoort::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TfrmSubjectSoort::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Without a login window the user counts as not an admin.
    FLogic.IsAdmin = frmInlog && frmInlog->IsAdmin();
    RunGuarded([this] { FLogic.FormShow(); });
    ShowList();
}

void TfrmSubjectSoort::done(int Result) {
    // accept and reject both end in done, so FormClose runs on either way out.
    FLogic.FormClose();
    QDialog::done(Result);
}

bool TfrmSubjectSoort::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == pnlControl && Event->type() == QEvent::MouseButtonDblClick) pnlControlDblClick();
    return QDialog::eventFilter(Watched, Event);
}

void TfrmSubjectSoort::Run(void (TSubjectSoortLogic::*Handler)()) {
    RunGuarded([this, Handler] { (FLogic.*Handler)(); });
    ShowList();
}

void TfrmSubjectSoort::cmdOKClick() {
    if (RunGuarded([this] { FLogic.cmdOKClick(); })) accept();
}

void TfrmSubjectSoort::pnlControlDblClick() {
    bool Sluiten = false;
    RunGuarded([this, &Sluiten] { Sluiten = FLogic.pnlControlDblClick(); });
    // Closes through reject once the clean-up has run.
    if (Sluiten) reject();
}

void TfrmSubjectSoort::ShowList() {
    // Without the blocker, clear would emit currentRowChanged with -1 and reset ItemIndex before
    // setCurrentRow reads it.
    const QSignalBlocker Block(lbxList);
    lbxList->clear();
    for (const auto& S : FLogic.Items()) lbxList->addItem(QString::fromStdString(S.Beschrijving));
    lbxList->setCurrentRow(FLogic.ItemIndex);
    UpdateButtons();
}

void TfrmSubjectSoort::UpdateButtons() {
    TSubjectSoortButtons B;
    // If UpdateButtons throws, B keeps its default values.
    RunGuarded([this, &B] { B = FLogic.UpdateButtons(); });
    cmdToevoegen->setEnabled(B.Toevoegen);
    cmdAanpassen->setEnabled(B.Aanpassen);
    cmdVerwijderen->setEnabled(B.Verwijderen);
}
