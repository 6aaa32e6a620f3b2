// Product text helpers: postcodes, name/street/address lines, salutations
// and the file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uKormUtil.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// One row of the postcode table: the input, the two flags passed straight through, and the three
// outputs expected back.
struct PostcodeCase {
    std::string Input;
    bool WithSpace, Strict;
    const char* Cijfers;
    const char* Letters;
    const char* Normalized;
};

// A megabyte: far past what a matcher that recurses per character survives.
const std::string cMegaCijfers(1 << 20, '7');
// "1011" followed by a megabyte of 'x': without strict the table expects "1011" and "XX" from it,
// and no match at all once a digit is appended.
const std::string cMegaLetters = "1011" + std::string(1 << 20, 'x');

// The rows show the non-strict rules. Surplus digits and letters are dropped: "12345 abc" gives
// "1234" and "AB". Letters are upper-cased. WithSpace puts one space between the two parts even
// when both are empty, so "" gives " ". "ab" alone still yields its letters. When nothing matches,
// as with "1234-AB", all three outputs are empty.
TEST(KormUtil, NormalizePostcodeString) {
    const PostcodeCase cases[] = {
        {"  1234ab  ", true, false, "1234", "AB", "1234 AB"},
        {"1234ab", false, false, "1234", "AB", "1234AB"},
        {"12345 abc", true, false, "1234", "AB", "1234 AB"},
        {"", true, false, "", "", " "},
        {"", false, false, "", "", ""},
        {"1234 AB", false, true, "1234", "AB", "1234AB"},
        {"1234-AB", true, false, "", "", ""},  // no match without strict: all empty
        {"ab", false, false, "", "AB", "AB"},
        {cMegaCijfers + " ab", true, false, "7777", "AB", "7777 AB"},
        {cMegaLetters, false, false, "1011", "XX", "1011XX"},
        {cMegaLetters + "1", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        // Each output starts as "x", so every row proves that the function writes all three, empty
        // strings included.
        std::string cijfers = "x", letters = "x", normalized = "x";
        NormalizePostcodeString(c.Input, cijfers, letters, normalized, c.WithSpace, c.Strict);
        // Only the first 20 characters go into the failure message, so the megabyte inputs do not
        // flood the output.
        EXPECT_EQ(cijfers, c.Cijfers) << c.Input.substr(0, 20);
        EXPECT_EQ(letters, c.Letters) << c.Input.substr(0, 20);
        EXPECT_EQ(normalized, c.Normalized) << c.Input.substr(0, 20);
    }
}

// In strict mode any input that is not exactly four digits, an optional space and two letters must
// raise. "1234 AB" passes in the table above, so the space is allowed.
TEST(KormUtil, NormalizePostcodeStrictRaises) {
    const std::string inputs[] = {"1234 A", "123 AB", "", "12345AB", cMegaCijfers, cMegaLetters};
    for (const std::string& input : inputs) {
        std::string cijfers = "x", letters, normalized;
        try {
            NormalizePostcodeString(input, cijfers, letters, normalized, true, true);
            // Reached only when no exception was raised.
            FAIL() << input.substr(0, 20);
        } catch (const Exception& e) {
            // The message is compared whole and quotes the complete input, for the megabyte rows
            // as well.
            EXPECT_TRUE(e.Message() == "NormalizePostcodeString: input is geen geldige postcode (" + input + ")")
                << input.substr(0, 20);
        }
        // Checked after the catch: a strict failure still leaves cijfers empty instead of the
        // preset "x".
        EXPECT_EQ(cijfers, "");
    }
}

struct StreetCase {
    std::string Straat;
    int Huisnummer;
    std::string Toevoeging;
    bool Quoted;
    std::string Expected;
};

// The rows show that a house number of zero or below is left out, a blank toevoeging is dropped,
// the street is cut to 49 characters and the whole line to 60. For s70 that gives 49 's' plus "
// 123 toevoe" (11 characters), 60 in all. Quoting doubles a single quote after the cut, so the
// quote49 row ends at 61 characters.
TEST(KormUtil, StreetLine) {
    const std::string s70(70, 's');
    // 48 letters and a closing single quote make 49 characters, so the quote sits exactly at the
    // street limit.
    const std::string quote49 = std::string(48, 'a') + "'";
    const StreetCase cases[] = {
        {"Dorpsstraat", 0, "", false, "Dorpsstraat"},
        {"Dorpsstraat", 12, "", false, "Dorpsstraat 12"},
        {"Dorpsstraat", 12, "bis", false, "Dorpsstraat 12 bis"},
        {"Dorpsstraat", -3, "A", false, "Dorpsstraat A"},
        {"Dorpsstraat", 0, "  ", false, "Dorpsstraat"},
        {"", 7, "", false, "7"},
        {s70, 123, "toevoeging", false, std::string(49, 's') + " 123 toevoe"},  // 49 + 1 + 10 = 60
        {"'s-Gravendijkwal", 5, "", true, "''s-Gravendijkwal 5"},
        {"'s-Gravendijkwal", 5, "", false, "'s-Gravendijkwal 5"},
        // Cut before quoting: the doubled quote is never split.
        {quote49, 1234567, "abc", true, std::string(48, 'a') + "'' 1234567 ab"},
        {"Straße", 3, "", false, "Straße 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreetLine(c.Straat, c.Huisnummer, c.Toevoeging, c.Quoted), c.Expected) << c.Straat;
}

// Seventy "é" (two bytes each in UTF-8) come back as 49 "é": the limit counts code points, not
// bytes, and never splits a character.
TEST(KormUtil, StreetLineCutsCodePoints) {
    const std::string street(60, 'a');
    const std::string e70 = [] {
        std::string s;
        for (int i = 0; i < 70; ++i) s += "é";
        return s;
    }();
    std::string expected;
    for (int i = 0; i < 49; ++i) expected += "é";
    EXPECT_EQ(StreetLine(e70, 0, "", false), expected);
}

struct AddressCase {
    const char *First, *Nummer, *Letter, *Fourth, *Fifth, *Expected;
};

// Non-empty parts are joined with ", ", and number and letter are joined with one space; empty
// parts leave no extra separator. The last row shows leading " !" dropped from the first part and
// a trailing comma dropped from the last, while the double quote stays.
TEST(KormUtil, AddressLine) {
    const AddressCase cases[] = {
        {"", "", "", "", "", ""},
        {"", "", "", "Dorpsstraat", "", "Dorpsstraat"},
        {"1234AB", "12", "a", "Dorpsstraat", "Utrecht", "1234AB, 12 a, Dorpsstraat, Utrecht"},
        {"1234AB", "", "", "Dorpsstraat", "Utrecht", "1234AB, Dorpsstraat, Utrecht"},
        {"", "12", "", "", "Utrecht", "12, Utrecht"},
        {"1234AB", "", "", "", "", "1234AB"},
        {" !1234AB", "", "", "", "\"Utrecht,", "1234AB, \"Utrecht"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressLine(c.First, c.Nummer, c.Letter, c.Fourth, c.Fifth), c.Expected)
            << c.First << "|" << c.Fourth;
}

struct AanhefCase {
    const char *Tussenvoegsel, *Achternaam, *Geslacht, *MetDe, *Aanhef;
};

// "M" gives "heer", "V" gives "mevrouw" and anything else "heer/mevrouw". metDe puts "de " in
// front unless the code holds "V". An empty surname leaves the trailing space.
TEST(KormUtil, Aanhef) {
    const AanhefCase cases[] = {
        {"van", "Dijk", "M", "de heer van Dijk", "heer van Dijk"},
        {"", "Jansen", "V", "mevrouw Jansen", "mevrouw Jansen"},
        {"", "Jansen", "O", "de heer/mevrouw Jansen", "heer/mevrouw Jansen"},
        {"", "Jansen", "", "de heer/mevrouw Jansen", "heer/mevrouw Jansen"},
        // "M" decides the word, "V" still drops "de ".
        {"de", "Vries", "MV", "heer de Vries", "heer de Vries"},
        {"", "", "M", "de heer ", "heer "},
    };
    for (const auto& c : cases) {
        std::string metDe, aanhef;
        Aanhef(c.Tussenvoegsel, c.Achternaam, c.Geslacht, metDe, aanhef);
        EXPECT_EQ(aanhef, c.Aanhef) << c.Geslacht;
        EXPECT_EQ(metDe, c.MetDe) << c.Geslacht;
    }
}

// Initials, when given, replace the first names. Empty parts add no spaces. Any gender number
// other than 1 or 2 maps to "O".
TEST(KormUtil, NameLineAndGeslachtCode) {
    EXPECT_EQ(NameLine("Jan Piet", "van", "Dijk", ""), "Jan Piet van Dijk");
    EXPECT_EQ(NameLine("Jan Piet", "van", "Dijk", "J.P."), "J.P. van Dijk");
    EXPECT_EQ(NameLine("", "", "Dijk", ""), "Dijk");
    EXPECT_EQ(NameLine("Jan", "", "", ""), "Jan");
    EXPECT_EQ(NameLine("", "", "", ""), "");
    EXPECT_EQ(GeslachtCode(1), "M");
    EXPECT_EQ(GeslachtCode(2), "V");
    EXPECT_EQ(GeslachtCode(0), "O");
    EXPECT_EQ(GeslachtCode(3), "O");
}

// The first call creates the missing folders and an empty log. Each later call moves the current
// log aside under "tavro ….log" and starts a new empty one. Both earlier contents must survive,
// even when both calls fall within one second.
TEST(KormUtil, CheckLogFileMovesAsideAndNeverOverwrites) {
    TempDir dir;
    const std::string path = dir.Folder() + "sub/deeper/";
    CheckLogFile(path, "tavro.log");  // creates the folders and an empty file
    ASSERT_TRUE(fs::exists(path + "tavro.log"));
    EXPECT_EQ(fs::file_size(path + "tavro.log"), 0u);

    testsupport::WriteFile(path + "tavro.log", "first");
    CheckLogFile(path, "tavro.log");
    testsupport::WriteFile(path + "tavro.log", "second");
    CheckLogFile(path, "tavro.log");  // most likely within the same second

    EXPECT_EQ(fs::file_size(path + "tavro.log"), 0u);
    std::vector<std::string> contents;
    for (const auto& e : fs::directory_iterator(path)) {
        const std::string name = e.path().filename().string();
        if (name == "tavro.log") continue;
        EXPECT_TRUE(name.starts_with("tavro ")) << name;
        EXPECT_TRUE(name.ends_with(".log")) << name;
        contents.push_back(testsupport::ReadFile(e.path()));
    }
    // Directory iteration order is unspecified, so the contents are sorted before the comparison.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

// A regular file in the middle of the path makes folder creation fail; the raised exception names
// the full path and wraps the underlying error.
TEST(KormUtil, CheckLogFileUncreatablePathRaisesWithInner) {
    TempDir dir;
    testsupport::WriteFile(dir.Path() / "afile", "x");
    try {
        CheckLogFile(dir.Folder() + "afile/sub/", "tavro.log");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "uKormUtil.CheckLogFile: Kan pad niet maken: " + dir.Folder() + "afile/sub/");
        EXPECT_TRUE(e.InnerException() != nullptr);
    }
}

// 245 'x' plus ".log" is 249 characters, so adding the time stamp to the name makes the rename
// fail. The failure must raise and leave the old log untouched.
TEST(KormUtil, CheckLogFileThatCannotBeMovedAsideKeepsTheOldFile) {
    TempDir dir;
    // The moved-aside name (with its time stamp) is longer than a file name may be.
    const std::string name = std::string(245, 'x') + ".log";
    testsupport::WriteFile(dir.Path() / name, "old lines");
    try {
        CheckLogFile(dir.Folder(), name);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "uKormUtil.CheckLogFile: Kan bestand niet hernoemen: " + dir.Folder() + name);
    }
    EXPECT_EQ(testsupport::ReadFile(dir.Path() / name), "old lines");
}

// The function returns true when the file is gone or never existed. When deleting fails it returns
// false; with the second argument true it also renames the file to ".old".
TEST(KormUtil, DeleteOrRenameOld) {
    TempDir dir;
    const std::string file = dir.Folder() + "brief.docx";
    EXPECT_TRUE(DeleteOrRenameOld(file, true));  // never existed

    testsupport::WriteFile(file, "x");
    EXPECT_TRUE(DeleteOrRenameOld(file, false));
    EXPECT_FALSE(fs::exists(file));

    // A non-empty folder under the name cannot be deleted: it stands in for
    // a file held open elsewhere.
    fs::create_directories(file + "/inner");
    EXPECT_FALSE(DeleteOrRenameOld(file, false));
    EXPECT_TRUE(fs::exists(file));

    testsupport::WriteFile(dir.Folder() + "brief.old", "earlier");
    // Deleting fails, so the folder is renamed to brief.old, replacing the earlier brief.old file,
    // and false is still returned.
    EXPECT_FALSE(DeleteOrRenameOld(file, true));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(dir.Folder() + "brief.old/inner"));  // replaced the earlier .old
}

// Each failing case returns false with its own message. A successful copy overwrites the target
// and resets the error, which starts as "stale", to empty.
TEST(KormUtil, CopyFileWithMessage) {
    TempDir dir;
    const std::string src = dir.Folder() + "a.txt", dst = dir.Folder() + "b.txt";
    std::string error = "stale";
    EXPECT_FALSE(CopyFileWithMessage(src, dst, error));
    EXPECT_EQ(error, "Bronbestand niet gevonden (" + src + ")");

    testsupport::WriteFile(src, "inhoud");
    testsupport::WriteFile(dst, "oud");
    EXPECT_TRUE(CopyFileWithMessage(src, dst, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(testsupport::ReadFile(dst), "inhoud");

    const std::string busy = dir.Folder() + "busy";
    fs::create_directories(busy + "/inner");
    EXPECT_FALSE(CopyFileWithMessage(src, busy, error));
    // A non-empty folder at the target cannot be removed beforehand, which gives the "in use"
    // message.
    EXPECT_EQ(error, "Kan bestand '" + busy + "' niet vegen, wellicht is het in gebruik.");

    const std::string noFolder = dir.Folder() + "missing/c.txt";
    EXPECT_FALSE(CopyFileWithMessage(src, noFolder, error));
    EXPECT_EQ(error, "Kan bestand '" + src + "' niet kopieren naar '" + noFolder +
                         ", controleer de paden, en of het doelbestand niet 'readonly' is");
}

TEST(KormUtil, FileToBase64) {
    TempDir dir;
    // The length 7 is needed because the literal holds a NUL; without it the string would stop at
    // "hello".
    testsupport::WriteFile(dir.Path() / "f.bin", std::string("hello\0\xff", 7));
    // Seven bytes make three groups of base64, 12 characters, and the last group holds one byte,
    // hence "==".
    EXPECT_EQ(FileToBase64(dir.Folder() + "f.bin"), "aGVsbG8A/w==");
    testsupport::WriteFile(dir.Path() / "empty", "");
    EXPECT_EQ(FileToBase64(dir.Folder() + "empty"), "");
    EXPECT_THROW(FileToBase64(dir.Folder() + "missing"), Exception);
    // A folder raises just as a missing file does.
    EXPECT_THROW(FileToBase64(dir.Str()), Exception);  // a folder is no file
}

}  // namespace
