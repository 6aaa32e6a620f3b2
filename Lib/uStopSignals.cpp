#include "uStopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// One pair for the process: a handler can reach nothing else. Writes never
// block: signals past what the pipe holds are dropped, one is enough.
int gSignalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop does the rest.
void OnSignal(int Sig) {
    const int Saved = errno;
    const char B = static_cast<char>(Sig);
    [[maybe_unused]] ssize_t N = write(gSignalPipe[1], &B, 1);
    errno = Saved;
}

}  // namespace

TStopSignals::TStopSignals(std::initializer_list<int> Signals, std::function<void(int Signal)> OnStop) {
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    FNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this, OnStop = std::move(OnStop)] {
        char B = 0;
        [[maybe_unused]] ssize_t N = read(gSignalPipe[0], &B, 1);
        FNotifier->setEnabled(false);
        OnStop(static_cast<unsigned char>(B));
    });
    struct sigaction Sa {};
    Sa.sa_handler = OnSignal;
    sigemptyset(&Sa.sa_mask);
    for (const int Sig : Signals) sigaction(Sig, &Sa, nullptr);
}

TStopSignals::~TStopSignals() = default;
