// Connections are reused between sessions (the idle pool under the database
// class). A session that gets a reused connection must not be able to tell
// it from a new one: no private-table rows and no uncommitted work of the
// previous session, other sessions' commits seen at once, and a connection
// that broke is never handed out again.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "DbBackendTest.h"
#include "LogCapture.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "uKormDatabase.h"

namespace {

// Descriptors of this process open on the file (a SQLite connection holds one).
int OpenDescriptorsOf(const std::string& file) {
    const auto target = std::filesystem::weakly_canonical(file);
    int n = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(e.path(), ec2) == target) ++n;
    }
    return n;
}

class ConnectionReuse : public TDbBackendTest {
protected:
    void SetUp() override {
        KORM_REQUIRE_BACKEND();
        auto db = Open();
        db->ExecuteNativeSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAAM VARCHAR(40))");
        db->DisConnect();
    }

    std::unique_ptr<TKormDatabase> Open() { return NewDb("REUSEDB"); }

    // Something that tells one backend connection from another: the server
    // process on PostgreSQL, the number of open descriptors on SQLite.
    int Identity(TKormDatabase& db) {
        return Pg() ? db.GetInteger("select pg_backend_pid() from dual") : OpenDescriptorsOf(File());
    }
};

TEST_P(ConnectionReuse, ReusedConnectionHasNoRowsOrWorkOfThePreviousSession) {
    auto first = Open();
    const int id = Identity(*first);
    first->ExecuteSQLStatement("insert into gtt_nr1 (nr) values (7)");
    first->ExecuteSQLStatement("insert into gtt_nr3 (nr) values (8)");
    first->CommitRetaining();  // private rows outlive a commit...
    first->ExecuteSQLStatement("insert into gtt_nr2 (nr) values (9)");
    first->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'not committed')");
    first->DisConnect();
    if (!Pg()) {
        ASSERT_EQ(OpenDescriptorsOf(File()), id) << "the connection was not kept";
    }

    auto second = Open();
    ASSERT_EQ(Identity(*second), id) << "the connection was not reused";
    // ...but never a session.
    for (const char* t : {"gtt_nr1", "gtt_nr2", "gtt_nr3"})
        EXPECT_EQ(second->CountRecord(std::string("select count(*) from ") + t), 0) << t;
    EXPECT_EQ(second->CountRecord("select count(*) from T"), 0);

    // No transaction or lock left behind: another session writes at once,
    // and the reused one sees that commit statement by statement.
    auto other = Open();
    other->ExecuteSQLStatement("insert into T (ID, NAAM) values (2, 'committed')");
    other->CommitRetaining();
    EXPECT_EQ(second->CountRecord("select count(*) from T"), 1);
    second->ExecuteSQLStatement("insert into T (ID, NAAM) values (3, 'second')");
    second->CommitRetaining();
    EXPECT_EQ(other->CountRecord("select count(*) from T"), 2);
}

TEST_P(ConnectionReuse, DestroyingASessionRollsBackLikeDisConnect) {
    {
        auto db = Open();
        db->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'not committed')");
    }
    auto db = Open();
    EXPECT_EQ(db->CountRecord("select count(*) from T"), 0);
    db->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'again')");  // no lock left
    db->CommitRetaining();
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionReuse, ::testing::Values(dbtSqlite, dbtPostgreSQL),
                         [](const auto& info) { return info.param == dbtSqlite ? "Sqlite" : "PostgreSQL"; });

// PostgreSQL: a connection whose server session ended is dropped, whether it
// broke in use or while it waited in the pool.
class PgConnectionReuse : public ConnectionReuse {
protected:
    void Terminate(int pid) {
        PGconn* admin = PQconnectdb(FParams.ConnInfo.c_str());
        PGresult* r = PQexec(admin, ("select pg_terminate_backend(" + std::to_string(pid) + ")").c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
        PQclear(r);
        // Wait until the session is gone.
        for (int i = 0; i < 200; ++i) {
            r = PQexec(admin, ("select count(*) from pg_stat_activity where pid = " + std::to_string(pid)).c_str());
            const bool gone = std::string(PQgetvalue(r, 0, 0)) == "0";
            PQclear(r);
            if (gone) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        PQfinish(admin);
    }
};

TEST_P(PgConnectionReuse, BrokenInUseIsNotReused) {
    auto first = Open();
    const int pid = Identity(*first);
    first->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'x')");
    Terminate(pid);
    EXPECT_THROW(first->ExecuteSQLStatement("insert into T (ID, NAAM) values (2, 'y')"), Exception);
    first->DisConnect();

    auto second = Open();
    EXPECT_NE(Identity(*second), pid);
    EXPECT_EQ(second->CountRecord("select count(*) from T"), 0);
}

TEST_P(PgConnectionReuse, BrokenWhileIdleIsNotReused) {
    auto first = Open();
    const int pid = Identity(*first);
    first->DisConnect();  // idle in the pool
    Terminate(pid);

    auto second = Open();
    EXPECT_NE(Identity(*second), pid);
    second->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'x')");
    second->CommitRetaining();
    EXPECT_EQ(second->CountRecord("select count(*) from T"), 1);
}

