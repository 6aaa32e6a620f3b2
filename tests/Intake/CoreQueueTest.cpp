// The durable queue of the intake core on a real database: filling (a page
// at a time, without bodies; each body is read when its message is
// processed), the take rule between two services, the atomic claim, parking
// of rows that were cut off too often, marking done only after a commit, a
// stop while a message is in processing, and (PostgreSQL) sessions that the
// server ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "IntakeTest.h"
#include "LogCapture.h"
#include "dmData.h"
#include "dmMain.h"
#include "dmSoapServer.h"

namespace {

using namespace intaketest;
constexpr double cMinute = 1.0 / 1440.0;

class CoreQueue : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        if (!Env.SetUp()) GTEST_SKIP() << "backend not available";
        modKormIniFile->SetDatabaseProperties(MainDatabase, nullptr);
        MainDatabase->Connect();
        Db = Env.Connect();
        Core = MakeCore("A", false);
    }
    void TearDown() override {
        Core.reset();
        Db.reset();
        if (MainDatabase->Connected()) MainDatabase->DisConnect();
    }

    std::unique_ptr<TmodMain> MakeCore(const std::string& id, bool onlyService) {
        auto c = std::make_unique<TmodMain>();
        auto qlog = std::make_unique<TLog>(false, false);
        qlog->SetPath(Env.LogFolder());
        qlog->SetLogName(id + "_QH.log");
        qlog->SetLogToFile(true);
        qlog->SetLogTypes(TLogTypes::All());
        c->Clock = [this] { return FNow; };
        c->SetUpForTest(stVoskFOService, id, cGebied, onlyService, modKormIniFile->CreateDb("FMainServiceDb", nullptr),
                        std::move(qlog));
        c->OnFinalProcess = [this](int id, const std::string& request, const std::string& soapMsg) {
            Calls.push_back(id);
            LastRequest = request;
            LastSoapMsg = soapMsg;
            if (DuringProcessing) DuringProcessing();
            return Result;
        };
        return c;
    }

    // updatedAgeMinutes below 0: updatedd stays NULL.
    int Insert(const std::string& serviceId, int verwerkt, double ageMinutes, const std::string& key = "Z-1",
               double updatedAgeMinutes = -1) {
        const int id = Db->GetAnyID("gen_foberichtid");
        Db->ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd, updatedd) "
            "values (%d, '%s', %d, '%s', %s, %s)",
            {id, SQLQuote(key), verwerkt, SQLQuote(serviceId), TimestampToSQL(dtOracle, FNow - ageMinutes * cMinute),
             updatedAgeMinutes < 0 ? std::string("NULL")
                                   : TimestampToSQL(dtOracle, FNow - updatedAgeMinutes * cMinute)});
        SetBody(id, "<horecaAanvraagRequest><zaakid>" + key + "</zaakid></horecaAanvraagRequest>");
        return id;
    }
    void SetBody(int id, const std::string& body) {
        Db->UpdateBlob(Format("update fobericht set bericht = :request where foberichtid=%d", id), "request", body);
        Db->CommitRetaining();
    }
    int Verwerkt(int id) {
        Db->Refresh();
        return Db->GetIntegerFmt("select verwerkt from fobericht where foberichtid = %d", {id}, -99);
    }
    int Count(const std::string& sql) {
        Db->Refresh();
        return Db->CountRecord(sql);
    }
    std::string QueueLog(const std::string& id) { return testsupport::ReadFile(Env.LogFolder() + id + "_QH.log"); }
    static int Occurrences(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
        return n;
    }
    void Native(const std::string& sql) { Db->ExecuteNativeSQL(sql); }
    // The queries in the captured SQL that read stored bodies: all columns
    // of fobericht, or the column bericht.
    static std::vector<std::string> BodyReads(const LogCapture& sql) {
        static const std::regex query(R"(\bselect\s+(.*?)\s+from\s+fobericht\b)", std::regex::icase);
        static const std::regex body(R"(\bbericht\b)", std::regex::icase);
        std::vector<std::string> reads;
        for (const std::string& line : sql.Lines) {
            std::smatch m;
            if (std::regex_search(line, m, query) && (m[1] == "*" || std::regex_search(m[1].str(), body)))
                reads.push_back(line);
        }
        return reads;
    }
    bool IsPostgreSQL() const { return GetParam() == TBackend::PostgreSQL; }

    TIntakeEnv Env{GetParam()};
    std::unique_ptr<TKormDatabase> Db;
    std::unique_ptr<TmodMain> Core;
    TDateTime FNow = Now();
    std::vector<int> Calls;
    std::string LastRequest, LastSoapMsg;
    bool Result = true;
    std::function<void()> DuringProcessing;
};

TEST_P(CoreQueue, ProcessesAStoredMessageAndMarksItDone) {
    const int id = Insert("A", 0, 10, "Z-9");
    Core->tmrProcessRequestTimer();
    ASSERT_EQ(Calls, std::vector<int>{id});
    EXPECT_EQ(LastRequest, "<horecaAanvraagRequest><zaakid>Z-9</zaakid></horecaAanvraagRequest>");
    EXPECT_EQ(LastSoapMsg, WrapInSoapEnv(LastRequest));
    EXPECT_EQ(Verwerkt(id), 1);
    auto prev = Core->PrevBusyStamp();
    ASSERT_TRUE(prev);
    EXPECT_EQ(prev->FoBerichtID, id);
    EXPECT_EQ(prev->Zaaksleutel, "Z-9");
    EXPECT_FALSE(Core->BusyStamp());
    EXPECT_TRUE(Core->TimerRunning());
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Calls.size(), 1u) << "a done row is not taken again";
}

