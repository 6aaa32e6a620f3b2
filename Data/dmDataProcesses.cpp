// Process and case creation.
#include <algorithm>

#include "QVIntlist.h"
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {
// Every process reset and running-application check below goes through this accessor, so a missing
// process-control module is checked by KormAssert before anything is dereferenced.
TmodProcesControl& ProcesControl() {
    KormAssert(modProcesControl != nullptr, "modProcesControl bestaat niet.");
    return *modProcesControl;
}
}  // namespace

// Finds the process for subject, product type and group first, then picks one of four cases. If
// none exists, a new PROCES row is inserted only when DoingProces or AlwaysCopyProc is set, and -1
// is returned otherwise. If DoingProces and AlwaysCopyProc are both set, a new copy is inserted
// even when one already exists. If one exists and DoingProces is false, that process is deleted
// and its id still returned. Example: an existing id 12 with DoingProces false deletes 12 and
// returns 12.
int TmodData::InsertProces(bool DoingProces, int SubjectID, int GebruikerNR, int ProduktType, bool AlwaysCopyProc,
                           int GroepNR, bool DoCommit) {
    LogDebugFmt(
        "TmodData.InsertProces(DoingProces: %s; SubjectID: %d; GebruikerNR: %d; ProduktType: %d; AlwaysCopyProc: %s; "
        "GroepNR: %d; DoCommit: %s)",
        {BoolToTrueFalse(DoingProces), SubjectID, GebruikerNR, ProduktType, BoolToTrueFalse(AlwaysCopyProc), GroepNR,
         BoolToTrueFalse(DoCommit)});
    int result = -1;
    // Sets result to the lowest matching process id, or -1 when there is none.
    const bool exists = ExistsProces(SubjectID, ProduktType, result, GroepNR);
    if (!exists || (DoingProces && AlwaysCopyProc)) {
        LogDebug("(not ExistsProces) or (DoingProces and AlwaysCopyProc)");
        result = -1;
        // With neither flag set, a missing process is not created and the caller gets -1.
        if (DoingProces || AlwaysCopyProc) {
            LogDebug("(DoingProces or AlwaysCopyProc)");
            // The new id comes from the GEN_PROCESID generator before the insert, so the same
            // value can be passed to ResetProces.
            result = Db().GetAnyID("GEN_PROCESID");
            // The check counter starts at 0, and ISCOPY stores AlwaysCopyProc as an integer.
            Db().ExecuteSQLStatementFmt(
                "INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GEBRUIKERNR, GROEPNR, NUMBEROFCHECKS, ISCOPY) "
                "VALUES (%d,%d,%d,%d,%d,0,%d)",
                {result, SubjectID, ProduktType, GebruikerNR, GroepNR, BoolToInt(AlwaysCopyProc)});
            // The new process is reset right after its insert; DoCommit is only passed on, and
            // this method issues no commit of its own.
            ProcesControl().ResetProces(SubjectID, result, false, false, false, false, DoCommit);
        }
    } else if (!DoingProces) {
        // Reached only when a process exists and DoingProces is false; DoCommit is passed on to
        // the delete.
        Parent().DeleteProces(result, false, DoCommit);
    }
    LogDebugFmt("TmodData.InsertProces returns %d", {result});
    return result;
}

// ProcesID is always written, with -1 when no row matches; when several processes share subject,
// product type and group, the lowest id is chosen.
bool TmodData::ExistsProces(int SubjectNR, int ProduktTypeNr, int& ProcesID, int GroepNR) {
    auto q = Db().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SubjectNR=%d AND PRODUKTTYPENR=%d AND GROEPNR = %d",
                               {SubjectNR, ProduktTypeNr, GroepNR});
    // Eof is read before MinFirstColumn walks the rows of the query.
    const bool result = !q->Eof();
    ProcesID = MinFirstColumn(*q, -1);  // no ORDER BY: the lowest process id
    LogDebugFmt("Result ExistsProces: %s; ProcesID: %d", {BoolToTrueFalse(result), ProcesID});
    return result;
}

