// The database class on both backends: every test runs on SQLite, and the
// ones of TEST_P also on a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>

#include "DbBackendTest.h"
#include "PgTestCluster.h"
#include "QVIntlist.h"
#include "TestSupport.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uSavePointGuard.h"

namespace {

class DbTest : public TDbBackendTest {
protected:
    void SetUp() override {
        KORM_REQUIRE_BACKEND();
        FDb = NewDb();
        const bool pg = GetParam() == dbtPostgreSQL;
        FDb->ExecuteNativeSQL(std::string("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAAM VARCHAR(100), D ") +
                              (pg ? "TIMESTAMP" : "DATE") + ", N NUMERIC(10,2), BODY " + (pg ? "BYTEA" : "BLOB") +
                              ", TXT " + (pg ? "TEXT" : "CLOB") + ")");
        if (pg) FDb->ExecuteNativeSQL("CREATE SEQUENCE GEN_T");
        else FDb->ExecuteNativeSQL("INSERT INTO KORM_SEQUENCE (NAME, VAL) VALUES ('GEN_T', 0)");
    }

    int Count(TKormDatabase& db, const std::string& where = "1=1") {
        return db.CountRecord("SELECT COUNT(*) FROM T WHERE " + where);
    }

    std::unique_ptr<TKormDatabase> FDb;
};

TEST_P(DbTest, StatementsQueriesAndRebinding) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM, N) VALUES (1, 'Müller d''Hôte', 2.5)");
    FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, NAAM) VALUES (%d, '%s')", {2, SQLQuote("O'Neil")});
    TOpenQuery q = FDb->OpenQuery("SELECT id, naam, n FROM T ORDER BY ID");
    EXPECT_EQ(q->SQL(), "SELECT id, naam, n FROM T ORDER BY ID");
    ASSERT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("NAAM").AsString(), "Müller d'Hôte");
    EXPECT_DOUBLE_EQ(FieldAsFloat(*q, "N"), 2.5);
    q->Next();
    EXPECT_EQ(FieldAsString(*q, "naam"), "O'Neil");
    EXPECT_EQ(FieldAsInteger(*q, "Id", -1), 2);
    q.Close();
    EXPECT_EQ(FDb->GetText("SELECT NAAM FROM T WHERE NAAM = 'Müller d''Hôte'"), "Müller d'Hôte");
    EXPECT_EQ(FDb->GetInteger("SELECT ID FROM T WHERE ID = 99", -5), -5);
}

TEST_P(DbTest, StatementsAnswerTheRowsTheyChanged) {
    // The first statement of a transaction (which carries its BEGIN) and
    // later ones, with and without rebound literals.
    EXPECT_EQ(FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'a')"), 1);
    EXPECT_EQ(FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (2, 'b')"), 1);
    EXPECT_EQ(FDb->ExecuteSQLStatement("UPDATE T SET NAAM = 'x' WHERE ID > 0"), 2);
    EXPECT_EQ(FDb->ExecuteSQLStatementFmt("UPDATE T SET NAAM = 'y' WHERE ID = %d AND NAAM = 'a'", {1}), 0);
    EXPECT_EQ(FDb->ExecuteSQLStatement("UPDATE T SET NAAM = 'Müller' WHERE ID = 2"), 1);
    EXPECT_EQ(FDb->ExecuteSQLStatement("DELETE FROM T WHERE ID = 1"), 1);
    EXPECT_EQ(FDb->ExecuteSQLStatement("SELECT * FROM T"), 0);
    FDb->CommitRetaining();
    EXPECT_EQ(FDb->ExecuteSQLStatement("DELETE FROM T"), 1);
}

TEST_P(DbTest, SequencesNeverRepeatAcrossConnections) {
    auto other = NewDb();
    std::set<int> seen;
    // (On SQLite a number drawn outside a write transaction is committed at
    // once, so neither waits on the other.)
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(seen.insert(FDb->GetAnyID("gen_t")).second);
        FDb->CommitRetaining();
        EXPECT_TRUE(seen.insert(other->GetAnyID("GEN_T")).second);
        other->CommitRetaining();
    }
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (GEN_T.NEXTVAL, 'x')");
    FDb->CommitRetaining();
    int id = FDb->GetInteger("SELECT ID FROM T");
    EXPECT_FALSE(seen.count(id));
    EXPECT_THROW(FDb->GetAnyID("gen_missing"), Exception);
}