// A new message of service A at 10 minutes is A's; at 70 minutes it is left
// to B; at 125 minutes both may take it.
TEST_P(CoreQueue, TwoServicesShareNewMessagesByAge) {
    auto b = MakeCore("B", false);
    for (const auto& [age, forA, forB] : {std::tuple{10.0, 1u, 0u}, {70.0, 0u, 1u}, {125.0, 1u, 1u}}) {
        Db->ExecuteSQLStatement("delete from fobericht");
        Db->CommitRetaining();
        Insert("A", 0, age);
        auto a = MakeCore("A", false);
        auto bb = MakeCore("B", false);
        auto queueDb = Env.Connect();
        a->FillQueueFromDb(*queueDb);
        bb->FillQueueFromDb(*queueDb);
        EXPECT_EQ(a->QueueLength(), forA) << "age " << age;
        EXPECT_EQ(bb->QueueLength(), forB) << "age " << age;
    }
}

TEST_P(CoreQueue, SingleServiceTakesAnotherServicesMessageAtOnce) {
    auto only = MakeCore("A", true);
    Insert("B", 0, 1);
    auto queueDb = Env.Connect();
    Core->FillQueueFromDb(*queueDb);
    only->FillQueueFromDb(*queueDb);
    EXPECT_EQ(Core->QueueLength(), 0u);
    EXPECT_EQ(only->QueueLength(), 1u);
}

TEST_P(CoreQueue, RowCutOffFourTimesIsParkedOnceAndDone) {
    const int id = Insert("A", -4, 30, "K-4");
    Core->tmrProcessRequestTimer();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Count(Format("select count(*) from fofoutbericht where foberichtnr = %d", id)), 1);
    Db->Refresh();
    const std::string melding = Db->GetText("select melding from fofoutreden");
    EXPECT_EQ(melding.rfind("Verwerking bericht K-4 is 4 maal mislukt. Aanvraag wordt geparkeerd (foberichtid " +
                                IntToStr(id) + "; externezaaksleutel K-4; serviceID A; toegevoegddd ",
                            0),
              0u)
        << melding;
    EXPECT_EQ(Count("select count(*) from fofoutreden where fofoutredencatnr = 0"), 1);
    Core->tmrProcessRequestTimer();
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 1) << "parked once";
}

TEST_P(CoreQueue, RowDoneMeanwhileIsSkipped) {
    const int id = Insert("A", 0, 5);
    auto queueDb = Env.Connect();
    Core->FillQueueFromDb(*queueDb);
    ASSERT_EQ(Core->QueueLength(), 1u);
    Db->ExecuteSQLStatementFmt("update fobericht set verwerkt = 1 where foberichtid = %d", {id});
    Db->CommitRetaining();
    Core->tmrProcessRequestTimer();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_NE(QueueLog("A").find(Format("FoBericht met ID %d is blijkbaar al verwerkt.", id)), std::string::npos);
}

// A request class that keeps failing is retried and parked after four
// attempts, instead of being taken again every second for ever.
TEST_P(CoreQueue, FailedAttemptsCountAndEndInParking) {
    Result = false;
    const int id = Insert("A", 0, 30);
    for (int i = 0; i < 8; ++i) Core->tmrProcessRequestTimer();
    EXPECT_EQ(Calls.size(), 4u);
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 1);
}

TEST_P(CoreQueue, WorkIsCommittedBeforeTheRowIsDoneAndUndoneOnFailure) {
    int next = 500;
    DuringProcessing = [&] {
        MainDatabase->ExecuteSQLStatementFmt("insert into gebied (gebiedid, beschrijving) values (%d, 'Werk')",
                                             {next++});
    };
    const int ok = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(ok), 1);
    EXPECT_EQ(Count("select count(*) from gebied where beschrijving = 'Werk'"), 1);

    Result = false;
    const int failed = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(failed), -1);
    EXPECT_EQ(Count("select count(*) from gebied where beschrijving = 'Werk'"), 1);
}

// Two services on one database both try to claim every row: each row is
// claimed exactly once.
TEST_P(CoreQueue, TwoServicesNeverClaimOneRowTwice) {
    auto b = MakeCore("B", false);
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(Insert("A", 0, 1));
    std::vector<std::atomic<int>> wins(ids.size());
    const auto run = [&](TmodMain* core) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (core->ClaimAttempt(ids[i], 0, 0)) ++wins[i];
    };
    std::thread ta(run, Core.get());
    std::thread tb(run, b.get());
    ta.join();
    tb.join();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(wins[i].load(), 1) << "row " << ids[i];
        EXPECT_EQ(Verwerkt(ids[i]), -1);
    }
}

