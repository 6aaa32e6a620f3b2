/*
 * Exchanges StUF ZKN messages with an outside case and document system: creating, updating and
 * suspending cases, setting their status, reading case details, and adding, reading and listing
 * documents. Each public method writes a message body with TStUFWriter. Send picks one of three
 * configured addresses by the message's kind, and Envelope wraps the body in the message element
 * with its namespace declarations and stuurgegevens, keeping the new reference number in
 * FReferentienummer. Notifications are accepted by CheckBv03, which compares the answer's
 * crossRefnummer with that kept number, so no other send may come between a notification and its
 * check; questions are checked with CheckLa01. All settings are read once, in the constructor.
 */
#include "uZsDmsClient.h"

#include <cmath>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvlibFiles.h"
#include "uDbDataSet.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uQVSoapClient.h"
#include "uStUFbgLib.h"
#include "uXmlDom.h"

// Which configured address a message goes to: the one for notifications, the one for questions, or
// the one for free messages.
enum class TZsDmsAdres { Kennisgeving, Vraag, Vrij };

// Everything that differs per message type; the constants below fill it once per operation.
struct TZsDmsBericht {
    const char* Operatie;  // also the last part of the SOAP action
    TZsDmsAdres Adres;
    const char* Element;  // the message element, in ZKN
    bool Xsi, BG, XMime;  // its declarations besides StUF and ZKN
    const char* Berichtcode;
    const char* Entiteittype;
    // Function name for the free Di02 messages; empty for all other message types.
    const char* Functie;
};

