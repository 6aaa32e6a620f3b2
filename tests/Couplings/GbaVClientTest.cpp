// The GBA-V client against a fake GBA-V: the question with and without the
// Centric header, the result check, and the person record from answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CouplingsTest.h"
#include "uGbaVClient.h"
#include "uPersoonXml.h"
#include "uStUFbgLib.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::Fixture;

namespace {

// Builds a GBA-V answer with the given result code and description; the letter is always X.
std::string Resultaat(const std::string& code, const std::string& omschrijving) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<vraagResponse xmlns=\"http://www.bprbzk.nl/GBA/LRDPlus/version1.1\"><vraagReturn><resultaat>"
           "<code>" + code + "</code><letter>X</letter><omschrijving>" + omschrijving +
           "</omschrijving></resultaat></vraagReturn></vraagResponse></soap:Body></soap:Envelope>";
}

std::string Dag(int y, int m, int d) { return std::to_string(static_cast<int>(EncodeDate(y, m, d))); }

// Points GBA-V at /gbav on the shared peer; tests that need another peer repoint the setting.
class GbaVClientTest : public CouplingDbTest {
protected:
    void SetUp() override {
        CouplingDbTest::SetUp();
        FDb.SetInstelling("gba_server_adres_gba-v", FPeer.Url("/gbav"));
    }
    TFakeHttpPeer FPeer;
};

}  // namespace

TEST_F(GbaVClientTest, CentricQuestionCarriesTheHeaderAndActionVraag) {
    // Over HTTPS, as GBA-V is reached.
    TTestCertificate cert;
    // The peer serves HTTPS with a test certificate, and the client is given its CA file so the
    // connection is accepted.
    TFakeHttpPeer peer(&cert);
    SetIni("soap_cafile", cert.CaFile());
    FDb.SetInstelling("gba_server_adres_gba-v", peer.Url("/gbav"));
    // Only the supplier name "Centric" with this capitalisation adds the Header element and the
    // fixed action "Vraag". The next test shows "centric" is treated as another supplier.
    FDb.SetInstelling("gba_leverancier_brs", "Centric");
    FDb.SetInstelling("gba_gba-v_gebruiker", "piet & co");
    FDb.SetInstelling("gba_gba-v_afdeling", "Vergunningen");
    FDb.SetInstelling("gba_gba-v_afnemerscode", "101010");
    FDb.SetInstelling("gba_gba-v_applicatie", "KORM");
    peer.AddAnswer("/gbav", TFakeAnswer::Xml(Fixture("gbav/persoon.xml")));
    TGbaVClient client(1);
    std::string persoon, error;
    EXPECT_TRUE(client.GetPersoon("012345678", persoon, error)) << error;
    // A GBA-V answer marks the record uitgbav true and carries the A-number.
    EXPECT_THAT(persoon, HasSubstr("<uitgbav>true</uitgbav><anummer>9876543210</anummer>"));
    const TFakeRequest r = peer.LastRequest("/gbav");
    EXPECT_EQ(r.Header("SOAPAction"), "\"Vraag\"");
    EXPECT_THAT(r.Body, HasSubstr("               xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                                  "  <soap:Header>\r\n"
                                  "    <Header xmlns=\"urn:Centric/PIV/GBAV/GeneriekBevragingsComponent/v1.0\">\r\n"
                                  "      <Gebruiker>piet &amp; co</Gebruiker>\r\n"
                                  "      <Afdeling>Vergunningen</Afdeling>\r\n"
                                  "      <AfnemerscodeGBA>101010</AfnemerscodeGBA>\r\n"
                                  "      <Applicatie>KORM</Applicatie>\r\n"
                                  "    </Header>\r\n"
                                  "  </soap:Header>\r\n"
                                  "\r\n"
                                  "  <soap:Body>\r\n"
                                  "    <vraag xmlns=\"http://www.bprbzk.nl/GBA/LRDPlus/version1.1\">\r\n"));
}

