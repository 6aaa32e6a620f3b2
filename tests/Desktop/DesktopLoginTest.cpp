// The login: who may take which login name (exact passwords, crypt(3)
// hashes, the OS account when no password is asked), what a login hands to
// the session, and what a refused attempt leaves alone. On SQLite: the
// rules are in our code, not in the database.
#include <gtest/gtest.h>

#include <crypt.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "qvlib.h"
#include "uInlog.h"
#include "uInlogLogic.h"

using namespace desktoptest;

namespace {

// The area setting that the cases below use to decide whether a password is asked ("ja" or "nee").
constexpr const char* cWachtwoord = "wachtwoord";
// Set before each attempt, so a refused attempt can be seen to leave the session unchanged.
constexpr int cSessieVoor = 77;  // the session's user before the attempt

// A crypt(3) hash of Password by the method of Prefix, with a fresh salt.
std::string Hash(const char* Prefix, const char* Password) {
    // Count 0 picks the method's default cost, and passing no random bytes lets libxcrypt draw the
    // salt itself. The output is the setting that crypt_r hashes with.
    char Setting[CRYPT_GENSALT_OUTPUT_SIZE];
    EXPECT_NE(crypt_gensalt_rn(Prefix, 0, nullptr, 0, Setting, sizeof Setting), nullptr);
    // Zero-initialised, as crypt_r needs before its first use of the buffer.
    crypt_data Data{};
    const char* Result = crypt_r(Password, Setting, &Data);
    // libxcrypt reports failure with a token starting with '*' rather than null, so checking for
    // '$' catches both failure forms.
    EXPECT_TRUE(Result && Result[0] == '$');
    return Result ? Result : "";
}

class DesktopLogin : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDb.Open(TestBackend::Sqlite, "login"));
        FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INSTANTIENR, NAAM, INLOGNAAM, GEBRUIKERTYPE, INKIJKSPEC) "
                 "VALUES (1000, 2, 'Anna de Vries', 'anna', 0, 5)");
        FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INSTANTIENR, NAAM, INLOGNAAM, PASWOORD, GEBRUIKERTYPE) "
                 "VALUES (1001, 1, 'Kees Kijker', 'inkijk', 'kijk', 2)");
        FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INSTANTIENR, NAAM, INLOGNAAM, PASWOORD, GEBRUIKERTYPE) "
                 "VALUES (1002, 1, 'Bea Beheer', 'beheer', 'b', 1)");
        FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INSTANTIENR, NAAM, INLOGNAAM, PASWOORD, GEBRUIKERTYPE) "
                 "VALUES (1003, 1, 'Niemand', 'Unknown', 'u', 0)");
    }
    // Clears the program arguments, so a command-line name set by one test does not leak into the
    // next.
    void TearDown() override { SetProgramArguments(0, nullptr); }

    // nullopt writes SQL NULL. Any other value is escaped with SQLQuote and wrapped in single
    // quotes.
    void SetPaswoord(int ID, const std::optional<std::string>& Paswoord) {
        FDb.Exec(Format("UPDATE GEBRUIKER SET PASWOORD = %s WHERE GEBRUIKERID = %d",
                        Paswoord ? "'" + SQLQuote(*Paswoord) + "'" : std::string("NULL"), ID));
    }
    // Both modules hold the user number, and both are checked after each attempt.
    void SetSessie(int Gebruiker) {
        modDataParent->SetGebruikernummer(Gebruiker);
        modData->SetGebruikernummer(Gebruiker);
    }

    SessionTestDb FDb;
};

