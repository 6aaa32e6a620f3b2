// Subject folders, path mapping and the root check, document checksums,
// document files and numbers.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "DataTestTools.h"
#include "SessionTestDb.h"
#include "uPadvertaling.h"

namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes unchanged, including the NULs of the UTF-16 cases.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// Uppercase, two hex digits per byte, in the same format GetMD5 returns, so results can be
// compared as strings.
std::string PlainMD5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < n; ++i) hex += Format("%.2X", static_cast<int>(digest[i]));
    return hex;
}

// ------------------------------------------------------------------ paths (no database)

TEST(Padvertaling, MapsWindowsPrefixesToLocalFolders) {
    // Entries are "windows=local" separated by ";" and the spaces around them are trimmed. The
    // entry without "=" must not disturb the others.
    const std::string table =
        "K:\\korm\\documenten=/srv/korm/documenten; \\\\srv01\\Korm = /mnt/korm ;"
        "K:\\korm\\documenten\\archief=/srv/archief;zonder-is-teken;L:\\=/srv/l/";
    struct Case {
        const char* pad;
        const char* expected;
    } cases[] = {
        {"K:\\korm\\documenten\\10\\", "/srv/korm/documenten/10/"},
        {"k:/KORM/Documenten/10/brief.pdf", "/srv/korm/documenten/10/brief.pdf"},  // case and "/" alike
        {"K:\\korm\\documenten", "/srv/korm/documenten"},
        {"K:\\korm\\documenten\\archief\\2\\", "/srv/archief/2/"},  // the longest prefix
        {"K:\\korm\\documentenoud\\10\\", "K:/korm/documentenoud/10/"},  // whole folder names only
        {"\\\\SRV01\\korm\\pp1\\p999\\", "/mnt/korm/pp1/p999/"},
        {"L:\\x", "/srv/l/x"},
        {"M:\\elders\\10\\", "M:/elders/10/"},  // unmapped: only the slashes change
        {"/srv/korm/10/", "/srv/korm/10/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VertaalPad(c.pad, table), c.expected) << c.pad;
    // With an empty table only "\" becomes "/".
    EXPECT_EQ(VertaalPad("K:\\a\\b", ""), "K:/a/b");
    // The "\" after the mapped "K:" does not add a second "/", so the result is just "/".
    EXPECT_EQ(VertaalPad("K:\\", "K:=/"), "/");
}

// The base name is the part after the last "/" or "\". A trailing separator gives "", and ".."
// comes back as it is.
TEST(Padvertaling, BaseFileName) {
    EXPECT_EQ(BaseFileName("..\\..\\x.pdf"), "x.pdf");
    EXPECT_EQ(BaseFileName("C:\\temp/map\\brief.docx"), "brief.docx");
    EXPECT_EQ(BaseFileName("a/b/c.txt"), "c.txt");
    EXPECT_EQ(BaseFileName("plain.txt"), "plain.txt");
    EXPECT_EQ(BaseFileName("map\\"), "");
    EXPECT_EQ(BaseFileName(".."), "..");
}

// Like BaseFileName, but "." and ".." give "" and characters such as "-", ":" and "?" become "_",
// so the name can only stay in the target folder.
TEST(Padvertaling, OutsideFileNameStaysInTheFolder) {
    EXPECT_EQ(OutsideFileName("../../x.rtf"), "x.rtf");
    EXPECT_EQ(OutsideFileName("a\\b.rtf"), "b.rtf");
    EXPECT_EQ(OutsideFileName("/abs/-x:y?.rtf"), "_x_y_.rtf");
    EXPECT_EQ(OutsideFileName("map/"), "");
    EXPECT_EQ(OutsideFileName("a/.."), "");
    EXPECT_EQ(OutsideFileName("."), "");
    EXPECT_EQ(OutsideFileName(""), "");
}

TEST(Padvertaling, RootCheckRefusesUnusableFolders) {
    struct Case {
        const char* doelbestanden;
        const char* folder;
    } refused[] = {
        {"", "/10/"},
        {"relatief/map", "relatief/map/10/"},
        {"/", "/10/"},
        {"/srv/korm/../..", "/10/"},
        {"K:\\korm\\documenten", "K:/korm/documenten/10/"},  // not mapped
        {"\\\\server\\share", "//server/share/10/"},
        {"/srv/korm", "/srv/korm/"},                 // the root itself
        {"/srv/korm", "/srv/korm/10/../../etc/"},    // not under the root
        {"/srv/korm", "/srv/kormx/10/"},
        {"/srv/korm", "10/"},
    };
    // Refused cases are an empty, relative or system root; a Windows or UNC root without a
    // mapping; the root itself; a folder that escapes with ".."; a sibling with the same prefix;
    // and a relative folder.
    for (const Case& c : refused) {
        try {
            CheckDoelbestandenMap(2, c.doelbestanden, c.folder);
            // Reached only when nothing was thrown. An exception of another type would propagate
            // and fail the test.
            ADD_FAILURE() << "accepted " << c.doelbestanden << " " << c.folder;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Format("Instelling doelbestanden van gebied 2 is geen bruikbare map: '%s'.",
                                          c.doelbestanden));
        }
    }
    EXPECT_NO_THROW(CheckDoelbestandenMap(2, "/srv/korm", "/srv/korm/10/"));
    EXPECT_NO_THROW(CheckDoelbestandenMap(2, "/srv/korm/", "/srv/korm/pp1/p999/"));
    // A root with or without a closing "/" is accepted, and so are "." segments, as long as the
    // folder lies strictly under the root.
    EXPECT_NO_THROW(CheckDoelbestandenMap(2, "/srv/korm", "/srv/korm/10/./x/"));
}

// ------------------------------------------------------------------ checksums (no database)

TEST(DocumentMD5, ChecksumOfTheText) {
    // Cases with the same expected value must hash alike: the four line-end variants, and the
    // latin-1, UTF-8-with-mark and UTF-16 forms of the same text. An empty file and one holding
    // only the mark also hash alike.
    testsupport::TempDir dir;
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string bytes;
        const char* md5;
    } cases[] = {
        {"lf", "regel 1\nregel 2\n", "146BE4D53BFA957E874A201C1CB8B3A4"},
        {"crlf", "regel 1\r\nregel 2\r\n", "146BE4D53BFA957E874A201C1CB8B3A4"},
        {"cr", "regel 1\rregel 2\r", "146BE4D53BFA957E874A201C1CB8B3A4"},
        {"no final line end", "regel 1\nregel 2", "146BE4D53BFA957E874A201C1CB8B3A4"},
        {"utf-8 with mark", bom + "Caf\xC3\xA9\n", "27BC675E0F16AED50942B35C34EEEE6D"},
        {"utf-8 without mark", "Caf\xC3\xA9\n", "F86FC23392067E30066C877030F2A39C"},
        {"latin-1", "Caf\xE9", "27BC675E0F16AED50942B35C34EEEE6D"},
        {"utf-16 le", std::string("\xFF\xFE" "C\0a\0f\0\xE9\0\r\0\n\0", 14), "27BC675E0F16AED50942B35C34EEEE6D"},
        {"utf-16 be", std::string("\xFE\xFF\0C\0a\0f\0\xE9\0\r\0\n", 14), "27BC675E0F16AED50942B35C34EEEE6D"},
        {"above U+FFFF", bom + "\xF0\x9F\x98\x80", "E89854DFC541758037D0D9898AAC114B"},
        {"invalid utf-8", bom + "A\xE2\x82" "B\n", "9CF5308583CA754F8F9FC529EAE78C9C"},
        {"line end in a sequence", bom + "A\xE2\r\nB", "81B4382A542CF66ACFB0C207748C3AEF"},
        {"blank lines", "\n\r\n\r", "ED19CA99581136D44B35BBB2240A6BF6"},
        {"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"mark only", bom, "D41D8CD98F00B204E9800998ECF8427E"},
    };
    // Each case gets its own file, f1.txt and onward.
    int n = 0;
    for (const Case& c : cases) {
        const fs::path p = dir.Path() / ("f" + std::to_string(++n) + ".txt");
        WriteBytes(p, c.bytes);
        EXPECT_EQ(TmodDataParent::GetMD5(p.string()), c.md5) << c.name;
    }
    // A missing file and a folder both give "" instead of throwing.
    EXPECT_EQ(TmodDataParent::GetMD5((dir.Path() / "missing.txt").string()), "");
    EXPECT_EQ(TmodDataParent::GetMD5(dir.Str()), "");  // a folder is no file
}

TEST(DocumentMD5, LineEndsAndCharactersAcrossReadBlocks) {
    testsupport::TempDir dir;
    // The block is 1048576 bytes.
    constexpr size_t block = 1 << 20;  // what GetMD5 reads at a time
    const fs::path p = dir.Path() / "groot.txt";
    // A CR LF split over two blocks is one line end.
    WriteBytes(p, std::string(block - 1, 'a') + "\r\nb");
    EXPECT_EQ(TmodDataParent::GetMD5(p.string()), PlainMD5(std::string(block - 1, 'a') + "\r\nb\r\n"));
    // A UTF-8 character split over two blocks is one "?".
    WriteBytes(p, "\xEF\xBB\xBF" + std::string(block - 4, 'a') + "\xC3\xA9z");
    EXPECT_EQ(TmodDataParent::GetMD5(p.string()), PlainMD5(std::string(block - 4, 'a') + "?z\r\n"));
    // So is a UTF-16 unit.
    std::string utf16 = "\xFF\xFE";
    // (block - 3) / 2 is 524286 units of "x", which is 1048572 bytes after the 2-byte mark,
    // followed by U+2000 and then "y".
    for (size_t i = 0; i < (block - 3) / 2; ++i) utf16 += std::string("x\0", 2);
    utf16 += std::string("\0\x20y\0", 4);  // U+2000, then "y"
    WriteBytes(p, utf16);
    EXPECT_EQ(TmodDataParent::GetMD5(p.string()), PlainMD5(std::string((block - 3) / 2, 'x') + "?y\r\n"));
}

TEST(DocumentFiles, DocIsAccessibleAsksUntilReadableOrCancelled) {
    // DocIsAccessible needs only the file system and the notifier.
    TmodDataParent m;  // no database needed
    testsupport::TempDir dir;
    const fs::path leesbaar = dir.Path() / "leesbaar.rtf";
    WriteBytes(leesbaar, "{\\rtf1 x}");
    auto notifier = std::make_shared<ScriptedNotifier>();
    SetDataNotifier(notifier);
    // The destructor unregisters the notifier even when an ASSERT below ends the test early.
    struct Unregister {
        ~Unregister() { SetDataNotifier(nullptr); }
    } unregister;

    // A readable file is accepted and a file that does not exist is refused, both without asking.
    EXPECT_TRUE(m.DocIsAccessible(leesbaar.string()));
    EXPECT_FALSE(m.DocIsAccessible((dir.Path() / "weg.pdf").string()));
    EXPECT_TRUE(notifier->Texts.empty());

    // A file whose reading fails (also for root): the link points at a
    // memory file that gives an I/O error; the person "closes the program"
    // by pointing it at a readable file before answering Retry.
    const fs::path doc = dir.Path() / "brief.PDF";
    fs::create_symlink("/proc/self/mem", doc);
    notifier->Answers = {mrRetry, mrRetry};
    // OnNotify runs before the answer is returned. At the second message the link is pointed at
    // the readable file, so the check after that Retry succeeds and there are exactly two
    // messages.
    notifier->OnNotify = [&] {
        if (notifier->Texts.size() == 2) {
            fs::remove(doc);
            fs::create_symlink(leesbaar, doc);
        }
    };
    EXPECT_TRUE(m.DocIsAccessible(doc.string()));
    ASSERT_EQ(notifier->Texts.size(), 2u);
    EXPECT_EQ(notifier->Types[0], mtError);
    EXPECT_EQ(notifier->ButtonSets[0], mbRetryCancel);
    // For the ".PDF" name the text asks to close Acrobat Reader, so the extension is matched
    // regardless of case.
    EXPECT_EQ(notifier->Texts[0], "Het document " + doc.string() +
                                      " is in gebruik. Sluit Acrobat Reader af en probeer het nogmaals. Vraag I&A om "
                                      "hulp als u het document niet in gebruik heeft.");

    // Cancel ends the asking.
    fs::remove(doc);
    const fs::path rtf = dir.Path() / "brief.rtf";
    fs::create_symlink("/proc/self/mem", rtf);
    notifier->Texts.clear();
    notifier->OnNotify = nullptr;
    // Retry and then Cancel give two messages and a refusal.
    notifier->Answers = {mrRetry, mrCancel};
    EXPECT_FALSE(m.DocIsAccessible(rtf.string()));
    ASSERT_EQ(notifier->Texts.size(), 2u);
    // For an ".rtf" file the text asks to close Word instead.
    EXPECT_NE(notifier->Texts[0].find("Sluit Word af"), std::string::npos);

    // The service's notifier answers Cancel at once.
    SetDataNotifier(nullptr);
    // With no notifier registered the call answers false.
    EXPECT_FALSE(m.DocIsAccessible(rtf.string()));
}

// ------------------------------------------------------------------ with the database

class DocumentsTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // Subject 1000 is in area 1 with a non-ASCII name, and 1001 is in area 2.
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 2, 'Noord')");
    }
    void TearDown() override { SetDataNotifier(nullptr); }

    // Sets a setting by area and by number; each call replaces the earlier value.
    void SetInstelling(int gebied, int instelling, const std::string& waarde) {
        ::SetInstelling(FDb.Db(), gebied, instelling, waarde);
    }
};

