// Person lookup over fake registries: the route by supplier, the person key,
// GBA-V after a not-found, the broker's settings and what is no person.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "CouplingsTest.h"
#include "FakePersonRegistry.h"
#include "dmStUFbgKoppeling.h"
#include "dmStUFbgVSKoppeling.h"
#include "uDbBackend.h"
#include "uKormDatabase.h"
#include "uPersoonXml.h"

using testing::HasSubstr;
using testsupport::Fixture;

namespace {

// A minimal person answer for the broker. The key is put in sofinummer so each case can see which
// key was asked.
std::string Record(const std::string& sleutel) {
    return "<person><uitgbav>false</uitgbav><sofinummer>" + sleutel + "</sofinummer></person>";
}

// All fakes share one HTTP peer and are told apart by path. The settings point the sync StUF-BG
// address, the broker (switched on) and GBA-V at that peer. GBA-V always answers with the fixture
// person.
class StUFbgKoppelingTest : public CouplingDbTest {
protected:
    void SetUp() override {
        CouplingDbTest::SetUp();
        FDb.SetInstelling("gba_server_adres_synchroon", FStUFbg.VraagUrl());
        FDb.SetInstelling("gba_callgbaservice_address", FBroker.Url());
        FDb.SetInstelling("gba_use_callgbaservice", "ja");
        FDb.SetInstelling("gba_server_adres_gba-v", FPeer.Url("/gbav"));
        FDb.SetInstelling("gba_gba-v_soapactie", "vraag");
        FDb.SetInstelling("gemeentepostcode", "1234 AB");
        FPeer.AddAnswer("/gbav", TFakeAnswer::Xml(Fixture("gbav/persoon.xml")));
    }
    // The supplier setting chooses between the direct StUF-BG route and the broker.
    void Leverancier(const std::string& naam) { FDb.SetInstelling("gba_leverancier_brs", naam); }

    TFakeHttpPeer FPeer;
    TFakeStUFbg FStUFbg{FPeer};
    TFakeBroker FBroker{FPeer};
    TmodStUFbgKoppeling FMod;
};

}  // namespace

// Only the exact-case supplier value in the first and fourth cases goes direct. Lowercase, empty
// or another supplier use the broker. Key rule: an 8-digit BSN is padded to 9 digits ("12345678"
// becomes "012345678"), while a 10-digit one is sent unchanged.
TEST_F(StUFbgKoppelingTest, RouteBySupplierAndPersonKey) {
    struct Case {
        const char *leverancier, *bsn, *sleutel;
        bool broker;
    };
    const Case cases[] = {
        {"Centric", "12345678", "012345678", false}, {"centric", "12345678", "012345678", true},
        {"", "12345678", "012345678", true},         {"Centric", "1234567890", "1234567890", false},
        {"PinkRoccade", "1234567890", "1234567890", true},
    };
    for (const Case& c : cases) {
        Leverancier(c.leverancier);
        // Both fakes are primed in every case, so the route shows only in which fake was asked.
        FStUFbg.SetAntwoord(c.sleutel, TFakeAnswer::Xml(Fixture("stufbg/la01_persoon.xml")));
        FBroker.SetPersoon(c.sleutel, Record(c.sleutel));
        // Counts are taken before the call, so each case checks only its own traffic.
        const size_t vragen = FStUFbg.Vragen(), calls = FBroker.Calls().size();
        std::string persoon, error;
        EXPECT_TRUE(FMod.GetPersoon(c.bsn, 1, persoon, error)) << c.leverancier << " " << error;
        EXPECT_EQ(error, "");
        if (c.broker) {
            EXPECT_EQ(persoon, Record(c.sleutel));
            ASSERT_EQ(FBroker.Calls().size(), calls + 1);
            // The broker message is exactly the person request built from the padded key, used as
            // both key arguments.
            EXPECT_EQ(FBroker.Calls().back().Message, MaakPersoonVerzoek(c.sleutel, c.sleutel, ""));
            EXPECT_EQ(static_cast<size_t>(FStUFbg.Vragen()), vragen);
        } else {
            // The direct route turns the StUF-BG fixture into person XML that carries the
            // registry's key as sleutelVerzendend.
            EXPECT_THAT(persoon, HasSubstr("<sleutelVerzendend>7001234</sleutelVerzendend>"));
            EXPECT_THAT(FPeer.LastRequest("/stufbg/synchroon").Body,
                        HasSubstr(std::string("<bsn-nummer>") + c.sleutel + "</bsn-nummer>"));
            EXPECT_EQ(FBroker.Calls().size(), calls);
        }
    }
}

