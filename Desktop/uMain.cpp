/*
 * Builds the main window, with a log memo, start and stop buttons and Server and Help menus, and
 * drives an IDesktopCore through FLogic. The core is either passed in or created and owned by the
 * window. The first real showing hands the memo to the global log and starts a timer that starts
 * the listener once. After each start or stop, the buttons and menu items are enabled from
 * FLogic.Buttons(). Handlers run inside Guarded, which refreshes the buttons and passes any
 * exception to the log. Closing runs EndCore once; FClosed keeps it, and any later delayed start,
 * from running again.
 */
#include "uMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "uABout.h"
#include "uLog.h"
#include "uLogMemoWidget.h"

TfrmMain* frmMain = nullptr;

namespace {

IDesktopCore& CoreOrOwn(IDesktopCore* Core, std::unique_ptr<IDesktopCore>& Own) {
    if (Core) return *Core;
    // Without a given core, the window creates one and keeps it in Own for as long as the window
    // lives.
    Own = std::make_unique<TKormDesktopCore>();
    return *Own;
}

}  // namespace

TfrmMain::TfrmMain(IDesktopCore* Core, QWidget* Parent)
    : QMainWindow(Parent), FLogic(CoreOrOwn(Core, FOwnCore)) {
    setObjectName("frmMain");
    setWindowTitle("Soap server basis");

    auto* Central = new QWidget(this);
    memLog = new TLogMemoWidget(Central);
    memLog->setObjectName("memLog");
    cmdStart = new QPushButton("start", Central);
    cmdStart->setObjectName("cmdStart");
    cmdStop = new QPushButton("stop", Central);
    cmdStop->setObjectName("cmdStop");
    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStartClick(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStopClick(); });

    // The memo fills the window but for 10 pixels on the left and 120 on
    // the right, where the buttons stand.
    auto* Buttons = new QVBoxLayout;
    Buttons->addWidget(cmdStart);
    Buttons->addWidget(cmdStop);
    Buttons->addStretch();
    auto* Layout = new QHBoxLayout(Central);
    Layout->setContentsMargins(10, 10, 10, 10);
    Layout->setSpacing(10);
    Layout->addWidget(memLog, 1);
    cmdStart->setFixedWidth(100);
    cmdStop->setFixedWidth(100);
    Layout->addLayout(Buttons);
    setCentralWidget(Central);

    QMenu* Server = menuBar()->addMenu("Server");
    mnuStart = Server->addAction("Start");
    mnuStop = Server->addAction("Stop");
    Server->addSeparator();
    mnuExit = Server->addAction("Exit");
    QMenu* Help = menuBar()->addMenu("Help");
    mnuAbout = Help->addAction("About");
    connect(mnuStart, &QAction::triggered, this, [this] { mnuStartClick(); });
    connect(mnuStop, &QAction::triggered, this, [this] { mnuStopClick(); });
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });

    tmrDelayedStart = new QTimer(this);
    // The timer is not single-shot; its handler stops it first.
    tmrDelayedStart->setInterval(10);
    connect(tmrDelayedStart, &QTimer::timeout, this, [this] { tmrDelayedStartTimer(); });

    resize(800, 500);
}

TfrmMain::~TfrmMain() {
    // The log is detached only while it still writes into this window's memo, so it never writes
    // into a destroyed widget.
    if (GlobalLog && GlobalLog->Memo() == memLog) GlobalLog->SetMemo(nullptr);
}

void TfrmMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Only a real showing; a window restored by the window system is not
    // started again.
    if (Event->spontaneous() || FClosed) return;
    GlobalLog->SetMemo(memLog);
    tmrDelayedStart->start();
}

void TfrmMain::tmrDelayedStartTimer() {
    tmrDelayedStart->stop();  // runs once
    Guarded([this] { StartListener(); });
}

void TfrmMain::StartListener() {
    FLogic.StartListener();
    UpdateButtons();
}

void TfrmMain::StopListener() {
    FLogic.StopListener();
    UpdateButtons();
}

void TfrmMain::UpdateButtons() {
    const TMainButtons B = FLogic.Buttons();
    cmdStart->setEnabled(B.StartEnabled);
    mnuStart->setEnabled(B.StartEnabled);
    cmdStop->setEnabled(B.StopEnabled);
    mnuStop->setEnabled(B.StopEnabled);
}

// The buttons are refreshed in the catch as well, so they show the core's state after a handler
// fails partway.
void TfrmMain::Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        UpdateButtons();
        // The program's own log: its lines reach the window (the last log
        // made, the queue log, would keep them in its file only).
        GlobalLog->HandleApplicationException(std::current_exception());
    }
}

void TfrmMain::mnuExitClick() {
    // A failed stop is caught by Guarded, so the window still closes; closeEvent then ends the
    // core.
    Guarded([this] { StopListener(); });
    close();
}

void TfrmMain::mnuAboutClick() {
    Guarded([] {
        if (frmAbout) frmAbout->exec();
    });
}

void TfrmMain::EndCore() {
    // A second call returns at once.
    if (FClosed) return;
    FClosed = true;
    // Stopping the timer here keeps a pending delayed start from starting the listener after the
    // core is closed.
    tmrDelayedStart->stop();
    FLogic.Close();
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // The event is always accepted, so the window closes even when ending the core throws.
    Event->accept();
    if (FClosed) return;
    Guarded([this] {
        EndCore();
        UpdateButtons();
    });
}
