// The real TavroService_ora in ZS-DMS mode, its outside ZS-DMS the supplier
// Orlenvale on a fake peer: each zakLk01 posted over HTTP as a case system
// sends it is registered outside and becomes subject, persons, premises,
// opening hours, process, case and event rows; one that fails is parked and
// leaves no subject. On SQLite and on PostgreSQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>

#include "EndToEnd.h"
#include "FakeHttpPeer.h"
#include "FakeZsDms.h"

namespace {

using namespace endtoend;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const cSoapAction = "http://www.egem.nl/StUF/sector/zkn/0310/creeerZaak_Lk01";

// A fixture of tests/fixtures/zsdms with its texts replaced; every text
// must be there, so a changed fixture fails here rather than silently.
std::string Bericht(const std::string& Naam, const std::vector<std::pair<std::string, std::string>>& Vervang) {
    std::string xml = testsupport::Fixture("zsdms/" + Naam);
    for (const auto& [van, naar] : Vervang) {
        EXPECT_NE(xml.find(van), std::string::npos) << Naam << " lacks " << van;
        xml = StringReplace(xml, van, naar);
    }
    return xml;
}

// The company message as an exploitation application: its opening hours
// are then read from the ex. elements, in both time notations.
std::string Bedrijf(const std::string& Key, const std::string& Code) {
    return Bericht("zakLk01_bedrijf.xml",
                   {{"{key}", Key},
                    {"{code}", Code},
                    {">DH-OD<", ">EX-OD<"},
                    {"|DH-OD|", "|EX-OD|"},
                    {"dh.redenAanvraag", "ex.redenAanvraag"},
                    {"<ZKN:extraElement naam=\"dh.openingstijden.maandag.van1\">17:30</ZKN:extraElement>",
                     "<ZKN:extraElement naam=\"ex.openingstijden.maandag.van1\">17:30</ZKN:extraElement>"
                     "<ZKN:extraElement naam=\"ex.openingstijden.vrijdag.van1\">17.30</ZKN:extraElement>"
                     "<ZKN:extraElement naam=\"ex.openingstijden.vrijdag.tot1\">02.00</ZKN:extraElement>"},
                    {"dh.openingstijden.maandag.tot1", "ex.openingstijden.maandag.tot1"}});
}

class EndToEndZsDms : public TEndToEndTest {
protected:
    void SetUp() override {
        TEndToEndTest::SetUp();
        if (IsSkipped()) return;
        // The outside case types of the messages: an exploitation permit on a
        // non-start edge (so the subject's notice is the edge's message) and
        // an event permit.
        Db.ExecuteSQLStatement(
            "INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, PROCESTYPENR, CODE, DLMESSAGE, "
            "COPYPROC) VALUES (1000, 66, 67, 3, 'edge_ex1_2', 'Beoordeling exploitatie', 0)");
        Db.ExecuteSQLStatement(
            "INSERT INTO ZAAKTYPE (ZAAKTYPEID, ZAAKTYPE, BESCHRIJVING, EDGECODE, SECOND_EDGE) "
            "VALUES (1000, 'EX-OD', 'Exploitatievergunning', 'edge_ex1_0', 'edge_ex1_2')");
        Db.ExecuteSQLStatement(
            "INSERT INTO ZAAKTYPE (ZAAKTYPEID, ZAAKTYPE, BESCHRIJVING, EDGECODE, SECOND_EDGE) "
            "VALUES (1001, 'EV-VG', 'Evenementvergunning', 'edge_ev1_1', 'edge_ev1_1')");
        std::filesystem::create_directories(Temp());
        const std::pair<std::string, std::string> settings[] = {
            {"front_office_koppeling", "nee"},
            {"zsdms_service_aan", "ja"},
            {"zsdms_service_temp", Temp()},
            {"zsdms_service_poort", IntToStr(Port)},
            {"zsdms_service_adres", "ZsDmsService"},
            {"zsdms_ontvanger_organisatie", "0363"},
            {"zsdms_ontvanger_applicatie", "KORM"},
            {"zsdms_zender_organisatie", "0363"},
            {"zsdms_zender_applicatie", "ZSDMS"},
            {"log_verwijderen_na", "30"},
            // The fake's supplier, Orlenvale, registers every message it
            // sends in the service, without the switch of the other suppliers.
            {"zsdms_externe_service_aan", "nee"},
            {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
            {"gba_service_aan", "nee"},
            {"verlenging_behandeltijd", "2"},
            {"verlenging_behandeltijdparacom", "6"},
        };
        for (const auto& [naam, waarde] : ZsDms.Instellingen()) SetInstelling(naam, waarde);
        for (const auto& [naam, waarde] : settings) SetInstelling(naam, waarde);
        Db.CommitRetaining();
    }

    void TearDown() override {
        if (Pid > 0) {  // a test that stopped early leaves no service behind
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        TEndToEndTest::TearDown();
        EXPECT_THAT(ZsDms.Fouten(), IsEmpty());
    }

    std::string Temp() const { return Dir.Str() + "/temp/"; }
    // The saved messages left in the service's folder (its logs are there too).
    std::vector<std::string> Bestanden() const {
        std::vector<std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(Temp()))
            if (e.path().extension() != ".log") r.push_back(e.path().filename().string());
        return r;
    }

    // Starts the service and waits until it answers.
    void Start() {
        Pid = StartService(Dir.Str(), Ini);
        Cli = std::make_unique<httplib::Client>("127.0.0.1", Port);
        Cli->set_connection_timeout(2);
        Cli->set_read_timeout(30);
        ASSERT_TRUE(testsupport::WaitFor([&] { return static_cast<bool>(Cli->Get("/healthstatus")); }, 30000))
            << "service did not come up";
    }
    void Stop() {
        auto health = Cli->Get("/healthstatus");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->body.substr(0, 2), "OK") << health->body;
        EXPECT_EQ(StopAndWait(Pid), 0);
        Pid = -1;
    }

