// StUF-ZKN intake: the StUF header check, the answers and faults of the
// ZS-DMS operations, identifications and the edcLk01 store.
#include "uZsDmsIntake.h"

#include <set>

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlibWindows.h"
#include "qvxmllib.h"
#include "uNamespaces.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uStUFbgLib.h"
#include "uTavroService.h"
#include "uZsDmsLib.h"

namespace {

// Each row gives the fault kind for that operation's faults and the header values that
// CheckStuurgegevens compares against. The two Lk01 operations fault as Fo03 and the others as
// Fo02. Entiteittype is compared only for Lk01 and Lv01, and Functie only for Di02, so the empty
// entries are never checked. Functie is compared case-sensitively, so the lower-case
// "identificatie" in the last two rows must match the sender's header exactly.
const TZsDmsOperation cOperations[] = {
    {"zakLk01", "Fo03", "Lk01", "ZAK", ""},
    {"edcLk01", "Fo03", "Lk01", "EDC", ""},
    {"edcLv01", "Fo02", "Lv01", "EDC", ""},
    {"genereerZaakIdentificatie_Di02", "Fo02", "Di02", "", "genereerZaakidentificatie"},
    {"genereerDocumentIdentificatie_Di02", "Fo02", "Di02", "", "genereerDocumentidentificatie"},
};

// Builds the attribute text placed in the opening tag of every answer in this file, so each answer
// declares its own StUF and ZKN prefixes. Only the edcLa01 answer asks for the xmime prefix,
// because its ZKN:inhoud uses it.
std::string NamespaceDeclarations(bool WithXMime = false) {
    std::string s = Format("xmlns:StUF=\"%s\" xmlns:ZKN=\"%s\"", korm_ns::StUF, korm_ns::ZKN);
    if (WithXMime) s += Format(" xmlns:xmime=\"%s\"", korm_ns::XMime);
    return s;
}

// The namespace URIs declared anywhere in the document, each once, in the
// order of their first declaration.
std::vector<std::string> DeclaredNamespaces(const TXmlDocument& Doc) {
    std::vector<std::string> uris;
    std::set<std::string> seen;
    for (const TXmlNode& e : Doc.SelectNodes("//*")) {
        for (const TXmlNode::TAttribute& a : e.Attributes()) {
            // Both the default declaration "xmlns" and prefixed ones count. rfind at position 0 is
            // a starts-with test, so an attribute that only contains "xmlns:" further on is
            // skipped.
            if (a.Name != "xmlns" && a.Name.rfind("xmlns:", 0) != 0) continue;
            // The set drops a URI that a later element declares again, so the vector keeps
            // first-declaration order. For example, the same StUF URI on both the envelope and the
            // body appears once.
            if (seen.insert(a.Value).second) uris.push_back(a.Value);
        }
    }
    return uris;
}

}  // namespace

// Linear scan of the five-row table with an exact, case-sensitive match on the action.
const TZsDmsOperation* FindZsDmsOperation(std::string_view Action) {
    for (const TZsDmsOperation& op : cOperations)
        if (Action == op.Action) return &op;
    return nullptr;
}

const char* const PlaceholderDocumentLink = "http://www.qvsoftware.nl/";

