// The application form's processing: the subject found or made, earlier
// company details removed when asked, a process per checked permit, the
// subject's and the applicant's details, the police team and the process of
// particulars. Every statement runs in the caller's transaction.
#include "uAanvraag.h"

#include "dmData.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uAanvraagInternal.h"
#include "uKormUtil.h"
#include "uLog.h"

using namespace aanvraag;
using dmdata::LogDebug;

namespace {

// Table names and column prefixes come only from the two subject types.
const std::string& SubjectTabel(const std::string& SubjectType) {
    // Only BEDRIJF and SUBPERSOON, in any case, get past this; anything else throws before any
    // statement is built. The returned name is then spliced in as table name and column prefix.
    if (!SameText(SubjectType, "BEDRIJF") && !SameText(SubjectType, "SUBPERSOON"))
        throw EArgumentException("Onbekend subjecttype: " + SubjectType);
    return CheckSQLIdentifier(SubjectType);
}

}  // namespace

// Checks or prepares the form and finds the subject by address or by SubjectId. It then makes or
// revives the subject and clears earlier company details when asked. On the desktop it registers
// the case externally. Each checked permit gets its process, and the subject and applicant details
// are written.
int TfrmAanvraag::VerwerkAanvraag() {
    LogDebug("TfrmAanvraag.VerwerkAanvraag");
    // Front office applies the screen rules once more and refuses the form when OK stays disabled;
    // the desktop builds the letter head and salutation instead.
    if (FNavRequestFrontOffice) {
        UpdateScherm();
        if (!cmdOK.Enabled) throw Exception("Aanvraag incorrect: cmdOK staat uit.");
    } else {
        MaakBriefhoofd();
    }
    // An event never keeps earlier details.
    if (IsKind(cEvenement)) chkKeepInfo.SetChecked(false);

    // For an event no lookup runs, so id stays -1 and a new BEDRIJF row is made below.
    std::string type = "BEDRIJF";
    int id = -1;
    int subject = -1;
    // The last argument and the out values come from the shared lookup; a found row is expected to
    // leave its subject in subject.
    if (IsKind(cBedrijf)) {
        id = Data().GetBedrijfOrSubpersoonByAdres(txtStraatNaam.Text(), txtStraatNummer.Text(), txtStraatLetter.Text(),
                                                  type, subject, true);
    } else if (IsKind(cPersoon)) {
        type = "SUBPERSOON";
        // Without a given subject a person is looked up by address like a company; with SubjectId
        // set, that subject's sub-person is taken directly.
        if (FSubjectId == -1) {
            id = Data().GetBedrijfOrSubpersoonByAdres(txtStraatNaam.Text(), txtStraatNummer.Text(),
                                                      txtStraatLetter.Text(), type, subject, true);
        } else {
            id = Data().GetSubPersoonIDFromSubjectID(FSubjectId);
            subject = FSubjectId;
        }
    }

    // isNew decides below whether the original values are copied in UpdateGegevens.
    const bool isNew = id == -1;
    if (isNew) {
        id = MaakNieuwSubject(type);
    } else {
        FSubjectId = subject;
        // A found subject is undeleted.
        MainDb().ExecuteSQLStatementFmt("UPDATE SUBJECT SET DELETED = 0 WHERE SUBJECTID = %d", {FSubjectId});
        // Only a subject not yet in application is reset: its ISOK marks are cleared and, unless
        // kept, for a company outside presence-only, its details and persons are removed.
        // SubjectIsInAanvraag raises for a subject without a row.
        if (!SubjectIsInAanvraag()) {
            MainDb().ExecuteSQLStatementFmt("UPDATE BESCHDN SET ISOK = NULL WHERE SUBJECTNR = %d", {FSubjectId});
            if (!chkKeepInfo.Checked() && type == "BEDRIJF" && !FAlleenAanwezigheid) {
                // Gaming machines, enforcement entries and serving hours come
                // in no front-office message: removed there, they are lost.
                const struct {
                    const char* Sql;
                    bool FrontOffice;
                } details[] = {
                    {"Delete from LOKALITEIT where bedrijfnr = %d", true},
                    {"Delete from SPEELAUTO where bedrijfnr = %d", false},
                    {"Delete from HANDHAVING where bedrijfnr = %d", false},
                    {"Delete from BEDRIJFOPTIJDEN where bedrijfnr = %d", true},
                    {"Delete from SCHENKTIJDEN where bedrijfnr = %d", false},
                    {"DELETE FROM TERRASOPTIJDEN WHERE TERRASNR IN (SELECT TERRASID FROM TERRAS WHERE BEDRIJFNR = %d)",
                     true},
                    {"Delete from TERRAS where bedrijfnr = %d", true},
                };
                // Front office runs only the rows marked true: it deletes premises, opening times,
                // terrace times and terraces, and keeps gaming machines, enforcement and serving
                // hours. Terrace times go before terraces because they are selected through the
                // TERRAS rows.
                for (const auto& [sql, frontOffice] : details)
                    if (frontOffice || !FNavRequestFrontOffice) MainDb().ExecuteSQLStatementFmt(sql, {id});
                Data().DeletePersonen(FSubjectId);
            }
        }
    }

    // Front office tags each process with a signal and skips external registration, because its
    // key comes with the request. The desktop registers first, so new cases can store the key
    // obtained.
    std::string signal;
    if (FNavRequestFrontOffice)
        signal = "aanvraag_via_fo";
    else
        RegistreerZaakExtern(id);

    // Processes are made in this order, which puts chkCoffeeshop and chkBibob before
    // chkOverigeVergunningen, unlike the form.
    for (TProcesCheckBox* box : {&chkDH, &chkExploitatie, &chkAanwezigheid, &chkArtikel35, &chkEvenementen,
                                 &chkVoorlopigeVergunning, &chkSeksInrichting, &chkSpeelautomatenhal, &chkCoffeeshop,
                                 &chkBibob, &chkOverigeVergunningen}) {
        if (!box->Checked()) continue;
        const int t = box->ProduktType;
        // In front-office use every product type except 9, 22 and 29 asks GetF2Code with the skip
        // flag set.
        const bool beginOverslaan = FNavRequestFrontOffice && t != 9 && t != 22 && t != 29;
        const std::string code = Data().GetF2Code(t, false, beginOverslaan);
        // A checked but disabled box, or Bibob while FBibobRunning, only looks up the open case
        // and writes nothing.
        const bool alleenLopendeZaak = box == &chkBibob ? FBibobRunning : !box->Enabled;
        InsertProces(t, code, alleenLopendeZaak, signal, false);
    }

    UpdateGegevens(type, id, FSubjectId, isNew);
    // Replaces the EIGENAAR that UpdateGegevens wrote from the database user with the application
    // user's name.
    if (FNavRequestFrontOffice)
        MainDb().ExecuteSQLStatementFmt("update subject set eigenaar='%s' where subjectid=%d",
                                    {SQLQuote(Data().GetGebruikerNaam(Data().Gebruikernummer())), FSubjectId});
    GlobalLog->AddLogFmt(ltDebug, "Subjectid: %d; persoon- / bedrijfid: %d", {FSubjectId, id});
    return id;
}

