// Process control: reset, restart, inspection dates, signals and state-list
// queries, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CompanyFixture.h"
#include "QVIntlist.h"
#include "SessionTestDb.h"
#include "dmHistory.h"
#include "dmProcesControl.h"
#include "qvdblib.h"

using namespace companyfixture;

namespace {

// Fixture for the process-control tests; it is run once per backend. Its helpers insert a complete
// running process and read back where that process stands.
class ProcesControlTest : public SessionDbTest {
protected:
    TmodProcesControl& Pc() { return *modProcesControl; }

    // Company subject 1000 with process P of type T standing on Edge, and a
    // running case of it.
    void AddProces(int P, int T, int Edge, int Groep = 0, int IsCopy = 0, int S = 1000) {
        // The process, case, state and signal rows all use P as their key, so each row is found by
        // the same number. The request date and reason are filled so that a clearing reset has
        // something to clear.
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, ISCOPY, ZAAKNR, "
                        "AANVRAAGDATUM, REDENAANVRAAG) VALUES (%d, %d, %d, %d, %d, %d, %s, 'nieuw')",
                        P, S, T, Groep, IsCopy, P, Dt("2024/01/01:00:00")));
        FDb.Exec(Format("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (%d, %d, %d, %d)", P, S, P, T));
        // Each process gets exactly one state row on Edge, with ENTITY set to the subject S.
        FDb.Exec(Format("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (%d, %d, %d, %d)", P, P, Edge, S));
        // One stored signal 'terras' per process lets the tests see whether a reset removes the
        // SIGNAL rows.
        FDb.Exec(Format("INSERT INTO SIGNAL (SIGNALID, PROCESNR, CODE) VALUES (%d, %d, 'terras')", P, P));
    }
    // Returns the edges of all of P's states, sorted ascending, so that comparisons with expected
    // vectors do not depend on insertion order.
    std::vector<int> Edges(int P) {
        TIntegerList l;
        FDb.Db().GetIntegerListFmt("SELECT EDGENR FROM STATE WHERE PROCESNR = %d ORDER BY EDGENR", {P}, l);
        return {l.begin(), l.end()};
    }
    // Days from now to the deadline of the process's first state.
    double DeadlineDays(int P) {
        // Returns -1 when there is no state or its deadline is NULL, which keeps it apart from a
        // real difference. With several states only the first row read counts.
        auto q = FDb.Db().OpenQueryFmt("SELECT DEADLINE FROM STATE WHERE PROCESNR = %d", {P});
        // Eof is checked first so Fields(0) is never read from an empty result. A TDateTime
        // difference is a count of days, fractions included.
        return q->Eof() || q->Fields(0).IsNull() ? -1 : q->Fields(0).AsDateTime() - Now();
    }
};