TEST_P(DocumentsTest, SubjectAndPersonFolders) {
    TmodDataParent& m = *modDataParent;
    // Unmapped, the Windows setting only gets "/" for "\".
    EXPECT_EQ(m.GetSubjectPath(1000), "K:/korm/documenten/1000/");
    // After the mapping, both areas' Windows roots become local paths, area 1's under documenten
    // and area 2's under noord.
    modKormIniFile->AddIni("padvertaling", "K:\\korm=/srv/korm");
    EXPECT_EQ(m.GetSubjectPath(1000), "/srv/korm/documenten/1000/");
    EXPECT_EQ(m.GetSubjectPath(1001), "/srv/korm/noord/1001/");  // a closing "\" is not doubled
    // Only the base name is kept, so "..\..\" cannot lead out of the subject's folder.
    EXPECT_EQ(m.GetSubjectFileName(1000, "..\\..\\x.pdf"), "/srv/korm/documenten/1000/x.pdf");
    EXPECT_EQ(m.GetSubjectFileName(1001, "C:\\temp\\brief.docx"), "/srv/korm/noord/1001/brief.docx");
    // Person folders sit in a pp bucket under the area root: ids 0 and 999 go to pp1, 1000 to pp2.
    EXPECT_EQ(m.GetPersoonMap(1, 999), "/srv/korm/documenten/pp1/p999/");
    EXPECT_EQ(m.GetPersoonMap(1, 1000), "/srv/korm/documenten/pp2/p1000/");
    EXPECT_EQ(m.GetPersoonMap(2, 0), "/srv/korm/noord/pp1/p0/");

    // Setting 60 replaces area 1's root. A local path is used as it is and gets no mapping.
    SetInstelling(1, 60, "/data/korm/");
    EXPECT_EQ(m.GetSubjectPath(1000), "/data/korm/1000/");
    // An empty setting still answers (a stored path); the root check refuses it.
    SetInstelling(1, 60, "");
    EXPECT_EQ(m.GetSubjectPath(1000), "/1000/");
    EXPECT_EQ(m.GetPersoonMap(1, 5), "/pp1/p5/");
    EXPECT_THROW(CheckDoelbestandenMap(1, m.GetSubjectPath(1000)), Exception);
    // Area 2's root without a closing "/" passes the root check.
    SetInstelling(2, 60, "/data/noord");
    EXPECT_NO_THROW(CheckDoelbestandenMap(2, m.GetSubjectPath(1001)));
}

