/*
 * Asks the GBA-V service for one person by BSN and turns the answer into the internal person
 * record. The constructor reads the area's supplier, address, namespace and SOAP action once.
 * MaakVraag builds the request text and adds a supplier header when the supplier is Centric.
 * GetPersoon sends the request; LeesAntwoord then checks the resultaat block with
 * ControleerResultaat and only after that maps categories 1, 6, 7 and 8, through TCategorie, in
 * MaakPersoon.
 */
#include "uGbaVClient.h"

#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uPersoonXml.h"
#include "uQVSoapClient.h"

namespace {

// The GBA items the question asks for: category digits without the leading
// zero, then the four element digits.
constexpr const char* cMasker[] = {"10110", "10120", "10210", "10230", "10240", "10310", "10320",
                                   "10330", "10410", "60810", "77010", "80910", "81010", "81110",
                                   "81120", "81130", "81140", "81150", "81160", "81320"};

std::string Setting(const std::string& Name, int Gebied) { return modKormIniFile->InstellingByName(Name, Gebied); }

// The values of one category of the answer; empty when it is absent.
class TCategorie {
public:
    // Keeps the elementen sibling of the categorienummer equal to Nummer as a document of its own;
    // when nothing matches, FDoc stays null and every later lookup returns ''.
    TCategorie(const TXmlDocument& Doc, int Nummer)
        : FDoc(GetNodeAsDocQry(
              Doc, Format("//*[local-name()=\"categorienummer\" and text()=\"%d\"]/following-sibling::*"
                          "[local-name()=\"elementen\"]",
                          Nummer))) {}
    bool Aanwezig() const { return FDoc != nullptr; }
    // Default applies only inside a present category; an absent category gives '' even with a
    // default. FunctieAdres is therefore '' without category 8, but 'W' when category 8 lacks
    // element 1010.
    std::string Waarde(int Element, const std::string& Default = {}) const {
        if (!FDoc) return {};
        // The search runs over the kept sub-document only, so the same element number in another
        // category is not matched.
        const std::string value = GetNodeTextQry(
            *FDoc, Format("//*[local-name()=\"nummer\" and text()=\"%d\"]/following-sibling::*"
                          "[local-name()=\"waarde\"]",
                          Element));
        return value.empty() ? Default : value;
    }
    std::string Datum(int Element) const { return FDoc ? DatumAlsDagnummer(Waarde(Element)) : std::string(); }

private:
    TXmlDocumentPtr FDoc;
};

}  // namespace

TGbaVClient::TGbaVClient(int Gebied)
    : FGebied(Gebied),
      FIsCentric(Setting("gba_leverancier_brs", Gebied) == "Centric"),
      FServerAddress(Setting("gba_server_adres_gba-v", Gebied)),
      FNamespace(Setting("gba_gba-v_namespace", Gebied)),
      // The action other suppliers expect is theirs to say; left empty, the
      // transport refuses the send.
      FSoapAction(FIsCentric ? "Vraag" : Setting("gba_gba-v_soapactie", Gebied)) {
    // A blank namespace setting falls back to cLrdPlus11Namespace.
    if (FNamespace.empty()) FNamespace = cLrdPlus11Namespace;
}

std::string TGbaVClient::MaakCentricHeader() const {
    std::string s;
    s += "  <soap:Header>\r\n";
    s += "    <Header xmlns=\"urn:Centric/PIV/GBAV/GeneriekBevragingsComponent/v1.0\">\r\n";
    s += "      <Gebruiker>" + XmlEscape(Setting("gba_gba-v_gebruiker", FGebied)) + "</Gebruiker>\r\n";
    s += "      <Afdeling>" + XmlEscape(Setting("gba_gba-v_afdeling", FGebied)) + "</Afdeling>\r\n";
    s += "      <AfnemerscodeGBA>" + XmlEscape(Setting("gba_gba-v_afnemerscode", FGebied)) + "</AfnemerscodeGBA>\r\n";
    s += "      <Applicatie>" + XmlEscape(Setting("gba_gba-v_applicatie", FGebied)) + "</Applicatie>\r\n";
    s += "    </Header>\r\n";
    s += "  </soap:Header>\r\n";
    return s;
}

std::string TGbaVClient::MaakVraag(const std::string& BSNummer) const {
    std::string s;
    auto line = [&s](const std::string& text) { s += text + "\r\n"; };
    line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    line(Format("<soap:Envelope xmlns:xsi=\"%s\"", korm_ns::XmlSchemaInstance));
    line(Format("               xmlns:xsd=\"%s\"", korm_ns::XmlSchema));
    line(Format("               xmlns:soap=\"%s\">", korm_ns::SoapEnvelope));
    // The header block is one entry ending in its own line break, so an
    // empty line follows it.
    if (FIsCentric) line(MaakCentricHeader());
    line("  <soap:Body>");
    line(Format("    <vraag xmlns=\"%s\">", XmlEscape(FNamespace)));
    line("      <in0>");
    line("        <indicatieAdresvraag>0</indicatieAdresvraag>");
    line("        <indicatieZoekenInHistorie>0</indicatieZoekenInHistorie>");
    line("        <masker>");
    // All twenty mask items are listed, e.g. '10120' for category 1, element 0120, which
    // MaakPersoon reads back as Waarde(120).
    for (const char* item : cMasker) line(Format("          <item>%s</item>", item));
    line("        </masker>");
    line("        <parameters>");
    line("          <item>");
    // The BSN is searched under item 10120, the same item that is read back as Sofinummer.
    line("            <rubrieknummer>10120</rubrieknummer>");
    line("            <zoekwaarde>" + XmlEscape(BSNummer) + "</zoekwaarde>");
    line("          </item>");
    line("        </parameters>");
    line("      </in0>");
    line("    </vraag>");
    line("  </soap:Body>");
    line("</soap:Envelope>");
    return s;
}