// Creates a ZAAK row for the process and links the process back to it through zaaknr.
// RegistratieNummer is in/out: when empty, it is filled with a proposed number that the caller
// sees afterwards. Returns the new case id.
int TmodData::InsertZaak(int SubjectID, int ProcesID, std::string& RegistratieNummer, TDateTime StartDatum,
                         TDateTime EindDatum, const std::string& ZaakType) {
    // The region decides both the link setting checked below and, through the proposal, the number
    // format.
    const int gebied = GetGebiedID(SubjectID);
    LogDebugFmt(
        "InsertZaak(SubjectID: %d; ProcesID: %d; var RegistratieNummer: %s; StartDatum: %s; EindDatum: %s; ZaakType: "
        "%s)",
        {SubjectID, ProcesID, RegistratieNummer, FormatDateTime("yyyy/mm/dd", StartDatum),
         FormatDateTime("yyyy/mm/dd", EindDatum), ZaakType});
    // With the link setting on for the region, a case without a type is refused before anything is
    // written.
    if (modKormIniFile->InstellingIsJa("squit_koppeling_aan", gebied) && ZaakType.empty())
        throw Exception(
            "Er wordt een zaak zonder zaaktype aangemaakt, terwijl de SXO-koppeling aan staat. Dat mag niet.");
    // The product type is taken from the process row; a process id that does not exist gives -1,
    // which is used both for the number proposal and for the stored row.
    const int produktType = Db().GetIntegerFmt("SELECT PRODUKTTYPENR FROM PROCES WHERE PROCESID = %d", {ProcesID}, -1);
    TmodData& data = modData ? *modData : *this;  // "modData." in the statements of the operation
    // Stadsdeel -1 makes the proposal take the district from the subject itself, and false means
    // no management-change prefix.
    if (RegistratieNummer.empty()) RegistratieNummer = data.GetVoorstelRegNummer(SubjectID, produktType, -1, false);
    const int zaakID = Db().GetAnyID("GEN_ZAAKID");
    // Both aanvraagdd and starttermijn get StartDatum; dates go through DateTimeToSQLOrNull and
    // texts through SQLQuote.
    Db().ExecuteSQLStatementFmt(
        "insert into zaak(zaakid, subjectnr, procesnr, produkttypenr, registratienummer, gebruikernr, aanvraagdd, "
        "starttermijn, eindtermijn, zaaktype) values (%d, %d, %d, %d, '%s', %d, %s, %s, %s, '%s')",
        {zaakID, SubjectID, ProcesID, produktType, SQLQuote(RegistratieNummer),
         data.Gebruikernummer(), DateTimeToSQLOrNull(dtOracle, StartDatum),
         DateTimeToSQLOrNull(dtOracle, StartDatum), DateTimeToSQLOrNull(dtOracle, EindDatum), SQLQuote(ZaakType)});
    // Overwrites any earlier zaaknr, so the process always points at its most recent case.
    Db().ExecuteSQLStatementFmt("update proces set zaaknr=%d where procesid = %d", {zaakID, ProcesID});
    LogDebugFmt("Result InsertZaak: %d", {zaakID});
    return zaakID;
}

