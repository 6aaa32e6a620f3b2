// Program entry of the desktop program: the intake core of the service in a
// window that shows the log and starts and stops the listener. The same
// configuration file as the service (next to the program, or --config FILE).
// A lost display or a stop signal ends it as closing the window does.
#include <QApplication>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "SysUtils.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvversion.h"
#include "uConnectionQueue.h"
#include "uDataCouplings.h"
#include "uDesktopDialogs.h"
#include "uDesktopProgram.h"
#include "uEdocsScreen.h"
#include "uMain.h"
#include "uSquitXODialogs.h"
#include "uStratenTabelKiezer.h"
#include "uTavroService.h"
#include "uVoskFoRequest.h"

namespace {

constexpr const char* cProductName = "KORM TavroServer";

bool HasArg(int argc, char** argv, const char* Name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArg(argc, argv, "--help") || HasArg(argc, argv, "-h")) {
        std::cout << "TavroServer_ora [--config FILE]\n"
                     "  runs the KORM intake server in a window; the configuration file is the\n"
                     "  service's (TavroServer_ora.ini next to the program unless --config is given).\n";
        return 0;
    }
    MeetProcessLimits();
    QApplication App(argc, argv);
    KeepCNumericLocale();
    App.setApplicationName(cProductName);
    SetProgramArguments(argc, argv);
    SetConfigFileFromArguments(argc, argv);
    SetProgramVersionBlock(KormVersionBlock(cProductName, "KORM Tavro Server", "TavroServer_ora", "TavroServer_ora"));
    // This program shows the log's exception dialogs and the data layer's messages.
    RegisterDesktopDialogs();
    RegisterSquitXOForms();
    RegisterStratenTabelView();
    // Stored front-office applications are processed by their request class.
    SetVoskFoRequestFactory([] { return std::make_unique<TVoskFoRequest>(); });
    // The data layer's outside systems; the upload of documents shows its window.
    SetDataCouplings(std::make_shared<TDesktopDataCouplings>());
    std::signal(SIGPIPE, SIG_IGN);

    // Its modules and forms; closing the main window ends the program.
    TDesktopProgram Program;
    frmMain->show();
    return App.exec();
}
