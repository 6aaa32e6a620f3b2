// Text production for the seed's company (subject 10, process 30 with case
// 40, product type 1): letters from templates made by the tests, registered
// in DOCUMENT with the next number and linked to the record the print
// information names; the older method's counter; on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "Data/SessionTestDb.h"
#include "LetterDbTest.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "dmDataParent.h"
#include "dmProcesControl.h"
#include "uDataNotifier.h"
#include "uTekstProduktieLogic.h"

using namespace lettertest;
namespace fs = std::filesystem;

namespace {

// Makes the production logic testable. StartWordDocument runs the real start and then an optional
// hook. ProgramFolder returns a folder the test chooses, so HasDocUpdate can be pointed at a
// temporary tree.
class TTestProduktie : public TTekstProduktieLogic {
public:
    // Runs after the letter has been started and before the rest of the run; left empty, it does
    // nothing. The failed-save test uses it to put a directory where the letter would be saved.
    std::function<void()> AfterStart;
    std::string ProgramFolderForTest;
    // The base start runs first, so DoelDocument already names the letter when the hook runs. The
    // base result is passed on unchanged, whatever the hook does.
    bool StartWordDocument() override {
        const bool started = TTekstProduktieLogic::StartWordDocument();
        if (AfterStart) AfterStart();
        return started;
    }

protected:
    // Stays empty unless a test fills ProgramFolderForTest, as the docreplace4 test does.
    std::string ProgramFolder() const override { return ProgramFolderForTest; }
};

// A host without a window: it records status texts, shown letters and captions, counts CloseForm
// calls and document-number requests, and answers those requests from a queue.
class TTestHost : public ITekstProduktieHost {
public:
    void ShowRun(const std::string&, const std::string&) override {}
    void SetStatus(const std::string& Text) override { Statuses.push_back(Text); }
    void StepOverall() override {}
    void StepTag() override {}
    void FillTagBar() override {}
    void ShowLetter(const std::string& FileName) override { Shown.push_back(FileName); }
    void SetCaption(const std::string& Caption) override { Captions.push_back(Caption); }
    // Every call counts in Asked, the failing one too. Numbers are handed out front first. An
    // empty queue returns false, which the older-method test uses as a dialog closed without a
    // number; the counter then reads 0.
    bool VraagDocumentnummer(int& Nummer) override {
        ++Asked;
        if (Nummers.empty()) return false;
        Nummer = Nummers.front();
        Nummers.pop_front();
        return true;
    }
    int SelecteerGebruiker() override { return 4; }
    void ProcessMessages() override {}
    // Counts one call per GenerateDocument run, failed runs included: the failed-save test expects
    // 2 after two runs.
    void CloseForm() override { ++Closed; }

    std::vector<std::string> Statuses, Shown, Captions;
    std::deque<int> Nummers;
    int Asked = 0;
    int Closed = 0;
};

// Each test starts with a description row and a one-tag template for brief.docx, and user 3. The
// production is set up for the seed's company: subject and company 10, no sub person (-1), process
// 30, with Host as its host.
class TekstProduktieTest : public LetterDbTest {
protected:
    void SetUp() override {
        LetterDbTest::SetUp();
        // Without a backend the test is skipped, and nothing below may touch the database.
        if (IsSkipped()) return;
        // This description is what DOCUMENT.BESCHRIJVING receives when a run starts from the
        // recent file brief.docx.
        FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING) VALUES ('brief.docx', 'Brief aan de "
                 "aanvrager')");
        // The body is one tag for the name, so the letter reads "Beste Café De Hoek," for company
        // 10 and "Beste Jansen," for person 11.
        WritePackage(Templates() + "brief.docx", {.Body = PT("Beste <bedrijf.naam>,")});
        modDataParent->SetGebruikernummer(3);
        Prod.SetHost(&Host);
        Prod.SetSubjectID(10);
        Prod.SetBedrijfID(10);
        Prod.SetSubPersoonID(-1);
        Prod.SetProcesID(30);
        // The tags' area; folders and conditions follow the subject's area (1).
        Prod.SetHuidigGebied(2);
        Prod.SetGebruikerID(3);
        // With a recent file set, the registered description comes from DOCUMENTBESCHRIJVING. The
        // first test clears it and then expects "Status van" with today's date.
        Prod.SetStartedMRUFilename("brief.docx");
    }

