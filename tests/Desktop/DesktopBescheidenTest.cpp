// The administration of required-document kinds, on SQLite and PostgreSQL:
// a new kind is linked to every company type of every area, removal takes
// the subjects' documents along, Cancel undoes the dialog's work and only
// that, and only an administrator changes the list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <deque>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "uBeheerBescheiden.h"
#include "uBeheerBescheidenLogic.h"
#include "uInlog.h"
#include "uVraagBescheid.h"

using namespace desktoptest;

namespace {

class DesktopBescheiden : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // Kinds the dialog adds get ids from 1000 up, apart from the ids 1 and 2 the tests insert
        // themselves.
        StartSequenceAt(FDb.Db(), "GEN_INSTBESCHDNID", 1000);
        Logic.IsAdmin = true;
        // The edit dialog: each call takes the next answer; none left: Cancel.
        Logic.VraagBescheid = [this](TBescheid& B) {
            Gevraagd.push_back(B.BescheidID);
            if (Antwoorden.empty()) return false;
            B.Beschrijving = Antwoorden.front().first;
            B.Toelichting = Antwoorden.front().second;
            Antwoorden.pop_front();
            return true;
        };
    }
    int Count(const std::string& SQL) { return FDb.Count(SQL); }

    TBeheerBescheidenLogic Logic;
    std::deque<std::pair<std::string, std::string>> Antwoorden;
    std::vector<int> Gevraagd;  // the ids the edit dialog was shown with
    TNotifierGuard Notifier;
};

// With a third area there are two company types times three areas, so six link rows, each with
// VEREIST 0. The loop checks that each pair is linked exactly once. The 3000-character note is
// stored cut to 2048, and the quote in the name survives.
TEST_P(DesktopBescheiden, ANewKindIsLinkedToEveryCompanyTypeOfEveryAreaAsNotRequired) {
    FDb.Exec("INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (1000, 'Zuid')");  // a third area
    Logic.FormShow();
    Antwoorden.push_back({"Verklaring 'omtrent' gedrag", std::string(3000, 'x')});
    Logic.cmdToevoegenClick();
    EXPECT_EQ(Gevraagd, (std::vector<int>{-1}));
    ASSERT_EQ(Logic.Items().size(), 1u);
    const TBescheid& B = Logic.Items()[0];
    EXPECT_EQ(B.BescheidID, 1000);
    EXPECT_EQ(B.Beschrijving, "Verklaring 'omtrent' gedrag");
    EXPECT_EQ(B.Toelichting, std::string(2048, 'x'));
    EXPECT_EQ(Count("select count(*) from BESCHBEDRIJFTYPE where INSTBESCHDNNR = 1000 and VEREIST = 0"), 6);
    for (int Type : {1, 2})
        for (int Gebied : {1, 2, 1000})
            EXPECT_EQ(Count(Format("select count(*) from BESCHBEDRIJFTYPE where INSTBEDRIJFTYPENR = %d and GEBIEDNR = %d",
                                   Type, Gebied)),
                      1);

    // The edit keeps a quote too.
    Logic.ItemIndex = 0;
    Antwoorden.push_back({"Bewijs van 't huren", "Huurcontract"});
    // The edit is shown with the kind's id and saves the new name in place; no second kind is
    // added.
    Logic.cmdAanpassenClick();
    EXPECT_EQ(Gevraagd.back(), 1000);
    EXPECT_EQ(FDb.Db().GetText("select BESCHRIJVING from INSTBESCHDN where INSTBESCHDNID = 1000"), "Bewijs van 't huren");
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN"), 1);

    // An edit dialog closed with Cancel changes nothing.
    Logic.ItemIndex = 0;
    // The answer queue is empty now, so the dialog returns Cancel and the note stays as it was.
    Logic.cmdAanpassenClick();
    EXPECT_EQ(Logic.Items()[0].Toelichting, "Huurcontract");
}

