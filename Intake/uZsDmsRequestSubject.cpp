// TZsDmsRequest: the subject, its persons and roles, premises and opening
// hours, and the re-keying of a minimal message's case.
#include <algorithm>

#include "dmData.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "uExternAanvraagRequestInternal.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uZsDmsRequest.h"

namespace {

// Passed with a fixed number to each KormAssertAt in this file, so a failed check names both this
// unit and the place it failed.
constexpr const char* cUnit = "uZsDmsRequest";

using dmdata::LogDebug;
using externaanvraag::Data;

bool HeeftRol(const std::vector<int>& Rollen, int Rol) {
    return std::find(Rollen.begin(), Rollen.end(), Rol) != Rollen.end();
}

// The stored legal person a party's record stands for: the lowest one of
// the same name that holds the legal-person role (10) in a company
// registered under the record's KvK number; its place is then brought up to
// date. -1 when there is none or the record has no KvK number.
int BestaandeRechtspersoon(const std::string& Record) {
    // The party's record is XML: its KvK number is read from annidentificatie and its name from
    // statutaireNaam.
    TXmlDocument doc;
    doc.LoadXml(Record);
    const std::string kvk = GetNodeText(doc, "annidentificatie");
    // Trim makes a blank or whitespace-only number count as missing, so neither the query nor the
    // update runs for it.
    if (Trim(kvk).empty()) return -1;
    // As the company and the legal person store them.
    const std::string naam = SQLQuote(GetNodeText(doc, "statutaireNaam"), 100);
    int persoon = -1;
    {
        auto q = MainDb().OpenQueryFmt(
            "select r.persoonnr from bedrijf b, rolpersoon r, persoon p where b.kvknummer = '%s' and "
            "r.subjectnr = b.subjectnr and r.rolnr = 10 and p.persoonid = r.persoonnr and p.isrechtspersoon = 1 "
            "and p.naam = '%s'",
            {SQLQuote(kvk, 12), naam});
        // With no matching row the result stays -1; the braces end the query before the update
        // below runs on the same database.
        persoon = dmdata::MinFirstColumn(*q, -1);
    }
    // Only a person found above gets its place rewritten, and the place name passes through
    // VertaalPlaats before it is stored.
    if (persoon != -1)
        MainDb().ExecuteSQLStatementFmt(
            "update persoon set plaats = '%s' where persoonid = %d",
            {SQLQuote(Data().VertaalPlaats(GetNodeText(doc, "woonplaatsnaam")), 50), persoon});
    return persoon;
}

}  // namespace

// ---------------------------------------------------------------- premises and opening hours

TInrichtingsElement::TInrichtingsElement(const std::string& Naam, TInrichtingsElementType IeType, int Oppervlakte,
                                         bool Art46)
    : FIeType(IeType), FOppervlakte(Oppervlakte), FArt46(Art46), FNaam(Naam) {}

// Lowering first makes the match case-insensitive, so "Terras" and "TERRAS" both give ieTerras;
// any other text, the empty string included, gives ieNone.
TInrichtingsElementType TInrichtingsElement::InrichtingsElementType(const std::string& AType) {
    const std::string soort = AnsiLowerCase(AType);
    if (soort == "terras") return ieTerras;
    if (soort == "lokaliteit") return ieLokaliteit;
    return ieNone;
}

// Terraces and rooms are numbered separately. The caller owns both counters and each call raises
// only the one it used, so the elements room, terrace, room get room 1, terrace 1 and room 2. Any
// type other than ieTerras, ieNone included, is stored as a room, and a 35 m² element is stored as
// 3500.
void TInrichtingsElement::InsertIntoDb(int BedrijfID, int& Lokaliteitnummer, int& Terrasnummer) const {
    // The message gives square metres; rooms and terraces keep hundredths.
    const int oppervlakte = FOppervlakte * 100;
    if (FIeType == ieTerras) {
        MainDb().ExecuteSQLStatementFmt(
            "insert into TERRAS (TERRASID, bedrijfnr, nummer, oppervlakte , beschrijving) values (%d      , %d       "
            ", %d    , %d          , '%s'      )",
            {MainDb().GetAnyID("GEN_TERRASID"), BedrijfID, Terrasnummer, oppervlakte, SQLQuote(FNaam, 255)});
        ++Terrasnummer;
    } else {
        MainDb().ExecuteSQLStatementFmt(
            "insert into LOKALITEIT (lokaliteitid, bedrijfnr, nummer, oppervlakte , beschrijving) values (%d          "
            ", %d       , %d    , %d          , '%s')",
            {MainDb().GetAnyID("GEN_LOKALITEITID"), BedrijfID, Lokaliteitnummer, oppervlakte, SQLQuote(FNaam)});
        ++Lokaliteitnummer;
    }
}