    // Posts the message as a case system does and waits until it is done.
    void Verwerk(const std::string& Bericht) {
        const int klaar = Count("select count(*) from fobericht where verwerkt = 1") + 1;
        auto res = Cli->Post("/ZsDmsService", {{"SOAPAction", std::string("\"") + cSoapAction + "\""}}, Bericht,
                             "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("Bv03Bericht"), std::string::npos) << res->body;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return Count("select count(*) from fobericht where verwerkt = 1") == klaar; }, 30000));
    }

    // The rows of a query, each its fields joined by "|", in the order of the query.
    std::vector<std::string> Rijen(const std::string& sql) {
        Db.CommitRetaining();
        std::vector<std::string> r;
        auto q = Db.OpenQuery(sql);
        for (; !q->Eof(); q->Next()) {
            std::string rij;
            for (int i = 0; i < q->FieldCount(); ++i) rij += (i ? "|" : "") + q->Fields(i).AsString();
            r.push_back(rij);
        }
        return r;
    }
    std::vector<std::string> Redenen() { return Rijen("select melding from fofoutreden order by fofoutredenid"); }

    pid_t Pid = -1;
    std::unique_ptr<httplib::Client> Cli;
    TFakeHttpPeer Peer;
    TFakeZsDms ZsDms{Peer};
};

TEST_P(EndToEndZsDms, CompanyMessageBecomesSubjectPremisesProcessAndCase) {
    Start();
    const std::string bericht = Bedrijf("ZK-2027-0101", "DH-LG");
    Verwerk(bericht);
    EXPECT_THAT(Redenen(), IsEmpty());

    const int bedrijf = Db.GetIntegerFmt("select bedrijfid from bedrijf where kvknummer = '34567890'", {}, -1);
    ASSERT_GT(bedrijf, 0) << "no company made";
    const int subject = Db.GetIntegerFmt("select subjectnr from bedrijf where bedrijfid = %d", {bedrijf}, -1);
    const std::string s = IntToStr(subject), b = IntToStr(bedrijf);
    EXPECT_EQ(Count("select count(*) from bedrijf where bedrijfid = " + b +
                    " and naam = 'Kerkcafé' and handelsnaam = 'Kerkcafé & Zn B.V.' and straatnaam = 'Kerkstraat' "
                    "and straatnummer = 7 and straatletter = 'b' and postcode = '1017GB' and plaats = 'Amsterdam' "
                    "and telefoonnummer = '020-1234567' and emailadres = 'p.visser@example.org' and "
                    "ondernemingsvormnr = 1"),
              1);
    // A new kind, and the subject's values before the message are its new ones.
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving = 'Grand café'"), 1);
    EXPECT_EQ(Count("select count(*) from subject, subjectsoort where subjectid = " + s +
                    " and naam = 'Kerkcafé' and plaats = 'Amsterdam' and subjectsoort = 'Grand café' and "
                    "subjectsoortnr = subjectsoortid and beschrijving = subjectsoort and org_naam = naam and "
                    "org_telefoon = telefoonnummer and org_contactpersoon = contactpersoon and "
                    "org_subjectsoortnr = subjectsoortnr and org_subjectsoort = subjectsoort"),
              1);
    // The finish step's notice replaces the one the request wrote.
    EXPECT_EQ(Text("select melding from subject where subjectid = " + s), "Beoordeling exploitatie");

    // The initiator (0), the company (10) and the manager (5), for the one product.
    EXPECT_THAT(Rijen("select p.sofinummer, p.isrechtspersoon, r.rolnr, r.produkttypenr from persoon p, rolpersoon r "
                      "where r.persoonnr = p.persoonid and r.subjectnr = " +
                      s + " order by r.rolnr"),
                ElementsAre("111222333|0|0|3", "444555666|0|5|3", "|1|10|3"));
    EXPECT_EQ(Count("select count(*) from persoon where isrechtspersoon = 1 and naam like 'Kerkcaf%'"), 1);

    // Areas in hundredths of a square metre, numbered per kind.
    EXPECT_THAT(Rijen("select nummer, oppervlakte, beschrijving from lokaliteit where bedrijfnr = " + b),
                ElementsAre("1|8500|Gelagkamer"));
    EXPECT_THAT(Rijen("select nummer, oppervlakte, beschrijving from terras where bedrijfnr = " + b),
                ElementsAre("1|2000|Voorterras"));
    // "17:30" and "17.30" both half past five; the days without hours get no row.
    {
        Db.CommitRetaining();
        std::vector<std::string> tijden;
        auto q = Db.OpenQuery("select dag, van1, tot1 from bedrijfoptijden where bedrijfnr = " + b + " order by dag");
        for (; !q->Eof(); q->Next())
            tijden.push_back(q->Fields(0).AsString() + " " + FormatDateTime("hh:nn", q->Fields(1).AsDateTime()) + "-" +
                             FormatDateTime("hh:nn", q->Fields(2).AsDateTime()));
        EXPECT_THAT(tijden, ElementsAre("2 17:30-23:00", "6 17:30-02:00"));
    }

    // One process and one case from the case system, with its notice signal.
    const int proces =
        Db.GetIntegerFmt("select procesid from proces where produkttypenr = 3 and subjectnr = %d", {subject}, -1);
    ASSERT_GT(proces, 0);
    EXPECT_EQ(Count("select count(*) from zaak where subjectnr = " + s), 1);
    EXPECT_EQ(Count(Format("select count(*) from zaak where procesnr = %d and subjectnr = %d and produkttypenr = 3 and "
                           "zaakinitiatornr = 3 and zaaktype = 'EX-OD' and registratienummer = 'ZK-2027-0101' and "
                           "externezaaksleutel = 'ZK-2027-0101'",
                           proces, subject)),
              1);
    EXPECT_EQ(Count(Format("select count(*) from proces p, zaak z where p.procesid = %d and p.zaaknr = z.zaakid and "
                           "p.redenaanvraag = 'Nieuwe exploitant' and p.eindtermijn > p.aanvraagdatum",
                           proces)),
              1);
    EXPECT_THAT(Rijen(Format("select code from signal where procesnr = %d", proces)), ElementsAre("bedrijf"));

    // Registered outside under its key with the stored message; the saved file is gone.
    const auto documenten = ZsDms.Documenten();
    ASSERT_EQ(documenten.size(), 1u);
    EXPECT_EQ(documenten[0].ZaakIdentificatie, "ZK-2027-0101");
    // The stored message in the envelope the message service puts around it.
    EXPECT_EQ(documenten[0].Inhoud,
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
              "<SOAP-ENV:Header/><SOAP-ENV:Body>" +
                  Text("select bericht from fobericht") + "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_THAT(ZsDms.Operaties(), ElementsAre("genereerDocumentIdentificatie_Di02", "voegZaakdocumentToe_Lk01"));
    EXPECT_THAT(Bestanden(), IsEmpty());
    EXPECT_EQ(Count("select count(*) from fobericht where verwerkt = 1"), 1);
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 0);
    Stop();
}

TEST_P(EndToEndZsDms, EventMessageBecomesSubPersonCaseAndEvent) {
    Start();
    Verwerk(Bericht("zakLk01_evenement.xml", {{"{key}", "ZK-2027-0202"}}));
    EXPECT_THAT(Redenen(), IsEmpty());

    const int subject = Db.GetIntegerFmt("select subjectnr from subpersoon where bsnummer = '123456782'", {}, -1);
    ASSERT_GT(subject, 0) << "no sub-person made";
    const std::string s = IntToStr(subject);
    EXPECT_EQ(Count("select count(*) from subpersoon where bsnummer = '123456782'"), 1);
    EXPECT_EQ(Count("select count(*) from subject where subjecttypenr = 5 and subjectid = " + s), 1);
    const int zaak = Db.GetIntegerFmt(
        "select zaakid from zaak where produkttypenr = 22 and zaakinitiatornr = 3 and "
        "zaaktype = 'EV-VG' and externezaaksleutel = 'ZK-2027-0202' and subjectnr = %d",
        {subject}, -1);
    ASSERT_GT(zaak, 0);
    const std::string z = IntToStr(zaak);
    EXPECT_THAT(Rijen("select p.stapbeschrijving, g.code from proces p, signal g where g.procesnr = "
                      "p.procesid and p.zaaknr = " +
                      z),
                ElementsAre("Zomerfeest Vondelpark|persoon"));

    // The period runs from the build-up day to the take-down day.
    EXPECT_THAT(Rijen("select naam, beschrijvingperiode, beschrijvinglocatie, evenementtypenr from hoofdevent "
                      "where zaaknr = " +
                      z + " and subjectnr = " + s),
                ElementsAre("Zomerfeest Vondelpark|09-07-2027 t/m 12-07-2027|Vondelpark, grasveld bij het "
                            "openluchttheater|2"));
    const std::string data = Text("select data from hoofdevent where zaaknr = " + z);
    const std::string bouwdata = Text("select bouwdata from hoofdevent where zaaknr = " + z);
    auto graph = [](int iteratie, const char* naam) {
        return Format("<graph iteration=\"%d\" name=\"%s\" tuplestatus=\"new\" visibility=\"visible\">", iteratie,
                      naam);
    };
    EXPECT_EQ(data,
              "<dataset name=\"\">" + graph(0, "io_data") +
                  "<node name=\"export\"><data name=\"datum\">10-07-2027</data><data name=\"opening\">12:00</data>"
                  "<data name=\"sluiting\">23:00</data><data name=\"tm\">10-07-2027</data>"
                  "<data name=\"van\">10-07-2027</data></node></graph>" +
                  graph(1, "io_data") +
                  "<node name=\"export\"><data name=\"datum\">11-07-2027</data><data name=\"opening\">12:00</data>"
                  "<data name=\"sluiting\">22:00</data><data name=\"tm\">11-07-2027</data>"
                  "<data name=\"van\">11-07-2027</data></node></graph></dataset>");
    EXPECT_EQ(bouwdata,
              "<dataset name=\"\">" + graph(0, "io_bouwdata") +
                  "<node name=\"export\"><data name=\"datum\">09-07-2027</data><data name=\"opening\">08:00</data>"
                  "<data name=\"sluiting\">20:00</data><data name=\"tm\">09-07-2027</data>"
                  "<data name=\"van\">09-07-2027</data><data name=\"bouw\">op</data>"
                  "<data name=\"beschrijving\"></data></node></graph>" +
                  graph(1, "io_bouwdata") +
                  "<node name=\"export\"><data name=\"datum\">12-07-2027</data><data name=\"opening\">09:00</data>"
                  "<data name=\"sluiting\">18:00</data><data name=\"tm\">12-07-2027</data>"
                  "<data name=\"van\">12-07-2027</data><data name=\"bouw\">af</data>"
                  "<data name=\"beschrijving\"></data></node></graph></dataset>");

    const auto documenten = ZsDms.Documenten();
    ASSERT_EQ(documenten.size(), 1u);
    EXPECT_EQ(documenten[0].ZaakIdentificatie, "ZK-2027-0202");
    EXPECT_THAT(Bestanden(), IsEmpty());
    Stop();
}

TEST_P(EndToEndZsDms, UnknownPartyCodeParksTheMessageWithoutSubject) {
    const int subjecten = Count("select count(*) from subject");
    Start();
    Verwerk(Bedrijf("ZK-2027-0303", "XY"));

    // The outside registration stays; the parked message names its document.
    const auto documenten = ZsDms.Documenten();
    ASSERT_EQ(documenten.size(), 1u);
    EXPECT_THAT(Rijen("select externezaaksleutel, soapexterndocnr from fofoutbericht"),
                ElementsAre("ZK-2027-0303|" + documenten[0].Identificatie));
    EXPECT_THAT(Redenen(), ElementsAre("Fout in VerwerkHorecaAanvraag: Onbekende code (XY) gevonden bij overig "
                                       "betrokkene."));
    EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    EXPECT_EQ(Count("select count(*) from bedrijf where kvknummer = '34567890'"), 0);
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer in ('111222333', '444555666')"), 0);
    EXPECT_EQ(Count("select count(*) from zaak where externezaaksleutel = 'ZK-2027-0303'"), 0);
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving = 'Grand café'"), 0);
    EXPECT_THAT(Bestanden(), IsEmpty());
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, EndToEndZsDms, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
