// The request class of the municipality's front office: processes one stored
// application (hospitality trade, event, change of managers) on the main
// thread. It registers the received message in eDocs and the case in the
// case store, fetches the people concerned from the person registries, finds
// the subject, fills a hidden application form of its own as a clerk would
// and lets it create or update company, persons, processes and cases, then
// records what the message says besides. A failure becomes a parking reason.
//
// Every processing method runs in one frame (Verwerk): a commit, the method's
// flag, the common start, the sequence; a std::exception becomes the reason
// "Fout in <method>: <message>"; the finish step of the base class parks or
// brings the subject up to date. Anything that is no std::exception
// propagates after the open transaction was rolled back.
//
// Fields hold raw text (cut to width in code points); a value is quoted once,
// where it enters a statement. The settings of area 1 apply (FHuidigGebied),
// whatever area the configuration names.
//
// Sources: uVoskFoRequest.cpp (frame, shared steps, fees),
// uVoskFoRequestSubject.cpp (subject finding, form preparation, product
// checks), uVoskFoRequestHoreca.cpp (the hospitality sequence with its
// elements), uVoskFoRequestEvenement.cpp (the event application),
// uVoskFoRequestBeheerders.cpp (the change of managers).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "uExternAanvraagRequest.h"
#include "uProduktType.h"
#include "uTavroService.h"
#include "uXmlDom.h"

class TeDocsClient;
class TfrmAanvraag;
class TZakenmagazijnClient;
struct TProcesCheckBox;

class TVoskFoRequest : public TExternAanvraagRequest, public TVoskFoRequestEntry {
public:
    TVoskFoRequest();
    ~TVoskFoRequest() override;

    void SetFoBerichtID(int Value) override { TExternAanvraagRequest::SetFoBerichtID(Value); }

    // Process one message; true when no reason to park was collected.
    bool VerwerkHorecaAanvraag(TXmlDocument& Request, const std::string& SoapMsg, TDateTime Aanvraagdatum) override;
    bool VerwerkEvenementAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                  TDateTime Aanvraagdatum) override;
    bool VerwerkWijzigingLeidinggevenden(TXmlDocument& Request, const std::string& SoapMsg,
                                         TDateTime Aanvraagdatum) override;
    // The same for a message whose text eDocs already holds as EDocsID.
    bool VerwerkHorecaAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum, const std::string& EDocsID);
    bool VerwerkEvenementAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum, const std::string& EDocsID);
    bool VerwerkWijzigingLeidinggevendenRetry(TXmlDocument& Request, TDateTime Aanvraagdatum,
                                              const std::string& EDocsID);

