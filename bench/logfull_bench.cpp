// A log that cannot be written: the service (SQLite, the demo's full logs)
// takes front-office applications of 2 KB from 8 clients and processes them
// for a while, once with its logs on disk and once with them on a full
// device (both log files made links to /dev/full once it runs, as a full
// disk answers). Prints resident memory after each, whether every answered
// application was stored, how long the log took to be written again once
// the device was back and what its first line said, and how long a stop
// (SIGTERM) took while the device was full and after.
//   bench_logfull_bench [messages=30000] [seconds of processing=60]
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

constexpr int Clients = 8;
std::vector<pid_t> Started;  // ended on an error
const char* const LogNames[] = {"TavroService_ora.log", "TavroService_ora_QH.log"};

long StoredRows(const fs::path& db) {
    sqlite3* c = nullptr;
    long n = -1;
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(c, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c, "SELECT COUNT(*) FROM FOBERICHT", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(c);
    return n;
}

// Posts `total` applications; returns how many were answered as taken.
int Post(int port, int total) {
    std::atomic<int> next{0}, taken{0};
    const std::string filler(1800, 'x');
    std::vector<std::thread> ts;
    for (int c = 0; c < Clients; ++c)
        ts.emplace_back([&] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(60);
            for (int n; (n = next++) < total;) {
                const std::string body =
                    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                    "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>L-" +
                    std::to_string(n) + "</zaakid><toelichting>" + filler +
                    "</toelichting></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
                auto res = cli.Post("/TavroService", body, "text/xml; charset=utf-8");
                if (res && res->status == 200 && res->body.find("horecaAanvraagResponse") != std::string::npos)
                    ++taken;
            }
        });
    for (auto& t : ts) t.join();
    return taken;
}

double Stop(pid_t pid) {
    const auto t0 = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return bench::Seconds(t0);
}

struct TService {
    pid_t Pid;
    int Port;
    fs::path Logs;
};

// The service on a demo installation in dir, its logs made links to
// /dev/full once it runs when full.
TService Start(const fs::path& dir, bool full) {
    const int port = bench::FreePort();
    const std::string ini =
        bench::MakeDemoInstallation(dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\n", port);
    std::ofstream(ini, std::ios::app) << "dolog=true\nLogQueueHandling=true\n";
    const pid_t pid = bench::Spawn(dir, {bench::ProgramsFolder() + "TavroService_ora", "--config", ini});
    Started.push_back(pid);
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 600 && !probe.Get("/healthstatus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const fs::path logs = dir / "run" / "log";
    for (int i = 0; i < 300 && !(fs::exists(logs / LogNames[0]) && fs::exists(logs / LogNames[1])); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (full)
        for (const char* name : LogNames) {
            fs::rename(logs / name, logs / (std::string(name) + ".before"));
            fs::create_symlink("/dev/full", logs / name);
        }
    return {pid, port, logs};
}

void Run(const fs::path& dir, bool full, int total, int seconds) {
    const TService s = Start(dir, full);
    const long idleKb = bench::StatusKb(s.Pid, "VmRSS:");
    const int taken = Post(s.Port, total);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("%s: %d of %d taken, %ld stored; resident %.1f MB (idle %.1f MB), peak %.1f MB\n",
                full ? "logs on /dev/full" : "logs on disk", taken, total, StoredRows(dir / "korm.db"),
                bench::StatusKb(s.Pid, "VmRSS:") / 1024.0, idleKb / 1024.0, bench::StatusKb(s.Pid, "VmHWM:") / 1024.0);
    if (full) {
        // The space is back.
        for (const char* name : LogNames) fs::remove(s.Logs / name);
        const auto t0 = Clock::now();
        std::string first;
        while (bench::Seconds(t0) < 30) {
            std::ifstream in(s.Logs / LogNames[0], std::ios::binary);
            if (in && std::getline(in, first) && first.size() > 3) break;
            first.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::printf("  written again after %.2f s; first line: %s\n", bench::Seconds(t0),
                    first.substr(0, 400).c_str());
    }
    std::printf("  stop: %.2f s\n", Stop(s.Pid));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const fs::path top = fs::temp_directory_path() / ("logfull_bench_" + std::to_string(getpid()));
    try {
        Run(top / "disk", false, total, seconds);
        Run(top / "full", true, total, seconds);
        // A stop while the logs cannot be written and the queue is processed.
        const TService s = Start(top / "stop", true);
        Post(s.Port, total / 10);
        std::printf("stop while full, during processing: %.2f s\n", Stop(s.Pid));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_logfull_bench: %s\n", e.what());
        for (const pid_t pid : Started) kill(pid, SIGKILL);
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
