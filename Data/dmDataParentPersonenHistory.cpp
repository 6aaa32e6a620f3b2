// Unlinking persons from a subject, their roles kept as role history.
#include "QVIntlist.h"
#include "dmDataParent.h"
#include "dmHistory.h"
#include "uKormDatabase.h"

void TmodDataParent::HidePersoon(int PersoonID, int SubjectID, bool SaveToHistory) {
    // The roles are saved to history before the delete below, because afterwards there would be
    // nothing left to save.
    if (SaveToHistory) {
        KormAssert(modHistory != nullptr, "modHistory bestaat niet.");
        modHistory->SaveToHistoryPersoon(SubjectID, -1, PersoonID);
    }
    Db().ExecuteSQLStatementFmt("DELETE FROM ROLPERSOON WHERE PERSOONNR = %d AND SUBJECTNR = %d", {PersoonID, SubjectID});
}

void TmodDataParent::HidePersonen(int SubjectID) {
    TIntegerList personen;
    Db().GetIntegerListFmt("select distinct(persoonnr) from rolpersoon where subjectnr = %d", {SubjectID}, personen);
    // Each distinct person is saved to history and then unlinked from the subject, so all its role
    // rows go.
    for (const int persoonID : personen) HidePersoon(persoonID, SubjectID, true);
}
