// The broker envelope against a fake broker: the request text, a round trip
// of text outside ASCII, and how each kind of answer ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CouplingsTest.h"
#include "uBase64.h"
#include "uCallQVSoapService.h"
#include "uKormXmlLib.h"
#include "uXmlDom.h"

using testing::HasSubstr;

namespace {

// Builds a broker reply whose message and succes are each Base64-encoded inside ResponseMessage.
// The cases below show that an empty succes ends the call normally, while any non-empty succes
// raises.
std::string ResponseMessage(const std::string& message, const std::string& succes) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<GetInformationMessageResponse xmlns=\"http://www.qvsoftware.nl/broker\"><ResponseMessage>"
           "<message>" + EncodeBase64(message) + "</message><succes>" + EncodeBase64(succes) +
           "</succes></ResponseMessage></GetInformationMessageResponse></s:Body></s:Envelope>";
}

// Each test gets its own fake peer and a service aimed at that peer's /broker path, with the
// action, message name and namespace already set. Tests that need another peer repoint
// ServerAddress.
class CallQVSoapServiceTest : public CouplingTest {
protected:
    void SetUp() override {
        CouplingTest::SetUp();
        FService.ServerAddress = FPeer.Url("/broker");
        FService.SoapAction = "GetInformation";
        FService.MessageName = "GetInformationMessage";
        FService.MessageNameSpace = "http://www.qvsoftware.nl/broker";
    }
    TFakeHttpPeer FPeer;
    TCallQVSoapService FService;
};

}  // namespace

// The envelope is compared as exact text: CRLF line ends and two-space indentation. Settings come
// before message although settings is the third argument, and both are sent encoded. An empty
// action leaves the action element out entirely.
TEST_F(CallQVSoapServiceTest, RequestText) {
    EXPECT_EQ(FService.BuildBrokerRequest("<person/>", "", "<settings/>"),
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
              "  <s:Header />\r\n"
              "  <s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
              "    <GetInformationMessage xmlns=\"http://www.qvsoftware.nl/broker\">\r\n"
              "      <settings>PHNldHRpbmdzLz4=</settings>\r\n"
              "      <message>PHBlcnNvbi8+</message>\r\n"
              "    </GetInformationMessage>\r\n"
              "  </s:Body>\r\n"
              "</s:Envelope>");
    // A non-empty action is sent as plain text in an action element, placed as the last child
    // after message.
    EXPECT_THAT(FService.BuildBrokerRequest("x", "Add", "y"), HasSubstr("\r\n      <action>Add</action>\r\n    </"));
}

// The service trusts the test certificate through CAFile, so the round trip runs over HTTPS. Text
// outside ASCII must survive encoding on the way out and decoding on the way back.
TEST_F(CallQVSoapServiceTest, TextOutsideAsciiRoundTripsOverHttps) {
    TTestCertificate cert;
    TFakeHttpPeer peer(&cert);
    FService.CAFile = cert.CaFile();
    FService.ServerAddress = peer.Url("/broker");
    const std::string settings = "<settings><sendinguser>Åse Ørsted</sendinguser></settings>";
    const std::string question = "<person><geslachtsnaam>Müller–Čapek €</geslachtsnaam></person>";
    std::string seenSettings, seenMessage, seenAction;
    // The handler decodes what actually arrived: settings and message through GetNodeTextBase64,
    // and action as plain text. It then answers with a reply that also contains text outside
    // ASCII.
    peer.SetHandler("/broker", [&](const TFakeRequest& r) {
        TXmlDocument doc;
        doc.LoadXmlChecked(r.Body);
        seenSettings = GetNodeTextBase64(doc.SelectSingleNode("//*[local-name()='settings']"));
        seenMessage = GetNodeTextBase64(doc.SelectSingleNode("//*[local-name()='message']"));
        seenAction = GetNodeText(doc, "action");
        return TFakeAnswer::Xml(ResponseMessage("<person><voornamen>Zoë</voornamen></person>", ""));
    });
    std::string reply, success;
    // This overload takes the action between message and settings. The four-argument form used in
    // the other tests sends no action.
    FService.CallService(question, "Add", settings, reply, success);
    EXPECT_EQ(seenSettings, settings);
    EXPECT_EQ(seenMessage, question);
    EXPECT_EQ(seenAction, "Add");
    EXPECT_EQ(reply, "<person><voornamen>Zoë</voornamen></person>");
    EXPECT_EQ(success, "");
    // The SOAPAction header carries the configured SoapAction wrapped in double quotes.
    EXPECT_EQ(peer.LastRequest("/broker").Header("SOAPAction"), "\"GetInformation\"");
}

