#include "uPersoonXml.h"

#include <cmath>

#include "Utf8.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uLog.h"
#include "uStUFbgLib.h"
#include "uXmlDom.h"

namespace {

void Element(std::string& Out, const char* Name, const std::string& Value) {
    if (Value.empty()) {
        Out += Format("<%s/>", Name);
        return;
    }
    Out += Format("<%s>", Name);
    Out += XmlEscape(Value);
    Out += Format("</%s>", Name);
}

}  // namespace

std::string PersoonXml(const TPersoonRecord& P) {
    std::string s = "<person>";
    Element(s, "uitgbav", BoolToTrueFalse(P.UitGbaV));
    if (P.UitGbaV) Element(s, "anummer", P.Anummer);
    Element(s, "geboortedatum", P.Geboortedatum);
    Element(s, "indicatieGeheim", P.IndicatieGeheim);
    Element(s, "geboorteland", P.Geboorteland);
    Element(s, "geboorteplaats", P.Geboorteplaats);
    Element(s, "geslachtsnaam", P.Geslachtsnaam);
    Element(s, "sofinummer", P.Sofinummer);
    Element(s, "voornamen", P.Voornamen);
    Element(s, "voorletters", P.Voorletters);
    Element(s, "tussenvoegsel", P.Tussenvoegsel);
    Element(s, "datumvertrekuitnederland", P.DatumVertrekUitNederland);
    Element(s, "datumOverlijden", P.DatumOverlijden);
    Element(s, "huisnummer", P.Huisnummer);
    Element(s, "huisletter", P.Huisletter);
    Element(s, "straatnaam", P.Straatnaam);
    Element(s, "postcode", P.Postcode);
    Element(s, "woonplaatsnaam", P.Woonplaatsnaam);
    if (P.UitGbaV) Element(s, "functieadres", P.FunctieAdres);
    Element(s, "geslacht", P.Geslacht);
    Element(s, "sleutelVerzendend", P.SleutelVerzendend);
    Element(s, "sleutelOntvangend", P.SleutelOntvangend);
    s += "</person>";
    return s;
}

std::string DatumAlsDagnummer(std::string_view Datum) {
    if (Datum.size() == 8 && IsDigitsStr(Datum) && (Datum.substr(4, 2) == "00" || Datum.substr(6, 2) == "00")) {
        GlobalLog->AddLogFmt(ltStandard, "Onvolledige datum %s wordt als onbekend (0) overgenomen.", {Datum});
        return "0";
    }
    return IntToStr(static_cast<int64_t>(std::floor(StUFDatumToDate(Datum))));
}

namespace {

// The root element of Text when it is XML rooted in "person"; null otherwise.
TXmlNode PersoonRoot(TXmlDocument& Doc, std::string_view Text) {
    if (!Doc.LoadXml(Text)) return {};
    const TXmlNode root = Doc.DocumentElement();
    return root && root.LocalName() == "person" ? root : TXmlNode();
}

}  // namespace

bool IsPersoonRecord(std::string_view Text) {
    TXmlDocument doc;
    return static_cast<bool>(PersoonRoot(doc, Text));
}

bool IsGeenPersoon(std::string_view Text) {
    TXmlDocument doc;
    const TXmlNode root = PersoonRoot(doc, Text);
    return root && root.ChildElements().empty();
}

std::string SleutelVanBSN(std::string_view BSN) {
    const size_t length = utf8::Length(BSN);
    return length < 9 ? std::string(9 - length, '0') + std::string(BSN) : std::string(BSN);
}

std::string MaakPersoonVerzoek(const std::string& Sleutel, const std::string& SleutelVerzendend,
                               const std::string& SleutelOntvangend) {
    return "<person><geboortedatum></geboortedatum><geboorteland></geboorteland><geboorteplaats></geboorteplaats>"
           "<geslacht></geslacht><geslachtsnaam></geslachtsnaam><sofinummer>" +
           XmlEscape(Sleutel) +
           "</sofinummer><telefoonnummer></telefoonnummer><voornamen></voornamen><tussenvoegsel></tussenvoegsel>"
           "<huisletter></huisletter><huisnummer></huisnummer><straatnaam></straatnaam><postcode></postcode>"
           "<woonplaatsnaam></woonplaatsnaam><indicatiegeheim></indicatiegeheim>"
           "<datumvertrekuitnederland></datumvertrekuitnederland><sleutelVerzendend>" +
           XmlEscape(SleutelVerzendend) + "</sleutelVerzendend><sleutelOntvangend>" + XmlEscape(SleutelOntvangend) +
           "</sleutelOntvangend></person>";
}
