/*
 * Keeps the districts of the STADSDEEL table as two parallel vectors, display items with keys and
 * name/code pairs, both indexed by ItemIndex. Adding, editing and deleting change these vectors at
 * once but only queue SQL text in FSQLList; cmdOKClick runs that queue in order, cmdCancelClick
 * drops it and FormShow resets it and reloads from the database. A district added in the dialog
 * keeps ID 0, and editing it rewrites its queued insert. The clean-up started by the panel double
 * click reads the table itself and runs its statements at once.
 */
#include "uStadsdeelLogic.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "SysUtils.h"
#include "Utf8.h"
#include "qvdblib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {

// Applied when saving from the edit page: names are cut to 50 and codes to 3 by utf8::Truncate.
constexpr int cMaxNaam = 50;
constexpr int cMaxCode = 3;

// Naam "Noord" with Code "N" gives "Noord (N) ", trailing space included; an empty code gives just
// "Noord".
std::string ItemTekst(const std::string& Naam, const std::string& Code) {
    return Code.empty() ? Naam : Naam + " (" + Code + ") ";
}

// cmdEditOKClick finds a queued insert again by rebuilding this text from the same name and code.
std::string InsertSQL(const std::string& Naam, const std::string& Code) {
    return Format("INSERT INTO STADSDEEL(STADSDEELID, NAAM, CODE) VALUES (%s, '%s', '%s')",
                  GeneratorSQL("GEN_STADSDEELID", 1, dtOracle), SQLQuote(Naam), SQLQuote(Code));
}

// The tables whose STADSDEELNR points to a district.
const char* const cVerwijzers[] = {"SUBJECT", "EVENEMENTLOC", "INSTANTIESD"};

}  // namespace

void TStadsdeelLogic::FormShow() {
    GlobalLog->AddLog(ltDebug, "Opening frmStadsdeel");
    Pagina = spOverzicht;
    // Statements left from an earlier opening are dropped on every show.
    FSQLList.clear();
    LaadStadsdelen();
}

void TStadsdeelLogic::LaadStadsdelen() {
    GlobalLog->AddLog(ltDebug, "Updating list");
    FItems.clear();
    FStadsdeelList.clear();
    // Indices change on reload, so no old selection survives.
    ItemIndex = -1;
    // Table order: by key, the same on every backend.
    std::vector<std::tuple<int, std::string, std::string>> Rijen;
    {
        auto q = MainDb().OpenQuery("select * from stadsdeel");
        for (; !q->Eof(); q->Next())
            Rijen.emplace_back(q->FieldByName("STADSDEELID").AsInteger(), q->FieldByName("NAAM").AsString(),
                               q->FieldByName("CODE").AsString());
    }
    // Tuples sort by ID first, so rows with keys 5, 2, 9 are listed as 2, 5, 9.
    std::sort(Rijen.begin(), Rijen.end());
    for (const auto& [ID, Naam, Code] : Rijen) {
        // Both vectors are pushed together so an index means the same district in each.
        FItems.push_back({ItemTekst(Naam, Code), ID});
        GlobalLog->AddLogFmt(ltDebug, "Adding id %d, %s", {ID, FItems.back().Tekst});
        FStadsdeelList.emplace_back(Naam, Code);
    }
}

TStadsdeelButtons TStadsdeelLogic::UpdateButtons() const {
    // Aanpassen and Verwijderen need a valid selection; EditOK needs a name that is not blank
    // after Trim, so "  " keeps it disabled.
    return {Geselecteerd(), Geselecteerd(), !Trim(EditNaam).empty()};
}

void TStadsdeelLogic::cmdToevoegenClick() {
    // FUpdate tells cmdEditOKClick whether to add a district or replace the selected one.
    FUpdate = false;
    GlobalLog->AddLog(ltDebug, "Toevoegen");
    EditNaam.clear();
    EditCode.clear();
    Pagina = spWijzigen;
}

void TStadsdeelLogic::cmdAanpassenClick() {
    FUpdate = true;
    GlobalLog->AddLog(ltDebug, "Aanpassen");
    KormAssertAt(Geselecteerd(), "Er is geen stadsdeel geselecteerd", "uStadsdeel", 81);
    // The selected district's name and code become the edit fields.
    std::tie(EditNaam, EditCode) = FStadsdeelList[static_cast<size_t>(ItemIndex)];
    Pagina = spWijzigen;
}

