// The listener bench's slow clients and the queue they share the service
// with: holders, the queue's progress per message, times and answers.
// Header only: every bench/*.cpp is a program.
#pragma once

#include "ListenerService.h"

namespace listenerbench {

inline std::string SecondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// A loopback connection whose sends and reads give up after a moment, so
// that the callers can keep their own deadlines.
inline int ConnectPatient(int port) {
    const int s = bench::ConnectLoopback(port);
    timeval tv{0, 500000};
    if (s >= 0) {
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    return s;
}

// Sends all of data before deadline unless stop is set; false when the
// peer closed, the deadline passed or stop was set.
inline bool SendBefore(int s, const char* data, size_t size, Clock::time_point deadline,
                const std::atomic<bool>* stop = nullptr) {
    size_t done = 0;
    while (done < size) {
        if (Clock::now() >= deadline || (stop && *stop)) return false;
        const ssize_t n = send(s, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// What the peer sends until it closes; false when the deadline came first.
inline bool ReadBefore(int s, std::string& all, Clock::time_point deadline) {
    char buf[65536];
    while (Clock::now() < deadline) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n > 0) all.append(buf, static_cast<size_t>(n));
        else if (n == 0) return true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;  // reset: closed
    }
    return false;
}

struct TTimedAnswer {
    std::string Answer;
    double Seconds = 0;
    bool Answered = false;  // the service closed the connection (with or without an answer) in time
};

// One POST of body, given up after limit seconds; at bytesPerSecond when
// that is not 0 (pieces of 64 KB on a schedule).
inline TTimedAnswer TimedPost(int port, const std::string& body, double limit, size_t bytesPerSecond = 0,
                       const std::string& contentType = "text/xml; charset=utf-8", double pause = 0) {
    TTimedAnswer r;
    const auto t0 = Clock::now();
    const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    const int s = ConnectPatient(port);
    if (s < 0) return r;
    const std::string head = Head("Content-Length: " + std::to_string(body.size()) + "\r\n", contentType);
    bool sent = SendBefore(s, head.data(), head.size(), deadline);
    constexpr size_t piece = 64 * 1024;
    for (size_t at = 0; sent && at < body.size(); at += piece) {
        if (bytesPerSecond > 0 || pause > 0)
            std::this_thread::sleep_until(std::min(
                deadline, t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                   pause + (bytesPerSecond > 0 ? static_cast<double>(at) /
                                                                     static_cast<double>(bytesPerSecond)
                                                               : 0)))));
        sent = SendBefore(s, body.data() + at, std::min(piece, body.size() - at), deadline);
    }
    // An answer may come before the whole body was taken.
    r.Answered = ReadBefore(s, r.Answer, deadline);
    r.Seconds = Seconds(t0);
    close(s);
    return r;
}

// "status 200 in 0.52 s", "connection closed in 3.1 s" or "no answer in 90 s".
inline std::string AnswerText(const TTimedAnswer& r, double limit) {
    if (!r.Answered) return "no answer in " + std::to_string(static_cast<int>(limit)) + " s";
    const int status = Status(r.Answer);
    return (status ? "status " + std::to_string(status) : std::string("connection closed")) + " in " +
           SecondsText(r.Seconds);
}

// The slow clients: each holds a connection to the service, sending its
// request slowly or not at all, until the case ends.
enum class THold {
    Dripping,  // a 60 MB Content-Length, then 1 KB every 5 s
    HeadOnly,  // a 60 MB Content-Length, then nothing
    Chunked,   // chunked, 200 KB and then a 1 KB chunk every 5 s
};

class THolders {
public:
    THolders(int port, int count, THold kind) : FStatus(static_cast<size_t>(count), -1) {
        for (int i = 0; i < count; ++i) FThreads.emplace_back([this, port, kind, i] { Hold(port, kind, i); });
    }
    ~THolders() { End(); }
    void End() {
        FStop = true;
        for (auto& t : FThreads) t.join();
        FThreads.clear();
    }
    // "3 still sending" or "1 still sending, 2 answered 400, ...".
    std::string Outcome() const {
        std::lock_guard lock(FLock);
        int sending = 0;
        std::map<std::string, int> ended;
        for (int st : FStatus) {
            if (st < 0) ++sending;
            else ++ended[st == 0 ? "closed without an answer" : "answered " + std::to_string(st)];
        }
        std::string out = std::to_string(sending) + " still sending";
        for (const auto& [what, count] : ended) out += ", " + std::to_string(count) + " " + what;
        return out;
    }

private:
    void Hold(int port, THold kind, int i) {
        const int s = ConnectPatient(port);
        if (s < 0) return Ended(i, 0);
        const auto never = Clock::time_point::max();
        const std::string length = "Content-Length: " + std::to_string(60u << 20) + "\r\n";
        const std::string head = kind == THold::Chunked ? Head("Transfer-Encoding: chunked\r\n") : Head(length);
        bool open = SendBefore(s, head.data(), head.size(), never, &FStop);
        const std::string kb(1024, 'x');
        if (open && kind == THold::Chunked) {
            const std::string first = "32000\r\n" + std::string(200 * 1024, 'x') + "\r\n";
            open = SendBefore(s, first.data(), first.size(), never, &FStop);
        }
        const std::string drop = kind == THold::Chunked ? "400\r\n" + kb + "\r\n" : kb;
        while (open && !FStop) {
            // Five seconds, watching for the service's answer or close.
            for (int t = 0; t < 50 && open && !FStop; ++t) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) open = false;
            }
            if (!open || FStop) break;
            if (kind != THold::HeadOnly) open = SendBefore(s, drop.data(), drop.size(), never, &FStop);
        }
        if (!FStop) {
            std::string answer;
            ReadBefore(s, answer, Clock::now() + std::chrono::seconds(2));
            Ended(i, Status(answer));
        }
        close(s);
    }
    void Ended(int i, int status) {
        std::lock_guard lock(FLock);
        FStatus[static_cast<size_t>(i)] = status;
    }

    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<int> FStatus;  // -1 while sending, else the answer's status (0: none)
    std::vector<std::thread> FThreads;
};

