// Two real TavroService_ora processes on one PostgreSQL database, both
// taking rows from the same FOBERICHT: every row ends done, and no row is
// processed by both (each instance's queue log names the rows it began and left alone).
#include <gtest/gtest.h>

#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "EndToEnd.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "qvlibWindows.h"
#include "uKormDatabase.h"

namespace {

using namespace endtoend;

TEST(EndToEndTwoInstances, BothTakeFromOneTableAndNoRowIsProcessedTwice) {
    std::string ci;
    if (!PgTestCluster::Require(ci)) GTEST_SKIP() << "PostgreSQL not available: " << PgTestCluster::Reason();
    testsupport::TempDir dir;
    struct TInstance {
        std::string Dir, Ini;
        int Port = 0;
        pid_t Pid = -1;
    };
    TInstance inst[2];
    for (int i = 0; i < 2; ++i) {
        inst[i].Dir = dir.Str() + "/instance" + std::to_string(i + 1);
        std::filesystem::create_directories(inst[i].Dir);
        inst[i].Ini = inst[i].Dir + "/TavroService_ora.ini";
        inst[i].Port = testsupport::FreePort();
        testsupport::WriteFile(inst[i].Ini, PgTestCluster::ConfigKeys(ci) + "gebied=Demo\nSingleServiceSetup=ja\npoort=" +
                                                IntToStr(inst[i].Port) + "\nLogQueueHandling=true\n");
    }
    int exitCode = -1;
    ASSERT_TRUE(ShellExecuteWait(cKormdb, {"--config", inst[0].Ini, "create", "--demo"}, true, false, false,
                                 &exitCode));
    ASSERT_EQ(exitCode, 0);

    for (auto& in : inst) in.Pid = StartService(in.Dir, in.Ini);
    for (auto& in : inst) {
        httplib::Client cli("127.0.0.1", in.Port);
        cli.set_connection_timeout(2);
        ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
            << "instance on port " << in.Port << " did not come up";
    }

    // Posted to both; both take any row (single service set-up), so every
    // row is open to both claims.
    constexpr int Messages = 16;
    for (int n = 0; n < Messages; ++n) {
        httplib::Client cli("127.0.0.1", inst[n % 2].Port);
        cli.set_read_timeout(30);
        auto res = cli.Post("/TavroService", Aanvraag("TWO-" + std::to_string(n)), "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_NE(res->body.find("horecaAanvraagResponse"), std::string::npos) << res->body;
    }

    TKormDatabase db;
    db.Backend = TDbBackendParams::PostgreSQL(ci);
    db.Connect();
    auto count = [&](const std::string& where) { return db.CountRecord("select count(*) from fobericht" + where); };
    EXPECT_EQ(count(""), Messages);
    // Each instance does one message a second: about eight seconds.
    EXPECT_TRUE(testsupport::WaitFor([&] { return count(" where verwerkt = 1") == Messages; }, 25000))
        << count(" where verwerkt = 1") << " of " << Messages << " done";
    EXPECT_EQ(count(" where verwerkt <> 1"), 0);
    db.DisConnect();

    for (auto& in : inst) EXPECT_EQ(StopAndWait(in.Pid), 0);

    // Who processed what, from each instance's queue log: a row it began
    // and did not leave alone (already done, or taken by the other).
    const std::regex begonnen("Verwerk FoBericht met ID ([0-9]+);");
    const std::regex gelaten("FoBericht met ID ([0-9]+) is (blijkbaar al verwerkt|intussen gewijzigd)");
    std::map<int, int> times;
    int perInstance[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        for (auto& e : std::filesystem::recursive_directory_iterator(inst[i].Dir)) {
            if (e.path().filename() != "TavroService_ora_QH.log") continue;
            const std::string log = testsupport::ReadFile(e.path());
            for (std::sregex_iterator m(log.begin(), log.end(), begonnen), end; m != end; ++m) {
                ++times[std::stoi((*m)[1])];
                ++perInstance[i];
            }
            for (std::sregex_iterator m(log.begin(), log.end(), gelaten), end; m != end; ++m) {
                --times[std::stoi((*m)[1])];
                --perInstance[i];
            }
        }
    }
    std::erase_if(times, [](const auto& t) { return t.second == 0; });
    EXPECT_EQ(static_cast<int>(times.size()), Messages);
    for (auto& [id, n] : times) EXPECT_EQ(n, 1) << "message " << id << " processed " << n << " times";
    EXPECT_GT(perInstance[0], 0);
    EXPECT_GT(perInstance[1], 0);
}

}  // namespace
