// The message boxes of the desktop program: the dialog of the log's
// exception handling and the data layer's notifier.
#pragma once

#include "uDataNotifier.h"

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
