// The case store client against a fake case store that answers as the real
// one: new numbers, registered cases known to the detail service, the
// not-found fault for others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "CouplingsTest.h"
#include "FakeZakenmagazijn.h"
#include "uKormXmlLib.h"
#include "uXmlDom.h"
#include "uZakenmagazijnClient.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::Fixture;

namespace {

// Fixture files are kept with LF line ends; the client writes CR LF.
std::string WithCrLf(const std::string& Text) { return StringReplace(Text, "\n", "\r\n"); }

// The base address points at the fake peer's root, where the fake store answers. The fixed clock,
// 2024-03-15 10:30, keeps time-stamped message bodies equal to the fixtures.
class ZakenmagazijnClientTest : public CouplingDbTest {
protected:
    void SetUp() override {
        CouplingDbTest::SetUp();
        FDb.SetInstelling("zakenmagazijn_server_adres_base", FPeer.Url(""));
        FClient.Clock = [] { return EncodeDateTime(2024, 3, 15, 10, 30, 0, 0); };
    }
    TFakeHttpPeer FPeer;
    TFakeZakenmagazijn FStore{FPeer};
    TZakenmagazijnClient FClient{1};
};

}  // namespace

// The type code is the text before the first dot and must be exactly three characters. "HOR."
// passes with nothing after the dot. "HORE" and "HO" fail. "ÉÉN" passes: 3 characters but 6 bytes
// in UTF-8. "H\nR" fails despite its length. On failure, result is reset from "x" to "".
TEST(Zakenmagazijn, ZaaktypeCode) {
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"HOR.2024.0007", true, "HOR"}, {"HOR.", true, "HOR"},   {"HORE.2024", false, ""},
        {"HO.2024", false, ""},         {"", false, ""},         {"ÉÉN.1", true, "ÉÉN"},
        {"H\nR.1", false, ""},
    };
    for (const auto& [nummer, ok, code] : cases) {
        std::string result = "x";
        // The result and the output value are checked separately, so a failing case must also
        // clear what it was given.
        EXPECT_EQ(TZakenmagazijnClient::GetZaaktypeCode(nummer, result), ok) << nummer;
        EXPECT_EQ(result, code) << nummer;
    }
}

TEST_F(ZakenmagazijnClientTest, NewCaseMessagesForAPersonAndACompany) {
    EXPECT_TRUE(FClient.CreeerZaak("HOR.2024.0007", "", "012345678", "Drank- en horecavergunning",
                                   EncodeDateTime(2024, 5, 10, 17, 45, 0, 0)));
    TFakeRequest r = FPeer.LastRequest("/ZakenmagazijnService");
    // The SOAPAction value includes its double quotes.
    EXPECT_EQ(r.Header("SOAPAction"), "\"multiplerequest\"");
    // The body must match the fixture byte for byte, CR LF line ends included.
    EXPECT_EQ(r.Body, WithCrLf(Fixture("zakenmagazijn/nieuwe_zaak_persoon.xml")));

    // A company: its BIN and no BSN; no planned end date; "&" escaped.
    EXPECT_TRUE(FClient.CreeerZaak("EXP.2024.0008", "1122334455", "012345678", "Exploitatie & terras", 0));
    r = FPeer.LastRequest("/ZakenmagazijnService");
    EXPECT_EQ(r.Body, WithCrLf(Fixture("zakenmagazijn/nieuwe_zaak_bedrijf.xml")));
    // The fake store registers every case it accepted, so both numbers are known afterwards.
    EXPECT_EQ(FStore.Zaken, (std::set<std::string>{"HOR.2024.0007", "EXP.2024.0008"}));
}

TEST_F(ZakenmagazijnClientTest, NewCaseFailures) {
    try {
        // An identification without a valid type code raises before any request is sent.
        FClient.CreeerZaak("HORECA-7", "", "1", "x", 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Zaakidentificatie (HORECA-7) heeft onverwacht formaat.");
    }
    EXPECT_EQ(FPeer.Requests().size(), 0u);

    // A response whose Operatiestatus is empty gives the general "niet gelukt" message.
    const std::string leeg =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><MultipleResponse>"
        "<Operatiestatus/></MultipleResponse></s:Body></s:Envelope>";
    // A failing operation status quotes its message. An answer that is no SOAP response is quoted
    // after "Foutmelding: ".
    const std::pair<std::string, std::string> cases[] = {
        {Fixture("zakenmagazijn/operatiestatus_fout.xml"), "operatie mislukt, foutmelding: Zaaktype HOR onbekend"},
        {"<antwoord>onbekend</antwoord>", "Foutmelding: <antwoord>onbekend</antwoord>"},
        {leeg, "Registratie zaak HOR.2024.0009 in zakenmagazijn is niet gelukt."},
    };
    for (const auto& [answer, error] : cases) {
        // Each case uses a new peer holding one scripted answer, with the base address pointed at
        // it, so the fixture's store is not asked.
        TFakeHttpPeer peer;
        peer.AddAnswer("/ZakenmagazijnService", TFakeAnswer::Xml(answer));
        FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
        try {
            FClient.CreeerZaak("HOR.2024.0009", "", "1", "x", 0);
            ADD_FAILURE() << "no exception for " << answer;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), error);
        }
    }
}

