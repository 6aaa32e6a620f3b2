// The SOAP transport against fake peers on loopback: tries and outcomes,
// the bytes on the wire, TLS verification, time-outs and what reaches the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "CouplingsTest.h"
#include "uKormXmlLib.h"
#include "uQVSoapClient.h"
#include "uQVSoapClientInternal.h"
#include "uXmlDom.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string cEnvelope =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><vraag/></s:Body></s:Envelope>";

TFakeAnswer Status(int status, std::string body = {}) { return TFakeAnswer::Xml(std::move(body), status); }

class QVSoapClientTest : public CouplingTest {};

}  // namespace

TEST_F(QVSoapClientTest, StatusSequencesGiveTriesAndOutcome) {
    struct Case {
        const char* name;
        std::vector<TFakeAnswer> answers;  // empty: nothing listens
        int readTimeout;
        int tries;
        int errorCode;  // -1: raises
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"400 once", {Status(400, "onleesbaar")}, 120, 1, 400, ""},
        {"404 once", {Status(404, "niet hier")}, 120, 1, 404, ""},
        {"503 three times", {Status(503, "bezet")}, 120, 3, 503, ""},
        {"503 then 200", {Status(503), Status(200, "<ok/>")}, 120, 2, 0, "<ok/>"},
        {"500 once", {Status(500, "<fault/>")}, 120, 1, 500, ""},
        {"refused", {}, 120, 3, -1, ""},
        // The whole request arrived and no answer came: the peer may have
        // acted on it, so it is not sent again.
        {"read whole, never answered", {TFakeAnswer::Hanging()}, 1, 1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLog.Clear();
        TFakeHttpPeer peer;
        TClosedPort closed;
        for (const auto& a : c.answers) peer.AddAnswer("/svc", a);
        TQVSoapClient client;
        client.ServerAddress = c.answers.empty() ? closed.Url("/svc") : peer.Url("/svc");
        client.SoapAction = "vraag";
        client.ReadTimeoutSec = c.readTimeout;
        int code = -2;
        std::string message, answer;
        if (c.errorCode < 0) {
            EXPECT_THROW(client.SendRequest(cEnvelope, code, message), ESoapTransportError);
            EXPECT_EQ(FLog.Count("Error     | Exception: "), c.tries);
        } else {
            answer = client.SendRequest(cEnvelope, code, message);
            EXPECT_EQ(code, c.errorCode);
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(message, c.errorCode > 0 ? c.answers.back().Body : "");
        }
        if (!c.answers.empty()) {
            EXPECT_EQ(peer.Count("/svc"), c.tries);
        }
        EXPECT_EQ(FLog.Count("Sending request ("), c.tries);
    }
}

TEST_F(QVSoapClientTest, RefusedConnectionsAreTriedAgain) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(200, "<ok/>"));
    peer.Close();
    // The second refusal is logged before the third try connects.
    int refused = 0;
    FLog.OnLine = [&](const std::string& line) {
        if (line.find("Exception: ") != std::string::npos && ++refused == 2) peer.Open();
    };
    TQVSoapClient client;
    client.ServerAddress = peer.Url("/svc");
    client.SoapAction = "vraag";
    int code = -1;
    std::string message;
    EXPECT_EQ(client.SendRequest(cEnvelope, code, message), "<ok/>");
    FLog.OnLine = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(FLog.Count("Sending request ("), 3);
    EXPECT_EQ(peer.Count("/svc"), 1);
}

