// Bursts of honest applications: starts TavroService_ora on a fresh demo
// installation (kormdb create --demo, the log as in production) for each
// run and sends it many hospitality applications at once, each with its own
// zaakid on its own connection, every request whole (a Content-Length) the
// moment all are connected. A request answered 503 with a Retry-After is
// sent again that many seconds later on a new connection, in rounds, until
// all are answered otherwise or 180 s passed. Per burst: how many were answered
// 200, the tries answered 503, other answers, connections closed without
// an answer or not answered, the seconds, the FOBERICHT rows of the burst's
// keys, the fallback files (run/aanvraag-*), whether the service lives, and
// whether the next application is answered and stored.
//   bench_burst_bench [case ...]
// with cases cgroup, rss, held, postgresql, scale, pgscale, stop (all when
// none is named):
// cgroup, SQLite, as root, each run a fresh service in a memory cgroup of
// 512 MiB of its own (skipped, saying why, where none can be made): bursts
// of applications of 4 KB, 0.5 KB and 100 KB; the group's peak and kills
// and the service's line that says how many connections it takes.
// rss, SQLite, no limit: a burst of 4 KB applications; the service's peak
// (VmHWM, reset before) and its RSS before and after.
// postgresql, a throwaway cluster of the bench's own (fsync on unless
// KORM_PG_FSYNC says otherwise) with the server's default of 100
// max_connections, the service logging in as an ordinary role (97 slots,
// less the bench's watcher), a fresh database for each run: a burst of 4 KB
// applications while a watcher counts the service's sessions every 10 ms
// and a probe logs in as the same role every 10 ms (what an operator's
// tool would meet); the most sessions, the probe's tries and failures.
// held, SQLite: a burst of 4 KB applications while a connection of the
// bench's own holds the database's write lock for 10 s (KORM_BENCH_HOLD),
// so that every request has been read and parsed and waits for its store at
// once: the service's peak without a limit, less its RSS before, for each
// request, and then the same in a 512 MiB cgroup (whether it lives).
// scale, SQLite, no limit, the service taking 8,192 connections (what it
// takes by itself on a machine of 2 GB or more with a service's open-file
// limit; listener_connections sets it so that any machine takes as many):
// bursts of 1,024 and KORM_BENCH_LARGE (8,192) applications of 4 KB, and
// of 1,024, half of that and that of 100 KB, a fresh service each; each
// burst's time against the 1,024's of its size. A burst's time should grow
// with its size, not its square.
// pgscale: the same of 4 KB on PostgreSQL, set up as postgresql.
// stop, SQLite as scale: SIGTERM 1 s and 5 s into a burst of
// KORM_BENCH_LARGE of 4 KB (sent once, a 503 not again): how long the
// service took to end, the answers, and whether every application answered
// 200 was stored.
// KORM_BENCH_BURST sets the applications of a burst on SQLite (2,048),
// KORM_BENCH_PG_BURST on PostgreSQL (600), KORM_BENCH_RUNS the runs of each
// (3), KORM_BENCH_PG_SESSIONS the service's db_intake_sessions (none).
#include <libpq-fe.h>
#include <sqlite3.h>

#include <future>
#include <iostream>

#include "ListenerConnections.h"

using namespace listenerbench;

namespace {

constexpr double Limit = 180;  // seconds for a burst, and for the next application

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

// An application whose whole body is bytes long (zaakid BENCH-key).
std::string Sized(size_t bytes, int key) {
    const size_t around = ApplicationOf("", key).size();
    return Application(bytes > around ? bytes - around : 0, key);
}

// "'BENCH-1', 'BENCH-2'" of the keys.
std::string KeyList(const std::vector<int>& keys) {
    std::string out;
    for (const int key : keys) out += (out.empty() ? "'BENCH-" : ", 'BENCH-") + std::to_string(key) + "'";
    return out;
}

// The keys first, first + 1, ... of count.
std::vector<int> Keys(int first, int count) {
    std::vector<int> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) keys[static_cast<size_t>(i)] = first + i;
    return keys;
}

// A POST of body whole, as Replies sends it.
std::pair<std::string, std::string> Request(const std::string& body) {
    return {Head("Content-Length: " + std::to_string(body.size()) + "\r\n"), body};
}