TEST_P(DocumentsTest, DocumentNumberPrefixes) {
    TmodDataParent& m = *modDataParent;
    struct Case {
        // Each case gives the product type, the sequence number, the area and the expected text.
        int produkttype, volgnummer, gebied;
        const char* expected;
    } cases[] = {
        {1, 5, 1, "DH-5"},   {9, 12, 1, "DH-12"},  {1, 5, 2, "N-DH-5"}, {3, 7, 1, "EX-7"},   {22, 1, 1, "EVN-1"},
        {4, 5, 1, "5"},      // setting without a value
        {17, 5, 1, "BB-5"},  {20, 0, 1, "APV-0"},  {23, 3, 2, "VV-3"},  {31, 3, 1, "VV-3"},  {25, 3, 1, "ES-3"},
        {28, 3, 1, "BY-3"},  {29, 3, 1, "OV-3"},   {32, 3, 1, "CS-3"},  {2, 5, 1, "5"},      {0, 5, 1, "5"},
        {99, 5, 1, "5"},
    };
    // A type with a prefix setting gets that prefix, and area 2 can have its own (N-DH). Types
    // without a setting or with an empty one give the bare number.
    for (const Case& c : cases)
        EXPECT_EQ(m.GetDocumentvolgnummer(c.produkttype, c.volgnummer, c.gebied), c.expected)
            << c.produkttype << "/" << c.gebied;
    // The prefix goes before the number as stored, so here "/" stands where the others have "-".
    SetInstelling(1, 72, "BZB/");
    EXPECT_EQ(m.GetDocumentvolgnummer(33, 8, 1), "BZB/8");
}