// Core B queued a row that core A claims and is still processing: B's tick
// must leave it alone (the row no longer holds what B's fill saw).
TEST_P(CoreQueue, AnotherCoreSkipsARowInProcessing) {
    const int id = Insert("A", 0, 125);  // any service may take it
    auto b = MakeCore("B", false);
    std::vector<int> callsB;
    b->OnFinalProcess = [&](int rowId, const std::string&, const std::string&) {
        callsB.push_back(rowId);
        return true;
    };
    auto queueDb = Env.Connect();
    b->FillQueueFromDb(*queueDb);
    ASSERT_EQ(b->QueueLength(), 1u);

    std::mutex lock;
    std::condition_variable changed;
    bool inProcessing = false, release = false;
    int callsA = 0;
    Core->OnFinalProcess = [&](int, const std::string&, const std::string&) {
        std::unique_lock l(lock);
        ++callsA;
        inProcessing = true;
        changed.notify_all();
        changed.wait(l, [&] { return release; });
        return true;
    };
    std::atomic<bool> doneA{false};
    std::thread a([&] {
        Core->tmrProcessRequestTimer();
        doneA = true;
    });
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            std::lock_guard l(lock);
            return inProcessing;
        },
        30000));
    EXPECT_EQ(Verwerkt(id), -1) << "A's claim is committed before its processing";
    b->tmrProcessRequestTimer();
    EXPECT_TRUE(callsB.empty()) << "B processed the row A is processing";
    EXPECT_EQ(b->QueueLength(), 0u);
    {
        std::lock_guard l(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(testsupport::WaitFor([&] { return doneA.load(); }, 30000));
    a.join();
    EXPECT_EQ(callsA, 1);
    EXPECT_EQ(Verwerkt(id), 1);
}

// The claim wins only while the row holds both values the fill read.
TEST_P(CoreQueue, ClaimNeedsTheValuesTheFillSaw) {
    const int id = Insert("A", -1, 30, "Z-1", 25);
    const TDateTime updated = FNow - 25 * cMinute;
    EXPECT_FALSE(Core->ClaimAttempt(id, 0, updated)) << "verwerkt changed";
    EXPECT_FALSE(Core->ClaimAttempt(id, -1, 0)) << "updatedd was NULL when seen";
    EXPECT_FALSE(Core->ClaimAttempt(id, -1, updated - cMinute)) << "updatedd changed";
    EXPECT_EQ(Verwerkt(id), -1);
    EXPECT_TRUE(Core->ClaimAttempt(id, -1, updated));
    EXPECT_EQ(Verwerkt(id), -2);
    EXPECT_FALSE(Core->ClaimAttempt(id, -1, updated)) << "the same sight claims once";
}

// A row below -3 is parked by the fill only when no other service may be
// working on it: the row is this service's, or it has not changed within
// the retry age.
TEST_P(CoreQueue, RowCutOffTooOftenIsParkedOnlyWhenNobodyWorksOnIt) {
    const struct {
        const char* Service;
        double UpdatedAgeMinutes;
        bool Parked;
    } cases[] = {
        {"B", 1, false},   // just claimed by service B: in progress there
        {"B", 30, true},   // B's claim is older than the retry age
        {"B", -1, true},   // never changed
        {"A", 1, true},    // this service's own row
    };
    for (const auto& c : cases) {
        Db->ExecuteSQLStatement("delete from fofoutreden");
        Db->ExecuteSQLStatement("delete from fofoutbericht");
        Db->ExecuteSQLStatement("delete from fobericht");
        Db->CommitRetaining();
        const int id = Insert(c.Service, -4, 300, "K-4", c.UpdatedAgeMinutes);
        auto queueDb = Env.Connect();
        Core->FillQueueFromDb(*queueDb);
        EXPECT_EQ(Core->QueueLength(), 0u);
        const std::string what = std::string(c.Service) + " " + std::to_string(c.UpdatedAgeMinutes);
        EXPECT_EQ(Count("select count(*) from fofoutbericht"), c.Parked ? 1 : 0) << what;
        EXPECT_EQ(Verwerkt(id), c.Parked ? 1 : -4) << what;
    }
}

// The mark "done" commits with the work in one transaction: when that
// commit (or the mark itself) fails, neither the work nor the mark stays,
// and the failed work does not ride along with the next message's commit.
TEST_P(CoreQueue, DoneCommitsTogetherWithTheWork) {
    Native("create table werk (id integer, gebiednr integer references gebied (gebiedid) "
           "deferrable initially deferred)");
    int next = 1;
    int refer = cGebied;
    DuringProcessing = [&] {
        MainDatabase->ExecuteSQLStatementFmt("insert into werk (id, gebiednr) values (%d, %d)", {next++, refer});
    };
    // The commit fails: the work refers to an area that does not exist.
    refer = 999;
    const int failed = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(failed), -1);
    EXPECT_EQ(Count("select count(*) from werk"), 0);

    // The mark fails, after the work was done.
    refer = cGebied;
    if (IsPostgreSQL()) {
        Native("create function refuse_done() returns trigger language plpgsql as $$ begin "
               "if new.verwerkt = 1 then raise exception 'done refused'; end if; return new; end $$");
        Native("create trigger refuse_done before update on fobericht for each row execute function refuse_done()");
    } else {
        Native("create trigger refuse_done before update on fobericht when new.verwerkt = 1 "
               "begin select raise(abort, 'done refused'); end");
    }
    const int markFailed = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(markFailed), -1);
    EXPECT_EQ(Count("select count(*) from werk"), 0) << "work committed without its mark";
    Native("drop trigger refuse_done" + std::string(IsPostgreSQL() ? " on fobericht" : ""));

    // The next message commits its own work only.
    const int ok = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(ok), 1);
    EXPECT_EQ(Count("select count(*) from werk"), 1);
    EXPECT_EQ(Count("select count(*) from werk where id = 3"), 1);
}

