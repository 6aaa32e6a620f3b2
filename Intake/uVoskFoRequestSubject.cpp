// The front-office request: finding the subject, the establishment address
// and its district, preparing the hidden application form as a clerk would,
// and checking the requested product types against the running processes.
#include <map>

#include "qvlib.h"
#include "uAanvraag.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uStratenTabel.h"
#include "uVoskFoRequest.h"
#include "uVoskFoRequestInternal.h"

using namespace voskfo;

// ---------------------------------------------------------------- the subject

void TVoskFoRequest::LockSubjectKeysVanBericht() {
    // Mirrors GetSubjectID: the address key is added only where GetSubjectID looks the subject up
    // by address. It reads from aanvrager for an event application and from zaak otherwise.
    std::vector<std::string> keys;
    // The address as VulFrmAanvraagAdres reads it, when GetSubjectID looks it up.
    if (!IsAangevraagd(cpEvenementen) && !(IsAangevraagd(cpOverigeVergunningen) && !FBsn.empty()))
        if (const TXmlDocumentPtr adres = GetNodeAsDoc(Request(), FIsEvenementAanvraag ? "aanvrager" : "zaak"))
            keys.push_back(TmodDataParent::SubjectKeyAdres(GetNodeText(*adres, "straat"),
                                                           GetNodeText(*adres, "huisnummer"),
                                                           GetNodeText(*adres, "toevoeging")));
    // Every non-empty bsn anywhere in the message adds a key, so persons looked up later are
    // locked too. Repeated numbers are passed as they are.
    for (const TXmlNode& node : Request().SelectNodes("//*[local-name()=\"bsn\"]"))
        if (!node.Text().empty()) keys.push_back(TmodDataParent::SubjectKeyBsn(node.Text()));
    LockSubjectKeys(keys);
}

void TVoskFoRequest::GetSubjectID() {
    // Reset first, so an event application, which skips every lookup, leaves FSubjectID at -1.
    FSubjectID = -1;
    LogDebug("GetSubjectID");
    // Every event application makes a new subject through the form.
    if (!IsAangevraagd(cpEvenementen)) {
        // The address is written into the form first because the address lookup reads it back from
        // the form's fields.
        VulFrmAanvraagAdres();
        if (IsAangevraagd(cpOverigeVergunningen) && !FBsn.empty())
            FSubjectID = Data().GetSubjectIDByBsn(FBsn, FSubpersoonID);
        else
            FBedrijfID = Data().GetBedrijfOrSubpersoonByAdres(FfrmAanvraag->txtStraatNaam.Text(),
                                                              FfrmAanvraag->txtStraatNummer.Text(),
                                                              FfrmAanvraag->txtStraatLetter.Text(), "BEDRIJF",
                                                              FSubjectID, true);
    }
    LogDebugFmt("GetSubjectID finds SubjectID: %d; BedrijfID: %d; SubPersoonID: %d",
                {FSubjectID, FBedrijfID, FSubpersoonID});
}