void TfrmAanvraag::MaakBriefhoofd() {
    std::string metDe, aanhef;
    // cbxGeslacht's index is shifted by one for GeslachtCode: cMan 0 becomes 1.
    Aanhef(cbxAanvraagTussenvoegsel.Text(), cbxAanvraagAchternaam.Text(), GeslachtCode(cbxGeslacht.ItemIndex() + 1),
           metDe, aanhef);
    SetBriefhoofd(metDe);
    SetBriefaanhef(aanhef);
}

// Takes the id from GEN_<table>ID (GEN_BEDRIJFID or GEN_SUBPERSOONID) and makes a new SUBJECT kept
// in FSubjectId. It inserts the row with an empty NAAM or ACHTERNAAM, which UpdateGegevens fills,
// then writes the address.
int TfrmAanvraag::MaakNieuwSubject(const std::string& SubjectType) {
    const std::string& tabel = SubjectTabel(SubjectType);
    const int id = MainDb().GetAnyID(Format("GEN_%sID", tabel));
    FSubjectId = Data().CreateSubject(1);
    const std::string naamPrefix = SameText(tabel, "SUBPERSOON") ? "ACHTER" : "";
    MainDb().ExecuteSQLStatementFmt("INSERT INTO %s (%sID, SUBJECTNR, %sNAAM) VALUES (%d, %d, '%s')",
                                {tabel, tabel, naamPrefix, id, FSubjectId, ""});
    const int nummer = StrToIntOrMinusOne(txtStraatNummer.Text());
    // An unparseable or zero number is stored as NULL; "12" stays 12.
    const std::string nummerSQL = nummer == -1 || nummer == 0 ? std::string("NULL") : IntToStr(nummer);
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE %s SET STRAATNAAM = '%s', STRAATNUMMER = %s, STRAATLETTER = '%s' WHERE %sID = %d",
        {tabel, SQLQuote(txtStraatNaam.Text()), nummerSQL, SQLQuote(txtStraatLetter.Text()), tabel, id});
    // POSTCODE joins the two parts: "1012" and "AB" give "1012AB".
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE %s SET POSTCODECIJFER = '%s', POSTCODELETTER = '%s', POSTCODE = '%s', PLAATS = '%s' WHERE %sID = %d",
        {tabel, SQLQuote(txtBedrijfPostcodeCijfer.Text()), SQLQuote(txtBedrijfPostcodeLetter.Text()),
         SQLQuote(txtBedrijfPostcodeCijfer.Text() + txtBedrijfPostcodeLetter.Text()), SQLQuote(txtPlaats.Text()), tabel,
         id});
    if (tabel == "BEDRIJF") {
        MainDb().ExecuteSQLStatementFmt("UPDATE BEDRIJF SET KADASTER = '%s' WHERE BEDRIJFID = %d",
                                    {SQLQuote(txtKadaster.Text()), id});
        // A new company starts with these fixed form numbers; UpdateGegevens may change
        // ONDERNEMINGSVORMNR.
        MainDb().ExecuteSQLStatementFmt(
            "UPDATE BEDRIJF SET RECHTSVORMNR = 1, ONDERNEMINGSVORMNR=4, ONDERNEMINGSTYPENR=4 WHERE BEDRIJFID = %d",
            {id});
    }
    return id;
}

