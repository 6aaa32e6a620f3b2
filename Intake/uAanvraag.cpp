// The application form: its state, its initialisation from the database and
// its screen rules.
#include "uAanvraag.h"

#include <algorithm>
#include <set>

#include "dmData.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "uAanvraagInternal.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uStratenTabel.h"

using namespace aanvraag;

// The eleven process boxes each get their name, caption and codes here. LaadProcessen matches a
// box to stored processes by its ProduktType, and ZetRechten checks the user's rights by its
// RechtPrefix.
TfrmAanvraag::TfrmAanvraag()
    : chkDH("chkDH", "Alcoholwet", 1, "iadr", "dr"),
      chkExploitatie("chkExploitatie", "Exploitatie", 3, "iaex", "ex"),
      chkAanwezigheid("chkAanwezigheid", "Aanwezigheidsvergunningen", 5, "iaau", "au"),
      chkArtikel35("chkArtikel35", "Art. 35 Alcoholwet", 9, "iaa35", "a35"),
      chkEvenementen("chkEvenementen", "Evenementen", 22, "iaev", "ev"),
      chkVoorlopigeVergunning("chkVoorlopigeVergunning", "Voorlopige vergunning", 23, "iavv", "vv"),
      chkSeksInrichting("chkSeksInrichting", "Seksbedrijf", 24, "iavs", "vs"),
      chkSpeelautomatenhal("chkSpeelautomatenhal", "Speelautomatenhal", 26, "iaea", "ea"),
      chkOverigeVergunningen("chkOverigeVergunningen", "Overige vergunningen", 29, "iaov", "ov"),
      chkCoffeeshop("chkCoffeeshop", "Coffeeshop", 32, "iacv", "cv"),
      chkBibob("chkBibob", "BIBOB", 17, "bb1", "bb") {
    gbxHandelsnaam.Caption = "Handelsnaam";
    txtHandelsNaam.MaxLength = 80;
    lblWarning.Caption = "!";
    lblWarning.Color = clRed;
    rgSubject.Items = {"Bedrijf", "Persoon", "Evenement"};
    rgSubject.SetItemIndex(cBedrijf);

    rbAfspraakbevestiging.Caption = "Afspraakbevestiging";
    rbOntvangsbevestiging.Caption = "Ontvangsbevestiging";
    // Both buttons are given the same group list. DoUpdateScherm reads only
    // rbAfspraakbevestiging.Checked() to decide whether the appointment controls are shown.
    rbAfspraakbevestiging.Group = rbOntvangsbevestiging.Group = {&rbAfspraakbevestiging, &rbOntvangsbevestiging};
    rbAfspraakbevestiging.SetChecked(true);
    chkTerras.Caption = "Heeft terras";

    cmdLeidinggevende.Caption = "...";
    // KiesGeslacht selects by the index constants cMan, cVrouw and cOnbekend, so the order of
    // these items and those constants have to agree.
    for (const char* g : {"Man", "Vrouw", "Onbekend"}) cbxGeslacht.Add(g);
    lblReden.Caption = "Vrije tekst";

    tabBedrijfsAdres.Caption = "Bedrijfsadres";
    tabPostAdres.Caption = "Postadres";
    tabPostbus.Caption = "Postbus";
    txtBedrijfPostcodeCijfer.MaxLength = 4;
    txtBedrijfPostcodeLetter.MaxLength = 2;
    txtBedrijfPostcodeLetter.UpperCase = true;
    cmdStratenTabel.Caption = "ST";
    cmdStratenTabelPost.Caption = "ST";

    chkKeepInfo.Caption = "Behoud eerdere informatie";
    cmdOK.Caption = "&OK";
    cmdAnnuleren.Caption = "&Annuleren";

    // Change handlers, as the form's events.
    const auto refresh = [this] { UpdateScherm(); };
    // Every process box goes through ProcesCheckBoxClick, while the other controls below go
    // straight to UpdateScherm.
    for (TProcesCheckBox* box : ProcesCheckBoxes()) box->OnClick = [this] { ProcesCheckBoxClick(); };
    cbxRedenAanvraag.OnChange = refresh;
    cbxSubjectSoort.OnChange = refresh;
    dtpAfspraakVan.OnChange = refresh;
    dtpAfspraakTot.OnChange = refresh;
    // The text of these edits feeds the red labels and the OK rule. Edits outside this list, such
    // as txtStraatLetter or txtPlaats, cause no refresh when they change.
    for (TEditState* edit : {&txtStraatNaam, &txtStraatNummer, &txtBedrijfPostcodeCijfer, &txtBedrijfPostcodeLetter,
                             &txtHandelsNaam, &txtPostStraatnaam, &txtPostStraatNummer, &txtPostbus})
        edit->OnChange = refresh;
    rbAfspraakbevestiging.OnClick = refresh;
    rbOntvangsbevestiging.OnClick = refresh;
    // rgSubjectClick may move FPrefAdres before it refreshes, so the subject group does not use
    // the plain refresh handler.
    rgSubject.OnClick = [this] { rgSubjectClick(); };
    // Changing the surname selection moves the first-name and prefix boxes to the same index.
    cbxAanvraagAchternaam.OnChange = [this] { cbxAanvraagAchternaamChange(); };
}

