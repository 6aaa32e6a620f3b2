// Role lists of a person per product type, the period of involvement, the
// user-type check, the subject-kind conversion and a set of lookups.
#include <algorithm>
#include <optional>
#include <utility>

#include "Utf8.h"
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"

using namespace dmdata;

namespace {

// A role-list line is "name=value": the name is the text before the first
// "=" ('' when there is none), the value the text after it.
std::string LineName(const std::string& Line) {
    const size_t p = Line.find('=');
    return p == std::string::npos ? std::string() : Line.substr(0, p);
}

// A line without '=' also has an empty value, so it never matches a role number.
std::string LineValue(const std::string& Line) {
    const size_t p = Line.find('=');
    return p == std::string::npos ? std::string() : Line.substr(p + 1);
}

// Example: RolLine(3, 7) gives "3=7".
std::string RolLine(int ProduktType, int Rol) { return Format("%d=%d", ProduktType, Rol); }

// Deletes, from the last line to the first, every line for which Match holds.
template <typename Pred>
void DeleteLines(TDataList& AList, Pred Match) {
    // Runs backwards so that deleting index i does not shift lines that have not been visited yet.
    for (int i = AList.Count() - 1; i >= 0; --i)
        if (Match(AList.Strings(i))) AList.Delete(i);
}

// The presence permit never takes part in "all roles equal".
bool EffectiefAllEqual(bool AllEqual, int ProduktType) { return AllEqual && ProduktType != cpAanwezigheid; }

}  // namespace

// ------------------------------------------------------------------ role lists

void TmodData::DeleteRol(int RolID, bool AllEqual, TDataList& AList) {
    // Removes every line whose value is the role: for all product types when AllEqual is set,
    // otherwise only the current type's lines. Example: lines "1=4", "3=4" and "3=7" with current
    // type 3 and role 4 (not all-equal) lose only "3=4".
    const std::string rol = IntToStr(RolID);
    // Product types are compared as text, in the same "%d" form that RolLine writes.
    const std::string produktType = IntToStr(Parent().CurrentProduktTypeID());
    DeleteLines(AList, [&](const std::string& line) {
        return LineValue(line) == rol && (AllEqual || LineName(line) == produktType);
    });
}

// Deletes the role first and then adds it back, so each type holds a role at most once. Under
// all-equal it is added for each of the 13 types listed, which do not include the presence permit.
// On the presence permit itself, all-equal is switched off, and only that type gets the line.
void TmodData::InsertRol(int RolID, bool AllEqual, TDataList& AList) {
    const int produktType = Parent().CurrentProduktTypeID();
    const bool allEqual = EffectiefAllEqual(AllEqual, produktType);
    DeleteRol(RolID, allEqual, AList);
    if (!allEqual) {
        AList.Add(RolLine(produktType, RolID));
        return;
    }
    for (int type : {cpDrankHoreca, cpExploitatie, cpTerrasVergunning, cpTapOntheffing, cpAPV, cpEvenementen,
                     cpVoorlopigeVergunning, cpSeksInrichting, cpEscort, cpSpeelautomaten, cpNachtOntheffing,
                     cpExploitatieGrowshop, cpHandhaving})
        AList.Add(RolLine(type, RolID));
}