const char* const PlaceholderDocument =
    "JVBERi0xLjQKMSAwIG9iago8PCAvVHlwZSAvQ2F0YWxvZyAvUGFnZXMgMiAwIFIgPj4KZW5kb2JqCjIgMCBvYmoKPDwgL1R5"
    "cGUgL1BhZ2VzIC9LaWRzIFszIDAgUl0gL0NvdW50IDEgPj4KZW5kb2JqCjMgMCBvYmoKPDwgL1R5cGUgL1BhZ2UgL1BhcmVu"
    "dCAyIDAgUiAvTWVkaWFCb3ggWzAgMCA1OTUgODQyXSAvUmVzb3VyY2VzIDw8IC9Gb250IDw8IC9GMSA0IDAgUiA+PiA+PiAv"
    "Q29udGVudHMgNSAwIFIgPj4KZW5kb2JqCjQgMCBvYmoKPDwgL1R5cGUgL0ZvbnQgL1N1YnR5cGUgL1R5cGUxIC9CYXNlRm9u"
    "dCAvSGVsdmV0aWNhID4+CmVuZG9iago1IDAgb2JqCjw8IC9MZW5ndGggNDYgPj4Kc3RyZWFtCkJUIC9GMSAxOCBUZiA3MiA3"
    "NzAgVGQgKERlZmF1bHQgS1RTIERvYykgVGogRVQKZW5kc3RyZWFtCmVuZG9iagp4cmVmCjAgNgowMDAwMDAwMDAwIDY1NTM1"
    "IGYgCjAwMDAwMDAwMDkgMDAwMDAgbiAKMDAwMDAwMDA1OCAwMDAwMCBuIAowMDAwMDAwMTE1IDAwMDAwIG4gCjAwMDAwMDAy"
    "NDEgMDAwMDAgbiAKMDAwMDAwMDMxMSAwMDAwMCBuIAp0cmFpbGVyCjw8IC9TaXplIDYgL1Jvb3QgMSAwIFIgPj4Kc3RhcnR4"
    "cmVmCjQwNwolJUVPRgo="
    ;

// ---------------------------------------------------------------- TTavroService, ZS-DMS side

std::string TTavroService::InitialProcessZsDmsMessage(const std::string& Request, const std::string& Action,
                                                      const TXmlDocument& Doc, int& FoBerichtID,
                                                      std::string& ExterneZaakSleutel) {
    GlobalLog->AddLog(ltDebug, "TTavroService.InitialProcessZsDmsMessage: ");
    // The header is checked before any work. A non-empty result is a complete SOAP fault and is
    // returned as the answer, so nothing is stored or generated for a rejected message. An action
    // outside the operation table throws inside the check, so every action that gets past this
    // line has one of the branches below.
    std::string answer = CheckStuurgegevens(Doc, Action);
    if (!answer.empty()) return answer;
    // Only zakLk01 sets FoBerichtID and ExterneZaakSleutel; for the other actions the caller's
    // values are logged unchanged.
    if (Action == "genereerZaakIdentificatie_Di02")
        answer = MaakZaakIdentificatieDu02();
    else if (Action == "genereerDocumentIdentificatie_Di02")
        answer = MaakDocumentIdentificatieDu02();
    else if (Action == "edcLk01")
        answer = ProcessCreeerDocumentRequest(Request, Doc);
    else if (Action == "zakLk01")
        answer = ProcessZakLk01(Request, Doc, FoBerichtID, ExterneZaakSleutel);
    else if (Action == "edcLv01")
        answer = MaakEdcLa01(Doc);
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.InitialProcessZsDmsMessage - out FoBerichtID: %d; ExterneZaakSleutel: %s",
                         {FoBerichtID, ExterneZaakSleutel});
    return answer;
}