namespace {

using A = TZsDmsAdres;
// Creating a case declares BG, because its object address and initiator blocks use BG elements.
const TZsDmsBericht cCreeerZaak{"creeerZaak_Lk01", A::Kennisgeving, "zakLk01", true, true, false, "Lk01", "ZAK", ""};
const TZsDmsBericht cUpdateZaak{"updateZaak_Lk01", A::Kennisgeving, "zakLk01", true, false, false, "Lk01", "ZAK", ""};
const TZsDmsBericht cActualiseerZaakstatus{"actualiseerZaakstatus_Lk01", A::Kennisgeving, "zakLk01", true, false,
                                           false, "Lk01", "ZAK", ""};
// Adding a document declares xmime for the content type of its inline content, and no xsi.
const TZsDmsBericht cVoegZaakdocumentToe{"voegZaakdocumentToe_Lk01", A::Kennisgeving, "edcLk01", false, false, true,
                                         "Lk01", "EDC", ""};
const TZsDmsBericht cGeefZaakdetails{"geefZaakdetails_Lv01", A::Vraag, "zakLv01", true, true, false, "Lv01", "ZAK", ""};
const TZsDmsBericht cGeefLijstZaakdocumenten{"geefLijstZaakdocumenten_Lv01", A::Vraag, "zakLv01", true, true, false,
                                             "Lv01", "ZAK", ""};
const TZsDmsBericht cGeefZaakdocumentLezen{"geefZaakdocumentLezen_Lv01", A::Vraag, "edcLv01", true, true, false,
                                           "Lv01", "EDC", ""};
// The free identifier messages carry no entity type, use an element named like the operation, and
// are sent with an empty body.
const TZsDmsBericht cGenereerZaakIdentificatie{"genereerZaakIdentificatie_Di02", A::Vrij,
                                               "genereerZaakIdentificatie_Di02", true, false, false, "Di02", "",
                                               "genereerZaakidentificatie"};
const TZsDmsBericht cGenereerDocumentIdentificatie{"genereerDocumentIdentificatie_Di02", A::Vrij,
                                                   "genereerDocumentIdentificatie_Di02", true, false, false, "Di02",
                                                   "", "genereerDocumentidentificatie"};

constexpr const char* cUnit = "uZsDmsClient";

// Every data lookup goes through here, so a missing data module raises an assertion rather than
// being dereferenced.
TmodDataParent& Data() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

// Each attribute is left out when its argument is null. For example, Attr("ZAK") gives only the
// entity type, and Attr("NPS", "T") gives both, entity type first.
TStUFAttributen Attr(const char* Entiteittype, const char* Verwerkingssoort = nullptr) {
    TStUFAttributen a;
    if (Entiteittype) a.emplace_back("StUF:entiteittype", Entiteittype);
    if (Verwerkingssoort) a.emplace_back("StUF:verwerkingssoort", Verwerkingssoort);
    return a;
}

const TStUFAttributen cVerwerkingI{{"StUF:verwerkingssoort", "I"}};
const TStUFAttributen cVerwerkingT{{"StUF:verwerkingssoort", "T"}};

// The false argument is what sets these dates apart from the status timestamp, which
// ActualiseerZaakstatus writes with true.
std::string StUFDatum(TDateTime D) { return StUFTijdstip(D, false); }

// An unknown birth date (NULL, or the day 0 stored for an empty one) is sent
// as nil, never as "18991230".
std::string StUFGeboortedatum(TField& Field) {
    if (Field.IsNull()) return {};
    const TDateTime d = Field.AsDateTime();
    // Because of floor, any time on day 0 also counts as unknown: 0.75 floors to 0 and gives an
    // empty text, while 1.0 is sent as a date.
    if (std::floor(d) == 0) return {};
    return StUFDatum(d);
}

// A natural person as the initiator block sends it.
struct TNatuurlijkPersoon {
    std::string Bsn, Achternaam, Tussenvoegsel, Voorletters, Voornaam, Geslacht, Geboortedatum;
    std::string Plaats, Straatnaam, Straatnummer, Straatletter, Postcode;
};

TNatuurlijkPersoon LeesPersoon(TDataSet& Q, const char* BsnKolom, bool Trimmen) {
    TNatuurlijkPersoon p;
    // On an empty result set every field stays empty.
    if (Q.Eof()) return p;
    const auto veld = [&](const char* naam) {
        const std::string s = Q.FieldByName(naam).AsString();
        // Trimming is the caller's choice: the subject's subperson is read trimmed, the
        // applicant's person row untrimmed.
        return Trimmen ? Trim(s) : s;
    };
    p.Bsn = veld(BsnKolom);
    p.Achternaam = veld("ACHTERNAAM");
    p.Tussenvoegsel = veld("TUSSENVOEGSEL");
    p.Voorletters = veld("VOORLETTERS");
    p.Voornaam = veld("VOORNAAM");
    p.Geslacht = veld("GESLACHT");
    // The birth date follows its own null and day-0 rule and is never trimmed.
    p.Geboortedatum = StUFGeboortedatum(Q.FieldByName("GEBOORTEDATUM"));
    p.Plaats = veld("PLAATS");
    p.Straatnaam = veld("STRAATNAAM");
    p.Straatnummer = veld("STRAATNUMMER");
    p.Straatletter = veld("STRAATLETTER");
    p.Postcode = veld("POSTCODE");
    return p;
}

// Writes the person as an NPS entity with verwerkingssoort T. Every value goes through ValueOrNil,
// and the house letter is always nil.
void SchrijfNatuurlijkPersoon(TStUFWriter& W, const TNatuurlijkPersoon& P) {
    W.Open("natuurlijkPersoon", Attr("NPS", "T"))
        .ValueOrNil("BG:inp.bsn", P.Bsn)
        .ValueOrNil("BG:geslachtsnaam", P.Achternaam)
        .ValueOrNil("BG:voorvoegselGeslachtsnaam", P.Tussenvoegsel)
        .ValueOrNil("BG:voorletters", P.Voorletters)
        .ValueOrNil("BG:voornamen", P.Voornaam)
        .ValueOrNil("BG:geslachtsaanduiding", P.Geslacht)
        .ValueOrNil("BG:geboortedatum", P.Geboortedatum)
        .Open("BG:verblijfsadres")
        .ValueOrNil("BG:wpl.woonplaatsNaam", P.Plaats)
        .ValueOrNil("BG:gor.straatnaam", P.Straatnaam)
        .ValueOrNil("BG:aoa.postcode", P.Postcode)
        .ValueOrNil("BG:aoa.huisnummer", P.Straatnummer)
        .NilReason("BG:aoa.huisletter")
        // Here the street letter is the addition (in the object block it
        // is the house letter).
        .ValueOrNil("BG:aoa.huisnummertoevoeging", P.Straatletter)
        .Close()
        .Close();
}

// The company's address as the object block and the description use it.
struct TBedrijfsadres {
    std::string Straatnaam, Straatletter, Straatnummer, Plaats, Postcode;
};

TBedrijfsadres LeesBedrijfsadres(int BedrijfID, bool Trimmen) {
    TBedrijfsadres a;
    auto q = MainDb().OpenQueryFmt("select straatnaam, straatletter, straatnummer, plaats, postcode from bedrijf where "
                               "bedrijfid = %d",
                               {BedrijfID});
    // An id that matches no company row gives an all-empty address.
    if (q->Eof()) return a;
    const auto veld = [&](int i) {
        const std::string s = q->Fields(i).AsString();
        return Trimmen ? Trim(s) : s;
    };
    // The brace order follows the select's column order, so the two must change together.
    a = {veld(0), veld(1), veld(2), veld(3), veld(4)};
    return a;
}

// The query parameters block; MaximumAantal as text.
void VraagParameters(TStUFWriter& W, const char* MaximumAantal) {
    // The sort and follow-up values are fixed; the maximum is "1" for single lookups and "25" for
    // the document list.
    W.Open("parameters")
        .Value("StUF:sortering", "0")
        .Value("StUF:indicatorVervolgvraag", "false")
        .Value("StUF:maximumAantal", MaximumAantal)
        .Close();
}

void KennisgevingParameters(TStUFWriter& W, const char* Mutatiesoort) {
    // indicatorOvername V goes with every notification. CreeerZaak and ActualiseerZaakstatus pass
    // mutatiesoort T; UpdateZaak passes W.
    W.Open("parameters").Value("StUF:mutatiesoort", Mutatiesoort).Value("StUF:indicatorOvername", "V").Close();
}

void PlainNils(TStUFWriter& W, std::initializer_list<const char*> Namen) {
    // Each name becomes an empty nil element; inside a scope block this lists the fields wanted
    // back.
    for (const char* naam : Namen) W.Nil(naam);
}

// An answer that is no XML loads as an empty document and fails the checks
// that follow.
void LaadAntwoord(TXmlDocument& Doc, const std::string& Antwoord) { Doc.LoadXml(Antwoord); }

}  // namespace

// ---------------------------------------------------------------- set-up

