/*
 * Keeps the registered notifier behind a mutex and falls back to a TLogNotifier, which is created
 * on the first request and kept. DataMessage goes through DataNotifier, so it always finds a
 * notifier.
 */
#include "uDataNotifier.h"

#include <mutex>

#include "uLog.h"

namespace {
std::mutex gNotifierLock;
std::shared_ptr<IDataNotifier> gNotifier;
}  // namespace

TModalResult TLogNotifier::Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons,
                                  TModalResult DefaultAnswer) {
    GlobalLog->AddLog(DlgType == mtError ? ltError : ltStandard, Text);
    return DefaultAnswer;
}

void SetDataNotifier(std::shared_ptr<IDataNotifier> Notifier) {
    std::lock_guard lock(gNotifierLock);
    gNotifier = std::move(Notifier);
}

std::shared_ptr<IDataNotifier> DataNotifier() {
    std::lock_guard lock(gNotifierLock);
    // After SetDataNotifier(nullptr) the next call installs a fresh TLogNotifier.
    if (!gNotifier) gNotifier = std::make_shared<TLogNotifier>();
    return gNotifier;
}

TModalResult DataMessage(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                         TModalResult DefaultAnswer) {
    return DataNotifier()->Notify(DlgType, Text, Buttons, DefaultAnswer);
}