// Writes the applicant, then SUBJECT, then the company or sub-person row by ID: name, contact,
// post address and post-office box. It copies the original values for a new subject and links a
// company's police team. It adds process 28 when none exists and no event, article-35 or other
// permit is checked.
void TfrmAanvraag::UpdateGegevens(const std::string& SubjectType, int ID, int SubjectID, bool IsNew) {
    GlobalLog->AddLogFmt(ltDebug,
                         "TfrmAanvraag.UpdateGegevens(const SubjectType: %s; const ID: %d; const SubjectID: %d; const "
                         "IsNew: %s);",
                         {SubjectType, ID, SubjectID, BoolToTrueFalse(IsNew)});
    GlobalLog->AddLogFmt(ltDebug, "FNavRequestFrontOffice: %s", {BoolToTrueFalse(FNavRequestFrontOffice)});
    GlobalLog->AddLogFmt(ltDebug, "FNieuweSubPersoon: %s", {BoolToTrueFalse(FNieuweSubPersoon)});
    const std::string& tabel = SubjectTabel(SubjectType);
    const bool isPersoon = SameText(tabel, "subpersoon");

    // Kind number: the chosen item's, else the first item's, else -1; the text is taken as shown.
    int soortNr = -1;
    if (cbxSubjectSoort.ItemIndex() >= 0)
        soortNr = cbxSubjectSoort.Number(cbxSubjectSoort.ItemIndex());
    else if (cbxSubjectSoort.Count() > 0)
        soortNr = cbxSubjectSoort.Number(0);
    std::string soort = cbxSubjectSoort.Text();

    UpdateAanvrager(SubjectID);

    // Quoted and capped: name at 80 characters, place at 50.
    const std::string naam = SQLQuote(txtHandelsNaam.Text(), 80);
    const std::string plaats = SQLQuote(txtPlaats.Text(), 50);
    std::string naamPrefix;
    // A person always gets kind 0 with text "persoon", overriding the combo box.
    if (isPersoon) {
        naamPrefix = "ACHTER";
        soortNr = 0;
        soort = "persoon";
        MainDb().ExecuteSQLStatementFmt("UPDATE SUBJECT SET SUBJECTTYPE = 'Persoon', SUBJECTTYPENR = 5 WHERE SUBJECTID = %d",
                                    {SubjectID});
    }
    const std::string straat =
        StreetLine(txtStraatNaam.Text(), StrToIntOrMinusOne(txtStraatNummer.Text()), txtStraatLetter.Text(), true);
    const int postNummer = StrToIntOrMinusOne(txtPostStraatNummer.Text());
    const std::string postStraat = StreetLine(txtPostStraatnaam.Text(), postNummer, txtPostStraatToevoeging.Text(), true);
    const std::string telefoon = SQLQuote(txtTelefoon.Text());
    // No district chosen (a negative number) is written as NULL.
    const int stadsdeel = cbxStadsdeel.ChosenNumber();
    const std::string stadsdeelSQL = stadsdeel >= 0 ? IntToStr(stadsdeel) : std::string("NULL");
    // Front office writes a fixed note; the desktop formats the appointment day as "d mm yyyy" and
    // its start and end as "hh:nn".
    const std::string melding =
        FNavRequestFrontOffice
            ? std::string("Zaak aangemeld door Front Office")
            : Format("Afspraak op %s van %s tot %s", FormatDateTime("d mm yyyy", dtpAfspraak.Value()),
                     FormatDateTime("hh:nn", dtpAfspraakVan.Value()), FormatDateTime("hh:nn", dtpAfspraakTot.Value()));

    MainDb().ExecuteSQLStatementFmt(
        "UPDATE SUBJECT SET SUBJECTSOORTNR =  %d, SUBJECTSOORT='%s', MELDING='%s', STADSDEELNR=%s WHERE SUBJECTID = %d",
        {soortNr, SQLQuote(soort), SQLQuote(melding), stadsdeelSQL, FSubjectId});
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE SUBJECT SET NAAM = '%s', STRAAT ='%s', PLAATS='%s', TELEFOONNUMMER='%s', CONTACTPERSOON = '%s', "
        "EIGENAAR='%s' WHERE SUBJECTID = %d",
        {naam, straat, plaats, telefoon, SQLQuote(FBriefhoofd), SQLQuote(Data().GetCurrentDBGebruikerNaam()),
         SubjectID});
    const std::string email = SQLQuote(txtEmail.Text(), 80);
    // Front office leaves a person's surname as it is; otherwise the name column (NAAM, or
    // ACHTERNAAM for a person) gets the trade name.
    if (FNavRequestFrontOffice && isPersoon)
        MainDb().ExecuteSQLStatementFmt(
            "UPDATE %s SET TELEFOONNUMMER = '%s', EMAILADRES = '%s', PREF_ADRES=%d WHERE %sID = %d",
            {tabel, telefoon, email, FPrefAdres, tabel, ID});
    else
        MainDb().ExecuteSQLStatementFmt(
            "UPDATE %s SET %sNAAM = '%s', TELEFOONNUMMER = '%s', EMAILADRES = '%s', PREF_ADRES=%d WHERE %sID = %d",
            {tabel, naamPrefix, naam, telefoon, email, FPrefAdres, tabel, ID});

    MainDb().ExecuteSQLStatementFmt(
        "UPDATE %s SET POST_STRAATNAAM = '%s', POST_STRAATNUMMER = %d, POST_STRAATLETTER = '%s', POST_STRAAT = '%s' "
        "WHERE %sID = %d",
        {tabel, SQLQuote(txtPostStraatnaam.Text()), postNummer, SQLQuote(txtPostStraatToevoeging.Text()), postStraat,
         tabel, ID});
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE %s SET POST_POSTCODECIJFER = '%s', POST_POSTCODELETTER = '%s', POST_POSTCODE = '%s' WHERE %sID = %d",
        {tabel, SQLQuote(txtPostPostcodeCijfer.Text()), SQLQuote(txtPostPostcodeLetter.Text()),
         SQLQuote(txtPostPostcodeCijfer.Text() + txtPostPostcodeLetter.Text()), tabel, ID});
    MainDb().ExecuteSQLStatementFmt("UPDATE %s SET POST_PLAATS = '%s' WHERE %sID = %d",
                                {tabel, SQLQuote(txtPostPlaats.Text()), tabel, ID});
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE %s SET POSTB_POSTCODECIJFER = '%s', POSTB_POSTCODELETTER = '%s', POSTB_POSTCODE = '%s' WHERE %sID = %d",
        {tabel, SQLQuote(txtPostbusPostcodeCijfer.Text()), SQLQuote(txtPostbusPostcodeLetter.Text()),
         SQLQuote(txtPostbusPostcodeCijfer.Text() + txtPostbusPostcodeLetter.Text()), tabel, ID});
    MainDb().ExecuteSQLStatementFmt("UPDATE %s SET POSTBUSNUMMER = '%s', POSTB_PLAATS = '%s' WHERE %sID = %d",
                                {tabel, SQLQuote(txtPostbus.Text()), SQLQuote(txtPostbusPlaats.Text()), tabel, ID});
    MainDb().ExecuteSQLStatementFmt("UPDATE %s SET AANVRAAGNAAM = '%s' WHERE %sID = %d",
                                {tabel, SQLQuote(FBriefhoofd), tabel, ID});

    // The values before the application, which restoring the history brings back.
    if (IsNew || (FNavRequestFrontOffice && FNieuweSubPersoon))
        MainDb().ExecuteSQLStatementFmt(
            "UPDATE SUBJECT SET ORG_NAAM = NAAM, ORG_TELEFOON = TELEFOONNUMMER, ORG_CONTACTPERSOON = CONTACTPERSOON, "
            "ORG_SUBJECTSOORTNR = SUBJECTSOORTNR,  ORG_SUBJECTSOORT = SUBJECTSOORT WHERE SUBJECTID=%d",
            {SubjectID});

    // A liquor store gets form number 2 on every application; other companies get 1 only when new.
    if (SameText(tabel, "bedrijf")) {
        KoppelPolitieteam(ID);
        if (SameText(soort, "slijterij"))
            MainDb().ExecuteSQLStatementFmt("UPDATE BEDRIJF SET ONDERNEMINGSVORMNR = 2 WHERE BEDRIJFID = %d", {ID});
        else if (IsNew)
            MainDb().ExecuteSQLStatementFmt("UPDATE BEDRIJF SET ONDERNEMINGSVORMNR = 1 WHERE BEDRIJFID = %d", {ID});
    }

    // The call fills bijzonderheid; its commit flag follows the mode like the other process
    // inserts.
    int bijzonderheid = -1;
    if (!chkEvenementen.Checked() && !chkArtikel35.Checked() && !chkOverigeVergunningen.Checked() &&
        !Data().ExistsProces(SubjectID, 28, bijzonderheid, 0))
        Data().InsertProces(true, SubjectID, Data().Gebruikernummer(), 28, false, 0, !FNavRequestFrontOffice);
}

