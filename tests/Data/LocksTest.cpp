// Process locks and deleting processes and cases, on SQLite and on
// PostgreSQL; the lock race between two processes on PostgreSQL.
#include <gtest/gtest.h>

#include <map>

#include "DataTestTools.h"
#include "SessionTestDb.h"
#include "qvdblib.h"

namespace {

class LocksTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // Subject 1000 owns every process that AddProces creates. The name 'Café' puts a non-ASCII
        // text through each backend.
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
        // The tests expect a taken lock's LOCKED_BY to end in 003, which is this user number.
        modDataParent->SetGebruikernummer(3);  // Piet Behandelaar
    }
    // Clears any notifier a test installed, such as the ScriptedNotifier in
    // DebugModeWarnsBeforeDeleting, so it cannot reach the next test.
    void TearDown() override { SetDataNotifier(nullptr); }

    // A process of subject 1000 with the given lock columns (texts as SQL).
    void AddProces(int id, const std::string& lockedBy, const std::string& lockedTime) {
        // lockedBy and lockedTime are pasted in as SQL text. Pass "NULL" for an empty column, or a
        // literal from HoursAgo.
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, LOCKED_BY, LOCKED_TIME) "
                        "VALUES (%d, 1000, 1, 0, %s, %s)",
                        id, lockedBy, lockedTime));
    }
    // TDateTime counts days, so hours are divided by 24. A negative value gives a future time; for
    // example, HoursAgo(-2) is two hours ahead of Now().
    static std::string HoursAgo(double hours) { return DateTimeToSQL(dtOracle, Now() - hours / 24); }
    int LockedBy(int proces) {
        // Gives -99 when the process has no row, so for 9999 the before and after values both read
        // -99.
        return FDb.Db().GetIntegerFmt("select locked_by from proces where procesid = %d", {proces}, -99);
    }
};

// Each case is seeded with a lock state, then LockProces is tried on it. A free lock must be taken
// and stamped with this user. A refused lock must name its holder and leave the column as it was.
TEST_P(LocksTest, LockProcesTakesOnlyAFreeLock) {
    struct Case {
        int proces;
        std::string lockedBy, lockedTime;
        bool taken;
        const char* holder;  // AndereGebruiker when refused
    } cases[] = {
        {1000, "NULL", "NULL", true, ""},
        {1001, "-1", HoursAgo(1), true, ""},            // released
        {1002, "5004", HoursAgo(25), true, ""},         // older than one day
        {1003, "5004", "NULL", true, ""},
        {1004, "5004", HoursAgo(23), false, "Agent Jansen"},
        {1005, "7003", HoursAgo(1), false, "Piet Behandelaar"},  // an earlier lock of the same user
        {1006, "0", HoursAgo(-2), false, ""},                    // user 0, a time in the future
        {9999, "", "", false, ""},                                // no such process
    };
    // Process 9999 is never inserted, so it exercises the missing-row path.
    for (const Case& c : cases)
        if (c.proces != 9999) AddProces(c.proces, c.lockedBy, c.lockedTime);
    // Commits the seed before LockProces runs on it.
    FDb.Db().CommitRetaining();

    TmodDataParent& m = *modDataParent;
    for (const Case& c : cases) {
        const int before = LockedBy(c.proces);
        std::string andere = "?";
        EXPECT_EQ(m.LockProces(c.proces, andere), c.taken) << c.proces;
        if (c.taken) {
            const int token = LockedBy(c.proces);
            // A token is a prefix times 1000 plus the user number. For example, 5004 is prefix 5
            // with user 4. These checks require user 3 and a prefix in 1..9998.
            EXPECT_EQ(token % 1000, 3) << c.proces;
            EXPECT_GE(token / 1000, 1) << c.proces;
            EXPECT_LE(token / 1000, 9998) << c.proces;
            TDateTime lockedTime = 0;
            EXPECT_TRUE(m.ProcessIsLocked(c.proces, andere, lockedTime)) << c.proces;
            EXPECT_EQ(andere, "Piet Behandelaar");
            // The new LOCKED_TIME must lie within one hour of now.
            EXPECT_NEAR(lockedTime, Now(), 1.0 / 24) << c.proces;
        } else {
            EXPECT_EQ(andere, c.holder) << c.proces;
            // A refused attempt must not touch LOCKED_BY.
            EXPECT_EQ(LockedBy(c.proces), before) << c.proces;
        }
    }
}

