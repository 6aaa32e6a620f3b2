// The person registry's own StUF-BG 02.04 services, used when the area's
// supplier (gba_leverancier_brs) is "Centric": one person by BSN (Lv01 to
// the synchronous service, the La01 answer turned into the internal person
// record) and subscription notices (Lk01 to the asynchronous service).
// Messages are built as text, values escaped, and sent with the StUF root as
// SOAP action.
//
// Per-area settings: gba_server_adres_synchroon, gba_server_adres_asynchroon,
// gba_zender_organisatie/_applicatie/_administratie/_gebruiker,
// gba_ontvanger_organisatie/_applicatie/_administratie/_gebruiker,
// gba_ontvanger_applicatie_asynchroon (the receiving application of a
// notice) and gemeentepostcode (the reference numbers).
#pragma once

#include <functional>
#include <string>

#include "SysUtils.h"

enum TGbaAction { gbaNone, gbaAdd, gbaRemove };

// The reference number of a registry message: setting gemeentepostcode
// without blanks, then the next value of sequence GEN_STUFBGID ("1234AB42").
std::string StUFbgReferentienummer(int Gebied);

class TGbaClient {
public:
    explicit TGbaClient(int Gebied);

    // "Now" of tijdstipBericht; tests set it.
    std::function<TDateTime()> Clock = [] { return ::Now(); };

    // Asks for one person. Persoon is the record, or "<person/>" when the
    // answer holds no PRS; Error is '' or, when the answer has neither a PRS
    // nor a body, "Antwoord bevat geen body.". Transport failures raise.
    void GetPersoon(const std::string& BSNummer, std::string& Persoon, std::string& Error);
    // Tells the registry to follow a person taken from GBA-V, with the data
    // the PERSOON table holds for the key.
    void PlaatsAfnemerindicatieNavGbaV(const std::string& SleutelKORM, std::string& Error);
    // Adds (gbaAdd, also gbaNone) or removes (gbaRemove) the subscription on
    // the person known by the two keys.
    // Both notices set Error to "StUF-BG foutbericht: <reason>" when the
    // registry answers with a SOAP fault or a StUF Fo message, else ''.
    // Transport failures (also an HTTP error status) raise.
    void UpdatePersoonRegistratie(const std::string& SleutelKORM, const std::string& SleutelGBA, TGbaAction Actie,
                                  std::string& Error);

    // The question for a BSN, as it is sent.
    std::string MaakVraagBericht(const std::string& BSNummer);
    // An La01 answer to the person record (see GetPersoon).
    static void LeesPersoon(const std::string& Antwoord, std::string& Persoon, std::string& Error);
    // A stored house letter in the registry's three parts: "A to" gives
    // letter "A" and aanduiding "to" (likewise "by"); "A bis" letter "A" and
    // addition "bis"; a single letter is the letter; any other text the
    // addition.
    static void SplitsHuisletter(const std::string& Straatletter, std::string& Huisletter,
                                 std::string& Huisnummertoevoeging, std::string& AanduidingBijHuisnummer);

private:
    std::string Instelling(const std::string& Naam) const;
    std::string MaakStuurgegevens(const std::string& Berichtsoort, TGbaAction Actie,
                                  const std::string& IndicatorOvername);
    std::string MaakKennisgevingsBericht(TGbaAction Actie, const std::string& Entiteit,
                                         const std::string& IndicatorOvername);
    std::string MaakAfnemerindicatieBericht(const std::string& SleutelKORM);
    std::string VerstuurBericht(const std::string& Adres, const std::string& Bericht);
    static void ControleerKennisgevingAntwoord(const std::string& Antwoord, std::string& Error);

    int FGebied;
};
