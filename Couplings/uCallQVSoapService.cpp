/*
 * Calls the broker's SOAP service. It base64-encodes the settings and message texts into an
 * envelope, sends it, and decodes the base64 message and succes fields of the ResponseMessage into
 * Reply and Success. MessageName and MessageNameSpace must be set before CallService. A transport
 * error, an answer without ResponseMessage, or a non-empty success text each end in an exception,
 * so a normal return leaves Success empty.
 */
#include "uCallQVSoapService.h"

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "uBase64.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uXmlDom.h"

namespace {

// An answer quoted in an error message is cut to this many characters.
constexpr size_t cQuotedAnswer = 500;

}  // namespace

// Falls back to korm_ns::MakerHost when the area has no broker_namespace_host, then strips every
// trailing slash: "h//" becomes "h". Callers can then append paths that start with "/".
std::string BrokerNamespaceHost(int Gebied) {
    std::string host = modKormIniFile->InstellingByName("broker_namespace_host", Gebied);
    if (host.empty()) host = korm_ns::MakerHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

void TCallQVSoapService::CallService(const std::string& Request, const std::string& Settings, std::string& Reply,
                                     std::string& Success) {
    CallService(Request, "", Settings, Reply, Success);
}

void TCallQVSoapService::CallService(const std::string& Request, const std::string& Action,
                                     const std::string& Settings, std::string& Reply, std::string& Success) {
    // Both outputs are cleared first, so an exception from any later step leaves them empty.
    Reply.clear();
    Success.clear();
    GlobalLog->AddLog(ltDebug, "Roep QVSoapService aan");
    CheckMessageName();
    const std::string request = BuildBrokerRequest(Request, Action, Settings);
    GlobalLog->AddLog(ltDebug, "Fabriceer request.");
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Request:", RedactSecrets(request)});

    int errorCode = 0;
    std::string errorMessage;
    const std::string answer = SendRequest(request, errorCode, errorMessage);
    // A zero code means the answer is parsed as a broker reply. Otherwise the error text takes the
    // place of the success text and goes through the same fault handling below.
    if (errorCode == 0) {
        ExtractInfo(answer, Reply, Success);
    } else {
        // Without content there is nothing to tell the caller but the status;
        // answering an empty reply would pass for a found nothing.
        if (errorMessage.empty())
            throw Exception(Format("Broker antwoordt met HTTP-status %d zonder inhoud.", errorCode));
        Success = errorMessage;
    }
    if (Success.empty()) return;

    TXmlDocument doc;
    std::string message = Success;
    // A success text that is XML with a fault/msg node is reduced to that node's text; any other
    // text is raised as it stands.
    if (doc.LoadXml(Success)) {
        const TXmlNode msg = doc.SelectSingleNode("//fault/msg");
        if (msg) message = msg.Text();
    }
    Success.clear();
    throw Exception(message);
}

std::string TCallQVSoapService::BuildBrokerRequest(const std::string& Request, const std::string& Action,
                                                   const std::string& Settings) const {
    std::string s;
    s += Format("<s:Envelope xmlns:s=\"%s\">\r\n", korm_ns::SoapEnvelope);
    s += "  <s:Header />\r\n";
    s += Format("  <s:Body xmlns:xsi=\"%s\" xmlns:xsd=\"%s\">\r\n", korm_ns::XmlSchemaInstance, korm_ns::XmlSchema);
    s += Format("    <%s xmlns=\"%s\">\r\n", MessageName, MessageNameSpace);
    // Settings and request are base64-encoded so their own markup cannot break the envelope.
    s += "      <settings>" + EncodeBase64(Settings) + "</settings>\r\n";
    s += "      <message>" + EncodeBase64(Request) + "</message>\r\n";
    // The action element is written only for a non-empty Action, which is how the three-argument
    // overload leaves it out.
    if (!Action.empty()) s += "      <action>" + Action + "</action>\r\n";
    s += Format("    </%s>\r\n", MessageName);
    s += "  </s:Body>\r\n";
    s += "</s:Envelope>";
    return s;
}

void TCallQVSoapService::CheckMessageName() const {
    if (MessageName.empty()) throw Exception("MessageName not set.");
    GlobalLog->AddLogFmt(ltDebug, "MessageName: %s", {MessageName});
    if (MessageNameSpace.empty()) throw Exception("MessageNameSpace not set.");
    GlobalLog->AddLogFmt(ltDebug, "MessageNameSpace: %s", {MessageNameSpace});
}

void TCallQVSoapService::ExtractInfo(const std::string& Answer, std::string& Reply, std::string& Success) const {
    GlobalLog->AddLog(ltDebug, "Enter ExtractInfo.");
    TXmlDocument doc;
    doc.LoadXml(Answer);  // not XML: an empty document
    // A 200 answer without it is no broker answer; taking it as an empty
    // reply would pass for a found nothing.
    if (!doc.SelectSingleNode("//ResponseMessage"))
        throw Exception(Format("Antwoord van broker bevat geen ResponseMessage: %s",
                               RedactSecrets(utf8::Truncate(Answer, cQuotedAnswer))));
    const TXmlNode message = doc.SelectSingleNode("//ResponseMessage/message");
    const TXmlNode succes = doc.SelectSingleNode("//ResponseMessage/succes");
    // A missing node yields an empty string. An answer without succes therefore counts as success,
    // and one without message gives an empty Reply.
    Reply = message ? GetNodeTextBase64(message) : std::string();
    Success = succes ? GetNodeTextBase64(succes) : std::string();
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Extracted message:", RedactSecrets(Reply)});
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Extracted succes:", RedactSecrets(Success)});
}
