// The small desktop forms as they are shown: the list picker, the wait
// window and the About window.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "DesktopTest.h"
#include "qvversion.h"
#include "uABout.h"
#include "uEvenGeduldAub.h"
#include "uQVSelectFromList.h"

using namespace desktoptest;

namespace {

// Sends only a key press, with no release, straight to Target through sendEvent, so it is handled
// before Key returns.
void Key(QWidget* Target, int Key) {
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(Target, &Press);
}

// Each test starts from a fresh picker holding three items at rows 0, 1 and 2.
class DesktopPicker : public testing::Test {
protected:
    void SetUp() override {
        for (const char* T : {"een", "twee", "drie"}) Picker.AddItem(T);
    }
    TQVSelectFromList Picker;
};

// The lambda reads the picker's state while Select is showing it, then Escape ends the loop. Index
// -1 opens on row 0. With no message set and the bar turned off, both stay hidden. Cancel resets
// Index to -1 and overwrites "voor" with an empty text.
TEST_F(DesktopPicker, MinusOneOpensOnTheFirstItemAndEscapeCancels) {
    // Starts at -2, so a row of -1 read inside the loop still fails the check for 0.
    int OpenRow = -2;
    bool BarShown = true, MessageShown = true;
    WhileModal(&Picker, [&] {
        OpenRow = Picker.lbxList->currentRow();
        BarShown = Picker.pnlControl->isVisible();
        MessageShown = Picker.memCaption->isVisible();
        Key(Picker.lbxList, Qt::Key_Escape);
    });
    int Index = -1;
    std::string Text = "voor";
    EXPECT_EQ(Picker.Select(Index, Text, false), mrCancel);
    EXPECT_EQ(OpenRow, 0);
    EXPECT_FALSE(BarShown);
    EXPECT_FALSE(MessageShown);
    EXPECT_EQ(Index, -1);
    EXPECT_EQ(Text, "");
}

// Without the control bar, one click on row 2 ends the dialog with mrOk. Index starts at 0, so the
// check proves it was overwritten with the clicked row.
TEST_F(DesktopPicker, OneClickPicksWithoutTheControlBar) {
    WhileModal(&Picker, [&] {
        Click(Picker.lbxList->viewport(), Picker.lbxList->visualItemRect(Picker.lbxList->item(2)).center());
    });
    int Index = 0;
    std::string Text;
    EXPECT_EQ(Picker.Select(Index, Text, false), mrOk);
    EXPECT_EQ(Index, 2);
    EXPECT_EQ(Text, "drie");
}

// With the bar, a click only moves the selection: the form is still visible right after it, and OK
// picks. SingleClick stays false afterwards, so in the second showing, without the bar, a click
// still only selects and Return picks row 2.
TEST_F(DesktopPicker, WithTheControlBarAClickOnlySelectsAndOkPicks) {
    Picker.SetMessageText("Kies een getal");
    bool StillOpen = false, BarShown = false, MessageShown = false;
    WhileModal(&Picker, [&] {
        BarShown = Picker.pnlControl->isVisible();
        MessageShown = Picker.memCaption->isVisible();
        Click(Picker.lbxList->viewport(), Picker.lbxList->visualItemRect(Picker.lbxList->item(1)).center());
        StillOpen = Picker.isVisible();
        Picker.cmdOK->click();
    });
    int Index = 0;
    std::string Text;
    EXPECT_EQ(Picker.Select(Index, Text, true), mrOk);
    EXPECT_TRUE(BarShown);
    EXPECT_TRUE(MessageShown);
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(Index, 1);
    EXPECT_EQ(Text, "twee");
    EXPECT_FALSE(Picker.SingleClick());

    // Single-click picking stays off for this form; Enter picks.
    WhileModal(&Picker, [&] {
        Click(Picker.lbxList->viewport(), Picker.lbxList->visualItemRect(Picker.lbxList->item(2)).center());
        StillOpen = Picker.isVisible();
        Key(Picker.lbxList, Qt::Key_Return);
    });
    EXPECT_EQ(Picker.Select(Index, Text, false), mrOk);
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(Index, 2);
    EXPECT_EQ(Text, "drie");
}

// Cancel resets Index from 1 to -1. Emitting itemDoubleClicked for row 0 picks it with mrOk even
// though the bar is shown.
TEST_F(DesktopPicker, CancelButtonAndDoubleClick) {
    WhileModal(&Picker, [&] { Picker.cmdCancel->click(); });
    int Index = 1;
    std::string Text;
    EXPECT_EQ(Picker.Select(Index, Text, true), mrCancel);
    EXPECT_EQ(Index, -1);

    WhileModal(&Picker, [&] { emit Picker.lbxList->itemDoubleClicked(Picker.lbxList->item(0)); });
    Index = 0;
    EXPECT_EQ(Picker.Select(Index, Text, true), mrOk);
    EXPECT_EQ(Text, "een");
}

TEST(DesktopWaitWindow, SetMemLineReplacesAnExistingLineOnly) {
    TfrmEvenGeduldAub Form;
    EXPECT_EQ(Form.windowTitle().toStdString(), "Even geduld a.u.b.");
    EXPECT_TRUE(Form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form.lblTitle->text().toStdString(), "Even geduld a.u.b");
    EXPECT_TRUE(Form.lblTitle->font().bold());
    Form.memDetails->setPlainText("regel 0\nregel 1\nregel 2");
    Form.show();
    Form.SetMemLine(1, "bezig met zaak 12");
    EXPECT_EQ(Form.memDetails->toPlainText().toStdString(), "regel 0\nbezig met zaak 12\nregel 2");
    Form.SetMemLine(0, "");
    Form.SetMemLine(3, "weg");
    Form.SetMemLine(-1, "weg");
    EXPECT_EQ(Form.memDetails->toPlainText().toStdString(), "\nbezig met zaak 12\nregel 2");
}

// TearDown clears any version block a test set, so the next test starts without one. The guard is
// held for the whole test.
class DesktopAbout : public testing::Test {
protected:
    void TearDown() override { ClearProgramVersionBlock(); }
    TLogSettingsGuard Guard;
};

// Before show(), the form is not initialised and all three texts are empty. show() initialises it:
// the caption puts two spaces between "About" and the product name, and with debug logging on, the
// last log line starts with "last modification : ".
TEST_F(DesktopAbout, CaptionNamesTheProductAndNamesAreShownAsTheyAre) {
    SetProgramVersionBlock(KormVersionBlock("KORM TavroServer", "KORM Tavro Server", "TavroServer_ora", "TavroServer_ora"));
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltDebug});
    TfrmAbout Form;
    EXPECT_FALSE(Form.Initialized());
    EXPECT_EQ(Form.CompanyName(), "");
    EXPECT_EQ(Form.UserName(), "");
    EXPECT_EQ(Form.SpecialText(), "");
    Form.SetCompanyName("A & B");
    Form.SetUserName("Jan & Piet");
    Form.show();
    EXPECT_TRUE(Form.Initialized());
    EXPECT_EQ(Form.windowTitle().toStdString(), "About  KORM TavroServer");
    EXPECT_EQ(Form.txtApplication->text().toStdString(), "KORM TavroServer");
    // The version label must equal the file version that TQVVersionInfo reports, and must not be
    // empty.
    EXPECT_EQ(Form.txtVersion->text().toStdString(), TQVVersionInfo().FileVersion());
    EXPECT_FALSE(Form.txtVersion->text().isEmpty());
    EXPECT_EQ(GlobalLog->LastLogLine().rfind("last modification : ", 0), 0u);
    // Shown as typed: no mnemonic (no buddy, plain text), no doubled "&".
    for (QLabel* L : {Form.txtCompany, Form.txtUsername}) {
        EXPECT_EQ(L->buddy(), nullptr);
        EXPECT_EQ(L->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(Form.txtCompany->text().toStdString(), "A & B");
    EXPECT_EQ(Form.txtUsername->text().toStdString(), "Jan & Piet");

    Form.SetSpecialText("Alleen voor test");
    EXPECT_EQ(Form.txtSpecialRemark->text().toStdString(), "Alleen voor test");
}

// Escape on the About form accepts it rather than rejecting it, so result() is Accepted and the
// form is hidden.
TEST_F(DesktopAbout, EscapeClosesWithOk) {
    TfrmAbout About;
    About.show();
    Key(&About, Qt::Key_Escape);
    EXPECT_EQ(About.result(), QDialog::Accepted);
    EXPECT_FALSE(About.isVisible());
}

// Initialize works without show(). The caption follows whichever version block is set, here the
// service program's.
TEST_F(DesktopAbout, CaptionOfTheServiceProgram) {
    SetProgramVersionBlock(ServiceVersionBlock());
    TfrmAbout Form;
    Form.Initialize();
    EXPECT_EQ(Form.windowTitle().toStdString(), "About  KORM TavroService");
}

}  // namespace