TfrmAanvraag::~TfrmAanvraag() = default;

// Used for wiring, resetting, rights and the OK rule, so these steps always cover the same boxes.
// The order here matters to no caller in this file.
std::vector<TProcesCheckBox*> TfrmAanvraag::ProcesCheckBoxes() {
    return {&chkDH,           &chkExploitatie,         &chkAanwezigheid, &chkArtikel35,
            &chkEvenementen,  &chkVoorlopigeVergunning, &chkSeksInrichting, &chkSpeelautomatenhal,
            &chkOverigeVergunningen, &chkCoffeeshop, &chkBibob};
}

// The letterhead and the salutation are both cut to 80 with utf8::Truncate.
void TfrmAanvraag::SetBriefhoofd(const std::string& Value) { FBriefhoofd = utf8::Truncate(Value, 80); }
void TfrmAanvraag::SetBriefaanhef(const std::string& Value) { FBriefaanhef = utf8::Truncate(Value, 80); }

// ------------------------------------------------------------------ initialisation

void TfrmAanvraag::Initialize() {
    FActive = false;
    FBibobRunning = false;
    FNieuweSubPersoon = false;
    FWijk.clear();
    FVoskZaaksleutel.clear();
    // This must run before LaadSubject, because LaadProcessen looks up the stored reason by text
    // in this list. FSubjectId must already be set, since HeeftModuleInfo queries it.
    VulRedenAanvraag();
    if (!FNavRequestFrontOffice)
        Caption = "Aanvraag, registratienummer " + Data().GetVoorstelRegNummer(FSubjectId, 3, -1, false);
    // Both street-table buttons follow the one ini setting.
    cmdStratenTabel.Visible = cmdStratenTabelPost.Visible =
        modKormIniFile->InstellingIsJa("koppeling_stratentabel", 1);

    // LaadAanvrager only adds items, so the three name lists are cleared here, before LaadSubject
    // fills them.
    cbxAanvraagVoornaam.Clear();
    cbxAanvraagTussenvoegsel.Clear();
    cbxAanvraagAchternaam.Clear();
    TDataList list;
    Data().GetStadsdelen(list, true);
    cbxStadsdeel.Clear();
    for (int i = 0; i < list.Count(); ++i) cbxStadsdeel.Add(list.Strings(i), list.IDs(i));
    Data().GetSubjectSoortList(list);
    cbxSubjectSoort.Clear();
    // The empty first entry means no kind is selected. LaadSubject falls back to index 0 when the
    // stored kind is not in the list.
    cbxSubjectSoort.Add("");
    for (int i = 0; i < list.Count(); ++i) cbxSubjectSoort.Add(list.Strings(i), list.IDs(i));

    // FSubjectId -1 means a new subject, so the form is simply emptied. Otherwise the subject is
    // loaded from the database.
    if (FSubjectId == -1)
        MaakLeeg();
    else
        LaadSubject();

    // On the desktop, a user without the role checked here gets chkKeepInfo checked and locked.
    // DoUpdateScherm keeps it disabled through FCheckInfoMoetUit.
    FCheckInfoMoetUit = !FNavRequestFrontOffice && !Data().HasRole(Data().AfdelingNR(), 9);
    if (FCheckInfoMoetUit) {
        chkKeepInfo.SetChecked(true);
        chkKeepInfo.Enabled = false;
    }
    FActive = true;
    // Rights are applied after loading because ZetRechten only narrows boxes that are still
    // enabled. Boxes that LaadProcessen disabled for running processes therefore stay disabled.
    if (!FNavRequestFrontOffice) ZetRechten();
    UpdateScherm();
}

// Only index 0, "vernieuwing", is used by position (as the default). Other reasons are found by
// their text, since "wijziging modules" is present only for subjects with module info and shifts
// the entries after it.
void TfrmAanvraag::VulRedenAanvraag() {
    cbxRedenAanvraag.Clear();
    cbxRedenAanvraag.Add("vernieuwing");
    cbxRedenAanvraag.Add("nieuwe vestiging");
    if (HeeftModuleInfo()) cbxRedenAanvraag.Add("wijziging modules");
    cbxRedenAanvraag.Add("overname zonder wijziging");
    cbxRedenAanvraag.Add(cOvernameMetWijziging);
    cbxRedenAanvraag.Add("uitbreiding of wijziging bestaande inrichting");
    cbxRedenAanvraag.Add("kortlopende vergunning");
    cbxRedenAanvraag.SetItemIndex(0);
}

// True when the subject has at least one subjectinfo row whose info lies in one of the five module
// chapters.
bool TfrmAanvraag::HeeftModuleInfo() {
    return MainDb().CountRecordFmt(
               "select count(subjectnr) from subjectinfo where subjectnr = %d and infonr in (select infoid from info "
               "where infochapternr in (select infochapterid from infochapter where chapter in ('Module eten', "
               "'Module drinken', 'Module openingstijden', 'Module terras', 'Module geluid en entertainment')))",
               {FSubjectId}) > 0;
}

