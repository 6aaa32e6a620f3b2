// The real TavroService_ora with fake eDocs, case store and person broker:
// a hospitality application posted over HTTP is processed from end to end
// into subject, company, person, processes, case, fee and documents; a
// second one that fails after the form made its rows is parked and leaves
// none of them; an application of a company with a history touches only
// what it asks for. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>

#include "Data/SessionTestDb.h"
#include "EndToEnd.h"
#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "VoskFoVolgordeTest.h"
#include "VoskFoTest.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"

namespace {

using namespace endtoend;
using testsupport::Fixture;

// On top of the base fixture's database and configuration, adds a legal form, the area settings
// that point the service at three fakes served by one peer, and the data those fakes answer with.
// Each test then starts the program itself.
class EndToEndVoskFo : public TEndToEndTest {
protected:
    void SetUp() override {
        TEndToEndTest::SetUp();
        // After a skip in the base SetUp (no PostgreSQL), the database was never connected, so
        // nothing below may run.
        if (IsSkipped()) return;
        // A legal form described as 'BV'. The first test looks it up by that description to check
        // the company's legal form.
        Db.ExecuteSQLStatement("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
        std::filesystem::create_directories(Dir.Str() + "/temp");
        // "ja" beside "nee" for the two switches gives the front-office service type. The
        // temporary folder ends in "/", and the service's own port setting equals the
        // configuration file's port.
        const std::pair<std::string, std::string> settings[] = {
            {"front_office_koppeling", "ja"},
            {"zsdms_service_aan", "nee"},
            {"tavroservice_temp", Dir.Str() + "/temp/"},
            {"tavroservice_poort", IntToStr(Port)},
            {"tavroservice_adres", "TavroService"},
            {"log_verwijderen_na", "30"},
            {"edocs_server_adres", EDocs.Url()},
            {"edocs_gebruiker", "korm"},
            {"edocs_wachtwoord", "geheim"},
            {"zakenmagazijn_server_adres_base", Zm.BaseUrl()},
            {"gba_use_callgbaservice", "ja"},
            {"gba_callgbaservice_address", Broker.Url()},
        };
        // SetInstelling first deletes any earlier value for area 1, so these values replace the
        // seed's.
        for (const auto& [naam, waarde] : settings) SetInstelling(naam, waarde);
        // Committed, so the service, running as a separate process with its own connection, sees
        // the settings.
        Db.CommitRetaining();
        // The broker knows both applicants: 111222333 is in the fixture, and 444555666 is what the
        // second message swaps in. The first one's street begins with an apostrophe.
        EDocs.AddDocument(voskfotest::Bijlage());
        Broker.SetPersoon("111222333", voskfotest::PersoonRecord("111222333", "Vos", "'s-Gravenweg"));
        Broker.SetPersoon("444555666", voskfotest::PersoonRecord("444555666", "Haas"));
    }

    // One peer shared by the three fakes. Each fake hands out its own address through Url or
    // BaseUrl.
    TFakeHttpPeer Peer;
    TFakeEDocs EDocs{Peer};
    TFakeIntakeZakenmagazijn Zm{Peer};
    TFakeBroker Broker{Peer};
};

TEST_P(EndToEndVoskFo, AStoredHospitalityApplicationIsProcessedFromEndToEnd) {
    const pid_t pid = StartService(Dir.Str(), Ini);
    httplib::Client cli("127.0.0.1", Port);
    cli.set_connection_timeout(2);
    cli.set_read_timeout(30);
    ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
        << "service did not come up";

    // The ASSERT inside the lambda ends only the lambda, not the test. After a missing response
    // the test goes on with the next checks.
    auto post = [&](const std::string& bericht) {
        auto res = cli.Post("/TavroService", bericht, "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("horecaAanvraagResponse"), std::string::npos) << res->body;
    };
    post(Fixture("voskfo/horecaAanvraag.xml"));
    // Count commits the test's own transaction before counting, so rows the service has committed
    // since become visible.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count("select count(*) from fobericht where verwerkt = 1") == 1; },
                                     30000));

