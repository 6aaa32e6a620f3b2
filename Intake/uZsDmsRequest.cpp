// TZsDmsRequest: the processing frame, the registration of the received
// message and the reading of the zakLk01.
#include "uZsDmsRequest.h"

#include <limits>

#include "dmData.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uDataList.h"
#include "uExternAanvraagRequestInternal.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uPadvertaling.h"
#include "uPersoonXml.h"
#include "uStUFbgLib.h"
#include "uZsDmsClient.h"

namespace {

// Unit name passed with each KormAssertAt, so a failed assertion names this file.
constexpr const char* cUnit = "uZsDmsRequest";

using dmdata::LogDebug;
using dmdata::LogDebugFmt;
using externaanvraag::Data;

// The elements of that local name anywhere in Doc, each as a document of
// its own; more than the request accepts raises, naming the element.
std::vector<TXmlDocumentPtr> AlleElementen(const TXmlDocument& Doc, const std::string& Naam) {
    // local-name() matches the element in any namespace and at any depth.
    const std::vector<TXmlNode> nodes = Doc.SelectNodes("//*[local-name()='" + Naam + "']");
    // The count is checked before any element is copied, so an oversized message is refused at
    // once.
    if (static_cast<int>(nodes.size()) > TZsDmsRequest::MaxAantal)
        throw Exception(Format("Bericht bevat meer dan %d elementen %s.", TZsDmsRequest::MaxAantal, Naam));
    std::vector<TXmlDocumentPtr> r;
    for (const TXmlNode& n : nodes) r.push_back(GetNodeAsDoc(n));
    return r;
}

// Blank, or nothing but "0" characters and blanks.
bool IsLegeNnpId(const std::string& Id) { return Id.find_first_not_of("0 ") == std::string::npos; }

}  // namespace

// ---------------------------------------------------------------- life

TZsDmsRequest::TZsDmsRequest(int GebiedID) {
    FHuidigGebied = GebiedID;
    // -1 marks that no event case exists yet.
    FZaakIDEvenement = -1;
    // One client per request, tied to the same area as the request.
    FZsDmsClient = std::make_unique<TZsDmsClient>(GebiedID);
    // Read once at construction. RegistreerSoapMsg uses it to choose between uploading to an
    // external DMS and keeping the message as an attachment.
    FHeeftExterneZsDms = modKormIniFile->InstellingIsJa("zsdms_externe_service_aan", GebiedID);
    FBedrijfsadresBekend = false;
}

TZsDmsRequest::~TZsDmsRequest() = default;

void RegisterZsDmsRequest() {
    // The factory lets the shared intake create a request per area without naming this type; each
    // call returns a fresh object.
    SetZsDmsRequestFactory([](int GebiedID) -> std::unique_ptr<TZsDmsRequestEntry> {
        return std::make_unique<TZsDmsRequest>(GebiedID);
    });
}

// ---------------------------------------------------------------- processing

bool TZsDmsRequest::VerwerkAanvraag(TXmlDocument& Request, const std::string& SoapMsg, TDateTime Aanvraagdatum) {
    LogDebug("TZsDmsRequest.VerwerkZsDmsAanvraag");
    MainDb().Refresh();
    // The steps run in a set order. VerwerkObject resets the subject ids to -1 before
    // TryFindSubject can fill them. VerwerkAangevraagdeZaaktypes fills the requested product types
    // and FIsMaximaalGevuldBericht, which later steps test through Aangevraagd. Only Exception is
    // caught below; any other exception type leaves the lambda.
    return VerwerkEnRondAf([&] {
        try {
            VerwerkAanvraagAlgemeen(Request, SoapMsg, true, Aanvraagdatum);
            VerwerkObject();
            VerwerkAangevraagdeZaaktypes();
            VerwerkObjectExtraElementen();
            VerwerkHeeftBetrekkingOp();
            VerwerkHeeftAlsInitiator();
            // Other involved parties are read only from a maximally filled message.
            if (FIsMaximaalGevuldBericht) VerwerkHeeftAlsOverigBetrokkene();
            bool isSubPersoon = false;
            // The subject keys named in the message are locked before the subject search runs.
            LockSubjectKeysVanBericht();
            TryFindSubject(isSubPersoon);
            // A park reason, whether from the search or an earlier step, ends processing before
            // anything is created or changed.
            if (!FParkeerRedenen.empty()) return;

            // A minimal message may only attach to an existing subject, and a new subject needs a
            // requested type that allows creation. A failed assertion raises an Exception, which
            // the catch below turns into a park reason.
            KormAssertAt(FIsMaximaalGevuldBericht || FSubjectID > 0,
                         "Minimaal bericht, maar geen bestaand subject gevonden.", cUnit, 880);
            KormAssertAt(FMayCreateOrModify || FSubjectID > 0,
                         "Mag geen subject maken, maar geen bestaand subject gevonden.", cUnit, 881);
            // A subject found by the search is locked. If another process holds the lock,
            // RaiseSubjectLockedException names that holder.
            if (FSubjectID >= 0) {
                std::string andere;
                if (!LockSubject(FSubjectID, andere)) RaiseSubjectLockedException(andere);
            }
            // A value of -1 is still the one set in VerwerkObject, meaning the search found
            // nothing.
            if (FSubjectID == -1) CreateSubject(isSubPersoon);
            LogDebugFmt("FBsn: %s; FKvk: %s; FVestigingsnummer: %s", {FBsn, FKvk, FVestigingsnummer});
            LogDebugFmt("FSubjectID: %d; FBedrijfID: %d; FSubpersoonID: %d", {FSubjectID, FBedrijfID, FSubpersoonID});
            // A maximal message starts a process and inserts its parties, elements, opening hours
            // and slot machines, and it updates the subject only when a requested type allows it.
            // A minimal message updates the existing process instead. Attachments are handled in
            // both cases.
            if (FIsMaximaalGevuldBericht) {
                StartProces(isSubPersoon);
                if (FMayCreateOrModify) UpdateSubject(isSubPersoon);
                InsertBetrokkenen();
                InsertInrichtsElementen();
                InsertOpeningstijden();
                InsertKansspelautomaten();
                if (Aangevraagd(cpEvenementen)) InsertEvenement();
            } else {
                UpdateProces();
            }
            VerwerkBijlages();
        } catch (const Exception& e) {
            // Operators filter the parked messages on this text.
            FParkeerRedenen.push_back(std::make_unique<TParkeerReden>(
                Format("Fout in VerwerkHorecaAanvraag: %s", e.Message()), cPrkException));
        }
    });
}

