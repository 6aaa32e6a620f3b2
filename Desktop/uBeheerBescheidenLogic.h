// The administration of required-document kinds without the window: the
// list, adding, editing and removing kinds, and undoing the dialog's work.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "uVraagBescheidLogic.h"

class TSavePointGuard;

struct TBeheerBescheidenButtons {
    bool Toevoegen = false;
    bool Aanpassen = false;
    bool Verwijderen = false;
    bool operator==(const TBeheerBescheidenButtons&) const = default;
};

class TBeheerBescheidenLogic {
public:
    TBeheerBescheidenLogic();
    ~TBeheerBescheidenLogic();  // undoes work neither kept nor cancelled

    // The edit dialog: true when it closed with OK (Bescheid then holds the
    // new values).
    std::function<bool(TBescheid&)> VraagBescheid;
    // Only an administrator changes the list; the window sets this when shown.
    bool IsAdmin = false;

    const std::vector<TBescheid>& Items() const { return FItems; }
    int ItemIndex = -1;  // the selected kind, -1 for none

    void FormShow();
    void LaadBescheiden();
    TBeheerBescheidenButtons UpdateButtons() const;
    void cmdToevoegenClick();
    void cmdAanpassenClick();
    void cmdVerwijderenClick();
    // OK keeps the dialog's changes for the caller's commit; Cancel (and
    // closing the window) undoes them, and only them.
    void cmdOKClick();
    void cmdCancelClick();

private:
    void MagWijzigen() const;
    // The savepoint is set before the dialog's first change.
    void BeginWijziging();
    const TBescheid& Geselecteerd(int Line) const;

    std::vector<TBescheid> FItems;
    std::unique_ptr<TSavePointGuard> FSavePoint;
};
