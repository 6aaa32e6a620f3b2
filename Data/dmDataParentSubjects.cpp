// Subjects and companies.
#include <algorithm>
#include <tuple>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uProduktType.h"

using namespace dmdata;

// The only allowed filter is the empty one, so GetPandeigenaarList rejects every non-empty filter.
const std::vector<std::string> TmodDataParent::PandeigenaarListFilters = {""};

namespace {
// The subject type becomes a table name and, followed by "id", a key column.
void CheckSubjectType(const std::string& SubjectType, const std::string& Operation) {
    // The names allowed are exactly the two tables whose "<type>id" key and subjectnr columns the
    // address and postcode searches select.
    CheckNameInList(SubjectType, {"bedrijf", "subpersoon"}, Operation + ": onbekend subjecttype: ");
}
}  // namespace

// ------------------------------------------------------------------ creating and finding subjects

int TmodDataParent::CreateSubject(int Gebied) {
    // The id is taken from the generator first, so it can be returned. ROLGELIJK is written as 1,
    // so AllRolesEqual reports true for a new subject.
    const int id = Db().GetAnyID("GEN_SUBJECTID");
    Db().ExecuteSQLStatementFmt(
        "INSERT INTO SUBJECT(SUBJECTID, MELDING, DELETED, ROLGELIJK, GEBIEDNR) VALUES (%d, '', 0, 1, %d)",
        {id, Gebied});
    return id;
}

int TmodDataParent::GetBedrijfOrSubpersoonByAdres(const std::string& StraatNaam, const std::string& StraatNummer,
                                                  const std::string& StraatLetter,
                                                  const std::string& SubjectType, int& ASubjectID,
                                                  bool TryHyphen) {
    CheckSubjectType(SubjectType, "GetBedrijfOrSubpersoonByAdres");
    static constexpr const char* LogText =
        "TmodDataParent.GetBedrijfOrSubpersoonByAdres(StraatNaam: %s; StraatNummer: %s; StraatLetter: %s; "
        "SubjectType: %s; out ASubjectID: %d; TryHyphen: %s)";
    LogDebugFmt(LogText,
                {StraatNaam, StraatNummer, StraatLetter, SubjectType, ASubjectID, BoolToTrueFalse(TryHyphen)});
    const std::string straat = Trim(StraatNaam);
    const std::string nummer = Trim(StraatNummer);
    std::string letter = Trim(StraatLetter);
    // With TryHyphen a leading hyphen is dropped: "-a" is searched as "a".
    if (TryHyphen && letter.starts_with('-')) letter = Trim(letter.substr(1));

    // An empty letter matches both NULL and an empty stored letter. Letters are compared
    // lower-cased, and straatnummer as a number after StrToIntOrMinusOne.
    const auto search = [&](const std::string& aLetter) {
        const std::string letterCondition =
            aLetter.empty() ? std::string("and (straatletter is NULL or straatletter = '')")
                            : Format("and lower(straatletter) = '%s'", SQLQuote(AnsiLowerCase(aLetter)));
        auto q = Db().OpenQueryFmt(
            "select %sid, subjectnr from %s where lower(straatnaam)='%s' and straatnummer=%d %s",
            {SubjectType, SubjectType, SQLQuote(AnsiLowerCase(straat)), StrToIntOrMinusOne(nummer),
             letterCondition});
        // No ORDER BY: the lowest id of several at one address.
        return MinFirstColumnWithSecond(*q, -1, ASubjectID);
    };
    int result = search(letter);
    // Letter "a" is tried as "a", then as "-a", then as "- a", to reach letters stored with a
    // hyphen; the first search that finds a row wins.
    if (result == -1 && !letter.empty() && TryHyphen) {
        result = search("-" + letter);
        if (result == -1) result = search("- " + letter);
    }
    // The second log shows the trimmed values and the final letter, not the raw arguments.
    LogDebugFmt(std::string(LogText) + ": %d",
                {straat, nummer, letter, SubjectType, ASubjectID, BoolToTrueFalse(TryHyphen), result});
    return result;
}

