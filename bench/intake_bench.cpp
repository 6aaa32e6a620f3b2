// Intake load: starts TavroService_ora on a fresh database (kormdb create
// --demo), posts front-office messages with 8 concurrent clients over
// loopback and prints messages per second and p50/p99/max latency, next to the
// raw single-row insert+commit rate of the same backend with 8 connections
// (client library only) and the ratio of the two; then the same with one
// client (an eighth of the messages) against one raw connection.
//   bench_intake_bench [messages=20000] [sqlite|postgresql|both=both] [runs=1]
// PostgreSQL: KORM_BENCH_PG=<conninfo> of an empty database (C collation),
// or a throwaway cluster of its own (fsync on) when unset.
// KORM_BENCH_WRAP="<command prefix>" runs the service under a profiler
// (e.g. "strace -f -c -o /tmp/s.txt"). KORM_BENCH_ACTION=identify posts
// identify-requests instead (the service without the store: the HTTP floor).
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"


namespace {

using Clock = std::chrono::steady_clock;
constexpr int Clients = 8;
constexpr int RawRows = 8000;  // with 8 connections; an eighth with one

void PgExec(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string err = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(sql + ": " + err);
}

std::string RawRow(int id) {
    return std::to_string(id) + ", 'Z-" + std::to_string(id) + "', 0, '<horecaAanvraagRequest/>'";
}

// Rows per second of single-row insert+commit over `conns` connections.
template <class Body>
double RawRate(int conns, Body body) {
    const int rows = RawRows * conns / Clients;
    std::atomic<int> next{1};
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int c = 0; c < conns; ++c)
        ts.emplace_back([&] { body(next, rows); });
    for (auto& t : ts) t.join();
    return rows / std::chrono::duration<double>(Clock::now() - t0).count();
}

double RawSqliteRate(const std::string& file, int conns) {
    sqlite3* setup = nullptr;
    sqlite3_open(file.c_str(), &setup);
    sqlite3_exec(setup, "PRAGMA journal_mode=WAL; CREATE TABLE R (ID INTEGER PRIMARY KEY, K TEXT, V INTEGER, B TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(setup);
    return RawRate(conns, [&](std::atomic<int>& next, int rows) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_busy_timeout(db, 60000);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        for (int id; (id = next++) <= rows;) {
            const std::string sql = "BEGIN IMMEDIATE; INSERT INTO R VALUES (" + RawRow(id) + "); COMMIT;";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    });
}

double RawPgRate(const std::string& conninfo, int conns) {
    PgExec(conninfo, "CREATE TABLE bench_raw (ID INTEGER PRIMARY KEY, K VARCHAR(40), V INTEGER, B TEXT)");
    const double rate = RawRate(conns, [&](std::atomic<int>& next, int rows) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        for (int id; (id = next++) <= rows;) {
            // Autocommit: insert + commit in one round trip.
            PGresult* r = PQexec(c, ("INSERT INTO bench_raw VALUES (" + RawRow(id) + ")").c_str());
            PQclear(r);
        }
        PQfinish(c);
    });
    PgExec(conninfo, "DROP TABLE bench_raw");
    return rate;
}

struct TRun {
    double Rate = 0, P50 = 0, P99 = 0, Max = 0;
    int Failed = 0;
};

// `total` posts from `clients` concurrent clients to the service on `port`.
TRun Post(int port, int total, int clients, bool identify) {
    std::vector<std::vector<double>> lat(clients);
    std::atomic<int> next{0}, failed{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int c = 0; c < clients; ++c)
        ts.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(60);
            for (int n; (n = next++) < total;) {
                const std::string body =
                    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
                    (identify ? std::string("<identify-request xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"/>")
                              : "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>B-" +
                                    std::to_string(n) + "</zaakid></horecaAanvraagRequest>") +
                    "</soapenv:Body></soapenv:Envelope>";
                const auto s = Clock::now();
                auto res = cli.Post("/TavroService", body, "text/xml; charset=utf-8");
                lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                if (!res || res->body.find(identify ? "identify-response" : "horecaAanvraagResponse") ==
                                std::string::npos)
                    ++failed;
            }
        });
    for (auto& t : ts) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    return {total / secs, all[all.size() / 2], all[all.size() * 99 / 100], all.back(), failed.load()};
}