std::string TTavroService::CheckStuurgegevens(const TXmlDocument& Doc, const std::string& Action) {
    // The lookup comes first, so an unknown action raises an exception rather than a fault:
    // without an operation there is no fault kind to answer with.
    const TZsDmsOperation* op = FindZsDmsOperation(Action);
    if (!op) throw Exception("Unknown request type: " + Action);

    std::string stufNs, sectorNs, bgNs;
    GlobalLog->AddLog(ltDebug, "Namespaces:");
    // When several declared URIs contain the same base, the one declared last wins. The exact
    // comparisons further down then decide whether that version is supported.
    for (const std::string& uri : DeclaredNamespaces(Doc)) {
        GlobalLog->AddLogFmt(ltDebug, " - %s", {uri});
        if (uri.find(korm_ns::StUFBase) != std::string::npos) stufNs = uri;
        if (uri.find(korm_ns::ZKNBase) != std::string::npos) sectorNs = uri;
        if (uri.find(korm_ns::BGBase) != std::string::npos) bgNs = uri;
    }

    // A message without stuurgegevens is read through an empty document instead of a null pointer.
    // The header fields are kept on the service because MaakStuurgegevens and MaakZenderOntvanger
    // later copy them into the answer.
    TXmlDocumentPtr stuur = GetNodeAsDoc(Doc, "stuurgegevens");
    const TXmlDocument empty;
    const TXmlDocument& s = stuur ? *stuur : empty;
    FBerichtcode = GetNodeText(s, "berichtcode");
    FZndOrganisatie = GetNodeText(s, "zender", "organisatie");
    FZndApplicatie = GetNodeText(s, "zender", "applicatie");
    FZndAdministratie = GetNodeText(s, "zender", "administratie");
    FZndGebruiker = GetNodeText(s, "zender", "gebruiker");
    FOntOrganisatie = GetNodeText(s, "ontvanger", "organisatie");
    FOntApplicatie = GetNodeText(s, "ontvanger", "applicatie");
    FOntAdministratie = GetNodeText(s, "ontvanger", "administratie");
    FOntGebruiker = GetNodeText(s, "ontvanger", "gebruiker");
    FReferentienummer = GetNodeText(s, "referentienummer");
    FTijdstipBericht = GetNodeText(s, "tijdstipBericht");
    FEntiteittype = GetNodeText(s, "entiteittype");
    const std::string functie = GetNodeText(s, "functie");

    // A missing sender or receiver application is an exception, not a StUF fault, and it is tested
    // before the namespaces.
    if (FZndApplicatie.empty() || FOntApplicatie.empty())
        throw Exception("Zender en ontvanger applicatie moeten gevuld zijn.");
    const std::string kind = op->FaultKind;
    // The checks run in a fixed order, and the first failure decides the single fault returned:
    // namespace versions first, then the receiver and sender settings, then berichtcode,
    // entiteittype and functie.
    if (stufNs != korm_ns::StUF)
        return MaakStUFFout(kind, "StUF001", "StUF 03.01", "Versie StUF niet ondersteund", "Server");
    if (sectorNs.empty()) return MaakStUFFout(kind, "StUF004", "", "Sectormodel niet ondersteund", "Server");
    if (sectorNs != korm_ns::ZKN)
        return MaakStUFFout(kind, "StUF007", "StUFzkn 03.10", "Versie sectormodel niet ondersteund", "Server");
    // The BG namespace is optional; only a declared one of another version is refused.
    if (!bgNs.empty() && bgNs != korm_ns::BG)
        return MaakStUFFout(kind, "StUF007", "StUFbg 03.10", "Versie sectormodel niet ondersteund", "Server");
    // Each of these lookups queries the settings. The && operators stop at the first mismatch, so
    // the sender is only looked up once the receiver matched.
    if (!OntvangerBekend())
        return MaakStUFFout(kind, "StUF010", "",
                            "Combinatie van ontvangende organisatie, applicatie en administratie onbekend", "Client");
    if (!ZenderBekend())
        return MaakStUFFout(kind, "StUF013", "",
                            "Combinatie van zendende organisatie, applicatie en administratie onbekend", "Client");
    if (FBerichtcode != op->Berichtcode)
        return MaakStUFFout(kind, "StUF025", "", "Berichtcode niet ondersteund", "Server");
    // For example, an edcLk01 whose header names entiteittype "ZAK" passes the berichtcode test
    // with Lk01 but fails here with StUF031, since its row expects "EDC".
    if ((FBerichtcode == "Lk01" || FBerichtcode == "Lv01") && FEntiteittype != op->Entiteittype)
        return MaakStUFFout(kind, "StUF031", "", "Entiteittype niet ondersteund", "Server");
    if (FBerichtcode == "Di02" && functie != op->Functie)
        return MaakStUFFout(kind, "StUF037", "", "Functie niet ondersteund", "Server");
    return {};
}

// Each call opens its own run on the intake store, so OntvangerBekend and ZenderBekend can each
// make up to three lookups. The value read depends on FGebiedID.
std::string TTavroService::Instelling(const std::string& Naam) {
    std::string value;
    IntakeStores().Run("FServiceDb",
                       [&](TOraBaseDatabase& db) { value = modKormIniFile->InstellingByName(db, Naam, FGebiedID); });
    return value;
}