namespace {
// Start edge and intake code ("startedge;code") of a product type; the second
// pair applies to an application that concerns managers only.
struct TF2Pair {
    int ProduktTypeNr;
    const char* Pair;
    const char* BeheerPair;
};
// Searched linearly by product type; a type missing from this table yields an empty F2 code.
const TF2Pair F2Pairs[] = {
    {1, "edge_iadr1_0;iadr1_0-1a", "edge_iadr2_0;iadr2_0-1a"},
    {3, "edge_iaex1_0;iaex1_0-1a", "edge_iaex2_0;iaex2_0-1a"},
    {5, "edge_iaau1_0;iaau1_0-1a", nullptr},
    {9, "edge_iaa35_0;iaa35_0-1a", nullptr},
    {17, "edge_bb1_0a;bb1_0a-1a", nullptr},
    {22, "edge_iaev1_0;iaev1_0-1a", nullptr},
    {23, "edge_iavv1_0;iavv1_0-1a", nullptr},
    {24, "edge_iavs1_0;iavs1_0-1a", "edge_iavs2_0;iavs2_0-1a"},
    {25, "edge_iaes1_0;iaes1_0-1a", nullptr},
    {26, "edge_iaea1_0;iaea1_0-1a", "edge_iaea2_0;iaea2_0-1a"},
    {27, "edge_iaon1_0;iaon1_0-1a", "edge_iaon2_0;iaon2_0-1a"},
    {29, "edge_iaov1_0;iaov1_0-1a", nullptr},
    {32, "edge_iacv1_0;iacv1_0-1a", "edge_iacv2_0;iacv2_0-1a"},
};
}  // namespace

// Picks the management pair when one is asked for and present, otherwise the regular pair, and
// splits it at ';' into start edge and code. Example: type 24 with IsBeheerdersBijlage and
// BeginOverslaan gives start edge "edge_iavs2_0" and code "iavs2_0-1a", which becomes
// "iavs2_1a-1b". Type 5 with IsBeheerdersBijlage falls back to its regular pair because it has no
// management pair.
std::string TmodData::GetF2Code(int ProduktTypeNr, bool IsBeheerdersBijlage, bool BeginOverslaan) {
    LogDebugFmt("GetF2Code(ProduktTypeNr: %d; IsBeheer: %s; SkipDataEntry: %s)",
                {ProduktTypeNr, BoolToTrueFalse(IsBeheerdersBijlage), BoolToTrueFalse(BeginOverslaan)});
    std::string result;
    const auto it = std::find_if(std::begin(F2Pairs), std::end(F2Pairs),
                                 [&](const TF2Pair& p) { return p.ProduktTypeNr == ProduktTypeNr; });
    if (it != std::end(F2Pairs)) {
        const std::string pair = IsBeheerdersBijlage && it->BeheerPair ? it->BeheerPair : it->Pair;
        // Every pair in the table contains ';', so both substr calls find their parts.
        const size_t semi = pair.find(';');
        const std::string startEdge = pair.substr(0, semi);
        std::string f2Code = pair.substr(semi + 1);
        LogDebug("startEdge: " + startEdge);
        LogDebug("f2Code: " + f2Code);
        if (BeginOverslaan) {
            f2Code = StringReplace(f2Code, "0-1a", "1a-1b");
            LogDebug("f2Code na BeginOverslaan: " + f2Code);
        }
        // The process counts as disabled only when exactly one edge with this code has startstepnr
        // 0; a count of 0 or 2 leaves it enabled and the code is returned.
        const bool disabled =
            Db().CountRecordFmt("select count(code) from edge where code = '%s' and startstepnr = 0",
                                {SQLQuote(startEdge)}) == 1;
        LogDebug("iaProcesDisabled: " + BoolToYesNo(disabled));
        if (!disabled) result = f2Code;
    }
    LogDebug("Result GetF2Code: " + result);
    return result;
}

// Returns the intake code derived from the first "iabm" or "iabb" followed by a digit in the
// trimmed edge. Example: "x_iabm3_y" gives "iabm3_0-1a", while "iabb2" gives "iabb2_0-1" without
// the trailing "a". No match returns an empty string.
std::string TmodData::GetF2CodeBmBzb(const std::string& CurrentEdge) {
    LogDebugFmt("GetF2CodeBmBzb(CurrentEdge: %s)", {CurrentEdge});
    std::string result;
    const std::string edge = Trim(CurrentEdge);
    // The first "iabm" or "iabb" followed by a digit.
    for (size_t i = edge.find("iab"); i != std::string::npos && result.empty(); i = edge.find("iab", i + 1)) {
        // The i + 4 bound check comes before the index reads; an occurrence that does not fit
        // moves on to the next "iab", and the loop stops once result is set.
        if (i + 4 >= edge.size() || (edge[i + 3] != 'm' && edge[i + 3] != 'b') || edge[i + 4] < '0' ||
            edge[i + 4] > '9')
            continue;
        const std::string cijfer(1, edge[i + 4]);
        result = edge[i + 3] == 'm' ? "iabm" + cijfer + "_0-1a" : "iabb" + cijfer + "_0-1";
    }
    LogDebugFmt("GetF2CodeBmBzb(CurrentEdge: %s): %s", {CurrentEdge, result});
    return result;
}

