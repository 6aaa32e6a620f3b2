// Units of work of several threads, each committed before its caller goes
// on. On SQLite units that queue while a batch runs go together into the
// next one and a failing unit fails alone; on PostgreSQL each runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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
        db->ExecuteNativeSQL("CREATE TABLE P (ID INTEGER PRIMARY KEY)");
        db->ExecuteNativeSQL("CREATE TABLE C (ID INTEGER PRIMARY KEY, P INTEGER REFERENCES P (ID) "
                             "DEFERRABLE INITIALLY DEFERRED)");
        db->DisConnect();
    }

    // Counts the sessions it makes.
    TGroupCommit::TMakeDatabase Maker() {
        return [this](const std::string& name) -> std::unique_ptr<TOraBaseDatabase> {
            ++Made;
            return NewDb(name);
        };
    }

    static void Insert(TOraBaseDatabase& db, int id) {
        db.ExecuteSQLStatementFmt("insert into G (ID, NAAM) values (%d, 'g%d')", {id, id});
    }

    int Rows(const std::string& where = "1 = 1", const std::string& table = "G") {
        return NewDb("CHECK")->CountRecord("select count(*) from " + table + " where " + where);
    }


    // Runs unit(i, db) for i = 0..n-1 on threads of their own, queued behind
    // a held batch so that they form the next one; the error texts, '' for
    // a unit that succeeded.
    std::vector<std::string> RunQueued(TGroupCommit& commits, int n,
                                       const std::function<void(int, TOraBaseDatabase&)>& unit) {
        TGroupCommitHold hold(commits);
        std::vector<std::thread> threads;
        std::vector<std::string> errors(n);
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                try {
                    commits.Run("G", [&, i](TOraBaseDatabase& db) { unit(i, db); });
                } catch (const std::exception& e) {
                    errors[i] = e.what();
                }
            });
        hold.WaitForQueue(n);
        hold.Release();
        for (auto& t : threads) t.join();
        return errors;
    }

    std::atomic<int> Made{0};
};

TEST_P(GroupCommit, ALoneUnitIsCommittedWhenRunReturns) {
    TGroupCommit commits(Maker());
    commits.Run("G", [](TOraBaseDatabase& db) { Insert(db, 1); });
    EXPECT_EQ(Rows("ID = 1"), 1);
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

// On SQLite the batch's units run in turn on one session, each under a
// savepoint of its own.
class SqliteGroupCommit : public GroupCommit {};

TEST_P(SqliteGroupCommit, UnitsQueuedMeanwhileShareOneSession) {
    TGroupCommit commits(Maker());
    std::vector<const TOraBaseDatabase*> sessions(4);
    const auto errors = RunQueued(commits, 4, [&](int i, TOraBaseDatabase& db) {
        sessions[i] = &db;
        Insert(db, i);
    });
    EXPECT_EQ(errors, std::vector<std::string>(4));
    EXPECT_EQ(std::set(sessions.begin(), sessions.end()).size(), 1u);
    EXPECT_EQ(Rows(), 4);
}

TEST_P(SqliteGroupCommit, ABatchTakesAtMostMaxBatchUnits) {
    TGroupCommit commits(Maker(), 2);
    // Rows committed before each unit: 0 in the first batch, 2 in the next.
    std::vector<int> committed(3);
    RunQueued(commits, 3, [&](int i, TOraBaseDatabase& db) {
        committed[i] = Rows();
        Insert(db, i);
    });
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(committed, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(Rows(), 3);
}

// Units that wait for their batch hold no session: a burst makes none.
TEST_P(SqliteGroupCommit, UnitsWaitingForTheirBatchMakeNoSession) {
    TGroupCommit commits(Maker());
    const auto errors = RunQueued(commits, 50, [](int i, TOraBaseDatabase& db) { Insert(db, i); });
    EXPECT_EQ(errors, std::vector<std::string>(50));
    EXPECT_EQ(Rows(), 50);
    EXPECT_EQ(Made, 1);
}

// A unit that fails after work of its own: that work is undone and only its
// caller hears of it; the others' work is kept.
TEST_P(SqliteGroupCommit, AFailingUnitFailsAlone) {
    TGroupCommit commits(Maker());
    const auto errors = RunQueued(commits, 4, [](int i, TOraBaseDatabase& db) {
        Insert(db, 10 + i);
        if (i == 2) {
            Insert(db, 20);
            throw std::runtime_error("unit 2 fails");
        }
        Insert(db, 30 + i);
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"", "", "unit 2 fails", ""}));
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(Rows("ID IN (12, 20, 32)"), 0);
}

// A failed statement undoes only itself, as everywhere: the unit may go on.
TEST_P(SqliteGroupCommit, AFailedStatementInsideAUnitUndoesOnlyItself) {
    TGroupCommit commits(Maker());
    const auto errors = RunQueued(commits, 3, [](int i, TOraBaseDatabase& db) {
        Insert(db, 10 + i);
        if (i == 0) {
            EXPECT_THROW(Insert(db, 10), Exception);  // a duplicate key
        }
        Insert(db, 20 + i);
        EXPECT_EQ(db.CountRecord(Format("select count(*) from G where ID in (%d, %d)", 10 + i, 20 + i)), 2);
    });
    EXPECT_EQ(errors, std::vector<std::string>(3));
    EXPECT_EQ(Rows(), 6);
}

// A commit that fails (a deferred constraint) keeps nothing of the batch,
// and every caller hears of it.
TEST_P(SqliteGroupCommit, AFailedCommitFailsEveryUnit) {
    TGroupCommit commits(Maker());
    const auto errors = RunQueued(commits, 3, [](int i, TOraBaseDatabase& db) {
        db.ExecuteSQLStatementFmt("insert into C (ID, P) values (%d, %d)", {i, i == 1 ? 99 : 0});
        if (i != 1) db.ExecuteSQLStatementFmt("insert into P (ID) values (%d)", {i == 0 ? 0 : 1000 + i});
    });
    for (const std::string& e : errors) EXPECT_NE(e, "");
    EXPECT_EQ(Rows("1 = 1", "C"), 0);
    EXPECT_EQ(Rows("1 = 1", "P"), 0);
}

// A savepoint that cannot be ended breaks the batch: nothing of it is kept.
TEST_P(SqliteGroupCommit, ABrokenBatchFailsEveryUnit) {
    TGroupCommit commits(Maker());
    const auto errors = RunQueued(commits, 3, [](int i, TOraBaseDatabase& db) {
        Insert(db, i);
        if (i == 1) db.DisConnect();  // the shared session is gone
    });
    for (const std::string& e : errors) EXPECT_NE(e, "");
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
}

// More units at once than the set may hold sessions: each waits for a free
// one rather than opening another, and all commit.
TEST_P(PgGroupCommit, MoreUnitsThanSessionsAllCommitThroughTheSet) {
    TGroupCommit commits(Maker());
    commits.SetMaxSessions(3);
    std::atomic<int> running{0}, most{0};
    std::vector<std::thread> threads;
    std::vector<std::string> errors(20);
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] {
            try {
                commits.Run("G", [&](TOraBaseDatabase& db) {
                    const int now = ++running;
                    for (int m = most; m < now && !most.compare_exchange_weak(m, now);) {
                    }
                    Insert(db, i);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    --running;
                });
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors, std::vector<std::string>(20));
    EXPECT_EQ(Rows(), 20);
    EXPECT_LE(Made, 3);
    EXPECT_LE(most, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, PgGroupCommit, ::testing::Values(dbtPostgreSQL),
                         [](const auto&) { return "PostgreSQL"; });

}  // namespace