// Each row gives the flags passed to ResetProces and what must follow. ClearData alone decides
// whether signals, the reason and the request date are cleared.
TEST_P(ProcesControlTest, ResetFlagsDecideStatesCaseAndRestore) {
    // States is the sorted edge list after the reset. CaseKept means case 1000 still exists.
    // Restored means the two terras rows are back and no GES_BEDRIJF row is left for the company.
    const struct {
        const char* Name;
        int Edge;  // where the process stands
        bool ClearData, IsRestart, ProcesDone;
        std::vector<int> States;
        bool CaseKept;
        bool Restored;
    } cases[] = {
        {"plain reset", 2, false, false, false, {1, 60}, false, false},
        {"done", 2, false, false, true, {1, 60}, true, false},
        {"restart on an intermediate edge", 62, false, true, false, {60}, true, false},
        {"restart without a former edge", -1, false, true, false, {1, 60}, true, false},
        {"clear data of the last running process", 62, true, false, false, {1, 60}, false, true},
    };
    // Each case builds the company afresh and ends with a rollback, so no case sees rows from an
    // earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AddFullCompany(FDb);
        AddProces(1000, 1, c.Edge);
        // Edge -1 marks a process that stands nowhere: its only state is deleted, so a restart
        // finds no former edge.
        if (c.Edge < 0) FDb.Exec("DELETE FROM STATE WHERE PROCESNR = 1000");
        bool isIn = false;
        // The company is snapshotted while it still has its terras rows. Deleting those rows next
        // lets the test spot a restore, because exactly two terras rows come back. The isIn output
        // is not checked.
        modHistory->MakeTempHistory(1000, 1, isIn, false);
        FDb.Exec("DELETE FROM TERRAS WHERE BEDRIJFNR = 1000");

        // Arguments: subject 1000, process 1000, then false, ClearData, IsRestart, ProcesDone and
        // false in that order.
        Pc().ResetProces(1000, 1000, false, c.ClearData, c.IsRestart, c.ProcesDone, false);
        EXPECT_EQ(Edges(1000), c.States);
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE ZAAKID = 1000") == 1, c.CaseKept);
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM TERRAS WHERE BEDRIJFNR = 1000") == 2, c.Restored);
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF WHERE BEDRIJFNR = 1000") == 0, c.Restored);
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM SIGNAL WHERE PROCESNR = 1000") == 0, c.ClearData);
        EXPECT_EQ(FDb.Db().GetText("SELECT REDENAANVRAAG FROM PROCES WHERE PROCESID = 1000") == "", c.ClearData);
        // A clearing reset is expected to move the request date into AANVRAAGDATUMOUD and leave
        // AANVRAAGDATUM NULL.
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE PROCESID = 1000 AND AANVRAAGDATUM IS NULL AND "
                            "AANVRAAGDATUMOUD IS NOT NULL") == 1,
                  c.ClearData);
        // The company's deadline: its next inspection is not set, so the subject's step deadline.
        EXPECT_NEAR(DeadlineDays(1000), EncodeDate(2031, 1, 2) - Now(), 1.0 / 1440);
        // RollbackRetaining discards the case's rows but keeps the transaction open for the next
        // case.
        FDb.Db().RollbackRetaining();
    }
}

// Clearing process 1000 while process 1001 runs must leave the snapshot current (HUIDIG = 1) and
// leave 1001's edge 67 untouched.
TEST_P(ProcesControlTest, ResetKeepsTheSnapshotWhileAnotherProcessRuns) {
    AddFullCompany(FDb);
    AddProces(1000, 1, 62);
    AddProces(1001, 3, 67);  // running elsewhere in the workflow
    bool isIn = false;
    modHistory->MakeTempHistory(1000, 1, isIn, false);
    Pc().ResetProces(1000, 1000, false, true, false, false, false);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF WHERE BEDRIJFNR = 1000 AND HUIDIG = 1"), 1);
    EXPECT_EQ(Edges(1001), std::vector<int>{67});
}

// Process 1001 is a copy (ISCOPY = 1) and 1002 a group process (GROEPNR = 1). A reset without
// clearing keeps all three and puts 1001 on edges 1 and 60. Clearing each one then leaves only
// process 1000 and its case, so the counts go from 3 to 1.
TEST_P(ProcesControlTest, ResetDeletesCopiesAndGroupProcessesWhenClearing) {
    AddCompany(FDb, 1000, 1000);
    AddProces(1000, 1, 2);
    AddProces(1001, 1, 2, 0, 1);  // a copy
    AddProces(1002, 1, 2, 1);     // a group process
    Pc().ResetProces(1000, 1001, false, false, false, false, false);  // not clearing: reset
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 1000"), 3);
    EXPECT_EQ(Edges(1001), (std::vector<int>{1, 60}));
    Pc().ResetProces(1000, 1001, false, true, false, false, false);
    Pc().ResetProces(1000, 1002, false, true, false, false, false);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 1000"), 1);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000"), 1);
}

