/*
 * Serves a fake document and case service on a given FakeHttpPeer path. The handler reads the
 * operation from the SOAPAction header and dispatches it to a TState method, which answers from
 * templates in tests/fixtures/edocs filled in by Vul. TState holds the stored documents, the
 * recorded requests, a call count per operation and the switches set through the public methods.
 * The handler and the object share TState through a shared_ptr, and its one mutex is held for each
 * request and each accessor. Registrations arrive as multipart/related requests and the other
 * operations as plain SOAP XML; document versions are answered either inline as base64 or as an
 * MTOM multipart.
 */
#include "FakeEDocs.h"

#include <map>
#include <mutex>

#include "uBase64.h"
#include "qvxmllib.h"
#include "uXmlDom.h"

namespace {

constexpr const char* cXMime = "http://www.w3.org/2005/05/xmlmime";
constexpr const char* cXop = "http://www.w3.org/2004/08/xop/include";
constexpr const char* cMtomGrens = "uuid:5b3c0f1e-9d7a-4c1b-8e2f-0a6d4b7c9e11+id=1";

std::string Escape(const std::string& S) { return XmlEscape(S); }

// A fixture of tests/fixtures/edocs/ with every {{name}} filled in as given.
std::string Vul(const std::string& Fixture, const std::vector<std::pair<std::string, std::string>>& Waarden) {
    std::string s = testsupport::Fixture("edocs/" + Fixture);
    for (const auto& [naam, waarde] : Waarden) {
        const std::string sleutel = "{{" + naam + "}}";
        // Every occurrence is replaced; the search resumes after the inserted value, so a value
        // that contains the placeholder is not expanded again. Values go in as given, so callers
        // escape them.
        for (size_t p = s.find(sleutel); p != std::string::npos; p = s.find(sleutel, p + waarde.size()))
            s.replace(p, sleutel.size(), waarde);
    }
    return s;
}

TFakeAnswer Antwoord(std::string Envelope, int Status = 200) { return TFakeAnswer::Xml(std::move(Envelope), Status); }

std::string Tekst(const TXmlDocument& Doc, const std::string& Naam) {
    // Matches the first element anywhere in the document with that local name, whatever its
    // namespace; a missing element gives an empty string.
    const TXmlNode node = Doc.SelectSingleNode("//*[local-name()='" + Naam + "']");
    return node ? node.Text() : std::string();
}

std::string DocumentElement(const TFakeEDocs::TDocument& D) {
    return Vul("document.xml", {{"id", Escape(D.Id)},
                                {"type", Escape(D.Type)},
                                {"datum", Escape(D.RegistratieDatum)},
                                {"omschrijving", Escape(D.Omschrijving)},
                                {"auteur", Escape(D.Auteur)},
                                {"vertrouwelijkheid", Escape(D.Vertrouwelijkheid)},
                                {"zaak", Escape(D.Zaak)}});
}

// The Content-ID of an attachment, and as the service writes it in href.
constexpr const char* cAttachmentID = "http://tempuri.org/1/638400000000000000";
// The Content-ID above with its reserved characters percent-encoded, so the href in the envelope
// points at the attachment part.
constexpr const char* cAttachmentHref = "cid:http%3A%2F%2Ftempuri.org%2F1%2F638400000000000000";

}  // namespace

// Every field is guarded by Lock; the handler holds it for a whole request, and each public
// accessor holds it for its one read or write.
struct TFakeEDocs::TState {
    mutable std::mutex Lock;
    std::map<std::string, TDocument> Documenten;
    int Volgnummer = 0;
    int GeenInhoud = 0;
    TVorm Vorm = vmInline;
    std::unique_ptr<TFakeAnswer> RegistratieAntwoord;
    int FoutVanaf = 0;  // 0: off; else registrations from this count on fail
    int RegistratieTeller = 0;
    std::string ZaakFout;
    std::vector<TRegistratie> Registraties;
    std::vector<TNieuweVersie> NieuweVersies;
    std::vector<std::pair<std::string, std::string>> Zaken, GeslotenZaken;
    std::map<std::string, int> Aantallen;

