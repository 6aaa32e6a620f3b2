/*
 * The application window: Qt widgets bound to FForm, a TfrmAanvraag that holds every control's
 * text, choice, enabled and visible state and runs the form's logic. Each binding helper creates a
 * widget and connects its user signal to a setter wrapped in Change. It also adds to FShow a
 * closure that copies the state back into the widget. Change runs the handler through RunGuarded
 * and then Show replays every closure, so a handler may alter any control and the whole window
 * follows. The closures hold references into FForm, whose members must therefore keep their
 * addresses while the window exists. OK hands FForm to TAanvraagBevestiging and accepts only when
 * that run succeeds.
 */
#include "uAanvraag.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>
#include <type_traits>

#include "uAanvraagBevestiging.h"
#include "uDesktopDialogs.h"
#include "uTekstProduktie.h"
#include "uZoekPersoon.h"

TfrmAanvraagDialog* frmAanvraag = nullptr;

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

void ShowState(QWidget* W, const TControlState& S) {
    W->setEnabled(S.Enabled);
    // Hidden only: a widget shows once its window does.
    W->setHidden(!S.Visible);
}

// DecodeDateTime splits the value into fields; milliseconds are carried into the QTime.
QDateTime ToQt(TDateTime Value) {
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDateTime(Value, y, m, d, h, n, s, ms);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, ms));
}


}  // namespace

// ------------------------------------------------------------------ bindings

QLineEdit* TfrmAanvraagDialog::Edit(TEditState& State, const char* Name) {
    auto* W = new QLineEdit(this);
    W->setObjectName(Name);
    // A MaxLength of 0 or less leaves Qt's default limit.
    if (State.MaxLength > 0) W->setMaxLength(State.MaxLength);
    // textEdited fires only when the user types, not on setText, so the write-back in Show does
    // not loop back into Change.
    connect(W, &QLineEdit::textEdited, this,
            [this, &State](const QString& Text) { Change([&] { State.SetText(Text.toStdString()); }); });
    FShow.push_back([W, &State] {
        // setText moves the cursor to the end, so an unchanged text is not rewritten on every Show
        // while the user is typing.
        if (W->text() != Q(State.Text())) W->setText(Q(State.Text()));
        ShowState(W, State);
    });
    return W;
}

QCheckBox* TfrmAanvraagDialog::Check(TCheckBoxState& State, const char* Name) {
    auto* W = new QCheckBox(Q(State.Caption), this);
    W->setObjectName(Name);
    // clicked comes only from the user, never from setChecked, so the write-back in Show does not
    // call back.
    connect(W, &QCheckBox::clicked, this, [this, &State](bool On) { Change([&] { State.SetChecked(On); }); });
    FShow.push_back([W, &State] {
        // The blocker keeps toggled and stateChanged quiet while the state is written back.
        const QSignalBlocker Block(W);
        W->setChecked(State.Checked());
        ShowState(W, State);
    });
    return W;
}

QRadioButton* TfrmAanvraagDialog::Radio(TRadioButtonState& State, const char* Name) {
    auto* W = new QRadioButton(Q(State.Caption), this);
    W->setObjectName(Name);
    W->setAutoExclusive(false);  // the state's group decides
    // A click only ever asks for checked; the other buttons appear unchecked through their own
    // Show closures.
    connect(W, &QRadioButton::clicked, this, [this, &State] { Change([&] { State.SetChecked(true); }); });
    FShow.push_back([W, &State] {
        const QSignalBlocker Block(W);
        W->setChecked(State.Checked());
        ShowState(W, State);
    });
    return W;
}

