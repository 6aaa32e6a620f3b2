/*
 * Connects the program's messages and exception reports to Qt message boxes. Notify maps the data
 * layer's dialog type and button set onto a QMessageBox and maps the pressed button back to a
 * TModalResult. RegisterDesktopDialogs installs the exception dialog and the notifier at start.
 * RunGuarded and InputQuery serve the dialogs' event handlers.
 */
#include "uDesktopDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "MainThread.h"
#include "uLog.h"

namespace {

// Any button set not listed falls back to a single OK button.
QMessageBox::StandardButtons ButtonsOf(TMsgDlgButtons B) {
    switch (B) {
        case mbOK: return QMessageBox::Ok;
        case mbOKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case mbYesNo: return QMessageBox::Yes | QMessageBox::No;
        case mbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case mbRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Any other type shows a box without an icon.
QMessageBox::Icon IconOf(TMsgDlgType T) {
    switch (T) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Any result other than these five buttons counts as mrCancel.
TModalResult ResultOf(int Button) {
    switch (Button) {
        case QMessageBox::Ok: return mrOk;
        case QMessageBox::Cancel: return mrCancel;
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        case QMessageBox::Retry: return mrRetry;
        default: return mrCancel;  // closed without a button
    }
}

// With no active window, the box has no parent.
void ShowError(const std::string& Message) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromStdString(Message));
}

}  // namespace

TModalResult TDialogNotifier::Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                                     TModalResult DefaultAnswer) {
    // A box needs the main thread and a running application; without either, the log notifier
    // answers.
    if (!mainthread::IsMainThread() || !mainthread::ApplicationRunning())
        return TLogNotifier().Notify(DlgType, Text, Buttons, DefaultAnswer);
    QMessageBox Box(IconOf(DlgType), QApplication::applicationName(), QString::fromStdString(Text),
                    ButtonsOf(Buttons), QApplication::activeWindow());
    return ResultOf(Box.exec());
}

void RegisterDesktopDialogs() {
    // A worker thread queues the box for the main thread and returns at once.
    TLog::SetExceptionDialog([](const std::string& Message) {
        if (mainthread::IsMainThread())
            ShowError(Message);
        else
            mainthread::Queue([Message] { ShowError(Message); });  // never block a worker
    });
    SetDataNotifier(std::make_shared<TDialogNotifier>());
}

bool RunGuarded(const std::function<void()>& Handler) {
    try {
        Handler();
        return true;
    } catch (...) {
        // catch (...) takes any thrown type, not only std::exception.
        GlobalLog->HandleApplicationException(std::current_exception());
        return false;
    }
}

bool InputQuery(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value) {
    bool Ok = false;
    const QString Text = QInputDialog::getText(Parent, QString::fromStdString(Caption), QString::fromStdString(Prompt),
                                               QLineEdit::Normal, QString::fromStdString(Value), &Ok);
    // On Cancel, Value keeps its old text.
    if (Ok) Value = Text.toStdString();
    return Ok;
}