TEST_P(DbTest, SequenceRestartSetsTheNextValue) {
    FDb->ExecuteSQLStatement("ALTER SEQUENCE GEN_T RESTART START WITH 100");
    FDb->RollbackRetaining();  // committed, as DDL is
    EXPECT_EQ(FDb->GetAnyID("GEN_T"), 100);
    EXPECT_EQ(FDb->GetAnyID("GEN_T"), 101);
}

// A number drawn by a statement that then failed, or under a savepoint that
// was rolled back, stays given once the transaction commits.
TEST_P(DbTest, ANumberUndoneWithItsStatementOrSavePointIsNotGivenAgain) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (GEN_T.NEXTVAL)"), Exception);  // 1 is taken
    FDb->CommitRetaining();
    auto other = NewDb();
    EXPECT_EQ(other->GetAnyID("GEN_T"), 2);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (10)");
    FDb->SavePoint("SP1");
    EXPECT_EQ(FDb->GetAnyID("GEN_T"), 3);
    FDb->RollbackToSavePoint("SP1");
    FDb->CommitRetaining();
    EXPECT_EQ(other->GetAnyID("GEN_T"), 4);
}

TEST_P(DbTest, SequencesNeverRepeatAcrossProcesses) {
    constexpr int perChild = 40, children = 3;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            int rc = 0;
            try {
                TKormDatabase db;
                db.Backend = FParams;
                db.Connect();
                for (int i = 0; i < perChild; ++i) {
                    int v = db.GetAnyID("GEN_T");
                    db.CommitRetaining();
                    if (write(fds[1], &v, sizeof v) != sizeof v) rc = 2;
                }
                db.DisConnect();
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
        pids.push_back(pid);
    }
    close(fds[1]);
    std::vector<int> values;
    int v;
    while (read(fds[0], &v, sizeof v) == sizeof v) values.push_back(v);
    close(fds[0]);
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(values.size(), static_cast<size_t>(perChild * children));
    std::set<int> unique(values.begin(), values.end());
    EXPECT_EQ(unique.size(), values.size());
}

// A process killed before its commit takes its transaction with it, not the
// numbers it drew inside it (they may have gone to a peer already): the next
// draw of every sequence lies above them, also from a connection opened
// before the kill, and from a copy of the database file alone.
TEST_P(DbTest, NumbersDrawnInsideATransactionOutliveAKilledProcess) {
    if (Pg()) FDb->ExecuteNativeSQL("CREATE SEQUENCE GEN_U");
    else FDb->ExecuteNativeSQL("INSERT INTO KORM_SEQUENCE (NAME, VAL) VALUES ('GEN_U', 0)");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        try {
            TKormDatabase db;
            db.Backend = FParams;
            db.Connect();
            db.ExecuteSQLStatement("INSERT INTO T (ID) VALUES (-1)");  // the write transaction is open
            db.ExecuteSQLStatement("INSERT INTO T (ID) VALUES (GEN_T.NEXTVAL)");
            int drawn[] = {db.GetAnyID("GEN_T"), db.GetAnyID("GEN_U"), db.GetAnyID("GEN_T"), db.GetAnyID("GEN_U"),
                           db.GetInteger("SELECT MAX(ID) FROM T")};
            if (write(fds[1], drawn, sizeof drawn) != sizeof drawn) _exit(2);
        } catch (...) {
            _exit(1);
        }
        pause();  // killed here, before any commit
        _exit(3);
    }
    close(fds[1]);
    int drawn[5] = {};
    const bool read_all = read(fds[0], drawn, sizeof drawn) == sizeof drawn;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(read_all) << "the child could not draw";
    ASSERT_TRUE(WIFSIGNALED(status));
    const int highestT = std::max({drawn[0], drawn[2], drawn[4]}), highestU = std::max(drawn[1], drawn[3]);

    auto fresh = NewDb();  // opened after the kill
    if (!Pg()) {
        // A backup: the file alone, its write-ahead log folded in first.
        fresh->ExecuteNativeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
        std::filesystem::copy_file(File(), FDir.Str() + "/copy.db");
        TKormDatabase copy;
        copy.Backend = TDbBackendParams::Sqlite(FDir.Str() + "/copy.db");
        copy.Connect();
        EXPECT_GT(copy.GetAnyID("GEN_T"), highestT);
        EXPECT_GT(copy.GetAnyID("GEN_U"), highestU);
    }
    EXPECT_GT(FDb->GetAnyID("GEN_T"), highestT);  // opened before the kill
    EXPECT_GT(fresh->GetAnyID("GEN_U"), highestU);
    // Inside a transaction as well.
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (GEN_T.NEXTVAL)");
    EXPECT_GT(FDb->GetInteger("SELECT MAX(ID) FROM T"), highestT);
    EXPECT_GT(FDb->GetAnyID("GEN_U"), highestU);
    FDb->CommitRetaining();
}