int TmodDataParent::GetBedrijfOrSubpersoonByPostcode(const std::string& Postcode, int StraatNummer,
                                                     const std::string& StraatLetter,
                                                     const std::string& SubjectType, int& ASubjectID) {
    CheckSubjectType(SubjectType, "GetBedrijfOrSubpersoonByPostcode");
    LogDebugFmt("TmodDataParent.GetBedrijfOrSubpersoonByPostcode(Postcode: %s; StraatNummer: %d; StraatLetter: %s; "
                "SubjectType: %s; out ASubjectID)",
                {Postcode, StraatNummer, StraatLetter, SubjectType});
    int result = -1;
    // The out parameter is reset, so it is -1 whenever the result is -1.
    ASubjectID = -1;
    // An empty postcode or a number of zero or less skips the query.
    if (!Postcode.empty() && StraatNummer > 0) {
        const std::string letterCondition =
            StraatLetter.empty()
                ? std::string("and (straatletter is null or straatletter = '')")
                : Format("and lower(straatletter) = '%s'", SQLQuote(AnsiLowerCase(StraatLetter)));
        auto q = Db().OpenQueryFmt(
            "select %sid, subjectnr from %s where lower(postcode)='%s' and straatnummer=%d %s",
            {SubjectType, SubjectType, SQLQuote(AnsiLowerCase(Postcode)), StraatNummer, letterCondition});
        // Unlike the address search, this accepts exactly one row: none or several give -1 and are
        // logged with the count.
        if (q->RecordCount() == 1) {
            result = q->Fields(0).AsInteger();
            ASubjectID = q->Fields(1).AsInteger();
        } else {
            LogDebugFmt("Found %d records.", {q->RecordCount()});
        }
    }
    LogDebugFmt("TmodDataParent.GetBedrijfOrSubpersoonByPostcode(Postcode: %s; StraatNummer: %d; StraatLetter: %s; "
                "SubjectType: %s; out ASubjectID: %d): %d",
                {Postcode, StraatNummer, StraatLetter, SubjectType, ASubjectID, result});
    return result;
}

int TmodDataParent::GetBedrijfIDFromSubjectID(int SubjectID) {
    // SubjectID is an integer turned into text, so it can be concatenated into the statement.
    auto q = Db().OpenQuery("select bedrijfid from bedrijf where subjectnr = " + IntToStr(SubjectID));
    return MinFirstColumn(*q, -1);  // lowest company id of a subject
}

int TmodDataParent::GetBedrijfIDFromZaakID(int ZaakID) {
    return GetBedrijfIDFromSubjectID(GetSubjectIDByZaakID(ZaakID));
}

int TmodDataParent::GetSubPersoonIDFromSubjectID(int SubjectID) {
    int result = -1;
    {
        auto q = Db().OpenQuery("select subpersoonid from subpersoon where subjectnr = " + IntToStr(SubjectID));
        result = MinFirstColumn(*q, -1);  // lowest sub-person id of a subject
    }
    LogDebugFmt("Result GetSubPersoonIDFromSubjectID(%d): %d", {SubjectID, result});
    return result;
}

int TmodDataParent::GetSubjectIDFromSubPersoonID(int SubPersoonID) {
    // A sub-person that does not exist gives -1.
    return Db().GetInteger("select subjectnr from subpersoon where subpersoonid = " + IntToStr(SubPersoonID), -1);
}

TOpenQuery TmodDataParent::GetSubjectBijSubPersoon(int SubPersoonID) {
    // The caller receives the open query.
    return Db().OpenQueryFmt(
        "SELECT DISTINCT Subject.Naam as Subjectnaam, Subject.Straat, Subject.Subjectid FROM  SubPersoon, Subject "
        "WHERE SubPersoon.SubPersoonId = %d AND   SubPersoon.Subjectnr = Subject.Subjectid",
        {SubPersoonID});
}

bool TmodDataParent::IsBedrijf(int SubjectID) {
    return Db().CountRecordFmt("select count(*) from bedrijf where subjectnr = %d", {SubjectID}) > 0;
}

bool TmodDataParent::IsSubPersoon(int SubjectID) {
    return Db().CountRecordFmt("select count(*) from subpersoon where subjectnr = %d", {SubjectID}) > 0;
}

