// What one front-office application costs the processing: N distinct
// hospitality applications (each a new company with one employee, two
// permits, a fee and an attachment) through the request class, with fake
// eDocs, case store and person broker on loopback that answer at once.
// Reported per message: the median and p99 in ms and their share of the
// 1000 ms processing tick; beside it the same HTTP calls alone, replayed
// in the same run, so the figure separates our work from the wire.
// SQLite and PostgreSQL. PostgreSQL: KORM_BENCH_PG=<conninfo> of an empty
// database, or a throwaway cluster of its own (fsync on) when unset.
// Arguments: the number of applications (default 200), then sqlite,
// postgresql or both (default).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define KORM_PG_CLUSTER_NO_GTEST
#include "../tests/PgTestCluster.cpp"
#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"
#include "uLog.h"
#include "uVoskFoRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

const std::filesystem::path Source = std::filesystem::path(__FILE__).parent_path().parent_path();

std::string ReadText(const std::filesystem::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

std::string Vervang(std::string s, const std::string& van, const std::string& naar) {
    for (size_t p = 0; (p = s.find(van, p)) != std::string::npos; p += naar.size()) s.replace(p, van.size(), naar);
    return s;
}

double Percentiel(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void SetInstelling(TKormDatabase& db, const std::string& naam, const std::string& waarde) {
    int id = db.GetIntegerFmt("select instellingid from instelling where naam = '%s'", {SQLQuote(naam)}, -1);
    if (id < 0) {
        id = db.GetAnyID("GEN_INSTELLINGID");
        db.ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')", {id, SQLQuote(naam)});
    }
    db.ExecuteSQLStatementFmt("delete from gebiedinst where gebiednr = 1 and instellingnr = %d", {id});
    db.ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (1, %d, '%s')",
                              {id, SQLQuote(waarde)});
}

void Run(const char* naam, const TDbBackendParams& params, int aantal) {
    TKormDatabase db;
    db.DatabaseName = "BENCH";
    db.Backend = params;
    db.Connect();
    CreateKormSchema(db, LoadKormSchemaFile((Source / "Schema/korm_schema.sql").string()));
    RunSQLScript(db, ReadText(Source / "Schema/test_seed.sql"));
    db.ExecuteSQLStatement("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
    MainDatabase = &db;

    TFakeHttpPeer peer;
    TFakeEDocs edocs(peer);
    TFakeIntakeZakenmagazijn zm(peer);
    TFakeBroker broker(peer);
    char tmpl[] = "/tmp/korm-voskfo-bench-XXXXXX";
    const std::string temp = mkdtemp(tmpl);
    for (const auto& [n, w] : std::vector<std::pair<std::string, std::string>>{
             {"tavroservice_temp", temp},
             {"edocs_server_adres", edocs.Url()},
             {"edocs_gebruiker", "korm"},
             {"edocs_wachtwoord", "geheim"},
             {"zakenmagazijn_server_adres_base", zm.BaseUrl()},
             {"gba_use_callgbaservice", "ja"},
             {"gba_callgbaservice_address", broker.Url()}})
        SetInstelling(db, n, w);
    db.CommitRetaining();

    const std::string fixture = ReadText(Source / "tests/fixtures/voskfo/horecaAanvraag.xml");
    std::vector<double> verwerking, draad;
    int geparkeerd = 0;
    for (int i = 0; i < aantal; ++i) {
        const std::string kvk = std::to_string(20000000 + i), bsn = std::to_string(300000000 + i);
        const std::string zaak = "HOR.24.05." + std::to_string(100000 + i);
        TFakeEDocs::TDocument bijlage;
        bijlage.Id = "EDOCS-B" + std::to_string(i);
        bijlage.Omschrijving = "Situatietekening";
        bijlage.Zaak = zaak;
        bijlage.ContentType = "application/pdf";
        bijlage.Bestandsnaam = "situatie.pdf";
        bijlage.Versies = {"%PDF-1.4"};
        edocs.AddDocument(bijlage);
        broker.SetPersoon(bsn, "<person><uitgbav>false</uitgbav><sofinummer>" + bsn +
                                   "</sofinummer><voornamen>Piet</voornamen><geslachtsnaam>Vos</geslachtsnaam>"
                                   "<straatnaam>Kerkstraat</straatnaam><huisnummer>7</huisnummer></person>");
        std::string bericht = fixture;
        bericht = Vervang(bericht, "87654321", kvk);
        bericht = Vervang(bericht, "HOR.24.05.00017", zaak);
        bericht = Vervang(bericht, "<hor:huisnummer>3</hor:huisnummer>",
                          "<hor:huisnummer>" + std::to_string(1000 + i) + "</hor:huisnummer>");
        bericht = Vervang(bericht, "111222333", bsn);
        bericht = Vervang(bericht, "EDOCS-884211", bijlage.Id);
        TXmlDocument doc;
        doc.LoadXmlChecked(bericht);

        const size_t voor = peer.Requests().size();
        const auto t0 = Clock::now();
        {
            TVoskFoRequest request;
            request.SetFoBerichtID(i + 1);
            if (!request.VerwerkHorecaAanvraag(doc, bericht, Now()) && ++geparkeerd == 1)
                std::printf("%-10s parked: %s\n", naam,
                            db.GetText("select melding from fofoutreden where fofoutredenid = (select min(fofoutredenid) "
                                       "from fofoutreden)")
                                .c_str());
        }
        db.CommitRetaining();  // the core's done mark
        verwerking.push_back(Ms(t0));
        const std::vector<TFakeRequest> alle = peer.Requests();
        std::vector<TFakeRequest> calls(alle.begin() + static_cast<std::ptrdiff_t>(voor), alle.end());

        // The same calls once more, alone: only the wire and the fakes.
        httplib::Client cli("127.0.0.1", peer.Port());
        const auto t1 = Clock::now();
        for (const TFakeRequest& r : calls) {
            httplib::Headers headers;
            for (const auto& [k, v] : r.Headers)
                if (k != "Content-Length" && k != "Content-Type" && k != "Host") headers.emplace(k, v);
            cli.Post(r.Path, headers, r.Body, r.Header("Content-Type"));
        }
        draad.push_back(Ms(t1));
    }
    const double med = Percentiel(verwerking, 0.5), p99 = Percentiel(verwerking, 0.99);
    const double dmed = Percentiel(draad, 0.5), dp99 = Percentiel(draad, 0.99);
    std::printf("%-10s %d applications (%d parked): per message median %.1f ms (%.1f%% of the tick), p99 %.1f ms "
                "(%.1f%%)\n",
                naam, aantal, geparkeerd, med, med / 10.0, p99, p99 / 10.0);
    std::printf("%-10s   the same HTTP calls alone: median %.1f ms, p99 %.1f ms; our own work: median %.1f ms\n", naam,
                dmed, dp99, med - dmed);
    MainDatabase = nullptr;
    db.DisConnect();
    std::filesystem::remove_all(temp);
}

}  // namespace

int main(int argc, char** argv) {
    const int aantal = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string which = argc > 2 ? argv[2] : "both";
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes(TLogTypes{ltError});
    TmodKormIniFile ini;
    modKormIniFile = &ini;
    modDataParent = std::make_unique<TmodDataParent>();
    modData = std::make_unique<TmodData>();
    modHistory = std::make_unique<TmodHistory>();
    modProcesControl = std::make_unique<TmodProcesControl>();
    modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    modDataParent->SetGebruikernummer(1);
    modData->SetGebruikernummer(1);

    if (which != "postgresql") {
        char tmpl[] = "/tmp/korm-voskfo-db-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        Run("SQLite", TDbBackendParams::Sqlite(dir + "/bench.db"), aantal);
        std::filesystem::remove_all(dir);
    }
    std::string pg;
    if (which != "sqlite") {
        if (const char* env = std::getenv("KORM_BENCH_PG")) pg = env;
        else {
            setenv("KORM_PG_FSYNC", "on", 1);
            if (PgTestCluster* c = PgTestCluster::Instance()) pg = c->CreateDatabase();
            else std::printf("PostgreSQL: not available (%s)\n", PgTestCluster::Reason().c_str());
        }
    }
    if (!pg.empty()) Run("PostgreSQL", TDbBackendParams::PostgreSQL(pg), aantal);

    modStUFbgKoppeling.reset();
    modProcesControl.reset();
    modHistory.reset();
    modData.reset();
    modDataParent.reset();
    modKormIniFile = nullptr;
    gCluster.reset();
    return 0;
}