TEST_F(ZakenmagazijnClientTest, NewNumber) {
    // The fake store hands out HOR.2024.0007 for this type, year and month.
    EXPECT_EQ(FClient.NieuwZaaknummer("HOR", 2024, 3), "HOR.2024.0007");
    const TFakeRequest r = FPeer.LastRequest("/ZaaknummerService");
    EXPECT_EQ(r.Header("SOAPAction"), "\"nieuwZaaknummer\"");
    EXPECT_THAT(r.Body, HasSubstr(">nieuwZaaknummer</Action>\r\n"));
    // The request body is indented with CR LF line ends, and the month is not zero-padded.
    EXPECT_THAT(r.Body, HasSubstr("    <nieuwZaaknummerRequest xmlns=\"http://www.gemeente.nl/zkn/zaaknummer\">\r\n"
                                  "      <zaaktype>HOR</zaaktype>\r\n"
                                  "      <jaartal>2024</jaartal>\r\n"
                                  "      <maand>3</maand>\r\n"
                                  "    </nieuwZaaknummerRequest>\r\n"));
    // An answer without a number gives none.
    FPeer.AddAnswer("/ZaaknummerService", TFakeAnswer::Xml("<leeg/>"));
    // A reply without a number element gives an empty number instead of raising.
    EXPECT_EQ(FClient.NieuwZaaknummer("HOR", 2024, 3), "");
    // A fault is no number, whatever its status.
    for (int status : {200, 500}) {
        TFakeHttpPeer peer;
        peer.AddAnswer("/ZaaknummerService",
                       TFakeAnswer::Xml(StringReplace(Fixture("zakenmagazijn/fault.xml"), "{faultstring}",
                                                      "Zaaktype HOR onbekend"),
                                        status));
        FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
        try {
            FClient.NieuwZaaknummer("HOR", 2024, 3);
            ADD_FAILURE() << "no exception for status " << status;
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr("Zaaktype HOR onbekend")) << status;
        }
    }
}

// Existence is decided from the reply itself. Only a detail response means the case exists. A
// fault saying this very case was not found means it does not, at either status. Anything else
// raises with an excerpt of the reply, and an empty reply shows as "(leeg)".
TEST_F(ZakenmagazijnClientTest, OnlyTheDetailAnswerSaysTheCaseExists) {
    const std::string detail =
        StringReplace(Fixture("zakenmagazijn/zaakdetail.xml"), "{zaaknummer}", "HOR.2024.0007");
    const std::string nietGevonden = StringReplace(Fixture("zakenmagazijn/fault.xml"), "{faultstring}",
                                                   "Zaak met identificatie HOR.2024.0007 niet gevonden");
    const std::string html = "<html><head><title>Onderhoud</title></head><body>Even geduld</body></html>";
    struct Case {
        const char* name;
        TFakeAnswer answer;
        int result;  // 1 exists, 0 does not, -1 raises
        std::string inMessage;
    };
    const std::vector<Case> cases = {
        {"detail answer", TFakeAnswer::Xml(detail), 1, ""},
        {"not found on 200", TFakeAnswer::Xml(nietGevonden), 0, ""},
        {"not found on 500", TFakeAnswer::Xml(nietGevonden, 500), 0, ""},
        {"empty 200", TFakeAnswer::Xml(""), -1, "ZaakBestaat(HOR.2024.0007): (leeg)"},
        {"HTML 200", {200, {{"Content-Type", "text/html"}}, html, false}, -1, "<title>Onderhoud</title>"},
        {"plain text", {200, {{"Content-Type", "text/plain"}}, "OK", false}, -1, "ZaakBestaat(HOR.2024.0007): OK"},
        {"truncated envelope", TFakeAnswer::Xml(detail.substr(0, detail.find("</Zaak>"))), -1, "<ZaakDetailResponse"},
        {"another answer", TFakeAnswer::Xml(Fixture("zakenmagazijn/operatiestatus_ok.xml")), -1, "MultipleResponse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the error check sees only this case's lines.
        FLog.Clear();
        TFakeHttpPeer peer;
        peer.AddAnswer("/ZakenmagazijnService", c.answer);
        FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
        if (c.result >= 0) {
            EXPECT_EQ(FClient.ZaakBestaat("HOR.2024.0007"), c.result == 1);
            // An expected answer, including not-found, is never logged as an error.
            EXPECT_FALSE(FLog.Has("Error     |"));
        } else {
            try {
                FClient.ZaakBestaat("HOR.2024.0007");
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_THAT(e.Message(), HasSubstr("ZakenMagazijn geeft onverwacht antwoord in ZaakBestaat("));
                EXPECT_THAT(e.Message(), HasSubstr(c.inMessage));
            }
        }
        // Each case sends exactly one request, with no retry.
        EXPECT_EQ(peer.Count("/ZakenmagazijnService"), 1);
    }
    // A long answer is cut to its start.
    TFakeHttpPeer peer;
    // A 5000-character reply is quoted as its first 200 characters followed by "...".
    peer.AddAnswer("/ZakenmagazijnService", {200, {{"Content-Type", "text/html"}}, std::string(5000, 'x'), false});
    FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
    try {
        FClient.ZaakBestaat("HOR.2024.0007");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr(std::string(200, 'x') + "..."));
        EXPECT_THAT(e.Message(), Not(HasSubstr(std::string(201, 'x'))));
    }
}