bool TmodDataParent::AllRolesEqual(int SubjectID) {
    // A missing subject gives -1, so only a stored 1 counts as true.
    return Db().GetIntegerFmt("SELECT ROLGELIJK FROM SUBJECT WHERE SUBJECTID = %d", {SubjectID}, -1) == 1;
}

// ------------------------------------------------------------------ reading subject and company data

std::string TmodDataParent::GetSubjectNaam(int SubjectID) {
    return Db().GetTextFmt("SELECT NAAM FROM SUBJECT WHERE SUBJECTID = %d", {SubjectID});
}

void TmodDataParent::GetSubjectNaamAdres(int SubjectID, std::string& Naam, std::string& Straat) {
    auto q = Db().OpenQueryFmt("select naam, straat from subject where subjectid = %d", {SubjectID});
    Naam = q->Fields(0).AsString();  // a dataset without rows reads NULL
    Straat = q->Fields(1).AsString();
}

std::string TmodDataParent::GetBedrijfsnaam(int BedrijfID) {
    return Db().GetText("SELECT NAAM FROM BEDRIJF WHERE BEDRIJFID = " + IntToStr(BedrijfID));
}

void TmodDataParent::GetKvKNummer(int BedrijfID, std::string& KvKNummer, std::string& Vestigingsnummer) {
    LogDebugFmt("TmodDataParent.GetKvKNummer(const BedrijfID: %d; out KvKNummer, Vestigingsnummer: String)",
                {BedrijfID});
    {
        auto q = Db().OpenQueryFmt("select kvknummer, vestigingsnummer from bedrijf where bedrijfid = %d",
                                   {BedrijfID});
        KvKNummer = q->Fields(0).AsString();
        Vestigingsnummer = q->Fields(1).AsString();
    }
    LogDebugFmt("TmodDataParent.GetKvKNummer(const BedrijfID: %d; out KvKNummer: %s; Vestigingsnummer: %s)",
                {BedrijfID, KvKNummer, Vestigingsnummer});
}

std::string TmodDataParent::GetBIN(const std::string& KvKNummer, const std::string& Vestigingsnummer) {
    // The BIN is the two numbers joined without a separator, and no database access is done.
    return KvKNummer + Vestigingsnummer;
}

int TmodDataParent::GetToezichtsniveau(int BedrijfID) {
    // A missing company gives toezichtsniveau 1.
    return Db().GetIntegerFmt("select toezichtsniveau from bedrijf where bedrijfid = %d", {BedrijfID}, 1);
}

std::string TmodDataParent::GetPolitieTeamNaam(int BedrijfID) {
    return Db().GetTextFmt(
        "SELECT REGIO FROM INSTANTIE WHERE INSTANTIEID IN (SELECT INSTANTIENR FROM BEDRIJF_INST WHERE "
        "BEDRIJFNR=%d AND TYPEINST=1)",
        {BedrijfID});
}

std::string TmodDataParent::GetPandeigenaarFromBedrijf(int BedrijfID) {
    return Db().GetTextFmt(
        "select naam from pandeigenaar where pandeigenaarid in (select pandeigenaarnr from bedrijfznpandeigenaar "
        "where bedrijfnr = %d)",
        {BedrijfID});
}

int TmodDataParent::GetPandeigenaarIdFromBedrijf(int BedrijfID) {
    auto q = Db().OpenQueryFmt(
        "select pandeigenaarid from pandeigenaar where pandeigenaarid in (select pandeigenaarnr from "
        "bedrijfznpandeigenaar where bedrijfnr = %d)",
        {BedrijfID});
    return MinFirstColumn(*q, -1);  // lowest id when a company has several owners
}

