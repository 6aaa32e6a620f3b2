/*
 * Stores a parked request in the main database: one FOFOUTBERICHT row for the request, and one
 * FOFOUTREDEN row for each reason, tied to it by the new row's id. All of it runs inside a
 * savepoint of the caller's transaction. If any step throws, it rolls back to the savepoint, logs
 * the error with the statements already run, and returns false. The second overload parks a
 * request with a single reason.
 */
#include "uParkeerExternRequest.h"

#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {
constexpr int cMaxMelding = 1000;
const char* const cSavePoint = "PARKEER_EXTERN_REQUEST";
}

bool ParkeerExternRequest(const std::string& ExterneZaakSleutel, const std::string& SoapExternDocNr,
                          int FoBerichtNr, const TParkeerRedenen& Redenen, TDateTime Datum) {
    // Collects each statement after it has run, so the error log can list what the rollback may
    // have taken back.
    std::string Executed;
    // Rolling back is only tried once the savepoint exists; a throw from SavePoint itself leaves
    // nothing to roll back.
    bool SavePointSet = false;
    try {
        TKormDatabase& Db = *MainDatabase;
        // A failure takes back what this parking wrote, and only that: the
        // caller's earlier work in the transaction stays.
        Db.SavePoint(cSavePoint);
        SavePointSet = true;
        // This id becomes each reason's FOFOUTBERICHTNR.
        const int ID = Db.GetAnyID("GEN_FOFOUTBERICHTID");
        std::string Sql = Format(
            "INSERT INTO FOFOUTBERICHT (FOFOUTBERICHTID, EXTERNEZAAKSLEUTEL, SOAPEXTERNDOCNR, FOBERICHTNR, "
            "DATUM) VALUES (%d, '%s', '%s', %d, %s)",
            ID, SQLQuote(ExterneZaakSleutel), SQLQuote(SoapExternDocNr), FoBerichtNr,
            DateTimeToSQL(Db.DatabaseType(), Datum));
        Db.ExecuteSQLStatement(Sql);
        Executed += BoundedText(Sql) + "\r\n";
        for (const auto& Reden : Redenen) {
            GlobalLog->AddLogFmt(ltDebug, "Reden: %s", {Reden->Melding});
            const int RedenID = Db.GetAnyID("GEN_FOFOUTREDENID");
            Sql = Format(
                "INSERT INTO FOFOUTREDEN (FOFOUTREDENID, FOFOUTBERICHTNR, FOFOUTREDENCATNR, MELDING) VALUES "
                "(%d, %d, %d, '%s')",
                RedenID, ID, static_cast<int>(Reden->Categorie), SQLQuote(Reden->Melding, cMaxMelding));
            Db.ExecuteSQLStatement(Sql);
            Executed += BoundedText(Sql) + "\r\n";
        }
        return true;
    } catch (...) {
        const std::string Message = ExceptionMessage(std::current_exception());
        if (SavePointSet) {
            // A failing rollback is swallowed, so the first error is still logged and false is
            // still returned.
            try {
                MainDatabase->RollbackToSavePoint(cSavePoint);
            } catch (...) {
            }
        }
        GlobalLog->AddLogText(ltError, "Parkeren aanvraag mislukt. Foutmelding:\r\n" + Message + "\r\n");
        GlobalLog->AddLogText(ltError, "De volgende statements zijn misschien niet uitgevoerd:\r\n" + Executed);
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