// A process on an edge of a workflow without a start edge: a restart would
// put it on edge -1, running while standing nowhere. It is refused instead,
// before anything is written.
TEST_P(ProcesControlTest, RestartWithoutAStartEdgeIsRefused) {
    AddCompany(FDb, 1000, 1000);
    // The workflow 'zonder_start' has two steps joined by edge 1000 for product type 1, and no
    // start edge.
    FDb.Exec("INSERT INTO STEP (STEPID, WORKFLOW, CODE) VALUES (1000, 'zonder_start', 'zs_1')");
    FDb.Exec("INSERT INTO STEP (STEPID, WORKFLOW, CODE) VALUES (1001, 'zonder_start', 'zs_2')");
    FDb.Exec("INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, PROCESTYPENR, CODE) VALUES (1000, 1000, 1001, 1, "
             "'zs_1-2')");
    AddProces(1000, 1, 1000);
    // Committing here makes each rollback below return to a process standing on edge 1000.
    FDb.Db().CommitRetaining();
    // Both entry points must refuse with the same message: a reset with the restart flag, and a
    // restart without a code.
    const std::function<void()> restarts[] = {
        [&] { Pc().ResetProces(1000, 1000, false, false, true, false, true); },
        [&] { Pc().RestartProces(1000, 1000, Now(), "", true); },
    };
    for (const auto& restart : restarts) {
        try {
            restart();
            // This line is reached only if the restart did not throw.
            ADD_FAILURE() << "restarted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "internal database error; no start edge for edge 1000");
        }
        // After the rollback the process must still stand on edge 1000 with its case, and no
        // flag-history row may exist.
        FDb.Db().RollbackRetaining();
        EXPECT_EQ(Edges(1000), std::vector<int>{1000});
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE ZAAKID = 1000"), 1);
        EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM VLAGHISTORIE WHERE PROCESNR = 1000"), 0);
    }
}

TEST_P(ProcesControlTest, DeadlinesOfNewStates) {
    AddPersonSubject(FDb, 1100, 1100);
    // Person subject 1100 has no company row, and its process of type 3 stands on edge 67.
    AddProces(1100, 3, 67, 0, 0, 1100);
    Pc().ResetProces(1100, 1100, false, false, false, false, false);
    EXPECT_EQ(Edges(1100), std::vector<int>{66});  // the switched-off start edge is no start edge
    // The expected deadline is 3652 days from now.
    EXPECT_NEAR(DeadlineDays(1100), 3652, 1.0 / 1440);

    AddCompany(FDb, 1000, 1000);
    // Once the company has a next inspection date, the new state's deadline must equal that date.
    FDb.Exec("UPDATE BEDRIJF SET HERCONTROLEDD = " + Dt("2030/06/01:00:00") + " WHERE BEDRIJFID = 1000");
    AddProces(1000, 3, 67);
    // The last flag is true here, and the rollback below still leaves edge 66 in place.
    Pc().ResetProces(1000, 1000, false, false, false, false, true);
    EXPECT_NEAR(DeadlineDays(1000), EncodeDate(2030, 6, 1) - Now(), 1.0 / 1440);
    FDb.Db().RollbackRetaining();  // committed
    EXPECT_EQ(Edges(1000), std::vector<int>{66});
}