// A parking that fails half-way leaves nothing behind, not even in the open
// transaction, and is tried again only after the retry age, not every tick.
TEST_P(CoreQueue, FailedParkingIsUndoneAndRetriedAfterTheRetryAge) {
    const int id = Insert("A", -4, 300, "K-4");
    Native("drop table fofoutreden");  // the parking's second insert fails
    const std::string notParked = Format("FoBericht met ID %d is niet geparkeerd", id);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Occurrences(QueueLog("A"), notParked), 1);
    MainDatabase->CommitRetaining();  // whatever the fill left open
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 0);
    EXPECT_EQ(Verwerkt(id), -4) << "the count of failed attempts does not grow";

    for (int i = 0; i < 3; ++i) Core->tmrProcessRequestTimer();
    EXPECT_EQ(Occurrences(QueueLog("A"), notParked), 1) << "retried at once";

    FNow += 21 * cMinute;
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Occurrences(QueueLog("A"), notParked), 2) << "not retried after the retry age";
}

// Whatever escapes the request class, of any type, ends the attempt: the
// row keeps its lowered value and the attempt's work is undone.
TEST_P(CoreQueue, AnyExceptionEndsTheAttemptAndUndoesItsWork) {
    int next = 500;
    bool throwInt = true;
    DuringProcessing = [&] {
        MainDatabase->ExecuteSQLStatementFmt("insert into gebied (gebiedid, beschrijving) values (%d, 'Werk')",
                                             {next++});
        if (throwInt) throw 42;
        throw std::runtime_error("request class failed");
    };
    const int a = Insert("A", 0, 1);
    EXPECT_NO_THROW(Core->tmrProcessRequestTimer());
    throwInt = false;
    const int b = Insert("A", 0, 1);
    EXPECT_NO_THROW(Core->tmrProcessRequestTimer());
    EXPECT_EQ(Verwerkt(a), -1);
    EXPECT_EQ(Verwerkt(b), -1);
    EXPECT_TRUE(Core->TimerRunning());
    EXPECT_FALSE(Core->BusyStamp());

    DuringProcessing = [&] {
        MainDatabase->ExecuteSQLStatementFmt("insert into gebied (gebiedid, beschrijving) values (%d, 'Werk')",
                                             {next++});
    };
    const int c = Insert("A", 0, 1);
    Core->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(c), 1);
    EXPECT_EQ(Count("select count(*) from gebied where beschrijving = 'Werk'"), 1);
}

// No "poort" and no port setting: -1, which the listener takes as 65535.
TEST_P(CoreQueue, PortIsTakenAsA16BitValue) {
    TmodSOAPServer server;
    TmodSOAPServer* const old = modSOAPServer;
    modSOAPServer = &server;
    Core->InitPort();
    EXPECT_EQ(server.SOAPServerPort(), 65535);
    Env.SetSetting("tavroservice_poort", "8080");
    Core->InitPort();
    EXPECT_EQ(server.SOAPServerPort(), 8080);
    modSOAPServer = old;
}

TEST_P(CoreQueue, StopWaitsForTheMessageInProcessing) {
    const int id = Insert("A", 0, 1);
    std::atomic<bool> stopCalled{false}, processingEnded{false}, stopReturned{false};
    std::atomic<bool> endedBeforeStopReturned{false};
    std::thread stopper;
    DuringProcessing = [&] {
        stopper = std::thread([&] {
            stopCalled = true;
            Core->Finalize();
            endedBeforeStopReturned = processingEnded.load();
            stopReturned = true;
        });
        while (!stopCalled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(stopReturned.load()) << "the stop must wait";
    };
    Core->tmrProcessRequestTimer();
    processingEnded = true;
    EXPECT_TRUE(testsupport::WaitFor([&] { return stopReturned.load(); }, 20000));
    stopper.join();
    EXPECT_TRUE(endedBeforeStopReturned.load());
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Core->MainServiceDb(), nullptr);
    EXPECT_FALSE(Core->TimerRunning());
    EXPECT_EQ(Core->QueueLength(), 0u);
}

TEST_P(CoreQueue, SelfTestCountsTheStoredMessages) {
    Insert("A", 0, 1);
    Insert("A", -1, 1);
    Insert("B", 0, 1);
    Insert("A", 1, 1);
    std::string d, r, det;
    bool passed = true;
    Core->SelfTest(d, r, det, passed);
    EXPECT_EQ(d, "TavroService status");
    EXPECT_NE(det.find("Messages in db: 1/1/1 (unprocessed/processing/not mine); Nothing processed yet"),
              std::string::npos)
        << det;
    // The timer of a core that never started is off: a serious error.
    EXPECT_FALSE(passed);
    EXPECT_EQ(r, "Not OK: Serious error: the timer is not running, and no message is being processed.");
}

// A backlog of large messages: the fill reads the keys only, and each body
// is read by its key when its message is processed, one at a time.
TEST_P(CoreQueue, ABacklogOfLargeMessagesIsReadOneBodyAtATime) {
    constexpr size_t cMessages = 4;
    const auto body = [](size_t n, char fill) {
        return "<horecaAanvraagRequest><zaakid>L-" + std::to_string(n) + "</zaakid><inhoud>" +
               std::string(1 << 20, fill) + "</inhoud></horecaAanvraagRequest>";
    };
    std::vector<int> ids;
    for (size_t n = 0; n < cMessages; ++n) {
        ids.push_back(Insert("A", 0, 1, "L-" + std::to_string(n)));
        SetBody(ids.back(), body(n, 'a'));
    }
    LogCapture sql;
    Core->MainServiceDb()->LogTo = GlobalLog;
    auto queueDb = Env.Connect();
    Core->FillQueueFromDb(*queueDb);
    ASSERT_EQ(Core->QueueLength(), cMessages);
    EXPECT_EQ(BodyReads(sql), std::vector<std::string>{}) << "the fill read bodies";

    // What the processing gets are the bodies as they are when it comes to
    // them: the queue kept none.
    for (size_t n = 0; n < cMessages; ++n) SetBody(ids[n], body(n, 'b'));
    for (size_t done = 1; done <= cMessages; ++done) {
        Core->tmrProcessRequestTimer();
        ASSERT_EQ(Calls.size(), done);
        const size_t n = std::find(ids.begin(), ids.end(), Calls.back()) - ids.begin();
        ASSERT_LT(n, cMessages);
        const std::vector<std::string> reads = BodyReads(sql);
        ASSERT_EQ(reads.size(), done) << "one body read per message processed";
        EXPECT_NE(reads.back().find(Format("where foberichtid = %d", ids[n])), std::string::npos) << reads.back();
        EXPECT_TRUE(LastRequest == body(n, 'b')) << LastRequest.substr(0, 60);
        EXPECT_TRUE(LastSoapMsg == WrapInSoapEnv(body(n, 'b'))) << LastSoapMsg.substr(0, 60);
        EXPECT_EQ(Verwerkt(ids[n]), 1);
    }
}