    const int subject = Db.GetInteger("select subjectnr from bedrijf where kvknummer = '87654321'");
    ASSERT_GE(subject, 100) << "no company made";
    const std::string s = IntToStr(subject);
    EXPECT_EQ(Db.GetInteger("select stadsdeelnr from subject where subjectid = " + s), 1);
    EXPECT_EQ(Text("select handelsnaam from bedrijf where subjectnr = " + s), "Vos Horeca");
    EXPECT_EQ(Db.GetInteger("select rechtsvormnr from bedrijf where subjectnr = " + s),
              Db.GetInteger("select rechtsvormid from rechtsvorm where beschrijving = 'BV'"));
    // The company is linked to exactly one institution of type 1 in region 'Centrum', the same
    // area the base fixture writes as gebied=.
    EXPECT_EQ(Count("select count(*) from bedrijf b, bedrijf_inst bi, instantie i where bi.bedrijfnr = b.bedrijfid "
                    "and bi.instantienr = i.instantieid and bi.typeinst = 1 and i.regio = 'Centrum' and b.subjectnr = " +
                    s),
              1);
    // The broker's street name comes back with its leading apostrophe intact.
    EXPECT_EQ(Text("select straatnaam from persoon where sofinummer = '111222333'"), "'s-Gravenweg");
    EXPECT_EQ(Count("select count(*) from persoon p, rolpersoon r where p.persoonid = r.persoonnr and r.subjectnr = " +
                    s + " and p.sofinummer = '111222333' and r.rolnr = 4"),
              2);
    // Two processes, one each for product types 1 and 3. Each has an 'aanvraag_via_fo' signal, and
    // each has an end date after its application date.
    EXPECT_EQ(Count("select count(*) from proces p, signal g where g.procesnr = p.procesid and g.code = "
                    "'aanvraag_via_fo' and p.subjectnr = " + s + " and p.produkttypenr in (1, 3)"),
              2);
    EXPECT_EQ(Count("select count(*) from proces where eindtermijn > aanvraagdatum and produkttypenr in (1, 3) and "
                    "subjectnr = " + s),
              2);
    EXPECT_EQ(Count("select count(*) from zaak where zaakinitiatornr = 2 and externezaaksleutel = "
                    "'HOR.24.05.00017' and produkttypenr in (1, 3) and subjectnr = " + s),
              2);
    EXPECT_EQ(Db.GetInteger("select waarde from leges where subjectnr = " + s), 1250);
    EXPECT_EQ(Count("select count(*) from document where externid is not null and subjectnr = " + s), 2);
    // Exactly one case reached the fake case store, under the application's own key.
    ASSERT_EQ(Zm.Zaken().size(), 1u);
    EXPECT_EQ(Zm.Zaken()[0].Identificatie, "HOR.24.05.00017");
    EXPECT_EQ(EDocs.Registraties().size(), 1u);

