// Users, rights and workflow lookups, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "QVIntlist.h"
#include "SessionTestDb.h"

namespace {

// Each UsersTest case runs once per backend, through the instantiation at the end of the file,
// against the seeded session database; AddProcesses adds rows only for the tests that call it.
class UsersTest : public SessionDbTest {
protected:
    // Process 1000 stands on edge 2 (horeca), 1001 on edge 11 (evenementen),
    // 1002 has no state.
    void AddProcesses() {
        // The subject goes in before the processes because each process row points to subject 1000
        // through SUBJECTNR.
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
        // All three processes share subject, product type 1 and group 0, so only their STATE rows,
        // or the lack of one, tell them apart.
        for (int p : {1000, 1001, 1002})
            FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (%d, 1000, 1, 0)", p));
        // The state key equals its process id; 1002 gets no row, and the "no state" cases depend
        // on that.
        FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1000, 1000, 2, 1000)");
        FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1001, 1001, 11, 1000)");
    }
};

// Expects user 1 named Front Office first, user 2 named Korm Service once user 1 is gone, and an
// EAssertionFailed once neither exists.
TEST_P(UsersTest, GebruikerExterneBronFrontofficeFirstThenKormservice) {
    TmodDataParent& m = *modDataParent;
    std::string naam;
    EXPECT_EQ(m.GetGebruikerExterneBron(naam), 1);
    EXPECT_EQ(naam, "Front Office");

    // With the login name in different case, id 1 is still found, so this match does not depend on
    // case.
    FDb.Exec("UPDATE GEBRUIKER SET INLOGNAAM = 'FrontOffice' WHERE GEBRUIKERID = 1");  // any case
    EXPECT_EQ(m.GetGebruikerExterneBron(naam), 1);

    FDb.Exec("DELETE FROM GEBRUIKER WHERE GEBRUIKERID = 1");
    EXPECT_EQ(m.GetGebruikerExterneBron(naam), 2);
    EXPECT_EQ(naam, "Korm Service");

    FDb.Exec("DELETE FROM GEBRUIKER WHERE GEBRUIKERID = 2");
    // A sentinel value lets the test check that a failed lookup leaves the out-parameter
    // untouched.
    naam = "unchanged";
    try {
        m.GetGebruikerExterneBron(naam);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().starts_with("Gebruiker service niet bekend. (dmDataParent")) << e.Message();
    }
    EXPECT_EQ(naam, "unchanged");
}

TEST_P(UsersTest, UserLookupsAndTheirDefaults) {
    TmodDataParent& m = *modDataParent;
    // The two login lookups differ on a miss: GetGebruikerIDByInlogNaam gives -1, GetInlogNaamID
    // gives 0; "PIET" and "Piet" both find user 3.
    EXPECT_EQ(m.GetGebruikerIDByInlogNaam("PIET"), 3);
    EXPECT_EQ(m.GetGebruikerIDByInlogNaam("niemand"), -1);
    EXPECT_EQ(m.GetInlogNaamID("Piet"), 3);
    EXPECT_EQ(m.GetInlogNaamID("niemand"), 0);
    EXPECT_EQ(m.GetGebruikerNaam(3), "Piet Behandelaar");
    EXPECT_EQ(m.GetGebruikerNaam(99), "");
    EXPECT_EQ(m.GetGebruikerInlognaam(4), "jansen");
    EXPECT_EQ(m.GetInlogNaam(4), "jansen");
    EXPECT_EQ(m.GetAfdelingNaam(2), "Politie");
    EXPECT_EQ(m.GetAfdelingNaam(9), "");

    // Case 1001 has no GEBRUIKERNR, so its lookup must give an empty name, the same as the missing
    // case 9999.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, GEBRUIKERNR) VALUES (1000, 1, 3)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR) VALUES (1001, 1)");
    EXPECT_EQ(m.GetGebruikerNaamByZaak(1000), "Piet Behandelaar");
    EXPECT_EQ(m.GetGebruikerNaamByZaak(1001), "");
    EXPECT_EQ(m.GetGebruikerNaamByZaak(9999), "");

    m.SetGebruikernummer(3);
    EXPECT_EQ(m.GetCurrentGebruikerNaam(), "Piet Behandelaar");
    // Builds a 68-character name with an apostrophe; SQLQuote keeps the UPDATE literal valid.
    const std::string longName = "O'Brien " + std::string(60, 'x');
    FDb.Exec("UPDATE GEBRUIKER SET NAAM = '" + SQLQuote(longName) + "' WHERE GEBRUIKERID = 3");
    // Cut to 50 characters, then quoted: never a lone quote at the end.
    EXPECT_EQ(m.GetCurrentDBGebruikerNaam(), "O''Brien " + std::string(42, 'x'));
}

