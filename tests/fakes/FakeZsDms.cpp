/*
 * Plays a ZS-DMS case system over three paths, one per kind of operation: questions, notices and
 * free messages. Every request goes to TState::Beantwoord, which finds the operation from the
 * SOAPAction in cOperaties and checks the envelope, namespaces and stuurgegevens against it. It
 * then records the call and answers with either a StUF Fo03 fault or a Du02, Bv03 or La01. Notices
 * store cases and documents that later questions answer from. TState, shared with the handlers by
 * shared_ptr, holds all of this under one mutex, and SetStoring switches the answers into one of
 * several faulty forms.
 */
#include "FakeZsDms.h"

#include <map>
#include <mutex>
#include <set>

#include "SysUtils.h"
#include "qvxmllib.h"
#include "uBase64.h"
#include "uXmlDom.h"

namespace {

// These are the namespaces a valid message may bind its prefixes to; CheckPrefixes reports any
// other.
constexpr const char* cSoap = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* cStUF = "http://www.egem.nl/StUF/StUF0301";
constexpr const char* cZKN = "http://www.egem.nl/StUF/sector/zkn/0310";
constexpr const char* cBG = "http://www.egem.nl/StUF/sector/bg/0310";
constexpr const char* cXsi = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* cXMime = "http://www.w3.org/2005/05/xmlmime";

// Says which path an operation belongs on; each handler made in the constructor passes its own
// kind.
enum class TSoort { Vraag, Kennisgeving, Vrij };

// One row per accepted operation: its SOAPAction name, its path kind and its body element's local
// name. It also holds the berichtcode, entiteittype and functie its stuurgegevens must carry,
// where empty means absent or empty.
struct TOperatie {
    const char* Naam;
    TSoort Soort;
    const char* Element;
    const char* Berichtcode;
    const char* Entiteittype;
    const char* Functie;
};

// Names must stay unique, because Beantwoord takes the last row whose name matches.
const TOperatie cOperaties[] = {
    {"creeerZaak_Lk01", TSoort::Kennisgeving, "zakLk01", "Lk01", "ZAK", ""},
    {"updateZaak_Lk01", TSoort::Kennisgeving, "zakLk01", "Lk01", "ZAK", ""},
    {"actualiseerZaakstatus_Lk01", TSoort::Kennisgeving, "zakLk01", "Lk01", "ZAK", ""},
    {"voegZaakdocumentToe_Lk01", TSoort::Kennisgeving, "edcLk01", "Lk01", "EDC", ""},
    {"geefZaakdetails_Lv01", TSoort::Vraag, "zakLv01", "Lv01", "ZAK", ""},
    {"geefLijstZaakdocumenten_Lv01", TSoort::Vraag, "zakLv01", "Lv01", "ZAK", ""},
    {"geefZaakdocumentLezen_Lv01", TSoort::Vraag, "edcLv01", "Lv01", "EDC", ""},
    {"genereerZaakIdentificatie_Di02", TSoort::Vrij, "genereerZaakIdentificatie_Di02", "Di02", "",
     "genereerZaakidentificatie"},
    {"genereerDocumentIdentificatie_Di02", TSoort::Vrij, "genereerDocumentIdentificatie_Di02", "Di02", "",
     "genereerDocumentidentificatie"},
};

std::string E(std::string_view s) { return XmlEscape(s); }

TXmlNode Eerste(const TXmlNode& Node, const std::string& Naam) {
    return Node.SelectSingleNode(".//*[local-name()='" + Naam + "']");
}

std::string Tekst(const TXmlNode& Node, const std::string& Naam) {
    const TXmlNode n = Eerste(Node, Naam);
    return n ? n.Text() : std::string();
}

// The namespace a prefix is bound to on the node or its ancestors; '' when
// unbound.
std::string Resolve(TXmlNode Node, const std::string& Prefix) {
    // An empty prefix looks up the default namespace declaration. The walk stops at the first
    // non-element, so only the element and its element ancestors count.
    const std::string attr = Prefix.empty() ? "xmlns" : "xmlns:" + Prefix;
    for (; Node && Node.IsElement(); Node = Node.Parent())
        if (Node.HasAttribute(attr)) return Node.Attribute(attr);
    return {};
}

// Every element and attribute name with a prefix bound to one of the
// namespaces a ZS-DMS message may use.
void CheckPrefixes(const TXmlNode& Root, std::vector<std::string>& Fouten) {
    static const std::set<std::string> bekend{cSoap, cStUF, cZKN, cBG, cXsi, cXMime};
    for (const TXmlNode& e : Root.SelectNodes("descendant-or-self::*")) {
        if (!bekend.count(e.NamespaceURI())) Fouten.push_back("element " + e.NodeName() + " in onbekende namespace");
        for (const TXmlNode::TAttribute& a : e.Attributes()) {
            // Namespace declarations themselves are skipped, and so are unprefixed attributes,
            // which are in no namespace.
            if (a.Name == "xmlns" || a.Name.rfind("xmlns:", 0) == 0) continue;
            const size_t dp = a.Name.find(':');
            if (dp == std::string::npos) continue;
            if (!bekend.count(Resolve(e, a.Name.substr(0, dp))))
                Fouten.push_back("attribuut " + a.Name + " van " + e.NodeName() + " in onbekende namespace");
        }
    }
}

std::string Envelope(const std::string& Inhoud) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"" + std::string(cSoap) +
           "\"><soap:Body>" + Inhoud + "</soap:Body></soap:Envelope>";
}