// Rebuilds the role lines for the current product type, or under all-equal for every type except
// lines named "5". It then adds RolNr, and after that applicant 0, contact 1 and holder 2 when
// their flags are set. InsertRol gets the raw AllEqual and applies the presence-permit exception
// itself.
void TmodData::UpdateRollenlist(int GebiedID, TDataList& AList, bool AllEqual, bool IsAanvrager,
                                bool IsContactpersoon, bool IsHouder, int RolNr) {
    const int produktType = Parent().CurrentProduktTypeID();
    const bool allEqual = EffectiefAllEqual(AllEqual, produktType);
    const std::string huidig = IntToStr(produktType);
    if (allEqual)
        DeleteLines(AList, [](const std::string& line) { return LineName(line) != "5"; });
    else
        DeleteLines(AList, [&](const std::string& line) { return LineName(line) == huidig; });

    // A RolNr outside 3–9 and 11 (for example 10) adds nothing here; only the three flags below
    // still apply.
    switch (RolNr) {
        case 3: case 4: case 5: case 6: case 8: case 9: case 11:
            InsertRol(RolNr, AllEqual, AList);
            break;
        case 7:
            // The old-naming setting is read per region; when it is off, role 7 behaves like any
            // other role.
            if (!modKormIniFile->InstellingIsJa("oude_naamgeving_ex", GebiedID)) {
                InsertRol(7, AllEqual, AList);
            } else if (allEqual) {
                // The old naming records role 7 as role 4 for most product types.
                AList.Add(RolLine(cpDrankHoreca, 7));
                // These 8 types get role 4 instead of 7 under the old naming.
                for (int type : {cpExploitatie, cpTerrasVergunning, cpEvenementen, cpVoorlopigeVergunning,
                                 cpSeksInrichting, cpEscort, cpSpeelautomaten, cpNachtOntheffing})
                    AList.Add(RolLine(type, 4));
                AList.Add(RolLine(cpAanwezigheid, 7));
                AList.Add(RolLine(cpTapOntheffing, 7));
                // APV follows its own setting: role 4 with the old APV naming, otherwise 7.
                AList.Add(RolLine(cpAPV, modKormIniFile->InstellingIsJa("oude_naamgeving_apv", GebiedID) ? 4 : 7));
            } else {
                // Not all-equal: the current type's lines were removed above, so role 7 is added
                // once, even under the old naming.
                AList.Add(RolLine(produktType, 7));
            }
            break;
        default:
            break;
    }
    if (IsAanvrager) InsertRol(0, AllEqual, AList);
    if (IsContactpersoon) InsertRol(1, AllEqual, AList);
    if (IsHouder) InsertRol(2, AllEqual, AList);
}

// Example: ROLPERSOON rows (3,7) and (1,4) become the lines "1=4" and "3=7", sorted by product
// type and then by role.
void TmodData::LeesVergunningRelatieLijst(int PersoonID, int SubjectID, TDataList& AList) {
    AList.Clear();
    std::vector<std::pair<int, int>> rollen;
    {
        auto q = Db().OpenQueryFmt("select * from ROLPERSOON where persoonnr = %d and subjectnr = %d",
                                   {PersoonID, SubjectID});
        for (; !q->Eof(); q->Next())
            rollen.emplace_back(q->FieldByName("PRODUKTTYPENR").AsInteger(), q->FieldByName("ROLNR").AsInteger());
    }
    // No ORDER BY in the statement: sorted, so every backend gives one order.
    std::sort(rollen.begin(), rollen.end());
    for (const auto& [produktType, rol] : rollen) AList.Add(RolLine(produktType, rol));
}

// HidePersoon is called first, passing SaveToHistory, and then each "type=role" line is added
// again.
void TmodData::SchrijfVergunningRelatieLijst(int PersoonID, int SubjectID, const TDataList& AList,
                                            bool SaveToHistory) {
    HidePersoon(PersoonID, SubjectID, SaveToHistory);
    // One timestamp for every row written, so they all share the same start moment.
    const TDateTime nu = Now();
    for (const auto& line : AList)
        AddRolPersoon(StrToInt(LineValue(line.Text)), PersoonID, StrToInt(LineName(line.Text)), SubjectID, nu);
}

// ------------------------------------------------------------------ period of involvement