bool TZsDmsRequest::VerwerkAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum,
                                         const std::string& SoapExternDocID) {
    // Both fields are set before the common path runs. SoapMsg is empty on a retry, and
    // RegistreerSoapMsg passes the stored external document id to AddDocument.
    FIsRetry = true;
    FSoapExternDocID = SoapExternDocID;
    return VerwerkAanvraag(Request, "", Aanvraagdatum);
}

void TZsDmsRequest::RegistreerSoapMsg(const std::string& SoapMsg) {
    LogDebug("TZsDmsRequest.RegistreerSoapMsg");
    // A service writes to its configured temp folder and anything else writes to the log folder;
    // only the temp folder gets a trailing delimiter added here.
    const std::string map =
        IsService() ? IncludeTrailingPathDelimiter(modKormIniFile->InstellingByName("zsdms_service_temp", FHuidigGebied))
                    : modKormIniFile->InstellingByName("log_directory", FHuidigGebied);
    // Claimed exclusively: a file kept for an earlier parked message with
    // the same key stays as it is.
    const std::string bestand =
        UniqueFileName(map + Format("aanvraag%s.xml", MaskInvalidFileChars(FExterneZaaksleutel)), true);
    SaveUTF8File(bestand, SoapMsg);
    const std::string omschrijving = "Creëer-zaakbericht afkomstig uit zaaksysteem";
    const std::string auteur = "KORM Tavroservice";
    // The message is uploaded when an external DMS is switched on, or for a service whose client
    // reports the supplier tested here. Otherwise it becomes a local attachment.
    if (FHeeftExterneZsDms || (IsService() && FZsDmsClient->Leverancier() == lvOrlenvale)) {
        bool gelukt = false;
        // An exception from AddDocument is logged and treated as a failed upload, so both failure
        // cases raise the same exception naming the saved file, which is kept.
        try {
            gelukt = FZsDmsClient->AddDocument(FSoapExternDocID, FExterneZaaksleutel, bestand, omschrijving, auteur,
                                               omschrijving, dtAanvraag, Now());
        } catch (const std::exception& e) {
            GlobalLog->AddLog(ltError, "TZsDmsRequest.RegistreerSoapMsg: " + ExceptionMessage(e));
        }
        if (!gelukt)
            throw Exception(
                Format("Registratie creëer-zaakbericht in Dms is niet gelukt. Opgeslagen als '%s'.", bestand));
        // The temporary file is deleted only after a successful upload.
        TryDeleteFile(bestand);
    } else {
        LogDebugFmt("Geen extern Dms beschikbaar. File wordt later aan KORM toegevoegd en nu dus niet verwijderd: %s",
                    {bestand});
        // The file stays on disk. The attachment refers to it by path and name, and it is stored
        // locally later with the other attachments under the key "Aanvraag".
        auto document = std::make_unique<TExternDocument>();
        document->SetZaakIdentificatie(FExterneZaaksleutel);
        document->SetBestandsnaam(BaseFileName(bestand));
        document->SetLokaalOpslaan(true);
        document->SetTempFilePath(bestand);
        document->SetOmschrijving(omschrijving);
        // Our own file, so its type is known: eDocs on in any area refuses a
        // document without one.
        document->SetContentType("text/xml");
        FBijlages.emplace_back("Aanvraag", std::move(document));
    }
}

// ---------------------------------------------------------------- helpers of the reading