// Declares only StUF, ZKN and xmime, the prefixes the built answers use.
std::string Declaraties() {
    return Format("xmlns:StUF=\"%s\" xmlns:ZKN=\"%s\" xmlns:xmime=\"%s\"", cStUF, cZKN, cXMime);
}

// The answer's stuurgegevens: the roles of sender and receiver swap.
std::string Stuurgegevens(const char* Element, const std::string& Berichtcode, const TXmlNode& Vraag,
                          const std::string& CrossRef, const std::string& Entiteittype, const std::string& Functie) {
    // Element is the prefix of the stuurgegevens element, ZKN or StUF. The answer's zender is
    // filled from the question's ontvanger, and its ontvanger from the question's zender. A
    // missing party gives an empty organisatie and applicatie.
    std::string s = Format("<%s:stuurgegevens><StUF:berichtcode>%s</StUF:berichtcode>", Element, E(Berichtcode));
    const auto partij = [&](const char* Naam, const char* Van) {
        const TXmlNode p = Eerste(Vraag, Van);
        s += Format("<StUF:%s><StUF:organisatie>%s</StUF:organisatie><StUF:applicatie>%s</StUF:applicatie></StUF:%s>",
                    Naam, E(p ? Tekst(p, "organisatie") : ""), E(p ? Tekst(p, "applicatie") : ""), Naam);
    };
    partij("zender", "ontvanger");
    partij("ontvanger", "zender");
    // Referentienummer and tijdstipBericht are fixed; crossRefnummer carries whatever CrossRef the
    // caller passes.
    s += "<StUF:referentienummer>ZSDMS-ANTWOORD</StUF:referentienummer>"
         "<StUF:tijdstipBericht>2024031510300000</StUF:tijdstipBericht>";
    s += "<StUF:crossRefnummer>" + E(CrossRef) + "</StUF:crossRefnummer>";
    // Entiteittype and functie are written only when given, since the Du02, Bv03 and La01 answers
    // each pass a different set.
    if (!Entiteittype.empty()) s += "<StUF:entiteittype>" + E(Entiteittype) + "</StUF:entiteittype>";
    if (!Functie.empty()) s += "<StUF:functie>" + E(Functie) + "</StUF:functie>";
    return s + Format("</%s:stuurgegevens>", Element);
}