bool TmodData::GetBetrokkeneData(int SubjectID, int PersoonID, TDateTime& StartDD, TDateTime& EindDD) {
    // The temporary tables are emptied on every way out.
    struct TClearGTTs {
        TmodData& M;
        // Runs on every return and during exception unwinding; ClearGTTs errors are caught and
        // logged because an exception leaving a destructor calls std::terminate.
        ~TClearGTTs() {
            try {
                M.ClearGTTs();
            } catch (const std::exception& e) {
                GlobalLog->AddLog(ltError, "GetBetrokkeneData: " + ExceptionMessage(e));
            }
        }
    } clearGTTs{*this};
    // Zeroed first, so a false result leaves both dates at 0.
    StartDD = 0;
    EindDD = 0;

    // The person's current roles on this subject, with a null end date so they can be unioned with
    // the history rows.
    const std::string eigen =
        Format("select startdd, null as einddd from rolpersoon where subjectnr = %d and persoonnr = %d", SubjectID,
               PersoonID);
    std::string historie;
    // For a sub-person, history is found by subpersoonnr; for a company, the ids of its historical
    // companies are first staged in gtt_nr1, which is why the temporary tables must be emptied on
    // the way out.
    if (IsSubPersoon(SubjectID)) {
        historie = Format("subpersoonnr = %d", GetSubPersoonIDFromSubjectID(SubjectID));
    } else {
        const int bedrijfID = GetBedrijfIDFromSubjectID(SubjectID);
        Db().ExecuteSQLStatementFmt(
            "insert into gtt_nr1 (nr) select ges_bedrijfid from ges_bedrijf where bedrijfnr = %d", {bedrijfID});
        // Example: company 42 gives "bedrijfnr = 42 or ges_bedrijfnr in (select nr from gtt_nr1)".
        historie = Format("%s or ges_bedrijfnr in (select nr from gtt_nr1)", Format("bedrijfnr = %d", bedrijfID));
    }
    const std::string rollen =
        Format("%s union select startdd, einddd from ges_rolpersoon where persoonnr = %d and (%s)", eigen, PersoonID,
               historie);
    // The result columns are read below as MINSTARTDD and MAXEINDDD, so the two helpers must
    // produce those names.
    auto q = Db().OpenQueryFmt("select %s, %s from (%s)",
                               {MinDateColumnSQL("startdd", dtOracle), MaxDateColumnSQL("einddd", dtOracle), rollen});
    if (q->Eof()) return false;
    const TField& start = q->FieldByName("MINSTARTDD");
    const TField& eind = q->FieldByName("MAXEINDDD");
    // The aggregate always gives one row: with both values NULL, whether the
    // person has any role here decides.
    if (start.IsNull() && eind.IsNull()) {
        // Closed before the count runs. No roles at all returns false; roles that only have null
        // dates return true with both dates left at 0.
        q.Close();
        return Db().CountRecordFmt("select count(*) from (%s)", {rollen}) > 0;
    }
    StartDD = start.AsDateTime();
    EindDD = eind.AsDateTime();
    return true;
}

// ------------------------------------------------------------------ users

bool TmodData::IsAdmin(int GebruikerID, bool& IsInkijk, std::string& SpecInkijk) {
    // Both out parameters are reset before the lookup, so an unknown user returns false with
    // IsInkijk false and SpecInkijk empty. Only type 1 returns true, and type 2 sets IsInkijk.
    IsInkijk = false;
    SpecInkijk.clear();
    auto q = Db().OpenQueryFmt("select gebruikertype, inkijkspec from gebruiker where gebruikerid = %d", {GebruikerID});
    if (q->Eof()) return false;
    const int gebruikerType = q->FieldByName("GEBRUIKERTYPE").AsInteger();
    IsInkijk = gebruikerType == 2;
    SpecInkijk = q->FieldByName("INKIJKSPEC").AsString();
    return gebruikerType == 1;
}

// ------------------------------------------------------------------ subject kinds

namespace {

// 1 commercial hospitality, 2 off-licence, 3 non-commercial; 0 leaves the subject as it is.
int SubjectVormKlasse(const std::string& Soort) {
    // The kind is lower-cased and "slijterij" is tested first. An empty kind, any kind containing
    // "caf" or an exact list entry counts as 1. "ontmoetingscentrum" or a kind containing "soci"
    // or "clubgebouw" counts as 3. Example: "Café" gives 1 and "sociëteit" gives 3.
    static const char* const commercieel[] = {
        "afhaalbedrijf", "animeerbar", "bedrijfsrestaurant", "congrescentrum", "coffeeshop", "creperie",
        "discotheek", "escortbedrijf", "foyer in theater/bioscoop", "bar/restaurant-gedeelte hotel", "ijssalon",
        "koffie-/theehuis", "lunchroom", "restaurant", "sekswinkel", "snackloket", "seksinrichting",
        "speelautomatenhal", "theesalon", "zalen-/partycentrum"};
    const std::string soort = AnsiLowerCase(Soort);
    if (soort == "slijterij") return 2;
    if (soort.empty() || soort.find("caf") != std::string::npos ||
        std::find(std::begin(commercieel), std::end(commercieel), soort) != std::end(commercieel))
        return 1;
    if (soort == "ontmoetingscentrum" || soort.find("soci") != std::string::npos ||
        soort.find("clubgebouw") != std::string::npos)
        return 3;
    return 0;
}

}  // namespace

