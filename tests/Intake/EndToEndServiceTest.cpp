// The real TavroService_ora on a fresh SQLite database made by kormdb:
// messages posted over HTTP are answered, stored and taken by the queue
// until every row is done; SIGTERM stops it cleanly; a failed start ends
// the program with a non-zero exit code.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "EndToEnd.h"
#include "TestSupport.h"
#include "qvlibWindows.h"
#include "uKormDatabase.h"

namespace {

using namespace endtoend;

// Each test gets a temporary folder holding a configuration file and a demo SQLite database made
// by the kormdb tool. The program is then started as a child process inside that folder.
class EndToEndService : public testing::Test {
protected:
    void SetUp() override {
        Ini = Dir.Str() + "/TavroService_ora.ini";
        // A free port is chosen per test and written as "poort=", which is where the tests then
        // connect.
        Port = testsupport::FreePort();
        testsupport::WriteFile(Ini, "databasetype=sqlite\nfilename=" + Dir.Str() +
                                        "/korm.db\ngebied=Demo\nSingleServiceSetup=ja\npoort=" + IntToStr(Port) +
                                        "\n[SERVICE]\nWinServiceName=Korm Test\n");
        int exitCode = -1;
        // The first ASSERT stops the test when kormdb could not be run at all, the next one when
        // it ran but failed.
        ASSERT_TRUE(ShellExecuteWait(cKormdb, {"--config", Ini, "create", "--demo"}, true, false, false,
                                     &exitCode));
        ASSERT_EQ(exitCode, 0);
    }

    // Opens and closes its own connection on each call, so every count sees only what the service
    // has committed by then.
    int CountRows(const std::string& where) {
        TKormDatabase db;
        db.Backend = TDbBackendParams::Sqlite(Dir.Str() + "/korm.db");
        db.Connect();
        const int n = db.CountRecord("select count(*) from fobericht" + where);
        db.DisConnect();
        return n;
    }

    testsupport::TempDir Dir;
    std::string Ini;
    int Port = 0;
};

TEST_F(EndToEndService, StoresAnswersAndProcessesPostedMessages) {
    const pid_t pid = StartService(Dir.Str(), Ini);
    httplib::Client cli("127.0.0.1", Port);
    cli.set_connection_timeout(2);
    cli.set_read_timeout(30);
    // A result that converts to false means nothing answered yet. The check is retried for up to
    // 30 s while the program starts.
    ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
        << "service did not come up";

    for (const char* key : {"E2E-1", "E2E-2", "E2E-3"}) {
        auto res = cli.Post("/TavroService", Aanvraag(key), "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("<soapenv:Envelope"), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("horecaAanvraagResponse"), std::string::npos) << res->body;
    }
    // All three rows exist as soon as the answers are back. Whether they are done is checked
    // apart, below.
    EXPECT_EQ(CountRows(""), 3);
    // One message a second: all three are done well within the wait.
    EXPECT_TRUE(testsupport::WaitFor([&] { return CountRows(" where verwerkt = 1") == 3; }, 30000))
        << CountRows(" where verwerkt = 1") << " of 3 done";

    auto page = cli.Get("/healthstatus.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<h2>Self test</h2>"), std::string::npos);
    EXPECT_NE(page->body.find("Last processed message: E2E-3"), std::string::npos) << page->body;

    auto wsdl = cli.Get("/TavroService?wsdl");
    ASSERT_TRUE(wsdl);
    EXPECT_NE(wsdl->body.find("<wsdl:definitions"), std::string::npos);

    // SIGTERM must give exit code 0. -1 would mean the program was still running after 30 s and
    // was killed.
    EXPECT_EQ(StopAndWait(pid), 0);
}

TEST_F(EndToEndService, FailedStartEndsWithNonZeroExitCode) {
    // Overwrites the configuration with an area the demo database doesn't know and without a port,
    // so the start must fail.
    testsupport::WriteFile(Ini, "databasetype=sqlite\nfilename=" + Dir.Str() + "/korm.db\ngebied=Nergens\n");
    const pid_t pid = StartService(Dir.Str(), Ini);
    const int code = WaitExit(pid, 30000);
    EXPECT_NE(code, 0);
    // WaitExit returns -1 only after killing the process on timeout, so a -1 here means the failed
    // start left the program running.
    EXPECT_NE(code, -1) << "the program must end by itself";
}

}  // namespace
