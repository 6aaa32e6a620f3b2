// What the database benchmarks share: their argument line, one run per
// backend asked for, a database with the schema and the shared seed, the
// data modules as the service sets them up, the median and p99 of timed
// samples, and for the benchmarks that run the service program a demo
// installation on a free port and the start of a program. SQLite runs in a
// fresh folder; PostgreSQL on KORM_BENCH_PG=<conninfo> of an empty database,
// or on a throwaway cluster of its own (fsync on, unless KORM_PG_FSYNC says
// otherwise) when unset. Header only: every bench/*.cpp is a program.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define KORM_PG_CLUSTER_NO_GTEST
#include "../tests/PgTestCluster.cpp"
#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"
#include "uLog.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
inline double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

inline const std::filesystem::path Source = KORM_SOURCE_DIR;

// Kilobytes of a line of a process's /proc status ("VmRSS:", "VmHWM:", and
// "Threads:" as a count); 0 when it is not there.
inline long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

inline std::string ReadText(const std::filesystem::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// The folder of the programs of this build.
inline std::string ProgramsFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../Programs/";
}

// A port on the loopback address that is free when asked.
inline int FreePort() {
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

// A socket connected to Port on the loopback address, or -1.
inline int ConnectLoopback(int Port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    return -1;
}

// Waits until the service listens on Port; raises after a minute.
inline void WaitListening(int Port) {
    for (int i = 0; i < 600; ++i) {
        const int s = ConnectLoopback(Port);
        if (s >= 0) {
            close(s);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the service did not listen");
}

// A demo installation of the service in Dir: TavroService_ora.ini with
// DbKeys, the demo area and one service on Port, and its database made by
// kormdb create --demo. Without Demo the database has the schema only and
// the configuration names the area of the tests' shared seed (Centrum),
// which the caller loads. Returns the configuration file.
inline std::string MakeDemoInstallation(const std::filesystem::path& Dir, const std::string& DbKeys, int Port,
                                        bool Demo = true) {
    std::filesystem::create_directories(Dir / "run" / "log");
    const std::string ini = (Dir / "TavroService_ora.ini").string();
    std::ofstream(ini) << DbKeys << "gebied=" << (Demo ? "Demo" : "Centrum") << "\nSingleServiceSetup=ja\npoort="
                       << Port << "\n";
    const std::string create = Demo ? " create --demo" : " create";
    if (std::system((ProgramsFolder() + "kormdb --config " + ini + create + " >/dev/null").c_str()) != 0)
        throw std::runtime_error("kormdb failed");
    return ini;
}

// Starts Argv (the program first) in Dir, its standard output to /dev/null.
// Enter: what the child does first (after fork: system calls only); it
// ends with 125 when that fails.
inline pid_t Spawn(const std::filesystem::path& Dir, std::vector<std::string> Argv,
                   const std::function<bool()>& Enter = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (Enter && !Enter()) _exit(125);
        if (chdir(Dir.c_str()) != 0) _exit(126);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        std::vector<char*> args;
        for (auto& a : Argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The arguments: a count (Default when absent), then sqlite, postgresql or
// both (default).
struct TArgs {
    int Count;
    std::string Which;
};
inline TArgs ParseArgs(int argc, char** argv, int Default) {
    return {argc > 1 ? std::atoi(argv[1]) : Default, argc > 2 ? argv[2] : "both"};
}

// One backend of a run: its name for the report, the parameters for the
// layer and what a raw client opens (the SQLite file or the conninfo).
struct TBackend {
    const char* Name;
    TDbBackendParams Params;
    std::string Target;
};

// Body once per backend asked for. Without KORM_BENCH_PG and without a
// cluster that can be started, PostgreSQL is reported and left out.
inline void ForEachBackend(const std::string& Which, const std::function<void(const TBackend&)>& Body) {
    if (Which != "postgresql") {
        char tmpl[] = "/tmp/korm-bench-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        const std::string file = dir + "/bench.db";
        TDbBackendParams params = TDbBackendParams::Sqlite(file);
        params.Create = true;  // a fresh file, as kormdb create makes it
        Body({"SQLite", params, file});
        std::filesystem::remove_all(dir);
    }
    if (Which == "sqlite") return;
    std::string pg;
    if (const char* env = std::getenv("KORM_BENCH_PG")) pg = env;
    else {
        setenv("KORM_PG_FSYNC", "on", 0);  // KORM_PG_FSYNC=off separates the disk's flushes from our work
        if (PgTestCluster* c = PgTestCluster::Instance()) pg = c->CreateDatabase();
        else std::printf("PostgreSQL: not available (%s)\n", PgTestCluster::Reason().c_str());
    }
    if (!pg.empty()) Body({"PostgreSQL", TDbBackendParams::PostgreSQL(pg), pg});
}

// The setting's value for area 1 (the shared seed's area, and the demo's).
inline void SetInstelling(TKormDatabase& db, const std::string& naam, const std::string& waarde) {
    int id = db.GetIntegerFmt("select instellingid from instelling where naam = '%s'", {SQLQuote(naam)}, -1);
    if (id < 0) {
        id = db.GetAnyID("GEN_INSTELLINGID");
        db.ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')", {id, SQLQuote(naam)});
    }
    db.ExecuteSQLStatementFmt("delete from gebiedinst where gebiednr = 1 and instellingnr = %d", {id});
    db.ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (1, %d, '%s')",
                              {id, SQLQuote(waarde)});
}

// Connects Db, creates the schema with the shared seed and makes it the
// main database.
inline void OpenDatabase(TKormDatabase& Db, const TDbBackendParams& Params) {
    Db.DatabaseName = "BENCH";
    Db.Backend = Params;
    Db.Connect();
    CreateKormSchema(Db, LoadKormSchemaFile((Source / "Schema/korm_schema.sql").string()));
    RunSQLScript(Db, ReadText(Source / "Schema/test_seed.sql"));
    MainDatabase = &Db;
}

// The settings file and the data modules for the program's life, user 1;
// errors only in the log, not to a file. The throwaway cluster stops with it.
class TModules {
public:
    TModules() {
        GlobalLog->SetLogToFile(false);
        GlobalLog->SetLogTypes(TLogTypes{ltError});
        modKormIniFile = &FIni;
        modDataParent = std::make_unique<TmodDataParent>();
        modData = std::make_unique<TmodData>();
        modHistory = std::make_unique<TmodHistory>();
        modProcesControl = std::make_unique<TmodProcesControl>();
        modDataParent->SetGebruikernummer(1);
        modData->SetGebruikernummer(1);
    }
    ~TModules() {
        MainDatabase = nullptr;
        modProcesControl.reset();
        modHistory.reset();
        modData.reset();
        modDataParent.reset();
        modKormIniFile = nullptr;
        gCluster.reset();
    }
    TModules(const TModules&) = delete;
    TModules& operator=(const TModules&) = delete;

private:
    TmodKormIniFile FIni;
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}
inline double Median(const std::vector<double>& v) { return Percentile(v, 0.5); }

// The processing tick of the service, in ms.
constexpr double TickMs = 1000.0;

// "median 4.2 ms (0.4 % of the tick), p99 9.9 ms (1.0 %)" of samples in ms.
inline std::string MedianP99(const std::vector<double>& Ms) {
    const double med = Median(Ms), p99 = Percentile(Ms, 0.99);
    char buf[160];
    std::snprintf(buf, sizeof buf, "median %.1f ms (%.2f %% of the tick), p99 %.1f ms (%.2f %%)", med,
                  100 * med / TickMs, p99, 100 * p99 / TickMs);
    return buf;
}

}  // namespace bench