// 4004 ends in user 4, which reads back as "Agent Jansen". A released lock (-1) and a missing row
// both report no holder.
TEST_P(LocksTest, ProcessIsLockedReadsTheHolder) {
    AddProces(1000, "4004", HoursAgo(2));
    AddProces(1001, "-1", HoursAgo(2));
    TmodDataParent& m = *modDataParent;
    std::string andere;
    TDateTime lockedTime = 1;
    EXPECT_TRUE(m.ProcessIsLocked(1000, andere, lockedTime));
    EXPECT_EQ(andere, "Agent Jansen");
    // One-minute tolerance around the seeded time, two hours ago.
    EXPECT_NEAR(lockedTime, Now() - 2.0 / 24, 1.0 / 24 / 60);
    EXPECT_FALSE(m.ProcessIsLocked(1001, andere, lockedTime));
    EXPECT_EQ(andere, "");
    EXPECT_FALSE(m.ProcessIsLocked(9999, andere, lockedTime));
    EXPECT_EQ(andere, "");
    EXPECT_EQ(lockedTime, 0);
}

// UnLockProces frees a lock only when this object took it and LOCKED_BY still holds the token it
// wrote.
TEST_P(LocksTest, UnLockProcesReleasesOnlyItsOwnLock) {
    AddProces(1000, "NULL", "NULL");
    AddProces(1001, "5004", HoursAgo(1));
    FDb.Db().CommitRetaining();
    TmodDataParent& m = *modDataParent;
    std::string andere;
    ASSERT_TRUE(m.LockProces(1000, andere));
    const int token = LockedBy(1000);

    // Another object (another program) holds no token for it.
    TmodDataParent other;
    other.SetGebruikernummer(3);
    other.UnLockProces(1000);
    EXPECT_EQ(LockedBy(1000), token);
    m.UnLockProces(1001);  // never locked by m
    EXPECT_EQ(LockedBy(1001), 5004);

    // Not committed: the caller's rollback keeps the lock.
    m.UnLockProces(1000);
    EXPECT_EQ(LockedBy(1000), -1);
    // Rolling back restores the token in the database, but m has already dropped it, so the next
    // unlock does nothing.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(LockedBy(1000), token);
    m.UnLockProces(1000);  // the token was forgotten
    EXPECT_EQ(LockedBy(1000), token);

    // After a lock expired and another holder took it, the old token frees nothing.
    ASSERT_TRUE(m.LockProces(1001, andere) == false);
    // Backdating to 30 hours makes the lock older than one day, so m may take it over.
    FDb.Exec("UPDATE PROCES SET LOCKED_TIME = " + HoursAgo(30) + " WHERE PROCESID = 1001");
    FDb.Db().CommitRetaining();
    ASSERT_TRUE(m.LockProces(1001, andere));
    // Stands in another holder's token. Unlocking with m's token must then leave 6004 alone.
    FDb.Exec("UPDATE PROCES SET LOCKED_BY = 6004 WHERE PROCESID = 1001");
    m.UnLockProces(1001);
    EXPECT_EQ(LockedBy(1001), 6004);
}