// Every fault, whether for an invalid message or for a Storing, is an HTTP 500 SOAP fault with the
// same text in faultstring and in a Fo03 in its detail.
TFakeAnswer Fout(const std::string& Omschrijving) {
    return TFakeAnswer::Xml(
        Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + E(Omschrijving) +
                 "</faultstring><detail><StUF:Fo03Bericht " + Declaraties() +
                 "><StUF:stuurgegevens><StUF:berichtcode>Fo03</StUF:berichtcode></StUF:stuurgegevens><StUF:body>"
                 "<StUF:code>StUF058</StUF:code><StUF:plek>server</StUF:plek><StUF:omschrijving>" +
                 E(Omschrijving) + "</StUF:omschrijving></StUF:body></StUF:Fo03Bericht></detail></soap:Fault>"),
        500);
}

}  // namespace

struct TFakeZsDms::TState {
    std::mutex Lock;
    // Storing selects one faulty form of the answers; Geen answers normally.
    TStoring Storing = TStoring::Geen;
    // A shared counter for generated case and document identifiers.
    int Volgnummer = 0;
    std::vector<TDocument> Documenten;
    std::vector<TZaak> Zaken;
    std::vector<TCall> Calls;
    std::vector<std::string> Fouten;

    TFakeAnswer Beantwoord(TSoort Soort, const TFakeRequest& R);

private:
    TFakeAnswer Du02(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref);
    TFakeAnswer Bv03(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref);
    TFakeAnswer La01(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref);
    // With Storing Berichtcode, every answer carries Bv01 instead of its own code.
    std::string Code(const char* Goed) const { return Storing == TStoring::Berichtcode ? "Bv01" : Goed; }
};

TFakeAnswer TFakeZsDms::TState::Beantwoord(TSoort Soort, const TFakeRequest& R) {
    std::vector<std::string> fouten;
    std::string action = R.Header("SOAPAction");
    const std::string prefix = "\"" + std::string(cZKN) + "/";
    const TOperatie* op = nullptr;
    // The action must be quoted and start with the ZKN namespace and a slash. What lies between
    // that and the closing quote is the operation name, e.g. geefZaakdetails_Lv01.
    if (action.rfind(prefix, 0) == 0 && action.size() > prefix.size() && action.back() == '"') {
        const std::string naam = action.substr(prefix.size(), action.size() - prefix.size() - 1);
        for (const TOperatie& o : cOperaties)
            if (naam == o.Naam) op = &o;
    }
    if (!op) fouten.push_back("onbekende SOAPAction " + action);
    // A known operation sent to a path of another kind counts as an invalid message.
    if (op && op->Soort != Soort) fouten.push_back(std::string(op->Naam) + " op het verkeerde adres " + R.Path);

    TXmlDocument doc;
    TXmlNode bericht;
    if (!doc.LoadXml(R.Body)) {
        fouten.push_back("niet well-formed: " + doc.ParseError().Reason);
    } else {
        const TXmlNode root = doc.DocumentElement();
        // Checks go on after an error so that all problems are collected; only the first one goes
        // into the fault text.
        if (root.LocalName() != "Envelope" || root.NamespaceURI() != cSoap) fouten.push_back("geen SOAP 1.1 Envelope");
        CheckPrefixes(root, fouten);
        const TXmlNode body = root.SelectSingleNode("*[local-name()='Body']");
        bericht = body ? body.SelectSingleNode("*") : TXmlNode();
        // The body's first child element must be in the ZKN namespace and, when the operation is
        // known, carry its element name.
        if (!bericht || bericht.NamespaceURI() != cZKN || (op && bericht.LocalName() != op->Element))
            fouten.push_back("berichtelement " + (bericht ? bericht.NodeName() : std::string("ontbreekt")));
        // Stuurgegevens must be the message's first child element in ZKN; its codes are compared
        // only when the operation is known.
        const TXmlNode stuur = bericht ? bericht.SelectSingleNode("*[1]") : TXmlNode();
        if (!stuur || stuur.LocalName() != "stuurgegevens" || stuur.NamespaceURI() != cZKN)
            fouten.push_back("stuurgegevens is niet het eerste element");
        else if (op) {
            if (Tekst(stuur, "berichtcode") != op->Berichtcode) fouten.push_back("berichtcode");
            if (Tekst(stuur, "entiteittype") != op->Entiteittype) fouten.push_back("entiteittype");
            if (Tekst(stuur, "functie") != op->Functie) fouten.push_back("functie");
            // The referentienummer must be exactly 32 characters long; its content is not checked.
            if (Tekst(stuur, "referentienummer").size() != 32) fouten.push_back("referentienummer");
        }
    }
    // Read anywhere below the message, for the call log and as the answer's crossRefnummer.
    const std::string ref = bericht ? Tekst(bericht, "referentienummer") : std::string();
    // The lock is held from here to the return, so the answer builders below change Volgnummer,
    // Zaken and Documenten under it.
    std::lock_guard lock(Lock);
    // Every request is recorded, valid or not; an unknown operation is logged under its raw
    // SOAPAction.
    Calls.push_back({op ? op->Naam : action, ref, R.Body});
    // An unknown operation always adds an error, so op is set whenever the switch below is
    // reached.
    if (!fouten.empty()) {
        for (const std::string& f : fouten) Fouten.push_back(f);
        return Fout("Ongeldig bericht: " + fouten.front());
    }
    // Http500 applies only to valid messages; invalid ones get the validation fault.
    if (Storing == TStoring::Http500) return Fout("Interne fout in het zaaksysteem");
    switch (op->Soort) {
        case TSoort::Vrij: return Du02(*op, bericht, ref);
        case TSoort::Kennisgeving: return Bv03(*op, bericht, ref);
        case TSoort::Vraag: return La01(*op, bericht, ref);
    }
    return Fout("onbereikbaar");
}

