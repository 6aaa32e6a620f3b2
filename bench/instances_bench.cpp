// What several instances on one database, and outside services that answer
// slowly, make of new subjects, reference numbers and the intake's answers:
// the real TavroService_ora against fake eDocs, case store and person broker
// that answer correctly, on the test seed (so that applications are
// processed whole). Each case on a database of its own:
// - same: PostgreSQL, one new company's application posted to two instances
//   at once (a client that sends it again to another instance after a
//   time-out), 30 rounds, and to three instances, 20 rounds: the rounds in
//   which a company, person, process or case (in Korm or in the case store)
//   was made more than once, and how the other copies ended; then two
//   instances again with gba_service_aan on and the registry answering
//   notices in 1 s: they go out between an attempt's lookup and its commit,
//   so that the attempts overlap there whatever the phase of their ticks;
// - company: PostgreSQL, two applications of their own for one new company,
//   one to each of two instances at once, 20 rounds: companies made, and
//   how the second application ended;
// - slow: SQLite, one instance, the person registry answering questions in
//   3 s while 4 clients post for 60 s: the intake's answers;
// - stuck: SQLite, the registry answering in 75 s: 6 applications posted
//   12 s apart while the processing waits on it: the answers, and the
//   messages that went to a fallback file;
// - refnumbers: SQLite, 20 applications one after another, every second one
//   parked after its registry question: the distinct reference numbers of
//   the 20 questions;
// - notices: SQLite, gba_service_aan on, the registry answering notices in
//   3 s while 4 clients post for 60 s: the finish step sends the
//   subscription notices after the attempt's writes and before its commit,
//   so the intake waits on them;
// - kills: SQLite, gba_service_aan on, the registry holding each question
//   and notice 1 to 3 s, a new application whenever the processing has
//   taken the one before, and the service
//   killed (SIGKILL) every 20 to 60 s and started again, for
//   KORM_BENCH_KILL_MINUTES (12 by default): the reference numbers that
//   reached the registry (each must be new, also when a notice's number was
//   drawn in a transaction that the kill undid), the answered applications
//   stored once, and the file's integrity check. Not among the defaults.
//   bench_instances_bench [same|company|slow|stuck|refnumbers|notices|kills ...]
//   (all but kills by default)
// PostgreSQL: a throwaway cluster of its own, a database per case. The
// services listen on 18067 (one instance) and from 18101 (several), or from
// KORM_BENCH_PORT on.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "BenchSupport.h"
#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

int Poort(int Offset) {
    const char* base = std::getenv("KORM_BENCH_PORT");
    return (base ? std::atoi(base) : 18067) + Offset;
}

std::string Vervang(std::string s, const std::string& van, const std::string& naar) {
    if (s.find(van) == std::string::npos) throw std::runtime_error("fixture without " + van);
    for (size_t p = 0; (p = s.find(van, p)) != std::string::npos; p += naar.size()) s.replace(p, van.size(), naar);
    return s;
}

// The outside services, answering at once, and a door to the broker that
// holds its questions or notices a while first (a slow registry).
class TPeers {
public:
    TPeers() : EDocs(Peer), Zm(Peer), Broker(Peer) {
        Door.SetHandler("/dariduz", [this](const TFakeRequest& r) { return Doorgeven(r); });
    }
    ~TPeers() {
        {
            std::lock_guard l(FLock);
            FStopping = true;
        }
        FWake.notify_all();
    }
    // Each message held so long, plus up to SpreidingMs more at random.
    void SetWacht(int VraagMs, int KennisgevingMs, int SpreidingMs = 0) {
        std::lock_guard l(FLock);
        FVraagMs = VraagMs;
        FKennisgevingMs = KennisgevingMs;
        FSpreidingMs = SpreidingMs;
    }
    std::string BrokerUrl() const { return Door.Url("/dariduz"); }

private:
    TFakeAnswer Doorgeven(const TFakeRequest& r) {
        const bool vraag = r.Header("SOAPAction").find("GetInformation") != std::string::npos;
        {
            std::unique_lock l(FLock);
            const int ms = (vraag ? FVraagMs : FKennisgevingMs) +
                           (FSpreidingMs > 0 ? std::uniform_int_distribution<int>(0, FSpreidingMs)(FToeval) : 0);
            FWake.wait_for(l, std::chrono::milliseconds(ms), [&] { return FStopping; });
        }
        httplib::Client cli("127.0.0.1", Peer.Port());
        auto res = cli.Post("/dariduz", {{"SOAPAction", r.Header("SOAPAction")}}, r.Body, r.Header("Content-Type"));
        return res ? TFakeAnswer::Xml(res->body, res->status) : TFakeAnswer{502, {}, ""};
    }

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    int FVraagMs = 0, FKennisgevingMs = 0, FSpreidingMs = 0;
    std::mt19937 FToeval{std::random_device{}()};

public:
    TFakeHttpPeer Peer, Door;
    TFakeEDocs EDocs;
    TFakeIntakeZakenmagazijn Zm;
    TFakeBroker Broker;
};

