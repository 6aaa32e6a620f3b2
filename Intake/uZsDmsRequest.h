// Processing of one stored zakLk01 case-creation message of a ZS-DMS case
// system: the message is registered as a document outside (or kept as a
// local document), read, its subject found or made and locked; a fully
// filled message then starts processes and cases, brings the subject, its
// persons, premises and opening hours up to date and records the event
// data; a minimally filled one gives the case it belongs to its new key.
// Whatever goes wrong becomes a reason to park the message.
//
// The reading is in uZsDmsRequest.cpp, the subject, persons and premises in
// uZsDmsRequestSubject.cpp, processes, cases and events in
// uZsDmsRequestProces.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "uExternAanvraagRequest.h"
#include "uTavroService.h"
#include "uXmlDom.h"

class TZsDmsClient;

enum TInrichtingsElementType { ieNone, ieLokaliteit, ieTerras };

// One premises element of the establishment until it is written.
class TInrichtingsElement {
public:
    TInrichtingsElement(const std::string& Naam, TInrichtingsElementType IeType, int Oppervlakte, bool Art46);
    virtual ~TInrichtingsElement() = default;

    // "terras" and "lokaliteit", any letter case; ieNone otherwise.
    static TInrichtingsElementType InrichtingsElementType(const std::string& AType);
    // A terrace or (any other kind) a room of the company, numbered on from
    // the counters; the area in hundredths of a square metre.
    void InsertIntoDb(int BedrijfID, int& Lokaliteitnummer, int& Terrasnummer) const;

    bool Art46() const { return FArt46; }  // kept with the element; no column receives it
    const std::string& Naam() const { return FNaam; }
    int Oppervlakte() const { return FOppervlakte; }  // square metres
    TInrichtingsElementType IeType() const { return FIeType; }

private:
    TInrichtingsElementType FIeType;
    int FOppervlakte;
    bool FArt46;
    std::string FNaam;
};

// One day's opening hours (1 Sunday to 7 Saturday) until they are written.
class TOpeningstijden {
public:
    TOpeningstijden(int Dagnr, TDateTime Van1, TDateTime Van2, TDateTime Tot1, TDateTime Tot2);
    virtual ~TOpeningstijden() = default;

    void InsertIntoDb(int BedrijfID) const;

    int Dagnr() const { return FDagnr; }
    TDateTime Van1() const { return FVan1; }
    TDateTime Van2() const { return FVan2; }
    TDateTime Tot1() const { return FTot1; }
    TDateTime Tot2() const { return FTot2; }

private:
    TDateTime FVan1, FTot2, FTot1;
    int FDagnr;
    TDateTime FVan2;
};

class TZsDmsRequest : public TExternAanvraagRequest, public TZsDmsRequestEntry {
public:
    explicit TZsDmsRequest(int GebiedID);
    ~TZsDmsRequest() override;

    void SetFoBerichtID(int Value) override { TExternAanvraagRequest::SetFoBerichtID(Value); }
    // True when no reason to park was collected.
    bool VerwerkAanvraag(TXmlDocument& Request, const std::string& SoapMsg, TDateTime Aanvraagdatum) override;
    // The same for a message whose registration outside was done before:
    // it is never saved or registered again.
    bool VerwerkAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum, const std::string& SoapExternDocID);

    // Most parties, premises elements and event days a message may name.
    static constexpr int MaxAantal = 1000;
    // The longest event period accepted, in days (five years).
    static constexpr int MaxEvenementDagen = 5 * 366;

    // The text of the extra element of that name in Doc; false when absent.
    static bool GetExtraElementValue(const TXmlDocument* Doc, const std::string& Naam, std::string& Value);
    static void GetExtraElementValueIfPresent(const TXmlDocument* Doc, const std::string& Naam, std::string& Value);

