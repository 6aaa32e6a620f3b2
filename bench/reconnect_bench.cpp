// Database outages under running services, measured as an operator sees
// them: two TavroService_ora instances (A and B) on one PostgreSQL database
// (a throwaway cluster of the bench's own, fsync on) with a backlog of
// stored messages, when the server restarts fast (pg_ctl restart -m fast),
// is away for a while (stopped, then started), or ends every session of the
// database (pg_terminate_backend). Three more messages are posted after the
// fault (while the server is away: during the outage). Reported per case,
// in seconds from the server's return: when every stored message was
// processed (done or parked), when the self-tests of both instances passed
// again, how long a SIGTERM took to stop each instance afterwards (and, in
// the outage, a third instance stopped while the server was away), whether
// every message answered with success is stored or in a fallback file, and
// the lines the instances logged about their connections.
//   bench_reconnect_bench [backlog=8] [away-seconds=20]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

#include "BenchSupport.h"

namespace {

using namespace bench;
constexpr double cWaitSeconds = 60;

struct TInstance {
    std::string Id;
    std::filesystem::path Dir;
    int Port = 0;
    pid_t Pid = -1;
};

bool Accepts(int Port) {
    const int s = ConnectLoopback(Port);
    if (s >= 0) close(s);
    return s >= 0;
}

std::string Body(const std::string& Key) {
    return "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" + Key +
           "</zaakid></horecaAanvraagRequest>";
}

// Posts one application; true when it was answered with success.
bool Post(const TInstance& To, const std::string& Key) {
    httplib::Client cli("127.0.0.1", To.Port);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(30);
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<soapenv:Body>" + Body(Key) + "</soapenv:Body></soapenv:Envelope>";
    auto r = cli.Post("/TavroService", {{"SOAPAction", "\"horecaAanvraag\""}}, envelope, "text/xml; charset=utf-8");
    return r && r->status == 200 && r->body.find("horecaAanvraagResponse") != std::string::npos;
}

bool SelfTestPasses(const TInstance& Of) {
    httplib::Client cli("127.0.0.1", Of.Port);
    cli.set_connection_timeout(2);
    cli.set_read_timeout(10);
    auto r = cli.Get("/healthstatus.html");
    return r && r->status == 200 && r->body.find("\">OK: ") != std::string::npos;
}

// Seconds until Pid ended after a SIGTERM; -1 when not within a minute.
double StopSeconds(pid_t Pid) {
    const auto t0 = Clock::now();
    kill(Pid, SIGTERM);
    while (Seconds(t0) < 60) {
        if (waitpid(Pid, nullptr, WNOHANG) == Pid) return Seconds(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    return -1;
}

TInstance Start(const std::filesystem::path& Dir, const std::string& Id, const std::string& DbKeys, bool MakeSchema) {
    TInstance in{Id, Dir / Id, FreePort()};
    std::filesystem::create_directories(in.Dir / "run" / "log");
    const std::string ini = (in.Dir / "TavroService_ora.ini").string();
    std::ofstream(ini) << DbKeys << "gebied=Demo\nserviceid=" << Id << "\npoort=" << in.Port << "\n";
    if (MakeSchema &&
        std::system((ProgramsFolder() + "kormdb --config " + ini + " create --demo >/dev/null").c_str()) != 0)
        throw std::runtime_error("kormdb failed");
    in.Pid = Spawn(in.Dir, {ProgramsFolder() + "TavroService_ora", "--config", ini});
    const auto t0 = Clock::now();
    while (!Accepts(in.Port)) {
        if (Seconds(t0) > 30) throw std::runtime_error("instance " + Id + " did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return in;
}

// Lines of the instance's logs in which a connection says Text itself
// ("| FMainServiceDb: connection to the database lost: ...").
int LogLines(const TInstance& Of, const std::string& Text) {
    const std::regex own("\\| \\w+: " + Text);
    int n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(Of.Dir / "run" / "log")) {
        if (e.path().extension() != ".log") continue;
        std::ifstream f(e.path());
        for (std::string line; std::getline(f, line);) n += std::regex_search(line, own);
    }
    return n;
}

bool InFallbackFile(const std::vector<TInstance>& Instances, const std::string& Key) {
    for (const TInstance& in : Instances)
        for (auto& e : std::filesystem::recursive_directory_iterator(in.Dir))
            if (e.path().filename().string().rfind("aanvraag-" + Key + "-", 0) == 0) return true;
    return false;
}

enum TFault { fRestart, fAway, fTerminate };

void RunCase(TFault Fault, const char* Name, PgTestCluster& Cluster, const std::filesystem::path& Dir, int Backlog,
             int AwaySeconds) {
    const std::string conninfo = Cluster.CreateDatabase();
    const std::string keys = PgTestCluster::ConfigKeys(conninfo);
    std::vector<TInstance> in{Start(Dir, "A", keys, true), Start(Dir, "B", keys, false)};
    TInstance stoppedWhileAway;
    if (Fault == fAway) stoppedWhileAway = Start(Dir, "C", keys, false);

    TKormDatabase db;
    db.DatabaseName = "BENCH";
    db.Backend = TDbBackendParams::PostgreSQL(conninfo);
    db.Connect();
    for (int n = 0; n < Backlog; ++n) {
        const std::string key = std::string(Name) + "-" + std::to_string(n);
        const int id = db.GetAnyID("gen_foberichtid");
        db.ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
            "values (%d, '%s', 0, '%s', %s)",
            {id, key, in[n % 2].Id, TimestampToSQL(dtOracle, Now())});
        db.UpdateBlob(Format("update fobericht set bericht = :request where foberichtid=%d", id), "request",
                      Body(key));
        db.CommitRetaining();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // processing has begun

    std::vector<std::string> answered;
    const auto postThree = [&] {
        for (int n = 1; n <= 3; ++n) {
            const std::string key = std::string(Name) + "-P" + std::to_string(n);
            if (Post(in[n % 2], key)) answered.push_back(key);
        }
    };
    double awayStop = -1;
    bool serverOk = true;
    if (Fault == fRestart) {
        serverOk = Cluster.Restart();
    } else if (Fault == fAway) {
        serverOk = Cluster.StopServer();
        const auto down = Clock::now();
        postThree();
        std::this_thread::sleep_for(std::chrono::milliseconds(AwaySeconds * 500));
        awayStop = StopSeconds(stoppedWhileAway.Pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(
            std::max(0.0, AwaySeconds - Seconds(down)) * 1000)));
        serverOk = Cluster.StartServer() && serverOk;
    } else {
        const std::string dbname = conninfo.substr(conninfo.find("dbname=") + 7);
        Cluster.AdminExec("select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + dbname + "'");
    }
    const auto back = Clock::now();
    if (Fault != fAway) postThree();

    double processed = -1, selfTest = -1;
    int left = -1;
    while (Seconds(back) < cWaitSeconds && (processed < 0 || selfTest < 0)) {
        if (db.CheckConnection()) {
            try {
                db.Refresh();
                left = db.CountRecord("select count(*) from fobericht where verwerkt <> 1");
                if (left == 0 && processed < 0) processed = Seconds(back);
            } catch (const std::exception&) {
            }
        }
        if (selfTest < 0 && SelfTestPasses(in[0]) && SelfTestPasses(in[1])) selfTest = Seconds(back);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int lost = 0;
    for (const std::string& key : answered) {
        const bool stored =
            db.CountRecord("select count(*) from fobericht where externezaaksleutel = '" + key + "'") == 1;
        if (!stored && !InFallbackFile(in, key)) ++lost;
    }
    const int rows = db.CountRecord("select count(*) from fobericht");
    db.DisConnect();

    std::printf("%s%s: %d stored, %d of 3 posted answered (%d neither stored nor in a fallback file); from the "
                "server's return: all processed after %.1f s (%d left), both self-tests OK after %.1f s\n",
                Name, serverOk ? "" : " (pg_ctl failed)", rows, static_cast<int>(answered.size()), lost, processed,
                left, selfTest);
    for (TInstance& i : in) {
        const double stop = StopSeconds(i.Pid);
        std::printf("  instance %s: stopped by SIGTERM in %.2f s; logged %d lost and %d made-anew connection lines\n",
                    i.Id.c_str(), stop, LogLines(i, "connection to the database lost"),
                    LogLines(i, "connection to the database made anew"));
    }
    if (Fault == fAway) std::printf("  instance C: stopped by SIGTERM while the server was away in %.2f s\n", awayStop);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int backlog = argc > 1 ? std::atoi(argv[1]) : 8;
    const int away = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / ("reconnect_bench_" + std::to_string(getpid()));
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes(TLogTypes{});
    setenv("KORM_PG_FSYNC", "on", 0);
    PgTestCluster* cluster = PgTestCluster::Instance();
    if (!cluster) {
        std::fprintf(stderr, "bench_reconnect_bench: PostgreSQL not available: %s\n", PgTestCluster::Reason().c_str());
        return 2;
    }
    try {
        RunCase(fRestart, "restart", *cluster, top / "restart", backlog, away);
        RunCase(fAway, "away", *cluster, top / "away", backlog, away);
        RunCase(fTerminate, "terminate", *cluster, top / "terminate", backlog, away);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reconnect_bench: %s\n", e.what());
        std::filesystem::remove_all(top);
        return 2;
    }
    gCluster.reset();
    if (!std::getenv("KORM_BENCH_KEEP")) std::filesystem::remove_all(top);
    return 0;
}