// A backlog of pages: first more than a page of another service's rows,
// then this service's with others between them. The fill reads a page at a
// time and the queue never holds more, yet every row this service may take
// is processed once, in the order of the ids. The fill's pass over the
// table takes the rows stored before it began, judged as of that moment: a
// row that may be taken only later, and a row stored meanwhile, wait for
// the next pass. A key longer than the log cuts a line is quoted cut in the
// queue log and read whole for the processing (SQLite: PostgreSQL holds 255
// characters).
TEST_P(CoreQueue, ABacklogLargerThanAPageIsProcessedWholeAndInOrder) {
    const std::string longKey = std::string(cLogLineCut, 'k') + "-tail";
    std::vector<int> mine;
    int others = 0;
    const auto insertRow = [&](const std::string& service, double ageMinutes, const std::string& key) {
        const int id = Db->GetAnyID("gen_foberichtid");
        Db->ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
            "values (%d, '%s', 0, '%s', %s)",
            {id, SQLQuote(key), service, TimestampToSQL(dtOracle, FNow - ageMinutes * cMinute)});
        Db->CommitRetaining();
        if (service == "A")
            mine.push_back(id);
        else
            ++others;
        return id;
    };
    for (int n = 0; n < cFillPageRows + 20; ++n) insertRow("B", 1, "B-" + std::to_string(n));
    for (int n = 0; n < 2 * cFillPageRows; ++n) {
        insertRow(n % 7 == 3 ? "B" : "A", 1, "P-" + std::to_string(n));
        if (n == cFillPageRows) insertRow("B", 64.5, "LATE");  // may be taken after 64.8 minutes
    }
    const int late = Db->GetInteger("select foberichtid from fobericht where externezaaksleutel = 'LATE'");
    const int longId = IsPostgreSQL() ? -1 : insertRow("A", 1, longKey);
    std::string keyInProcessing;
    DuringProcessing = [&] {
        if (auto busy = Core->BusyStamp(); busy && busy->FoBerichtID == longId) keyInProcessing = busy->Zaaksleutel;
    };

    std::vector<int> expected = mine;
    expected.push_back(late);
    size_t most = 0;
    for (size_t i = 0; i < expected.size() + 5; ++i) {
        Core->tmrProcessRequestTimer();
        most = std::max(most, Core->QueueLength() + 1);
        if (i == 0) {
            FNow += cMinute;  // the late row may be taken from now on
            expected.push_back(insertRow("A", 0, "NEW"));
        }
    }
    EXPECT_EQ(Calls, expected);
    EXPECT_LE(most, static_cast<size_t>(cFillPageRows));
    EXPECT_EQ(Count("select count(*) from fobericht where verwerkt = 0 and serviceid = 'B'"), others - 1);
    if (IsPostgreSQL()) return;
    EXPECT_TRUE(keyInProcessing == longKey);
    const std::string log = QueueLog("A");
    EXPECT_NE(log.find("Adding to queue: foberichtid " + IntToStr(longId) + "; externezaaksleutel " +
                       std::string(cLogLineCut, 'k') + "**cut**; serviceID A;"),
              std::string::npos);
    EXPECT_NE(log.find(Format("Verwerk FoBericht met ID %d; ExterneZaakSleutel: %s**cut**.", longId,
                              std::string(cLogLineCut, 'k'))),
              std::string::npos);
    EXPECT_EQ(log.find("-tail"), std::string::npos) << "a line quotes the key whole";
}

// The self-test counts a backlog's rows by their kind, and the waiting time
// from this service's oldest new row.
TEST_P(CoreQueue, SelfTestCountsABacklog) {
    Insert("A", 0, 0);
    Core->tmrProcessRequestTimer();  // the timer runs, and a message was processed now
    ASSERT_EQ(Calls.size(), 1u);
    const struct {
        const char* Service;
        int Verwerkt;
        double AgeMinutes;
        int Rows;
    } kinds[] = {
        {"A", 0, 5.0 / 60, 300},  // unprocessed, the oldest 5 s old
        {"A", 0, 1.0 / 60, 40},
        {"A", -1, 90, 30},  // processing
        {"A", -3, 90, 20},
        {"B", 0, 90, 200},  // not mine
        {"B", -2, 90, 10},
        {"", 0, 90, 5},     // no service id: not mine
        {"A", 1, 90, 100},  // done
    };
    FNow += 60.0 / 86400;  // the last processing ended a minute ago
    for (const auto& k : kinds)
        for (int n = 0; n < k.Rows; ++n) Insert(k.Service, k.Verwerkt, k.AgeMinutes);
    std::string d, r, det;
    bool passed = true;
    Core->SelfTest(d, r, det, passed);
    EXPECT_EQ(det.find("Queue length: 0; Timer running: yes; Messages in db: 340/50/215 "
                       "(unprocessed/processing/not mine); Last processed message: "),
              0u)
        << det;
    EXPECT_FALSE(passed);
    EXPECT_EQ(r, "Not OK: There is no queue, the timer is running, but there are messages in the database, and a "
                 "message has been waiting to be processed for longer than it should be (5,000 s).");
}