TEST_P(DocumentsTest, DocumentCounterOfTheBaseProcess) {
    TmodDataParent& m = *modDataParent;
    EXPECT_EQ(m.GetDocumentvolgnummer(31), 0);  // seed processes have no counter yet
    // Processes 31 and 30 share one counter, so both updates raise it to 2 and only one PROCES row
    // holds a value.
    m.UpdateDocumentVolgnummer(31, false);     // a copy raises its base process's counter
    m.UpdateDocumentVolgnummer(30, false);
    EXPECT_EQ(m.GetDocumentvolgnummer(31), 2);
    EXPECT_EQ(m.GetDocumentvolgnummer(30), 2);
    EXPECT_EQ(FDb.Count("select count(*) from proces where documentvlgnr is not null"), 1);
    // With false the update is not committed, so the rollback brings the counter back to 0.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(m.GetDocumentvolgnummer(30), 0);
    // With true the update commits itself and survives the rollback.
    m.UpdateDocumentVolgnummer(30, true);
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(m.GetDocumentvolgnummer(30), 1);
    // An unknown process makes the update throw with its number in the message, and the read
    // throws too.
    for (int proces : {9999, -1}) {
        try {
            m.UpdateDocumentVolgnummer(proces, false);
            ADD_FAILURE() << proces;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Format("Proces %d niet gevonden.", proces));
        }
        EXPECT_THROW(m.GetDocumentvolgnummer(proces), Exception);
    }
}

