// What one stored message costs the processing, per operation: N distinct
// messages of each kind processed one after another through their request
// class, as the core does (committed after each), with fake eDocs, case
// store, person broker and ZS-DMS on loopback that answer at once:
// - hospitality applications (each a new company with one employee, two
//   permits, a fee and an attachment);
// - event applications (each a new applicant with a manager, two locations,
//   two weeks of Fridays and Saturdays and a build-up day);
// - changes of managers (each on a company of its own with exploitation and
//   drinks permits: one manager added, one removed);
// - zakLk01 company messages (each a new company with a room, a terrace,
//   opening hours, the legal person, the initiator and a manager);
// - zakLk01 event messages (each a new applicant, two event days, a build-up
//   and a take-down day).
// Reported per operation: the median and p99 in ms and their share of the
// 1000 ms processing tick; beside it the message's outside calls alone,
// replayed right after it in the same run, and the ratio of the two
// medians, which separates our work from the wire.
// Arguments: the number of messages per operation (default 200), then
// sqlite, postgresql or both (default); see BenchSupport.h.
#include <httplib.h>

#include <functional>

#include "BenchHoreca.h"
#include "BenchSupport.h"
#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "FakeZsDms.h"
#include "dmStUFbgKoppeling.h"
#include "uVoskFoRequest.h"
#include "uZsDmsRequest.h"