// The list is cleared first, so on the error path it is empty rather than holding stale codes.
void TmodData::GetEdgeCodeByZaaktype(const std::string& Zaaktype, TDataList& EdgeCodeList) {
    EdgeCodeList.Clear();
    {
        // The block closes the query before the emptiness check.
        auto q = Db().OpenQueryFmt("select SECOND_EDGE from ZAAKTYPE where ZAAKTYPE = '%s'", {SQLQuote(Zaaktype)});
        for (; !q->Eof(); q->Next()) EdgeCodeList.Add(q->Fields(0).AsString());
    }
    if (EdgeCodeList.Empty()) {
        const std::string msg = Format(
            "Geen model gevonden bij extern zaaktype %s. Controleer de inrichting van zaaksysteem en KORM.", Zaaktype);
        GlobalLog->AddLog(ltError, msg);
        throw Exception(msg);
    }
}

// Exactly one row must match, optionally narrowed by component code. The column name comes from a
// fixed literal chosen by SecondEdge, never from caller text. Example: 3 rows give "Meerdere (3)
// modellen gevonden bij extern zaaktype ...", which is logged and thrown.
std::string TmodData::GetEdgeCodeByZaaktype(const std::string& Zaaktype, const std::string& Onderdeel,
                                            bool SecondEdge) {
    const std::string column = SecondEdge ? "SECOND_EDGE" : "EDGECODE";
    auto q = Onderdeel.empty()
                 ? Db().OpenQueryFmt("select %s from ZAAKTYPE where ZAAKTYPE = '%s'", {column, SQLQuote(Zaaktype)})
                 : Db().OpenQueryFmt("select %s from ZAAKTYPE where ZAAKTYPE = '%s' and onderdeelcode = '%s'",
                                     {column, SQLQuote(Zaaktype), SQLQuote(Onderdeel)});
    const int count = q->RecordCount();
    if (count != 1) {
        std::string msg = count == 0 ? "Geen model" : Format("Meerdere (%d) modellen", count);
        msg += Format(" gevonden bij extern zaaktype %s", Zaaktype);
        if (!Onderdeel.empty()) msg += Format(" i.c.m. onderdeelcode %s", Onderdeel);
        msg += ". Controleer de inrichting van zaaksysteem en KORM.";
        GlobalLog->AddLog(ltError, msg);
        throw Exception(msg);
    }
    const std::string result = q->Fields(0).AsString();
    LogDebugFmt("found %s '%s' for zaaktype %s", {column, result, Zaaktype});
    return result;
}

// True only when the subject has a process of this type and process control reports a running
// application for it; the && skips the control call when no process is found.
bool TmodData::SubjectHeeftLopendProces(int SubjectID, int ProdukttypeNr) {
    LogDebugFmt("TmodData.SubjectHeeftLopendProces(SubjectID: %d; ProdukttypeNr: %d)", {SubjectID, ProdukttypeNr});
    int procesID = -1;
    // Uses the global modData instance when it exists, otherwise this object, just as InsertZaak
    // does.
    const bool result = (modData ? *modData : *this).SubjectHeeftProces(SubjectID, ProdukttypeNr, procesID) &&
                        ProcesControl().HeeftLopendeAanvraag(procesID);
    LogDebugFmt("TmodData.SubjectHeeftLopendProces(SubjectID: %d; ProdukttypeNr: %d): %s",
                {SubjectID, ProdukttypeNr, BoolToTrueFalse(result)});
    return result;
}

