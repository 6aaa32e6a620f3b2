// The Squit XO forms offscreen: the date-range dialog, the company picker,
// the waiting window and the start-processes dialog, reached through the
// coupling as the desktop registers them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include "DesktopTest.h"
#include "FakeSquitXO.h"
#include "LogCapture.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "uBijwerkenSquitXO.h"
#include "uSelectFromDataset.h"
#include "uSquitXODialogs.h"
#include "uSquitXOWaiting.h"
#include "uStartZaak.h"

using namespace desktoptest;

namespace {

// Each test makes both coupling modules fresh and points the global form pointers at forms the
// fixture owns before RegisterSquitXOForms runs. TearDown undoes this in reverse: the form
// registration and the global pointers are cleared before the modules are freed, and the member
// forms are destroyed only after TearDown, so no global is left pointing at a destroyed form.
class DesktopSquitXO : public testing::Test {
protected:
    void SetUp() override {
        modSquitXOClientKoppeling = std::make_unique<TmodSquitXOClientKoppeling>();
        frmSquitXOWaiting = &Waiting;
        modSquitXOCustomClientKoppeling = std::make_unique<TmodSquitXOCustomClientKoppeling>();
        frmBijwerkenSquitXO = &Bijwerken;
        RegisterSquitXOForms();
    }
    void TearDown() override {
        // The registration is undone first, while both modules still exist.
        SetSquitXOForms(nullptr);
        frmBijwerkenSquitXO = nullptr;
        modSquitXOCustomClientKoppeling.reset();
        frmSquitXOWaiting = nullptr;
        modSquitXOClientKoppeling.reset();
    }
    LogCapture Log;
    TfrmSquitXOWaiting Waiting;
    TfrmBijwerkenSquitXO Bijwerken;
};

// Runs Action in the next modal loop, whatever dialog it shows; closes a
// dialog still open after a while, so a failing test fails instead of hanging.
void InNextModal(std::function<void()> Action) {
    // A zero-delay shot fires only once an event loop runs, which here is the modal loop that the
    // code under test opens next.
    QTimer::singleShot(0, std::move(Action));
    // The fallback fires after 10 seconds and closes whatever modal widget is active then. If
    // Action already closed it, nothing is active and it does nothing.
    QTimer::singleShot(10000, [] {
        if (QWidget* W = QApplication::activeModalWidget()) W->close();
    });
}

}  // namespace

// The dialog is opened by SynchroniseerSquit, not by WhileModal. On show, the start date becomes
// today and the end date becomes today minus 3, whatever was set before. Cancel means the fake
// receives no calls and the waiting window never becomes visible.
TEST_F(DesktopSquitXO, CancelEndsTheSynchronisationWithoutACall) {
    TFakeSquitXO Sxo;
    Bijwerken.SetStartDatum(EncodeDate(2020, 1, 1));  // FormShow sets both again
    TDateTime Start = 0, Eind = 0;
    WhileModal(&Bijwerken, [&] {
        Start = Bijwerken.StartDatum();
        Eind = Bijwerken.EindDatum();
        Bijwerken.cmdCancel->click();
    });
    modSquitXOClientKoppeling->SynchroniseerSquit();
    EXPECT_EQ(Start, Date());
    EXPECT_EQ(Eind, Date() - 3);
    EXPECT_TRUE(Sxo.Calls().empty());
    EXPECT_FALSE(Waiting.isVisible());
}

// The time part is dropped: 12 March plus 0.5 (noon) reads back as 12 March. An unchecked box
// reads as 0 and disables the editor, and setting any date checks the box again.
TEST_F(DesktopSquitXO, NullableDates) {
    TNullableDateEdit Edit;
    Edit.SetDate(EncodeDate(2026, 3, 12) + 0.5);
    EXPECT_EQ(Edit.Date(), EncodeDate(2026, 3, 12));
    Edit.chkDate->setChecked(false);
    EXPECT_EQ(Edit.Date(), 0);
    EXPECT_FALSE(Edit.edtDate->isEnabled());
    Edit.SetDate(EncodeDate(2026, 3, 13));
    EXPECT_TRUE(Edit.chkDate->isChecked());
}