// The self-test counts the waiting rows without their bodies.
TEST_P(CoreQueue, SelfTestReadsNoBody) {
    SetBody(Insert("A", 0, 1), std::string(1 << 20, 'x'));
    Insert("B", -1, 1);
    LogCapture sql;
    Core->MainServiceDb()->LogTo = GlobalLog;
    std::string d, r, det;
    bool passed = true;
    Core->SelfTest(d, r, det, passed);
    EXPECT_NE(det.find("Messages in db: 1/0/1 (unprocessed/processing/not mine)"), std::string::npos) << det;
    EXPECT_EQ(BodyReads(sql), std::vector<std::string>{});
}

// Processed messages stay in the table for ever. The fill and the self-test
// find the unprocessed ones before and behind them through the index of the
// unprocessed rows, in the order of the ids, as the database's plans show:
// what they cost follows the backlog, not the history.
TEST_P(CoreQueue, UnprocessedRowsAreFoundThroughTheirIndexBehindTheProcessedOnes) {
    constexpr int cProcessed = 20000;
    const int first = Insert("A", 0, 5, "VOOR");
    const int from = first + 1, to = first + cProcessed;
    Native(IsPostgreSQL() ? Format("insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) "
                                   "select n, 'OUD', 1, 'A' from generate_series(%d, %d) n",
                                   from, to)
                          : Format("with recursive r(n) as (select %d union all select n + 1 from r where n < %d) "
                                   "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) "
                                   "select n, 'OUD', 1, 'A' from r",
                                   from, to));
    Db->ExecuteSQLStatementFmt("alter sequence gen_foberichtid restart start with %d", {to + 1});
    Db->CommitRetaining();
    const int retry = Insert("A", -1, 30, "ONDERBROKEN");
    Insert("B", 0, 5, "ANDER");
    const int last = Insert("A", 0, 1, "NA");
    if (IsPostgreSQL()) Native("analyze fobericht");  // as autovacuum does once the table has grown

    LogCapture sql;
    auto queueDb = Env.Connect();
    queueDb->LogTo = nullptr;  // the program log: the capture
    Core->MainServiceDb()->LogTo = nullptr;
    Core->FillQueueFromDb(*queueDb);
    EXPECT_EQ(Core->QueueLength(), 3u);
    std::string d, r, det;
    bool passed = true;
    Core->SelfTest(d, r, det, passed);
    EXPECT_NE(det.find("Messages in db: 2/1/1 (unprocessed/processing/not mine)"), std::string::npos) << det;

    std::vector<std::string> reads;
    for (const std::string& line : sql.Lines) {
        const size_t at = line.find(": select ");
        if (at != std::string::npos && line.find("from fobericht where verwerkt <= 0") != std::string::npos)
            reads.push_back(line.substr(at + 2));
    }
    ASSERT_EQ(reads.size(), 2u) << "the fill's page and the self-test's count";
    for (const std::string& read : reads) {
        std::string plan;
        for (auto q = Db->OpenQuery((IsPostgreSQL() ? "explain " : "explain query plan ") + read); !q->Eof(); q->Next())
            plan += q->Fields(q->FieldCount() - 1).AsString() + "\n";
        EXPECT_THAT(plan,
                    testing::HasSubstr(IsPostgreSQL() ? "ix_fobericht_onverwerkt" : "INDEX IX_FOBERICHT_ONVERWERKT"))
            << read;
        for (const char* walk : {"Seq Scan", "Sort", "TEMP B-TREE"})
            EXPECT_THAT(plan, testing::Not(testing::HasSubstr(walk))) << read;
    }

    for (int i = 0; i < 3; ++i) Core->tmrProcessRequestTimer();
    EXPECT_EQ(Calls, (std::vector<int>{first, retry, last}));
}