void TVoskFoRequest::VulFrmAanvraagAdres() {
    LogDebug("VulFrmAanvraagAdres");
    // The element is required: the requester for an event application, otherwise the zaak.
    const TXmlDocumentPtr adres = VerplichtElement(FIsEvenementAanvraag ? "aanvrager" : "zaak");
    TfrmAanvraag& form = *FfrmAanvraag;
    form.txtStraatNaam.SetText(GetNodeText(*adres, "straat"));
    form.txtStraatNummer.SetText(GetNodeText(*adres, "huisnummer"));
    form.txtStraatLetter.SetText(GetNodeText(*adres, "toevoeging"));
    form.txtPlaats.SetText(GetNodeText(*adres, "plaats"));
    std::string cijfers, letters, postcode;
    // The postcode is split into its digits and letters for the form's two fields; the combined
    // postcode is not used here.
    NormalizePostcodeString(GetNodeText(*adres, "postcode"), cijfers, letters, postcode, false, false);
    form.txtBedrijfPostcodeCijfer.SetText(cijfers);
    form.txtBedrijfPostcodeLetter.SetText(letters);
    // Example: "Markt", "12" and no toevoeging give "Markt 12 " with a trailing space.
    FAdres = form.txtStraatNaam.Text() + " " + form.txtStraatNummer.Text() + " " + form.txtStraatLetter.Text();
    // Not an error: at error level every line turns the health page NOK.
    LogDebugFmt("Adres: %s", {FAdres});
    // A failed district lookup is logged and processing goes on; the address fields stay filled.
    try {
        TfrmStratenTabel tabel;
        // A house number that does not read as an integer reaches the lookup as 0.
        tabel.FindStadsdeelByAdres(form.txtStraatNaam.Text(), StrToIntOrZero(form.txtStraatNummer.Text()));
        form.cbxStadsdeel.SetItemIndex(Data().GetItemIndexOfWijk(tabel.WijkCode()));
        form.SetWijk(tabel.Wijk());
    } catch (const std::exception& e) {
        GlobalLog->AddLogFmt(ltError, "Opzoeken stadsdeel in stratentabel mislukt. Originele foutmelding: %s",
                             {ExceptionMessage(e)});
    }
}

// Maps the front-office district name to a code, then asks Data for that code's district id.
int TVoskFoRequest::GetStadsdeelcode(const std::string& StadsdeelFO) {
    static const std::map<std::string, std::string> codes = {
        {"BEDRIJVENPARK_VOSKING", "7"},
        {"SLIKHOEK_HAVENSTEE_WIERPLAAT", "1"},
        {"DG_TERMOLEN", "P"},
        {"DG_KESTELAAR", "C"},
        {"DG_OLDERVOORT", "L"},
        {"DG_RAVENSTAL_BROUWLO", "F"},
        {"DG_STRANDVELDE", "T"},
        {"DG_MEREVELD", "S"},
        {"DG_TIENDEHOEK", "N"},
        {"DG_GRIENDELO_MARKSTEE", "H"},
        {"DG_HESSELT", "D"},
        {"DG_VOLDERIK", "R"},
        {"DG_GRAAF_WOLBRECHT", "J"},
        {"DG_VOSKING_CENTRUM", "A"},
        {"DG_DORNSTEDE", "U"},
        {"DG_VELDERHAM", "E"},
        {"HAZELVEEN_POLDER", "5"},
        {"TERPKADE_ZILTKADE", "3"},
        {"ONBEKEND", "0"},
    };
    LogDebugFmt("GetStadsdeelcode(StadsdeelFO: %s)", {StadsdeelFO});
    const auto code = codes.find(StadsdeelFO);
    // An unknown name gives -1 without a call to Data. ONBEKEND has its own code and is looked up
    // like the others.
    const int result = code == codes.end() ? -1 : Data().GetStadsdeelIDFromCode(code->second);
    LogDebugFmt("GetStadsdeelcode: %d", {result});
    return result;
}

// ---------------------------------------------------------------- the form

