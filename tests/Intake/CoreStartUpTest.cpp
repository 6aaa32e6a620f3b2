// The start-up steps of the intake core that decide where and what it logs,
// which area it serves and whether its listener keeps connections alive,
// each driven on its own from the configuration file and the area settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "IntakeTest.h"
#include "LogCapture.h"
#include "dmMain.h"
#include "dmSoapServer.h"

namespace {

using namespace intaketest;
namespace fs = std::filesystem;

// Each test runs once for each backend given at the end of the file. Env is built from that
// parameter, so every case reads the same area settings on SQLite and on PostgreSQL.
class CoreStartUp : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        // When the backend's environment can't be set up, the test is skipped rather than failed.
        // Every test body relies on Env being ready once this returns.
        if (!Env.SetUp()) GTEST_SKIP() << "backend not available";
    }

    // The configuration file with these lines in place of the area's.
    void SetIni(const std::string& lines) {
        // The file is written again before the replace, so each call edits a fresh file and not
        // the result of an earlier call.
        Env.WriteIni(false);
        const std::string file = Env.Dir().Str() + "/korm.ini";
        // Swaps the one area line for the given lines. Passing "" drops the area entirely, which
        // the area test uses for its "no area named" case. Lines that start with "gebied=Noord\n"
        // keep the area and add keys after it.
        testsupport::WriteFile(file, Replace(testsupport::ReadFile(file), "gebied=Noord\n", lines));
        // Reloaded into the global configuration object, which MakeCore reads when it creates the
        // database, so SetIni must come before MakeCore.
        modKormIniFile->LoadIni(file);
    }

    // A fresh core for service "A" on the test area, with a database made from the configuration
    // as it stands now. Each case builds its own core, so no start-up state carries over between
    // cases.
    std::unique_ptr<TmodMain> MakeCore(TServiceType type) {
        auto core = std::make_unique<TmodMain>();
        core->SetUpForTest(type, "A", cGebied, false, modKormIniFile->CreateDb("FMainServiceDb", nullptr), nullptr);
        return core;
    }

    TIntakeEnv Env{GetParam()};
};