TEST_P(DbTest, TransactionsAsOracle) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    FDb->RollbackRetaining();
    EXPECT_EQ(Count(*FDb), 0);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)");
    // A failed statement undoes only itself; the transaction goes on.
    EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)"), Exception);
    EXPECT_THROW(FDb->OpenQuery("SELECT nosuchcolumn FROM T"), Exception);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (3)");
    FDb->CommitRetaining();
    auto other = NewDb();
    EXPECT_EQ(Count(*other), 3);
    // A failure as the first statement of a transaction leaves it usable too.
    EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)"), Exception);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (4)");
    FDb->Refresh();
    EXPECT_EQ(Count(*other), 4);
}

TEST_P(DbTest, SavePoints) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    FDb->SavePoint("SP1");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)");
    FDb->RollbackToSavePoint("SP1");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (3)");
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*FDb), 2);
    EXPECT_EQ(Count(*FDb, "ID = 2"), 0);
    EXPECT_THROW(FDb->SavePoint("x; drop table t"), EArgumentException);
}

TEST_P(DbTest, SavePointGuardsNestAndUndoOnlyTheirOwnWork) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    try {
        TSavePointGuard outer(*FDb);
        FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)");
        {
            TSavePointGuard inner(*FDb);
            FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (3)");
            inner.Release();
        }
        {
            TSavePointGuard inner(*FDb);
            FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (4)");
            EXPECT_NE(inner.Name(), outer.Name());
        }  // ends without Release: 4 is undone
        EXPECT_EQ(Count(*FDb, "ID = 4"), 0);
        EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)"), Exception);
        throw std::runtime_error("halfway");
    } catch (const std::runtime_error&) {
    }
    // 2 and the released 3 went with the outer guard; 1 stays, the transaction is usable.
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (5)");
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*FDb), 2);
    EXPECT_EQ(Count(*FDb, "ID in (1, 5)"), 2);

    TSavePointGuard kept(*FDb);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (6)");
    kept.Release();
    TSavePointGuard undone(*FDb);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (7)");
    undone.Rollback();
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*FDb, "ID in (6, 7)"), 1);
    EXPECT_EQ(Count(*FDb, "ID = 6"), 1);
}

// Work that must wait for the commit (deleting files) runs only once the
// transaction is durable, and never after a rollback.
TEST_P(DbTest, AfterCommitActionsRunOnlyAfterACommit) {
    std::vector<std::string> done;
    auto action = [&](const std::string& name) { return [&done, name] { done.push_back(name); }; };
    FDb->AfterCommit(action("rolled back"));
    FDb->RollbackRetaining();
    FDb->CommitRetaining();
    EXPECT_TRUE(done.empty());

    // In order, after the commit; a failing one is logged, the next still runs.
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    FDb->AfterCommit(action("a"));
    FDb->AfterCommit([] { throw Exception("folder busy"); });
    FDb->AfterCommit([&] {
        auto other = NewDb();
        EXPECT_EQ(Count(*other, "ID = 1"), 1) << "the work is durable first";
        done.push_back("b");
    });
    EXPECT_TRUE(done.empty());
    FDb->CommitRetaining();
    EXPECT_EQ(done, (std::vector<std::string>{"a", "b"}));
    FDb->CommitRetaining();
    EXPECT_EQ(done.size(), 2u) << "each runs once";

    // A rollback to a savepoint drops only what came after it; the commit in
    // the lock check's refresh runs the rest.
    done.clear();
    FDb->AfterCommit(action("before"));
    FDb->SavePoint("SP_AC");
    FDb->AfterCommit(action("after"));
    FDb->RollbackToSavePoint("SP_AC");
    FDb->Refresh();
    EXPECT_EQ(done, std::vector<std::string>{"before"});

    done.clear();
    FDb->AfterCommit(action("disconnected"));
    FDb->DisConnect();
    FDb->Connect();
    FDb->CommitRetaining();
    EXPECT_TRUE(done.empty());
}

