/*
 * Keeps the list of required-document kinds from INSTBESCHDN and changes it for an administrator.
 * Each change checks IsAdmin, asks for values through VraagBescheid, opens one savepoint before
 * its first write, writes, and then reloads the list. cmdOKClick releases that savepoint, so the
 * changes stay in the caller's transaction. cmdCancelClick rolls back to it and undoes every write
 * made since the first one.
 */
#include "uBeheerBescheidenLogic.h"

#include "QVIntlist.h"
#include "SysUtils.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uSavePointGuard.h"

namespace {

}  // namespace

TBeheerBescheidenLogic::TBeheerBescheidenLogic() = default;
TBeheerBescheidenLogic::~TBeheerBescheidenLogic() = default;

void TBeheerBescheidenLogic::FormShow() { LaadBescheiden(); }

// Each load clears the selection, so after any change only Toevoegen stays enabled until the user
// picks a row again.
void TBeheerBescheidenLogic::LaadBescheiden() {
    FItems.clear();
    ItemIndex = -1;
    auto q = MainDb().OpenQuery("SELECT INSTBESCHDNID, BESCHRIJVING, TOELICHTING FROM INSTBESCHDN ORDER BY BESCHRIJVING");
    for (; !q->Eof(); q->Next())
        FItems.emplace_back(q->FieldByName("INSTBESCHDNID").AsInteger(), q->FieldByName("BESCHRIJVING").AsString(),
                            q->FieldByName("TOELICHTING").AsString());
}

// Example: an admin with 3 items and ItemIndex 1 gets {true, true, true}; with ItemIndex -1 only
// Toevoegen is enabled; a non-admin gets all false.
TBeheerBescheidenButtons TBeheerBescheidenLogic::UpdateButtons() const {
    const bool Selected = ItemIndex >= 0 && ItemIndex < static_cast<int>(FItems.size());
    return {IsAdmin, IsAdmin && Selected, IsAdmin && Selected};
}

void TBeheerBescheidenLogic::MagWijzigen() const {
    if (!IsAdmin) throw Exception("Alleen een beheerder mag bescheiden wijzigen.");
}

// Later changes reuse the open savepoint, so a Cancel undoes every change of this showing, not
// only the last one.
void TBeheerBescheidenLogic::BeginWijziging() {
    if (!FSavePoint) FSavePoint = std::make_unique<TSavePointGuard>(MainDb());
}

// Line is passed to the assertion to identify the caller; a failed check stops Aanpassen or
// Verwijderen before anything is written.
const TBescheid& TBeheerBescheidenLogic::Geselecteerd(int Line) const {
    KormAssertAt(ItemIndex >= 0 && ItemIndex < static_cast<int>(FItems.size()), "geen bescheiden geselecteerd",
                 "uBeheerBescheiden", Line);
    return FItems[static_cast<size_t>(ItemIndex)];
}

void TBeheerBescheidenLogic::cmdToevoegenClick() {
    MagWijzigen();
    // -1 marks a kind that is not stored yet. The ID is drawn only after the dialog is confirmed,
    // so a cancelled dialog uses no ID.
    TBescheid Bescheid(-1, "", "");
    if (!VraagBescheid(Bescheid)) return;
    BeginWijziging();
    const int ID = MainDb().GetAnyID("GEN_INSTBESCHDNID");
    MainDb().ExecuteSQLStatementFmt(
        "INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING, TOELICHTING) VALUES (%d, '%s', '%s')",
        {ID, SQLQuote(Bescheid.Beschrijving, TBescheid::MaxBeschrijving),
         SQLQuote(Bescheid.Toelichting, TBescheid::MaxToelichting)});
    // Links the new kind to every business type in every area with VEREIST 0; for example, 4 types
    // and 2 areas give 8 rows.
    TIntegerList Typen, Gebieden;
    MainDb().GetIntegerList("select INSTBEDRIJFTYPEID from INSTBEDRIJFTYPE", Typen);
    KormAssert(modKormIniFile != nullptr, "modKormIniFile bestaat niet.");
    modKormIniFile->GetGebieden(Gebieden);
    for (int Type : Typen)
        for (int Gebied : Gebieden)
            MainDb().ExecuteSQLStatementFmt(
                "INSERT INTO BESCHBEDRIJFTYPE( INSTBEDRIJFTYPENR, INSTBESCHDNNR, VEREIST, GEBIEDNR) VALUES (%d, %d, %d, %d)",
                {Type, ID, 0, Gebied});
    LaadBescheiden();
}

void TBeheerBescheidenLogic::cmdAanpassenClick() {
    MagWijzigen();
    // A copy, so the list keeps its values when the dialog is cancelled.
    TBescheid Bescheid = Geselecteerd(60);
    if (!VraagBescheid(Bescheid)) return;
    BeginWijziging();
    MainDb().ExecuteSQLStatementFmt("UPDATE INSTBESCHDN SET BESCHRIJVING = '%s', TOELICHTING = '%s' WHERE INSTBESCHDNID = %d",
                                {SQLQuote(Bescheid.Beschrijving, TBescheid::MaxBeschrijving),
                                 SQLQuote(Bescheid.Toelichting, TBescheid::MaxToelichting), Bescheid.BescheidID});
    LaadBescheiden();
}

void TBeheerBescheidenLogic::cmdVerwijderenClick() {
    MagWijzigen();
    const TBescheid Bescheid = Geselecteerd(126);
    if (DataMessage(mtConfirmation, Format("Weet u zeker dat u '%s' wilt verwijderen?", Bescheid.Beschrijving),
                    mbYesNo, mrNo) != mrYes)
        return;
    BeginWijziging();
    // The rows in BESCHBEDRIJFTYPE and BESCHDN that point to the kind are deleted before the kind
    // itself.
    MainDb().ExecuteSQLStatementFmt("delete from BESCHBEDRIJFTYPE where INSTBESCHDNNR = %d", {Bescheid.BescheidID});
    MainDb().ExecuteSQLStatementFmt("delete from BESCHDN where INSTBESCHDNNR = %d", {Bescheid.BescheidID});
    MainDb().ExecuteSQLStatementFmt("delete from INSTBESCHDN where INSTBESCHDNID = %d", {Bescheid.BescheidID});
    LaadBescheiden();
}

void TBeheerBescheidenLogic::cmdOKClick() {
    if (FSavePoint) FSavePoint->Release();
    FSavePoint.reset();
}

void TBeheerBescheidenLogic::cmdCancelClick() {
    // FSavePoint is emptied before Rollback, so it is empty even if Rollback throws; the moved
    // guard ends with this method.
    auto SavePoint = std::move(FSavePoint);
    if (SavePoint) SavePoint->Rollback();
}