void TStadsdeelLogic::cmdEditOKClick() {
    KormAssertAt(!Trim(EditNaam).empty(), "Value may not be empty!", "uStadsdeel", 105);
    const std::string Naam = utf8::Truncate(Trim(EditNaam), cMaxNaam);
    const std::string Code = utf8::Truncate(Trim(EditCode), cMaxCode);
    std::string SQL;
    if (!FUpdate) {
        GlobalLog->AddLogFmt(ltDebug, "Toevoegen %s", {Naam});
        // The new district goes to the end with ID 0; the list is not sorted again.
        FItems.push_back({ItemTekst(Naam, Code), 0});
        FStadsdeelList.emplace_back(Naam, Code);
        SQL = InsertSQL(Naam, Code);
    } else {
        KormAssertAt(Geselecteerd(), "Er is geen stadsdeel geselecteerd", "uStadsdeel", 81);
        const size_t I = static_cast<size_t>(ItemIndex);
        // The old values are copied before they are overwritten, as they are needed to find the
        // old insert.
        const auto [OudNaam, OudCode] = FStadsdeelList[I];
        GlobalLog->AddLogFmt(ltDebug, "Aanpassen %s naar %s", {OudNaam, Naam});
        FItems[I].Tekst = ItemTekst(Naam, Code);
        FStadsdeelList[I] = {Naam, Code};
        // A district loaded from the table has a key, so its row is updated in place.
        if (FItems[I].ID != 0) {
            SQL = Format("UPDATE STADSDEEL SET NAAM = '%s', code = '%s' WHERE STADSDEELID = %d", SQLQuote(Naam),
                         SQLQuote(Code), FItems[I].ID);
        } else {
            // Added in this dialog: its insert is made anew with the new values.
            const auto Oud = std::find(FSQLList.begin(), FSQLList.end(), InsertSQL(OudNaam, OudCode));
            // If no matching insert is queued, only the new one is added.
            if (Oud != FSQLList.end()) FSQLList.erase(Oud);
            SQL = InsertSQL(Naam, Code);
        }
    }
    // Each save queues one statement and returns to the overview.
    FSQLList.push_back(SQL);
    Pagina = spOverzicht;
}

void TStadsdeelLogic::Verwijder(int Index) {
    FItems.erase(FItems.begin() + Index);
    FStadsdeelList.erase(FStadsdeelList.begin() + Index);
    // The vectors just got shorter, so the selection is reset rather than left pointing at another
    // district.
    ItemIndex = -1;
}

void TStadsdeelLogic::cmdVerwijderenClick() {
    GlobalLog->AddLog(ltDebug, "Verwijderen");
    KormAssertAt(Geselecteerd(), "Er is geen stadsdeel geselecteerd", "uStadsdeel", 167);
    const TStadsdeelItem Item = FItems[static_cast<size_t>(ItemIndex)];
    // A district added in this dialog has ID 0 and is left as it is here.
    if (Item.ID <= 0) return;
    const std::string Delete = Format("DELETE FROM STADSDEEL WHERE STADSDEELID = %d", Item.ID);

    // Counts the items in the dialog's list, not rows in the table.
    if (FItems.size() == 1) {
        if (DataMessage(mtConfirmation, "Dit is het laatste stadsdeel, wilt u deze verwijderen?", mbYesNo, mrCancel) !=
            mrYes)
            return;
        // References are cleared before the delete, and with no WHERE clause as no other district
        // is left to point to.
        FSQLList.push_back("UPDATE SUBJECT SET STADSDEELNR = NULL");
        FSQLList.push_back("UPDATE EVENEMENTLOC SET STADSDEELNR = NULL");
        FSQLList.push_back("UPDATE INSTANTIESD SET STADSDEELNR = NULL");
        FSQLList.push_back(Delete);
        Verwijder(ItemIndex);
        return;
    }

    // Yes moves the references, No clears them; any other answer changes nothing.
    const TModalResult Antwoord = DataMessage(
        mtConfirmation, "Wilt u de subjecten in dit stadsdeel overzetten naar een andere?", mbYesNo, mrCancel);
    if (Antwoord == mrYes) {
        std::string Code;
        if (!InputQuery("Overzetten stadsdeel",
                        "Naar welk stadsdeelcode wilt u het stadsdeel " + Item.Tekst + " overzetten?", Code)) {
            DataMessage(mtInformation, "Geen stadsdeel verwijderd.");
            return;
        }
        int NieuwID = -1, Rijen = 0;
        {
            // Both sides are lowered, so an answer "n" matches code "N".
            auto q = MainDb().OpenQueryFmt("select * from stadsdeel where lower(code) = '%s'", {SQLQuote(AnsiLowerCase(Code))});
            for (; !q->Eof(); q->Next(), ++Rijen) NieuwID = q->FieldByName("STADSDEELID").AsInteger();
        }
        // Only one match is accepted; zero or several throw before anything is queued or removed.
        if (Rijen != 1) throw Exception("Code '" + Code + "'is niet gevonden");
        // Each referring table is redirected to the chosen district before the delete.
        for (const char* Tabel : cVerwijzers)
            FSQLList.push_back(Format("UPDATE %s SET STADSDEELNR = %d WHERE STADSDEELNR = %d", Tabel, NieuwID, Item.ID));
        FSQLList.push_back(Delete);
        Verwijder(ItemIndex);
    } else if (Antwoord == mrNo) {
        FSQLList.push_back(Format("UPDATE SUBJECT SET STADSDEELNR = NULL WHERE STADSDEELNR = %d", Item.ID));
        FSQLList.push_back(Format("UPDATE EVENEMENTLOC SET STADSDEELNR =  NULL WHERE STADSDEELNR = %d", Item.ID));
        FSQLList.push_back(Format("UPDATE INSTANTIESD SET STADSDEELNR = NULL WHERE STADSDEELNR = %d", Item.ID));
        FSQLList.push_back(Delete);
        Verwijder(ItemIndex);
    }
}