// Each kind has one company-type link and one subject document. No to the question removes
// nothing. Yes removes kind 1 with its links and documents, leaves kind 2 untouched and reloads
// the list with one item.
TEST_P(DesktopBescheiden, RemovalTakesTheSubjectsDocumentsOfTheKindAlong) {
    FDb.Exec("INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING) VALUES (1, 'Huurcontract')");
    FDb.Exec("INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING) VALUES (2, 'Plattegrond')");
    for (int Kind : {1, 2}) {
        FDb.Exec(Format("INSERT INTO BESCHBEDRIJFTYPE (INSTBEDRIJFTYPENR, INSTBESCHDNNR, VEREIST, GEBIEDNR) VALUES (1, %d, 1, 1)", Kind));
        FDb.Exec(Format("INSERT INTO BESCHDN (PROCESNR, SUBJECTNR, INSTBESCHDNNR, ISOK) VALUES (30, 10, %d, 1)", Kind));
    }
    Logic.FormShow();
    Logic.ItemIndex = 0;  // Huurcontract
    Notifier.Notifier->Answers = {mrNo};
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Notifier.Notifier->Texts, (std::vector<std::string>{"Weet u zeker dat u 'Huurcontract' wilt verwijderen?"}));
    EXPECT_EQ(Count("select count(*) from BESCHDN"), 2);

    Logic.ItemIndex = 0;
    Notifier.Notifier->Answers = {mrYes};
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN where INSTBESCHDNID = 1"), 0);
    EXPECT_EQ(Count("select count(*) from BESCHBEDRIJFTYPE where INSTBESCHDNNR = 1"), 0);
    EXPECT_EQ(Count("select count(*) from BESCHDN where INSTBESCHDNNR = 1"), 0);
    EXPECT_EQ(Count("select count(*) from BESCHDN where INSTBESCHDNNR = 2"), 1);
    ASSERT_EQ(Logic.Items().size(), 1u);
    EXPECT_EQ(Logic.Items()[0].Beschrijving, "Plattegrond");

    // Without a selection: the assertion the system has always reported.
    Logic.ItemIndex = -1;
    // Raised gives the exception's message; the unit name and line number are part of that text.
    EXPECT_EQ(Raised([&] { Logic.cmdVerwijderenClick(); }), "geen bescheiden geselecteerd (uBeheerBescheiden, line 126)");
}

// Cancel takes back only the two kinds this dialog added, and the other screen's uncommitted row
// stays. After OK nothing is committed: the rollback removes the new kind and that earlier row
// too, so the count drops to 0.
TEST_P(DesktopBescheiden, CancelUndoesTheDialogsWorkOnlyAndOkKeepsItForTheCaller) {
    // Work of another screen, not committed yet.
    FDb.Exec("INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING) VALUES (1, 'Van elders')");
    Logic.FormShow();
    Antwoorden = {{"Huurcontract", ""}, {"Plattegrond", ""}};
    Logic.cmdToevoegenClick();
    Logic.cmdToevoegenClick();
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN"), 3);
    Logic.cmdCancelClick();
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN"), 1);
    EXPECT_EQ(Count("select count(*) from BESCHBEDRIJFTYPE"), 0);
    EXPECT_EQ(FDb.Db().GetText("select BESCHRIJVING from INSTBESCHDN"), "Van elders");

    // Shown again: OK leaves the change in the open transaction.
    Logic.FormShow();
    Antwoorden = {{"Huurcontract", ""}};
    Logic.cmdToevoegenClick();
    Logic.cmdOKClick();
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN"), 2);
    FDb.Db().RollbackRetaining();  // the caller decides
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN"), 0);
}

