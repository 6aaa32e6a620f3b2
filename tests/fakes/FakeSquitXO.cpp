/*
 * Serves a broker endpoint on the fake's own peer. Each request goes through Answer, which records
 * a TCall and answers by the message's root element. The answer is chosen in this order: a
 * SetError text, a SetAnswer text, a fixture for root and key, a fixture for the root alone, and
 * else a broker error. FLock guards the call list and both override maps, which the handler and
 * the test threads share; the handler captures this.
 */
#include "FakeSquitXO.h"

#include <filesystem>
#include <stdexcept>

#include "uBase64.h"
#include "uXmlDom.h"

namespace {

std::string Envelope(const std::string& Message, const std::string& Succes) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<CallMessageResponse xmlns=\"http://www.qvsoftware.nl/SOAP/CallSxo/CallSxo\"><ResponseMessage>"
           "<message>" + EncodeBase64(Message) + "</message><succes>" + EncodeBase64(Succes) +
           "</succes></ResponseMessage></CallMessageResponse></s:Body></s:Envelope>";
}

std::string Decoded(const TXmlDocument& Doc, const char* Name) {
    const TXmlNode Node = Doc.SelectSingleNode(std::string("//*[local-name()='") + Name + "']");
    return Node ? DecodeBase64(Node.Text()) : std::string();
}

// A missing file gives an empty string, which lets Answer fall through to its next choice.
std::string FixtureText(const std::string& Name) {
    const std::filesystem::path File = std::filesystem::path(KORM_FIXTURES_DIR) / "squitxo" / (Name + ".xml");
    return std::filesystem::exists(File) ? testsupport::ReadFile(File) : std::string();
}

}  // namespace

TFakeSquitXO::TFakeSquitXO() {
    FPeer.SetHandler("/CallSxo", [this](const TFakeRequest& Request) { return Answer(Request); });
}

TFakeAnswer TFakeSquitXO::Answer(const TFakeRequest& Request) {
    TCall Call;
    Call.SoapAction = Request.Header("SOAPAction");
    TXmlDocument Envelope_;
    if (Envelope_.LoadXml(Request.Body)) {
        if (const TXmlNode Body = Envelope_.SelectSingleNode("//*[local-name()='Body']/*")) {
            Call.BodyElement = Body.LocalName();
            Call.BodyNamespace = Body.NamespaceURI();
        }
        Call.Settings = Decoded(Envelope_, "settings");
        Call.Message = Decoded(Envelope_, "message");
    }
    TXmlDocument Message;
    // When the decoded message is no XML, Root and Key stay empty.
    if (Message.LoadXml(Call.Message)) {
        Call.Root = Message.DocumentElement().LocalName();
        // sxoSleutel is tried before locatieDossierNr, and the first element found sets Key.
        for (const char* Key : {"sxoSleutel", "locatieDossierNr"})
            if (const TXmlNode Node = Message.SelectSingleNode(std::string("//") + Key)) {
                Call.Key = Node.Text();
                break;
            }
    }
    std::string Text, Error;
    {
        std::lock_guard Lock(FLock);
        // Every call is recorded before the answer is chosen, even one that ends in an error.
        FCalls.push_back(Call);
        if (auto E = FErrors.find(Call.Root); E != FErrors.end()) Error = E->second;
        if (auto A = FAnswers.find(Call.Root); A != FAnswers.end()) Text = A->second;
    }
    // Fixtures are read outside the lock. For example, root getZakenLijst with key 5001 tries
    // getZakenLijst_5001.xml, then getZakenLijst.xml, and with neither sets the error.
    if (Error.empty() && Text.empty()) {
        if (!Call.Key.empty()) Text = FixtureText(Call.Root + "_" + Call.Key);
        if (Text.empty()) Text = FixtureText(Call.Root);
        if (Text.empty()) Error = "Geen antwoord op bericht '" + Call.Root + "'.";
    }
    // With an error, the message is sent empty and the error goes in succes. A SetError text wins
    // over a SetAnswer text for the same root.
    return TFakeAnswer::Xml(Envelope(Error.empty() ? Text : "", Error));
}

std::vector<TFakeSquitXO::TCall> TFakeSquitXO::Calls() const {
    std::lock_guard Lock(FLock);
    return FCalls;
}

int TFakeSquitXO::Count(const std::string& Root) const {
    std::lock_guard Lock(FLock);
    int N = 0;
    for (const auto& C : FCalls)
        if (C.Root == Root) ++N;
    return N;
}

TFakeSquitXO::TCall TFakeSquitXO::Last(const std::string& Root) const {
    std::lock_guard Lock(FLock);
    for (auto C = FCalls.rbegin(); C != FCalls.rend(); ++C)
        if (C->Root == Root) return *C;
    throw std::runtime_error("TFakeSquitXO: no call with root " + Root);
}

void TFakeSquitXO::SetAnswer(const std::string& Root, const std::string& Text) {
    std::lock_guard Lock(FLock);
    FAnswers[Root] = Text;
}

void TFakeSquitXO::SetError(const std::string& Root, const std::string& Error) {
    std::lock_guard Lock(FLock);
    FErrors[Root] = Error;
}
