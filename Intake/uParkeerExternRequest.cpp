#include "uParkeerExternRequest.h"

#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {
constexpr int cMaxMelding = 1000;
}

bool ParkeerExternRequest(const std::string& ExterneZaakSleutel, const std::string& SoapExternDocNr,
                          int FoBerichtNr, const TParkeerRedenen& Redenen, TDateTime Datum) {
    std::string Executed;
    try {
        TKormDatabase& Db = *MainDatabase;
        const int ID = Db.GetAnyID("GEN_FOFOUTBERICHTID");
        std::string Sql = Format(
            "INSERT INTO FOFOUTBERICHT (FOFOUTBERICHTID, EXTERNEZAAKSLEUTEL, SOAPEXTERNDOCNR, FOBERICHTNR, "
            "DATUM) VALUES (%d, '%s', '%s', %d, %s)",
            ID, SQLQuote(ExterneZaakSleutel), SQLQuote(SoapExternDocNr), FoBerichtNr,
            DateTimeToSQL(Db.DatabaseType(), Datum));
        Db.ExecuteSQLStatement(Sql);
        Executed += Sql + "\r\n";
        for (const auto& Reden : Redenen) {
            GlobalLog->AddLogFmt(ltDebug, "Reden: %s", {Reden->Melding});
            const int RedenID = Db.GetAnyID("GEN_FOFOUTREDENID");
            Sql = Format(
                "INSERT INTO FOFOUTREDEN (FOFOUTREDENID, FOFOUTBERICHTNR, FOFOUTREDENCATNR, MELDING) VALUES "
                "(%d, %d, %d, '%s')",
                RedenID, ID, static_cast<int>(Reden->Categorie), SQLQuote(Reden->Melding, cMaxMelding));
            Db.ExecuteSQLStatement(Sql);
            Executed += Sql + "\r\n";
        }
        return true;
    } catch (const std::exception& E) {
        GlobalLog->AddLog(ltError, "Parkeren aanvraag mislukt. Foutmelding:\r\n" + ExceptionMessage(E) + "\r\n");
        GlobalLog->AddLog(ltError, "De volgende statements zijn misschien niet uitgevoerd:\r\n" + Executed);
        GlobalLog->AddLog(ltError, "Einde foutmelding.");
        return false;
    }
}

bool ParkeerExternRequest(const std::string& ExterneZaakSleutel, const std::string& SoapExternDocNr,
                          int FoBerichtNr, TParkeerCategorie Categorie, const std::string& Melding,
                          TDateTime Datum) {
    TParkeerRedenen Redenen;
    Redenen.push_back(std::make_unique<TParkeerReden>(Melding, Categorie));
    return ParkeerExternRequest(ExterneZaakSleutel, SoapExternDocNr, FoBerichtNr, Redenen, Datum);
}