TFakeAnswer TFakeZsDms::TState::Du02(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref) {
    // Chooses zaak or document from the operation name. genereerZaakIdentificatie_Di02 gives
    // ZAAK-0001 on the first call, and a document call after it gives DOC-0002, because both share
    // Volgnummer.
    const bool zaak = std::string(Op.Naam) == "genereerZaakIdentificatie_Di02";
    // With LeegId the identificatie is empty and the counter does not advance.
    const std::string id = Storing == TStoring::LeegId ? std::string()
                                                       : Format("%s-%.4d", zaak ? "ZAAK" : "DOC", ++Volgnummer);
    const std::string element = zaak ? "genereerZaakIdentificatie_Du02" : "genereerDocumentIdentificatie_Du02";
    return TFakeAnswer::Xml(Envelope(Format(
        "<ZKN:%s %s>%s<ZKN:%s StUF:entiteittype=\"%s\" StUF:verwerkingssoort=\"T\"><ZKN:identificatie>%s"
        "</ZKN:identificatie></ZKN:%s></ZKN:%s>",
        element, Declaraties(), Stuurgegevens("ZKN", Code("Du02"), Bericht, Ref, "", Op.Functie),
        zaak ? "zaak" : "document", zaak ? "ZAK" : "EDC", id, zaak ? "zaak" : "document", element)));
}

TFakeAnswer TFakeZsDms::TState::Bv03(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref) {
    const TXmlNode object = Eerste(Bericht, "object");
    const std::string naam = Op.Naam;
    // Only creeerZaak and voegZaakdocumentToe store anything, and only when the message has an
    // object; other notices are only confirmed.
    if (naam == "creeerZaak_Lk01" && object) {
        Zaken.push_back({Tekst(object, "identificatie"), Tekst(object, "omschrijving"), Bericht.Xml()});
    } else if (naam == "voegZaakdocumentToe_Lk01" && object) {
        TDocument d;
        d.Identificatie = Tekst(object, "identificatie");
        d.Type = Tekst(object, "dct.omschrijving");
        d.Titel = Tekst(object, "titel");
        d.Beschrijving = Tekst(object, "beschrijving");
        d.Auteur = Tekst(object, "auteur");
        d.Vertrouwelijkheid = Tekst(object, "vertrouwelijkAanduiding");
        d.Formaat = Tekst(object, "formaat");
        d.Creatiedatum = Tekst(object, "creatiedatum");
        // The content arrives base64-encoded and is stored decoded, with its file name and content
        // type taken from the StUF and xmime attributes.
        const TXmlNode inhoud = Eerste(object, "inhoud");
        if (inhoud) {
            d.Bestandsnaam = inhoud.AttributeNS("bestandsnaam", cStUF);
            d.ContentType = inhoud.AttributeNS("contentType", cXMime);
            d.Inhoud = DecodeBase64(inhoud.Text());
        }
        const TXmlNode relevant = Eerste(object, "isRelevantVoor");
        d.ZaakIdentificatie = relevant ? Tekst(relevant, "identificatie") : std::string();
        Documenten.push_back(std::move(d));
    }
    // With Storing CrossRefnummer, the crossRefnummer no longer matches the question's
    // referentienummer.
    const std::string cross = Storing == TStoring::CrossRefnummer ? std::string("ANDER") : Ref;
    return TFakeAnswer::Xml(
        Envelope("<StUF:Bv03Bericht " + Declaraties() + ">" +
                 Stuurgegevens("StUF", Code("Bv03"), Bericht, cross, "", "") + "</StUF:Bv03Bericht>"));
}

