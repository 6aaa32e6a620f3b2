// The listener bench's many connections: tries again after 503 as told,
// dribbling connections, the service's threads, and heads sent from many
// connections at once. Header only: every bench/*.cpp is a program.
#pragma once

#include "ListenerSlowClients.h"

namespace listenerbench {

// POSTs of body until one is answered otherwise than 503, each after the
// wait its 503's Retry-After asked, for limit seconds in all.
struct TServed {
    TTimedAnswer Last;
    int Tries = 0;
    double Seconds = 0;
};
inline TServed PostUntilServed(int port, const std::string& body, double limit) {
    TServed r;
    const auto t0 = Clock::now();
    for (;;) {
        const double left = limit - Seconds(t0);
        if (left <= 0) break;
        r.Last = TimedPost(port, body, left);
        ++r.Tries;
        if (!r.Last.Answered || Status(r.Last.Answer) != 503) break;
        int after = 5;
        if (const size_t at = r.Last.Answer.find("\r\nRetry-After: "); at != std::string::npos)
            after = std::atoi(r.Last.Answer.c_str() + at + 15);
        std::this_thread::sleep_for(std::chrono::seconds(after));
    }
    r.Seconds = Seconds(t0);
    return r;
}

// "status 200 after 31.20 s (7 tries)".
inline std::string ServedText(const TServed& r, double limit) {
    return AnswerText(r.Last, limit) + " (" + std::to_string(r.Tries) + (r.Tries == 1 ? " try" : " tries") +
           ", " + SecondsText(r.Seconds) + " in all)";
}

// Many connections that each send a byte every 10 s, from one thread: in
// their heads (a header line that never ends), or in their bodies (a
// Content-Length of 60 MB) after FirstBytes of it; half of each when
// HalfInHeads. Each ends answered (its status) or closed.
class TDribblers {
public:
    TDribblers(int port, int count, size_t firstBytes, bool halfInHeads) {
        const std::string first(firstBytes, 'x');
        for (int i = 0; i < count; ++i) {
            TConn c;
            c.Sock = ConnectPatient(port);
            c.InHead = halfInHeads && i % 2 == 0;
            if (c.Sock < 0) {
                c.Status = 0;
                FConns.push_back(c);
                continue;
            }
            const std::string start =
                c.InHead ? std::string("POST /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ")
                         : Head("Content-Length: " + std::to_string(60u << 20) + "\r\n") + first;
            SendBefore(c.Sock, start.data(), start.size(), Clock::now() + std::chrono::seconds(2));
            FConns.push_back(c);
        }
        FThread = std::thread([this] { Run(); });
    }
    ~TDribblers() {
        FStop = true;
        FThread.join();
        for (const TConn& c : FConns)
            if (c.Sock >= 0) close(c.Sock);
    }
    // "1100 connected: 208 still sending, 892 answered 503".
    std::string Outcome() const {
        std::lock_guard lock(FLock);
        int sending = 0;
        std::map<std::string, int> ended;
        for (const TConn& c : FConns) {
            if (c.Status < 0) ++sending;
            else ++ended[c.Status == 0 ? "closed without an answer" : "answered " + std::to_string(c.Status)];
        }
        std::string out = std::to_string(sending) + " still sending";
        for (const auto& [what, n] : ended) out += ", " + std::to_string(n) + " " + what;
        return out;
    }

private:
    struct TConn {
        int Sock = -1;
        bool InHead = false;
        int Status = -1;  // -1 while sending, else the answer's (0: none)
        std::string Answer;
    };
    void Run() {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        auto nextDrop = Clock::now() + std::chrono::seconds(10);
        while (!FStop) {
            fds.clear();
            which.clear();
            {
                std::lock_guard lock(FLock);
                for (size_t i = 0; i < FConns.size(); ++i)
                    if (FConns[i].Status < 0) {
                        fds.push_back({FConns[i].Sock, POLLIN, 0});
                        which.push_back(i);
                    }
            }
            poll(fds.data(), fds.size(), 100);
            const bool drop = Clock::now() >= nextDrop;
            if (drop) nextDrop += std::chrono::seconds(10);
            std::lock_guard lock(FLock);
            for (size_t k = 0; k < fds.size(); ++k) {
                TConn& c = FConns[which[k]];
                if (fds[k].revents != 0) {
                    char buf[4096];
                    const ssize_t n = recv(c.Sock, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0) {
                        c.Answer.append(buf, static_cast<size_t>(n));
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                    c.Status = Status(c.Answer);
                    close(c.Sock);
                    c.Sock = -1;
                } else if (drop && send(c.Sock, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                    c.Status = Status(c.Answer);
                    close(c.Sock);
                    c.Sock = -1;
                }
            }
        }
    }

    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<TConn> FConns;
    std::thread FThread;
};

// The most threads the process had while it ran.
class TThreadWatch {
public:
    explicit TThreadWatch(const TService& service)
        : FThread([this, &service] {
              while (!FStop) {
                  FMost = std::max(FMost.load(), service.Threads());
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~TThreadWatch() {
        FStop = true;
        FThread.join();
    }
    long Most() const { return FMost; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FMost{0};
    std::thread FThread;
};

// What came of one request of Replies.
struct TReply {
    bool Connected = false;
    bool Closed = false;  // by the service; Answer is all it sent (empty: closed without an answer)
    std::string Answer;
    Clock::time_point Ended{};  // when it closed
};

// Connections at once, one request (head, body) each, from one thread:
// all connected, every head sent, the bodies hold seconds later (each
// unless the service answered or closed first), each as fast as the
// service takes it, the answers read meanwhile until each closes or limit
// seconds passed. Connected is called once all are connected.
inline std::vector<TReply> Replies(int port, const std::vector<std::pair<std::string, std::string>>& requests,
                                   int hold, double limit, const std::function<void()>& Connected = {}) {
    const size_t count = requests.size();
    std::vector<TReply> out(count);
    std::vector<pollfd> fds(count);
    std::vector<size_t> sent(count, 0);
    size_t open = 0;
    for (size_t i = 0; i < count; ++i) {
        fds[i] = {ConnectPatient(port), POLLIN, 0};
        out[i].Connected = fds[i].fd >= 0;
        open += out[i].Connected;
    }
    if (Connected) Connected();
    const auto t0 = Clock::now();
    const auto bodies = t0 + std::chrono::seconds(hold);
    const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    for (auto now = t0; open > 0 && now < deadline; now = Clock::now()) {
        // What each may have sent by now: none once answered.
        const auto due = [&](size_t i) {
            return out[i].Answer.empty() ? requests[i].first.size() + (now >= bodies ? requests[i].second.size() : 0)
                                         : 0;
        };
        for (size_t i = 0; i < count; ++i) fds[i].events = POLLIN | (sent[i] < due(i) ? POLLOUT : 0);
        poll(fds.data(), count, 100);  // a negative fd is passed over
        for (size_t i = 0; i < count; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const std::string &head = requests[i].first, &body = requests[i].second;
            while ((fds[i].revents & POLLOUT) && sent[i] < due(i)) {
                const bool inHead = sent[i] < head.size();
                const ssize_t n = send(fds[i].fd, inHead ? head.data() + sent[i] : body.data() + sent[i] - head.size(),
                                       (inHead ? head.size() : head.size() + body.size()) - sent[i],
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent[i] += static_cast<size_t>(n);
                    continue;
                }
                // Closed by the service: what it sent is read below.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    sent[i] = head.size() + body.size();
                break;
            }
            if ((fds[i].revents & ~POLLOUT) == 0) continue;
            char buf[4096];
            const ssize_t got = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0) out[i].Answer.append(buf, static_cast<size_t>(got));
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            close(fds[i].fd);
            fds[i].fd = -1;
            --open;
            out[i].Closed = true;
            out[i].Ended = Clock::now();
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    return out;
}

// Replies, the bodies hold seconds after the heads, counted: answers
// awaited 60 s after that.
struct THeads {
    std::map<int, int> Answered;  // count by status
    int Closed = 0;               // closed without an answer
    int Open = 0;                 // no answer in 60 s
    int Unconnected = 0;
    double Seconds = 0;
};
inline THeads Heads(int port, const std::vector<std::pair<std::string, std::string>>& requests, int hold) {
    THeads r;
    const auto t0 = Clock::now();
    for (const TReply& reply : Replies(port, requests, hold, hold + 60)) {
        if (!reply.Connected) ++r.Unconnected;
        else if (!reply.Closed) ++r.Open;
        else if (const int status = Status(reply.Answer)) ++r.Answered[status];
        else ++r.Closed;
    }
    r.Seconds = Seconds(t0);
    return r;
}

// "600 connections: 590 answered (200 x590), 10 closed without an answer,
// 0 no answer in 60 s".
inline std::string HeadsText(const THeads& r) {
    int answered = 0;
    std::string statuses;
    for (const auto& [status, count] : r.Answered) {
        answered += count;
        statuses += std::string(statuses.empty() ? "" : ", ") + std::to_string(status) + " x" + std::to_string(count);
    }
    return std::to_string(answered + r.Closed + r.Open + r.Unconnected) + " connections: " +
           std::to_string(answered) + " answered" + (statuses.empty() ? "" : " (" + statuses + ")") + ", " +
           std::to_string(r.Closed) + " closed without an answer, " + std::to_string(r.Open) +
           " no answer in 60 s" + (r.Unconnected ? ", " + std::to_string(r.Unconnected) + " not connected" : "");
}

}  // namespace listenerbench
