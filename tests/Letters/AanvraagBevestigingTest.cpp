// The desktop's OK of the application form for the seed's company (subject
// 10 with its running horeca process 30): the application processed, the
// signals of the chosen permits, the appointment on the process, the
// confirmation letter made, registered and handed to the window, and the
// commit also when the letter fails; on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>

#include "Data/DataTestTools.h"
#include "LetterDbTest.h"
#include "TestSupport.h"
#include "dmData.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "uAanvraag.h"
#include "uAanvraagBevestiging.h"
#include "uTekstProduktieLogic.h"

using namespace lettertest;
namespace fs = std::filesystem;

namespace {

// Keeps each file name the production hands to the window, in call order, so a test can check that
// exactly one letter, and which one, was shown.
class TShowingHost : public ITekstProduktieHost {
public:
    void ShowLetter(const std::string& FileName) override { Shown.push_back(FileName); }
    std::vector<std::string> Shown;
};

// The production that records the in-memory signals a letter's run sees.
class TSignalProduktie : public TTekstProduktieLogic {
public:
    std::vector<std::string> SeenSignals;
    // Copies the in-memory signals at the moment Word starts, before the base run. The test can
    // then see what the letter's run saw, even though the signals are gone after OK returns.
    bool StartWordDocument() override {
        SeenSignals = modProcesControl->InteralSignals();
        return TTekstProduktieLogic::StartWordDocument();
    }
};

class AanvraagBevestigingTest : public LetterDbTest {
protected:
    // When the base skipped the test for its backend, nothing here runs.
    void SetUp() override {
        LetterDbTest::SetUp();
        if (IsSkipped()) return;
        FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iaau', 1)");
        // Commits with the transaction kept open. Without this, the Rollback in CommittedProcesses
        // would also take back user 1's right.
        FDb.Db().CommitRetaining();
        for (TmodInstance* m : std::initializer_list<TmodInstance*>{modDataParent.get(), modData.get()}) {
            m->SetGebruikernummer(1);
            m->SetAfdelingNR(1);
        }
        // The "<bedrijf.naam>" tag is split over three runs with bold on the middle one. The
        // template also holds "<proces.temptext>" and an "<if:terras>" block.
        WritePackage(Templates() + "ia_f2_afspraak_bevestiging.docx",
                     {.Body = P(R("Beste ") + R("<bedrijf", "<w:b/>") + R(".naam>,")) +
                              PT("Uw afspraak: <proces.temptext>.") + PT("<if:terras>Met terras.</if:terras>Tot dan.")});
        Prod.SetHost(&Host);
        Form.SetSubjectId(10);
        Form.SetNavRequestFrontOffice(false);
        Form.Initialize();
        Form.chkAanwezigheid.SetChecked(true);
        Form.dtpAfspraak.SetValue(EncodeDate(2025, 2, 3));
        Form.dtpAfspraakVan.SetValue(EncodeTime(10, 0, 0, 0));
    }
    // The file name carries today's date, not the appointment's. On 2025-02-03 it ends in
    // "ia_f2_afspraak_bevestiging_20250203.docx".
    std::string Letter() const {
        return SubjectFolder() + "ia_f2_afspraak_bevestiging_" + FormatDateTime("yyyymmdd", Date()) + ".docx";
    }
    int NewProcess() { return FDb.Db().GetInteger("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = 10 AND PRODUKTTYPENR = 5"); }
    std::vector<std::string> Signals(int Proces) {
        std::vector<std::string> r;
        // Sorted by code, so the comparison with an expected vector does not depend on insert
        // order.
        auto q = FDb.Db().OpenQueryFmt("SELECT CODE FROM SIGNAL WHERE PROCESNR = %d ORDER BY CODE", {Proces});
        for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsString());
        return r;
    }
    // What another session sees: only what was committed.
    int CommittedProcesses() {
        // Throws away everything not yet committed, which ends the test's open transaction, so the
        // count that follows sees only committed rows; it belongs at the end of a test.
        FDb.Db().Rollback();
        return FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 10 AND PRODUKTTYPENR = 5");
    }