TEST_P(DbTest, TransactionLocksLastUntilTheTransactionEnds) {
    auto other = NewDb("OTHER");
    EXPECT_TRUE(FDb->TryTransactionLock("regnr:001231"));
    EXPECT_TRUE(FDb->TryTransactionLock("regnr:001231"));  // held already: again true
    // A failed statement undoes only itself, not the claim.
    EXPECT_THROW(FDb->ExecuteSQLStatement("INSERT INTO NOSUCHTABLE (ID) VALUES (1)"), Exception);
    if (Pg()) {
        EXPECT_FALSE(other->TryTransactionLock("regnr:001231"));  // no waiting
        EXPECT_TRUE(other->TryTransactionLock("regnr:001232"));
    } else {
        EXPECT_TRUE(other->TryTransactionLock("regnr:001231"));  // one instance per file
    }
    other->RollbackRetaining();
    FDb->CommitRetaining();  // the commit ends the claim
    EXPECT_TRUE(other->TryTransactionLock("regnr:001231"));
    if (Pg()) {
        EXPECT_FALSE(FDb->TryTransactionLock("regnr:001231"));
        // Undone with the savepoint it was taken under.
        other->RollbackRetaining();
        TSavePointGuard guard(*FDb);
        EXPECT_TRUE(FDb->TryTransactionLock("regnr:x"));
        guard.Rollback();
        EXPECT_TRUE(other->TryTransactionLock("regnr:x"));
    }
    // A stable hash: the same number in every build.
    EXPECT_EQ(TKormDatabase::TransactionLockKey(""), static_cast<int64_t>(0xd41d8cd98f00b204ULL));
}

TEST_P(DbTest, ReadCommittedVisibility) {
    auto reader = NewDb();
    EXPECT_EQ(Count(*reader), 0);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    EXPECT_EQ(Count(*reader), 0);  // not committed yet
    EXPECT_EQ(Count(*FDb), 1);     // own work is seen
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*reader), 1);  // the next statement sees the commit
    // Also inside a transaction that has written (PostgreSQL: read committed).
    reader->ExecuteSQLStatement("UPDATE T SET NAAM = 'r' WHERE ID = 1");
    reader->CommitRetaining();
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)");
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*reader), 2);
    EXPECT_EQ(reader->GetText("SELECT NAAM FROM T WHERE ID = 1"), "r");
}

TEST_P(DbTest, DateLiteralsRoundTrip) {
    TDateTime dt = EncodeDateTime(2024, 2, 29, 23, 59, 0, 0);
    FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, D) VALUES (1, %s)", {DateTimeToSQL(dtOracle, dt)});
    TDateTime ts = EncodeDateTime(2023, 12, 31, 8, 5, 7, 123);
    FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, D) VALUES (2, %s)", {TimestampToSQL(dtOracle, ts)});
    FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, D) VALUES (3, %s)", {TimeToSQL(dtOracle, EncodeTime(7, 30, 0, 0))});
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, D) VALUES (4, cast('01-Jan-2020 10:11:12.000' as timestamp))");
    TOpenQuery q = FDb->OpenQuery("SELECT ID, D FROM T ORDER BY ID");
    EXPECT_DOUBLE_EQ(FieldAsDateTime(*q, "D"), dt);
    q->Next();
    EXPECT_NEAR(FieldAsDateTime(*q, "D"), ts, 0.5 / MSecsPerDay);
    q->Next();
    int y, m, d, cy, cm, cd;
    DecodeDate(FieldAsDateTime(*q, "D"), y, m, d);
    DecodeDate(Now(), cy, cm, cd);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({cy, cm, 1}));
    EXPECT_NEAR(TimeOf(FieldAsDateTime(*q, "D")), EncodeTime(7, 30, 0, 0), 1e-9);
    q->Next();
    EXPECT_NEAR(FieldAsDateTime(*q, "D"), EncodeDateTime(2020, 1, 1, 10, 11, 12, 0), 1e-9);
    q.Close();
    EXPECT_EQ(FDb->CountRecordFmt("SELECT COUNT(*) FROM T WHERE D = %s", {DateTimeToSQL(dtOracle, dt)}), 1);
    EXPECT_EQ(FDb->CountRecordFmt("SELECT COUNT(*) FROM T WHERE D > %s", {DateToSQL(dtOracle, EncodeDate(2023, 1, 1))}), 3);
    EXPECT_EQ(FDb->GetInteger("SELECT ID FROM T WHERE " + MaxDateColumnSQL("D", dtOracle).substr(0, 0) + "ID = 1"), 1);
    // NULL wins in the aggregate.
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, D) VALUES (5, NULL)");
    TOpenQuery agg = FDb->OpenQuery("SELECT " + MaxDateColumnSQL("D", dtOracle) + " FROM T");
    EXPECT_TRUE(agg->Fields(0).IsNull());
}