// Nothing happens without a surname. Otherwise it takes the person with this first and last name
// among the subject's roles, else the person from the search, else a new one. It then writes
// gender, phone (14 characters) and e-mail (80), and adds roles for the checked permits.
void TfrmAanvraag::UpdateAanvrager(int SubjectID) {
    if (Trim(cbxAanvraagAchternaam.Text()).empty()) return;
    const std::string achternaam = SQLQuote(cbxAanvraagAchternaam.Text(), 50);
    const std::string voornaam = SQLQuote(cbxAanvraagVoornaam.Text(), 50);
    const std::string tussenvoegsel = SQLQuote(cbxAanvraagTussenvoegsel.Text(), 20);
    const int g = cbxGeslacht.ItemIndex();
    // Gender M for man, V for woman, O for any other index including none chosen.
    const std::string geslacht = g == cMan ? "M" : g == cVrouw ? "V" : "O";

    int persoon = -1;
    {
        auto q = MainDb().OpenQueryFmt(
            "select * from persoon where voornaam ='%s' and achternaam = '%s' and PERSOONID IN (SELECT PERSOONNR FROM "
            "ROLPERSOON WHERE SUBJECTNR = %d)",
            {voornaam, achternaam, SubjectID});
        persoon = dmdata::MinFirstColumn(*q, -1);  // no ORDER BY: the lowest person
    }
    if (persoon == -1 && FGekopieerdVanPersoonID >= 0) persoon = FGekopieerdVanPersoonID;
    if (persoon == -1) {
        persoon = MainDb().GetAnyID("GEN_PERSOONID");
        MainDb().ExecuteSQLStatementFmt(
            "INSERT INTO PERSOON(PERSOONID, VOORNAAM, TUSSENVOEGSEL, ACHTERNAAM, RECHTSPERSOONNR) VALUES (%d, '%s', "
            "'%s', '%s', -1)",
            {persoon, voornaam, tussenvoegsel, achternaam});
    }
    MainDb().ExecuteSQLStatementFmt(
        "UPDATE PERSOON SET GESLACHT = '%s', TELEFOONNUMMER='%s', EMAILADRES='%s' WHERE PERSOONID = %d",
        {geslacht, SQLQuote(txtTelefoon.Text(), 14), SQLQuote(txtEmail.Text(), 80), persoon});

    // Every checked permit but the exemption of article 35 gives the applicant roles.
    for (const TProcesCheckBox* box : {&chkDH, &chkExploitatie, &chkAanwezigheid, &chkEvenementen,
                                       &chkVoorlopigeVergunning, &chkSeksInrichting, &chkSpeelautomatenhal,
                                       &chkOverigeVergunningen, &chkCoffeeshop, &chkBibob})
        if (box->Checked()) VoegRollenToe(persoon, box->ProduktType, SubjectID);
}