protected:
    void RegistreerSoapMsg(const std::string& SoapMsg) override;

    // ---- reading (uZsDmsRequest.cpp)
    void AddRol(const std::string& PersoonIdentificatie, int Rol);
    void VerwerkObject();
    void VerwerkAangevraagdeZaaktypes();
    int VerwerkZaaktype(const std::string& ExternZaaktype, const std::string& TypeInrichting, bool TypeInrichtingAanwezig,
                        bool Add);
    static bool isWijziging(const std::string& EdgeCode, bool& BetreftLeidinggevenden);
    void VerwerkObjectExtraElementen();
    void VerwerkOpeningstijden(const TXmlDocument& Extra);
    void VerwerkHeeftBetrekkingOp();
    void VerwerkBedrijfsadres(const TXmlDocument& Adres);
    void VerwerkInrichtingselement(const TXmlDocument& Element, const TXmlDocument& HeeftBetrekkingOp);
    void VerwerkExtraElementenHBO(const TXmlDocument& Extra);
    void VerwerkHeeftAlsInitiator();
    void VerwerkHeeftAlsOverigBetrokkene();
    // RelatieSoort 0 initiator, 1 what the case is about, 2 other party.
    void VerwerkRelatie(const TXmlDocument& Relatie, int RelatieSoort, std::string& SoortGerelateerde,
                        std::string& Identificatie);
    std::string VerwerkRelatieGegevens(const TXmlDocument& Relatie, const std::string& SoortGerelateerde, int& Rol,
                                       int RelatieSoort);
    bool Aangevraagd(TCurrentProduktType ProduktType) const;

    // ---- subject, persons and premises (uZsDmsRequestSubject.cpp)
    // Claims the keys of what the steps look up: the subject as
    // TryFindSubject finds it (by address and by KvK number both, where it
    // may match by either) and every party.
    void LockSubjectKeysVanBericht();
    void TryFindSubject(bool& IsSubPersoon);
    void CreateSubject(bool IsSubPersoon);
    void UpdateSubject(bool IsSubPersoon);
    void InsertBetrokkenen();
    void InsertAwExploitant(const std::string& ExternID);
    void InsertInrichtsElementen();
    void InsertOpeningstijden();
    void UpdateProces();

    // ---- processes, cases and events (uZsDmsRequestProces.cpp)
    void StartProces(bool IsSubPersoon);
    void InsertEvenement();
    // Reads days Pattern(Number, "datum") on while they exist; Gelezen tells
    // whether any day was read.
    std::string MaakPeriodeGraphs(const std::string& Pattern, const std::string& BuildKind, TDateTime& Earliest,
                                  TDateTime& Latest, int& Number, int& Iteration, bool& Gelezen);

    // ---- state
    // Roles per identification, in the order the identifications first
    // appear in the message; each role once.
    std::vector<std::pair<std::string, std::vector<int>>> FRollen;
    std::vector<std::unique_ptr<TInrichtingsElement>> FInrichtingselementen;
    std::vector<std::unique_ptr<TOpeningstijden>> FOpeningstijden;
    std::string FAanvragerEmail;
    std::string FRedenAanvraagEx;
    TDateTime FRegistratiedatum = 0;
    std::string FStraat;
    std::string FSubjectNaam;
    int FSubjecttypenr = 0;
    std::string FSubjectSoort;
    int FSubjectSoortnr = 0;
    std::string FStatutaireNaam;
    std::string FStraatnaam;
    int FHuisnummer = -1;
    std::string FHuisnummerToevoeging;
    std::string FPostcodeCijfer, FPostcodeLetter;
    std::string FPlaatsnaam;
    std::string FTelefoonnummer, FEmailAdres;
    std::string FBriefhoofd, FBriefaanhef;
    bool FIsNewSubject = false;
    std::unique_ptr<TZsDmsClient> FZsDmsClient;
    std::string FAanvragerIdentificatie;
    bool FHeeftExterneZsDms = false;
    bool FIsMaximaalGevuldBericht = false;
    TCurrentProduktType FHuidigZaaktype = cpZeroo;
    std::string FHoortBij;
    bool FMayCreateOrModify = false;
    TXmlDocumentPtr FExtraElementenEvenementen;
    int FZaakIDEvenement = -1;
    bool FBedrijfsadresBekend = false;
};

// Registers the maker of TZsDmsRequest with the message service.
void RegisterZsDmsRequest();