TEST_P(DbTest, ALoggedStatementIsCutAsAQuotedMessageIs) {
    // A statement or query that holds a long value is logged with the
    // value's start and the statement's length; the value is stored whole.
    testsupport::TempDir dir;
    TLog log(false, false);
    log.SetPath(dir.Folder());
    log.SetLogName("db.log");
    log.SetLogTypes(TLogTypes::All());
    const std::string value(3 * cMaxQuotedText, 'w');
    FDb->LogTo = &log;
    FDb->ExecuteSQLStatementFmt("INSERT INTO T (ID, TXT) VALUES (1, '%s')", {value});
    const int found = FDb->CountRecord("SELECT COUNT(*) FROM T WHERE TXT = '" + value + "'");
    FDb->LogTo = nullptr;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(FDb->GetText("SELECT TXT FROM T WHERE ID = 1"), value);
    const std::string text = testsupport::ReadFile(dir.Path() / "db.log");
    int cut = 0;
    for (size_t from = 0, to; from < text.size(); from = to + 1) {
        to = std::min(text.find('\n', from), text.size());
        const std::string_view line(text.data() + from, to - from);
        EXPECT_LT(line.size(), cMaxQuotedText + 200);
        cut += line.find(" bytes)") != std::string::npos;
    }
    // At least the statement before and after it ran.
    EXPECT_GE(cut, 2) << text.substr(0, 2000);
}

TEST_P(DbTest, EmptyTextIsNull) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, '')");
    FDb->UpdateBlob("UPDATE T SET TXT = :txt WHERE ID = 1", "txt", "");
    EXPECT_EQ(Count(*FDb, "NAAM IS NULL AND TXT IS NULL"), 1);
    EXPECT_EQ(Count(*FDb, "NAAM = ''"), 0);
}

TEST_P(DbTest, NullOrderingAsOracle) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'b')");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (2, NULL)");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (3, 'a')");
    TIntegerList asc, desc;
    FDb->GetIntegerList("SELECT ID FROM T ORDER BY NAAM", asc);
    FDb->GetIntegerList("SELECT ID FROM T ORDER BY NAAM DESC", desc);
    EXPECT_EQ(std::vector<int>(asc.begin(), asc.end()), std::vector<int>({3, 1, 2}));
    EXPECT_EQ(std::vector<int>(desc.begin(), desc.end()), std::vector<int>({2, 1, 3}));
}

TEST_P(DbTest, UnicodeCaseFoldingAndRownum) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'ÉCOLE Ärger')");
    EXPECT_EQ(FDb->GetText("SELECT lower(NAAM) FROM T"), "école ärger");
    EXPECT_EQ(Count(*FDb, "upper(NAAM) = upper('école ärger')"), 1);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (3)");
    TOpenQuery q = FDb->OpenQuery("SELECT * FROM (SELECT ID FROM T ORDER BY ID DESC) WHERE ROWNUM <= 2");
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->Fields(0).AsInteger(), 3);
}

TEST_P(DbTest, LikeTellsLetterCaseApart) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'koppelreg:abc')");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (2, 'KOPPELREG:abc')");
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (3, 'Été')");
    FDb->CommitRetaining();
    EXPECT_EQ(Count(*FDb, "NAAM like 'koppelreg:%'"), 1);
    EXPECT_EQ(Count(*FDb, "lower(NAAM) like 'koppelreg:%'"), 2);
    EXPECT_EQ(Count(*FDb, "NAAM like 'été'"), 0);
    auto other = NewDb();  // every connection
    EXPECT_EQ(Count(*other, "NAAM like 'KOPPELREG:%'"), 1);
    EXPECT_EQ(FDb->ExecuteSQLStatement("delete from T where NAAM like 'koppelreg:%'"), 1);
}

TEST_P(DbTest, TemporaryTablesArePerConnection) {
    auto other = NewDb();
    FDb->ExecuteSQLStatement("insert into gtt_nr2 (nr) select 7 from dual");
    FDb->CommitRetaining();
    EXPECT_EQ(FDb->CountRecord("select count(*) from GTT_NR2"), 1);
    EXPECT_EQ(other->CountRecord("select count(*) from GTT_NR2"), 0);
}