TEST_F(GbaVClientTest, OtherSuppliersAskWithoutHeaderAndTheirOwnAction) {
    FDb.SetInstelling("gba_leverancier_brs", "centric");
    FDb.SetInstelling("gba_gba-v_soapactie", "urn:vraag");
    FDb.SetInstelling("gba_gba-v_namespace", "urn:lrd");
    FPeer.AddAnswer("/gbav", TFakeAnswer::Xml(Fixture("gbav/persoon.xml")));
    std::string persoon, error;
    // The "<" in the BSN must reach the request escaped as "&lt;".
    TGbaVClient(1).GetPersoon("0123<45678", persoon, error);
    const TFakeRequest r = FPeer.LastRequest("/gbav");
    EXPECT_EQ(r.Header("SOAPAction"), "\"urn:vraag\"");
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        "               xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\r\n"
        "               xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
        "  <soap:Body>\r\n"
        "    <vraag xmlns=\"urn:lrd\">\r\n"
        "      <in0>\r\n"
        "        <indicatieAdresvraag>0</indicatieAdresvraag>\r\n"
        "        <indicatieZoekenInHistorie>0</indicatieZoekenInHistorie>\r\n"
        "        <masker>\r\n";
    // The 20 mask items are expected in this order; the search value goes under item 10120.
    for (const char* item : {"10110", "10120", "10210", "10230", "10240", "10310", "10320", "10330", "10410", "60810",
                             "77010", "80910", "81010", "81110", "81120", "81130", "81140", "81150", "81160", "81320"})
        expected += std::string("          <item>") + item + "</item>\r\n";
    expected +=
        "        </masker>\r\n"
        "        <parameters>\r\n"
        "          <item>\r\n"
        "            <rubrieknummer>10120</rubrieknummer>\r\n"
        "            <zoekwaarde>0123&lt;45678</zoekwaarde>\r\n"
        "          </item>\r\n"
        "        </parameters>\r\n"
        "      </in0>\r\n"
        "    </vraag>\r\n"
        "  </soap:Body>\r\n"
        "</soap:Envelope>\r\n";
    EXPECT_EQ(r.Body, expected);

    // Without an action for its supplier GBA-V is not asked at all.
    FDb.SetInstelling("gba_gba-v_soapactie", "");
    // An empty action fails an assertion before any request is sent, so the count stays at the 1
    // from the first question.
    EXPECT_THROW(TGbaVClient(1).GetPersoon("012345678", persoon, error), EAssertionFailed);
    EXPECT_EQ(FPeer.Count("/gbav"), 1);
}

TEST_F(GbaVClientTest, ResultCheck) {
    FDb.SetInstelling("gba_leverancier_brs", "Centric");
    // A result code written with spaces is still read as 0, while a description without the final
    // period is rejected. An empty code is read as -1. A count too large for a number is reported
    // as -1.
    const std::pair<std::string, std::string> cases[] = {
        {Resultaat("0", "Aantal: 2."), "Aantal personen uit GBA-V ongelijk aan 1: 2"},
        {Resultaat("0", "Aantal: 0."), "Aantal personen uit GBA-V ongelijk aan 1: 0"},
        {Resultaat(" 0 ", "Aantal: 1"), "Omschrijving heeft onverwachte inhoud: \"Aantal: 1\""},
        {Resultaat("12", "Geen autorisatie"), "GBA-V retourneert fout. Code: 12; letter: X; omschrijving \"Geen autorisatie\""},
        {Resultaat("", "Fout"), "GBA-V retourneert fout. Code: -1; letter: X; omschrijving \"Fout\""},
        {"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>",
         "Antwoord van GBA-V bevat geen node \"resultaat\"."},
        {Resultaat("0", "Aantal: 1."), ""},
        // A count no matcher that recurses per character survives: too
        // large for a number.
        {Resultaat("0", "Aantal: " + std::string(100000, '1') + "."), "Aantal personen uit GBA-V ongelijk aan 1: -1"},
    };
    for (const auto& [answer, expected] : cases) {
        // A new peer per case, with the setting repointed, so each question gets exactly its own
        // answer.
        TFakeHttpPeer peer;
        peer.AddAnswer("/gbav", TFakeAnswer::Xml(answer));
        FDb.SetInstelling("gba_server_adres_gba-v", peer.Url("/gbav"));
        std::string persoon, error;
        // GetPersoon returns true exactly when no error is given; on failure the person stays
        // "<person/>".
        EXPECT_EQ(TGbaVClient(1).GetPersoon("012345678", persoon, error), expected.empty()) << answer.substr(0, 400);
        EXPECT_EQ(error, expected);
        if (!expected.empty()) {
            EXPECT_EQ(persoon, "<person/>");
        }
    }
}