TEST_F(QVSoapClientTest, AWholeRequestIsSentOnceWhatever) {
    // A large body (sent in several writes) that the peer reads whole and
    // never answers; and one that a TLS peer does so with.
    TTestCertificate cert;
    SetIni("soap_cafile", cert.CaFile());
    const TTestCertificate* const certificates[] = {nullptr, &cert};
    for (const TTestCertificate* tls : certificates) {
        SCOPED_TRACE(tls ? "https" : "http");
        FLog.Clear();
        TFakeHttpPeer peer(tls);
        peer.AddAnswer("/svc", TFakeAnswer::Hanging());
        TQVSoapClient client;
        client.ServerAddress = peer.Url("/svc");
        client.SoapAction = "vraag";
        client.ReadTimeoutSec = 1;
        const std::string big = "<a>" + std::string(3 * 1024 * 1024, 'x') + "</a>";
        int code = 0;
        std::string message;
        EXPECT_THROW(client.SendRequest(big, code, message), ESoapTransportError);
        EXPECT_EQ(peer.Count("/svc"), 1);
        EXPECT_EQ(peer.LastRequest("/svc").Body.size(), big.size() + 2);
        EXPECT_EQ(FLog.Count("Sending request ("), 1);
        EXPECT_TRUE(FLog.Has("Error     | Exception: Read timed out: no data for 1 seconds."));
        EXPECT_TRUE(FLog.Has("The request was sent whole; it is not sent again - "));
    }
}

TEST_F(QVSoapClientTest, RetriesWaitAQuarterSecond) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(503));
    const auto start = std::chrono::steady_clock::now();
    int code = 0;
    std::string message;
    TQVSoapClient client;
    client.ServerAddress = peer.Url("/svc");
    client.SoapAction = "vraag";
    client.SendRequest(cEnvelope, code, message);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(750));
    EXPECT_EQ(FLog.Count("HTTP error 503: HTTP/1.1 503"), 3);
}

TEST_F(QVSoapClientTest, SimplySendRequestRaisesTheErrorContent) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(404, "Geen dienst op dit adres"));
    try {
        TQVSoapClient::SimplySendRequest(peer.Url("/svc"), "vraag", cEnvelope);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Geen dienst op dit adres");
    }
    peer.AddAnswer("/mtom", Status(503, "bezet"));
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() / "a.bin", "x");
    try {
        TQVSoapClient::SimplySendMtomRequest(peer.Url("/mtom"), "vraag", "--b\r\n\r\n", "b", dir.Str() + "/a.bin");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error 503: bezet");
    }
}

TEST_F(QVSoapClientTest, Soap11HeadersAndBody) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(200, "<ok/>"));
    // LF and CR LF line ends, no final line break, a character outside ASCII.
    const std::string message = "<a>\n<b>\xc3\xa9</b>\r\n</a>";
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/svc"), "urn:vraag", message), "<ok/>");
    const TFakeRequest r = peer.LastRequest("/svc");
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Version, "HTTP/1.1");
    EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(r.Header("SOAPAction"), "\"urn:vraag\"");
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.HasHeader("Accept"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.Body, "<a>\r\n<b>\xc3\xa9</b>\r\n</a>\r\n");
}

TEST_F(QVSoapClientTest, LineEndsOfTheBody) {
    struct Case {
        std::string text, wire;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"<a/>", "<a/>\r\n"},
        {"<a/>\n", "<a/>\r\n"},
        {"<a/>\r\n", "<a/>\r\n"},
        {"<a>\r</a>", "<a>\r\n</a>\r\n"},
        {"<a>\n\n</a>\n\n", "<a>\r\n\r\n</a>\r\n\r\n"},
    };
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(200));
    for (const Case& c : cases) {
        TQVSoapClient client;
        client.ServerAddress = peer.Url("/svc");
        client.SoapAction = "x";
        int code = 0;
        std::string message;
        client.SendRequest(c.text, code, message);
        EXPECT_EQ(peer.LastRequest("/svc").Body, c.wire) << c.text;
    }
}

TEST_F(QVSoapClientTest, Soap12CarriesTheActionInTheContentType) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(200));
    TQVSoapClient client;
    client.ServerAddress = peer.Url("/svc");
    client.SoapAction = "urn:vraag";
    client.SoapVersion = "soap 1.2";
    int code = 0;
    std::string message;
    client.SendRequest(cEnvelope, code, message);
    const TFakeRequest r = peer.LastRequest("/svc");
    EXPECT_EQ(r.Header("Content-Type"), "application/soap+xml; charset=UTF-8; action=\"urn:vraag\"");
    EXPECT_FALSE(r.HasHeader("SOAPAction"));

    // Only exactly "soap 1.2" means 1.2.
    client.SoapVersion = "SOAP 1.2";
    client.SendRequest(cEnvelope, code, message);
    EXPECT_EQ(peer.LastRequest("/svc").Header("SOAPAction"), "\"urn:vraag\"");
}

