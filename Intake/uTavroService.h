// Handles one incoming SOAP message: on the HTTP thread it reads the
// operation, checks that this installation accepts it, stores applications
// and case-creation messages in the queue table (or a fallback file) and
// returns the immediate answer; on the main thread it hands a stored message
// to the request class that processes it.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "SysUtils.h"
#include "uXmlDom.h"

class TKormDatabase;
class TGroupCommit;

// The kind of intake an installation runs; stNone only before start-up has
// decided.
enum TServiceType { stNone, stVoskFOService, stZsDmsService };

// ---------------------------------------------------------------- hooks
//
// The service core's self-test. The core registers it at start-up; until
// then an identify-request with selftest="true" reports a failed check.
using TSelfTestProc = std::function<void(std::string& CheckDescription, std::string& CheckResult,
                                         std::string& CheckDetails, bool& CheckPassed)>;
// Registers (or, with an empty function, removes) the self-test; any thread.
void SetTavroSelfTest(TSelfTestProc Proc);

// What the message service needs of the front-office request class.
class TVoskFoRequestEntry {
public:
    virtual ~TVoskFoRequestEntry() = default;
    virtual void SetFoBerichtID(int Value) = 0;
    virtual bool VerwerkHorecaAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                       TDateTime Aanvraagdatum) = 0;
    virtual bool VerwerkWijzigingLeidinggevenden(TXmlDocument& Request, const std::string& SoapMsg,
                                                 TDateTime Aanvraagdatum) = 0;
    virtual bool VerwerkEvenementAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                          TDateTime Aanvraagdatum) = 0;
};

// What the message service needs of the ZS-DMS case-creation request class.
class TZsDmsRequestEntry {
public:
    virtual ~TZsDmsRequestEntry() = default;
    virtual void SetFoBerichtID(int Value) = 0;
    virtual bool VerwerkAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                 TDateTime Aanvraagdatum) = 0;
};

// Makers of the request classes, registered by the program entries. Without
// the front-office one, such a stored message is logged and left alone;
// without the ZS-DMS one, processing a zakLk01 fails (never marked done).
using TVoskFoRequestFactory = std::function<std::unique_ptr<TVoskFoRequestEntry>()>;
using TZsDmsRequestFactory = std::function<std::unique_ptr<TZsDmsRequestEntry>(int GebiedID)>;
void SetVoskFoRequestFactory(TVoskFoRequestFactory Factory);
void SetZsDmsRequestFactory(TZsDmsRequestFactory Factory);

// ---------------------------------------------------------------- the service

class TTavroService {
public:
    // Holds no connection: what it reads and stores runs through the
    // intake's sessions (IntakeStores), logged as "FServiceDb",
    // "SaveRequestDb" and "SaveDocRequestToDb".
    TTavroService(TServiceType ServiceType, const std::string& ServiceID, int GebiedID);
    TTavroService(const TTavroService&) = delete;
    TTavroService& operator=(const TTavroService&) = delete;

    const std::string& ServiceID() const { return FServiceID; }
    TServiceType ServiceType() const { return FServiceType; }

    // The immediate answer for the body text Request. FoBerichtID is the new
    // queue row or -1, ExterneZaakSleutel the case key or ''. Raises for
    // anything the caller must turn into a SOAP fault.
    std::string InitialProcessMessage(const std::string& Request, int& FoBerichtID,
                                      std::string& ExterneZaakSleutel);
    // Processes one stored message (main thread); false only when an
    // exception escaped the request class.
    bool FinalProcessMessage(int FoBerichtID, const std::string& Request, const std::string& SoapMsg);
    // The SOAP 1.1 fault element of the installation's kind for E.
    static std::string GenerateFault(const std::exception& E, TServiceType ServiceType);
    static std::string GenerateFault(std::exception_ptr E, TServiceType ServiceType);