TEST_F(GbaVClientTest, PersonRecordFromTheAnswer) {
    FDb.SetInstelling("gba_leverancier_brs", "Centric");
    // Unlike a StUF-BG record, a GBA-V record carries anummer and functieadres. Its residence is a
    // municipality code such as 0363, and its voorletters are empty.
    const std::pair<const char*, std::string> cases[] = {
        {"gbav/persoon.xml",
         "<person><uitgbav>true</uitgbav><anummer>9876543210</anummer><geboortedatum>29221</geboortedatum>"
         "<indicatieGeheim>0</indicatieGeheim><geboorteland>6030</geboorteland><geboorteplaats>0363</geboorteplaats>"
         "<geslachtsnaam>Berg &amp; Zn</geslachtsnaam><sofinummer>012345678</sofinummer>"
         "<voornamen>Johanna Maria</voornamen><voorletters/><tussenvoegsel>van der</tussenvoegsel>"
         "<datumvertrekuitnederland>0</datumvertrekuitnederland><datumOverlijden>" + Dag(2020, 3, 15) +
             "</datumOverlijden><huisnummer>12</huisnummer><huisletter>A to</huisletter>"
             "<straatnaam>Kerkstraat</straatnaam><postcode>1017GC</postcode><woonplaatsnaam>0363</woonplaatsnaam>"
             "<functieadres>W</functieadres><geslacht>V</geslacht><sleutelVerzendend/><sleutelOntvangend/></person>"},
        // No category 8: the address is empty, the address function too; an
        // incomplete date of birth is unknown.
        {"gbav/persoon_zonder_verblijf.xml",
         "<person><uitgbav>true</uitgbav><anummer/><geboortedatum>0</geboortedatum><indicatieGeheim/>"
         "<geboorteland/><geboorteplaats/><geslachtsnaam>Jansen</geslachtsnaam><sofinummer>012345678</sofinummer>"
         "<voornamen/><voorletters/><tussenvoegsel/><datumvertrekuitnederland/><datumOverlijden/><huisnummer/>"
         "<huisletter/><straatnaam/><postcode/><woonplaatsnaam/><functieadres/><geslacht/><sleutelVerzendend/>"
         "<sleutelOntvangend/></person>"},
        // Category 8 without item 1010: address function "W"; only an addition.
        {"gbav/persoon_adres_zonder_functie.xml",
         "<person><uitgbav>true</uitgbav><anummer/><geboortedatum>" + Dag(1945, 12, 31) +
             "</geboortedatum><indicatieGeheim/><geboorteland/><geboorteplaats/><geslachtsnaam>Jansen</geslachtsnaam>"
             "<sofinummer>012345678</sofinummer><voornamen/><voorletters/><tussenvoegsel/>"
             "<datumvertrekuitnederland>0</datumvertrekuitnederland><datumOverlijden/><huisnummer>40</huisnummer>"
             "<huisletter>2</huisletter><straatnaam>Coolsingel</straatnaam><postcode>3011AD</postcode>"
             "<woonplaatsnaam>0599</woonplaatsnaam><functieadres>W</functieadres><geslacht/><sleutelVerzendend/>"
             "<sleutelOntvangend/></person>"},
    };
    for (const auto& [fixture, expected] : cases) {
        // The handler replaces the answer for /gbav in each case. Adding canned answers would
        // serve an earlier case's answer first.
        FPeer.SetHandler("/gbav", [f = fixture](const TFakeRequest&) { return TFakeAnswer::Xml(Fixture(f)); });
        std::string persoon, error;
        EXPECT_TRUE(TGbaVClient(1).GetPersoon("012345678", persoon, error)) << error;
        EXPECT_EQ(persoon, expected) << fixture;
    }
    // The incomplete date of birth 19800000 in the fixture without category 8 is logged and taken
    // as 0.
    EXPECT_TRUE(FLog.Has("Onvolledige datum 19800000 wordt als onbekend (0) overgenomen."));
}

// An empty date, a zero month or day, and 18991230 all give "0". A wrong length or a non-digit
// throws Exception, and an impossible date throws EConvertError.
TEST(PersoonXml, RegistryDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "0"}, {"19800101", "29221"}, {"19800100", "0"}, {"19800001", "0"}, {"00000000", "0"}, {"18991230", "0"},
    };
    for (const auto& [datum, dagnummer] : cases) EXPECT_EQ(DatumAlsDagnummer(datum), dagnummer) << datum;
    EXPECT_THROW(DatumAlsDagnummer("1980011"), Exception);
    EXPECT_THROW(DatumAlsDagnummer("1980O101"), Exception);
    EXPECT_THROW(DatumAlsDagnummer("19800230"), EConvertError);
}

// A record built from StUF-BG has uitgbav false and no anummer or functieadres element. The
// apostrophe and angle brackets in the name are escaped.
TEST(PersoonXml, RecordFromStUFbgHasNoGbaVElements) {
    TPersoonRecord p;
    p.Geslachtsnaam = "O'Brien <jr>";
    p.SleutelVerzendend = "abc";
    EXPECT_EQ(PersoonXml(p),
              "<person><uitgbav>false</uitgbav><geboortedatum/><indicatieGeheim/><geboorteland/><geboorteplaats/>"
              "<geslachtsnaam>O&apos;Brien &lt;jr&gt;</geslachtsnaam><sofinummer/><voornamen/><voorletters/>"
              "<tussenvoegsel/><datumvertrekuitnederland/><datumOverlijden/><huisnummer/><huisletter/><straatnaam/>"
              "<postcode/><woonplaatsnaam/><geslacht/><sleutelVerzendend>abc</sleutelVerzendend><sleutelOntvangend/>"
              "</person>");
}
