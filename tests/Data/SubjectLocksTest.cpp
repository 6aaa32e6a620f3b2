// Subject locks on SQLite and PostgreSQL: every process of a subject locked
// or none, and an unlock that frees only what this object locked. Other
// sessions' locks are written through a second connection of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DataTestTools.h"
#include "SessionTestDb.h"
#include "qvdblib.h"

namespace {

class SubjectLocksTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 1, 'Leeg')");
        for (int proces : {1000, 1001, 1002})
            FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, LOCKED_BY) "
                            "VALUES (%d, 1000, 1, 0, -1)",
                            proces));
        FDb.Db().CommitRetaining();
        modData->SetGebruikernummer(3);  // Piet Behandelaar
        FAnder = std::make_unique<TKormDatabase>();
        FAnder->DatabaseName = "ander";
        FAnder->Backend = MainDatabase->Backend;
        FAnder->UserName = MainDatabase->UserName;
        FAnder->Password = MainDatabase->Password;
        FAnder->Connect();
    }
    void TearDown() override {
        if (FAnder) FAnder->DisConnect();
    }

    // Another session (user 4, "Agent Jansen") writes its lock and commits.
    void AnderLockt(int proces, double uurGeleden = 1) {
        FAnder->ExecuteSQLStatementFmt("UPDATE PROCES SET LOCKED_BY = 77004, LOCKED_TIME = %s WHERE PROCESID = %d",
                                       {DateTimeToSQL(dtOracle, Now() - uurGeleden / 24), proces});
        FAnder->CommitRetaining();
    }
    int LockedBy(int proces) {
        FAnder->Refresh();
        return FAnder->GetIntegerFmt("select locked_by from proces where procesid = %d", {proces}, -99);
    }
    std::vector<int> Locks() { return {LockedBy(1000), LockedBy(1001), LockedBy(1002)}; }
    int Unlocks() {
        FAnder->Refresh();
        return FAnder->CountRecord("select count(*) from vlaghistorie where code = 'unlock'");
    }

    std::unique_ptr<TKormDatabase> FAnder;
};