// One run: a fresh schema, the service started on it, `total` posts from 8
// clients, then an eighth as many from one client.
std::pair<TRun, TRun> RunIntake(const std::filesystem::path& dir, const std::string& dbKeys, int total) {
    const int port = bench::FreePort();
    const std::string ini = bench::MakeDemoInstallation(dir, dbKeys, port);
    std::vector<std::string> argv;
    if (const char* wrap = std::getenv("KORM_BENCH_WRAP")) {
        std::istringstream in(wrap);
        for (std::string w; in >> w;) argv.push_back(w);
    }
    for (std::string a : {bench::ProgramsFolder() + "TavroService_ora", std::string("--config"), ini})
        argv.push_back(a);
    const pid_t pid = bench::Spawn(dir, argv);
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 600 && !probe.Get("/healthstatus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const char* action = std::getenv("KORM_BENCH_ACTION");
    const bool identify = action && std::string(action) == "identify";
    const TRun many = Post(port, total, Clients, identify);
    const TRun one = Post(port, std::max(1, total / Clients), 1, identify);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return {many, one};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TSeries {
    std::vector<double> Rates, P50s, P99s, Raws;
    void Add(const TRun& run, double raw) {
        Rates.push_back(run.Rate), P50s.push_back(run.P50), P99s.push_back(run.P99), Raws.push_back(raw);
    }
};

void PrintRun(const char* name, int run, int clients, int messages, const TRun& r, double raw) {
    std::printf("%s run %d: %d messages, %d client%s: %.0f msgs/s, p50 %.2f ms, p99 %.2f ms, max %.1f ms, "
                "failed %d; raw %d conn %.0f rows/s; intake/raw %.0f %%\n",
                name, run, messages, clients, clients == 1 ? "" : "s", r.Rate, r.P50, r.P99, r.Max, r.Failed, clients, raw,
                100.0 * r.Rate / raw);
    std::fflush(stdout);
}

void PrintMedian(const char* name, int clients, const TSeries& s) {
    std::printf("%s median of %zu, %d client%s: %.0f msgs/s, p50 %.2f ms, p99 %.2f ms; raw %.0f rows/s; "
                "intake/raw %.0f %%\n",
                name, s.Rates.size(), clients, clients == 1 ? "" : "s", Median(s.Rates), Median(s.P50s),
                Median(s.P99s), Median(s.Raws), 100.0 * Median(s.Rates) / Median(s.Raws));
}

// Runs the intake `runs` times and the raw rate as often, with 8 clients and
// with one; prints each run and the medians. Returns the number of failed
// posts.
template <class Fresh, class Raw>
int Measure(const char* name, int total, int runs, Fresh fresh, Raw raw) {
    TSeries many, one;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        const auto [m, o] = fresh(r);
        const double rawMany = raw(r, Clients);
        const double rawOne = raw(r, 1);
        PrintRun(name, r + 1, Clients, total, m, rawMany);
        PrintRun(name, r + 1, 1, std::max(1, total / Clients), o, rawOne);
        many.Add(m, rawMany);
        one.Add(o, rawOne);
        failed += m.Failed + o.Failed;
    }
    PrintMedian(name, Clients, many);
    PrintMedian(name, 1, one);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string which = argc > 2 ? argv[2] : "both";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::filesystem::path top = std::filesystem::temp_directory_path() / ("intake_bench_" + std::to_string(getpid()));
    int failed = 0;
    try {
        if (which == "sqlite" || which == "both") {
            failed += Measure(
                "SQLite", total, runs,
                [&](int r) {
                    const auto dir = top / ("sqlite" + std::to_string(r));
                    return RunIntake(dir, "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\n",
                                     total);
                },
                [&](int r, int conns) {
                    return RawSqliteRate((top / ("raw" + std::to_string(r) + "-" + std::to_string(conns) + ".db")).string(),
                                         conns);
                });
        }
        if (which == "postgresql" || which == "both") {
            PgTestCluster* cluster = nullptr;
            std::string given;
            if (const char* env = std::getenv("KORM_BENCH_PG")) {
                given = env;
            } else {
                setenv("KORM_PG_FSYNC", "on", 1);  // flushes as a real server does
                cluster = PgTestCluster::Instance();
                if (!cluster) throw std::runtime_error("PostgreSQL: " + PgTestCluster::Reason());
            }
            std::string ci;  // a database per run (own cluster) or the given one, emptied by kormdb's check
            failed += Measure(
                "PostgreSQL", total, runs,
                [&](int r) {
                    if (cluster) ci = cluster->CreateDatabase();
                    else if (r > 0) throw std::runtime_error("KORM_BENCH_PG: one run only (the schema is made once)");
                    else ci = given;
                    return RunIntake(top / ("pg" + std::to_string(r)), PgTestCluster::ConfigKeys(ci), total);
                },
                [&](int, int conns) { return RawPgRate(ci, conns); });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_intake_bench: %s\n", e.what());
        std::filesystem::remove_all(top);
        return 2;
    }
    std::filesystem::remove_all(top);
    return failed == 0 ? 0 : 1;
}