namespace {

using namespace bench;

// The company a change of managers names (street "Lange Vosstraat", number
// Nummer): permits for exploitation and drinks, managers Weg (the message
// removes him) and Blijft (not named), each for both products. Keys from
// Key on.
void MaakBeheerdersBedrijf(TKormDatabase& db, int key, int nummer, const std::string& weg, const std::string& blijft) {
    db.ExecuteSQLStatementFmt(
        "INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, SUBJECTTYPENR, NAAM, DELETED) VALUES "
        "(%d, 1, 1, 1, 'Bar Lange %d', 0)",
        {key, nummer});
    db.ExecuteSQLStatementFmt(
        "INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, KVKNUMMER, STRAATNAAM, STRAATNUMMER, STRAAT) VALUES "
        "(%d, %d, 'Bar Lange %d', '%d', 'Lange Vosstraat', %d, 'Lange Vosstraat %d')",
        {key, key, nummer, 90000000 + nummer, nummer, nummer});
    for (int produkt : {1, 3})
        db.ExecuteSQLStatementFmt("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (%d, %d, %d)",
                                  {key + produkt, key, produkt});
    for (int k = 0; k < 2; ++k) {
        db.ExecuteSQLStatementFmt(
            "INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (%d, '%s', '%s', 0)",
            {key + k, k == 0 ? weg : blijft, k == 0 ? "Oud" : "Blijft"});
        for (int produkt : {1, 3})
            db.ExecuteSQLStatementFmt(
                "INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES (%d, %d, 5, %d, "
                "to_date('2024/01/02:00:00','yyyy/mm/dd:hh24:mi'))",
                {key + k, key, produkt});
    }
}

// One kind of message: Maak prepares message i (its fixture made distinct,
// the fakes and rows it needs) and returns it; Verwerk processes it.
struct TOperatie {
    const char* Naam;
    std::function<std::string(int i)> Maak;
    std::function<bool(TXmlDocument& doc, const std::string& bericht, int foBericht)> Verwerk;
};

void Run(const TBackend& backend, int aantal) {
    const char* naam = backend.Name;
    TKormDatabase db;
    OpenDatabase(db, backend.Params);
    db.ExecuteSQLStatement("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
    // The case type of the zakLk01 event message (the tests add it per test), unless the seed has it.
    if (db.CountRecord("select count(*) from zaaktype where zaaktype = 'EV-VG'") == 0)
        db.ExecuteSQLStatement(
            "insert into zaaktype (zaaktypeid, zaaktype, beschrijving, edgecode, second_edge) values ((select "
            "max(zaaktypeid) + 1 from zaaktype), 'EV-VG', 'Evenementenvergunning', 'edge_ev1_0', 'edge_ev1_1')");

    TFakeHttpPeer peer;
    TFakeEDocs edocs(peer);
    TFakeIntakeZakenmagazijn zm(peer);
    TFakeBroker broker(peer);
    TFakeZsDms zsdms(peer);
    char tmpl[] = "/tmp/korm-voskfo-bench-XXXXXX";
    const std::string temp = mkdtemp(tmpl);
    for (const auto& [n, w] : zsdms.Instellingen()) SetInstelling(db, n, w);
    for (const auto& [n, w] : std::vector<std::pair<std::string, std::string>>{
             {"tavroservice_temp", temp},
             {"edocs_server_adres", edocs.Url()},
             {"edocs_gebruiker", "korm"},
             {"edocs_wachtwoord", "geheim"},
             {"zakenmagazijn_server_adres_base", zm.BaseUrl()},
             {"gba_use_callgbaservice", "ja"},
             {"gba_callgbaservice_address", broker.Url()},
             {"zsdms_externe_service_aan", "ja"},
             {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
             {"zsdms_service_temp", temp},
             {"verlenging_behandeltijd", "2"},
             {"verlenging_behandeltijdparacom", "6"}})
        SetInstelling(db, n, w);
    db.CommitRetaining();

    const std::filesystem::path fixtures = Source / "tests/fixtures";
    const std::string horeca = ReadText(fixtures / "voskfo/horecaAanvraag.xml");
    const std::string evenement = ReadText(fixtures / "voskfo/evenementAanvraag.xml");
    const std::string beheerders = ReadText(fixtures / "voskfo/beheerdersMelding.xml");
    const std::string zakBedrijf = ReadText(fixtures / "zsdms/zakLk01_bedrijf.xml");
    const std::string zakEvenement = ReadText(fixtures / "zsdms/zakLk01_evenement.xml");
    // Numbers of message i of operation o: distinct over the whole run.
    const auto nr = [&](int o, int i, int basis) { return std::to_string(basis + o * 100000 + i); };
    const auto voskfo = [](bool (TVoskFoRequest::*verwerk)(TXmlDocument&, const std::string&, TDateTime)) {
        return [verwerk](TXmlDocument& doc, const std::string& bericht, int foBericht) {
            TVoskFoRequest request;
            request.SetFoBerichtID(foBericht);
            return (request.*verwerk)(doc, bericht, Now());
        };
    };
    const auto zsDms = [&](TXmlDocument& doc, const std::string& bericht, int foBericht) {
        TZsDmsRequest request(1);
        request.SetFoBerichtID(foBericht);
        return request.VerwerkAanvraag(doc, bericht, Now());
    };
    // The row the intake stores for a zakLk01, parked under its key.
    const auto bewaar = [&](const std::string& sleutel) {
        db.ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) values (%d, '%s', 0, 'A')",
            {db.GetAnyID("gen_foberichtid"), SQLQuote(sleutel)});
    };

    const std::vector<TOperatie> operaties = {
        {"hospitality", [&](int i) { return HorecaBericht(horeca, i, edocs, broker); },
         voskfo(&TVoskFoRequest::VerwerkHorecaAanvraag)},
        {"event",
         [&](int i) {
             const std::string aanvrager = nr(1, i, 300000000), leider = nr(1, i, 400000000);
             broker.SetPersoon(aanvrager, Persoon(aanvrager, "Vos"));
             broker.SetPersoon(leider, Persoon(leider, "Bakker"));
             std::string b = Vervang(evenement, "EVE.24.06.00021", "EVE.24.06." + nr(1, i, 100000));
             b = Vervang(b, "111222333", aanvrager);
             b = Vervang(b, "444555666", leider);
             return Vervang(b, "<naam>Vosfestival</naam>", "<naam>Vosfestival " + std::to_string(i) + "</naam>");
         },
         voskfo(&TVoskFoRequest::VerwerkEvenementAanvraag)},
        {"managers",
         [&](int i) {
             const std::string nieuw = nr(2, i, 300000000), weg = nr(2, i, 400000000), blijft = nr(2, i, 500000000);
             const int nummer = 1000 + i;
             MaakBeheerdersBedrijf(db, 600000 + 10 * i, nummer, weg, blijft);
             db.CommitRetaining();
             broker.SetPersoon(nieuw, Persoon(nieuw, "Vos"));
             broker.SetPersoon(weg, Persoon(weg, "Oud"));
             std::string b = Vervang(beheerders, "HOR.24.06.00041", "HOR.24.06." + nr(2, i, 100000));
             b = Vervang(b, "<huisnummer>1</huisnummer>", "<huisnummer>" + std::to_string(nummer) + "</huisnummer>");
             b = Vervang(b, "111222333", nieuw);
             return Vervang(b, "777888999", weg);
         },
         voskfo(&TVoskFoRequest::VerwerkWijzigingLeidinggevenden)},
        {"zakLk01 company",
         [&](int i) {
             const std::string sleutel = "ZK-B-" + nr(3, i, 100000);
             bewaar(sleutel);
             std::string b = Vervang(zakBedrijf, "{key}", sleutel);
             b = Vervang(b, "{code}", "DH-LG");
             b = Vervang(b, "123456789", nr(3, i, 100000000));
             b = Vervang(b, "34567890", nr(3, i, 30000000));
             b = Vervang(b, "<BG:huisnummer>7</BG:huisnummer>", "<BG:huisnummer>" + nr(3, i, 1000) + "</BG:huisnummer>");
             b = Vervang(b, "111222333", nr(3, i, 300000000));
             return Vervang(b, "444555666", nr(3, i, 400000000));
         },
         zsDms},
        {"zakLk01 event",
         [&](int i) {
             const std::string sleutel = "ZK-E-" + nr(4, i, 100000);
             bewaar(sleutel);
             std::string b = Vervang(zakEvenement, "{key}", sleutel);
             b = Vervang(b, "123456782", nr(4, i, 300000000));
             return Vervang(b, "Zomerfeest Vondelpark", "Zomerfeest Vondelpark " + std::to_string(i));
         },
         zsDms},
    };

    // PostgreSQL's planner statistics, as the schema tool leaves them and
    // autovacuum keeps them; a schema made here has none.
    db.CommitRetaining();
    if (db.BackendType() == dbtPostgreSQL) db.ExecuteNativeSQL("ANALYZE");

    int foBericht = 0;
    for (const TOperatie& operatie : operaties) {
        std::vector<double> verwerking, draad;
        int geparkeerd = 0;
        for (int i = 0; i < aantal; ++i) {
            const std::string bericht = operatie.Maak(i);
            db.CommitRetaining();
            TXmlDocument doc;
            doc.LoadXmlChecked(bericht);

            const size_t voor = peer.Requests().size();
            const auto t0 = Clock::now();
            const bool klaar = operatie.Verwerk(doc, bericht, ++foBericht);
            db.CommitRetaining();  // the core's done mark
            db.ReleaseKeys();      // and the end of its attempt
            verwerking.push_back(Ms(t0));
            if (!klaar && ++geparkeerd == 1)
                std::printf("%-10s %s parked: %s\n", naam, operatie.Naam,
                            db.GetText("select melding from fofoutreden where fofoutredenid = (select "
                                       "max(fofoutredenid) from fofoutreden)")
                                .c_str());
            const std::vector<TFakeRequest> alle = peer.Requests();
            const std::vector<TFakeRequest> calls(alle.begin() + static_cast<std::ptrdiff_t>(voor), alle.end());

            // The same calls once more, alone: only the wire and the fakes.
            httplib::Client cli("127.0.0.1", peer.Port());
            const auto t1 = Clock::now();
            for (const TFakeRequest& r : calls) {
                httplib::Headers headers;
                for (const auto& [k, v] : r.Headers)
                    if (k != "Content-Length" && k != "Content-Type" && k != "Host") headers.emplace(k, v);
                const std::string pad = r.Query.empty() ? r.Path : r.Path + "?" + r.Query;
                if (r.Method == "GET") cli.Get(pad, headers);
                else cli.Post(pad, headers, r.Body, r.Header("Content-Type"));
            }
            draad.push_back(Ms(t1));
        }
        const double dmed = Median(draad);
        std::printf("%-10s %-16s %d messages (%d parked): %s\n", naam, operatie.Naam, aantal, geparkeerd,
                    MedianP99(verwerking).c_str());
        std::printf("%-10s %-16s   its outside calls alone: median %.1f ms, p99 %.1f ms; processing / calls %.1fx\n",
                    naam, "", dmed, Percentile(draad, 0.99), dmed > 0 ? Median(verwerking) / dmed : 0.0);
    }
    MainDatabase = nullptr;
    db.DisConnect();
    std::filesystem::remove_all(temp);
}

}  // namespace

int main(int argc, char** argv) {
    const TArgs args = ParseArgs(argc, argv, 200);
    TModules modules;
    modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    ForEachBackend(args.Which, [&](const TBackend& backend) { Run(backend, args.Count); });
    modStUFbgKoppeling.reset();
    return 0;
}
