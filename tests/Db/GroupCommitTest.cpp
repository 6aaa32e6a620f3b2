// Units of work of several threads, each committed before its caller goes
// on. On SQLite units that queue while a batch runs go together into the
// next one and a failing unit fails alone; on PostgreSQL each runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "DbBackendTest.h"
#include "GroupCommitHold.h"
#include "uKormDatabase.h"

namespace {

class GroupCommit : public TDbBackendTest {
protected:
    void SetUp() override {
        KORM_REQUIRE_BACKEND();
        auto db = NewDb();
        db->ExecuteNativeSQL("CREATE TABLE G (ID INTEGER PRIMARY KEY, NAAM VARCHAR(40))");
        db->DisConnect();
    }

    // Each batch's database object, counted.
    TGroupCommit::TMakeDatabase Maker() {
        return [this](const std::string& name) -> std::unique_ptr<TOraBaseDatabase> {
            ++FMade;
            return NewDb(name);
        };
    }

    static void Insert(TOraBaseDatabase& db, int id) {
        db.ExecuteSQLStatementFmt("insert into G (ID, NAAM) values (%d, 'g%d')", {id, id});
    }

    int Rows(const std::string& where = "1 = 1") {
        return NewDb("CHECK")->CountRecord("select count(*) from G where " + where);
    }

    std::atomic<int> FMade{0};
};

TEST_P(GroupCommit, ALoneUnitIsCommittedWhenRunReturns) {
    TGroupCommit commits(Maker());
    commits.Run("G", [](TOraBaseDatabase& db) { Insert(db, 1); });
    EXPECT_EQ(Rows("ID = 1"), 1);
    EXPECT_EQ(FMade, 1);
}

// Without a connection each unit fails as it would on its own.
TEST_P(GroupCommit, WithoutAConnectionEachUnitRaisesItsOwnError) {
    TGroupCommit commits([](const std::string& name) -> std::unique_ptr<TOraBaseDatabase> {
        auto db = std::make_unique<TKormDatabase>();
        db->DatabaseName = name;
        return db;
    });
    try {
        commits.Run("STOREDB", [](TOraBaseDatabase& db) { db.GetAnyID("gen_foberichtid"); });
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "STOREDB.OpenQuery error: STOREDB: not connected");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupCommit, ::testing::Values(dbtSqlite, dbtPostgreSQL),
                         [](const auto& info) { return info.param == dbtSqlite ? "Sqlite" : "PostgreSQL"; });

class SqliteGroupCommit : public GroupCommit {};

TEST_P(SqliteGroupCommit, UnitsQueuedMeanwhileShareTheNextBatchAndAFailingOneFailsAlone) {
    TGroupCommit commits(Maker());
    TGroupCommitHold hold(commits);
    std::vector<std::thread> threads;
    std::vector<std::string> errors(4);
    std::vector<const TOraBaseDatabase*> sessions(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            try {
                commits.Run("G", [&, i](TOraBaseDatabase& db) {
                    sessions[i] = &db;
                    Insert(db, 10 + i);
                    if (i == 2) {
                        Insert(db, 20);
                        Insert(db, 12);  // a duplicate key: this unit fails, after work of its own
                    }
                });
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    hold.WaitForQueue(4);
    hold.Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set(sessions.begin(), sessions.end()).size(), 1u) << "one batch for the four queued";
    for (int i : {0, 1, 3}) EXPECT_EQ(errors[i], "") << i;
    EXPECT_NE(errors[2], "");
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Rows("ID IN (10, 11, 13)"), 3);
}

TEST_P(SqliteGroupCommit, ABatchTakesAtMostMaxBatchUnits) {
    TGroupCommit commits(Maker(), 2);
    TGroupCommitHold hold(commits);
    std::vector<std::thread> threads;
    std::vector<const TOraBaseDatabase*> sessions(3);
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            commits.Run("G", [&, i](TOraBaseDatabase& db) {
                sessions[i] = &db;
                Insert(db, i);
            });
        });
    hold.WaitForQueue(3);
    hold.Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set(sessions.begin(), sessions.end()).size(), 2u);
    EXPECT_EQ(Rows(), 3);
}

// A batch that cannot go on keeps nothing, and every caller hears of it.
TEST_P(SqliteGroupCommit, ABrokenBatchFailsEveryUnit) {
    TGroupCommit commits(Maker());
    TGroupCommitHold hold(commits);
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            try {
                commits.Run("G", [i](TOraBaseDatabase& db) {
                    Insert(db, i);
                    if (i == 1) db.DisConnect();  // the shared session is gone
                });
            } catch (const std::exception&) {
                ++failed;
            }
        });
    hold.WaitForQueue(3);
    hold.Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(Rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteGroupCommit, ::testing::Values(dbtSqlite),
                         [](const auto&) { return "Sqlite"; });

// The server groups concurrent commits itself: a unit never waits for
// another one.
class PgGroupCommit : public GroupCommit {};

TEST_P(PgGroupCommit, UnitsRunAloneWithoutWaitingForOneAnother) {
    TGroupCommit commits(Maker());
    TGroupCommitHold hold(commits);
    commits.Run("G", [](TOraBaseDatabase& db) { Insert(db, 1); });
    EXPECT_EQ(Rows("ID = 1"), 1);
    EXPECT_EQ(commits.Waiting(), 0u);
    hold.Release();
    EXPECT_EQ(FMade, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, PgGroupCommit, ::testing::Values(dbtPostgreSQL),
                         [](const auto&) { return "PostgreSQL"; });

}  // namespace