TEST_P(CoreStartUp, LoggingFollowsTheConfigurationAndTheAreaSettings) {
    struct Case {
        const char* name;
        TServiceType type;
        std::string ini;     // configuration lines
        // Stored as text, so a value that is not a number can be tried: "twee" in "almost on"
        // gives expiryDays 0.
        std::string expiry;  // area setting log_verwijderen_na
        std::string suffix;
        TLogTypes types, queueTypes;
        int expiryDays;
    } cases[] = {
        {"defaults", stVoskFOService, "", "", "", TLogTypes({ltError, ltImportant}), TLogTypes({ltError, ltImportant}), 0},
        {"all on", stZsDmsService, "logsuffix=_2\ndolog=true\nLogQueueHandling=true\n", "14", "_2",
         TLogTypes({ltStandard, ltError, ltDebug, ltEngine, ltImportant}),
         TLogTypes({ltStandard, ltError, ltDebug, ltImportant}), 14},
        // Only exactly "true" switches a log on; the expiry is a number or 0.
        {"almost on", stVoskFOService, "logsuffix=-b\ndolog=True\nLogQueueHandling=ja\n", "twee", "-b",
         TLogTypes({ltError, ltImportant}), TLogTypes({ltError, ltImportant}), 0},
        {"queue only", stZsDmsService, "LogQueueHandling=true\n", "7", "", TLogTypes({ltError, ltImportant}),
         TLogTypes({ltStandard, ltError, ltDebug, ltImportant}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fo picks which of the two temporary-folder settings belongs to the core under test.
        const bool fo = c.type == stVoskFOService;
        // A folder that does not exist yet, named without a closing "/".
        const std::string folder = Env.Dir().Str() + "/logs-" + c.name + "/" + (fo ? "fo" : "zsdms");
        Env.SetSetting(fo ? "tavroservice_temp" : "zsdms_service_temp", folder);
        // The other type's folder points at a path that must never be created (checked below),
        // which shows the core reads only the setting of its own type.
        Env.SetSetting(fo ? "zsdms_service_temp" : "tavroservice_temp", Env.Dir().Str() + "/not-this-one");
        Env.SetSetting("log_verwijderen_na", c.expiry);
        // "gebied=Noord\n" is put back first, so the area stays known and the case's own keys
        // follow it.
        SetIni("gebied=Noord\n" + c.ini);
        // The log name is the executable's base name plus the suffix. For example, logsuffix=_2
        // gives "<base>_2.log", and the queue log "<base>_2_QH.log".
        const std::string base = ExeBaseName() + c.suffix;
        auto core = MakeCore(c.type);

        LogCapture capture;  // stands in for the program log, whose settings change
        core->InitLogging();

        // The setting has no closing "/", yet the path ends with one, so the file path below is
        // simply folder + "/" + name.
        EXPECT_EQ(GlobalLog->Path(), folder + "/");
        EXPECT_EQ(GlobalLog->LogName(), base + ".log");
        EXPECT_TRUE(GlobalLog->LogToFile());
        EXPECT_TRUE(GlobalLog->LogDate());
        EXPECT_TRUE(GlobalLog->LogIdentifier());
        EXPECT_TRUE(GlobalLog->IdentifyWithThreadID());
        EXPECT_EQ(GlobalLog->ExpirationFilesDays(), c.expiryDays);
        EXPECT_EQ(GlobalLog->LogTypes(), c.types);
        // The folder did not exist, so starting the log must create it as well as the file.
        EXPECT_TRUE(fs::exists(folder + "/" + base + ".log"));
        EXPECT_FALSE(fs::exists(Env.Dir().Path() / "not-this-one"));
        // The start-up lines are written only when ltStandard is among the log types. Only "all
        // on" expects them, and every check below flips with that flag.
        const bool standard = c.types.Contains(ltStandard);
        EXPECT_EQ(capture.Has("Logging aan"), standard);
        // The spacing differs on purpose: two spaces after "Vosk:", one after "ZsDms:", to match
        // the exact text logged.
        EXPECT_EQ(capture.Has(std::string(" - Vosk:  ") + (fo ? "true" : "false")), standard);
        EXPECT_EQ(capture.Has(std::string(" - ZsDms: ") + (fo ? "false" : "true")), standard);
        EXPECT_EQ(capture.Has(" - None:  false"), standard);
        EXPECT_EQ(testsupport::ReadFile(folder + "/" + base + ".log").find("Logging aan") != std::string::npos,
                  standard);

        // The queue log is a second, separate log. ASSERT stops the case here, because every line
        // below dereferences q.
        TLog* q = core->LogQH();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->Path(), folder + "/");
        EXPECT_EQ(q->LogName(), base + "_QH.log");
        EXPECT_TRUE(q->LogToFile());
        EXPECT_TRUE(q->LogDate());
        EXPECT_TRUE(q->IdentifyWithThreadID());
        EXPECT_EQ(q->ExpirationFilesDays(), c.expiryDays);
        // The queue log never carries ltEngine. "queue only" shows it can be on while the main log
        // stays at errors and important messages.
        EXPECT_EQ(q->LogTypes(), c.queueTypes);
        // The "LogQueueHandling aan" line is expected in every case, whatever the queue's types.
        // It may appear after InitLogging returns, so it is polled for up to 10 s. The error_code
        // overload makes a missing file count as false instead of throwing.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                std::error_code ec;
                return fs::exists(folder + "/" + base + "_QH.log", ec) &&
                       testsupport::ReadFile(folder + "/" + base + "_QH.log").find("LogQueueHandling aan") !=
                           std::string::npos;
            },
            10000));
    }
}