    TFakeAnswer Registreer(const TFakeRequest& R);
    TFakeAnswer Opvragen(const TXmlDocument& Vraag);
    TFakeAnswer Versie(const TXmlDocument& Vraag);
    TFakeAnswer VersieToevoegen(const TXmlDocument& Vraag);
    TFakeAnswer ZaakRegistreren(const TXmlDocument& Vraag);
    TFakeAnswer ZaakDocumenten(const TXmlDocument& Vraag);
};

TFakeAnswer TFakeEDocs::TState::Registreer(const TFakeRequest& R) {
    // With FoutVanaf 3, the first two registrations succeed and the third and every later one fail
    // with 500; a failed registration is not recorded and uses no document number.
    if (FoutVanaf > 0 && ++RegistratieTeller >= FoutVanaf)
        return Antwoord(Vul("fout.xml", {{"code", "OPSLAG"}, {"omschrijving", "Document kon niet worden opgeslagen"}}),
                        500);
    TRegistratie reg;
    // The first part is the SOAP envelope and the second the attachment; a part that is missing
    // leaves its fields empty.
    const TMultipartRelated delen = SplitMultipartRelated(R);
    reg.Boundary = delen.Boundary;
    reg.Gesloten = delen.Closed;
    if (delen.Parts.size() >= 1) {
        reg.RootContentID = delen.Parts[0].Header("Content-ID");
        reg.RootContentType = delen.Parts[0].Header("Content-Type");
        reg.Envelope = delen.Parts[0].Content;
    }
    if (delen.Parts.size() >= 2) {
        reg.AttachmentContentID = delen.Parts[1].Header("Content-ID");
        reg.AttachmentContentType = delen.Parts[1].Header("Content-Type");
        reg.Attachment = delen.Parts[1].Content;
    }
    TXmlDocument vraag;
    // A root part that is not XML leaves the document empty, so every field read from it below is
    // blank.
    vraag.LoadXml(reg.Envelope);
    if (const TXmlNode inhoud = vraag.SelectSingleNode("//*[local-name()='documentInhoud']")) {
        reg.Bestandnaam = inhoud.Attribute("bestandnaam");
        reg.ContentType = inhoud.AttributeNS("contentType", cXMime);
        if (const TXmlNode include = inhoud.SelectSingleNode("*[local-name()='Include']"))
            reg.Href = include.Attribute("href");
    }
    reg.Gebruiker = Tekst(vraag, "gebruiker");
    reg.Wachtwoord = Tekst(vraag, "wachtwoord");
    reg.Subject = Tekst(vraag, "subject");
    reg.Type = Tekst(vraag, "documentTypeIdentificatie");
    reg.Omschrijving = Tekst(vraag, "documentOmschrijving");
    reg.Auteur = Tekst(vraag, "documentAuteur");
    reg.Vertrouwelijkheid = Tekst(vraag, "documentVertrouwelijkheid");
    reg.Zaak = Tekst(vraag, "zaakIdentificatie");

    TDocument doc;
    // Ids run DOC-1, DOC-2, ..., and the attachment's bytes become version 1.
    doc.Id = "DOC-" + std::to_string(++Volgnummer);
    doc.Type = reg.Type;
    doc.Omschrijving = reg.Omschrijving;
    doc.Auteur = reg.Auteur;
    doc.Vertrouwelijkheid = reg.Vertrouwelijkheid;
    doc.Zaak = reg.Zaak;
    doc.ContentType = reg.ContentType;
    doc.Bestandsnaam = reg.Bestandnaam;
    doc.Versies.push_back(reg.Attachment);
    // SetGeenInhoud(n) marks the next n registered documents as having no content, counting down
    // by one per registration.
    if (GeenInhoud > 0) {
        doc.GeenInhoud = true;
        --GeenInhoud;
    }
    Documenten[doc.Id] = doc;
    Registraties.push_back(std::move(reg));
    // A configured answer replaces the normal one, but the document and the registration are
    // stored all the same.
    if (RegistratieAntwoord) return *RegistratieAntwoord;
    return Antwoord(Vul("documentRegistrerenResponse.xml", {{"id", doc.Id}}));
}