TEST_P(ProcesControlTest, RestartOnACode) {
    AddCompany(FDb, 1000, 1000);
    AddProces(1000, 1, 1);
    // This commit fixes the baseline: the process stands on edge 1 and each rollback returns to
    // it.
    FDb.Db().CommitRetaining();
    // User 3 becomes the current user; its name appears in the flag-history text checked below.
    modDataParent->SetGebruikernummer(3);
    // An unknown code and a code shared by two edges both raise the same "not unique" message. The
    // two edges are inserted on every pass because the rollback at the end of each pass removes
    // them.
    for (const char* code : {"bestaat_niet", "edge_dup"}) {
        FDb.Exec("INSERT INTO EDGE (EDGEID, CODE) VALUES (1000, 'edge_dup')");
        FDb.Exec("INSERT INTO EDGE (EDGEID, CODE) VALUES (1001, 'edge_dup')");
        try {
            Pc().RestartProces(1000, 1000, Now(), code, true);
            FAIL() << code;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Format("internal database error; code %s not unique", code));
        }
        // A refused restart must leave the process on edge 1.
        EXPECT_EQ(Edges(1000), std::vector<int>{1});  // nothing changed
        FDb.Db().RollbackRetaining();
    }

    // The start time passed in becomes the deadline of the new state, checked within 1e-6 days.
    const TDateTime start = EncodeDateTime(2024, 5, 6, 7, 8, 0, 0);
    // The code 'iadr1_0-1a' puts the process on edge 61, with EDGECONDITION and LASTRESULT both
    // set to "ok".
    Pc().RestartProces(1000, 1000, start, "iadr1_0-1a", true);
    EXPECT_EQ(Edges(1000), std::vector<int>{61});
    {
        auto q = FDb.Db().OpenQuery("SELECT DEADLINE, EDGECONDITION, LASTRESULT FROM STATE WHERE PROCESNR = 1000");
        EXPECT_NEAR(q->Fields(0).AsDateTime(), start, 1e-6);
        EXPECT_EQ(q->Fields(1).AsString(), "ok");
        EXPECT_EQ(q->Fields(2).AsString(), "ok");
    }
    EXPECT_EQ(FDb.Db().GetText("SELECT BESCHRIJVING FROM VLAGHISTORIE WHERE PROCESNR = 1000"),
              "Proces is herstart (Piet Behandelaar)");
    FDb.Db().RollbackRetaining();  // with a code nothing was committed
    EXPECT_EQ(Edges(1000), std::vector<int>{1});

    // Without a code: a reset that keeps the data, committed when asked.
    FDb.Exec("UPDATE STATE SET EDGENR = 62 WHERE PROCESNR = 1000");
    Pc().RestartProces(1000, 1000, start, "", true);
    // With the commit flag true, the rollback keeps edge 60 and the one case row.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Edges(1000), std::vector<int>{60});
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000"), 1);
}

// The settings hold weeks, which become days from now. For example, 26 weeks gives 182 days, 10
// gives 70, and the 52-week default gives 364. The missing-setting, no-periodic and negative cases
// all give 3650.
TEST_P(ProcesControlTest, NextInspectionDate) {
    // These settings are stored without an area argument; the case comments show that area 2 has
    // none of them.
    FDb.SetInstelling("thv_commercieel", "26");
    FDb.SetInstelling("thg_alcoholvrij", "10");
    FDb.SetInstelling("thg_commercieel", "-3");
    AddCompany(FDb, 1000, 1000);
    const struct {
        int Vorm;
        int Hercontrole;
        bool Permit;
        int Gebied;
        double Days;
    } cases[] = {
        {1, 0, true, 1, 182},   // thv_commercieel 26 weeks
        {1, 0, true, 2, 3650},  // the setting is missing in area 2
        {1, 1, true, 1, 3650},  // no periodic inspection
        {5, 0, false, 1, 364},  // no setting for the form: 52 weeks
        {4, 0, true, 1, 70},    // alcohol-free with a permit: the same setting
        {1, 0, false, 1, 3650}, // a negative setting
    };
    // Each case rewrites the company's form and periodic flag and replaces its permit. It then
    // reads HERCONTROLEDD back as days from now, within one minute.
    for (const auto& c : cases) {
        FDb.Exec(Format("UPDATE BEDRIJF SET ONDERNEMINGSVORMNR = %d, HERCONTROLE = %d WHERE BEDRIJFID = 1000", c.Vorm,
                        c.Hercontrole));
        FDb.Exec("DELETE FROM VERGUNNING WHERE SUBJECTNR = 1000");
        // The permit is for product type 1 and carries an extension date.
        if (c.Permit)
            FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, VERLENINGDATUM) VALUES (1000, 1000, "
                     "1, " + Dt("2020/01/01:00:00") + ")");
        Pc().ZetNieuweControleDatum(1000, c.Gebied, 1);
        auto q = FDb.Db().OpenQuery("SELECT HERCONTROLEDD FROM BEDRIJF WHERE BEDRIJFID = 1000");
        EXPECT_NEAR(q->Fields(0).AsDateTime() - Now(), c.Days, 1.0 / 1440) << c.Vorm << " " << c.Gebied;
    }
    AddPersonSubject(FDb, 1100, 1100);
    // A subject without a company row must not throw.
    EXPECT_NO_THROW(Pc().ZetNieuweControleDatum(1100, 1, 1));  // no company: nothing
}