TEST_F(ZakenmagazijnClientTest, SettingsNameTheAddressesAndNamespaces) {
    TFakeHttpPeer dev;
    // The store answers on its own paths, and FPeer gets nothing. So the paths and namespaces in
    // the requests must come from the settings.
    TFakeZakenmagazijn store(dev, "/ZakenmagazijnManager", "/Zaaknummer");
    FDb.SetInstelling("zakenmagazijn_server_adres_base", dev.Url(""));
    FDb.SetInstelling("zakenmagazijn_server_adres_ontwikkel", dev.Url(""));
    FDb.SetInstelling("zakenmagazijn_namespace_status", "urn:status");
    FDb.SetInstelling("zakenmagazijn_namespace_zaaknummer", "urn:nummer");
    EXPECT_EQ(FClient.NieuwZaaknummer("HOR", 2024, 3), "HOR.2024.0007");
    // The store on dev has registered no case, so the existence question answers false.
    EXPECT_FALSE(FClient.ZaakBestaat("HOR.2024.0007"));
    EXPECT_THAT(dev.LastRequest("/Zaaknummer").Body, HasSubstr("<nieuwZaaknummerRequest xmlns=\"urn:nummer\">"));
    EXPECT_THAT(dev.LastRequest("/ZakenmagazijnManager").Body, HasSubstr("<ZaakDetailRequest xmlns=\"urn:status\">"));
    EXPECT_EQ(FPeer.Requests().size(), 0u);
}