// Puts every field back to its blank state. FPrefAdres 0 stars the first address tab, and
// FGekopieerdVanPersoonID -1 means no person has been copied in.
void TfrmAanvraag::MaakLeeg() {
    FPrefAdres = 0;
    rgSubject.SetItemIndex(cBedrijf);
    txtHandelsNaam.SetText("");
    chkKeepInfo.SetChecked(true);
    FGekopieerdVanPersoonID = -1;
    dtpAfspraak.SetValue(Date());
    // Past dates cannot be picked. LaadSubject later sets a value from GetAanvraagdatum, which is
    // never earlier than now, so that value stays within this minimum.
    dtpAfspraak.MinDate = Date();
    // The default of 10:00 to 12:00 keeps the end after the start, so the time check in
    // DoUpdateScherm passes at first.
    dtpAfspraakVan.SetValue(EncodeTime(10, 0, 0, 0));
    dtpAfspraakTot.SetValue(EncodeTime(12, 0, 0, 0));
    for (TComboBoxState* naam : {&cbxAanvraagAchternaam, &cbxAanvraagTussenvoegsel, &cbxAanvraagVoornaam})
        naam->SetText("");
    txtTelefoon.SetText("");
    txtEmail.SetText("");
    cbxRedenAanvraag.SetItemIndex(0);
    // Index 0 is the empty kind that Initialize adds first.
    if (cbxSubjectSoort.Count() > 0) cbxSubjectSoort.SetItemIndex(0);
    pgcAdres.ActivePageIndex = 0;
    for (TEditState* edit :
         {&txtStraatNaam, &txtStraatNummer, &txtStraatLetter, &txtBedrijfPostcodeCijfer, &txtBedrijfPostcodeLetter,
          &txtPlaats, &txtKadaster, &txtPostStraatnaam, &txtPostStraatNummer, &txtPostStraatToevoeging,
          &txtPostPostcodeCijfer, &txtPostPostcodeLetter, &txtPostPlaats, &txtPostbus, &txtPostbusPostcodeCijfer,
          &txtPostbusPostcodeLetter, &txtPostbusPlaats})
        edit->SetText("");
    cbxStadsdeel.SetItemIndex(-1);
    // This re-enables every box, undoing any disabling left by an earlier LaadProcessen or
    // ZetRechten.
    for (TProcesCheckBox* box : ProcesCheckBoxes()) {
        box->SetChecked(false);
        box->Enabled = true;
    }
    // A new subject has an editable business address. LaadSubject locks it again after loading an
    // existing one.
    EnableBedrijfsadres(true);
}

void TfrmAanvraag::EnableBedrijfsadres(bool Enable) {
    for (TControlState* c : std::initializer_list<TControlState*>{
             &txtStraatNaam, &cmdStratenTabel, &txtStraatNummer, &txtStraatLetter, &txtBedrijfPostcodeCijfer,
             &txtBedrijfPostcodeLetter, &txtPlaats, &cbxStadsdeel, &txtKadaster})
        c->Enabled = Enable;
}

// Returns the later of now and the subject's latest request date.
TDateTime TfrmAanvraag::GetAanvraagdatum() {
    TDateTime laatste = 0;
    {
        auto q = MainDb().OpenQueryFmt("select subjectnr, aanvraagdd from zaak where subjectnr = %d order by aanvraagdd",
                                   {FSubjectId});
        // Rows are ascending by aanvraagdd, so the last row holds the latest date. With no rows,
        // Eof stays true and laatste keeps 0.
        q->Last();
        if (!q->Eof()) laatste = FieldAsDateTime(*q, "AANVRAAGDD");
    }
    const TDateTime nu = Now();
    // Example: a latest request set for next week returns that date; a latest request last month
    // returns now.
    return laatste < nu ? nu : laatste;
}

void TfrmAanvraag::KiesGeslacht(const std::string& Geslacht) {
    // "M" gives cMan and "V" gives cVrouw. Anything else, including an empty string, gives
    // cOnbekend.
    cbxGeslacht.SetItemIndex(Geslacht == "M" ? cMan : Geslacht == "V" ? cVrouw : cOnbekend);
}

