/*
 * Holds the login logic without the window. CheckInlogWachtwoord verifies a typed password against
 * a crypt(3) hash or against a plain stored value. FormShow proposes a user from the command-line
 * parameter or the OS account, loads the name list once, reads whether a password is asked and
 * counts attempts. cmdOKClick scans all users for the chosen name. On success it sets FID and
 * CheckRights loads that user's row and passes the number, department and view spec to the session
 * modules.
 */
#include "uInlogLogic.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

#include "SysUtils.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibWindows.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {

bool SameBytes(const std::string& A, const std::string& B) {
    // The sizes are compared first; CRYPTO_memcmp then compares equal-length data in a time that
    // does not depend on where the bytes differ.
    return A.size() == B.size() && CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

// A hash string of one of crypt(3)'s methods ($y$, $6$, $2b$, ...). Only
// values that begin with "$": a plain password of two characters would
// otherwise pass for an old DES salt.
bool IsCryptHash(const std::string& Stored) {
    return Stored.size() > 1 && Stored[0] == '$' && crypt_checksalt(Stored.c_str()) != CRYPT_SALT_INVALID;
}

TmodDataParent& DataParent() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

}  // namespace

bool CheckInlogWachtwoord(const std::string& Typed, const std::string& Stored) {
    // An empty stored value refuses every password, including an empty one.
    if (Stored.empty()) return false;
    // A stored value that is not a hash is compared as plain text: stored "abc" matches only a
    // typed "abc".
    if (!IsCryptHash(Stored)) return SameBytes(Typed, Stored);
    // make_unique value-initialises crypt_data, which zeroes it; the struct is kept on the heap.
    auto Data = std::make_unique<crypt_data>();  // zeroed, as crypt_r asks
    // crypt_r hashes Typed with the method, salt and cost written in Stored, so a correct password
    // reproduces Stored exactly.
    const char* Hashed = crypt_r(Typed.c_str(), Stored.c_str(), Data.get());
    // A failure gives NULL or a text beginning with "*", never the stored hash.
    return Hashed != nullptr && Hashed[0] != '*' && SameBytes(Hashed, Stored);
}

TInlogLogic::TInlogLogic() : OSUserName(GetWindowsUserName) {}

TInlogScherm TInlogLogic::FormShow() {
    TInlogScherm S;

    GlobalLog->AddLog(ltDebug, "Getting inlognaam from windows");
    // The proposal only: the logged-in user (ID) changes at a login alone.
    int Voorstel = -1;
    const std::string ParamNaam = GetParamValue("gebruikersnaam");
    // The parameter is tried first; an absent parameter (-1) or an unknown name (0) falls through
    // to the OS account.
    if (!ParamNaam.empty()) Voorstel = DataParent().GetInlogNaamID(ParamNaam);
    // GetInlogNaamID answers 0 for an unknown name.
    if (Voorstel <= 0) Voorstel = DataParent().GetInlogNaamID(OSUserName());
    GlobalLog->AddLog(ltDebug, "got inlognaam");

    // The list is loaded once per logic object; empty names are left out, so indices line up with
    // the combo's items.
    if (FNames.empty()) {
        GlobalLog->AddLog(ltDebug, "making list inlog");
        auto q = MainDb().OpenQuery("select gebruikerid, inlognaam from gebruiker order by gebruikerid");
        for (; !q->Eof(); q->Next()) {
            std::string Naam = q->FieldByName("INLOGNAAM").AsString();
            if (!Naam.empty()) FNames.push_back(std::move(Naam));
        }
        GlobalLog->AddLog(ltDebug, "list made");
    }

    GlobalLog->AddLog(ltDebug, "Finding last inlogname");
    // The first name is the default selection.
    S.ItemIndex = FNames.empty() ? -1 : 0;
    bool Bestaat = false;
    if (Voorstel > 0) {
        auto q = MainDb().OpenQueryFmt("select inlognaam from gebruiker where gebruikerid = %d", {Voorstel});
        if (!q->Eof()) {
            Bestaat = true;
            const std::string Naam = q->FieldByName("INLOGNAAM").AsString();
            // The search starts at 1 because index 0 is already the default; names are compared
            // without regard to case.
            for (size_t I = 1; I < FNames.size(); ++I)
                if (AnsiSameText(FNames[I], Naam)) {
                    S.ItemIndex = static_cast<int>(I);
                    break;
                }
        }
    }
    // A proposal counts only if its row exists: an ID of 7 with no row 7 gives -1.
    FVoorgesteldID = Bestaat ? Voorstel : -1;
    GlobalLog->AddLog(ltDebug, "inlogname searching done");

    KormAssert(modKormIniFile != nullptr, "modKormIniFile bestaat niet.");
    // A password is asked only when the setting reads "ja" in any case; any other value, empty
    // included, means no password.
    FGebruikWachtwoord = AnsiLowerCase(modKormIniFile->InstellingByName("wachtwoord", 1)) == "ja";
    S.WachtwoordZichtbaar = FGebruikWachtwoord;

    ++FPoging;
    // The counter rises on every FormShow, so the caption reads "poging 1", then "poging 2", and
    // so on.
    S.Caption = FGebruikWachtwoord ? "Inlogscherm, poging " + IntToStr(FPoging) : "KORM Inlogscherm";
    GlobalLog->AddLog(ltDebug, "show inlogform done");
    return S;
}