// Two programs, each with its own connection and user, lock the same free
// processes at the same moment, round after round: exactly one wins each
// round, and the loser names the winner.
TEST_P(LocksTest, TwoProcessesNeverBothHoldALock) {
    // The two instances need a shared server database, so every other backend skips.
    if (GetParam() != TestBackend::PostgreSQL) GTEST_SKIP() << "two instances share PostgreSQL";
    constexpr int rounds = 40;
    // One free process per round: 2000..2039.
    for (int r = 0; r < rounds; ++r) AddProces(2000 + r, "NULL", "NULL");
    FDb.Db().CommitRetaining();

    const int users[2] = {3, 4};
    int winsOf[2] = {0, 0};
    {
        TwoInstances instances([&](TKormDatabase&, int i, TwoInstances::Channel& c) {
            TmodDataParent m;
            m.SetGebruikernummer(users[i]);
            for (int r = 0; r < rounds && c.Next(); ++r) {
                std::string andere;
                const bool won = m.LockProces(2000 + r, andere);
                // Turns the holder name back into a user number: 3, 4, or -1 for any other text,
                // including "".
                const int named = andere == "Piet Behandelaar" ? 3 : andere == "Agent Jansen" ? 4 : -1;
                // The answer is {won, holder}. The winner reports holder 0.
                c.Answer(std::array<int, 2>{won ? 1 : 0, won ? 0 : named});
            }
        });
        for (int r = 0; r < rounds; ++r) {
            const auto answers = instances.Round<std::array<int, 2>>();
            // The won flags must sum to one, so both instances winning and neither winning both
            // fail.
            ASSERT_EQ(answers[0][0] + answers[1][0], 1) << "round " << r;
            const int winner = answers[0][0] == 1 ? 0 : 1;
            ++winsOf[winner];
            // The loser's named holder must be the winner's user number.
            EXPECT_EQ(answers[1 - winner][1], users[winner]) << "the loser names the winner, round " << r;
            // The stored token must end in the winner's user number.
            EXPECT_EQ(LockedBy(2000 + r) % 1000, users[winner]) << "round " << r;
        }
    }
    // Records how the wins split, such as "23/17", as a test property.
    RecordProperty("wins", Format("%d/%d", winsOf[0], winsOf[1]));
}

// ------------------------------------------------------------------ deleting