    // Letters are saved as <template>_<yyyymmdd><extension>; a second letter from the same
    // template on the same day gets " (1)" before the extension.
    std::string Today() const { return FormatDateTime("yyyymmdd", Date()); }
    // The process's document counter, which the seed leaves at 4. A registered letter takes the
    // current value as its number and raises it by one: the first letter is DH/4 and the counter
    // becomes 5.
    int Counter() { return FDb.Db().GetInteger("SELECT DOCUMENTVLGNR FROM PROCES WHERE PROCESID = 30"); }
    std::string Text(const std::string& SQL) { return FDb.Db().GetText(SQL); }
    // Print information naming one record to link the letter to.
    void LinkTo(const std::string& Xml) {
        FLink = std::make_unique<TXmlDocument>();
        ASSERT_TRUE(FLink->LoadXml(Xml));
        Prod.SetLinkDoc(FLink->DocumentElement());
    }

    TTestProduktie Prod;
    TTestHost Host;
    std::unique_ptr<TXmlDocument> FLink;
};

}  // namespace

TEST_P(TekstProduktieTest, TheLetterIsRegisteredWithTheNextNumberAndTheCounterRises) {
    Prod.GenerateDocument("brief.docx");
    // The message after << is only evaluated when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(Notifier->Texts.empty()) << Notifier->Texts.front();
    const std::string letter = SubjectFolder() + "brief_" + Today() + ".docx";
    ExpectValidPackage(letter);
    EXPECT_EQ(Show(letter).Body, "Beste Café De Hoek,\n");
    EXPECT_EQ(Host.Shown, std::vector<std::string>{letter});
    EXPECT_EQ(Host.Captions.front(), "Tekstproduktie");
    EXPECT_EQ(Host.Closed, 1);
    // ASSERT, so the query below reads the one new row.
    ASSERT_EQ(Documents(), 1);
    auto q = FDb.Db().OpenQuery("SELECT * FROM DOCUMENT");
    // The number is the counter's value before the run, 4, behind the prefix.
    EXPECT_EQ(q->FieldByName("DOCUMENTNUMMER").AsString(), "DH/4");
    EXPECT_EQ(q->FieldByName("BESCHRIJVING").AsString(), "Brief aan de aanvrager");
    EXPECT_EQ(q->FieldByName("PAD").AsString(), "brief_" + Today() + ".docx");
    EXPECT_EQ(q->FieldByName("NAAM").AsString(), "brief");
    EXPECT_EQ(q->FieldByName("ZAAKNR").AsInteger(), 40);
    EXPECT_EQ(q->FieldByName("SUBJECTNR").AsInteger(), 10);
    EXPECT_EQ(q->FieldByName("PROCESNR").AsInteger(), modDataParent->GetAnyProcesID(10));
    EXPECT_EQ(q->FieldByName("STAPNR").AsInteger(), 1);
    // PRODUKTTYPENR stays NULL in the row, even though Produkttypenr() reports 1 after the run.
    EXPECT_TRUE(q->FieldByName("PRODUKTTYPENR").IsNull());
    EXPECT_LT(std::abs(q->FieldByName("DATUM").AsDateTime() - Now()), 0.01);
    q.Close();
    EXPECT_EQ(Counter(), 5);
    EXPECT_EQ(Prod.ZaakNr(), 40);
    EXPECT_EQ(Prod.Produkttypenr(), 1);
    // The job file, named after the process and the template under Root(), is gone after a
    // registered letter; the older-method test expects it to stay.
    EXPECT_FALSE(fs::exists(Root() + "/30 brief.docx.prn")) << "the job file is removed";

    // Without a recent file (the confirmation letter): the counter is read and raised all the same.
    Prod.SetStartedMRUFilename("");
    Prod.GenerateDocument("brief.docx");
    EXPECT_EQ(Documents(), 2);
    EXPECT_EQ(Text("SELECT DOCUMENTNUMMER FROM DOCUMENT WHERE DOCUMENTID = (SELECT MAX(DOCUMENTID) FROM DOCUMENT)"),
              "DH/5");
    EXPECT_EQ(Text("SELECT BESCHRIJVING FROM DOCUMENT WHERE DOCUMENTID = (SELECT MAX(DOCUMENTID) FROM DOCUMENT)"),
              "Status van " + FormatDateTime("dd mmmm yyyy", Date()));
    EXPECT_EQ(Counter(), 6);
    EXPECT_TRUE(fs::exists(SubjectFolder() + "brief_" + Today() + " (1).docx"));
}