TFakeAnswer TFakeZsDms::TState::La01(const TOperatie& Op, const TXmlNode& Bericht, const std::string& Ref) {
    const TXmlNode gelijk = Eerste(Bericht, "gelijk");
    std::string id = gelijk ? Tekst(gelijk, "identificatie") : std::string();
    const std::string naam = Op.Naam;
    // With Storing AndereId, the answer names another identificatie than the one asked, while the
    // lookup still uses the one asked.
    const std::string gevraagd = Storing == TStoring::AndereId ? std::string("ANDER") : id;
    std::string object;
    // Each matching document rewrites object, so with duplicates the last one added answers; an
    // unknown document leaves the antwoord empty.
    if (naam == "geefZaakdocumentLezen_Lv01") {
        for (const TDocument& d : Documenten)
            if (d.Identificatie == id)
                object = Format(
                    "<ZKN:object StUF:entiteittype=\"EDC\"><ZKN:identificatie>%s</ZKN:identificatie>"
                    "<ZKN:creatiedatum>%s</ZKN:creatiedatum><ZKN:titel>%s</ZKN:titel><ZKN:beschrijving>%s"
                    "</ZKN:beschrijving><ZKN:formaat>%s</ZKN:formaat><ZKN:vertrouwelijkheidAanduiding>%s"
                    "</ZKN:vertrouwelijkheidAanduiding><ZKN:auteur>%s</ZKN:auteur><ZKN:link>%s</ZKN:link>"
                    "<ZKN:inhoud StUF:bestandsnaam=\"%s\" xmime:contentType=\"%s\">%s</ZKN:inhoud>"
                    "<ZKN:isRelevantVoor StUF:entiteittype=\"EDCZAK\"><ZKN:gerelateerde StUF:entiteittype=\"ZAK\">"
                    "<ZKN:identificatie>%s</ZKN:identificatie></ZKN:gerelateerde></ZKN:isRelevantVoor></ZKN:object>",
                    E(gevraagd), E(d.Creatiedatum), E(d.Titel), E(d.Beschrijving), E(d.Formaat),
                    E(d.Vertrouwelijkheid), E(d.Auteur), E(d.Link), E(d.Bestandsnaam), E(d.ContentType),
                    EncodeBase64(d.Inhoud), E(d.ZaakIdentificatie));
    } else {
        bool bekend = false;
        for (const TZaak& z : Zaken) bekend = bekend || z.Identificatie == id;
        // An unknown case gives an empty antwoord rather than a fault.
        if (bekend) {
            object = "<ZKN:object StUF:entiteittype=\"ZAK\"><ZKN:identificatie>" + E(gevraagd) + "</ZKN:identificatie>";
            // Lists every stored document whose ZaakIdentificatie is the asked case, with its
            // creatiedatum as registratiedatum.
            if (naam == "geefLijstZaakdocumenten_Lv01") {
                for (const TDocument& d : Documenten)
                    if (d.ZaakIdentificatie == id)
                        object += Format(
                            "<ZKN:heeftRelevant StUF:entiteittype=\"ZAKEDC\"><ZKN:gerelateerde "
                            "StUF:entiteittype=\"EDC\"><ZKN:identificatie>%s</ZKN:identificatie><ZKN:titel>%s"
                            "</ZKN:titel><ZKN:beschrijving>%s</ZKN:beschrijving><ZKN:vertrouwelijkheidAanduiding>%s"
                            "</ZKN:vertrouwelijkheidAanduiding><ZKN:auteur>%s</ZKN:auteur><ZKN:link>%s</ZKN:link>"
                            "</ZKN:gerelateerde><ZKN:registratiedatum>%s</ZKN:registratiedatum></ZKN:heeftRelevant>",
                            E(d.Identificatie), E(d.Titel), E(d.Beschrijving), E(d.Vertrouwelijkheid), E(d.Auteur),
                            E(d.Link), E(d.Creatiedatum));
            } else {
                object += "<ZKN:omschrijving>Zaak " + E(id) + "</ZKN:omschrijving>";
            }
            object += "</ZKN:object>";
        }
    }
    // Keeps the first three letters of the question's element and adds La01, so zakLv01 becomes
    // zakLa01 and edcLv01 becomes edcLa01.
    const std::string element = std::string(Op.Element).substr(0, 3) + "La01";
    // With Storing Vervolgvraag, the answer claims that further results follow.
    const std::string vervolg = Storing == TStoring::Vervolgvraag ? "true" : "false";
    return TFakeAnswer::Xml(Envelope(Format(
        "<ZKN:%s %s>%s<ZKN:parameters><StUF:indicatorVervolgvraag>%s</StUF:indicatorVervolgvraag></ZKN:parameters>"
        "<ZKN:antwoord>%s</ZKN:antwoord></ZKN:%s>",
        element, Declaraties(), Stuurgegevens("ZKN", Code("La01"), Bericht, Ref, Op.Entiteittype, ""), vervolg,
        object, element)));
}