// Per status code: ACC sends the planned end date and "In behandeling". AF sends the actual end
// date and "Afgehandeld". An unknown code like XX sends the planned end date with no status code
// or description. The 12:00 moment is sent as midnight with +00:00.
TEST_F(ZakenmagazijnClientTest, Updates) {
    FStore.Zaken = {"HOR.2024.0007"};
    struct Case {
        const char* code;
        std::string lines;
    };
    const std::string detail = "        <Zaakidentificatie>HOR.2024.0007</Zaakidentificatie>\r\n";
    const Case cases[] = {
        {"ACC", "        <Einddatumgepland>2024-06-01T00:00:00+00:00</Einddatumgepland>\r\n"
                "        <Oge_id>0</Oge_id>\r\n      </ZaakUpdate>\r\n      <Status>\r\n" + detail +
                    "        <Statuscode>ACC</Statuscode>\r\n"
                    "        <Statusomschrijving>In behandeling</Statusomschrijving>\r\n        <Oge_id>0</Oge_id>\r\n"},
        {"AF", "        <Einddatum>2024-06-01T00:00:00+00:00</Einddatum>\r\n"
               "        <Oge_id>0</Oge_id>\r\n      </ZaakUpdate>\r\n      <Status>\r\n" + detail +
                   "        <Statuscode>AF</Statuscode>\r\n"
                   "        <Statusomschrijving>Afgehandeld</Statusomschrijving>\r\n        <Oge_id>0</Oge_id>\r\n"},
        {"XX", "        <Einddatumgepland>2024-06-01T00:00:00+00:00</Einddatumgepland>\r\n"
               "        <Oge_id>0</Oge_id>\r\n      </ZaakUpdate>\r\n      <Status>\r\n" + detail +
                   "        <Oge_id>0</Oge_id>\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(FClient.UpdateZaak("HOR.2024.0007", c.code, EncodeDateTime(2024, 6, 1, 12, 0, 0, 0)));
        const std::string body = FPeer.LastRequest("/ZakenmagazijnService").Body;
        EXPECT_THAT(body, HasSubstr("      <ZaakUpdate>\r\n" + detail +
                                    "        <Zaak_verantwoordelijke_oeh>\r\n"
                                    "          <oeh_id>KORM_BHV</oeh_id>\r\n"
                                    "          <oeh_naam>Brakveld- Horeca Vergunningen</oeh_naam>\r\n"
                                    "        </Zaak_verantwoordelijke_oeh>\r\n" +
                                    c.lines + "      </Status>\r\n    </Multiple>\r\n"))
            << c.code;
    }
    // Each update asked first whether the case exists.
    EXPECT_EQ(FPeer.Count("/ZakenmagazijnService"), 6);
}

TEST_F(ZakenmagazijnClientTest, AnUnknownCaseIsClosedWithoutAnUpdate) {
    // The case row links ZAAKID 501 to an identification the store does not know.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, EXTERNEZAAKSLEUTEL) VALUES (501, 'HOR.2024.0099')");
    for (int status : {200, 500}) {
        FLog.Clear();
        FStore.FaultStatus = status;
        const int before = FPeer.Count("/ZakenmagazijnService");
        // Closing an unknown case still returns true. Only the detail question is posted, and the
        // not-found fault is logged as false instead of as an error.
        EXPECT_TRUE(FClient.SluitZaak(501, EncodeDate(2024, 6, 1))) << status;
        const auto requests = FPeer.Requests("/ZakenmagazijnService");
        EXPECT_EQ(requests.size(), static_cast<size_t>(before + 1)) << "no update posted";
        EXPECT_EQ(requests.back().Header("SOAPAction"), "\"zaakdetail\"");
        EXPECT_THAT(requests.back().Body, HasSubstr("<Identificatie>HOR.2024.0099</Identificatie>"));
        EXPECT_TRUE(FLog.Has("TZakenmagazijnClient.ZaakBestaat(const Zaaknummer: HOR.2024.0099): false;"));
        // The expected answer is no error for the health pages.
        EXPECT_FALSE(FLog.Has("Error     |")) << status;
    }
}

TEST_F(ZakenmagazijnClientTest, UnexpectedFaultsRaise) {
    FStore.Fout = "Database niet bereikbaar";
    // A fault that is not this case's not-found raises with the full faultstring element. On
    // status 200 the message adds its own prefix.
    for (int status : {200, 500}) {
        FStore.FaultStatus = status;
        try {
            FClient.ZaakBestaat("HOR.2024.0007");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr("<faultstring xml:lang=\"nl-NL\">Database niet bereikbaar</faultstring>"));
            if (status == 200) {
                EXPECT_THAT(e.Message(),
                            HasSubstr("ZakenMagazijn retourneert onverwachte foutmelding in ZaakBestaat(HOR.2024.0007): "));
            }
        }
    }
    // Another case's not-found text is no not-found for this one.
    FStore.Fout = "Zaak met identificatie HOR.2024.0008 niet gevonden";
    EXPECT_THROW(FClient.ZaakBestaat("HOR.2024.0007"), Exception);
    EXPECT_TRUE(FLog.Has("Error     | HTTP error 500"));
}

TEST_F(ZakenmagazijnClientTest, NumberCreateAndCloseOverHttps) {
    // A test certificate serves the peer over HTTPS. The client trusts it through the CA file
    // given in the soap_cafile setting.
    TTestCertificate cert;
    TFakeHttpPeer peer(&cert);
    TFakeZakenmagazijn store(peer);
    SetIni("soap_cafile", cert.CaFile());
    FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));

    const std::string nummer = FClient.NieuwZaaknummer("HOR", 2024, 3);
    ASSERT_EQ(nummer, "HOR.2024.0007");
    EXPECT_TRUE(FClient.CreeerZaak(nummer, "", "012345678", "Drank- en horecavergunning", 0));
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, EXTERNEZAAKSLEUTEL) VALUES (502, 'HOR.2024.0007')");
    EXPECT_TRUE(FClient.SluitZaak(502, EncodeDate(2024, 6, 1)));

    const auto requests = peer.Requests();
    // Four requests in order: new number, create, then for the close an existence question
    // followed by the update.
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/ZaaknummerService", "\"nieuwZaaknummer\""},
        {"/ZakenmagazijnService", "\"multiplerequest\""},
        {"/ZakenmagazijnService", "\"zaakdetail\""},
        {"/ZakenmagazijnService", "\"multiplerequest\""},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].Path, expected[i].first) << i;
        EXPECT_EQ(requests[i].Header("SOAPAction"), expected[i].second) << i;
    }
    // Closing on 2024-06-01 sends that date as Einddatum with status code AF.
    EXPECT_THAT(requests[3].Body, HasSubstr("        <Einddatum>2024-06-01T00:00:00+00:00</Einddatum>\r\n"));
    EXPECT_THAT(requests[3].Body, HasSubstr("        <Statuscode>AF</Statuscode>\r\n"));
    EXPECT_EQ(FPeer.Requests().size(), 0u);
}