TEST_P(DocumentsTest, Onderwerp) {
    TmodDataParent& m = *modDataParent;
    EXPECT_EQ(m.GetOnderwerp("ONTVANGSTBEVESTIGING.docx"), "Uw aanvraag is ontvangen");
    EXPECT_EQ(m.GetOnderwerp("Besluit.docx"), "");  // two rows: no single answer
    // A name with a quote finds nothing and does not break the query.
    EXPECT_EQ(m.GetOnderwerp("onbekend'.docx"), "");
}

TEST_P(DocumentsTest, OpenDocumentStartsTheConfiguredViewer) {
    TmodDataParent& m = *modDataParent;
    testsupport::TempDir dir;
    const fs::path out = dir.Path() / "argumenten.txt";
    const fs::path viewer = dir.Path() / "viewer.sh";
    // The script writes every argument followed by "|" to a temporary file and then moves it into
    // place, so the output file appears complete at once.
    WriteBytes(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > " + out.string() + ".tmp\nmv " +
                           out.string() + ".tmp " + out.string() + "\n");
    // owner_all makes the script executable.
    fs::permissions(viewer, fs::perms::owner_all);
    // Both viewer settings point at the script, so the ".PDF" and the ".msg" case each reach it.
    SetInstelling(1, 76, viewer.string());
    SetInstelling(1, 78, viewer.string());

    // One argument, exactly the name: no shell, no added quotes.
    const std::string naam = (dir.Path() / "mijn \"brief\" $HOME; 1.PDF").string();
    m.OpenDocument(1, naam);
    // OpenDocument does not wait for the viewer, so the test polls for the output.
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(out); }));
    // A single "|" shows that the whole name arrived as one argument, with quotes, "$HOME" and ";"
    // untouched.
    EXPECT_EQ(testsupport::ReadFile(out), naam + "|");

    // Removed, so the wait below sees only the second run's output.
    fs::remove(out);
    m.OpenDocument(1, (dir.Path() / "bericht.msg").string());
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(testsupport::ReadFile(out), (dir.Path() / "bericht.msg").string() + "|");
}

// Every database test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, DocumentsTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