TZsDmsClient::TZsDmsClient(int GebiedID) : FHuidigGebied(GebiedID) {
    // Every setting is read here once for the given area, so a later change only reaches a newly
    // made client.
    const auto instelling = [&](const char* naam) { return modKormIniFile->InstellingByName(naam, GebiedID); };
    FLeverancier = GetLeverancierZsDms(GebiedID);
    // Organisation, application, administration and user, in the same order for the receiver and
    // for the sender below.
    FOntvanger = {instelling("zsdms_externe_ontvanger_organisatie"), instelling("zsdms_externe_ontvanger_applicatie"),
                  instelling("zsdms_externe_ontvanger_administratie"), instelling("zsdms_externe_ontvanger_gebruiker")};
    FServerAddressBeantwoordVraag = instelling("zsdms_externe_adres_beantwoordvraag");
    FServerAddressOntvangAsynchroon = instelling("zsdms_externe_adres_ontvangasynchroon");
    FServerAddressVrijeBerichten = instelling("zsdms_externe_adres_vrijeberichten");
    FStatusAfgehandeld = instelling("zsdms_externe_zaakstatus_afgehandeld");
    // The sequence numbers are kept as text and later go through ValueOrNil, so an empty setting
    // is sent as nil.
    FStatusAfgehandeldVolgnummer = instelling("zsdms_externe_zaakstatus_afgehandeld_vnr");
    FStatusInBehandeling = instelling("zsdms_externe_zaakstatus_behandeling");
    FStatusInBehandelingVolgnummer = instelling("zsdms_externe_zaakstatus_behandeling_vnr");
    FStatusOntvangen = instelling("zsdms_externe_zaakstatus_ontvangen");
    FStatusOntvangenVolgnummer = instelling("zsdms_externe_zaakstatus_ontvangen_vnr");
    FStatusOpgeschort = instelling("zsdms_externe_zaakstatus_opgeschort");
    FStatusOpgeschortVolgnummer = instelling("zsdms_externe_zaakstatus_opgeschort_vnr");
    FZender = {instelling("zsdms_externe_zender_organisatie"), instelling("zsdms_externe_zender_applicatie"),
               instelling("zsdms_externe_zender_administratie"), instelling("zsdms_externe_zender_gebruiker")};
}

// ---------------------------------------------------------------- sending and checking

std::string TZsDmsClient::Envelope(const TZsDmsBericht& Info, const std::string& Body) {
    // The flags decide which extra prefixes the message element declares; StUF and ZKN are
    // declared for every message.
    std::string element = Format("<ZKN:%s", Info.Element);
    if (Info.Xsi) element += Format(" xmlns:xsi=\"%s\"", korm_ns::XmlSchemaInstance);
    element += Format(" xmlns:StUF=\"%s\" xmlns:ZKN=\"%s\"", korm_ns::StUF, korm_ns::ZKN);
    if (Info.BG) element += Format(" xmlns:BG=\"%s\"", korm_ns::BG);
    if (Info.XMime) element += Format(" xmlns:xmime=\"%s\"", korm_ns::XMime);
    element += ">";
    // The stuurgegevens are written into element before the body is appended, and the returned
    // reference number replaces the previous one. Only the most recent Envelope can therefore be
    // matched by CheckBv03.
    FReferentienummer =
        BuildStuurgegevens(Info.Berichtcode, "", Info.Functie, FZender, FOntvanger, Info.Entiteittype, element);
    element += Body + Format("</ZKN:%s>", Info.Element);
    // The SOAP header stays empty; all routing data travels in the stuurgegevens.
    return Format("<soapenv:Envelope xmlns:soapenv=\"%s\"><soapenv:Header /><soapenv:Body>%s</soapenv:Body>"
                  "</soapenv:Envelope>",
                  korm_ns::SoapEnvelope, element);
}

std::string TZsDmsClient::Send(const TZsDmsBericht& Info, const std::string& Body) {
    // Notifications go to the asynchronous receive address, questions to the answer-question
    // address, and free messages to the third address.
    const std::string& adres = Info.Adres == TZsDmsAdres::Kennisgeving ? FServerAddressOntvangAsynchroon
                               : Info.Adres == TZsDmsAdres::Vraag      ? FServerAddressBeantwoordVraag
                                                                       : FServerAddressVrijeBerichten;
    const std::string bericht = Envelope(Info, Body);
    // The SOAP action is the ZKN namespace, a slash and the operation name.
    return TQVSoapClient::SimplySendRequest(adres, std::string(korm_ns::ZKN) + "/" + Info.Operatie, bericht);
}

void TZsDmsClient::CheckBv03(const std::string& Antwoord) const {
    TXmlDocument doc;
    LaadAntwoord(doc, Antwoord);
    // A Bv03 alone is not enough: its crossRefnummer must equal the reference number of the last
    // Envelope, so a receipt for any other message raises.
    KormAssertAt(GetNodeText(doc, "stuurgegevens", "berichtcode") == "Bv03", "Response is not a Bv03-message.", cUnit,
                 162);
    KormAssertAt(GetNodeText(doc, "stuurgegevens", "crossRefnummer") == FReferentienummer,
                 "CrossRefnummer differs from Referentienummer.", cUnit, 163);
}

void TZsDmsClient::CheckLa01(const TXmlDocument& Antwoord, const std::string& Tekst, int Regel) {
    // Regel only labels the assertion; the full answer text goes into the message.
    KormAssertAt(GetNodeText(Antwoord, "stuurgegevens", "berichtcode") == "La01",
                 Format("Cannot parse response: %s", Tekst), cUnit, Regel);
}