TEST_F(StUFbgKoppelingTest, BrokerQuestionAsSent) {
    // Restarting the sequence makes the reference numbers predictable: the postal code without its
    // space, followed by the next sequence value.
    FDb.Exec("ALTER SEQUENCE GEN_STUFBGID RESTART START WITH 7");
    FBroker.SetPersoon("012345678", Record("012345678"));
    std::string persoon, error;
    ASSERT_TRUE(FMod.GetPersoon("12345678", 1, persoon, error)) << error;
    // The namespace host replaces the default host in both the namespace and the SOAP action. Its
    // trailing slash is not doubled before "SOAP/".
    FDb.SetInstelling("broker_namespace_host", "https://broker.example.nl/");
    ASSERT_TRUE(FMod.GetPersoon("12345678", 1, persoon, error)) << error;

    const auto calls = FBroker.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].MessageName, "GetInformationMessage");
    EXPECT_EQ(calls[0].Namespace, "http://www.qvsoftware.nl/SOAP/DariDuz/DariDuz");
    EXPECT_EQ(calls[0].SoapAction, "http://www.qvsoftware.nl/SOAP/DariDuz/GetInformation");
    EXPECT_EQ(calls[0].Action, "");
    // First call: "1234AB" followed by sequence value 7 gives 1234AB7. The second call draws 8.
    EXPECT_THAT(calls[0].Settings, HasSubstr("<refnumber>1234AB7</refnumber>"));
    EXPECT_EQ(calls[1].Namespace, "https://broker.example.nl/SOAP/DariDuz/DariDuz");
    EXPECT_EQ(calls[1].SoapAction, "https://broker.example.nl/SOAP/DariDuz/GetInformation");
    EXPECT_THAT(calls[1].Settings, HasSubstr("<refnumber>1234AB8</refnumber>"));
    EXPECT_TRUE(FLog.Has("Gebruik DariDuzService."));
    EXPECT_TRUE(FLog.Has("Antwoord: " + Record("012345678")));
}