QComboBox* TfrmAanvraagDialog::Combo(TComboBoxState& State, const char* Name) {
    auto* W = new QComboBox(this);
    W->setObjectName(Name);
    W->setEditable(State.Editable);
    if (State.Editable) {
        // NoInsert keeps Enter from adding the typed text as a new item, so the list stays as the
        // state gives it.
        W->setInsertPolicy(QComboBox::NoInsert);
        connect(W->lineEdit(), &QLineEdit::textEdited, this,
                [this, &State](const QString& Text) { Change([&] { State.SetText(Text.toStdString()); }); });
    }
    // activated is sent when the user picks an item, not by setCurrentIndex in Show.
    connect(W, &QComboBox::activated, this, [this, &State](int Index) { Change([&] { State.SetItemIndex(Index); }); });
    FShow.push_back([W, &State] {
        const QSignalBlocker Block(W);
        // The list is rebuilt only when the count or any text differs. With state items "a","b"
        // and widget items "a","c", the loop stops at index 1 and the list is refilled.
        bool Anders = W->count() != State.Count();
        for (int i = 0; !Anders && i < W->count(); ++i) Anders = W->itemText(i) != Q(State.Item(i));
        if (Anders) {
            W->clear();
            for (int i = 0; i < State.Count(); ++i) W->addItem(Q(State.Item(i)));
        }
        if (W->currentIndex() != State.ItemIndex()) W->setCurrentIndex(State.ItemIndex());
        // The state's text is written after the index, so typed text that is not in the list wins
        // over the selected item's text.
        if (State.Editable && W->currentText() != Q(State.Text())) W->setEditText(Q(State.Text()));
        ShowState(W, State);
    });
    return W;
}

QLabel* TfrmAanvraagDialog::Label(TCaptionState& State, const char* Name, const char* Caption) {
    auto* W = new QLabel(Caption, this);
    W->setObjectName(Name);
    // The label's colour at creation is kept as the normal colour, so the label turns back from
    // red when State.Color changes.
    const QColor Normal = W->palette().color(QPalette::WindowText);
    FShow.push_back([W, &State, Caption, Normal] {
        // An empty state caption falls back to the caption given here. The closure keeps only the
        // pointer, so Caption must live as long as the window.
        W->setText(Q(State.Caption.empty() ? std::string(Caption) : State.Caption));
        QPalette P = W->palette();
        // Only clRed is honoured; any other colour shows in the normal text colour.
        P.setColor(QPalette::WindowText, State.Color == clRed ? QColor(Qt::red) : Normal);
        W->setPalette(P);
        ShowState(W, State);
    });
    return W;
}

QPushButton* TfrmAanvraagDialog::Button(TCaptionState& State, const char* Name) {
    auto* W = new QPushButton(Q(State.Caption), this);
    W->setObjectName(Name);
    // The binding runs one way; the caller connects the click itself.
    FShow.push_back([W, &State] { ShowState(W, State); });
    return W;
}

template <class TPicker>
TPicker* TfrmAanvraagDialog::Picker(TDateTimeState& State, const char* Name) {
    // Tijd is true for a QTimeEdit. It chooses the display format, which half of the value the
    // picker edits, and whether MinDate applies.
    constexpr bool Tijd = std::is_same_v<TPicker, QTimeEdit>;
    auto* W = new TPicker(this);
    W->setObjectName(Name);
    if constexpr (Tijd) W->setDisplayFormat("HH:mm");
    // setDate and setTime in Show would also fire dateTimeChanged; the QSignalBlocker there
    // prevents that.
    connect(W, &QDateTimeEdit::dateTimeChanged, this, [this, &State](const QDateTime& Value) {
        Change([&] {
            // A date picker keeps the time of the value, a time picker its date.
            if constexpr (Tijd)
                State.SetValue(DateOf(State.Value()) + EncodeTime(Value.time().hour(), Value.time().minute(), 0, 0));
            else
                State.SetValue(EncodeDate(Value.date().year(), Value.date().month(), Value.date().day()) +
                               TimeOf(State.Value()));
        });
    });
    FShow.push_back([W, &State] {
        const QSignalBlocker Block(W);
        if constexpr (!Tijd)
            if (State.MinDate > 0) W->setMinimumDate(ToQt(State.MinDate).date());
        if constexpr (Tijd)
            W->setTime(ToQt(State.Value()).time());
        else
            W->setDate(ToQt(State.Value()).date());
        ShowState(W, State);
    });
    return W;
}

// ------------------------------------------------------------------ the window

