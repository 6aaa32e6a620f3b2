// The message boxes of the desktop program: the dialog of the log's
// exception handling and the data layer's notifier.
#pragma once

#include <functional>

#include "uDataNotifier.h"

class QWidget;

// Shows the data layer's messages in a modal box on the main thread. A call
// from another thread is logged and answered with the default answer: a
// worker thread never waits for a person (nor for the main thread, which may
// be waiting for it).
class TDialogNotifier : public IDataNotifier {
public:
    TModalResult Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                        TModalResult DefaultAnswer) override;
};

// Registers both with the log and the data layer (program start).
void RegisterDesktopDialogs();

// Runs an event handler of a dialog: an exception is logged and shown by the
// application's exception handling and never reaches the event loop. True
// when the handler ran to its end.
bool RunGuarded(const std::function<void()>& Handler);

// An input box over Parent: Caption, Prompt and an edit field holding Value;
// true (Value then the text typed) when it closed with OK.
bool InputQuery(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value);