// With "ja", the password must match exactly in case and length, while the name ignores case.
// Stored $6$ and $y$ hashes are checked through crypt, so typing the hash itself fails. A
// two-character password is compared as plain text, and a NULL password refuses even an empty
// entry. With "nee", the typed password is ignored and the OS account must name the same login,
// ignoring case. An OS name "Unknown" is refused although a row with that login exists.
TEST_F(DesktopLogin, WhoMayTakeALoginName) {
    const std::string H6 = Hash("$6$", "s3cret"), HY = Hash("$y$", "s3cret");
    struct TCase {
        const char* Why;
        const char* Setting;
        std::optional<std::string> Paswoord;  // of anna; nullopt is NULL
        const char* Naam;
        const char* Wachtwoord;
        const char* OSUser;
        TModalResult Result;
        int ID;
    };
    const TCase Cases[] = {
        {"the exact password", "ja", "Geheim1", "anna", "Geheim1", "x", mrOk, 1000},
        {"the password in other capitals", "ja", "Geheim1", "anna", "GEHEIM1", "x", mrRetry, -1},
        {"the name in other capitals", "ja", "Geheim1", "ANNA", "Geheim1", "x", mrOk, 1000},
        {"a longer password", "ja", "Geheim1", "anna", "Geheim12", "x", mrRetry, -1},
        {"two characters, no old DES salt", "ja", "ab", "anna", "ab", "x", mrOk, 1000},
        {"a $6$ hash, right", "ja", H6, "anna", "s3cret", "x", mrOk, 1000},
        {"a $6$ hash, wrong", "ja", H6, "anna", "S3cret", "x", mrRetry, -1},
        {"a $6$ hash typed as it stands", "ja", H6, "anna", H6.c_str(), "x", mrRetry, -1},
        {"a $y$ hash, right", "ja", HY, "anna", "s3cret", "x", mrOk, 1000},
        {"a $y$ hash, wrong", "ja", HY, "anna", "secret", "x", mrRetry, -1},
        {"an empty password", "ja", std::nullopt, "anna", "", "x", mrRetry, -1},
        {"no password asked: the OS account", "nee", "Geheim1", "anna", "fout", "Anna", mrOk, 1000},
        {"no password asked: another account", "nee", "Geheim1", "anna", "", "beheer", mrRetry, -1},
        {"no password asked: the account lookup failed", "nee", "Geheim1", "unknown", "", "Unknown", mrRetry, -1},
        {"an unknown name", "ja", "Geheim1", "niemand", "Geheim1", "niemand", mrRetry, -1},
    };
    // Each case resets the setting, anna's password and the session user, and builds a new logic,
    // so no case depends on another. ID is -1 when refused, and the session takes the new ID only
    // on mrOk.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        SetAreaSetting(FDb, cWachtwoord, 1, C.Setting);
        SetPaswoord(1000, C.Paswoord);
        SetSessie(cSessieVoor);
        TInlogLogic Logic;
        Logic.OSUserName = [&] { return std::string(C.OSUser); };
        Logic.FormShow();
        EXPECT_EQ(Logic.cmdOKClick(C.Naam, C.Wachtwoord), C.Result);
        EXPECT_EQ(Logic.ID(), C.ID);
        const int Sessie = C.Result == mrOk ? C.ID : cSessieVoor;
        EXPECT_EQ(modDataParent->Gebruikernummer(), Sessie);
        EXPECT_EQ(modData->Gebruikernummer(), Sessie);
    }
}

// "Inkijk" matches 'inkijk' ignoring case. With these rows, type 2 gives IsInkijk and not admin,
// and AfdelingID is its INSTANTIENR 1.
TEST_F(DesktopLogin, ALoginHandsTheUsersRightsToTheSession) {
    SetAreaSetting(FDb, cWachtwoord, 1, "ja");
    TInlogLogic Logic;
    Logic.FormShow();
    ASSERT_EQ(Logic.cmdOKClick("Inkijk", "kijk"), mrOk);
    EXPECT_EQ(Logic.ID(), 1001);
    EXPECT_TRUE(Logic.IsInkijk());
    EXPECT_FALSE(Logic.IsAdmin());
    EXPECT_EQ(Logic.Naam(), "Kees Kijker");
    EXPECT_EQ(Logic.AfdelingID(), 1);
    // The user settings must be those the ini module returns for ID 1001.
    EXPECT_EQ(Logic.UserInstellingen(), modKormIniFile->GetInstellingByUserID(1001));

    // A refused attempt leaves the logged-in user and the session alone.
    EXPECT_EQ(Logic.cmdOKClick("beheer", "fout"), mrRetry);
    EXPECT_EQ(Logic.ID(), 1001);
    EXPECT_EQ(modDataParent->Gebruikernummer(), 1001);

    // anna (type 0, unit 2, INKIJKSPEC 5) then logs in, and both session modules take all three
    // values. beheer, type 1, is admin.
    SetPaswoord(1000, "a");
    ASSERT_EQ(Logic.cmdOKClick("anna", "a"), mrOk);
    EXPECT_FALSE(Logic.IsInkijk());
    EXPECT_EQ(Logic.SpecInkijk(), "5");
    // Cast to the common base so both modules fit in one list.
    for (TmodInstance* M : {static_cast<TmodInstance*>(modDataParent.get()), static_cast<TmodInstance*>(modData.get())}) {
        EXPECT_EQ(M->Gebruikernummer(), 1000);
        EXPECT_EQ(M->AfdelingNR(), 2);
        EXPECT_EQ(M->SpecInkijk(), "5");
    }
    ASSERT_EQ(Logic.cmdOKClick("beheer", "b"), mrOk);
    EXPECT_TRUE(Logic.IsAdmin());
}

// Each FormShow counts one attempt, and the caption shows the count. With "nee", the caption has
// no count and the password is hidden.
TEST_F(DesktopLogin, CaptionsAndAttempts) {
    SetAreaSetting(FDb, cWachtwoord, 1, "JA");  // lower-cased first
    TInlogLogic Logic;
    EXPECT_EQ(Logic.FormShow().Caption, "Inlogscherm, poging 1");
    const TInlogScherm S = Logic.FormShow();
    EXPECT_EQ(S.Caption, "Inlogscherm, poging 2");
    EXPECT_TRUE(S.WachtwoordZichtbaar);
    EXPECT_EQ(Logic.Poging(), 2);

    SetAreaSetting(FDb, cWachtwoord, 1, "nee");
    const TInlogScherm Zonder = Logic.FormShow();
    EXPECT_EQ(Zonder.Caption, "KORM Inlogscherm");
    EXPECT_FALSE(Zonder.WachtwoordZichtbaar);
    EXPECT_FALSE(Logic.GebruikWachtwoord());
}

