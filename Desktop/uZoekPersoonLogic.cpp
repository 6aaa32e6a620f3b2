/*
 * Finds natural persons (isrechtspersoon not 1, or NULL) by a part of the surname and fills the
 * details and the linked-subject memo of one of them. FItems, FPersoonIDList and FSelected are
 * kept entry for entry, and FItemIndex is -1 or an index into them. BereidZoekenVoor clears and
 * searches before the dialog shows, and FormShow then sets whether merging is offered. Kies
 * records the window's choice, and lbxPersoonClick then shows or clears the person.
 * mnuCheckOpDubbelClick merges the other selected persons into the chosen one and searches again
 * with an empty surname.
 */
#include "uZoekPersoonLogic.h"

#include <algorithm>

#include "SysUtils.h"
#include "dmData.h"
#include "qvdblib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uLog.h"

namespace {

// Prefix and blank (when there is one) before the surname.
std::string MetVoorvoegsel(const std::string& Tussenvoegsel, const std::string& Achternaam) {
    // "van" and "Dijk" give "van Dijk"; an empty prefix gives just "Dijk", with no leading blank.
    return Tussenvoegsel.empty() ? Achternaam : Tussenvoegsel + " " + Achternaam;
}

}  // namespace

void TZoekPersoonLogic::BereidZoekenVoor(const std::string& Achternaam) {
    // Cleared first, so the person from an earlier search is not left showing when this search
    // finds zero or several persons.
    LeegPersoon();
    txtZoekAchternaam = Achternaam;
    ZoekPersonen(Achternaam);
}

void TZoekPersoonLogic::FormShow() {
    FSelectedPersoonID = -1;
    // Recomputed from the session's user each time the dialog shows.
    mnuCheckOpDubbelEnabled = MagSamenvoegen();
}

void TZoekPersoonLogic::Kies(int Index, const std::vector<bool>& Selectie) {
    // An index outside the list, such as -1 for no selection, becomes -1. A Selectie shorter than
    // the list leaves the rest unselected, and a longer one is cut to the list's length.
    FItemIndex = Index >= 0 && Index < static_cast<int>(FItems.size()) ? Index : -1;
    FSelected.assign(FItems.size(), false);
    for (size_t i = 0; i < FSelected.size() && i < Selectie.size(); ++i) FSelected[i] = Selectie[i];
}

void TZoekPersoonLogic::lbxPersoonClick() {
    // Relies on Kies having set FItemIndex from the window's current entry.
    if (FItemIndex < 0)
        LeegPersoon();
    else
        ToonPersoon(FPersoonIDList[static_cast<size_t>(FItemIndex)]);
    UpdateCmdOKZoek();
}

void TZoekPersoonLogic::ZoekPersonen(const std::string& Achternaam) {
    // All four are reset together, so the parallel vectors stay the same length even when the
    // query fails.
    FItems.clear();
    FPersoonIDList.clear();
    FSelected.clear();
    FItemIndex = -1;

    std::string filter;
    // A blank surname adds no filter, so every natural person is listed. Otherwise the lowercased,
    // quoted text is matched anywhere in the name: "Dijk" gives LIKE '%dijk%'.
    if (!Trim(Achternaam).empty())
        filter = "and LOWER(ACHTERNAAM) LIKE '%" + SQLQuote(AnsiLowerCase(Achternaam)) + "%'";
    // A role row without a person must not hide every person.
    if (chkSubjectIsNull)
        filter += " and persoonid not in (select persoonnr from rolpersoon where persoonnr is not null)";
    {
        auto q = MainDb().OpenQueryFmt(
            "Select persoonid, voornaam, tussenvoegsel, achternaam from Persoon where (isrechtspersoon<>1 or "
            "isrechtspersoon is null) %s ORDER BY ACHTERNAAM",
            {filter});
        for (; !q->Eof(); q->Next()) {
            FItems.push_back(MetVoorvoegsel(FieldAsString(*q, "TUSSENVOEGSEL"), FieldAsString(*q, "ACHTERNAAM")) +
                             ", " + FieldAsString(*q, "VOORNAAM"));
            FPersoonIDList.push_back(FieldAsInteger(*q, "PERSOONID", -1));
        }
    }
    FSelected.assign(FItems.size(), false);
    // A single hit is chosen and shown, so OK delivers it.
    if (FItems.size() == 1) {
        FItemIndex = 0;
        FSelected[0] = true;
        ToonPersoon(FPersoonIDList[0]);
    }
    UpdateCmdOKZoek();
}

void TZoekPersoonLogic::LeegPersoon() {
    Details = {};
    FPersoonID = -1;
}