TFakeAnswer TFakeEDocs::TState::Opvragen(const TXmlDocument& Vraag) {
    const auto it = Documenten.find(Tekst(Vraag, "documentIdentificatie"));
    if (it == Documenten.end())
        return Antwoord(Vul("fout.xml", {{"code", "ONBEKEND DOCUMENT"}, {"omschrijving", "Document niet gevonden"}}),
                        500);
    std::string versies;
    for (size_t v = 1; v <= it->second.Versies.size(); ++v)
        versies += "<documentVersieIdentificatie>" + std::to_string(v) + "</documentVersieIdentificatie>";
    return Antwoord(Vul("documentOpvragenResponse.xml", {{"versies", versies}, {"document", DocumentElement(it->second)}}));
}

TFakeAnswer TFakeEDocs::TState::Versie(const TXmlDocument& Vraag) {
    const auto it = Documenten.find(Tekst(Vraag, "documentIdentificatie"));
    // atoi gives 0 for a missing or non-numeric version, which is then rejected with the
    // unknown-version fault.
    const int versie = std::atoi(Tekst(Vraag, "documentVersieIdentificatie").c_str());
    if (it == Documenten.end() || versie < 1 || versie > static_cast<int>(it->second.Versies.size()))
        return Antwoord(Vul("fout.xml", {{"code", "ONBEKENDE VERSIE"}, {"omschrijving", "Versie niet gevonden"}}), 500);
    const TDocument& d = it->second;
    const std::string opening = "<documentInhoud xmlns:d4p1=\"" + std::string(cXMime) + "\" d4p1:contentType=\"" +
                                Escape(d.ContentType) + "\" bestandnaam=\"" + Escape(d.Bestandsnaam) + "\"";
    // A document without content gets an empty self-closing element, whatever the Vorm.
    if (d.GeenInhoud) return Antwoord(Vul("documentVersieOpvragenResponse.xml", {{"inhoud", opening + "/>"}}));
    const std::string& inhoud = d.Versies[static_cast<size_t>(versie - 1)];
    if (Vorm == vmInline)
        return Antwoord(Vul("documentVersieOpvragenResponse.xml",
                            {{"inhoud", opening + ">" + EncodeBase64(inhoud) + "</documentInhoud>"}}));
    // Otherwise the content goes out as an MTOM package: the envelope's xop:Include points by href
    // at the second part, which holds the raw bytes.
    const std::string envelope = Vul(
        "documentVersieOpvragenResponse.xml",
        {{"inhoud", opening + "><xop:Include href=\"" + std::string(cAttachmentHref) + "\" xmlns:xop=\"" + cXop +
                        "\"/></documentInhoud>"}});
    std::string body;
    body += "--" + std::string(cMtomGrens) + "\r\n";
    // This Content-ID is the start parameter of the Content-Type header below, which names this
    // part as the root.
    body += "Content-ID: <http://tempuri.org/0>\r\n";
    body += "Content-Transfer-Encoding: 8bit\r\n";
    body += "Content-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n\r\n";
    body += envelope + "\r\n";
    body += "--" + std::string(cMtomGrens) + "\r\n";
    body += "Content-ID: <" + std::string(cAttachmentID) + ">\r\n";
    body += "Content-Transfer-Encoding: binary\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += inhoud + "\r\n";
    // The closing delimiter is the boundary followed by two dashes.
    body += "--" + std::string(cMtomGrens) + "--\r\n";
    TFakeAnswer a;
    a.Headers = {{"Content-Type", "multipart/related; type=\"application/xop+xml\"; boundary=\"" +
                                      std::string(cMtomGrens) +
                                      "\"; start=\"<http://tempuri.org/0>\"; start-info=\"text/xml\""}};
    a.Body = std::move(body);
    return a;
}

