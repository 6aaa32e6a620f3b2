/*
 * Shared lookups for the data modules over the main database: product types, APV modules, areas,
 * districts, users and rights, and workflow edges and steps. Text lookups for product types, APV
 * modules and districts go through lists that are filled on first use and guarded by FCacheLock.
 * Name-to-ID lookups read every matching row and keep the lowest key, because their statements
 * carry no ORDER BY. Parent() sends calls to the global modDataParent when it exists, and to the
 * object itself otherwise. GetSubinstellingen walks the institution tree recursively and records
 * visited groups, so a cycle in PAPAID ends the walk.
 */
#include "dmDataParent.h"

#include <algorithm>

#include "QVIntlist.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uProduktType.h"

// The global instance that Parent() uses. When it is null, Parent() falls back to the calling
// object.
std::unique_ptr<TmodDataParent> modDataParent;

using namespace dmdata;

// GetProduktTypeList accepts only the Where values listed here. With this single entry, that is
// the empty clause, which leaves the select unfiltered.
const std::vector<std::string> TmodDataParent::ProduktTypeListWheres = {""};

TmodDataParent::TmodDataParent() = default;
TmodDataParent::~TmodDataParent() = default;

TKormDatabase& TmodDataParent::Db() {
    // Every query in this file goes through here, so a missing main database stops the call
    // instead of dereferencing null.
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}

TmodDataParent& TmodDataParent::Parent() { return modDataParent ? *modDataParent : *this; }

// A positive FFastFilter overrides the current set. Otherwise each bit set in CurrentProduktType
// is listed; for example, bits 3 and 20 give " produkttypenr in (3,20)". An empty set yields a
// condition on -1, so the returned text is always a valid SQL condition.
std::string TmodDataParent::SQLStringProduktType() const {
    if (FFastFilter > 0) return " produkttypenr = " + IntToStr(FFastFilter);
    std::vector<std::string> numbers;
    for (int n = 0; n < TCurrentProduktTypes::BitCount; ++n)
        if (CurrentProduktType().Contains(n)) numbers.push_back(IntToStr(n));
    if (numbers.empty()) return " produkttypenr = -1";
    return " produkttypenr in (" + JoinStrings(numbers, ",") + ")";
}

// ------------------------------------------------------------------ caches

void TmodDataParent::FillCache(TCache& Cache, const char* FillSQL, const char* KeyField,
                               const char* TextField) {
    // Clearing first makes a refill replace the old rows instead of adding to them. Callers must
    // hold FCacheLock, as CachedText and UpdateStadsdeelCacheList do.
    Cache.clear();
    auto q = Db().OpenQuery(FillSQL);
    for (; !q->Eof(); q->Next())
        Cache.emplace_back(q->FieldByName(KeyField).AsInteger(), q->FieldByName(TextField).AsString());
}

std::string TmodDataParent::CachedText(TCache& Cache, const char* FillSQL, const char* KeyField,
                                       const char* TextField, int ID) {
    // The lock covers both the fill and the scan, so two threads cannot fill the same list twice
    // or read it while it is half filled.
    std::lock_guard lock(FCacheLock);
    // The cache is filled only when it is empty, so rows added to the table later stay unseen. If
    // the table itself is empty, every call queries it again. An unknown ID returns an empty
    // string.
    if (Cache.empty()) FillCache(Cache, FillSQL, KeyField, TextField);
    for (const auto& [key, text] : Cache)
        if (key == ID) return text;
    return {};
}

// ------------------------------------------------------------------ product types

std::string TmodDataParent::GetProduktType(int ProduktTypeID) {
    return CachedText(FProduktTypeCachelist, "SELECT * FROM PRODUKTTYPE", "PRODUKTTYPEID",
                      "BESCHRIJVING", ProduktTypeID);
}

