// The StUF-BG client against a fake registry: the question as sent, the
// person record from La01 answers, the notices and how their answers end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CouplingsTest.h"
#include "FakePersonRegistry.h"
#include "qvlib.h"
#include "uGbaClient.h"

using testing::HasSubstr;
using testsupport::Fixture;

namespace {

// Gives the date as the day number the person record writes, e.g. 1980-01-01 gives 29221, as the
// RegistryDates cases show.
std::string Dag(int y, int m, int d) { return std::to_string(static_cast<int>(EncodeDate(y, m, d))); }

// The fixtures hold LF line ends, while the client sends CRLF; converting them makes a
// byte-for-byte compare possible.
std::string MetCrLf(const std::string& Tekst) { return StrReplaceAll(Tekst, "\n", "\r\n"); }

// The entity lines of a notice: what lies between its body's tags.
std::string Entiteit(const std::string& Bericht) {
    // 14 is the length of "      <body>\r\n": six spaces, the six characters of the tag and CRLF.
    // The result stops at the indentation of the closing tag.
    const size_t begin = Bericht.find("      <body>\r\n") + 14;
    return Bericht.substr(begin, Bericht.find("      </body>") - begin);
}

// Points the synchronous and asynchronous StUF-BG addresses at the fake registry, which answers on
// the shared peer, and sets the municipality postcode the client reads.
class GbaClientTest : public CouplingDbTest {
protected:
    void SetUp() override {
        CouplingDbTest::SetUp();
        FDb.SetInstelling("gba_server_adres_synchroon", FStUFbg.VraagUrl());
        FDb.SetInstelling("gba_server_adres_asynchroon", FStUFbg.KennisgevingUrl());
        FDb.SetInstelling("gemeentepostcode", "1234 AB");
    }
    TFakeHttpPeer FPeer;
    // Declared after FPeer, so FPeer is constructed first and exists when the fake registry is
    // built on it.
    TFakeStUFbg FStUFbg{FPeer};
};

}  // namespace

// Every sender and receiver setting is filled, including an ampersand, so the whole question can
// be compared with the stored fixture.
TEST_F(GbaClientTest, QuestionAsSent) {
    FDb.SetInstelling("gba_zender_organisatie", "Gemeente & Co");
    FDb.SetInstelling("gba_zender_applicatie", "KORM");
    FDb.SetInstelling("gba_zender_administratie", "Vergunningen");
    FDb.SetInstelling("gba_zender_gebruiker", "korm");
    FDb.SetInstelling("gba_ontvanger_organisatie", "Gemeente");
    FDb.SetInstelling("gba_ontvanger_applicatie", "BRS");
    FDb.SetInstelling("gba_ontvanger_applicatie_asynchroon", "BRS-async");
    FDb.SetInstelling("gba_ontvanger_administratie", "BRP");
    FDb.SetInstelling("gba_ontvanger_gebruiker", "brs");
    TGbaClient client(1);
    // A fixed clock makes the time-dependent parts of the question the same on every run, so the
    // fixture can match.
    client.Clock = [] { return EncodeDateTime(2024, 3, 15, 14, 5, 9, 123); };
    std::string persoon, error;
    client.GetPersoon("012345678", persoon, error);
    const TFakeRequest r = FPeer.LastRequest("/stufbg/synchroon");
    EXPECT_EQ(r.Header("SOAPAction"), "\"http://www.egem.nl/StUF\"");
    EXPECT_EQ(r.Body, MetCrLf(Fixture("stufbg/vraag_lv01.xml")));
}

