/*
 * Two fakes share one TFakeHttpPeer, and each registers handlers on its own paths in the
 * constructor. Each keeps its answers in a TState held by shared_ptr and captured by value in its
 * handlers, so a handler keeps that state alive, and every read or change goes through the state's
 * mutex. Setters change what later requests get. Kennisgevingen and Calls keep no log of their
 * own; they parse the requests the peer recorded on their path again. Answers are built as text
 * around a SOAP envelope: StUF 0204 for StUF-BG, base64 contents for the broker.
 */
#include "FakePersonRegistry.h"

#include <map>
#include <mutex>

#include "uBase64.h"
#include "uXmlDom.h"

namespace {

constexpr const char* cStUF0204 = "http://www.egem.nl/StUF/StUF0204";

// Inhoud goes into the SOAP Body as given, with no escaping; the XML declaration and a CRLF come
// before the envelope.
std::string StUFAntwoord(const std::string& Inhoud) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
           Inhoud + "</soapenv:Body></soapenv:Envelope>";
}

// An La01 without PRS: the registry knows no such person.
TFakeAnswer GeenPersoon() {
    return TFakeAnswer::Xml(StUFAntwoord(
        "<BG:antwoordBericht xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0204\" xmlns:StUF=\"" +
        std::string(cStUF0204) +
        "\"><StUF:stuurgegevens><StUF:berichtsoort>La01</StUF:berichtsoort><StUF:entiteittype>PRS"
        "</StUF:entiteittype></StUF:stuurgegevens><BG:body/></BG:antwoordBericht>"));
}

// The first element with that local name; null when none.
TXmlNode Element(const TXmlDocument& Doc, const std::string& Naam) {
    return Doc.SelectSingleNode("//*[local-name()='" + Naam + "']");
}

// Returns an empty string both when the element is absent and when it is empty, so a question
// without bsn-nummer is looked up under the BSN "".
std::string Tekst(const TXmlDocument& Doc, const std::string& Naam) {
    const TXmlNode node = Element(Doc, Naam);
    return node ? node.Text() : std::string();
}

std::string Base64Tekst(const TXmlDocument& Doc, const std::string& Naam) { return DecodeBase64(Tekst(Doc, Naam)); }

}  // namespace

// ---------------------------------------------------------------- StUF-BG

struct TFakeStUFbg::TState {
    std::mutex Lock;
    // Keyed by the BSN text exactly as asked, so 012345678 and 12345678 are different keys.
    std::map<std::string, TFakeAnswer> Antwoorden;
    // Notices are confirmed with a Bv01 until SetKennisgevingAntwoord changes it.
    TFakeAnswer Kennisgeving = TFakeStUFbg::Bv01();
};

TFakeStUFbg::TFakeStUFbg(TFakeHttpPeer& Peer, std::string VraagPad, std::string KennisgevingPad)
    : FPeer(Peer),
      FVraagPad(std::move(VraagPad)),
      FKennisgevingPad(std::move(KennisgevingPad)),
      FState(std::make_shared<TState>()) {
    // The body is parsed outside the lock, and only the map lookup holds it. The answer is
    // returned as a copy, so a later SetAntwoord does not change an answer already given.
    FPeer.SetHandler(FVraagPad, [state = FState](const TFakeRequest& r) {
        TXmlDocument doc;
        doc.LoadXml(r.Body);
        const std::string bsn = Tekst(doc, "bsn-nummer");
        std::lock_guard lock(state->Lock);
        const auto it = state->Antwoorden.find(bsn);
        return it != state->Antwoorden.end() ? it->second : GeenPersoon();
    });
    // The notice's content is ignored here; Kennisgevingen reads it back from the peer's recorded
    // requests.
    FPeer.SetHandler(FKennisgevingPad, [state = FState](const TFakeRequest&) {
        std::lock_guard lock(state->Lock);
        return state->Kennisgeving;
    });
}

void TFakeStUFbg::SetAntwoord(const std::string& BSN, TFakeAnswer Antwoord) {
    std::lock_guard lock(FState->Lock);
    FState->Antwoorden[BSN] = std::move(Antwoord);
}

void TFakeStUFbg::SetKennisgevingAntwoord(TFakeAnswer Antwoord) {
    std::lock_guard lock(FState->Lock);
    FState->Kennisgeving = std::move(Antwoord);
}

TFakeAnswer TFakeStUFbg::Bv01() {
    return TFakeAnswer::Xml(StUFAntwoord(
        "<StUF:bevestigingsBericht xmlns:StUF=\"" + std::string(cStUF0204) +
        "\"><StUF:stuurgegevens><StUF:berichtsoort>Bv01</StUF:berichtsoort><StUF:entiteittype>PRS"
        "</StUF:entiteittype></StUF:stuurgegevens></StUF:bevestigingsBericht>"));
}

// Omschrijving goes into the omschrijving element as given; the code StUF058 and plek server are
// fixed.
TFakeAnswer TFakeStUFbg::Fo01(const std::string& Omschrijving) {
    return TFakeAnswer::Xml(StUFAntwoord(
        "<StUF:foutBericht xmlns:StUF=\"" + std::string(cStUF0204) +
        "\"><StUF:stuurgegevens><StUF:berichtsoort>Fo01</StUF:berichtsoort><StUF:entiteittype>PRS"
        "</StUF:entiteittype></StUF:stuurgegevens><StUF:body><StUF:code>StUF058</StUF:code><StUF:plek>server"
        "</StUF:plek><StUF:omschrijving>" +
        Omschrijving + "</StUF:omschrijving></StUF:body></StUF:foutBericht>"));
}