bool TZsDmsRequest::GetExtraElementValue(const TXmlDocument* Doc, const std::string& Naam, std::string& Value) {
    KormAssertAt(Doc != nullptr, "GetExtraElementValue called, but ExtraElementenDoc is not assigned.", cUnit, 276);
    // The path starts with //, so the whole document that Doc belongs to is searched, and only the
    // first extraElement with that naam counts.
    const TXmlNode node = Doc->SelectSingleNode("//*[local-name()='extraElement' and @naam='" + Naam + "']");
    // Value is cleared when the element is absent, so a caller's earlier value is lost. The return
    // value reports presence, even when the text is empty.
    Value = node ? node.Text() : std::string();
    return static_cast<bool>(node);
}

void TZsDmsRequest::GetExtraElementValueIfPresent(const TXmlDocument* Doc, const std::string& Naam,
                                                  std::string& Value) {
    LogDebug("TZsDmsRequest.GetExtraElementValueIfPresent");
    std::string waarde;
    // Unlike GetExtraElementValue, this leaves Value untouched when the element is missing, so
    // across several names the last present one wins.
    if (GetExtraElementValue(Doc, Naam, waarde)) Value = waarde;
}

void TZsDmsRequest::AddRol(const std::string& PersoonIdentificatie, int Rol) {
    LogDebugFmt("TZsDmsRequest.AddRol(PersoonIdentificatie: %s; Rol: %d)", {PersoonIdentificatie, Rol});
    // FRollen keeps one entry per identification, in order of first appearance, and a role already
    // listed is not added again. Roles 3, 10 and 3 for one person give [3, 10].
    for (auto& [id, rollen] : FRollen)
        if (id == PersoonIdentificatie) {
            if (std::find(rollen.begin(), rollen.end(), Rol) == rollen.end()) rollen.push_back(Rol);
            return;
        }
    FRollen.emplace_back(PersoonIdentificatie, std::vector<int>{Rol});
}

bool TZsDmsRequest::Aangevraagd(TCurrentProduktType ProduktType) const {
    // A type counts as requested once VerwerkZaaktype has stored it, which happens only when its
    // Add argument is true.
    return FAangevraagdeProduktTypes.count(ProduktType) > 0;
}

// ---------------------------------------------------------------- the case and its types

void TZsDmsRequest::VerwerkObject() {
    LogDebug("TZsDmsRequest.VerwerkObject");
    // The subject ids are reset to -1 so TryFindSubject starts from none found. The values 4 and 1
    // are the defaults kept when the extra elements name no bedrijfstype or rechtsvorm.
    FSubjectID = -1;
    FBedrijfID = -1;
    FSubpersoonID = -1;
    FIsNewSubject = false;
    FOndernemingsvormnr = 4;
    FRechtsvormNr = 1;
    // Without a start date the case keeps the date it was received: day 0
    // would date processes and cases in 1899.
    const std::string startdatum = GetNodeText(*FRequest, "object", "startdatum");
    if (!startdatum.empty()) FAanvraagDatum = StUFDatumToDate(startdatum);
    FRegistratiedatum = StUFDatumToDate(GetNodeText(*FRequest, "object", "registratiedatum"));
}

void TZsDmsRequest::VerwerkAangevraagdeZaaktypes() {
    LogDebug("TZsDmsRequest.VerwerkAangevraagdeZaaktypes");
    const TLeverancierZsDms leverancier = FZsDmsClient->Leverancier();
    // The two suppliers tested here do not get their own zaaktype added. For them a message counts
    // as maximal only through aangevraagdeZaaktypes.
    const bool eigenToevoegen = leverancier != lvOrlenvale && leverancier != lvExxellence;
    FIsMaximaalGevuldBericht = eigenToevoegen;
    // FMayCreateOrModify starts false and VerwerkZaaktype only ever sets it, so a single requested
    // type that is not a change is enough to allow creation.
    FMayCreateOrModify = false;
    std::string typeInrichting;
    bool typeInrichtingAanwezig = false;
    if (const TXmlDocumentPtr extra = GetSubNodeAsDoc(*FRequest, "object", "extraElementen")) {
        std::string zaaktypes;
        // When extraElementen are present, the message is maximal exactly when the list
        // aangevraagdeZaaktypes is there, whatever the supplier.
        FIsMaximaalGevuldBericht = GetExtraElementValue(extra.get(), "aangevraagdeZaaktypes", zaaktypes);
        typeInrichtingAanwezig = GetExtraElementValue(extra.get(), "aw.typeInrichting", typeInrichting);
        // A text between two bars, left to right; each uses up both its
        // bars: "|A|B|C|" gives A and C, "|A||B|" gives A and B.
        size_t open = zaaktypes.find('|');
        while (open != std::string::npos) {
            const size_t close = zaaktypes.find('|', open + 1);
            // Text after the last bar has no closing bar and is dropped: "|A|B" gives only A.
            if (close == std::string::npos) break;
            if (close == open + 1) {
                // The closing bar of an empty pair becomes the next opening bar.
                open = close;
                continue;
            }
            VerwerkZaaktype(zaaktypes.substr(open + 1, close - open - 1), typeInrichting, typeInrichtingAanwezig, true);
            open = zaaktypes.find('|', close + 1);
        }
    }
    // The case's own type from isVan/code always sets FHuidigZaaktype, even when it is not stored
    // as a requested type.
    const std::string eigen = GetDescendantNodeText(*FRequest, "isVan", "code");
    FHuidigZaaktype = static_cast<TCurrentProduktType>(
        VerwerkZaaktype(eigen, typeInrichting, typeInrichtingAanwezig, eigenToevoegen));
}