// Every broker setting is filled, to check the full settings XML and its element order.
TEST_F(StUFbgKoppelingTest, BrokerSettings) {
    FDb.Exec("ALTER SEQUENCE GEN_STUFBGID RESTART START WITH 42");
    const std::pair<const char*, const char*> settings[] = {
        {"gba_server_adres_synchroon", "https://brs/sync"},
        {"gba_server_adres_asynchroon", "https://brs/async"},
        {"gba_zender_administratie", "Vergunningen"},
        {"gba_zender_applicatie", "KORM & co"},
        {"gba_zender_organisatie", "Gemeente"},
        {"gba_zender_gebruiker", "korm"},
        {"gba_ontvanger_administratie", "BRP"},
        {"gba_ontvanger_applicatie", "BRS"},
        {"gba_ontvanger_applicatie_asynchroon", "BRS-async"},
        {"gba_ontvanger_organisatie", "Gemeente"},
        {"gba_ontvanger_gebruiker", "brs"},
        {"log_directory", "C:\\korm\\log"},
        {"tavroservice_temp", "/var/log/korm"},
        {"gba_versie_soap", "1.1"},
        {"gba_versie_stufbg", "2.04"},
        {"gba_gebruikt_ssl", "ja"},
        {"gba_leverancier_brs", "GetronicsPinkRoccade"},
        {"gba_vingerafdruk_certificaat_korm", "AB:CD"},
    };
    for (const auto& [naam, waarde] : settings) FDb.SetInstelling(naam, waarde);
    // Worked values: "asynchroon" picks the async server address and the async receiving
    // application. "&" is escaped. "C:\korm\log" gains a backslash, the separator it is written
    // with. The sequence at 42 gives 1234AB42. Version 2.04 is sent as 0204.
    EXPECT_EQ(FMod.MaakGbaSettings("asynchroon", 1),
              "<settings><serveraddress>https://brs/async</serveraddress><sendingadministration>Vergunningen"
              "</sendingadministration><sendingapplication>KORM &amp; co</sendingapplication><sendingorganisation>"
              "Gemeente</sendingorganisation><sendinguser>korm</sendinguser><receivingadministration>BRP"
              "</receivingadministration><receivingapplication>BRS-async</receivingapplication>"
              "<receivingorganisation>Gemeente</receivingorganisation><receivinguser>brs</receivinguser><dolog>true"
              "</dolog><logpath>C:\\korm\\log\\</logpath><refnumber>1234AB42</refnumber><soapversion>1.1</soapversion>"
              "<stufbgversion>0204</stufbgversion><usessl>ja</usessl><leverancier>GetronicsPinkRoccade</leverancier>"
              "<certificateThumbprint>AB:CD</certificateThumbprint></settings>");
    const std::string synchroon = FMod.MaakGbaSettings("synchroon", 1);
    EXPECT_THAT(synchroon, HasSubstr("<serveraddress>https://brs/sync</serveraddress>"));
    EXPECT_THAT(synchroon, HasSubstr("<receivingapplication>BRS</receivingapplication>"));
    // A kind other than synchroon or asynchroon gives an empty server address.
    EXPECT_THAT(FMod.MaakGbaSettings("anders", 1), HasSubstr("<serveraddress></serveraddress>"));
    // In the service its own log folder, with the separator it is written with.
    FMod.SetServiceMode(true);
    EXPECT_THAT(FMod.MaakGbaSettings("synchroon", 1), HasSubstr("<logpath>/var/log/korm/</logpath>"));
    FDb.SetInstelling("tavroservice_temp", "");
    EXPECT_THAT(FMod.MaakGbaSettings("synchroon", 1), HasSubstr("<logpath>c:\\</logpath>"));
}

// The StUF-BG fake has no answer for the key, so the direct route sees a not-found. What follows
// depends on the GBA-V switch and on the key's stufbgpersoon row. A confirmed subscription refuses
// GBA-V with an error. An unconfirmed one or no row asks GBA-V once.
TEST_F(StUFbgKoppelingTest, NotFoundThenGbaV) {
    struct Case {
        const char* naam;
        const char* gbav;
        const char* abonnement;  // insert of the key's row, or ''
        bool result;
        std::string persoon, error;
        int gbavVragen;
    };
    const Case cases[] = {
        {"GBA-V off", "nee", "", true, "<person/>", "", 0},
        {"confirmed subscription", "ja", "1", false, "",
         "Persoon moet uit GBA-V opgehaald worden, maar heeft al een afnemerindicatie.", 0},
        {"unconfirmed subscription", "ja", "0", true, "<uitgbav>true</uitgbav>", "", 1},
        {"no subscription", "ja", "", true, "<uitgbav>true</uitgbav><anummer>9876543210</anummer>", "", 1},
    };
    Leverancier("Centric");
    for (const Case& c : cases) {
        // The table is emptied for each case, so no row from an earlier case affects the outcome.
        FDb.Exec("delete from stufbgpersoon");
        if (*c.abonnement)
            FDb.Exec(std::string("insert into stufbgpersoon (sleutelkorm, sleutelgba, abonnementbevestigd) values "
                                 "('012345678', '7001234', ") +
                     c.abonnement + ")");
        FDb.SetInstelling("gba_koppeling_gba-v", c.gbav);
        // The GBA-V count is taken before the call, so gbavVragen is the number of questions this
        // case adds.
        const int vragen = FPeer.Count("/gbav");
        std::string persoon, error;
        EXPECT_EQ(FMod.GetPersoon("12345678", 1, persoon, error), c.result) << c.naam;
        EXPECT_EQ(error, c.error) << c.naam;
        if (!c.persoon.empty()) {
            EXPECT_THAT(persoon, HasSubstr(c.persoon)) << c.naam;
        }
        EXPECT_EQ(FPeer.Count("/gbav"), vragen + c.gbavVragen) << c.naam;
    }
    // GBA-V is searched with the padded key.
    EXPECT_THAT(FPeer.LastRequest("/gbav").Body, HasSubstr("<zoekwaarde>012345678</zoekwaarde>"));

    // The broker's not-found, however it is spelled, leads to GBA-V as well.
    Leverancier("");
    FDb.Exec("delete from stufbgpersoon");
    // An empty person with a space in its tag counts as not-found just like "<person/>", so the
    // broker route also falls through to GBA-V.
    FBroker.SetPersoon("012345678", "<person ></person>");
    std::string persoon, error;
    EXPECT_TRUE(FMod.GetPersoon("12345678", 1, persoon, error)) << error;
    EXPECT_THAT(persoon, HasSubstr("<uitgbav>true</uitgbav>"));
}