TEST_P(DbTest, AddColumnOnlyWhenMissing) {
    FDb->VoegVeldAanTabelToe("EXTRA", "VARCHAR2(20)", "t");
    FDb->VoegVeldAanTabelToe("extra", "VARCHAR2(20)", "T");  // exists: nothing happens
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, EXTRA) VALUES (1, 'x')");
    EXPECT_EQ(FDb->GetText("SELECT EXTRA FROM T"), "x");
    EXPECT_THROW(FDb->VoegVeldAanTabelToe("a b", "INT", "T"), EArgumentException);
    EXPECT_THROW(FDb->OpenTable("T WHERE 1=1"), EArgumentException);
    EXPECT_EQ(FDb->OpenTable("T")->RecordCount(), 1);
}

TEST_P(DbTest, BlobParameters) {
    std::string bytes("\x00\x01\xff\xfe body", 9);
    FDb->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (1)");
    FDb->UpdateBlob("UPDATE T SET BODY = :body WHERE ID = 1", "body", bytes);
    FDb->UpdateBlob("UPDATE T SET TXT = :txt WHERE ID = 1", "txt", "tekst met ë");
    TOpenQuery q = FDb->OpenQuery("SELECT BODY, TXT FROM T");
    EXPECT_EQ(q->Fields(0).AsString(), bytes);
    EXPECT_EQ(q->Fields(1).AsString(), "tekst met ë");
}

// A session for looking only writes nothing, not even on connecting, and
// its connection is never mixed up with those of sessions that write.
TEST_P(DbTest, AReadOnlySessionSeesCommitsAndWritesNothing) {
    FDb->ExecuteSQLStatement("INSERT INTO T (ID, NAAM) VALUES (1, 'een')");
    FDb->CommitRetaining();
    FDb->DisConnect();  // its connection waits for the next session that writes
    TKormDatabase reader;
    reader.Backend = FParams;
    reader.Backend.ReadOnly = true;
    reader.Connect();
    // SQLite: the row is still in the log beside the file.
    EXPECT_EQ(reader.GetText("SELECT NAAM FROM T WHERE ID = 1"), "een");
    EXPECT_THROW(reader.ExecuteSQLStatement("INSERT INTO T (ID) VALUES (2)"), std::exception);
    EXPECT_THROW(reader.ExecuteNativeSQL("CREATE TABLE T2 (ID INTEGER)"), std::exception);
    EXPECT_THROW(reader.CountRecord("select count(*) from gtt_nr1"), std::exception);
    reader.DisConnect();

    auto writer = NewDb();
    writer->ExecuteSQLStatement("INSERT INTO T (ID) VALUES (3)");
    writer->CommitRetaining();
    EXPECT_EQ(Count(*writer), 2);
    EXPECT_EQ(writer->CountRecord("select count(*) from gtt_nr1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DbTest, ::testing::Values(dbtSqlite, dbtPostgreSQL),
                         [](const auto& info) { return info.param == dbtSqlite ? "Sqlite" : "PostgreSQL"; });

// ---------------------------------------------------------------- SQLite only

// Another program's file, and a file that is no database, are read as they
// are: not a byte changed, nothing made beside them (the odd characters of
// the name must not be read as parts of an address).
TEST(SqliteReadOnly, LeavesOtherFilesAsTheyWere) {
    testsupport::TempDir dir;
    const std::string other = dir.Str() + "/other #1?%.db", text = dir.Str() + "/notes.db";
    testsupport::MakeSqliteFile(other, "CREATE TABLE DOCUMENT (ID INTEGER, NAME TEXT);"
                                       "INSERT INTO DOCUMENT VALUES (1, 'a')");
    testsupport::WriteFile(text, "plain text, no database");
    const auto before = testsupport::FolderFiles(dir.Path());
    for (const auto& [file, rows] : {std::pair{other, 1}, std::pair{text, -1}}) {
        TKormDatabase db;
        db.Backend = TDbBackendParams::Sqlite(file);
        db.Backend.ReadOnly = true;
        try {
            db.Connect();
            EXPECT_EQ(db.CountRecord("select count(*) from document"), rows) << file;
        } catch (const std::exception& e) {
            EXPECT_EQ(rows, -1) << file << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
        }
        db.DisConnect();
    }
    EXPECT_EQ(testsupport::ChangedFiles(before, testsupport::FolderFiles(dir.Path())), "");
}

// Only kormdb create makes a database file: any other opening of a file that
// is not there fails with a message that names it, and makes nothing (no
// -wal or -shm either).
TEST(SqliteMissingFile, OpeningFailsAndMakesNothing) {
    testsupport::TempDir dir;
    const std::string file = dir.Str() + "/nosuch.db";
    for (const bool readOnly : {false, true}) {
        TKormDatabase db;
        db.Backend = TDbBackendParams::Sqlite(file);
        db.Backend.ReadOnly = readOnly;
        std::string message;
        try {
            db.Connect();
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_FALSE(db.Connected()) << readOnly;
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find("kormdb create"), std::string::npos) << message;
        EXPECT_TRUE(testsupport::FolderFiles(dir.Path()).empty()) << readOnly;
    }
}

// Whoever may write a database may draw its numbers: the file of notes that
// a draw makes beside it takes the database file's permissions whatever the
// umask, and, when root makes it, the database file's owner.
TEST(SqliteSequenceNotes, TakeTheDatabaseFilesPermissionsAndOwner) {
    testsupport::TempDir dir;
    const std::string file = dir.Str() + "/shared.db";
    testsupport::MakeSqliteFile(file, "CREATE TABLE P (ID INTEGER);"
                                      "CREATE TABLE KORM_SEQUENCE (NAME TEXT PRIMARY KEY, VAL INTEGER NOT NULL);"
                                      "INSERT INTO KORM_SEQUENCE VALUES ('GEN_P', 0)");
    ASSERT_EQ(chmod(file.c_str(), 0660), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 12345, 23456), 0);
    }
    const mode_t umaskBefore = umask(077);
    {
        TKormDatabase db;
        db.Backend = TDbBackendParams::Sqlite(file);
        db.Connect();
        db.ExecuteSQLStatement("INSERT INTO P (ID) VALUES (1)");  // the write transaction is open
        EXPECT_EQ(db.GetAnyID("GEN_P"), 1);
        db.CommitRetaining();
    }
    umask(umaskBefore);
    struct stat notes {};
    ASSERT_EQ(stat((file + "-sequences").c_str(), &notes), 0);
    EXPECT_EQ(notes.st_mode & 0777, 0660u);
    if (root) {
        EXPECT_EQ(notes.st_uid, 12345u);
        EXPECT_EQ(notes.st_gid, 23456u);
    }
}