bool TTavroService::OntvangerBekend() {
    // SameText ignores case, so "ABC" in the header matches a setting "abc". All three parts must
    // match.
    return SameText(FOntAdministratie, Instelling("zsdms_ontvanger_administratie")) &&
           SameText(FOntApplicatie, Instelling("zsdms_ontvanger_applicatie")) &&
           SameText(FOntOrganisatie, Instelling("zsdms_ontvanger_organisatie"));
}

bool TTavroService::ZenderBekend() {
    return SameText(FZndAdministratie, Instelling("zsdms_zender_administratie")) &&
           SameText(FZndApplicatie, Instelling("zsdms_zender_applicatie")) &&
           SameText(FZndOrganisatie, Instelling("zsdms_zender_organisatie"));
}

// Kind is the operation's fault kind. Plek, always "Server" or "Client" in this file, serves both
// as the SOAP faultcode suffix and as the StUF plek. The StUF Fo bericht sits inside the SOAP
// detail with its own namespace declarations. Caller texts are escaped, but the bericht built here
// is inserted as is.
std::string TTavroService::MaakStUFFout(const std::string& Kind, const std::string& Code,
                                        const std::string& Details, const std::string& Omschrijving,
                                        const std::string& Plek) {
    std::string body = "<StUF:code>" + XmlEscape(Code) + "</StUF:code><StUF:plek>" + XmlEscape(Plek) +
                       "</StUF:plek><StUF:omschrijving>" + XmlEscape(Omschrijving) + "</StUF:omschrijving>";
    // Details appear only when given, such as the supported version named with StUF001 and
    // StUF007.
    if (!Details.empty()) body += "<StUF:details>" + XmlEscape(Details) + "</StUF:details>";
    const std::string bericht = Format("<StUF:%sBericht %s>%s<StUF:body>%s</StUF:body></StUF:%sBericht>", Kind,
                                       NamespaceDeclarations(), MaakStuurgegevens(Kind, ""), body, Kind);
    return Format("<s:Fault xmlns:s=\"%s\"><faultcode>s:%s</faultcode>"
                  "<faultstring xml:lang=\"nl-NL\">%s</faultstring><detail>%s</detail></s:Fault>",
                  korm_ns::SoapEnvelope, XmlEscape(Plek), XmlEscape(Omschrijving), bericht);
}

// Builds the answer header from the fields filled by CheckStuurgegevens, so it must run after that
// check. For Fo02 only the berichtcode is written. Every other code also gets the swapped parties,
// a fresh GUID as reference, the current time, and the incoming referentienummer as
// crossRefnummer, which lets the sender pair answer and question.
std::string TTavroService::MaakStuurgegevens(const std::string& Berichtcode, const std::string& Functie) {
    std::string s = "<ZKN:stuurgegevens><StUF:berichtcode>" + XmlEscape(Berichtcode) + "</StUF:berichtcode>";
    if (Berichtcode != "Fo02") {
        s += MaakZenderOntvanger();
        s += "<StUF:referentienummer>" + NewGUIDString() + "</StUF:referentienummer>";
        s += "<StUF:tijdstipBericht>" + StUFTijdstip(Now(), true) + "</StUF:tijdstipBericht>";
        s += "<StUF:crossRefnummer>" + XmlEscape(FReferentienummer) + "</StUF:crossRefnummer>";
        // Only the two Du02 answers pass a functie.
        if (!Functie.empty()) s += "<StUF:functie>" + XmlEscape(Functie) + "</StUF:functie>";
    }
    return s + "</ZKN:stuurgegevens>";
}

std::string TTavroService::MaakZenderOntvanger() {
    // An answer goes back the way the message came: the roles swap.
    return StUFPartij("zender", {FOntOrganisatie, FOntApplicatie, FOntAdministratie, FOntGebruiker},
                      TLegeStUFWaarde::LeegElement) +
           StUFPartij("ontvanger", {FZndOrganisatie, FZndApplicatie, FZndAdministratie, FZndGebruiker},
                      TLegeStUFWaarde::LeegElement);
}