void TmodDataParent::GetPandeigenaarList(TDataList& List, const std::string& Filter) {
    // The filter is put into the statement as a raw condition, so any text not in
    // PandeigenaarListFilters is rejected before the query.
    if (std::find(PandeigenaarListFilters.begin(), PandeigenaarListFilters.end(), Filter) ==
        PandeigenaarListFilters.end())
        throw EArgumentException("GetPandeigenaarList: onbekend filter: " + Filter);
    List.Clear();
    LogDebug("TmodDataParent.GetPandeigenaarList");
    auto q = Filter.empty()
                 ? Db().OpenQuery("select pandeigenaarid, naam from pandeigenaar order by naam")
                 : Db().OpenQueryFmt("select pandeigenaarid, naam from pandeigenaar where %s order by naam", {Filter});
    for (; !q->Eof(); q->Next()) {
        const int id = q->Fields(0).AsInteger();
        const std::string naam = q->Fields(1).AsString();
        LogDebugFmt("  Adding: Naam \"%s\"; ID: %d)", {naam, id});
        List.AddWithID(naam, id);
    }
}

void TmodDataParent::GetGeodataBedrijf(int BedrijfID, int& X, int& Y) {
    // X and Y are zeroed first, so an address without coordinates leaves them at 0.
    X = 0;
    Y = 0;
    std::string straatnaam;
    std::string postcode;
    int straatnummer = 0;
    {
        auto q = Db().OpenQueryFmt(
            "select straatnaam, straatnummer, postcodecijfer, postcodeletter, postcode from bedrijf where "
            "bedrijfid = %d",
            {BedrijfID});
        straatnaam = q->Fields(0).AsString();
        straatnummer = q->Fields(1).AsInteger();
        postcode = q->Fields(4).AsString();
        const std::string cijfer = q->Fields(2).AsString();
        // The stored postcode wins; otherwise digits and letters are joined, so "1234" and "AB"
        // give "1234AB".
        if (postcode.empty() && !cijfer.empty()) postcode = Trim(cijfer) + Trim(q->Fields(3).AsString());
    }
    // A postcode, when present, is searched instead of the street name, upper-cased in both cases.
    std::string condition = !postcode.empty()
                                ? Format("POST_CD = '%s'", SQLQuote(AnsiUpperCase(postcode)))
                                : Format("STR_NAAM_ZOEK = '%s'", SQLQuote(AnsiUpperCase(straatnaam)));
    // The house number is added to the condition only when it is positive.
    if (straatnummer > 0) condition = Format("%s AND HSNR = %d", condition, straatnummer);
    auto q = Db().OpenQuery("select coord_x, coord_y from bso_korm_adres_object_vw where " + condition);
    // Only the first matching address row is used.
    if (q->Eof()) return;
    X = q->Fields(0).AsInteger();
    Y = q->Fields(1).AsInteger();
}

void TmodDataParent::GetGeodataSubject(int SubjectID, int& X, int& Y) {
    X = 0;
    Y = 0;
    // Only companies have geodata here; any subject without a bedrijf row raises Exception.
    if (!IsBedrijf(SubjectID))
        throw Exception("GetGeodataSubject krijgt subpersoon binnen, gebruik GetGeodataEvenement.");
    GetGeodataBedrijf(GetBedrijfIDFromSubjectID(SubjectID), X, Y);
}

std::string TmodDataParent::GetAdresFromBrsVosk(int AdresID) {
    LogDebugFmt("TmodDataParent.GetAdresFromBrsVosk(AdresID: %d)", {AdresID});
    // This text is returned when the address id is unknown.
    std::string result = "adres niet gevonden";
    {
        auto q = Db().OpenQueryFmt(
            "select str_naam_offi, hsnr, hsnr_aand, hslt, hsnr_toev, post_cd, woonplaats from "
            "bso_korm_adres_object_vw where adrs_id = %d",
            {AdresID});
        if (!q->Eof()) {
            const auto field = [&](const char* name) { return q->FieldByName(name).AsString(); };
            std::string postcode = field("post_cd");
            // "1234AB" -> "1234 AB"; a shorter code gets the blank at its end,
            // which the trimming below removes.
            postcode.insert(utf8::ByteOffset(postcode, 4), " ");
            // The number parts are joined one at a time and trimmed, so empty parts leave no
            // blanks. For example, "12", "", "b", "" give "12 b", then "Kerkstraat 12 b", then
            // "Kerkstraat 12 b, 1234 AB", then the town is added at the end.
            result = Trim(field("hsnr") + " " + field("hsnr_aand"));
            result = Trim(result + " " + field("hslt"));
            result = Trim(result + " " + field("hsnr_toev"));
            result = Trim(field("str_naam_offi") + " " + result);
            result = Trim(result + ", " + postcode);
            result = Trim(result + " " + field("woonplaats"));
        }
    }
    LogDebugFmt("TmodDataParent.GetAdresFromBrsVosk(AdresID: %d): %s", {AdresID, result});
    return result;
}

