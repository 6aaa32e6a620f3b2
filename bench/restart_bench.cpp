// Restart over a backlog: a demo installation (kormdb create --demo) holds N
// stored front-office applications of M MB each, waiting as if the service
// had been down; TavroService_ora is started on it. Reported: the time from
// the start until its port accepts a connection, the time until every
// stored message is processed (done or parked), and the peak resident
// memory of the service over the whole run (start, processing, stop).
//   bench_restart_bench [messages=20] [sqlite|postgresql|both=both] [megabytes=25]
// PostgreSQL: see BenchSupport.h.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <thread>

#include "BenchSupport.h"

namespace {

using namespace bench;
constexpr double cTimeoutSeconds = 900;

// A bare connect, so that the probe asks the service for nothing.
bool Accepts(int Port) {
    const int s = ConnectLoopback(Port);
    if (s >= 0) close(s);
    return s >= 0;
}

// The hospitality application of the tests' fixture, as the listener stores
// it, with case key Key and a drawing of about Bytes bytes of base64 inline.
std::string Message(const std::string& Fixture, const std::string& Key, size_t Bytes) {
    const std::string open = "<hor:horecaAanvraagRequest>", close = "</hor:horecaAanvraagRequest>";
    const size_t from = Fixture.find(open), to = Fixture.find(close);
    if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("fixture changed");
    std::string body = "<hor:horecaAanvraagRequest xmlns:hor=\"http://schemas.korm.nl/schemas/horeca/1.0/\">" +
                       Fixture.substr(from + open.size(), to - from - open.size());
    const std::string zaakid = "FO-2024-000117";
    body.replace(body.find(zaakid), zaakid.size(), Key);
    static const char cBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string inhoud;
    inhoud.reserve(Bytes + Bytes / 76);
    for (size_t i = 0; inhoud.size() < Bytes; ++i) {
        inhoud += cBase64[(i * 7919 + i / 64) % 64];
        if (i % 76 == 75) inhoud += '\n';
    }
    return body + "<hor:tekening><hor:naam>plattegrond.pdf</hor:naam><hor:inhoud>" + inhoud +
           "</hor:inhoud></hor:tekening>" + close;
}

// Stores the backlog as the intake does: new rows (verwerkt 0) of an
// earlier run of the service, each body written as a BLOB parameter.
void StoreBacklog(TKormDatabase& Db, int Messages, size_t Bytes) {
    const std::string fixture = ReadText(Source / "tests/fixtures/horecaAanvraagRequest.xml");
    for (int n = 1; n <= Messages; ++n) {
        const std::string key = "R-" + std::to_string(n);
        const int id = Db.GetAnyID("gen_foberichtid");
        Db.ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
            "values (%d, '%s', 0, 'vorige', %s)",
            {id, key, TimestampToSQL(dtOracle, Now())});
        Db.UpdateBlob(Format("update fobericht set bericht = :request where foberichtid=%d", id), "request",
                      Message(fixture, key, Bytes));
        Db.CommitRetaining();
    }
}

struct TRun {
    double Listening = -1, Processed = -1;  // seconds from the start; -1: not within the time-out
    int Left = 0;                           // messages not processed
    long PeakKb = 0;
};

TRun RunRestart(const std::filesystem::path& Dir, const std::string& DbKeys, const TDbBackendParams& Params,
                int Messages, size_t Bytes) {
    const int port = FreePort();
    const std::string ini = MakeDemoInstallation(Dir, DbKeys, port);
    TKormDatabase db;
    db.DatabaseName = "BENCH";
    db.Backend = Params;
    db.Connect();
    StoreBacklog(db, Messages, Bytes);

    const auto t0 = Clock::now();
    const pid_t pid = Spawn(Dir, {ProgramsFolder() + "TavroService_ora", "--config", ini});
    TRun run;
    while (Seconds(t0) < cTimeoutSeconds && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Accepts(port)) {
            run.Listening = Seconds(t0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (run.Listening >= 0 && Seconds(t0) < cTimeoutSeconds) {
        db.Refresh();
        run.Left = db.CountRecord("select count(*) from fobericht where verwerkt <> 1");
        if (run.Left == 0) {
            run.Processed = Seconds(t0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    db.DisConnect();
    kill(pid, SIGTERM);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    run.PeakKb = usage.ru_maxrss;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const TArgs args = ParseArgs(argc, argv, 20);
    const size_t bytes = static_cast<size_t>((argc > 3 ? std::atof(argv[3]) : 25.0) * 1e6);
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / ("restart_bench_" + std::to_string(getpid()));
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes(TLogTypes{ltError});
    bool complete = true;
    try {
        ForEachBackend(args.Which, [&](const TBackend& b) {
            const bool pg = b.Params.BackendType == dbtPostgreSQL;
            const std::string keys =
                pg ? PgTestCluster::ConfigKeys(b.Target) : "databasetype=sqlite\nfilename=" + b.Target + "\n";
            const TRun r = RunRestart(top / b.Name, keys, b.Params, args.Count, bytes);
            std::printf("%s: %d stored messages of %.0f MB: listening after %.2f s, all processed after %.1f s "
                        "(%d left), peak memory %.0f MB\n",
                        b.Name, args.Count, bytes / 1e6, r.Listening, r.Processed, r.Left, r.PeakKb / 1024.0);
            std::fflush(stdout);
            complete = complete && r.Processed >= 0;
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_restart_bench: %s\n", e.what());
        std::filesystem::remove_all(top);
        return 2;
    }
    gCluster.reset();
    std::filesystem::remove_all(top);
    return complete ? 0 : 1;
}