// Per the asserts, GebruikerHasCode gives 1, 0 or -1, with -1 for any code the current user has no
// row for.
TEST_P(UsersTest, RightsCodesIgnoreCase) {
    TmodDataParent& m = *modDataParent;
    m.SetGebruikernummer(3);
    EXPECT_EQ(m.GebruikerHasCode("bt21"), 1);  // stored as BT21
    EXPECT_EQ(m.GebruikerHasCode("BT27"), 1);
    EXPECT_EQ(m.GebruikerHasCode("Pt13"), 0);
    EXPECT_EQ(m.GebruikerHasCode("xx99"), -1);
    // A code that looks like SQL must give -1 like any other unknown code, so the text is matched
    // as a value and not run as SQL.
    EXPECT_EQ(m.GebruikerHasCode("x' or '1'='1"), -1);
    // A non-ASCII code checks that ignoring case also covers accented letters: "étage" must match
    // 'ÉTAGE'.
    FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (3, 'ÉTAGE', 1)");
    EXPECT_EQ(m.GebruikerHasCode("étage"), 1);
    // User 0 has no rights rows, so every code gives -1.
    m.SetGebruikernummer(0);
    EXPECT_EQ(m.GebruikerHasCode("bt21"), -1);
    // Each module reads its own copy of the user.
    EXPECT_EQ(modData->GebruikerHasCode("bt21"), -1);
    // Setting the user on modData changes only modData; modDataParent keeps user 0.
    modData->SetGebruikernummer(3);
    EXPECT_EQ(modData->GebruikerHasCode("bt21"), 1);

    // Seed role pairs: (1, 5) is present, (1, 7) is not, and first argument 9 matches nothing.
    EXPECT_TRUE(m.HasRole(1, 5));
    EXPECT_FALSE(m.HasRole(1, 7));
    EXPECT_FALSE(m.HasRole(9, 5));
}

TEST_P(UsersTest, MagDatProces) {
    AddProcesses();
    TmodDataParent& m = *modDataParent;
    // Before is the value both out flags hold before the call, so each case shows whether
    // MagDatProces overwrote them or left them.
    struct Case {
        int User, Proces;
        bool Before, Doen, Zien;
    } cases[] = {
        {3, 1000, false, true, true},   // horeca: status 1
        {3, 1001, false, false, true},  // evenementen: status 0
        {4, 1000, true, false, false},  // no row for the workflow
        {3, 1002, true, true, true},    // no state: both left as they were
        {3, 1002, false, false, false},
        {3, 9999, true, true, true},
    };
    for (const auto& c : cases) {
        m.SetGebruikernummer(c.User);
        // Both flags start at Before; for process 1002 and 9999 the expected values equal Before,
        // whether it is true or false.
        bool doen = c.Before, zien = c.Before;
        m.MagDatProces(c.Proces, doen, zien);
        EXPECT_EQ(doen, c.Doen) << c.User << "/" << c.Proces;
        EXPECT_EQ(zien, c.Zien) << c.User << "/" << c.Proces;
    }
}

TEST_P(UsersTest, Subinstellingen) {
    TmodDataParent& m = *modDataParent;
    // Sorting makes the checks independent of the order in which GetSubinstellingen adds ids.
    const auto sorted = [](const TIntegerList& l) {
        std::vector<int> v(l.begin(), l.end());
        std::sort(v.begin(), v.end());
        return v;
    };
    TIntegerList list;
    // The 77 already in the list is gone after the call with third argument true, so that call
    // clears the list first.
    list.Add(77);
    m.GetSubinstellingen(1, list, true, false);
    EXPECT_EQ(sorted(list), (std::vector<int>{10, 11, 12, 13, 20, 21}));
    // On the same root, fourth argument true gives {1, 2} in place of {10, 11, 12, 13, 20, 21}.
    m.GetSubinstellingen(1, list, true, true);
    EXPECT_EQ(sorted(list), (std::vector<int>{1, 2}));
    // With third argument false the 1 and 2 stay and area 2's ids 10 to 13 are appended.
    m.GetSubinstellingen(2, list, false, false);  // adds to what is there
    EXPECT_EQ(sorted(list), (std::vector<int>{1, 2, 10, 11, 12, 13}));

    // A cycle in the tree stops instead of recursing for ever.
    FDb.Exec("UPDATE INSTELLING SET PAPAID = 2 WHERE INSTELLINGID = 1");
    // After the update, 1 and 2 are each other's PAPAID; the call must still return and give the
    // same {1, 2}.
    m.GetSubinstellingen(1, list, true, true);
    EXPECT_EQ(sorted(list), (std::vector<int>{1, 2}));
    m.GetSubinstellingen(2, list, true, false);
    EXPECT_EQ(sorted(list), (std::vector<int>{10, 11, 12, 13, 20, 21}));
}

