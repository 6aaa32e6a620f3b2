/*
 * Starts one throwaway PostgreSQL server per test process and hands out a fresh database on each
 * Require call. Instance builds the cluster once: Start finds the server binaries, makes a
 * temporary folder, runs initdb and starts the server through pg_ctl. The server listens only on a
 * socket in that folder, with no TCP listener. Require returns a connection text for a new
 * database, or false when no server could be had. Stop, also run by the destructor, stops the
 * server and deletes the folder, but only in the process that started it. ConfigKeys turns a
 * connection text into the program's configuration keys.
 */
#include "PgTestCluster.h"

#ifndef KORM_PG_CLUSTER_NO_GTEST
#include <gtest/gtest.h>
#endif
#include <libpq-fe.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

constexpr const char* Port = "5432";

// argv[0] is spawned by its path with no search, so every program must be named in full. Stdout is
// appended to logFile and stderr goes to the same place. A wait interrupted by a signal is
// retried. The result is the exit code, or -1 when the spawn fails or the child ends by a signal.
int Run(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// KORM_PG_BIN wins when set. Otherwise each folder under /usr/lib/postgresql holding bin/initdb is
// checked, and the last one the listing yields is kept, in an order the filesystem decides. A
// missing folder sets the error code and yields an empty result instead of throwing.
std::string FindBin() {
    if (const char* env = std::getenv("KORM_PG_BIN")) return env;
    std::string best;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(e.path() / "bin" / "initdb")) best = (e.path() / "bin").string();
    return best;
}

// Process-wide state: the cluster, which stays null once starting failed; the last failure text;
// the one-time start guard; and the counter that keeps database names apart within the process.
std::unique_ptr<PgTestCluster> gCluster;
std::string gReason;
std::once_flag gOnce;
std::atomic<int> gDbCounter{0};

}  // namespace

PgTestCluster* PgTestCluster::Instance() {
    // This runs once per process even with concurrent callers. After a failed start, the half-made
    // cluster is stopped so its folder is removed, and every later call returns null without
    // trying again.
    std::call_once(gOnce, [] {
        std::unique_ptr<PgTestCluster> c(new PgTestCluster());
        if (c->Start(gReason)) gCluster = std::move(c);
        else c->Stop();
    });
    return gCluster.get();
}

const std::string& PgTestCluster::Reason() { return gReason; }

bool PgTestCluster::Require(std::string& connInfo) {
    PgTestCluster* c = Instance();
    if (c) {
        // A failure to create the database is recorded as the reason and handled like a missing
        // cluster. With CI set to "true", that case also adds a non-fatal test failure, so a
        // missing server is not silently skipped.
        try {
            connInfo = c->CreateDatabase();
            return true;
        } catch (const std::exception& e) {
            gReason = e.what();
        }
    }
    const char* ci = std::getenv("CI");
#ifndef KORM_PG_CLUSTER_NO_GTEST
    if (ci && std::string(ci) == "true") ADD_FAILURE() << "PostgreSQL is required under CI: " << gReason;
#else
    (void)ci;
#endif
    return false;
}

bool PgTestCluster::Start(std::string& reason) {
    // Recorded so that Stop can tell the starting process from a forked child.
    FOwnerPid = getpid();
    FBin = FindBin();
    if (FBin.empty()) {
        reason = "no PostgreSQL server binaries (initdb) found";
        return false;
    }
    char tmpl[] = "/tmp/korm-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
        reason = "cannot make a temporary folder";
        return false;
    }
    FDir = tmpl;
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // initdb refuses root: run the server as the postgres user.
        passwd* pw = getpwnam("postgres");
        if (!pw || chown(FDir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            reason = "running as root and no postgres user to run the server";
            return false;
        }
        prefix = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    std::string log = FDir + "/setup.log";
    // Each setup command gets the runuser prefix when running as root, and its output is
    // discarded.
    auto cmd = [&](std::vector<std::string> a) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), a.begin(), a.end());
        return Run(all, "/dev/null") == 0;
    };
    std::string data = FDir + "/data";
    // Trust authentication as user postgres lets the later connections work without a password.
    if (!cmd({FBin + "/initdb", "-D", data, "--locale=C", "-E", "UTF8", "-A", "trust", "-U", "postgres",
              "--no-sync"})) {
        reason = "initdb failed in " + FDir;
        return false;
    }
    // 60 sessions, or KORM_PG_MAX_CONNECTIONS for a bench that needs the
    // server's own default.
    const char* most = std::getenv("KORM_PG_MAX_CONNECTIONS");
    const std::string connections = " -c max_connections=" + std::string(most && *most ? most : "60");
    // listen_addresses='' leaves only the socket in FDir (-k). fsync and the related settings are
    // off unless KORM_PG_FSYNC is "on", which keeps the server's defaults for them.
    std::string opts = "-k " + FDir + " -c listen_addresses='' -p " + Port +
                       " -c fsync=off -c synchronous_commit=off -c full_page_writes=off" + connections;
    if (const char* sync = std::getenv("KORM_PG_FSYNC"); sync && std::string(sync) == "on")
        opts = "-k " + FDir + " -c listen_addresses='' -p " + Port + connections;
    // Kept so that StartServer can start the server again later with the same options.
    FOptions = opts;
    if (!StartServer()) {
        reason = "pg_ctl start failed (see " + FDir + "/server.log)";
        return false;
    }
    FStarted = true;
    return true;
}

