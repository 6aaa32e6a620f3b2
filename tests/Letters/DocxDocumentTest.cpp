// The Word package: flat text over runs, edits at positions, tables,
// inserting another package, copies of ranges and the one write at the end.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

#include "LetterTestSupport.h"
#include "TestSupport.h"
#include "uDocxDocument.h"

using namespace lettertest;
using testsupport::TempDir;

namespace {

// Each test gets its own temp folder holding in.docx and out.docx. Open writes and loads the input
// package, and Saved writes the output, checks that it is a sound package and reads it back. Find
// gives a position in the flat main text.
class DocxDocumentTest : public ::testing::Test {
protected:
    // Writes the package, opens it, and saves what the test does with it.
    TDocxDocument& Open(const TPackage& Package) {
        WritePackage(In(), Package);
        FDoc.LoadFromFile(In());
        return FDoc;
    }
    TShown Saved() {
        FDoc.SaveToFile(Out());
        ExpectValidPackage(Out());
        return Show(Out());
    }
    std::string In() const { return FDir.Folder() + "in.docx"; }
    std::string Out() const { return FDir.Folder() + "out.docx"; }
    size_t Find(const std::string& s) { return FDoc.Text().find(s); }

    TempDir FDir;
    TDocxDocument FDoc;
};

// The properties of the run that holds exactly this text.
std::vector<std::string> RunProps(const std::string& documentXml, const std::string& text) {
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a text node made only of spaces, so a run holding just " " can
    // still be matched. Runs are matched on their exact text, and every match adds its property
    // names; no match or no rPr gives an empty vector.
    doc.load_string(documentXml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    std::vector<std::string> props;
    for (pugi::xpath_node t : doc.select_nodes("//w:t"))
        if (text == t.node().child_value())
            for (pugi::xml_node p : t.node().parent().child("w:rPr").children()) props.push_back(p.name());
    return props;
}

int CountOf(const std::string& haystack, const std::string& needle) {
    int n = 0;
    // The search restarts one past each hit, so overlapping hits count: "aa" in "aaa" gives 2.
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(DocxDocumentTest, FlatTextMapsRunsTabsBreaksAndParagraphs) {
    Open({.Body = P(R("Geachte ") + R("heer", "<w:b/>")) + P(R("a") + "<w:r><w:tab/><w:br/></w:r>" + R("b")) +
                  Table({{"x", "y"}}) + P(R("é") + "<w:r><w:instrText>PAGE</w:instrText></w:r>" +
                                         "<w:del><w:r><w:delText>weg</w:delText></w:r></w:del>")});
    // Paragraph ends and table cell paragraphs become \r, a tab becomes \t and a break \v. Field
    // codes and deleted text leave no text.
    EXPECT_EQ(FDoc.Text(), "Geachte heer\ra\t\vb\rx\ry\ré\r");
    EXPECT_FALSE(FDoc.HasHeader());
    EXPECT_EQ(FDoc.TableCount(), 1);
}

TEST_F(DocxDocumentTest, AValueTakesTheFirstRunOfATagSpreadOverThreeRuns) {
    Open({.Body = P(R("Beste <na", "<w:b/>") + R("am", "<w:i/>") + R("> en meer", "<w:u w:val=\"single\"/>"))});
    // The tag starts at 6 and is 6 long ("<naam>"). The value takes the bold of the run where the
    // tag starts, and the text after the tag keeps its own underline.
    FDoc.Replace(TLetterStory::Main, Find("<"), 6, "Jan Jansen");
    EXPECT_EQ(FDoc.Text(), "Beste Jan Jansen en meer\r");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Body, "Beste Jan Jansen en meer\n");
    EXPECT_EQ(RunProps(shown.DocumentXml, "Jan Jansen"), std::vector<std::string>{"w:b"});
    EXPECT_EQ(RunProps(shown.DocumentXml, " en meer"), std::vector<std::string>{"w:u"});
}

TEST_F(DocxDocumentTest, LineEndsStartParagraphsWithTheSameProperties) {
    Open({.Body = P(R("Adres: <adres> einde", "<w:i/>"), "Kop1") + PT("daarna")});
    // Length 7 covers "<adres>". Each \n in the value starts a new paragraph that copies the Kop1
    // style, so the style appears twice. The \t stays a tab and both pieces keep the run's italic.
    FDoc.Replace(TLetterStory::Main, Find("<"), 7, "Dorpsstraat 1\n1234 AB\tDorp");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Body, "Adres: Dorpsstraat 1\n1234 AB\tDorp einde\ndaarna\n");
    EXPECT_EQ(CountOf(shown.DocumentXml, "<w:pStyle w:val=\"Kop1\"/>"), 2);
    EXPECT_EQ(RunProps(shown.DocumentXml, "1234 AB"), std::vector<std::string>{"w:i"});
    EXPECT_EQ(RunProps(shown.DocumentXml, "Dorp"), std::vector<std::string>{"w:i"});
}

TEST_F(DocxDocumentTest, AValueAtTheEndOfARunBreaksIntoANewRunWithItsProperties) {
    Open({.Body = P(R("<a>", "<w:b/>") + R("rest"))});
    // The value's trailing \n at the end of the bold run puts "rest" in a paragraph of its own,
    // and "twee" keeps bold.
    FDoc.Replace(TLetterStory::Main, 0, 3, "een\ntwee\n");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Body, "een\ntwee\nrest\n");
    EXPECT_EQ(RunProps(shown.DocumentXml, "twee"), std::vector<std::string>{"w:b"});
}

