// This system's client of an outside case and document system that speaks
// the ZS-DMS services (StUF-ZKN 03.10 on StUF 03.01): new case and document
// identifications, creating and updating cases, suspension and status,
// adding a document to a case, and reading case details, a case's documents
// and single documents.
//
// Per-area settings, read when the object is made: zsdms_externe_leverancier,
// zsdms_externe_ontvanger_{administratie,applicatie,gebruiker,organisatie},
// zsdms_externe_zender_{...} (the stuurgegevens parts),
// zsdms_externe_adres_{beantwoordvraag,ontvangasynchroon,vrijeberichten}
// (questions, notices, free messages), zsdms_externe_zaakstatus_{afgehandeld,
// behandeling,ontvangen,opgeschort} and the same with "_vnr" (the outside
// description and sequence number of each status); zsdms_externe_vertrouwelijkaanduiding
// is read when a document is added. Callers check zsdms_externe_service_aan.
//
// Every message is one line; every value in it is escaped. Nothing is
// rolled back here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "uExternDocument.h"
#include "uZsDmsLib.h"

class TXmlDocument;
// One operation of the table in uZsDmsClient.cpp.
struct TZsDmsBericht;

class TZsDmsClient {
public:
    explicit TZsDmsClient(int GebiedID);

    int HuidigGebied() const { return FHuidigGebied; }
    TLeverancierZsDms Leverancier() const { return FLeverancier; }

    std::string GenereerZaakID();
    std::string GenereerDocumentID();
    // Creates the case outside; ExternZaaknummer stays empty (and nothing is
    // sent) when the case's type has no external code.
    void CreeerZaak(int ZaakID, std::string& ExternZaaknummer);
    // Sends UpdateXML (our own fragment of ZKN elements) for a case with an
    // external code and key; otherwise nothing.
    void UpdateZaak(int ZaakID, const std::string& UpdateXML);
    void UpdateZaak(int ZaakID, const std::string& Resultaat, TDateTime EindTermijn, TDateTime Einddatum);
    // NieuweOpschortstatus 1 suspends, 0 resumes.
    void ZaakOpschorten(int ZaakID, int NieuweOpschortstatus, const std::string& RedenOpschorting,
                        TDateTime EindTermijn);
    // Statuscode "ACC", "AF", "OP" or "ON". The outside system is not told
    // who set the status: MedewerkerID is taken, the employee goes as nil.
    void ActualiseerZaakstatus(int ZaakID, const std::string& Statuscode, const std::string& MedewerkerID);
    bool GeefZaakdetails(int ZaakID);
    bool AddDocument(std::string& ExternID, const std::string& ExternZaaknummer, const std::string& FullFileName,
                     const std::string& Beschrijving, const std::string& Auteur, const std::string& Titel,
                     const std::string& DocumentType, TDateTime Creatiedatum);
    // Sends the type "Overige" whatever kind is given.
    bool AddDocument(std::string& ExternID, const std::string& ExternZaaknummer, const std::string& FullFileName,
                     const std::string& Beschrijving, const std::string& Auteur, const std::string& Titel,
                     TDocumentType DocumentType, TDateTime Creatiedatum);
    // Reads a document into ExternDoc (may be null) and, with a FileName,
    // its content into that file; with DocID >= 0 its checksum is stored in
    // GES_DOCUMENT (IsGesDoc) or DOCUMENT, committed with DoCommit.
    bool GetDocument(int DocID, const std::string& ExternID, const std::string& FileName,
                     TExternDocument* ExternDoc, bool IsGesDoc, bool DoCommit);
    std::string GetDocumentLink(const std::string& ExternID);
    // The case's documents; empty for a case without external key.
    std::vector<std::unique_ptr<TExternDocument>> GetAllDocuments(int ZaakID);
    static void GetDocumenttypes(std::vector<std::string>& DocumentTypes);
    // Always raises "Not implemented: TZsDmsClient.UpdateDocument".
    bool UpdateDocument(const std::string& FileName, const std::string& ExternID);

private:
    // The message element with its declarations, the stuurgegevens and Body
    // in the envelope; FReferentienummer holds the reference number sent.
    std::string Envelope(const TZsDmsBericht& Info, const std::string& Body);
    std::string Send(const TZsDmsBericht& Info, const std::string& Body);
    void CheckBv03(const std::string& Antwoord) const;
    static void CheckLa01(const TXmlDocument& Antwoord, const std::string& Tekst, int Regel);
    std::string GenereerID(const TZsDmsBericht& Info);
    // The case's external code and key, when both exist.
    bool ExterneZaak(int ZaakID, std::string& Code, std::string& Sleutel);
    void BuildIsVan(TStUFWriter& W, const std::string& Omschrijving, const std::string& Code) const;
    std::string ZaakTypeOmschrijving(const std::string& Code) const;

    int FHuidigGebied;
    TLeverancierZsDms FLeverancier;
    TStUFPartij FOntvanger;
    std::string FServerAddressBeantwoordVraag;
    std::string FServerAddressOntvangAsynchroon;
    std::string FServerAddressVrijeBerichten;
    std::string FStatusAfgehandeld, FStatusAfgehandeldVolgnummer;
    std::string FStatusInBehandeling, FStatusInBehandelingVolgnummer;
    std::string FStatusOntvangen, FStatusOntvangenVolgnummer;
    std::string FStatusOpgeschort, FStatusOpgeschortVolgnummer;
    TStUFPartij FZender;
    std::string FReferentienummer;
};
