/*
 * Builds the StUF-BG 02.04 SOAP messages of TGbaClient as CR LF text, sends them and reads the
 * answers. A question (Lv01) is the envelope, the stuurgegevens from MaakStuurgegevens and a body
 * holding the BSN selection. A notice (Lk01) is made by MaakKennisgevingsBericht around an entity,
 * which is either a bare key pair or a full PRS read from PERSOON by LeesAfnemerPersoon. Every
 * message goes out through VerstuurBericht. LeesPersoon turns question answers into the person
 * record, and ControleerKennisgevingAntwoord checks notice answers for refusals. Settings are read
 * on each call for the client's area FGebied.
 */
#include "uGbaClient.h"

#include <optional>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uPersoonXml.h"
#include "uQVSoapClient.h"
#include "uXmlDom.h"

namespace {

// An answer quoted as the reason of a fault is cut to this many characters.
constexpr size_t cQuotedAnswer = 500;

// The fields the question asks for, and those of each address.
constexpr const char* cVraagVelden[] = {"bsn-nummer",          "voornamen",       "voorletters",
                                        "voorvoegselGeslachtsnaam", "geslachtsnaam", "geboortedatum",
                                        "geboorteplaats",      "codeGeboorteland", "geslachtsaanduiding",
                                        "datumOverlijden",     "indicatieGeheim", "datumVertrekUitNederland"};
// These are written nil under each of the two address relations of the question's scope, and
// LeesPersoon reads the same names back from the chosen ADR.
constexpr const char* cAdresVelden[] = {"postcode",   "woonplaatsnaam", "straatnaam",
                                        "huisnummer", "huisletter",     "huisnummertoevoeging"};

// Lines joined by CR LF, each one ended by it.
class TBericht {
public:
    // Each line gets its own CR LF, so the Text() of several TBericht objects can simply be
    // concatenated into one message.
    void operator()(const std::string& Regel) { FText += Regel + "\r\n"; }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

// Declares the SOAP-ENV, xsd, StUF and xsi prefixes that later lines use; the last line closes the
// Envelope start tag, so the caller writes SOAP-ENV:Body next.
void Envelop(TBericht& Regel) {
    Regel("<?xml version=\"1.0\"?>");
    Regel(Format("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%s\"", korm_ns::SoapEnvelope));
    Regel(Format("                   xmlns:xsd=\"%s\"", korm_ns::XmlSchema));
    Regel(Format("                   xmlns:StUF=\"%s\"", korm_ns::StUF0204));
    Regel(Format("                   xmlns:xsi=\"%s\">", korm_ns::XmlSchemaInstance));
}

// Closes, in this order, the body, the message element named by Bericht, the SOAP body and the
// envelope; the caller must have opened exactly these after Envelop.
void EindeEnvelop(TBericht& Regel, const char* Bericht) {
    Regel("      </body>");
    Regel(Format("    </%s>", Bericht));
    Regel("  </SOAP-ENV:Body>");
    Regel("</SOAP-ENV:Envelope>");
}

// An entity field of the afnemerindicatie; an empty value is nil.
std::string StUFElement(const char* Naam, const std::string& Waarde) {
    // An empty value becomes a nil element with StUF:noValue, so a blank PERSOON column is sent as
    // having no value rather than as an empty string.
    if (Waarde.empty()) return Format("<%s xsi:nil=\"true\" StUF:noValue=\"geenWaarde\" />", Naam);
    return Format("<%s>%s</%s>", Naam, XmlEscape(Waarde), Naam);
}

// The text of the first descendant of Node with that local name; ''.
std::string Veld(const TXmlNode& Node, const char* Naam) {
    // A null node, such as an absent address, gives '' for each field, so callers need not test
    // for it first.
    if (!Node) return {};
    return XmlNodeText(Node.SelectSingleNode(Format(".//*[local-name()='%s']", Naam)));
}

// Dates of 0 or less give '', which StUFElement then sends as nil; other dates become eight
// digits.
std::string StUFDatum(TDateTime Datum) { return Datum > 0 ? FormatDateTime("yyyymmdd", Datum) : std::string(); }

// What the afnemerindicatie sends of a person, as PERSOON holds it.
struct TAfnemerPersoon {
    std::string Anummer, Voornaam, Tussenvoegsel, Achternaam, Geboortedatum, Geboorteplaats, Geboorteland,
        Geslacht, DatumVertrek, IndicatieGeheim, Plaats, Straatnaam, Straatnummer, Postcode, Straatletter;
};

// The person with that BSN; of several rows the one with the lowest
// PERSOONID. All empty when there is none.
TAfnemerPersoon LeesAfnemerPersoon(const std::string& SleutelKORM) {
    TAfnemerPersoon p;
    // The BSN goes through SQLQuote before it is put into the statement.
    auto q = MainDatabase->OpenQueryFmt("select * from persoon where sofinummer = '%s'", {SQLQuote(SleutelKORM)});
    bool gevonden = false;
    int laagste = 0;
    for (; !q->Eof(); q->Next()) {
        const int id = q->FieldByName("PERSOONID").AsInteger();
        // The first row is always taken; a later row replaces it only when its PERSOONID is
        // strictly lower, e.g. ids 7, 3, 5 leave the fields of row 3.
        if (gevonden && id >= laagste) continue;
        gevonden = true;
        laagste = id;
        auto tekst = [&q](const char* naam) { return q->FieldByName(naam).AsString(); };
        // The A-number is kept only where the installation's table has it.
        const TField* anummer = q->FindField("ANUMMER");
        p.Anummer = anummer ? anummer->AsString() : std::string();
        p.Voornaam = tekst("VOORNAAM");
        p.Tussenvoegsel = tekst("TUSSENVOEGSEL");
        p.Achternaam = tekst("ACHTERNAAM");
        p.Geboortedatum = StUFDatum(q->FieldByName("GEBOORTEDATUM").AsDateTime());
        p.Geboorteplaats = tekst("GEBOORTEPLAATS");
        p.Geboorteland = tekst("GEBOORTELAND");
        p.Geslacht = tekst("GESLACHT");
        p.DatumVertrek = StUFDatum(q->FieldByName("DATUMVERTREKUITNEDERLAND").AsDateTime());
        p.IndicatieGeheim = tekst("INDICATIEGEHEIM");
        p.Plaats = tekst("PLAATS");
        p.Straatnaam = tekst("STRAATNAAM");
        p.Straatnummer = tekst("STRAATNUMMER");
        p.Postcode = tekst("POSTCODE");
        p.Straatletter = tekst("STRAATLETTER");
    }
    // Without a row every field stays empty, so each element of the notice becomes nil and no code
    // lookup is made.
    if (!gevonden) return p;
    q.Close();
    // Names become the registry's codes; a place of birth abroad stays text.
    p.Geboorteland = modDataParent->CodeerLand(p.Geboorteland);
    // The place of birth is coded only when the coded country is 6030; with any other country it
    // keeps the stored text.
    if (p.Geboorteland == "6030") p.Geboorteplaats = modDataParent->CodeerPlaats(p.Geboorteplaats);
    p.Plaats = modDataParent->CodeerPlaats(p.Plaats);
    return p;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Each call draws from the sequence, so MaakStuurgegevens calls it once for every message it
// builds.
std::string StUFbgReferentienummer(int Gebied) {
    const std::string postcode = StrReplaceAll(modKormIniFile->InstellingByName("gemeentepostcode", Gebied), " ", "");
    return postcode + IntToStr(MainDatabase->GetAnyID("GEN_STUFBGID"));
}

TGbaClient::TGbaClient(int Gebied) : FGebied(Gebied) {}

// Settings end up as element text, so they are XML-escaped here; the server addresses are read
// elsewhere without escaping because they never go into a message.
std::string TGbaClient::Instelling(const std::string& Naam) const {
    return XmlEscape(modKormIniFile->InstellingByName(Naam, FGebied));
}

std::string TGbaClient::MaakStuurgegevens(const std::string& Berichtsoort, TGbaAction Actie,
                                          const std::string& IndicatorOvername) {
    // Only Lv01 counts as a question; any other kind, such as Lk01, gets the asynchronous
    // receiving application and a kennisgeving block instead of vraag.
    const bool vraag = Berichtsoort == "Lv01";
    TBericht regel;
    regel(Format("      <stuurgegevens xmlns=\"%s\">", korm_ns::StUF0204));
    regel("        <berichtsoort>" + Berichtsoort + "</berichtsoort>");
    regel("        <entiteittype>PRS</entiteittype>");
    regel("        <sectormodel>BG</sectormodel>");
    regel("        <versieStUF>0204</versieStUF>");
    regel("        <versieSectormodel>0204</versieSectormodel>");
    regel("        <zender>");
    regel("          <organisatie>" + Instelling("gba_zender_organisatie") + "</organisatie>");
    regel("          <applicatie>" + Instelling("gba_zender_applicatie") + "</applicatie>");
    regel("          <administratie>" + Instelling("gba_zender_administratie") + "</administratie>");
    regel("          <gebruiker>" + Instelling("gba_zender_gebruiker") + "</gebruiker>");
    regel("        </zender>");
    regel("        <ontvanger>");
    regel("          <organisatie>" + Instelling("gba_ontvanger_organisatie") + "</organisatie>");
    regel("          <applicatie>" +
          Instelling(vraag ? "gba_ontvanger_applicatie" : "gba_ontvanger_applicatie_asynchroon") + "</applicatie>");
    regel("          <administratie>" + Instelling("gba_ontvanger_administratie") + "</administratie>");
    regel("          <gebruiker>" + Instelling("gba_ontvanger_gebruiker") + "</gebruiker>");
    regel("        </ontvanger>");
    regel("        <referentienummer>" + XmlEscape(StUFbgReferentienummer(FGebied)) + "</referentienummer>");
    // Hundredths of a second: the milliseconds keep two digits.
    regel("        <tijdstipBericht>" + FormatDateTime("yyyymmddhhnnsszzz", Clock()).substr(0, 16) +
          "</tijdstipBericht>");
    if (vraag) {
        regel("        <vraag/>");
    } else {
        regel("        <kennisgeving>");
        // gbaRemove gives mutatiesoort V; gbaAdd and gbaNone both give T.
        regel(std::string("          <mutatiesoort>") + (Actie == gbaRemove ? "V" : "T") + "</mutatiesoort>");
        regel("          <indicatorOvername>" + IndicatorOvername + "</indicatorOvername>");
        regel("        </kennisgeving>");
    }
    regel("      </stuurgegevens>");
    return regel.Text();
}

std::string TGbaClient::MaakVraagBericht(const std::string& BSNummer) {
    TBericht regel;
    Envelop(regel);
    regel("  <SOAP-ENV:Body>");
    regel(Format("    <vraagBericht xmlns=\"%s\">", korm_ns::BG0204));
    // The stuurgegevens sit inside vraagBericht ahead of the body, so this header text is joined
    // before the body that is built next.
    std::string s = regel.Text() + MaakStuurgegevens("Lv01", gbaNone, "");
    TBericht body;
    body("      <body>");
    // The selection twice (from and to), then the scope with every field nil.
    for (int i = 0; i < 2; ++i) {
        body("        <PRS soortEntiteit=\"F\">");
        body("          <bsn-nummer>" + XmlEscape(BSNummer) + "</bsn-nummer>");
        body("        </PRS>");
    }
    body("        <PRS soortEntiteit=\"F\">");
    // Each requested field is sent nil, which asks the registry to fill it in its answer.
    for (const char* veld : cVraagVelden)
        body(Format("          <%s xsi:nil=\"true\" StUF:noValue=\"geenWaarde\"></%s>", veld, veld));
    // The correspondence relation is written first and the residence relation second, the same
    // order in which LeesPersoon prefers them.
    for (const char* relatie : {"PRSADRCOR", "PRSADRVBL"}) {
        body(Format("          <%s soortEntiteit=\"R\">", relatie));
        body("            <ADR soortEntiteit=\"F\">");
        for (const char* veld : cAdresVelden)
            body(Format("              <%s xsi:nil=\"true\" StUF:noValue=\"geenWaarde\"></%s>", veld, veld));
        body("            </ADR>");
        body(Format("          </%s>", relatie));
    }
    body("        </PRS>");
    EindeEnvelop(body, "vraagBericht");
    return s + body.Text();
}

void TGbaClient::GetPersoon(const std::string& BSNummer, std::string& Persoon, std::string& Error) {
    const std::string adres = modKormIniFile->InstellingByName("gba_server_adres_synchroon", FGebied);
    // The question goes to the synchronous address, and the raw answer is handed straight to
    // LeesPersoon, which sets both outputs.
    LeesPersoon(VerstuurBericht(adres, MaakVraagBericht(BSNummer)), Persoon, Error);
}

void TGbaClient::LeesPersoon(const std::string& Antwoord, std::string& Persoon, std::string& Error) {
    // Both outputs are reset first, so every early return leaves the empty record and, unless it
    // is set below, no error.
    Persoon = cGeenPersoon;
    Error.clear();
    TXmlDocument doc;
    doc.LoadXml(Antwoord);
    // Elements are matched by local name, so the answer's namespace prefixes do not matter; the
    // first PRS found anywhere in the answer is used.
    const TXmlNode prs = doc.SelectSingleNode("//*[local-name()='PRS']");
    if (!prs) {
        // A fault with a body counts as not found, as the registry has always answered.
        if (!doc.SelectSingleNode("//*[local-name()='body']")) Error = "Antwoord bevat geen body.";
        return;
    }
    TPersoonRecord p;
    p.SleutelVerzendend = prs.AttributeNS("sleutelVerzendend", korm_ns::StUF0204);
    p.Sofinummer = Veld(prs, "bsn-nummer");
    p.Voornamen = Veld(prs, "voornamen");
    p.Voorletters = Veld(prs, "voorletters");
    p.Tussenvoegsel = Veld(prs, "voorvoegselGeslachtsnaam");
    p.Geslachtsnaam = Veld(prs, "geslachtsnaam");
    p.Geboortedatum = DatumAlsDagnummer(Veld(prs, "geboortedatum"));
    p.Geboorteplaats = Veld(prs, "geboorteplaats");
    p.Geboorteland = Veld(prs, "codeGeboorteland");
    p.Geslacht = Veld(prs, "geslachtsaanduiding");
    p.DatumOverlijden = DatumAlsDagnummer(Veld(prs, "datumOverlijden"));
    p.IndicatieGeheim = Veld(prs, "indicatieGeheim");
    p.DatumVertrekUitNederland = DatumAlsDagnummer(Veld(prs, "datumVertrekUitNederland"));

    // The correspondence address, else the residence address.
    TXmlNode adr = prs.SelectSingleNode(".//*[local-name()='PRSADRCOR']//*[local-name()='ADR']");
    // A correspondence ADR marked xsi:nil counts as absent. If the residence ADR is missing too,
    // adr is null and every address field below becomes ''.
    if (!adr || adr.AttributeNS("nil", korm_ns::XmlSchemaInstance) == "true")
        adr = prs.SelectSingleNode(".//*[local-name()='PRSADRVBL']//*[local-name()='ADR']");
    p.Postcode = Veld(adr, "postcode");
    p.Woonplaatsnaam = Veld(adr, "woonplaatsnaam");
    p.Straatnaam = Veld(adr, "straatnaam");
    p.Huisnummer = Veld(adr, "huisnummer");
    const std::string letter = Veld(adr, "huisletter");
    const std::string toevoeging = Veld(adr, "huisnummertoevoeging");
    // A blank separates letter and addition only when both are present: 'A' and 'bis' give 'A
    // bis', 'A' and '' give 'A', and '' and '2' give '2'.
    p.Huisletter = letter.empty() || toevoeging.empty() ? letter + toevoeging : letter + " " + toevoeging;
    Persoon = PersoonXml(p);
}

void TGbaClient::SplitsHuisletter(const std::string& Straatletter, std::string& Huisletter,
                                  std::string& Huisnummertoevoeging, std::string& AanduidingBijHuisnummer) {
    Huisletter.clear();
    Huisnummertoevoeging.clear();
    AanduidingBijHuisnummer.clear();
    // The pattern needs a letter, a blank and at least one more character. 'A to' (size 4) passes,
    // while 'A ' (size 2) fails and falls through to the last branch as an addition.
    const bool letterEnSpatie = Straatletter.size() > 2 && IsAsciiLetter(Straatletter[0]) && Straatletter[1] == ' ';
    const std::string rest = letterEnSpatie ? Straatletter.substr(2) : std::string();
    if (letterEnSpatie && (rest == "by" || rest == "to")) {
        Huisletter = Straatletter.substr(0, 1);
        AanduidingBijHuisnummer = rest;
    } else if (letterEnSpatie) {
        Huisletter = Straatletter.substr(0, 1);
        Huisnummertoevoeging = rest;
    } else if (Straatletter.size() == 1 && IsAsciiLetter(Straatletter[0])) {
        // Only a lone ASCII letter is taken as the letter; text such as 'AB' or '12' goes whole
        // into the addition.
        Huisletter = Straatletter;
    } else {
        Huisnummertoevoeging = Straatletter;
    }
}

std::string TGbaClient::MaakKennisgevingsBericht(TGbaAction Actie, const std::string& Entiteit,
                                                 const std::string& IndicatorOvername) {
    TBericht regel;
    Envelop(regel);
    regel("  <SOAP-ENV:Body>");
    regel(Format("    <kennisgevingsBericht xmlns=\"%s\">", korm_ns::BG0204));
    // The entity is inserted as given, without escaping, so callers must escape its values and end
    // it with CR LF to keep the line layout.
    std::string s = regel.Text() + MaakStuurgegevens("Lk01", Actie, IndicatorOvername);
    TBericht body;
    body("      <body>");
    std::string tekst = body.Text() + Entiteit;
    TBericht einde;
    EindeEnvelop(einde, "kennisgevingsBericht");
    return s + tekst + einde.Text();
}

void TGbaClient::UpdatePersoonRegistratie(const std::string& SleutelKORM, const std::string& SleutelGBA,
                                          TGbaAction Actie, std::string& Error) {
    Error.clear();
    const std::string adres = modKormIniFile->InstellingByName("gba_server_adres_asynchroon", FGebied);
    // Only the two keys are sent, both escaped, on an empty PRS element; none of the person's data
    // is repeated.
    const std::string entiteit = "        <PRS StUF:sleutelVerzendend=\"" + XmlEscape(SleutelKORM) +
                                 "\" StUF:sleutelOntvangend=\"" + XmlEscape(SleutelGBA) + "\"/>\r\n";
    // This notice carries indicator I, while the afnemerindicatie carries V. Both go to the
    // asynchronous address and have their answers checked the same way.
    const std::string antwoord = VerstuurBericht(adres, MaakKennisgevingsBericht(Actie, entiteit, "I"));
    ControleerKennisgevingAntwoord(antwoord, Error);
}

std::string TGbaClient::MaakAfnemerindicatieBericht(const std::string& SleutelKORM) {
    // The person is read first; a BSN that is not in PERSOON still produces a message, with every
    // field nil.
    const TAfnemerPersoon p = LeesAfnemerPersoon(SleutelKORM);
    std::string huisletter, toevoeging, aanduiding;
    SplitsHuisletter(p.Straatletter, huisletter, toevoeging, aanduiding);
    // The value B selects the correspondence relation for the second address below; any other
    // value, including none, selects the residence relation.
    const std::string functieAdres = MainDatabase->GetTextFmt(
        "select functieadresgbav from stufbgpersoon where sleutelkorm = '%s'", {SQLQuote(SleutelKORM)});

    TBericht regel;
    regel("        <PRS soortEntiteit=\"F\" StUF:sleutelVerzendend=\"" + XmlEscape(SleutelKORM) +
          "\" StUF:verwerkingssoort=\"T\">");
    const std::pair<const char*, std::string> velden[] = {
        {"a-nummer", p.Anummer},
        {"bsn-nummer", SleutelKORM},
        {"voornamen", p.Voornaam},
        {"voorvoegselGeslachtsnaam", p.Tussenvoegsel},
        {"geslachtsnaam", p.Achternaam},
        {"geboortedatum", p.Geboortedatum},
        {"geboorteplaats", p.Geboorteplaats},
        {"codeGeboorteland", p.Geboorteland},
        {"geslachtsaanduiding", p.Geslacht},
        {"indicatieGeheim", p.IndicatieGeheim},
        {"codeGemeenteVanInschrijving", p.Plaats},
        {"datumVertrekUitNederland", p.DatumVertrek},
    };
    // Elements are written in the order of the array, and each empty value goes out as nil.
    for (const auto& [naam, waarde] : velden) regel("          " + StUFElement(naam, waarde));
    const std::pair<const char*, std::string> adres[] = {
        {"postcode", p.Postcode},         {"straatnaam", p.Straatnaam},
        {"huisnummer", p.Straatnummer},   {"huisletter", huisletter},
        {"huisnummertoevoeging", toevoeging}, {"aanduidingBijHuisnummer", aanduiding},
    };
    // The same address is sent twice: always as PRSADRINS, then under the relation chosen by
    // functieAdres.
    for (const char* relatie : {"PRSADRINS", functieAdres == "B" ? "PRSADRCOR" : "PRSADRVBL"}) {
        regel(Format("          <%s soortEntiteit=\"R\"  StUF:verwerkingssoort=\"T\">", relatie));
        regel("            <ADR soortEntiteit=\"F\" StUF:verwerkingssoort=\"T\">");
        for (const auto& [naam, waarde] : adres) regel("              " + StUFElement(naam, waarde));
        regel("            </ADR>");
        regel(Format("          </%s>", relatie));
    }
    regel("        </PRS>");
    // gbaAdd makes the mutatiesoort T, and indicatorOvername is V for this notice.
    return MaakKennisgevingsBericht(gbaAdd, regel.Text(), "V");
}

void TGbaClient::PlaatsAfnemerindicatieNavGbaV(const std::string& SleutelKORM, std::string& Error) {
    Error.clear();
    const std::string adres = modKormIniFile->InstellingByName("gba_server_adres_asynchroon", FGebied);
    const std::string antwoord = VerstuurBericht(adres, MaakAfnemerindicatieBericht(SleutelKORM));
    ControleerKennisgevingAntwoord(antwoord, Error);
}

std::string TGbaClient::VerstuurBericht(const std::string& Adres, const std::string& Bericht) {
    std::optional<std::string> stream;
    // The answer arrives in an optional; when nothing was set it becomes '' below.
    TQVSoapClient::SimplySendRequest(Adres, korm_ns::StUFRoot, Bericht, stream);
    std::string antwoord = stream.value_or(std::string());
    // A UTF-8 byte order mark is removed before the answer is logged and returned for parsing.
    StripUTF8BOM(antwoord);
    // Only the redacted form of the answer reaches the debug log.
    GlobalLog->AddLogText(ltDebug, "Received response:\r\n" + RedactSecrets(antwoord));
    return antwoord;
}

void TGbaClient::ControleerKennisgevingAntwoord(const std::string& Antwoord, std::string& Error) {
    // A refusal answered with HTTP 200 must not pass for a notice taken in:
    // the subscription would count as in step.
    TXmlDocument doc;
    // An answer that does not parse sets no error, and neither does one with no Fault and no
    // berichtsoort starting with Fo.
    if (!doc.LoadXml(Antwoord)) return;
    if (!doc.SelectSingleNode("//*[local-name()='Fault']") &&
        !doc.SelectSingleNode("//*[local-name()='berichtsoort' and starts-with(., 'Fo')]"))
        return;
    // The reason is the first non-empty of omschrijving and faultstring, else the answer itself
    // cut to cQuotedAnswer characters and redacted; a Fault holding only a faultstring therefore
    // quotes that string.
    std::string reden = GetNodeText(doc, "omschrijving");
    if (reden.empty()) reden = GetNodeText(doc, "faultstring");
    if (reden.empty()) reden = RedactSecrets(utf8::Truncate(Antwoord, cQuotedAnswer));
    Error = "StUF-BG foutbericht: " + reden;
}