bool PgTestCluster::Ctl(const std::vector<std::string>& Args) {
    std::vector<std::string> all;
    if (geteuid() == 0) all = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    // -w makes pg_ctl wait up to 60 seconds for the action to finish, so true means the server
    // reached the requested state.
    all.insert(all.end(), {FBin + "/pg_ctl", "-D", FDir + "/data", "-w", "-t", "60"});
    all.insert(all.end(), Args.begin(), Args.end());
    return Run(all, "/dev/null") == 0;
}

bool PgTestCluster::Restart() { return Ctl({"-m", "fast", "restart"}); }
bool PgTestCluster::StopServer() { return Ctl({"-m", "fast", "stop"}); }
bool PgTestCluster::StartServer() { return Ctl({"-o", FOptions, "-l", FDir + "/server.log", "start"}); }

void PgTestCluster::Stop() {
    if (FOwnerPid != getpid()) return;  // a forked child never stops the parent's server
    if (FStarted) {
        // An immediate stop is enough here, rather than the fast one StopServer uses, because the
        // data folder is deleted right after. Each step clears its flag, so a second call does
        // nothing.
        Ctl({"-m", "immediate", "stop"});
        FStarted = false;
    }
    if (!FDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
        FDir.clear();
    }
}

PgTestCluster::~PgTestCluster() { Stop(); }

std::string PgTestCluster::AdminConnInfo() const {
    // host is a folder path, which libpq reads as the socket directory.
    return "host=" + FDir + " port=" + Port + " user=postgres dbname=postgres";
}

// Opens a fresh connection for each statement and always closes it. A failed connection or
// statement throws with the first 40 characters of the SQL and the server's message.
void PgTestCluster::AdminExec(const std::string& sql) {
    PGconn* c = PQconnectdb(AdminConnInfo().c_str());
    std::string err;
    if (PQstatus(c) != CONNECTION_OK) {
        err = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) err = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    if (!err.empty()) throw std::runtime_error(sql.substr(0, 40) + " failed: " + err);
}

std::string PgTestCluster::CreateDatabase(const std::string& Template) {
    // Names join the process id and a counter, as korm_t4711_3 for the third database of process
    // 4711. The copy is made from Template with the file-copy strategy, and the returned text
    // connects as postgres over the socket.
    std::string name = "korm_t" + std::to_string(getpid()) + "_" + std::to_string(++gDbCounter);
    AdminExec("CREATE DATABASE " + name + " TEMPLATE " + Template + " STRATEGY FILE_COPY ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    return "host=" + FDir + " port=" + Port + " user=postgres dbname=" + name;
}

// A parse failure throws with libpq's message. Options without a value are skipped, only host,
// port, dbname, user and password are mapped, and the first line always names the database type.
std::string PgTestCluster::ConfigKeys(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        const std::string reason = err ? err : "bad conninfo";
        PQfreemem(err);
        throw std::runtime_error(reason);
    }
    std::string ini = "databasetype=postgresql\n";
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        const std::string k = o->keyword;
        if (k == "host") ini += std::string("ipadres=") + o->val + "\n";
        else if (k == "port") ini += std::string("ippoort=") + o->val + "\n";
        else if (k == "dbname") ini += std::string("SID=") + o->val + "\n";
        else if (k == "user") ini += std::string("username=") + o->val + "\n";
        else if (k == "password") ini += std::string("password=") + o->val + "\n";
    }
    // The option array and the error text are allocated by libpq and are freed with its own calls.
    PQconninfoFree(opts);
    return ini;
}