void TmodDataParent::GetAangetroffenOpAdressen(int SubpersoonID, TDataList& List) {
    List.Clear();
    LogDebugFmt("TmodDataParent.GetAangetroffenOpAdressen(SubpersoonID: %d)", {SubpersoonID});
    std::vector<int> adressen;
    {
        auto q = Db().OpenQueryFmt("select adresnr from subpersoonopadres where subpersoonnr = %d", {SubpersoonID});
        for (; !q->Eof(); q->Next()) adressen.push_back(q->Fields(0).AsInteger());
    }
    // No ORDER BY: listed by address id, alike on every backend.
    std::sort(adressen.begin(), adressen.end());
    // Each address id costs one more query through GetAdresFromBrsVosk.
    for (const int adres : adressen) List.AddWithID(GetAdresFromBrsVosk(adres), adres);
}

TDateTime TmodDataParent::GetStartDdEvVosk(int SubjectID) {
    int procesID = -1;
    int produktType = 0;
    // Events are checked before other permits, and the process type found decides which cases are
    // searched.
    if (SubjectHeeftProces(SubjectID, cpEvenementen, procesID))
        produktType = cpEvenementen;
    else if (SubjectHeeftProces(SubjectID, cpOverigeVergunningen, procesID))
        produktType = cpOverigeVergunningen;
    else
        return 0;
    auto q = Db().OpenQueryFmt(
        "select startdd from evenement where zaaknr in (select zaakid from zaak where produkttypenr = %d and "
        "subjectnr = %d) order by startdd asc",
        {produktType, SubjectID});
    return q->Fields(0).AsDateTime();  // 0 without rows
}

// ------------------------------------------------------------------ writing

int TmodDataParent::AddOrUpdateExploitant(const std::string& Naam, const std::string& Straat,
                                          const std::string& Postcode, const std::string& Postbusnummer,
                                          const std::string& Plaats, const std::string& Tel,
                                          const std::string& Fax, const std::string& EMail,
                                          const std::string& Exploitatienummer, int ExploitantID,
                                          bool DoUpdate) {
    if (ExploitantID != -1) {
        // A given id must match exactly one row, or the assertion fails.
        KormAssertAt(Db().CountRecordFmt("select count(exploitantid) from exploitant where exploitantid = %d",
                                         {ExploitantID}) == 1,
                     Format("Exploitant met id %d niet gevonden.", ExploitantID), "dmDataParent", __LINE__);
    } else {
        // Compared as stored: the number cut to its column. An empty number
        // is stored as NULL, which "= ''" never finds; such an operator is
        // known by its name alone, so another operator without a number is
        // never taken for it.
        const std::string nummer = utf8::Truncate(Exploitatienummer, 30);
        if (!nummer.empty()) {
            // GetExploitantID receives the cut number, so it matches what the insert below stored.
            ExploitantID = GetExploitantID(nummer);
        } else {
            const std::string naam = utf8::Truncate(Naam, 40);
            // With both name and number empty, only rows where both are NULL match.
            auto q = naam.empty()
                         ? Db().OpenQuery("SELECT EXPLOITANTID FROM EXPLOITANT WHERE EXPLOITATIENUMMER IS NULL AND "
                                          "NAAM IS NULL")
                         : Db().OpenQueryFmt("SELECT EXPLOITANTID FROM EXPLOITANT WHERE EXPLOITATIENUMMER IS NULL "
                                             "AND LOWER(NAAM) = '%s'",
                                             {SQLQuote(AnsiLowerCase(naam))});
            ExploitantID = MinFirstColumn(*q, -1);
        }
    }

    // The same widths as the lookups above, 40 for the name and 30 for the number, so a new row is
    // found again by the next call.
    const std::vector<TVarRec> values = {SQLQuote(Naam, 40),    SQLQuote(Straat, 50), SQLQuote(Postcode, 7),
                                         SQLQuote(Postbusnummer, 30), SQLQuote(Plaats, 50), SQLQuote(Tel, 15),
                                         SQLQuote(Fax, 15),     SQLQuote(EMail, 80),
                                         SQLQuote(Exploitatienummer, 30)};
    if (ExploitantID == -1) {
        // A new row takes its id from GEN_LOKALITEITID.
        ExploitantID = Db().GetAnyID("GEN_LOKALITEITID");
        std::vector<TVarRec> args = {ExploitantID};
        args.insert(args.end(), values.begin(), values.end());
        // The id fills the first %d and the nine quoted values follow in column order.
        Db().ExecuteSQLStatementFmt(
            "insert into exploitant (exploitantid, naam  , straat , postcode , postbusnummer , plaats , "
            "telefoonnummer , faxnummer , email  , exploitatienummer) values (%d          , '%s', '%s' , '%s'   , "
            "'%s'        ,  '%s' , '%s'         , '%s'   , '%s' , '%s')",
            args);
    } else if (DoUpdate) {
        std::vector<TVarRec> args = values;
        // The id goes last to fill the where clause; without DoUpdate an existing row is left
        // untouched and its id is returned.
        args.emplace_back(ExploitantID);
        Db().ExecuteSQLStatementFmt(
            "update exploitant set naam='%s', straat='%s', postcode='%s', postbusnummer='%s', plaats='%s', "
            "telefoonnummer='%s', faxnummer='%s', email='%s', exploitatienummer='%s' where exploitantid=%d",
            args);
    }
    return ExploitantID;
}