// A reply that is not a person element is quoted in the error. The quote is cut to 200 characters:
// "<person>" is 8 characters, which leaves 192 of the 300 x's.
TEST_F(StUFbgKoppelingTest, RepliesThatAreNoPerson) {
    const std::pair<std::string, std::string> cases[] = {
        {"Fout: geen verbinding", "Fout: geen verbinding"},
        {"<persoon/>", "<persoon/>"},
        {"<person>" + std::string(300, 'x'), "<person>" + std::string(192, 'x')},
    };
    for (const auto& [antwoord, geciteerd] : cases) {
        FBroker.SetPersoon("012345678", antwoord);
        std::string persoon, error;
        EXPECT_FALSE(FMod.GetPersoon("12345678", 1, persoon, error));
        EXPECT_EQ(error, "De GBA koppeling geeft een foutmelding: 'Antwoord is geen persoon: " + geciteerd + "'");
    }
    // An empty broker answer quotes nothing after the colon.
    FBroker.SetLeegAntwoord();
    std::string persoon, error;
    EXPECT_FALSE(FMod.GetPersoon("12345678", 1, persoon, error));
    EXPECT_EQ(error, "De GBA koppeling geeft een foutmelding: 'Antwoord is geen persoon: '");

    // A StUF-BG answer without PRS and body is the registry's error.
    Leverancier("Centric");
    // A SOAP envelope whose Body is empty gives "Antwoord bevat geen body.", which is also logged
    // after "Foutmelding: ".
    FStUFbg.SetAntwoord("012345678", TFakeAnswer::Xml("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
                                                      "envelope/\"><soap:Body/></soap:Envelope>"));
    EXPECT_FALSE(FMod.GetPersoon("12345678", 1, persoon, error));
    EXPECT_EQ(error, "De GBA koppeling geeft een foutmelding: 'Antwoord bevat geen body.'");
    EXPECT_TRUE(FLog.Has("Foutmelding: " + error));
}

// A broker fault is raised as an Exception with its own text instead of being returned in error.
TEST_F(StUFbgKoppelingTest, BrokerFailuresRaise) {
    FBroker.SetFout("BRS niet bereikbaar");
    std::string persoon, error;
    try {
        FMod.GetPersoon("12345678", 1, persoon, error);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "BRS niet bereikbaar");
    }

    // Without the broker service nothing is sent.
    FDb.SetInstelling("gba_use_callgbaservice", "");
    const size_t calls = FBroker.Calls().size();
    const char* melding = "De StUFbgVSClient wordt niet meer ondersteund. Gebruik de DariDuzService.";
    try {
        FMod.GetPersoon("12345678", 1, persoon, error);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), melding);
    }
    TmodStUFbgVSKoppeling broker;
    try {
        broker.UpdatePersonRegistration(1, "<person/>", "<settings/>", "Add");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), melding);
    }
    // Neither raising call reached the broker.
    EXPECT_EQ(FBroker.Calls().size(), calls);
}