std::string TZsDmsClient::GenereerID(const TZsDmsBericht& Info) {
    const std::string antwoord = Send(Info, "");
    TXmlDocument doc;
    LaadAntwoord(doc, antwoord);
    // The identifier is the text of the identificatie element in the answer.
    const std::string id = GetNodeText(doc, "identificatie");
    // An answer without an identifier raises with the full answer, so callers never receive an
    // empty id.
    if (id.empty()) throw Exception(Format("No ID found in response: %s", antwoord));
    return id;
}

std::string TZsDmsClient::GenereerZaakID() { return GenereerID(cGenereerZaakIdentificatie); }

std::string TZsDmsClient::GenereerDocumentID() { return GenereerID(cGenereerDocumentIdentificatie); }

// ---------------------------------------------------------------- cases

bool TZsDmsClient::ExterneZaak(int ZaakID, std::string& Code, std::string& Sleutel) {
    // Sleutel is cleared first so that a false return never leaves an old key behind. True needs
    // both a coupled case type and a non-empty external key.
    Sleutel.clear();
    if (!Data().ZaaktypeIsGekoppeld(ZaakID, Code)) return false;
    Sleutel = Data().GetExternZaakIDByZaakID(ZaakID);
    return !Sleutel.empty();
}

std::string TZsDmsClient::ZaakTypeOmschrijving(const std::string& Code) const {
    // Cut to 80 characters, counted as UTF-8 characters rather than bytes.
    return utf8::Truncate(Data().GetZaakTypeBeschrijving(Code), 80);
}

void TZsDmsClient::BuildIsVan(TStUFWriter& W, const std::string& Omschrijving, const std::string& Code) const {
    W.Open("isVan", Attr("ZAKZKT", "T")).Open("gerelateerde", cVerwerkingI).ValueOrNil("omschrijving", Omschrijving);
    // The code is written with Value, not ValueOrNil, so an empty code is sent as an empty element
    // rather than a nil.
    W.Value("code", Code);
    if (FLeverancier == lvPerfectView) W.NilReason("ingangsdatumObject");
    W.Close().Close();
}

