// The windows of letter production off-screen: the number dialog takes only
// a number, the user dialog gives the chosen user, and the status window
// follows a letter's production.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "dmDataParent.h"
#include "uSelecteerGebruiker.h"
#include "uTekstProduktie.h"
#include "uVraagDocumentnummer.h"

using namespace desktoptest;

namespace {

// Tells whether the note label is drawn in red, judged by its palette's WindowText colour.
bool NoteIsRed(const TfrmVraagDocumentnummer& D) {
    return D.lblOpmerking->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

TEST(DesktopTekstProduktie, TheNumberDialogRefusesATextThatIsNoNumber) {
    TfrmVraagDocumentnummer D;
    // The input is limited to 30 characters.
    EXPECT_EQ(D.edtNummer->maxLength(), 30);
    bool RedAfterRefusal = false;
    bool StillOpen = false;
    WhileModal(&D, [&] {
        EXPECT_FALSE(NoteIsRed(D));
        // "12a" is refused: the dialog stays open and the note turns red.
        D.edtNummer->setText("12a");
        D.btnOK->click();
        StillOpen = D.isVisible();
        RedAfterRefusal = NoteIsRed(D);
        // Spaces around the digits are accepted, and Nummer gives 12.
        D.edtNummer->setText(" 12 ");
        D.btnOK->click();
    });
    EXPECT_EQ(D.exec(), QDialog::Accepted);
    EXPECT_TRUE(StillOpen);
    EXPECT_TRUE(RedAfterRefusal);
    EXPECT_EQ(D.Nummer(), 12);

    // Shown again: an empty field and the note in its normal colour.
    WhileModal(&D, [&] {
        EXPECT_EQ(D.edtNummer->text(), "");
        EXPECT_FALSE(NoteIsRed(D));
        D.reject();
    });
    EXPECT_EQ(D.exec(), QDialog::Rejected);
}

class DesktopTekstProduktieDb : public SessionDbTest {};

TEST_P(DesktopTekstProduktieDb, TheUserDialogGivesTheUserOfTheCurrentRow) {
    TfrmSelecteerGebruiker D;
    std::vector<std::string> Logins;
    WhileModal(&D, [&] {
        // Column 1 holds the login of each row.
        for (int R = 0; R < D.grdGebruikers->rowCount(); ++R)
            Logins.push_back(D.grdGebruikers->item(R, 1)->text().toStdString());
        for (int R = 0; R < D.grdGebruikers->rowCount(); ++R)
            if (D.grdGebruikers->item(R, 1)->text() == "piet") D.grdGebruikers->setCurrentCell(R, 0);
        D.btnOK->click();
    });
    D.exec();
    std::sort(Logins.begin(), Logins.end());
    EXPECT_EQ(Logins, (std::vector<std::string>{"frontoffice", "jansen", "kormservice", "piet"}));
    // The ID of the current row, which is 3 for that login.
    EXPECT_EQ(D.GebruikerID(), 3);
    // Closing the dialog empties the table.
    EXPECT_EQ(D.grdGebruikers->rowCount(), 0) << "the table is closed";
}

TEST_P(DesktopTekstProduktieDb, TheStatusWindowFollowsALetterAndHandsItToTheDesktop) {
    testsupport::TempDir Dir;
    const std::string Templates = Dir.Folder() + "sjablonen";
    std::filesystem::create_directories(Templates);
    std::filesystem::create_directories(Dir.Folder() + "documenten");
    testsupport::WriteFile(Templates + "/brief.txt", "Beste <bedrijf.naam>,\n");
    // Template folder, target folder and the older production method for area 1.
    SetAreaSetting(FDb, "bronbestanden", 1, Templates);
    SetAreaSetting(FDb, "doelbestanden", 1, Dir.Folder() + "documenten");
    SetAreaSetting(FDb, "gebruik_nieuwe_produktiemethode", 1, "nee");
    TNotifierGuard Notifier;

    TfrmTekstProduktie F;
    std::vector<std::string> Opened;
    // Collects the path instead of opening the letter on the desktop.
    F.OpenLetter = [&](const std::string& File) { Opened.push_back(File); };
    TTekstProduktieLogic& L = F.Logic();
    L.SetSubjectID(10);
    L.SetBedrijfID(10);
    L.SetSubPersoonID(-1);
    L.SetProcesID(30);
    L.SetHuidigGebied(1);
    L.SetGebruikerID(3);
    // Produces the letter from template "brief" for subject 10.
    L.GenerateDocument("brief");

    // No message is expected; on failure the first one is printed.
    EXPECT_TRUE(Notifier.Notifier->Texts.empty()) << Notifier.Notifier->Texts.front();
    // Target path: documenten/<subject ID>/<template>_<yyyymmdd>.txt.
    const std::string Letter = Dir.Folder() + "documenten/10/brief_" + FormatDateTime("yyyymmdd", Date()) + ".txt";
    EXPECT_EQ(Opened, std::vector<std::string>{Letter});
    // The tag <bedrijf.naam> is replaced with the name of company 10.
    EXPECT_EQ(testsupport::ReadFile(Letter), "Beste Café De Hoek,\n");
    EXPECT_EQ(F.windowTitle().toStdString(), "Tekstproduktie");
    EXPECT_EQ(F.lblBronDocument->text().toStdString(), "brief.txt");
    EXPECT_EQ(F.lblStatus->text().toStdString(),
              "Doelbestand (brief_" + FormatDateTime("yyyymmdd", Date()) + ".txt) is gegenereerd");
    EXPECT_EQ(F.prgTotaal->value(), 9);
    EXPECT_EQ(F.prgTags->value(), 7);
    // The form closes once the letter is handed over.
    EXPECT_FALSE(F.isVisible()) << "the form closes after the letter";
}

INSTANTIATE_TEST_SUITE_P(Backends, DesktopTekstProduktieDb,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