    TfrmAanvraag Form;
    TSignalProduktie Prod;
    TShowingHost Host;
    // Declared after Form and Prod so that both are constructed before it is given them.
    TAanvraagBevestiging Bevestiging{Form, Prod};
};

TEST(AanvraagBevestiging, TheAppointmentTextNamesTheDayInDutchAndTheTime) {
    EXPECT_EQ(TAanvraagBevestiging::AfspraakTekst(EncodeDate(2025, 2, 3), EncodeTime(10, 0, 0, 0)),
              "3 februari 2025, om 10:00");
    // Only the date part of the first argument and the time part of the second count: the half day
    // and the year 2000 both drop out.
    EXPECT_EQ(TAanvraagBevestiging::AfspraakTekst(EncodeDate(2024, 12, 31) + 0.5, EncodeDate(2000, 1, 1) +
                                                  EncodeTime(9, 5, 0, 0)),
              "31 december 2024, om 09:05");
    const TXmlDocumentPtr prints = TAanvraagBevestiging::GetPrintsNode();
    // Position 0 means the XML begins with the prints element, with nothing in front of it.
    EXPECT_EQ(prints->Xml().find("<prints"), 0u);
}

TEST_P(AanvraagBevestigingTest, OkMakesTheLetterRegistersItAndCommits) {
    Form.chkTerras.SetChecked(true);
    ASSERT_TRUE(Form.cmdOK.Enabled);
    Bevestiging.cmdOKClick();
    // The streamed front() is evaluated only when the expectation fails, that is when Texts is not
    // empty.
    EXPECT_TRUE(Notifier->Texts.empty()) << Notifier->Texts.front();
    EXPECT_FALSE(Form.cmdOK.Enabled);

    // The letter: every tag filled, "terras" seen for the process-less entry.
    ASSERT_EQ(Host.Shown, std::vector<std::string>{Letter()});
    ExpectValidPackage(Letter());
    EXPECT_EQ(Show(Letter()).Body, "Beste Café De Hoek,\nUw afspraak: 3 februari 2025, om 10:00.\nMet terras.Tot dan.\n");
    // "terras" was there while the letter ran and is cleared after it.
    EXPECT_EQ(Prod.SeenSignals, std::vector<std::string>{"terras"});
    EXPECT_TRUE(modProcesControl->InteralSignals().empty()) << "the signal is gone after the letter";

    // The signals of the chosen permits, the appointment, one registered letter with the next number.
    const int proces = modDataParent->GetAnyProcesID(10);
    EXPECT_EQ(FDb.Db().GetTextFmt("SELECT TEMPTEXT FROM PROCES WHERE PROCESID = %d", {proces}),
              "3 februari 2025, om 10:00");
    EXPECT_EQ(Signals(NewProcess()), std::vector<std::string>{"au"});
    EXPECT_EQ(Signals(30), std::vector<std::string>{"au"})
        << "every process of the subject; no \"dr\": the running horeca box is disabled";
    ASSERT_EQ(Documents(), 1);
    // The number is "DH/" plus the process's counter minus one, because the counter has already
    // moved on when it is read. A counter of 5 gives "DH/4".
    EXPECT_EQ(FDb.Db().GetText("SELECT DOCUMENTNUMMER FROM DOCUMENT"),
              Format("DH/%d", FDb.Db().GetIntegerFmt("SELECT DOCUMENTVLGNR FROM PROCES WHERE PROCESID = %d",
                                                     {proces}, -1) - 1));
    // The document row stores only the file name, not the subject folder.
    EXPECT_EQ(FDb.Db().GetText("SELECT PAD FROM DOCUMENT"), fs::path(Letter()).filename().string());
    EXPECT_EQ(CommittedProcesses(), 1);
    // Still one row after the Rollback in CommittedProcesses, so the registration was committed as
    // well.
    EXPECT_EQ(Documents(), 1) << "committed";
}