void TZsDmsClient::CreeerZaak(int ZaakID, std::string& ExternZaaknummer) {
    // Cleared first, so an uncoupled case type returns with no number and nothing sent.
    ExternZaaknummer.clear();
    std::string code;
    if (!Data().ZaaktypeIsGekoppeld(ZaakID, code)) return;
    // The identifier is fetched with its own Di02 message before the creation message is built.
    ExternZaaknummer = GenereerZaakID();

    const std::string vandaag = StUFDatum(Now());
    const int subject = Data().GetSubjectIDByZaakID(ZaakID);
    const int bedrijf = Data().GetBedrijfIDFromSubjectID(subject);
    const int subpersoon = Data().GetSubPersoonIDFromSubjectID(subject);
    // An event case is recognised by its product type number on the case row.
    const bool evenement =
        MainDb().GetIntegerFmt("select produkttypenr from zaak where zaakid = %d", {ZaakID}) == cpEvenementen;
    // The trimmed address feeds the description; the untrimmed one, read again below, goes into
    // the object block.
    const TBedrijfsadres adres = LeesBedrijfsadres(bedrijf, true);
    TNatuurlijkPersoon subjectPersoon;
    {
        auto q = MainDb().OpenQueryFmt("select * from subpersoon where subpersoonid = %d", {subpersoon});
        subjectPersoon = LeesPersoon(*q, "BSNUMMER", true);
    }
    const std::string zaaktypeOmschrijving = ZaakTypeOmschrijving(code);

    std::string omschrijving = zaaktypeOmschrijving;
    // Only for this supplier does the description change: an event case takes the event name,
    // otherwise the subperson's address if there is a subperson, otherwise the company's address,
    // cut to 80 characters. Other suppliers keep the case type description.
    if (FLeverancier == lvDecos) {
        if (evenement)
            omschrijving = MainDb().GetTextFmt("select naam from hoofdevent where zaaknr = %d", {ZaakID});
        else if (subpersoon > 0)
            omschrijving = AddressLine(subjectPersoon.Postcode, subjectPersoon.Straatnummer,
                                       subjectPersoon.Straatletter, subjectPersoon.Straatnaam, subjectPersoon.Plaats);
        else
            omschrijving = AddressLine(adres.Postcode, adres.Straatnummer, adres.Straatletter, adres.Straatnaam,
                                       adres.Plaats);
        omschrijving = utf8::Truncate(omschrijving, 80);
    }

    TStUFWriter w;
    KennisgevingParameters(w, "T");
    w.Open("object", Attr("ZAK", "T")).Value("identificatie", ExternZaaknummer);
    // An empty description is left out rather than sent as nil.
    if (!omschrijving.empty()) w.Value("omschrijving", omschrijving);
    w.Value("startdatum", vandaag).Value("registratiedatum", vandaag).Value("zaakniveau", "1");
    w.Value("deelzakenIndicatie", "N");
    BuildIsVan(w, zaaktypeOmschrijving, code);

    // The initiator starts as the subject's person and is replaced by the applicant when the
    // subject has a company.
    TNatuurlijkPersoon initiator = subjectPersoon;
    std::string statutaireNaam;
    bool rechtspersoon = false;
    // A company adds the object address and switches the initiator to the applicant; for an
    // applicant that is a legal person, only the statutory name is sent.
    if (bedrijf > 0) {
        const TBedrijfsadres opgeslagen = LeesBedrijfsadres(bedrijf, false);
        // Here Straatletter is the house letter and the addition is always nil, the reverse of the
        // initiator's address.
        w.Open("heeftBetrekkingOp", Attr("ZAKOBJ", "T"))
            .Open("gerelateerde", cVerwerkingT)
            .Open("adres", Attr("AOA", "T"))
            .ValueOrNil("BG:wpl.woonplaatsNaam", opgeslagen.Plaats)
            .ValueOrNil("BG:gor.openbareRuimteNaam", opgeslagen.Straatnaam)
            .ValueOrNil("BG:huisnummer", opgeslagen.Straatnummer)
            .ValueOrNil("BG:huisletter", opgeslagen.Straatletter)
            .NilReason("BG:huisnummertoevoeging")
            .ValueOrNil("BG:postcode", opgeslagen.Postcode)
            .Close()
            .Close()
            .Close();

        const int aanvrager = Data().GetAanvrager(ZaakID);
        // A company case needs an applicant; without one this raises before anything is sent.
        KormAssertAt(aanvrager > 0, "TZsDmsClient.GetCreeerZaakRequest heeft een aanvrager onder de betrokkenen nodig.",
                     cUnit, 603);
        auto q = MainDb().OpenQueryFmt("select * from persoon where persoonid = %d", {aanvrager});
        // A missing applicant row counts as a natural person, and LeesPersoon then yields an
        // all-empty initiator sent as nils.
        rechtspersoon = !q->Eof() && q->FieldByName("ISRECHTSPERSOON").AsInteger() == 1;
        if (rechtspersoon)
            statutaireNaam = q->FieldByName("NAAM").AsString();
        else
            initiator = LeesPersoon(*q, "SOFINUMMER", false);
    }

    w.Open("heeftAlsInitiator", Attr("ZAKBTRINI", "T")).Open("gerelateerde", cVerwerkingT);
    if (rechtspersoon)
        w.Open("nietNatuurlijkPersoon", Attr("NNP", "T"))
            .ValueOrNil("BG:statutaireNaam", statutaireNaam)
            .NilReason("BG:inn.rechtsvorm", "waardeOnbekend")
            .Close();
    else
        SchrijfNatuurlijkPersoon(w, initiator);
    w.Close().Close();

    // The status relation carries verwerkingssoort W while its gerelateerde carries I; the status
    // is the configured received text.
    w.Open("heeft", Attr("ZAKSTT", "W")).Open("gerelateerde", Attr("STT", "I")).Value("omschrijving", FStatusOntvangen);
    if (FLeverancier == lvPerfectView) w.NilReason("ingangsdatumObject");
    w.Close().Close();
    w.Close();  // object

    // The check compares against this send's reference number, because Envelope here replaced the
    // one left by GenereerZaakID.
    CheckBv03(Send(cCreeerZaak, w.Text()));
}

void TZsDmsClient::UpdateZaak(int ZaakID, const std::string& UpdateXML) {
    std::string code, sleutel;
    // Cases without a coupled type or an external key are skipped without a message.
    if (!ExterneZaak(ZaakID, code, sleutel)) return;
    const std::string omschrijving = ZaakTypeOmschrijving(code);
    TStUFWriter w;
    KennisgevingParameters(w, "W");
    // The outside key goes both as sleutelOntvangend, so the receiver can find its case, and as
    // identificatie.
    w.Open("object", {{"StUF:entiteittype", "ZAK"}, {"StUF:sleutelOntvangend", sleutel}, {"StUF:verwerkingssoort", "T"}})
        .Value("identificatie", sleutel)
        .ValueOrNil("omschrijving", omschrijving)
        .Raw(UpdateXML);
    // For this supplier the case type relation is repeated after the update fields.
    if (FLeverancier == lvPerfectView) BuildIsVan(w, omschrijving, code);
    w.Close();
    CheckBv03(Send(cUpdateZaak, w.Text()));
}

void TZsDmsClient::UpdateZaak(int ZaakID, const std::string& Resultaat, TDateTime EindTermijn, TDateTime Einddatum) {
    TStUFWriter w;
    // Each field is added only when it is given: an empty result, or a date of 0 or less, leaves
    // that field out. With nothing given, the update still goes out carrying just the identifier
    // and description.
    if (!Resultaat.empty()) w.Open("resultaat").Value("omschrijving", BesluitToResultaat(Resultaat)).Close();
    if (EindTermijn > 0) w.Value("uiterlijkeEinddatum", StUFDatum(EindTermijn));
    if (Einddatum > 0) w.Value("einddatum", StUFDatum(Einddatum));
    UpdateZaak(ZaakID, w.Text());
}