void TfrmAanvraag::LaadSubject() {
    // Emptying first means any field the row lacks stays blank instead of keeping an old value.
    MaakLeeg();
    dtpAfspraak.SetValue(GetAanvraagdatum());
    // A subject without a sub-person is read from bedrijf, otherwise from subpersoon.
    const bool isBedrijf = Data().GetSubPersoonIDFromSubjectID(FSubjectId) == -1;
    auto row = MainDb().OpenQueryFmt(isBedrijf ? "select * from bedrijf where subjectnr = %d"
                                           : "select * from subpersoon where subjectnr = %d",
                                 {FSubjectId});
    // With no row, the form stays empty apart from the appointment date set above.
    if (row->Eof()) return;
    TDataSet& r = *row;

    chkKeepInfo.SetChecked(true);
    // Loading never selects cEvenement.
    rgSubject.SetItemIndex(isBedrijf ? cBedrijf : cPersoon);
    if (isBedrijf) {
        txtHandelsNaam.SetText(FieldAsString(r, "NAAM"));
    } else {
        // Empty name parts are skipped, so "Jan", "" and "Jansen" become "Jan Jansen" with no
        // double space.
        std::vector<std::string> delen;
        for (const char* veld : {"VOORNAAM", "TUSSENVOEGSEL", "ACHTERNAAM"})
            if (std::string deel = FieldAsString(r, veld); !deel.empty()) delen.push_back(deel);
        txtHandelsNaam.SetText(JoinStrings(delen, " "));
    }
    FPrefAdres = FieldAsInteger(r, "PREF_ADRES", 0);
    cbxRedenAanvraag.SetItemIndex(0);
    // Only a business can have a terrace. A missing BEDRIJFID is counted as -1.
    chkTerras.SetChecked(isBedrijf && MainDb().CountRecordFmt("select count(terrasid) from terras where bedrijfnr = %d",
                                                          {FieldAsInteger(r, "BEDRIJFID", -1)}) > 0);

    {
        auto q = MainDb().OpenQueryFmt("select stadsdeelnr, subjectsoort from subject where subjectid = %d", {FSubjectId});
        if (!q->Eof()) {
            const int stadsdeel = FieldAsInteger(*q, "STADSDEELNR", -1);
            // The district is matched on the ID stored with each item in Initialize. If none
            // matches, it stays unselected, as MaakLeeg left it.
            if (stadsdeel >= 0)
                for (int i = 0; i < cbxStadsdeel.Count(); ++i)
                    if (cbxStadsdeel.Number(i) == stadsdeel) {
                        cbxStadsdeel.SetItemIndex(i);
                        break;
                    }
            const int soort = cbxSubjectSoort.IndexOf(FieldAsString(*q, "SUBJECTSOORT"));
            cbxSubjectSoort.SetItemIndex(soort < 0 ? 0 : soort);
        }
    }

    // The name boxes are filled before contact and address fields. The lists themselves were
    // cleared by Initialize.
    LaadAanvrager();

    txtTelefoon.SetText(FieldAsString(r, "TELEFOONNUMMER"));
    txtEmail.SetText(FieldAsString(r, "EMAILADRES"));
    // Each edit is paired with its column, and the loop below fills them all from the same row.
    const std::pair<TEditState*, const char*> velden[] = {
        {&txtStraatNaam, "STRAATNAAM"},
        {&txtStraatNummer, "STRAATNUMMER"},
        {&txtStraatLetter, "STRAATLETTER"},
        {&txtBedrijfPostcodeCijfer, "POSTCODECIJFER"},
        {&txtBedrijfPostcodeLetter, "POSTCODELETTER"},
        {&txtPlaats, "PLAATS"},
        {&txtPostStraatnaam, "POST_STRAATNAAM"},
        {&txtPostStraatNummer, "POST_STRAATNUMMER"},
        {&txtPostStraatToevoeging, "POST_STRAATLETTER"},
        {&txtPostPostcodeCijfer, "POST_POSTCODECIJFER"},
        {&txtPostPostcodeLetter, "POST_POSTCODELETTER"},
        {&txtPostPlaats, "POST_PLAATS"},
        {&txtPostbus, "POSTBUSNUMMER"},
        {&txtPostbusPostcodeCijfer, "POSTB_POSTCODECIJFER"},
        {&txtPostbusPostcodeLetter, "POSTB_POSTCODELETTER"},
        {&txtPostbusPlaats, "POSTB_PLAATS"},
    };
    for (const auto& [edit, veld] : velden) edit->SetText(FieldAsString(r, veld));
    // Only the bedrijf table is read for a cadastral value; a person gets an empty field.
    txtKadaster.SetText(isBedrijf ? FieldAsString(r, "KADASTER") : std::string());
    pgcAdres.ActivePageIndex = 0;
    // The subject row is closed before LaadProcessen opens its own queries.
    row.Close();

    LaadProcessen();

    // The address of an existing subject is locked against editing.
    EnableBedrijfsadres(false);
    // Throws if the subject row has vanished. A subject that is in application keeps chkKeepInfo
    // checked and locked.
    const bool inAanvraag = SubjectIsInAanvraag();
    chkKeepInfo.Enabled = !inAanvraag;
    if (inAanvraag) chkKeepInfo.SetChecked(true);
}

