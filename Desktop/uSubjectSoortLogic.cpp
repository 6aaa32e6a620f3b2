/*
 * Keeps a working list of subject kinds and writes it to the database only at OK. FormShow must
 * run first: it clears the selection, the removed kinds and the items, then loads the kinds from
 * modDataParent. Adding, renaming and removing change only FItems and FDeletedList. cmdOKClick
 * gives new kinds ids, lets the user move the subjects of each removed kind to a remaining kind,
 * and then inserts or renames every remaining kind. pnlControlDblClick is a separate clean-up that
 * merges kinds with one description directly in the database.
 */
#include "uSubjectSoortLogic.h"

#include "SysUtils.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "uDataList.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"

namespace {

// The length passed to SQLQuote for descriptions written by cmdOKClick; the clean-up calls
// SQLQuote without it.
constexpr int cMaxBeschrijving = 40;

}  // namespace

void TSubjectSoortLogic::FormShow() {
    SelectedSubjectSoort.clear();
    FDeletedList.clear();
    FItems.clear();
    ItemIndex = -1;
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    TDataList List;
    modDataParent->GetSubjectSoortList(List);
    for (int I = 0; I < List.Count(); ++I) FItems.push_back({List.Strings(I), List.IDs(I)});
}

void TSubjectSoortLogic::FormClose() { FDeletedList.clear(); }

bool TSubjectSoortLogic::MagBewerken() const {
    KormAssert(modKormIniFile != nullptr, "modKormIniFile bestaat niet.");
    // Only the exact text "nee" opens editing to every user; with any other value only an
    // administrator may edit.
    return modKormIniFile->InstellingByName("alleen_beh_subjectsoort_adm", 1) == "nee" || IsAdmin;
}

TSubjectSoortButtons TSubjectSoortLogic::UpdateButtons() const {
    const bool Mag = MagBewerken();
    // Adding needs only the right to edit; renaming and removing also need a selected item within
    // FItems.
    return {Mag, Mag && Geselecteerd(), Mag && Geselecteerd()};
}

void TSubjectSoortLogic::CheckNieuweNaam(const std::string& Text, int Except) const {
    // AnsiSameText ignores case, so "Bedrijf" clashes with "bedrijf". Except skips the item being
    // renamed, so it may keep its own name; -1 checks every item.
    for (int I = 0; I < static_cast<int>(FItems.size()); ++I)
        if (I != Except && AnsiSameText(FItems[static_cast<size_t>(I)].Beschrijving, Text))
            throw Exception("Sorry, deze naam bestaat al");
}

void TSubjectSoortLogic::cmdToevoegenClick() {
    std::string Soort;
    if (!InputQuery("Nieuwe soort", "Soort", Soort)) return;
    CheckNieuweNaam(Soort, -1);
    // The duplicate check runs first, so an empty answer is refused only when an item is also
    // empty; otherwise it adds nothing.
    if (!Soort.empty()) FItems.push_back({Soort, 0});
}

void TSubjectSoortLogic::cmdAanpassenClick() {
    if (!Geselecteerd()) return;
    std::string Soort = FItems[static_cast<size_t>(ItemIndex)].Beschrijving;
    if (!InputQuery("Aanpassen soort", "Soort", Soort)) return;
    CheckNieuweNaam(Soort, ItemIndex);
    if (!Soort.empty()) FItems[static_cast<size_t>(ItemIndex)].Beschrijving = Soort;
}

void TSubjectSoortLogic::cmdVerwijderenClick() {
    if (!Geselecteerd()) return;
    // A copy is taken because the erase below would leave a reference pointing at the next item.
    const TSubjectSoort Soort = FItems[static_cast<size_t>(ItemIndex)];
    FItems.erase(FItems.begin() + ItemIndex);
    // After the erase the old index would select the next item, so the selection is cleared.
    ItemIndex = -1;
    // A kind added in this dialog has no row and no subjects: forgotten. (Its
    // id 0 is the one person subjects carry, so it must never be replaced.)
    if (Soort.ID != 0) FDeletedList.push_back(Soort);
}

