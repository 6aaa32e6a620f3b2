// One required-document kind and the rules of the dialog that edits its
// name and explanation, without the window.
#pragma once

#include <string>
#include <utility>

// A kind of document (bescheid) an applicant may have to hand in.
class TBescheid {
public:
    static constexpr int MaxBeschrijving = 80;
    static constexpr int MaxToelichting = 2048;

    TBescheid(int ABescheidID, std::string ABeschrijving, std::string AToelichting)
        : BescheidID(ABescheidID), Beschrijving(std::move(ABeschrijving)), Toelichting(std::move(AToelichting)) {}

    int BescheidID;  // -1 for a new kind
    std::string Beschrijving;
    std::string Toelichting;
};

namespace vraagbescheid {

// The dialog's caption for this kind.
std::string Caption(const TBescheid& Bescheid);
// OK: with a name, the name and the explanation (each kept to its length)
// go into Bescheid and the answer is true; without one the message
// "Vul een naam in." is shown and Bescheid stays as it was.
bool Accept(TBescheid& Bescheid, const std::string& Naam, const std::string& Toelichting);

}  // namespace vraagbescheid