// A question's reference number is drawn in a step of its own: no write
// transaction is open while the question is out, so the intake stores and
// commits meanwhile. And a number is never given again: not after the
// attempt that asked is rolled back (parked), nor when it was drawn inside
// a write transaction that is rolled back.
TEST_F(StUFbgKoppelingTest, AReferenceNumberStaysGivenAndNoWriteWaitsOnTheQuestion) {
    FDb.Exec("ALTER SEQUENCE GEN_STUFBGID RESTART START WITH 7");
    // A second connection, "intake", opens the same database file, the way an intake process would
    // alongside this one.
    const std::string file = MainDatabase->Backend.FileName;
    TKormDatabase intake;
    intake.DatabaseName = "intake";
    intake.Backend = MainDatabase->Backend;
    intake.Connect();
    std::vector<bool> vrij;  // per question: no write transaction open while it was out
    // The broker question is intercepted on "/vraag". The handler notes whether the writer gate is
    // free. If it is, it stores and commits a row through intake. It then forwards the body to the
    // broker's "/dariduz" path on the same peer and relays the answer, or answers 502 when
    // forwarding fails.
    FPeer.SetHandler("/vraag", [&](const TFakeRequest& r) {
        vrij.push_back(!SqliteWriterGateTaken(file));
        if (vrij.back()) {
            intake.ExecuteSQLStatementFmt("insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) "
                                          "values (%d, 'TIJDENS', 0, 'A')",
                                          {intake.GetAnyID("gen_foberichtid")});
            intake.CommitRetaining();
        }
        httplib::Client broker("127.0.0.1", FPeer.Port());
        auto res = broker.Post("/dariduz", {{"SOAPAction", r.Header("SOAPAction")}}, r.Body, r.Header("Content-Type"));
        return res ? TFakeAnswer::Xml(res->body, res->status) : TFakeAnswer{502, {}, ""};
    });
    // The broker address is pointed at the intercepting path instead of the broker itself.
    FDb.SetInstelling("gba_callgbaservice_address", FPeer.Url("/vraag"));
    FBroker.SetPersoon("012345678", Record("012345678"));
    std::string persoon, error;
    for (int poging = 0; poging < 2; ++poging) {
        ASSERT_TRUE(FMod.GetPersoon("12345678", 1, persoon, error)) << error;
        // The attempt writes after its question and is parked.
        MainDatabase->ExecuteSQLStatement("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (5000, 1, 'Vos')");
        // The attempt's write is rolled back, which also rolls back anything drawn inside its
        // transaction.
        MainDatabase->RollbackRetaining();
    }
    const auto calls = FBroker.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].Settings, HasSubstr("<refnumber>1234AB7</refnumber>"));
    EXPECT_THAT(calls[1].Settings, HasSubstr("<refnumber>1234AB8</refnumber>"));
    // Both questions went out with no write transaction open, and both intake rows were committed
    // meanwhile.
    EXPECT_EQ(vrij, (std::vector<bool>{true, true}));
    EXPECT_EQ(intake.CountRecord("select count(*) from fobericht where externezaaksleutel = 'TIJDENS'"), 2);

    MainDatabase->ExecuteSQLStatement("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (5000, 1, 'Vos')");
    // Attempts drew 7 and 8 and were rolled back, yet the next draw inside a write transaction
    // gives 9. After that rollback, intake gets 10 and the main connection gets 11, so no number
    // is handed out twice.
    EXPECT_EQ(MainDatabase->GetAnyID("GEN_STUFBGID"), 9);
    MainDatabase->RollbackRetaining();
    EXPECT_EQ(intake.GetAnyID("GEN_STUFBGID"), 10);  // another connection, as after a restart
    EXPECT_EQ(MainDatabase->GetAnyID("GEN_STUFBGID"), 11);
}