TEST_F(DocxDocumentTest, ControlCharactersOfAValueStayOutOfThePackage) {
    Open({.Body = PT("x<a>y")});
    // The control bytes are dropped. The byte that is not valid UTF-8 comes out as the three bytes
    // of the Unicode replacement character.
    FDoc.Replace(TLetterStory::Main, 1, 3, std::string("b\x01\x1f") + "\xff" + "c");
    EXPECT_EQ(Saved().Body, "xb\xEF\xBF\xBD" "cy\n");
}

TEST_F(DocxDocumentTest, ARangeOverParagraphsAndATableMergesTheEnds) {
    Open({.Body = PT("voor <if:x>weg") + PT("ook weg") + Table({{"a", "b"}}) + P(R("weg</if:x>", "<w:b/>") + R(" na"), "Kop2") +
                  PT("slot")});
    const std::string text = FDoc.Text();
    // The end is exclusive, so adding 7, the length of "</if:x>", ends the range just past the
    // closing tag. The table between the two ends is removed, and "voor " and " na" meet with two
    // spaces.
    FDoc.DeleteRange(text.find("<if"), text.find("</if:x>") + 7);
    EXPECT_EQ(FDoc.Text(), "voor  na\rslot\r");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Tables, 0);
    // The merged paragraph keeps the later paragraph mark, as in Word.
    EXPECT_EQ(CountOf(shown.DocumentXml, "Kop2"), 1);
}

TEST_F(DocxDocumentTest, ARangeFromACellToAfterItsTableEmptiesTheCellsItCovers) {
    Open({.Body = PT("begin") + Table({{"a <x", "b"}, {"c", "d"}}) + PT("y> eind")});
    const std::string text = FDoc.Text();
    // Adding 2 ends the range just past "y>". The table survives with the text before the range in
    // its first cell, and ExpectValidPackage checks that every cell still ends in a paragraph.
    FDoc.DeleteRange(text.find("<x"), text.find("y>") + 2);
    const TShown shown = Saved();  // cells still end in a paragraph
    EXPECT_EQ(shown.Body, "begin\na \n\n eind\n");
    EXPECT_EQ(shown.Tables, 1);
}

TEST_F(DocxDocumentTest, DeletesTheNthTableOfTheBodyNotANestedOne) {
    const std::string nested = "<w:tbl><w:tr><w:tc>" + PT("buiten") +
                               Table({{"binnen"}}) + PT("") + "</w:tc></w:tr></w:tbl>";
    Open({.Body = Table({{"een"}}) + PT("") + nested + PT("") + Table({{"drie"}}) + PT("") + Table({{"vier"}}) + PT("")});
    // Four tables count: "een", the outer nested one, "drie" and "vier". The table inside a cell
    // is not counted.
    EXPECT_EQ(FDoc.TableCount(), 4);
    // The index starts at 1, so 3 removes "drie". The empty paragraph after it stays, and index 4
    // no longer exists once three tables remain.
    FDoc.DeleteTable(3);
    EXPECT_EQ(FDoc.TableCount(), 3);
    EXPECT_EQ(FDoc.Text(), "een\r\rbuiten\rbinnen\r\r\r\rvier\r\r");
    EXPECT_THROW(FDoc.DeleteTable(4), ELetterDocumentError);
    Saved();
}

TEST_F(DocxDocumentTest, HeaderTextIsItsOwnStory) {
    Open({.Body = PT("romp"), .Header = PT("Kenmerk <kenmerk>"), .HeaderImage = true});
    ASSERT_TRUE(FDoc.HasHeader());
    // The second \r is the paragraph holding the logo drawing, which has no text.
    EXPECT_EQ(FDoc.Text(TLetterStory::Header), "Kenmerk <kenmerk>\r\r");
    // Replaces "<kenmerk>" (position 8, length 9) in the header only. The logo's image bytes
    // survive the save.
    FDoc.Replace(TLetterStory::Header, 8, 9, "AB/12");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Header, "Kenmerk AB/12\n\n");
    EXPECT_EQ(shown.Parts.at("word/media/logo.png").substr(1, 3), "PNG");
}