int TmodDataParent::GetProduktTypeID(const std::string& ProduktType) {
    // The match ignores case on both sides, because the input is lowered and LOWER is applied to
    // the column.
    auto q = Db().OpenQueryFmt("SELECT * FROM PRODUKTTYPE WHERE LOWER(BESCHRIJVING) = '%s'",
                               {SQLQuote(AnsiLowerCase(ProduktType))});
    // First column is PRODUKTTYPEID; lowest key of equal descriptions.
    return MinFirstColumn(*q, cpAPV);
}

// The where-clause is checked against a fixed list before it is formatted into the SQL text.
// Key-value pairs are sorted by description and store (id, -1). Plain "id=text" lines are sorted
// by id.
void TmodDataParent::GetProduktTypeList(TDataList& List, const std::string& Where, bool AddProdIDPair) {
    if (std::find(ProduktTypeListWheres.begin(), ProduktTypeListWheres.end(), Where) ==
        ProduktTypeListWheres.end())
        throw EArgumentException("GetProduktTypeList: onbekende where-clausule: " + Where);
    List.Clear();
    auto q = Db().OpenQueryFmt("SELECT * FROM PRODUKTTYPE %s ORDER BY %s",
                               {Where, AddProdIDPair ? "BESCHRIJVING" : "PRODUKTTYPEID"});
    for (; !q->Eof(); q->Next()) {
        const int id = q->FieldByName("PRODUKTTYPEID").AsInteger();
        const std::string text = q->FieldByName("BESCHRIJVING").AsString();
        if (AddProdIDPair)
            List.AddWithKeyValue(text, std::make_unique<TKeyValue>(id, -1));
        else
            List.Add(IntToStr(id) + "=" + text);
    }
}

// Only product types that have a process for this subject are listed. cpBibob needs right bt21
// with status 1. cpHandhaving is dropped only when CheckBestMaatregel is set and the user lacks
// bt27 (for a company) or pt13 (otherwise) with status 1.
void TmodDataParent::GetProduktTypeListForSubject(TDataList& List, int SubjectID, bool CheckBestMaatregel) {
    LogDebugFmt("GetProduktTypeListForSubject(List: TStrings; SubjectID: %d; CheckBestMaatregel: %s);",
                {SubjectID, BoolToTrueFalse(CheckBestMaatregel)});
    List.Clear();
    const int statusBt21 = GebruikerHasCode("bt21");
    int statusMaatregel = 1;  // without the check it counts as passed
    if (CheckBestMaatregel) statusMaatregel = GebruikerHasCode(IsBedrijf(SubjectID) ? "bt27" : "pt13");

    auto q = Db().OpenQueryFmt(
        "select produkttypeid, beschrijving from produkttype where produkttypeid in "
        "(select produkttypenr from proces where subjectnr = %d)",
        {SubjectID});
    // No ORDER BY in the statement: sorted by key so every backend lists alike.
    std::vector<std::pair<int, std::string>> rows;
    for (; !q->Eof(); q->Next())
        rows.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsString());
    // The query is closed before sorting and filling, so it holds no connection while List is
    // built.
    q.Close();
    std::sort(rows.begin(), rows.end());

    LogDebug("Adding:");
    for (const auto& [id, text] : rows) {
        if (id == cpBibob && statusBt21 != 1) continue;
        if (id == cpHandhaving && CheckBestMaatregel && statusMaatregel != 1) continue;
        LogDebugFmt(" - %d: %s", {id, text});
        List.AddWithID(text, id);
    }
}

int TmodDataParent::GetAPVModuleID(const std::string& APVModule) {
    auto q = Db().OpenQueryFmt("SELECT * FROM APVMODULE WHERE LOWER(NAAM) = '%s'",
                               {SQLQuote(AnsiLowerCase(APVModule))});
    return MinFirstColumn(*q, -1);  // APVMODULEID; lowest key of equal names
}

std::string TmodDataParent::GetAPVModuleNaam(int APVModuleID) {
    return CachedText(FAPVModuleCachelist, "SELECT * FROM APVMODULE", "APVMODULEID", "NAAM", APVModuleID);
}

