// The notice that managers of a known establishment come or go: for every
// permit it names a process for the change is started, and the managers are
// linked to or removed from the subject.
#include "qvdblib.h"
#include "uAanvraag.h"
#include "uKormXmlLib.h"
#include "uVoskFoRequest.h"
#include "uVoskFoRequestInternal.h"

using namespace voskfo;

namespace {

struct TProductCode {
    const char* Code;
    TCurrentProduktType ProduktType;
};

// Any other code is passed over.
const TProductCode cProductCodes[] = {
    {"EXPL", cpExploitatie},
    {"DH", cpDrankHoreca},
    {"COFFEESHOP", cpExploitatieCoffeeshop},
    {"SEKSBEDRIJF", cpSeksInrichting},
    {"SPEELAUTOMATENHAL", cpSpeelautomaten},
};

}  // namespace

void TVoskFoRequest::VolgordeWijzigingLeidinggevenden() {
    LockSubjectKeysVanBericht();
    PrepFrmAanvraag();
    if (FBedrijfID == -1 || FSubjectID == -1) throw Exception(Format("Kan bedrijf op %s niet vinden.", FAdres));

    // The numbers from the message are stored only on a company without any.
    Data().GetKvKNummer(FBedrijfID, FKvk, FVestigingsnummer);
    const bool kvkOpslaan = FKvk.empty();
    if (kvkOpslaan) GetBsnOfKvkEnVestigingsnummer();

    VulAangevraagdeProdukttypesWbDh();
    HaalPersonenOpUitGBA();
    RegistreerZaak();

    std::string andereGebruiker;
    if (!LockSubject(FSubjectID, andereGebruiker)) RaiseSubjectLockedException(andereGebruiker);
    if (kvkOpslaan)
        MainDb().ExecuteSQLStatementFmt("update bedrijf set kvknummer='%s', vestigingsnummer='%s' where bedrijfid=%d",
                                    {SQLQuote(FKvk), SQLQuote(FVestigingsnummer), FBedrijfID});
    VerwerkElementRedenAanvraag();
    VerwerkElementProducttype();
    CheckRequirements();
    SaveLeges();
    VerwerkElementenMedewerker();
    // Like the other two: the registered message and the attachments become
    // documents of the subject.
    VerwerkBijlages();
}

void TVoskFoRequest::VulAangevraagdeProdukttypesWbDh() {
    LogDebug("VulAangevraagdeProdukttypesWbDh");
    for (const TXmlNode& product : Request().SelectNodes("//*[local-name()='product']")) {
        const std::string code = product.Text();
        LogDebugFmt("Gevraagd: %s", {code});
        for (const TProductCode& regel : cProductCodes)
            if (code == regel.Code) VraagAan(regel.ProduktType);
    }
}

void TVoskFoRequest::VerwerkElementProducttype() {
    LogDebug("VerwerkElementProducttype");
    for (const auto& [produktType, info] : FAangevraagdeProduktTypes) StartProces(produktType);
}

void TVoskFoRequest::StartProces(TCurrentProduktType ProduktType) {
    TmodData& data = Data();
    const std::string naam = data.GetProduktType(ProduktType);
    LogDebugFmt("startProces(Produkttype: %d) - %s", {static_cast<int>(ProduktType), naam});
    if (!data.SubjectHeeftVergunning(FSubjectID, ProduktType)) {
        VoegRedenToe(Format("Heeft geen bestaande vergunning '%s'.", naam), cPrkInhoudelijk);
    } else if (data.SubjectHeeftLopendProces(FSubjectID, ProduktType)) {
        VoegRedenToe(Format("Heeft al een lopende aanvraag '%s'.", naam), cPrkInhoudelijk);
    } else {
        const std::string code = data.GetF2Code(ProduktType, true, true);
        FfrmAanvraag->InsertProces(ProduktType, code, false, "aanvraag_via_fo", true);
    }
}