TFakeAnswer TFakeEDocs::TState::VersieToevoegen(const TXmlDocument& Vraag) {
    TNieuweVersie v;
    v.Id = Tekst(Vraag, "documentIdentificatie");
    // Only inline base64 content is read here; for a known document the decoded bytes become the
    // next version number.
    v.Inhoud = DecodeBase64(Tekst(Vraag, "documentInhoud"));
    if (const TXmlNode inhoud = Vraag.SelectSingleNode("//*[local-name()='documentInhoud']")) {
        v.Bestandnaam = inhoud.Attribute("bestandnaam");
        v.ContentType = inhoud.AttributeNS("contentType", cXMime);
    }
    const auto it = Documenten.find(v.Id);
    if (it != Documenten.end()) it->second.Versies.push_back(v.Inhoud);
    // The request is recorded even when the document id is unknown.
    NieuweVersies.push_back(std::move(v));
    return Antwoord(Vul("leegAntwoord.xml", {{"operatie", "documentVersieToevoegen"}}));
}

TFakeAnswer TFakeEDocs::TState::ZaakRegistreren(const TXmlDocument& Vraag) {
    const std::string zaak = Tekst(Vraag, "zaakIdentificatie");
    bool bestaat = false;
    for (const auto& z : Zaken) bestaat = bestaat || z.first == zaak;
    // An existing case gets BESTAANDE ZAAK before the configured error is looked at; with an empty
    // ZaakFout, new cases are accepted.
    const std::string fout = bestaat ? std::string("BESTAANDE ZAAK") : ZaakFout;
    if (!fout.empty())
        return Antwoord(Vul("fout.xml", {{"code", fout}, {"omschrijving", "Zaak " + Escape(zaak) + " geweigerd"}}), 500);
    Zaken.emplace_back(zaak, Tekst(Vraag, "zaakTypeIdentificatie"));
    return Antwoord(Vul("leegAntwoord.xml", {{"operatie", "zaakRegistreren"}}));
}

TFakeAnswer TFakeEDocs::TState::ZaakDocumenten(const TXmlDocument& Vraag) {
    const std::string zaak = Tekst(Vraag, "zaakIdentificatie");
    // A missing or non-numeric maximumAantal gives 0, so no documents are listed.
    const int maximum = std::atoi(Tekst(Vraag, "maximumAantal").c_str());
    std::string documenten;
    int n = 0;
    for (const auto& [id, d] : Documenten)
        if (d.Zaak == zaak && n++ < maximum) documenten += DocumentElement(d);
    return Antwoord(Vul("zaakDocumentenOpvragenResponse.xml", {{"documenten", documenten}}));
}