// The self-test never finds the timer off with no message in processing, nor
// on with one, while a message is taken, processed or ended, on every path
// (processed, done elsewhere meanwhile, its request class raising): checked at
// each statement of the core's connection and, from the main thread, at each
// hand-over to it, while the processing thread waits there.
TEST_P(CoreQueue, ATakenMessageIsInProcessingUntilTheTimerRunsAgain) {
    const int ok = Insert("A", 0, 1, "GOED");
    const int elsewhere = Insert("A", 0, 1, "ELDERS");
    const int raises = Insert("A", 0, 1, "FOUT");
    auto queueDb = Env.Connect();
    Core->FillQueueFromDb(*queueDb);
    ASSERT_EQ(Core->QueueLength(), 3u);
    Db->ExecuteSQLStatementFmt("update fobericht set verwerkt = 1 where foberichtid = %d", {elsewhere});
    Db->CommitRetaining();
    DuringProcessing = [&] {
        if (Calls.back() == raises) throw std::runtime_error("request class failed");
    };

    std::mutex lock;
    std::vector<std::string> wrong;
    int statements = 0, handOvers = 0;
    std::atomic<std::thread::id> processing;
    LogCapture sql;
    Core->MainServiceDb()->LogTo = nullptr;  // the program log: the capture
    sql.OnLine = [&](const std::string& line) {
        if (std::this_thread::get_id() != processing.load()) return;
        // Only this thread changes them: read one after the other, they are of one moment.
        const bool timer = Core->TimerRunning(), busy = Core->BusyStamp() != nullptr;
        std::lock_guard l(lock);
        ++statements;
        if (timer == busy)
            wrong.push_back("timer " + BoolToYesNo(timer) + ", busy " + BoolToYesNo(busy) + " at: " + line);
    };
    struct TAtHandOver : QObject {
        std::function<void()> Check;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MetaCall) Check();
            return false;
        }
    } atHandOver;
    atHandOver.Check = [&] {
        std::string description, result, details;
        bool passed = false;
        Core->SelfTest(description, result, details, passed);
        std::lock_guard l(lock);
        ++handOvers;
        if (result.find("Serious error") != std::string::npos) wrong.push_back(result + " " + details);
    };
    QCoreApplication::instance()->installEventFilter(&atHandOver);
    for (int tick = 0; tick < 3; ++tick) {
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            processing = std::this_thread::get_id();
            Core->tmrProcessRequestTimer();
            ended = true;
        });
        EXPECT_TRUE(testsupport::WaitFor([&] { return ended.load(); }, 30000));
        worker.join();
    }
    QCoreApplication::instance()->removeEventFilter(&atHandOver);
    sql.OnLine = nullptr;
    EXPECT_EQ(Calls, (std::vector<int>{ok, raises}));
    EXPECT_EQ(Verwerkt(ok), 1);
    EXPECT_EQ(Verwerkt(raises), -1);
    EXPECT_GE(handOvers, 6) << "the timer off and on again at each message";
    EXPECT_GT(statements, 0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A claimed row whose body is gone when it is read (the row was removed
// meanwhile) is skipped like a row another service took.
TEST_P(CoreQueue, RowGoneBeforeItsBodyIsReadIsSkipped) {
    const int id = Insert("A", 0, 1);
    if (IsPostgreSQL()) {
        Native("create function drop_claimed() returns trigger language plpgsql as $$ begin "
               "delete from fobericht where foberichtid = new.foberichtid; return null; end $$");
        Native("create trigger drop_claimed after update on fobericht for each row when (new.verwerkt < 0) "
               "execute function drop_claimed()");
    } else {
        Native("create trigger drop_claimed after update on fobericht when new.verwerkt < 0 "
               "begin delete from fobericht where foberichtid = new.foberichtid; end");
    }
    Core->tmrProcessRequestTimer();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Count("select count(*) from fobericht"), 0);
    const std::string log = QueueLog("A");
    EXPECT_NE(log.find(Format("FoBericht met ID %d is intussen gewijzigd", id)), std::string::npos) << log;
    EXPECT_EQ(log.find("mislukt"), std::string::npos) << log;
    EXPECT_TRUE(Core->TimerRunning());
    EXPECT_FALSE(Core->BusyStamp());
}

TEST_P(CoreQueue, ServiceIdIsWrittenBackAndReused) {
    const std::string ini = Env.Dir().Str() + "/korm.ini";
    testsupport::WriteFile(ini, testsupport::ReadFile(ini) + "SingleServiceSetup=JA\n");
    modKormIniFile->LoadIni(ini);
    auto first = std::make_unique<TmodMain>();
    first->InitServiceID();
    const std::string id = first->MyID();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(first->IsOnlyService());
    EXPECT_NE(testsupport::ReadFile(ini).find("serviceid=" + id), std::string::npos);

    modKormIniFile->LoadIni(ini);
    auto second = std::make_unique<TmodMain>();
    second->InitServiceID();
    EXPECT_EQ(second->MyID(), id);
}

TEST_P(CoreQueue, ServiceTypeFromTheAreaSettings) {
    Env.SetSetting("front_office_koppeling", "Ja");
    Env.SetSetting("zsdms_service_aan", "ja");
    Core->InitServiceType();
    EXPECT_EQ(Core->ServiceType(), stZsDmsService);
    Env.SetSetting("front_office_koppeling", "ja");
    EXPECT_THROW(Core->InitServiceType(), Exception);
}

TEST_P(CoreQueue, UnknownDocumentIsAnsweredWithAFault) {
    std::vector<std::string> answer;
    Core->HandleSoapRequest("Other", {"<horecaAanvraagRequest/>"}, answer, "");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].rfind("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                              "<soapenv:Header/><soapenv:Body>",
                              0),
              0u)
        << answer[0];
    EXPECT_NE(answer[0].find("Other"), std::string::npos);
    EXPECT_NE(answer[0].find("unknown"), std::string::npos);
    EXPECT_EQ(answer[0].find("SOAP-ENV"), std::string::npos);
    EXPECT_EQ(Count("select count(*) from fobericht"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CoreQueue, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL),
                         BackendName);

// PostgreSQL ends the service's sessions (an administrator, an idle-session
// time-out, a restart): the core's connections come back at the next tick.
class CoreQueueSessionsEnded : public CoreQueue {
protected:
    // Ends the session of Pid, or every session of the database but the
    // test's own, as pg_terminate_backend does, and waits until it is gone.
    void Terminate(int Pid = 0) {
        const std::string which = Pid ? Format("pid = %d", Pid) : std::string("pid <> pg_backend_pid()");
        const std::string sessions = "from pg_stat_activity where datname = current_database() and " + which;
        Db->Refresh();
        Db->CountRecord("select count(pg_terminate_backend(pid)) " + sessions);
        EXPECT_TRUE(testsupport::WaitFor([&] { return Count("select count(*) " + sessions) == 0; }, 10000));
    }
    bool SelfTestPasses(std::string& Result) {
        std::string description, details;
        bool passed = false;
        Core->SelfTest(description, Result, details, passed);
        return passed;
    }
};

