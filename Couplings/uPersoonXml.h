// The internal person record that the person-registry clients return and
// the request classes read: one element "person" of single text elements,
// one line, no declaration, values escaped. "<person/>" means: not known.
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

// A registry date ("yyyymmdd") as the day-number text of the record: '' gives
// "0"; eight digits with month or day "00" (the registry's "unknown") give
// "0", logged. Other malformed dates raise as StUFDatumToDate does.
std::string DatumAlsDagnummer(std::string_view Datum);