TFakeZsDms::TFakeZsDms(TFakeHttpPeer& Peer, std::string VraagPad, std::string KennisgevingPad, std::string VrijPad)
    : FPeer(Peer),
      FVraagPad(std::move(VraagPad)),
      FKennisgevingPad(std::move(KennisgevingPad)),
      FVrijPad(std::move(VrijPad)),
      FState(std::make_shared<TState>()) {
    // Makes one handler per kind. Each holds a share of the state and passes its kind, so the path
    // decides which operations are allowed.
    const auto handler = [state = FState](TSoort Soort) {
        return [state, Soort](const TFakeRequest& r) { return state->Beantwoord(Soort, r); };
    };
    FPeer.SetHandler(FVraagPad, handler(TSoort::Vraag));
    FPeer.SetHandler(FKennisgevingPad, handler(TSoort::Kennisgeving));
    FPeer.SetHandler(FVrijPad, handler(TSoort::Vrij));
}

void TFakeZsDms::SetStoring(TStoring Storing) {
    std::lock_guard lock(FState->Lock);
    FState->Storing = Storing;
}

void TFakeZsDms::AddDocument(TDocument Document) {
    std::lock_guard lock(FState->Lock);
    FState->Documenten.push_back(std::move(Document));
}

std::vector<TFakeZsDms::TDocument> TFakeZsDms::Documenten() const {
    std::lock_guard lock(FState->Lock);
    return FState->Documenten;
}

void TFakeZsDms::AddZaak(TZaak Zaak) {
    std::lock_guard lock(FState->Lock);
    FState->Zaken.push_back(std::move(Zaak));
}

std::vector<TFakeZsDms::TZaak> TFakeZsDms::Zaken() const {
    std::lock_guard lock(FState->Lock);
    return FState->Zaken;
}

std::vector<TFakeZsDms::TCall> TFakeZsDms::Calls() const {
    std::lock_guard lock(FState->Lock);
    return FState->Calls;
}

// Built from a copy of the calls, taken under the lock once in Calls.
std::vector<std::string> TFakeZsDms::Operaties() const {
    std::vector<std::string> r;
    for (const TCall& c : Calls()) r.push_back(c.Operatie);
    return r;
}

std::vector<std::string> TFakeZsDms::Fouten() const {
    std::lock_guard lock(FState->Lock);
    return FState->Fouten;
}
