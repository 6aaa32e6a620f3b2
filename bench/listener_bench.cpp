// The listener under heavy and hostile input: starts TavroService_ora on a
// fresh SQLite database (kormdb create --demo, full program log) for each
// case and prints what one client's request costs the service: the rise of
// its peak memory (VmHWM, reset before the request), the time to the
// answer, and what it answered.
//   bench_listener_bench [megabytes=60] [case ...]
// with cases one, elements, four, quotes, chunked, headers, namespaces, stop,
// many (all when none is named); KORM_BENCH_CLIENTS sets the clients of
// many (16).
// Cases: a valid application holding one large text, one holding nothing
// but empty elements, the one with the text four at once,
// that many megabytes of '"' (no XML), a chunked body of 1 GB, ten million
// headers, 200,000 namespace declarations on the envelope, a stop
// (SIGTERM) while a client drips its request a byte at a time, and many
// clients at once sending bodies of each shape (text, empty elements, and
// empty elements gzip-compressed) while a normal message is sent: the peak,
// the answers, the time to the normal message's answer and the messages
// stored.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "BenchSupport.h"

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

std::string Head(const std::string& headers) {
    return "POST /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "SOAPAction: \"\"\r\n" +
           headers + "\r\n";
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

long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// The service with a database of its own.
class TService {
public:
    explicit TService(const fs::path& dir) : FDir(dir), FPort(bench::FreePort()) {
        // The full program log, in run/log under the working folder.
        const std::string ini = bench::MakeDemoInstallation(
            dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\ndolog=true\n", FPort);
        FPid = bench::Spawn(dir, {bench::ProgramsFolder() + "TavroService_ora", "--config", ini});
        for (int i = 0; i < 600; ++i) {
            const int s = Connect(FPort);
            if (s >= 0) {
                close(s);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("the service did not listen");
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
        return StatusKb(FPid, "VmRSS:");
    }
    long PeakKb() const { return StatusKb(FPid, "VmHWM:"); }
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

private:
    fs::path FDir;
    int FPort;
    pid_t FPid = -1;
};

// An application holding textBytes of text in one element, or (elements)
// as many bytes of empty elements.
std::string Application(size_t textBytes, int n, bool elements = false) {
    std::string content;
    if (elements) {
        content.reserve(textBytes);
        while (content.size() + 4 <= textBytes) content += "<a/>";
    } else {
        content.assign(textBytes, 'a');
    }
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>BENCH-" +
           std::to_string(n) + "</zaakid><opmerking>" + content +
           "</opmerking></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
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
                const fs::path dir = top / std::to_string(n);
                const int storedBefore = Stored(dir);
                std::vector<std::string> bodies;
                for (int i = 0; i < clients; ++i) {
                    const std::string text = Application(size, 100 + i, shape.Elements);
                    bodies.push_back(shape.Gzip ? Gzip(text) : text);
                }
                const std::string headers = shape.Gzip ? "Content-Encoding: gzip\r\n" : "";
                const long before = service->ResetPeak();
                const auto t0 = Clock::now();
                std::vector<int> status(clients);
                std::vector<std::thread> ts;
                for (int i = 0; i < clients; ++i)
                    ts.emplace_back([&, i] { status[i] = Status(Post(service->Port(), bodies[i], headers)); });
                // A normal message while they are in.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const auto t1 = Clock::now();
                const int normal = Status(Post(service->Port(), Application(1000, 1)));
                const double normalSeconds = Seconds(t1);
                for (auto& t : ts) t.join();
                const double secs = Seconds(t0);
                int ok = 0, other = 0;
                std::string others;
                for (int st : status) {
                    if (st == 200) {
                        ++ok;
                    } else {
                        ++other;
                        others += " " + std::to_string(st);
                    }
                }
                ok += normal == 200;
                const int stored = Stored(dir) - storedBefore;
                const std::string name = std::to_string(clients) + " clients, " + shape.Name;
                Report(name.c_str(), *service, before, secs,
                       std::to_string(ok) + " answered 200 (normal message " + std::to_string(normal) + " in " +
                           std::to_string(normalSeconds).substr(0, 4) + " s), " + std::to_string(stored) +
                           " stored" + (other > 0 ? ", others:" + others : ""));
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