// The command-line name "Beheer" matches 'beheer' ignoring case, at index 6 with ID 1002.
TEST_F(DesktopLogin, TheProposedNameComesFromTheCommandLineOrTheOSAccount) {
    TInlogLogic Logic;
    Logic.OSUserName = [] { return std::string("INKIJK"); };
    const std::vector<std::string> Names{"frontoffice", "kormservice", "piet", "jansen", "anna", "inkijk", "beheer", "Unknown"};

    const char* Args[] = {"TavroServer_ora", "gebruikersnaam=Beheer"};
    SetProgramArguments(2, Args);
    TInlogScherm S = Logic.FormShow();
    EXPECT_EQ(Logic.Names(), Names);
    EXPECT_EQ(S.ItemIndex, 6);
    EXPECT_EQ(Logic.VoorgesteldID(), 1002);
    EXPECT_EQ(Logic.ID(), -1);  // a proposal is no login

    // An unknown name on the command line falls back to the OS account.
    const char* Onbekend[] = {"TavroServer_ora", "gebruikersnaam=niemand"};
    // The unknown name falls back to the OS account "INKIJK", matched ignoring case to 'inkijk' at
    // index 5.
    SetProgramArguments(2, Onbekend);
    EXPECT_EQ(Logic.FormShow().ItemIndex, 5);
    EXPECT_EQ(Logic.VoorgesteldID(), 1001);

    // An OS account without a row proposes the first name.
    Logic.OSUserName = [] { return std::string("gast"); };
    // The OS account "gast" has no row, so row 0 is proposed with ID -1. Names keeps its size over
    // three FormShows because the list is filled only once.
    EXPECT_EQ(Logic.FormShow().ItemIndex, 0);
    EXPECT_EQ(Logic.VoorgesteldID(), -1);
    EXPECT_EQ(Logic.Names().size(), Names.size());  // filled once
}

TEST_F(DesktopLogin, ARefusedAttemptLogsTheNameAndNeverThePassword) {
    TLogSettingsGuard Guard;
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltStandard, ltDebug, ltError});
    SetAreaSetting(FDb, cWachtwoord, 1, "ja");
    SetPaswoord(1000, "Geheim1");
    TInlogLogic Logic;
    Logic.FormShow();
    // The last log line after the refusal must name the login but must not contain the typed
    // password.
    EXPECT_EQ(Logic.cmdOKClick("anna", "Zeker-Niet-Dit"), mrRetry);
    const std::string Line = GlobalLog->LastLogLine();
    EXPECT_NE(Line.find("Inloggen geweigerd voor 'anna'"), std::string::npos) << Line;
    EXPECT_EQ(Line.find("Zeker-Niet-Dit"), std::string::npos) << Line;
}

// The form's logic is reused across the three showings. With "nee", the password field is hidden,
// the OS account "anna" is proposed, and OK logs in as 1000.
TEST_F(DesktopLogin, TheFormHidesThePasswordWhenNoneIsAsked) {
    SetPaswoord(1000, "Geheim1");
    TfrmInlog Form;
    Form.Logic().OSUserName = [] { return std::string("anna"); };

    SetAreaSetting(FDb, cWachtwoord, 1, "nee");
    bool WachtwoordZichtbaar = true;
    std::string Voorstel, Caption;
    WhileModal(&Form, [&] {
        WachtwoordZichtbaar = Form.txtWachtwoord->isVisible();
        Voorstel = Form.txtNaam->currentText().toStdString();
        Caption = Form.windowTitle().toStdString();
        Form.cmdOK->click();
    });
    // ShowModal runs the queued lambda from inside its loop and returns what the OK button
    // decided.
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_FALSE(WachtwoordZichtbaar);
    EXPECT_EQ(Voorstel, "anna");
    EXPECT_EQ(Caption, "KORM Inlogscherm");
    EXPECT_EQ(Form.ID(), 1000);

    // With "ja" on the second showing, the field is shown and empty, and the caption counts
    // attempt 2. A wrong password gives mrRetry, and ID stays 1000 from the earlier login.
    SetAreaSetting(FDb, cWachtwoord, 1, "ja");
    std::string Getypt = "vooraf";
    WhileModal(&Form, [&] {
        WachtwoordZichtbaar = Form.txtWachtwoord->isVisible() && Form.lblWachtwoord->isVisible();
        Getypt = Form.txtWachtwoord->text().toStdString();
        Caption = Form.windowTitle().toStdString();
        Form.txtWachtwoord->setText("fout");
        Form.cmdOK->click();
    });
    EXPECT_EQ(Form.ShowModal(), mrRetry);
    EXPECT_TRUE(WachtwoordZichtbaar);
    EXPECT_EQ(Getypt, "");
    EXPECT_EQ(Caption, "Inlogscherm, poging 2");
    EXPECT_EQ(Form.txtWachtwoord->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form.ID(), 1000);

    // Cancel ends the third showing with mrCancel.
    WhileModal(&Form, [&] { Form.cmdCancel->click(); });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
}

}  // namespace
