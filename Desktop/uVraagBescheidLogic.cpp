/*
 * The caption and OK rule of the bescheid dialog, kept apart from the window.
 */
#include "uVraagBescheidLogic.h"

#include "Utf8.h"
#include "uDataNotifier.h"

namespace vraagbescheid {

std::string Caption(const TBescheid& Bescheid) {
    // Any negative id, such as -1 for a new kind, gives the new caption; 0 and above give the edit
    // caption.
    return Bescheid.BescheidID < 0 ? "Nieuw bescheid" : "Bescheid aanpassen";
}

bool Accept(TBescheid& Bescheid, const std::string& Naam, const std::string& Toelichting) {
    if (Naam.empty()) {
        DataMessage(mtError, "Vul een naam in.");
        return false;
    }
    // Only an empty name is refused; the name and explanation are cut to their limits before being
    // stored.
    Bescheid.Beschrijving = utf8::Truncate(Naam, TBescheid::MaxBeschrijving);
    Bescheid.Toelichting = utf8::Truncate(Toelichting, TBescheid::MaxToelichting);
    return true;
}

}  // namespace vraagbescheid