TEST_F(CallQVSoapServiceTest, AnswersAndHowTheyEnd) {
    struct Case {
        const char* name;
        TFakeAnswer answer;
        std::string reply;  // when it ends normally
        std::string error;  // when it raises
    };
    const std::string faultDoc = "<fault><code>12</code><msg>Persoon niet gevonden</msg></fault>";
    // A non-empty succes, or the body of a 500, raises with the fault's msg when the text parses
    // as a fault document, and otherwise with the text as it is. A status with no content gets its
    // own message. A body without an unprefixed ResponseMessage, including text that is not XML,
    // raises with the body quoted.
    const std::vector<Case> cases = {
        {"success", TFakeAnswer::Xml(ResponseMessage("<person/>", "")), "<person/>", ""},
        {"empty message and succes", TFakeAnswer::Xml(ResponseMessage("", "")), "", ""},
        {"succes with fault/msg", TFakeAnswer::Xml(ResponseMessage("", faultDoc)), "", "Persoon niet gevonden"},
        {"succes as plain text", TFakeAnswer::Xml(ResponseMessage("", "Broker niet bereikbaar")), "",
         "Broker niet bereikbaar"},
        {"500 with a fault", TFakeAnswer::Xml(faultDoc, 500), "", "Persoon niet gevonden"},
        {"500 with text", TFakeAnswer::Xml("Interne fout", 500), "", "Interne fout"},
        {"503 without content", TFakeAnswer::Xml("", 503), "", "Broker antwoordt met HTTP-status 503 zonder inhoud."},
        {"no ResponseMessage", TFakeAnswer::Xml("<Envelope><Body/></Envelope>"), "",
         "Antwoord van broker bevat geen ResponseMessage: <Envelope><Body/></Envelope>"},
        {"prefixed ResponseMessage", TFakeAnswer::Xml("<b:ResponseMessage xmlns:b=\"u\"/>"), "",
         "Antwoord van broker bevat geen ResponseMessage: <b:ResponseMessage xmlns:b=\"u\"/>"},
        {"not XML", TFakeAnswer::Xml("Service Unavailable"), "",
         "Antwoord van broker bevat geen ResponseMessage: Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer for each case keeps one case's queued answer from reaching the next.
        TFakeHttpPeer peer;
        peer.AddAnswer("/broker", c.answer);
        FService.ServerAddress = peer.Url("/broker");
        // Presetting both outputs to "old" shows that the call overwrites them: success ends empty
        // even when the reply is empty too.
        std::string reply = "old", success = "old";
        if (c.error.empty()) {
            FService.CallService("<person/>", "<settings/>", reply, success);
            EXPECT_EQ(reply, c.reply);
            EXPECT_EQ(success, "");
        } else {
            try {
                FService.CallService("<person/>", "<settings/>", reply, success);
                // ADD_FAILURE rather than FAIL, so the remaining cases still run after a missing
                // exception.
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
    }
}

// With a 600-character body, the error message quotes only its first 500 characters.
TEST_F(CallQVSoapServiceTest, ALongAnswerIsCutInTheMessage) {
    FPeer.AddAnswer("/broker", TFakeAnswer::Xml(std::string(600, 'x')));
    std::string reply, success;
    try {
        FService.CallService("<person/>", "<settings/>", reply, success);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Antwoord van broker bevat geen ResponseMessage: " + std::string(500, 'x'));
    }
}

// An empty MessageNameSpace raises before anything is sent, and so does an empty MessageName. The
// request count of zero covers both calls.
TEST_F(CallQVSoapServiceTest, MissingNamesSendNothing) {
    std::string reply, success;
    FService.MessageNameSpace = "";
    try {
        FService.CallService("<person/>", "<settings/>", reply, success);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "MessageNameSpace not set.");
    }
    FService.MessageName = "";
    EXPECT_THROW(FService.CallService("<person/>", "<settings/>", reply, success), Exception);
    EXPECT_EQ(FPeer.Requests().size(), 0u);
}