// A backlog waits while every session is ended; the service comes back
// without a restart: the self-test says why it is not OK while the database
// cannot be reached, and every message is processed once it can.
TEST_P(CoreQueueSessionsEnded, BacklogIsProcessedAfterTheServerEndedEverySession) {
    std::vector<int> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(Insert("A", 0, 1, "B-" + std::to_string(i)));
    Core->tmrProcessRequestTimer();
    ASSERT_EQ(Calls.size(), 1u);
    std::string result;
    ASSERT_TRUE(SelfTestPasses(result)) << result;

    Terminate();
    TKormDatabase& serviceDb = *Core->MainServiceDb();
    const TDbBackendParams reachable = serviceDb.Backend;
    serviceDb.Backend.Host = Env.Dir().Str();  // the server is away: no socket there
    for (int i = 0; i < 3; ++i) Core->tmrProcessRequestTimer();
    EXPECT_EQ(Calls.size(), 1u) << "processed while the database is away";
    EXPECT_FALSE(SelfTestPasses(result));
    EXPECT_THAT(result, testing::HasSubstr("FMainServiceDb: connection to the database lost: "));
    EXPECT_FALSE(Core->DatabaseConnected()) << "the health pages say the database is connected";

    serviceDb.Backend = reachable;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            Core->tmrProcessRequestTimer();
            return Count("select count(*) from fobericht where verwerkt <> 1") == 0;
        },
        30000));
    EXPECT_EQ(Calls.size(), ids.size()) << "each message once";
    EXPECT_TRUE(SelfTestPasses(result)) << result;
    EXPECT_TRUE(Core->DatabaseConnected());
}

// A session lost inside an attempt: what the attempt wrote is gone, nothing
// runs on a new session as if it had happened, the row goes back to 0 (not
// left for the 20 minutes of a stopped process) and the next fill processes
// the message whole, its subject no longer locked by the attempt.
TEST_P(CoreQueueSessionsEnded, AttemptThatLostItsSessionIsRedoneWhole) {
    // The data module the request classes lock their subjects with.
    struct TDataModule {
        TDataModule() { modData = std::make_unique<TmodData>(); }
        ~TDataModule() { modData.reset(); }
    } data;
    Db->ExecuteSQLStatementFmt("insert into subject (subjectid, gebiednr, naam) values (7000, %d, 'Café')", {cGebied});
    Db->ExecuteSQLStatement(
        "insert into proces (procesid, subjectnr, produkttypenr, groepnr, locked_by) values (7000, 7000, 1, 0, -1)");
    Db->CommitRetaining();
    enum TEnd { Raises, AnswersFalse, DoneMarkLost };
    for (const TEnd end : {Raises, AnswersFalse, DoneMarkLost}) {
        Db->ExecuteSQLStatement("delete from gebied where beschrijving in ('Werk', 'Geparkeerd')");
        Db->ExecuteSQLStatement("delete from fobericht");
        Db->CommitRetaining();
        Calls.clear();
        const int id = Insert("A", 0, 1);
        int next = 500;
        DuringProcessing = [&] {
            // As a request class does: its subject locked, and committed.
            std::string andere;
            EXPECT_TRUE(modData->LockSubject(7000, andere)) << end << ": locked by " << andere;
            MainDatabase->ExecuteSQLStatementFmt("insert into gebied (gebiedid, beschrijving) values (%d, 'Werk')",
                                                 {next++});
            if (Calls.size() > 1) {
                modData->UnLockSubject(7000, false);
                return;
            }
            Terminate(MainDatabase->GetInteger("select pg_backend_pid() from dual"));
            if (end == DoneMarkLost) return;
            try {
                MainDatabase->ExecuteSQLStatementFmt(
                    "insert into gebied (gebiedid, beschrijving) values (%d, 'Werk')", {next++});
            } catch (...) {
                if (end == Raises) throw;
                // As a request class that parks what failed: never on a new session.
                MainDatabase->RollbackRetaining();
                EXPECT_THROW(MainDatabase->ExecuteSQLStatementFmt(
                                 "insert into gebied (gebiedid, beschrijving) values (%d, 'Geparkeerd')", {next++}),
                             Exception);
                Result = false;
            }
        };
        Result = true;
        Core->tmrProcessRequestTimer();
        // Not done, not cut off: back at 0 at once, or, where its subject's
        // lock must be freed on the lost connection first, before the next fill.
        EXPECT_LE(Verwerkt(id), 0) << end;
        EXPECT_EQ(Count("select count(*) from gebied where beschrijving in ('Werk', 'Geparkeerd')"), 0) << end;

        Result = true;
        Core->tmrProcessRequestTimer();
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return Occurrences(QueueLog("A"), Format("ID %d: verbinding met de database verloren", id)) == 1; },
            10000))
            << end;
        EXPECT_EQ(Calls, (std::vector<int>{id, id})) << end;
        EXPECT_EQ(Verwerkt(id), 1) << end;
        EXPECT_EQ(Count("select count(*) from gebied where beschrijving = 'Werk'"), 1) << end;
        EXPECT_EQ(Count("select count(*) from proces where procesid = 7000 and locked_by >= 0"), 0) << end;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CoreQueueSessionsEnded, testing::Values(TBackend::PostgreSQL), BackendName);

}  // namespace
