#include "uConnectionQueue.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <system_error>

#include "uLog.h"

namespace {

thread_local bool gRefusing = false;

using TClock = std::chrono::steady_clock;

// A worker waits this long for the next connection before it ends.
constexpr auto cIdleTime = std::chrono::seconds(30);
// Threads end one at a time, this far apart: a thread's end frees its stack
// under a lock of the C library that every thread's start and end takes,
// and thousands ending at once (a stop, a wave of slow clients cut) held up
// every other start and end, the stop's own included, for seconds.
constexpr auto cEndSpacing = std::chrono::milliseconds(2);

// The time at which a thread that is to end may do so: the next turn after
// the last one given out, in the whole process.
TClock::time_point EndTurn() {
    static std::atomic<TClock::rep> next{0};
    const TClock::rep spacing = std::chrono::duration_cast<TClock::duration>(cEndSpacing).count();
    TClock::rep turn = next.load();
    TClock::rep mine = 0;
    do {
        mine = std::max(turn, TClock::now().time_since_epoch().count()) + spacing;
    } while (!next.compare_exchange_weak(turn, mine));
    return TClock::time_point(TClock::duration(mine));
}

constexpr size_t cMaxLingering = 64;
// Open files the program keeps for itself (logs, the stores' databases,
// the listening socket, outgoing calls) and for refused connections that
// linger.
constexpr size_t cReservedFiles = 128 + cMaxLingering;
// A connection's socket and its body's file.
constexpr size_t cFilesPerConnection = 2;
// What a connection holds besides its text: its thread's stack as used,
// the buffers of its stream and of the library.
constexpr size_t cMemoryPerConnection = 64u * 1024u;

}  // namespace

// A connection's thread has room for the handler's work whatever stack
// limit the process was given (glibc gives threads 2 MB when it is
// unlimited). Only what it touches is resident: no client's text reaches
// the library's patterns, which would touch megabytes (see TKormHttpServer).
constexpr size_t cConnectionStack = 8u * 1024u * 1024u;

void MakeDetachedThread(std::function<void()> Run) {
    pthread_attr_t attr;
    size_t stack = 0;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    MakeDetachedThreadWithStack(std::max(stack, cConnectionStack), std::move(Run));
}

void MakeDetachedThreadWithStack(size_t Stack, std::function<void()> Run) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category());
    rc = pthread_attr_setstacksize(&attr, std::max<size_t>(Stack, PTHREAD_STACK_MIN));
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto run = std::make_unique<std::function<void()>>(std::move(Run));
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
                const std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
                (*f)();
                return nullptr;
            },
            run.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category());
    run.release();
}

std::string RawAnswer(int Status, const char* Reason, const std::string& Text, bool RetryLater) {
    const std::string body = Text + "\r\n";
    return "HTTP/1.1 " + std::to_string(Status) + " " + Reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           (RetryLater ? std::string("\r\nRetry-After: ") + cRetryAfterSeconds : std::string()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// ---------------------------------------------------------------- queue

struct TConnectionQueue::TState {
    std::mutex Lock;
    std::condition_variable Idle;  // no connection in progress
    std::condition_variable Work;  // a connection for an idle worker, or the stop
    std::deque<std::function<void()>> Tasks;
    size_t IdleWorkers = 0;
    size_t Running = 0;  // connections taken and not yet finished
    bool Stopping = false;
};

TConnectionQueue::TConnectionQueue(size_t MaxConnections, TThreadMaker MakeThread)
    : FMaxConnections(std::max<size_t>(1, MaxConnections)),
      FMakeThread(MakeThread ? std::move(MakeThread) : TThreadMaker(MakeDetachedThread)),
      FState(std::make_shared<TState>()) {}

bool TConnectionQueue::Refusing() { return gRefusing; }

// Every connection gets a worker at once: an idle one when there is one
// (starting a thread costs more than a small request), else a new thread.
void TConnectionQueue::enqueue(std::function<void()> fn) {
    bool atBound = false;
    {
        std::lock_guard lock(FState->Lock);
        atBound = FState->Running >= FMaxConnections;
        if (!atBound) {
            ++FState->Running;
            if (FState->IdleWorkers > FState->Tasks.size()) {
                FState->Tasks.push_back(std::move(fn));
                FState->Work.notify_one();
                FRefusing = false;
                return;
            }
        }
    }
    if (atBound) {
        if (!FRefusing)
            GlobalLog->AddLogFmt(ltImportant, "SOAP server holds %d connections, its most: more are answered 503",
                                 {static_cast<int>(FMaxConnections)});
        Refuse(fn);
        return;
    }
    try {
        FMakeThread([state = FState, fn] { Worker(state, fn); });
        FRefusing = false;
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(FState->Lock);
            if (--FState->Running == 0) FState->Idle.notify_all();
        }
        if (!FRefusing)
            GlobalLog->AddLogFmt(ltError, "SOAP server has no thread for a connection (%s): it is answered 503",
                                 {std::string(e.what())});
        Refuse(fn);
    }
}

// Run here, on the accepting thread, only to hand the socket over.
void TConnectionQueue::Refuse(const std::function<void()>& fn) {
    FRefusing = true;
    gRefusing = true;
    try {
        fn();
    } catch (...) {
        // The socket is closed whatever happened.
    }
    gRefusing = false;
}

void TConnectionQueue::shutdown() {
    std::unique_lock lock(FState->Lock);
    FState->Idle.wait(lock, [&] { return FState->Running == 0; });
    FState->Stopping = true;
    FState->Work.notify_all();
}

// Serves connections until it has been idle for a while, or the server
// stopped; then it ends in its turn.
void TConnectionQueue::Worker(std::shared_ptr<TState> State, std::function<void()> fn) {
    for (;;) {
        fn();
        std::unique_lock lock(State->Lock);
        if (--State->Running == 0) State->Idle.notify_all();
        ++State->IdleWorkers;
        TClock::time_point until = TClock::now() + cIdleTime;
        bool inTurn = false;
        while (State->Tasks.empty()) {
            if (!inTurn && (State->Stopping || TClock::now() >= until)) {
                until = EndTurn();
                inTurn = true;
            }
            if (inTurn && TClock::now() >= until) {
                --State->IdleWorkers;
                return;
            }
            State->Work.wait_until(lock, until);
        }
        --State->IdleWorkers;
        fn = std::move(State->Tasks.front());
        State->Tasks.pop_front();
    }
}

// ---------------------------------------------------------------- refuser

TConnectionRefuser::TConnectionRefuser()
    : FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    FThread = std::thread([this] { Run(); });
}

