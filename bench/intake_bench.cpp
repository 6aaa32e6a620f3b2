// Intake load: starts TavroService_ora on a fresh SQLite database (kormdb
// create --demo), posts 20,000 front-office messages with 8 concurrent
// clients over loopback and prints messages per second and p50/p99 latency,
// next to the raw single-row insert+commit rate of SQLite with 8
// connections (sqlite3 C API, WAL) and the ratio of the two.
//   bench_intake_bench [messages]
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Clients = 8;

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

double RawSqliteRate(const std::string& file, int perConnection) {
    sqlite3* setup = nullptr;
    sqlite3_open(file.c_str(), &setup);
    sqlite3_exec(setup, "PRAGMA journal_mode=WAL; CREATE TABLE R (ID INTEGER PRIMARY KEY, K TEXT, V INTEGER, B TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(setup);
    std::atomic<int> next{1};
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int c = 0; c < Clients; ++c)
        ts.emplace_back([&] {
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            sqlite3_busy_timeout(db, 60000);
            for (int i = 0; i < perConnection; ++i) {
                const int id = next++;
                const std::string sql = "BEGIN IMMEDIATE; INSERT INTO R VALUES (" + std::to_string(id) +
                                        ", 'Z-" + std::to_string(id) + "', 0, '<horecaAanvraagRequest/>'); COMMIT;";
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            }
            sqlite3_close(db);
        });
    for (auto& t : ts) t.join();
    return Clients * perConnection / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../Programs/";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("intake_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "run" / "log");
    const int port = FreePort();
    const std::string ini = (dir / "TavroService_ora.ini").string();
    std::ofstream(ini) << "databasetype=sqlite\nfilename=" << (dir / "korm.db").string()
                       << "\ngebied=Demo\nSingleServiceSetup=ja\npoort=" << port << "\n";
    if (std::system((bin + "kormdb --config " + ini + " create --demo >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "kormdb failed\n");
        return 1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const std::string exe = bin + "TavroService_ora";
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(exe.c_str(), exe.c_str(), "--config", ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 300 && !probe.Get("/healthstatus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<std::vector<double>> lat(Clients);
    std::atomic<int> next{0}, failed{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int c = 0; c < Clients; ++c)
        ts.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(60);
            for (int n; (n = next++) < total;) {
                const std::string body =
                    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                    "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>B-" +
                    std::to_string(n) + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
                const auto s = Clock::now();
                auto res = cli.Post("/TavroService", body, "text/xml; charset=utf-8");
                lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                if (!res || res->body.find("horecaAanvraagResponse") == std::string::npos) ++failed;
            }
        });
    for (auto& t : ts) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const double rate = total / secs;
    const double raw = RawSqliteRate((dir / "raw.db").string(), 2000 / Clients * 4);
    std::printf("intake (SQLite): %d messages, %d clients: %.0f msgs/s, p50 %.2f ms, p99 %.2f ms, failed %d\n", total,
                Clients, rate, all[all.size() / 2], all[all.size() * 99 / 100], failed.load());
    std::printf("raw SQLite insert+commit, %d connections: %.0f rows/s; intake/raw = %.0f %%\n", Clients, raw,
                100.0 * rate / raw);
    std::filesystem::remove_all(dir);
    return failed.load() == 0 ? 0 : 1;
}