// Converts subjects of type 0 that have a kind number into class 1–3. All rows are first collected
// into a vector, so the first query is done before the per-subject queries and updates run.
void TmodData::UpdateSubjectVormen() {
    struct TSubjectRij {
        int ID;
        std::string Straat;
        int SoortNr;
        std::string Soort;
    };
    std::vector<TSubjectRij> subjecten;
    {
        auto q = Db().OpenQuery("select subjectid, straat, subjecttypenr, subjectsoortnr, subjectsoort from subject");
        // Filtered while reading rather than in the SQL; subjects with kind number 0 or less are
        // left alone.
        for (; !q->Eof(); q->Next())
            if (q->FieldByName("SUBJECTTYPENR").AsInteger() == 0 && q->FieldByName("SUBJECTSOORTNR").AsInteger() > 0)
                subjecten.push_back({q->FieldByName("SUBJECTID").AsInteger(), q->FieldByName("STRAAT").AsString(),
                                     q->FieldByName("SUBJECTSOORTNR").AsInteger(),
                                     q->FieldByName("SUBJECTSOORT").AsString()});
    }
    for (const auto& s : subjecten) {
        std::string beschrijving;
        {
            auto q = Db().OpenQueryFmt("select * from subjectsoort where subjectsoortid = %d", {s.SoortNr});
            if (!q->Eof()) beschrijving = q->FieldByName("BESCHRIJVING").AsString();
        }
        // The stored kind text must match the kind table's description, ignoring case; a mismatch
        // is reported and that subject is skipped with no update.
        if (AnsiLowerCase(s.Soort) != AnsiLowerCase(beschrijving)) {
            DataMessage(mtError, Format("Error, subjectsoort %s is niet goed teruggevonden! (%s op de %s)", s.Soort,
                                        "subject " + IntToStr(s.ID), s.Straat));
            continue;
        }
        const int klasse = SubjectVormKlasse(s.Soort);
        if (klasse == 0) continue;
        // Indexed by class 1–3; slot 0 is never used because class 0 has already continued.
        static const char* const subjectTypes[] = {"", "Commerciele horecaonderneming", "slijterij",
                                                   "paracommerciele instelling"};
        // The company's ondernemingsvormnr receives the class number itself.
        Db().ExecuteSQLStatementFmt("update bedrijf set ondernemingsvormnr = %d where subjectnr = %d", {klasse, s.ID});
        Db().ExecuteSQLStatementFmt("update subject set subjecttype = '%s', subjecttypenr = %d where subjectid = %d",
                                    {SQLQuote(subjectTypes[klasse]), klasse, s.ID});
    }
}

// ------------------------------------------------------------------ lookups

int TmodData::GetBedrijfIDByKvKnummer(const std::string& KvK, const std::string& Vestigingsnummer) {
    // First row of unordered statements: the lowest BEDRIJFID.
    {
        // An exact match on both numbers is tried first.
        auto q = Db().OpenQueryFmt("select bedrijfid from bedrijf where kvknummer = '%s' and vestigingsnummer = '%s'",
                                   {SQLQuote(KvK), SQLQuote(Vestigingsnummer)});
        if (!q->Eof()) return MinFirstColumn(*q, -1);
    }
    // Falls back to the KvK number alone; -1 when neither query finds a row.
    auto q = Db().OpenQueryFmt("select bedrijfid from bedrijf where kvknummer = '%s'", {SQLQuote(KvK)});
    return MinFirstColumn(*q, -1);
}

// Uses the same two-step fallback as GetBedrijfIDByKvKnummer. Keeps the row with the lowest
// BEDRIJFID together with that row's subjectnr. Example: rows (8,20) and (5,null) give BedrijfID 5
// and result -1.
int TmodData::GetSubjectIDByKvKnummer(const std::string& KvK, const std::string& Vestigingsnummer, int& BedrijfID) {
    LogDebugFmt("TmodData.GetSubjectIDByKvKnummer(KvK: %s; Vestigingsnummer: %s; out BedrijfID): SubjectID;",
                {KvK, Vestigingsnummer});
    auto q = Db().OpenQueryFmt(
        "select BedrijfID, subjectnr from bedrijf where kvknummer = '%s' and vestigingsnummer = '%s'",
        {SQLQuote(KvK), SQLQuote(Vestigingsnummer)});
    // Reassigning q replaces the exact-match query with the broader one.
    if (q->Eof())
        q = Db().OpenQueryFmt("select BedrijfID, subjectnr from bedrijf where kvknummer = '%s'", {SQLQuote(KvK)});
    // First row of an unordered statement: the one with the lowest BEDRIJFID.
    BedrijfID = -1;
    int result = -1;
    for (; !q->Eof(); q->Next()) {
        const int id = q->Fields(0).AsInteger();
        // -1 marks that no row has been taken yet.
        if (BedrijfID == -1 || id < BedrijfID) {
            BedrijfID = id;
            result = q->Fields(1).IsNull() ? -1 : q->Fields(1).AsInteger();
        }
    }
    LogDebugFmt("TmodData.GetSubjectIDByKvKnummer(KvK: %s; Vestigingsnummer: %s; BedrijfID: %d): SubjectID: %d;",
                {KvK, Vestigingsnummer, BedrijfID, result});
    return result;
}

