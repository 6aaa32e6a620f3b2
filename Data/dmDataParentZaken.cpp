// Process and case lookups.
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

int TmodDataParent::GetSubjectIDByZaakID(int ZaakID) {
    const int result = Db().GetIntegerFmt("select subjectnr from zaak where zaakid = %d", {ZaakID}, -1);
    LogDebugFmt("Result GetSubjectIDByZaakID(%d): %d", {ZaakID, result});
    return result;
}

bool TmodDataParent::SubjectHeeftProces(int SubjectID, int ProdukttypeNr, int& ProcesID) {
    LogDebugFmt("TmodDataParent.SubjectHeeftProces(SubjectID: %d; ProdukttypeNr: %d; out ProcesID)",
                {SubjectID, ProdukttypeNr});
    auto q = Db().OpenQueryFmt("select procesid from proces where subjectnr = %d and produkttypenr = %d",
                               {SubjectID, ProdukttypeNr});
    // No ORDER BY: the lowest process id, the same on every backend.
    ProcesID = MinFirstColumn(*q, -1);
    const bool result = ProcesID != -1;
    LogDebugFmt("TmodDataParent.SubjectHeeftProces(SubjectID: %d; ProdukttypeNr: %d; out ProcesID: %d): %s",
                {SubjectID, ProdukttypeNr, ProcesID, BoolToTrueFalse(result)});
    return result;
}
