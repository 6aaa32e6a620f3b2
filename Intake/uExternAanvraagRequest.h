// The base of the request classes that process a stored application on the
// main thread (front office, ZS-DMS case creation): the state of one
// application while it is processed and the steps both share.
//
// Contract with the core (TmodMain::ProcessItem): the core takes a stored
// message, lets a request object process it on MainDatabase and then writes
// the message's done mark and commits. A processing method therefore
//  - starts with a commit of MainDatabase, claims the keys of the subject
//    and persons it looks up (LockSubjectKeys below; the core gives them
//    back after its commit or rollback), locks the subject through
//    LockSubject below (which commits), and leaves everything it writes
//    after that in the open transaction;
//  - ends with AfrondenVerwerking, also after a failure it turned into a
//    parking reason: with reasons the work is rolled back and the parking
//    written, without reasons the subject's notice is brought up to date;
//    either way the subject this request locked is unlocked (that unlock
//    commits the work or the parking). AfrondenVerwerking adds no commit of
//    its own beyond the unlock and the one after the subscription updates;
//    the done mark commits with the core;
//  - lets an exception it does not turn into a reason go on after the
//    open transaction was rolled back and the subject unlocked (use
//    VerwerkEnRondAf): the core then rolls back, leaves the message unmarked
//    and tries it again later (parked after four attempts);
//  - raises when a parking could not be written, for the same retry.
// Nothing of a request is written through another connection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "uExternDocument.h"
#include "uParkeerExternRequest.h"
#include "uProduktType.h"
#include "uXmlDom.h"

// What is known of one requested product type (only the ZS-DMS request
// fills it).
class TZaaktypeInfo {
public:
    bool BetreftLeidinggevenden() const { return FBetreftLeidinggevenden; }
    void SetBetreftLeidinggevenden(bool v) { FBetreftLeidinggevenden = v; }
    const std::string& EdgeCode() const { return FEdgeCode; }
    void SetEdgeCode(const std::string& v) { FEdgeCode = v; }
    const std::string& ExternZaaktype() const { return FExternZaaktype; }
    void SetExternZaaktype(const std::string& v) { FExternZaaktype = v; }
    bool IsWijziging() const { return FIsWijziging; }
    void SetIsWijziging(bool v) { FIsWijziging = v; }
    bool KrijgtHoofdzaak() const { return FKrijgtHoofdzaak; }
    void SetKrijgtHoofdzaak(bool v) { FKrijgtHoofdzaak = v; }

private:
    bool FBetreftLeidinggevenden = false;
    std::string FEdgeCode;
    std::string FExternZaaktype;
    bool FIsWijziging = false;
    bool FKrijgtHoofdzaak = false;
};

class TExternAanvraagRequest {
public:
    TExternAanvraagRequest();
    virtual ~TExternAanvraagRequest();
    TExternAanvraagRequest(const TExternAanvraagRequest&) = delete;
    TExternAanvraagRequest& operator=(const TExternAanvraagRequest&) = delete;

    int FoBerichtID() const { return FFoBerichtID; }
    void SetFoBerichtID(int v) { FFoBerichtID = v; }
    bool IsService() const { return FIsService; }
    void SetIsService(bool v) { FIsService = v; }

protected:
    // ---- virtual slots

    // Slot 0: registers the received message as a document outside.
    virtual void RegistreerSoapMsg(const std::string& SoapMsg) = 0;
    // Slot 1, the common start: the date, the request (not owned), the
    // external case key ("identificatie" under "object" for ZS-DMS, else
    // "zaakid"), and, unless this is a retry, slot 0.
    virtual void VerwerkAanvraagAlgemeen(TXmlDocument& Request, const std::string& SoapMsg, bool IsZsDms,
                                         TDateTime Aanvraagdatum);

    // ---- steps

    // Claims the keys (TmodDataParent.LockSubjectKeys) before the subject or
    // persons they name are looked up; while another instance holds them
    // too long, the subject is in use by another service.
    void LockSubjectKeys(const std::vector<std::string>& Keys);
    // Locks the subject (TmodData.LockSubject, which commits) and, when that
    // succeeded, remembers it as the one AfrondenVerwerking unlocks.
    bool LockSubject(int SubjectID, std::string& AndereGebruiker);
    // The finish step (see the contract above).
    void AfrondenVerwerking();
    // The frame of a processing method: Werk, then AfrondenVerwerking. An
    // exception that leaves Werk or the finish step (a failed notice update)
    // rolls the open transaction back and unlocks (no parking) before it
    // goes on. True when no reason to park was collected.
    bool VerwerkEnRondAf(const std::function<void()>& Werk);
    // Inserts the person or sub-person of FBetrokkenen[BSN]; returns its key.
    int PersoonXmlToDb(const std::string& BSN, const std::string& Email, const std::string& Telefoonnummer,
                       bool IsSubpersoon, bool IsZsDmsAanvraag, bool IsRechtspersoon);
    // A role for every requested product type (ascending), or for one.
    void SetRol(int PersoonID, int Rol);
    void SetRol(int PersoonID, int Rol, int ProdukttypeNr);
    // FAantalKans machines of type 1 for FBedrijfID and FExploitantID.
    void InsertKansspelautomaten();
    [[noreturn]] void RaiseSubjectLockedException(const std::string& AndereGebruiker);
    // Records every attachment as a document of FSubjectID, in list order.
    void VerwerkBijlages();
    // The export node of event or build-up days; values escaped.
    std::string MaakExportNode(const std::string& Opening, const std::string& Sluiting, TDateTime Van, TDateTime Tm,
                               const std::string& Bouw);
    // A time of day from a message, read as "h:mm" with FFormatSettings
    // (EConvertError when it does not read); and written so.
    TDateTime LeesTijd(const std::string& Tekst) const;
    std::string SchrijfTijd(TDateTime Tijd) const;

    // ---- state of the application

    // Ordered by product-type number: "every requested type" is walked in
    // ascending order. Values may be null (the front office stores none).
    std::map<TCurrentProduktType, std::unique_ptr<TZaaktypeInfo>> FAangevraagdeProduktTypes;
    int FAantalKans = 0;
    TDateTime FAanvraagDatum = 0;
    int FBedrijfID = -1;
    // BSN -> the person record of the registries.
    std::map<std::string, std::string> FBetrokkenen;
    // A role or description and the outside document.
    std::vector<std::pair<std::string, std::unique_ptr<TExternDocument>>> FBijlages;
    std::string FBsn;
    int FExploitantID = 0;
    std::string FExterneZaaksleutel;
    int FFoBerichtID = 0;
    // Date separator "-", short date "yyyy-mm-dd", time separator ":", times
    // "h:mm"; the request's own, never the process's.
    TFormatSettings FFormatSettings;
    std::string FHandelsnaam;
    int FHuidigGebied = 1;
    bool FIsRetry = false;
    bool FIsService = true;
    std::string FKvk;
    std::vector<TCurrentProduktType> FLopendeProduktTypes;
    int FOndernemingsvormnr = 0;
    TParkeerRedenen FParkeerRedenen;
    int FRechtsvormNr = 0;
    std::string FRedenAanvraag;
    TXmlDocument* FRequest = nullptr;
    std::string FSoapExternDocID;
    int FSubjectID = -1;
    int FSubpersoonID = -1;
    std::string FVestigingsnummer;

private:
    // The subject this request locked, -1 when none: only that one is
    // unlocked (FSubjectID may have changed since, or the lock was refused).
    int FGelocktSubjectID = -1;
    void Ontgrendel();
};
