// Program entry of the intake server. It runs in the foreground under
// systemd or in a terminal: starts the core, serves until SIGTERM or SIGINT,
// then stops it. A failed start ends the program with exit code 1, so the
// service manager sees it.
#include <QCoreApplication>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "SysUtils.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmHistory.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "dmMain.h"
#include "dmProcesControl.h"
#include "dmSoapServer.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "dmStUFbgEDIKoppeling.h"
#include "dmStUFbgKoppeling.h"
#include "dmStUFbgVSKoppeling.h"
#include "qvlib.h"
#include "qvversion.h"
#include "uConnectionQueue.h"
#include "uDataNotifier.h"
#include "uKormDataCouplings.h"
#include "uLog.h"
#include "uMainService.h"
#include "uStopSignals.h"
#include "uVoskFoRequest.h"
#include "uZakenmagazijnClient.h"
#include "uZsDmsRequest.h"

namespace {

// True when any argument after the program name equals Name exactly, wherever it stands; a longer
// argument such as "--installx" does not match.
bool HasArg(int argc, char** argv, const char* Name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0) return true;
    return false;
}

// Prints to stdout, since main answers --help with exit code 0 and it is not an error.
void Usage() {
    std::cout << "TavroService_ora [--config FILE] [--install | --uninstall]\n"
                 "  runs the KORM intake server in the foreground (stop with SIGTERM or Ctrl+C);\n"
                 "  --install writes a systemd unit for it, --uninstall removes that unit.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before any setup, so help needs no configuration file and creates no application
    // object.
    if (HasArg(argc, argv, "--help") || HasArg(argc, argv, "-h")) {
        Usage();
        return 0;
    }
    MeetProcessLimits();
    QCoreApplication App(argc, argv);
    KeepCNumericLocale();
    SetProgramArguments(argc, argv);
    // Must come before ConfigFileName is asked for the ini path below, so that a --config FILE
    // argument decides which file IniFile names.
    SetConfigFileFromArguments(argc, argv);
    SetProgramVersionBlock(ServiceVersionBlock());
    // A service never shows a dialog.
    GlobalLog->SetShutUp(true);
    SetDataNotifier(std::make_shared<TLogNotifier>());
    // Stored front-office applications are processed by their request class.
    SetVoskFoRequestFactory([] { return std::make_unique<TVoskFoRequest>(); });
    // The data layer's outside systems, without any window.
    SetDataCouplings(std::make_shared<TKormDataCouplings>());

    // Named after the executable, as the core names it: a renamed copy reads
    // its own configuration.
    const std::string IniFile =
        std::filesystem::absolute(ConfigFileName(ExeBaseName() + ".ini")).lexically_normal().string();

    // The GUI-free modules, in the established order.
    KormTavro = std::make_unique<TKormTavro>();
    // The server and the ini module are owned by locals here, while the globals modSOAPServer and
    // modKormIniFile only borrow them; the globals are cleared before their owners are freed at
    // the end.
    auto SoapServer = std::make_unique<TmodSOAPServer>();
    modSOAPServer = SoapServer.get();
    ZakenmagazijnClient = std::make_unique<TZakenmagazijnClient>(1);
    modDataParent = std::make_unique<TmodDataParent>();
    modInstance = std::make_unique<TmodInstance>();
    auto KormIniFile = std::make_unique<TmodKormIniFile>();
    modKormIniFile = KormIniFile.get();
    modData = std::make_unique<TmodData>();
    modHistory = std::make_unique<TmodHistory>();
    modProcesControl = std::make_unique<TmodProcesControl>();
    modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    modStUFbgEDIKoppeling = std::make_unique<TmodStUFbgEDIKoppeling>();
    modStUFbgVSKoppeling = std::make_unique<TmodStUFbgVSKoppeling>();
    modMain = std::make_unique<TmodMain>();
    // The request class of stored zakLk01 messages.
    RegisterZsDmsRequest();
    modSquitXOClientKoppeling = std::make_unique<TmodSquitXOClientKoppeling>();
    modSquitXOCustomClientKoppeling = std::make_unique<TmodSquitXOCustomClientKoppeling>();

    // Runs for every mode, so --install and --uninstall work on the same core as a foreground run;
    // InstallUnit then gets the same absolute, normalised IniFile path.
    KormTavro->ServiceCreate(IniFile);

    int ExitCode = 0;
    // Because of the else-if, --install wins when both --install and --uninstall are given, and
    // neither one ever starts the server.
    if (HasArg(argc, argv, "--install")) {
        const std::string Unit = KormTavro->InstallUnit(cSystemUnitFolder, ProgramPath(), IniFile);
        // An empty unit path means the unit file could not be written.
        if (Unit.empty()) {
            std::cerr << "Could not write the unit into " << cSystemUnitFolder
                      << " (root is needed for the system unit folder).\n";
            ExitCode = 1;
        } else {
            std::cout << "Installed service \"" << KormTavro->DisplayName() << "\" as " << Unit << "\n"
                      << "Start it with: systemctl daemon-reload && systemctl enable --now " << KormTavro->Name()
                      << "\n";
        }
    } else if (HasArg(argc, argv, "--uninstall")) {
        std::string Unit;
        // Unit is filled in whether removal succeeds or not, so both messages can name the path.
        if (KormTavro->UninstallUnit(cSystemUnitFolder, Unit)) {
            std::cout << "Removed " << Unit << "\nRun: systemctl daemon-reload\n";
        } else {
            std::cerr << "No unit removed at " << Unit << " (missing, or root is needed).\n";
            ExitCode = 1;
        }
    } else {
        // The handlers are installed before the core starts, so a stop signal that arrives while
        // serving is always caught; if they cannot be installed, the program ends with exit code 1
        // before anything is started.
        std::unique_ptr<TStopSignals> Signals;
        try {
            // The signal number is ignored, so SIGTERM and SIGINT stop the program the same way.
            // The core is stopped first, and only then is the event loop told to quit, so exec
            // returns after the core has stopped.
            Signals = std::make_unique<TStopSignals>(std::initializer_list<int>{SIGTERM, SIGINT}, [](int) {
                KormTavro->ServiceStop();
                QCoreApplication::quit();
            });
        } catch (const std::exception& E) {
            std::cerr << E.what() << "\n";
            return 1;
        }
        // Ignoring SIGPIPE turns a write to a closed peer into an error on that write, instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);

        if (!KormTavro->ServiceStart()) {
            std::cerr << "KORM Tavro Service failed to start; see the log and the system log.\n";
            // Any exception while tidying up after a failed start is swallowed, so exit code 1 is
            // still returned and the resets below still run.
            try {
                modSOAPServer->StopServer();
                modMain->Finalize();
            } catch (...) {
            }
            ExitCode = 1;
        } else {
            std::cout << "KORM Tavro Service listening at http://127.0.0.1:" << modSOAPServer->ListeningPort()
                      << "/" << modMain->ServiceAddress() << std::endl;
            // Returns when the stop handler calls quit; the loop's return value becomes the exit
            // code.
            ExitCode = App.exec();
        }
    }

    // Reverse order of creation.
    modSquitXOCustomClientKoppeling.reset();
    modSquitXOClientKoppeling.reset();
    modMain.reset();
    modStUFbgVSKoppeling.reset();
    modStUFbgEDIKoppeling.reset();
    modStUFbgKoppeling.reset();
    modProcesControl.reset();
    modHistory.reset();
    modData.reset();
    // Each borrowing global is set to nullptr before its owning pointer frees the module, so the
    // global never points at freed memory.
    modKormIniFile = nullptr;
    KormIniFile.reset();
    modInstance.reset();
    modDataParent.reset();
    ZakenmagazijnClient.reset();
    modSOAPServer = nullptr;
    SoapServer.reset();
    // The core goes last because it was created first; the modules freed above may still reach it
    // while they are destroyed.
    KormTavro.reset();
    return ExitCode;
}
