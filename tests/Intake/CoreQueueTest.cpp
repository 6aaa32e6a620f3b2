// The durable queue of the intake core on a real database: filling, the
// take rule between two services, the atomic claim, parking of rows that
// were cut off too often, marking done only after a commit, and a stop
// while a message is in processing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "IntakeTest.h"
#include "dmMain.h"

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

    int Insert(const std::string& serviceId, int verwerkt, double ageMinutes, const std::string& key = "Z-1") {
        const int id = Db->GetAnyID("gen_foberichtid");
        Db->ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
            "values (%d, '%s', %d, '%s', %s)",
            {id, SQLQuote(key), verwerkt, SQLQuote(serviceId), TimestampToSQL(dtOracle, FNow - ageMinutes * cMinute)});
        Db->UpdateBlob(Format("update fobericht set bericht = :request where foberichtid=%d", id), "request",
                       "<horecaAanvraagRequest><zaakid>" + key + "</zaakid></horecaAanvraagRequest>");
        Db->CommitRetaining();
        return id;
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
            if (core->ClaimAttempt(ids[i], 0)) ++wins[i];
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

}  // namespace
