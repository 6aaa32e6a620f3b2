// What outside input can make the service hold in memory: TavroService_ora
// on a demo installation (SQLite, kormdb create --demo), one case each for
// what a backlog, a client or a peer can grow:
// - health: a backlog of 20,000 stored messages and 3 rounds of 48
//   concurrent /healthstatus.html, each page with its self-test;
// - restart: 400 applications whose zaakid is 1 MB, each answered as taken
//   and stored, then a new start: the memory 10 s after it, beside an idle
//   service's 10 s after its start;
// - errors: while the processing waits on an eDocs that does not answer,
//   20,000 posts to an unknown path, each an error line; then the health
//   page once the processing is free;
// - edocs500: eDocs answering every call with HTTP 500 and a 4 MB page,
//   60 s of processing, then the health page's size;
// - fill: 200,000 stored rows that this service may not take (another
//   service's interrupted attempts), so that every tick reads them all: the
//   time from the start until the port listens (the first fill within it)
//   and the CPU time of 10 s of ticks;
// - idle: what the history costs an idle service: 300,000 processed
//   messages of 1 KB beside none, on SQLite and on PostgreSQL (a throwaway
//   cluster): the CPU of 30 s of ticks, the median of 20 health pages, and on
//   PostgreSQL how the server read the queue table meanwhile;
// - busy: a backlog of 300 applications processed against fake eDocs, case
//   store and person broker (the tests' seed, not the demo's), while 8
//   clients ask /healthstatus.html without pause for 120 s: what the pages
//   said, and how many messages were processed meanwhile.
// Reported per case: resident memory (VmRSS) before and after and the peak
// (VmHWM), or the figures above, beside the figure the case is held to.
//   bench_bounds_bench [health|restart|errors|edocs500|fill|idle|busy|long ...]   (all by default)
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchHoreca.h"
#include "BenchSupport.h"
#include "FakeEDocs.h"
#include "FakeHttpPeer.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "FakeZsDms.h"
#include "LimitedCgroup.h"
#include "uMemoryBudget.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

std::vector<pid_t> Started;  // ended on an error

double Mb(long Kb) { return Kb / 1024.0; }

// "+12.3 MB (limit +64 MB: within)"
std::string Rise(long FromKb, long ToKb, int LimitMb) {
    const double rise = Mb(ToKb - FromKb);
    char buf[120];
    std::snprintf(buf, sizeof buf, "%+.1f MB (limit +%d MB: %s)", rise, LimitMb, rise <= LimitMb ? "within" : "OVER");
    return buf;
}

// A demo installation in Dir and the service on it: on SQLite, or on the
// PostgreSQL database of PgConnInfo. Without Demo, the schema only and the
// area of the tests' seed (see MakeDemoInstallation).
struct TService {
    fs::path Dir;
    int Port = FreePort();
    std::string Ini;
    pid_t Pid = -1;
    TDbBackendParams Params;

    explicit TService(const fs::path& dir, const std::string& PgConnInfo = "", bool Demo = true) : Dir(dir) {
        const bool pg = !PgConnInfo.empty();
        Params = pg ? TDbBackendParams::PostgreSQL(PgConnInfo) : TDbBackendParams::Sqlite(DbFile());
        Ini = MakeDemoInstallation(
            dir, pg ? PgTestCluster::ConfigKeys(PgConnInfo) : "databasetype=sqlite\nfilename=" + DbFile() + "\n", Port,
            Demo);
    }
    std::string DbFile() const { return (Dir / "korm.db").string(); }
    // Enter: what the child does first (see Spawn).
    void Start(const std::function<bool()>& Enter = {}) {
        Pid = Spawn(Dir, {ProgramsFolder() + "TavroService_ora", "--config", Ini}, Enter);
        Started.push_back(Pid);
        WaitListening(Port);
    }
    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    long Kb(const char* Key) const { return StatusKb(Pid, Key); }
    bool Running() const { return Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0; }
    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", Port);
        c.set_read_timeout(120);
        return c;
    }
};

// The installation's database, for what the case stores and counts.
struct TDb {
    TKormDatabase Db;
    explicit TDb(const TService& S) {
        Db.DatabaseName = "BENCH";
        Db.Backend = S.Params;
        Db.Connect();
    }
    int Count(const std::string& Where) {
        Db.Refresh();
        return Db.CountRecord("select count(*) from fobericht" + Where);
    }
};