// Unlike GetAPVModuleNaam, this bypasses the cache and returns "onbekend" instead of an empty
// string when the ID is missing.
std::string TmodDataParent::GetAPVVergunning(int APVModuleID) {
    auto q = Db().OpenQuery("SELECT * FROM APVMODULE WHERE APVMODULEID=" + IntToStr(APVModuleID));
    if (q->Eof()) return "onbekend";
    return q->FieldByName("NAAM").AsString();
}

// List is not cleared, so rows are appended to any existing entries. Pairs store (cpAPV, module
// id).
void TmodDataParent::GetAPVVergunningenList(TDataList& List, bool AddProdIDPair) {
    auto q = Db().OpenQuery("select * from apvmodule order by naam");
    for (; !q->Eof(); q->Next()) {
        const int id = q->FieldByName("APVMODULEID").AsInteger();
        const std::string naam = q->FieldByName("NAAM").AsString();
        if (AddProdIDPair)
            List.AddWithKeyValue(naam, std::make_unique<TKeyValue>(cpAPV, id));
        else
            List.Add(IntToStr(id) + "=" + naam);
    }
}

// ------------------------------------------------------------------ areas

void TmodDataParent::GetGebieden(TDataList& AList, bool MetLegeRegel) {
    AList.Clear();
    // The blank first entry occupies position 0, ahead of the areas.
    if (MetLegeRegel) AList.Add("");
    auto q = Db().OpenQuery("SELECT GEBIEDID, BESCHRIJVING FROM GEBIED ORDER BY GEBIEDID");
    for (; !q->Eof(); q->Next())
        AList.AddWithID(q->FieldByName("BESCHRIJVING").AsString(), q->FieldByName("GEBIEDID").AsInteger());
}

// This overload takes its areas from the ini file, not from the GEBIED table.
void TmodDataParent::GetGebieden(TIntegerList& AList) { modKormIniFile->GetGebieden(AList); }

int TmodDataParent::GetGebiedID(const std::string& Naam) {
    auto q = Db().OpenQueryFmt("select gebiedid from gebied where lower(beschrijving) = '%s'",
                               {SQLQuote(AnsiLowerCase(Naam))});
    return MinFirstColumn(*q, 1);
}

int TmodDataParent::GetGebiedID(int SubjectID) {
    // The 1 is returned when the subject or its area is not found.
    return Db().GetIntegerFmt(
        "select gebiedid from gebied where gebiedid in (select gebiednr from subject where subjectid = %d)",
        {SubjectID}, 1);
}

std::string TmodDataParent::GetGebiedsNaam(int GebiedID) {
    return Db().GetTextFmt("select beschrijving from gebied where gebiedid = %d", {GebiedID});
}

std::string TmodDataParent::GetGebiedsNaamFromSubject(int SubjectID) {
    return GetGebiedsNaam(GetGebiedID(SubjectID));
}

// ------------------------------------------------------------------ districts

void TmodDataParent::UpdateStadsdeelCacheList() {
    std::lock_guard lock(FCacheLock);
    // Refilling under the lock replaces the cached districts with the current table rows.
    // GetStadsdeel(int) only ever fills an empty cache.
    FillCache(FStadsdeelCache, "SELECT * FROM STADSDEEL", "STADSDEELID", "NAAM");
}

std::string TmodDataParent::GetStadsdeel(int StadsDeelID) {
    return CachedText(FStadsdeelCache, "SELECT * FROM STADSDEEL", "STADSDEELID", "NAAM", StadsDeelID);
}

std::string TmodDataParent::GetStadsdeel(const std::string& StadsDeelCode) {
    return Db().GetTextFmt("SELECT NAAM FROM STADSDEEL WHERE CODE = '%s'", {SQLQuote(StadsDeelCode)});
}

std::string TmodDataParent::GetStadsdeelCode(int StadsDeelID) {
    return Db().GetText("SELECT CODE FROM STADSDEEL WHERE STADSDEELID = " + IntToStr(StadsDeelID));
}

