// How the desktop program ends under traffic, and what a configuration that
// names no database file does. The desktop program (TavroServer_ora) runs on a
// demo installation (SQLite) in an X server of its own (Xvfb), while 8
// clients post front-office applications whose keys are 60 KB:
// - display: 2 s in, the X server is ended;
// - sigterm: 2 s in, the program gets SIGTERM;
// each run prints how the program ended and how long after, whether its log
// says why, and per application whether it was answered and stored: every
// application answered with success must be stored, and none stored that was
// not answered.
// - missing: the service on a configuration whose filename names no file:
// how and when it ended, whether its output or log names the file, what
// files were made; then kormdb create makes the file.
// Needs Xvfb (apt-get install xvfb) for display and sigterm.
//   bench_desktop_end_bench [display|sigterm|missing ...] [runs]
// Runs: 5 for display, 3 for sigterm unless given. KORM_BENCH_PORT: the
// first port to try (a free one otherwise).
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

constexpr int Clients = 8;
constexpr size_t KeyBytes = 60 * 1024;
constexpr auto EventAfter = std::chrono::seconds(2);
constexpr double EndWithin = 10;  // seconds
std::vector<pid_t> Started;       // ended on an error

int NextPort() {
    static int next = [] {
        const char* env = std::getenv("KORM_BENCH_PORT");
        return env ? std::atoi(env) : 0;
    }();
    if (next <= 0) return bench::FreePort();
    for (;; ++next) {
        const int s = bench::ConnectLoopback(next);
        if (s < 0) return next++;
        close(s);
    }
}

// The first 40 characters of every stored key.
std::set<std::string> StoredKeys(const fs::path& db) {
    std::set<std::string> keys;
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(c, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c, "SELECT substr(EXTERNEZAAKSLEUTEL, 1, 40) FROM FOBERICHT", -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(c);
    return keys;
}

std::string Key(int client, int n) {
    std::string k = "END-" + std::to_string(client) + "-" + std::to_string(n) + "-";
    return k + std::string(KeyBytes - k.size(), 'k');
}

// What the clients saw of each application they sent.
struct TTraffic {
    std::mutex Lock;
    std::set<std::string> Answered;  // with success
    std::set<std::string> Refused;   // answered, not with success
    std::set<std::string> Cut;       // sent, no answer
    int NotConnected = 0;            // no connection: nothing sent
};

// Clients post until the program no longer takes connections.
void Post(int port, TTraffic& t, std::atomic<bool>& ended) {
    std::vector<std::thread> ts;
    for (int c = 0; c < Clients; ++c)
        ts.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(60);
            cli.set_connection_timeout(2);
            for (int n = 0; !ended; ++n) {
                const std::string key = Key(c, n);
                const std::string body =
                    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                    "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" +
                    key + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
                auto res = cli.Post("/TavroService", body, "text/xml; charset=utf-8");
                std::lock_guard lock(t.Lock);
                const std::string k = key.substr(0, 40);
                if (res && res->status == 200 && res->body.find("horecaAanvraagResponse") != std::string::npos)
                    t.Answered.insert(k);
                else if (res)
                    t.Refused.insert(k);
                else if (res.error() == httplib::Error::Connection)
                    ++t.NotConnected;
                else
                    t.Cut.insert(k);
                if (!res && res.error() == httplib::Error::Connection)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    for (auto& th : ts) th.join();
}

// Waits for pid within seconds; its status, or -1 when it still runs.
int WaitEnd(pid_t pid, double seconds, double& took, Clock::time_point t0) {
    int status = 0;
    while (bench::Seconds(t0) < seconds) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            took = bench::Seconds(t0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string Describe(int status) {
    if (status < 0) return "still running";
    if (WIFSIGNALED(status)) return "by signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// An X server of its own on a free display; its number.
pid_t StartX(int& display) {
    for (display = 65; fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                       fs::exists("/tmp/.X" + std::to_string(display) + "-lock");
         ++display) {
    }
    const pid_t x = bench::Spawn("/", {"Xvfb", ":" + std::to_string(display), "-nolisten", "tcp"});
    Started.push_back(x);
    for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) throw std::runtime_error("Xvfb did not start");
    return x;
}

// Whether a line of the program's logs holds Text.
bool LogSays(const fs::path& logs, const std::string& text) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logs, ec))
        if (bench::ReadText(e.path()).find(text) != std::string::npos) return true;
    return false;
}

// One run of the desktop program ended by the display's end or by SIGTERM;
// true when it reached the figure.
bool RunDesktop(const fs::path& dir, bool display) {
    const int port = NextPort();
    const std::string ini =
        bench::MakeDemoInstallation(dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\n", port);
    int number = 0;
    const pid_t x = StartX(number);
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string err = (dir / "stderr.txt").string();
    const pid_t pid = bench::Spawn(dir, {bench::ProgramsFolder() + "TavroServer_ora", "--config", ini}, [&] {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 && dup2(fd, 2) == 2;
    });
    Started.push_back(pid);
    bench::WaitListening(port);

    TTraffic traffic;
    std::atomic<bool> ended{false};
    std::thread clients([&] { Post(port, traffic, ended); });
    std::this_thread::sleep_for(EventAfter);
    const auto t0 = Clock::now();
    if (display)
        kill(x, SIGTERM);
    else
        kill(pid, SIGTERM);
    double took = 0;
    int status = WaitEnd(pid, EndWithin, took, t0);
    const bool inTime = status >= 0;
    if (!inTime) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        took = bench::Seconds(t0);
    }
    ended = true;
    clients.join();
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);

    const std::set<std::string> stored = StoredKeys(dir / "korm.db");
    int answeredNotStored = 0, storedNotAnswered = 0;
    for (const auto& k : traffic.Answered) answeredNotStored += !stored.contains(k);
    for (const auto& k : stored) storedNotAnswered += !traffic.Answered.contains(k);
    int cutStored = 0;
    for (const auto& k : traffic.Cut) cutStored += stored.contains(k);
    const bool logged = LogSays(dir / "run" / "log", "display was lost");
    const bool ok = inTime && WIFEXITED(status) && (display ? WEXITSTATUS(status) != 0 : WEXITSTATUS(status) == 0) &&
                    answeredNotStored == 0 && storedNotAnswered == 0 && traffic.Cut.empty();
    std::printf(
        "  %s after %.2f s (%s); log says the display was lost: %s; answered with success %zu, stored %zu, answered but not stored %d, "
        "stored but not answered %d, answered otherwise %zu, cut %zu (of them stored %d), no connection %d: %s\n",
        Describe(status).c_str(), took, inTime ? "in time" : "not in time, killed", logged ? "yes" : "no",
        traffic.Answered.size(), stored.size(), answeredNotStored, storedNotAnswered, traffic.Refused.size(),
        traffic.Cut.size(), cutStored, traffic.NotConnected, ok ? "ok" : "NOT OK");
    std::string tail = bench::ReadText(err);
    if (!ok && !tail.empty())
        std::printf("  its error output ends: %s\n", tail.substr(tail.size() > 600 ? tail.size() - 600 : 0).c_str());
    std::fflush(stdout);
    return ok;
}