TConnectionRefuser::~TConnectionRefuser() {
    {
        std::lock_guard lock(FLock);
        FEnding = true;
    }
    Wake();
    FThread.join();
    if (FWake >= 0) ::close(FWake);
}

void TConnectionRefuser::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof(one));
}

void TConnectionRefuser::Refuse(int Sock) {
    static const std::string answer = RawAnswer(503, "Service Unavailable", cBusyText, true);
    // A new connection's send buffer is empty: the answer fits.
    [[maybe_unused]] const ssize_t n = ::send(Sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(Sock, SHUT_WR);
    {
        std::lock_guard lock(FLock);
        if (!FEnding && FCount < cMaxLingering) {
            ++FCount;
            FHanded.push_back({Sock, std::chrono::steady_clock::now() + cLingerTime});
            Wake();
            return;
        }
    }
    ::close(Sock);
}

void TConnectionRefuser::Run() {
    std::vector<TLingering> lingering;
    std::vector<pollfd> fds;
    char scratch[16384];
    for (;;) {
        {
            std::lock_guard lock(FLock);
            if (FEnding) break;
            lingering.insert(lingering.end(), FHanded.begin(), FHanded.end());
            FHanded.clear();
        }
        auto now = std::chrono::steady_clock::now();
        int timeout = -1;
        fds.assign(1, {FWake, POLLIN, 0});
        for (const TLingering& l : lingering) {
            fds.push_back({l.Sock, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(l.Until - now).count();
            const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = ::read(FWake, &count, sizeof(count));
        }
        now = std::chrono::steady_clock::now();
        size_t ended = 0;
        for (size_t i = 0; i < lingering.size(); ++i) {
            TLingering& l = lingering[i];
            bool done = now >= l.Until;
            if (!done && fds[i + 1].revents != 0) {
                const ssize_t got = ::recv(l.Sock, scratch, sizeof(scratch), MSG_DONTWAIT);
                if (got > 0)
                    l.Drained += static_cast<size_t>(got);
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    done = true;
                done = done || l.Drained >= cLingerBytes;
            }
            if (done) {
                ::close(l.Sock);
                l.Sock = -1;
                ++ended;
            }
        }
        if (ended > 0) {
            std::erase_if(lingering, [](const TLingering& l) { return l.Sock < 0; });
            std::lock_guard lock(FLock);
            FCount -= ended;
        }
    }
    std::lock_guard lock(FLock);
    for (const TLingering& l : lingering) ::close(l.Sock);
    for (const TLingering& l : FHanded) ::close(l.Sock);
    FHanded.clear();
    FCount = 0;
}

// ---------------------------------------------------------------- limits

size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    rlim_t most = limit.rlim_max;
    if (most == RLIM_INFINITY) {
        // No more than the kernel gives one process.
        unsigned long nrOpen = 0;
        std::ifstream("/proc/sys/fs/nr_open") >> nrOpen;
        most = nrOpen > 0 ? nrOpen : limit.rlim_cur;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < most) {
        rlimit raised = limit;
        raised.rlim_cur = most;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
}

void MeetProcessLimits() {
    ::signal(SIGXFSZ, SIG_IGN);
    RaiseOpenFileLimit();
}

size_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<size_t>(limit.rlim_cur);
}

size_t DefaultMaxConnections(size_t MemoryBudget) {
    const size_t files = OpenFileLimit();
    const size_t byFiles = files > cReservedFiles ? (files - cReservedFiles) / cFilesPerConnection : 1;
    const size_t byMemory = MemoryBudget / 2 / cMemoryPerConnection;
    return std::max<size_t>(1, std::min(byFiles, byMemory));
}