// One new company's application: its case key, KvK number, house number and
// the BSN of its employee, all from N; Parkeren makes its cost item one that
// parks it after the form made its rows (after the registry question).
std::string Aanvraag(TPeers& P, const std::string& Sleutel, int N, bool Parkeren = false) {
    static const std::string fixture = ReadText(Source / "tests/fixtures/voskfo/horecaAanvraag.xml");
    const std::string bsn = std::to_string(300000000 + N), bijlage = "EDOCS-" + Sleutel;
    TFakeEDocs::TDocument d;
    d.Id = bijlage;
    d.Omschrijving = "Situatietekening";
    d.Zaak = Sleutel;
    d.ContentType = "application/pdf";
    d.Bestandsnaam = "situatie.pdf";
    d.Versies = {"%PDF-1.4"};
    P.EDocs.AddDocument(d);
    P.Broker.SetPersoon(bsn, "<person><uitgbav>false</uitgbav><sofinummer>" + bsn +
                                 "</sofinummer><voornamen>Piet</voornamen><geslachtsnaam>Vos</geslachtsnaam>"
                                 "<straatnaam>Kerkstraat</straatnaam><huisnummer>7</huisnummer><sleutelVerzendend>S" +
                                 bsn + "</sleutelVerzendend></person>");
    std::string b = Vervang(fixture, "HOR.24.05.00017", Sleutel);
    b = Vervang(b, "87654321", std::to_string(20000000 + N));
    b = Vervang(b, "<hor:huisnummer>3</hor:huisnummer>", "<hor:huisnummer>" + std::to_string(N) + "</hor:huisnummer>");
    b = Vervang(b, "111222333", bsn);
    b = Vervang(b, "EDOCS-884211", bijlage);
    if (Parkeren) b = Vervang(b, "<hor:kostenPost>EXPL_CAT2</hor:kostenPost>", "<hor:kostenPost>XYZ</hor:kostenPost>");
    return b;
}

