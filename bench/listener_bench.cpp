// The listener under heavy and hostile input: starts TavroService_ora on a
// fresh SQLite database (kormdb create --demo, full program log) for each
// case and prints what one client's request costs the service: the rise of
// its peak memory (VmHWM, reset before the request), the time to the
// answer, and what it answered.
//   bench_listener_bench [megabytes=60] [case ...]
// with cases one, elements, four, quotes, chunked, headers, namespaces, stop,
// many, cgroup, heads, holders, backlog, dribblers, upload, fsize, threads,
// uploads, shapes (all when none is named); KORM_BENCH_CLIENTS sets the
// clients of many (16), KORM_BENCH_HOLDERS the slow connections of holders (3),
// KORM_BENCH_DRIBBLERS the connections of dribblers (1,100 and 6,000),
// KORM_BENCH_USER the user of threads (nobody).
// A limit the kernel enforces by killing: cgroup, as root, the service in
// a memory cgroup of 512 MiB of its own (skipped, saying why, where none
// can be made) without listener_memory_mb: 16 clients of text and 8 of
// empty elements at once, the text again with /tmp a tmpfs, and a 5 MB
// application alone; whether the service lives, the group's peak and the
// service's line that says its budget. heads, long texts in heads (what a
// pattern of std::regex, which recurses once per character on the worker's
// stack, would cost if it read them): in such a cgroup, a fresh service for
// each run, 600 connections at once, each sending a whole head and its body
// 5 s later, with a path of 8,100 characters (of no service) or of 1,000
// (slashes and the service's name), a Range header of 8,000
// (bytes=0-,0-,...), a multipart part naming a field of 8,000 characters,
// or nothing of that (ordinary), and as many long paths, and ordinary ones,
// as the service's log says it takes at once: the answers by status,
// whether the service lives, the group's kills and peak, and whether the
// next application is answered and stored; then, without a limit, the
// service's RSS once 1,000 such connections were answered, their workers
// idle, for long paths and short ones of no service, and paths of 1,000
// characters and ordinary ones of the service (stored).
// Limits: dribblers, connections that send a byte every 10 s (half in their
// heads and half in their bodies, the service allowed 1,024 files; then,
// after 60 KB of their bodies, the service's soft limit 1,024 of the most
// the bench may give)
// beside a 2 MB application that tries again after each 503 as told: the
// service's peak and threads, the application's time and tries, whether
// it was stored, and a stop with as many connected again; upload, honest
// slow uploads (60 MB at 100 KB/s, 3 MB at 25 KB/s after a pause of 20 s);
// fsize, a 40 MB application under a file-size limit of 32 MB and the next
// one; threads, run as another user allowed 40 threads, 100 connections
// that sent a head and then nothing beside a new client, and the next
// application once they closed.
// Cases: a valid application holding one large text, one holding nothing
// but empty elements, the one with the text four at once,
// that many megabytes of '"' (no XML), a chunked body of 1 GB, ten million
// headers, 200,000 namespace declarations on the envelope, a stop
// (SIGTERM) while a client drips its request a byte at a time, and many
// clients at once sending bodies of each shape (text, empty elements, and
// empty elements gzip-compressed) while a normal message is sent: the peak,
// the answers, the time to the normal message's answer and the messages
// stored.
// Slow senders: holders, slow connections (a 60 MB Content-Length and then
// 1 KB every 5 s; the head alone; a chunked body of 200 KB and then 1 KB
// every 5 s, each on a fresh service) while a 2 MB and a 10 MB application
// are sent one after the other: each one's answer and time (90 s at most),
// whether it was stored, when the queue took it (its row's verwerkt no
// longer 0) and when it was processed (verwerkt 1); backlog, six
// applications of 2 to 10 MB beside three such dripping connections, when
// the queue took and processed each (120 s at most), and a stop with the
// connections still open; uploads, four 60 MB applications sent at 2 MB/s
// beside four stored 5 MB messages, how many of those the queue took (and
// processed) in the uploads' first 10 s, then a stop, and what the uploads
// got. shapes: one application of about that many megabytes of each shape
// of XML alone (smaller where a shape costs much per byte), its estimated
// cost (EstimateRequestCost of its text as UTF-8 with CR LF line ends)
// beside the peak.
#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "BenchSupport.h"
#include "LimitedCgroup.h"
#include "uMemoryBudget.h"