TEST_P(ProcesControlTest, Signals) {
    AddCompany(FDb, 1000, 1000);
    // Process 1000 exists as a PROCES row, so its signals go to the SIGNAL table rather than the
    // in-memory list.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 1000, 1, 0)");
    TmodProcesControl& pc = Pc();
    // Process -1: in memory, lower case, duplicates kept.
    pc.AddSignal(-1, "Terras");
    // Signals are stored lower-cased, so "TERRAS" becomes a second "terras" entry.
    pc.AddSignal(-1, "TERRAS");
    pc.AddSignal(-1, "Vergunning");
    EXPECT_EQ(pc.InteralSignals(), (std::vector<std::string>{"terras", "terras", "vergunning"}));
    EXPECT_TRUE(pc.IsValidSignal(-1, "TERRAS"));
    // Each remove takes out one matching entry, which is why "terras" is still valid after the
    // first call.
    pc.RemoveSignal(-1, "terras");
    EXPECT_TRUE(pc.IsValidSignal(-1, "terras"));  // added twice
    pc.RemoveSignal(-1, "Terras");
    EXPECT_FALSE(pc.IsValidSignal(-1, "terras"));
    // Removing a name that is absent changes nothing, so only "vergunning" is left.
    pc.RemoveSignal(-1, "niet daar");
    EXPECT_EQ(pc.InteralSignals().size(), 1u);

    // A real process: the table, with the in-memory list as a fallback.
    pc.AddSignal(1000, "Aanvraag_Via_FO");
    // A name containing a quote must be stored and later matched and removed like any other.
    pc.AddSignal(1000, "o'ver");
    EXPECT_EQ(FDb.Db().GetText("SELECT CODE FROM SIGNAL WHERE CODE LIKE 'aan%'"), "aanvraag_via_fo");
    EXPECT_TRUE(pc.IsValidSignal(1000, "AANVRAAG_VIA_FO"));
    EXPECT_TRUE(pc.IsValidSignal(1000, "O'VER"));
    // "vergunning" is not in the table for 1000; it is found through the in-memory list left over
    // from process -1.
    EXPECT_TRUE(pc.IsValidSignal(1000, "vergunning"));  // only in memory
    EXPECT_FALSE(pc.IsValidSignal(1000, "terras"));
    pc.RemoveSignal(1000, "O'ver");
    EXPECT_FALSE(pc.IsValidSignal(1000, "o'ver"));
    // "all_flags" removes every SIGNAL row of the process. The later call on -1 with different
    // case empties the in-memory list.
    pc.RemoveSignal(1000, "all_flags");
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM SIGNAL WHERE PROCESNR = 1000"), 0);
    pc.RemoveSignal(-1, "All_Flags");
    EXPECT_TRUE(pc.InteralSignals().empty());
}

TEST_P(ProcesControlTest, SettingsAndRunningApplications) {
    FDb.SetInstelling("edocs_koppeling", "JA");
    // "JA" is stored for the default area and "nee" for area 2. Only the first counts as a valid
    // setting in the checks below.
    FDb.SetInstelling("edocs_koppeling", "nee", 2);
    TmodProcesControl& pc = Pc();
    EXPECT_TRUE(pc.IsValidSetting("instelling.edocs_koppeling", 1));
    // The "instelling." prefix must be exactly lower case, while the setting name after it may be
    // in any case.
    EXPECT_TRUE(pc.IsValidSetting("instelling.EDOCS_KOPPELING", 1));  // the name is lower-cased
    EXPECT_FALSE(pc.IsValidSetting("instelling.edocs_koppeling", 2));
    EXPECT_FALSE(pc.IsValidSetting("instelling.edocs_koppeling", -1));  // no area -1
    EXPECT_FALSE(pc.IsValidSetting("edocs_koppeling", 1));
    EXPECT_FALSE(pc.IsValidSetting("Instelling.edocs_koppeling", 1));

    AddCompany(FDb, 1000, 1000);
    // A state on edge 60 counts as no running application and a state on edge 61 counts as one. A
    // process with no state (1002) gives false.
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1000, 1000, 60, 1000)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1001, 1001, 61, 1000)");
    EXPECT_FALSE(pc.HeeftLopendeAanvraag(1000));
    EXPECT_TRUE(pc.HeeftLopendeAanvraag(1001));
    EXPECT_FALSE(pc.HeeftLopendeAanvraag(1002));
}