std::string TmodDataParent::GetStadsdeelCodeFromSubject(int SubjectID) {
    return Db().GetTextFmt(
        "select code from stadsdeel where stadsdeelid in (select stadsdeelnr from subject where subjectid = %d)",
        {SubjectID});
}

std::string TmodDataParent::GetStadsdeelFromSubject(int SubjectID) {
    return Db().GetTextFmt(
        "select naam from stadsdeel where stadsdeelid in (select stadsdeelnr from subject where subjectid = %d)",
        {SubjectID});
}

int TmodDataParent::GetStadsdeelID(const std::string& Stadsdeel) {
    auto q = Db().OpenQueryFmt("select stadsdeelid from stadsdeel where lower(naam) = '%s'",
                               {SQLQuote(AnsiLowerCase(Stadsdeel))});
    return MinFirstColumn(*q, -1);
}

int TmodDataParent::GetStadsdeelIDFromCode(const std::string& StadsdeelCode) {
    auto q = Db().OpenQueryFmt("select stadsdeelid from stadsdeel where code = '%s'",
                               {SQLQuote(StadsdeelCode)});
    return MinFirstColumn(*q, -1);
}

int TmodDataParent::GetStadsdeelIDFromSubject(int SubjectID) {
    // Returns 0, not -1, when the subject is missing.
    return Db().GetIntegerFmt("select stadsdeelnr from subject where subjectid = %d", {SubjectID}, 0);
}

namespace {
// All districts as (id, code, name), sorted by id: the table is read without
// ORDER BY, and GetStadsdelen and GetItemIndexOfWijk must agree on positions
// (PostgreSQL returns heap order, which changes after updates).
struct TStadsdeelRow {
    int ID;
    std::string Code;
    std::string Naam;
};
// First() rewinds the dataset, so it is read from its start even if it was already moved.
// stable_sort keeps rows with equal IDs in read order.
std::vector<TStadsdeelRow> ReadStadsdelen(TDataSet& q) {
    std::vector<TStadsdeelRow> rows;
    for (q.First(); !q.Eof(); q.Next())
        rows.push_back({q.FieldByName("STADSDEELID").AsInteger(), q.FieldByName("CODE").AsString(),
                        q.FieldByName("NAAM").AsString()});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TStadsdeelRow& a, const TStadsdeelRow& b) { return a.ID < b.ID; });
    return rows;
}
}  // namespace

void TmodDataParent::GetStadsdelen(TDataList& AList, bool MetLegeRegel) {
    AList.Clear();
    if (MetLegeRegel) AList.Add("");
    // The rows are read from a table here and from a query in GetItemIndexOfWijk. Both go through
    // ReadStadsdelen, so they get the same ID order.
    auto q = Db().OpenTable("STADSDEEL");
    for (const auto& row : ReadStadsdelen(*q)) AList.AddWithID(row.Naam, row.ID);
}

// Returns a 1-based position in ID order; for example, codes A, B and C in ID order give 2 for
// "B". When a code occurs twice, the later row wins. Returns -1 when the code is absent.
int TmodDataParent::GetItemIndexOfWijk(const std::string& Code) {
    auto q = Db().OpenQuery("SELECT * FROM STADSDEEL");
    int result = -1;
    int count = 0;
    for (const auto& row : ReadStadsdelen(*q)) {
        ++count;
        if (row.Code == Code) result = count;
    }
    return result;
}

// ------------------------------------------------------------------ diagnostics

bool TmodDataParent::CheckVersie() {
    // "a.b.c.d" -> "a.b"
    const std::string fileVersion = QVVersionInfo().FileVersion();
    std::string appVersion = fileVersion;
    if (const size_t p1 = fileVersion.find('.'); p1 != std::string::npos) {
        const size_t p2 = fileVersion.find('.', p1 + 1);
        appVersion = fileVersion.substr(0, p2 == std::string::npos ? std::string::npos : p2);
    }
    std::string dbVersion;
    {
        auto q = Db().OpenQuery("SELECT * FROM DHVERSIE");
        // An empty DHVERSIE table leaves dbVersion empty, which fails the comparison unless the
        // application version is empty too.
        if (!q->Eof()) dbVersion = q->FieldByName("VERSIENUMMER").AsString();
    }
    if (appVersion == dbVersion) return true;
    DataMessage(mtError, "Versienummer van applicatie (" + appVersion + ") en database (" + dbVersion +
                             ") komen niet overeen" + "\r" + "Of de applicatie moet worden vernieuwd" +
                             "\r" + "Of de database moet worden vernieuwd");
    return false;
}

