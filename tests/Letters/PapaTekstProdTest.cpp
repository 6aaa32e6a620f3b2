// Letter production: tags, conditions, tables, header and footer files,
// repeated blocks and Word templates, written once as a sound package.
#include <gtest/gtest.h>

#include <filesystem>

#include "LetterTestProduction.h"
#include "LogCapture.h"

using namespace lettertest;
namespace fs = std::filesystem;

namespace {

class PapaTekstProdTest : public ::testing::Test, public LetterFixture {
protected:
    // Every test here uses SQLite only, and opening it must succeed.
    void SetUp() override { ASSERT_TRUE(Open(TestBackend::Sqlite)); }
    // Letter names end in _yyyymmdd of the current day, so the expected names are built from this.
    std::string Today() const { return FormatDateTime("yyyymmdd", Date()); }
};

// Only std::exception is caught. A call that does not throw returns "(no exception)", so a missing
// failure shows as a text mismatch.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

// The tag <aanhef> is split over three runs with different formatting and is still found and
// replaced. An unknown tag becomes the error text. Host.Tags counts the five tags: aanhef, Naam,
// plaats, onbekend and kenmerk.
TEST_F(PapaTekstProdTest, EveryTagIsFilledInTheBodyAndTheHeaderWithItsImage) {
    Template("brief.docx", {.Body = P(R("Beste <aan", "<w:b/>") + R("he", "<w:i/>") + R("f>,")) +
                                    PT("<Naam> woont in <plaats>. <onbekend>"),
                            .Header = PT("Ons kenmerk: <kenmerk>"),
                            .HeaderImage = true});
    Prod.Values = {{"aanhef", "heer Jansen"}, {"Naam", "Jan"}, {"plaats", "Dorp"}, {"kenmerk", "AB/1"}};
    const TShown shown = Produce("brief.docx");
    EXPECT_EQ(shown.Body, "Beste heer Jansen,\nJan woont in Dorp. onjuiste waarde gevonden in tag!\n");
    EXPECT_EQ(shown.Header, "Ons kenmerk: AB/1\n\n");
    EXPECT_TRUE(shown.Parts.count("word/media/logo.png"));
    EXPECT_EQ(Prod.DoelDocument(), Letters() + "brief_" + Today() + ".docx");
    EXPECT_EQ(Host.Runs, std::vector<std::string>{"brief.docx -> brief_" + Today() + ".docx"});
    EXPECT_EQ(Host.Shown, std::vector<std::string>{Prod.DoelDocument()});
    EXPECT_EQ(Host.Overall, 9);
    EXPECT_EQ(Host.Tags, 5);
    EXPECT_EQ(Host.Statuses.front(), "Start");
    EXPECT_EQ(Host.Statuses.back(), "Doelbestand (brief_" + Today() + ".docx) is gegenereerd");
    EXPECT_NE(std::find(Host.Statuses.begin(), Host.Statuses.end(), "Vervangen van <plaats> naar Dorp"),
              Host.Statuses.end());
}

// A 250-character value goes in whole, and CR LF inside a value starts a new paragraph. In
// "a\\tabb\\par c" the mark \tab becomes a tab before "b", and \par ends the paragraph. The space
// after \par is dropped, so the next paragraph is just "c".
TEST_F(PapaTekstProdTest, LongValuesLineEndsAndTheMarksOfExtraInformation) {
    Template("brief.docx", {.Body = PT("[<lang>]") + PT("<adres>") + PT("<info>")});
    const std::string longValue = std::string(100, 'a') + std::string(100, 'b') + std::string(50, 'c');
    Prod.Values = {{"lang", longValue}, {"adres", "Straat 1\r\n1234 AB Dorp"}, {"info", "a\\tabb\\par c"}};
    EXPECT_EQ(Produce("brief.docx").Body, "[" + longValue + "]\nStraat 1\n1234 AB Dorp\na\tb\nc\n");
}

// A block stays only when its name is in Valid, and names match without regard to case. Dropping a
// block that spans paragraphs joins its first and last paragraphs ("A " and " B") and removes the
// ones in between. A dropped outer block takes any inner blocks with it.
TEST_F(PapaTekstProdTest, ConditionalBlocksStayOrGoWithTheirText) {
    const struct {
        std::set<std::string> valid;
        std::string body;
        std::string shown;
    } cases[] = {
        {{"terras"}, PT("A <if:terras>met terras</if:terras> B"), "A met terras B\n"},
        {{}, PT("A <if:terras>met terras</if:terras> B"), "A  B\n"},
        {{"terras"}, PT("A <IF:Terras>groot</if:TERRAS> B"), "A groot B\n"},
        {{}, PT("A <if:x>een") + PT("twee") + PT("drie</if:x> B") + PT("slot"), "A  B\nslot\n"},
        {{"a"}, PT("<if:a>1<if:b>2</if:b>3</if:a>"), "13\n"},
        {{}, PT("<if:a>1<if:b>2</if:b>3</if:a>4"), "4\n"},
        {{}, PT("<if:a b>x</if:a b>"), "<if:a b>x</if:a b>\n"},  // a blank abandons a name: no block, no tag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Template("brief.docx", {.Body = c.body});
        Prod.Valid = c.valid;
        EXPECT_EQ(Produce("brief.docx").Body, c.shown);
    }
}

// The error is thrown after the letter file exists. The saved letter still holds the template
// text, with <naam> left unreplaced.
TEST_F(PapaTekstProdTest, AMarkupErrorFailsTheRunButTheLetterIsSaved) {
    Template("brief.docx", {.Body = PT("tekst </if:x> <naam>")});
    Prod.Values = {{"naam", "Jan"}};
    EXPECT_EQ(Message([&] { Prod.GenerateDocument("brief.docx"); }),
              "Error in TfrmPapaTekstProd.DeleteInvalidPiece: starttag 'x' niet gevonden");
    ExpectValidPackage(Prod.DoelDocument());
    EXPECT_EQ(Show(Prod.DoelDocument()).Body, "tekst </if:x> <naam>\n");
}

// Marker 9 stands outside any block and points past the last table. It removes nothing but its own
// text, leaving "slot". Only t1 and t3 remain.
TEST_F(PapaTekstProdTest, ABlockTakesItsTableAlongAndTheMarkersKeepCounting) {
    // Both blocks fail: the first takes table 2, after which the second's
    // marker 4 counts the old table 4 as 3. The rescans then take the blocks' text.
    Template("brief.docx", {.Body = Table({{"t1"}}) + PT("") +
                                    PT("<if:nee>Tabel twee volgt<is:table>2</is:table></if:nee>") + Table({{"t2"}}) +
                                    PT("") + Table({{"t3"}}) + PT("") +
                                    PT("<if:weg>vier<is:table>4</is:table></if:weg>") + Table({{"t4"}}) + PT("") +
                                    PT("slot<is:table>9</is:table>")});
    const TShown shown = Produce("brief.docx");
    EXPECT_EQ(shown.Tables, 2);
    EXPECT_EQ(shown.Body, "t1\n\n\n\nt3\n\n\n\nslot\n");
}

// The marker text is checked for a number only when its block is removed, and the message quotes
// the text as written.
TEST_F(PapaTekstProdTest, ATableNumberThatIsNoNumberFailsTheRun) {
    Template("brief.docx", {.Body = PT("<if:x><is:table>twee</is:table></if:x>") + Table({{"t"}}) + PT("")});
    EXPECT_EQ(Message([&] { Prod.GenerateDocument("brief.docx"); }),
              "Kan in Word-document het cijfer in <if:table>XX</if:table> niet vinden (twee)");
}

// The block paragraphs repeat once per rec. A field can come from a child element or an attribute
// (nr="2"). A numeric datum is shown as a formatted date, while text stays as it is. A missing
// field becomes empty, and the star in verandering is replaced. The loop inside the cell repeats
// the table row per r record, so there is still one table. A loop over an absent section removes
// its block.
TEST_F(PapaTekstProdTest, RepeatedBlocksFollowTheRecordsOfThePrintInformation) {
    TXmlDocument info;
    ASSERT_TRUE(info.LoadXml(
        "<x><rec><nr>1</nr><datum>45691</datum><verandering>m*</verandering></rec>"
        "<rec nr=\"2\"><datum>nog niet</datum></rec>"
        "<rec><nr>3</nr><verandering>*</verandering></rec></x>"));
    Prod.AddXMLInfo(info.DocumentElement(), "verg");
    TXmlDocument rows;
    ASSERT_TRUE(rows.LoadXml("<x><r><tekst>een</tekst></r><r><tekst>twee</tekst></r></x>"));
    Prod.AddXMLInfo(rows.DocumentElement(), "regels");
    Template("brief.docx",
             {.Body = PT("Vergunningen:") + PT("<loop://verg>") +
                      PT("Nr <loop:verg/nr> op <loop:verg/datum> (<loop:verg/verandering>) nr <loop:verg/nr>") +
                      PT("</loop://verg>") + Table({{"<loop://regels><loop:regels/tekst>", "x</loop://regels>"}}) +
                      PT("<loop://geen>weg <loop:geen/a>") + PT("</loop://geen>") + PT("eind")});
    const TShown shown = Produce("brief.docx");
    EXPECT_EQ(shown.Body,
              "Vergunningen:\n\nNr 1 op 03-02-2025 (m²) nr 1\n\nNr 2 op nog niet () nr 2\n\n"
              "Nr 3 op  (²) nr 3\n\neen\nx\ntwee\nx\n\neind\n");
    EXPECT_EQ(shown.Tables, 1);
}

// The unmatched closing tag keeps the loop from ever settling. The run stops after 1000 rounds
// with an error.
TEST_F(PapaTekstProdTest, ALoopThatNeverSettlesStopsAfterTheBound) {
    Template("brief.docx", {.Body = PT("<loop:x/y> en </loop:x>")});
    EXPECT_NE(Message([&] { Prod.GenerateDocument("brief.docx"); }).find("gestopt na 1000 rondes"), std::string::npos);
}

// With the docx setting on, <header> and <footer2> at the very start and end are replaced by the
// content of their packages. <footer>, placed after eight words in the middle, is treated as an
// unknown tag.
TEST_F(PapaTekstProdTest, FooterFilesCountOnlyAmongTheFirstAndLastWords) {
    Setting("gebruik_van_docx_extensie", "ja");
    Template("header.docx", {.Body = PT("KOP")});
    Template("footer.docx", {.Body = PT("VOET")});
    Template("footer2.docx", {.Body = PT("VOET2")});
    Template("brief.docx", {.Body = PT("<header>") + PT("een twee drie vier vijf zes zeven acht") +
                                    PT("midden <footer> midden") + PT("elf twaalf dertien veertien") +
                                    PT("<footer2>")});
    EXPECT_EQ(Produce("brief.docx").Body,
              "KOP\n\neen twee drie vier vijf zes zeven acht\nmidden onjuiste waarde gevonden in tag! midden\n"
              "elf twaalf dertien veertien\nVOET2\n\n");
}

// The stand-alone .doc holds no package, yet the import uses bijlage.docx, including its image
// relation, so one drawing arrives. When neither file exists, the error names the .doc path.
TEST_F(PapaTekstProdTest, AnImportNamedAsDocTakesThePackageOfTheSameName) {
    Template("bijlage.docx", {.Body = PT("BIJLAGE") + P(Image()), .BodyImage = true});
    testsupport::WriteFile(Templates() + "bijlage.doc", "oud formaat");
    Template("brief.docx", {.Body = PT("<import:bijlage>") + PT("tekst")});
    const TShown shown = Produce("brief.docx");
    EXPECT_EQ(shown.Body, "BIJLAGE\n\n\ntekst\n");
    EXPECT_EQ(shown.Drawings, 1);
    EXPECT_EQ(Message([&] {
                  Template("brief.docx", {.Body = PT("<import:elders>")});
                  Prod.GenerateDocument("brief.docx");
              }),
              "Kan bestand '" + Templates() + "elders.doc' niet vinden!");
}

// The letter's content replaces the "doemaarhier" paragraph of the template, and the usedot markup
// itself disappears from the result.
TEST_F(PapaTekstProdTest, UsedotBuildsTheLetterOnAWordTemplate) {
    Template("basis.dotx", {.Body = PT("Gemeente Kop") + PT("doemaarhier") + PT("Gemeente Voet"), .Template = true});
    Template("ander.dotx", {.Body = PT("Ander") + PT("doemaarhier"), .Template = true});
    Template("brief.docx", {.Body = PT("<usedot>basis.dotx</usedot>Beste <naam>,")});
    Prod.Values = {{"naam", "Jan"}};
    EXPECT_EQ(Produce("brief.docx").Body, "Gemeente Kop\nBeste Jan,\n\nGemeente Voet\n");

    // A file that is not there: a box, and the letter without it.
    auto notifier = std::make_shared<TRecordingNotifier>();
    SetDataNotifier(notifier);
    Template("brief.docx", {.Body = PT("<usedot>weg.dotx</usedot>Beste <naam>,")});
    Produce("brief.docx");
    SetDataNotifier(nullptr);
    EXPECT_EQ(notifier->Texts, std::vector<std::string>{"dotfile (weg.dotx) not found, ignoring"});

    // The setting names another file; the markup as written goes.
    Setting("overschrijf_usedot", "ander.dotx");
    Template("brief.docx", {.Body = PT("<usedot>basis.dotx</usedot>Beste <naam>,")});
    EXPECT_EQ(Produce("brief.docx").Body, "Ander\nBeste Jan,\n\n");
}

// A name without an extension finds brief.txt and gives a .txt letter. UTF-8 values are written in
// the file's single-byte encoding, and the template's own bytes are kept. An LF in a value becomes
// CR LF, and a dropped block takes its line end along.
TEST_F(PapaTekstProdTest, ATextTemplateRunsTheSameMarkupInItsOwnEncoding) {
    testsupport::WriteFile(Templates() + "brief.txt",
                           "Beste <naam>,\r\n<if:x>weg\r\n</if:x>Adres: <adres>\r\nCaf\xE9\r\n");
    Prod.Values = {{"naam", "Jos\xC3\xA9"}, {"adres", "Straat 1\nDorp"}};
    Prod.GenerateDocument("brief");
    EXPECT_EQ(Prod.DoelDocument(), Letters() + "brief_" + Today() + ".txt");
    EXPECT_EQ(testsupport::ReadFile(Prod.DoelDocument()), "Beste Jos\xE9,\r\nAdres: Straat 1\r\nDorp\r\nCaf\xE9\r\n");
}

TEST_F(PapaTekstProdTest, AFailedSaveFailsTheRunAndShowsNoLetter) {
    Template("brief.docx", {.Body = PT("tekst")});
    // AfterStart runs after the letter's name is claimed. Turning that name into a non-empty
    // folder makes the final save fail, so nothing is shown.
    Prod.AfterStart = [&] {
        // Something else took the letter's name: a folder that cannot be replaced.
        fs::remove(Prod.DoelDocument());
        fs::create_directories(Prod.DoelDocument() + "/bezet");
    };
    EXPECT_THROW(Prod.GenerateDocument("brief.docx"), EInOutError);
    EXPECT_TRUE(Host.Shown.empty());
}

// The name claimed by DetermineDocuments is removed again, which leaves the letters folder empty.
TEST_F(PapaTekstProdTest, ATemplateThatIsNoPackageDoesNotStartAndLeavesNoLetter) {
    testsupport::WriteFile(Templates() + "brief.docx", "geen pakket");
    EXPECT_EQ(Message([&] { Prod.GenerateDocument("brief.docx"); }), "StartWordDocument doet het niet");
    EXPECT_TRUE(fs::is_empty(Letters()));
}

// The lookup order is .docx, then .rtf, then .doc, then .txt. Every format except .txt gives a
// .docx letter. "brief.doc" and "brief" resolve alike.
TEST_F(PapaTekstProdTest, ThePackageOfATemplateWinsOverItsOlderFormats) {
    const struct {
        std::vector<std::string> files;
        std::string chosen;
        std::string letterExt;
    } cases[] = {
        {{"brief.rtf", "brief.doc", "brief.docx", "brief.txt"}, "brief.docx", ".docx"},
        {{"brief.rtf", "brief.doc", "brief.txt"}, "brief.rtf", ".docx"},
        {{"brief.doc"}, "brief.doc", ".docx"},
        {{"brief.txt"}, "brief.txt", ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        fs::remove_all(Templates());
        fs::create_directories(Templates());
        for (const auto& f : c.files) testsupport::WriteFile(Templates() + f, "x");
        for (const char* name : {"brief.doc", "brief"}) {
            Prod.DetermineDocuments(name);
            EXPECT_EQ(Prod.BronDocument(), Templates() + c.chosen);
            EXPECT_EQ(fs::path(Prod.DoelDocument()).extension(), c.letterExt);
            EXPECT_TRUE(fs::exists(Prod.DoelDocument())) << "the name is claimed at once";
        }
    }
    // Each letter gets a name of its own.
    std::set<std::string> names;
    // Four cases times two names give eight claimed files, each with a different name.
    for (const auto& entry : fs::directory_iterator(Letters())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 8u);
    fs::remove_all(Templates());
    fs::create_directories(Templates());
    // With no candidate at all, the error names the .txt path, the last one tried.
    EXPECT_EQ(Message([&] { Prod.DetermineDocuments("brief.docx"); }),
              "Kan brondocument '" + Templates() + "brief.txt' niet vinden!");
}

TEST_F(PapaTekstProdTest, AnOlderFormatIsConvertedByTheConfiguredProgram) {
    testsupport::WriteFile(Templates() + "brief.doc", "oud formaat");
    EXPECT_EQ(Message([&] { Prod.GenerateDocument("brief.doc"); }),
              "Sjabloon '" + Templates() + "brief.doc' is geen .docx-bestand en er is geen sjabloon_converter ingesteld");

    // The converter gets the file and a folder, and leaves the package there.
    WritePackage(Dir() + "omgezet.docx", {.Body = PT("Omgezet voor <naam>")});
    // {bestand} and {map} are replaced by the template path and a temporary folder. The script
    // exits 3 unless the first argument is the template. It must leave brief.docx in the folder it
    // was given.
    const std::string converter =
        Script("converter.sh", "[ \"$1\" = '" + Templates() + "brief.doc' ] || exit 3\n"
                               "echo \"$2\" > '" + Dir() + "map'\n"
                               "cp '" + Dir() + "omgezet.docx' \"$2/brief.docx\"\n");
    modKormIniFile->AddIni("sjabloon_converter", converter + " {bestand} {map}");
    Prod.Values = {{"naam", "Jan"}};
    EXPECT_EQ(Produce("brief.doc").Body, "Omgezet voor Jan\n");
    EXPECT_EQ(fs::path(Prod.DoelDocument()).extension(), ".docx");
    const std::string folder = Trim(testsupport::ReadFile(Dir() + "map"));
    EXPECT_FALSE(folder.empty());
    EXPECT_FALSE(fs::exists(folder)) << "the converter's folder goes after the run";
}

// The converter's exit code 2 appears in the message. This script fails whatever arguments it
// gets.
TEST_F(PapaTekstProdTest, AConverterThatFailsFailsTheLetter) {
    testsupport::WriteFile(Templates() + "brief.rtf", "{\\rtf1}");
    modKormIniFile->AddIni("sjabloon_converter", Script("converter.sh", "exit 2\n") + " {map} {bestand}");
    EXPECT_EQ(Message([&] { Prod.GenerateDocument("brief.rtf"); }),
              "Sjabloon '" + Templates() + "brief.rtf' kon niet worden omgezet door sjabloon_converter (code 2)");
}

// Without brief_afdrukprogramma the letter is still made, and only a log line reports that it was
// not printed.
TEST_F(PapaTekstProdTest, PrintingGoesThroughTheConfiguredProgram) {
    Template("brief.docx", {.Body = PT("tekst")});
    Prod.SetDocPrint(true);
    {
        LogCapture log;
        Produce("brief.docx");
        EXPECT_TRUE(log.Has("brief_afdrukprogramma is niet ingesteld: '" + Prod.DoelDocument() + "' is niet afgedrukt"));
    }
    // {bestand} becomes the letter path, and the quotes around it are not passed on. The script
    // joins its arguments with '|'.
    modKormIniFile->AddIni("brief_afdrukprogramma",
                           Script("print.sh", "printf '%s|' \"$@\" > '" + Dir() + "printed'\n") + " --stil \"{bestand}\"");
    Produce("brief.docx");
    EXPECT_EQ(testsupport::ReadFile(Dir() + "printed"), "--stil|" + Prod.DoelDocument() + "|");
}

TEST_F(PapaTekstProdTest, LettersOnlyGoUnderTheDocumentRoot) {
    Template("brief.docx", {.Body = PT("tekst")});
    // A target folder outside the root is refused, and the message names the root setting of
    // gebied 1.
    Prod.SetDoelDirectory(Dir() + "elders/");
    EXPECT_EQ(Message([&] { Prod.DetermineDocuments("brief.docx"); }),
              "Instelling doelbestanden van gebied 1 is geen bruikbare map: '" + Root() + "'.");
    // A Windows folder reaches the root through padvertaling.
    modKormIniFile->AddIni("padvertaling", "X:\\Andere=/nergens;K:\\Korm\\Docs=" + Root());
    Prod.SetDoelDirectory("k:\\korm\\docs\\pp2\\p7\\");
    Produce("brief.docx");
    EXPECT_EQ(Prod.DoelDocument(), Root() + "/pp2/p7/brief_" + Today() + ".docx");
}

TEST_F(PapaTekstProdTest, AnUnusableRootRefusesEveryLetter) {
    // Every one of these root values (empty, relative, "/", a drive path or a share) makes
    // WritePrnFile throw.
    for (const char* root : {"", "documenten", "/", "K:\\korm", "\\\\server\\share"}) {
        SCOPED_TRACE(root);
        FDb.Exec("UPDATE GEBIEDINST SET WAARDE = '" + std::string(root) + "' WHERE GEBIEDNR = 1 AND INSTELLINGNR = 1000");
        Prod.SetDoelDirectory(root);
        EXPECT_THROW(Prod.WritePrnFile("brief.docx", 1), Exception);
    }
}

TEST_F(PapaTekstProdTest, PrintInformationCombinedDocumentsAndDocUpdate) {
    // An empty section name puts the children directly under <prints>. The same section twice
    // fills one element. <bedrijf/> comes first, also after ClearXMLInfo, and an empty node still
    // gives an empty section element.
    TXmlDocument a;
    ASSERT_TRUE(a.LoadXml("<n><a>1</a><b/></n>"));
    Prod.AddXMLInfo(a.DocumentElement(), "");
    Prod.AddXMLInfo(a.DocumentElement(), "graaf");
    Prod.AddXMLInfo(a.DocumentElement(), "graaf");
    EXPECT_EQ(Prod.XMLInfo().Xml(), "<prints><bedrijf/><a>1</a><b/><graaf><a>1</a><b/><a>1</a><b/></graaf></prints>");
    Prod.ClearXMLInfo();
    Prod.AddXMLInfo(TXmlNode(), "graaf");
    EXPECT_EQ(Prod.XMLInfo().Xml(), "<prints><bedrijf/><graaf/></prints>");

    // Entries without a colon are ignored. The name before the first colon matches without regard
    // to case, and the later entry for a name wins, even an empty one such as "ander:". Only the
    // last extension is dropped from the asked name, so "brief.docx.old" does not match.
    Prod.AddDocMultiple("brief:graaf");
    Prod.AddDocMultiple("geen dubbele punt");
    Prod.AddDocMultiple("BRIEF:regels:2");
    Prod.AddDocMultiple("ander:x");
    Prod.AddDocMultiple("ander:");
    EXPECT_EQ(Prod.HasDocMultiple("brief.docx"), "regels:2");
    EXPECT_EQ(Prod.HasDocMultiple("ander.docx"), "");
    EXPECT_EQ(Prod.HasDocMultiple("brief.docx.old"), "");

    // The answer is true only once the docupdate folder holds update.xml, whose name is matched
    // without regard to case.
    EXPECT_FALSE(Prod.HasDocUpdate());
    fs::create_directories(Dir() + "docupdate");
    testsupport::WriteFile(Dir() + "docupdate/lees.txt", "");
    EXPECT_FALSE(Prod.HasDocUpdate());
    testsupport::WriteFile(Dir() + "docupdate/update.XML", "");
    EXPECT_TRUE(Prod.HasDocUpdate());
}