void TVoskFoRequest::PrepFrmAanvraag() {
    LogDebug("PrepFrmAanvraag");
    // The subject must be known before the form gets its id and is initialised.
    GetSubjectID();
    bool nieuweSubpersoon = false;
    // Applies only to other permits with no subject found. A subject is created only when a bsn is
    // present, and nieuweSubpersoon reports whether that happened.
    if (IsAangevraagd(cpOverigeVergunningen) && FSubjectID == -1) MaakNieuweSubpersoon(nieuweSubpersoon);
    TfrmAanvraag& form = *FfrmAanvraag;
    form.SetSubjectId(FSubjectID);
    form.SetNavRequestFrontOffice(true);
    // Initialize runs after SetSubjectId. The loop below then corrects the boxes it leaves ticked.
    form.Initialize();
    form.SetNieuweSubPersoon(nieuweSubpersoon);
    // Only a hospitality application supplies the company's details anew;
    // the others must not remove them.
    form.chkKeepInfo.SetChecked(!FIsHorecaAanvraag);
    // A box ticked only because the subject once had that product type
    // would restart its finished process with a case nobody applied for.
    // The product checks tick what the message asks for; a running
    // process keeps its disabled box; BIBOB follows its own rule.
    for (TProcesCheckBox* box : form.ProcesCheckBoxes())
        if (box != &form.chkBibob && box->Enabled && !IsAangevraagd(static_cast<TCurrentProduktType>(box->ProduktType)))
            box->SetChecked(false);
    form.SetVoskZaaksleutel(FExterneZaaksleutel);
    form.dtpAfspraak.SetValue(FAanvraagDatum);
    form.cbxGeslacht.SetItemIndex(TfrmAanvraag::cOnbekend);
    if (IsAangevraagd(cpEvenementen)) form.rgSubject.SetItemIndex(TfrmAanvraag::cEvenement);
    // Without a bsn, the requester's name becomes the trade name.
    if (IsAangevraagd(cpOverigeVergunningen) && FBsn.empty())
        form.txtHandelsNaam.SetText(GetNodeText(*VerplichtElement("aanvrager"), "aanvrager", "naam"));
}

void TVoskFoRequest::MaakNieuweSubpersoon(bool& Gemaakt) {
    // Gemaakt tells whether a subject was created. Without a bsn nothing is created and FSubjectID
    // stays as it was.
    Gemaakt = !FBsn.empty();
    if (!Gemaakt) return;
    FSubjectID = Data().CreateSubject(FHuidigGebied);
    const TXmlDocumentPtr aanvrager = VerplichtElement("aanvrager");
    // The email and telephone number go through Knip with 80 and 15. PersoonXmlToDb then stores
    // the person under the bsn.
    PersoonXmlToDb(FBsn, Knip(GetNodeText(*aanvrager, "email"), 80), Knip(GetNodeText(*aanvrager, "telefoonNummer"), 15),
                   true, false, false);
}

// ---------------------------------------------------------------- product checks

void TVoskFoRequest::CheckProduct(TProcesCheckBox& Chk, bool Aangevraagd, TCurrentProduktType ProduktType,
                                  bool CheckLopend) {
    const std::string naam = Data().GetProduktType(ProduktType);
    LogDebugFmt("Product %s: Chk.Enabled: %s; Chk.Checked: %s; Aangevraagd: %s; CheckLopend: %s",
                {naam, BoolToTrueFalse(Chk.Enabled), BoolToTrueFalse(Chk.Checked()), BoolToTrueFalse(Aangevraagd),
                 BoolToTrueFalse(CheckLopend)});
    // Cases: requested gives a ticked box, plus a content reason if a process of that type is
    // running. Not requested and not running gives an unticked box. Not requested but running
    // leaves the box as it is. With CheckLopend false a process never counts as running.
    bool lopend = false;
    if (CheckLopend) {
        lopend = Data().SubjectHeeftLopendProces(FSubjectID, ProduktType);
        // Running types are collected in FLopendeProduktTypes.
        if (lopend) FLopendeProduktTypes.push_back(ProduktType);
    }
    if (Aangevraagd) {
        Chk.SetChecked(true);
        if (lopend) VoegRedenToe(Format("Heeft al een lopende aanvraag '%s'.", naam), cPrkInhoudelijk);
    } else if (!lopend) {
        Chk.SetChecked(false);
    }
    LogDebugFmt("Na CheckProduct: Chk.Enabled: %s; Chk.Checked: %s",
                {BoolToTrueFalse(Chk.Enabled), BoolToTrueFalse(Chk.Checked())});
}

