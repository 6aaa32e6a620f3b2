// The person search without its window: natural persons found by surname,
// the details and linked subjects of the person shown, the person chosen,
// and duplicates merged into the chosen one.
#pragma once

#include <string>
#include <vector>

// The detail labels of the group "Persoon" and the memo of linked subjects.
struct TZoekPersoonDetails {
    std::string txtVoorNaam, txtAchternaam, txtPersoonStraatnaam, txtPersoonPostcodeNummer, txtPersoonPlaats,
        txtSofinummer, txtEmail, txtTelefoon, txtMobiel, txtPersoonGeboortedatum, txtGeslacht,
        txtPersoonGeboorteplaats, txtGeboorteLand, memPersoonHoortBij;
    bool operator==(const TZoekPersoonDetails&) const = default;
};

class TZoekPersoonLogic {
public:
    std::string txtZoekAchternaam;
    bool chkSubjectIsNull = false;
    TZoekPersoonDetails Details;
    bool cmdOKEnabled = false;
    // "Voeg samen": not for a view-only user (set by FormShow).
    bool mnuCheckOpDubbelEnabled = true;

    // The list entries and the PERSOONID of each, entry for entry.
    const std::vector<std::string>& Items() const { return FItems; }
    const std::vector<int>& PersoonIDList() const { return FPersoonIDList; }
    // The chosen entry (-1 none) and the selected entries (the list is multi-select).
    int ItemIndex() const { return FItemIndex; }
    bool Selected(int Index) const { return FSelected.at(static_cast<size_t>(Index)); }
    // A user's choice: the entry chosen and which entries are selected.
    void Kies(int Index, const std::vector<bool>& Selectie);

    // The person shown or chosen; -1 none.
    int PersoonID() const { return FPersoonID; }

    // What ZoekPersoon does before it shows the dialog.
    void BereidZoekenVoor(const std::string& Achternaam);
    void FormShow();
    void ZoekClick() { ZoekPersonen(txtZoekAchternaam); }
    void lbxPersoonClick();
    void mnuCheckOpDubbelClick();

    void ZoekPersonen(const std::string& Achternaam);
    void ToonPersoon(int PersoonID);
    void LeegPersoon();
    void UpdateCmdOKZoek() { cmdOKEnabled = FItemIndex >= 0; }
    // "Anna van Dijk, geboren 15 mrt 1980 te Utrecht"; "onbekend" unless the person is found once.
    static std::string PersoonOmschrijving(int PersoonID);
    // The session's user may merge persons (a view-only user may not).
    static bool MagSamenvoegen();

private:
    std::vector<std::string> FItems;
    std::vector<int> FPersoonIDList;
    std::vector<bool> FSelected;
    int FItemIndex = -1;
    int FPersoonID = -1;
    int FSelectedPersoonID = -1;
};
