// Parking of a request that cannot be processed: one FOFOUTBERICHT row names
// the request, one FOFOUTREDEN row per reason says why. The rows go into the
// open transaction of the global database object; its next commit makes
// them permanent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

enum TParkeerCategorie { cPrkException = 0, cPrkInhoudelijk = 1 };

class TParkeerReden {
public:
    TParkeerReden(std::string AMelding, TParkeerCategorie ACategorie)
        : Melding(std::move(AMelding)), Categorie(ACategorie) {}
    std::string Melding;
    TParkeerCategorie Categorie;
};

using TParkeerRedenen = std::vector<std::unique_ptr<TParkeerReden>>;

// Writes one parking with every reason in list order. A failure takes back
// what the parking wrote (a savepoint; the caller's earlier work stays), is
// logged (three error lines) and answered with false, so the caller can keep
// the message for a later attempt instead of marking it done.
bool ParkeerExternRequest(const std::string& ExterneZaakSleutel, const std::string& SoapExternDocNr,
                          int FoBerichtNr, const TParkeerRedenen& Redenen, TDateTime Datum);
bool ParkeerExternRequest(const std::string& ExterneZaakSleutel, const std::string& SoapExternDocNr,
                          int FoBerichtNr, TParkeerCategorie Categorie, const std::string& Melding,
                          TDateTime Datum);