// The applicant is taken from role-0 rows only. Example: rows (type 1, person 7), (type 1, person
// 4) and (type 3, person 2) give person 4, because only type 1 rows are considered.
void TfrmAanvraag::LaadAanvrager() {
    int aanvrager = -1;
    {
        auto q = MainDb().OpenQueryFmt("select * from rolpersoon where rolnr = 0 and subjectnr = %d order by produkttypenr",
                                   {FSubjectId});
        // Within the first product type the order is the database's: the lowest person.
        if (!q->Eof()) {
            const int eersteType = FieldAsInteger(*q, "PRODUKTTYPENR", -1);
            // Rows are sorted by product type, so the loop stops at the first row of a later type.
            for (; !q->Eof() && FieldAsInteger(*q, "PRODUKTTYPENR", -1) == eersteType; q->Next()) {
                const int persoon = FieldAsInteger(*q, "PERSOONNR", -1);
                if (aanvrager == -1 || persoon < aanvrager) aanvrager = persoon;
            }
        }
    }
    struct TPersoon {
        int ID;
        std::string Voornaam, Tussenvoegsel, Achternaam, Geslacht;
    };
    std::vector<TPersoon> personen;
    {
        // Every person with any role on the subject is read once, whatever their number of roles.
        auto q = MainDb().OpenQueryFmt(
            "select * from persoon where PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON WHERE SUBJECTNR = %d)",
            {FSubjectId});
        for (; !q->Eof(); q->Next())
            personen.push_back({FieldAsInteger(*q, "PERSOONID", -1), FieldAsString(*q, "VOORNAAM"),
                                FieldAsString(*q, "TUSSENVOEGSEL"), FieldAsString(*q, "ACHTERNAAM"),
                                FieldAsString(*q, "GESLACHT")});
    }
    // No ORDER BY: listed by person id, alike on every backend.
    std::sort(personen.begin(), personen.end(), [](const TPersoon& a, const TPersoon& b) { return a.ID < b.ID; });
    // All three boxes get one item per person at the same index, carrying the person ID.
    // cbxAanvraagAchternaamChange relies on these equal positions.
    for (const TPersoon& p : personen) {
        cbxAanvraagVoornaam.Add(p.Voornaam, p.ID);
        cbxAanvraagTussenvoegsel.Add(p.Tussenvoegsel, p.ID);
        cbxAanvraagAchternaam.Add(p.Achternaam, p.ID);
    }
    // If no role-0 person exists, aanvrager stays -1 and nothing is selected.
    for (size_t i = 0; i < personen.size(); ++i)
        if (personen[i].ID == aanvrager) {
            const int index = static_cast<int>(i);
            cbxAanvraagAchternaam.SetItemIndex(index);
            cbxAanvraagTussenvoegsel.SetItemIndex(index);
            cbxAanvraagVoornaam.SetItemIndex(index);
            KiesGeslacht(personen[i].Geslacht);
            break;
        }
}

void TfrmAanvraag::LaadProcessen() {
    struct TProces {
        int ID, ProduktType;
        std::string Reden;
    };
    std::vector<TProces> processen;
    {
        auto q = MainDb().OpenQueryFmt("SELECT PROCESID, PRODUKTTYPENR, REDENAANVRAAG FROM PROCES WHERE SUBJECTNR=%d",
                                   {FSubjectId});
        for (; !q->Eof(); q->Next())
            processen.push_back({FieldAsInteger(*q, "PROCESID", -1), FieldAsInteger(*q, "PRODUKTTYPENR", -1),
                                 FieldAsString(*q, "REDENAANVRAAG")});
    }
    // No ORDER BY: the first process is the lowest id on every backend.
    std::sort(processen.begin(), processen.end(), [](const TProces& a, const TProces& b) { return a.ID < b.ID; });
    // A process counts as running when the subject has a state row for it whose edge is not one
    // with an empty or zero start step.
    std::set<int> lopend;
    {
        auto q = MainDb().OpenQueryFmt(
            "select procesnr from state where entity = %d and edgenr not in (select edgeid from edge where "
            "startstepnr is null or startstepnr = 0)",
            {FSubjectId});
        for (; !q->Eof(); q->Next()) lopend.insert(q->Fields(0).AsInteger());
    }

    if (!processen.empty()) {
        // The reason is read from the process with the lowest ID.
        std::string reden = processen.front().Reden;
        static const std::string overname = "overname met wijziging, ";
        // A reason stored with this prefix selects the cOvernameMetWijziging entry, and txtReden
        // is filled with a substring of the stored text.
        if (reden.starts_with(overname)) {
            txtReden.SetText(utf8::Substr(reden, 33, 255));
            reden = cOvernameMetWijziging;
        }
        const int index = cbxRedenAanvraag.IndexOf(reden);
        // Index 0 is already selected, and -1 (a reason not in the list) leaves that default in
        // place.
        if (index > 0) cbxRedenAanvraag.SetItemIndex(index);
    }

    // A box is checked when any process of its product type exists. It is disabled when any such
    // process is running, for example two processes of one type with only one running.
    for (TProcesCheckBox* box : {&chkDH, &chkExploitatie, &chkAanwezigheid, &chkArtikel35, &chkEvenementen,
                                 &chkOverigeVergunningen, &chkVoorlopigeVergunning, &chkSeksInrichting, &chkCoffeeshop,
                                 &chkSpeelautomatenhal, &chkBibob}) {
        bool heeft = false, loopt = false;
        for (const TProces& p : processen)
            if (p.ProduktType == box->ProduktType) {
                heeft = true;
                loopt = loopt || lopend.contains(p.ID);
            }
        box->SetChecked(heeft);
        if (heeft && loopt) {
            box->Enabled = false;
            if (box == &chkBibob) FBibobRunning = true;
        }
    }
}

bool TfrmAanvraag::SubjectIsInAanvraag() {
    auto q = MainDb().OpenQueryFmt("select isinaanvraag from subject where subjectid = %d", {FSubjectId});
    // The exception gives the missing subject ID. A null ISINAANVRAAG counts as 0, not in
    // application.
    if (q->Eof()) throw Exception(Format("internal error; cannot find subjectid (%d)", FSubjectId));
    return FieldAsInteger(*q, "ISINAANVRAAG", 0) == 1;
}