TEST_F(QVSoapClientTest, MtomAppendsTheFileRawAndTheClosingDelimiter) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/docs", Status(200, "<ok/>"));
    testsupport::TempDir dir;
    // Bytes that a text conversion would damage, and more than curl sends
    // without asking 100-continue.
    std::string file = std::string("\0\r\n--MIME_b:1\n\xff\xfe", 16);
    file += std::string(2 * 1024 * 1024, 'x');
    file += "\r\n";
    testsupport::WriteFile(dir.Path() / "bijlage.pdf", file);
    const std::string boundary = "MIME_b:0123";
    const std::string text = "--" + boundary + "\n" +
                             "Content-Type: application/xop+xml; charset=UTF-8; type=\"text/xml\"\n" +
                             "Content-ID: <" + cMtomRootContentID + ">\n\n" + cEnvelope + "\n\n--" + boundary +
                             "\nContent-Type: application/octetstream\nContent-ID: <att>\n\n";
    EXPECT_EQ(TQVSoapClient::SimplySendMtomRequest(peer.Url("/docs"), "documentRegistreren", text, boundary,
                                                   dir.Str() + "/bijlage.pdf"),
              "<ok/>");
    const TFakeRequest r = peer.LastRequest("/docs");
    EXPECT_EQ(r.Header("Content-Type"),
              "Multipart/Related; boundary=\"MIME_b:0123\"; type=\"application/xop+xml\"; start=\"<" +
                  std::string(cMtomRootContentID) + ">\"; start-info=\"text/xml\"");
    EXPECT_EQ(r.Header("SOAPAction"), "\"documentRegistreren\"");
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.Body.substr(0, 2 + boundary.size() + 2), "--" + boundary + "\r\n") << "no byte-order mark";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    ASSERT_GT(r.Body.size(), closing.size());
    EXPECT_EQ(r.Body.substr(r.Body.size() - closing.size()), closing);

    const TMultipartRelated parts = SplitMultipartRelated(r);
    ASSERT_EQ(parts.Parts.size(), 2u);
    EXPECT_TRUE(parts.Closed);
    EXPECT_EQ(parts.Epilogue, "\r\n");
    EXPECT_EQ(parts.Parts[0].Header("Content-ID"), "<" + std::string(cMtomRootContentID) + ">");
    EXPECT_EQ(parts.Parts[0].Content, cEnvelope + "\r\n");
    EXPECT_EQ(parts.Parts[1].Header("Content-ID"), "<att>");
    EXPECT_EQ(parts.Parts[1].Content, file);
    EXPECT_TRUE(FLog.Has("Attached file \"" + dir.Str() + "/bijlage.pdf\". Not logging contents. Size: " +
                         std::to_string(file.size()) + "."));
    EXPECT_TRUE(FLog.Has("Message to send (without attachment) - "));
    for (const auto& line : FLog.Lines) EXPECT_EQ(line.find("xxxxxxxx"), std::string::npos);
}

TEST_F(QVSoapClientTest, MissingSettingsAndFilesFailBeforeAnyConnection) {
    TFakeHttpPeer peer;
    TQVSoapClient client;
    int code = 0;
    std::string message;
    client.SoapAction = "x";
    try {
        client.SendRequest(cEnvelope, code, message);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "ServerAddress not set. (uQVSoapClient, line 90)");
    }
    client.ServerAddress = peer.Url("/svc");
    client.SoapAction = "";
    client.SoapVersion = "soap 1.2";
    try {
        client.SendRequest(cEnvelope, code, message);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "SoapAction not set. (uQVSoapClient, line 92)");
    }
    client.SoapAction = "x";
    client.MIMEBoundary = "b";
    client.FileName = "/nonexistent/bestand.pdf";
    EXPECT_THROW(client.SendRequest(cEnvelope, code, message), EInOutError);
    // Not well-formed: the parse error, and nothing is sent.
    try {
        TQVSoapClient::SimplySendRequest(peer.Url("/svc"), "x", "<a><b></a>");
        FAIL();
    } catch (const EXmlError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Error parsing XML (SoapMessage). Line: 1, pos: "));
    }
    EXPECT_EQ(peer.Requests().size(), 0u);
}