    // Another company; its cost item maps to no product, so it fails after the form made its rows.
    std::string tweede = Fixture("voskfo/horecaAanvraag.xml");
    // The second message gets a new KvK number, case key, address and person, plus a cost item
    // "XYZ" that maps to no product. So its form still makes rows before the failure.
    for (const auto& [van, naar] : std::vector<std::pair<std::string, std::string>>{
             {"87654321", "11112222"},
             {"HOR.24.05.00017", "HOR.24.05.00018"},
             {"Lange Vosstraat", "Korte Vosstraat"},
             {"<hor:huisnummer>3</hor:huisnummer>", "<hor:huisnummer>2</hor:huisnummer>"},
             {"<hor:toevoeging>B</hor:toevoeging>", "<hor:toevoeging></hor:toevoeging>"},
             {"<hor:kostenPost>EXPL_CAT2</hor:kostenPost>", "<hor:kostenPost>XYZ</hor:kostenPost>"},
             {"111222333", "444555666"}})
        tweede = StringReplace(tweede, van, naar);
    post(tweede);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count("select count(*) from fobericht where verwerkt = 1") == 2; },
                                     30000));
    // The failed message still counts as done above (verwerkt = 1), and is parked with its key.
    EXPECT_EQ(Count("select count(*) from fofoutbericht where externezaaksleutel = 'HOR.24.05.00018'"), 1);
    EXPECT_EQ(Text("select r.melding from fofoutbericht b, fofoutreden r where r.fofoutberichtnr = "
                   "b.fofoutberichtid and b.externezaaksleutel = 'HOR.24.05.00018'"),
              "Fout in VerwerkHorecaAanvraag: VerwerkElementBetaalgegevens voor product , maar nog geen procesid.");
    // None of the rows its form made survive: no company, person, case, subject or process.
    // Subject and process are checked by numbers above the first company's subject.
    EXPECT_EQ(Count("select count(*) from bedrijf where kvknummer = '11112222'"), 0);
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '444555666'"), 0);
    EXPECT_EQ(Count("select count(*) from zaak where externezaaksleutel = 'HOR.24.05.00018'"), 0);
    EXPECT_EQ(Count("select count(*) from subject where subjectid > " + s), 0);
    EXPECT_EQ(Count("select count(*) from proces where subjectnr > " + s), 0);

    auto health = cli.Get("/healthstatus");
    ASSERT_TRUE(health);
    // Health still starts with "OK" after a message that failed.
    EXPECT_EQ(health->body.substr(0, 2), "OK") << health->body;
    EXPECT_EQ(StopAndWait(pid), 0);
}

// The three sequences posted over HTTP: a hospitality application, an event
// application and a change of managers end as their rows; a change of
// managers for a permit the company lacks is parked with nothing of it left.
TEST_P(EndToEndVoskFo, TheThreeSequencesEndAsTheirRowsOrParkedWithout) {
    voskfovolgorde::MaakBeheerdersBedrijf(Db);
    // A second company with only the exploitation permit.
    Db.ExecuteSQLStatement("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, SUBJECTTYPENR, NAAM, DELETED) "
                           "VALUES (1001, 1, 1, 1, 'Bar Molen', 0)");
    Db.ExecuteSQLStatement("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, KVKNUMMER, STRAATNAAM, STRAATNUMMER) "
                           "VALUES (1001, 1001, 'Bar Molen', '44443333', 'Molenweg', 8)");
    Db.ExecuteSQLStatement("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1002, 1001, 3)");
    Db.CommitRetaining();
    Broker.SetPersoon("777888999", voskfotest::PersoonRecord("777888999", "Oud"));

    const pid_t pid = StartService(Dir.Str(), Ini);
    httplib::Client cli("127.0.0.1", Port);
    cli.set_connection_timeout(2);
    cli.set_read_timeout(30);
    ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
        << "service did not come up";
    // Each pair holds the answer element expected and the message. The fourth is the managers
    // message with a new key, and the street and number of the second company.
    const std::pair<const char*, std::string> berichten[] = {
        {"horecaAanvraagResponse", voskfovolgorde::Bericht("horecaVolledig.xml")},
        {"evenementAanvraagResponse", voskfovolgorde::Bericht("evenementAanvraag.xml")},
        {"horecaAanAfmeldenBeheerdersResponse", voskfovolgorde::Bericht("beheerdersMelding.xml")},
        {"horecaAanAfmeldenBeheerdersResponse",
         voskfovolgorde::Bericht("beheerdersMelding.xml", {{"HOR.24.06.00041", "HOR.24.06.00042"},
                                                           {"Lange Vosstraat", "Molenweg"},
                                                           {"<huisnummer>1<", "<huisnummer>8<"}})},
    };
    for (const auto& [antwoord, bericht] : berichten) {
        auto res = cli.Post("/TavroService", bericht, "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find(antwoord), std::string::npos) << res->body;
    }
    // Up to 60 s for all four rows to be done, parked one included.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count("select count(*) from fobericht where verwerkt = 1") == 4; },
                                     60000));

    voskfovolgorde::TUitkomst u(Db);
    voskfovolgorde::ControleerHoreca(u, Db.GetInteger("select subjectnr from bedrijf where kvknummer = '17171717'"));
    voskfovolgorde::ControleerEvenement(
        u, Db.GetInteger("select min(subjectnr) from proces where produkttypenr = 22 and subjectnr >= 100"));
    voskfovolgorde::ControleerBeheerders(u);
    // Exactly one message is parked: the fourth one. Its reason names the description of product
    // type 1, read from the database rather than written out here.
    EXPECT_EQ(u.Kolom("select b.externezaaksleutel || ': ' || r.melding from fofoutbericht b, fofoutreden r where "
                      "r.fofoutberichtnr = b.fofoutberichtid"),
              std::vector<std::string>{"HOR.24.06.00042: Heeft geen bestaande vergunning '" +
                                       Text("select beschrijving from produkttype where produkttypeid = 1") + "'."});
    // Nothing of the parked message stays behind: company 1001 has no processes.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 1001"), 0);

    auto health = cli.Get("/healthstatus");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body.substr(0, 2), "OK") << health->body;
    EXPECT_EQ(StopAndWait(pid), 0);
}