void TZsDmsClient::ZaakOpschorten(int ZaakID, int NieuweOpschortstatus, const std::string& RedenOpschorting,
                                  TDateTime EindTermijn) {
    // Only 0 (resume) and 1 (suspend) are accepted; any other value raises before anything is
    // built.
    KormAssertAt(NieuweOpschortstatus == 0 || NieuweOpschortstatus == 1,
                 Format("Onbekende status opschorting meegegeven: %d.", NieuweOpschortstatus), cUnit, 997);
    TStUFWriter w;
    if (NieuweOpschortstatus == 1) {
        // Suspending sends a nil latest end date and indication J with a reason, "Onbekend" when
        // none is given. Resuming sends EindTermijn as the new latest end date and a nil reason.
        w.NilReason("uiterlijkeEinddatum").Open("opschorting").Value("indicatie", "J");
        w.Value("reden", RedenOpschorting.empty() ? std::string("Onbekend") : RedenOpschorting).Close();
    } else {
        w.Value("uiterlijkeEinddatum", StUFDatum(EindTermijn));
        w.Open("opschorting").Value("indicatie", "N").NilReason("reden").Close();
    }
    UpdateZaak(ZaakID, w.Text());
    // The status follows the case update: OP when suspended, ACC when resumed. The user number is
    // passed but ActualiseerZaakstatus does not send it.
    ActualiseerZaakstatus(ZaakID, NieuweOpschortstatus == 1 ? "OP" : "ACC", IntToStr(Data().Gebruikernummer()));
}

void TZsDmsClient::ActualiseerZaakstatus(int ZaakID, const std::string& Statuscode, const std::string& MedewerkerID) {
    (void)MedewerkerID;  // the employee goes as nil: the outside system does not know our users
    std::string code, sleutel;
    if (!ExterneZaak(ZaakID, code, sleutel)) return;
    std::string omschrijving, volgnummer;
    // Each code maps to its configured description and sequence number, e.g. "OP" uses the
    // suspended settings. Any other code raises, but only for a coupled case, because the case
    // check above comes first.
    if (Statuscode == "ACC") {
        omschrijving = FStatusInBehandeling;
        volgnummer = FStatusInBehandelingVolgnummer;
    } else if (Statuscode == "AF") {
        omschrijving = FStatusAfgehandeld;
        volgnummer = FStatusAfgehandeldVolgnummer;
    } else if (Statuscode == "OP") {
        omschrijving = FStatusOpgeschort;
        volgnummer = FStatusOpgeschortVolgnummer;
    } else if (Statuscode == "ON") {
        omschrijving = FStatusOntvangen;
        volgnummer = FStatusOntvangenVolgnummer;
    } else {
        throw Exception(Format("Onbekende zaakstatus: %s", Statuscode));
    }
    const std::string zaaktypeOmschrijving = ZaakTypeOmschrijving(code);
    TStUFWriter w;
    KennisgevingParameters(w, "T");
    w.Open("object", {{"StUF:entiteittype", "ZAK"}, {"StUF:sleutelOntvangend", sleutel}, {"StUF:verwerkingssoort", "T"}})
        .Value("identificatie", sleutel)
        .ValueOrNil("omschrijving", zaaktypeOmschrijving);
    if (FLeverancier == lvPerfectView) BuildIsVan(w, zaaktypeOmschrijving, code);
    // datumStatusGezet is written as a timestamp, with true, unlike the other dates. The
    // medewerker who set the status goes with a nil identifier.
    w.Open("heeft", Attr("ZAKSTT", "T"))
        .Open("gerelateerde", Attr("STT", "T"))
        .ValueOrNil("volgnummer", volgnummer)
        .Value("omschrijving", omschrijving)
        .NilReason("ingangsdatumObject")
        .Close()
        .Value("datumStatusGezet", StUFTijdstip(Now(), true))
        .Open("isGezetDoor", Attr("ZAKSTT", "T"))
        .Open("gerelateerde")
        .Open("medewerker", Attr("MDW", "T"))
        .NilReason("identificatie")
        .Close()
        .Close()
        .Close()
        .Close();
    w.Close();  // object
    CheckBv03(Send(cActualiseerZaakstatus, w.Text()));
}

bool TZsDmsClient::GeefZaakdetails(int ZaakID) {
    const std::string sleutel = Data().GetExternZaakIDByZaakID(ZaakID);
    // A case without an external key returns false without asking.
    if (sleutel.empty()) return false;
    TStUFWriter w;
    VraagParameters(w, "1");
    // The gelijk block selects by key; the scope lists the fields wanted back as nils.
    w.Open("gelijk", Attr("ZAK")).Value("identificatie", sleutel).Close();
    w.Open("scope").Open("object", Attr("ZAK"));
    PlainNils(w, {"identificatie", "omschrijving", "toelichting", "startdatum", "registratiedatum", "publicatiedatum",
                  "einddatumGepland", "uiterlijkeEinddatum", "einddatum", "zaakniveau", "deelzakenIndicatie"});
    w.Open("isVan", Attr("ZAKZKT")).Open("gerelateerde", cVerwerkingI);
    PlainNils(w, {"omschrijving", "code"});
    // Closes gerelateerde, isVan, object and scope, in that order.
    w.Close().Close().Close().Close();

    const std::string antwoord = Send(cGeefZaakdetails, w.Text());
    TXmlDocument doc;
    LaadAntwoord(doc, antwoord);
    CheckLa01(doc, antwoord, 928);
    const TXmlDocumentPtr eerste = GetNodeAsDoc(doc, "antwoord");
    const std::string id = eerste ? GetNodeText(*eerste, "object", "identificatie") : std::string();
    // True needs the first answer object to carry this key and the answer not to announce more
    // objects; every other outcome raises, so once a question is sent the result is never false.
    KormAssertAt(id == sleutel, Format("Received object with id other than %s.", sleutel), cUnit, 930);
    KormAssertAt(GetNodeText(doc, "parameters", "indicatorVervolgvraag") != "true",
                 Format("Response suggests there are more objects with id %s", sleutel), cUnit, 932);
    return true;
}