bool TmodDataParent::DitIsVosking() {
    // True only when exactly one edge with this code has a NULL start step. Zero matches or two or
    // more give false.
    const bool result = Db().CountRecord(
                            "select count(code) from edge where code = 'edge_iaex1_0' and startstepnr is null") == 1;
    LogDebugFmt("TmodDataParent.DitIsVosking: %s", {BoolToTrueFalse(result)});
    return result;
}

// Edges with a NULL start step are logged as on, and those with start step 0 as off. Edges with
// other start steps are not logged.
void TmodDataParent::LogProcessen() {
    const auto logEdges = [](const std::string& sql) {
        auto q = Db().OpenQuery(sql);
        for (; !q->Eof(); q->Next())
            LogDebugFmt("Procestype %d, Proces %s, %s",
                        {FieldAsInteger(*q, "PROCESTYPENR", 0), FieldAsString(*q, "CODE"),
                         FieldAsString(*q, "DLMESSAGE")});
    };
    LogDebug("*** Processen die aanstaan ***");
    logEdges("select * from edge where startstepnr is null");
    LogDebug("*** Processen die uitstaan ***");
    logEdges("select * from edge where startstepnr = 0");
}

void TmodDataParent::LogTabelStructuur(const std::string& TabelNaam) {
    // The table name is formatted into the SQL twice, so it is checked as an identifier first.
    CheckSQLIdentifier(TabelNaam);
    // The filter on the table's own ID column being -1 is meant to return the columns without
    // reading data rows.
    auto q = Db().OpenQueryFmt("SELECT * FROM %s WHERE %sID=-1", {TabelNaam, TabelNaam});
    LogDebug("**  Describing table " + TabelNaam);
    for (int i = 0; i < q->FieldCount(); ++i) {
        const TField& f = q->Fields(i);
        const char* typeName = "huh";
        // Any data type not handled in the switch is logged as "huh".
        switch (f.DataType()) {
            case ftUnknown: typeName = "unknown"; break;
            case ftString: typeName = "string"; break;
            case ftInteger: typeName = "integer"; break;
            case ftFloat: typeName = "float"; break;
            case ftDateTime: typeName = "datetime"; break;
            case ftBlob: typeName = "blob"; break;
        }
        // The backends report no column width; the size is written as 0.
        LogDebug(f.FieldName() + " " + typeName + " 0");
    }
}

void TmodDataParent::ClearGTTs() {
    Db().ExecuteSQLStatement("delete from gtt_nr1");
    Db().ExecuteSQLStatement("delete from gtt_nr2");
    Db().ExecuteSQLStatement("delete from gtt_nr3");
}

// A value of 0 or less counts as no date. With IncludeIs the result fits a WHERE clause, for
// example "is null" or "= <literal>". Without it, the bare value fits an INSERT or UPDATE.
std::string TmodDataParent::GetDBDateTimeValue(TDataSet& DS, const std::string& Field, bool IncludeIs) {
    const TDateTime value = DS.FieldByName(Field).AsDateTime();
    if (value <= 0) return IncludeIs ? "is null" : "null";
    const std::string literal = DateTimeToSQL(dtOracle, value);
    return IncludeIs ? "= " + literal : literal;
}

// ------------------------------------------------------------------ users and rights