// Counts each edge once, even when several states of the subject refer to it, because the states
// are matched through an IN subquery; only edges with a start step are counted.
int TmodData::CountRunningProces(int SubjectID) {
    return Db().CountRecordFmt(
        "SELECT COUNT(edgeid) FROM edge WHERE startstepnr IS NOT NULL AND edgeid IN (SELECT edgenr FROM state WHERE "
        "entity = %d)",
        {SubjectID});
}

// Moves the process, its running case and the subject's owner to the given user.
void TmodData::UpdateGebruikerOnProces(int ProcesID, int GebruikerID, bool DoCommit) {
    Db().ExecuteSQLStatementFmt("UPDATE PROCES SET GEBRUIKERNR=%d WHERE PROCESID=%d", {GebruikerID, ProcesID});
    // A zaak id of 0 or less means there is no running case, so only the process and the subject
    // change.
    const int zaakID = GetLopendZaakID(ProcesID);
    if (zaakID > 0) Db().ExecuteSQLStatementFmt("UPDATE ZAAK SET GEBRUIKERNR=%d WHERE ZAAKID=%d", {GebruikerID, zaakID});
    // The owner is stored as the user's name rather than the id, and the subject is found through
    // the process row.
    Db().ExecuteSQLStatementFmt(
        "UPDATE SUBJECT SET EIGENAAR='%s' WHERE SUBJECTID IN (SELECT SUBJECTNR FROM PROCES WHERE PROCESID = %d)",
        {SQLQuote(GetGebruikerNaam(GebruikerID)), ProcesID});
    // Without DoCommit, the three updates stay in the open transaction.
    if (DoCommit) Db().CommitRetaining();
}

// Each process is committed on its own, so a failure part way through leaves the earlier processes
// already moved.
void TmodData::UpdateGebruikerOnSubject(int NewGebruikerID, int SubjectID) {
    TIntegerList processen;
    GetProcesses(SubjectID, processen);
    for (const int procesID : processen) UpdateGebruikerOnProces(procesID, NewGebruikerID, true);
}

// Joins the descriptions of the state lists that the states of the subject's processes of this
// type refer to, through their edges. Null descriptions are skipped. Example: rows (7,"B") and
// (3,"A") give "A, B"; no rows give "".
std::string TmodData::GetStatus(int SubjectID, int ProduktTypeNr) {
    LogDebug("TmodData.GetStatus(" + IntToStr(SubjectID) + "," + IntToStr(ProduktTypeNr) + ");");
    std::vector<std::pair<int, std::string>> lists;
    {
        auto q = Db().OpenQueryFmt(
            "SELECT * FROM STATELIST WHERE STATELISTID IN (SELECT STATELISTNR FROM EDGESTATELIST WHERE EDGENR IN "
            "(SELECT EDGENR FROM STATE WHERE PROCESNR IN ( SELECT PROCESID FROM PROCES WHERE subjectnr=%d AND "
            "PRODUKTTYPENR=%d)))",
            {SubjectID, ProduktTypeNr});
        for (; !q->Eof(); q->Next()) {
            const TField& d = q->FieldByName("DESCRIPTION");
            if (!d.IsNull()) lists.emplace_back(q->FieldByName("STATELISTID").AsInteger(), d.AsString());
        }
    }
    // No ORDER BY: by state list, so every backend joins them alike.
    std::stable_sort(lists.begin(), lists.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string result;
    for (const auto& [id, description] : lists) result += ", " + description;
    // Removes the separator in front of the first description.
    if (result.size() > 2) result.erase(0, 2);
    return result;
}

std::string TmodData::GetStepCode(int StepID) {
    return Db().GetTextFmt("SELECT CODE FROM STEP WHERE STEPID=%d", {StepID});
}

std::string TmodData::GetStepBeschrijving(int StepID) {
    return Db().GetTextFmt("SELECT DESCRIPTION FROM STEP WHERE STEPID=%d", {StepID});
}