TEST_P(SubjectLocksTest, LockingTakesEveryProcessOrNone) {
    TmodData& m = *modData;
    std::string andere = "?";
    // No processes: True, nothing written; nothing to unlock.
    EXPECT_TRUE(m.LockSubject(1001, andere));
    EXPECT_FALSE(m.UnLockSubject(1001, true));

    // The second process is held by another: the first is released again.
    AnderLockt(1001);
    EXPECT_FALSE(m.LockSubject(1000, andere));
    EXPECT_EQ(andere, "Agent Jansen");
    EXPECT_EQ(Locks(), (std::vector<int>{-1, 77004, -1}));
    // The refused request unlocks: the holder keeps its lock.
    EXPECT_FALSE(m.UnLockSubject(1000, true));
    EXPECT_EQ(Locks(), (std::vector<int>{-1, 77004, -1}));
    EXPECT_EQ(Unlocks(), 0);

    // Its lock gone stale (two days): this user takes every process over it.
    AnderLockt(1001, 48);
    ASSERT_TRUE(m.LockSubject(1000, andere));
    for (int lock : Locks()) EXPECT_EQ(lock % 1000, 3) << "committed, seen by another session";

    // Twice without unlocking: refused, naming the current user; the locks stay.
    const std::vector<int> eigen = Locks();
    EXPECT_FALSE(m.LockSubject(1000, andere));
    EXPECT_EQ(andere, "Piet Behandelaar");
    EXPECT_EQ(Locks(), eigen);

    // The unlock frees all, writes one history row on the first process, commits.
    EXPECT_TRUE(m.UnLockSubject(1000, true));
    EXPECT_EQ(Locks(), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(Unlocks(), 1);
    const std::string tekst =
        FAnder->GetText("select beschrijving from vlaghistorie where code = 'unlock' and procesnr = 1000");
    EXPECT_EQ(tekst.rfind("Vrijgegeven door Piet Behandelaar. Gelocked door Piet Behandelaar op ", 0), 0u) << tekst;
    EXPECT_FALSE(m.UnLockSubject(1000, true)) << "nothing left to release";
    EXPECT_EQ(Unlocks(), 1);
}

TEST_P(SubjectLocksTest, AnUnlockNeverFreesAnotherSessionsLock) {
    TmodData& m = *modData;
    std::string andere;
    ASSERT_TRUE(m.LockSubject(1000, andere));
    // Another object (another program on this database) frees nothing of ours.
    TmodData ander;
    ander.SetGebruikernummer(4);
    EXPECT_FALSE(ander.LockSubject(1000, andere));
    EXPECT_EQ(andere, "Piet Behandelaar");
    EXPECT_FALSE(ander.UnLockSubject(1000, true));
    for (int lock : Locks()) EXPECT_EQ(lock % 1000, 3);

    // Our lock gone stale and taken over by another session: our unlock
    // answers False and leaves the new holder alone.
    FAnder->ExecuteSQLStatementFmt("UPDATE PROCES SET LOCKED_TIME = %s WHERE SUBJECTNR = 1000",
                                   {DateTimeToSQL(dtOracle, Now() - 2)});
    FAnder->CommitRetaining();
    AnderLockt(1000);
    EXPECT_FALSE(m.UnLockSubject(1000, false));
    EXPECT_EQ(LockedBy(1000), 77004);
    EXPECT_EQ(LockedBy(1001) % 1000, 3) << "the stale lock stays in place";
    EXPECT_EQ(Unlocks(), 0);
}

// What a unit could not unlock (it lost its connection) is freed later in
// one go, where it still carries this object's tokens, and committed.
TEST_P(SubjectLocksTest, EveryLockLeftIsFreedInOneGo) {
    TmodData& m = *modData;
    std::string andere;
    ASSERT_TRUE(m.LockSubject(1000, andere));
    // One of them gone stale and taken over by another session meanwhile.
    FAnder->ExecuteSQLStatementFmt("UPDATE PROCES SET LOCKED_TIME = %s WHERE PROCESID = 1002",
                                   {DateTimeToSQL(dtOracle, Now() - 2)});
    FAnder->CommitRetaining();
    AnderLockt(1002);
    m.UnLockAll();
    EXPECT_EQ(Locks(), (std::vector<int>{-1, -1, 77004}));
    EXPECT_EQ(m.GetLockToken(1000), -1);
    EXPECT_FALSE(m.UnLockSubject(1000, false)) << "nothing left to release";
    EXPECT_EQ(Unlocks(), 0);
}

// Two instances, each with a connection of its own, look up the same new
// company by its address at the same moment and make it when they find none,
// round after round. The address is claimed before the lookup and held past
// the commit in between (as a subject lock's) up to the last: one company
// results, and both name it.
TEST_P(SubjectLocksTest, TwoInstancesMakeOneNewCompany) {
    if (GetParam() != TestBackend::PostgreSQL) GTEST_SKIP() << "two instances share PostgreSQL";
    constexpr int rounds = 10;
    TwoInstances instances([&](TKormDatabase& db, int, TwoInstances::Channel& c) {
        TmodDataParent m;
        for (int r = 0; r < rounds && c.Next(); ++r) {
            const std::string nummer = IntToStr(r + 1);
            int subject = -1;
            if (!m.LockSubjectKeys({TmodDataParent::SubjectKeyAdres("Lange Vosstraat", nummer, "b")}))
                throw std::runtime_error("not claimed");
            const bool gevonden =
                m.GetBedrijfOrSubpersoonByAdres("Lange Vosstraat", nummer, "B", "BEDRIJF", subject, true) != -1;
            db.CommitRetaining();
            if (!gevonden) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the other looks meanwhile
                subject = m.CreateSubject(1);
                db.ExecuteSQLStatementFmt(
                    "INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, STRAATNAAM, STRAATNUMMER, STRAATLETTER) "
                    "VALUES (%d, %d, 'Lange Vosstraat', %s, 'B')",
                    {db.GetAnyID("GEN_BEDRIJFID"), subject, nummer});
            }
            db.CommitRetaining();
            db.ReleaseKeys();
            c.Answer(subject);
        }
    });
    for (int r = 0; r < rounds; ++r) {
        const auto subjects = instances.Round<int>();
        FAnder->Refresh();
        EXPECT_EQ(FAnder->CountRecordFmt("select count(*) from bedrijf where straatnaam = 'Lange Vosstraat' and "
                                         "straatnummer = %d",
                                         {r + 1}),
                  1)
            << "round " << r;
        EXPECT_GE(subjects[0], 0) << "round " << r;
        EXPECT_EQ(subjects[0], subjects[1]) << "round " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SubjectLocksTest, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