void TVoskFoRequest::CheckProductenEvenementen() {
    LogDebug("CheckProductenEvenementen");
    TfrmAanvraag& form = *FfrmAanvraag;
    CheckProduct(form.chkEvenementen, IsAangevraagd(cpEvenementen), cpEvenementen, false);
    CheckProduct(form.chkArtikel35, IsAangevraagd(cpTapOntheffing), cpTapOntheffing, false);
    CheckProduct(form.chkOverigeVergunningen, IsAangevraagd(cpOverigeVergunningen), cpOverigeVergunningen, true);
}

bool TVoskFoRequest::CheckProductHoreca(TProcesCheckBox& Chk, TCurrentProduktType ProduktType) {
    // Running processes are looked up only for an existing subject.
    CheckProduct(Chk, IsAangevraagd(ProduktType), ProduktType, FSubjectID >= 0);
    // A disabled box counts as not processed even when it is ticked.
    const bool result = Chk.Enabled && Chk.Checked();
    LogDebugFmt("Final status %s: chk.Enabled: %s; chk.Checked: %s",
                {Chk.Name, BoolToTrueFalse(Chk.Enabled), BoolToTrueFalse(Chk.Checked())});
    return result;
}

void TVoskFoRequest::CheckProductenHoreca() {
    LogDebug("CheckProductenHoreca");
    LogDebugFmt("FIsWijzigingLeidinggevenden: %s", {BoolToTrueFalse(FIsWijzigingLeidinggevenden)});
    TfrmAanvraag& form = *FfrmAanvraag;
    const bool exploitatie = CheckProductHoreca(form.chkExploitatie, cpExploitatie);
    const bool coffeeshop = CheckProductHoreca(form.chkCoffeeshop, cpExploitatieCoffeeshop);
    const bool seks = CheckProductHoreca(form.chkSeksInrichting, cpSeksInrichting);
    const bool aanwezigheid = CheckProductHoreca(form.chkAanwezigheid, cpAanwezigheid);
    const bool dh = CheckProductHoreca(form.chkDH, cpDrankHoreca);
    const bool speelhal = CheckProductHoreca(form.chkSpeelautomatenhal, cpSpeelautomaten);
    const bool voorlopig = CheckProductHoreca(form.chkVoorlopigeVergunning, cpVoorlopigeVergunning);
    // Example: presence alone gives true; presence together with DH gives false.
    form.SetAlleenAanwezigheid(aanwezigheid && !(exploitatie || coffeeshop || seks || dh || speelhal || voorlopig));
    CheckConflicten();
}

// Checks both directions: a new A against a running B, and a new B against a running A. Each hit
// adds a content reason naming the new type and the running type.
void TVoskFoRequest::CheckConflict(TCurrentProduktType A, TCurrentProduktType B) {
    const auto reden = [&](TCurrentProduktType Nieuw, TCurrentProduktType Lopend) {
        VoegRedenToe(Format("Nieuwe aanvraag voor '%s' in conflict met lopende aanvraag voor '%s'.",
                            Data().GetProduktType(Nieuw), Data().GetProduktType(Lopend)),
                     cPrkInhoudelijk);
    };
    if (IsAangevraagd(A) && IsLopend(B)) reden(A, B);
    if (IsAangevraagd(B) && IsLopend(A)) reden(B, A);
}

void TVoskFoRequest::CheckConflicten() {
    // Coffee shop, sex establishment and gaming arcade exclude each other, and each excludes
    // exploitation, DH, presence and the provisional permit. Those last four are never paired with
    // one another.
    static const std::pair<TCurrentProduktType, TCurrentProduktType> paren[] = {
        {cpExploitatie, cpExploitatieCoffeeshop},          {cpExploitatie, cpSeksInrichting},
        {cpExploitatie, cpSpeelautomaten},                 {cpDrankHoreca, cpExploitatieCoffeeshop},
        {cpDrankHoreca, cpSeksInrichting},                 {cpDrankHoreca, cpSpeelautomaten},
        {cpAanwezigheid, cpExploitatieCoffeeshop},         {cpAanwezigheid, cpSeksInrichting},
        {cpAanwezigheid, cpSpeelautomaten},                {cpVoorlopigeVergunning, cpExploitatieCoffeeshop},
        {cpVoorlopigeVergunning, cpSeksInrichting},        {cpVoorlopigeVergunning, cpSpeelautomaten},
        {cpSpeelautomaten, cpExploitatieCoffeeshop},       {cpSpeelautomaten, cpSeksInrichting},
        {cpExploitatieCoffeeshop, cpSeksInrichting},
    };
    // Called after every CheckProductHoreca call in CheckProductenHoreca.
    for (const auto& [a, b] : paren) CheckConflict(a, b);
}

