// Signals that ask a program to stop, handed to its event loop: the handler
// only writes to a pipe (async-signal-safe); what the program does then runs
// on the main thread, once, as an event.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

class TStopSignals {
public:
    // OnStop runs on the main thread at the first of Signals; later ones do
    // nothing. Raises std::system_error when the pipe cannot be made.
    TStopSignals(std::initializer_list<int> Signals, std::function<void(int Signal)> OnStop);
    // The handlers stay: a signal during the end that follows is dropped.
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};