// A database with the schema, the test seed and the settings of processing
// whole, and Instances services on it, each in a folder of its own.
class TInstallatie {
public:
    TInstallatie(bool PostgreSQL, int Instances, TPeers& P,
                 const std::vector<std::pair<std::string, std::string>>& Extra = {}) {
        char tmpl[] = "/tmp/i67-instances-XXXXXX";
        FDir = mkdtemp(tmpl);
        std::string keys;
        TDbBackendParams params;
        if (PostgreSQL) {
            PgTestCluster* cluster = PgTestCluster::Instance();
            if (!cluster) throw std::runtime_error("PostgreSQL not available: " + PgTestCluster::Reason());
            const std::string conninfo = cluster->CreateDatabase();
            params = TDbBackendParams::PostgreSQL(conninfo);
            keys = PgTestCluster::ConfigKeys(conninfo);
        } else {
            params = TDbBackendParams::Sqlite((FDir / "korm.db").string());
            params.Create = true;  // a fresh file, as kormdb create makes it
            keys = "databasetype=sqlite\nfilename=" + (FDir / "korm.db").string() + "\n";
        }
        OpenDatabase(Db, params);
        Db.ExecuteSQLStatement("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
        std::vector<std::pair<std::string, std::string>> settings = {
            {"front_office_koppeling", "ja"},
            {"zsdms_service_aan", "nee"},
            {"tavroservice_temp", "temp/"},
            {"tavroservice_adres", "TavroService"},
            {"log_verwijderen_na", "30"},
            {"edocs_server_adres", P.EDocs.Url()},
            {"edocs_gebruiker", "korm"},
            {"edocs_wachtwoord", "geheim"},
            {"zakenmagazijn_server_adres_base", P.Zm.BaseUrl()},
            {"gba_use_callgbaservice", "ja"},
            {"gba_callgbaservice_address", P.BrokerUrl()},
            {"gemeentepostcode", "0599"},
        };
        settings.insert(settings.end(), Extra.begin(), Extra.end());
        for (const auto& [naam, waarde] : settings) SetInstelling(Db, naam, waarde);
        Db.CommitRetaining();
        if (PostgreSQL) Db.ExecuteNativeSQL("ANALYZE");
        for (int i = 0; i < Instances; ++i) {
            const fs::path map = FDir / ("instance" + std::to_string(i + 1));
            fs::create_directories(map / "temp");
            const int port = Poort(Instances == 1 ? 0 : 34 + i);
            std::ofstream(map / "TavroService_ora.ini")
                << keys << "gebied=Centrum\nSingleServiceSetup=ja\npoort=" << port << "\n";
            Ports.push_back(port);
            Folders.push_back(map);
            FPids.push_back(0);
            Start(i, false);
        }
        for (int port : Ports) WaitListening(port);
    }
    void Start(size_t I, bool Wait = true) {
        FPids[I] = Spawn(Folders[I], {ProgramsFolder() + "TavroService_ora", "--config",
                                      (Folders[I] / "TavroService_ora.ini").string()});
        if (Wait) WaitListening(Ports[I]);
    }
    void Kill(size_t I) {
        kill(FPids[I], SIGKILL);
        waitpid(FPids[I], nullptr, 0);
    }
    ~TInstallatie() {
        for (pid_t pid : FPids) kill(pid, SIGKILL);  // a stop would wait for a question of 75 s
        for (pid_t pid : FPids) waitpid(pid, nullptr, 0);
        MainDatabase = nullptr;
        Db.DisConnect();
        fs::remove_all(FDir);
    }
    TInstallatie(const TInstallatie&) = delete;
    TInstallatie& operator=(const TInstallatie&) = delete;

    int Count(const std::string& Sql) {
        Db.CommitRetaining();  // what the services committed
        return Db.CountRecord(Sql);
    }
    // Waits until Rows stored messages of the key are done; false after Ms.
    bool WachtVerwerkt(const std::string& Sleutel, int Rows, int Ms = 60000) {
        for (int waited = 0; waited < Ms; waited += 100) {
            if (Count("select count(*) from fobericht where verwerkt = 1 and externezaaksleutel = '" + Sleutel + "'") ==
                Rows)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Messages that went to a fallback file instead of the database.
    int FallbackFiles() const {
        int n = 0;
        for (const fs::path& map : Folders)
            for (const auto& e : fs::directory_iterator(map / "temp"))
                if (e.path().filename().string().rfind("aanvraag-", 0) == 0) ++n;
        return n;
    }

    TKormDatabase Db;
    std::vector<int> Ports;
    std::vector<fs::path> Folders;

private:
    fs::path FDir;
    std::vector<pid_t> FPids;
};

// Posts the message to the instance's port; the answer's time in ms, or -1
// when there was none or it was no hospitality answer.
double Post(int Port, const std::string& Bericht) {
    httplib::Client cli("127.0.0.1", Port);
    cli.set_read_timeout(200);
    const auto t0 = Clock::now();
    auto res = cli.Post("/TavroService", Bericht, "text/xml; charset=utf-8");
    if (!res || res->status != 200 || res->body.find("horecaAanvraagResponse") == std::string::npos) return -1;
    return Ms(t0);
}

// The parking reasons of the key, each with how often.
std::string Redenen(TInstallatie& I, const std::string& Sleutel) {
    std::map<std::string, int> redenen;
    I.Db.CommitRetaining();
    auto q = I.Db.OpenQuery("select r.melding from fofoutbericht b, fofoutreden r where r.fofoutberichtnr = "
                            "b.fofoutberichtid and b.externezaaksleutel = '" + Sleutel + "'");
    // The first line of each, so that the same reason counts as one.
    for (; !q->Eof(); q->Next()) {
        const std::string melding = q->Fields(0).AsString();
        ++redenen[melding.substr(0, melding.find('\n'))];
    }
    std::string s;
    for (const auto& [r, n] : redenen) s += (s.empty() ? "" : "; ") + std::to_string(n) + "x " + r;
    return s;
}

// ---------------------------------------------------------------- PostgreSQL

// The same application to each of Instances at once, Rounds times; with
// KennisgevingMs, gba_service_aan on and the notices answered so late.
void Zelfde(int Instances, int Rounds, int KennisgevingMs = 0) {
    TPeers p;
    p.SetWacht(0, KennisgevingMs);
    TInstallatie inst(true, Instances, p,
                      {{"gba_service_aan", KennisgevingMs > 0 ? "ja" : "nee"}});
    int dubbel = 0, bedrijven = 0, personen = 0, processen = 0, zaken = 0, zm = 0;
    std::map<std::string, int> afloop;
    for (int r = 0; r < Rounds; ++r) {
        const int n = 1 + r;
        const std::string sleutel = "HOR.ZELFDE." + std::to_string(Instances) + "." + std::to_string(r);
        const std::string bericht = Aanvraag(p, sleutel, n);
        std::vector<std::thread> clients;
        for (int port : inst.Ports) clients.emplace_back([&, port] { Post(port, bericht); });
        for (auto& c : clients) c.join();
        if (!inst.WachtVerwerkt(sleutel, Instances)) std::printf("  round %d: not all processed in time\n", r);
        const std::string kvk = std::to_string(20000000 + n), bsn = std::to_string(300000000 + n);
        const int b = inst.Count("select count(*) from bedrijf where kvknummer = '" + kvk + "'");
        const int pe = inst.Count("select count(*) from persoon where sofinummer = '" + bsn + "'");
        const int pr = inst.Count("select count(*) from proces where produkttypenr in (1, 3) and subjectnr in "
                                  "(select subjectnr from bedrijf where kvknummer = '" + kvk + "')");
        const int z = inst.Count("select count(*) from zaak where produkttypenr in (1, 3) and externezaaksleutel = '" +
                                 sleutel + "'");
        int m = 0;
        for (const auto& zaak : p.Zm.Zaken()) m += zaak.Identificatie == sleutel;
        bedrijven += b > 1;
        personen += pe > 1;
        processen += pr > 2;
        zaken += z > 2 || m > 1;
        zm += m > 1;
        dubbel += b > 1 || pe > 1 || pr > 2 || z > 2 || m > 1;
        ++afloop[Redenen(inst, sleutel)];
    }
    std::printf("same, %d instances, %d rounds%s: made more than once in %d rounds (company %d, person %d, process "
                "%d, case %d, of which in the case store %d)\n",
                Instances, Rounds, KennisgevingMs > 0 ? ", notices answered in 1 s" : "", dubbel, bedrijven, personen,
                processen, zaken, zm);
    for (const auto& [redenen, n] : afloop)
        std::printf("  %2d rounds, the other copies parked: %s\n", n, redenen.empty() ? "(none)" : redenen.c_str());
}

// Two applications of their own for one new company, one to each instance.
void Bedrijf(int Rounds) {
    TPeers p;
    TInstallatie inst(true, 2, p);
    int eenBedrijf = 0;
    std::map<std::string, int> afloop;
    for (int r = 0; r < Rounds; ++r) {
        const int n = 1000 + r;
        const std::string a = "HOR.BEDRIJF.A." + std::to_string(r), b = "HOR.BEDRIJF.B." + std::to_string(r);
        const std::string berichten[2] = {Aanvraag(p, a, n), Aanvraag(p, b, n)};
        std::thread tweede([&] { Post(inst.Ports[1], berichten[1]); });
        Post(inst.Ports[0], berichten[0]);
        tweede.join();
        if (!inst.WachtVerwerkt(a, 1) || !inst.WachtVerwerkt(b, 1))
            std::printf("  round %d: not all processed in time\n", r);
        eenBedrijf += inst.Count("select count(*) from bedrijf where kvknummer = '" + std::to_string(20000000 + n) +
                                 "'") == 1;
        const std::string ra = Redenen(inst, a), rb = Redenen(inst, b);
        ++afloop[ra.empty() == rb.empty() ? (ra.empty() ? "both processed" : "both parked: " + ra + " / " + rb)
                                          : "one processed, the other parked: " + (ra.empty() ? rb : ra)];
    }
    std::printf("company, 2 instances, %d rounds: one company in %d rounds\n", Rounds, eenBedrijf);
    for (const auto& [uitkomst, n] : afloop) std::printf("  %2d rounds: %s\n", n, uitkomst.c_str());
}

// ---------------------------------------------------------------- SQLite

// 4 clients posting new applications for Seconds; the answers' times.
std::vector<double> Posten(TPeers& P, TInstallatie& I, int Seconds, int& Zonder) {
    std::mutex lock;
    std::vector<double> ms;
    std::atomic<int> volgnummer{0}, zonder{0};
    const auto einde = Clock::now() + std::chrono::seconds(Seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            while (Clock::now() < einde) {
                const int n = 5000 + ++volgnummer;
                const std::string bericht = Aanvraag(P, "HOR.POST." + std::to_string(n), n);
                const double t = Post(I.Ports[0], bericht);
                if (t < 0) ++zonder;
                else {
                    std::lock_guard l(lock);
                    ms.push_back(t);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    for (auto& c : clients) c.join();
    Zonder = zonder;
    return ms;
}

void PrintAnswers(const char* Naam, const std::vector<double>& Ms, int Zonder, TInstallatie& I) {
    std::printf("%s: %zu answers in ms: median %.1f, p99 %.1f, max %.1f; without answer %d; in a fallback file %d; "
                "processed meanwhile %d\n",
                Naam, Ms.size(), Median(Ms), Percentile(Ms, 0.99), Ms.empty() ? 0.0 : *std::max_element(Ms.begin(), Ms.end()),
                Zonder, I.FallbackFiles(), I.Count("select count(*) from fobericht where verwerkt = 1"));
}

void Traag() {
    TPeers p;
    p.SetWacht(3000, 0);
    TInstallatie inst(false, 1, p);
    int zonder = 0;
    const std::vector<double> ms = Posten(p, inst, 60, zonder);
    PrintAnswers("slow, registry answering questions in 3 s, 4 clients for 60 s", ms, zonder, inst);
}

void Vast() {
    TPeers p;
    p.SetWacht(75000, 0);
    TInstallatie inst(false, 1, p);
    std::vector<double> ms;
    int zonder = 0;
    for (int i = 0; i < 6; ++i) {
        const auto t0 = Clock::now();
        const double t = Post(inst.Ports[0], Aanvraag(p, "HOR.VAST." + std::to_string(i), 7000 + i));
        if (t < 0) ++zonder;
        else ms.push_back(t);
        if (i < 5) std::this_thread::sleep_until(t0 + std::chrono::seconds(12));
    }
    PrintAnswers("stuck, registry answering in 75 s, 6 posts 12 s apart", ms, zonder, inst);
    std::printf("  stored: %d of 6\n", inst.Count("select count(*) from fobericht where externezaaksleutel like 'HOR.VAST.%'"));
}

// The reference numbers of the registry's calls (of its questions only).
std::vector<std::string> Referenties(TPeers& P, bool Vragen) {
    std::vector<std::string> nummers;
    for (const auto& call : P.Broker.Calls()) {
        const size_t b = call.Settings.find("<refnumber>"), e = call.Settings.find("</refnumber>");
        if ((!Vragen || call.Action.empty()) && b != std::string::npos && e != std::string::npos)
            nummers.push_back(call.Settings.substr(b + 11, e - b - 11));
    }
    return nummers;
}

void Referentienummers() {
    TPeers p;
    TInstallatie inst(false, 1, p);
    for (int i = 0; i < 20; ++i) {
        const std::string sleutel = "HOR.REF." + std::to_string(i);
        Post(inst.Ports[0], Aanvraag(p, sleutel, 8000 + i, i % 2 == 0));
        if (!inst.WachtVerwerkt(sleutel, 1)) std::printf("  %s not processed in time\n", sleutel.c_str());
    }
    const std::vector<std::string> nummers = Referenties(p, true);
    const std::set<std::string> verschillend(nummers.begin(), nummers.end());
    std::printf("refnumbers, 20 applications, every second parked after its question: %zu questions carried %zu "
                "distinct reference numbers; %d parked\n",
                nummers.size(), verschillend.size(), inst.Count("select count(*) from fofoutbericht"));
}

void Kennisgevingen() {
    TPeers p;
    p.SetWacht(0, 3000);
    TInstallatie inst(false, 1, p, {{"gba_service_aan", "ja"}});
    int zonder = 0;
    const std::vector<double> ms = Posten(p, inst, 60, zonder);
    PrintAnswers("notices, gba_service_aan on, registry answering notices in 3 s, 4 clients for 60 s", ms, zonder,
                 inst);
    int notices = 0;
    for (const auto& call : p.Broker.Calls()) notices += !call.Action.empty();
    std::printf("  notices sent: %d\n", notices);
}

void Doden() {
    const char* env = std::getenv("KORM_BENCH_KILL_MINUTES");
    const double minuten = env ? std::atof(env) : 12;
    TPeers p;
    p.SetWacht(1000, 1000, 2000);
    TInstallatie inst(false, 1, p, {{"gba_service_aan", "ja"}});
    std::atomic<bool> klaar{false};
    std::mutex lock;
    std::vector<std::string> beantwoord;
    std::thread client([&] {
        for (int n = 20000; !klaar; ++n) {
            // The next one as soon as the processing has taken the last.
            while (!klaar && inst.Count("select count(*) from fobericht where verwerkt = 0") > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string sleutel = "HOR.KILL." + std::to_string(n);
            if (Post(inst.Ports[0], Aanvraag(p, sleutel, n)) >= 0) {
                std::lock_guard l(lock);
                beantwoord.push_back(sleutel);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    std::mt19937 toeval{std::random_device{}()};
    int doden = 0;
    const auto einde = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(minuten * 60000));
    while (Clock::now() < einde) {
        std::this_thread::sleep_for(std::chrono::seconds(std::uniform_int_distribution<int>(20, 60)(toeval)));
        if (Clock::now() >= einde) break;
        inst.Kill(0);
        ++doden;
        inst.Start(0);
    }
    klaar = true;
    client.join();
    // What was answered is processed before the count (an attempt that a
    // kill ended is taken again only after 20 minutes: not waited for).
    for (int waited = 0; waited < 300 && inst.Count("select count(*) from fobericht where verwerkt = 0") > 0; ++waited)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> nummers = Referenties(p, false);
    std::map<std::string, int> gebruik;
    for (const auto& n : nummers) ++gebruik[n];
    int tweemaal = 0;
    for (const auto& [n, keer] : gebruik) tweemaal += keer > 1;
    int ontbreekt = 0, dubbel = 0;
    for (const std::string& sleutel : beantwoord) {
        const int rijen = inst.Count("select count(*) from fobericht where externezaaksleutel = '" + sleutel + "'");
        ontbreekt += rijen == 0;
        dubbel += rijen > 1;
    }
    auto check = inst.Db.OpenQuery("PRAGMA integrity_check");
    const std::string integriteit = check->Eof() ? "(no answer)" : check->Fields(0).AsString();
    std::printf("kills, %.1f minutes, %d kills, registry holding each message 1 to 3 s, gba_service_aan on: %zu "
                "registry messages carried %zu distinct reference numbers (%d sent more than once); %zu applications "
                "answered, %d not stored, %d stored more than once; %d whose attempt a kill ended; integrity_check: %s\n",
                minuten, doden, nummers.size(), gebruik.size(), tweemaal, beantwoord.size(), ontbreekt, dubbel,
                inst.Count("select count(*) from fobericht where verwerkt < 0"), integriteit.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    TModules modules;
    const std::map<std::string, std::function<void()>> cases = {
        {"same",
         [] {
             Zelfde(2, 30);
             Zelfde(3, 20);
             Zelfde(2, 30, 1000);
         }},
        {"company", [] { Bedrijf(20); }},
        {"slow", Traag},
        {"stuck", Vast},
        {"refnumbers", Referentienummers},
        {"notices", Kennisgevingen},
        {"kills", Doden},
    };
    std::vector<std::string> asked(argv + 1, argv + argc);
    if (asked.empty()) asked = {"same", "company", "slow", "stuck", "refnumbers", "notices"};
    for (const std::string& naam : asked) {
        const auto c = cases.find(naam);
        if (c == cases.end()) {
            std::fprintf(stderr, "unknown case %s\n", naam.c_str());
            return 2;
        }
        const auto t0 = Clock::now();
        c->second();
        std::printf("  (%s: %.0f s)\n", naam.c_str(), Seconds(t0));
        std::fflush(stdout);
    }
    return 0;
}
