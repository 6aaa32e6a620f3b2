/*
 * A Qt window over TZoekPersoonLogic. Widgets write the surname, the checkbox and the selection
 * straight into the logic; buttons and the menu run logic handlers through Run. Show copies the
 * logic's list, selection, details and OK state back into the widgets. ZoekPersoon prepares the
 * search, shows it and runs it modally, giving mrOk or mrCancel. Show blocks signals while
 * writing, so its own updates do not call back into the logic.
 */
#include "uZoekPersoon.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "uDesktopDialogs.h"

TfrmZoekPersoon* frmZoekPersoon = nullptr;

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

TfrmZoekPersoon::TfrmZoekPersoon(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmZoekPersoon");
    setWindowTitle("Zoeken van persoon");

    txtZoekAchternaam = new QLineEdit(this);
    txtZoekAchternaam->setObjectName("txtZoekAchternaam");
    connect(txtZoekAchternaam, &QLineEdit::textChanged, this,
            [this](const QString& Text) { FLogic.txtZoekAchternaam = Text.toStdString(); });
    Zoek = new QPushButton("Zoek", this);
    Zoek->setObjectName("Zoek");
    Zoek->setDefault(true);
    connect(Zoek, &QPushButton::clicked, this, [this] { Run(&TZoekPersoonLogic::ZoekClick); });
    chkSubjectIsNull = new QCheckBox("Alleen personen zonder subject", this);
    chkSubjectIsNull->setObjectName("chkSubjectIsNull");
    connect(chkSubjectIsNull, &QCheckBox::toggled, this, [this](bool On) { FLogic.chkSubjectIsNull = On; });

    lbxPersoon = new QListWidget(this);
    lbxPersoon->setObjectName("lbxPersoon");
    // Several people can be selected; the whole selection is passed to the logic, which the merge
    // menu works on.
    lbxPersoon->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A right-click in the list shows its actions, here only mnuCheckOpDubbel.
    lbxPersoon->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnuCheckOpDubbel = new QAction("Voeg samen", lbxPersoon);
    mnuCheckOpDubbel->setObjectName("mnuCheckOpDubbel");
    lbxPersoon->addAction(mnuCheckOpDubbel);
    connect(mnuCheckOpDubbel, &QAction::triggered, this, [this] { Run(&TZoekPersoonLogic::mnuCheckOpDubbelClick); });
    connect(lbxPersoon, &QListWidget::itemSelectionChanged, this, [this] { lbxPersoonSelectionChanged(); });

    auto* gbxPersoon = new QGroupBox("Persoon", this);
    auto* Details = new QFormLayout(gbxPersoon);
    // Makes a selectable label, adds it as a form row under Caption and returns it, so Show can
    // fill it later.
    auto Detail = [&](const char* Caption, const char* Name) {
        auto* L = new QLabel(gbxPersoon);
        L->setObjectName(Name);
        L->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Details->addRow(Caption, L);
        return L;
    };
    txtVoorNaam = Detail("Voornaam", "txtVoorNaam");
    txtAchternaam = Detail("Achternaam", "txtAchternaam");
    txtPersoonStraatnaam = Detail("Straat", "txtPersoonStraatnaam");
    txtPersoonPostcodeNummer = Detail("Postcode", "txtPersoonPostcodeNummer");
    txtPersoonPlaats = Detail("Plaats", "txtPersoonPlaats");
    txtSofinummer = Detail("BSN", "txtSofinummer");
    txtEmail = Detail("E-mail", "txtEmail");
    txtTelefoon = Detail("Telefoon", "txtTelefoon");
    txtMobiel = Detail("Mobiel", "txtMobiel");
    txtPersoonGeboortedatum = Detail("Geboortedatum", "txtPersoonGeboortedatum");
    txtGeslacht = Detail("Geslacht", "txtGeslacht");
    txtPersoonGeboorteplaats = Detail("Geboorteplaats", "txtPersoonGeboorteplaats");
    txtGeboorteLand = Detail("Geboorteland", "txtGeboorteLand");
    memPersoonHoortBij = new QPlainTextEdit(gbxPersoon);
    memPersoonHoortBij->setObjectName("memPersoonHoortBij");
    memPersoonHoortBij->setReadOnly(true);
    Details->addRow(memPersoonHoortBij);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName("pnlButtons");
    cmdOK = new QPushButton("&OK", pnlButtons);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = new QPushButton("&Annuleren", pnlButtons);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Cancel 10 pixels from the right edge, OK 10 pixels left of it.
    auto* Buttons = new QHBoxLayout(pnlButtons);
    Buttons->setContentsMargins(0, 0, 10, 0);
    Buttons->setSpacing(10);
    Buttons->addStretch();
    Buttons->addWidget(cmdOK);
    Buttons->addWidget(cmdCancel);

    auto* Search = new QHBoxLayout;
    Search->addWidget(new QLabel("Achternaam", this));
    Search->addWidget(txtZoekAchternaam, 1);
    Search->addWidget(Zoek);
    auto* Left = new QVBoxLayout;
    Left->addLayout(Search);
    Left->addWidget(chkSubjectIsNull);
    Left->addWidget(lbxPersoon, 1);
    auto* Middle = new QHBoxLayout;
    Middle->addLayout(Left, 1);
    Middle->addWidget(gbxPersoon, 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Middle, 1);
    Layout->addWidget(pnlButtons);
    resize(760, 460);
}

