// The older production method: the job file and the configured
// document-production program with its switches.
#include <gtest/gtest.h>

#include "LetterTestProduction.h"
#include "LogCapture.h"
#include "dmInstance.h"

using namespace lettertest;

namespace {

// Each test runs once per backend from the instantiation at the end. A backend that cannot be
// opened skips the test instead of failing it.
class OlderMethodTest : public ::testing::TestWithParam<TestBackend>, public LetterFixture {
protected:
    void SetUp() override {
        if (!Open(GetParam())) GTEST_SKIP() << "no PostgreSQL here";
        // 'dubbel.docx' gets two descriptions so that the lookup finds more than one and writes an
        // empty first line, as the second test expects. The first row's description is stored as
        // multi-byte UTF-8 text, which the first test expects back in single-byte form.
        FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING) VALUES ('bevestiging.docx', 'Bevestiging "
                 "\xC3\xA9\xC3\xA9n')");
        FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING) VALUES ('dubbel.docx', 'een')");
        FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING) VALUES ('dubbel.docx', 'twee')");
        // These values fill the fixed lines of every job file: subject, company, sub-person,
        // process and MRU name. The process id 12 also prefixes the job file's name. The signals
        // follow the "signals:" line at the end.
        Prod.SetDoelDirectory(Root());
        Prod.SetSubjectID(5);
        Prod.SetBedrijfID(6);
        Prod.SetSubPersoonID(-1);
        Prod.SetProcesID(12);
        Prod.SetStartedMRUFilename("mru.doc");
        Prod.Signals = {"dr", "ex"};
    }
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "", then drops the last piece and each
    // CR, giving "a" and "b".
    std::vector<std::string> Lines(const std::string& File) {
        const std::string content = testsupport::ReadFile(File);
        EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
        std::vector<std::string> lines = SplitString(content, '\n');
        lines.pop_back();  // after the last line end
        for (std::string& l : lines) {
            EXPECT_EQ(l.back(), '\r') << "every line ends in CR LF";
            l.pop_back();
        }
        return lines;
    }
};

}  // namespace

// Line order of the job file: description, an empty line, the five ids, the count passed to
// WritePrnFile, the MRU name, the template name, the AddDocMultiple entries each followed by ';',
// the print information as one XML line, then "signals:" and each signal.
TEST_P(OlderMethodTest, TheJobFileHoldsTheLettersContextInWindows1252) {
    TXmlDocument info;
    ASSERT_TRUE(info.LoadXml("<x><rec><nr>1</nr></rec></x>"));
    Prod.AddXMLInfo(info.DocumentElement(), "verg");
    TXmlDocument link;
    ASSERT_TRUE(link.LoadXml("<link><islinked>vergunning</islinked></link>"));
    Prod.SetLinkDoc(link.DocumentElement());
    Prod.AddDocMultiple("brief:verg");
    Prod.AddDocMultiple("bijlage:regels");

    const std::string file = Prod.WritePrnFile("Bevestiging.docx", 3);
    EXPECT_EQ(file, Root() + "/12 Bevestiging.docx.prn");
    EXPECT_EQ(Lines(file), (std::vector<std::string>{
                               "Bevestiging \xE9\xE9n", "", "5", "6", "-1", "12", "3", "mru.doc", "Bevestiging.docx",
                               "brief:verg;bijlage:regels;",
                               "<prints><bedrijf/><verg><rec><nr>1</nr></rec></verg><linkdoc><link><islinked>"
                               "vergunning</islinked></link></linkdoc></prints>",
                               "signals:", "dr", "ex"}));
}

TEST_P(OlderMethodTest, WithoutPrintInformationTheJobFileHoldsTheLinkOrNothing) {
    TXmlDocument link;
    ASSERT_TRUE(link.LoadXml("<link><id>4</id></link>"));
    Prod.SetLinkDoc(link.DocumentElement());
    const std::vector<std::string> withLink = Lines(Prod.WritePrnFile("dubbel.docx", 0));
    EXPECT_EQ(withLink[0], "") << "two descriptions: none";
    EXPECT_EQ(withLink[9], "");
    EXPECT_EQ(withLink[10], "<prints><linkdoc><link><id>4</id></link></linkdoc></prints>");
    Prod.SetLinkDoc(TXmlNode());
    Prod.Signals.clear();
    const std::vector<std::string> bare = Lines(Prod.WritePrnFile("sjablonen\\onbekend.doc", 0));
    EXPECT_EQ(bare, (std::vector<std::string>{"", "", "5", "6", "-1", "12", "0", "mru.doc", "sjablonen\\onbekend.doc", "",
                                              "<prints></prints>", "signals:"}));
}

