// A log that cannot be written: the service (SQLite, the demo's full logs)
// takes front-office applications of 2 KB from 8 clients and processes them
// for a while, once with its logs on disk, once with them on a full device
// (both log files made links to /dev/full once it runs, as a full disk
// answers) and once with writes that hang (both made named pipes that are
// held open and not read, as a stalled disk). Prints resident memory after
// each, whether every answered application was stored, how long the log took
// to move on once the device was back or the pipe read and what it wrote
// first, and how long a stop (SIGTERM) took while the device was full or the
// write hung, and after.
//   bench_logfull_bench [messages=30000] [seconds of processing=60]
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

enum class TLogs { Disk, Full, Hang };
const char* const TLogsName[] = {"logs on disk", "logs on /dev/full", "logs' writes hanging"};

struct TService {
    pid_t Pid;
    int Port;
    fs::path Logs;
    std::vector<int> Pipes;  // held open, read only when told
};

// The service on a demo installation in dir, its logs made links to
// /dev/full or named pipes once it runs.
TService Start(const fs::path& dir, TLogs logs) {
    const int port = bench::FreePort();
    const std::string ini =
        bench::MakeDemoInstallation(dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\n", port);
    std::ofstream(ini, std::ios::app) << "dolog=true\nLogQueueHandling=true\n";
    const pid_t pid = bench::Spawn(dir, {bench::ProgramsFolder() + "TavroService_ora", "--config", ini});
    Started.push_back(pid);
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 600 && !probe.Get("/healthstatus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const fs::path folder = dir / "run" / "log";
    for (int i = 0; i < 300 && !(fs::exists(folder / LogNames[0]) && fs::exists(folder / LogNames[1])); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TService s{pid, port, folder, {}};
    if (logs != TLogs::Disk)
        for (const char* name : LogNames) {
            fs::rename(folder / name, folder / (std::string(name) + ".before"));
            if (logs == TLogs::Full) {
                fs::create_symlink("/dev/full", folder / name);
            } else {
                if (mkfifo((folder / name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
                s.Pipes.push_back(open((folder / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            }
        }
    return s;
}

// Reads a pipe for as long as it lives; stamps when the first bytes and the
// log's notice of dropped lines came.
struct TPipeReader {
    static constexpr std::string_view Notice = "Log file could not be written";
    std::atomic<bool> Done{false};
    std::atomic<double> FirstAt{-1}, NoticeAt{-1};
    std::atomic<Clock::rep> Last{0};  // when the last bytes came
    std::string Got;
    std::thread Thread;

    TPipeReader(int fd, Clock::time_point t0) {
        Thread = std::thread([this, fd, t0] {
            char buf[1 << 16];
            while (!Done) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) {
                    if (Got.empty()) FirstAt = bench::Seconds(t0);
                    const size_t from = Got.size() > Notice.size() ? Got.size() - Notice.size() : 0;
                    Got.append(buf, static_cast<size_t>(n));
                    if (NoticeAt < 0 && Got.find(Notice, from) != std::string::npos) NoticeAt = bench::Seconds(t0);
                    Last = Clock::now().time_since_epoch().count();
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        });
    }
    double QuietFor() const { return bench::Seconds(Clock::time_point(Clock::duration(Last.load()))); }
    // Ends the reading; Got is the reader's own until then.
    const std::string& End() {
        Done = true;
        Thread.join();
        return Got;
    }
};

void Run(const fs::path& dir, TLogs logs, int total, int seconds) {
    const TService s = Start(dir, logs);
    const long idleKb = bench::StatusKb(s.Pid, "VmRSS:");
    const int taken = Post(s.Port, total);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("%s: %d of %d taken, %ld stored; resident %.1f MB (idle %.1f MB), peak %.1f MB\n",
                TLogsName[static_cast<int>(logs)], taken, total, StoredRows(dir / "korm.db"),
                bench::StatusKb(s.Pid, "VmRSS:") / 1024.0, idleKb / 1024.0, bench::StatusKb(s.Pid, "VmHWM:") / 1024.0);
    if (logs == TLogs::Full) {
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
    } else if (logs == TLogs::Hang) {
        // The writes return: both pipes are read from here on.
        const auto t0 = Clock::now();
        TPipeReader program(s.Pipes[0], t0), queue(s.Pipes[1], t0);
        while (bench::Seconds(t0) < 30 && (program.FirstAt < 0 || program.QuietFor() < 2))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double firstAt = program.FirstAt, noticeAt = program.NoticeAt;
        std::printf("  stop: %.2f s\n", Stop(s.Pid));
        queue.End();
        const std::string& got = program.End();
        const size_t notice = got.find(TPipeReader::Notice);
        const size_t eol = notice == std::string::npos ? notice : got.find('\r', notice);
        std::printf("  the pipes read: first bytes after %.2f s, the notice after %.2f s at byte %zd, %.1f MB in all: %s\n",
                    firstAt, noticeAt, notice == std::string::npos ? -1 : static_cast<ssize_t>(notice),
                    got.size() / 1048576.0,
                    notice == std::string::npos ? "none" : got.substr(notice, std::min<size_t>(eol - notice, 400)).c_str());
        for (const int fd : s.Pipes) close(fd);
        std::fflush(stdout);
        return;
    }
    std::printf("  stop: %.2f s\n", Stop(s.Pid));
    for (const int fd : s.Pipes) close(fd);
    std::fflush(stdout);
}

// A stop while the logs cannot be written and the queue is processed.
void StopDuring(const fs::path& dir, TLogs logs, int total) {
    const TService s = Start(dir, logs);
    const int taken = Post(s.Port, total);
    const double stop = Stop(s.Pid);
    std::printf("stop while %s, during processing: %.2f s; %d of %d taken, %ld stored\n", TLogsName[static_cast<int>(logs)],
                stop, taken, total, StoredRows(dir / "korm.db"));
    for (const int fd : s.Pipes) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const fs::path top = fs::temp_directory_path() / ("logfull_bench_" + std::to_string(getpid()));
    try {
        Run(top / "disk", TLogs::Disk, total, seconds);
        Run(top / "full", TLogs::Full, total, seconds);
        Run(top / "hang", TLogs::Hang, total, seconds);
        StopDuring(top / "stopfull", TLogs::Full, total / 10);
        StopDuring(top / "stophang", TLogs::Hang, total / 10);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_logfull_bench: %s\n", e.what());
        for (const pid_t pid : Started) kill(pid, SIGKILL);
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