int TZsDmsRequest::VerwerkZaaktype(const std::string& ExternZaaktype, const std::string& TypeInrichting,
                                   bool TypeInrichtingAanwezig, bool Add) {
    TDataList edgeCodes;
    Data().GetEdgeCodeByZaaktype(ExternZaaktype, edgeCodes);
    // Stays 0 when the external type has no edge codes; otherwise the product type of the last
    // edge code is returned.
    int produktType = 0;
    for (int i = 0; i < edgeCodes.Count(); ++i) {
        std::string edgeCode = edgeCodes.Strings(i);
        produktType = GetProduktTypeNrByEdgeCode(edgeCode);
        // For cpAanwezigheid with type of establishment "Speelautomatenhal", only the stored edge
        // code is replaced; the product type was already taken from the original code.
        if (produktType == cpAanwezigheid && TypeInrichtingAanwezig && TypeInrichting == "Speelautomatenhal")
            edgeCode = "aw2_1a-1b";
        LogDebugFmt("TZsDmsRequest.VerwerkAangevraagdeZaaktypes -- externZaaktype: %s; edgecode: %s; produkttypeNr: %d",
                    {ExternZaaktype, edgeCode, produktType});
        // Without Add the loop only logs, but the return value is still found.
        if (!Add) continue;
        auto info = std::make_unique<TZaaktypeInfo>();
        info->SetEdgeCode(edgeCode);
        info->SetExternZaaktype(ExternZaaktype);
        // When one external type has more than one edge code, each of them is marked as getting a
        // main case.
        info->SetKrijgtHoofdzaak(edgeCodes.Count() > 1);
        bool leidinggevenden = false;
        info->SetIsWijziging(isWijziging(edgeCode, leidinggevenden));
        info->SetBetreftLeidinggevenden(leidinggevenden);
        FMayCreateOrModify = FMayCreateOrModify || !info->IsWijziging();
        // Entries are keyed by product type, so a later edge code with the same product type
        // replaces the earlier entry.
        FAangevraagdeProduktTypes[static_cast<TCurrentProduktType>(produktType)] = std::move(info);
        LogDebugFmt("FMayCreateOrModify: %s", {BoolToTrueFalse(FMayCreateOrModify)});
    }
    return produktType;
}

bool TZsDmsRequest::isWijziging(const std::string& EdgeCode, bool& BetreftLeidinggevenden) {
    LogDebugFmt("isWijziging(EdgeCode: %s)", {EdgeCode});
    bool isApv = false;
    // The bars around the code make the test match whole codes only. "dh1" becomes "|dh1|", which
    // is not found in the list even though "dh10I" begins with it.
    const std::string type = "|" + GetProcesTypeCode(EdgeCode, isApv) + "|";
    const bool result = Pos(type, "|bz5|dh10I|dh13|ex2|ex3|") > 0;
    // The leidinggevenden codes are a subset of the change codes, so BetreftLeidinggevenden is
    // only true for a change.
    BetreftLeidinggevenden = Pos(type, "|dh13|ex2|") > 0;
    LogDebugFmt("isWijziging(EdgeCode: %s -> typeProces %s; BetreftLeidinggevenden: %s): %s",
                {EdgeCode, type.substr(1, type.size() - 2), BoolToTrueFalse(BetreftLeidinggevenden),
                 BoolToTrueFalse(result)});
    return result;
}

void TZsDmsRequest::VerwerkObjectExtraElementen() {
    LogDebug("TZsDmsRequest.VerwerkObjectExtraElementen");
    const TXmlDocumentPtr extra = GetSubNodeAsDoc(*FRequest, "object", "extraElementen");
    // Without extraElementen nothing is read, and a minimal message is then not checked for
    // hoortBij.
    if (!extra) return;
    if (FIsMaximaalGevuldBericht) {
        // Opening hours are read only when a cpDrankHoreca or cpExploitatie type is requested and
        // a new subject may be made.
        if ((Aangevraagd(cpDrankHoreca) || Aangevraagd(cpExploitatie)) && FMayCreateOrModify)
            VerwerkOpeningstijden(*extra);
        // Both reasons are overwritten, with empty text when absent.
        GetExtraElementValue(extra.get(), "dh.redenAanvraag", FRedenAanvraag);
        GetExtraElementValue(extra.get(), "ex.redenAanvraag", FRedenAanvraagEx);
    } else {
        // A minimal message must name the case it belongs to.
        KormAssertAt(GetExtraElementValue(extra.get(), "hoortBij", FHoortBij),
                     "Zaak is minimaal gevuld, maar hoort bij geen andere zaak.", cUnit, 1439);
    }
}