TOpeningstijden::TOpeningstijden(int Dagnr, TDateTime Van1, TDateTime Van2, TDateTime Tot1, TDateTime Tot2)
    : FVan1(Van1), FTot2(Tot2), FTot1(Tot1), FDagnr(Dagnr), FVan2(Van2) {}

void TOpeningstijden::InsertIntoDb(int BedrijfID) const {
    // The stored order pairs each opening time with its closing time (Van1 with Tot1, Van2 with
    // Tot2), while the constructor takes Van1, Van2, Tot1, Tot2.
    modDataParent->SetBedrijfOpTijden(FVan1, FTot1, FVan2, FTot2, BedrijfID, FDagnr);
}

// ---------------------------------------------------------------- the subject

void TZsDmsRequest::LockSubjectKeysVanBericht() {
    // The keys follow the lookups of TryFindSubject. For APV or event applications this is the
    // BSN, or the KvK number when there is no BSN. Otherwise it is the postcode key when the
    // business address is known, plus the KvK key when a number was given. Every party id in
    // FRollen is locked as a BSN key as well, whatever its roles.
    std::vector<std::string> keys;
    if (Aangevraagd(cpAPV) || Aangevraagd(cpEvenementen)) {
        keys.push_back(FBsn.empty() ? TmodDataParent::SubjectKeyKvK(FKvk) : TmodDataParent::SubjectKeyBsn(FBsn));
    } else {
        if (FBedrijfsadresBekend)
            keys.push_back(TmodDataParent::SubjectKeyPostcode(FPostcodeCijfer + FPostcodeLetter, FHuisnummer,
                                                              FHuisnummerToevoeging));
        if (!FKvk.empty()) keys.push_back(TmodDataParent::SubjectKeyKvK(FKvk));
    }
    for (const auto& [id, rollen] : FRollen) keys.push_back(TmodDataParent::SubjectKeyBsn(id));
    LockSubjectKeys(keys);
}

// This method only searches; a new subject is made by CreateSubject.
void TZsDmsRequest::TryFindSubject(bool& IsSubPersoon) {
    LogDebug("TZsDmsRequest.TryFindSubject(out IsSubPersoon)");
    // Reset first, so the flag is true only when the BSN branch runs.
    IsSubPersoon = false;
    if (Aangevraagd(cpAPV) || Aangevraagd(cpEvenementen)) {
        if (!FBsn.empty()) {
            IsSubPersoon = true;
            FSubjectID = Data().GetSubjectIDByBsn(FBsn, FSubpersoonID);
            // Only the BSN branch sets the subject type; the other branches leave FSubjecttypenr
            // as it was.
            FSubjecttypenr = 5;
        } else {
            FSubjectID = Data().GetSubjectIDByKvKnummer(FKvk, "", FBedrijfID);
        }
    } else {
        // The address lookup runs first and also sets FBedrijfID. The KvK lookup runs only while
        // FSubjectID is still -1 afterwards, so an address match wins over a KvK number.
        if (FBedrijfsadresBekend)
            FBedrijfID = Data().GetBedrijfOrSubpersoonByPostcode(FPostcodeCijfer + FPostcodeLetter, FHuisnummer,
                                                                 FHuisnummerToevoeging, "bedrijf", FSubjectID);
        if (FSubjectID == -1 && !FKvk.empty()) FSubjectID = Data().GetSubjectIDByKvKnummer(FKvk, "", FBedrijfID);
    }
    GlobalLog->AddLogFmt(ltDebug, "TZsDmsRequest.TryFindSubject(IsSubPersoon: %s)", {BoolToTrueFalse(IsSubPersoon)});
}