void TfrmAanvraag::ZetRechten() {
    // This can only disable boxes; it never enables one.
    for (TProcesCheckBox* box : ProcesCheckBoxes())
        if (box->Enabled) box->Enabled = HeeftRecht(box->RechtPrefix);
}

bool TfrmAanvraag::HeeftRecht(const std::string& RechtPrefix) {
    // Counts the current user's rights with status 1 whose onderdeelnr starts with the prefix. The
    // "%" appended here makes the LIKE match any continuation.
    return MainDb().CountRecordFmt(
               std::string("select count( gebruikernr ) from gebruikerrechten where gebruikernr = %d and status = 1") +
                   " and onderdeelnr like '%s'",
               {Data().Gebruikernummer(), SQLQuote(RechtPrefix + "%")}) > 0;
}

// ------------------------------------------------------------------ screen rules

void TfrmAanvraag::UpdateScherm() {
    if (!FActive) return;
    // A change made by DoUpdateScherm can fire a handler that calls back in here. Instead of
    // recursing, the call marks that another round is needed and returns.
    if (FInUpdateScherm) {
        FUpdateOpnieuw = true;
        return;
    }
    FInUpdateScherm = true;
    try {
        // Each round settles what a handler changed in the one before; the
        // rules reach a fixed point in two rounds.
        for (int ronde = 0; ronde < 5; ++ronde) {
            FUpdateOpnieuw = false;
            DoUpdateScherm();
            if (!FUpdateOpnieuw) break;
        }
    } catch (...) {
        // The flag is reset before rethrowing; otherwise every later refresh would be swallowed as
        // re-entrant.
        FInUpdateScherm = false;
        throw;
    }
    FInUpdateScherm = false;
}

void TfrmAanvraag::ZetZichtbaarVoorBedrijf(TCheckBoxState& Box) {
    Box.Visible = IsKind(cBedrijf);
    // A box hidden for a non-business subject is also unchecked, so hidden processes never count
    // for the OK button.
    if (!Box.Visible) Box.SetChecked(false);
}

void TfrmAanvraag::DoUpdateScherm() {
    const bool afspraak = rbAfspraakbevestiging.Checked();
    for (TControlState* c : std::initializer_list<TControlState*>{&dtpAfspraak, &dtpAfspraakVan, &dtpAfspraakTot,
                                                                   &lblAfspraak, &lblAfspraakVan, &lblAfspraakTot})
        c->Visible = afspraak;

    // chkArtikel35 and chkOverigeVergunningen are not listed and stay visible for every kind of
    // subject.
    for (TCheckBoxState* box : std::initializer_list<TCheckBoxState*>{
             &chkDH, &chkBibob, &chkExploitatie, &chkAanwezigheid, &chkVoorlopigeVergunning, &chkSeksInrichting,
             &chkSpeelautomatenhal, &chkCoffeeshop})
        ZetZichtbaarVoorBedrijf(*box);
    const bool evenement = IsKind(cEvenement);
    // chkEvenementen is shown for a person or an event, never for a business.
    chkEvenementen.Visible = IsKind(cPersoon) || evenement;
    if (!chkEvenementen.Visible) chkEvenementen.SetChecked(false);

    const auto kleur = [](bool rood) { return rood ? clRed : clWindowText; };
    const bool geenPostbus = txtPostbus.Text().empty();
    lblStraatNaam.Color = kleur(txtStraatNaam.Text().empty());
    // An event needs no street number. The post address labels turn red only for an event that has
    // no P.O. box.
    lblStraatNummer.Color = kleur(txtStraatNummer.Text().empty() && !evenement);
    lblPostStraatnaam.Color = kleur(txtPostStraatnaam.Text().empty() && geenPostbus && evenement);
    lblPostStraatNummer.Color = kleur(txtPostStraatNummer.Text().empty() && geenPostbus && evenement);
    lblPostbus.Color = lblPostStraatNummer.Color;
    lblWarning.Visible = txtHandelsNaam.Text().empty();
    // Only the time part is compared, so equal times fail. Example: 12:00 after 10:00 passes.
    const bool datumsGoed = TimeOf(dtpAfspraakTot.Value()) > TimeOf(dtpAfspraakVan.Value());
    lblAfspraakVan.Color = kleur(!datumsGoed);
    lblAfspraakTot.Color = lblAfspraakVan.Color;

    // For an event the reason is hidden and reset to index 0.
    lblRedenAanvraag.Visible = cbxRedenAanvraag.Visible = !evenement;
    if (!cbxRedenAanvraag.Visible) cbxRedenAanvraag.SetItemIndex(0);
    const bool vrijeTekst = cbxRedenAanvraag.Text() == cOvernameMetWijziging;
    txtReden.Enabled = lblReden.Enabled = vrijeTekst;
    // Any free text is cleared whenever another reason is chosen.
    if (!txtReden.Enabled) txtReden.SetText("");

    // The BIBOB box is settled before the OK rule, because its checked state counts toward
    // chksChecked.
    UpdateChkBibob();
    UpdateCmdOK(datumsGoed);

    // The rows follow the item order of rgSubject set in the constructor: business, person, event.
    static const char* const captions[3][4] = {{"Handelsnaam", "Bedrijfsadres", "Postadres", "Postbus"},
                                               {"Naam persoon", "Adres", "Postadres", "Postbus"},
                                               {"Naam evenement", "Locatie", "Postadres", "Postbus"}};
    const int soort = rgSubject.ItemIndex();
    if (soort >= 0 && soort <= 2) {
        gbxHandelsnaam.Caption = captions[soort][0];
        tabBedrijfsAdres.Caption = captions[soort][1];
        tabPostAdres.Caption = captions[soort][2];
        tabPostbus.Caption = captions[soort][3];
    }
    TCaptionState* tabs[] = {&tabBedrijfsAdres, &tabPostAdres, &tabPostbus};
    // When a subject item is selected, the captions are rewritten above on every pass, so the star
    // marks just the preferred tab.
    if (FPrefAdres >= 0 && FPrefAdres <= 2) tabs[FPrefAdres]->Caption += " *";

    chkKeepInfo.Enabled = !evenement && !FCheckInfoMoetUit;
}