class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDb.DatabaseName = "KORM";
        FDb.Backend = testsupport::NewSqlite(FDir.Str() + "/k.db");
        FDb.Connect();
        FDb.ExecuteNativeSQL("CREATE TABLE T (ID INTEGER, NAAM VARCHAR(10))");
    }
    testsupport::TempDir FDir;
    TKormDatabase FDb;
};

TEST_F(SqliteDbTest, SeventhQueryFailsUntilOneCloses) {
    std::vector<TOpenQuery> open;
    for (int i = 0; i < 6; ++i) open.push_back(FDb.OpenQuery(Format("SELECT %d FROM dual", i)));
    try {
        FDb.OpenQuery("SELECT 7 FROM dual");
        FAIL() << "seventh query opened";
    } catch (const Exception& e) {
        std::string msg = e.Message();
        EXPECT_EQ(msg.rfind("KORM: maximum open queries bereikt\n", 0), 0u) << msg;
        EXPECT_NE(msg.find("\nqry1: SELECT 0 FROM dual"), std::string::npos) << msg;
        EXPECT_NE(msg.find("\nqry6: SELECT 5 FROM dual"), std::string::npos) << msg;
    }
    open[2].Close();
    TOpenQuery q = FDb.OpenQuery("SELECT 7 FROM dual");
    EXPECT_EQ(q->Name(), "qry3");
    open.pop_back();  // destroying a handle frees its slot too
    EXPECT_EQ(FDb.OpenQuery("SELECT 8 FROM dual")->Name(), "qry6");
}

TEST_F(SqliteDbTest, FailedOpenFreesItsSlot) {
    for (int i = 0; i < 10; ++i) {
        try {
            FDb.OpenQuery("SELECT nothing FROM nowhere");
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.Message()).rfind("KORM.OpenQuery error: ", 0), 0u);
            EXPECT_TRUE(e.InnerException() != nullptr);
        }
    }
    EXPECT_EQ(FDb.OpenQuery("SELECT 1 FROM dual")->Name(), "qry1");
}

TEST_F(SqliteDbTest, ExecuteErrorWrapsTheCause) {
    try {
        FDb.ExecuteSQLStatement("INSERT INTO nowhere VALUES (1)");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.Message()).rfind("KORM.ExecuteSQLStatement error: ", 0), 0u);
        EXPECT_TRUE(e.InnerException() != nullptr);
    }
}