class DeleteZaakTest : public LocksTest {
protected:
    // Every table DeleteZaak clears, with the rows that name case 1000 and
    // the rows of case 1001 that must stay.
    void AddCaseRows() {
        // Case 1000 is reached both directly and through second columns: ZAAKNRSPOEDSLUITING,
        // TEGENZAAKNR, VERG_ZAAKNR, and the CONTROLENR of inspection 1000. Case 1001 has a row in
        // each table as a control.
        const char* rows[] = {
            "INSERT INTO ZAAK (ZAAKID, SUBJECTNR) VALUES (1000, 1000)",
            "INSERT INTO ZAAK (ZAAKID, SUBJECTNR) VALUES (1001, 1000)",
            "INSERT INTO CONTROLE (CONTROLEID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO CONTROLE (CONTROLEID, ZAAKNRSPOEDSLUITING) VALUES (1001, 1000)",
            "INSERT INTO CONTROLE (CONTROLEID, ZAAKNR) VALUES (1002, 1001)",
            "INSERT INTO BESTMAATREGELVOSK (CONTROLENR) VALUES (1000)",
            "INSERT INTO BESTMAATREGELVOSK (CONTROLENR) VALUES (1002)",
            "INSERT INTO OVERTREDING (OVERTREDINGID, CONTROLENR) VALUES (1000, 1000)",
            "INSERT INTO OVERTREDING (OVERTREDINGID, CONTROLENR) VALUES (1001, 1002)",
            "INSERT INTO BEZWAARBEROEP (BEZWAARBEROEPID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO BEZWAARBEROEP (BEZWAARBEROEPID, TEGENZAAKNR) VALUES (1001, 1000)",
            "INSERT INTO BEZWAARBEROEP (BEZWAARBEROEPID, ZAAKNR) VALUES (1002, 1001)",
            "INSERT INTO BIBOBPERS (BIBOBPERSID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO BIBOBPERS (BIBOBPERSID, ZAAKNR) VALUES (1001, 1001)",
            "INSERT INTO HOOFDEVENT (HOOFDEVENTID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO HOOFDEVENT (HOOFDEVENTID, ZAAKNR) VALUES (1001, 1001)",
            "INSERT INTO ADVIES (ZAAKNR) VALUES (1000)",
            "INSERT INTO ADVIES (ZAAKNR) VALUES (1001)",
            "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO AANHANGSEL (AANHANGSELID, VERG_ZAAKNR) VALUES (1001, 1000)",
            "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR) VALUES (1002, 1001)",
            "INSERT INTO LG_GEWEIGERD (ZAAKNR) VALUES (1000)",
            "INSERT INTO LG_GEWEIGERD (ZAAKNR) VALUES (1001)",
            "INSERT INTO GES_AANHANGSEL (GES_AANHANGSELID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO GES_AANHANGSEL (GES_AANHANGSELID, VERG_ZAAKNR) VALUES (1001, 1000)",
            "INSERT INTO GES_AANHANGSEL (GES_AANHANGSELID, ZAAKNR) VALUES (1002, 1001)",
            "INSERT INTO EVENEMENTLOC (ZAAKNR) VALUES (1000)",
            "INSERT INTO EVENEMENTLOC (ZAAKNR) VALUES (1001)",
            "INSERT INTO EVENEMENT (ZAAKNR) VALUES (1000)",
            "INSERT INTO EVENEMENT (ZAAKNR) VALUES (1001)",
            "INSERT INTO LEGES (LEGESID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO LEGES (LEGESID, ZAAKNR) VALUES (1001, 1001)",
            "INSERT INTO DAGENREGELING (DAGENREGELINGID, ZAAKNR) VALUES (1000, 1000)",
            "INSERT INTO DAGENREGELING (DAGENREGELINGID, ZAAKNR) VALUES (1001, 1001)",
            // documents, permits and exemptions of the case stay
            "INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, ZAAKNR) VALUES (1000, 1000, 1000)",
            "INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR) VALUES (1000, 1000, 1000)",
            "INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR) VALUES (1000, 1000, 1000)",
        };
        // Committed so that rollbacks inside a test return to this state.
        for (const char* row : rows) FDb.Exec(row);
        FDb.Db().CommitRetaining();
    }
    // Rows per table.
    std::map<std::string, int> Counts() {
        std::map<std::string, int> counts;
        // Every table that AddCaseRows fills, including document, vergunning and ontheffing, which
        // DeleteZaak must leave.
        for (const char* t : {"zaak", "controle", "bestmaatregelvosk", "overtreding", "bezwaarberoep", "bibobpers",
                              "hoofdevent", "advies", "aanhangsel", "lg_geweigerd", "ges_aanhangsel", "evenementloc",
                              "evenement", "leges", "dagenregeling", "document", "vergunning", "ontheffing"})
            counts[t] = FDb.Count(std::string("select count(*) from ") + t);
        return counts;
    }
};

TEST_P(DeleteZaakTest, DeletesOnlyItsOwnRows) {
    AddCaseRows();
    const auto before = Counts();
    // Exactly the rows that name case 1000 (or its inspection) go.
    auto remaining = before;
    // The expected deletions per table. Tables absent from this map keep their count. For example,
    // controle goes from 3 to 1, leaving only inspection 1002 of case 1001.
    for (const auto& [table, rows] : std::map<std::string, int>{
             {"zaak", 1}, {"controle", 2}, {"bestmaatregelvosk", 1}, {"overtreding", 1}, {"bezwaarberoep", 2},
             {"bibobpers", 1}, {"hoofdevent", 1}, {"advies", 1}, {"aanhangsel", 2}, {"lg_geweigerd", 1},
             {"ges_aanhangsel", 2}, {"evenementloc", 1}, {"evenement", 1}, {"leges", 1}, {"dagenregeling", 1}})
        remaining[table] -= rows;
    TmodDataParent& m = *modDataParent;

    // Ids 0 and -1 must delete nothing.
    m.DeleteZaak(0, true);
    m.DeleteZaak(-1, true);
    EXPECT_EQ(Counts(), before);

    m.DeleteZaak(1000, false);
    EXPECT_EQ(Counts(), remaining);
    EXPECT_EQ(FDb.Count("select count(*) from controle where controleid = 1002"), 1);
    FDb.Db().RollbackRetaining();  // no commit without DoCommit
    EXPECT_EQ(Counts(), before);

    // Passing true commits, so the deletion outlives the rollback.
    m.DeleteZaak(1000, true);
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Counts(), remaining);
}