void TZoekPersoonLogic::ToonPersoon(int PersoonID) {
    auto q = MainDb().OpenQuery("Select * from Persoon where PersoonID=" + IntToStr(PersoonID));
    // An unknown ID clears the details and sets PersoonID to -1.
    if (q->Eof()) {
        LeegPersoon();
        return;
    }
    TDataSet& r = *q;
    FPersoonID = FieldAsInteger(r, "PERSOONID", -1);
    TZoekPersoonDetails& d = Details;
    d.txtAchternaam = MetVoorvoegsel(FieldAsString(r, "TUSSENVOEGSEL"), FieldAsString(r, "ACHTERNAAM"));
    d.txtVoorNaam = FieldAsString(r, "VOORNAAM");
    d.txtPersoonStraatnaam = FieldAsString(r, "STRAAT");
    std::string cijfers, letters;
    NormalizePostcodeString(FieldAsString(r, "POSTCODE"), cijfers, letters, d.txtPersoonPostcodeNummer, true, false);
    d.txtPersoonPlaats = FieldAsString(r, "PLAATS");
    // PLAATS "Gent" with LAND "België" shows as "Gent (België)".
    if (const std::string land = FieldAsString(r, "LAND"); !land.empty()) d.txtPersoonPlaats += " (" + land + ")";
    d.txtSofinummer = FieldAsString(r, "SOFINUMMER");
    d.txtEmail = FieldAsString(r, "EMAILADRES");
    d.txtTelefoon = FieldAsString(r, "TELEFOONNUMMER");
    d.txtMobiel = FieldAsString(r, "MOBIEL");
    const TDateTime geboren = FieldAsDateTime(r, "GEBOORTEDATUM");
    // A date of day number 10 or lower, 0 included, shows as "onbekend".
    d.txtPersoonGeboortedatum = geboren <= 10 ? "onbekend" : FormatDateTime("dd-mm-yyyy", geboren);
    d.txtPersoonGeboorteplaats = FieldAsString(r, "GEBOORTEPLAATS");
    d.txtGeboorteLand = FieldAsString(r, "GEBOORTELAND");
    const std::string geslacht = AnsiUpperCase(FieldAsString(r, "GESLACHT"));
    // Compared in upper case, so "m" also gives "Man"; any other value gives "Onbekend".
    d.txtGeslacht = geslacht == "M" ? "Man" : geslacht == "V" ? "Vrouw" : "Onbekend";
    q.Close();

    std::vector<int> subjecten;
    {
        auto s = MainDb().OpenQueryFmt("select distinct(subjectnr) from rolpersoon where persoonnr = %d", {FPersoonID});
        for (; !s->Eof(); s->Next())
            if (!s->Fields(0).IsNull()) subjecten.push_back(s->Fields(0).AsInteger());
    }
    // No ORDER BY: by subject number, alike on every backend.
    std::sort(subjecten.begin(), subjecten.end());
    std::vector<std::string> namen;
    for (const int subject : subjecten) {
        const std::string naam = MainDb().GetText("SELECT NAAM FROM SUBJECT WHERE SUBJECTID = " + IntToStr(subject));
        // Names that are blank are left out; with none left, the memo stays empty.
        if (!Trim(naam).empty()) namen.push_back(naam);
    }
    // Subjects named A and B give "Staat genoteerd bij subject A, B".
    d.memPersoonHoortBij = namen.empty() ? std::string() : "Staat genoteerd bij subject " + JoinStrings(namen, ", ");
}

std::string TZoekPersoonLogic::PersoonOmschrijving(int PersoonID) {
    auto q = MainDb().OpenQueryFmt("select * from persoon where persoonid = %d", {PersoonID});
    // Zero rows and several rows both give "onbekend".
    if (q->RecordCount() != 1) return "onbekend";
    q->First();
    return FieldAsString(*q, "VOORNAAM") + " " +
           MetVoorvoegsel(FieldAsString(*q, "TUSSENVOEGSEL"), FieldAsString(*q, "ACHTERNAAM")) +
           Format(", geboren %s te %s", FormatDateTime("d mmm yyyy", FieldAsDateTime(*q, "GEBOORTEDATUM")),
                  FieldAsString(*q, "GEBOORTEPLAATS"));
}

bool TZoekPersoonLogic::MagSamenvoegen() {
    KormAssert(modData != nullptr, "modData bestaat niet.");
    bool inkijk = false;
    std::string spec;
    modData->IsAdmin(modData->Gebruikernummer(), inkijk, spec);
    // Only the inkijk flag filled by IsAdmin decides; spec is not read here.
    return !inkijk;
}

void TZoekPersoonLogic::mnuCheckOpDubbelClick() {
    if (FItemIndex < 0) return;
    if (!MagSamenvoegen()) {
        GlobalLog->AddLog(ltStandard, "Voeg samen geweigerd: de gebruiker mag alleen inkijken");
        return;
    }
    // The chosen entry becomes the person that is kept, replacing whatever PersoonID held.
    FPersoonID = FPersoonIDList[static_cast<size_t>(FItemIndex)];
    std::vector<int> dubbel;
    // Chosen ID 7 with 7, 9 and 12 selected gives dubbel {9, 12}, so the question names two extra
    // persons.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FSelected[i] && FPersoonIDList[i] != FPersoonID) dubbel.push_back(FPersoonIDList[i]);
    if (dubbel.empty()) {
        DataMessage(mtInformation, "selecteer meerdere personen");
        return;
    }
    const std::string hoofd = PersoonOmschrijving(FPersoonID);
    const std::string vraag =
        dubbel.size() == 1
            ? Format("De geselecteerde extra persoon wordt verwijderd, en vervangen door de huidige %s", hoofd)
            : Format("Alle geselecteerde %d extra personen worden verwijderd, en vervangen door de huidige %s",
                     static_cast<int>(dubbel.size()), hoofd);
    // No is the default button; any answer but Yes leaves every person unchanged.
    if (DataMessage(mtConfirmation, vraag, mbYesNo, mrNo) != mrYes) return;
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    for (const int d : dubbel) modDataParent->VeegDubbelPersoon(FPersoonID, d);
    LeegPersoon();
    txtZoekAchternaam.clear();
    // The empty search lists every natural person again, with the merged duplicates gone.
    ZoekPersonen("");
}
