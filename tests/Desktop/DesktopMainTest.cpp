// The main window of the desktop program, shown off-screen: the delayed
// start, start and stop, exit and close, the log memo and what happens when
// the core does not initialise. The first tests drive a core that counts
// its calls around a real listener; the last ones run the program's own
// core on a SQLite database made by kormdb: it processes a message, and it
// ends as the program ends it when the display is lost.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <memory>

#include "DesktopTest.h"
#include "TestSupport.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "dmMain.h"
#include "dmSoapServer.h"
#include "dmStUFbgKoppeling.h"
#include "qvlibWindows.h"
#include "uDesktopProgram.h"
#include "uKormDatabase.h"
#include "uLogMemoWidget.h"
#include "uMain.h"

using namespace desktoptest;
using testsupport::WaitFor;

namespace {

// Counts the core's calls; the listener is a real one on a configured port.
class TCountingCore : public IDesktopCore {
public:
    TCountingCore() { Server.SetSOAPServerPort(testsupport::FreePort()); }
    void Initialize() override {
        ++Inits;
        if (FailInitialize > 0) {
            --FailInitialize;
            throw Exception("Gebied \"Nergens\" is onbekend.");
        }
    }
    void Finalize() override { ++Finals; }
    void StartServer() override {
        ++Starts;
        Server.StartServer();
    }
    void StopServer() override {
        ++Stops;
        Server.StopServer();
    }
    bool Active() const override { return Server.Active(); }

    TmodSOAPServer Server;
    int Inits = 0, Finals = 0, Starts = 0, Stops = 0;
    int FailInitialize = 0;
};

class DesktopMainWindow : public testing::Test {
protected:
    void SetUp() override {
        GlobalLog->SetLogToFile(false);
        GlobalLog->SetShutUp(false);
        TLog::SetExceptionDialog([this](const std::string& M) { Dialogs.push_back(M); });
        Form = std::make_unique<TfrmMain>(&Core);
    }
    void TearDown() override { Form.reset(); }

    // A start that fails says why: the dialogs it raised.
    testing::AssertionResult Started() {
        if (WaitFor([&] { return Core.Active(); }, 10000)) return testing::AssertionSuccess();
        auto Failure = testing::AssertionFailure() << "the listener did not start";
        for (const auto& D : Dialogs) Failure << "; " << D;
        return Failure;
    }
    bool Enabled(bool Start, bool Stop) const {
        return Form->cmdStart->isEnabled() == Start && Form->mnuStart->isEnabled() == Start &&
               Form->cmdStop->isEnabled() == Stop && Form->mnuStop->isEnabled() == Stop;
    }