TEST_F(GbaClientTest, PersonRecordFromTheAnswer) {
    struct Case {
        std::string bsn;
        std::string antwoord;
        std::string persoon, error;
    };
    // Each case gives the BSN asked, the registry's answer, and the person XML and error the
    // client must produce.
    const Case cases[] = {
        // The correspondence address; letter and addition; an incomplete date.
        {"012345678", Fixture("stufbg/la01_persoon.xml"),
         "<person><uitgbav>false</uitgbav><geboortedatum>29221</geboortedatum><indicatieGeheim>0</indicatieGeheim>"
         "<geboorteland>6030</geboorteland><geboorteplaats>Amsterdam</geboorteplaats>"
         "<geslachtsnaam>Berg &amp; Zn</geslachtsnaam><sofinummer>012345678</sofinummer>"
         "<voornamen>Johanna Maria</voornamen><voorletters>J.M.</voorletters><tussenvoegsel>van der</tussenvoegsel>"
         "<datumvertrekuitnederland>0</datumvertrekuitnederland><datumOverlijden>0</datumOverlijden>"
         "<huisnummer>12</huisnummer><huisletter>A 2</huisletter><straatnaam>Kerkstraat</straatnaam>"
         "<postcode>1017GC</postcode><woonplaatsnaam>Amsterdam</woonplaatsnaam><geslacht>V</geslacht>"
         "<sleutelVerzendend>7001234</sleutelVerzendend><sleutelOntvangend/></person>",
         ""},
        // A nil correspondence address: the residence address; only an addition.
        {"087654321", Fixture("stufbg/la01_correspondentie_nil.xml"),
         "<person><uitgbav>false</uitgbav><geboortedatum>" + Dag(1945, 12, 31) +
             "</geboortedatum><indicatieGeheim>7</indicatieGeheim><geboorteland>5010</geboorteland>"
             "<geboorteplaats>Antwerpen</geboorteplaats><geslachtsnaam>Jansen</geslachtsnaam>"
             "<sofinummer>087654321</sofinummer><voornamen>Piet</voornamen><voorletters>P.</voorletters>"
             "<tussenvoegsel/><datumvertrekuitnederland>0</datumvertrekuitnederland><datumOverlijden>" +
             Dag(2020, 3, 15) +
             "</datumOverlijden><huisnummer>40</huisnummer><huisletter>2</huisletter><straatnaam>Coolsingel"
             "</straatnaam><postcode>3011AD</postcode><woonplaatsnaam>Rotterdam</woonplaatsnaam><geslacht>M"
             "</geslacht><sleutelVerzendend>7005555</sleutelVerzendend><sleutelOntvangend/></person>",
         ""},
        // No PRS: not found, with or without a body.
        {"000000001", "", "<person/>", ""},
        {"000000002", Fixture("stufbg/fault_met_body.xml"), "<person/>", ""},
        {"000000003",
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
         "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>Intern</faultstring></soapenv:Fault>"
         "</soapenv:Body></soapenv:Envelope>",
         "<person/>", "Antwoord bevat geen body."},
    };
    for (const Case& c : cases) {
        // An empty answer leaves that BSN without an answer in the fake registry, which is the "no
        // PRS, no body" case.
        if (!c.antwoord.empty()) FStUFbg.SetAntwoord(c.bsn, TFakeAnswer::Xml(c.antwoord));
        std::string persoon, error;
        // A fresh client per case keeps one answer's state from reaching the next.
        TGbaClient(1).GetPersoon(c.bsn, persoon, error);
        EXPECT_EQ(persoon, c.persoon) << c.bsn;
        EXPECT_EQ(error, c.error) << c.bsn;
    }
    // One fixture carries a date whose month and day are zero. It is taken over as 0 and the log
    // notes it.
    EXPECT_TRUE(FLog.Has("Onvolledige datum 19990000 wordt als onbekend (0) overgenomen."));
    // The received answer is logged after a CRLF and a tab.
    EXPECT_TRUE(FLog.Has("Received response:\r\n\t<?xml"));
}

// A single letter followed by "to" or "by" gives letter and designation. A single letter with any
// other word gives letter and addition. Anything not starting with a lone letter, such as "1 to"
// or "AB to", goes whole to the addition.
TEST(GbaClient, SplitsHuisletter) {
    struct Case {
        const char *straatletter, *letter, *toevoeging, *aanduiding;
    };
    const Case cases[] = {
        {"A to", "A", "", "to"}, {"b by", "b", "", "by"},   {"A bis", "A", "bis", ""}, {"A 2", "A", "2", ""},
        {"A", "A", "", ""},      {"bis", "", "bis", ""},    {"2", "", "2", ""},        {"", "", "", ""},
        {"1 to", "", "1 to", ""}, {"AB to", "", "AB to", ""},
    };
    for (const Case& c : cases) {
        // Presetting each output to "x" shows that every output is overwritten, including the ones
        // expected to be empty.
        std::string letter = "x", toevoeging = "x", aanduiding = "x";
        TGbaClient::SplitsHuisletter(c.straatletter, letter, toevoeging, aanduiding);
        EXPECT_EQ(letter, c.letter) << c.straatletter;
        EXPECT_EQ(toevoeging, c.toevoeging) << c.straatletter;
        EXPECT_EQ(aanduiding, c.aanduiding) << c.straatletter;
    }
}