int TmodDataParent::GetExploitantID(const std::string& Exploitatienummer) {
    auto q = Db().OpenQueryFmt("SELECT EXPLOITANTID FROM EXPLOITANT WHERE EXPLOITATIENUMMER = '%s'",
                               {SQLQuote(Exploitatienummer)});
    return MinFirstColumn(*q, -1);  // lowest id of a number stored twice
}

void TmodDataParent::SetBedrijfOpTijden(TDateTime Van1, TDateTime Tot1, TDateTime Van2, TDateTime Tot2,
                                        int BedrijfID, int DagNr) {
    // All four times zero means the day is closed: its row is deleted and nothing is written.
    if (Van1 == 0 && Tot1 == 0 && Van2 == 0 && Tot2 == 0) {
        Db().ExecuteSQLStatementFmt("delete from bedrijfoptijden where bedrijfnr = %d and dag = %d",
                                    {BedrijfID, DagNr});
        return;
    }
    const auto time = [](TDateTime t) { return TimeToSQLOrNull(dtOracle, t); };
    // A count decides between insert and update, which keeps one row per company and day.
    if (Db().CountRecordFmt("select count(bedrijfoptijdenid) from bedrijfoptijden where bedrijfnr = %d and dag = %d",
                            {BedrijfID, DagNr}) == 0)
        Db().ExecuteSQLStatement(
            "INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID,BEDRIJFNR,DAG,VAN1,TOT1,VAN2,TOT2) VALUES (" +
            GeneratorSQL("GEN_BEDRIJFOPTIJDENID", 1, dtOracle) + "," +
            Format("%d,%d,%s,%s,%s,%s)", BedrijfID, DagNr, time(Van1), time(Tot1), time(Van2), time(Tot2)));
    else
        Db().ExecuteSQLStatementFmt(
            "UPDATE BEDRIJFOPTIJDEN SET VAN1 = %s, TOT1 = %s, VAN2 = %s, TOT2 = %s WHERE BEDRIJFNR = %d AND DAG = %d",
            {time(Van1), time(Tot1), time(Van2), time(Tot2), BedrijfID, DagNr});
}