int TmodData::GetSubjectIDBySxoZaaknummer(int SXOZaakNummer) {
    int result = -1;
    {
        // The key is written as a quoted literal here but unquoted in GetProcesnrBySxoZaaknr; the
        // lowest matching subjectnr wins, or -1 when there is none.
        auto q = Db().OpenQueryFmt(
            "select subjectnr from proces where procesid in (select procesnr from zaak where SXOZAAKSLEUTEL='%d')",
            {SXOZaakNummer});
        result = MinFirstColumn(*q, -1);
    }
    LogDebugFmt("Result GetSubjectIDBySxoZaaknummer(%d): %d", {SXOZaakNummer, result});
    return result;
}

int TmodData::GetProcesnrBySxoZaaknr(int SxoZaaknr) {
    LogDebugFmt("TmodData.GetProcesnrBySxoZaaknr(SxoZaaknr: %d)", {SxoZaaknr});
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select procesnr from zaak where SXOZAAKSLEUTEL=%d", {SxoZaaknr});
        result = MinFirstColumn(*q, -1);
    }
    LogDebugFmt("TmodData.GetProcesnrBySxoZaaknr(SxoZaaknr: %d): %d", {SxoZaaknr, result});
    return result;
}

int TmodData::GetPersoonIdFromSxoNr(int SxoNr) {
    auto q = Db().OpenQueryFmt("select persoonid from persoon where sxonr = %d", {SxoNr});
    return MinFirstColumn(*q, -1);
}

int TmodData::GetSxoLocdSleutelBySubjectID(int SubjectID) {
    const int result = Db().GetIntegerFmt("select SXOLOCDSLEUTEL from subject where subjectid = %d", {SubjectID}, -1);
    LogDebugFmt("Result GetSxoLocdSleutelBySubjectID(%d): %d", {SubjectID, result});
    return result;
}

int TmodData::GetSubjectIDFromBedrijfID(int BedrijfID) {
    return Db().GetInteger("select subjectnr from bedrijf where bedrijfid = " + IntToStr(BedrijfID), -1);
}

std::string TmodData::GetSubjectSoort(int SubjectID) {
    return Db().GetText("SELECT SUBJECTSOORT FROM SUBJECT WHERE SUBJECTID = " + IntToStr(SubjectID));
}

// Matches case-insensitively by lower-casing both sides; 0 when no kind matches.
int TmodData::GetSubjectSoortNr(const std::string& Soort) {
    auto q = Db().OpenQueryFmt("SELECT SUBJECTSOORTID FROM SUBJECTSOORT WHERE LOWER(BESCHRIJVING) = '%s'",
                               {SQLQuote(AnsiLowerCase(Soort))});
    return MinFirstColumn(*q, 0);
}

int TmodData::GetOndernemingsType(const std::string& Beschrijving) {
    auto q = Db().OpenQueryFmt("SELECT ONDERNEMINGSTYPEID FROM ONDERNEMINGSTYPE WHERE LOWER(BESCHRIJVING) = '%s'",
                               {SQLQuote(AnsiLowerCase(Beschrijving))});
    // 4 is returned when no description matches.
    return MinFirstColumn(*q, 4);
}

int TmodData::GetGebruikerIDByNaam(const std::string& Naam) {
    auto q = Db().OpenQueryFmt("SELECT GEBRUIKERID FROM GEBRUIKER WHERE LOWER(NAAM)='%s'",
                               {SQLQuote(AnsiLowerCase(Naam))});
    // 0 when no user has this name, compared without regard to case.
    return MinFirstColumn(*q, 0);
}

