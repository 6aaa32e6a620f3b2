// Statements that travel together with their BEGIN, savepoint and release
// (PostgreSQL) and the queue of this process's SQLite writers: the
// transaction behaviour stays Oracle's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "DbBackendTest.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "uDbBackend.h"
#include "uKormDatabase.h"

namespace {

class StatementBatching : public TDbBackendTest {
protected:
    void SetUp() override {
        KORM_REQUIRE_BACKEND();
        FDb = NewDb();
        const bool pg = GetParam() == dbtPostgreSQL;
        FDb->ExecuteNativeSQL(std::string("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAAM VARCHAR(100), BODY ") +
                              (pg ? "BYTEA" : "BLOB") + ", TXT " + (pg ? "TEXT" : "CLOB") +
                              " CHECK (length(TXT) < 20))");
    }

    std::string Ids(TKormDatabase& db) {
        TOpenQuery q = db.OpenQuery("SELECT ID FROM T ORDER BY ID");
        std::string ids;
        for (q->First(); !q->Eof(); q->Next()) ids += (ids.empty() ? "" : ",") + q->Fields(0).AsString();
        return ids;
    }

    std::unique_ptr<TKormDatabase> FDb;
};

// Each kind of statement fails once inside a transaction that holds work:
// plain, with bound parameters (a non-ASCII literal is rebound), a BLOB whose
// statement does not parse, a BLOB the table refuses. Only the failed
// statement is undone; the transaction goes on and commits the rest.
TEST_P(StatementBatching, FailedStatementInATransactionUndoesOnlyItself) {
    const std::vector<std::function<void(TKormDatabase&)>> failures = {
        [](TKormDatabase& db) { db.ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)"); },
        [](TKormDatabase& db) { db.ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'dubbel ë')"); },
        [](TKormDatabase& db) { db.UpdateBlob("UPDATE T SET NOSUCH = :b WHERE ID = 1", "b", "x"); },
        [](TKormDatabase& db) { db.UpdateBlob("UPDATE T SET TXT = :b WHERE ID = 1", "b", std::string(40, 'x')); },
    };
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    int id = 2;
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(failures[i](*FDb), Exception);
        FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, NAAM) VALUES (%d, 'na fout ë')", {id++});
        FDb->UpdateBlob(Format("UPDATE T SET TXT = :b WHERE ID = %d", id - 1), "b", "kort ë");
    }
    auto other = NewDb();
    EXPECT_EQ(Ids(*other), "");  // nothing committed yet
    FDb->CommitRetaining();
    EXPECT_EQ(Ids(*other), "1,2,3,4,5");
    EXPECT_EQ(other->CountRecord("SELECT COUNT(*) FROM T WHERE TXT = 'kort ë' AND NAAM = 'na fout ë'"), 4);
}

// A failed first statement (it travels with BEGIN) leaves a fresh, usable
// transaction; a first statement with parameters or a BLOB really begins one
// (a rollback undoes it).
TEST_P(StatementBatching, FirstStatementTravelsWithBegin) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (7)");
    FDb->CommitRetaining();
    EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (7, 'dubbel ë')"), Exception);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'één')");
    FDb->RollbackRetaining();
    EXPECT_EQ(Ids(*FDb), "7");
    FDb->UpdateBlob("UPDATE T SET TXT = :b WHERE ID = 7", "b", "weg");
    FDb->RollbackRetaining();
    EXPECT_EQ(FDb->CountRecord("SELECT COUNT(*) FROM T WHERE TXT IS NULL"), 1);
    EXPECT_THROW(FDb->UpdateBlob("UPDATE T SET TXT = :b WHERE ID = 7", "b", std::string(40, 'x')), Exception);
    FDb->UpdateBlob("UPDATE T SET TXT = :b WHERE ID = 7", "b", "blijft");
    FDb->CommitRetaining();
    auto other = NewDb();
    EXPECT_EQ(other->CountRecord("SELECT COUNT(*) FROM T WHERE TXT = 'blijft'"), 1);
}

