// The main window of the desktop program: shows the program log while it is
// written, starts the intake core shortly after it is shown, and lets the
// user stop and start the listener and see the About window.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

#include "uMainLogic.h"

class QAction;
class QPushButton;
class QTimer;
class TLogMemoWidget;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Core: what the window drives; the program's own core when null.
    explicit TfrmMain(IDesktopCore* Core = nullptr, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // Event handlers.
    void tmrDelayedStartTimer();
    void cmdStartClick() { Guarded([this] { StartListener(); }); }
    void cmdStopClick() { Guarded([this] { StopListener(); }); }
    void mnuStartClick() { cmdStartClick(); }
    void mnuStopClick() { cmdStopClick(); }
    void mnuExitClick();
    void mnuAboutClick();

    const TMainLogic& Logic() const { return FLogic; }
    // What closing the window does to the core, without the window: stops
    // the listener and finalises the core, once. Raises what failed.
    void EndCore();

    TLogMemoWidget* memLog = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QAction* mnuStart = nullptr;
    QAction* mnuStop = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuAbout = nullptr;
    QTimer* tmrDelayedStart = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;    // FormShow
    void closeEvent(QCloseEvent* Event) override;  // FormClose

private:
    void StartListener();
    void StopListener();
    void UpdateButtons();
    // Runs a handler; an exception is logged and shown by the application's
    // exception handling and never reaches the event loop. The buttons show
    // the real state afterwards.
    void Guarded(const std::function<void()>& Handler);

    std::unique_ptr<IDesktopCore> FOwnCore;
    TMainLogic FLogic;
    bool FClosed = false;
};

extern TfrmMain* frmMain;