void Desktop(const fs::path& top, bool display, int runs) {
    std::printf("%s under the traffic of %d clients (keys of %zu KB), %d runs:\n",
                display ? "the X server ended" : "SIGTERM", Clients, KeyBytes / 1024, runs);
    int ok = 0;
    for (int r = 0; r < runs; ++r)
        ok += RunDesktop(top / ((display ? "display" : "sigterm") + std::to_string(r)), display);
    std::printf("%d of %d runs ok\n", ok, runs);
}

// The service on a configuration that names no file.
void Missing(const fs::path& dir) {
    fs::create_directories(dir);
    const int port = NextPort();
    const fs::path db = dir / "nosuch.db";
    const std::string ini = (dir / "TavroService_ora.ini").string();
    std::ofstream(ini) << "databasetype=sqlite\nfilename=" << db.string() << "\ngebied=Demo\nSingleServiceSetup=ja\npoort="
                       << port << "\n";
    const std::string out = (dir / "output.txt").string();
    // Before its log folder is known the service logs beside the program.
    const auto logSizes = [] {
        std::map<fs::path, uintmax_t> sizes;
        for (const auto& e : fs::recursive_directory_iterator(bench::ProgramsFolder()))
            if (e.is_regular_file() && e.path().extension() == ".log") sizes[e.path()] = e.file_size();
        return sizes;
    };
    const auto before = logSizes();
    const auto t0 = Clock::now();
    const pid_t pid = bench::Spawn(dir, {bench::ProgramsFolder() + "TavroService_ora", "--config", ini}, [&] {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 && dup2(fd, 1) == 1 && dup2(fd, 2) == 2;
    });
    Started.push_back(pid);
    double took = 0;
    int status = WaitEnd(pid, EndWithin, took, t0);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string output = bench::ReadText(out);
    bool inLog = false;
    for (const auto& [log, size] : logSizes()) {
        const auto it = before.find(log);
        const std::string text = bench::ReadText(log);
        inLog = inLog || text.find(db.string(), it == before.end() ? 0 : it->second) != std::string::npos;
    }
    std::string made;
    for (const char* s : {"", "-wal", "-shm", "-journal"})
        if (fs::exists(db.string() + s)) made += " nosuch.db" + std::string(s);
    std::printf("filename names no file: the service ended %s after %.2f s; its output names the file: %s, its log: %s; "
                "files made:%s\n",
                Describe(status).c_str(), took, output.find(db.string()) != std::string::npos ? "yes" : "no",
                inLog ? "yes" : "no", made.empty() ? " none" : made.c_str());
    std::printf("  its output: %s\n", output.substr(0, 600).c_str());
    const int rc = std::system((bench::ProgramsFolder() + "kormdb --config " + ini + " create >/dev/null").c_str());
    std::printf("  kormdb create: exit code %d, the file is there: %s\n", WEXITSTATUS(rc), fs::exists(db) ? "yes" : "no");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> cases;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "display" || a == "sigterm" || a == "missing")
            cases.push_back(a);
        else
            runs = std::atoi(argv[i]);
    }
    if (cases.empty()) cases = {"display", "sigterm", "missing"};
    const fs::path top = fs::temp_directory_path() / ("desktop_end_bench_" + std::to_string(getpid()));
    signal(SIGPIPE, SIG_IGN);
    try {
        for (const auto& c : cases) {
            if (c != "missing" && std::system("command -v Xvfb >/dev/null") != 0)
                throw std::runtime_error("Xvfb is needed (apt-get install xvfb)");
            if (c == "display") Desktop(top, true, runs > 0 ? runs : 5);
            if (c == "sigterm") Desktop(top, false, runs > 0 ? runs : 3);
            if (c == "missing") Missing(top / "missing");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_desktop_end_bench: %s\n", e.what());
        for (const pid_t pid : Started) kill(pid, SIGKILL);
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