int TmodDataParent::GetGebruikerExterneBron(std::string& Gebruiker) {
    // "frontoffice" is tried first and "kormservice" second. If neither exists, the assert stops
    // the call instead of returning -1.
    int id = Parent().GetGebruikerIDByInlogNaam("frontoffice");
    if (id == -1) id = Parent().GetGebruikerIDByInlogNaam("kormservice");
    KormAssert(id >= 0, "Gebruiker service niet bekend.");
    Gebruiker = GetGebruikerNaam(id);
    LogDebugFmt("TmodDataParent.GetGebruikerExterneBron(out Gebruiker: %s): %d", {Gebruiker, id});
    return id;
}

int TmodDataParent::GetGebruikerIDByInlogNaam(const std::string& InlogNaam) {
    auto q = Db().OpenQueryFmt("SELECT GEBRUIKERID FROM GEBRUIKER WHERE LOWER(INLOGNAAM)='%s'",
                               {SQLQuote(AnsiLowerCase(InlogNaam))});
    // Read as text and converted leniently; lowest key when a login name
    // occurs twice (no ORDER BY in the statement).
    return MinFirstColumnFromText(*q, -1);
}

int TmodDataParent::GetInlogNaamID(const std::string& Naam) {
    auto q = Db().OpenQueryFmt("select gebruikerid from gebruiker where lower(inlognaam) = '%s'",
                               {SQLQuote(AnsiLowerCase(Naam))});
    return MinFirstColumn(*q, 0);
}

std::string TmodDataParent::GetGebruikerNaam(int ID) {
    return Db().GetTextFmt("SELECT NAAM FROM GEBRUIKER WHERE GEBRUIKERID=%d", {ID});
}

std::string TmodDataParent::GetCurrentGebruikerNaam() { return GetGebruikerNaam(Gebruikernummer()); }

// The name is quoted for SQL with a limit of 50.
std::string TmodDataParent::GetCurrentDBGebruikerNaam() { return SQLQuote(GetCurrentGebruikerNaam(), 50); }

std::string TmodDataParent::GetGebruikerInlognaam(int ID) {
    return Db().GetTextFmt("SELECT INLOGNAAM FROM GEBRUIKER WHERE GEBRUIKERID=%d", {ID});
}

std::string TmodDataParent::GetInlogNaam(int ID) { return GetGebruikerInlognaam(ID); }

std::string TmodDataParent::GetGebruikerNaamByZaak(int ZaakID) {
    return GetGebruikerNaam(Db().GetIntegerFmt("select gebruikernr from zaak where zaakid = %d", {ZaakID}, -1));
}

std::string TmodDataParent::GetAfdelingNaam(int InstantieID) {
    return Db().GetText("SELECT REGIO FROM INSTANTIE WHERE INSTANTIEID = " + IntToStr(InstantieID));
}

// Returns -1 when the user has no row for this part. MagDatProces treats 1 as may do and any value
// of 0 or more as may see.
int TmodDataParent::GebruikerHasCode(const std::string& OnderdeelID) {
    LogDebugFmt("TmodDataParent.GebruikerHasCode(const OnderdeelID: %s)", {OnderdeelID});
    const int result = Db().GetIntegerFmt(
        "select status from gebruikerrechten where gebruikernr = %d and lower(onderdeelnr) = lower('%s')",
        {Gebruikernummer(), SQLQuote(OnderdeelID)}, -1);
    LogDebugFmt("TmodDataParent.GebruikerHasCode(const OnderdeelID: %s): %d", {OnderdeelID, result});
    return result;
}

bool TmodDataParent::HasRole(int InstantieNR, int RolNummer) {
    return Db().CountRecordFmt(
               "select count(instantienr) from wfroleinstantie where instantienr = %d and wfrolenr = %d",
               {InstantieNR, RolNummer}) > 0;
}

void TmodDataParent::MagDatProces(int ProcesID, bool& MagProcesDoen, bool& MagProcesZien) {
    int edgeID = -1;
    try {
        edgeID = Parent().GetEdgeByProcesID(ProcesID);
    } catch (const std::exception&) {
        return;  // no state: both answers stay as they were
    }
    // Example: status -1 makes both answers false, 0 allows seeing only, and 1 allows both.
    const int status = GebruikerHasCode(GetWorkflowByEdgeID(edgeID));
    MagProcesDoen = status == 1;
    MagProcesZien = status >= 0;
}

