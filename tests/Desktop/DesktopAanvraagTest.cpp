// The application form's window off-screen: it follows the form's screen
// rules, takes the applicant from the person search, and its OK processes
// the application, makes the confirmation letter and closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "TestSupport.h"
#include "dmData.h"
#include "uAanvraag.h"
#include "uStratenTabelKiezer.h"
#include "uTekstProduktie.h"
#include "uZoekPersoon.h"

using namespace desktoptest;

namespace {

// Text typed by a user: the window hears it as an edit.
void Type(QLineEdit* Edit, const std::string& Text) {
    // Selecting everything first makes insert replace the earlier text instead of adding to it.
    Edit->selectAll();
    Edit->insert(QString::fromStdString(Text));
}

// Looks the box up by object name; a name with no match gives nullptr.
QCheckBox* Box(TfrmAanvraagDialog& D, const char* Name) { return D.findChild<QCheckBox*>(Name); }

// Both module instances act as user 1 of department 1. The three rights are granted to user 1 and
// committed before any dialog is built.
class DesktopAanvraag : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        for (TmodInstance* m : std::initializer_list<TmodInstance*>{modDataParent.get(), modData.get()}) {
            m->SetGebruikernummer(1);
            m->SetAfdelingNR(1);
        }
        for (const char* recht : {"iaau", "iadr", "iaex"})
            FDb.Exec(Format("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, '%s', 1)",
                            recht));
        FDb.Db().CommitRetaining();
    }
    // Every message shown during a test lands in Texts; with no queued answers each gets its
    // default answer.
    TNotifierGuard Notifier;
};