// A service on a PostgreSQL database of its own, and how to reach that.
struct TPgRun {
    std::string Admin, Role;  // connection strings, as postgres and as the service's role
    fs::path Dir;
    std::unique_ptr<TService> Service;
};

// A count from the service's database.
using TCount = std::function<int(const std::string& sql)>;

// The FOBERICHT rows of the keys.
int StoredOf(const TCount& rows, const std::vector<int>& keys) {
    return keys.empty() ? 0 : rows("select count(*) from fobericht where externezaaksleutel in (" + KeyList(keys) + ")");
}

TCount SqliteCount(const fs::path& dir) {
    return [dir](const std::string& sql) {
        TKormDatabase db;
        db.DatabaseName = "BENCH";
        db.Backend = TDbBackendParams::Sqlite((dir / "korm.db").string());
        db.Connect();
        const int n = db.CountRecord(sql);
        db.DisConnect();
        return n;
    };
}

// The first row's first value as a number; -1 (and why in error) when the
// session or the query failed.
int PgNumber(PGconn* c, const std::string& sql, std::string* error = nullptr) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    const int n = ok ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    if (!ok && error) *error = PQerrorMessage(c);
    PQclear(r);
    return n;
}

TCount PgCount(const std::string& conninfo) {
    return [conninfo](const std::string& sql) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        const int n = PgNumber(c, sql);
        PQfinish(c);
        return n;
    };
}

// The burst, in rounds: each request's last answer counted.
struct TBurst {
    int Ok = 0, Tries503 = 0, Closed = 0, Open = 0, Unconnected = 0, Waiting = 0, Rounds = 0;
    std::map<int, int> Others;
    double Seconds = 0;
    double Connecting = 0;  // until the first round's connections were all made
};
TBurst Burst(int port, const std::vector<std::string>& bodies) {
    TBurst r;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Limit));
    std::vector<size_t> due(bodies.size());
    for (size_t i = 0; i < due.size(); ++i) due[i] = i;
    while (!due.empty()) {
        std::vector<std::pair<std::string, std::string>> requests;
        for (size_t i : due)
            requests.push_back(Request(bodies[i]));
        const std::vector<TReply> replies = Replies(port, requests, 0, Limit - Seconds(t0), [&] {
            if (r.Rounds == 0) r.Connecting = Seconds(t0);
        });
        ++r.Rounds;
        // All of a round's 503s go again once the last of them may.
        std::vector<size_t> again;
        auto next = Clock::now();
        for (size_t k = 0; k < replies.size(); ++k) {
            const TReply& reply = replies[k];
            const int status = Status(reply.Answer);
            const size_t at = reply.Answer.find("\r\nRetry-After: ");
            if (!reply.Connected) ++r.Unconnected;
            else if (!reply.Closed) ++r.Open;
            else if (status == 0) ++r.Closed;
            else if (status == 200) ++r.Ok;
            else if (status != 503 || at == std::string::npos) ++r.Others[status];
            else {
                ++r.Tries503;
                again.push_back(due[k]);
                next = std::max(next, reply.Ended + std::chrono::seconds(std::atoi(reply.Answer.c_str() + at + 15)));
            }
        }
        due = std::move(again);
        if (!due.empty() && next >= end) {
            r.Waiting = static_cast<int>(due.size());
            break;
        }
        std::this_thread::sleep_until(next);
    }
    r.Seconds = Seconds(t0);
    return r;
}

// "2048 answered 200, 12 tries answered 503, others: 500 x2, 0 closed
// without an answer, 0 no answer (2 rounds)".
std::string BurstText(const TBurst& r) {
    std::string others;
    for (const auto& [status, n] : r.Others)
        others += (others.empty() ? ", others: " : ", ") + std::to_string(status) + " x" + std::to_string(n);
    return std::to_string(r.Ok) + " answered 200, " + std::to_string(r.Tries503) + " tries answered 503" + others +
           ", " + std::to_string(r.Closed) + " closed without an answer, " + std::to_string(r.Open) +
           " no answer" + (r.Unconnected ? ", " + std::to_string(r.Unconnected) + " not connected" : "") +
           (r.Waiting ? ", " + std::to_string(r.Waiting) + " still told to wait at the end" : "") + " (" +
           std::to_string(r.Rounds) + (r.Rounds == 1 ? " round" : " rounds") + ", all connected in " +
           std::to_string(r.Connecting).substr(0, 4) + " s)";
}