// The Bv03 acknowledgment carries only a header; it confirms receipt of an Lk01 without returning
// a body.
std::string TTavroService::MaakBv03() {
    return Format("<StUF:Bv03Bericht %s>%s</StUF:Bv03Bericht>", NamespaceDeclarations(),
                  MaakStuurgegevens("Bv03", ""));
}

std::string TTavroService::MaakZaakIdentificatieDu02() {
    // Each call draws a new number and records it, so asking twice gives two different
    // identifications.
    const std::string id = NieuwExternID("VZAK");
    return Format("<ZKN:genereerZaakIdentificatie_Du02 %s>%s"
                  "<ZKN:zaak StUF:entiteittype=\"ZAK\" StUF:verwerkingssoort=\"T\">"
                  "<ZKN:identificatie>%s</ZKN:identificatie></ZKN:zaak></ZKN:genereerZaakIdentificatie_Du02>",
                  NamespaceDeclarations(), MaakStuurgegevens("Du02", "genereerZaakidentificatie"), XmlEscape(id));
}

std::string TTavroService::MaakDocumentIdentificatieDu02() {
    const std::string id = NieuwExternID("VDOC");
    return Format("<ZKN:genereerDocumentIdentificatie_Du02 %s>%s"
                  "<ZKN:document StUF:entiteittype=\"EDC\" StUF:verwerkingssoort=\"T\">"
                  "<ZKN:identificatie>%s</ZKN:identificatie></ZKN:document>"
                  "</ZKN:genereerDocumentIdentificatie_Du02>",
                  NamespaceDeclarations(), MaakStuurgegevens("Du02", "genereerDocumentidentificatie"),
                  XmlEscape(id));
}

std::string TTavroService::MaakEdcLa01(const TXmlDocument& Doc) {
    // Whatever identification the question names is echoed back, and every question gets the same
    // fixed document.
    const std::string identificatie = GetNodeText(Doc, "gelijk", "identificatie");
    // Through the intake's sessions: the HTTP thread never touches the
    // global database object that the main thread works on.
    const std::string vertrouwelijk = Instelling("zsdms_externe_vertrouwelijkaanduiding");
    // The xmime declaration is requested because ZKN:inhoud carries xmime:contentType. The link
    // and the base64 content go in without escaping; the base64 alphabet holds no character that
    // XML must escape.
    return Format(
        "<ZKN:edcLa01 %s>%s"
        "<ZKN:parameters><StUF:indicatorVervolgvraag>false</StUF:indicatorVervolgvraag></ZKN:parameters>"
        "<ZKN:antwoord><ZKN:object StUF:entiteittype=\"EDC\">"
        "<ZKN:identificatie>%s</ZKN:identificatie>"
        "<ZKN:titel>Default KTS Doc</ZKN:titel>"
        "<ZKN:beschrijving>Standaarddocument dat door KTS geretourneerd wordt. KTS is niet echt een DMS!"
        "</ZKN:beschrijving>"
        "<ZKN:vertrouwelijkheidAanduiding>%s</ZKN:vertrouwelijkheidAanduiding>"
        "<ZKN:auteur>KTS</ZKN:auteur>"
        "<ZKN:link>%s</ZKN:link>"
        "<ZKN:inhoud xmime:contentType=\".pdf\" StUF:bestandsnaam=\"ktsdoc.pdf\">%s</ZKN:inhoud>"
        "</ZKN:object></ZKN:antwoord></ZKN:edcLa01>",
        NamespaceDeclarations(true), MaakStuurgegevens("La01", ""), XmlEscape(identificatie),
        XmlEscape(vertrouwelijk), PlaceholderDocumentLink, PlaceholderDocument);
}

// Pads the number to at least five digits and keeps only the last five when it is longer: 42 gives
// "00042", and 1234567 gives "34567". The result is the prefix, a dot, the date as yy.mm.dd, a dot
// and those digits, so 15 characters follow the prefix.
std::string TTavroService::MaakExternID(const std::string& Prefix, int Id, TDateTime Date) {
    std::string number = Format("%.5d", Id);
    if (number.size() > 5) number = number.substr(number.size() - 5);
    return Format("%s.%s.%s", Prefix, FormatDateTime("yy.mm.dd", Date), number);
}