// A long-lived session the server ended is made anew only before the next
// unit of work: until then every call fails, so nothing runs on a new
// session as if the lost transaction's statements had happened.
TEST_P(PgConnectionReuse, SessionEndedInUseIsMadeAnewOnlyBeforeTheNextUnit) {
    LogCapture log;
    auto db = Open();
    const int pid = Identity(*db);
    db->ExecuteSQLStatement("insert into gtt_nr1 (nr) values (7)");
    db->CommitRetaining();
    db->ExecuteSQLStatement("insert into T (ID, NAAM) values (1, 'lost')");
    Terminate(pid);
    const uint64_t failures = TOraBaseDatabase::LostSessionFailures();
    EXPECT_THROW(db->ExecuteSQLStatement("insert into T (ID, NAAM) values (2, 'after')"), Exception);
    EXPECT_THROW(db->CountRecord("select count(*) from T"), Exception);
    EXPECT_THROW(db->CommitRetaining(), Exception);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(TOraBaseDatabase::LostSessionFailures() - failures, 3u);
    db->RollbackRetaining();  // the unit ends: nothing is left to undo
    EXPECT_THROW(db->CountRecord("select count(*) from T"), Exception) << "made anew in the middle of a unit";

    ASSERT_TRUE(db->CheckConnection());
    EXPECT_NE(Identity(*db), pid);
    EXPECT_EQ(db->CountRecord("select count(*) from T"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from gtt_nr1"), 0) << "private tables start empty";
    EXPECT_EQ(log.Count("Error     | REUSEDB: connection to the database lost: "), 1);
    EXPECT_EQ(log.Count("REUSEDB: connection to the database made anew"), 1);
}

// Ended while idle, the session is found before the unit starts; while the
// server cannot be reached it is tried again at most once a second.
TEST_P(PgConnectionReuse, SessionEndedWhileIdleIsFoundAndTriedOnceASecond) {
    LogCapture log;
    auto db = Open();
    const int pid = Identity(*db);
    db->CommitRetaining();
    Terminate(pid);
    const std::string reachable = db->Backend.ConnInfo;
    db->Backend.ConnInfo = "host=" + FDir.Str() + " port=1";  // no server there
    EXPECT_FALSE(db->CheckConnection());
    EXPECT_FALSE(db->CheckConnection());
    EXPECT_EQ(log.Count("REUSEDB Oracle Connect: "), 2) << "tried again at once";
    try {
        db->CountRecord("select count(*) from T");
        ADD_FAILURE() << "a lost session answered";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("REUSEDB: connection to the database lost: PostgreSQL: "));
    }

    db->Backend.ConnInfo = reachable;
    EXPECT_TRUE(testsupport::WaitFor([&] { return db->CheckConnection(); }, 5000));
    EXPECT_NE(Identity(*db), pid);
    EXPECT_EQ(log.Count("Error     | REUSEDB: connection to the database lost: "), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, PgConnectionReuse, ::testing::Values(dbtPostgreSQL),
                         [](const auto&) { return std::string("PostgreSQL"); });

// SQLite: a database file removed and made anew at the same path is another
// database; an idle connection to the old one is not handed out.
TEST(SqliteConnectionReuse, FileMadeAnewAtThePathGetsANewConnection) {
    testsupport::TempDir dir;
    const std::string file = dir.Str() + "/korm.db";
    auto open = [&] {
        auto db = std::make_unique<TKormDatabase>();
        db->Backend = testsupport::NewSqlite(file);
        db->Connect();
        return db;
    };
    {
        auto db = open();
        db->ExecuteNativeSQL("CREATE TABLE OLD_T (ID INTEGER)");
        db->DisConnect();
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    auto db = open();
    db->ExecuteNativeSQL("CREATE TABLE NEW_T (ID INTEGER)");
    EXPECT_EQ(db->CountRecord("select count(*) from all_tab_columns where table_name = 'OLD_T'"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from all_tab_columns where table_name = 'NEW_T'"), 1);
}

}  // namespace