TfrmAanvraagDialog::TfrmAanvraagDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmAanvraag");
    // Every binding below refers into F, the state object owned by this window.
    TfrmAanvraag& F = FForm;

    // Subject: trade name and kind.
    txtHandelsNaam = Edit(F.txtHandelsNaam, "txtHandelsNaam");
    // Starts as a bold "!"; the state may change its text, colour and visibility.
    lblWarning = Label(F.lblWarning, "lblWarning", "!");
    QFont Bold = lblWarning->font();
    Bold.setBold(true);
    lblWarning->setFont(Bold);
    gbxHandelsnaam = new QGroupBox(this);
    gbxHandelsnaam->setObjectName("gbxHandelsnaam");
    auto* Naam = new QHBoxLayout(gbxHandelsnaam);
    Naam->addWidget(txtHandelsNaam, 1);
    Naam->addWidget(lblWarning);
    FShow.push_back([this] { gbxHandelsnaam->setTitle(Q(FForm.gbxHandelsnaam.Caption)); });

    rgSubject = new QGroupBox(this);
    rgSubject->setObjectName("rgSubject");
    // The button group is exclusive, so checking one radio button clears the others in the widget.
    rgSubjectButtons = new QButtonGroup(rgSubject);
    auto* Soort = new QHBoxLayout(rgSubject);
    for (size_t i = 0; i < F.rgSubject.Items.size(); ++i) {
        auto* B = new QRadioButton(Q(F.rgSubject.Items[i]), rgSubject);
        // Each button's id is its index in Items, so idClicked passes the index straight to
        // SetItemIndex.
        rgSubjectButtons->addButton(B, static_cast<int>(i));
        Soort->addWidget(B);
    }
    connect(rgSubjectButtons, &QButtonGroup::idClicked, this,
            [this](int Index) { Change([&] { FForm.rgSubject.SetItemIndex(Index); }); });
    FShow.push_back([this] {
        // An index without a button, such as -1, gives null and leaves the current check as it is.
        if (QAbstractButton* B = rgSubjectButtons->button(FForm.rgSubject.ItemIndex())) {
            const QSignalBlocker Block(rgSubjectButtons);
            B->setChecked(true);
        }
    });

    // The appointment.
    gbxAfspraak = new QGroupBox("Afspraak", this);
    gbxAfspraak->setObjectName("gbxAfspraak");
    rbAfspraakbevestiging = Radio(F.rbAfspraakbevestiging, "rbAfspraakbevestiging");
    rbOntvangsbevestiging = Radio(F.rbOntvangsbevestiging, "rbOntvangsbevestiging");
    lblAfspraak = Label(F.lblAfspraak, "lblAfspraak", "Datum");
    lblAfspraakVan = Label(F.lblAfspraakVan, "lblAfspraakVan", "Van");
    lblAfspraakTot = Label(F.lblAfspraakTot, "lblAfspraakTot", "Tot");
    dtpAfspraak = Picker<QDateEdit>(F.dtpAfspraak, "dtpAfspraak");
    dtpAfspraakVan = Picker<QTimeEdit>(F.dtpAfspraakVan, "dtpAfspraakVan");
    dtpAfspraakTot = Picker<QTimeEdit>(F.dtpAfspraakTot, "dtpAfspraakTot");
    chkTerras = Check(F.chkTerras, "chkTerras");
    auto* Afspraak = new QGridLayout(gbxAfspraak);
    Afspraak->addWidget(rbAfspraakbevestiging, 0, 0, 1, 2);
    Afspraak->addWidget(rbOntvangsbevestiging, 0, 2, 1, 2);
    Afspraak->addWidget(lblAfspraak, 1, 0);
    Afspraak->addWidget(dtpAfspraak, 1, 1);
    Afspraak->addWidget(chkTerras, 1, 2, 1, 2);
    Afspraak->addWidget(lblAfspraakVan, 2, 0);
    Afspraak->addWidget(dtpAfspraakVan, 2, 1);
    Afspraak->addWidget(lblAfspraakTot, 2, 2);
    Afspraak->addWidget(dtpAfspraakTot, 2, 3);

    // The applicant and the application.
    cbxAanvraagVoornaam = Combo(F.cbxAanvraagVoornaam, "cbxAanvraagVoornaam");
    // editingFinished comes on Enter or focus loss. By then textEdited has already stored the
    // text, and the exit handler runs through Change.
    connect(cbxAanvraagVoornaam->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { Change([this] { FForm.cbxAanvraagVoornaamExit(); }); });
    cbxAanvraagTussenvoegsel = Combo(F.cbxAanvraagTussenvoegsel, "cbxAanvraagTussenvoegsel");
    cbxAanvraagAchternaam = Combo(F.cbxAanvraagAchternaam, "cbxAanvraagAchternaam");
    cmdLeidinggevende = Button(F.cmdLeidinggevende, "cmdLeidinggevende");
    // Not wrapped in Change here: cmdLeidinggevendeClick runs the search and calls Change itself
    // only when a person was chosen.
    connect(cmdLeidinggevende, &QPushButton::clicked, this, [this] { cmdLeidinggevendeClick(); });
    txtTelefoon = Edit(F.txtTelefoon, "txtTelefoon");
    txtEmail = Edit(F.txtEmail, "txtEmail");
    cbxGeslacht = Combo(F.cbxGeslacht, "cbxGeslacht");
    lblRedenAanvraag = Label(F.lblRedenAanvraag, "lblRedenAanvraag", "Reden aanvraag");
    cbxRedenAanvraag = Combo(F.cbxRedenAanvraag, "cbxRedenAanvraag");
    lblReden = Label(F.lblReden, "lblReden", "Vrije tekst");
    txtReden = Edit(F.txtReden, "txtReden");
    cbxSubjectSoort = Combo(F.cbxSubjectSoort, "cbxSubjectSoort");
    auto* Aanvrager = new QGroupBox("Aanvrager", this);
    auto* A = new QGridLayout(Aanvrager);
    A->addWidget(new QLabel("Voornaam", Aanvrager), 0, 0);
    A->addWidget(cbxAanvraagVoornaam, 0, 1);
    A->addWidget(new QLabel("Tussenvoegsel", Aanvrager), 0, 2);
    A->addWidget(cbxAanvraagTussenvoegsel, 0, 3);
    A->addWidget(new QLabel("Achternaam", Aanvrager), 1, 0);
    A->addWidget(cbxAanvraagAchternaam, 1, 1, 1, 2);
    A->addWidget(cmdLeidinggevende, 1, 3);
    A->addWidget(new QLabel("Telefoon", Aanvrager), 2, 0);
    A->addWidget(txtTelefoon, 2, 1);
    A->addWidget(new QLabel("E-mail", Aanvrager), 2, 2);
    A->addWidget(txtEmail, 2, 3);
    A->addWidget(new QLabel("Geslacht", Aanvrager), 3, 0);
    A->addWidget(cbxGeslacht, 3, 1);
    A->addWidget(new QLabel("Soort", Aanvrager), 3, 2);
    A->addWidget(cbxSubjectSoort, 3, 3);
    A->addWidget(lblRedenAanvraag, 4, 0);
    A->addWidget(cbxRedenAanvraag, 4, 1, 1, 3);
    A->addWidget(lblReden, 5, 0);
    A->addWidget(txtReden, 5, 1, 1, 3);

    // The addresses.
    pgcAdres = new QTabWidget(this);
    pgcAdres->setObjectName("pgcAdres");
    // The active tab is stored directly, without Change, so switching tabs reruns no closure.
    connect(pgcAdres, &QTabWidget::currentChanged, this, [this](int Index) { FForm.pgcAdres.ActivePageIndex = Index; });
    // On a right click the tab widget shows its own actions, here only mnuPrefAdres.
    pgcAdres->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnuPrefAdres = new QAction("Maak dit adres het favoriete adres", pgcAdres);
    mnuPrefAdres->setObjectName("mnuPrefAdres");
    pgcAdres->addAction(mnuPrefAdres);
    connect(mnuPrefAdres, &QAction::triggered, this, [this] { Change([this] { FForm.mnuPrefAdresClick(); }); });
    // Adds a tab titled with the state caption and returns its form layout. The captured tab index
    // stays valid because this file only ever adds tabs.
    auto Page = [this](TCaptionState& Tab) {
        auto* P = new QWidget(pgcAdres);
        const int Index = pgcAdres->addTab(P, Q(Tab.Caption));
        FShow.push_back([this, Index, &Tab] { pgcAdres->setTabText(Index, Q(Tab.Caption)); });
        return new QFormLayout(P);
    };
    // Puts up to three widgets side by side; the first takes the spare width.
    auto Row = [](QWidget* First, QWidget* Second, QWidget* Third = nullptr) {
        auto* R = new QHBoxLayout;
        R->addWidget(First, 1);
        R->addWidget(Second);
        if (Third) R->addWidget(Third);
        return R;
    };
    lblStraatNaam = Label(F.lblStraatNaam, "lblStraatNaam", "Straat");
    lblStraatNummer = Label(F.lblStraatNummer, "lblStraatNummer", "Nummer");
    txtStraatNaam = Edit(F.txtStraatNaam, "txtStraatNaam");
    cmdStratenTabel = Button(F.cmdStratenTabel, "cmdStratenTabel");
    connect(cmdStratenTabel, &QPushButton::clicked, this, [this] { Change([this] { FForm.cmdStratenTabelClick(); }); });
    txtStraatNummer = Edit(F.txtStraatNummer, "txtStraatNummer");
    txtStraatLetter = Edit(F.txtStraatLetter, "txtStraatLetter");
    txtBedrijfPostcodeCijfer = Edit(F.txtBedrijfPostcodeCijfer, "txtBedrijfPostcodeCijfer");
    txtBedrijfPostcodeLetter = Edit(F.txtBedrijfPostcodeLetter, "txtBedrijfPostcodeLetter");
    txtPlaats = Edit(F.txtPlaats, "txtPlaats");
    cbxStadsdeel = Combo(F.cbxStadsdeel, "cbxStadsdeel");
    txtKadaster = Edit(F.txtKadaster, "txtKadaster");
    QFormLayout* Bedrijf = Page(F.tabBedrijfsAdres);
    Bedrijf->addRow(lblStraatNaam, Row(txtStraatNaam, cmdStratenTabel));
    Bedrijf->addRow(lblStraatNummer, Row(txtStraatNummer, txtStraatLetter));
    Bedrijf->addRow("Postcode", Row(txtBedrijfPostcodeCijfer, txtBedrijfPostcodeLetter));
    Bedrijf->addRow("Plaats", txtPlaats);
    Bedrijf->addRow("Stadsdeel", cbxStadsdeel);
    Bedrijf->addRow("Kadaster", txtKadaster);

    lblPostStraatnaam = Label(F.lblPostStraatnaam, "lblPostStraatnaam", "Straat");
    lblPostStraatNummer = Label(F.lblPostStraatNummer, "lblPostStraatNummer", "Nummer");
    txtPostStraatnaam = Edit(F.txtPostStraatnaam, "txtPostStraatnaam");
    cmdStratenTabelPost = Button(F.cmdStratenTabelPost, "cmdStratenTabelPost");
    connect(cmdStratenTabelPost, &QPushButton::clicked, this,
            [this] { Change([this] { FForm.cmdStratenTabelPostClick(); }); });
    txtPostStraatNummer = Edit(F.txtPostStraatNummer, "txtPostStraatNummer");
    txtPostStraatToevoeging = Edit(F.txtPostStraatToevoeging, "txtPostStraatToevoeging");
    txtPostPostcodeCijfer = Edit(F.txtPostPostcodeCijfer, "txtPostPostcodeCijfer");
    txtPostPostcodeLetter = Edit(F.txtPostPostcodeLetter, "txtPostPostcodeLetter");
    txtPostPlaats = Edit(F.txtPostPlaats, "txtPostPlaats");
    QFormLayout* Post = Page(F.tabPostAdres);
    Post->addRow(lblPostStraatnaam, Row(txtPostStraatnaam, cmdStratenTabelPost));
    Post->addRow(lblPostStraatNummer, Row(txtPostStraatNummer, txtPostStraatToevoeging));
    Post->addRow("Postcode", Row(txtPostPostcodeCijfer, txtPostPostcodeLetter));
    Post->addRow("Plaats", txtPostPlaats);

    lblPostbus = Label(F.lblPostbus, "lblPostbus", "Postbus");
    txtPostbus = Edit(F.txtPostbus, "txtPostbus");
    txtPostbusPostcodeCijfer = Edit(F.txtPostbusPostcodeCijfer, "txtPostbusPostcodeCijfer");
    txtPostbusPostcodeLetter = Edit(F.txtPostbusPostcodeLetter, "txtPostbusPostcodeLetter");
    txtPostbusPlaats = Edit(F.txtPostbusPlaats, "txtPostbusPlaats");
    QFormLayout* Postbus = Page(F.tabPostbus);
    Postbus->addRow(lblPostbus, txtPostbus);
    Postbus->addRow("Postcode", Row(txtPostbusPostcodeCijfer, txtPostbusPostcodeLetter));
    Postbus->addRow("Plaats", txtPostbusPlaats);

    // The permits, the choice to keep earlier details and the buttons.
    auto* Processen = new QGroupBox("Processen", this);
    auto* P = new QGridLayout(Processen);
    for (TProcesCheckBox* Box : F.ProcesCheckBoxes()) {
        QCheckBox* W = Check(*Box, Box->Name);
        const int i = static_cast<int>(ProcesCheckBoxes.size());
        // Two columns: the box at i = 4 goes to row 2, column 0, and the box at i = 5 to row 2,
        // column 1.
        P->addWidget(W, i / 2, i % 2);
        ProcesCheckBoxes.push_back(W);
    }
    chkKeepInfo = Check(F.chkKeepInfo, "chkKeepInfo");
    cmdOK = Button(F.cmdOK, "cmdOK");
    cmdOK->setDefault(true);
    cmdAnnuleren = Button(F.cmdAnnuleren, "cmdAnnuleren");
    // cmdOKClick decides between accept and reject itself; Annuleren rejects directly.
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdAnnuleren, &QPushButton::clicked, this, &QDialog::reject);
    FShow.push_back([this] { setWindowTitle(Q(FForm.Caption)); });

    auto* Left = new QVBoxLayout;
    Left->addWidget(gbxHandelsnaam);
    Left->addWidget(rgSubject);
    Left->addWidget(Aanvrager);
    Left->addWidget(pgcAdres, 1);
    auto* Right = new QVBoxLayout;
    Right->addWidget(gbxAfspraak);
    Right->addWidget(Processen);
    Right->addWidget(chkKeepInfo);
    Right->addStretch();
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(cmdOK);
    Buttons->addWidget(cmdAnnuleren);
    Right->addLayout(Buttons);
    auto* Layout = new QHBoxLayout(this);
    Layout->addLayout(Left, 3);
    Layout->addLayout(Right, 2);
    // This first Show fills every widget from the initial state before the window appears.
    Show();
}

void TfrmAanvraagDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // FormShow runs on every show event, spontaneous ones included, and Show then brings the
    // widgets up to date.
    RunGuarded([this] { FForm.FormShow(); });
    Show();
}

void TfrmAanvraagDialog::Change(const std::function<void()>& Handler) {
    // Show runs even after a failing handler, so the widgets show whatever state the handler left
    // behind.
    RunGuarded(Handler);
    Show();
}

void TfrmAanvraagDialog::Show() {
    // The closures run in the order they were added, and none of them calls Change.
    for (const auto& S : FShow) S();
}

void TfrmAanvraagDialog::cmdLeidinggevendeClick() {
    // One search for this use.
    TfrmZoekPersoon Zoek(this);
    // The surname typed so far seeds the search; any result other than mrOk changes nothing.
    if (Zoek.ZoekPersoon(FForm.cbxAanvraagAchternaam.Text()) != mrOk) return;
    const int Persoon = Zoek.PersoonID();
    // The person id is read before the search window is destroyed and then handed to
    // PersoonGekozen inside Change.
    Change([this, Persoon] { FForm.PersoonGekozen(Persoon); });
}

void TfrmAanvraagDialog::cmdOKClick() {
    // With events processed after disabling, the button is drawn disabled, and a click still
    // waiting in the queue meets a disabled button.
    cmdOK->setEnabled(false);
    QCoreApplication::processEvents();
    std::unique_ptr<TfrmTekstProduktie> Own;
    // The global text-production window is used when it exists. Otherwise a private one is made,
    // and Own destroys it when this method ends.
    TfrmTekstProduktie* TekstProduktie = frmTekstProduktie;
    if (!TekstProduktie) {
        Own = std::make_unique<TfrmTekstProduktie>();
        TekstProduktie = Own.get();
    }
    // Own is declared earlier, so it outlives Bevestiging, which works on FForm and on that
    // window's logic.
    TAanvraagBevestiging Bevestiging(FForm, TekstProduktie->Logic());
    // A failed processing does not close as OK: the caller would take it for a processed application.
    if (RunGuarded([&] { Bevestiging.cmdOKClick(); }))
        accept();
    else
        reject();
}
