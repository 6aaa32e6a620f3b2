// The outside person library route against the test library
// (tests/fakes/FakeStuffbgLibrary.cpp), copied per test so that each test
// loads a library of its own.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "CouplingsTest.h"
#include "Data/DataTestTools.h"
#include "dmStUFbgEDIKoppeling.h"

using testing::HasSubstr;

namespace {

class StUFbgEDIKoppelingTest : public CouplingDbTest {
protected:
    void SetUp() override {
        CouplingDbTest::SetUp();
        FLibrary = FDir.Str() + "/libstuffbg.so";
        // Each fixture gets its own temporary folder, so each test loads a fresh copy of the test
        // library. The `.loads` file that `Loads` reads beside the copy also starts empty for each
        // test.
        std::filesystem::copy_file(KORM_FAKE_STUFFBG, FLibrary);
        SetIni(KeyStuffbgLibrary, FLibrary);
        // Messages meant for the user are captured in FNotifier's Texts and Types, which the tests
        // check.
        SetDataNotifier(FNotifier);
    }
    void TearDown() override {
        // The notifier is detached before the base teardown, so nothing run afterwards writes into
        // this test's notifier.
        SetDataNotifier(nullptr);
        CouplingDbTest::TearDown();
    }
    // What the loaded test library recorded (function name of the library).
    std::string Recorded(const char* Function) {
        // With RTLD_NOLOAD, dlopen returns a handle only if the copy is already loaded in the
        // process. This reads what the module loaded without loading the library itself. The later
        // dlclose only drops the reference this call added.
        void* handle = ::dlopen(FLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return "(not loaded)";
        // A recorder is an exported function returning a C string. If the symbol is missing, the
        // result is "(no function)" instead of a call through null.
        auto f = reinterpret_cast<const char* (*)()>(::dlsym(handle, Function));
        std::string r = f ? f() : "(no function)";
        ::dlclose(handle);
        return r;
    }
    // Counts newline-terminated lines in the `.loads` file beside the copy. A last line without a
    // newline is not counted.
    int Loads() {
        const std::string loads = testsupport::ReadFile(FLibrary + ".loads");
        return static_cast<int>(std::count(loads.begin(), loads.end(), '\n'));
    }

    testsupport::TempDir FDir;
    std::string FLibrary;
    std::shared_ptr<ScriptedNotifier> FNotifier = std::make_shared<ScriptedNotifier>();
    TmodStUFbgEDIKoppeling FMod;
};

// Returns the message of an Exception thrown by f, or "(nothing raised)". Exceptions of other
// types pass through to the test.
std::string Raises(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

}  // namespace

TEST_F(StUFbgEDIKoppelingTest, PersonFromTheLibrary) {
    FDb.SetInstelling("gba_servernaam", "brs.example.nl");
    FDb.SetInstelling("gba_serverpoort", "8443");
    FDb.SetInstelling("gemeentepostcode", "1234 AB");
    FDb.SetInstelling("gba_sending_application", "KORM & co");
    FDb.SetInstelling("gba_sending_user", "svc");
    FDb.SetInstelling("log_directory", "/var/log/korm");
    std::string persoon;
    EXPECT_TRUE(FMod.GetPersoon(1, "12345678", persoon));
    // The person XML comes back unchanged, including the non-ASCII name with a character outside
    // the basic plane.
    EXPECT_EQ(persoon, "<person><uitgbav>false</uitgbav><sofinummer>12345678</sofinummer>"
                       "<geslachtsnaam>Ünal 𝄞</geslachtsnaam></person>");
    // The BSN as given, not padded.
    EXPECT_EQ(Recorded("FakeStuffbgVerzoek"),
              "<person><geboortedatum></geboortedatum><geboorteland></geboorteland><geboorteplaats></geboorteplaats>"
              "<geslacht></geslacht><geslachtsnaam></geslachtsnaam><sofinummer>12345678</sofinummer>"
              "<telefoonnummer></telefoonnummer><voornamen></voornamen><tussenvoegsel></tussenvoegsel>"
              "<huisletter></huisletter><huisnummer></huisnummer><straatnaam></straatnaam><postcode></postcode>"
              "<woonplaatsnaam></woonplaatsnaam><sleutelVerzendend></sleutelVerzendend>"
              "<sleutelOntvangend></sleutelOntvangend></person>");
    // How the settings are derived: "1234 AB" loses its space and becomes 1234AB. "&" is escaped
    // to "&amp;". The log folder gains a trailing "/". The sending organisation and sending
    // administration are empty elements.
    EXPECT_EQ(Recorded("FakeStuffbgSettings"),
              "<settings><serveraddress>brs.example.nl</serveraddress><serverport>8443</serverport>"
              "<refnumber>1234AB</refnumber><sendingorganisation/><sendingapplication>KORM &amp; co"
              "</sendingapplication><sendingadministration/><sendinguser>svc</sendinguser><dolog>true</dolog>"
              "<logpath>/var/log/korm/</logpath></settings>");
    // The answer is logged after "Antwoord: ".
    EXPECT_TRUE(FLog.Has("Antwoord: " + persoon));

    // Unset: port -1 and the program log's folder.
    FDb.SetInstelling("gba_serverpoort", "");
    FDb.SetInstelling("log_directory", "");
    // With the port empty, the settings carry -1. With the log folder empty, they carry the
    // program log's path. The BSN "1<2" is XML-escaped in the request.
    EXPECT_TRUE(FMod.GetPersoon(1, "1<2", persoon));
    std::string logpath = GlobalLog->Path();
    // Mirrors the module's rule that the log path ends in "/". An empty path becomes just "/".
    if (logpath.empty() || logpath.back() != '/') logpath += '/';
    EXPECT_THAT(Recorded("FakeStuffbgSettings"), HasSubstr("<serverport>-1</serverport>"));
    EXPECT_THAT(Recorded("FakeStuffbgSettings"), HasSubstr("<logpath>" + logpath + "</logpath>"));
    EXPECT_THAT(Recorded("FakeStuffbgVerzoek"), HasSubstr("<sofinummer>1&lt;2</sofinummer>"));

    // Loaded once for every call.
    EXPECT_EQ(Loads(), 1);
    // A successful lookup shows the user nothing.
    EXPECT_TRUE(FNotifier->Texts.empty());
}

TEST_F(StUFbgEDIKoppelingTest, ErrorsOfTheLibraryAreShown) {
    std::string persoon;
    // The test library answers not-found for one BSN and a connection error for the other. Both
    // make GetPersoon return false and notify the user instead of raising.
    EXPECT_FALSE(FMod.GetPersoon(1, "11111111", persoon));
    EXPECT_FALSE(FMod.GetPersoon(1, "22222222", persoon));
    ASSERT_EQ(FNotifier->Texts.size(), 2u);
    EXPECT_EQ(FNotifier->Types[0], mtError);
    EXPECT_EQ(FNotifier->Texts[0], "Persoon met BSN nummer '11111111' niet gevonden");
    EXPECT_EQ(FNotifier->Texts[1], "De GBA koppeling geeft een foutmelding: 'Geen verbinding met de BRS'");
    // Only the not-found text is checked in the log, after "Geen antwoord: ".
    EXPECT_TRUE(FLog.Has("Geen antwoord: Persoon met BSN nummer '11111111' niet gevonden"));
    // Two failed calls still load the library only once.
    EXPECT_EQ(Loads(), 1);
}

TEST_F(StUFbgEDIKoppelingTest, OnlyANamedLibraryIsLoaded) {
    std::string persoon;
    // A path that does not exist gives "niet vinden". A bare name, a relative path or a file that
    // is no shared object give "niet laden".
    const std::string missing = FDir.Str() + "/elders/libstuffbg.so";
    struct Case {
        std::string pad, melding;
    };
    const std::string niets = FDir.Str() + "/niets.so";
    // A text file with the .so name, so loading fails even though the file exists.
    testsupport::WriteFile(niets, "geen bibliotheek");
    // A library without the entry point: the C library itself.
    Dl_info libc{};
    // dladdr finds the shared object that holds strlen. dli_fname is that object's path, which is
    // loadable but lacks the entry point. It returns 0 on failure, hence the assert.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::strlen), &libc), 0);
    const Case cases[] = {
        {missing, "Sorry, ik kan de dll " + missing + " niet vinden."},
        {"libstuffbg.so", "Sorry, ik kan de dll libstuffbg.so niet laden."},
        {"./libstuffbg.so", "Sorry, ik kan de dll ./libstuffbg.so niet laden."},
        {niets, "Sorry, ik kan de dll " + niets + " niet laden."},
    };
    // The first value of a key wins: each case has a settings module of its own.
    for (const Case& c : cases) {
        TmodKormIniFile eigen;
        eigen.AddIni(KeyStuffbgLibrary, c.pad);
        // The global settings module is pointed at the local one. It is set back to FIni at the
        // end so the fixture's teardown sees its own settings.
        modKormIniFile = &eigen;
        // A new module per case, so nothing loaded by an earlier case carries over.
        TmodStUFbgEDIKoppeling mod;
        EXPECT_EQ(Raises([&] { mod.GetPersoon(1, "12345678", persoon); }), c.melding);
    }
    TmodKormIniFile eigen;
    eigen.AddIni(KeyStuffbgLibrary, libc.dli_fname);
    modKormIniFile = &eigen;
    TmodStUFbgEDIKoppeling mod;
    // Loading succeeds here, so the failure comes from the missing symbol, and the message names
    // GetPersonInformation.
    EXPECT_THAT(Raises([&] { mod.GetPersoon(1, "12345678", persoon); }), HasSubstr("GetPersonInformation"));

    // Without the key: libstuffbg.so beside the program.
    TmodKormIniFile zonder;
    modKormIniFile = &zonder;
    // Without the key, the library path is libstuffbg.so in the folder of the running program.
    EXPECT_EQ(TmodStUFbgEDIKoppeling::BibliotheekPad(),
              (std::filesystem::path(ProgramPath()).parent_path() / "libstuffbg.so").string());
    modKormIniFile = &FIni;
}