// Watches the queue's table: when each application's row (by its zaakid)
// was first seen taken by the queue (verwerkt no longer 0), and processed
// (verwerkt 1).
class TQueueWatch {
public:
    explicit TQueueWatch(const fs::path& dir) : FThread([this, dir] { Watch(dir); }) {}
    ~TQueueWatch() {
        FStop = true;
        FThread.join();
    }
    void Add(int n) {
        std::lock_guard lock(FLock);
        FRows.emplace(n, TRow{});
    }
    // Whether the row is there by deadline.
    bool WaitStored(int n, Clock::time_point deadline) const {
        while (!Get(n).Stored && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Get(n).Stored;
    }
    // When the row was taken, or nothing before deadline.
    std::optional<Clock::time_point> WaitTaken(int n, Clock::time_point deadline) const {
        for (;;) {
            const TRow row = Get(n);
            if (row.Taken) return row.Taken;
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // When the row was processed, or nothing before deadline.
    std::optional<Clock::time_point> WaitDone(int n, Clock::time_point deadline) const {
        for (;;) {
            const TRow row = Get(n);
            if (row.Done) return row.Done;
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::optional<Clock::time_point> Done(int n) const { return Get(n).Done; }
    int Verwerkt(int n) const { return Get(n).Verwerkt; }

private:
    struct TRow {
        bool Stored = false;
        int Verwerkt = 0;  // as last seen
        std::optional<Clock::time_point> Taken, Done;
    };
    TRow Get(int n) const {
        std::lock_guard lock(FLock);
        const auto it = FRows.find(n);
        return it == FRows.end() ? TRow{} : it->second;
    }
    void Watch(const fs::path& dir) {
        TKormDatabase db;
        db.DatabaseName = "BENCH";
        db.Backend = TDbBackendParams::Sqlite((dir / "korm.db").string());
        db.Connect();
        while (!FStop) {
            std::vector<int> rows;
            {
                std::lock_guard lock(FLock);
                for (const auto& [n, row] : FRows)
                    if (!row.Done) rows.push_back(n);
            }
            try {
                db.Refresh();  // a fresh snapshot
                for (int n : rows) {
                    const int v = db.GetIntegerFmt("select verwerkt from fobericht where externezaaksleutel = '%s'",
                                                   {"BENCH-" + std::to_string(n)}, -1000);
                    const auto now = Clock::now();
                    std::lock_guard lock(FLock);
                    TRow& row = FRows[n];
                    if (v == -1000) continue;
                    row.Stored = true;
                    row.Verwerkt = v;
                    if (v != 0 && !row.Taken) row.Taken = now;
                    if (v == 1 && !row.Done) row.Done = now;
                }
            } catch (const std::exception&) {
                // The service writing at that moment: the next round reads it.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        db.DisConnect();
    }

    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::map<int, TRow> FRows;
    std::thread FThread;
};

// ", taken by the queue 1.20 s after its answer" or ", not taken by the
// queue within 90 s".
inline std::string TakenText(const TQueueWatch& watch, int n, Clock::time_point answered, double limit) {
    const auto taken = watch.WaitTaken(
        n, answered + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit)));
    if (!taken) return ", not taken by the queue within " + std::to_string(static_cast<int>(limit)) + " s";
    return ", taken by the queue " + SecondsText(std::chrono::duration<double>(*taken - answered).count()) +
           " after its answer";
}

// The queue takes a row before its processing waits for room in the
// budget: when it was processed tells that wait apart. "; processed 2.31 s
// after its answer" or "; not processed within 90 s (verwerkt -1)".
inline std::string ProcessedText(const TQueueWatch& watch, int n, Clock::time_point answered, double limit) {
    if (const auto done = watch.WaitDone(
            n, answered + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit))))
        return "; processed " + SecondsText(std::chrono::duration<double>(*done - answered).count()) +
               " after its answer";
    return "; not processed within " + std::to_string(static_cast<int>(limit)) + " s (verwerkt " +
           std::to_string(watch.Verwerkt(n)) + ")";
}

}  // namespace listenerbench