TEST_F(QVSoapClientTest, TlsHostAndDestination) {
    struct Case {
        const char* address;
        const char* host;
        const char* destination;
    };
    const Case cases[] = {
        {"https://zaken.example.nl:8443/ZakenmagazijnService", "zaken.example.nl", "zaken.example.nl:8443"},
        {"https://zaken.example.nl/ZakenmagazijnService", "zaken.example.nl", "zaken.example.nl"},
        {"https://zaken.example.nl", "zaken.example.nl", "zaken.example.nl"},
        {"https://zaken.example.nl:8443", "zaken.example.nl", "zaken.example.nl:8443"},
        {"HTTPS://Zaken.example.nl/a", "Zaken.example.nl", "Zaken.example.nl"},
    };
    for (const Case& c : cases) {
        std::string host, destination;
        TQVSoapClient::TlsHostAndDestination(c.address, host, destination);
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(destination, c.destination) << c.address;
    }
}

TEST_F(QVSoapClientTest, HttpsWithATrustedCaAndACapitalisedScheme) {
    TTestCertificate cert;
    TFakeHttpPeer peer(&cert);
    peer.AddAnswer("/svc", Status(200, "<ok/>"));
    SetIni("soap_cafile", cert.CaFile());
    const std::string address = "HTTPS://127.0.0.1:" + std::to_string(peer.Port()) + "/svc";
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(address, "x", cEnvelope), "<ok/>");
    EXPECT_EQ(peer.Count("/svc"), 1);
    EXPECT_TRUE(FLog.Has("connecting IO handler"));
    EXPECT_TRUE(FLog.Has("Forcing OpenSSL version: OpenSSL/"));
    EXPECT_TRUE(FLog.Has("setting destination 127.0.0.1:" + std::to_string(peer.Port()) + " "));
    // The library folder of the platform has no meaning here; only logged.
    TQVSoapClient withFolder("/opt/openssl/");
    EXPECT_TRUE(FLog.Has("/opt/openssl/"));
}

TEST_F(QVSoapClientTest, HttpsRefusesAnUnknownCaAndAnotherName) {
    TTestCertificate trusted;
    TTestCertificate otherCa;
    TTestCertificate otherName({"zaken.example.nl"}, &trusted);
    struct Case {
        const char* name;
        const TTestCertificate* serverCert;
        const char* error;
    };
    const Case cases[] = {
        {"unknown CA", &otherCa, "certificate"},
        {"another name", &otherName, "127.0.0.1"},
    };
    SetIni("soap_cafile", trusted.CaFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLog.Clear();
        TFakeHttpPeer peer(c.serverCert);
        peer.AddAnswer("/svc", Status(200, "<ok/>"));
        try {
            TQVSoapClient::SimplySendRequest(peer.Url("/svc"), "x", cEnvelope);
            FAIL() << "no exception";
        } catch (const ESoapTransportError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.error));
        }
        EXPECT_EQ(FLog.Count("Exception: "), 3);
        EXPECT_EQ(peer.Count("/svc"), 0);
    }
}

