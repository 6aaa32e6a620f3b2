// Process signals and state-list queries.
#include <algorithm>

#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uKormDatabase.h"

using namespace dmdata;

// Keeps the signals of processes and builds the SQL that counts states per state list. Signals are
// stored lower case: for process -1 in the in-memory FSignalList, otherwise as SIGNAL rows.
// AddSignal, RemoveSignal and IsValidSignal all lower the argument first, so a lookup matches
// whatever case the caller used. IsValidSignal also accepts a signal held only in memory, even
// when a real process number is given. GetSQLStateList and GetSQLStateListDeadline each hand a
// per-user condition to StateListSQL, which may replace it and adds a product-type filter.
void TmodProcesControl::AddSignal(int Proces, const std::string& ASignal) {
    LogDebugFmt("Adding signal, proces %d, signal %s", {Proces, ASignal});
    const std::string signal = AnsiLowerCase(ASignal);
    if (Proces == -1) {
        FSignalList.push_back(signal);
        return;
    }
    Db().ExecuteSQLStatementFmt("INSERT INTO SIGNAL (SIGNALID, PROCESNR, CODE) VALUES (%s, %d, '%s')",
                                {GeneratorSQL("GEN_SIGNALID", 1, dtOracle), Proces, SQLQuote(signal)});
}

void TmodProcesControl::RemoveSignal(int Proces, const std::string& ASignal) {
    // The check is done upper case, so "all_flags" and "All_Flags" also clear everything; any
    // other text removes matching signals only.
    const bool all = AnsiUpperCase(ASignal) == "ALL_FLAGS";
    const std::string signal = AnsiLowerCase(ASignal);
    if (Proces == -1) {
        if (all) {
            FSignalList.clear();
        } else if (auto it = std::find(FSignalList.begin(), FSignalList.end(), signal); it != FSignalList.end()) {
            // Only the first equal entry is erased, so a signal added twice to the in-memory list
            // needs two removals.
            FSignalList.erase(it);
        }
        return;
    }
    // In the database every row with this code is deleted at once, unlike the in-memory list,
    // where one copy goes per call.
    if (all)
        Db().ExecuteSQLStatementFmt("DELETE FROM SIGNAL WHERE PROCESNR = %d", {Proces});
    else
        Db().ExecuteSQLStatementFmt("DELETE FROM SIGNAL WHERE PROCESNR = %d AND CODE = '%s'",
                                    {Proces, SQLQuote(signal)});
}

bool TmodProcesControl::IsValidSignal(int Proces, const std::string& ASignal) {
    const std::string signal = AnsiLowerCase(ASignal);
    const bool inMemory = std::find(FSignalList.begin(), FSignalList.end(), signal) != FSignalList.end();
    if (Proces == -1) return inMemory;
    if (Db().CountRecordFmt("select count(signalid) from signal where procesnr=%d and code='%s'",
                            {Proces, SQLQuote(signal)}) > 0)
        return true;
    // A database miss falls back to the in-memory list, so a signal added under -1 before the
    // process existed still counts for it.
    return inMemory;
}

bool TmodProcesControl::IsValidSetting(const std::string& ASetting, int GebiedNR) {
    static const std::string prefix = "instelling.";
    // The prefix check is case-sensitive, and anything without it gives false without a query.
    if (ASetting.compare(0, prefix.size(), prefix) != 0) return false;
    // Only the part after the prefix is lowered, e.g. "instelling.Foo" looks up NAAM 'foo'.
    const std::string naam = AnsiLowerCase(ASetting.substr(prefix.size()));
    const std::string waarde = Db().GetTextFmt(
        "SELECT WAARDE FROM GEBIEDINST WHERE GEBIEDNR = %d AND INSTELLINGNR IN (SELECT INSTELLINGID FROM "
        "INSTELLING WHERE NAAM='%s')",
        {GebiedNR, SQLQuote(naam)});
    // When no row is found the text is empty, hence false; "JA" counts too, since the comparison
    // ignores case.
    return AnsiSameText(waarde, "ja");
}

bool TmodProcesControl::HeeftLopendeAanvraag(int ProcesID) {
    LogDebugFmt("HeeftLopendeAanvraag(ProcesID: %d)", {ProcesID});
    // Counts state rows whose edge is not among the edges without a start step; a single such row
    // is enough.
    const bool result = Db().CountRecordFmt(
                            "select count(stateid) from state where procesnr = %d and edgenr not in (select "
                            "edgeid from edge where startstepnr is null)",
                            {ProcesID}) > 0;
    LogDebugFmt("HeeftLopendeAanvraag(ProcesID: %d): %s", {ProcesID, BoolToTrueFalse(result)});
    return result;
}

// UserPart is a condition that starts with "edgenr in" and ends in a space, so the optional "and
// ..." and the group by can follow it directly.
std::string TmodProcesControl::StateListSQL(const std::string& UserPart, int GebruikerID) {
    TmodDataParent& parent = *modDataParent;
    std::string sql = "select COUNT(edgenr), statelistnr from edgestatelist where ";
    if (GebruikerID == 0 || parent.ShowAllBedrijven())
        sql += "edgenr in (select edgenr from state) ";
    else
        sql += UserPart;
    if (parent.FilterInStatusBak()) {
        // SQLStringProduktType writes the column in lower case: replaced
        // ignoring case, or the condition names a column EDGE lacks.
        sql += Format("and edgenr in (select edgeid from edge where %s) ",
                      StringReplace(parent.SQLStringProduktType(), "PRODUKTTYPENR", "PROCESTYPENR", true));
    }
    // One row per state list, with the number of its edgestatelist rows that pass the conditions.
    return sql + "group by statelistnr";
}

std::string TmodProcesControl::GetSQLStateList(int GebruikerID) {
    return StateListSQL(
        Format("edgenr in (select edgenr from state where PROCESNR IN (SELECT PROCESID FROM PROCES WHERE "
               "GEBRUIKERNR=%d)) ",
               GebruikerID),
        GebruikerID);
}

std::string TmodProcesControl::GetSQLStateListDeadline(int GebruikerID) {
    // Only states whose deadline is now or later count; Now() is taken when the SQL is built, not
    // when it runs.
    return StateListSQL(
        Format("edgenr in (select edgenr from state where deadline >= %s AND PROCESNR IN (SELECT PROCESID "
               "FROM PROCES WHERE GEBRUIKERNR=%d)) ",
               DateTimeToSQL(dtOracle, Now()), GebruikerID),
        GebruikerID);
}