    // Parses Request; Action is the local name of its first node.
    TXmlDocumentPtr ExtractAction(const std::string& Request, std::string& Action);
    // The StUF header check of a ZS-DMS message: a fault text, '' when the
    // header is accepted. Raises when sender or receiver applicatie is empty.
    std::string CheckStuurgegevens(const TXmlDocument& Doc, const std::string& Action);
    // A new identification "<Prefix>.yy.mm.dd.nnnnn", recorded in EXTERNID.
    std::string NieuwExternID(const std::string& Prefix);
    // The identification text for a sequence value on a date.
    static std::string MaakExternID(const std::string& Prefix, int Id, TDateTime Date);
    // The fallback file for a message the database refused; returns its name.
    std::string SaveZaakRequestToFile(const std::string& Request, const std::string& Key);
    std::string SaveDocRequestToFile(const std::string& Request, const std::string& DocKey);

private:
    static bool IsAllowedAction(TServiceType ServiceType, const std::string& Action);
    std::string InitialProcessVoskMessage(const std::string& Request, const std::string& Action,
                                          const TXmlDocument& Doc, int& FoBerichtID,
                                          std::string& ExterneZaakSleutel);
    std::string InitialProcessZsDmsMessage(const std::string& Request, const std::string& Action,
                                           const TXmlDocument& Doc, int& FoBerichtID,
                                           std::string& ExterneZaakSleutel);
    bool FinalProcessVoskMessage(int FoBerichtID, const std::string& Request, const std::string& SoapMsg);
    bool FinalProcessZsDmsMessage(int FoBerichtID, const std::string& Request, const std::string& SoapMsg);
    int SaveZaakRequest(const std::string& Request, const std::string& Key);
    int SaveZaakRequestToDb(const std::string& Request, const std::string& Key);
    std::string VerwerkIdentifyRequest(const TXmlDocument& Doc);
    std::string IdentifyChecks(const TXmlDocument& Doc);
    static std::string MaakCheck(const std::string& Description, const std::string& Result, bool Passed,
                                 const std::string& Details);

    // StUF-ZKN (uZsDmsIntake.cpp)
    bool OntvangerBekend();
    bool ZenderBekend();
    std::string MaakStUFFout(const std::string& Kind, const std::string& Code, const std::string& Details,
                             const std::string& Omschrijving, const std::string& Plek);
    std::string MaakStuurgegevens(const std::string& Berichtcode, const std::string& Functie);
    std::string MaakZenderOntvanger();
    std::string MaakBv03();
    std::string MaakZaakIdentificatieDu02();
    std::string MaakDocumentIdentificatieDu02();
    std::string MaakEdcLa01(const TXmlDocument& Doc);
    std::string ProcessZakLk01(const std::string& Request, const TXmlDocument& Doc, int& FoBerichtID,
                               std::string& ExterneZaakSleutel);
    std::string ProcessCreeerDocumentRequest(const std::string& Request, const TXmlDocument& Doc);
    void SaveDocRequestToDb(const std::string& Request, const std::string& ZaakKey,
                            const std::string& DocKey);
    std::string Instelling(const std::string& Naam);

    std::string FBerichtcode;
    std::string FEntiteittype;
    int FGebiedID;
    std::string FOntAdministratie;
    std::string FOntApplicatie;
    std::string FOntGebruiker;
    std::string FOntOrganisatie;
    std::string FReferentienummer;
    std::string FServiceID;
    TServiceType FServiceType;
    std::string FTijdstipBericht;
    std::string FZndAdministratie;
    std::string FZndApplicatie;
    std::string FZndGebruiker;
    std::string FZndOrganisatie;
};

// The stores of the intake (queue rows and document messages) and its
// reads, through a bounded set of sessions kept for them: on SQLite stores
// that arrive together share one transaction and one commit; each is
// answered once that commit is done.
TGroupCommit& IntakeStores();

// A fallback file in Folder named Prefix + the cleaned key + "-" + the time
// (yyyymmdd-hhnnss-zzz) + ".xml", created exclusively (a number is added when
// the name is taken) and holding Request byte for byte. Returns its name.
std::string SaveFallbackFile(const std::string& Folder, const std::string& Prefix,
                             const std::string& Key, const std::string& Request);