// A fresh visited list for each call means a cycle is reported once per walk.
void TmodDataParent::GetSubinstellingen(int HoofdID, TIntegerList& AList, bool ClearList, bool HoofdOnly) {
    if (ClearList) AList.Clear();
    std::vector<int> visited;
    GetSubinstellingenTree(HoofdID, AList, HoofdOnly, visited);
}

void TmodDataParent::GetSubinstellingenTree(int HoofdID, TIntegerList& AList, bool HoofdOnly,
                                            std::vector<int>& Visited) {
    // A cycle in PAPAID would recurse for ever: each group is searched once.
    if (std::find(Visited.begin(), Visited.end(), HoofdID) != Visited.end()) {
        GlobalLog->AddLogFmt(ltError, "GetSubinstellingen: kringverwijzing bij instelling %d", {HoofdID});
        return;
    }
    Visited.push_back(HoofdID);
    // With HoofdOnly, the result holds HoofdID and every nested group of type "hoofd". Without it,
    // the result holds only the non-group children and never the groups themselves.
    if (HoofdOnly) AList.Add(HoofdID);
    std::vector<std::pair<int, std::string>> children;
    {
        auto q = Db().OpenQueryFmt("select instellingid, typewaarde from instelling where papaid = %d",
                                   {HoofdID});
        for (; !q->Eof(); q->Next())
            children.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsString());
    }  // closed before recursing: the pool has six slots
    for (const auto& [id, typewaarde] : children) {
        if (typewaarde == "hoofd")
            GetSubinstellingenTree(id, AList, HoofdOnly, Visited);
        else if (!HoofdOnly)
            AList.Add(id);
    }
}

// ------------------------------------------------------------------ workflow

int TmodDataParent::GetEdgeByProcesID(int ProcesID) {
    // Takes the first state row of the process. A process with no state row throws, which
    // MagDatProces relies on.
    auto q = Db().OpenQueryFmt("select edgenr from state where procesnr = %d order by procesnr", {ProcesID});
    if (q->Eof()) throw Exception(Format("Proces met id %d niet gevonden in state", ProcesID));
    return q->Fields(0).AsInteger();
}

int TmodDataParent::GetStartEdgeID(int EdgeID) {
    const int startStep = Db().GetIntegerFmt("select startstepnr from edge where edgeid = %d", {EdgeID}, -1);
    if (startStep == -1) return EdgeID;  // a start edge (NULL) or no such edge
    // Start edges are those with a NULL or 0 start step that end in a step of the same workflow as
    // this edge's start step.
    const std::string workflow = Db().GetTextFmt("select workflow from step where stepid = %d", {startStep});
    auto q = Db().OpenQueryFmt(
        "select edgeid from edge where ((startstepnr is null) or (startstepnr = 0)) and endstepnr in "
        "(select stepid from step where workflow = '%s')",
        {SQLQuote(workflow)});
    return MinFirstColumn(*q, -1);  // lowest key when a workflow has several start edges
}

int TmodDataParent::GetStartEdgeIDByProcesID(int ProcesID) { return GetStartEdgeID(GetEdgeByProcesID(ProcesID)); }

std::string TmodDataParent::GetWorkflowByEdgeID(int EdgeID) {
    int stepID = 0;
    {
        auto q = Db().OpenQueryFmt("select startstepnr, endstepnr from edge where edgeid = %d", {EdgeID});
        if (q->Eof()) throw Exception(Format("Edge met id %d niet gevonden", EdgeID));
        const int startStep = q->Fields(0).AsInteger();
        // A start edge has no positive start step, so its workflow is found through its end step
        // instead.
        stepID = startStep > 0 ? startStep : q->Fields(1).AsInteger();
    }
    return GetWorkflowByStepID(stepID);
}