// Looks the name up case-insensitively and inserts it when it is missing, so a given name maps to
// a single id from then on. The row is stored with its case as given but truncated.
int TmodData::GetModuleIDFromAPVNaam(const std::string& APVNaam) {
    KormAssertAt(!APVNaam.empty(), "APVNaam is leeg", "dmData", __LINE__);
    // Looked up as it is stored: a longer name would never find its own row.
    const std::string naam = utf8::Truncate(APVNaam, 255);
    {
        auto q = Db().OpenQueryFmt("SELECT * FROM APVMODULE WHERE LOWER(NAAM) ='%s'", {SQLQuote(AnsiLowerCase(naam))});
        if (!q->Eof()) return MinFirstColumn(*q, -1);  // APVMODULEID; lowest key of equal names
    }
    // New id from GEN_APVMODULEID; no commit here.
    const int result = Db().GetAnyID("GEN_APVMODULEID");
    Db().ExecuteSQLStatementFmt("INSERT INTO APVMODULE(APVMODULEID, NAAM) VALUES (%d, '%s')",
                                {result, SQLQuote(naam)});
    return result;
}

int TmodData::GetOvertredingIDFromLobID(int LobID) {
    auto q = Db().OpenQuery("select overtredingid from overtreding where lobestuursdwangnr = " + IntToStr(LobID));
    return MinFirstColumn(*q, -1);
}

int TmodData::GetOvertredingIDFromLodID(int LodID) {
    auto q = Db().OpenQuery("select overtredingid from overtreding where lodwangsomnr = " + IntToStr(LodID));
    return MinFirstColumn(*q, -1);
}

// ------------------------------------------------------------------ lists

namespace {
// Clears the list and adds the second column of each row with the first as id.
void FillIDList(TKormDatabase& db, const char* sql, TDataList& AList, std::optional<int> SkipID = std::nullopt) {
    AList.Clear();
    auto q = db.OpenQuery(sql);
    for (; !q->Eof(); q->Next()) {
        const int id = q->Fields(0).AsInteger();
        // An unset SkipID skips nothing; with 12, the row with id 12 is left out.
        if (id != SkipID) AList.AddWithID(q->Fields(1).AsString(), id);
    }
}
}  // namespace

void TmodData::GetOndernemingsTypeList(TDataList& AList) {
    FillIDList(Db(), "SELECT ONDERNEMINGSTYPEID, beschrijving FROM ONDERNEMINGSTYPE ORDER BY ONDERNEMINGSTYPEID", AList);
}

void TmodData::GetOndernemingsVormList(TDataList& AList) {
    FillIDList(Db(), "SELECT ONDERNEMINGSVORMID, beschrijving FROM ONDERNEMINGSVORM ORDER BY ONDERNEMINGSVORMID",
               AList);
}

void TmodData::GetRechtsVormList(TDataList& AList) {
    // Legal form 12 is never offered in the list.
    FillIDList(Db(), "SELECT rechtsvormID, beschrijving FROM RECHTSVORM ORDER BY RECHTSVORMID", AList, 12);
}

// Names only, without ids, sorted by name.
void TmodData::GetGebruikersList(TDataList& List) {
    List.Clear();
    auto q = Db().OpenQuery("select naam from gebruiker order by naam");
    for (; !q->Eof(); q->Next()) List.Add(q->Fields(0).AsString());
}

// Filled from PERSOON on the first call after startup or after ClearPlaatsNamen. Blank names are
// dropped, and the list is copied out while CacheLock is held. A database without place names
// leaves the cache empty, so each call queries again.
void TmodData::GetPlaatsNamen(TDataList& AList) {
    std::lock_guard lock(CacheLock());
    if (FPlaatsNamenLijst.empty()) {
        auto q = Db().OpenQuery("select distinct plaats from PERSOON");
        for (; !q->Eof(); q->Next()) {
            std::string plaats = q->Fields(0).AsString();
            // Trim is used only for the test; the name is stored as read.
            if (!Trim(plaats).empty()) FPlaatsNamenLijst.push_back(std::move(plaats));
        }
        // "select distinct" has no order of its own: sorted, alike on every backend.
        std::sort(FPlaatsNamenLijst.begin(), FPlaatsNamenLijst.end());
    }
    AList.Clear();
    for (const auto& plaats : FPlaatsNamenLijst) AList.Add(plaats);
}