std::string Aanvraag(const std::string& Key) {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" +
           Key + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

// Body(n) posted to Path(n) for n below Total by Clients clients; returns
// how many answers Taken accepted.
int Post(const TService& S, int Total, int Clients, const std::function<std::string(int)>& Path,
         const std::function<std::string(int)>& Body, const std::function<bool(const httplib::Result&)>& Taken) {
    std::atomic<int> next{0}, taken{0};
    std::vector<std::thread> ts;
    for (int c = 0; c < Clients; ++c)
        ts.emplace_back([&] {
            httplib::Client cli = S.Client();
            for (int n; (n = next++) < Total;)
                if (Taken(cli.Post(Path(n), Body(n), "text/xml; charset=utf-8"))) ++taken;
        });
    for (auto& t : ts) t.join();
    return taken;
}

bool AnsweredAsTaken(const httplib::Result& R) {
    return R && R->status == 200 && R->body.find("horecaAanvraagResponse") != std::string::npos &&
           R->body.find("Fault") == std::string::npos;
}

// The demo's eDocs settings pointing at Url.
void UseEDocs(const TService& S, const std::string& Url) {
    TDb db(S);
    SetInstelling(db.Db, "edocs_server_adres", Url);
    SetInstelling(db.Db, "edocs_gebruiker", "korm");
    SetInstelling(db.Db, "edocs_wachtwoord", "geheim");
    db.Db.CommitRetaining();
}

// Stores Rows small messages of service ServiceID, with Verwerkt.
void StoreRows(const TService& S, int Rows, int Verwerkt, const std::string& ServiceID) {
    TDb db(S);
    for (int n = 0; n < Rows; ++n)
        db.Db.ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd, bericht) "
            "values (%d, 'S-%d', %d, '%s', %s, '<horecaAanvraagRequest/>')",
            {db.Db.GetAnyID("gen_foberichtid"), n, Verwerkt, ServiceID, TimestampToSQL(dtOracle, Now())});
    db.Db.CommitRetaining();
}

// Seconds of CPU the process has used (0 when it is gone).
double CpuSeconds(pid_t Pid) {
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(')') == std::string::npos) return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Health(const fs::path& Dir) {
    constexpr int cStored = 20000, cRounds = 3, cPages = 48;
    TService s(Dir);
    StoreRows(s, cStored, 0, "vorige");
    s.Start();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long beforeKb = s.Kb("VmRSS:");
    std::atomic<int> withSelfTest{0};
    for (int round = 0; round < cRounds; ++round) {
        std::vector<std::thread> ts;
        for (int p = 0; p < cPages; ++p)
            ts.emplace_back([&] {
                httplib::Client cli = s.Client();
                auto r = cli.Get("/healthstatus.html");
                if (r && r->status == 200 && r->body.find("<h2>Self test</h2>") != std::string::npos &&
                    r->body.find("Messages in db: ") != std::string::npos)
                    ++withSelfTest;
            });
        for (auto& t : ts) t.join();
    }
    std::printf("health: %d stored; %d rounds of %d concurrent pages: %d with their self-test; resident %.1f -> "
                "%.1f MB: %s; peak %.1f MB: %s\n",
                cStored, cRounds, cPages, withSelfTest.load(), Mb(beforeKb), Mb(s.Kb("VmRSS:")),
                Rise(beforeKb, s.Kb("VmRSS:"), 64).c_str(), Mb(s.Kb("VmHWM:")),
                Rise(beforeKb, s.Kb("VmHWM:"), 64).c_str());
    s.Stop();
}

void Restart(const fs::path& Dir) {
    constexpr int cMessages = 400;
    TService s(Dir);
    s.Start();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long idleKb = s.Kb("VmRSS:");
    const std::string big(1 << 20, 'z');
    const int taken = Post(
        s, cMessages, 4, [](int) { return std::string("/TavroService"); },
        [&](int n) { return Aanvraag(std::to_string(n) + "-" + big); }, AnsweredAsTaken);
    s.Stop();
    TDb db(s);
    const int stored = db.Count(" where length(externezaaksleutel) > 1000000");
    const int waiting = db.Count(" where verwerkt <> 1");
    s.Start();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long afterKb = s.Kb("VmRSS:");
    std::printf("restart: %d of %d applications with a 1 MB zaakid taken, %d stored, %d waiting at the new start; "
                "10 s after it resident %.1f MB, idle %.1f MB: %s; peak %.1f MB\n",
                taken, cMessages, stored, waiting, Mb(afterKb), Mb(idleKb), Rise(idleKb, afterKb, 128).c_str(),
                Mb(s.Kb("VmHWM:")));
    s.Stop();
}