// A burst of count applications of bytes each on the service, and the next
// application; prints the report's lines, the caller's after them.
TBurst RunBurst(const TService& service, int count, size_t bytes, int& key, const TCount& rows, const char* name) {
    const int first = key;
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i) bodies.push_back(Sized(bytes, key++));
    const TBurst r = Burst(service.Port(), bodies);
    const bool lives = service.Running();
    const int stored = StoredOf(rows, Keys(first, count));
    const int fallback = service.FallbackFiles();
    std::string next = "no service to answer";
    if (lives) {
        const int nextKey = key++;
        const TServed served = PostUntilServed(service.Port(), Sized(bytes, nextKey), Limit);
        bool nextStored = false;
        for (int i = 0; i < 50 && !(nextStored = StoredOf(rows, {nextKey}) > 0) && Status(served.Last.Answer) == 200;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        next = ServedText(served, Limit) + (nextStored ? ", stored" : ", not stored");
    }
    std::printf("  %-8s %7.2f s  %s\n", name, r.Seconds, BurstText(r).c_str());
    std::printf("  %-8s %d of %d keys stored, %d fallback files, service %s; next application: %s\n", "", stored,
                count, fallback, lives ? "lives" : "ended", next.c_str());
    return r;
}

// Bursts of each count of applications of bytes, each on a fresh service
// that start makes; the times against the first count's.
void Scale(const std::vector<int>& counts, size_t bytes, const char* size, int& key,
           const std::function<std::pair<std::unique_ptr<TService>, TCount>()>& start) {
    double first = 0;
    for (const int count : counts) {
        std::printf("  %d applications of %s at once\n", count, size);
        const auto [service, rows] = start();
        const TBurst r = RunBurst(*service, count, bytes, key, rows, "");
        if (first == 0) first = r.Seconds;
        else
            std::printf("  %-8s %.1f times the applications of %d: %.1f times as long\n", "",
                        static_cast<double>(count) / counts.front(), counts.front(), r.Seconds / first);
        std::fflush(stdout);
    }
}