std::string TmodDataParent::GetWorkflowByStepID(int StepID) {
    auto q = Db().OpenQueryFmt("select workflow from step where stepid = %d", {StepID});
    if (q->Eof()) throw Exception(Format("Step met id %d niet gevonden", StepID));
    return q->Fields(0).AsString();
}

namespace {
// The area setting with the maximum handling time of a procedure; empty
// when the procedure has none.
std::string MaxBehandeltijdInstelling(int produktTypeNr, const std::string& typeCode) {
    // Example: 20 with "kap" gives "max_behandeltijd_kap_apv", while 20 with a code not in the
    // list gives an empty string. 28 has a setting only for "bz5". The listed numbers without a
    // setting give empty, and any other number throws.
    switch (produktTypeNr) {
        case 3: return "max_behandeltijd_ex";
        case 4: return "max_behandeltijd_vt";
        case 5:
        case 26: return "max_behandeltijd_aw";
        case 9: return "max_behandeltijd_a35";
        case 10:
        case 27: return "max_behandeltijd_os";
        case 20: {
            static const char* const modules[] = {"kap",  "rest", "vwk",  "demo", "prom", "lcht", "stpl",
                                                  "vnt",  "tras", "rclm", "kans", "lgpl", "pvow", "nzml",
                                                  "gld",  "prkr", "vrkr", "brnd", "wnkl"};
            for (const char* m : modules)
                if (typeCode == m) return "max_behandeltijd_" + typeCode + "_apv";
            return {};
        }
        case 22: return "max_behandeltijd_melding_evn";
        case 23: return "max_behandeltijd_vv";
        case 24: return "max_behandeltijd_si";
        case 28: return typeCode == "bz5" ? "max_behandeltijd_incf_bz" : "";
        case 30: return "max_behandeltijd_gs";
        case 1: case 2: case 6: case 7: case 8: case 12: case 13: case 14: case 15: case 16:
        case 17: case 18: case 19: case 21: case 25: case 29: case 31: case 32: case 33:
            return {};
        default:
            throw Exception("Onbekend ProdukttypeNr ontvangen in GetProdukttypeCompactString.");
    }
}
}  // namespace

int TmodDataParent::GetMaxBehandeltijd(const std::string& EdgeCode, int GebiedID) {
    LogDebugFmt("TmodDataParent.GetMaxBehandeltijd(EdgeCode: %s; GebiedID: %d): Integer", {EdgeCode, GebiedID});
    std::string typeCode;
    const int produktTypeNr = GetProduktTypeNrByEdgeCode(EdgeCode, typeCode);
    const std::string instelling = MaxBehandeltijdInstelling(produktTypeNr, typeCode);
        // Procedures without their own setting get a fixed 8. The others read the area's integer
        // setting.
        const int result = instelling.empty() ? 8 : modKormIniFile->IntInstellingByName(instelling, GebiedID);
    LogDebugFmt("TmodDataParent.GetMaxBehandeltijd(EdgeCode: %s; GebiedID: %d): %d",
                {EdgeCode, GebiedID, result});
    return result;
}

void TmodDataParent::SaveActionIntoHistory(int ProcesID, TDateTime Deadline, const std::string& AText,
                                           const std::string& Code) {
    // GEZET is always 1 and DATUM is the current time. Code and text are quoted with limits of 20
    // and 300.
    Db().ExecuteSQLStatementFmt(
        "INSERT INTO VLAGHISTORIE (VLAGHISTORIEID, PROCESNR, GEZET, DATUM, DEADLINE, CODE, BESCHRIJVING) VALUES "
        "(" + GeneratorSQL("GEN_VLAGHISTORIEID", 1, dtOracle) + ", %d, 1, %s, %s, '%s', '%s')",
        {ProcesID, DateTimeToSQL(dtOracle, Now()), DateTimeToSQL(dtOracle, Deadline), SQLQuote(Code, 20),
         SQLQuote(AText, 300)});
}