// Gives one entry per request the peer recorded on the notice path, in the peer's order. A field
// whose element is absent is empty. Both sleutel attributes come from the first PRS and are empty
// without one.
std::vector<TFakeStUFbg::TKennisgeving> TFakeStUFbg::Kennisgevingen() const {
    std::vector<TKennisgeving> r;
    for (const TFakeRequest& request : FPeer.Requests(FKennisgevingPad)) {
        TXmlDocument doc;
        doc.LoadXml(request.Body);
        TKennisgeving k;
        k.Mutatiesoort = Tekst(doc, "mutatiesoort");
        k.IndicatorOvername = Tekst(doc, "indicatorOvername");
        const TXmlNode prs = Element(doc, "PRS");
        k.SleutelVerzendend = prs ? prs.AttributeNS("sleutelVerzendend", cStUF0204) : std::string();
        k.SleutelOntvangend = prs ? prs.AttributeNS("sleutelOntvangend", cStUF0204) : std::string();
        k.Body = request.Body;
        r.push_back(std::move(k));
    }
    return r;
}

// ---------------------------------------------------------------- broker

struct TFakeBroker::TState {
    std::mutex Lock;
    std::map<std::string, std::string> Personen;
    std::string Fout;
    bool LeegAntwoord = false;
};

TFakeBroker::TFakeBroker(TFakeHttpPeer& Peer, std::string Pad)
    : FPeer(Peer), FPad(std::move(Pad)), FState(std::make_shared<TState>()) {
    // For each call, the first element in the SOAP Body names the operation, and the base64
    // message element is decoded and parsed again as XML. Its sofinummer is the lookup key.
    FPeer.SetHandler(FPad, [state = FState](const TFakeRequest& r) {
        TXmlDocument doc;
        doc.LoadXml(r.Body);
        const TXmlNode body = doc.SelectSingleNode("//*[local-name()='Body']/*");
        const std::string naam = body ? body.LocalName() : std::string();
        TXmlDocument vraag;
        vraag.LoadXml(Base64Tekst(doc, "message"));
        const std::string sleutel = Tekst(vraag, "sofinummer");
        std::string message, succes;
        {
            std::lock_guard lock(state->Lock);
            // Only GetInformationMessage gets a record, or "<person/>" for an unknown sofinummer.
            // Any other operation, or any call after SetLeegAntwoord, leaves message empty.
            if (naam == "GetInformationMessage" && !state->LeegAntwoord) {
                const auto it = state->Personen.find(sleutel);
                message = it != state->Personen.end() ? it->second : "<person/>";
            }
            // Fout goes into every operation's reply, next to whatever message was chosen above.
            if (!state->Fout.empty()) succes = "<fault><msg>" + state->Fout + "</msg></fault>";
        }
        // The reply element is the operation name plus Response, e.g.
        // GetInformationMessageResponse. Message and succes are both base64-encoded, and succes
        // stays empty unless SetFout was given.
        return TFakeAnswer::Xml(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><" + naam +
            "Response xmlns=\"http://www.qvsoftware.nl/SOAP/DariDuz/DariDuz\"><ResponseMessage><message>" +
            EncodeBase64(message) + "</message><succes>" + EncodeBase64(succes) + "</succes></ResponseMessage></" + naam +
            "Response></s:Body></s:Envelope>");
    });
}

void TFakeBroker::SetPersoon(const std::string& Sleutel, std::string Record) {
    std::lock_guard lock(FState->Lock);
    FState->Personen[Sleutel] = std::move(Record);
}

void TFakeBroker::SetFout(std::string Melding) {
    std::lock_guard lock(FState->Lock);
    FState->Fout = std::move(Melding);
}

void TFakeBroker::SetLeegAntwoord() {
    std::lock_guard lock(FState->Lock);
    FState->LeegAntwoord = true;
}

std::vector<TFakeBroker::TCall> TFakeBroker::Calls() const {
    std::vector<TCall> r;
    for (const TFakeRequest& request : FPeer.Requests(FPad)) {
        TXmlDocument doc;
        doc.LoadXml(request.Body);
        TCall c;
        c.SoapAction = request.Header("SOAPAction");
        // Strips one pair of surrounding quotes, so a header "abc" with its quotes becomes abc; a
        // value shorter than two characters is kept.
        if (c.SoapAction.size() >= 2 && c.SoapAction.front() == '"' && c.SoapAction.back() == '"')
            c.SoapAction = c.SoapAction.substr(1, c.SoapAction.size() - 2);
        if (const TXmlNode body = doc.SelectSingleNode("//*[local-name()='Body']/*")) {
            c.MessageName = body.LocalName();
            c.Namespace = body.NamespaceURI();
        }
        c.Settings = Base64Tekst(doc, "settings");
        c.Message = Base64Tekst(doc, "message");
        c.Action = Tekst(doc, "action");
        r.push_back(std::move(c));
    }
    return r;
}
