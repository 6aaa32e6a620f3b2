// The administration of districts without the window: the overview, the
// edit page, the statements collected until OK, and the clean-up that merges
// districts of one code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "uInputQuery.h"

struct TStadsdeelItem {
    std::string Tekst;  // name, or name + " (" + code + ") "
    int ID = 0;         // STADSDEELID; 0 for a district added in the dialog
};

enum TStadsdeelPagina { spOverzicht, spWijzigen };

struct TStadsdeelButtons {
    bool Aanpassen = false;
    bool Verwijderen = false;
    bool EditOK = false;
    bool operator==(const TStadsdeelButtons&) const = default;
};

class TStadsdeelLogic {
public:
    TInputQuery InputQuery;

    std::string SelectedStadsdeel;
    const std::vector<TStadsdeelItem>& Items() const { return FItems; }
    int ItemIndex = -1;
    // name = code per item, parallel to Items().
    const std::vector<std::pair<std::string, std::string>>& StadsdeelList() const { return FStadsdeelList; }
    const std::vector<std::string>& SQLList() const { return FSQLList; }

    // The page shown, and the edit page's fields.
    TStadsdeelPagina Pagina = spOverzicht;
    bool Update() const { return FUpdate; }
    std::string EditNaam;
    std::string EditCode;

    void FormShow();
    void LaadStadsdelen();
    TStadsdeelButtons UpdateButtons() const;
    void cmdToevoegenClick();
    void cmdAanpassenClick();
    void cmdEditOKClick();
    void cmdEditCancelClick() { Pagina = spOverzicht; }
    void cmdVerwijderenClick();
    // Runs the collected statements in the open transaction; commits nothing.
    void cmdOKClick();
    void cmdCancelClick() { FSQLList.clear(); }
    // True when the clean-up ran (the dialog then closes).
    bool pnlControlDblClick();

private:
    bool Geselecteerd() const { return ItemIndex >= 0 && ItemIndex < static_cast<int>(FItems.size()); }
    void Verwijder(int Index);

    bool FUpdate = false;
    std::vector<TStadsdeelItem> FItems;
    std::vector<std::pair<std::string, std::string>> FStadsdeelList;
    std::vector<std::string> FSQLList;
};