std::string TTavroService::NieuwExternID(const std::string& Prefix) {
    // With the prefix capped at 26 characters, the identification is at most 41 characters long.
    KormAssert(utf8::Length(Prefix) <= 26, "Prepend string is too long.");
    std::string identificatie;
    // The id is drawn and its row inserted within one run on the same session, so the stored key
    // is paired with the number it was built from.
    IntakeStores().Run("FServiceDb", [&](TOraBaseDatabase& db) {
        const int id = db.GetAnyID("GEN_EXTERNID");
        identificatie = MaakExternID(Prefix, id, Now());
        db.ExecuteSQLStatementFmt("insert into externid (externid, externesleutel) values (%d, '%s')",
                                  {id, SQLQuote(identificatie)});
    });
    return identificatie;
}

std::string TTavroService::ProcessZakLk01(const std::string& Request, const TXmlDocument& Doc, int& FoBerichtID,
                                          std::string& ExterneZaakSleutel) {
    // The key is read before saving, so the caller receives it even when storing fails.
    ExterneZaakSleutel = GetNodeText(Doc, "object", "identificatie");
    FoBerichtID = SaveZaakRequest(Request, ExterneZaakSleutel);
    // SaveZaakRequest signals failure with -1, and the client then gets a StUF046 fault of kind
    // Fo03 instead of the Bv03.
    if (FoBerichtID == -1) return MaakStUFFout("Fo03", "StUF046", "", "Opslaan bericht niet mogelijk", "Server");
    return MaakBv03();
}

std::string TTavroService::ProcessCreeerDocumentRequest(const std::string& Request, const TXmlDocument& Doc) {
    const std::string docKey = GetNodeText(Doc, "object", "identificatie");
    // The case key is looked up anywhere below isRelevantVoor, while the document key is the
    // identification of object.
    const std::string zaakKey = GetDescendantNodeText(Doc, "isRelevantVoor", "identificatie");
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.ProcessCreeerDocumentRequest; zaak %s, doc %s.", {zaakKey, docKey});
    // EStoresBusy is rethrown, so the client gets no acknowledgment. Any other failure saves the
    // message to a file and still answers with Bv03. If writing that file fails as well, its
    // exception leaves this method.
    try {
        SaveDocRequestToDb(Request, zaakKey, docKey);
    } catch (const EStoresBusy&) {
        throw;  // the database did not refuse it: the client tries again
    } catch (const std::exception& e) {
        const std::string fileName = SaveDocRequestToFile(Request, docKey);
        GlobalLog->AddLogFmt(ltError, "Error saving file to Db, saved to file (%s) instead. Original error: %s",
                             {fileName, ExceptionMessage(e)});
    }
    return MaakBv03();
}

void TTavroService::SaveDocRequestToDb(const std::string& Request, const std::string& ZaakKey,
                                       const std::string& DocKey) {
    // The message is bound as a blob to :request rather than written into the SQL text; only the
    // keys and the service id are quoted into the statement.
    IntakeStores().Run("SaveDocRequestToDb", [&](TOraBaseDatabase& db) {
        // The body goes in with its own row: a later message with the same
        // document key must not overwrite it.
        db.UpdateBlob(Format("insert into zsdmszaakhasdoc (externezaaksleutel, externedocsleutel, toegevoegddd, "
                             "serviceid, bericht) values ('%s', '%s', %s, '%s', :request)",
                             SQLQuote(ZaakKey), SQLQuote(DocKey), TimestampToSQL(db.DatabaseType(), Now()),
                             SQLQuote(FServiceID)),
                      "request", Request);
    });
}

std::string TTavroService::SaveDocRequestToFile(const std::string& Request, const std::string& DocKey) {
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.SaveDocRequestToFile %s.", {DocKey});
    // The file goes to the log folder under the prefix "creeerdoc-" and the document key. The
    // returned name is written into the error log by the caller.
    return SaveFallbackFile(GlobalLog->Path(), "creeerdoc-", DocKey, Request);
}