TEST_P(UsersTest, WorkflowLookups) {
    AddProcesses();
    TmodDataParent& m = *modDataParent;
    EXPECT_EQ(m.GetEdgeByProcesID(1000), 2);
    try {
        // Process 1002 has no STATE row, so the lookup raises an Exception whose message names the
        // process id.
        m.GetEdgeByProcesID(1002);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Proces met id 1002 niet gevonden in state");
    }
    // A known edge gives its workflow's start edge; an unknown edge such as 9999 comes back
    // unchanged.
    EXPECT_EQ(m.GetStartEdgeID(1), 1);  // a start edge is its own start
    EXPECT_EQ(m.GetStartEdgeID(3), 1);
    EXPECT_EQ(m.GetStartEdgeID(11), 10);  // a switched-off start edge counts too
    EXPECT_EQ(m.GetStartEdgeID(9999), 9999);
    EXPECT_EQ(m.GetStartEdgeIDByProcesID(1001), 10);
    // Step 1000 and edge 1000 form workflow 'leeg' with no start edge, so GetStartEdgeID gives -1
    // for it, not its own id.
    FDb.Exec("INSERT INTO STEP (STEPID, WORKFLOW, CODE) VALUES (1000, 'leeg', 'x')");
    FDb.Exec("INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, CODE) VALUES (1000, 1000, 1000, 'edge_x')");
    EXPECT_EQ(m.GetStartEdgeID(1000), -1);  // a workflow without a start edge

    EXPECT_EQ(m.GetWorkflowByEdgeID(2), "horeca");
    // Edge 1 has no start step, so its workflow is taken from its end step.
    EXPECT_EQ(m.GetWorkflowByEdgeID(1), "horeca");  // no start step: the end step
    EXPECT_EQ(m.GetWorkflowByEdgeID(10), "evenementen");
    try {
        m.GetWorkflowByEdgeID(9999);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Edge met id 9999 niet gevonden");
    }
    try {
        // Step lookups fail the same way as edge lookups, with the step id in the message.
        m.GetWorkflowByStepID(99);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Step met id 99 niet gevonden");
    }
}

TEST_P(UsersTest, MaxBehandeltijd) {
    TmodDataParent& m = *modDataParent;
    // Each case gives edge code, area and expected maximum time; for edge_ex1_0, area -1 gives the
    // same 6 as area 1, while area 2 gives 10.
    struct Case {
        const char* EdgeCode;
        int Gebied, Expected;
    } cases[] = {
        {"edge_ex1_0", 1, 6},       {"edge_ex1_0", 2, 10},       {"edge_ex1_0", -1, 6},
        {"edge_apv_kap_1", 1, 4},   {"edge_apv_zzz_1", 1, 8},    {"edge_dh1_0", 1, 8},
        {"edge_ev1_0", 1, 12},      {"edge_bz5_0", 1, 3},        {"edge_bz1_0", 1, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.GetMaxBehandeltijd(c.EdgeCode, c.Gebied), c.Expected) << c.EdgeCode << " " << c.Gebied;
    // Not an integer, or not set for the area: the settings assertion.
    EXPECT_THROW(m.GetMaxBehandeltijd("edge_apv_kap_1", 2), EAssertionFailed);
    EXPECT_THROW(m.GetMaxBehandeltijd("edge_vt1_0", 1), EAssertionFailed);
    EXPECT_THROW(m.GetMaxBehandeltijd("edge_zz1_0", 1), EAssertionFailed);
}

TEST_P(UsersTest, SaveActionIntoHistoryWithoutCommit) {
    TmodDataParent& m = *modDataParent;
    // Commits the seed first, so the rollback at the end undoes only the rows written here.
    FDb.Db().CommitRetaining();
    const TDateTime deadline = EncodeDateTime(2024, 5, 1, 9, 45, 0, 0);
    // Taken before the call; DATUM may lag by up to 2/1440 of a day (two minutes) for clock drift
    // between test and database.
    const TDateTime before = Now();
    // Description is 290 'a' + quote + 20 'b' = 311 characters and code is "code'" + 30 'c' = 35;
    // expected back are 300 (290 + 1 + 9) and 20 (5 + 15), so the cut counts the quote as one
    // character.
    m.SaveActionIntoHistory(1000, deadline, std::string(290, 'a') + "'" + std::string(20, 'b'), "code'" + std::string(30, 'c'));
    m.SaveActionIntoHistory(1000, deadline, "tweede", "c2");
    {
        // The scope closes the query before the rollback.
        auto q = FDb.Db().OpenQuery("select * from vlaghistorie where procesnr = 1000 order by vlaghistorieid");
        ASSERT_EQ(q->RecordCount(), 2);
        EXPECT_EQ(q->FieldByName("GEZET").AsInteger(), 1);
        EXPECT_EQ(q->FieldByName("CODE").AsString(), "code'" + std::string(15, 'c'));
        EXPECT_EQ(q->FieldByName("BESCHRIJVING").AsString(), std::string(290, 'a') + "'" + std::string(9, 'b'));
        // 1e-6 of a day is about 86 ms, enough to absorb rounding of stored timestamps.
        EXPECT_NEAR(q->FieldByName("DEADLINE").AsDateTime(), deadline, 1e-6);
        EXPECT_GT(q->FieldByName("DATUM").AsDateTime(), before - 2.0 / 1440);
        const int first = q->FieldByName("VLAGHISTORIEID").AsInteger();
        q->Next();
        EXPECT_NE(q->FieldByName("VLAGHISTORIEID").AsInteger(), first);
    }
    // The rows vanish on rollback, so SaveActionIntoHistory left the commit to the caller.
    FDb.Db().RollbackRetaining();  // the caller's transaction carries the work
    EXPECT_EQ(FDb.Count("select count(*) from vlaghistorie where procesnr = 1000"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