TEST_P(AanvraagBevestigingTest, AReceiptConfirmationWritesSignalsAndTextButNoLetter) {
    // With a receipt confirmation the processing, signals, appointment text and commit all happen,
    // but no letter is produced or registered.
    Form.rbOntvangsbevestiging.SetChecked(true);
    Form.chkTerras.SetChecked(true);
    Bevestiging.cmdOKClick();
    EXPECT_TRUE(Notifier->Texts.empty()) << Notifier->Texts.front();
    EXPECT_TRUE(Host.Shown.empty());
    EXPECT_FALSE(fs::exists(Letter()));
    EXPECT_EQ(Documents(), 0);
    EXPECT_EQ(Signals(NewProcess()), std::vector<std::string>{"au"});
    EXPECT_EQ(FDb.Db().GetTextFmt("SELECT TEMPTEXT FROM PROCES WHERE PROCESID = %d",
                                  {modDataParent->GetAnyProcesID(10)}),
              "3 februari 2025, om 10:00");
    EXPECT_TRUE(modProcesControl->InteralSignals().empty());
    EXPECT_EQ(CommittedProcesses(), 1);
}

TEST_P(AanvraagBevestigingTest, AFailingLetterShowsBothMessagesAndTheApplicationIsCommitted) {
    // The older method with a program that cannot start raises out of the letter.
    Setting("gebruik_nieuwe_produktiemethode", "ja");
    // The program points at a file that does not exist in the test folder, so starting the letter
    // raises.
    modKormIniFile->AddIni("kormdruk_programma", FDir.Folder() + "bestaat-niet");
    Form.chkTerras.SetChecked(true);
    Bevestiging.cmdOKClick();
    ASSERT_EQ(Notifier->Texts.size(), 2u);
    // An rfind at position 0 is a starts-with test: the first message is the program's own report.
    EXPECT_EQ(Notifier->Texts[0].rfind("Programma zei : \n", 0), 0u) << Notifier->Texts[0];
    EXPECT_NE(Notifier->Texts[0].find("kon niet worden gestart"), std::string::npos) << Notifier->Texts[0];
    // The second message is the general one. The application is committed even though the letter
    // failed.
    EXPECT_EQ(Notifier->Texts[1], "Helaas kon het document niet gemaakt worden, het programma gaat desondanks door");
    EXPECT_TRUE(modProcesControl->InteralSignals().empty()) << "terras removed also after an error";
    EXPECT_EQ(CommittedProcesses(), 1);
}

TEST_P(AanvraagBevestigingTest, ARefusedProcessingLeavesWithoutLetterOrCommit) {
    // Without the subject row the processing raises, before any letter is made or commit is done.
    FDb.Exec("DELETE FROM SUBJECT WHERE SUBJECTID = 10");
    EXPECT_THROW(Bevestiging.cmdOKClick(), Exception);
    EXPECT_TRUE(Host.Shown.empty());
    EXPECT_EQ(CommittedProcesses(), 0);
}

// A processing that fails after it wrote rows takes them back: the next
// commit on the connection, whoever makes it, does not make them durable.
TEST_P(AanvraagBevestigingTest, AProcessingThatFailsHalfwayLeavesNothingForTheNextCommit) {
    // The subject's details come after the applicant's roles.
    RefuseRows(FDb.Db(), "weiger_soort", "update of subjectsoortnr", "subject", "1 = 1");
    FDb.Db().CommitRetaining();
    // With the refusal in place the processing raises after it has written the applicant's roles.
    EXPECT_THROW(Bevestiging.cmdOKClick(), std::exception);
    // This is the "next commit" of the comment above. No ROLPERSOON rows for product type 5 after
    // it shows the failed processing took its rows back.
    FDb.Db().CommitRetaining();
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ROLPERSOON WHERE SUBJECTNR = 10 AND PRODUKTTYPENR = 5"), 0);
    EXPECT_TRUE(Host.Shown.empty());
}

// Runs each parameterized test once on SQLite and once on PostgreSQL, named by TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, AanvraagBevestigingTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