// Marks the subject as new. UpdateSubject reads FIsNewSubject to decide whether the ORG_ columns
// are saved before or after its own update.
void TZsDmsRequest::CreateSubject(bool IsSubPersoon) {
    LogDebug("TZsDmsRequest.CreateSubject");
    FIsNewSubject = true;
    FSubjectID = Data().CreateSubject(FHuidigGebied);
    if (IsSubPersoon) {
        // A sub-person is made from the BSN's record. Otherwise a company row with an empty name
        // is inserted under a new id, and UpdateSubject fills it in.
        FSubpersoonID = PersoonXmlToDb(FBsn, "", "", true, true, false);
    } else {
        FBedrijfID = MainDb().GetAnyID("GEN_BEDRIJFID");
        MainDb().ExecuteSQLStatementFmt("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM) VALUES (%d, %d, '')",
                                    {FBedrijfID, FSubjectID});
    }
}

// Writes the message's data onto the found or created subject: first its company or sub-person,
// then its kind, then the SUBJECT row. Nothing is written unless FMayCreateOrModify is set.
void TZsDmsRequest::UpdateSubject(bool IsSubPersoon) {
    LogDebug("TZsDmsRequest.UpdateSubject");
    if (!FMayCreateOrModify) return;
    if (IsSubPersoon) {
        MainDb().ExecuteSQLStatementFmt("update subpersoon set aanvraagnaam = '%s' where subpersoonid = %d",
                                    {SQLQuote(FBriefhoofd, 80), FSubpersoonID});
    } else {
        // The name falls back step by step. An empty subject name takes the trimmed statutory
        // name, so "  X  " gives "X". When that is empty too, or the legal form number is 2, the
        // name becomes "Extern subject 42" for subject 42. An empty statutory name then takes that
        // text as well.
        if (FSubjectNaam.empty()) FSubjectNaam = Trim(FStatutaireNaam);
        if (FSubjectNaam.empty() || FRechtsvormNr == 2) FSubjectNaam = Format("Extern subject %d", FSubjectID);
        if (FStatutaireNaam.empty()) FStatutaireNaam = FSubjectNaam;
        MainDb().ExecuteSQLStatementFmt(
            std::string("UPDATE BEDRIJF SET STRAATNAAM = '%s', STRAATNUMMER = %d, STRAATLETTER = '%s', ") +
                "POSTCODECIJFER = '%s', POSTCODELETTER = '%s', POSTCODE = '%s', " +
                "PLAATS = '%s', TELEFOONNUMMER = '%s', EMAILADRES = '%s', " +
                "NAAM = '%s', HANDELSNAAM = '%s', AANVRAAGNAAM = '%s', KVKNUMMER = '%s', " +
                "RECHTSVORMNR = %d, ONDERNEMINGSVORMNR = %d " + "WHERE BEDRIJFID = %d",
            {SQLQuote(FStraatnaam, 50), FHuisnummer, SQLQuote(FHuisnummerToevoeging, 15), SQLQuote(FPostcodeCijfer, 4),
             SQLQuote(FPostcodeLetter, 2), SQLQuote(FPostcodeCijfer + FPostcodeLetter, 6), SQLQuote(FPlaatsnaam, 50),
             SQLQuote(FTelefoonnummer, 15), SQLQuote(FEmailAdres, 80), SQLQuote(FSubjectNaam, 80),
             SQLQuote(FStatutaireNaam, 80), SQLQuote(FBriefhoofd, 80), SQLQuote(FKvk, 12), FRechtsvormNr,
             FOndernemingsvormnr, FBedrijfID});
    }

    std::string soort = FSubjectSoort;
    if (IsSubPersoon) {
        FSubjectSoortnr = 0;
        soort = "Persoon";
    } else {
        // A negative result from GetSubjectSoortNr counts as 0.
        FSubjectSoortnr = std::max(Data().GetSubjectSoortNr(soort), 0);
        // An unknown, non-empty kind gets a new subjectsoort row and its id; an empty kind stays 0
        // and no row is made.
        if (!soort.empty() && FSubjectSoortnr == 0) {
            FSubjectSoortnr = MainDb().GetAnyID("GEN_SUBJECTSOORTID");
            MainDb().ExecuteSQLStatementFmt("insert into subjectsoort (subjectsoortid, beschrijving) values (%d, '%s')",
                                        {FSubjectSoortnr, SQLQuote(soort, 40)});
        }
    }

    // Copies the current name, phone, contact and kind columns into their ORG_ counterparts.
    const std::string bewaarOrg =
        std::string("UPDATE SUBJECT SET ORG_NAAM = NAAM, ORG_TELEFOON = TELEFOONNUMMER, ORG_CONTACTPERSOON = "
                    "CONTACTPERSOON, ") +
        "ORG_SUBJECTSOORTNR = SUBJECTSOORTNR,  ORG_SUBJECTSOORT = SUBJECTSOORT WHERE SUBJECTID=%d";
    // For an existing subject the copy runs before the update, so the ORG_ columns keep the values
    // the subject had.
    if (!FIsNewSubject) MainDb().ExecuteSQLStatementFmt(bewaarOrg, {FSubjectID});
    MainDb().ExecuteSQLStatementFmt(
        std::string("UPDATE SUBJECT SET MELDING='%s', NAAM = '%s', STRAAT = '%s', PLAATS='%s', EIGENAAR='%s', ") +
            "TELEFOONNUMMER = '%s', CONTACTPERSOON = '%s', SUBJECTTYPE = '%s', SUBJECTTYPENR = %d, " +
            "SUBJECTSOORTNR = %d, SUBJECTSOORT = '%s' " + "WHERE SUBJECTID = %d",
        {SQLQuote("Via extern zaaksysteem."), SQLQuote(FSubjectNaam, 80), SQLQuote(FStraat, 60),
         SQLQuote(FPlaatsnaam, 50), SQLQuote(Data().GetCurrentDBGebruikerNaam()), SQLQuote(FTelefoonnummer, 15),
         SQLQuote(FBriefhoofd, 80), SQLQuote(Data().GetSubjecttype(FSubjecttypenr)), FSubjecttypenr, FSubjectSoortnr,
         SQLQuote(soort, 30), FSubjectID});
    // For a new subject the copy runs after the update, so the ORG_ columns start out equal to the
    // values just written.
    if (FIsNewSubject) MainDb().ExecuteSQLStatementFmt(bewaarOrg, {FSubjectID});
}