// Decides whether a BIBOB check is required.
void TfrmAanvraag::UpdateChkBibob() {
    GlobalLog->AddLogFmt(ltDebug, "chkBibob.Checked: %s", {BoolToTrueFalse(chkBibob.Checked())});
    const std::string& reden = cbxRedenAanvraag.Text();
    const bool exOfDh = chkExploitatie.Checked() || chkDH.Checked();
    const bool nieuweVestiging = reden == "nieuwe vestiging" || FRedenAanvraagDH == "nieuwe vestiging";
    const bool geenSlijterij = AnsiLowerCase(cbxSubjectSoort.Text()) != "slijterij";
    const bool zeden = chkCoffeeshop.Checked() || chkSeksInrichting.Checked() || chkSpeelautomatenhal.Checked();
    const bool nieuwOfOvername = reden == "nieuwe vestiging" || reden.find("overname") != std::string::npos;
    GlobalLog->AddLogFmt(ltDebug, "exOfDh: %s; nieuweVestiging: %s; geenSlijterij: %s; zeden: %s; nieuwOfOvername: %s",
                         {BoolToTrueFalse(exOfDh), BoolToTrueFalse(nieuweVestiging), BoolToTrueFalse(geenSlijterij),
                          BoolToTrueFalse(zeden), BoolToTrueFalse(nieuwOfOvername)});
    // Example: reason "nieuwe vestiging", exploitation checked and a kind other than slijterij
    // makes it required. So does a coffeeshop with any reason containing "overname".
    const bool verplicht = (nieuweVestiging && exOfDh && geenSlijterij) || (zeden && nieuwOfOvername);
    // A desktop user with the BIBOB right may keep a box checked that the rule would not.
    if (FNavRequestFrontOffice || !chkBibob.Checked() || Data().GebruikerHasCode("bt21") <= 0)
        chkBibob.SetChecked(verplicht);
    GlobalLog->AddLogFmt(ltDebug, "chkBibob.Checked na UpdateChkBibob: %s", {BoolToTrueFalse(chkBibob.Checked())});
}

void TfrmAanvraag::UpdateCmdOK(bool DatesCorrect) {
    bool chksEnabled = false, chksChecked = false;
    // The two flags may come from different boxes: one enabled box and one checked box are enough.
    for (const TProcesCheckBox* box : ProcesCheckBoxes()) {
        chksEnabled = chksEnabled || box->Enabled;
        chksChecked = chksChecked || box->Checked();
    }
    const bool straatnaamGevuld = !txtStraatNaam.Text().empty();
    const bool isEvenement = IsKind(cEvenement);
    const bool straatnummerGevuld = !txtStraatNummer.Text().empty();
    const bool postbusGevuld = !txtPostbus.Text().empty();
    // A P.O. box alone is enough. Without one, both the post street name and the post number are
    // needed.
    const bool postadresGevuld = (!txtPostStraatnaam.Text().empty() || postbusGevuld) &&
                                 (!txtPostStraatNummer.Text().empty() || postbusGevuld);
    const bool handelsnaamGevuld = !txtHandelsNaam.Text().empty();
    GlobalLog->AddLogFmt(ltDebug,
                         "chksEnabled: %s; chksChecked: %s; straatnaamGevuld: %s; isEvenement: %s; "
                         "straatnummerGevuld: %s; postadresGevuld: %s; handelsnaamGevuld: %s",
                         {BoolToTrueFalse(chksEnabled), BoolToTrueFalse(chksChecked), BoolToTrueFalse(straatnaamGevuld),
                          BoolToTrueFalse(isEvenement), BoolToTrueFalse(straatnummerGevuld),
                          BoolToTrueFalse(postadresGevuld), BoolToTrueFalse(handelsnaamGevuld)});
    // Example: an event with a street name but no number, a P.O. box, a name and valid times is
    // accepted, provided the box flags hold.
    cmdOK.Enabled = chksEnabled && chksChecked && straatnaamGevuld && (straatnummerGevuld || isEvenement) &&
                    (!isEvenement || postadresGevuld) && handelsnaamGevuld && DatesCorrect;
}