// The scope keeps this capture limited to the messages from UseOlderMethod.
TEST_P(OlderMethodTest, TheProgramGetsTheJobFileAndTheSwitches) {
    {
        LogCapture log;
        EXPECT_FALSE(Prod.UseOlderMethod("")) << "without kormdruk_programma the newer method runs";
        EXPECT_TRUE(log.Has("kormdruk_programma is niet ingesteld: de brief wordt met de nieuwe methode gemaakt"));
    }
    // The script writes its arguments one per line to "args" and copies the job file to "job". It
    // exits 4, and RunOlderMethod still returns normally, so a non-zero exit code does not fail
    // the run.
    const std::string program = Script(
        "kormdruk.sh", "printf '%s\\n' \"$@\" > '" + Dir() + "args'\ncp \"$1\" '" + Dir() + "job'\nexit 4\n");
    modKormIniFile->AddIni("kormdruk_programma", program);
    // Once a program is configured, an empty value or any value other than "nee" chooses the older
    // method.
    for (const char* value : {"", "ja", "iets"}) EXPECT_TRUE(Prod.UseOlderMethod(value)) << value;
    EXPECT_FALSE(Prod.UseOlderMethod("nee"));

    // A fresh instance gives SetDebugMode something to act on. It is reset at the end so that
    // later tests run without it.
    modInstance = std::make_unique<TmodInstance>();
    // /PATCH=NOVELL always comes first. /LOG follows when logging is on, /NODELETE in debug mode,
    // /SAVE from the save argument and /PRINT from SetDocPrint.
    const struct {
        bool log, debug, save, print;
        std::string switches;
    } cases[] = {
        {false, false, false, false, "/PATCH=NOVELL\n"},
        {true, false, true, false, "/PATCH=NOVELL\n/LOG\n/SAVE\n"},
        {false, true, false, true, "/PATCH=NOVELL\n/NODELETE\n/PRINT\n"},
        {true, true, true, true, "/PATCH=NOVELL\n/LOG\n/NODELETE\n/SAVE\n/PRINT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        LogCapture log;
        // Narrowing the log types to debug only is what drops /LOG. The RunExternal line is still
        // expected in the capture.
        if (!c.log) GlobalLog->SetLogTypes({ltDebug});
        modInstance->SetDebugMode(c.debug);
        Prod.SetDocPrint(c.print);
        const std::string job = Prod.RunOlderMethod("brief.docx", 7, c.save);
        EXPECT_EQ(testsupport::ReadFile(Dir() + "args"), job + "\n" + c.switches);
        EXPECT_EQ(testsupport::ReadFile(Dir() + "job"), testsupport::ReadFile(job));
        // Example: for "/PATCH=NOVELL\n/LOG\n" the trailing LF is cut and each switch is added
        // after a space. Together with the space after the quoted job this gives "job"
        // /PATCH=NOVELL /LOG, with two spaces.
        std::string line = "RunExternal( " + program + " \"" + job + "\" ";
        for (const std::string& s : SplitString(c.switches.substr(0, c.switches.size() - 1), '\n')) line += " " + s;
        EXPECT_TRUE(log.Has(line)) << line;
    }
    modInstance.reset();
}

// An executable that is not there throws, unlike a program that starts and then exits with a
// non-zero code.
TEST_P(OlderMethodTest, AProgramThatCannotStartFailsTheRun) {
    modKormIniFile->AddIni("kormdruk_programma", Dir() + "ontbreekt.exe");
    EXPECT_THROW(Prod.RunOlderMethod("brief.docx", 1, true), Exception);
}

INSTANTIATE_TEST_SUITE_P(Backends, OlderMethodTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