TFakeEDocs::TFakeEDocs(TFakeHttpPeer& Peer, std::string Pad)
    : FPeer(Peer), FPad(std::move(Pad)), FState(std::make_shared<TState>()) {
    // The lambda holds its own copy of the shared_ptr, which keeps the state alive for as long as
    // the peer keeps the handler.
    FPeer.SetHandler(FPad, [state = FState](const TFakeRequest& r) {
        std::string actie = r.Header("SOAPAction");
        // Strips the surrounding quotes; the operation is the text after the last '/', or the
        // whole action when there is no '/', because npos plus one is zero.
        if (actie.size() >= 2 && actie.front() == '"') actie = actie.substr(1, actie.size() - 2);
        const std::string operatie = actie.substr(actie.rfind('/') + 1);
        std::lock_guard lock(state->Lock);
        // The count is taken before parsing, so unknown and unreadable requests are counted too.
        ++state->Aantallen[operatie];
        // Registration is dispatched before the body is parsed as XML because its body is a
        // multipart package.
        if (operatie == "documentRegistreren") return state->Registreer(r);
        TXmlDocument vraag;
        if (!vraag.LoadXml(r.Body))
            return Antwoord(Vul("fout.xml", {{"code", "ONLEESBAAR"}, {"omschrijving", "Geen XML"}}), 400);
        if (operatie == "documentOpvragen") return state->Opvragen(vraag);
        if (operatie == "documentVersieOpvragen") return state->Versie(vraag);
        if (operatie == "documentVersieToevoegen") return state->VersieToevoegen(vraag);
        if (operatie == "zaakRegistreren") return state->ZaakRegistreren(vraag);
        if (operatie == "zaakDocumentenOpvragen") return state->ZaakDocumenten(vraag);
        if (operatie == "zaakSluiten") {
            state->GeslotenZaken.emplace_back(Tekst(vraag, "zaakIdentificatie"), Tekst(vraag, "einddatum"));
            return Antwoord(Vul("leegAntwoord.xml", {{"operatie", "zaakSluiten"}}));
        }
        // An action not handled here gets a 500 fault that names it.
        return Antwoord(Vul("fout.xml", {{"code", "ONBEKENDE ACTIE"}, {"omschrijving", Escape(actie)}}), 500);
    });
}

void TFakeEDocs::AddDocument(TDocument Document) {
    std::lock_guard lock(FState->Lock);
    FState->Documenten[Document.Id] = std::move(Document);
}

TFakeEDocs::TDocument TFakeEDocs::Document(const std::string& Id) const {
    std::lock_guard lock(FState->Lock);
    const auto it = FState->Documenten.find(Id);
    // An unknown id gives a default-constructed document.
    return it == FState->Documenten.end() ? TDocument{} : it->second;
}

void TFakeEDocs::SetVorm(TVorm Vorm) {
    std::lock_guard lock(FState->Lock);
    FState->Vorm = Vorm;
}

void TFakeEDocs::SetGeenInhoud(int Aantal) {
    std::lock_guard lock(FState->Lock);
    FState->GeenInhoud = Aantal;
}

void TFakeEDocs::SetRegistratieAntwoord(TFakeAnswer Antwoord) {
    std::lock_guard lock(FState->Lock);
    FState->RegistratieAntwoord = std::make_unique<TFakeAnswer>(std::move(Antwoord));
}

void TFakeEDocs::SetRegistratieFoutVanaf(int N) {
    std::lock_guard lock(FState->Lock);
    FState->FoutVanaf = N;
    // The counter restarts, so N counts from this call on.
    FState->RegistratieTeller = 0;
}

void TFakeEDocs::SetZaakFout(std::string FoutCode) {
    std::lock_guard lock(FState->Lock);
    FState->ZaakFout = std::move(FoutCode);
}

std::vector<TFakeEDocs::TRegistratie> TFakeEDocs::Registraties() const {
    std::lock_guard lock(FState->Lock);
    return FState->Registraties;
}

std::vector<TFakeEDocs::TNieuweVersie> TFakeEDocs::NieuweVersies() const {
    std::lock_guard lock(FState->Lock);
    return FState->NieuweVersies;
}

std::vector<std::pair<std::string, std::string>> TFakeEDocs::Zaken() const {
    std::lock_guard lock(FState->Lock);
    return FState->Zaken;
}

std::vector<std::pair<std::string, std::string>> TFakeEDocs::GeslotenZaken() const {
    std::lock_guard lock(FState->Lock);
    return FState->GeslotenZaken;
}

int TFakeEDocs::Aantal(const std::string& Operatie) const {
    std::lock_guard lock(FState->Lock);
    const auto it = FState->Aantallen.find(Operatie);
    // An operation that was never requested counts 0.
    return it == FState->Aantallen.end() ? 0 : it->second;
}