// ---------------------------------------------------------------- documents

bool TZsDmsClient::AddDocument(std::string& ExternID, const std::string& ExternZaaknummer,
                               const std::string& FullFileName, const std::string& Beschrijving,
                               const std::string& Auteur, const std::string& Titel, const std::string& DocumentType,
                               TDateTime Creatiedatum) {
    // ExternID is set before anything else, so it holds the new identifier even if the add that
    // follows raises.
    ExternID = GenereerDocumentID();
    const std::string mime = GetMimeType(FullFileName);
    // Both slash kinds are cut off so either path style works; e.g. "C:\docs\a.pdf" gives "a.pdf".
    const size_t slash = FullFileName.find_last_of("/\\");
    const std::string naam = slash == std::string::npos ? FullFileName : FullFileName.substr(slash + 1);
    TStUFWriter w;
    KennisgevingParameters(w, "T");
    // The whole file is read and sent inline as base64, with its name and MIME type as attributes
    // of inhoud. The document is tied to the case by its external number, and the confidentiality
    // setting is read for the area at each call.
    w.Open("object", Attr("EDC", "T"))
        .Value("identificatie", ExternID)
        .Value("dct.omschrijving", DocumentType)
        .Value("creatiedatum", StUFDatum(Creatiedatum))
        .Value("titel", Titel)
        .Value("beschrijving", Beschrijving)
        .Value("formaat", mime)
        .Value("taal", "Nederlands")
        .Value("vertrouwelijkAanduiding",
               modKormIniFile->InstellingByName("zsdms_externe_vertrouwelijkaanduiding", FHuidigGebied))
        .Value("auteur", Auteur)
        .Value("inhoud", FileToBase64(FullFileName), {{"StUF:bestandsnaam", naam}, {"xmime:contentType", mime}})
        .Open("isRelevantVoor", Attr("EDCZAK", "T"))
        .Open("gerelateerde", Attr("ZAK", "T"))
        .Value("identificatie", ExternZaaknummer)
        .Close()
        .Close()
        .Close();
    // The result is always true; every failure comes out as an exception from the send or the
    // check.
    CheckBv03(Send(cVoegZaakdocumentToe, w.Text()));
    return true;
}

bool TZsDmsClient::AddDocument(std::string& ExternID, const std::string& ExternZaaknummer,
                               const std::string& FullFileName, const std::string& Beschrijving,
                               const std::string& Auteur, const std::string& Titel, TDocumentType DocumentType,
                               TDateTime Creatiedatum) {
    (void)DocumentType;  // the outside system knows no kinds of ours
    return AddDocument(ExternID, ExternZaaknummer, FullFileName, Beschrijving, Auteur, Titel, std::string("Overige"),
                       Creatiedatum);
}

bool TZsDmsClient::GetDocument(int DocID, const std::string& ExternID, const std::string& FileName,
                               TExternDocument* ExternDoc, bool IsGesDoc, bool DoCommit) {
    GlobalLog->AddLogFmt(ltDebug, "TZsDmsClient.GetDocument(DocID: %d; ExternID: %s; FileName: %s)",
                         {DocID, ExternID, FileName});
    TStUFWriter w;
    VraagParameters(w, "1");
    w.Open("gelijk", Attr("EDC")).Value("identificatie", ExternID).Close();
    // Unlike the list question, this scope asks for inhoud, so the content itself comes back.
    w.Open("scope").Open("object", Attr("EDC"));
    PlainNils(w, {"identificatie", "creatiedatum", "ontvangstdatum", "titel", "beschrijving", "formaat", "taal",
                  "versie", "status", "verzenddatum", "vertrouwelijkheidAanduiding", "auteur", "link", "inhoud"});
    w.Open("isRelevantVoor", Attr("EDCZAK")).Open("gerelateerde", Attr("ZAK")).Nil("identificatie").Close().Close();
    w.Close().Close();

    const std::string antwoord = Send(cGeefZaakdocumentLezen, w.Text());
    TXmlDocument doc;
    LaadAntwoord(doc, antwoord);
    CheckLa01(doc, antwoord, 949);
    // The follow-up indicator must be exactly "false", so an answer that lacks it also raises.
    KormAssertAt(GetNodeText(doc, "parameters", "indicatorVervolgvraag") == "false",
                 "Request for single document receives multiple.", cUnit, 950);
    const TXmlDocumentPtr eerste = GetNodeAsDoc(doc, "antwoord");
    const TXmlDocument leeg;
    // Without an answer object an empty document is passed, and ReadEdcDocument decides the
    // result.
    const bool result = ReadEdcDocument(eerste ? *eerste : leeg, FileName, ExternDoc, false);
    // A negative DocID, as GetDocumentLink and GetAllDocuments pass, skips the checksum. Otherwise
    // the MD5 of the written file is stored in GES_DOCUMENT or DOCUMENT, in the row with that id.
    if (result && DocID >= 0) {
        const char* tabel = IsGesDoc ? "GES_DOCUMENT" : "DOCUMENT";
        MainDb().ExecuteSQLStatementFmt("UPDATE %s SET MD5CHECKSUM = '%s' WHERE %sID = %d",
                                    {tabel, SQLQuote(TmodDataParent::GetMD5(FileName)), tabel, DocID});
        // Committed only when the caller asks for it; otherwise the update stays in the open
        // transaction.
        if (DoCommit) MainDb().CommitRetaining();
    }
    return result;
}