void TSubjectSoortLogic::cmdOKClick() {
    // The chosen name is kept before any write, as SelectedSubjectSoort for the caller after OK.
    if (Geselecteerd()) SelectedSubjectSoort = FItems[static_cast<size_t>(ItemIndex)].Beschrijving;

    // New kinds get their ids first, so that a removed kind can be replaced
    // by one of them.
    std::vector<TSubjectSoort> Soorten = FItems;
    // After ids are drawn, ID 0 no longer marks a new kind, so Nieuw records which rows need an
    // insert rather than an update.
    std::vector<bool> Nieuw(Soorten.size());
    for (size_t I = 0; I < Soorten.size(); ++I)
        if (Soorten[I].ID == 0) {
            Soorten[I].ID = MainDb().GetAnyID("GEN_SUBJECTSOORTID");
            Nieuw[I] = true;
        }

    std::vector<std::string> Teksten;
    for (const auto& S : Soorten) Teksten.push_back(S.Beschrijving);
    for (const TSubjectSoort& Weg : FDeletedList) {
        int Index = -1;
        // Teksten lists every remaining kind, new ones included. A cancelled or out-of-range
        // choice skips this removed kind, leaving its row and its subjects as they are.
        if (!KiesVervanger(Teksten, "Vervang '" + Weg.Beschrijving + "' voor", Index) || Index < 0 ||
            Index >= static_cast<int>(Soorten.size()))
            continue;
        const TSubjectSoort& Door = Soorten[static_cast<size_t>(Index)];
        if (DataMessage(mtConfirmation,
                        Format("De oude exploitatievorm '%s' wordt vervangen voor '%s'", Weg.Beschrijving,
                               Door.Beschrijving),
                        mbYesNo, mrNo) == mrYes) {
            // Both subject columns are moved to the replacement before the old row is deleted, so
            // no subject keeps the deleted id.
            const std::string Tekst = SQLQuote(Door.Beschrijving, cMaxBeschrijving);
            MainDb().ExecuteSQLStatementFmt(
                "update subject set org_subjectsoort = '%s', org_subjectsoortnr = %d where org_subjectsoortnr = %d",
                {Tekst, Door.ID, Weg.ID});
            MainDb().ExecuteSQLStatementFmt(
                "update subject set subjectsoort = '%s', subjectsoortnr = %d where subjectsoortnr = %d",
                {Tekst, Door.ID, Weg.ID});
            MainDb().ExecuteSQLStatementFmt("delete from subjectsoort where subjectsoortid = %d", {Weg.ID});
        } else {
            // If the user declines, the removed kind's row and subjects stay, although it has
            // already gone from the list.
            DataMessage(mtInformation, "Er wordt niets verwijderd.");
        }
    }

    // Existing kinds are updated whether renamed or not. The subjects' copies of the name are
    // rewritten too, so they follow a rename.
    for (size_t I = 0; I < Soorten.size(); ++I) {
        const std::string Tekst = SQLQuote(Soorten[I].Beschrijving, cMaxBeschrijving);
        const int ID = Soorten[I].ID;
        if (Nieuw[I]) {
            MainDb().ExecuteSQLStatementFmt("insert into subjectsoort (subjectsoortid, beschrijving) values (%s, '%s')",
                                        {IntToStr(ID), Tekst});
        } else {
            MainDb().ExecuteSQLStatementFmt("update subjectsoort set beschrijving = '%s' where subjectsoortid = %d",
                                        {Tekst, ID});
            MainDb().ExecuteSQLStatementFmt("update subject set org_subjectsoort = '%s' where org_subjectsoortnr = %d",
                                        {Tekst, ID});
            MainDb().ExecuteSQLStatementFmt("update subject set subjectsoort = '%s' where subjectsoortnr = %d", {Tekst, ID});
        }
    }
    // Cleared so a later close or OK does not offer the same removed kinds again.
    FDeletedList.clear();
}

bool TSubjectSoortLogic::pnlControlDblClick() {
    // The clean-up renumbers every kind: only for a user who may edit them.
    if (!MagBewerken()) return false;
    if (DataMessage(mtConfirmation, "Weet u zeker dat u de subjectsoorten wilt opruimen?", mbYesNo, mrNo) != mrYes)
        return false;
    std::vector<std::string> Beschrijvingen;
    {
        // The block closes the query before any statement below runs.
        auto q = MainDb().OpenQuery("SELECT DISTINCT(BESCHRIJVING) FROM SUBJECTSOORT");
        for (; !q->Eof(); q->Next())
            // A kind without a description matches no row by name: nothing to merge.
            if (!q->Fields(0).IsNull()) Beschrijvingen.push_back(q->Fields(0).AsString());
    }
    // Each description gets a fresh id and four statements. Example: rows 3 and 7 both named
    // "Bedrijf" and a new id 12. Row 12 is inserted, subjects on 3 or 7 move to 12, and every
    // "Bedrijf" row except 12 is deleted.
    std::vector<std::string> Statements;
    for (const std::string& B : Beschrijvingen) {
        const int ID = MainDb().GetAnyID("GEN_SUBJECTSOORTID");
        const std::string Tekst = SQLQuote(B);
        Statements.push_back(
            Format("insert into subjectsoort(subjectsoortid, beschrijving) values (%d, '%s')", ID, Tekst));
        Statements.push_back(Format("UPDATE SUBJECT SET SUBJECTSOORTNR = %d WHERE SUBJECTSOORTNR IN (SELECT "
                                    "SUBJECTSOORTID FROM SUBJECTSOORT WHERE BESCHRIJVING = '%s' and BESCHRIJVING IS NOT NULL)",
                                    ID, Tekst));
        // The kind before an application moves as well, or it would point to a deleted row.
        Statements.push_back(Format("UPDATE SUBJECT SET ORG_SUBJECTSOORTNR = %d WHERE ORG_SUBJECTSOORTNR IN (SELECT "
                                    "SUBJECTSOORTID FROM SUBJECTSOORT WHERE BESCHRIJVING = '%s' and BESCHRIJVING IS NOT NULL)",
                                    ID, Tekst));
        Statements.push_back(
            Format("DELETE FROM SUBJECTSOORT WHERE BESCHRIJVING = '%s' AND SUBJECTSOORTID <> %d", Tekst, ID));
    }
    // The statements run in the order built, inside the open transaction; nothing is committed
    // here.
    for (const std::string& S : Statements) MainDb().ExecuteSQLStatement(S);
    DataMessage(mtInformation, "Gedaan");
    return true;
}