TEST_P(TekstProduktieTest, NoProcessOrAFailedSaveRegistersNothing) {
    // The person subject has no process: the letter is made, nothing registered.
    Prod.SetSubjectID(11);
    Prod.SetBedrijfID(-1);
    Prod.SetSubPersoonID(11);
    Prod.SetProcesID(-1);
    Prod.GenerateDocument("brief.docx");
    EXPECT_TRUE(Notifier->Texts.empty());
    ExpectValidPackage(Root() + "/11/brief_" + Today() + ".docx");
    EXPECT_EQ(Show(Root() + "/11/brief_" + Today() + ".docx").Body, "Beste Jansen,\n");
    EXPECT_EQ(Documents(), 0);

    // The final save fails: the box, no row, the counter as it was.
    Prod.SetSubjectID(10);
    Prod.SetBedrijfID(10);
    Prod.SetSubPersoonID(-1);
    Prod.SetProcesID(30);
    // After the start, the letter file is removed and create_directories makes its path a
    // directory with bezet inside, so the final save to DoelDocument cannot write a file there.
    Prod.AfterStart = [&] {
        fs::remove(Prod.DoelDocument());
        fs::create_directories(Prod.DoelDocument() + "/bezet");
    };
    Prod.GenerateDocument("brief.docx");
    ASSERT_EQ(Notifier->Texts.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // FoutTekst and a newline.
    EXPECT_EQ(Notifier->Texts[0].rfind(std::string(TTekstProduktieLogic::FoutTekst) + "\n", 0), 0u) << Notifier->Texts[0];
    EXPECT_EQ(Documents(), 0);
    // Still 4: neither the person's run nor the failed save took a number.
    EXPECT_EQ(Counter(), 4);
    // Two runs so far in this test, and the form closed after each, the failed one included.
    EXPECT_EQ(Host.Closed, 2);
}

TEST_P(TekstProduktieTest, TheLetterIsLinkedToTheRecordThePrintInformationNames) {
    // Each kind of record gets more than one candidate: two permits of case 40 with different
    // grant dates, two annexes of case 40 and one of case 41, two BIBOB rows by date, three
    // enforcement rows of two kinds, and one exemption.
    for (const char* sql : {
             "INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, VERLENINGDATUM) VALUES (1000, 10, "
             "40, 1, to_date('01-02-2024', 'dd-mm-yyyy'))",
             "INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, VERLENINGDATUM) VALUES (1001, 10, "
             "40, 1, to_date('01-01-2024', 'dd-mm-yyyy'))",
             "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VOLGNUMMER) VALUES (1000, 40, 1)",
             "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VOLGNUMMER) VALUES (1001, 40, 2)",
             "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VOLGNUMMER) VALUES (1002, 41, 1)",
             "INSERT INTO BIBOB (BIBOBID, BEDRIJFNR, DATUM) VALUES (1000, 10, to_date('01-03-2024', 'dd-mm-yyyy'))",
             "INSERT INTO BIBOB (BIBOBID, BEDRIJFNR, DATUM) VALUES (1001, 10, to_date('01-01-2024', 'dd-mm-yyyy'))",
             "INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR, DATUM, HANDHDEF) VALUES (1000, 10, "
             "to_date('01-01-2024', 'dd-mm-yyyy'), 7)",
             "INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR, DATUM, HANDHDEF) VALUES (1001, 10, "
             "to_date('01-02-2024', 'dd-mm-yyyy'), 7)",
             "INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR, DATUM, HANDHDEF) VALUES (1002, 10, "
             "to_date('01-03-2024', 'dd-mm-yyyy'), 8)",
             "INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, DATUMVERLENING) VALUES (1000, 10, 40, "
             "to_date('01-01-2024', 'dd-mm-yyyy'))",
         })
        FDb.Exec(sql);
    // Permits and annexes receive the bare file name; BIBOB, enforcement and exemption receive the
    // full path under the subject folder.
    const std::string pad = "brief_" + Today() + ".docx";
    const std::string volledig = SubjectFolder() + pad;
    // Permit 1000 wins over 1001 by its later grant date. Annex 1001 has the highest number in
    // case 40, while <aanhangselnr>1002 picks that row though it belongs to case 41. BIBOB 1000
    // has the later date. <id>7 picks enforcement 1001, the later of the two with HANDHDEF 7, over
    // the still later 1002. The document name matches regardless of capitals and of the extension
    // in brief.rtf, and "ander" links nothing.
    const struct {
        std::string Link, Query, Expected;
    } cases[] = {
        {"<tdocument><islinked>vergunning</islinked><documentname>BRIEF</documentname></tdocument>",
         "SELECT PAD FROM VERGUNNING WHERE VERGUNNINGID = 1000", pad},
        {"<tdocumenten><islinked>de vergunningen</islinked><documentname>brief</documentname></tdocumenten>",
         "SELECT PAD FROM VERGUNNING WHERE VERGUNNINGID = 1000", pad},
        {"<tdocument><islinked>vergunning</islinked><documentname>ander</documentname></tdocument>",
         "SELECT COUNT(*) FROM VERGUNNING WHERE PAD IS NOT NULL", "0"},
        {"<tdocument><islinked>aanhangsel</islinked><documentname>brief</documentname></tdocument>",
         "SELECT PAD FROM AANHANGSEL WHERE AANHANGSELID = 1001", pad},
        {"<tdocument><islinked>aanhangsel</islinked><aanhangselnr>1002</aanhangselnr><documentname>brief</documentname>"
         "</tdocument>",
         "SELECT PAD FROM AANHANGSEL WHERE AANHANGSELID = 1002", pad},
        {"<tdocument><islinked>bibob</islinked></tdocument>", "SELECT DOCUMENT FROM BIBOB WHERE BIBOBID = 1000",
         volledig},
        {"<tdocument><islinked>handhaving</islinked><documentname>brief.rtf</documentname><id>7</id></tdocument>",
         "SELECT DOCUMENT FROM HANDHAVING WHERE HANDHAVINGID = 1001", volledig},
        {"<tdocument><islinked>ontheffing</islinked><documentname>brief</documentname></tdocument>",
         "SELECT PAD FROM ONTHEFFING WHERE ONTHEFFINGID = 1000", volledig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        // Every link column is emptied first, so each expectation sees only what its own run
        // wrote.
        for (const char* clear : {"UPDATE VERGUNNING SET PAD = NULL", "UPDATE AANHANGSEL SET PAD = NULL",
                                  "UPDATE BIBOB SET DOCUMENT = NULL", "UPDATE HANDHAVING SET DOCUMENT = NULL",
                                  "UPDATE ONTHEFFING SET PAD = NULL"})
            FDb.Exec(clear);
        // Emptying Root() lets each run save brief_<date>.docx again, without the " (n)" suffix
        // that pad and volledig do not expect.
        for (const auto& f : fs::directory_iterator(Root())) fs::remove_all(f.path());
        LinkTo("<link>" + c.Link + "</link>");
        Prod.GenerateDocument("brief.docx");
        EXPECT_TRUE(Notifier->Texts.empty()) << Notifier->Texts.front();
        EXPECT_EQ(Text(c.Query), c.Expected);
    }

    // A process without a case: the permit and exemption links refuse, the annex needs a number.
    FDb.Exec("UPDATE PROCES SET ZAAKNR = NULL WHERE PROCESID = 30");
    const struct {
        std::string Link, Message;
    } refusals[] = {
        {"<tdocument><islinked>vergunning</islinked></tdocument>", "VerwijzingNaarVergunning: geen zaaknummer gevonden!"},
        {"<tdocument><islinked>aanhangsel</islinked></tdocument>", "VerwijzingNaarAanhangsel: geen zaaknr gevonden!"},
        {"<tdocument><islinked>ontheffing</islinked></tdocument>",
         "VerwijzingNaarOntheffing: een zaaknummer is verplicht!"},
    };
    for (const auto& r : refusals) {
        // Cleared for each case, so the size check counts only this run's message.
        Notifier->Texts.clear();
        LinkTo("<link>" + r.Link + "</link>");
        Prod.GenerateDocument("brief.docx");
        ASSERT_EQ(Notifier->Texts.size(), 1u);
        EXPECT_EQ(Notifier->Texts[0], std::string(TTekstProduktieLogic::FoutTekst) + "\n" + r.Message);
    }
}

// The template repeats its loop body for each verg record. With AddDocMultiple("verg:verg") each
// of the three records gets its own letter and its own registration.
TEST_P(TekstProduktieTest, ThreeRecordsGiveThreeLetters) {
    WritePackage(Templates() + "verg.docx",
                 {.Body = PT("<loop://verg>Vergunning <loop:verg/nummer></loop://verg>")});
    TXmlDocument records;
    ASSERT_TRUE(records.LoadXml("<x><rec><nummer>1</nummer></rec><rec><nummer>2</nummer></rec>"
                                "<rec><nummer>3</nummer></rec></x>"));
    Prod.AddXMLInfo(records.DocumentElement(), "verg");
    Prod.AddDocMultiple("verg:verg");
    Prod.GenerateDocument("verg.docx");
    EXPECT_TRUE(Notifier->Texts.empty()) << Notifier->Texts.front();
    const std::string base = SubjectFolder() + "verg_" + Today();
    const std::string letters[] = {base + ".docx", base + " (1).docx", base + " (2).docx"};
    for (int i = 0; i < 3; ++i) {
        ExpectValidPackage(letters[i]);
        EXPECT_EQ(Show(letters[i]).Body, "Vergunning " + std::to_string(i + 1) + "\n");
    }
    EXPECT_EQ(Host.Shown, std::vector<std::string>(std::begin(letters), std::end(letters)));
    EXPECT_EQ(Documents(), 3);
    // Three registrations from 4: 4 + 3 = 7.
    EXPECT_EQ(Counter(), 7);
    EXPECT_EQ(Host.Captions.back(), "Starten tekstproduktie (3 van 3)");
    // The records added as verg are found under //prints/verg again after the run.
    EXPECT_EQ(Prod.XMLInfo().SelectNodes("//prints/verg/rec").size(), 3u) << "the records are back";
}

// The external program, here a script that only exits 0, takes the place of registration. The
// counter is then either asked for or raised.
TEST_P(TekstProduktieTest, TheOlderMethodAsksOrRaisesTheCounter) {
    Setting("gebruik_nieuwe_produktiemethode", "ja");
    const std::string program = FDir.Folder() + "kormdruk.sh";
    testsupport::WriteFile(program, "#!/bin/sh\nexit 0\n");
    fs::permissions(program, fs::perms::owner_all);
    modKormIniFile->AddIni("kormdruk_programma", program);

    // The host answers 12, and the counter is set to 12, not raised. The second run finds the
    // queue empty, the host returns false, and the counter reads 0.
    Setting("vraag_documentnummer_per_brief", "ja");
    Host.Nummers = {12};
    Prod.GenerateDocument("brief.docx");
    EXPECT_EQ(Counter(), 12);
    Prod.GenerateDocument("brief.docx");  // closed without a number
    EXPECT_EQ(Counter(), 0);
    EXPECT_EQ(Host.Asked, 2);

    // Without asking, the counter rises by one, from 0 to 1, and Host.Asked stays 2.
    Setting("vraag_documentnummer_per_brief", "nee");
    Prod.GenerateDocument("brief.docx");
    EXPECT_EQ(Counter(), 1);
    EXPECT_EQ(Host.Asked, 2);
    EXPECT_EQ(Documents(), 0) << "the program registers its own letters";
    EXPECT_TRUE(fs::exists(Root() + "/30 brief.docx.prn"));
    modKormIniFile->AddIni("kormdruk_programma", "");
}

// A condition holds when process 30 has a SIGNAL with that code, or, for "instelling.<name>", when
// that setting of the subject's area holds. Unknown codes and names are false.
TEST_P(TekstProduktieTest, ConditionsAreSignalsOfTheProcessOrSettingsOfTheSubjectsArea) {
    FDb.Exec("INSERT INTO SIGNAL (SIGNALID, PROCESNR, CODE) VALUES (1000, 30, 'terras')");
    Setting("edocs_koppeling", "ja");
    Prod.GenerateDocument("brief.docx");  // the subject's area is known from here on
    EXPECT_TRUE(Prod.IsValidCondition("terras"));
    EXPECT_FALSE(Prod.IsValidCondition("muziek"));
    EXPECT_TRUE(Prod.IsValidCondition("instelling.edocs_koppeling"));
    EXPECT_FALSE(Prod.IsValidCondition("instelling.onbekend"));
}

// With docupdate and docreplace4 both empty there is no update; one file in docreplace4 is enough
// for one.
TEST_P(TekstProduktieTest, AnUpdateWaitsInDocreplace4AsWell) {
    Prod.ProgramFolderForTest = FDir.Folder() + "programma";
    fs::create_directories(Prod.ProgramFolderForTest + "/docreplace4");
    fs::create_directories(Prod.ProgramFolderForTest + "/docupdate");
    EXPECT_FALSE(Prod.HasDocUpdate());
    testsupport::WriteFile(Prod.ProgramFolderForTest + "/docreplace4/sjablonen.zip", "");
    EXPECT_TRUE(Prod.HasDocUpdate());
}

// Every test runs on SQLite and on PostgreSQL, named by TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, TekstProduktieTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
