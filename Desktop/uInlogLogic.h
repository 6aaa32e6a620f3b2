// The login of the desktop product without the window: which login name is
// proposed, who may take a name, and the rights a login hands to the session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uDataNotifier.h"  // TModalResult

// True when Typed is the password that Stored (GEBRUIKER.PASWOORD) holds.
// A crypt(3) hash string is verified with crypt_r; any other value must
// equal Typed exactly. An empty Stored never matches. Compared in constant
// time.
bool CheckInlogWachtwoord(const std::string& Typed, const std::string& Stored);

// What FormShow sets on the window.
struct TInlogScherm {
    int ItemIndex = -1;  // the proposed name in Names(), -1 when the list is empty
    bool WachtwoordZichtbaar = false;
    std::string Caption;
};

class TInlogLogic {
public:
    TInlogLogic();  // FormCreate

    // The effective OS account's name; tests put another in its place.
    std::function<std::string()> OSUserName;

    bool GebruikWachtwoord() const { return FGebruikWachtwoord; }
    // The logged-in user's GEBRUIKERID, -1 before the first login. Only a
    // successful login changes it (and everything below).
    int ID() const { return FID; }
    const std::string& Naam() const { return FNaam; }
    int Poging() const { return FPoging; }
    bool IsAdmin() const { return FIsAdmin; }
    bool IsInkijk() const { return FIsInkijk; }
    const std::string& UserInstellingen() const { return FUserInstellingen; }
    const std::string& SpecInkijk() const { return FSpecInkijk; }
    int AfdelingID() const { return FAfdelingID; }

    // The login names of the list (filled once, in key order).
    const std::vector<std::string>& Names() const { return FNames; }
    // The user FormShow proposed; -1 for none. Never the logged-in user.
    int VoorgesteldID() const { return FVoorgesteldID; }

    TInlogScherm FormShow();
    // mrOk when the name may be taken with this password (or, when no
    // password is asked, is the OS account's own name); mrRetry otherwise.
    TModalResult cmdOKClick(const std::string& InlogNaam, const std::string& Wachtwoord);
    // Loads the rights of user ID and hands them to the session modules.
    void CheckRights();

private:
    bool FGebruikWachtwoord = false;
    int FID = -1;
    std::string FNaam;
    int FPoging = 0;
    bool FIsAdmin = false;
    bool FIsInkijk = false;
    std::string FUserInstellingen;
    std::string FSpecInkijk;
    int FAfdelingID = 0;
    std::vector<std::string> FNames;
    int FVoorgesteldID = -1;
};