// Role 4 is added only when the person has no role yet for this product type and subject; roles 0
// and 1 are added on every call.
void TfrmAanvraag::VoegRollenToe(int PersoonID, int ProduktTypeNr, int SubjectID) {
    const TDateTime nu = Now();
    if (MainDb().CountRecordFmt(
            "select count(persoonnr) from rolpersoon where persoonnr = %d and produkttypenr = %d and subjectnr = %d",
            {PersoonID, ProduktTypeNr, SubjectID}) == 0)
        Data().AddRolPersoon(4, PersoonID, ProduktTypeNr, SubjectID, nu);
    Data().AddRolPersoon(0, PersoonID, ProduktTypeNr, SubjectID, nu);
    Data().AddRolPersoon(1, PersoonID, ProduktTypeNr, SubjectID, nu);
}

// Looks up a team of type 1 whose REGIO equals FWijk ignoring case; without one nothing changes.
// The company's single type-1 link is inserted when missing, otherwise pointed at this team.
void TfrmAanvraag::KoppelPolitieteam(int BedrijfID) {
    int instantie = -1;
    {
        auto q = MainDb().OpenQueryFmt("SELECT * FROM INSTANTIE WHERE TYPEINST=1 AND LOWER(REGIO) = '%s'",
                                   {SQLQuote(AnsiLowerCase(FWijk))});
        if (q->Eof()) return;
        instantie = dmdata::MinFirstColumn(*q, -1);  // no ORDER BY: the lowest team of that name
    }
    if (MainDb().CountRecordFmt("SELECT COUNT( BEDRIJF_INSTID ) FROM BEDRIJF_INST WHERE TYPEINST=1 AND BEDRIJFNR=%d",
                            {BedrijfID}) <= 0)
        MainDb().ExecuteSQLStatementFmt(
            "INSERT INTO BEDRIJF_INST (BEDRIJF_INSTID, BEDRIJFNR, INSTANTIENR, TYPEINST) VALUES (%s, %d, %d, 1)",
            {GeneratorSQL("GEN_BEDRIJF_INSTID", 1, dtOracle), BedrijfID, instantie});
    else
        MainDb().ExecuteSQLStatementFmt("UPDATE BEDRIJF_INST SET INSTANTIENR=%d WHERE TYPEINST=1 AND BEDRIJFNR=%d",
                                    {instantie, BedrijfID});
}
