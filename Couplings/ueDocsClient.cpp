#include "ueDocsClient.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "qvxmllib.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uQVSoapClient.h"
#include "uZakenmagazijnClient.h"
#include "ueDocsNoContentException.h"

namespace fs = std::filesystem;

const char* const VertrouwelijkheidStrings[4] = {"GEHEIM", "VERTROUWELIJK", "INTERN", "OPENBAAR"};

namespace {

constexpr int cPogingen = 3;
constexpr const char* cCrLf = "\r\n";

void LogDebug(const std::string& Text) { GlobalLog->AddLogText(ltDebug, RedactSecrets(Text)); }
void LogDebugFmt(std::string_view Text, const std::vector<TVarRec>& Args) { LogDebug(FormatV(Text, Args)); }

// One element line, Indent spaces deep, the value escaped.
std::string Regel(int Indent, const char* Naam, const std::string& Waarde) {
    return std::string(Indent, ' ') + Format("<%s>%s</%s>", Naam, XmlEscape(Waarde), Naam) + cCrLf;
}

// The documentInhoud opening with the file's type and name, up to and
// including ">".
std::string InhoudOpening(const std::string& FullFileName) {
    const fs::path pad(FullFileName);
    std::string s = std::string("      <documentInhoud") + cCrLf;
    s += "        d4p1:contentType=\"" + XmlEscape(pad.extension().string()) + "\"" + cCrLf;
    s += "        bestandnaam=\"" + XmlEscape(pad.filename().string()) + "\"" + cCrLf;
    s += std::string("        xmlns:d4p1=\"") + korm_ns::XMime + "\">";
    return s;
}

std::string ParseFout(const std::string& Envelope) {
    return RedactSecrets(Format("Cannot parse response: %s", Envelope));
}

// The extension a content type stands for, '' when unknown.
std::string ContentTypeToExtension(const std::string& ContentType) {
    if (ContentType == "application/pdf") return "pdf";
    if (ContentType == "image/x-png" || ContentType == "image/png") return "png";
    if (ContentType == "image/x-citrix-pjpeg" || ContentType == "image/pjpeg" || ContentType == "image/jpeg")
        return "jpg";
    if (!ContentType.empty() && ContentType[0] == '.') return ContentType.substr(1);
    return {};
}

// Percent escapes decoded; anything else stays as it is.
std::string UrlDecode(const std::string& S) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string r;
    r.reserve(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        if (S[i] == '%' && i + 2 < S.size() && hex(S[i + 1]) && hex(S[i + 2])) {
            r += static_cast<char>(std::stoi(S.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            r += S[i];
        }
    }
    return r;
}

// A loaded answer envelope; an empty or unreadable one gives an empty document.
TXmlDocumentPtr Laad(const std::string& Envelope) {
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadXml(Envelope);
    return doc;
}

TXmlNode Eerste(const TXmlDocument& Doc, const char* LocalName) {
    return Doc.SelectSingleNode(Format("//*[local-name()='%s']", LocalName));
}

}  // namespace

TeDocsClient::TeDocsClient(int Gebied, const std::string& Subject) : FSubject(Subject), FHuidigGebied(Gebied) {
    FServerAdres = modKormIniFile->InstellingByName("edocs_server_adres", Gebied);
    FGebruiker = modKormIniFile->InstellingByName("edocs_gebruiker", Gebied);
    FWachtwoord = modKormIniFile->InstellingByName("edocs_wachtwoord", Gebied);
    FSchemaHost = modKormIniFile->InstellingByName("edocs_schema_host", Gebied);
    if (FSchemaHost.empty()) FSchemaHost = cEDocsSchemaHost;
    FVraaggegevens = std::string("      <vraagGegevens>") + cCrLf + Regel(8, "gebruiker", FGebruiker) +
                     Regel(8, "wachtwoord", FWachtwoord) + Regel(8, "subject", FSubject) + "      </vraagGegevens>" +
                     cCrLf;
    FDateFormatSettings = *FormatSettings();
    FDateFormatSettings.DateSeparator = '-';
    FDateFormatSettings.ShortDateFormat = "yyyy-mm-dd";
}

// ---------------------------------------------------------------- messages

std::string TeDocsClient::Envelope(const char* RequestElement, const std::string& Elements) const {
    std::string s;
    s += Format("<s:Envelope xmlns:s=\"%s\">", korm_ns::SoapEnvelope) + cCrLf;
    s += std::string("  <s:Header />") + cCrLf;
    s += Format("  <s:Body xmlns:xsi=\"%s\" xmlns:xsd=\"%s\">", korm_ns::XmlSchemaInstance, korm_ns::XmlSchema) +
         cCrLf;
    s += Format("    <%s xmlns=\"%s\">", RequestElement, XmlEscape(FSchemaHost + "/schemas/documents/1.0/")) + cCrLf;
    s += FVraaggegevens;
    s += Elements;
    s += Format("    </%s>", RequestElement) + cCrLf;
    s += std::string("  </s:Body>") + cCrLf;
    s += "</s:Envelope>";
    return s;
}

std::string TeDocsClient::SoapActie(const char* Operatie) const {
    return FSchemaHost + "/schemas/document-wsdl/1.0/" + Operatie;
}

std::string TeDocsClient::GetSoapMessageFromMultipart(const std::string& Response) {
    GlobalLog->AddLog(ltDebug, "GetSoapMessageFromMultipart");
    std::string result;
    const size_t begin = Response.find("<s:Envelope");
    const size_t end = Response.find("</s:Envelope>");
    if (begin != std::string::npos && end != std::string::npos && end >= begin)
        result = Response.substr(begin, end + std::string_view("</s:Envelope>").size() - begin);
    LogDebug(std::string("Result:") + cCrLf + result);
    return result;
}

// ---------------------------------------------------------------- sending

// One send: only the transport tries again, never after the request went
// out whole, so tries do not multiply and a registration is not made twice.
std::string TeDocsClient::SendEDocsRequest(const std::string& SoapAction, const std::string& SoapMessage,
                                           const std::string& MIMEBoundary, const std::string& FullFilename,
                                           const TExpectedFault& ExpectedFault) {
    GlobalLog->AddLog(ltDebug, "TeDocsClient.SendEDocsRequest(const SoapAction, SoapMessage, MIMEBoundary, "
                               "FullFilename: String): String;");
    std::string antwoord =
        !FullFilename.empty() || !MIMEBoundary.empty()
            ? TQVSoapClient::SimplySendMtomRequest(FServerAdres, SoapAction, SoapMessage, MIMEBoundary, FullFilename)
            : TQVSoapClient::SimplySendRequest(FServerAdres, SoapAction, SoapMessage, ExpectedFault);
    if (!antwoord.empty()) antwoord = GetSoapMessageFromMultipart(antwoord);
    LogDebug(std::string("Response:") + cCrLf + antwoord);
    return antwoord;
}

void TeDocsClient::SendEDocsRequest(const std::string& SoapAction, const std::string& SoapMessage,
                                    std::string& ResponseStream) {
    GlobalLog->AddLog(ltDebug, "TeDocsClient.SendEDocsRequest(const SoapAction, SoapMessage: String; out "
                               "ResponseStream: TBytesStream);");
    std::optional<std::string> stream;
    TQVSoapClient::SimplySendRequest(FServerAdres, SoapAction, SoapMessage, stream);
    ResponseStream = stream.value_or(std::string());
}

// ---------------------------------------------------------------- documents

bool TeDocsClient::AddDocument(std::string& ExternID, const std::string& EDocsZaaknummer,
                               const std::string& FullFileName, TDocumentType Documenttype,
                               const std::string& Beschrijving, TVoskingseVertrouwelijkheid Vertrouwelijkheid) {
    bool result = false;
    for (int poging = 1;; ++poging) {
        try {
            // The name as the database user has it, without the quoting for SQL.
            const std::string auteur = StrTruncated(modDataParent->GetCurrentGebruikerNaam(), 50);
            const std::string boundary = "MIME_b:" + NewGUIDString();
            const std::string attachmentID = cEDocsAttachmentPrefix + NewGUIDString();
            std::string elementen;
            elementen += std::string("      <document>") + cCrLf;
            elementen += Regel(8, "documentTypeIdentificatie", DocumentTypeStrings[Documenttype]);
            elementen += Regel(8, "documentOmschrijving", Beschrijving);
            elementen += Regel(8, "documentAuteur", auteur);
            elementen += Regel(8, "documentVertrouwelijkheid", VertrouwelijkheidStrings[Vertrouwelijkheid]);
            elementen += Regel(8, "zaakIdentificatie", EDocsZaaknummer);
            elementen += std::string("      </document>") + cCrLf;
            elementen += InhoudOpening(FullFileName) + Format("<xop:Include xmlns:xop=\"%s\" href=\"cid:%s\"/>",
                                                              korm_ns::XopInclude, XmlEscape(attachmentID)) +
                         "</documentInhoud>" + cCrLf;
            std::string bericht;
            bericht += "--" + boundary + cCrLf;
            bericht += std::string("Content-Type: application/xop+xml; charset=UTF-8; type=\"text/xml\"") + cCrLf;
            bericht += std::string("Content-Transfer-Encoding: 8bit") + cCrLf;
            bericht += Format("Content-ID: <%s>", cMtomRootContentID) + cCrLf;
            bericht += cCrLf;
            bericht += Envelope("documentRegistrerenRequest", elementen) + cCrLf;
            bericht += cCrLf;
            bericht += "--" + boundary + cCrLf;
            bericht += std::string("Content-Type: application/octetstream") + cCrLf;
            bericht += std::string("Content-Transfer-Encoding: binary") + cCrLf;
            bericht += "Content-ID: <" + attachmentID + ">" + cCrLf;
            bericht += cCrLf;
            const std::string antwoord =
                SendEDocsRequest(SoapActie("documentRegistreren"), bericht, boundary, FullFileName);
            auto doc = Laad(antwoord);
            const TXmlNode id = Eerste(*doc, "documentIdentificatie");
            if (!id || id.Text().empty()) throw Exception(ParseFout(antwoord));
            ExternID = id.Text();
            result = !ExternID.empty();
            // The registration counts only when its content came back.
            if (!ExternID.empty()) GetDocument(-1, ExternID, "", false, true);
            return result;
        } catch (const TeDocsNoContentException&) {
            result = false;
            GlobalLog->AddLogFmt(ltError, "TeDocsNoContentException raised on attempt %d", {poging});
            if (poging == cPogingen)
                throw Exception(Format("Uploaden document %s naar eDocs mislukt: %d maal geprobeerd zonder inhoud "
                                       "terug te ontvangen.",
                                       FullFileName, cPogingen),
                                std::current_exception());
            std::this_thread::sleep_for(RetryWait);
        } catch (...) {
            throw Exception("Onverwachte fout in TeDocsClient.SendEDocsRequest.", std::current_exception());
        }
    }
}

bool TeDocsClient::GetDocument(int DocID, const std::string& ExternID, const std::string& FilePath, bool IsGesDoc,
                               bool DoCommit) {
    int versie = 0;
    std::unique_ptr<TExternDocument> document = GetDocumentInfo(ExternID, versie, false);
    std::string pad = FilePath;
    const bool result = GetDocumentVersie(*document, ExternID, versie, pad);
    if (result && DocID >= 0) {
        const char* tabel = IsGesDoc ? "GES_DOCUMENT" : "DOCUMENT";
        MainDatabase->ExecuteSQLStatementFmt("UPDATE %s SET MD5CHECKSUM = '%s' WHERE %sID = %d",
                                             {tabel, SQLQuote(TmodDataParent::GetMD5(pad)), tabel, DocID});
        if (DoCommit) MainDatabase->CommitRetaining();
    }
    return result;
}

std::unique_ptr<TExternDocument> TeDocsClient::GetDocumentInfo(const std::string& ExternID, int& LaatsteVersie,
                                                               bool GetVersionInfo) {
    GlobalLog->AddLog(ltDebug, "GetDocumentInfo");
    KormAssertAt(!ExternID.empty(), "GetDocumentInfo: geen eDocsID om een document mee op te halen", "ueDocsClient",
                 212);
    const std::string antwoord = SendEDocsRequest(
        SoapActie("documentOpvragen"),
        Envelope("documentOpvragenRequest", Regel(6, "documentIdentificatie", ExternID)), "", "");
    std::unique_ptr<TExternDocument> result = ProcessGetDocumentResponse(antwoord, LaatsteVersie);
    if (GetVersionInfo) {
        std::string geenPad;
        GetDocumentVersie(*result, ExternID, LaatsteVersie, geenPad);
    }
    return result;
}

std::unique_ptr<TExternDocument> TeDocsClient::ProcessGetDocumentResponse(const std::string& Response,
                                                                          int& LaatsteVersie) {
    GlobalLog->AddLog(ltDebug, "ProcessGetDocumentResponse");
    auto doc = Laad(Response);
    LaatsteVersie = 0;
    if (const TXmlNode lijst = Eerste(*doc, "documentVersieIdentificatieList"))
        for (const TXmlNode& versie : lijst.ChildElements())
            LaatsteVersie = std::max(LaatsteVersie, StrToIntOrZero(versie.Text()));
    if (LaatsteVersie == 0) throw Exception(ParseFout(Response));
    const TXmlNode eerste = Eerste(*doc, "document");
    if (!eerste) throw Exception(RedactSecrets(Format("No document details found in: %s", Response)));
    // Only the first is returned; further ones are not read.
    return ProcessDocument(eerste);
}

std::unique_ptr<TExternDocument> TeDocsClient::ProcessDocument(const TXmlNode& Node) const {
    const TXmlDocumentPtr doc = TXmlDocument::FromNode(Node);
    auto result = std::make_unique<TExternDocument>();
    result->SetIdentificatie(GetNodeText(*doc, "documentIdentificatie"));
    LogDebug("Processing docID: " + result->Identificatie());
    TDocumentType type = dtBijlage;
    if (!GetDocumenttypeByString(GetNodeText(*doc, "documentTypeIdentificatie"), type)) type = dtBijlage;
    result->SetTypeIdentificatie(type);
    TDateTime datum = 0;
    if (!TryStrToDateTime(GetNodeText(*doc, "documentRegistratieDatum"), datum, FDateFormatSettings)) datum = 0;
    result->SetRegistratieDatum(datum);
    result->SetOmschrijving(GetNodeText(*doc, "documentOmschrijving"));
    result->SetAuteur(GetNodeText(*doc, "documentAuteur"));
    result->SetVertrouwelijkheid(GetNodeText(*doc, "documentVertrouwelijkheid"));
    result->SetZaakIdentificatie(GetNodeText(*doc, "zaakIdentificatie"));
    return result;
}

bool TeDocsClient::GetDocumentVersie(TExternDocument& Document, const std::string& ExternID, int Versie,
                                     std::string& FilePath) {
    GlobalLog->AddLog(ltDebug, "GetDocumentVersie");
    std::string antwoord;
    SendEDocsRequest(SoapActie("documentVersieOpvragen"),
                     Envelope("documentVersieOpvragenRequest",
                              Regel(6, "documentIdentificatie", ExternID) +
                                  Regel(6, "documentVersieIdentificatie", IntToStr(Versie))),
                     antwoord);
    return ProcessGetDocumentVersieResponse(antwoord, Document, FilePath);
}

bool TeDocsClient::ProcessGetDocumentVersieResponse(const std::string& Response, TExternDocument& Document,
                                                    std::string& FilePath) {
    GlobalLog->AddLog(ltDebug, "ProcessGetDocumentVersieResponse");
    // The bytes are searched as they are; the envelope in them is UTF-8.
    const std::string envelope = GetSoapMessageFromMultipart(Response);
    auto doc = Laad(envelope);
    const TXmlNode inhoud = Eerste(*doc, "documentInhoud");
    if (!inhoud) throw Exception(ParseFout(envelope));
    bool heeftAttachment = false;
    std::string attachmentID;
    ProcessSoapPart(inhoud, &Document, FilePath, heeftAttachment, attachmentID);
    if (FilePath.empty()) return false;

    const fs::path pad(FilePath);
    LogDebugFmt("save filename: %s", {pad.filename().string()});
    LogDebugFmt("save filedir: %s", {pad.parent_path().string()});
    std::error_code ec;
    if (pad.has_parent_path()) fs::create_directories(pad.parent_path(), ec);
    if (heeftAttachment)
        ExtractAttachment(Response, attachmentID, FilePath);
    else
        SaveBase64ToFile(inhoud, FilePath);
    return fs::exists(pad, ec);
}

void TeDocsClient::ProcessSoapPart(const TXmlNode& DocumentInhoud, TExternDocument* Document, std::string& FilePath,
                                   bool& HeeftAttachment, std::string& AttachmentID) {
    GlobalLog->AddLog(ltDebug, "processSoapPart");
    KormAssertAt(Document != nullptr, "eDocsDocument not assigned", "ueDocsClient", 600);
    if (DocumentInhoud.HasAttribute("bestandnaam")) {
        // A name from the answer: cleaned to a base name before anyone joins it to a folder.
        Document->SetBestandsnaam(ReplaceInvalidFileChars(DocumentInhoud.Attribute("bestandnaam")));
        LogDebugFmt("Received bestandnaam: %s", {Document->Bestandsnaam()});
    } else {
        GlobalLog->AddLog(ltDebug, "Geen bestandnaam ontvangen.");
    }
    Document->SetContentType(LowerCase(ContentTypeToExtension(DocumentInhoud.AttributeNS("contentType", korm_ns::XMime))));
    LogDebugFmt("Received contenttype: %s", {Document->ContentType()});

    if (!FilePath.empty()) {
        LogDebugFmt("FilePath: %s", {FilePath});
        std::string ontvangen = Document->ContentType();
        if (ontvangen.find('.') == std::string::npos) ontvangen = "." + ontvangen;
        LogDebugFmt("Received contenttype now: %s", {ontvangen});
        const std::string verwacht = LowerCase(fs::path(FilePath).extension().string());
        LogDebugFmt("Expected contenttype now: %s", {verwacht});
        if (ontvangen != verwacht && !(ontvangen == ".qvmail" && verwacht == ".txt"))
            KormAssertAt(false, Format("Content type mismatch. Expected: %s, received: %s.", verwacht, ontvangen),
                         "ueDocsClient", 624);
        if (ontvangen == ".qvmail") {
            FilePath = fs::path(FilePath).replace_extension(".qvmail").string();
            LogDebugFmt("FilePath now: %s", {FilePath});
        }
        std::error_code ec;
        if (fs::exists(FilePath, ec) && !TryDeleteFile(FilePath))
            throw Exception(std::string("Kan het bestand niet opslaan. Er bestaat al een bestand met dezelfde naam dat "
                                        "niet gewist kan worden. ") +
                            "Probeer het handmatig te wissen of vraag I&A om hulp. Het gaat om bestand" + " \"" +
                            FilePath + "\".");
    }

    const TXmlNode eerste = DocumentInhoud.FirstChild();
    if (!eerste) throw TeDocsNoContentException("eDocs geef geen documentinhoud terug. Er is dus geen document.");
    HeeftAttachment = eerste.IsElement();
    if (HeeftAttachment) {
        GlobalLog->AddLog(ltDebug, "Heeft attachment.");
        AttachmentID = UrlDecode(StrReplaceAll(eerste.Attribute("href"), "cid:", ""));
        LogDebugFmt("AttachmentID: %s", {AttachmentID});
    } else {
        GlobalLog->AddLog(ltDebug, "Document zit in node documentInhoud.");
    }
}

void TeDocsClient::ExtractAttachment(const std::string& Response, const std::string& AttachmentID,
                                     const std::string& FilePath) {
    const size_t id = Response.find(Format("Content-ID: <%s>", AttachmentID));
    if (id == std::string::npos) throw Exception(Format("ContentID (%s) not found as attachment.", AttachmentID));
    const size_t type = Response.find("Content-Type:", id);
    if (type == std::string::npos) throw Exception("Content-type not found after start of attachment");
    const size_t enter = Response.find(cCrLf, type);
    if (enter == std::string::npos) throw Exception("No enters found after Content-type of attachment");
    const size_t grens = Response.find("--uuid:", enter + 5);
    if (grens == std::string::npos) throw Exception("\"--uuid\" not found after start of attachment");
    // From after the empty line up to the CR LF before the boundary.
    const size_t begin = enter + 4;
    const size_t eind = std::max(begin, grens - 2);
    std::ofstream uit(FilePath, std::ios::binary | std::ios::trunc);
    uit.write(Response.data() + begin, static_cast<std::streamsize>(eind - begin));
    uit.close();
    if (!uit) throw EInOutError(Format("Kan bestand %s niet schrijven", FilePath));
}

bool TeDocsClient::GetDocumenttypeByString(const std::string& DocumenttypeString, TDocumentType& DocumentType) {
    for (int i = 0; i < DocumentTypeCount; ++i)
        if (DocumenttypeString == DocumentTypeStrings[i]) {
            DocumentType = static_cast<TDocumentType>(i);
            return true;
        }
    return false;
}

bool TeDocsClient::GetVertrouwelijkheidByString(const std::string& VertrouwelijkheidString,
                                                TVoskingseVertrouwelijkheid& Vertrouwelijkheid) {
    for (int i = 0; i < 4; ++i)
        if (VertrouwelijkheidString == VertrouwelijkheidStrings[i]) {
            Vertrouwelijkheid = static_cast<TVoskingseVertrouwelijkheid>(i);
            return true;
        }
    return false;
}

void TeDocsClient::UpdateDocument(const std::string& FileName, const std::string& ExternID) {
    KormAssertAt(!ExternID.empty(), "UpdateDocument: geen eDocsID om een document mee te updaten", "ueDocsClient",
                 950);
    const std::string lokaal = TmodDataParent::GetMD5(FileName);
    // The id comes from outside: cleaned before it names a file, which is
    // claimed so that no other run writes into it.
    std::string kopie =
        UniqueFileName(GetAppDataFolder("kormedocs") + ReplaceInvalidFileChars(ExternID) + "_" +
                           fs::path(FileName).filename().string(),
                       true);
    int versie = 0;
    std::unique_ptr<TExternDocument> document = GetDocumentInfo(ExternID, versie, false);
    GetDocumentVersie(*document, ExternID, versie, kopie);
    if (lokaal == TmodDataParent::GetMD5(kopie)) return;
    SendEDocsRequest(SoapActie("documentVersieToevoegen"),
                     Envelope("documentVersieToevoegenRequest",
                              Regel(6, "documentIdentificatie", ExternID) + InhoudOpening(FileName) +
                                  FileToBase64(FileName) + "</documentInhoud>" + cCrLf),
                     "", "");
}

void TeDocsClient::UpdateDocumentInfo(TExternDocument& eDocsDoc) {
    int versie = 0;
    const std::unique_ptr<TExternDocument> opgehaald = GetDocumentInfo(eDocsDoc.Identificatie(), versie, true);
    eDocsDoc.SetAuteur(opgehaald->Auteur());
    eDocsDoc.SetBestandsnaam(opgehaald->Bestandsnaam());
    eDocsDoc.SetContentType(opgehaald->ContentType());
    eDocsDoc.SetIdentificatie(opgehaald->Identificatie());
    eDocsDoc.SetOmschrijving(opgehaald->Omschrijving());
    eDocsDoc.SetRegistratieDatum(opgehaald->RegistratieDatum());
    eDocsDoc.SetTypeIdentificatie(opgehaald->TypeIdentificatie());
    eDocsDoc.SetVertrouwelijkheid(opgehaald->Vertrouwelijkheid());
    eDocsDoc.SetZaakIdentificatie(opgehaald->ZaakIdentificatie());
}

// ---------------------------------------------------------------- cases

void TeDocsClient::RegistreerZaak(const std::string& EDocsZaaknummer) {
    std::string code;
    if (!TZakenmagazijnClient::GetZaaktypeCode(EDocsZaaknummer, code))
        throw Exception(Format("Zaakidentificatie (%s) heeft onverwacht formaat.", EDocsZaaknummer));
    // A case eDocs has already is the answer expected, no failure.
    const TExpectedFault bestaandeZaak = [](const std::string& Fout) {
        auto fout = Laad(GetSoapMessageFromMultipart(Fout));
        const TXmlNode foutCode = Eerste(*fout, "foutCode");
        return foutCode && foutCode.Text() == "BESTAANDE ZAAK";
    };
    try {
        SendEDocsRequest(SoapActie("zaakRegistreren"),
                         Envelope("zaakRegistrerenRequest", Regel(6, "zaakIdentificatie", EDocsZaaknummer) +
                                                                Regel(6, "zaakTypeIdentificatie", code)),
                         "", "", bestaandeZaak);
    } catch (const Exception& e) {
        // The service's fault is the message.
        if (!bestaandeZaak(e.Message())) throw;
        LogDebugFmt("eDocs: zaak %s bestaat al.", {EDocsZaaknummer});
    }
}

void TeDocsClient::SluitZaak(const std::string& EDocsZaaknummer, TDateTime Einddatum) {
    SendEDocsRequest(SoapActie("zaakSluiten"),
                     Envelope("zaakSluitenRequest", Regel(6, "zaakIdentificatie", EDocsZaaknummer) +
                                                        Regel(6, "einddatum", FormatDateTime("yyyy-mm-dd", Einddatum))),
                     "", "");
}

std::vector<std::unique_ptr<TExternDocument>> TeDocsClient::GetAllDocuments(int ZaakID) {
    std::vector<std::unique_ptr<TExternDocument>> result;
    const std::string zaaksleutel = modDataParent->GetExternZaakIDByZaakID(ZaakID);
    std::string code;
    if (!TZakenmagazijnClient::GetZaaktypeCode(zaaksleutel, code)) return result;
    const std::string antwoord =
        SendEDocsRequest(SoapActie("zaakDocumentenOpvragen"),
                         Envelope("zaakDocumentenOpvragenRequest",
                                  Regel(6, "zaakIdentificatie", zaaksleutel) + Regel(6, "maximumAantal", "10")),
                         "", "");
    auto doc = Laad(antwoord);
    if (!Eerste(*doc, "zaakDocumentenOpvragenResponse")) throw Exception(ParseFout(antwoord));
    for (const TXmlNode& node : doc->SelectNodes("//*[local-name()='document']"))
        result.push_back(ProcessDocument(node));
    return result;
}