    TLogSettingsGuard Guard;
    TCountingCore Core;
    std::vector<std::string> Dialogs;
    std::unique_ptr<TfrmMain> Form;
};

TEST_F(DesktopMainWindow, ShownWindowStartsTheListenerOnce) {
    EXPECT_EQ(Form->windowTitle().toStdString(), "Soap server basis");
    EXPECT_TRUE(Enabled(true, true));  // the design state until the start
    Form->show();
    ASSERT_TRUE(Started());
    EXPECT_EQ(Core.Server.ListeningPort(), Core.Server.SOAPServerPort());
    // The timer ran once: no second start comes later.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(Core.Inits, 1);
    EXPECT_EQ(Core.Starts, 1);
    EXPECT_TRUE(Enabled(false, true));
    EXPECT_FALSE(Form->tmrDelayedStart->isActive());
}

TEST_F(DesktopMainWindow, StopThenStartRecreatesTheListenerWithoutInitialisingAgain) {
    Form->show();
    ASSERT_TRUE(Started());
    const int Port = Core.Server.ListeningPort();
    Form->cmdStop->click();
    EXPECT_FALSE(Core.Active());
    EXPECT_TRUE(Enabled(true, false));
    Form->mnuStart->trigger();
    EXPECT_TRUE(Core.Active());
    EXPECT_EQ(Core.Server.ListeningPort(), Port);
    EXPECT_TRUE(Enabled(false, true));
    Form->mnuStop->trigger();
    Form->cmdStart->click();
    EXPECT_TRUE(Core.Active());
    EXPECT_EQ(Core.Inits, 1);
    EXPECT_EQ(Core.Starts, 3);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(DesktopMainWindow, ExitStopsAndFinalisesOnce) {
    Form->show();
    ASSERT_TRUE(Started());
    Form->mnuExit->trigger();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Core.Active());
    EXPECT_EQ(Core.Finals, 1);
    // Exit stops, the close stops again: the second stop does nothing.
    EXPECT_EQ(Core.Stops, 2);
    EXPECT_TRUE(Dialogs.empty());
    // A later close of the closed window finalises nothing more.
    Form->close();
    EXPECT_EQ(Core.Finals, 1);
}

TEST_F(DesktopMainWindow, CloseButtonStopsAndFinalises) {
    Form->show();
    ASSERT_TRUE(Started());
    QCloseEvent Close;  // what the window's close button sends
    QApplication::sendEvent(Form.get(), &Close);
    EXPECT_TRUE(Close.isAccepted());
    EXPECT_FALSE(Core.Active());
    EXPECT_EQ(Core.Stops, 1);
    EXPECT_EQ(Core.Finals, 1);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(DesktopMainWindow, LogLinesAppearInTheMemo) {
    GlobalLog->SetLogTypes({ltStandard});
    Form->show();
    ASSERT_TRUE(Started());
    EXPECT_EQ(GlobalLog->Memo(), Form->memLog);
    GlobalLog->AddLog(ltStandard, "regel uit de log");
    std::thread([] { GlobalLog->AddLog(ltStandard, "regel uit een andere draad"); }).join();
    const auto Has = [&](const std::string& Line) {
        const auto L = Form->memLog->Lines();
        return std::find(L.begin(), L.end(), Line) != L.end();
    };
    EXPECT_TRUE(WaitFor([&] { return Has("regel uit de log") && Has("regel uit een andere draad"); }, 10000));
    EXPECT_TRUE(Form->memLog->isReadOnly());
    EXPECT_EQ(Form->memLog->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(DesktopMainWindow, MemoIsClearedAbove2000Lines) {
    GlobalLog->SetLogTypes({ltStandard});
    Form->show();
    ASSERT_TRUE(Started());
    std::vector<std::string> Many;
    for (int I = 0; I < 2001; ++I) Many.push_back("r" + IntToStr(I));
    Form->memLog->AddLines(Many);
    GlobalLog->AddLog(ltStandard, "na het legen");
    const auto Has = [&](const std::string& Line) {
        const auto L = Form->memLog->Lines();
        return std::find(L.begin(), L.end(), Line) != L.end();
    };
    ASSERT_TRUE(WaitFor([&] { return Has("na het legen"); }, 10000));
    // The listener's own start line may come before or after; the 2001 are gone.
    EXPECT_FALSE(Has("r0"));
    EXPECT_FALSE(Has("r2000"));
    EXPECT_LE(Form->memLog->LineCount(), 2);
}

TEST_F(DesktopMainWindow, FailedInitialisationShowsTheRealStateAndStartRetriesIt) {
    GlobalLog->SetLogTypes({ltError});
    // A log made later (as the core makes its queue log) does not take the
    // window's errors away from the program log.
    TLog QueueLog(false, false);
    Core.FailInitialize = 1;
    Form->show();
    ASSERT_TRUE(WaitFor([&] { return !Dialogs.empty(); }, 10000));
    EXPECT_EQ(Dialogs, std::vector<std::string>{"Gebied \"Nergens\" is onbekend."});
    EXPECT_EQ(GlobalLog->LastLogLine(), "Exception raised: 'Gebied \"Nergens\" is onbekend.'");
    EXPECT_FALSE(Core.Active());
    EXPECT_EQ(Core.Starts, 0);
    EXPECT_TRUE(Enabled(true, false));

    Form->cmdStart->click();
    EXPECT_EQ(Core.Inits, 2);
    EXPECT_TRUE(Core.Active());
    EXPECT_TRUE(Enabled(false, true));
    EXPECT_EQ(Dialogs.size(), 1u);
}

TEST_F(DesktopMainWindow, ListenerThatCannotStartIsReportedAndStartStaysAvailable) {
    // Another listener holds the configured port.
    TmodSOAPServer Other;
    Other.SetSOAPServerPort(Core.Server.SOAPServerPort());
    Other.StartServer();
    Form->show();
    ASSERT_TRUE(WaitFor([&] { return !Dialogs.empty(); }, 10000));
    EXPECT_FALSE(Core.Active());
    EXPECT_TRUE(Enabled(true, false));
    Other.StopServer();
    Form->cmdStart->click();
    EXPECT_TRUE(Core.Active());
    EXPECT_EQ(Core.Inits, 1);
}

// ---------------------------------------------------------------- the program's own core

const std::string cBin = std::string(KORM_BINARY_DIR) + "/Programs/";

// A demo installation made by kormdb, its logs in the test's folder.
class DesktopInstallation : public testing::Test {
protected:
    void SetUp() override {
        Ini = Dir.Str() + "/TavroServer_ora.ini";
        Port = testsupport::FreePort();
        testsupport::WriteFile(Ini, "databasetype=sqlite\nfilename=" + Dir.Str() +
                                        "/korm.db\ngebied=Demo\nSingleServiceSetup=ja\npoort=" + IntToStr(Port) + "\n");
        int ExitCode = -1;
        ASSERT_TRUE(ShellExecuteWait(cBin + "kormdb", {"--config", Ini, "create", "--demo"}, true, false, false,
                                     &ExitCode));
        ASSERT_EQ(ExitCode, 0);
        // The log files of the run go to the test's folder.
        TKormDatabase Db;
        Db.Backend = TDbBackendParams::Sqlite(Dir.Str() + "/korm.db");
        Db.Connect();
        Db.ExecuteSQLStatementFmt(
            "update gebiedinst set waarde = '%s' where instellingnr = "
            "(select instellingid from instelling where naam = 'tavroservice_temp')",
            {SQLQuote(Dir.Str() + "/log/")});
        Db.CommitRetaining();
        Db.DisConnect();
        SetConfigFile(Ini);

        GlobalLog->SetShutUp(false);
        TLog::SetExceptionDialog([this](const std::string& M) { Dialogs.push_back(M); });
    }
    void TearDown() override { SetConfigFile(""); }

    TLogSettingsGuard Guard;
    testsupport::TempDir Dir;
    std::string Ini;
    int Port = 0;
    std::vector<std::string> Dialogs;
};

class DesktopMainOnTheCore : public DesktopInstallation {
protected:
    void SetUp() override {
        DesktopInstallation::SetUp();
        // The program's modules, as the program entry makes them.
        SoapServer = std::make_unique<TmodSOAPServer>();
        modSOAPServer = SoapServer.get();
        modData = std::make_unique<TmodData>();
        modDataParent = std::make_unique<TmodDataParent>();
        modInstance = std::make_unique<TmodInstance>();
        modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
        OldIni = modKormIniFile;
        KormIniFile = std::make_unique<TmodKormIniFile>();
        modKormIniFile = KormIniFile.get();
        modMain = std::make_unique<TmodMain>();
        Form = std::make_unique<TfrmMain>();
    }

    void TearDown() override {
        Form.reset();
        modMain.reset();
        modKormIniFile = OldIni;
        KormIniFile.reset();
        modStUFbgKoppeling.reset();
        modInstance.reset();
        modDataParent.reset();
        modData.reset();
        modSOAPServer = nullptr;
        SoapServer.reset();
        DesktopInstallation::TearDown();
    }

    int CountRows(const std::string& Where) {
        TKormDatabase Db;
        Db.Backend = TDbBackendParams::Sqlite(Dir.Str() + "/korm.db");
        Db.Connect();
        const int N = Db.CountRecord("select count(*) from fobericht" + Where);
        Db.DisConnect();
        return N;
    }

    std::unique_ptr<TmodSOAPServer> SoapServer;
    std::unique_ptr<TmodKormIniFile> KormIniFile;
    TmodKormIniFile* OldIni = nullptr;
    std::unique_ptr<TfrmMain> Form;
};

TEST_F(DesktopMainOnTheCore, ServesProcessesAndStopsCleanly) {
    Form->show();
    ASSERT_TRUE(WaitFor([] { return modSOAPServer->Active(); }, 20000)) << (Dialogs.empty() ? "" : Dialogs[0]);
    EXPECT_EQ(modSOAPServer->ListeningPort(), Port);
    EXPECT_FALSE(Form->cmdStart->isEnabled());
    EXPECT_TRUE(Form->cmdStop->isEnabled());

    // An HTTP client on another thread while this one runs the event loop.
    int Status = 0;
    std::string Body;
    std::thread Client([&] {
        httplib::Client Cli("127.0.0.1", Port);
        Cli.set_read_timeout(30);
        auto Res = Cli.Post("/TavroService",
                            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                            "<soapenv:Body><horecaAanvraagRequest "
                            "xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>DESK-1</zaakid>"
                            "</horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>",
                            "text/xml; charset=utf-8");
        if (Res) {
            Status = Res->status;
            Body = Res->body;
        }
    });
    WaitFor([&] { return Status != 0; }, 30000);
    Client.join();
    EXPECT_EQ(Status, 200) << Body;
    EXPECT_NE(Body.find("horecaAanvraagResponse"), std::string::npos) << Body;
    // The core's timer takes the stored message on this (the main) thread.
    EXPECT_TRUE(WaitFor([&] { return CountRows(" where verwerkt = 1") == 1; }, 30000));

    // Stopping the listener leaves the core running; starting again does not
    // initialise it again (the same queue log object stays).
    TLog* QueueLog = modMain->LogQH();
    Form->cmdStop->click();
    EXPECT_FALSE(modSOAPServer->Active());
    EXPECT_TRUE(modMain->TimerRunning());
    Form->cmdStart->click();
    EXPECT_TRUE(modSOAPServer->Active());
    EXPECT_EQ(modSOAPServer->ListeningPort(), Port);
    EXPECT_EQ(modMain->LogQH(), QueueLog);

    Form->close();
    EXPECT_FALSE(modSOAPServer->Active());
    EXPECT_FALSE(modMain->TimerRunning());
    EXPECT_EQ(modMain->MainServiceDb(), nullptr);  // finalised
    EXPECT_TRUE(Dialogs.empty()) << Dialogs[0];
}

TEST_F(DesktopMainOnTheCore, UnknownAreaIsReportedAndStartRetriesAfterTheFix) {
    const std::string Good = testsupport::ReadFile(Ini);
    testsupport::WriteFile(Ini, StringReplace(Good, "gebied=Demo", "gebied=Nergens"));
    Form->show();
    ASSERT_TRUE(WaitFor([&] { return !Dialogs.empty(); }, 20000));
    EXPECT_NE(Dialogs[0].find("Nergens"), std::string::npos) << Dialogs[0];
    EXPECT_FALSE(modSOAPServer->Active());
    EXPECT_TRUE(Form->cmdStart->isEnabled());
    EXPECT_FALSE(Form->cmdStop->isEnabled());

    testsupport::WriteFile(Ini, Good);
    Form->cmdStart->click();
    EXPECT_TRUE(modSOAPServer->Active());
    EXPECT_TRUE(modMain->TimerRunning());
    EXPECT_EQ(Dialogs.size(), 1u);
    Form->close();
    EXPECT_FALSE(modMain->TimerRunning());
}

// The end of the program when its display goes: Qt's X11 platform warns and
// calls exit(1) from inside the event loop. With its modules and forms made
// as the program makes them, the end that closing the window does runs inside
// that exit (the listener stopped, the core finalised) and the modules are
// freed before any static: a use after its end would end the child otherwise
// (the sanitizers' builds find it).
TEST_F(DesktopInstallation, LostDisplayEndsTheCoreInsideExit) {
    testsupport::WriteFile(Ini, testsupport::ReadFile(Ini) + "dolog=true\n");
    // The child runs the test again, in a folder of its own: it takes this one.
    const char* OldLsan = std::getenv("LSAN_OPTIONS");
    const std::string Lsan = OldLsan ? OldLsan : "";
    if (!std::getenv("KORM_TEST_INSTALLATION")) {
        setenv("KORM_TEST_INSTALLATION", Ini.c_str(), 1);
        // Qt ends such a program without freeing its application object, so
        // the font configuration that it loaded counts as leaked: not ours.
        const std::string Supp = Dir.Str() + "/lsan.supp";
        testsupport::WriteFile(Supp, "leak:libfontconfig.so\n");
        setenv("LSAN_OPTIONS", (Lsan + (Lsan.empty() ? "" : ":") + "suppressions=" + Supp).c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::filesystem::remove_all(Dir.Path());
            SetConfigFile(std::getenv("KORM_TEST_INSTALLATION"));
            TDesktopProgram Program;
            frmMain->show();
            if (!WaitFor([] { return modSOAPServer->Active() && modMain->TimerRunning(); }, 20000)) std::_Exit(2);
            QTimer::singleShot(0, [] {
                qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
                std::exit(1);
            });
            QApplication::exec();
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), "The X11 connection broke");
    unsetenv("KORM_TEST_INSTALLATION");
    if (OldLsan)
        setenv("LSAN_OPTIONS", Lsan.c_str(), 1);
    else
        unsetenv("LSAN_OPTIONS");
    const std::string Log = testsupport::ReadFile(Dir.Str() + "/log/" + ExeBaseName() + ".log");
    const size_t Lost = Log.find(cDisplayLostLine);
    ASSERT_NE(Lost, std::string::npos) << Log;
    EXPECT_NE(Log.find("SOAP server closed", Lost), std::string::npos) << Log;
}

TEST_F(DesktopMainOnTheCore, TheProgramStartsAndServes) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the child inherits it
    // Everything the child needs is made before the fork: it only calls exec.
    const std::string Bin = cBin + "TavroServer_ora";
    const std::string Folder = Dir.Str();
    const pid_t Pid = fork();
    if (Pid == 0) {
        if (chdir(Folder.c_str()) != 0) _exit(126);
        execl(Bin.c_str(), Bin.c_str(), "--config", Ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(Pid, 0);
    httplib::Client Cli("127.0.0.1", Port);
    Cli.set_connection_timeout(2);
    bool Up = false;
    for (int Waited = 0; Waited < 30000 && !Up; Waited += 100) {
        auto Res = Cli.Get("/healthstatus");
        Up = Res && Res->status == 200;
        if (!Up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(Up) << "the program did not come up";
    int Status = 0;
    EXPECT_EQ(waitpid(Pid, &Status, WNOHANG), 0) << "the program ended";
    kill(Pid, SIGTERM);
    waitpid(Pid, &Status, 0);
}

}  // namespace