// Bytes go to a binary column as bytes and text to a text column as text,
// first in a transaction and after other work; rebound literals keep their
// values.
TEST_P(StatementBatching, ParametersAndBlobsStillBind) {
    const std::string bytes("\x00\x01\xff\xfe\\x body", 11);
    FDb->UpdateBlob("INSERT INTO T (ID, BODY) VALUES (1, :body)", "body", bytes);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (2, 'Müller d''Hôte ~')");
    FDb->UpdateBlob("UPDATE T SET TXT = :txt WHERE ID = 2", "txt", "tekst met ë");
    FDb->UpdateBlob("UPDATE T SET BODY = :body WHERE ID = 2", "body", bytes);
    FDb->CommitRetaining();
    auto other = NewDb();
    TOpenQuery q = other->OpenQuery("SELECT ID, NAAM, BODY, TXT FROM T ORDER BY ID");
    ASSERT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("BODY").AsString(), bytes);
    q->Next();
    EXPECT_EQ(q->FieldByName("NAAM").AsString(), "Müller d'Hôte ~");
    EXPECT_EQ(q->FieldByName("TXT").AsString(), "tekst met ë");
    EXPECT_EQ(q->FieldByName("BODY").AsString(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementBatching, ::testing::Values(dbtSqlite, dbtPostgreSQL),
                         [](const auto& info) { return info.param == dbtSqlite ? "Sqlite" : "PostgreSQL"; });

// ---------------------------------------------------------------- SQLite writer queue

class SqliteWriterGate : public ::testing::Test {
protected:
    void SetUp() override {
        FFile = FDir.Str() + "/korm.db";
        auto db = NewDb();
        db->ExecuteNativeSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY, V INTEGER)");
        db->ExecuteNativeSQL("INSERT INTO KORM_SEQUENCE (NAME, VAL) VALUES ('GEN_T', 0)");
    }
    std::unique_ptr<TKormDatabase> NewDb() {
        auto db = std::make_unique<TKormDatabase>();
        db->DatabaseName = "GATE";
        db->Backend = testsupport::NewSqlite(FFile);
        db->Connect();
        return db;
    }
    testsupport::TempDir FDir;
    std::string FFile;
};

// The queue is held from the first write to the end of the transaction,
// however it ends.
TEST_F(SqliteWriterGate, GivenBackWhenTheWriteTransactionEnds) {
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<TKormDatabase>&)>>> ends = {
        {"commit", [](auto& db) { db->CommitRetaining(); }},
        {"rollback", [](auto& db) { db->RollbackRetaining(); }},
        {"disconnect", [](auto& db) { db->DisConnect(); }},
        {"destroy", [](auto& db) { db.reset(); }},
    };
    for (auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        auto db = NewDb();
        EXPECT_EQ(db->CountRecord("SELECT COUNT(*) FROM T"), 0);
        EXPECT_FALSE(SqliteWriterGateTaken(FFile));  // reads do not queue
        db->ExecuteSQLStatement("UPDATE T SET V = 1");
        EXPECT_TRUE(SqliteWriterGateTaken(FFile));
        EXPECT_THROW(db->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (NULL, 1)"), Exception);
        EXPECT_TRUE(SqliteWriterGateTaken(FFile));  // a failed statement keeps the transaction
        end(db);
        EXPECT_FALSE(SqliteWriterGateTaken(FFile));
    }
}

// The core's sequence on one thread: the claim writes and commits on one
// connection, the work and the final mark write on another, and the first
// reads in between, while other threads write all the time. It never waits
// for itself and every write lands.
TEST_F(SqliteWriterGate, CoreSequenceOnOneThreadNeverBlocks) {
    constexpr int Rounds = 40, Others = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> otherRows{0};
    std::vector<std::thread> others;
    for (int t = 0; t < Others; ++t)
        others.emplace_back([&] {
            auto db = NewDb();
            while (!stop) {
                db->ExecuteSQLStatementFmt("INSERT INTO T (ID, V) VALUES (%d, 0)", {db->GetAnyID("GEN_T")});
                db->CommitRetaining();
                ++otherRows;
            }
        });
    auto core = std::async(std::launch::async, [&] {
        auto serviceDb = NewDb();  // FMainServiceDb
        auto mainDb = NewDb();     // MainDatabase
        for (int i = 0; i < Rounds; ++i) {
            const int id = serviceDb->GetAnyID("GEN_T");
            serviceDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, V) VALUES (%d, -1)", {id});
            serviceDb->CommitRetaining();
            mainDb->ExecuteSQLStatementFmt("UPDATE T SET V = -2 WHERE ID = %d", {id});
            EXPECT_EQ(serviceDb->GetIntegerFmt("select v from t where id = %d", {id}, 0), -1);
            mainDb->ExecuteSQLStatementFmt("UPDATE T SET V = 1 WHERE ID = %d", {id});
            mainDb->CommitRetaining();
        }
    });
    const bool finished = core.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    stop = true;
    for (auto& t : others) t.join();
    ASSERT_TRUE(finished) << "the core's sequence blocked";
    core.get();
    auto db = NewDb();
    EXPECT_EQ(db->CountRecord("SELECT COUNT(*) FROM T WHERE V = 1"), Rounds);
    EXPECT_EQ(db->CountRecord("SELECT COUNT(*) FROM T WHERE V = 0"), otherRows.load());
    EXPECT_FALSE(SqliteWriterGateTaken(FFile));
}

}  // namespace