// A café with a history applies to take up public ground (its KvK number,
// at its own address): only its finished process of that product type
// starts again, with a case under the application's key; its rooms,
// terrace, hours, enforcement entry, gaming machine, serving hours and
// manager stay, and its other finished processes are left alone.
TEST_P(EndToEndVoskFo, ACompanyWithHistoryKeepsWhatItDidNotApplyFor) {
    // The company with history is committed before the program starts, so the service's connection
    // sees it.
    voskfovolgorde::MaakBedrijfMetHistorie(Db);
    Db.CommitRetaining();
    const pid_t pid = StartService(Dir.Str(), Ini);
    httplib::Client cli("127.0.0.1", Port);
    cli.set_connection_timeout(2);
    cli.set_read_timeout(30);
    ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(cli.Get("/healthstatus")); }, 30000))
        << "service did not come up";
    auto res = cli.Post("/TavroService", voskfovolgorde::GrondAanvraagVanBedrijf(), "text/xml; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("evenementAanvraagResponse"), std::string::npos) << res->body;
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count("select count(*) from fobericht where verwerkt = 1") == 1; },
                                     30000));

    voskfovolgorde::TUitkomst u(Db);
    // Nothing is parked, so the application went through as a whole.
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 0);
    EXPECT_EQ(voskfovolgorde::ZaakTypes(u, "EVE.24.06.00021"), std::vector<std::string>{"29"});
    EXPECT_EQ(u.Kolom("select distinct subjectnr from zaak where externezaaksleutel = 'EVE.24.06.00021'"),
              std::vector<std::string>{"1100"});
    // In the history's ID range, only one process has a case number other than its own ID, and it
    // has the applied product type.
    EXPECT_EQ(u.Kolom("select produkttypenr from proces where procesid between 1100 and 1201 and zaaknr <> procesid"),
              std::vector<std::string>{"29"});
    // Compared with a fixed expected list, so any change to rooms, terrace, hours or the other
    // details fails here.
    EXPECT_EQ(voskfovolgorde::DetailsVanBedrijf(u), voskfovolgorde::cDetailsOngewijzigd);
    EXPECT_EQ(u.InfoTekst(1100, "Overige vergunningen", "Soort vergunning"), "Innemen openbare grond");
    // No process of the company is left with a locked_by of 0 or more.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 1100 and locked_by >= 0"), 0);

    auto health = cli.Get("/healthstatus");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body.substr(0, 2), "OK") << health->body;
    EXPECT_EQ(StopAndWait(pid), 0);
}

// TestBackendName gives each run its backend's name, and PostgreSQL runs skip in SetUp when it's
// not available.
INSTANTIATE_TEST_SUITE_P(Backends, EndToEndVoskFo, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
