// Shared pieces of the desktop tests.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "uLog.h"

namespace desktoptest {

// Keeps the program log's settings that a test changes and puts them back.
class TLogSettingsGuard {
public:
    TLogSettingsGuard()
        : FPath(GlobalLog->Path()), FName(GlobalLog->LogName()), FTypes(GlobalLog->LogTypes()),
          FToFile(GlobalLog->LogToFile()), FDate(GlobalLog->LogDate()), FIdent(GlobalLog->LogIdentifier()),
          FThreadId(GlobalLog->IdentifyWithThreadID()), FShutUp(GlobalLog->ShutUp()),
          FExpiry(GlobalLog->ExpirationFilesDays()) {}
    ~TLogSettingsGuard() {
        GlobalLog->SetMemo(nullptr);
        GlobalLog->SetPath(FPath);
        GlobalLog->SetLogName(FName);
        GlobalLog->SetLogTypes(FTypes);
        GlobalLog->SetLogToFile(FToFile);
        GlobalLog->SetLogDate(FDate);
        GlobalLog->SetLogIdentifier(FIdent);
        GlobalLog->SetIdentifyWithThreadID(FThreadId);
        GlobalLog->SetShutUp(FShutUp);
        GlobalLog->SetExpirationFilesDays(FExpiry);
        TLog::SetExceptionDialog({});
    }

private:
    std::string FPath, FName;
    TLogTypes FTypes;
    bool FToFile, FDate, FIdent, FThreadId, FShutUp;
    int FExpiry;
};

// Runs Action once the next modal loop runs, with a way out: a dialog still
// open after a while is closed, so a failing test fails instead of hanging.
inline void WhileModal(QWidget* Dialog, std::function<void()> Action) {
    QTimer::singleShot(0, Dialog, std::move(Action));
    QTimer::singleShot(10000, Dialog, [Dialog] { Dialog->close(); });
}

// A left click at Pos of Target: press and release.
inline void Click(QWidget* Target, QPoint Pos) {
    const QPointF Local(Pos);
    const QPointF Global(Target->mapToGlobal(Pos));
    QMouseEvent Press(QEvent::MouseButtonPress, Local, Global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Press);
    QMouseEvent Release(QEvent::MouseButtonRelease, Local, Global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Release);
}

}  // namespace desktoptest