TEST_F(GbaClientTest, AfnemerindicatieSendsThePersonAsStored) {
    FDb.SetInstelling("gba_ontvanger_applicatie_asynchroon", "BRS-async");
    // With Nederland coded 6030, the person born there gets a coded place of birth. The one born
    // in Belgium keeps the place name as text.
    FDb.Exec("update vert_land set landcode = '6030' where land = 'Nederland'");
    FDb.Exec("insert into persoon (persoonid, sofinummer, voornaam, tussenvoegsel, achternaam, geslacht, "
             "geboortedatum, geboorteplaats, geboorteland, indicatiegeheim, plaats, straatnaam, straatnummer, "
             "straatletter, postcode, isrechtspersoon) values (1001, '012345678', 'Jo', 'van', 'Berg & Zn', 'V', "
             "to_date('1980/01/01:00:00','yyyy/mm/dd:hh24:mi'), 'Amsterdam', 'Nederland', '0', 'Rotterdam', "
             "'Coolsingel', 12, 'A to', '3011AD', 0)");
    // A later row with the same BSN is not the one sent.
    FDb.Exec("insert into persoon (persoonid, sofinummer, achternaam, isrechtspersoon) values (1002, '012345678', "
             "'Anders', 0)");
    // The stufbgpersoon rows below choose the address relations: 'B' yields both PRSADRINS and
    // PRSADRCOR, and 'W' yields PRSADRVBL.
    FDb.Exec("insert into persoon (persoonid, sofinummer, voornaam, achternaam, geboorteplaats, geboorteland, "
             "straatletter, isrechtspersoon) values (1003, '087654321', 'Piet', 'Jansen', 'Antwerpen', 'België', "
             "'bis', 0)");
    FDb.Exec("insert into stufbgpersoon (sleutelkorm, sleutelgba, functieadresgbav) values ('012345678', 'NB', 'B')");
    FDb.Exec("insert into stufbgpersoon (sleutelkorm, sleutelgba, functieadresgbav) values ('087654321', 'NB', 'W')");

    // The "x" must be cleared by a successful call.
    std::string error = "x";
    TGbaClient(1).PlaatsAfnemerindicatieNavGbaV("012345678", error);
    EXPECT_EQ(error, "");
    TGbaClient(1).PlaatsAfnemerindicatieNavGbaV("087654321", error);
    // 099999999 has no person row, yet a notice is still sent for it.
    TGbaClient(1).PlaatsAfnemerindicatieNavGbaV("099999999", error);
    const auto notices = FStUFbg.Kennisgevingen();
    ASSERT_EQ(notices.size(), 3u);
    // Each notice's mutation kind and takeover indicator are read from the registry's record of
    // it; the body's message type is Lk01.
    EXPECT_EQ(notices[0].Mutatiesoort, "T");
    EXPECT_EQ(notices[0].IndicatorOvername, "V");
    EXPECT_THAT(notices[0].Body, HasSubstr("<berichtsoort>Lk01</berichtsoort>"));
    // The asynchronous receiver application is used for notices, not the synchronous one.
    EXPECT_THAT(notices[0].Body, HasSubstr("<applicatie>BRS-async</applicatie>"));

    // Each empty field is written as a self-closing element marked nil with StUF:noValue
    // "geenWaarde".
    const std::string nil = " xsi:nil=\"true\" StUF:noValue=\"geenWaarde\" />";
    // Builds a relation entity wrapping an ADR entity. The two spaces before StUF:verwerkingssoort
    // are part of the expected output.
    auto adres = [&](const char* relatie, const std::string& regels) {
        return std::string("          <") + relatie + " soortEntiteit=\"R\"  StUF:verwerkingssoort=\"T\">\n" +
               "            <ADR soortEntiteit=\"F\" StUF:verwerkingssoort=\"T\">\n" + regels +
               "            </ADR>\n          </" + relatie + ">\n";
    };
    // "A to" is split into letter A and designation "to", so the addition is nil.
    const std::string adres1 =
        "              <postcode>3011AD</postcode>\n"
        "              <straatnaam>Coolsingel</straatnaam>\n"
        "              <huisnummer>12</huisnummer>\n"
        "              <huisletter>A</huisletter>\n"
        "              <huisnummertoevoeging" + nil + "\n"
        "              <aanduidingBijHuisnummer>to</aanduidingBijHuisnummer>\n";
    // Both address relations carry the same stored address. The Amsterdam birthplace becomes 0363,
    // and the residence Rotterdam gives the registration municipality 0599.
    EXPECT_EQ(Entiteit(notices[0].Body),
              MetCrLf("        <PRS soortEntiteit=\"F\" StUF:sleutelVerzendend=\"012345678\" "
                      "StUF:verwerkingssoort=\"T\">\n"
                      "          <a-nummer" + nil + "\n"
                      "          <bsn-nummer>012345678</bsn-nummer>\n"
                      "          <voornamen>Jo</voornamen>\n"
                      "          <voorvoegselGeslachtsnaam>van</voorvoegselGeslachtsnaam>\n"
                      "          <geslachtsnaam>Berg &amp; Zn</geslachtsnaam>\n"
                      "          <geboortedatum>19800101</geboortedatum>\n"
                      "          <geboorteplaats>0363</geboorteplaats>\n"
                      "          <codeGeboorteland>6030</codeGeboorteland>\n"
                      "          <geslachtsaanduiding>V</geslachtsaanduiding>\n"
                      "          <indicatieGeheim>0</indicatieGeheim>\n"
                      "          <codeGemeenteVanInschrijving>0599</codeGemeenteVanInschrijving>\n"
                      "          <datumVertrekUitNederland" + nil + "\n" +
                      adres("PRSADRINS", adres1) + adres("PRSADRCOR", adres1) + "        </PRS>\n"));
    // Born abroad: the place of birth stays text; residence address; an addition.
    EXPECT_THAT(notices[1].Body, HasSubstr("<geboorteplaats>Antwerpen</geboorteplaats>\r\n"
                                           "          <codeGeboorteland>5010</codeGeboorteland>"));
    EXPECT_THAT(notices[1].Body, HasSubstr("<huisletter" + nil + "\r\n"
                                           "              <huisnummertoevoeging>bis</huisnummertoevoeging>"));
    // The 'W' function gives the residence relation.
    EXPECT_THAT(notices[1].Body, HasSubstr("<PRSADRVBL soortEntiteit"));
    // Nobody stored: only the key.
    EXPECT_THAT(notices[2].Body, HasSubstr("<bsn-nummer>099999999</bsn-nummer>\r\n"
                                           "          <voornamen" + nil));
}