std::string TZsDmsClient::GetDocumentLink(const std::string& ExternID) {
    TExternDocument doc;
    // Reads the document with no file name only to learn its link; a failed read raises.
    if (!GetDocument(-1, ExternID, "", &doc, false, true))
        throw Exception(Format("Can't get link for external document %s.", ExternID));
    return doc.Link();
}

std::vector<std::unique_ptr<TExternDocument>> TZsDmsClient::GetAllDocuments(int ZaakID) {
    GlobalLog->AddLogFmt(ltDebug, "TZsDmsClient.GetAllDocuments(ZaakID: %d)", {ZaakID});
    std::vector<std::unique_ptr<TExternDocument>> lijst;
    const std::string sleutel = Data().GetExternZaakIDByZaakID(ZaakID);
    // A case without an external key gives an empty list without asking.
    if (sleutel.empty()) return lijst;
    TStUFWriter w;
    // Asks for at most 25 documents, with no follow-up question.
    VraagParameters(w, "25");
    w.Open("gelijk", Attr("ZAK")).Value("identificatie", sleutel).Close();
    w.Open("scope").Open("object", Attr("ZAK")).Open("heeftRelevant", Attr("ZAKEDC")).Open("gerelateerde", Attr("EDC"));
    PlainNils(w, {"identificatie", "creatiedatum", "ontvangstdatum", "titel", "beschrijving", "formaat", "taal",
                  "versie", "status", "verzenddatum", "vertrouwelijkheidAanduiding", "auteur", "link"});
    // This first Close ends gerelateerde; the nils after it are fields of the heeftRelevant
    // relation itself, such as its registration date.
    w.Close();
    PlainNils(w, {"titel", "beschrijving", "registratiedatum"});
    // Closes heeftRelevant, object and scope.
    w.Close().Close().Close();

    const std::string antwoord = Send(cGeefLijstZaakdocumenten, w.Text());
    GlobalLog->AddLogFmt(ltDebug, "TZsDmsClient.ProcessGeefLijstZaakdocumentenResponse(... ExternZaaknummer: %s ...)",
                         {sleutel});
    TXmlDocument doc;
    LaadAntwoord(doc, antwoord);
    CheckLa01(doc, antwoord, 900);
    const TXmlDocumentPtr antwoordDoc = GetNodeAsDoc(doc, "antwoord");
    const std::string id = antwoordDoc ? GetNodeText(*antwoordDoc, "object", "identificatie") : std::string();
    KormAssertAt(id == sleutel, Format("Received object with id other than %s.", sleutel), cUnit, 902);
    // Each heeftRelevant relation yields one document, filled from its gerelateerde fields, the
    // relation's registration date and the case key; GetDocument then reads the rest, sending one
    // more question per document.
    for (const TXmlNode& relatie : antwoordDoc->SelectNodes("//*[local-name()='heeftRelevant']")) {
        GlobalLog->AddLogFmt(ltDebug, "TZsDmsClient.GetDocumentList(... ExternZaaknummer: %s ...)", {sleutel});
        GlobalLog->AddLog(ltDebug, "TZsDmsClient.GetDocumentFromZakLa01Info");
        const TXmlDocumentPtr r = GetNodeAsDoc(relatie);
        auto document = std::make_unique<TExternDocument>();
        document->SetIdentificatie(GetNodeText(*r, "gerelateerde", "identificatie"));
        document->SetTitel(GetNodeText(*r, "gerelateerde", "titel"));
        document->SetOmschrijving(GetNodeText(*r, "gerelateerde", "beschrijving"));
        document->SetVertrouwelijkheid(GetNodeText(*r, "gerelateerde", "vertrouwelijkheidAanduiding"));
        document->SetAuteur(GetNodeText(*r, "gerelateerde", "auteur"));
        document->SetLink(GetNodeText(*r, "gerelateerde", "link"));
        document->SetRegistratieDatum(StUFDatumToDate(GetNodeText(*r, "heeftRelevant", "registratiedatum")));
        document->SetZaakIdentificatie(sleutel);
        // The result of the read is not checked, so a document that cannot be read still ends up
        // in the list.
        GetDocument(-1, document->Identificatie(), "", document.get(), false, true);
        lijst.push_back(std::move(document));
    }
    return lijst;
}

void TZsDmsClient::GetDocumenttypes(std::vector<std::string>& DocumentTypes) {
    // A fixed list; nothing is asked of the outside system.
    DocumentTypes = {"Advies (inkomend)",     "Advies (uitgaand)",    "Besluit (uitgaand)",   "E-mail (inkomend)",
                     "E-mail (intern)",       "Mededeling (inkomend)", "Mededeling (uitgaand)"};
}

bool TZsDmsClient::UpdateDocument(const std::string& FileName, const std::string& ExternID) {
    (void)FileName;
    (void)ExternID;
    throw Exception("Not implemented: TZsDmsClient.UpdateDocument");
}