// ---------------------------------------------------------------- the form's elements

std::string TVoskFoRequest::GetRedenAanvraagQV(const std::string& Code) {
    // Two codes share one text. An unknown or empty code gives the empty string.
    static const std::map<std::string, std::string> redenen = {
        {"NIEUWE_VESTIGING", "nieuwe vestiging"},
        {"VERNIEUWING", "vernieuwing"},
        {"OVERNAME_ZONDER_WIJZIGING", "overname zonder wijziging"},
        {"OVERNAME_MET_WIJZIGING", "overname met wijziging, namelijk"},
        {"UITBREIDING", "uitbreiding of wijziging bestaande inrichting"},
        {"WIJZIGING_BESTAANDE_INRICHTING", "uitbreiding of wijziging bestaande inrichting"},
    };
    LogDebug("GetRedenAanvraagQV");
    const auto reden = redenen.find(Code);
    const std::string result = reden == redenen.end() ? std::string() : reden->second;
    LogDebugFmt("GetRedenAanvraagQV: %s", {result});
    return result;
}

void TVoskFoRequest::VerwerkElementRedenAanvraag() {
    LogDebug("VerwerkElementRedenAanvraag");
    TfrmAanvraag& form = *FfrmAanvraag;
    // For a change of managers, FRedenAanvraag keeps the value it already has.
    if (!FIsWijzigingLeidinggevenden) FRedenAanvraag = GetRedenAanvraagQV(GetNodeText(Request(), "redenaanvraag"));
    // A reason not in the list gives -1, so the default choice stays selected.
    const int index = form.cbxRedenAanvraag.IndexOf(FRedenAanvraag);
    LogDebugFmt("FfrmAanvraag.cbxRedenAanvraag.Items.IndexOf(FRedenAanvraag): %d", {index});
    // Index 0 is the list's default choice already.
    if (index > 0) form.cbxRedenAanvraag.SetItemIndex(index);
    // The DH reason is read from drankenhoreca's own redenaanvraag. It is kept on the form, where
    // VerwerkElementDrankEnHoreca reads it later.
    form.SetRedenAanvraagDH(GetRedenAanvraagQV(
        GetNodeTextQry(Request(), "//*[local-name()='drankenhoreca']/*[local-name()='redenaanvraag']")));
}

void TVoskFoRequest::VerwerkContactGegevens() {
    LogDebug("VerwerkContactGegevens");
    TXmlDocumentPtr contact;
    // An event application takes its contact from aanvrager, and its trade name only when a KvK
    // number is present. All other applications read both from onderneming.
    if (FIsEvenementAanvraag) {
        contact = VerplichtElement("aanvrager");
        if (!FKvk.empty()) FHandelsnaam = GetNodeText(*contact, "naam");
    } else {
        contact = VerplichtElement("onderneming");
        FHandelsnaam = GetNodeText(*contact, "naam");
    }
    TfrmAanvraag& form = *FfrmAanvraag;
    // The same contact person is used for both the letterhead and the salutation.
    const std::string contactpersoon = GetNodeText(*contact, "contactpersoon");
    form.SetBriefhoofd(contactpersoon);  // the form cuts both to 80
    form.SetBriefaanhef(contactpersoon);
    form.txtTelefoon.SetText(GetNodeText(*contact, "telefoonNummer"));
    form.txtEmail.SetText(GetNodeText(*contact, "email"));
    form.txtPostPlaats.SetText(GetNodeText(*contact, "plaats"));
    std::string cijfers, letters, postcode;
    // As with the establishment address, only the digits and the letters reach the postal fields.
    NormalizePostcodeString(GetNodeText(*contact, "postcode"), cijfers, letters, postcode, false, false);
    form.txtPostPostcodeCijfer.SetText(cijfers);
    form.txtPostPostcodeLetter.SetText(letters);
    form.txtPostStraatnaam.SetText(GetNodeText(*contact, "straat"));
    form.txtPostStraatNummer.SetText(GetNodeText(*contact, "huisnummer"));
    form.txtPostStraatToevoeging.SetText(GetNodeText(*contact, "toevoeging"));
    form.SetPrefAdres(1);  // the postal address is preferred
}