protected:
    // ---- the frame and the virtual slots (uVoskFoRequest.cpp)

    // Commit, log Methode, set Vlag, the common start, then Volgorde.
    bool Verwerk(const char* Methode, bool& Vlag, TXmlDocument& Request, const std::string& SoapMsg,
                 TDateTime Aanvraagdatum, void (TVoskFoRequest::*Volgorde)());
    void RegistreerSoapMsg(const std::string& SoapMsg) override;
    void VerwerkAanvraagAlgemeen(TXmlDocument& Request, const std::string& SoapMsg, bool IsZsDms,
                                 TDateTime Aanvraagdatum) override;

    // ---- the three sequences after the common start
    void VolgordeHorecaAanvraag();            // uVoskFoRequestHoreca.cpp
    void VolgordeEvenementAanvraag();         // uVoskFoRequestEvenement.cpp
    void VolgordeWijzigingLeidinggevenden();  // uVoskFoRequestBeheerders.cpp

    // ---- shared steps (uVoskFoRequest.cpp)
    void VerzamelBijlages();
    void VerwerkBijlage(const TXmlDocument* Node);
    void VerwerkElementBetaalgegevens();
    void GetBsnOfKvkEnVestigingsnummer();
    void HaalPersonenOpUitGBA();
    void RegistreerZaak();
    std::string GetZaaktypeOmschrijving();
    void VerwerkFrmAanvraag();
    void CheckRequirements();
    void VerwerkElementenMedewerker();
    // Element: one medewerker, beheerder, leidinggevenden or aanvrager
    // element; the person's key is appended to Lijst unless removed.
    void VerwerkElementMedewerker(const TXmlDocument& Element, std::vector<int>& Lijst, bool SetRollen);
    void SaveLeges();
    void VerwerkKostRegel(const TXmlDocument& KostRegel);
    static TCurrentProduktType ProduktTypeVanKostenPost(const std::string& Code);
    // Amount in cents.
    void InsertLeges(TCurrentProduktType ProduktType, int Waarde);

    // ---- subject finding and form preparation (uVoskFoRequestSubject.cpp)
    // Claims the keys of what the steps look up: the subject GetSubjectID
    // finds and every person the message names by BSN.
    void LockSubjectKeysVanBericht();
    void GetSubjectID();
    void VulFrmAanvraagAdres();
    int GetStadsdeelcode(const std::string& StadsdeelFO);
    void PrepFrmAanvraag();
    void MaakNieuweSubpersoon(bool& Gemaakt);
    void CheckProduct(TProcesCheckBox& Chk, bool Aangevraagd, TCurrentProduktType ProduktType, bool CheckLopend);
    void CheckProductenHoreca();
    bool CheckProductHoreca(TProcesCheckBox& Chk, TCurrentProduktType ProduktType);
    void CheckConflict(TCurrentProduktType A, TCurrentProduktType B);
    void CheckConflicten();
    void CheckProductenEvenementen();
    void VerwerkElementRedenAanvraag();
    static std::string GetRedenAanvraagQV(const std::string& Code);
    void VerwerkContactGegevens();
    void VerwerkElementZaak();
    int GetRechtsvormNr(const std::string& Rechtsvorm);
    void VerwerkElementBedrijfstype();

    // ---- the hospitality sequence (uVoskFoRequestHoreca.cpp)
    void VulAangevraagdeProdukttypesDh();
    void ProductAangevraagd(const char* Element, TCurrentProduktType ProduktType);

    // ---- the hospitality application's elements
    void VerwerkElementExploitatie();
    void SetSubjectSoort(const std::string& Soort);
    void SetOpeningstijden(const std::string& Code);
    // Naam: "inrichtingsgegevens" (rooms) or "werkruimte" (workrooms).
    void VerwerkElementenInrichtingsgegevens(const std::string& Naam);
    void VerwerkElementInrichtingsgegevens(const TXmlDocument& Element, int Nummer, const std::string& Naam);
    void VerwerkElementenTerrasgegevens();
    void VerwerkElementTerrasgegevens(const TXmlDocument& Element, int Nummer);
    void VerwerkElementDrankEnHoreca();
    void VerwerkElementAanwezigheid();
    // Returns the operator's key.
    int VerwerkElementLeverancier(const TXmlDocument& Element);
    void VerwerkElementSpeelautomatenhal();
    void VerwerkElementVoorlopigeVergunning();
    void VerwerkElementSeksbedrijf();
    static bool SeksbedrijfVlag(const TXmlDocument& Element, const std::string& Naam);
    void VerwerkElementSeksbedrijfTelefoonnummer(const TXmlDocument& Element);

    // ---- the event application (uVoskFoRequestEvenement.cpp)
    // dag text of a tijdPerDag element -> that element.
    using TTijdPerDag = std::map<std::string, TXmlDocumentPtr>;
    void VulAangevraagdeProdukttypesEv();
    void VerwerkElementGegevensDeel1();
    void VerwerkElementGegevensDeel2();
    void VerwerkElementOmschrijving(const TXmlDocument& Gegevens);
    void VerwerkElementActiviteitenProfiel(const TXmlDocument& Gegevens);
    void VerwerkElementAantalBezoekers(const TXmlDocument& Gegevens);
    void VerwerkElementLeeftijdscategorie(const TXmlDocument& Gegevens);
    void VerwerkElementLocaties(const TXmlDocument& Locaties);
    // The location graph of Element numbered Nummer.
    std::string VerwerkElementLocatie(const TXmlDocument& Element, int Nummer);
    std::string GetLocatieIteration(int Iteration, const std::string& Stadsdeel, const std::string& Straat,
                                    bool Binnen);
    void VerwerkElementEvenementData(const TXmlDocument& EvenementData);
    std::string EvenementDatumNode(const TXmlDocument& Element, const std::string& Bouw);
    static TTijdPerDag GetTijdPerDag(const TXmlDocument& EvenementData);
    // The day name of weekday DagNr (1 Monday to 7 Sunday).
    static std::string GetTijdenVanDag(int DagNr);
    // tijdVan and tijdTot of that day; empty when it has none.
    static void GetTijden(const TTijdPerDag& TijdPerDag, const std::string& Dag, std::string& TijdVan,
                          std::string& TijdTot);
    void VerwerkElementBouwdata(const TXmlDocument& Gegevens);
    std::string MaakGraphIteraties(const std::vector<TXmlDocumentPtr>& Datums, const std::string& Naam,
                                   const std::string& Bouw);
    void VerwerkElementEvenementtype();
    void SetTypeOverigeVergunning();
    void VerwerkElementAanvrager();
    void VerwerkElementGeluidEnMuziek();
    void VerwerkElementVerkeerEnBereikbaarheid();
    void VerwerkElementOverige();
    void VerwerkElementDrankEnEtenswaren();
    void VerwerkElementCollecte();
    void VerwerkElementEvangelie();

    // ---- the change of managers (uVoskFoRequestBeheerders.cpp)
    void VulAangevraagdeProdukttypesWbDh();
    void VerwerkElementProducttype();
    void StartProces(TCurrentProduktType ProduktType);

    // The first element of that name inside Ouder as a document of its own;
    // raises "Element %s ontbreekt in bericht." when there is none.
    static TXmlDocumentPtr VerplichtElement(const TXmlDocument& Ouder, const char* Naam);

    // ---- helpers
    // The message being processed (set by the common start).
    TXmlDocument& Request() const;
    bool IsAangevraagd(TCurrentProduktType ProduktType) const;
    void VraagAan(TCurrentProduktType ProduktType);
    bool IsLopend(TCurrentProduktType ProduktType) const;
    void VoegRedenToe(const std::string& Melding, TParkeerCategorie Categorie);
    // The first element of that name as a document of its own; raises
    // "Element %s ontbreekt in bericht." when the message has none.
    TXmlDocumentPtr VerplichtElement(const char* Naam) const;
    // Text cut to Breedte code points (a field holds it raw).
    static std::string Knip(const std::string& Tekst, int Breedte);

    // ---- state
    std::string FAdres;
    int FBedrag = 0;
    bool FBetaald = false;
    std::unique_ptr<TeDocsClient> FeDocsClient;
    std::unique_ptr<TfrmAanvraag> FfrmAanvraag;
    bool FIsEvenementAanvraag = false;
    bool FIsHorecaAanvraag = false;
    bool FIsWijzigingLeidinggevenden = false;
    std::string FTypeAangevraagdEvenement;
    std::unique_ptr<TZakenmagazijnClient> FZakenmagazijnClient;
};