// A Bv01 and a non-XML answer both leave the error empty. A Fo01 gives its text and a SOAP fault
// gives its faultstring. An unknown Fo02 is quoted whole after the prefix. The preset "x" shows
// that each call sets the error.
TEST_F(GbaClientTest, NoticesAndTheirAnswers) {
    struct Case {
        TFakeAnswer antwoord;
        std::string error;
    };
    const Case cases[] = {
        {TFakeStUFbg::Bv01(), ""},
        {TFakeStUFbg::Fo01("Afnemerindicatie bestaat al"), "StUF-BG foutbericht: Afnemerindicatie bestaat al"},
        {TFakeAnswer::Xml("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode>"
                          "<faultstring>Geen autorisatie</faultstring></soapenv:Fault></soapenv:Body>"
                          "</soapenv:Envelope>"),
         "StUF-BG foutbericht: Geen autorisatie"},
        {TFakeAnswer::Xml("<Fo><berichtsoort>Fo02</berichtsoort></Fo>"),
         "StUF-BG foutbericht: <Fo><berichtsoort>Fo02</berichtsoort></Fo>"},
        {TFakeAnswer::Xml("geen XML"), ""},
    };
    for (const Case& c : cases) {
        FStUFbg.SetKennisgevingAntwoord(c.antwoord);
        std::string error = "x";
        TGbaClient(1).UpdatePersoonRegistratie("012345678", "7001234", gbaAdd, error);
        EXPECT_EQ(error, c.error) << c.antwoord.Body;
    }
    // A long answer is quoted cut.
    FStUFbg.SetKennisgevingAntwoord(TFakeAnswer::Xml("<Fo><berichtsoort>Fo01</berichtsoort><x>" +
                                                     std::string(600, 'y') + "</x></Fo>"));
    std::string error;
    TGbaClient(1).UpdatePersoonRegistratie("012345678", "7001234", gbaRemove, error);
    // The 600-character answer is quoted cut to 500 characters after the prefix.
    EXPECT_EQ(error.size(), std::string("StUF-BG foutbericht: ").size() + 500);

    const auto notices = FStUFbg.Kennisgevingen();
    // Five notices come from the cases and one from the long answer, which was sent with
    // gbaRemove.
    ASSERT_EQ(notices.size(), 6u);
    EXPECT_EQ(notices[0].Mutatiesoort, "T");
    // gbaAdd gives mutation kind "T" and gbaRemove gives "V" with takeover indicator "I". The
    // removal body holds only the two keys.
    EXPECT_EQ(notices[5].Mutatiesoort, "V");
    EXPECT_EQ(notices[5].IndicatorOvername, "I");
    EXPECT_EQ(notices[5].SleutelVerzendend, "012345678");
    EXPECT_EQ(notices[5].SleutelOntvangend, "7001234");
    EXPECT_THAT(notices[5].Body, HasSubstr("      <body>\r\n"
                                           "        <PRS StUF:sleutelVerzendend=\"012345678\" "
                                           "StUF:sleutelOntvangend=\"7001234\"/>\r\n"
                                           "      </body>\r\n"));

    // An HTTP error status raises.
    FStUFbg.SetKennisgevingAntwoord(TFakeAnswer::Xml("<fault/>", 500));
    // An HTTP 500 status raises an exception instead of filling the error string.
    EXPECT_THROW(TGbaClient(1).UpdatePersoonRegistratie("012345678", "7001234", gbaAdd, error), Exception);
}