// ---------------------------------------------------------------- persons and roles

void TZsDmsRequest::InsertBetrokkenen() {
    // Handles each party in FRollen by its roles. An operator (role 100) is stored through
    // InsertAwExploitant, and a party with role 200 is only taken off the subject. Any other party
    // is found or created as a person and given every role in its list.
    LogDebug("TZsDmsRequest.InsertBetrokkenen");
    for (const auto& [id, rollen] : FRollen) {
        GlobalLog->AddLogFmt(ltDebug, "BSN: %s", {id});
        const bool exploitant = HeeftRol(rollen, 100);
        const bool rechtspersoon = HeeftRol(rollen, 10);
        // A company or establishment carries the legal-person role 10 beside
        // its own, so an operator may hold that one too.
        const bool alleenExploitant =
            std::all_of(rollen.begin(), rollen.end(), [](int Rol) { return Rol == 100 || Rol == 10; });
        // A party with role 100 and any role other than 100 or 10 fails here: roles {100, 10}
        // pass, while roles {100, 3} stop the message with number 346.
        KormAssertAt(!exploitant || alleenExploitant, Format("Exploitant speelautomaten heeft andere rol dan %d.", 100),
                     cUnit, 346);
        int persoon = -1;
        // Only plain persons are looked up by BSN; operators and legal persons are matched in
        // other ways below.
        if (!exploitant && !rechtspersoon) {
            persoon = Data().GetIdFromBSN(id, "Persoon");
            // A result below -1 counts duplicates, so -3 means three persons share the BSN; -1
            // stays as no match.
            if (persoon < -1)
                throw Exception(Format("Persoon met BSN %s komt %d keer voor in de database. Voeg deze entries samen "
                                       "en probeer het nog een keer.",
                                       id, -persoon));
        }
        if (exploitant) {
            InsertAwExploitant(id);
        } else if (HeeftRol(rollen, 200)) {
            // A person found by BSN is removed from the subject; for an unknown BSN nothing is
            // stored.
            if (persoon >= 0) Data().DeletePersoonFromSubject(persoon, FSubjectID);
            continue;
        } else {
            // A legal person already stored under its KvK number is taken
            // again, so repeated messages do not pile up copies of it.
            if (rechtspersoon) {
                const auto record = FBetrokkenen.find(id);
                if (record != FBetrokkenen.end()) persoon = BestaandeRechtspersoon(record->second);
            }
            // A value still at -1 means no match, so a new person is made from the record, flagged
            // as a legal person when role 10 is present.
            if (persoon == -1) persoon = PersoonXmlToDb(id, "", "", false, true, rechtspersoon);
            for (const int rol : rollen) SetRol(persoon, rol);
        }
        // The record is dropped once used; the role-200 branch leaves through continue and keeps
        // its record.
        FBetrokkenen.erase(id);
    }
}

