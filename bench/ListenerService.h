// The listener bench's service and what it is sent: the service program on
// a database of its own, requests (applications of each shape, heads,
// gzip), their answers and what was stored. Header only: every
// bench/*.cpp is a program.
#pragma once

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


namespace listenerbench {

using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

// The bench's soft limit of open files raised to its hard one: room for
// many connections at once.
inline void RaiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// A connection whose reads give up after two minutes.
inline int Connect(int port) {
    const int s = bench::ConnectLoopback(port);
    timeval tv{120, 0};
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

// Sends what it can; the bytes sent (fewer when the peer closed).
inline size_t SendAll(int s, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(s, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

inline std::string ReadAnswer(int s) {
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
}

// Sends Head and then Block Times over, until the service stops taking
// them; its answer and the bytes sent.
inline std::pair<std::string, size_t> Flood(int port, const std::string& Head, const std::string& Block, int Times) {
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

inline int Status(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

inline size_t Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? 0 : answer.size() - at - 4;
}

inline std::string Head(const std::string& headers, const std::string& contentType = "text/xml; charset=utf-8",
                 const std::string& path = "/TavroService") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nSOAPAction: \"\"\r\n" + headers + "\r\n";
}

// One POST with a Content-Length; the whole answer.
inline std::string Post(int port, const std::string& body, const std::string& headers = "") {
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
    // process does first (see bench::Spawn); DbKeys: the database keys of
    // its configuration (none: korm.db in dir, with the full program log).
    explicit TService(const fs::path& dir, const std::vector<std::string>& Limits = {}, const passwd* User = nullptr,
                      const std::function<bool()>& Enter = {}, const std::string& DbKeys = "")
        : FDir(dir), FPort(bench::FreePort()) {
        // The program log in run/log under the working folder; the full one
        // without DbKeys.
        const std::string ini = bench::MakeDemoInstallation(
            dir,
            DbKeys.empty() ? "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\ndolog=true\n"
                           : DbKeys,
            FPort);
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
inline std::string ApplicationOf(const std::string& content, int n, const std::string& attributes = "") {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"" + attributes +
           "><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>BENCH-" +
           std::to_string(n) + "</zaakid><opmerking>" + content +
           "</opmerking></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

// Piece repeated as long as it fits in bytes.
inline std::string Repeat(const std::string& piece, size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
}

// Namespace declarations ("xmlns:n0=\"urn:n0\"", ...) of about bytes, each
// name apart from its value by equals.
inline std::string Declarations(size_t bytes, const std::string& equals) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += " xmlns:n" + std::to_string(i) + equals + "\"urn:n" + std::to_string(i) + "\"";
    return out;
}

// An application holding textBytes of text in one element, or (elements)
// as many bytes of empty elements.
inline std::string Application(size_t textBytes, int n, bool elements = false) {
    return ApplicationOf(elements ? Repeat("<a/>", textBytes) : std::string(textBytes, 'a'), n);
}

// Text in the gzip format (Content-Encoding: gzip).
inline std::string Gzip(const std::string& text) {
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
inline int Stored(const fs::path& dir) {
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
inline void Report(const char* name, const TService& service, long before, double seconds, const std::string& what) {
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
inline TAtOnce AtOnce(const TService& service, const fs::path& dir, int clients, size_t size, bool elements, bool gzip,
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
inline std::string AtOnceText(const TAtOnce& r) {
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
inline std::string LogLine(const fs::path& dir, const std::string& text) {
    for (const auto& e : fs::recursive_directory_iterator(dir / "run" / "log")) {
        std::ifstream in(e.path());
        for (std::string line; e.is_regular_file() && std::getline(in, line);)
            if (const size_t at = line.find(text); at != std::string::npos) return line.substr(at);
    }
    return {};
}

}  // namespace listenerbench