TEST_F(QVSoapClientTest, PasswordsGoOnTheWireButNotIntoTheLog) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(500, "<fault><ns:Password>antwoordgeheim</ns:Password></fault>"));
    const std::string message =
        "<vraag><gebruiker>piet</gebruiker><wachtwoord>Ge&amp;heim1</wachtwoord>"
        "<ns:UserPassWord xmlns:ns=\"u\" type='a>b'>tweede</ns:UserPassWord><leeg_wachtwoord/></vraag>";
    int code = 0;
    std::string error;
    TQVSoapClient client;
    client.ServerAddress = "http://piet:urlgeheim@127.0.0.1:" + std::to_string(peer.Port()) + "/svc";
    client.SoapAction = "x";
    client.SendRequest(message, code, error);
    EXPECT_EQ(code, 500);
    EXPECT_THAT(peer.LastRequest("/svc").Body, HasSubstr("<wachtwoord>Ge&amp;heim1</wachtwoord>"));
    EXPECT_TRUE(FLog.Has("<wachtwoord>********</wachtwoord>"));
    EXPECT_TRUE(FLog.Has("<gebruiker>piet</gebruiker>"));
    EXPECT_TRUE(FLog.Has("http://piet:********@127.0.0.1:"));
    for (const auto& line : FLog.Lines)
        for (const char* secret : {"heim1", "tweede", "urlgeheim", "antwoordgeheim"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(RedactSecrets, MasksElementContentAndUrlPasswords) {
    // Megabytes without a break (base64 content) pass in linear time.
    const std::string big = "http://" + std::string(8 << 20, 'A') + "<wachtwoord>x</wachtwoord>";
    EXPECT_EQ(RedactSecrets(big), "http://" + std::string(8 << 20, 'A') + "<wachtwoord>********</wachtwoord>");
    const std::pair<std::string, std::string> cases[] = {
        {"<a>x</a>", "<a>x</a>"},
        {"<Wachtwoord>x</Wachtwoord>", "<Wachtwoord>********</Wachtwoord>"},
        {"<p:db_paswoord a=\"1\">x<y/>z</p:db_paswoord ><b>v</b>", "<p:db_paswoord a=\"1\">********</p:db_paswoord ><b>v</b>"},
        {"<wachtwoord/><wachtwoord></wachtwoord>", "<wachtwoord/><wachtwoord></wachtwoord>"},
        {"<password>cut off", "<password>********"},
        {"<passwordHint>x</passwordHint><password>y</password>", "<passwordHint>********</passwordHint><password>********</password>"},
        {"https://u:p@host/x and ftp://a@b", "https://u:********@host/x and ftp://a@b"},
        {"<a href=\"http://u:p:q@h:80\">http://h/@x", "<a href=\"http://u:********@h:80\">http://h/@x"},
        {"geen xml < 3 > 2", "geen xml < 3 > 2"},
        {"a<3 en <wachtwoord>x</wachtwoord>", "a<3 en <wachtwoord>********</wachtwoord>"},
        {"<a b='<'><wachtwoord>x</wachtwoord>", "<a b='<'><wachtwoord>********</wachtwoord>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RedactSecrets(in), out) << in;
}

TEST_F(QVSoapClientTest, AnswersAreReadInTheirDeclaredCharset) {
    TFakeHttpPeer peer;
    // "é€" in windows-1252, and a byte that charset does not have.
    peer.AddAnswer("/w", {200, {{"Content-Type", "text/xml; charset=\"Windows-1252\""}}, "<a>\xe9\x80\x81</a>", false});
    peer.AddAnswer("/u", {200, {{"Content-Type", "text/xml; charset=utf-8"}}, "<a>\xc3\xa9</a>", false});
    peer.AddAnswer("/n", {200, {{"Content-Type", "text/xml"}}, "<a>\xc3\xa9</a>", false});
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/w"), "x", cEnvelope), "<a>\xc3\xa9\xe2\x82\xac\xef\xbf\xbd</a>");
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/u"), "x", cEnvelope), "<a>\xc3\xa9</a>");
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/n"), "x", cEnvelope), "<a>\xc3\xa9</a>");
    // A declaration naming the old charset is brought in line, so the text
    // is not decoded twice when it is read.
    peer.AddAnswer("/l", {200, {{"Content-Type", "text/xml; charset=ISO-8859-1"}},
                          "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>", false});
    const std::string latin = TQVSoapClient::SimplySendRequest(peer.Url("/l"), "x", cEnvelope);
    EXPECT_EQ(latin, "<?xml version='1.0' encoding='UTF-8'?><a>\xc3\xa9</a>");
    EXPECT_EQ(GetNodeText(latin, "a"), "\xc3\xa9");
    // The byte form hands over the bytes as they came.
    std::optional<std::string> bytes;
    TQVSoapClient::SimplySendRequest(peer.Url("/w"), "x", "not even xml", bytes);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, "<a>\xe9\x80\x81</a>");
    EXPECT_TRUE(FLog.Has("Received stream of size 10. Not logging content."));
}

// A case-detail answer in EUC-JISX0213 full of kana with a semi-voiced
// mark, each one character there and two in Unicode: the converter must
// not lose or repeat any while the text grows past its first buffers.
TEST_F(QVSoapClientTest, AJapaneseAnswerWithSemiVoicedKana) {
    const std::pair<std::string, std::string> kana[] = {
        {"\xA4\xF7", "\xE3\x81\x8B\xE3\x82\x9A"},  // U+304B U+309A
        {"\xA4\xF8", "\xE3\x81\x8D\xE3\x82\x9A"},  // U+304D U+309A
        {"\xA4\xFB", "\xE3\x81\x93\xE3\x82\x9A"},  // U+3053 U+309A
        {"\xA5\xF7", "\xE3\x82\xAB\xE3\x82\x9A"},  // U+30AB U+309A
        {"\xA4\xA2", "\xE3\x81\x82"},              // U+3042, no mark
    };
    auto envelope = [](const std::string& Encoding, const std::string& Records) {
        return "<?xml version=\"1.0\" encoding=\"" + Encoding +
               "\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><zakLa01>" + Records +
               "</zakLa01></s:Body></s:Envelope>";
    };
    std::string euc, utf8;
    for (int record = 0; euc.size() < 80 * 1024; ++record) {
        const std::string open =
            "<object><identificatie>" + std::to_string(record) + "</identificatie><omschrijving>";
        const std::string close = "</omschrijving></object>";
        euc += open;
        utf8 += open;
        for (int k = 0; k < 40; ++k) {
            const auto& [e, u] = kana[(record + k) % std::size(kana)];
            euc += k % 3 == 0 ? e + e : e;
            utf8 += k % 3 == 0 ? u + u : u;
        }
        euc += close;
        utf8 += close;
    }
    TFakeHttpPeer peer;
    peer.AddAnswer("/zaak",
                   {200, {{"Content-Type", "text/xml; charset=EUC-JISX0213"}}, envelope("EUC-JISX0213", euc), false});
    const std::string answer = TQVSoapClient::SimplySendRequest(peer.Url("/zaak"), "geefZaakdetails", cEnvelope);
    const std::string expected = envelope("UTF-8", utf8);
    EXPECT_EQ(answer.size(), expected.size());
    const auto differ = std::mismatch(answer.begin(), answer.end(), expected.begin(), expected.end());
    EXPECT_TRUE(answer == expected) << "first difference at byte " << differ.first - answer.begin();
}

// An answer re-coded past the limit fails the call instead of taking the
// memory; bytes that are not re-coded are handed on as they came.
TEST(QVSoapClientAnswerText, ReCodingStopsAtTheLimit) {
    using qvsoap::AnswerText;
    const std::string latin(600, '\xE9');  // 1200 bytes as UTF-8
    EXPECT_EQ(AnswerText(latin, "text/xml; charset=iso-8859-1", 1200).size(), 1200u);
    const struct {
        std::string Bytes;
        const char* ContentType;
        size_t MaxSize;
        const char* Error;
    } tooLarge[] = {
        {latin, "text/xml; charset=iso-8859-1", 1199, "over 1199 bytes."},
        {std::string(100, '\x82'), "text/xml; charset=TSCII", 1199, "over 1199 bytes."},  // one byte becomes twelve
        {std::string((1 << 19) + 1, '\xE9'), "text/xml; charset=latin1", 1 << 20, "over 1 MB."},
    };
    for (const auto& c : tooLarge) {
        try {
            AnswerText(c.Bytes, c.ContentType, c.MaxSize);
            ADD_FAILURE() << "no exception: " << c.ContentType;
        } catch (const ESoapTransportError& e) {
            EXPECT_EQ(e.Message(), std::string("The answer is too large as UTF-8 text: ") + c.Error);
        }
    }
    EXPECT_EQ(AnswerText(latin, "text/xml; charset=x-no-such-charset", 10), latin);
    EXPECT_EQ(AnswerText(latin, "text/xml; charset=utf-8", 10), latin);
    EXPECT_EQ(AnswerText(latin, "text/xml", 10), latin);
    EXPECT_EQ(qvsoap::cMaxAnswerText, size_t{256} * 1024 * 1024);
}

// A peer that never ends its answer is given up on at the bound, once and
// at once; an answer of just the bound is read whole.
TEST_F(QVSoapClientTest, AnAnswerPastItsBoundFailsTheCall) {
    constexpr size_t kBound = size_t{4} << 20;
    const std::string chunk = "<a>" + std::string(65536 - 7, 'x') + "</a>";
    TFakeHttpPeer peer;
    peer.AddAnswer("/endless", TFakeAnswer::Endless(chunk));
    TFakeAnswer failing = TFakeAnswer::Endless(chunk);
    failing.Status = 500;
    peer.AddAnswer("/endless500", failing);
    peer.AddAnswer("/bound", TFakeAnswer::Xml(std::string(kBound, 'y')));
    for (const char* path : {"/endless", "/endless500"}) {
        SCOPED_TRACE(path);
        FLog.Clear();
        TQVSoapClient client;
        EXPECT_EQ(client.MaxAnswerBytes, size_t{256} << 20);
        client.MaxAnswerBytes = kBound;
        client.ServerAddress = peer.Url(path);
        client.SoapAction = "vraag";
        int code = 0;
        std::string message;
        try {
            client.SendRequest(cEnvelope, code, message);
            ADD_FAILURE() << "no exception";
        } catch (const ESoapTransportError& e) {
            EXPECT_EQ(e.Message(), "The answer is too large: over 4 MB.");
        }
        EXPECT_EQ(peer.Count(path), 1);
        EXPECT_TRUE(FLog.Has("Error     | Exception: The answer is too large: over 4 MB."));
    }
    TQVSoapClient client;
    client.MaxAnswerBytes = kBound;
    client.ServerAddress = peer.Url("/bound");
    client.SoapAction = "vraag";
    int code = 0;
    std::string message;
    EXPECT_EQ(client.SendRequest(cEnvelope, code, message).size(), kBound);
    EXPECT_EQ(code, 0);
}

TEST_F(QVSoapClientTest, ExpectedFaultIsLoggedAtDebugLevel) {
    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>Zaak met identificatie X niet gevonden</faultstring>"
        "</s:Fault></s:Body></s:Envelope>";
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", Status(500, fault));
    for (const std::string expected : {"Zaak met identificatie X niet gevonden", "Zaak met identificatie Y niet gevonden"}) {
        FLog.Clear();
        TQVSoapClient client;
        client.ServerAddress = peer.Url("/svc");
        client.SoapAction = "zaakdetail";
        client.ExpectedFault = FaultStringIs(expected);
        int code = 0;
        std::string message;
        client.SendRequest(cEnvelope, code, message);
        EXPECT_EQ(code, 500);
        const bool expectedOne = expected.find(" X ") != std::string::npos;
        EXPECT_EQ(FLog.Count("Error     | HTTP error 500"), expectedOne ? 0 : 1) << expected;
        EXPECT_EQ(FLog.Count("Debug     | HTTP error 500"), expectedOne ? 1 : 0) << expected;
    }
}

TEST_F(QVSoapClientTest, AnObjectSendsBackTheCookiesItsPeerSet) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/svc", {200, {{"Content-Type", "text/xml"}, {"Set-Cookie", "sessie=abc; Path=/"}}, "<ok/>", false});
    peer.AddAnswer("/svc", TFakeAnswer::Xml("<ok/>"));
    TQVSoapClient client;
    client.ServerAddress = peer.Url("/svc");
    client.SoapAction = "vraag";
    int code = 0;
    std::string message;
    client.SendRequest(cEnvelope, code, message);
    client.SendRequest(cEnvelope, code, message);
    // Another object starts without cookies.
    TQVSoapClient other;
    other.ServerAddress = peer.Url("/svc");
    other.SoapAction = "vraag";
    other.SendRequest(cEnvelope, code, message);
    const auto requests = peer.Requests("/svc");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_EQ(requests[1].Header("Cookie"), "sessie=abc");
    EXPECT_FALSE(requests[2].HasHeader("Cookie"));
}