int TVoskFoRequest::GetRechtsvormNr(const std::string& Rechtsvorm) {
    // Maps the message's legal forms to Data's descriptions. An unknown form passes an empty
    // description to GetRechtsvorm.
    static const std::map<std::string, std::string> beschrijvingen = {
        {"OVERIGEBUITENLANDSERECHTSPERSOONOFVENNOOTSCHAP", "ONBEKEND"},
        {"EENMANSZAAK", "Eenmanszaak"},
        {"GEMEENTE", "Gemeente"},
        {"BESLOTENVENNOOTSCHAP", "BV"},
        {"KERKELIJKEORGANISATIE", "Kerkgenootschap"},
        {"NAAMLOZEVENNOOTSCHAP", "NV"},
        {"STICHTING", "Stichting"},
        {"VERENIGING", "Vereniging"},
        {"COMMANDITAIREVENNOOTSCHAP", "CV"},
        {"VENNOOTSCHAPONDERFIRMA", "VOF"},
    };
    const auto beschrijving = beschrijvingen.find(Rechtsvorm);
    return Data().GetRechtsvorm(beschrijving == beschrijvingen.end() ? std::string() : beschrijving->second);
}

void TVoskFoRequest::VerwerkElementZaak() {
    LogDebug("VerwerkElementZaak");
    const TXmlDocumentPtr zaak = VerplichtElement("zaak");
    TfrmAanvraag& form = *FfrmAanvraag;
    // FRechtsvormNr is written to the company later in the sequence, after the form is saved.
    FRechtsvormNr = GetRechtsvormNr(GetNodeText(*zaak, "rechtsvorm"));
    form.txtHandelsNaam.SetText(GetNodeText(*zaak, "naam"));
    // In the hospitality sequence VerwerkContactGegevens runs after this step and replaces
    // txtTelefoon with the contact's number.
    form.txtTelefoon.SetText(GetNodeText(*zaak, "telefoonNummer"));
    // Initialize emptied the address of a new subject.
    if (form.SubjectId() == -1) VulFrmAanvraagAdres();
}

void TVoskFoRequest::VerwerkElementBedrijfstype() {
    // bedrijfstype is read under drankenhoreca; when it is absent the text is empty.
    const std::string type = GetNodeText(Request(), "drankenhoreca", "bedrijfstype");
    // Example: COMMERCIEEL gives 1, SLIJTERIJ gives 2 and PARACOMMERCIEEL gives 3. Empty or any
    // other text gives 4, which VerwerkElementDrankEnHoreca refuses for a DH request.
    FOndernemingsvormnr = type == "COMMERCIEEL" ? 1 : type == "PARACOMMERCIEEL" ? 3 : type == "SLIJTERIJ" ? 2 : 4;
    // A liquor store also selects the slijterij subject type on the form.
    if (type == "SLIJTERIJ") {
        TfrmAanvraag& form = *FfrmAanvraag;
        form.cbxSubjectSoort.SetItemIndex(form.cbxSubjectSoort.IndexOf("slijterij"));
    }
}