TModalResult TInlogLogic::cmdOKClick(const std::string& InlogNaam, const std::string& Wachtwoord) {
    GlobalLog->AddLog(ltDebug, "Ok clicked");
    // Without a password only the OS account's own name may be taken; the
    // failure value of the account lookup never matches.
    std::string Account;
    if (!FGebruikWachtwoord) {
        Account = OSUserName();
        // An empty Account makes Mag false for every row at 509.
        if (Account == "Unknown") Account.clear();
    }
    int Gevonden = -1;
    {
        // Key order: with several matches the last one decides.
        auto q = MainDb().OpenQuery("select gebruikerid, inlognaam, paswoord from gebruiker order by gebruikerid");
        for (; !q->Eof(); q->Next()) {
            const std::string Naam = q->FieldByName("INLOGNAAM").AsString();
            // Rows with an empty name are skipped; a name matches without regard to case.
            if (Naam.empty() || !AnsiSameText(Naam, InlogNaam)) continue;
            const bool Mag = FGebruikWachtwoord
                                 ? CheckInlogWachtwoord(Wachtwoord, q->FieldByName("PASWOORD").AsString())
                                 : !Account.empty() && AnsiSameText(Naam, Account);
            // A later matching row overwrites an earlier one: rows 3 and 8 both named "jan" with a
            // valid password give 8.
            if (Mag) Gevonden = q->FieldByName("GEBRUIKERID").AsInteger();
        }
    }
    if (Gevonden < 0) {
        GlobalLog->AddLogFmt(ltStandard, "Inloggen geweigerd voor '%s'", {InlogNaam});
        // A refusal leaves FID and every right from an earlier login unchanged.
        return mrRetry;
    }
    FID = Gevonden;
    // CheckRights reads the row of the FID that was just set.
    CheckRights();
    return mrOk;
}

void TInlogLogic::CheckRights() {
    int Type, Afdeling;
    std::string Spec, Naam;
    bool NaamGevuld;
    {
        auto q = MainDb().OpenQueryFmt("select * from gebruiker where gebruikerid = %d", {FID});
        // With no row for FID, all earlier rights stay as they were.
        if (q->Eof()) return;
        Type = q->FieldByName("GEBRUIKERTYPE").AsInteger();
        Spec = q->FieldByName("INKIJKSPEC").AsString();
        Afdeling = q->FieldByName("INSTANTIENR").AsInteger();
        // A NULL NAAM keeps the earlier FNaam instead of replacing it with an empty string.
        NaamGevuld = !q->FieldByName("NAAM").IsNull();
        Naam = q->FieldByName("NAAM").AsString();
    }
    // GEBRUIKERTYPE 1 sets admin and 2 sets inkijk; any other value clears both.
    FIsAdmin = Type == 1;
    FIsInkijk = Type == 2;
    FSpecInkijk = Spec;
    FAfdelingID = Afdeling;
    // Without the ini module, the earlier user settings are kept.
    if (modKormIniFile) FUserInstellingen = modKormIniFile->GetInstellingByUserID(FID);
    if (NaamGevuld) FNaam = Naam;

    // The casts give the initializer list one element type; modules that do not exist are skipped,
    // and the rest get the same three values.
    for (TmodInstance* Module : {modInstance.get(), static_cast<TmodInstance*>(modDataParent.get()),
                                 static_cast<TmodInstance*>(modData.get())}) {
        if (!Module) continue;
        Module->SetGebruikernummer(FID);
        Module->SetAfdelingNR(FAfdelingID);
        Module->SetSpecInkijk(FSpecInkijk);
    }
}