TEST_P(ProcesControlTest, StateListQueriesRun) {
    AddCompany(FDb, 1000, 1000);
    // All states are deleted first, so the counts below come only from the three states inserted
    // here.
    FDb.Exec("DELETE FROM STATE");  // only the states below count
    // Processes 1000 and 1001 have product type 1 and 1002 has type 3. User 3 owns process 1000
    // and user 4 owns the other two.
    for (int p : {1000, 1001, 1002})
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, GEBRUIKERNR) VALUES (%d, 1000, "
                        "%d, 0, %d)",
                        p, p == 1002 ? 3 : 1, p == 1000 ? 3 : 4));
    // Only process 1000's state has a deadline, and that deadline lies far in the future.
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY, DEADLINE) VALUES (1000, 1000, 61, 1000, " +
             Dt("2099/01/01:00:00") + ")");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1001, 1001, 62, 1000)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1002, 1002, 67, 1000)");
    TmodProcesControl& pc = Pc();
    TmodDataParent& m = *modDataParent;
    // Runs the SQL with "order by statelistnr" appended and renders each row as
    // "statelistnr:count", taking column 1 first and column 0 second.
    const auto counts = [&](const std::string& sql) {
        std::vector<std::string> rows;
        auto q = FDb.Db().OpenQuery(sql + " order by statelistnr");
        for (; !q->Eof(); q->Next()) rows.push_back(q->Fields(1).AsString() + ":" + q->Fields(0).AsString());
        return rows;
    };
    // With argument 0 the deadline variant must produce exactly the same SQL as the plain one.
    EXPECT_EQ(pc.GetSQLStateListDeadline(0), pc.GetSQLStateList(0));
    EXPECT_EQ(counts(pc.GetSQLStateList(0)), (std::vector<std::string>{"60:1", "61:2"}));
    // For user 4 only state list 61 keeps both of its states.
    EXPECT_EQ(counts(pc.GetSQLStateList(4)), (std::vector<std::string>{"61:2"}));
    EXPECT_EQ(counts(pc.GetSQLStateListDeadline(3)), (std::vector<std::string>{"60:1"}));
    // User 4's states have no deadline, so the deadline query returns no rows for them.
    EXPECT_EQ(counts(pc.GetSQLStateListDeadline(4)), (std::vector<std::string>{}));  // no deadline ahead
    // While all companies are shown, the user argument no longer narrows the SQL.
    m.SetShowAllBedrijven(true);
    EXPECT_EQ(pc.GetSQLStateList(4), pc.GetSQLStateList(0));
    m.SetShowAllBedrijven(false);

    // Filtered on the product types shown: the condition names EDGE's column.
    m.SetFilterInStatusBak(true);
    m.SetFastFilter(3);
    EXPECT_EQ(pc.GetSQLStateList(0),
              "select COUNT(edgenr), statelistnr from edgestatelist where edgenr in (select edgenr from state) and "
              "edgenr in (select edgeid from edge where  PROCESTYPENR = 3) group by statelistnr");
    EXPECT_EQ(counts(pc.GetSQLStateList(0)), (std::vector<std::string>{"61:1"}));
    m.SetFastFilter(0);
    // With the fast filter off, the current product type 1 narrows user 4's list to one state.
    m.SetCurrentProduktType(TCurrentProduktTypes{1});
    EXPECT_EQ(counts(pc.GetSQLStateList(4)), (std::vector<std::string>{"61:1"}));
}

// Every TEST_P above runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, ProcesControlTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