TModalResult TfrmZoekPersoon::ZoekPersoon(const std::string& Achternaam) {
    // If preparing fails, the dialog is not shown and the answer is mrCancel.
    if (!RunGuarded([&] { FLogic.BereidZoekenVoor(Achternaam); })) return mrCancel;
    // Fills the widgets before exec; showEvent then runs FormShow once the window appears.
    Show();
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TfrmZoekPersoon::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The menu item follows the logic's flag, even when FormShow fails.
    RunGuarded([this] { FLogic.FormShow(); });
    mnuCheckOpDubbel->setEnabled(FLogic.mnuCheckOpDubbelEnabled);
}

void TfrmZoekPersoon::Run(void (TZoekPersoonLogic::*Handler)()) {
    // Show runs even after a failed handler, so the widgets always match the logic.
    RunGuarded([this, Handler] { (FLogic.*Handler)(); });
    Show();
}

void TfrmZoekPersoon::lbxPersoonSelectionChanged() {
    std::vector<bool> Selectie(static_cast<size_t>(lbxPersoon->count()));
    for (int i = 0; i < lbxPersoon->count(); ++i) Selectie[static_cast<size_t>(i)] = lbxPersoon->item(i)->isSelected();
    QListWidgetItem* Current = lbxPersoon->currentItem();
    // The current row counts only while it is selected. Example: Ctrl-clicking row 2 off leaves it
    // current but unselected, which passes -1.
    FLogic.Kies(Current && Current->isSelected() ? lbxPersoon->row(Current) : -1, Selectie);
    // Kies stores the selection first, then lbxPersoonClick runs and Show refreshes the details.
    Run(&TZoekPersoonLogic::lbxPersoonClick);
}

void TfrmZoekPersoon::Show() {
    {
        // Without the blocker, clear and setSelected below would raise itemSelectionChanged and
        // call back through Kies, Run and Show again.
        const QSignalBlocker Block(lbxPersoon);
        const std::vector<std::string>& Items = FLogic.Items();
        // The list is cleared and refilled only when the count or any text differs from the
        // logic's items.
        bool Anders = lbxPersoon->count() != static_cast<int>(Items.size());
        for (int i = 0; !Anders && i < lbxPersoon->count(); ++i)
            Anders = lbxPersoon->item(i)->text().toStdString() != Items[static_cast<size_t>(i)];
        if (Anders) {
            lbxPersoon->clear();
            for (const std::string& Item : Items) lbxPersoon->addItem(Q(Item));
        }
        for (int i = 0; i < lbxPersoon->count(); ++i) lbxPersoon->item(i)->setSelected(FLogic.Selected(i));
        // NoUpdate moves the current row without changing the selection just set.
        if (FLogic.ItemIndex() >= 0)
            lbxPersoon->setCurrentRow(FLogic.ItemIndex(), QItemSelectionModel::NoUpdate);
    }
    {
        // The text is compared first and the blocker stops textChanged, so the logic's value is
        // not written back to itself.
        const QSignalBlocker Block(txtZoekAchternaam);
        if (txtZoekAchternaam->text().toStdString() != FLogic.txtZoekAchternaam)
            txtZoekAchternaam->setText(Q(FLogic.txtZoekAchternaam));
    }
    const TZoekPersoonDetails& D = FLogic.Details;
    // Each label is paired with a pointer into FLogic.Details; the pointers are used only within
    // this call.
    const std::pair<QLabel*, const std::string*> Labels[] = {
        {txtVoorNaam, &D.txtVoorNaam},
        {txtAchternaam, &D.txtAchternaam},
        {txtPersoonStraatnaam, &D.txtPersoonStraatnaam},
        {txtPersoonPostcodeNummer, &D.txtPersoonPostcodeNummer},
        {txtPersoonPlaats, &D.txtPersoonPlaats},
        {txtSofinummer, &D.txtSofinummer},
        {txtEmail, &D.txtEmail},
        {txtTelefoon, &D.txtTelefoon},
        {txtMobiel, &D.txtMobiel},
        {txtPersoonGeboortedatum, &D.txtPersoonGeboortedatum},
        {txtGeslacht, &D.txtGeslacht},
        {txtPersoonGeboorteplaats, &D.txtPersoonGeboorteplaats},
        {txtGeboorteLand, &D.txtGeboorteLand},
    };
    for (const auto& [Label, Text] : Labels) Label->setText(Q(*Text));
    memPersoonHoortBij->setPlainText(Q(D.memPersoonHoortBij));
    // OK follows the logic's flag on every refresh.
    cmdOK->setEnabled(FLogic.cmdOKEnabled);
}
