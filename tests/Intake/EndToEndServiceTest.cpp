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

#include "TestSupport.h"
#include "qvlibWindows.h"
#include "uKormDatabase.h"

namespace {

const std::string cBin = std::string(KORM_BINARY_DIR) + "/Programs/";

pid_t StartService(const std::string& dir, const std::string& ini) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const std::string bin = cBin + "TavroService_ora";
        execl(bin.c_str(), bin.c_str(), "--config", ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Exit code of the process, or -1 when it did not end within the time.
int WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string Aanvraag(const std::string& key) {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" +
           key + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

class EndToEndService : public testing::Test {
protected:
    void SetUp() override {
        Ini = Dir.Str() + "/TavroService_ora.ini";
        Port = testsupport::FreePort();
        testsupport::WriteFile(Ini, "databasetype=sqlite\nfilename=" + Dir.Str() +
                                        "/korm.db\ngebied=Demo\nSingleServiceSetup=ja\npoort=" + IntToStr(Port) +
                                        "\n[SERVICE]\nWinServiceName=Korm Test\n");
        int exitCode = -1;
        ASSERT_TRUE(ShellExecuteWait(cBin + "kormdb", {"--config", Ini, "create", "--demo"}, true, false, false,
                                     &exitCode));
        ASSERT_EQ(exitCode, 0);
    }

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
    ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
        << "service did not come up";

    for (const char* key : {"E2E-1", "E2E-2", "E2E-3"}) {
        auto res = cli.Post("/TavroService", Aanvraag(key), "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("<soapenv:Envelope"), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("horecaAanvraagResponse"), std::string::npos) << res->body;
    }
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

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 30000), 0);
}

TEST_F(EndToEndService, FailedStartEndsWithNonZeroExitCode) {
    testsupport::WriteFile(Ini, "databasetype=sqlite\nfilename=" + Dir.Str() + "/korm.db\ngebied=Nergens\n");
    const pid_t pid = StartService(Dir.Str(), Ini);
    const int code = WaitExit(pid, 30000);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "the program must end by itself";
}

}  // namespace