namespace {

using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

// A connection whose reads give up after two minutes.
int Connect(int port) {
    const int s = bench::ConnectLoopback(port);
    timeval tv{120, 0};
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

// Sends what it can; the bytes sent (fewer when the peer closed).
size_t SendAll(int s, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(s, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string ReadAnswer(int s) {
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
}

// Sends Head and then Block Times over, until the service stops taking
// them; its answer and the bytes sent.
std::pair<std::string, size_t> Flood(int port, const std::string& Head, const std::string& Block, int Times) {
    const int s = Connect(port);
    size_t sent = SendAll(s, Head.data(), Head.size());
    for (int i = 0; i < Times; ++i) {
        const size_t n = SendAll(s, Block.data(), Block.size());
        sent += n;
        if (n < Block.size()) break;
    }
    std::string answer = ReadAnswer(s);
    close(s);
    return {std::move(answer), sent};
}

int Status(const std::string& answer) { return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0; }

size_t Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? 0 : answer.size() - at - 4;
}

std::string Head(const std::string& headers, const std::string& contentType = "text/xml; charset=utf-8",
                 const std::string& path = "/TavroService") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nSOAPAction: \"\"\r\n" + headers + "\r\n";
}

// One POST with a Content-Length; the whole answer.
std::string Post(int port, const std::string& body, const std::string& headers = "") {
    const int s = Connect(port);
    if (s < 0) return {};
    const std::string head = Head(headers + "Content-Length: " + std::to_string(body.size()) + "\r\n");
    SendAll(s, head.data(), head.size());
    SendAll(s, body.data(), body.size());
    std::string answer = ReadAnswer(s);
    close(s);
    return answer;
}

// The service with a database of its own.
class TService {
public:
    // Limits: prlimit's options for the service (none: the bench's own);
    // User: the user it runs as (none: the bench's); Enter: what its
    // process does first (see bench::Spawn).
    explicit TService(const fs::path& dir, const std::vector<std::string>& Limits = {}, const passwd* User = nullptr,
                      const std::function<bool()>& Enter = {})
        : FDir(dir), FPort(bench::FreePort()) {
        // The full program log, in run/log under the working folder.
        const std::string ini = bench::MakeDemoInstallation(
            dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\ndolog=true\n", FPort);
        std::vector<std::string> argv;
        if (User) {
            for (const auto& e : fs::recursive_directory_iterator(dir))
                (void)!chown(e.path().c_str(), User->pw_uid, User->pw_gid);
            (void)!chown(dir.c_str(), User->pw_uid, User->pw_gid);
            argv = {"setpriv", "--reuid=" + std::to_string(User->pw_uid), "--regid=" + std::to_string(User->pw_gid),
                    "--clear-groups"};
        }
        if (!Limits.empty()) {
            argv.push_back("prlimit");
            argv.insert(argv.end(), Limits.begin(), Limits.end());
            argv.push_back("--");
        }
        argv.insert(argv.end(), {bench::ProgramsFolder() + "TavroService_ora", "--config", ini});
        FPid = bench::Spawn(dir, argv, Enter);
        bench::WaitListening(FPort);
    }
    ~TService() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    int Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    // Resets the peak to what the process holds now; returns that (kB).
    long ResetPeak() const {
        std::ofstream("/proc/" + std::to_string(FPid) + "/clear_refs") << "5";
        return bench::StatusKb(FPid, "VmRSS:");
    }
    long PeakKb() const { return bench::StatusKb(FPid, "VmHWM:"); }
    long Threads() const { return bench::StatusKb(FPid, "Threads:"); }
    bool Running() const { return FPid > 0 && waitpid(FPid, nullptr, WNOHANG) == 0; }
    // Fallback files of applications that could not be stored.
    int FallbackFiles() const {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(FDir / "run"))
            n += e.path().filename().string().rfind("aanvraag-", 0) == 0;
        return n;
    }
    uintmax_t LogBytes() const {
        uintmax_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(FDir / "run" / "log"))
            if (e.is_regular_file()) n += e.file_size();
        return n;
    }
    // SIGTERM; seconds until the process ended.
    double Stop() {
        const auto t0 = Clock::now();
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
        return Seconds(t0);
    }
    // SIGTERM; seconds until the process ended, or -1 when it had not
    // ended within limit seconds (it is killed then).
    double StopWithin(double limit) {
        const auto t0 = Clock::now();
        kill(FPid, SIGTERM);
        while (waitpid(FPid, nullptr, WNOHANG) == 0) {
            if (Seconds(t0) > limit) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FPid = -1;
        return Seconds(t0);
    }

private:
    fs::path FDir;
    int FPort;
    pid_t FPid = -1;
};

// An application whose opmerking holds content, its envelope carrying
// attributes as well; zaakid BENCH-n.
std::string ApplicationOf(const std::string& content, int n, const std::string& attributes = "") {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"" + attributes +
           "><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>BENCH-" +
           std::to_string(n) + "</zaakid><opmerking>" + content +
           "</opmerking></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

// Piece repeated as long as it fits in bytes.
std::string Repeat(const std::string& piece, size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
}

// Namespace declarations ("xmlns:n0=\"urn:n0\"", ...) of about bytes, each
// name apart from its value by equals.
std::string Declarations(size_t bytes, const std::string& equals) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += " xmlns:n" + std::to_string(i) + equals + "\"urn:n" + std::to_string(i) + "\"";
    return out;
}

// An application holding textBytes of text in one element, or (elements)
// as many bytes of empty elements.
std::string Application(size_t textBytes, int n, bool elements = false) {
    return ApplicationOf(elements ? Repeat("<a/>", textBytes) : std::string(textBytes, 'a'), n);
}

// Text in the gzip format (Content-Encoding: gzip).
std::string Gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The messages the service stored.
int Stored(const fs::path& dir) {
    TKormDatabase db;
    db.DatabaseName = "BENCH";
    db.Backend = TDbBackendParams::Sqlite((dir / "korm.db").string());
    db.Connect();
    const int n = db.CountRecord("select count(*) from fobericht");
    db.DisConnect();
    return n;
}

// Read as soon as the answer is in: the queue takes a stored message on its
// next tick (a second at most), so its processing is not counted here.
void Report(const char* name, const TService& service, long before, double seconds, const std::string& what) {
    const long rise = service.PeakKb() - before;
    std::printf("%-34s peak +%7.1f MB  %7.2f s  %s\n", name, rise / 1024.0, seconds, what.c_str());
    std::fflush(stdout);
}

// Clients that post a valid application each at once, of size
// bytes of text or (elements) empty elements, gzip-compressed or not, and
// a normal message posted after seconds into it.
struct TAtOnce {
    long Before = 0;  // the service's RSS before (kB)
    std::vector<int> Status;  // each client's answer (0: none)
    int Normal = 0;
    double NormalSeconds = 0, Seconds = 0;
    int Stored = 0;  // messages stored meanwhile
};
TAtOnce AtOnce(const TService& service, const fs::path& dir, int clients, size_t size, bool elements, bool gzip,
               int after) {
    TAtOnce r;
    const int storedBefore = Stored(dir);
    std::vector<std::string> bodies;
    for (int i = 0; i < clients; ++i) {
        const std::string text = Application(size, 100 + i, elements);
        bodies.push_back(gzip ? Gzip(text) : text);
    }
    const std::string headers = gzip ? "Content-Encoding: gzip\r\n" : "";
    r.Before = service.ResetPeak();
    const auto t0 = Clock::now();
    r.Status.resize(static_cast<size_t>(clients));
    std::vector<std::thread> ts;
    for (int i = 0; i < clients; ++i)
        ts.emplace_back([&, i] {
            r.Status[static_cast<size_t>(i)] = Status(Post(service.Port(), bodies[static_cast<size_t>(i)], headers));
        });
    std::this_thread::sleep_for(std::chrono::seconds(after));
    const auto t1 = Clock::now();
    r.Normal = Status(Post(service.Port(), Application(1000, 1)));
    r.NormalSeconds = Seconds(t1);
    for (auto& t : ts) t.join();
    r.Seconds = Seconds(t0);
    r.Stored = Stored(dir) - storedBefore;
    return r;
}

// "17 answered 200 (normal message 200 in 0.11 s), 17 stored, others: 413 ...".
std::string AtOnceText(const TAtOnce& r) {
    int ok = r.Normal == 200;
    std::string others;
    for (int st : r.Status) {
        if (st == 200)
            ++ok;
        else
            others += " " + std::to_string(st);
    }
    return std::to_string(ok) + " answered 200 (normal message " + std::to_string(r.Normal) + " in " +
           std::to_string(r.NormalSeconds).substr(0, 4) + " s), " + std::to_string(r.Stored) + " stored" +
           (others.empty() ? "" : ", others:" + others);
}

// The first line of the service's log that holds text, from there on;
// empty when none does.
std::string LogLine(const fs::path& dir, const std::string& text) {
    for (const auto& e : fs::recursive_directory_iterator(dir / "run" / "log")) {
        std::ifstream in(e.path());
        for (std::string line; e.is_regular_file() && std::getline(in, line);)
            if (const size_t at = line.find(text); at != std::string::npos) return line.substr(at);
    }
    return {};
}

// ---------------------------------------------------------------- slow clients and the queue

std::string SecondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// A loopback connection whose sends and reads give up after a moment, so
// that the callers can keep their own deadlines.
int ConnectPatient(int port) {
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
bool SendBefore(int s, const char* data, size_t size, Clock::time_point deadline,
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
bool ReadBefore(int s, std::string& all, Clock::time_point deadline) {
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
TTimedAnswer TimedPost(int port, const std::string& body, double limit, size_t bytesPerSecond = 0,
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
std::string AnswerText(const TTimedAnswer& r, double limit) {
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
std::string TakenText(const TQueueWatch& watch, int n, Clock::time_point answered, double limit) {
    const auto taken = watch.WaitTaken(
        n, answered + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit)));
    if (!taken) return ", not taken by the queue within " + std::to_string(static_cast<int>(limit)) + " s";
    return ", taken by the queue " + SecondsText(std::chrono::duration<double>(*taken - answered).count()) +
           " after its answer";
}

// The queue takes a row before its processing waits for room in the
// budget: when it was processed tells that wait apart. "; processed 2.31 s
// after its answer" or "; not processed within 90 s (verwerkt -1)".
std::string ProcessedText(const TQueueWatch& watch, int n, Clock::time_point answered, double limit) {
    if (const auto done = watch.WaitDone(
            n, answered + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit))))
        return "; processed " + SecondsText(std::chrono::duration<double>(*done - answered).count()) +
               " after its answer";
    return "; not processed within " + std::to_string(static_cast<int>(limit)) + " s (verwerkt " +
           std::to_string(watch.Verwerkt(n)) + ")";
}

// ---------------------------------------------------------------- many connections and the limits

// POSTs of body until one is answered otherwise than 503, each after the
// wait its 503's Retry-After asked, for limit seconds in all.
struct TServed {
    TTimedAnswer Last;
    int Tries = 0;
    double Seconds = 0;
};
TServed PostUntilServed(int port, const std::string& body, double limit) {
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
std::string ServedText(const TServed& r, double limit) {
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

// Connections at once, one request (head, body) each, from one thread:
// all connected, every head sent, the bodies hold seconds later (each
// unless the service answered or closed first), then the answers read
// until each closes or 60 s passed.
struct THeads {
    std::map<int, int> Answered;  // count by status
    int Closed = 0;               // closed without an answer
    int Open = 0;                 // no answer in 60 s
    int Unconnected = 0;
    double Seconds = 0;
};
THeads Heads(int port, const std::vector<std::pair<std::string, std::string>>& requests, int hold) {
    THeads r;
    const auto t0 = Clock::now();
    std::vector<pollfd> fds;
    for (size_t i = 0; i < requests.size(); ++i) fds.push_back({ConnectPatient(port), POLLIN, 0});
    auto send = [&](bool heads) {
        for (size_t i = 0; i < fds.size(); ++i) {
            pollfd p{fds[i].fd, POLLIN, 0};
            const std::string& part = heads ? requests[i].first : requests[i].second;
            if (fds[i].fd >= 0 && poll(&p, 1, 0) == 0)
                SendBefore(fds[i].fd, part.data(), part.size(), Clock::now() + std::chrono::seconds(2));
        }
    };
    send(true);
    std::this_thread::sleep_for(std::chrono::seconds(hold));
    send(false);
    std::vector<std::string> answers(fds.size());
    size_t open = 0;
    for (const pollfd& p : fds) open += p.fd >= 0;
    r.Unconnected = static_cast<int>(fds.size() - open);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (open > 0 && Clock::now() < deadline) {
        poll(fds.data(), fds.size(), 100);  // a negative fd is passed over
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t got = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0) answers[i].append(buf, static_cast<size_t>(got));
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            close(fds[i].fd);
            fds[i].fd = -1;
            --open;
            if (const int status = Status(answers[i])) ++r.Answered[status];
            else ++r.Closed;
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) {
            close(p.fd);
            ++r.Open;
        }
    r.Seconds = Seconds(t0);
    return r;
}

// "600 connections: 590 answered (200 x590), 10 closed without an answer,
// 0 no answer in 60 s".
std::string HeadsText(const THeads& r) {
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

// ---------------------------------------------------------------- shapes of XML

// Text re-coded with iconv; throws when it cannot be.
std::string Recode(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv for ") + from);
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), done = 0;
    for (;;) {
        char* o = out.data() + done;
        size_t outLeft = out.size() - done;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        done = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) {
            iconv_close(cd);
            throw std::runtime_error(std::string("cannot re-code from ") + from);
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

// Line ends made CR LF, and one after a last line, as the listener stores
// the text.
std::string CrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    if (out.empty() || (out.back() != '\n')) out += "\r\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 60;
    const size_t size = mb * 1024 * 1024;
    const fs::path top = fs::temp_directory_path() / ("listener_bench_" + std::to_string(getpid()));
    int n = 0;
    auto fresh = [&] { return std::make_unique<TService>(top / std::to_string(++n)); };
    // The cases named after the size, or all.
    const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    auto Wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    // Room for the many connections of the dribblers and of heads.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        std::printf("body %zu MB; peak = rise of the service's VmHWM over its RSS before the request\n", mb);
        if (Wanted("one")) {
            auto service = fresh();
            const std::string body = Application(size, 1);
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("valid application, one", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + ", answer " + std::to_string(Body(answer)) + " B");
        }
        if (Wanted("elements")) {
            // The document tree of a body of nothing but empty elements.
            auto service = fresh();
            const std::string body = Application(size, 1, true);
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("valid application, empty elements", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)));
        }
        if (Wanted("four")) {
            auto service = fresh();
            std::vector<std::string> bodies;
            for (int i = 0; i < 4; ++i) bodies.push_back(Application(size, i));
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            std::atomic<int> ok{0};
            std::vector<std::thread> ts;
            for (int i = 0; i < 4; ++i)
                ts.emplace_back([&, i] { ok += Status(Post(service->Port(), bodies[i])) == 200; });
            for (auto& t : ts) t.join();
            Report("valid application, four at once", *service, before, Seconds(t0),
                   std::to_string(ok.load()) + " of 4 answered 200");
        }
        if (Wanted("quotes")) {
            auto service = fresh();
            const std::string body(size, '"');
            const uintmax_t logBefore = service->LogBytes();
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            const double secs = Seconds(t0);
            std::this_thread::sleep_for(std::chrono::seconds(2));  // the log's writer catches up
            Report("no XML (all '\"')", *service, before, secs,
                   "fault " + std::to_string(Body(answer) / 1024) + " KB, log +" +
                       std::to_string((service->LogBytes() - logBefore) / 1024) + " KB");
        }
        if (Wanted("chunked")) {
            auto service = fresh();
            const std::string chunk = std::string("100000\r\n") + std::string(0x100000, 'x') + "\r\n";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const auto [answer, sent] = Flood(service->Port(), Head("Transfer-Encoding: chunked\r\n"), chunk, 1024);
            Report("chunked 1 GB", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + " after " + std::to_string(sent >> 20) + " MB sent");
        }
        if (Wanted("headers")) {
            auto service = fresh();
            std::string block;
            for (int i = 0; i < 100000; ++i) block += "X: y\r\n";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            // Ten million headers.
            const auto [answer, sent] = Flood(service->Port(), "POST /TavroService HTTP/1.1\r\n", block, 100);
            Report("ten million headers", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + " after " + std::to_string(sent >> 10) + " KB sent");
        }
        if (Wanted("namespaces")) {
            auto service = fresh();
            std::string body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"";
            for (int i = 0; i < 200000; ++i) body += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
            body += "><soapenv:Body><horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\">"
                    "<zaakid>NS</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("200,000 namespace declarations", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + ", body " + std::to_string(body.size() >> 10) + " KB");
        }
        if (Wanted("stop")) {
            auto service = fresh();
            const int s = Connect(service->Port());
            const std::string head = Head("Content-Length: 1000000\r\n");
            SendAll(s, head.data(), head.size());
            std::atomic<bool> done{false};
            std::thread dripper([&] {
                while (!done && SendAll(s, "x", 1) == 1) std::this_thread::sleep_for(std::chrono::seconds(2));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double secs = service->Stop();
            done = true;
            dripper.join();
            close(s);
            std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop with a dripping client", secs);
        }
        if (Wanted("many")) {
            const char* env = std::getenv("KORM_BENCH_CLIENTS");
            const int clients = env ? std::max(1, std::atoi(env)) : 16;
            const struct {
                const char* Name;
                bool Elements, Gzip;
            } shapes[] = {{"text", false, false}, {"empty elements", true, false}, {"gzip elements", true, true}};
            for (const auto& shape : shapes) {
                auto service = fresh();
                // A normal message while they are in.
                const TAtOnce r =
                    AtOnce(*service, top / std::to_string(n), clients, size, shape.Elements, shape.Gzip, 1);
                const std::string name = std::to_string(clients) + " clients, " + shape.Name;
                Report(name.c_str(), *service, r.Before, r.Seconds, AtOnceText(r));
            }
        }
        if (Wanted("cgroup")) {
            // Within a memory cgroup of 512 MiB made for each run, the
            // budget left to its default: 16 clients of text and 8 of
            // empty elements, each flood with a normal message 3 s into
            // it; the text again with /tmp a tmpfs (the service in a mount
            // namespace of its own, TMPDIR unset); a 5 MB application
            // alone. The services' folders are on /var/tmp, beside that
            // tmpfs.
            const fs::path disk = fs::path("/var/tmp") / ("listener_bench_" + std::to_string(getpid()));
            const struct {
                const char* Name;
                int Clients;
                bool Elements, Tmpfs;
            } runs[] = {{"16 clients, text", 16, false, false},
                        {"8 clients, empty elements", 8, true, false},
                        {"16 clients, text, /tmp a tmpfs", 16, false, true},
                        {"5 MB application alone", 0, false, false}};
            for (const auto& run : runs) {
                bench::TLimitedCgroup cgroup(512u << 20);
                if (!cgroup.Made()) {
                    std::printf("%-34s skipped: no memory cgroup can be made (%s)\n", "512 MiB cgroup",
                                cgroup.Reason().c_str());
                    break;
                }
                const fs::path dir = disk / std::to_string(++n);
                const auto enter = [&cgroup, tmpfs = run.Tmpfs] {
                    return cgroup.Enter() && (!tmpfs || bench::PrivateTmpfsTmp());
                };
                TService service(dir, {}, nullptr, enter);
                long before = 0;
                double secs = 0;
                std::string what;
                if (run.Clients > 0) {
                    const TAtOnce r = AtOnce(service, dir, run.Clients, size, run.Elements, false, 3);
                    before = r.Before;
                    secs = r.Seconds;
                    what = AtOnceText(r);
                } else {
                    const int storedBefore = Stored(dir);
                    before = service.ResetPeak();
                    const auto t0 = Clock::now();
                    const int status = Status(Post(service.Port(), Application(5u << 20, 7001)));
                    secs = Seconds(t0);
                    what = "status " + std::to_string(status) + ", " + std::to_string(Stored(dir) - storedBefore) +
                           " stored";
                }
                const std::string name = std::string("512 MiB: ") + run.Name;
                Report(name.c_str(), service, before, secs, what);
                std::printf("  service %s (%ld ended by the kernel), the group's peak %.1f MB; %s\n",
                            service.Running() ? "lives" : "ended", cgroup.OomKills(), cgroup.PeakMb(),
                            LogLine(dir, "Listener memory budget").c_str());
                std::fflush(stdout);
            }
            fs::remove_all(disk);
        }
        if (Wanted("heads")) {
            // Long texts in heads: a pattern of std::regex over them would
            // recurse once per character on the worker's stack, which stays
            // while the worker idles. Each connection sends a whole head,
            // its body 5 s later.
            // A path of no service (answered with a fault, nothing stored),
            // and one of the service itself as long as a request line may
            // be (the handler drops the slashes).
            const std::string longPath = "/TavroService" + std::string(8100 - 13, 'a');
            const std::string slashedPath = std::string(1000 - 12, '/') + "TavroService";
            std::string range = "bytes=0-";
            while (range.size() + 3 <= 8000) range += ",0-";
            const std::string multipart = "--BB\r\nContent-Disposition: form-data; name=\"" + std::string(8000, 'a') +
                                          "\"\r\n\r\nvalue\r\n--BB--\r\n";
            enum class TKind { Path, SlashedPath, Range, Multipart, Ordinary, NoService };
            int key = 10000;
            auto requests = [&](TKind kind, int count) {
                std::vector<std::pair<std::string, std::string>> out;
                for (int i = 0; i < count; ++i) {
                    const std::string body = kind == TKind::Multipart ? multipart : Application(100, ++key);
                    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
                    out.emplace_back(
                        kind == TKind::Path          ? Head(length, "text/xml; charset=utf-8", longPath)
                        : kind == TKind::SlashedPath ? Head(length, "text/xml; charset=utf-8", slashedPath)
                        : kind == TKind::NoService   ? Head(length, "text/xml; charset=utf-8", "/TavroServicea")
                        : kind == TKind::Range       ? Head("Range: " + range + "\r\n" + length)
                        : kind == TKind::Multipart   ? Head(length, "multipart/form-data; boundary=BB")
                                                     : Head(length),
                        body);
                }
                return out;
            };
            std::printf("heads: connections at once, each a whole head and its body 5 s later; paths %zu and %zu characters,"
                        " Range %zu, multipart field name 8000; answers awaited 60 s (closed without an answer:"
                        " status 0, as when the service ended)\n",
                        longPath.size(), slashedPath.size(), range.size());
            // In 512 MiB: 600 of each kind, and as many as the service says
            // it takes at once (0 below), ordinary ones too: what honest
            // clients at that count cost tells the heads' share apart.
            const struct {
                const char* Name;
                TKind Kind;
                int Count;
            } runs[] = {{"long paths", TKind::Path, 600},
                        {"1000-character paths", TKind::SlashedPath, 600},
                        {"long Range headers", TKind::Range, 600},
                        {"multipart, long field names", TKind::Multipart, 600},
                        {"ordinary", TKind::Ordinary, 600},
                        {"long paths (its count)", TKind::Path, 0},
                        {"1000-character paths (its count)", TKind::SlashedPath, 0},
                        {"ordinary (its count)", TKind::Ordinary, 0}};
            std::printf("in a memory cgroup of 512 MiB, a fresh service for each run:\n");
            for (const auto& run : runs) {
                bench::TLimitedCgroup cgroup(512u << 20);
                if (!cgroup.Made()) {
                    std::printf("%-34s skipped: no memory cgroup can be made (%s)\n", "512 MiB cgroup",
                                cgroup.Reason().c_str());
                    break;
                }
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {}, nullptr, [&cgroup] { return cgroup.Enter(); });
                std::string takes;
                for (int i = 0; i < 50 && (takes = LogLine(dir, "SOAP server takes ")).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const int count = run.Count ? run.Count : takes.size() > 18 ? std::atoi(takes.c_str() + 18) : 0;
                if (count <= 0) {
                    std::printf("%-34s skipped: the log does not say how many it takes\n", run.Name);
                    continue;
                }
                const int storedBefore = Stored(dir);
                const THeads r = Heads(service.Port(), requests(run.Kind, count), 5);
                const bool lives = service.Running();
                const int stored = Stored(dir);
                const TTimedAnswer next = TimedPost(service.Port(), Application(1000, ++key), 30);
                const bool nextStored = Stored(dir) > stored;
                const std::string name = std::to_string(count) + " " + run.Name;
                std::printf("%-34s %7.2f s  %s\n", name.c_str(), r.Seconds, HeadsText(r).c_str());
                std::printf("  service %s (%ld ended by the kernel), the group's peak %.1f MB, %d of them stored;"
                            " next application: %s, %s%s\n",
                            lives ? "lives" : "ended", cgroup.OomKills(), cgroup.PeakMb(), stored - storedBefore,
                            next.Answered || service.Running() ? AnswerText(next, 30).c_str()
                                                                : "no service to answer",
                            nextStored ? "stored" : "not stored", run.Count ? "" : ("; " + takes).c_str());
                std::fflush(stdout);
            }
            // Without a limit: what stays resident once 1,000 at once were
            // answered, their workers idle (30 s); in pairs that differ only
            // in the path's length: answered with a fault, and stored.
            long rss[4] = {};
            const struct {
                const char* Name;
                TKind Kind;
            } kinds[] = {{"1000 long paths, no service", TKind::Path},
                         {"1000 short paths, no service", TKind::NoService},
                         {"1000 1000-character paths", TKind::SlashedPath},
                         {"1000 ordinary", TKind::Ordinary}};
            for (int k = 0; k < 4; ++k) {
                auto service = fresh();
                const long before = bench::StatusKb(service->Pid(), "VmRSS:");
                const THeads r = Heads(service->Port(), requests(kinds[k].Kind, 1000), 5);
                rss[k] = bench::StatusKb(service->Pid(), "VmRSS:");
                const std::string name = std::string("no limit: ") + kinds[k].Name;
                std::printf("%-34s %7.2f s  RSS %.1f MB after (%.1f MB before), %ld threads; %s\n", name.c_str(),
                            r.Seconds, rss[k] / 1024.0, before / 1024.0, service->Threads(), HeadsText(r).c_str());
                std::fflush(stdout);
            }
            std::printf("%-34s RSS %+.1f MB (no service), %+.1f MB (stored): long paths less short ones\n",
                        "no limit: difference", (rss[0] - rss[1]) / 1024.0, (rss[2] - rss[3]) / 1024.0);
        }
        if (Wanted("holders")) {
            // Slow connections hold on while two normal applications are
            // sent one after the other.
            const char* env = std::getenv("KORM_BENCH_HOLDERS");
            const int holders = env ? std::max(1, std::atoi(env)) : 3;
            const struct {
                const char* Name;
                THold Kind;
            } kinds[] = {{"60 MB, 1 KB/5 s", THold::Dripping},
                         {"60 MB, head only", THold::HeadOnly},
                         {"chunked, 1 KB/5 s", THold::Chunked}};
            int key = 1000;
            for (const auto& kind : kinds) {
                auto service = fresh();
                TQueueWatch watch(top / std::to_string(n));
                const long before = service->ResetPeak();
                const auto t0 = Clock::now();
                THolders held(service->Port(), holders, kind.Kind);
                std::this_thread::sleep_for(std::chrono::seconds(2));  // connected, their heads read
                struct {
                    size_t Mb;
                    int Key;
                    TTimedAnswer Answer;
                    Clock::time_point Answered;
                    bool Stored;
                } apps[] = {{2, ++key, {}, {}, false}, {10, ++key, {}, {}, false}};
                for (auto& app : apps) {
                    const std::string body = Application(app.Mb << 20, app.Key);
                    watch.Add(app.Key);
                    app.Answer = TimedPost(service->Port(), body, 90);
                    app.Answered = Clock::now();
                    app.Stored =
                        app.Answer.Answered && watch.WaitStored(app.Key, app.Answered + std::chrono::seconds(2));
                }
                std::vector<std::string> taken;
                for (const auto& app : apps)
                    taken.push_back(app.Stored ? ", stored" + TakenText(watch, app.Key, app.Answered, 90) : "");
                std::string lines;
                for (size_t i = 0; i < taken.size(); ++i) {
                    const auto& app = apps[i];
                    const std::string queued =
                        app.Stored ? taken[i] + ProcessedText(watch, app.Key, app.Answered, 90) : ", not stored";
                    lines += "  " + std::to_string(app.Mb) + " MB application: " + AnswerText(app.Answer, 90) +
                             queued + "\n";
                }
                const std::string name = std::to_string(holders) + " holders: " + kind.Name;
                Report(name.c_str(), *service, before, Seconds(t0), "holders: " + held.Outcome());
                std::printf("%s", lines.c_str());
                std::fflush(stdout);
            }
        }
        if (Wanted("backlog")) {
            // Six applications stored while three slow connections hold on,
            // then a stop with them still connected.
            auto service = fresh();
            TQueueWatch watch(top / std::to_string(n));
            const size_t sizes[] = {2, 3, 5, 6, 8, 10};
            std::vector<std::string> bodies;
            for (int i = 0; i < 6; ++i) {
                bodies.push_back(Application(sizes[i] << 20, 2001 + i));
                watch.Add(2001 + i);
            }
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            THolders held(service->Port(), 3, THold::Dripping);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::vector<TTimedAnswer> answers(6);
            std::vector<Clock::time_point> answered(6);
            std::vector<std::thread> ts;
            for (int i = 0; i < 6; ++i)
                ts.emplace_back([&, i] {
                    answers[i] = TimedPost(service->Port(), bodies[i], 90);
                    answered[i] = Clock::now();
                });
            for (auto& t : ts) t.join();
            std::vector<std::string> taken(6);
            for (int i = 0; i < 6; ++i)
                if (answers[i].Answered && watch.WaitStored(2001 + i, answered[i] + std::chrono::seconds(2)))
                    taken[i] = ", stored" + TakenText(watch, 2001 + i, answered[i], 120);
            std::string lines;
            for (int i = 0; i < 6; ++i) {
                const std::string queued =
                    taken[i].empty() ? ", not stored" : taken[i] + ProcessedText(watch, 2001 + i, answered[i], 120);
                lines += "  " + std::to_string(sizes[i]) + " MB application: " + AnswerText(answers[i], 90) +
                         queued + "\n";
            }
            Report("backlog of six, 3 holders", *service, before, Seconds(t0), "holders: " + held.Outcome());
            std::printf("%s", lines.c_str());
            const double secs = service->StopWithin(120);
            if (secs < 0)
                std::printf("%-34s not ended 120 s after SIGTERM (killed)\n", "stop with 3 holders connected");
            else
                std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop with 3 holders connected",
                            secs);
            std::fflush(stdout);
        }
        if (Wanted("dribblers")) {
            // Many connections that send a byte every 10 s beside a 2 MB
            // application that tries again after each 503 as told; then a
            // stop with as many connected again.
            const char* env = std::getenv("KORM_BENCH_DRIBBLERS");
            // A service manager's soft limit below the most this bench may give.
            rlimit own{};
            getrlimit(RLIMIT_NOFILE, &own);
            const std::string hard = own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max);
            const std::string soft = "--nofile=1024:" + hard, softName = "60 KB first, files 1,024 of " + hard;
            const struct {
                int Count;
                std::string Limit;
                size_t First;
                bool HalfInHeads;
                const char* Name;
            } rows[] = {
                {env ? std::max(1, std::atoi(env)) : 1100, "--nofile=1024:1024", 0, true,
                 "in heads and bodies, 1,024 files at most"},
                {env ? std::max(1, std::atoi(env)) : 6000, soft, 60u << 10, false, softName.c_str()},
            };
            int key = 5000;
            for (const auto& row : rows) {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {row.Limit});
                TQueueWatch watch(dir);
                watch.Add(++key);
                const std::string body = Application(2u << 20, key);
                const long before = service.ResetPeak();
                std::string outcome, lines;
                long threads = 0;
                const auto t0 = Clock::now();
                {
                    TThreadWatch threadWatch(service);
                    TDribblers dribblers(service.Port(), row.Count, row.First, row.HalfInHeads);
                    const double connected = Seconds(t0);
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    const TServed served = PostUntilServed(service.Port(), body, 120);
                    const bool stored = Status(served.Last.Answer) == 200 &&
                                        watch.WaitStored(key, Clock::now() + std::chrono::seconds(5));
                    outcome = dribblers.Outcome();
                    threads = threadWatch.Most();
                    lines = "  connected in " + SecondsText(connected) + "; 2 MB application: " +
                            ServedText(served, 120) + (stored ? ", stored" : ", not stored") + "\n";
                }
                const std::string name = std::to_string(row.Count) + " dribblers, " + row.Name;
                Report(name.c_str(), service, before, Seconds(t0),
                       "threads at most " + std::to_string(threads) + "; dribblers: " + outcome);
                std::printf("%s", lines.c_str());
                TDribblers again(service.Port(), row.Count, row.First, row.HalfInHeads);
                std::this_thread::sleep_for(std::chrono::seconds(3));
                const long threadsNow = service.Threads();
                const double secs = service.StopWithin(60);
                std::printf("  stop with %d connected again (%ld threads): %s\n", row.Count, threadsNow,
                            secs < 0 ? "not ended 60 s after SIGTERM (killed)"
                                     : (SecondsText(secs) + " from SIGTERM to the end of the process").c_str());
                std::fflush(stdout);
            }
        }
        if (Wanted("upload")) {
            // Honest slow uploads, at once: 60 MB at 100 KB/s, and 3 MB at
            // 25 KB/s after a pause of 20 s between the head and the body.
            const fs::path dir = top / std::to_string(++n);
            TService service(dir);
            TQueueWatch watch(dir);
            const struct {
                size_t Bytes, Rate;
                double Pause;
                int Key;
            } uploads[] = {{60u << 20, 100u << 10, 0, 6001}, {3u << 20, 25u << 10, 20, 6002}};
            const long before = service.ResetPeak();
            const auto t0 = Clock::now();
            std::vector<TTimedAnswer> got(2);
            std::vector<std::thread> ts;
            for (int i = 0; i < 2; ++i) {
                watch.Add(uploads[i].Key);
                ts.emplace_back([&, i] {
                    got[i] = TimedPost(service.Port(), Application(uploads[i].Bytes, uploads[i].Key), 900,
                                       uploads[i].Rate, "text/xml; charset=utf-8", uploads[i].Pause);
                });
            }
            for (auto& t : ts) t.join();
            std::string lines;
            for (int i = 0; i < 2; ++i)
                lines += "  " + std::to_string(uploads[i].Bytes >> 20) + " MB at " +
                         std::to_string(uploads[i].Rate >> 10) + " KB/s" +
                         (uploads[i].Pause > 0 ? " after a pause of 20 s" : "") + ": " + AnswerText(got[i], 900) +
                         (watch.WaitStored(uploads[i].Key, Clock::now() + std::chrono::seconds(5)) ? ", stored"
                                                                                                   : ", not stored") +
                         "\n";
            Report("slow honest uploads", service, before, Seconds(t0), "");
            std::printf("%s", lines.c_str());
            std::fflush(stdout);
        }
        if (Wanted("fsize")) {
            // A 40 MB application under a file-size limit of 32 MB, then
            // the next one.
            const fs::path dir = top / std::to_string(++n);
            TService service(dir, {"--fsize=" + std::to_string(32u << 20)});
            TQueueWatch watch(dir);
            watch.Add(6102);
            const long before = service.ResetPeak();
            const auto t0 = Clock::now();
            const TTimedAnswer large = TimedPost(service.Port(), Application(40u << 20, 6101), 120);
            const bool running = service.Running();
            const TServed next = PostUntilServed(service.Port(), Application(2u << 20, 6102), 60);
            const bool stored = watch.WaitStored(6102, Clock::now() + std::chrono::seconds(5));
            Report("40 MB, file-size limit 32 MB", service, before, Seconds(t0),
                   AnswerText(large, 120) + (running ? ", service running" : ", service ended") +
                       "; next 2 MB: " + ServedText(next, 60) + (stored ? ", stored" : ", not stored"));
        }
        if (Wanted("threads")) {
            // As a user allowed 40 threads: 100 connections that sent a head
            // and then nothing, a new client meanwhile, and the next
            // application once they closed.
            const char* name = std::getenv("KORM_BENCH_USER");
            const passwd* user = getpwnam(name ? name : "nobody");
            if (geteuid() != 0 || !user) {
                std::printf("%-34s skipped: needs root and the user %s\n", "40 threads", name ? name : "nobody");
            } else {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {"--nproc=40:40"}, user);
                TQueueWatch watch(dir);
                watch.Add(6202);
                const long before = service.ResetPeak();
                const auto t0 = Clock::now();
                std::vector<int> held;
                const std::string head = Head("Content-Length: " + std::to_string(2u << 20) + "\r\n");
                for (int i = 0; i < 100; ++i) {
                    const int s = ConnectPatient(service.Port());
                    if (s >= 0) SendBefore(s, head.data(), head.size(), Clock::now() + std::chrono::seconds(1));
                    held.push_back(s);
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const long threads = service.Threads();
                const TTimedAnswer client = TimedPost(service.Port(), Application(1000, 6201), 10);
                for (int s : held)
                    if (s >= 0) close(s);
                std::this_thread::sleep_for(std::chrono::seconds(2));
                const TServed next = PostUntilServed(service.Port(), Application(1000, 6202), 60);
                const bool stored = watch.WaitStored(6202, Clock::now() + std::chrono::seconds(5));
                Report("40 threads, 100 heads held", service, before, Seconds(t0),
                       std::to_string(threads) + " threads; a new client: " + AnswerText(client, 10) +
                           "; once they closed: " + ServedText(next, 60) +
                           (stored ? ", in the queue table" : ", not in the queue table") + ", " +
                           std::to_string(service.FallbackFiles()) + " fallback files");
            }
        }
        if (Wanted("uploads")) {
            // Four slow uploads beside a backlog of stored messages, and a
            // stop while they go on.
            auto service = fresh();
            TQueueWatch watch(top / std::to_string(n));
            std::vector<std::string> backlog, uploads;
            for (int i = 0; i < 4; ++i) {
                backlog.push_back(Application(5u << 20, 3001 + i));
                watch.Add(3001 + i);
                uploads.push_back(Application(60u << 20, 3101 + i));
            }
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            std::string lines;
            for (int i = 0; i < 4; ++i) {
                const TTimedAnswer r = TimedPost(service->Port(), backlog[i], 90);
                lines += " " + AnswerText(r, 90) + (i < 3 ? "," : "");
            }
            const auto began = Clock::now();
            std::vector<TTimedAnswer> got(4);
            std::vector<std::thread> ts;
            for (int i = 0; i < 4; ++i)
                ts.emplace_back([&, i] { got[i] = TimedPost(service->Port(), uploads[i], 120, 2u << 20); });
            std::this_thread::sleep_until(began + std::chrono::seconds(10));
            const auto term = Clock::now();
            int taken = 0, done = 0;
            std::string when;
            for (int i = 0; i < 4; ++i) {
                if (const auto at = watch.WaitTaken(3001 + i, term)) {
                    ++taken;
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%s%.2f", when.empty() ? "" : ", ",
                                  std::chrono::duration<double>(*at - began).count());
                    when += buf;
                }
                if (const auto at = watch.Done(3001 + i); at && *at <= term) ++done;
            }
            Report("4 uploads at 2 MB/s, 4 stored", *service, before, Seconds(t0),
                   std::to_string(taken) + " of 4 stored taken by the queue in the uploads' first 10 s" +
                       (taken ? " (at " + when + " s)" : "") + ", " + std::to_string(done) + " processed");
            const double secs = service->StopWithin(120);
            for (auto& t : ts) t.join();
            std::printf("  the 4 stored (5 MB each):%s\n", lines.c_str());
            if (secs < 0)
                std::printf("%-34s not ended 120 s after SIGTERM (killed)\n", "stop 10 s into the uploads");
            else
                std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop 10 s into the uploads",
                            secs);
            std::string uploaded;
            for (int i = 0; i < 4; ++i) uploaded += std::string(i ? ", " : " ") + AnswerText(got[i], 120);
            std::printf("  the 4 uploads got:%s (from their start)\n", uploaded.c_str());
            std::fflush(stdout);
        }
        if (Wanted("shapes")) {
            // One application of each shape alone: its estimated cost beside
            // the memory it took. Shapes that cost much per byte are made
            // smaller, to stay within the budget and the limits.
            const size_t budget = 1024u << 20;  // the listener's default
            // Where the content goes: in the application's text, as
            // attributes of the envelope, or in the text after a document
            // type whose literal holds markup.
            enum class TPlace { Text, Envelope, AfterDocType };
            const struct {
                const char* Name;
                std::function<std::string(size_t)> Content;
                TPlace Place;
                const char* Charset;  // as sent; nullptr: UTF-8
                double Share;         // of the size, where growing on the way would pass a limit
            } shapes[] = {
                {"plain text", [](size_t b) { return std::string(b, 'a'); }, TPlace::Text, nullptr, 1},
                {"empty elements <a/>", [](size_t b) { return Repeat("<a/>", b); }, TPlace::Text, nullptr, 1},
                {"elements with attributes", [](size_t b) { return Repeat("<a b=\"1\" c=\"2\"/>", b); }, TPlace::Text,
                 nullptr, 1},
                {"elements and text between", [](size_t b) { return Repeat("<a/>x", b); }, TPlace::Text, nullptr, 1},
                {"attributes of one element",
                 [](size_t b) {
                     std::string out = "<a";
                     for (int i = 0; out.size() + 2 < b; ++i) out += " a" + std::to_string(i) + "=\"1\"";
                     return out + "/>";
                 },
                 TPlace::Text, nullptr, 1},
                {"namespace declarations", [](size_t b) { return Declarations(b, "="); }, TPlace::Envelope, nullptr,
                 1},
                {"CDATA, many small", [](size_t b) { return Repeat("<![CDATA[cdata]]>", b); }, TPlace::Text, nullptr,
                 1},
                {"CDATA, one large",
                 [](size_t b) { return "<![CDATA[" + std::string(b > 12 ? b - 12 : 0, 'a') + "]]>"; }, TPlace::Text,
                 nullptr, 1},
                {"comments", [](size_t b) { return Repeat("<!--comment-->", b); }, TPlace::Text, nullptr, 1},
                {"entity references", [](size_t b) { return Repeat("&amp;&lt;&gt;&quot;&apos;", b); }, TPlace::Text,
                 nullptr, 1},
                {"character references", [](size_t b) { return Repeat("&#233;&#x1F600;", b); }, TPlace::Text, nullptr,
                 1},
                {"quoted-printable", [](size_t b) { return Repeat("=3D=20=C3=A9", b); }, TPlace::Text, nullptr, 1},
                // Stored as &quot; and &gt;: 11 bytes for 3.
                {"quotes and '>' in text", [](size_t b) { return Repeat("\"a>", b); }, TPlace::Text, nullptr, 0.25},
                // Each byte 0x82 is four characters, 12 bytes as UTF-8.
                {"TSCII", [](size_t b) { return std::string(b, '\x82'); }, TPlace::Text, "TSCII", 1.0 / 12},
                {"UTF-16", [](size_t b) { return Repeat("\xC3\xA9", b); }, TPlace::Text, "UTF-16", 1},
                {"document type, quoted markup", [](size_t b) { return Repeat("<a/>x", b); }, TPlace::AfterDocType,
                 nullptr, 1},
                {"namespaces, space before =", [](size_t b) { return Declarations(b, " ="); }, TPlace::Envelope,
                 nullptr, 1},
                {"processing instructions", [](size_t b) { return Repeat("<?p a?>", b); }, TPlace::Text, nullptr, 1},
                {"text between comments", [](size_t b) { return Repeat("<!--c-->x", b); }, TPlace::Text, nullptr, 1},
            };
            std::printf("%-28s %8s %9s %12s %11s %6s  %s\n", "shape", "body MB", "UTF-8 MB", "estimate MB",
                        "peak MB", "peak/e", "answer");
            int key = 4000;
            for (const auto& shape : shapes) {
                ++key;
                std::string body, utf8;
                auto build = [&](size_t bytes) {
                    const std::string content = shape.Content(bytes);
                    const std::string text =
                        shape.Place == TPlace::Envelope       ? ApplicationOf("", key, content)
                        : shape.Place == TPlace::AfterDocType ? "<!DOCTYPE soapenv:Envelope SYSTEM \"> <!--\">" +
                                                                    ApplicationOf(content, key)
                                                              : ApplicationOf(content, key);
                    if (!shape.Charset) {
                        body = utf8 = text;
                    } else if (std::string(shape.Charset) == "TSCII") {
                        body = text;
                        utf8 = Recode(text, "TSCII", "UTF-8");
                    } else {
                        utf8 = text;
                        body = "\xFF\xFE" + Recode(text, "UTF-8", "UTF-16LE");
                    }
                    return EstimateRequestCost(CrLf(utf8));
                };
                const size_t cap = budget / 16 * 15;
                // Room for the envelope around the content.
                size_t bytes = static_cast<size_t>(static_cast<double>(size) * shape.Share) - 4096;
                size_t estimate = build(bytes);
                for (int round = 0; round < 6; ++round) {
                    const double fit =
                        std::min({static_cast<double>(size) / static_cast<double>(body.size()),
                                  static_cast<double>(size) / static_cast<double>(utf8.size()),
                                  static_cast<double>(cap) / static_cast<double>(estimate)});
                    if (fit >= 1) break;
                    bytes = static_cast<size_t>(static_cast<double>(bytes) * fit * 0.98);
                    estimate = build(bytes);
                }
                auto service = fresh();
                const long before = service->ResetPeak();
                const TTimedAnswer r = TimedPost(service->Port(), body, 300, 0,
                                                 std::string("text/xml; charset=") +
                                                     (shape.Charset ? shape.Charset : "utf-8"));
                const double rise = static_cast<double>(service->PeakKb() - before) / 1024;
                const double mb = 1024 * 1024;
                std::printf("%-28s %8.1f %9.1f %12.1f %11.1f %6.2f  %s\n", shape.Name,
                            static_cast<double>(body.size()) / mb, static_cast<double>(utf8.size()) / mb,
                            static_cast<double>(estimate) / mb, rise, rise / (static_cast<double>(estimate) / mb),
                            AnswerText(r, 300).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listener_bench: %s\n", e.what());
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
