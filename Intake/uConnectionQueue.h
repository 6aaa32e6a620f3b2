// The listener's connections, counted: each runs on a thread of its own (a
// slow request never waits for a free worker), up to a bound below what the
// process may open. A connection past the bound, or one for which no thread
// can be made, is refused: answered 503 with Retry-After at once, and
// accepting goes on. The accepting thread never reads a client's input.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Told to a client that is answered 503, to try again.
inline constexpr const char* cRetryAfterSeconds = "5";
inline constexpr const char* cBusyText = "Server busy; try again later";
// After answering a request whose input is still coming, read on this long
// (and this much) before closing, so that the client sees the answer
// rather than a reset.
inline constexpr std::chrono::milliseconds cLingerTime{1000};
inline constexpr size_t cLingerBytes = 4u * 1024u * 1024u;

// An answer written straight to a connection (the server's own answers go
// through the library): status, a plain text, and Retry-After when the
// client should try again later; the connection closes after it.
std::string RawAnswer(int Status, const char* Reason, const std::string& Text, bool RetryLater = false);

// Makes a thread that runs the function; raises std::system_error when
// none can be had.
using TThreadMaker = std::function<void(std::function<void()>)>;
void MakeDetachedThread(std::function<void()> Run);
// The same with a stack of Stack bytes (at least the system's least).
void MakeDetachedThreadWithStack(size_t Stack, std::function<void()> Run);

// The task queue of the HTTP server: one thread per connection, at most
// MaxConnections at once; a thread that served one waits a while for the
// next, and threads end one at a time. A connection it refuses is run at
// once on the accepting thread with Refusing() true, so that the server
// hands its socket to a TConnectionRefuser instead of serving it.
class TConnectionQueue final : public httplib::TaskQueue {
public:
    TConnectionQueue(size_t MaxConnections, TThreadMaker MakeThread);
    void enqueue(std::function<void()> fn) override;
    // Waits until every connection is done (not for the threads to end).
    void shutdown() override;
    // True on the accepting thread while it runs a connection refused.
    static bool Refusing();

private:
    struct TState;
    static void Worker(std::shared_ptr<TState> State, std::function<void()> fn);
    void Refuse(const std::function<void()>& fn);

    const size_t FMaxConnections;
    const TThreadMaker FMakeThread;
    // Shared with the threads, so that one that finishes late never
    // touches a freed queue.
    std::shared_ptr<TState> FState;
    bool FRefusing = false;  // since the last connection taken (accepting thread only)
};

// Answers refused connections 503 with Retry-After without ever waiting on
// them where it is called: the answer is sent without blocking and the
// write side shut; then, on a thread of its own made at its creation, what
// the client still sends is read and dropped for a moment, so that the
// client reads the answer rather than a reset. A few linger at once (their
// files are kept aside from the connections'); past that one is closed at
// once.
class TConnectionRefuser {
public:
    // Raises std::system_error when its thread cannot be made.
    TConnectionRefuser();
    ~TConnectionRefuser();
    TConnectionRefuser(const TConnectionRefuser&) = delete;
    TConnectionRefuser& operator=(const TConnectionRefuser&) = delete;

    // Takes the socket: answers it and closes it, now or after a moment.
    void Refuse(int Sock);

private:
    struct TLingering {
        int Sock;
        std::chrono::steady_clock::time_point Until;
        size_t Drained = 0;
    };
    void Run();
    void Wake();

    const int FWake;  // an eventfd: a socket handed over, or the end
    std::mutex FLock;
    std::vector<TLingering> FHanded;  // handed over, not yet lingering
    size_t FCount = 0;                // handed over and lingering
    bool FEnding = false;
    std::thread FThread;
};

// The open-file limit raised to the most the process may have (the soft
// limit to the hard one); the limit in force afterwards.
size_t RaiseOpenFileLimit();
// What the programs do first: a write past a file-size limit fails as one
// to a full disk does (SIGXFSZ ignored: the listener answers 503) instead
// of ending the process, and the open-file limit is raised for the
// connections.
void MeetProcessLimits();
size_t OpenFileLimit();
// The connections taken at once unless the configuration says otherwise:
// below what the open-file limit allows (a connection may hold its socket
// and its body's file), and what half the memory budget allows for what
// each holds besides its text.
size_t DefaultMaxConnections(size_t MemoryBudget);
