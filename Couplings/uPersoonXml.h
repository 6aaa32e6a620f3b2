// The internal person record that the person-registry clients return and
// the request classes read.
//
// Contract of the text: one element "person", no namespace, no XML
// declaration, one line; its children are single text elements named
// exactly as below (case matters: "indicatieGeheim"), in the writer order of
// PersoonXml; "uitgbav" ("true"/"false") comes first; "anummer" and
// "functieadres" only in a record from GBA-V; values are escaped. Dates
// ("geboortedatum", "datumOverlijden", "datumvertrekuitnederland") are the
// whole day number in decimal ("29221" is 1 January 1980), "0" when the
// registry answered the group but the date is empty or incomplete, empty
// when the group was not answered (GBA-V); XmlNodeAsDate reads them back.
// Readers find the elements by local name. Not found: our writers give
// exactly "<person/>"; test with IsGeenPersoon, which takes any spelling.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* cGeenPersoon = "<person/>";

// The record's values as the registries give them; dates as the text of a
// whole day number ("29221"), "0" for an unknown date, '' when not answered.
struct TPersoonRecord {
    bool UitGbaV = false;
    std::string Anummer;  // GBA-V only
    std::string Geboortedatum;
    std::string IndicatieGeheim;
    std::string Geboorteland;
    std::string Geboorteplaats;
    std::string Geslachtsnaam;
    std::string Sofinummer;
    std::string Voornamen;
    std::string Voorletters;
    std::string Tussenvoegsel;
    std::string DatumVertrekUitNederland;
    std::string DatumOverlijden;
    std::string Huisnummer;
    std::string Huisletter;
    std::string Straatnaam;
    std::string Postcode;
    std::string Woonplaatsnaam;
    std::string FunctieAdres;  // GBA-V only
    std::string Geslacht;
    std::string SleutelVerzendend;
    std::string SleutelOntvangend;
};

// The record's XML text, elements in the order the clients write them;
// anummer and functieadres only for a record from GBA-V.
std::string PersoonXml(const TPersoonRecord& Persoon);

// True for a "person" element without child elements, however it is written
// ("<person/>", "<person />", "<person></person>"): the registry knows no
// such person.
bool IsGeenPersoon(std::string_view Text);
// True when Text is XML whose root element is "person" (a record, or a
// not-found as above).
bool IsPersoonRecord(std::string_view Text);

// The person key of a BSN: padded on the left with "0" to nine code points;
// longer texts stay as they are.
std::string SleutelVanBSN(std::string_view BSN);

// The person question (the broker's question and the person of a
// subscription notice): Sleutel as "sofinummer", the sender's and the
// receiver's key; every other element empty ("indicatiegeheim" here in lower
// case). Values escaped. A lookup passes (key, key, ''), a notice
// (SleutelKORM, SleutelKORM, SleutelGBA).
std::string MaakPersoonVerzoek(const std::string& Sleutel, const std::string& SleutelVerzendend,
                               const std::string& SleutelOntvangend);

// A registry date ("yyyymmdd") as the day-number text of the record: '' gives
// "0"; eight digits with month or day "00" (the registry's "unknown") give
// "0", logged. Other malformed dates raise as StUFDatumToDate does.
std::string DatumAlsDagnummer(std::string_view Datum);