void TStadsdeelLogic::cmdOKClick() {
    // The name of the selected district, or empty when nothing is selected, set before any
    // statement runs.
    SelectedStadsdeel = Geselecteerd() ? FStadsdeelList[static_cast<size_t>(ItemIndex)].first : std::string();
    // Each statement leaves the list once it ran: after an error, OK goes on
    // with the rest instead of running the earlier ones twice.
    while (!FSQLList.empty()) {
        // A statement that throws stays at the front and the error goes to the caller.
        MainDb().ExecuteSQLStatement(FSQLList.front());
        FSQLList.erase(FSQLList.begin());
    }
}

bool TStadsdeelLogic::pnlControlDblClick() {
    if (DataMessage(mtConfirmation, "Weet u zeker dat u de stadsdelen wilt opruimen?", mbYesNo, mrNo) != mrYes)
        return false;
    std::vector<std::string> Codes;
    {
        auto q = MainDb().OpenQuery("SELECT DISTINCT(CODE) FROM STADSDEEL");
        for (; !q->Eof(); q->Next()) Codes.push_back(q->Fields(0).AsString());
    }
    std::vector<std::string> Statements;
    for (const std::string& Code : Codes) {
        // A new key is fetched for every code, also one that is later skipped.
        const int ID = MainDb().GetAnyID("GEN_STADSDEELID");
        std::string Naam;
        {
            // The first row: the lowest key, the same on every backend.
            auto q = MainDb().OpenQueryFmt("select * from stadsdeel where code = '%s'", {SQLQuote(Code)});
            // Rows 7 "Noord" and 3 "Noord-Oost" of one code give the name "Noord-Oost".
            int Laagste = std::numeric_limits<int>::max();
            for (; !q->Eof(); q->Next()) {
                const int Sleutel = q->FieldByName("STADSDEELID").AsInteger();
                if (Sleutel < Laagste) {
                    Laagste = Sleutel;
                    Naam = q->FieldByName("NAAM").AsString();
                }
            }
        }
        // No row found, or a row with an empty name, leaves this code out.
        if (Naam.empty()) continue;
        // Per code: one new row under the new key, all references moved to it, then every other
        // row of that code deleted.
        Statements.push_back(Format("insert into stadsdeel(stadsdeelid, naam, code) values (%d, '%s', '%s')", ID,
                                    SQLQuote(Naam), SQLQuote(Code)));
        for (const char* Tabel : {"SUBJECT", "INSTANTIESD", "EVENEMENTLOC"})
            Statements.push_back(Format("UPDATE %s SET STADSDEELNR = %d WHERE STADSDEELNR IN (SELECT STADSDEELID FROM "
                                        "STADSDEEL WHERE CODE = '%s' and CODE IS NOT NULL)",
                                        Tabel, ID, SQLQuote(Code)));
        Statements.push_back(Format("DELETE FROM STADSDEEL WHERE CODE = '%s' AND STADSDEELID <> %d", SQLQuote(Code), ID));
    }
    // All statements are built before any runs, so the queries for later codes see the table
    // unchanged; they bypass FSQLList, so Cancel does not drop them.
    for (const std::string& S : Statements) MainDb().ExecuteSQLStatement(S);
    DataMessage(mtInformation, "Gedaan");
    // True makes the dialog close.
    return true;
}