void TmodData::ClearPlaatsNamen() {
    std::lock_guard lock(CacheLock());
    // The next GetPlaatsNamen call reads PERSOON again.
    FPlaatsNamenLijst.clear();
}

// ------------------------------------------------------------------ building owners

void TmodData::GetPandeigenaarInfo(int PandeigenaarID, TDataList& InfoStrings, bool InclusiefNaam) {
    InfoStrings.Clear();
    // An id of 0 or less gives one explanatory line; an id with no row gives an empty list.
    if (PandeigenaarID <= 0) {
        InfoStrings.Add("Geen pandeigenaar bekend.");
        return;
    }
    auto q = Db().OpenQueryFmt("select * from pandeigenaar where pandeigenaarid = %d", {PandeigenaarID});
    if (q->Eof()) return;
    const auto veld = [&q](const char* naam) { return q->FieldByName(naam).AsString(); };

    std::string contactpersoon = veld("CONTACTPERSOON");
    if (!contactpersoon.empty()) {
        const std::string geslacht = veld("GESLACHTCONTACTPERSOON");
        // Example: "V" with contact person "X" gives "mevrouw X"; any value other than "M" or "V"
        // uses both forms of address.
        const char* aanspreek = geslacht == "M" ? "de heer " : geslacht == "V" ? "mevrouw " : "de heer of mevrouw ";
        contactpersoon = aanspreek + contactpersoon;
    }

    // An empty postcode stays empty (normalising makes it one blank); one
    // that is no Dutch postcode is shown as given rather than dropped.
    std::string postcode = Trim(veld("POSTCODE"));
    if (!postcode.empty()) {
        std::string cijfers, letters, normaal;
        NormalizePostcodeString(postcode, cijfers, letters, normaal, true, false);
        if (!normaal.empty()) postcode = Trim(normaal);
    }

    // Without place or country the comma goes; so does the blank it leaves.
    std::string geboren = Trim(veld("GEBOORTEPLAATS") + ", " + veld("GEBOORTELAND"));
    // Examples: ", Land" becomes "Land", "Stad, " becomes "Stad", and both parts empty give ","
    // after Trim, which becomes "".
    if (const size_t komma = geboren.find(','); komma == 0 || komma + 1 == geboren.size())
        geboren = Trim(StringReplace(geboren, ",", ""));
    if (!q->FieldByName("GEBOORTEDATUM").IsNull()) {
        const std::string datum = FormatDateTime("dd-mm-yyyy", q->FieldByName("GEBOORTEDATUM").AsDateTime());
        // Example: a date alone gives "01-02-1970", and with a place it gives "01-02-1970 te
        // Stad".
        geboren = geboren.empty() ? datum : datum + " te " + geboren;
    }

    // Each block ends with an empty line, which separates it from the next.
    if (InclusiefNaam) {
        InfoStrings.Add(veld("NAAM"));
        InfoStrings.Add("");
    }
    if (!contactpersoon.empty()) {
        InfoStrings.Add(Format("Contactpersoon: %s", contactpersoon));
        InfoStrings.Add("");
    }
    const std::string straat = veld("STRAAT");
    const std::string plaats = veld("PLAATS");
    // The address block appears when any part is present; with an empty postcode the second line
    // starts with a blank.
    if (!straat.empty() || !postcode.empty() || !plaats.empty()) {
        InfoStrings.Add("Adres:");
        InfoStrings.Add(straat);
        InfoStrings.Add(Format("%s %s", postcode, plaats));
        InfoStrings.Add("");
    }
    if (!geboren.empty()) {
        InfoStrings.Add("Geboren: " + geboren);
        InfoStrings.Add("");
    }
    const std::pair<const char*, const char*> contact[] = {{"T: %s", "TELEFOONNUMMER"},
                                                           {"M: %s", "MOBIELNUMMER"},
                                                           {"F: %s", "FAXNUMMER"},
                                                           {"E: %s", "EMAILADRES"},
                                                           {"W: %s", "WEBSITE"}};
    // Only non-empty contact fields are shown, each with its one-letter prefix.
    for (const auto& [tekst, naam] : contact)
        if (const std::string waarde = veld(naam); !waarde.empty()) InfoStrings.Add(Format(tekst, waarde));
}