TEST_P(DesktopAanvraag, TheWindowFollowsTheFormsRules) {
    TfrmAanvraagDialog D;
    D.Form().SetSubjectId(-1);
    D.show();
    EXPECT_TRUE(D.windowTitle().startsWith("Aanvraag, registratienummer "));
    // A new form starts with OK off and the warning shown, since nothing required is filled yet.
    EXPECT_FALSE(D.cmdOK->isEnabled());
    EXPECT_TRUE(D.lblWarning->isVisible());
    EXPECT_FALSE(Box(D, "chkDH")->isHidden());
    EXPECT_TRUE(Box(D, "chkEvenementen")->isHidden());

    // A change of kind hides the company boxes and unchecks them.
    Box(D, "chkDH")->click();
    EXPECT_TRUE(D.Form().chkDH.Checked());
    // The person kind hides the company box, and its check is cleared in the form object too, not
    // only on screen. Its group title changes to "Naam persoon".
    D.rgSubjectButtons->button(TfrmAanvraag::cPersoon)->click();
    EXPECT_TRUE(Box(D, "chkDH")->isHidden());
    EXPECT_FALSE(D.Form().chkDH.Checked());
    EXPECT_FALSE(Box(D, "chkEvenementen")->isHidden());
    EXPECT_EQ(D.gbxHandelsnaam->title().toStdString(), "Naam persoon");
    // Switches back to company, so the rest of the test runs under the company rules.
    D.rgSubjectButtons->button(TfrmAanvraag::cBedrijf)->click();

    // OK as the form's rule: a checked permit, street, number and trade name.
    Box(D, "chkAanwezigheid")->click();
    Type(D.txtStraatNaam, "Lange Vosstraat");
    // A street name without a number marks the number label red until a number is typed.
    EXPECT_EQ(D.lblStraatNummer->palette().color(QPalette::WindowText), QColor(Qt::red));
    Type(D.txtStraatNummer, "3");
    EXPECT_NE(D.lblStraatNummer->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Street and number are not enough; OK needs the trade name too.
    EXPECT_FALSE(D.cmdOK->isEnabled());
    Type(D.txtHandelsNaam, "Bar Vos");
    EXPECT_TRUE(D.cmdOK->isEnabled());
    EXPECT_FALSE(D.lblWarning->isVisible());
    EXPECT_EQ(D.Form().txtHandelsNaam.Text(), "Bar Vos");

    // The free text only with its reason.
    EXPECT_FALSE(D.txtReden->isEnabled());
    D.cbxRedenAanvraag->setCurrentIndex(D.cbxRedenAanvraag->findText(TfrmAanvraag::cOvernameMetWijziging));
    // setCurrentIndex does not emit activated, so the test emits it itself to run the dialog's
    // handler.
    emit D.cbxRedenAanvraag->activated(D.cbxRedenAanvraag->currentIndex());
    EXPECT_TRUE(D.txtReden->isEnabled());

    // Receipt only: no appointment.
    D.rbOntvangsbevestiging->click();
    EXPECT_TRUE(D.dtpAfspraak->isHidden());
    EXPECT_FALSE(D.rbAfspraakbevestiging->isChecked());
    D.close();
}

// Typing "dijk" and pressing the button opens the person search as a modal window. The zero timer
// fires inside that window's event loop, checks for exactly one match and presses its OK. The
// ten-second timer closes any modal window still open, so a failed step cannot hang the test.
TEST_P(DesktopAanvraag, ThePersonSearchGivesTheApplicant) {
    TfrmAanvraagDialog D;
    D.Form().SetSubjectId(-1);
    D.show();
    D.cbxAanvraagAchternaam->lineEdit()->selectAll();
    D.cbxAanvraagAchternaam->lineEdit()->insert("dijk");
    QTimer::singleShot(0, &D, [] {
        auto* Zoek = qobject_cast<TfrmZoekPersoon*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only the lambda; the expectations after the click still
        // report.
        ASSERT_NE(Zoek, nullptr);
        EXPECT_EQ(Zoek->lbxPersoon->count(), 1);
        Zoek->cmdOK->click();
    });
    QTimer::singleShot(10000, &D, [] {
        if (QWidget* Open = QApplication::activeModalWidget()) Open->close();
    });
    D.cmdLeidinggevende->click();
    EXPECT_EQ(D.Form().GekopieerdVanPersoonID(), 20);
    EXPECT_EQ(D.cbxAanvraagAchternaam->currentText().toStdString(), "Dijk");
    EXPECT_EQ(D.cbxAanvraagVoornaam->currentText().toStdString(), "Anna");
    EXPECT_EQ(D.cbxGeslacht->currentText().toStdString(), "Vrouw");
    D.close();
}

// With the street table linked in area 1, a part of a street name opens the picker. It must list
// three rows, and the test selects the row whose HUISNUMMER column, found by its header in any
// case, reads "3".
TEST_P(DesktopAanvraag, TheStreetPickerGivesTheAddress) {
    SetAreaSetting(FDb, "koppeling_stratentabel", 1, "ja");
    RegisterStratenTabelView();
    TfrmAanvraagDialog D;
    D.Form().SetSubjectId(-1);
    D.show();
    ASSERT_FALSE(D.cmdStratenTabel->isHidden());
    Type(D.txtStraatNaam, "ange vos");
    int Rows = 0;
    QTimer::singleShot(0, &D, [&] {
        auto* Kiezer = qobject_cast<TfrmStratenTabelKiezer*>(QApplication::activeModalWidget());
        ASSERT_NE(Kiezer, nullptr);
        QTableWidget* Grid = Kiezer->DBGrid;
        Rows = Grid->rowCount();
        int Nummer = -1;
        for (int c = 0; c < Grid->columnCount(); ++c)
            if (Grid->horizontalHeaderItem(c)->text().compare("HUISNUMMER", Qt::CaseInsensitive) == 0) Nummer = c;
        ASSERT_GE(Nummer, 0);
        for (int r = 0; r < Rows; ++r)
            if (Grid->item(r, Nummer)->text() == "3") Grid->setCurrentCell(r, 0);
        Kiezer->cmdOK->click();
    });
    QTimer::singleShot(10000, &D, [] {
        if (QWidget* Open = QApplication::activeModalWidget()) Open->close();
    });
    D.cmdStratenTabel->click();
    SetStratenTabelView({});
    EXPECT_EQ(Rows, 3);
    EXPECT_EQ(D.txtStraatNaam->text().toStdString(), "Lange Vosstraat");
    EXPECT_EQ(D.txtStraatNummer->text().toStdString(), "3");
    // Choosing a row fills the district too, and the on-screen combo keeps the same index as the
    // form's own combo.
    EXPECT_EQ(D.Form().Wijk(), "Centrum");
    EXPECT_EQ(D.cbxStadsdeel->currentIndex(), D.Form().cbxStadsdeel.ItemIndex());
    EXPECT_GE(D.cbxStadsdeel->currentIndex(), 0);
    D.close();
}

// A letter template and its source and target folders are set for area 1, then committed. The old
// production method is chosen through the "nee" setting. OK on subject 10 with only the presence
// permit checked must show no message, close accepted and write the letter with the company name
// and today's 10:00 appointment.
TEST_P(DesktopAanvraag, OkProcessesTheApplicationAndMakesTheLetter) {
    testsupport::TempDir Dir;
    const std::string Templates = Dir.Folder() + "sjablonen";
    std::filesystem::create_directories(Templates);
    std::filesystem::create_directories(Dir.Folder() + "documenten");
    testsupport::WriteFile(Templates + "/ia_f2_afspraak_bevestiging.txt",
                           "Beste <bedrijf.naam>,\nUw afspraak: <proces.temptext>.\n");
    SetAreaSetting(FDb, "bronbestanden", 1, Templates);
    SetAreaSetting(FDb, "doelbestanden", 1, Dir.Folder() + "documenten");
    SetAreaSetting(FDb, "gebruik_nieuwe_produktiemethode", 1, "nee");
    FDb.Db().CommitRetaining();

    TfrmTekstProduktie TekstProduktie;
    std::vector<std::string> Opened;
    // The letter is recorded instead of opened, so the test can check its path.
    TekstProduktie.OpenLetter = [&](const std::string& File) { Opened.push_back(File); };
    frmTekstProduktie = &TekstProduktie;

    TfrmAanvraagDialog D;
    D.Form().SetSubjectId(10);
    D.show();
    Box(D, "chkAanwezigheid")->click();
    ASSERT_TRUE(D.cmdOK->isEnabled());
    D.cmdOK->click();
    // Cleared right after the click, so the global never points at this local once it is gone.
    frmTekstProduktie = nullptr;

    // gtest builds the streamed message only when the check fails, so front() is reached only when
    // Texts holds a message.
    EXPECT_TRUE(Notifier.Notifier->Texts.empty()) << Notifier.Notifier->Texts.front();
    EXPECT_EQ(D.result(), QDialog::Accepted);
    EXPECT_FALSE(D.isVisible());
    // The letter lands under the subject's number, named after the template with today's date in
    // yyyymmdd.
    const std::string Letter = Dir.Folder() + "documenten/10/ia_f2_afspraak_bevestiging_" +
                               FormatDateTime("yyyymmdd", Date()) + ".txt";
    EXPECT_EQ(Opened, std::vector<std::string>{Letter});
    const std::string Afspraak = FormatDateTime("d mmmm yyyy", Date()) + ", om 10:00";
    EXPECT_EQ(testsupport::ReadFile(Letter), "Beste Café De Hoek,\nUw afspraak: " + Afspraak + ".\n");
    // The rollback drops anything left open, so the counts after it show that OK committed the
    // document and the process.
    FDb.Db().Rollback();
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM DOCUMENT"), 1) << "committed";
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 10 AND PRODUKTTYPENR = 5"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, DesktopAanvraag, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