TEST_P(DeleteZaakTest, DebugModeWarnsBeforeDeleting) {
    AddCaseRows();
    auto notifier = std::make_shared<ScriptedNotifier>();
    int zakenAtWarning = -1;
    // Counts case 1000 at the moment of the warning. A value of 1 shows the warning came before
    // the delete.
    notifier->OnNotify = [&] { zakenAtWarning = FDb.Count("select count(*) from zaak where zaakid = 1000"); };
    SetDataNotifier(notifier);
    TmodDataParent& m = *modDataParent;

    // Debug mode is off, so case 1001 is deleted without a message.
    m.DeleteZaak(1001, false);
    EXPECT_TRUE(notifier->Texts.empty());
    m.SetDebugMode(true);
    // Debug mode is on, but id 0 still gives no warning.
    m.DeleteZaak(0, false);
    EXPECT_TRUE(notifier->Texts.empty());
    m.DeleteZaak(1000, false);
    ASSERT_EQ(notifier->Texts.size(), 1u);
    EXPECT_EQ(notifier->Types[0], mtWarning);
    EXPECT_EQ(notifier->Texts[0], "Zaak met zaakid 1000 wordt gewist.");
    EXPECT_EQ(zakenAtWarning, 1);
    EXPECT_EQ(FDb.Count("select count(*) from zaak where zaakid = 1000"), 0);
}

// The shared seed: processes 30 (base) and 31 (copy) of type 1 and 32 of
// type 22, all of subject 10; running cases 40 (of 30), 42 (of 31) and 43
// (of 32), decided case 41 (of 30).
TEST_P(LocksTest, GetLockInfoFindsTheFirstLockedProcess) {
    TmodDataParent& m = *modDataParent;
    int proces = 0;
    std::string andere = "?";
    TDateTime lockedTime = 1;
    // Nothing locked yet: the outputs become -1, "" and 0, replacing the preset values.
    m.GetLockInfo(10, proces, andere, lockedTime);
    EXPECT_EQ(proces, -1);
    EXPECT_EQ(andere, "");
    EXPECT_EQ(lockedTime, 0);

    // None locked: what the check of the last process gave.
    const TDateTime released = EncodeDateTime(2024, 5, 1, 12, 0, 0, 0);
    FDb.Exec("UPDATE PROCES SET LOCKED_BY = -1, LOCKED_TIME = " + DateTimeToSQL(dtOracle, released) +
             " WHERE PROCESID = 32");
    // No process is locked, yet lockedTime carries the released time stored on process 32.
    m.GetLockInfo(10, proces, andere, lockedTime);
    EXPECT_EQ(proces, -1);
    EXPECT_NEAR(lockedTime, released, 1e-6);

    FDb.Exec("UPDATE PROCES SET LOCKED_BY = 12004, LOCKED_TIME = " + HoursAgo(1) + " WHERE PROCESID = 31");
    // Both 31 and 32 are locked; 31 is reported, and its token 12004 names user 4.
    FDb.Exec("UPDATE PROCES SET LOCKED_BY = 13003, LOCKED_TIME = " + HoursAgo(1) + " WHERE PROCESID = 32");
    m.GetLockInfo(10, proces, andere, lockedTime);
    EXPECT_EQ(proces, 31);
    EXPECT_EQ(andere, "Agent Jansen");
    EXPECT_NEAR(lockedTime, Now() - 1.0 / 24, 1.0 / 24 / 60);
}