TEST_F(DocxDocumentTest, InsertsAnotherPackageWithItsImageHyperlinkAndMissingStyle) {
    const std::string quote = "<w:style w:type=\"paragraph\" w:styleId=\"Citaat\"><w:name w:val=\"Citaat\"/>"
                              "<w:basedOn w:val=\"Basis\"/></w:style>"
                              "<w:style w:type=\"paragraph\" w:styleId=\"Basis\"><w:name w:val=\"Basis\"/></w:style>";
    TDocxDocument other;
    WritePackage(FDir.Folder() + "other.docx",
                 {.Body = P(R("Foto: ") + Image(), "Citaat") + P(Link("site")) +
                          P("<w:pPr><w:numPr><w:numId w:val=\"3\"/></w:numPr><w:sectPr/></w:pPr>" + R("lijst")),
                  .BodyImage = true,
                  .Hyperlink = "https://example.org/",
                  .ExtraStyles = quote});
    other.LoadFromFile(FDir.Folder() + "other.docx");
    Open({.Body = P(Image()) + PT("voor <header> na"), .BodyImage = true});
    // The 8-character "<header>" tag is replaced by the other body's paragraphs, which split the
    // host paragraph into "voor " and " na". The body image of the same name is stored as
    // photo_1.png. The hyperlink relation is added, Citaat and its base Basis are each added once,
    // numbering is dropped, and one section mark remains.
    FDoc.InsertDocument(Find("<header>"), 8, other);
    EXPECT_EQ(FDoc.Text(), "\rvoor \rFoto: \rsite\rlijst\r na\r");
    const TShown shown = Saved();
    EXPECT_EQ(shown.Drawings, 2);
    EXPECT_TRUE(shown.Parts.count("word/media/photo.png"));
    EXPECT_TRUE(shown.Parts.count("word/media/photo_1.png"));
    EXPECT_NE(shown.Parts.at("word/_rels/document.xml.rels").find("https://example.org/"), std::string::npos);
    EXPECT_EQ(CountOf(shown.Parts.at("word/styles.xml"), "w:styleId=\"Citaat\""), 1);
    EXPECT_EQ(CountOf(shown.Parts.at("word/styles.xml"), "w:styleId=\"Basis\""), 1);
    EXPECT_EQ(shown.DocumentXml.find("w:numPr"), std::string::npos);
    EXPECT_EQ(CountOf(shown.DocumentXml, "<w:sectPr"), 1);
}

TEST_F(DocxDocumentTest, CopiedParagraphsPasteAsWordPastesThem) {
    Open({.Body = PT("intro") + P(R("<blok>", "<w:b/>")) + PT("regel") + PT("</blok> uit")});
    const std::string text = FDoc.Text();
    const size_t start = text.find("<blok>");
    const size_t end = text.find("</blok>") + 7;
    const auto copy = FDoc.CopyRange(start, end);
    FDoc.Paste(start, *copy);
    // The copy is pasted in front of the original, so the copy's "</blok>" and the original's
    // "<blok>" share one paragraph, as Word pastes.
    EXPECT_EQ(FDoc.Text(), "intro\r<blok>\rregel\r</blok><blok>\rregel\r</blok> uit\r");
    Saved();
}

TEST_F(DocxDocumentTest, ARangeOverTheCellsOfARowCopiesTheRow) {
    Open({.Body = Table({{"kop", "kop"}, {"<rij> a", "b </rij>"}, {"voet", "voet"}}) + PT("")});
    const std::string text = FDoc.Text();
    // The range spans the cells of the middle row, so the whole row is copied. Both pastes use the
    // position taken before the first paste, which gives three such rows.
    const auto copy = FDoc.CopyRange(text.find("<rij>"), text.find("</rij>") + 6);
    FDoc.Paste(text.find("<rij>"), *copy);
    FDoc.Paste(text.find("<rij>"), *copy);
    EXPECT_EQ(FDoc.Text(), "kop\rkop\r<rij> a\rb </rij>\r<rij> a\rb </rij>\r<rij> a\rb </rij>\rvoet\rvoet\r\r");
    Saved();
}

TEST_F(DocxDocumentTest, ATemplateIsSavedAsADocumentInOneRename) {
    Open({.Body = PT("sjabloon"), .Template = true});
    // An empty file already holds the target name and is replaced. The template's content type is
    // written as a document's, which ExpectValidPackage checks.
    testsupport::WriteFile(Out(), "");  // the letter's name, claimed before
    FDoc.SaveToFile(Out());
    ExpectValidPackage(Out());
    // Any file other than a .docx left in the folder counts as a leftover.
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
        EXPECT_TRUE(entry.path().extension() == ".docx") << "left behind: " << entry.path();
}

TEST_F(DocxDocumentTest, RefusesWhatIsNoWordPackage) {
    testsupport::WriteFile(In(), "{\\rtf1 geen pakket}");
    // RTF text is not a zip, and a missing file is refused with the same error type.
    EXPECT_THROW(FDoc.LoadFromFile(In()), ELetterDocumentError);
    EXPECT_THROW(FDoc.LoadFromFile(FDir.Folder() + "missing.docx"), ELetterDocumentError);
}
