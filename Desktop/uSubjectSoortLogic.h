// The administration of subject kinds without the window: the list of
// kinds, adding, renaming and removing them, moving the subjects of a removed
// kind to another one at OK, and the clean-up that merges kinds of one name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uInputQuery.h"

struct TSubjectSoort {
    std::string Beschrijving;
    int ID = 0;  // SUBJECTSOORTID; 0 for a kind added in the dialog
};

struct TSubjectSoortButtons {
    bool Toevoegen = false;
    bool Aanpassen = false;
    bool Verwijderen = false;
    bool operator==(const TSubjectSoortButtons&) const = default;
};

class TSubjectSoortLogic {
public:
    TInputQuery InputQuery;
    // The picker of the replacement for a removed kind: offers Items under
    // Caption; true with Index when one was chosen.
    std::function<bool(const std::vector<std::string>& Items, const std::string& Caption, int& Index)> KiesVervanger;
    // Whether the logged-in user is an administrator; the window sets this when shown.
    bool IsAdmin = false;

    std::string SelectedSubjectSoort;
    const std::vector<TSubjectSoort>& Items() const { return FItems; }
    int ItemIndex = -1;
    const std::vector<TSubjectSoort>& DeletedList() const { return FDeletedList; }

    void FormShow();
    void FormClose();
    TSubjectSoortButtons UpdateButtons() const;
    void cmdToevoegenClick();
    void cmdAanpassenClick();
    void cmdVerwijderenClick();
    // Runs the changes in the open transaction; commits nothing.
    void cmdOKClick();
    // True when the clean-up ran (the dialog then closes); a user who may
    // not edit the kinds gets nothing, not even the question.
    bool pnlControlDblClick();

private:
    // The setting "alleen_beh_subjectsoort_adm" of area 1 is exactly "nee",
    // or the user is an administrator.
    bool MagBewerken() const;
    bool Geselecteerd() const { return ItemIndex >= 0 && ItemIndex < static_cast<int>(FItems.size()); }
    // Raises "Sorry, deze naam bestaat al" when an item other than Except has Text.
    void CheckNieuweNaam(const std::string& Text, int Except) const;

    std::vector<TSubjectSoort> FItems;
    std::vector<TSubjectSoort> FDeletedList;
};