class DeleteProcesTest : public LocksTest {
protected:
    void SetUp() override {
        LocksTest::SetUp();
        if (IsSkipped()) return;
        // Each seed process gets rows in SIGNAL, VLAGHISTORIE, TERMIJN and BESCHDN, so a partial
        // delete would show in Left().
        for (int p : {30, 31, 32}) {
            FDb.Exec(Format("INSERT INTO SIGNAL (SIGNALID, PROCESNR, CODE) VALUES (%d, %d, 'dr')", 1000 + p, p));
            FDb.Exec(Format("INSERT INTO VLAGHISTORIE (VLAGHISTORIEID, PROCESNR) VALUES (%d, %d)", 1000 + p, p));
            FDb.Exec(Format("INSERT INTO TERMIJN (PROCESNR) VALUES (%d)", p));
            FDb.Exec(Format("INSERT INTO BESCHDN (PROCESNR, SUBJECTNR) VALUES (%d, 10)", p));
        }
        // A fee on running case 40 shows whether that case's rows go with it.
        FDb.Exec("INSERT INTO LEGES (LEGESID, ZAAKNR) VALUES (1000, 40)");
        FDb.Db().CommitRetaining();
    }
    // Which of the seed's processes and cases are left, and whether every
    // row of a process goes with it.
    std::string Left() {
        std::string left;
        for (int p : {30, 31, 32}) {
            // The sum of six counts for one process. A result of 0 means all are gone and 6 means
            // one row in each table; any other sum fails the check below.
            const int rows = FDb.Db().CountRecordFmt(
                "select (select count(*) from proces where procesid = %d) + (select count(*) from signal where "
                "procesnr = %d) + (select count(*) from vlaghistorie where procesnr = %d) + (select count(*) from "
                "state where procesnr = %d) + (select count(*) from termijn where procesnr = %d) + (select count(*) "
                "from beschdn where procesnr = %d) from dual",
                {p, p, p, p, p, p});
            EXPECT_TRUE(rows == 0 || rows == 6) << "process " << p << " half deleted: " << rows;
            if (rows) left += "p" + std::to_string(p) + " ";
        }
        for (int z : {40, 41, 42, 43})
            if (FDb.Db().CountRecordFmt("select count(*) from zaak where zaakid = %d", {z})) left += "z" + std::to_string(z) + " ";
        // The result looks like "p30 p32 z40 leges1": surviving processes, surviving cases, then
        // the fee count.
        left += "leges" + std::to_string(FDb.Count("select count(*) from leges"));
        return left;
    }
};

TEST_P(DeleteProcesTest, CopyBaseAndForce) {
    TmodDataParent& m = *modDataParent;
    const std::string all = "p30 p31 p32 z40 z41 z42 z43 leges1";
    ASSERT_EQ(Left(), all);
    // An unknown process id changes nothing.
    m.DeleteProces(9999, false, false);
    EXPECT_EQ(Left(), all);

    m.DeleteProces(31, false, false);  // a copy: itself and its running case
    EXPECT_EQ(Left(), "p30 p32 z40 z41 z43 leges1");
    FDb.Db().RollbackRetaining();  // no commit without DoCommit
    EXPECT_EQ(Left(), all);

    // Forcing deletes base 30 and its running case 40 with its fee. Copy 31 and decided case 41
    // stay.
    m.DeleteProces(30, true, false);  // forced: the base process alone
    EXPECT_EQ(Left(), "p31 p32 z41 z42 z43 leges0");
    FDb.Db().RollbackRetaining();

    // Both type-1 processes, 30 and 31, go with running cases 40 and 42. Passing true commits, so
    // the result outlives the rollback.
    m.DeleteProces(30, false, true);  // every process of type 1; the decided case stays
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Left(), "p32 z41 z43 leges0");
}

TEST_P(DeleteProcesTest, AFailureInTheSecondProcessCommitsNothing) {
    // Whichever of 30 and 31 goes second cannot be deleted.
    RefuseRows(FDb.Db(), "refuse_second", "delete", "proces",
               "OLD.procesid in (30, 31) and (select count(*) from proces where procesid in (30, 31)) = 1");
    TmodDataParent& m = *modDataParent;
    // The second process's delete is refused, and the failure surfaces as an Exception.
    EXPECT_THROW(m.DeleteProces(30, false, true), Exception);
    FDb.Db().RollbackRetaining();  // what the caller does with a failure
    // After the rollback the first process and its case are back as well, so no commit happened
    // before the failure.
    EXPECT_EQ(Left(), "p30 p31 p32 z40 z41 z42 z43 leges1");
}

// Each suite runs once per backend, named by TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, LocksTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DeleteProcesTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DeleteZaakTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
