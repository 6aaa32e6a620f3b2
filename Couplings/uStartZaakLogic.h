// The start-processes dialog without its window: which processes of the
// special-laws permits a subject gets, and for each chosen one a case and a
// first workflow state. CheckProces is also what the Squit XO case import
// calls for the process of an imported case.
#pragma once

#include <array>
#include <string>

#include "SysUtils.h"

// One check box of the dialog: a product type and the edge its process is
// put on.
struct TStartZaakBox {
    const char* Naam;
    const char* Caption;
    int ProduktType;
    const char* EdgeCode;
};

class TStartZaakLogic {
public:
    static constexpr int BoxCount = 9;
    // In the order in which they are handled.
    static const std::array<TStartZaakBox, BoxCount> Boxes;

    int SubjectID = -1;
    std::string ZaakNummer;  // shown in the group box
    std::array<bool, BoxCount> Checked{};
    std::array<bool, BoxCount> Enabled{};

    // The group box's caption when the dialog is shown.
    std::string GroupCaption() const { return "Zaaknummer " + ZaakNummer; }
    // Ticks the boxes of the processes the subject has, enables them all.
    void UpdateCheckBoxes();
    // Whether OK is enabled: at least one box ticked.
    bool UpdateUI() const;
    // Applies every box with CheckProces, in the order of the table.
    void UpdateProcesZaken(TDateTime StartDatum, const std::string& Registratienummer);
    // Makes sure the subject has (ProcesAan) or no longer has the process of
    // the product type; a process kept or made gets a case and is put on the
    // edge. ASubjectID -1: the dialog's subject; SxoZaaksleutel -1: no Squit
    // XO case. Returns the process.
    int CheckProces(bool ProcesAan, TDateTime StartDatum, int ProduktTypeNR, const std::string& Registratienummer,
                    const std::string& EdgeCode, int ASubjectID, int SxoZaaksleutel);
};