int TmodDataParent::IsInAanvraag(int SubjectID, bool DoCommit) {
    LogDebugFmt("TmodDataParent.IsInAanvraag(SubjectID: %d; DoCommit: %s)", {SubjectID, BoolToTrueFalse(DoCommit)});
    // A subject without a company gives -1 here, and the snapshot search then finds no row.
    const int bedrijfID = GetBedrijfIDFromSubjectID(SubjectID);
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select ges_bedrijfid from ges_bedrijf where bedrijfnr=%d and huidig = 1",
                                   {bedrijfID});
        result = MinFirstColumn(*q, -1);  // lowest snapshot id when several are current
    }
    // The flag is only ever set to 1 here; a subject without a current snapshot keeps its stored
    // value.
    if (result != -1) {
        Db().ExecuteSQLStatementFmt("update subject set isinaanvraag = 1 where subjectid=%d", {SubjectID});
        // The commit is done only when asked for, through CommitRetaining.
        if (DoCommit) Db().CommitRetaining();
    }
    LogDebugFmt("TmodDataParent.IsInAanvraag(const SubjectID: %d; DoCommit: %s): returns %d",
                {SubjectID, BoolToTrueFalse(DoCommit), result});
    return result;
}

void TmodDataParent::UpdateSubjectMelding(int SubjectID, const std::string& Melding) {
    struct TStateRow {
        int ProcesNr;
        int EdgeNr;
        int ProduktTypeNr;
        TDateTime Deadline;
        TDateTime EindTermijn;
    };
    std::vector<TStateRow> rows;
    {
        // States on edges whose startstepnr is NULL or 0 are left out.
        auto q = Db().OpenQueryFmt(
            "select entity, procesnr, produkttypenr, edgenr, deadline, proces.eindtermijn from state, proces where "
            "entity = %d and procesnr = procesid and edgenr not in (select edgeid from edge where startstepnr is "
            "null or startstepnr = 0)",
            {SubjectID});
        for (; !q->Eof(); q->Next())
            rows.push_back({q->FieldByName("procesnr").AsInteger(), q->FieldByName("edgenr").AsInteger(),
                            q->FieldByName("produkttypenr").AsInteger(), q->FieldByName("deadline").AsDateTime(),
                            q->FieldByName("eindtermijn").AsDateTime()});
    }
    // No ORDER BY: walked by process and edge, so equal deadlines give the
    // same notice on every backend.
    std::sort(rows.begin(), rows.end(), [](const TStateRow& a, const TStateRow& b) {
        return std::tie(a.ProcesNr, a.EdgeNr) < std::tie(b.ProcesNr, b.EdgeNr);
    });

    TDateTime deadlineStep = 0;
    TDateTime deadlineEnd = 0;
    int edgeNr = -1;
    int produktTypeNr = -1;
    for (const TStateRow& row : rows) {
        // A zero deadline never replaces a positive one, but any deadline replaces zero. Deadlines
        // 0, 10 and 7 give 7, and the edge and product type come from that row.
        if (deadlineStep == 0 || (row.Deadline > 0 && row.Deadline < deadlineStep)) {
            deadlineStep = row.Deadline;
            edgeNr = row.EdgeNr;
            produktTypeNr = row.ProduktTypeNr;
        }
        // The end term follows the same rule independently, so it may come from another row.
        if (deadlineEnd == 0 || (row.EindTermijn > 0 && row.EindTermijn < deadlineEnd))
            deadlineEnd = row.EindTermijn;
    }

    std::string melding = Melding;
    // An explicit notice wins. Otherwise the chosen edge's dlmessage is used, and with no rows the
    // notice stays empty.
    if (melding.empty() && edgeNr != -1)
        melding = Db().GetTextFmt("select dlmessage from edge where edgeid = %d", {edgeNr});
    if (deadlineStep > 0) LogDebugFmt("Deadline step komt uit %s.", {GetProduktType(produktTypeNr)});
    // Both deadlines go through DateTimeToSQLOrNullBefore1905, and the notice is cut to 255
    // characters.
    Db().ExecuteSQLStatementFmt(
        "update subject set dddeadlinestep = %s, dddeadlineend = %s, melding = '%s' where subjectid = %d",
        {DateTimeToSQLOrNullBefore1905(dtOracle, deadlineStep), DateTimeToSQLOrNullBefore1905(dtOracle, deadlineEnd),
         SQLQuote(melding, 255), SubjectID});
}