// A user who is not an administrator still sees the list, but all three buttons are off and every
// action throws. The edit dialog is never shown and no question is asked, even with mrYes queued.
TEST_P(DesktopBescheiden, OnlyAnAdministratorChangesTheList) {
    FDb.Exec("INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING) VALUES (1, 'Huurcontract')");
    Logic.IsAdmin = false;
    Logic.FormShow();
    ASSERT_EQ(Logic.Items().size(), 1u);  // still readable
    Logic.ItemIndex = 0;
    EXPECT_EQ(Logic.UpdateButtons(), (TBeheerBescheidenButtons{false, false, false}));
    Antwoorden = {{"Plattegrond", ""}};
    Notifier.Notifier->Answers = {mrYes};
    EXPECT_THROW(Logic.cmdToevoegenClick(), Exception);
    EXPECT_THROW(Logic.cmdAanpassenClick(), Exception);
    EXPECT_THROW(Logic.cmdVerwijderenClick(), Exception);
    EXPECT_TRUE(Gevraagd.empty());
    EXPECT_TRUE(Notifier.Notifier->Texts.empty());
    EXPECT_EQ(Count("select count(*) from INSTBESCHDN where INSTBESCHDNID = 1"), 1);

    Logic.IsAdmin = true;
    EXPECT_EQ(Logic.UpdateButtons(), (TBeheerBescheidenButtons{true, true, true}));
    Logic.ItemIndex = -1;
    // Without a selection only adding stays on for an administrator.
    EXPECT_EQ(Logic.UpdateButtons(), (TBeheerBescheidenButtons{true, false, false}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DesktopBescheiden, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// The first OK with an empty name shows "Vul een naam in." and the dialog stays open. The second
// OK, with a name, makes Execute return true and copies the name and note into B.
TEST(DesktopVraagBescheid, OkWithoutANameKeepsTheDialogOpen) {
    TNotifierGuard Notifier;
    TBescheid B(-1, "", "");
    TfrmVraagBescheid Form;
    Form.SetBescheid(&B);
    std::string Caption;
    bool OpenNaLeeg = false;
    WhileModal(&Form, [&] {
        Caption = Form.windowTitle().toStdString();
        Form.memToelichting->setPlainText("Toelichting");
        Form.btnOK->click();
        OpenNaLeeg = Form.isVisible();
        Form.txtNaam->setText("Huurcontract");
        Form.btnOK->click();
    });
    EXPECT_TRUE(Form.Execute());
    EXPECT_EQ(Caption, "Nieuw bescheid");
    EXPECT_TRUE(OpenNaLeeg);
    EXPECT_EQ(Notifier.Notifier->Texts, (std::vector<std::string>{"Vul een naam in."}));
    EXPECT_EQ(B.Beschrijving, "Huurcontract");
    EXPECT_EQ(B.Toelichting, "Toelichting");

    // An existing kind gets the edit caption, and Cancel leaves its name unchanged even after the
    // edit box was changed.
    TBescheid Bestaand(7, "Plattegrond", "oud");
    Form.SetBescheid(&Bestaand);
    WhileModal(&Form, [&] {
        Caption = Form.windowTitle().toStdString();
        Form.txtNaam->setText("Tekening");
        Form.btnCancel->click();
    });
    EXPECT_FALSE(Form.Execute());
    EXPECT_EQ(Caption, "Bescheid aanpassen");
    EXPECT_EQ(Bestaand.Beschrijving, "Plattegrond");
}

// Runs the real form on SQLite after logging in as user 1000, with the password setting on for
// area 1. frmInlog points at that login only while the form runs. The add goes through the edit
// dialog, which a zero timer answers with "Bouwtekening" from inside the click. Cancel then
// removes the new kind and any links.
TEST(DesktopBeheerBescheiden, TheFormAddsThroughTheEditDialogAndCancelUndoes) {
    SessionTestDb Db;
    ASSERT_TRUE(Db.Open(TestBackend::Sqlite, "bescheiden_form"));
    Db.Exec("INSERT INTO INSTBESCHDN (INSTBESCHDNID, BESCHRIJVING) VALUES (1, 'Huurcontract')");
    StartSequenceAt(Db.Db(), "GEN_INSTBESCHDNID", 1000);
    Db.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INLOGNAAM, PASWOORD, GEBRUIKERTYPE) VALUES (1000, 'beheer', 'b', 1)");
    SetAreaSetting(Db, "wachtwoord", 1, "ja");
    TfrmInlog Inlog;
    Inlog.Logic().FormShow();
    ASSERT_EQ(Inlog.Logic().cmdOKClick("beheer", "b"), mrOk);
    frmInlog = &Inlog;

    TfrmBeheerBescheiden Form;
    bool ToevoegenAan = false, AanpassenAan = true;
    int Regels = 0;
    std::string Nieuw;
    WhileModal(&Form, [&] {
        ToevoegenAan = Form.cmdToevoegen->isEnabled();
        AanpassenAan = Form.cmdAanpassen->isEnabled();
        // The edit dialog opens inside the click.
        QTimer::singleShot(0, [] {
            auto* Vraag = qobject_cast<TfrmVraagBescheid*>(QApplication::activeModalWidget());
            ASSERT_NE(Vraag, nullptr);
            Vraag->txtNaam->setText("Bouwtekening");
            Vraag->btnOK->click();
        });
        Form.cmdToevoegen->click();
        Regels = Form.lbxBeheer->count();
        Nieuw = Form.lbxBeheer->item(0)->text().toStdString();
        Form.cmdCancel->click();
    });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
    frmInlog = nullptr;
    EXPECT_TRUE(ToevoegenAan);
    // With nothing selected the edit button starts off.
    EXPECT_FALSE(AanpassenAan);  // nothing selected
    EXPECT_EQ(Regels, 2);
    EXPECT_EQ(Nieuw, "Bouwtekening");
    EXPECT_EQ(Db.Count("select count(*) from INSTBESCHDN"), 1);
    EXPECT_EQ(Db.Count("select count(*) from BESCHBEDRIJFTYPE"), 0);
}

}  // namespace