// SIGTERM seconds into a burst of count applications of 4 KB, counted from
// when all are connected and their requests go, each sent once on its own
// connection (a 503 is not sent again).
void StopInBurst(TService& service, int count, double seconds, int& key, const TCount& rows) {
    const int first = key;
    std::vector<std::pair<std::string, std::string>> requests;
    for (int i = 0; i < count; ++i) requests.push_back(Request(Sized(4096, key++)));
    std::vector<TReply> replies;
    std::promise<void> connected;
    const auto t0 = Clock::now();
    std::thread client([&] { replies = Replies(service.Port(), requests, 0, Limit, [&] { connected.set_value(); }); });
    connected.get_future().wait();
    const double connecting = Seconds(t0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double ended = service.StopWithin(60);
    client.join();
    std::map<int, int> statuses;
    int closed = 0, open = 0, unconnected = 0;
    std::vector<int> ok;
    for (size_t i = 0; i < replies.size(); ++i) {
        const int status = Status(replies[i].Answer);
        // An answer counts once its status line is in, closed or not.
        if (!replies[i].Connected) ++unconnected;
        else if (status != 0) ++statuses[status];
        else if (!replies[i].Closed) ++open;
        else ++closed;
        if (status == 200) ok.push_back(first + static_cast<int>(i));
    }
    const int answered = statuses[200];
    const int okStored = StoredOf(rows, ok);
    const int stored = StoredOf(rows, Keys(first, count));
    std::string answers;
    for (const auto& [status, n] : statuses) answers += std::to_string(status) + " x" + std::to_string(n) + ", ";
    char when[64] = "still running 60 s later";
    if (ended >= 0) std::snprintf(when, sizeof when, "ended %.1f s later", ended);
    std::printf("  SIGTERM %.0f s in (all connected in %.2f s): %s; answered %s%d closed without an answer, %d no"
                " answer, %d not connected; %d of the %d answered 200 stored, %d of the burst stored\n",
                seconds, connecting, when, answers.c_str(), closed, open, unconnected, okStored, answered, stored);
    std::fflush(stdout);
}

// The database's write lock, held by a connection of the bench's own for
// seconds from its start.
class TWriteLockHeld {
public:
    TWriteLockHeld(const fs::path& file, int seconds) {
        sqlite3_open(file.c_str(), &FDb);
        sqlite3_busy_timeout(FDb, 60000);
        if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot take the write lock of " + file.string());
        FRelease = std::thread([this, seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        });
    }
    ~TWriteLockHeld() {
        FRelease.join();
        sqlite3_close(FDb);
    }
    TWriteLockHeld(const TWriteLockHeld&) = delete;
    TWriteLockHeld& operator=(const TWriteLockHeld&) = delete;

private:
    sqlite3* FDb = nullptr;
    std::thread FRelease;
};

// The value of key in the service's configuration, or "default".
std::string IniValue(const fs::path& dir, const std::string& key) {
    std::ifstream in(dir / "TavroService_ora.ini");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "default";
}

// The bench's standard error into file until Restore (in a child after
// fork too: system calls only), shown when an exception ends its scope
// first: kormdb's ANALYZE warns an ordinary role of each shared catalog it
// may not analyze.
class TStderrAside {
public:
    explicit TStderrAside(const fs::path& file) : FFile(file), FSaved(dup(2)) {
        std::fflush(stderr);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~TStderrAside() {
        const bool first = Restore();
        close(FSaved);
        if (first && std::uncaught_exceptions() > 0) std::cerr << std::ifstream(FFile).rdbuf();
    }
    TStderrAside(const TStderrAside&) = delete;
    TStderrAside& operator=(const TStderrAside&) = delete;
    // False when restored already.
    bool Restore() {
        if (FRestored) return false;
        FRestored = true;
        return dup2(FSaved, 2) == 2;
    }

private:
    fs::path FFile;
    int FSaved;
    bool FRestored = false;
};

// A watcher as postgres that counts the role's sessions (the probe's left
// out) every 10 ms and keeps the most, and a probe that logs in as the
// role every 10 ms and runs select 1.
class TPgWatch {
public:
    TPgWatch(const std::string& admin, const std::string& role)
        : FWatcher([this, admin] {
              PGconn* c = PQconnectdb(admin.c_str());
              while (!FStop) {
                  FMost = std::max(FMost.load(),
                                   PgNumber(c, "select count(*) from pg_stat_activity where usename = 'korm_burst' "
                                               "and application_name <> 'korm_probe'"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              PQfinish(c);
          }),
          FProbe([this, role] {
              while (!FStop) {
                  PGconn* c = PQconnectdb((role + " application_name=korm_probe").c_str());
                  std::string error;
                  if (PQstatus(c) != CONNECTION_OK) error = PQerrorMessage(c);
                  else PgNumber(c, "select 1", &error);
                  PQfinish(c);
                  ++FTries;
                  if (!error.empty() && FFailures++ == 0) {
                      while (!error.empty() && error.back() == '\n') error.pop_back();
                      std::lock_guard lock(FLock);
                      FFirstError = error;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~TPgWatch() {
        FStop = true;
        FWatcher.join();
        FProbe.join();
    }
    // "the most sessions of the service at once 45; probe: 0 of 120 tries
    // failed".
    std::string Text() const {
        std::lock_guard lock(FLock);
        return "the most sessions of the service at once " + std::to_string(FMost.load()) + "; probe: " +
               std::to_string(FFailures.load()) + " of " + std::to_string(FTries.load()) + " tries failed" +
               (FFirstError.empty() ? "" : " (first: " + FFirstError + ")");
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<int> FMost{0}, FTries{0}, FFailures{0};
    mutable std::mutex FLock;
    std::string FFirstError;
    std::thread FWatcher, FProbe;
};

}  // namespace

int main(int argc, char** argv) {
    const int burst = EnvInt("KORM_BENCH_BURST", 2048);
    const int pgBurst = EnvInt("KORM_BENCH_PG_BURST", 600);
    const int large = EnvInt("KORM_BENCH_LARGE", 8192);
    const int runs = EnvInt("KORM_BENCH_RUNS", 3);
    const char* sessions = std::getenv("KORM_BENCH_PG_SESSIONS");
    // On disk, where /tmp may be a tmpfs whose pages the cgroup would count.
    const fs::path top = fs::path("/var/tmp") / ("burst_bench_" + std::to_string(getpid()));
    int n = 0, key = 100000;
    const auto sqlite = [](const fs::path& dir) {
        return "databasetype=sqlite\nfilename=" + (dir / "korm.db").string() + "\n";
    };
    const std::vector<std::string> only(argv + 1, argv + argc);
    auto Wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    // Room for the burst's connections.
    RaiseOpenFileLimit();
    try {
        if (Wanted("cgroup")) {
            const struct {
                const char* Name;
                size_t Bytes;
            } sizes[] = {{"4 KB", 4096}, {"0.5 KB", 512}, {"100 KB", 100 * 1024}};
            bool made = true;
            for (const auto& size : sizes) {
                if (!made) break;
                std::printf("cgroup: %d applications of %s at once, each run a fresh service in 512 MiB\n", burst,
                            size.Name);
                for (int run = 1; run <= runs; ++run) {
                    bench::TLimitedCgroup cgroup(512u << 20);
                    if (!(made = cgroup.MadeOrSaid("512 MiB cgroup"))) break;
                    const fs::path dir = top / std::to_string(++n);
                    TService service(dir, {}, nullptr, [&cgroup] { return cgroup.Enter(); }, sqlite(dir));
                    std::string takes;
                    for (int i = 0; i < 50 && (takes = LogLine(dir, "SOAP server takes ")).empty(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    RunBurst(service, burst, size.Bytes, key, SqliteCount(dir), ("run " + std::to_string(run)).c_str());
                    std::printf("  %-8s the group's peak %.1f MB, %ld ended by the kernel; %s\n", "",
                                cgroup.PeakMb(), cgroup.OomKills(), takes.empty() ? "(no line on connections)"
                                                                                   : takes.c_str());
                    std::fflush(stdout);
                }
            }
        }
        if (Wanted("rss")) {
            std::printf("rss: %d applications of 4 KB at once, no limit, each run a fresh service\n", burst);
            for (int run = 1; run <= runs; ++run) {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {}, nullptr, {}, sqlite(dir));
                const long before = service.ResetPeak();
                RunBurst(service, burst, 4096, key, SqliteCount(dir), ("run " + std::to_string(run)).c_str());
                std::printf("  %-8s peak (VmHWM) %.1f MB; RSS %.1f MB before, %.1f MB after\n", "",
                            service.PeakKb() / 1024.0, before / 1024.0,
                            bench::StatusKb(service.Pid(), "VmRSS:") / 1024.0);
                std::fflush(stdout);
            }
        }
        if (Wanted("held")) {
            std::printf("held: %d applications of 4 KB at once while the database's write lock is held 10 s\n",
                        burst);
            for (int run = 1; run <= runs; ++run) {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {}, nullptr, {}, sqlite(dir));
                const long before = service.ResetPeak();
                {
                    TWriteLockHeld held(dir / "korm.db", EnvInt("KORM_BENCH_HOLD", 10));
                    RunBurst(service, burst, 4096, key, SqliteCount(dir), ("run " + std::to_string(run)).c_str());
                }
                const long peak = service.PeakKb();
                std::printf("  %-8s peak (VmHWM) %.1f MB; RSS %.1f MB before: %.1f KB for each request\n", "",
                            peak / 1024.0, before / 1024.0, static_cast<double>(peak - before) / burst);
                std::fflush(stdout);
            }
            for (int run = 1; run <= runs; ++run) {
                bench::TLimitedCgroup cgroup(512u << 20);
                if (!cgroup.MadeOrSaid("512 MiB cgroup")) break;
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {}, nullptr, [&cgroup] { return cgroup.Enter(); }, sqlite(dir));
                {
                    TWriteLockHeld held(dir / "korm.db", EnvInt("KORM_BENCH_HOLD", 10));
                    RunBurst(service, burst, 4096, key, SqliteCount(dir),
                             ("512 MiB " + std::to_string(run)).c_str());
                }
                std::printf("  %-8s the group's peak %.1f MB, %ld ended by the kernel\n", "", cgroup.PeakMb(),
                            cgroup.OomKills());
                std::fflush(stdout);
            }
        }
        // The cluster and its role, made once; each run a fresh database and service.
        PgTestCluster* cluster = nullptr;
        const auto pgService = [&](const std::string& keys) {
            if (!cluster) {
                setenv("KORM_PG_MAX_CONNECTIONS", "100", 1);  // the server's default
                setenv("KORM_PG_FSYNC", "on", 0);             // flushes as a real server does
                if (!(cluster = PgTestCluster::Instance()))
                    throw std::runtime_error("PostgreSQL: " + PgTestCluster::Reason());
                cluster->AdminExec("CREATE ROLE korm_burst LOGIN");
                fs::create_directories(top);
            }
            TPgRun run;
            run.Admin = cluster->CreateDatabase();
            const std::string database = run.Admin.substr(run.Admin.find("dbname=") + 7);
            cluster->AdminExec("ALTER DATABASE " + database + " OWNER TO korm_burst");
            run.Role = run.Admin;
            run.Role.replace(run.Role.find("user=postgres"), 13, "user=korm_burst");
            run.Dir = top / std::to_string(++n);
            TStderrAside aside(top / "kormdb.err");
            run.Service = std::make_unique<TService>(
                run.Dir, std::vector<std::string>{}, nullptr, [&aside] { return aside.Restore(); },
                PgTestCluster::ConfigKeys(run.Role) +
                    (sessions ? "db_intake_sessions=" + std::string(sessions) + "\n" : "") + keys);
            return run;
        };
        if (Wanted("postgresql")) {
            std::printf("postgresql: %d applications of 4 KB at once, max_connections 100, the service as role"
                        " korm_burst, each run a fresh database and service\n",
                        pgBurst);
            for (int run = 1; run <= runs; ++run) {
                const TPgRun pg = pgService("");
                std::string watched;
                {
                    TPgWatch watch(cluster->AdminConnInfo(), pg.Role);
                    RunBurst(*pg.Service, pgBurst, 4096, key, PgCount(pg.Admin), ("run " + std::to_string(run)).c_str());
                    watched = watch.Text();
                }
                std::printf("  %-8s %s; db_intake_sessions %s\n", "", watched.c_str(),
                            IniValue(pg.Dir, "db_intake_sessions").c_str());
                std::fflush(stdout);
            }
        }
        const std::string takesLarge = "listener_connections=" + std::to_string(std::max(large, 8192)) + "\n";
        const auto sqliteService = [&]() -> std::pair<std::unique_ptr<TService>, TCount> {
            const fs::path dir = top / std::to_string(++n);
            return {std::make_unique<TService>(dir, std::vector<std::string>{}, nullptr, std::function<bool()>{},
                                               sqlite(dir) + takesLarge),
                    SqliteCount(dir)};
        };
        if (Wanted("scale")) {
            std::printf("scale: bursts without a limit, SQLite, %s", takesLarge.c_str());
            for (int run = 1; run <= runs; ++run) {
                std::printf("run %d\n", run);
                Scale({1024, large}, 4096, "4 KB", key, sqliteService);
                Scale({1024, large / 2, large}, 100 * 1024, "100 KB", key, sqliteService);
            }
        }
        if (Wanted("pgscale")) {
            std::printf("pgscale: bursts of 4 KB on PostgreSQL, max_connections 100, %s", takesLarge.c_str());
            for (int run = 1; run <= runs; ++run) {
                std::printf("run %d\n", run);
                Scale({1024, large}, 4096, "4 KB", key, [&]() -> std::pair<std::unique_ptr<TService>, TCount> {
                    TPgRun pg = pgService(takesLarge);
                    return {std::move(pg.Service), PgCount(pg.Admin)};
                });
            }
        }
        if (Wanted("stop")) {
            std::printf("stop: SIGTERM in a burst of %d applications of 4 KB, SQLite, %s", large, takesLarge.c_str());
            for (int run = 1; run <= runs; ++run)
                for (const double seconds : {1.0, 5.0}) {
                    auto [service, rows] = sqliteService();
                    StopInBurst(*service, large, seconds, key, rows);
                }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_burst_bench: %s\n", e.what());
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