bool TGbaVClient::GetPersoon(const std::string& BSNummer, std::string& Persoon, std::string& Error) {
    Persoon.clear();
    Error.clear();
    // Both outputs are cleared above; the result is true only when LeesAntwoord set no error.
    const std::string antwoord = TQVSoapClient::SimplySendRequest(FServerAddress, FSoapAction, MaakVraag(BSNummer));
    LeesAntwoord(antwoord, Persoon, Error);
    return Error.empty();
}

void TGbaVClient::LeesAntwoord(const std::string& Antwoord, std::string& Persoon, std::string& Error) const {
    Persoon = cGeenPersoon;
    TXmlDocument doc;
    doc.LoadXml(Antwoord);
    // Persoon stays the empty record whenever the result check fails, and Error then says why.
    if (ControleerResultaat(doc, Error)) Persoon = MaakPersoon(doc);
}

bool TGbaVClient::ControleerResultaat(const TXmlDocument& Doc, std::string& Error) const {
    if (!Doc.SelectSingleNode("//*[local-name()='resultaat']")) {
        Error = "Antwoord van GBA-V bevat geen node \"resultaat\".";
        return false;
    }
    // Any code other than 0 is an error, whatever letter or description comes with it.
    const int code = StrToIntOrMinusOne(Trim(GetNodeText(Doc, "resultaat", "code")));
    const std::string omschrijving = GetNodeText(Doc, "resultaat", "omschrijving");
    if (code != 0) {
        Error = Format("GBA-V retourneert fout. Code: %d; letter: %s; omschrijving ", code,
                       GetNodeText(Doc, "resultaat", "letter")) +
                "\"" + omschrijving + "\"";
        return false;
    }
    // "Aantal: " digits "." checked by hand: the peer decides the length.
    const std::string_view kop = "Aantal: ";
    const std::string_view tekst = omschrijving;
    // 'Aantal: 1.' (10 characters) leaves getal '1', taken from position 8 with length 10 - 8 - 1
    // = 1. Text without the prefix or the final dot leaves getal empty.
    const std::string_view getal = tekst.size() > kop.size() && tekst.starts_with(kop) && tekst.ends_with('.')
                                       ? tekst.substr(kop.size(), tekst.size() - kop.size() - 1)
                                       : std::string_view();
    if (!IsDigitsStr(getal)) {
        Error = "Omschrijving heeft onverwachte inhoud: \"" + omschrijving + "\"";
        return false;
    }
    const int n = StrToIntOrMinusOne(getal);
    // Exactly one person is accepted; answers such as 'Aantal: 0.' or 'Aantal: 2.' report the
    // count instead.
    if (n != 1) {
        Error = Format("Aantal personen uit GBA-V ongelijk aan 1: %d", n);
        return false;
    }
    return true;
}

std::string TGbaVClient::MaakPersoon(const TXmlDocument& Doc) const {
    // Category 1 supplies the person's own data, 6 the date of death, 7 the secrecy indication and
    // 8 the address.
    const TCategorie persoon(Doc, 1), overlijden(Doc, 6), inschrijving(Doc, 7), verblijf(Doc, 8);
    TPersoonRecord p;
    p.UitGbaV = true;
    p.Anummer = persoon.Waarde(110);
    p.Sofinummer = persoon.Waarde(120);
    p.Voornamen = persoon.Waarde(210);
    p.Tussenvoegsel = persoon.Waarde(230);
    p.Geslachtsnaam = persoon.Waarde(240);
    p.Geboortedatum = persoon.Datum(310);
    p.Geboorteplaats = persoon.Waarde(320);
    p.Geboorteland = persoon.Waarde(330);
    p.Geslacht = persoon.Waarde(410);
    p.DatumOverlijden = overlijden.Datum(810);
    p.IndicatieGeheim = inschrijving.Waarde(7010);
    p.FunctieAdres = verblijf.Waarde(1010, "W");
    p.Straatnaam = verblijf.Waarde(1110);
    p.Huisnummer = verblijf.Waarde(1120);
    std::string toevoeging = verblijf.Waarde(1140);
    // The addition is element 1140, or element 1150 when 1140 is empty.
    if (toevoeging.empty()) toevoeging = verblijf.Waarde(1150);
    // Trim removes the blank when one part is empty: letter 'A' with no addition gives 'A', and no
    // letter with 'bis' gives 'bis'.
    p.Huisletter = Trim(verblijf.Waarde(1130) + " " + toevoeging);
    p.Postcode = verblijf.Waarde(1160);
    p.Woonplaatsnaam = verblijf.Waarde(910);
    p.DatumVertrekUitNederland = verblijf.Datum(1320);
    return PersoonXml(p);
}