// ------------------------------------------------------------------ handlers

void TfrmAanvraag::rgSubjectClick() {
    // An event gets index 1, the post address tab, as its preferred address.
    if (IsKind(cEvenement)) FPrefAdres = 1;
    UpdateScherm();
}

void TfrmAanvraag::mnuPrefAdresClick() {
    // The open tab becomes the preferred address, and the refresh moves the star to it.
    FPrefAdres = pgcAdres.ActivePageIndex;
    UpdateScherm();
}

void TfrmAanvraag::cbxAanvraagAchternaamChange() {
    // A manual surname change drops the link to a previously copied person.
    FGekopieerdVanPersoonID = -1;
    const int index = cbxAanvraagAchternaam.ItemIndex();
    // The other lists follow only when they have as many items as the surname list. A first name
    // added by cbxAanvraagVoornaamExit breaks that match.
    for (TComboBoxState* lijst : {&cbxAanvraagTussenvoegsel, &cbxAanvraagVoornaam}) {
        if (index < 0)
            lijst->SetItemIndex(-1);
        else if (lijst->Count() == cbxAanvraagAchternaam.Count())
            lijst->SetItemIndex(index);
    }
}

void TfrmAanvraag::cbxAanvraagVoornaamExit() {
    const std::string naam = cbxAanvraagVoornaam.Text();
    // A typed first name not yet in the list is added, without an ID.
    if (!naam.empty() && cbxAanvraagVoornaam.IndexOf(naam) < 0) cbxAanvraagVoornaam.Add(naam);
}

void TfrmAanvraag::PersoonGekozen(int PersoonID) {
    std::string velden[6];
    {
        auto q = MainDb().OpenQueryFmt("select * from persoon where persoonid = %d", {PersoonID});
        // An unknown person leaves the form unchanged.
        if (q->Eof()) return;
        // The order of these columns fixes the meaning of velden[0] to velden[5] below.
        const char* namen[6] = {"ACHTERNAAM", "TUSSENVOEGSEL", "VOORNAAM", "TELEFOONNUMMER", "EMAILADRES", "GESLACHT"};
        for (int i = 0; i < 6; ++i) velden[i] = FieldAsString(*q, namen[i]);
    }
    TComboBoxState* lijsten[3] = {&cbxAanvraagAchternaam, &cbxAanvraagTussenvoegsel, &cbxAanvraagVoornaam};
    for (int i = 0; i < 3; ++i) {
        // The name parts are added to all three lists, keeping their counts equal for
        // cbxAanvraagAchternaamChange.
        lijsten[i]->Add(velden[i], PersoonID);
        lijsten[i]->SetText(velden[i]);
    }
    txtTelefoon.SetText(velden[3]);
    txtEmail.SetText(velden[4]);
    KiesGeslacht(velden[5]);
    // Last: a new surname clears the earlier choice of a person.
    FGekopieerdVanPersoonID = PersoonID;
}

void TfrmAanvraag::cmdStratenTabelClick() {
    TfrmStratenTabel tabel;
    // The street table searches for the street name typed so far. Only an OK result fills the
    // address.
    if (tabel.FindStraat(txtStraatNaam.Text()) == mrOk) AdresGekozen(tabel);
}

void TfrmAanvraag::cmdStratenTabelPostClick() {
    TfrmStratenTabel tabel;
    if (tabel.FindStraat(txtPostStraatnaam.Text()) == mrOk) PostAdresGekozen(tabel);
}

void TfrmAanvraag::VulAdres(const TfrmStratenTabel& Tabel, TEditState& Straat, TEditState& Nummer, TEditState& Letter,
                            TEditState& Cijfer, TEditState& Letters, TEditState& Plaats) {
    std::string cijfers, letters, genormaliseerd;
    // The postcode from the table is split into its digit part and its letter part for the two
    // edits.
    NormalizePostcodeString(Tabel.Postcode(), cijfers, letters, genormaliseerd, false, false);
    Straat.SetText(Tabel.StraatNaam());
    Nummer.SetText(IntToStr(Tabel.Huisnummer()));
    Letter.SetText(Tabel.Toevoeging());
    Cijfer.SetText(cijfers);
    Letters.SetText(letters);
    Plaats.SetText(Tabel.Woonplaats());
}

void TfrmAanvraag::AdresGekozen(const TfrmStratenTabel& Tabel) {
    VulAdres(Tabel, txtStraatNaam, txtStraatNummer, txtStraatLetter, txtBedrijfPostcodeCijfer,
             txtBedrijfPostcodeLetter, txtPlaats);
    // Only the business address sets the district and FWijk; a chosen post address leaves them
    // alone.
    cbxStadsdeel.SetItemIndex(Data().GetItemIndexOfWijk(Tabel.WijkCode()));
    FWijk = Tabel.Wijk();
    UpdateScherm();
}

void TfrmAanvraag::PostAdresGekozen(const TfrmStratenTabel& Tabel) {
    VulAdres(Tabel, txtPostStraatnaam, txtPostStraatNummer, txtPostStraatToevoeging, txtPostPostcodeCijfer,
             txtPostPostcodeLetter, txtPostPlaats);
    UpdateScherm();
}