void Errors(const fs::path& Dir) {
    constexpr int cPosts = 20000;
    auto peer = std::make_unique<TFakeHttpPeer>();
    peer->AddAnswer("/edocs", TFakeAnswer::Hanging());
    TService s(Dir);
    UseEDocs(s, peer->Url("/edocs"));
    s.Start();
    if (!AnsweredAsTaken(s.Client().Post("/TavroService", Aanvraag("WACHT"), "text/xml; charset=utf-8")))
        throw std::runtime_error("the application was not taken");
    for (int i = 0; i < 300 && peer->Count("/edocs") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (peer->Count("/edocs") == 0) throw std::runtime_error("the processing did not call eDocs");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long beforeKb = s.Kb("VmRSS:");
    const std::string unknown = "/Onbekend-" + std::string(4000, 'x') + "-";
    const int answered = Post(
        s, cPosts, 8, [&](int n) { return unknown + std::to_string(n); },
        [](int) { return Aanvraag("ONBEKEND"); }, [](const httplib::Result& r) { return static_cast<bool>(r); });
    const long afterKb = s.Kb("VmRSS:");
    const long peakKb = s.Kb("VmHWM:");
    const bool waited = peer->Count("/edocs") == 1;
    peer.reset();  // eDocs goes: the processing is free again
    std::string page, notKept = "none";
    for (int i = 0; i < 100 && page.find("more error lines were not kept") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (auto r = s.Client().Get("/healthstatus.html")) page += r->body;
    }
    if (const size_t end = page.find(" more error lines were not kept"); end != std::string::npos)
        notKept = page.substr(page.rfind("... ", end) + 4, end - page.rfind("... ", end) - 4);
    std::printf("errors: %d of %d posts to an unknown path answered while the processing waited on eDocs (%s); "
                "resident %.1f -> %.1f MB: %s; peak %.1f MB: %s; the health page then: %s error lines not kept\n",
                answered, cPosts, waited ? "still waiting" : "no longer waiting", Mb(beforeKb), Mb(afterKb),
                Rise(beforeKb, afterKb, 64).c_str(), Mb(peakKb), Rise(beforeKb, peakKb, 64).c_str(),
                notKept.c_str());
    s.Stop();
}

void EDocs500(const fs::path& Dir) {
    constexpr int cMessages = 100, cSeconds = 60;
    std::string errorPage = "<html><head><title>500 Internal Server Error</title></head><body>\n";
    while (errorPage.size() < (4u << 20)) errorPage += "<p>Interne fout &amp; \"stack\" <b>regel</b></p>\n";
    errorPage += "</body></html>";
    TFakeHttpPeer peer;
    peer.AddAnswer("/edocs", {500, {{"Content-Type", "text/html"}}, errorPage});
    TService s(Dir);
    UseEDocs(s, peer.Url("/edocs"));
    s.Start();
    const int taken = Post(
        s, cMessages, 4, [](int) { return std::string("/TavroService"); },
        [](int n) { return Aanvraag("E500-" + std::to_string(n)); }, AnsweredAsTaken);
    const long beforeKb = s.Kb("VmRSS:");
    std::this_thread::sleep_for(std::chrono::seconds(cSeconds));
    const long afterKb = s.Kb("VmRSS:");
    const long peakKb = s.Kb("VmHWM:");
    TDb db(s);
    const int done = db.Count(" where verwerkt = 1");
    auto page = s.Client().Get("/healthstatus.html");
    const size_t pageBytes = page ? page->body.size() : 0;
    std::printf("edocs500: %d of %d taken; in %d s %d processed, eDocs called %d times; resident %.1f -> %.1f MB: %s; "
                "peak %.1f MB: %s; health page %.2f MB (limit 16 MB: %s)%s\n",
                taken, cMessages, cSeconds, done, peer.Count("/edocs"), Mb(beforeKb), Mb(afterKb),
                Rise(beforeKb, afterKb, 128).c_str(), Mb(peakKb), Rise(beforeKb, peakKb, 128).c_str(),
                pageBytes / 1048576.0, pageBytes < (16u << 20) ? "within" : "OVER",
                page && page->body.find("Service has logged ERRORS") != std::string::npos ? ", with the error lines"
                                                                                         : ", NO error lines");
    s.Stop();
}

void Fill(const fs::path& Dir) {
    constexpr int cStored = 200000, cSeconds = 10;
    TService s(Dir);
    StoreRows(s, cStored, -1, "ander");
    const auto t0 = Clock::now();
    s.Start();
    const double listening = Seconds(t0);
    const double cpu0 = CpuSeconds(s.Pid);
    std::this_thread::sleep_for(std::chrono::seconds(cSeconds));
    std::printf("fill: %d stored rows it may not take: listening after %.2f s; %d s of ticks took %.2f s of CPU; "
                "resident %.1f MB, peak %.1f MB\n",
                cStored, listening, cSeconds, CpuSeconds(s.Pid) - cpu0, Mb(s.Kb("VmRSS:")), Mb(s.Kb("VmHWM:")));
    s.Stop();
}

// Stores Rows messages of about 1 KB in one statement, processed long ago as
// years of intake leave them, and moves the sequence past them.
void StoreProcessed(const TService& S, int Rows) {
    TDb db(S);
    const bool pg = db.Db.BackendType() == dbtPostgreSQL;
    const std::string columns = "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, "
                                "toegevoegddd, updatedd, bericht) select n, 'H-' || n, 1, 'vorige', ";
    const std::string body = "'<horecaAanvraagRequest><zaakid>H-' || n || '</zaakid><inhoud>' || " +
                             std::string(pg ? "repeat('0', 940)" : "hex(zeroblob(470))") +
                             " || '</inhoud></horecaAanvraagRequest>'";
    db.Db.ExecuteNativeSQL(
        pg ? columns + "now(), now(), " + body + " from generate_series(1, " + std::to_string(Rows) + ") n"
           : "with recursive r(n) as (select 1 union all select n + 1 from r where n < " + std::to_string(Rows) +
                 ") " + columns + "'2024-01-02 10:00:00.000', '2024-01-02 10:00:01.000', " + body + " from r");
    db.Db.ExecuteSQLStatementFmt("alter sequence gen_foberichtid restart start with %d", {Rows + 1});
    db.Db.CommitRetaining();
    // PostgreSQL's planner statistics, as autovacuum makes them within a minute of such a load.
    if (pg) db.Db.ExecuteNativeSQL("ANALYZE fobericht");
}

// PostgreSQL: how often the queue table has been read whole, and through the
// index of its unprocessed rows, as the server counts them.
std::pair<int, int> QueueScans(const TService& S) {
    TDb db(S);
    return {db.Db.GetInteger("select seq_scan from pg_stat_user_tables where relname = 'fobericht'", 0),
            db.Db.GetInteger("select coalesce(sum(idx_scan), 0) from pg_stat_user_indexes where relname = "
                             "'fobericht' and indexrelname = 'ix_fobericht_onverwerkt'",
                             0)};
}

// PostgreSQL: the CPU of the server's sessions on the database of Db, but
// Db's own (the service's, which it keeps open).
double ServerCpu(TDb& Db) {
    double seconds = 0;
    for (auto q = Db.Db.OpenQuery("select pid from pg_stat_activity where datname = current_database() and "
                                  "backend_type = 'client backend' and pid <> pg_backend_pid()");
         !q->Eof(); q->Next())
        seconds += CpuSeconds(q->Fields(0).AsInteger());
    return seconds;
}

// What an idle service costs: with Rows processed messages in its table,
// the CPU of 30 s of ticks (on PostgreSQL the server's sessions besides)
// and the median of 20 health pages one after the other; on PostgreSQL
// besides how the queue table was read over the run.
struct TIdle {
    double Cpu = 0, ServerCpu = 0, PageMs = 0;
    std::pair<int, int> Scans;
};
TIdle MeasureIdle(const fs::path& Dir, const std::string& PgConnInfo, int Rows) {
    constexpr int cSeconds = 30, cPages = 20;
    TService s(Dir, PgConnInfo);
    if (Rows > 0) StoreProcessed(s, Rows);
    const std::pair<int, int> before = PgConnInfo.empty() ? std::pair{0, 0} : QueueScans(s);
    s.Start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    TIdle m;
    std::optional<TDb> server;
    if (!PgConnInfo.empty()) server.emplace(s);
    const double cpu0 = CpuSeconds(s.Pid), serverCpu0 = server ? ServerCpu(*server) : 0;
    std::this_thread::sleep_for(std::chrono::seconds(cSeconds));
    m.Cpu = CpuSeconds(s.Pid) - cpu0;
    m.ServerCpu = server ? ServerCpu(*server) - serverCpu0 : 0;
    server.reset();
    httplib::Client cli = s.Client();
    std::vector<double> pages;
    for (int p = 0; p < cPages; ++p) {
        const auto t0 = Clock::now();
        auto r = cli.Get("/healthstatus.html");
        if (!r || r->body.find("Messages in db: ") == std::string::npos) throw std::runtime_error("no health page");
        pages.push_back(Ms(t0));
    }
    m.PageMs = Median(pages);
    s.Stop();  // its sessions' counts reach the server as they end
    if (!PgConnInfo.empty()) {
        const std::pair<int, int> after = QueueScans(s);
        m.Scans = {after.first - before.first, after.second - before.second};
    }
    return m;
}

void Idle(const fs::path& Dir) {
    constexpr int cStored = 300000;
    std::vector<std::string> backends = {"SQLite"};
    if (PgTestCluster::Instance()) backends.emplace_back("PostgreSQL");
    else std::printf("idle: PostgreSQL not available (%s)\n", PgTestCluster::Reason().c_str());
    for (const std::string& name : backends) {
        const bool pg = name == "PostgreSQL";
        // A database of its own for each service.
        const auto database = [&] { return pg ? PgTestCluster::Instance()->CreateDatabase() : std::string(); };
        const TIdle none = MeasureIdle(Dir / (name + "-none"), database(), 0);
        const TIdle full = MeasureIdle(Dir / (name + "-full"), database(), cStored);
        const double pageLimit = 3 * none.PageMs + 30;
        std::printf("idle %s: %d processed messages of 1 KB: %.2f s of CPU in 30 s, none: %.2f s (limit +1 s: %s); "
                    "/healthstatus.html median %.1f ms, none: %.1f ms (limit %.1f ms: %s)",
                    name.c_str(), cStored, full.Cpu, none.Cpu, full.Cpu <= none.Cpu + 1 ? "within" : "OVER",
                    full.PageMs, none.PageMs, pageLimit, full.PageMs <= pageLimit ? "within" : "OVER");
        if (pg)
            std::printf("; the server's sessions %.2f s of CPU in 30 s, none: %.2f s; FOBERICHT read by %d "
                        "sequential scans and %d scans of IX_FOBERICHT_ONVERWERKT over the run",
                        full.ServerCpu, none.ServerCpu, full.Scans.first, full.Scans.second);
        std::printf("\n");
    }
}

// The outside services of a processing case: fake eDocs, case store,
// person broker and ZS-DMS that answer at once.
struct TFakes {
    TFakeHttpPeer Peer;
    TFakeEDocs EDocs{Peer};
    TFakeIntakeZakenmagazijn Zm{Peer};
    TFakeBroker Broker{Peer};
    TFakeZsDms ZsDms{Peer};
};

// The service of S without the demo, on the tests' seed, aimed at the
// fakes: a front-office intake, or (ZsDms) a ZS-DMS one with the case type
// of the zakLk01 event message. Its logs and saved messages go to
// Dir/temp.
void UseFakes(const TService& S, const fs::path& Dir, TFakes& F, bool ZsDms = false) {
    fs::create_directories(Dir / "temp");
    TDb db(S);
    RunSQLScript(db.Db, ReadText(Source / "Schema/test_seed.sql"));
    db.Db.ExecuteSQLStatement("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
    std::vector<std::pair<std::string, std::string>> settings = {
        {"front_office_koppeling", ZsDms ? "nee" : "ja"},
        {"zsdms_service_aan", ZsDms ? "ja" : "nee"},
        {"tavroservice_temp", (Dir / "temp").string() + "/"},
        {"tavroservice_adres", "TavroService"},
        {"edocs_server_adres", F.EDocs.Url()},
        {"edocs_gebruiker", "korm"},
        {"edocs_wachtwoord", "geheim"},
        {"zakenmagazijn_server_adres_base", F.Zm.BaseUrl()},
        {"gba_use_callgbaservice", "ja"},
        {"gba_callgbaservice_address", F.Broker.Url()}};
    if (ZsDms) {
        if (db.Db.CountRecord("select count(*) from zaaktype where zaaktype = 'EV-VG'") == 0)
            db.Db.ExecuteSQLStatement(
                "insert into zaaktype (zaaktypeid, zaaktype, beschrijving, edgecode, second_edge) values ((select "
                "max(zaaktypeid) + 1 from zaaktype), 'EV-VG', 'Evenementenvergunning', 'edge_ev1_1', 'edge_ev1_1')");
        settings.insert(settings.end(), {{"zsdms_service_temp", (Dir / "temp").string() + "/"},
                                         {"zsdms_service_poort", std::to_string(S.Port)},
                                         {"zsdms_service_adres", "ZsDmsService"},
                                         {"zsdms_ontvanger_organisatie", "0363"},
                                         {"zsdms_ontvanger_applicatie", "KORM"},
                                         {"zsdms_zender_organisatie", "0363"},
                                         {"zsdms_zender_applicatie", "ZSDMS"},
                                         {"zsdms_externe_service_aan", "nee"},
                                         {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
                                         {"gba_service_aan", "nee"}});
        const auto zsdms = F.ZsDms.Instellingen();
        settings.insert(settings.end(), zsdms.begin(), zsdms.end());
    }
    for (const auto& [naam, waarde] : settings) SetInstelling(db.Db, naam, waarde);
    db.Db.CommitRetaining();
}

// A backlog processed against fake eDocs, case store and person broker that
// answer at once, while clients ask for the health page without pause:
// what the pages said and how many messages were processed meanwhile.
void Busy(const fs::path& Dir) {
    constexpr int cBacklog = 300, cClients = 8, cSeconds = 120;
    TFakes fakes;
    TService s(Dir, "", false);
    UseFakes(s, Dir, fakes);
    const std::string fixture = ReadText(Source / "tests/fixtures/voskfo/horecaAanvraag.xml");
    std::vector<std::string> messages;
    for (int n = 0; n < cBacklog; ++n) messages.push_back(HorecaBericht(fixture, n, fakes.EDocs, fakes.Broker));
    s.Start();
    const int taken = Post(
        s, cBacklog, cClients, [](int) { return std::string("/TavroService"); },
        [&](int n) { return messages[static_cast<size_t>(n)]; }, AnsweredAsTaken);
    TDb db(s);
    const int doneBefore = db.Count(" where verwerkt = 1");
    std::atomic<int> pages{0}, serious{0}, notOk{0}, failed{0};
    std::mutex firstLock;
    std::string first;  // what the first page that was NOT OK said of the self-test, and of errors
    const auto until = Clock::now() + std::chrono::seconds(cSeconds);
    std::vector<std::thread> ts;
    for (int c = 0; c < cClients; ++c)
        ts.emplace_back([&] {
            httplib::Client cli = s.Client();
            while (Clock::now() < until) {
                auto r = cli.Get("/healthstatus.html");
                if (!r || r->status != 200) {
                    ++failed;
                    continue;
                }
                ++pages;
                if (r->body.find("Serious error") != std::string::npos) ++serious;
                if (r->body.find("Service is NOT OK.") == std::string::npos || notOk++ > 0) continue;
                const size_t from = r->body.find("<h2>Self test</h2>"), to = r->body.find("<p>Details:");
                std::lock_guard l(firstLock);
                first = r->body.substr(from, to - from);
                if (r->body.find("Service has logged ERRORS") != std::string::npos) first += " (errors logged)";
            }
        });
    for (auto& t : ts) t.join();
    const int processed = db.Count(" where verwerkt = 1") - doneBefore;
    db.Db.Refresh();
    const int parked = db.Db.CountRecord("select count(*) from fofoutbericht");
    std::printf("busy: %d of %d applications taken; while %d clients asked /healthstatus.html for %d s, %d processed "
                "(at least 60: %s; %d parked in all); %d pages (%d failed), %d said \"Serious error\" (none: %s), "
                "%d \"NOT OK\"%s%s\n",
                taken, cBacklog, cClients, cSeconds, processed, processed >= 60 ? "yes" : "NO", parked, pages.load(),
                failed.load(), serious.load(), serious == 0 ? "yes" : "NO", notOk.load(),
                first.empty() ? "" : ", the first: ", first.c_str());
    s.Stop();
}


// The message of the long case: the hospitality application (message N of
// the run) whose street (zaak/straat) is Bytes long, or (ZsDms) the zakLk01
// event message whose case description is; Bytes 0 leaves the value as the
// fixture has it.
std::string LangBericht(bool ZsDms, size_t Bytes, int N, TFakes& F) {
    if (!ZsDms) {
        const std::string b =
            HorecaBericht(ReadText(Source / "tests/fixtures/voskfo/horecaAanvraag.xml"), N, F.EDocs, F.Broker);
        return Bytes == 0 ? b
                          : Vervang(b, "<hor:straat>Lange Vosstraat</hor:straat>",
                                    "<hor:straat>" + std::string(Bytes, 's') + "</hor:straat>");
    }
    std::string b = Vervang(ReadText(Source / "tests/fixtures/zsdms/zakLk01_evenement.xml"), "{key}",
                            "ZK-L-" + std::to_string(N));
    b = Vervang(b, "Zomerfeest Vondelpark", "Zomerfeest Vondelpark " + std::to_string(N));
    return Bytes == 0 ? b : Vervang(b, "Aanvraag evenementenvergunning", std::string(Bytes, 'o'));
}

// Posts a message of the long case and waits until the service has
// processed it (done or parked), has ended, or 10 minutes passed: what
// happened, and the seconds from the answer. Answered: called once it is
// taken.
std::pair<std::string, double> Verwerk(TService& S, bool ZsDms, const std::string& Bericht,
                                       const std::function<void()>& Answered = {}) {
    TDb db(S);
    const int klaar = db.Count(" where verwerkt = 1");
    httplib::Client cli = S.Client();
    const auto res =
        ZsDms ? cli.Post("/ZsDmsService",
                         {{"SOAPAction", "\"http://www.egem.nl/StUF/sector/zkn/0310/creeerZaak_Lk01\""}}, Bericht,
                         "text/xml; charset=utf-8")
              : cli.Post("/TavroService", Bericht, "text/xml; charset=utf-8");
    if (!res) return {"no answer", 0};
    if (res->status != 200 || res->body.find("Fault") != std::string::npos)
        return {"answered " + std::to_string(res->status) + " (not taken)", 0};
    if (Answered) Answered();
    const auto t0 = Clock::now();
    while (S.Running() && Seconds(t0) < 600 && db.Count(" where verwerkt = 1") == klaar)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double secs = Seconds(t0);
    if (!S.Running()) return {"the service ENDED", secs};
    if (db.Count(" where verwerkt = 1") == klaar) return {"NOT processed within 600 s", secs};
    db.Db.Refresh();
    const std::string reden = db.Db.GetText(
        "select melding from fofoutreden where fofoutredenid = (select min(fofoutredenid) from fofoutreden r, "
        "fofoutbericht b where r.fofoutberichtnr = b.fofoutberichtid and b.foberichtnr = (select "
        "max(foberichtid) from fobericht))");
    return {reden.empty() ? "processed" : "parked: " + BoundedText(reden, 160), secs};
}

// The bytes of the service's log files in Dir, and the longest line.
std::pair<uintmax_t, size_t> LogSize(const fs::path& Dir) {
    uintmax_t bytes = 0;
    size_t longest = 0;
    for (const auto& e : fs::recursive_directory_iterator(Dir))
        if (e.path().extension() == ".log") {
            bytes += e.file_size();
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
        }
    return {bytes, longest};
}

void Long(const fs::path& Dir) {
    const struct {
        const char* Naam;
        bool ZsDms;
    } kinds[] = {{"street", false}, {"case description", true}};
    int n = 0;
    // Without a limit: the peak of processing one long value beside what
    // the budget admitted for the message (its estimated cost), and its time.
    for (const auto& kind : kinds)
        for (const size_t mb : {10, 20, 40}) {
            TFakes fakes;
            const fs::path dir = Dir / std::to_string(++n);
            TService s(dir, "", false);
            UseFakes(s, dir, fakes, kind.ZsDms);
            s.Start();
            const std::string bericht = LangBericht(kind.ZsDms, mb * 1000000, n, fakes);
            // What the processing claims for it (the intake's estimate and
            // the copies its registration holds) and its room of its own.
            const double claim = (EstimateRequestCost(bericht) + 4 * bericht.size()) / 1048576.0 + 32;
            // Stored, then the service started anew on it: its peak is the
            // processing's, not the intake's.
            long idleKb = 0;
            const auto [what, secs] = Verwerk(s, kind.ZsDms, bericht, [&] {
                s.Stop();
                s.Start();
                idleKb = s.Kb("VmRSS:");
            });
            const double peak = Mb(s.Kb("VmHWM:") - idleKb);
            std::printf("long: %s of %zu MB: %s after %.1f s; peak %.0f MB above the idle service, the processing "
                        "may hold %.0f MB: %s\n",
                        kind.Naam, mb, what.c_str(), secs, peak, claim, peak <= claim ? "within" : "OVER");
            std::fflush(stdout);
            s.Stop();
        }
    // Within a memory cgroup of 512 MiB (the budget left to its default),
    // each 40 MB message, then an ordinary one. The services' folders are
    // on /var/tmp, off any tmpfs.
    const fs::path disk = fs::path("/var/tmp") / ("bounds_bench_" + std::to_string(getpid()));
    for (const auto& kind : kinds) {
        bench::TLimitedCgroup cgroup(512u << 20);
        if (!cgroup.MadeOrSaid("long: 512 MiB cgroup")) break;
        TFakes fakes;
        const fs::path dir = disk / std::to_string(++n);
        TService s(dir, "", false);
        UseFakes(s, dir, fakes, kind.ZsDms);
        s.Start([&cgroup] { return cgroup.Enter(); });
        const auto [what, secs] = Verwerk(s, kind.ZsDms, LangBericht(kind.ZsDms, 40000000, n, fakes));
        const auto [after, afterSecs] =
            s.Running() ? Verwerk(s, kind.ZsDms, LangBericht(kind.ZsDms, 0, ++n, fakes)) : std::pair{"-", 0.0};
        std::printf("long, 512 MiB: %s of 40 MB: %s after %.1f s; an ordinary message after it: %s after %.1f s; "
                    "the service %s (%ld ended by the kernel), the group's peak %.0f MB\n",
                    kind.Naam, what.c_str(), secs, std::string(after).c_str(), afterSecs,
                    s.Running() ? "lives" : "ENDED", cgroup.OomKills(), cgroup.PeakMb());
        std::fflush(stdout);
        s.Stop();
    }
    fs::remove_all(disk);
    // With dolog=true (every statement logged): what a 1 MB street adds to
    // the logs.
    {
        TFakes fakes;
        const fs::path dir = Dir / std::to_string(++n);
        TService s(dir, "", false);
        UseFakes(s, dir, fakes);
        std::ofstream(s.Ini, std::ios::app) << "dolog=true\n";
        s.Start();
        const std::string bericht = LangBericht(false, 1000000, n, fakes);
        const auto [before, longestBefore] = LogSize(dir);
        const auto [what, secs] = Verwerk(s, false, bericht);
        s.Stop();
        const auto [after, longest] = LogSize(dir);
        std::printf("long, dolog=true: street of 1 MB: %s after %.1f s; the logs grew %.2f MB, their longest line "
                    "%.1f KB\n",
                    what.c_str(), secs, (after - before) / 1048576.0, std::max(longest, longestBefore) / 1024.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::pair<std::string, void (*)(const fs::path&)>> cases = {
        {"health", Health}, {"restart", Restart}, {"errors", Errors}, {"edocs500", EDocs500}, {"fill", Fill},
        {"idle", Idle},     {"busy", Busy},     {"long", Long}};
    std::set<std::string> asked(argv + 1, argv + argc);
    const fs::path top = fs::temp_directory_path() / ("bounds_bench_" + std::to_string(getpid()));
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes(TLogTypes{ltError});
    try {
        for (const auto& [name, run] : cases) {
            if (!asked.empty() && !asked.contains(name)) continue;
            run(top / name);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bounds_bench: %s\n", e.what());
        for (const pid_t pid : Started) kill(pid, SIGKILL);
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
