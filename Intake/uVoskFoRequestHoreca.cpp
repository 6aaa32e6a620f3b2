// The front-office request: the sequence of a hospitality-trade application
// and the product types it asks for.
#include "uKormXmlLib.h"
#include "uVoskFoRequest.h"
#include "uVoskFoRequestInternal.h"

using namespace voskfo;

void TVoskFoRequest::VolgordeHorecaAanvraag() {
    GetBsnOfKvkEnVestigingsnummer();
    VulAangevraagdeProdukttypesDh();
    HaalPersonenOpUitGBA();
    RegistreerZaak();
    PrepFrmAanvraag();
    VerwerkElementBedrijfstype();
    VerwerkElementRedenAanvraag();
    CheckProductenHoreca();
    VerwerkElementZaak();
    VerwerkContactGegevens();
    // Reasons so far: the finish step parks, nothing is locked or written.
    if (!FParkeerRedenen.empty()) return;

    if (FSubjectID >= 0) {
        std::string andereGebruiker;
        if (!LockSubject(FSubjectID, andereGebruiker)) RaiseSubjectLockedException(andereGebruiker);
    }
    VerwerkFrmAanvraag();
    Db().ExecuteSQLStatementFmt("update bedrijf set rechtsvormnr=%d where bedrijfid=%d", {FRechtsvormNr, FBedrijfID});
    CheckRequirements();
    SaveLeges();
    VerwerkElementenMedewerker();
    // The details of the application (rooms, terraces, exploitation, drinks,
    // presence, arcade, provisional permit, sex business) follow here.
    VerwerkBijlages();
}

void TVoskFoRequest::ProductAangevraagd(const char* Element, TCurrentProduktType ProduktType) {
    const bool aangevraagd =
        !Request().SelectSingleNode(Format("//*[local-name()='%s']", Element)).IsNull();
    LogDebugFmt("Product %s: Aangevraagd: %s", {Data().GetProduktType(ProduktType), BoolToTrueFalse(aangevraagd)});
    if (aangevraagd) VraagAan(ProduktType);
}

void TVoskFoRequest::VulAangevraagdeProdukttypesDh() {
    LogDebug("VulAangevraagdeProdukttypesDh");
    ProductAangevraagd("exploitatie", cpExploitatie);
    ProductAangevraagd("seksbedrijf", cpSeksInrichting);
    ProductAangevraagd("aanwezigheid", cpAanwezigheid);
    ProductAangevraagd("drankenhoreca", cpDrankHoreca);
    ProductAangevraagd("speelautomatenhal", cpSpeelautomaten);
    ProductAangevraagd("voorlopig", cpVoorlopigeVergunning);
    if (!FAangevraagdeProduktTypes.empty()) return;
    // Only a coffee shop is asked for by its cost item alone.
    bool coffeeshop = false;
    for (const TXmlNode& regel : Request().SelectNodes("//*[local-name()=\"kostRegel\"]"))
        if (Bevat(regel.Text(), "COFFEESHOP_")) coffeeshop = true;
    KormAssert(coffeeshop, "Er lijkt helemaal niets aangevraagd te worden.");
    LogDebugFmt("Product %s: Aangevraagd: %s", {Data().GetProduktType(cpExploitatieCoffeeshop), "true"});
    VraagAan(cpExploitatieCoffeeshop);
}