TEST_F(SqliteDbTest, CountRecordOnNullAndIntegerListOrder) {
    EXPECT_EQ(FDb.CountRecord("SELECT MAX(ID) FROM T"), 0);
    for (int v : {5, 3, 5, 9, 3})
        FDb.ExecuteSQLStatementFmt("INSERT INTO T (ID) VALUES (%d)", {v});
    FDb.ExecuteSQLStatement("INSERT INTO T (ID) VALUES (NULL)");
    TIntegerList list;
    list.Add(42);
    FDb.GetIntegerList("SELECT ID FROM T ORDER BY ROWID", list);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), std::vector<int>({5, 3, 9}));
    FDb.GetIntegerList("SELECT ID FROM T ORDER BY ROWID", list, true, false, -1);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), std::vector<int>({5, 3, 9, -1}));
}

TEST_F(SqliteDbTest, GetAnyIDWithoutValueRaises) {
    // A sequence row whose value cannot be counted on gives no value.
    FDb.ExecuteNativeSQL("DROP TABLE KORM_SEQUENCE");
    FDb.ExecuteNativeSQL("CREATE TABLE KORM_SEQUENCE (NAME TEXT PRIMARY KEY, VAL INTEGER)");
    FDb.ExecuteNativeSQL("INSERT INTO KORM_SEQUENCE VALUES ('GEN_NULL', NULL)");
    try {
        FDb.GetAnyID("GEN_NULL");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "autoinc query werkt niet...");
    }
    EXPECT_EQ(FDb.OpenQuery("SELECT 1 FROM dual")->Name(), "qry1");  // the query was closed
}

TEST_F(SqliteDbTest, ToStringHidesThePassword) {
    FDb.UserName = "korm";
    FDb.Password = "geheim123";
    FDb.DatabaseString = "KORMPROD";
    std::string s = FDb.ToString();
    EXPECT_EQ(s.find("geheim123"), std::string::npos);
    EXPECT_NE(s.find("Password:       ********"), std::string::npos);
    EXPECT_EQ(s.rfind("KORM:\nDatabaseType:   Oracle\nUserName:       korm\n", 0), 0u);
    EXPECT_NE(s.find("Connected:      true"), std::string::npos);
}

TEST_F(SqliteDbTest, BackendTypeFromSetting) {
    EXPECT_EQ(TDbBackendParams::ParseBackendType("SQLite"), dbtSqlite);
    EXPECT_EQ(TDbBackendParams::ParseBackendType("postgresql"), dbtPostgreSQL);
    EXPECT_THROW(TDbBackendParams::ParseBackendType("oracle"), EArgumentException);
    EXPECT_TRUE(FDb.Connected());
    FDb.SetConnected(false);
    EXPECT_FALSE(FDb.Connected());
    EXPECT_THROW(FDb.ExecuteSQLStatement("INSERT INTO T VALUES (1, 'a')"), Exception);
}

}  // namespace

// ---------------------------------------------------------------- PostgreSQL only

// A quoted value is the value where the database has
// standard_conforming_strings off, as an older application may ask: a
// backslash does not end it.
TEST(PgQuoting, ValuesStayValuesWithStandardConformingStringsOff) {
    std::string ci;
    if (!PgTestCluster::Require(ci)) GTEST_SKIP() << "PostgreSQL not available: " << PgTestCluster::Reason();
    PgTestCluster::Instance()->AdminExec("ALTER DATABASE " + ci.substr(ci.find("dbname=") + 7) +
                                         " SET standard_conforming_strings = off");
    TKormDatabase db;
    db.DatabaseName = "TESTDB";
    db.Backend = TDbBackendParams::PostgreSQL(ci);
    db.Connect();
    EXPECT_EQ(db.GetText("SELECT reset_val FROM pg_settings WHERE name = 'standard_conforming_strings'"), "off");
    db.ExecuteNativeSQL("CREATE TABLE T (ID INTEGER, NAAM VARCHAR(200))");
    const std::string values[] = {"C:\\temp\\new 'quoted' \\\\ end\\", "A\\', 1) --", "\\'||(select 'x')||'"};
    int id = 0;
    for (const std::string& value : values) {
        db.ExecuteSQLStatementFmt("INSERT INTO T (ID, NAAM) VALUES (%d, '%s')", {++id, SQLQuote(value)});
        EXPECT_EQ(db.GetTextFmt("SELECT NAAM FROM T WHERE ID = %d", {id}), value);
        EXPECT_EQ(db.CountRecordFmt("SELECT COUNT(*) FROM T WHERE NAAM = '%s'", {SQLQuote(value)}), 1) << value;
    }
}