// Selecting row 1 yields its SUBJECTNR text "1000" as the integer 1000. The picker is bound to the
// very dataset passed in, shows one column per field (4 here), and the global picker pointer is
// null again once SquitXOToonBedrijven returns.
TEST_F(DesktopSquitXO, PickerGivesTheSelectedSubject) {
    TSxoDataset Rows;
    Rows.Fields = {"SUBJECTNR", "NAAM", "STRAAT", "PLAATS"};
    Rows.Rows = {{"10", "Café De Hoek", "Van 't Hoffstraat 12 a", "Amsterdam"},
                 {"1000", "Bakker & Zn", "Markt 3", "'s-Hertogenbosch"}};
    bool Fresh = false;
    int Columns = 0;
    InNextModal([&] {
        TfrmSelectFromDataset* Picker = frmSelectFromDataset;
        // A failed ASSERT here returns only from the lambda, not from the test.
        ASSERT_NE(Picker, nullptr);
        Fresh = Picker->DataSource() == &Rows;
        Columns = Picker->DbGrid->model()->columnCount();
        Picker->DbGrid->selectRow(1);
        Picker->cmdOK->click();
    });
    int SubjectNr = -1;
    EXPECT_EQ(SquitXOToonBedrijven(Rows, SubjectNr), mrOk);
    EXPECT_EQ(SubjectNr, 1000);
    EXPECT_TRUE(Fresh);
    EXPECT_EQ(Columns, 4);
    EXPECT_EQ(frmSelectFromDataset, nullptr);

    // An empty list is still shown; Cancel chooses nothing.
    TSxoDataset Leeg;
    // Leeg has the same fields as Rows but no rows.
    Leeg.Fields = Rows.Fields;
    bool Shown = false;
    InNextModal([&] {
        Shown = frmSelectFromDataset && frmSelectFromDataset->isVisible();
        frmSelectFromDataset->cmdCancel->click();
    });
    SubjectNr = -1;
    EXPECT_EQ(SquitXOToonBedrijven(Leeg, SubjectNr), mrCancel);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(SubjectNr, -1);
}

// Once the dialog closes, even by Cancel, the picker drops its data source and its grid model is
// left with 0 rows.
TEST_F(DesktopSquitXO, PickerUnbindsAfterwards) {
    TfrmSelectFromDataset Picker;
    TSxoDataset Rows;
    Rows.Fields = {"SUBJECTNR"};
    WhileModal(&Picker, [&] { Picker.cmdCancel->click(); });
    int SubjectNr = -1;
    EXPECT_EQ(Picker.ToonBedrijven(Rows, SubjectNr), mrCancel);
    EXPECT_EQ(Picker.DataSource(), nullptr);
    EXPECT_EQ(Picker.DbGrid->model()->rowCount(), 0);
}

// Inside a web server, SquitXOWaitingShow only logs the message and shows no window, and
// SquitXOBijwerken returns mrCancel without showing a dialog. Outside one, the window shows page
// 0, and its running timer moves it on until page 2 is reached.
TEST_F(DesktopSquitXO, WaitingWindowOnlyOutsideAWebServer) {
    modSquitXOCustomClientKoppeling->SetDraaitInWebserver(true);
    SquitXOWaitingShow("Ophalen zaak...");
    EXPECT_FALSE(Waiting.isVisible());
    EXPECT_TRUE(Log.Has("TfrmSquitXOWaiting.SetMessage Ophalen zaak..."));
    // Nor any dialog.
    TDateTime Start = 0, Eind = 0;
    EXPECT_EQ(SquitXOBijwerken(Start, Eind), mrCancel);

    modSquitXOCustomClientKoppeling->SetDraaitInWebserver(false);
    SquitXOWaitingShow("Zaken synchroniseren...");
    EXPECT_TRUE(Waiting.isVisible());
    EXPECT_EQ(Waiting.lblMessage->text().toStdString(), "Zaken synchroniseren...");
    EXPECT_TRUE(Waiting.Timer1->isActive());
    EXPECT_EQ(Waiting.PageControl1->currentIndex(), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Waiting.ActivePage() == 2; }));
    SquitXOWaitingClose();
    EXPECT_FALSE(Waiting.isVisible());
    EXPECT_FALSE(Waiting.Timer1->isActive());
}

// FormShow starts at page 0, and each Timer call advances one page, wrapping after 3. Five ticks
// after the start give 0,1,2,3,0,1.
TEST(DesktopSquitXOLogic, PagesCycle) {
    TSquitXOWaitingLogic L;
    L.FormShow();
    std::vector<int> Pages{L.ActivePage};
    for (int i = 0; i < 5; ++i) {
        L.Timer();
        Pages.push_back(L.ActivePage);
    }
    EXPECT_EQ(Pages, (std::vector<int>{0, 1, 2, 3, 0, 1}));
    EXPECT_TRUE(L.TimerEnabled);
    L.FormClose();
    EXPECT_FALSE(L.TimerEnabled);
}

// OK is disabled until a box is checked, and it is disabled again once the only checked box is
// cleared. The group title carries the case number that was set before the form was shown.
TEST(DesktopStartZaak, EveryBoxUpdatesOk) {
    TfrmStartZaak Form;
    Form.SetZaakNummer("SXO-2026-0001");
    Form.UpdateUI();
    EXPECT_FALSE(Form.cmdOK->isEnabled());
    // The growshop box alone enables OK too.
    Form.Boxes[8]->click();
    EXPECT_TRUE(Form.cmdOK->isEnabled());
    Form.Boxes[8]->click();
    EXPECT_FALSE(Form.cmdOK->isEnabled());
    Form.Boxes[0]->click();
    EXPECT_TRUE(Form.cmdOK->isEnabled());
    Form.show();
    EXPECT_EQ(Form.gbxProcessen->title().toStdString(), "Zaaknummer SXO-2026-0001");
    EXPECT_EQ(Form.Boxes[8]->text().toStdString(), "Exploitatie Growshop");
    Form.close();
}
