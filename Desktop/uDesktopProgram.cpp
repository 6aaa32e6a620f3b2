#include "uDesktopProgram.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <type_traits>

#include "MainThread.h"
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
#include "uABout.h"
#include "uAanvraag.h"
#include "uBeheerBescheiden.h"
#include "uBijwerkenSquitXO.h"
#include "uEdocsScreen.h"
#include "uEvenGeduldAub.h"
#include "uInlog.h"
#include "uLog.h"
#include "uMain.h"
#include "uPapaTekstProd.h"
#include "uQVSelectFromList.h"
#include "uSelectFromDataset.h"
#include "uSelecteerGebruiker.h"
#include "uSquitXOWaiting.h"
#include "uStadsdeel.h"
#include "uStartZaak.h"
#include "uStopSignals.h"
#include "uSubjectSoort.h"
#include "uTavroService.h"
#include "uTekstProduktie.h"
#include "uVraagBescheid.h"
#include "uVraagDocumentnummer.h"
#include "uZakenmagazijnClient.h"
#include "uZoekPersoon.h"
#include "uZsDmsRequest.h"

namespace {

TDesktopProgram* gProgram = nullptr;
QtMessageHandler gQtHandler = nullptr;
std::atomic<bool> gDisplayLost{false};

void EndAtExit() {
    if (gProgram) gProgram->EndInExit();
}

// Qt's X11 platform ends the program with exit(1) right after this warning.
// Registered now, the end runs first in that exit(): after it every static
// made so far is still there (the library's and the listener's included).
void OnQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Type == QtWarningMsg && Text.startsWith("The X11 connection broke") && !gDisplayLost.exchange(true))
        std::atexit(EndAtExit);
    if (gQtHandler) gQtHandler(Type, Context, Text);
}

}  // namespace

template <typename T, typename... A>
void TDesktopProgram::Make(T*& Global, A&&... Args) {
    std::shared_ptr<T> Object = std::make_shared<T>(std::forward<A>(Args)...);
    Global = Object.get();
    FOwned.push_back({[&Global, Object]() mutable {
                          Global = nullptr;
                          Object.reset();
                      },
                      std::is_base_of_v<QWidget, T>});
}

template <typename T, typename... A>
void TDesktopProgram::Make(std::unique_ptr<T>& Global, A&&... Args) {
    Global = std::make_unique<T>(std::forward<A>(Args)...);
    FOwned.push_back({[&Global] { Global.reset(); }, false});
}

TDesktopProgram::TDesktopProgram() {
    // In the established order of the desktop build.
    Make(modSOAPServer);
    Make(frmMain);
    Make(frmAbout);
    Make(QVSelectFromList);
    Make(ZakenmagazijnClient, 1);
    Make(modData);
    Make(modHistory);
    Make(modProcesControl);
    Make(modDataParent);
    Make(modInstance);
    Make(modStUFbgKoppeling);
    Make(modStUFbgEDIKoppeling);
    Make(modStUFbgVSKoppeling);
    Make(modKormIniFile);
    Make(frmAanvraag);
    Make(frmInlog);
    Make(frmPapaTekstProd);
    Make(frmSelecteerGebruiker);
    Make(frmStadsdeel);
    Make(frmSubjectSoort);
    Make(frmTekstProduktie);
    Make(frmVraagDocumentnummer);
    Make(frmZoekPersoon);
    Make(modMain);
    // The request class of stored zakLk01 messages.
    RegisterZsDmsRequest();
    Make(frmEDocsScreen);
    Make(frmBeheerBescheiden);
    Make(frmVraagBescheid);
    Make(modSquitXOClientKoppeling);
    Make(frmSquitXOWaiting);
    Make(modSquitXOCustomClientKoppeling);
    Make(frmBijwerkenSquitXO);
    Make(frmSelectFromDataset);
    Make(frmStartZaak);
    Make(frmEvenGeduldAub);

    gProgram = this;
    // An exit() from a library whose cause was not told: the end still runs
    // before the globals above are freed, and before the intake's stores,
    // which the listener's threads use until it has stopped (made here so
    // that they are freed after the hook has run).
    IntakeStores();
    static const bool Registered = std::atexit(EndAtExit) == 0;
    (void)Registered;
    gQtHandler = qInstallMessageHandler(OnQtMessage);
    // A stop asked from outside (a logout, a system stop, a terminal that
    // went) closes the window; quitting too ends any dialog still open.
    FSignals = std::make_unique<TStopSignals>(std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP}, [](int) {
        if (frmMain) frmMain->close();
        QCoreApplication::quit();
    });
}

TDesktopProgram::~TDesktopProgram() {
    qInstallMessageHandler(gQtHandler);
    gProgram = nullptr;
    FSignals.reset();
    // Whatever ended the event loop, no listener runs on a freed core.
    EndCore();
    // Reverse order of creation.
    for (auto It = FOwned.rbegin(); It != FOwned.rend(); ++It) It->Free();
}

void TDesktopProgram::EndCore() {
    try {
        if (frmMain) frmMain->EndCore();
    } catch (...) {
        GlobalLog->AddLog(ltError, ExceptionMessage(std::current_exception()));
    }
}

void TDesktopProgram::EndInExit() {
    if (FEnded) return;
    FEnded = true;
    // The event loop never runs again: nothing is handed to it.
    mainthread::SetShuttingDown(true);
    GlobalLog->AddLog(ltError, gDisplayLost ? cDisplayLostLine
                                            : "The program is ended by exit(): it ends as when its window is closed");
    EndCore();
    // The GUI-free modules in reverse order of creation; the windows stay.
    for (auto It = FOwned.rbegin(); It != FOwned.rend(); ++It)
        if (!It->Window) It->Free();
}
