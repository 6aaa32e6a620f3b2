// The municipality's document management service eDocs (SOAP 1.1): files are
// registered as documents of a case (the file an MTOM attachment), a
// document's metadata and the content of its latest version are fetched, a
// changed local copy is added as a new version, cases are registered and
// closed, and a case's documents are listed.
//
// Every value put into a message is XML-escaped; the password never reaches
// a log (RedactSecrets). Per-area settings, read when an object is made:
// edocs_server_adres (the address posted to), edocs_gebruiker,
// edocs_wachtwoord, and edocs_schema_host (the host of the service's
// namespace and SOAP actions, when it differs from the built-in one).
// Callers check edocs_koppeling themselves. One caller, one thread; no
// connection is held between calls.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "uExternDocument.h"
#include "uQVSoapClient.h"

class TXmlNode;

enum TVoskingseVertrouwelijkheid { rvGeheim, rvVertrouwelijk, rvIntern, rvOpenbaar };
// The texts of the confidentiality levels in the messages, in enum order.
extern const char* const VertrouwelijkheidStrings[4];

// The host of the namespace and SOAP action URIs unless edocs_schema_host
// names another.
inline constexpr const char* cEDocsSchemaHost = "http://www.gemeente.nl";
// Content-IDs of registered attachments are this prefix and a new GUID.
inline constexpr const char* cEDocsAttachmentPrefix = "http://tempuri.org/1/";

class TeDocsClient {
public:
    TeDocsClient(int Gebied, const std::string& Subject);

    // The properties only store; the messages keep the values read when the
    // object was made.
    const std::string& Subject() const { return FSubject; }
    void SetSubject(const std::string& v) { FSubject = v; }
    const std::string& Wachtwoord() const { return FWachtwoord; }
    void SetWachtwoord(const std::string& v) { FWachtwoord = v; }
    const std::string& Gebruiker() const { return FGebruiker; }
    void SetGebruiker(const std::string& v) { FGebruiker = v; }
    int HuidigGebied() const { return FHuidigGebied; }
    void SetHuidigGebied(int v) { FHuidigGebied = v; }

    // The wait between registrations that found no content; tests shorten it.
    std::chrono::milliseconds RetryWait{250};

    // Registers the file as a document of the case; True with its id when
    // eDocs gave one. A registration whose content does not come back is
    // made again, three times at most.
    bool AddDocument(std::string& ExternID, const std::string& EDocsZaaknummer, const std::string& FullFileName,
                     TDocumentType Documenttype, const std::string& Beschrijving,
                     TVoskingseVertrouwelijkheid Vertrouwelijkheid);
    // Saves the latest version to FilePath (a stored ".qvmail" asked as
    // ".txt" gets the extension ".qvmail"); True when the file exists
    // afterwards. DocID >= 0: the file's checksum is stored on that row of
    // GES_DOCUMENT (IsGesDoc) or DOCUMENT, committed with DoCommit. An empty
    // path saves nothing but still checks that there is content.
    bool GetDocument(int DocID, const std::string& ExternID, const std::string& FilePath, bool IsGesDoc,
                     bool DoCommit);
    // The document's metadata; GetVersionInfo adds the latest version's file
    // name and content type.
    std::unique_ptr<TExternDocument> GetDocumentInfo(const std::string& ExternID, int& LaatsteVersie,
                                                     bool GetVersionInfo);
    // Exact, case-sensitive lookups of the message texts.
    static bool GetDocumenttypeByString(const std::string& DocumenttypeString, TDocumentType& DocumentType);
    static bool GetVertrouwelijkheidByString(const std::string& VertrouwelijkheidString,
                                             TVoskingseVertrouwelijkheid& Vertrouwelijkheid);
    // The documents of a case (at most 10 asked); none, without a call, for
    // a case whose external key has no case type code.
    std::vector<std::unique_ptr<TExternDocument>> GetAllDocuments(int ZaakID);
    // A case that eDocs already has counts as registered.
    void RegistreerZaak(const std::string& EDocsZaaknummer);
    void SluitZaak(const std::string& EDocsZaaknummer, TDateTime Einddatum);
    // Adds the file as a new version when it differs from the latest one;
    // the fetched copy stays in the application-data folder "kormedocs".
    void UpdateDocument(const std::string& FileName, const std::string& ExternID);
    void UpdateDocumentInfo(TExternDocument& eDocsDoc);

    // The text from the first "<s:Envelope" to the first "</s:Envelope>",
    // '' when either is missing.
    static std::string GetSoapMessageFromMultipart(const std::string& Response);

private:
    std::string Envelope(const char* RequestElement, const std::string& Elements) const;
    std::string SoapActie(const char* Operatie) const;
    // ExpectedFault: an error answer the caller answers itself (not logged as
    // an error); it is raised all the same.
    std::string SendEDocsRequest(const std::string& SoapAction, const std::string& SoapMessage,
                                 const std::string& MIMEBoundary, const std::string& FullFilename,
                                 const TExpectedFault& ExpectedFault = {});
    void SendEDocsRequest(const std::string& SoapAction, const std::string& SoapMessage,
                          std::string& ResponseStream);
    std::unique_ptr<TExternDocument> ProcessGetDocumentResponse(const std::string& Response, int& LaatsteVersie);
    std::unique_ptr<TExternDocument> ProcessDocument(const TXmlNode& Node) const;
    bool GetDocumentVersie(TExternDocument& Document, const std::string& ExternID, int Versie,
                           std::string& FilePath);
    bool ProcessGetDocumentVersieResponse(const std::string& Response, TExternDocument& Document,
                                          std::string& FilePath);
    void ProcessSoapPart(const TXmlNode& DocumentInhoud, TExternDocument* Document, std::string& FilePath,
                         bool& HeeftAttachment, std::string& AttachmentID);
    static void ExtractAttachment(const std::string& Response, const std::string& AttachmentID,
                                  const std::string& FilePath);

    TFormatSettings FDateFormatSettings;
    std::string FVraaggegevens;
    std::string FSubject;
    std::string FWachtwoord;
    std::string FServerAdres;
    std::string FGebruiker;
    int FHuidigGebied;
    std::string FSchemaHost;
};