// A log left by the previous run is kept under a time-stamped name; the run
// starts a log of its own.
TEST_P(CoreStartUp, AnOldLogIsMovedAside) {
    // Unlike the first test, this folder setting ends in "/", and it already exists.
    const std::string folder = Env.Dir().Str() + "/oldlogs/";
    fs::create_directories(folder);
    const std::string base = ExeBaseName() + "_x";
    testsupport::WriteFile(folder + base + ".log", "previous run\r\n");
    Env.SetSetting("tavroservice_temp", folder);
    SetIni("gebied=Noord\nlogsuffix=_x\ndolog=true\n");
    auto core = MakeCore(stVoskFOService);
    {
        LogCapture capture;
        core->InitLogging();
    }
    // Collects every file except the new main log and the new queue log. What remains must be the
    // old log under its new name.
    std::vector<std::string> moved;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != base + ".log" && e.path().filename() != base + "_QH.log")
            moved.push_back(e.path().filename().string());
    ASSERT_EQ(moved.size(), 1u);
    // The expected name is the base, a space, a date as YYYY.MM.DD, a space and a time as
    // HH-MM-SS, then ".log".
    EXPECT_TRUE(std::regex_match(
        moved[0], std::regex(base + " [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.log")))
        << moved[0];
    // The content is byte-for-byte the old file, CRLF included, so the old log was renamed, not
    // rewritten.
    EXPECT_EQ(testsupport::ReadFile(folder + moved[0]), "previous run\r\n");
    const std::string fresh = testsupport::ReadFile(folder + base + ".log");
    // The new log does not hold the old text, so the run started a new file and did not append to
    // the old one.
    EXPECT_EQ(fresh.find("previous run"), std::string::npos);
    EXPECT_NE(fresh.find("Logging aan"), std::string::npos);
}

TEST_P(CoreStartUp, TheAreaMustBeNamedAndKnown) {
    struct Case {
        std::string ini;
        // The exact message expected from the assertion, including the text it carries.
        std::string error;  // '' when the area is found
    } cases[] = {
        {"", "Geen gebied opgegeven in ini-file. (dmMain, line 631)"},
        {"gebied=\n", "Geen gebied opgegeven in ini-file. (dmMain, line 631)"},
        {"gebied=Zuid\n", "Gebied \"Zuid\" is onbekend. (dmMain, line 633)"},
        // The name is compared lower-cased.
        {"gebied=NOORD\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        SetIni(c.ini);
        auto core = MakeCore(stVoskFOService);
        try {
            // When a case expects an error and nothing is thrown, the EXPECT_EQ on c.error fails
            // it. When nothing is expected and something is thrown, the catch compares against ""
            // and fails instead.
            core->InitGebied();
            EXPECT_EQ(c.error, "");
            // "NOORD" must resolve to the same area ID as the seeded "Noord".
            EXPECT_EQ(core->GebiedID(), cGebied);
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
}

// Keep-alive is on for a ZS-DMS service unless its supplier is Decos; a
// supplier that is not known stops the start-up, a front office never asks.
TEST_P(CoreStartUp, KeepAliveFollowsTheZsDmsSupplier) {
    struct Case {
        TServiceType type;
        std::string supplier;
        bool keepAlive;
        std::string error;
    } cases[] = {
        {stZsDmsService, "Exxellence", true, ""},
        {stZsDmsService, "PerfectView", true, ""},
        {stZsDmsService, "Decos", false, ""},
        {stZsDmsService, "decos", false, "Onbekende leverancier ZsDms: 'decos'."},
        {stZsDmsService, "", false, "Onbekende leverancier ZsDms: ''."},
        {stVoskFOService, "Acme", false, ""},
    };
    // A local server stands in for the global modSOAPServer, so the flag set by InitKeepAlive
    // lands on an object the test can read. The global is restored after the loop.
    TmodSOAPServer server;
    TmodSOAPServer* const old = modSOAPServer;
    modSOAPServer = &server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supplier);
        Env.SetSetting("zsdms_externe_leverancier", c.supplier);
        // Before each case the flag is set to the opposite of the expected value, so a pass proves
        // InitKeepAlive set it and did not just leave it. The front-office case thus starts with
        // true and must end false.
        server.SetKeepAlive(!c.keepAlive);
        auto core = MakeCore(c.type);
        try {
            core->InitKeepAlive();
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(server.KeepAlive(), c.keepAlive);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    modSOAPServer = old;
}

// BackendName turns each parameter into the name used in the test's title.
INSTANTIATE_TEST_SUITE_P(Backends, CoreStartUp, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL),
                         BackendName);

}  // namespace