void TZsDmsRequest::VerwerkOpeningstijden(const TXmlDocument& Extra) {
    LogDebug("TZsDmsRequest.VerwerkOpeningstijden");
    static const char* const dagen[] = {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"};
    // When both types are requested, the dh values are read.
    const char* soort = Aangevraagd(cpDrankHoreca) ? "dh" : "ex";
    const auto tijd = [&](const char* dag, const char* deel) -> TDateTime {
        std::string tekst;
        GetExtraElementValue(&Extra, Format("%s.openingstijden.%s.%s", soort, dag, deel), tekst);
        TFormatSettings fs = FFormatSettings;
        // The separator is chosen per value: "9:30" is parsed with ':' and "9.30" with '.'.
        fs.TimeSeparator = tekst.find(':') != std::string::npos ? ':' : '.';
        fs.ShortTimeFormat = Format("h%snn", std::string(1, fs.TimeSeparator));
        fs.LongTimeFormat = Format("hh%snn", std::string(1, fs.TimeSeparator));
        TDateTime t = 0;
        // A missing or unreadable time becomes 0.
        return TryStrToTime(tekst, t, fs) ? t : 0;
    };
    // Days are numbered 1 for zondag through 7 for zaterdag, and each call appends seven entries.
    for (int i = 0; i < 7; ++i)
        FOpeningstijden.push_back(std::make_unique<TOpeningstijden>(
            i + 1, tijd(dagen[i], "van1"), tijd(dagen[i], "van2"), tijd(dagen[i], "tot1"), tijd(dagen[i], "tot2")));
}

// ---------------------------------------------------------------- what the case is about

void TZsDmsRequest::VerwerkHeeftBetrekkingOp() {
    LogDebug("TZsDmsRequest.VerwerkHeeftBetrekkingOp");
    for (const TXmlDocumentPtr& hbo : AlleElementen(*FRequest, "heeftBetrekkingOp")) {
        // Each element with an address overwrites the company address, so the last one counts.
        if (const TXmlDocumentPtr adres = GetSubNodeAsDoc(*hbo, "gerelateerde", "adres")) VerwerkBedrijfsadres(*adres);
        if (const TXmlDocumentPtr element = GetSubNodeAsDoc(*hbo, "gerelateerde", "inrichtingselement"))
            VerwerkInrichtingselement(*element, *hbo);
        // The exception is caught in VerwerkAanvraag and turned into a park reason.
        if (GetSubNodeAsDoc(*hbo, "gerelateerde", "natuurlijkPersoon"))
            throw Exception("Aanvraag kan geen betrekking hebben op natuurlijk persoon.");
        // A non-natural person here is read as relation kind 1, which gives it role 10 and sets
        // the company's kvk, name and legal form; the kind and id returned are not needed.
        if (GetSubNodeAsDoc(*hbo, "gerelateerde", "nietNatuurlijkPersoon")) {
            std::string soort, id;
            VerwerkRelatie(*hbo, 1, soort, id);
        }
        if (const TXmlDocumentPtr extra = GetNodeAsDoc(*hbo, "extraElementen")) VerwerkExtraElementenHBO(*extra);
    }
}

void TZsDmsRequest::VerwerkBedrijfsadres(const TXmlDocument& Adres) {
    LogDebug("TZsDmsRequest.VerwerkBedrijfsadres");
    // A house number that is not an integer becomes -1.
    FHuisnummer = StrToIntOrMinusOne(GetNodeText(Adres, "huisnummer"));
    // Letter and addition are joined with one space and trimmed: "A" and "" give "A", and "A" and
    // "bis" give "A bis".
    FHuisnummerToevoeging = Trim(GetNodeText(Adres, "huisletter") + " " + GetNodeText(Adres, "huisnummertoevoeging"));
    std::string genormaliseerd;
    NormalizePostcodeString(GetNodeText(Adres, "postcode"), FPostcodeCijfer, FPostcodeLetter, genormaliseerd, false,
                            false);
    FPlaatsnaam = GetNodeText(Adres, "wpl.woonplaatsNaam");
    FStraatnaam = GetNodeText(Adres, "gor.openbareRuimteNaam");
    FStraat = StreetLine(FStraatnaam, FHuisnummer, FHuisnummerToevoeging, false);
    FBedrijfsadresBekend = true;
}

void TZsDmsRequest::VerwerkInrichtingselement(const TXmlDocument& Element, const TXmlDocument& HeeftBetrekkingOp) {
    LogDebug("TZsDmsRequest.VerwerkInrichtingselement");
    const TInrichtingsElementType soort = TInrichtingsElement::InrichtingsElementType(GetNodeText(Element, "type"));
    const std::string naam = GetNodeText(Element, "naam");
    int oppervlakte = 0;
    bool art46 = false;
    if (const TXmlDocumentPtr extra = GetNodeAsDoc(HeeftBetrekkingOp, "extraElementen")) {
        std::string tekst;
        if (GetExtraElementValue(extra.get(), "oppervlakte", tekst)) {
            // Non-numeric text becomes 0.
            oppervlakte = StrToIntOrZero(tekst);
            // Stored in hundredths, which must fit the column's integer.
            constexpr int grootste = std::numeric_limits<int>::max() / 100;
            if (oppervlakte > grootste || oppervlakte < -grootste)
                throw EConvertError(Format("Waarde '%s' van %s is te groot.", tekst, "oppervlakte"));
        }
        // Compared case-insensitively, so "TRUE" and "True" both count.
        if (GetExtraElementValue(extra.get(), "art.46", tekst)) art46 = LowerCase(tekst) == "true";
    }
    // Checked before adding, so at most MaxAantal elements are kept.
    if (static_cast<int>(FInrichtingselementen.size()) >= MaxAantal)
        throw Exception(Format("Bericht bevat meer dan %d elementen %s.", MaxAantal, "inrichtingselement"));
    FInrichtingselementen.push_back(std::make_unique<TInrichtingsElement>(naam, soort, oppervlakte, art46));
}

void TZsDmsRequest::VerwerkExtraElementenHBO(const TXmlDocument& Extra) {
    LogDebug("TZsDmsRequest.VerwerkExtraElementenHBO");
    std::string tekst;
    if (GetExtraElementValue(&Extra, "bedrijfstype", tekst)) {
        // An unknown or missing bedrijfstype keeps the earlier value: the default from
        // VerwerkObject or a value set by an earlier element.
        if (tekst == "Commerciële horecaonderneming")
            FOndernemingsvormnr = 1;
        else if (tekst == "Paracommerciële instelling")
            FOndernemingsvormnr = 3;
        else if (tekst == "Slijterij")
            FOndernemingsvormnr = 2;
    }
    // Copied whether or not the bedrijfstype changed it.
    FSubjecttypenr = FOndernemingsvormnr;
    // Any other rechtsvorm keeps the current number.
    if (GetExtraElementValue(&Extra, "rechtsvorm", tekst) && tekst == "eenmanszaak") FRechtsvormNr = 2;
    // The names are tried in this order and the last present one wins, so a plain kvknummer
    // overrides the prefixed ones.
    for (const char* naam : {"aw.kvknummer", "dhlg.kvknummer", "incf.kvknummer", "ex.kvknummer", "kvknummer"})
        GetExtraElementValueIfPresent(&Extra, naam, FKvk);
    for (const char* naam : {"ex.naamHorecabedrijf", "dh.naamHorecabedrijf", "incf.naamHorecabedrijf"})
        GetExtraElementValueIfPresent(&Extra, naam, FSubjectNaam);
    GetExtraElementValueIfPresent(&Extra, "telefoonnummerHorecabedrijf", FTelefoonnummer);
    GetExtraElementValueIfPresent(&Extra, "soortBedrijf", FSubjectSoort);
    if (GetExtraElementValue(&Extra, "aw.aantalAutomaten", tekst)) FAantalKans = StrToIntOrZero(tekst);
    // Kept as a document of its own for the event insert; a later element replaces it.
    if (Aangevraagd(cpEvenementen)) FExtraElementenEvenementen = TXmlDocument::FromNode(Extra.DocumentElement());
}

// ---------------------------------------------------------------- parties

void TZsDmsRequest::VerwerkHeeftAlsInitiator() {
    LogDebug("TZsDmsRequest.VerwerkHeeftAlsInitiator");
    const TXmlDocumentPtr initiator = GetNodeAsDoc(*FRequest, "heeftAlsInitiator");
    // The initiator is required, and its identification is kept as the applicant's.
    KormAssertAt(initiator != nullptr, "Bericht bevat geen initiator.", cUnit, 1325);
    std::string soort;
    VerwerkRelatie(*initiator, 0, soort, FAanvragerIdentificatie);
}

void TZsDmsRequest::VerwerkHeeftAlsOverigBetrokkene() {
    LogDebug("TZsDmsRequest.VerwerkHeeftAlsOverigBetrokkene");
    // Relation kind 2: each element's role comes from its code.
    for (const TXmlDocumentPtr& relatie : AlleElementen(*FRequest, "heeftAlsOverigBetrokkene")) {
        std::string soort, id;
        VerwerkRelatie(*relatie, 2, soort, id);
    }
}

void TZsDmsRequest::VerwerkRelatie(const TXmlDocument& Relatie, int RelatieSoort, std::string& SoortGerelateerde,
                                   std::string& Identificatie) {
    LogDebug("TZsDmsRequest.VerwerkRelatie");
    // The search starts with //, so the first gerelateerde anywhere in the relation counts, and
    // its first child element gives the kind of party.
    const TXmlNode gerelateerde = Relatie.SelectSingleNode("//*[local-name()='gerelateerde']");
    KormAssertAt(static_cast<bool>(gerelateerde), "Relatie bevat geen gerelateerde.", cUnit, 1093);
    const std::vector<TXmlNode> kinderen = gerelateerde.ChildElements();
    SoortGerelateerde = kinderen.empty() ? std::string() : kinderen.front().LocalName();
    LogDebugFmt("SoortGerelateerde: %s", {SoortGerelateerde});
    Identificatie.clear();
    // A gerelateerde without children leaves the identification empty and adds no role.
    if (SoortGerelateerde.empty()) return;

    // Identifications stay as received: every statement quotes them once.
    if (SoortGerelateerde == "natuurlijkPersoon") {
        Identificatie = GetNodeText(Relatie, "inp.bsn");
        if (Identificatie.empty()) Identificatie = GetNodeText(Relatie, "anp.identificatie");
    } else if (SoortGerelateerde == "nietNatuurlijkPersoon") {
        if (RelatieSoort == 1 && GetNodeText(Relatie, "inn.rechtsvorm") == "VOF") FRechtsvormNr = 3;
        Identificatie = GetNodeText(Relatie, "inn.nnpId");
        if (Identificatie.empty()) Identificatie = GetNodeText(Relatie, "ann.identificatie");
        // An nnpId of only zeros and blanks, such as "000000000", is replaced by a fresh GUID, so
        // such parties never share one key.
        if (IsLegeNnpId(Identificatie)) Identificatie = NewGUIDString();
    } else if (SoortGerelateerde == "vestiging") {
        Identificatie = GetNodeText(Relatie, "vestigingsNummer");
    }
    // Any other kind of party, or one without an identification, raises.
    KormAssertAt(!Identificatie.empty(), "Gerelateerde heeft geen identificatie, of is van een onbekend type.", cUnit,
                 1123);

    int rol = 0;
    // The initiator keeps role 0. For APV or event requests, its identification also fills FBsn,
    // FKvk or FVestigingsnummer according to its kind.
    if (RelatieSoort == 0) {
        if (Aangevraagd(cpAPV) || Aangevraagd(cpEvenementen)) {
            if (SoortGerelateerde == "natuurlijkPersoon")
                FBsn = Identificatie;
            else if (SoortGerelateerde == "nietNatuurlijkPersoon")
                FKvk = Identificatie;
            else
                FVestigingsnummer = Identificatie;
        }
    } else if (RelatieSoort == 1) {
        rol = 10;
    } else {
        const std::string code = GetNodeText(Relatie, "code");
        KormAssertAt(!code.empty(), "Geen code gevonden bij overig betrokkene.", cUnit, 1140);
        // An unknown code raises. DH-OD and DH-ODLG map to the same role. The loop does not stop
        // at a match, but the codes differ, so at most one matches.
        static const std::pair<const char*, int> codes[] = {{"DH-BS", 7}, {"DH-BSLG", 4}, {"DH-OD", 3}, {"DH-ODLG", 3},
                                                            {"DH-LG", 5}, {"RP", 10},     {"AW-EX", 100}};
        rol = -1;
        for (const auto& [c, r] : codes)
            if (code == c) rol = r;
        if (rol < 0) throw Exception(Format("Onbekende code (%s) gevonden bij overig betrokkene.", code));
    }
    // Rol is passed by reference, because VerwerkRelatieGegevens may change it before it is
    // recorded.
    const std::string record = VerwerkRelatieGegevens(Relatie, SoortGerelateerde, rol, RelatieSoort);
    AddRol(Identificatie, rol);
    // Every party that is not a natural person also gets role 10.
    if (SoortGerelateerde != "natuurlijkPersoon") AddRol(Identificatie, 10);
    // Checked after adding, so the number of distinct identifications may reach MaxAantal but not
    // exceed it.
    if (static_cast<int>(FRollen.size()) > MaxAantal)
        throw Exception(Format("Bericht bevat meer dan %d elementen %s.", MaxAantal, "gerelateerde"));
    FBetrokkenen.emplace(Identificatie, record);
    LogDebugFmt("TZsDmsRequest.VerwerkRelatie: %s", {Identificatie});
}

std::string TZsDmsRequest::VerwerkRelatieGegevens(const TXmlDocument& Relatie, const std::string& SoortGerelateerde,
                                                  int& Rol, int RelatieSoort) {
    LogDebug("TZsDmsRequest.VerwerkRelatieGegevens");
    const auto tekst = [&](const char* naam) { return GetNodeText(Relatie, naam); };
    const TXmlDocumentPtr extra = GetNodeAsDoc(Relatie, "extraElementen");
    const auto extraTekst = [&](const char* naam) {
        std::string waarde;
        if (extra) GetExtraElementValue(extra.get(), naam, waarde);
        return waarde;
    };
    const bool natuurlijk = SoortGerelateerde == "natuurlijkPersoon";
    const bool nietNatuurlijk = SoortGerelateerde == "nietNatuurlijkPersoon";

    std::string bsn, voornamen, voorletters, voorvoegsel, geslachtsnaam, geboortedatum, geslacht;
    std::string annIdentificatie, statutaireNaam, rechtsvorm, vestigingsNummer, handelsnaam;
    if (natuurlijk) {
        bsn = tekst("inp.bsn");
        voornamen = tekst("voornamen");
        voorletters = tekst("voorletters");
        voorvoegsel = tekst("voorvoegselGeslachtsnaam");
        geslachtsnaam = tekst("geslachtsnaam");
        geboortedatum = DatumAlsDagnummer(tekst("geboortedatum"));
        geslacht = tekst("geslachtsaanduiding");
    } else if (nietNatuurlijk) {
        annIdentificatie = tekst("ann.identificatie");
        statutaireNaam = tekst("statutaireNaam");
        rechtsvorm = tekst("inn.rechtsvorm");
    } else {
        vestigingsNummer = tekst("vestigingsNummer");
        handelsnaam = tekst("handelsnaam");
    }
    // Non-natural persons use the visiting address and others the residential address. Without
    // that element, every address field stays empty.
    const TXmlDocumentPtr adresDoc = GetNodeAsDoc(Relatie, nietNatuurlijk ? "bezoekadres" : "verblijfsadres");
    const auto adres = [&](const char* naam) { return adresDoc ? GetNodeText(*adresDoc, naam) : std::string(); };
    // Spaces are removed, so "1234 AB" becomes "1234AB".
    const std::string postcode = StringReplace(adres("aoa.postcode"), " ", "");
    const std::string woonplaats = adres("wpl.woonplaatsNaam");
    const std::string straatnaam = adres("gor.openbareRuimteNaam");
    const std::string huisnummer = adres("aoa.huisnummer");
    const std::string huisletter = adres("aoa.huisletter");
    const std::string huisletterToevoeging = Trim(huisletter + " " + adres("aoa.huisnummertoevoeging"));
    const std::string telefoon = extraTekst("telefoonnummer");
    const std::string email = extraTekst("emailadres");

    // A natural person marked for removal gets role 200, unless the role is 3, which raises.
    if (natuurlijk && extraTekst("dhlg.actie") == "schrappen") {
        KormAssertAt(Rol != 3, "Ondernemer wordt als leidinggevende geschrapt. Dat mag niet.", cUnit, 1226);
        Rol = 200;
    }
    if (nietNatuurlijk) {
        std::string vergunning;
        // An exploitation permit number, when present, replaces ann.identificatie, including in
        // the record built below.
        if (extra && GetExtraElementValue(extra.get(), "aw.exploitatievergunning", vergunning))
            annIdentificatie = vergunning;
        // For relation kind 1 the company fields are set, and FRechtsvormNr here replaces any
        // earlier value.
        if (RelatieSoort == 1) {
            FKvk = annIdentificatie;
            FStatutaireNaam = statutaireNaam;
            FRechtsvormNr = modDataParent->GetRechtsvorm(rechtsvorm);
        }
    }
    if (RelatieSoort == 0) {
        // A phone number already taken from the company's extra elements takes precedence, because
        // those are read before the initiator. The email always comes from the applicant.
        if (FTelefoonnummer.empty()) FTelefoonnummer = telefoon;
        FAanvragerEmail = email;
        FEmailAdres = email;
        // The letter heading comes from the person, or, for an organisation, from its contact
        // person's extra elements.
        if (natuurlijk)
            Aanhef(voorvoegsel, geslachtsnaam, geslacht, FBriefhoofd, FBriefaanhef);
        else
            Aanhef(extraTekst("contactpersoon.voorvoegsel"), extraTekst("contactpersoon.achternaam"),
                   extraTekst("contactpersoon.geslacht"), FBriefhoofd, FBriefaanhef);
        if (Aangevraagd(cpAPV) || Aangevraagd(cpEvenementen)) {
            FStraat = StreetLine(straatnaam, StrToIntOrMinusOne(huisnummer), huisletter, false);
            FPlaatsnaam = woonplaats;
            FSubjectNaam = NameLine(voornamen, voorvoegsel, geslachtsnaam, "");
        }
    }
    // For a sole proprietorship (FRechtsvormNr 2), the party with role 3 gives the statutory name
    // from its own name, including initials.
    if (FRechtsvormNr == 2 && Rol == 3) FStatutaireNaam = NameLine(voornamen, voorvoegsel, geslachtsnaam, voorletters);

    TXmlDocument doc;
    doc.LoadXml("<person/>");
    TXmlNode person = doc.DocumentElement();
    // All 21 fields are always written, empty where this kind of party has no value. The
    // huisletter field carries letter and addition together.
    const std::pair<const char*, std::string> velden[] = {
        {"type", SoortGerelateerde},
        {"uitgbav", "false"},
        {"geboortedatum", natuurlijk ? geboortedatum : std::string()},
        {"geslachtsnaam", geslachtsnaam},
        {"sofinummer", bsn},
        {"voornamen", voornamen},
        {"voorletters", voorletters},
        {"tussenvoegsel", voorvoegsel},
        {"annidentificatie", annIdentificatie},
        {"statutaireNaam", statutaireNaam},
        {"innrechtsvorm", rechtsvorm},
        {"vestigingsNummer", vestigingsNummer},
        {"handelsnaam", handelsnaam},
        {"telefoonNummer", telefoon},
        {"email", email},
        {"huisnummer", huisnummer},
        {"huisletter", huisletterToevoeging},
        {"straatnaam", straatnaam},
        {"postcode", postcode},
        {"woonplaatsnaam", woonplaats},
        {"geslacht", geslacht},
    };
    for (const auto& [naam, waarde] : velden) person.AppendElement(naam).SetText(waarde);
    // The element's XML is the record that VerwerkRelatie stores under the party's identification.
    return person.Xml();
}