// Stores the operator from its party record and keeps the resulting id in FExploitantID.
void TZsDmsRequest::InsertAwExploitant(const std::string& ExternID) {
    GlobalLog->AddLogFmt(ltDebug, "TZsDmsRequest.InsertAwExploitant(const ExternID: %s)", {ExternID});
    const auto record = FBetrokkenen.find(ExternID);
    // The record must have been collected under the same id as the roles.
    if (record == FBetrokkenen.end()) throw Exception("Exploitant speelautomaten is zoek geraakt.");
    TXmlDocument doc;
    doc.LoadXml(record->second);
    const auto veld = [&](const char* naam) { return Trim(GetNodeText(doc, naam)); };
    // Each join is trimmed, so street S, number 12 and an empty letter give "S 12", and a record
    // with only a street gives the street alone.
    const std::string straat = Trim(Trim(veld("straatnaam") + " " + veld("huisnummer")) + " " + veld("huisletter"));
    // The KvK number goes in from annidentificatie, as in BestaandeRechtspersoon.
    FExploitantID = Data().AddOrUpdateExploitant(veld("statutaireNaam"), straat, veld("postcode"), "",
                                                 veld("woonplaatsnaam"), "", "", "", veld("annidentificatie"), -1,
                                                 false);
}

void TZsDmsRequest::InsertInrichtsElementen() {
    LogDebug("TZsDmsRequest.InsertInrichtsElementen");
    // Both counters restart at 1 on each call and follow the order of FInrichtingselementen.
    int lokaliteitnummer = 1, terrasnummer = 1;
    for (const auto& element : FInrichtingselementen) element->InsertIntoDb(FBedrijfID, lokaliteitnummer, terrasnummer);
}

void TZsDmsRequest::InsertOpeningstijden() {
    LogDebug("TZsDmsRequest.InsertOpeningstijden");
    // FBedrijfID is passed as it stands, so it must already name the subject's company.
    for (const auto& dag : FOpeningstijden) dag->InsertIntoDb(FBedrijfID);
}

// ---------------------------------------------------------------- a minimal message

void TZsDmsRequest::UpdateProces() {
    // Applies when the message refers to an earlier case: the case found by FHoortBij under the
    // current case type takes over the message's own external key.
    LogDebug("TZsDmsRequest.UpdateProces");
    // 0 marks that no row has been seen yet.
    int zaak = 0, subject = 0;
    {
        auto q = MainDb().OpenQueryFmt(
            "select zaakid, subjectnr from zaak where produkttypenr = %d and externezaaksleutel = '%s'",
            {static_cast<int>(FHuidigZaaktype), SQLQuote(FHoortBij)});
        // No ORDER BY: the lowest case of that key.
        for (; !q->Eof(); q->Next())
            if (zaak <= 0 || q->Fields(0).AsInteger() < zaak) {
                // Rows 17, 9 and 12 end with case 9 and the subject of that row.
                zaak = q->Fields(0).AsInteger();
                subject = q->Fields(1).AsInteger();
            }
    }
    // With no row at all, zaak stays 0 and the message stops here with number 750.
    KormAssertAt(zaak > 0, Format("Geen zaak gevonden bij gerelateerde zaaksleutel (%s).", FHoortBij), cUnit, 750);
    // The found case must belong to the subject already found for the message.
    KormAssertAt(subject == FSubjectID,
                 Format("Gevonden zaak (ID %d, bij subject met ID %d) hoort niet bij gevonden subject (id %d).", zaak,
                        subject, FSubjectID),
                 cUnit, 754);
    // The new key goes into both the external key and the registration number.
    MainDb().ExecuteSQLStatementFmt("update zaak set externezaaksleutel = '%s', registratienummer = '%s' where zaakid = %d",
                                {SQLQuote(FExterneZaaksleutel, 40), SQLQuote(FExterneZaaksleutel, 30), zaak});
}
