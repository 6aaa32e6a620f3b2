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
//   and the CPU time of 10 s of ticks.
// Reported per case: resident memory (VmRSS) before and after and the peak
// (VmHWM), beside the figure the case is held to.
//   bench_bounds_bench [health|restart|errors|edocs500|fill ...]   (all by default)
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FakeHttpPeer.h"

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

// A demo installation in Dir and the service on it.
struct TService {
    fs::path Dir;
    int Port = FreePort();
    std::string Ini;
    pid_t Pid = -1;

    explicit TService(const fs::path& dir) : Dir(dir) {
        Ini = MakeDemoInstallation(dir, "databasetype=sqlite\nfilename=" + DbFile() + "\n", Port);
    }
    std::string DbFile() const { return (Dir / "korm.db").string(); }
    void Start() {
        Pid = Spawn(Dir, {ProgramsFolder() + "TavroService_ora", "--config", Ini});
        Started.push_back(Pid);
        WaitListening(Port);
    }
    void Stop() {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    long Kb(const char* Key) const { return StatusKb(Pid, Key); }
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
        Db.Backend = TDbBackendParams::Sqlite(S.DbFile());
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

// Seconds of CPU the process has used.
double CpuSeconds(pid_t Pid) {
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::pair<std::string, void (*)(const fs::path&)>> cases = {
        {"health", Health}, {"restart", Restart}, {"errors", Errors}, {"edocs500", EDocs500}, {"fill", Fill}};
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
