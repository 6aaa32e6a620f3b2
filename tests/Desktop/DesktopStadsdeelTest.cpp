// The administration of districts, on SQLite and PostgreSQL: statements
// collected until OK, removal with or without moving the subjects, and the
// clean-up that merges districts of one code.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <deque>
#include <optional>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "uStadsdeel.h"
#include "uStadsdeelLogic.h"

using namespace desktoptest;

namespace {

using Lijst = std::vector<std::string>;

// Three districts of our own in place of the seed's: Centrum (C), Noord (ab)
// and Zuid without a code; subject 1000, an event location and a department
// lie in Centrum, subject 1001 in Noord.
void MaakStadsdelen(SessionTestDb& Db) {
    // The sequence starts at 2000, so the first district added through the logic gets key 2000, as
    // the tests below expect. The seed's districts are deleted first.
    StartSequenceAt(Db.Db(), "GEN_STADSDEELID", 2000);
    Db.Exec("DELETE FROM STADSDEEL");
    Db.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1001, 'ab', 'Noord')");
    Db.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1000, 'C', 'Centrum')");
    // Zuid has no code, so it is listed without the " (code) " part, as in "Zuid".
    Db.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1002, NULL, 'Zuid')");
    Db.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, STADSDEELNR) VALUES (1000, 1, 'Café', 1000)");
    Db.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, STADSDEELNR) VALUES (1001, 1, 'Bar', 1001)");
    Db.Exec("INSERT INTO EVENEMENTLOC (ZAAKNR, STADSDEELNR) VALUES (1000, 1000)");
    Db.Exec("INSERT INTO INSTANTIESD (INSTANTIENR, STADSDEELNR) VALUES (1000, 1000)");
}

// The fixture runs once per backend. If the base SetUp skips a backend, it returns before seeding.
// The input box is replaced: each call records "caption|prompt" in Gevraagd and takes the next
// answer from Antwoorden. A nullopt answer, or an empty queue, acts as Cancel: it returns false
// and leaves Value unchanged. FormShow then loads the list.
class DesktopStadsdeel : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        MaakStadsdelen(FDb);
        Logic.InputQuery = [this](const std::string& Caption, const std::string& Prompt, std::string& Value) {
            Gevraagd.push_back(Caption + "|" + Prompt);
            std::optional<std::string> A = Antwoorden.empty() ? std::nullopt : Antwoorden.front();
            if (!Antwoorden.empty()) Antwoorden.pop_front();
            if (A) Value = *A;
            return A.has_value();
        };
        Logic.FormShow();
    }
    // The STADSDEELNR of subject 1000, its event location and its department.
    std::string Verwijzingen(int SubjectID = 1000) {
        // A missing row or a NULL column both read as "NULL".
        auto Nr = [this](const std::string& SQL) {
            auto q = FDb.Db().OpenQuery(SQL);
            return q->Eof() || q->Fields(0).IsNull() ? std::string("NULL") : q->Fields(0).AsString();
        };
        // The result has the form "1000 1000 1000". Only the subject varies; the event location
        // and the department are always the rows keyed 1000.
        return Nr(Format("select stadsdeelnr from subject where subjectid = %d", SubjectID)) + " " +
               Nr("select stadsdeelnr from evenementloc where zaaknr = 1000") + " " +
               Nr("select stadsdeelnr from instantiesd where instantienr = 1000");
    }
    std::vector<std::string> Teksten() const {
        std::vector<std::string> R;
        for (const auto& I : Logic.Items()) R.push_back(I.Tekst);
        return R;
    }
    int Count(const std::string& SQL) { return FDb.Count(SQL); }

    TStadsdeelLogic Logic;
    std::deque<std::optional<std::string>> Antwoorden;  // of the input box; nullopt: Cancel
    std::vector<std::string> Gevraagd;
    TNotifierGuard Notifier;
};

TEST_P(DesktopStadsdeel, AddedThenEditedBeforeOkIsOneInsert) {
    EXPECT_EQ(Teksten(), (Lijst{"Centrum (C) ", "Noord (ab) ", "Zuid"}));  // by key
    EXPECT_EQ(Logic.Items()[0].ID, 1000);

    Logic.cmdToevoegenClick();
    EXPECT_EQ(Logic.Pagina, spWijzigen);
    // OK on the edit page stays disabled for an empty name and for a name of only spaces.
    EXPECT_FALSE(Logic.UpdateButtons().EditOK);
    Logic.EditNaam = "  ";
    EXPECT_FALSE(Logic.UpdateButtons().EditOK);
    EXPECT_EQ(Raised([&] { Logic.cmdEditOKClick(); }), "Value may not be empty! (uStadsdeel, line 105)");
    // The name is trimmed on OK, so " Oost " is stored as "Oost".
    Logic.EditNaam = " Oost ";
    Logic.EditCode = "O";
    Logic.cmdEditOKClick();
    EXPECT_EQ(Logic.Pagina, spOverzicht);

    // Index 3 is the district added above, which is not yet in the database. Editing it replaces
    // its pending INSERT rather than adding an UPDATE. The code is cut to three characters ("OPXY"
    // becomes "OPX"), and the quote in the name is doubled.
    Logic.ItemIndex = 3;
    Logic.cmdAanpassenClick();
    EXPECT_TRUE(Logic.Update());
    EXPECT_EQ(Logic.EditNaam, "Oost");
    Logic.EditNaam = "'s-Oostpoort";
    Logic.EditCode = "OPXY";  // three characters at most
    Logic.cmdEditOKClick();
    EXPECT_EQ(Logic.SQLList(), (Lijst{"INSERT INTO STADSDEEL(STADSDEELID, NAAM, CODE) VALUES (GEN_STADSDEELID.NEXTVAL, "
                                      "'''s-Oostpoort', 'OPX')"}));
    EXPECT_EQ(Teksten().back(), "'s-Oostpoort (OPX) ");

    Logic.ItemIndex = 0;
    Logic.cmdAanpassenClick();
    Logic.EditNaam = "Binnenstad";
    Logic.cmdEditOKClick();
    // For a district that already exists, editing adds an UPDATE that writes the code back
    // unchanged as well as the name.
    EXPECT_EQ(Logic.SQLList().back(), "UPDATE STADSDEEL SET NAAM = 'Binnenstad', code = 'C' WHERE STADSDEELID = 1000");
    EXPECT_EQ(Count("select count(*) from stadsdeel"), 3);  // nothing before OK

    // OK runs the collected statements and empties the list. It sets SelectedStadsdeel to the name
    // of the item at ItemIndex. The added row gets key 2000 from the sequence.
    Logic.ItemIndex = 3;
    Logic.cmdOKClick();
    EXPECT_EQ(Logic.SelectedStadsdeel, "'s-Oostpoort");
    EXPECT_TRUE(Logic.SQLList().empty());
    EXPECT_EQ(Count("select count(*) from stadsdeel where naam = '''s-Oostpoort' and code = 'OPX' and stadsdeelid = 2000"), 1);
    EXPECT_EQ(Count("select count(*) from stadsdeel"), 4);
    EXPECT_EQ(FDb.Db().GetText("select naam from stadsdeel where stadsdeelid = 1000"), "Binnenstad");
}

TEST_P(DesktopStadsdeel, RemovingTheOnlyDistrictEmptiesTheReferencesInAllThreeTables) {
    FDb.Exec("DELETE FROM STADSDEEL WHERE STADSDEELID <> 1000");
    Logic.FormShow();
    Logic.ItemIndex = 0;
    // Both clicks ask the same last-district question. The first answer, No, keeps the district;
    // the second, Yes, removes it.
    Notifier.Notifier->Answers = {mrNo, mrYes};
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Logic.Items().size(), 1u);
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Notifier.Notifier->Texts, (Lijst(2, "Dit is het laatste stadsdeel, wilt u deze verwijderen?")));
    EXPECT_TRUE(Logic.Items().empty());
    Logic.cmdOKClick();
    EXPECT_EQ(Verwijzingen(), "NULL NULL NULL");
    // Subject 1001 still referred to the key 1001, which the raw DELETE had removed, yet it is
    // emptied too. Removing the last district is therefore not limited to references to the
    // removed key.
    EXPECT_EQ(Verwijzingen(1001), "NULL NULL NULL");  // every subject
    EXPECT_EQ(Count("select count(*) from stadsdeel"), 0);
}

TEST_P(DesktopStadsdeel, MovingFindsTheTargetCodeWithoutRegardToCase) {
    Logic.ItemIndex = 0;  // Centrum
    // The trace runs as follows. Click 1: Yes to moving, the input gives "XX" and it raises. Click
    // 2: Yes, the input is cancelled, and the information box is answered OK. Click 3: Yes, and
    // the input gives "AB".
    Notifier.Notifier->Answers = {mrYes, mrYes, mrOk, mrYes};  // the third is the information box
    Antwoorden = {"XX", std::nullopt, "AB"};
    // The message text has no space between the quoted code and "is".
    EXPECT_EQ(Raised([&] { Logic.cmdVerwijderenClick(); }), "Code 'XX'is niet gevonden");
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Notifier.Notifier->Texts.back(), "Geen stadsdeel verwijderd.");
    EXPECT_TRUE(Logic.SQLList().empty());
    EXPECT_EQ(Logic.Items().size(), 3u);

    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Gevraagd.back(), "Overzetten stadsdeel|Naar welk stadsdeelcode wilt u het stadsdeel Centrum (C)  overzetten?");
    // "AB" finds Noord's code "ab", so its key 1001 becomes the target of all three tables before
    // the DELETE.
    EXPECT_EQ(Logic.SQLList(), (Lijst{"UPDATE SUBJECT SET STADSDEELNR = 1001 WHERE STADSDEELNR = 1000",
                                      "UPDATE EVENEMENTLOC SET STADSDEELNR = 1001 WHERE STADSDEELNR = 1000",
                                      "UPDATE INSTANTIESD SET STADSDEELNR = 1001 WHERE STADSDEELNR = 1000",
                                      "DELETE FROM STADSDEEL WHERE STADSDEELID = 1000"}));
    EXPECT_EQ(Teksten(), (Lijst{"Noord (ab) ", "Zuid"}));
    // StadsdeelList pairs each district with its code. Once Centrum is gone, Noord comes first.
    EXPECT_EQ(Logic.StadsdeelList().front().second, "ab");
    EXPECT_EQ(Verwijzingen(), "1000 1000 1000");  // nothing before OK

    Logic.cmdOKClick();
    EXPECT_EQ(Logic.SelectedStadsdeel, "");
    EXPECT_EQ(Verwijzingen(), "1001 1001 1001");
    EXPECT_EQ(Count("select count(*) from stadsdeel where stadsdeelid = 1000"), 0);
}

TEST_P(DesktopStadsdeel, NoMoveEmptiesTheReferencesAndCancelForgetsEverything) {
    Logic.ItemIndex = 0;
    // No to moving sets the references to NULL instead of moving them. Cancel throws away the
    // collected statements, so the database is not touched.
    Notifier.Notifier->Answers = {mrNo};
    Logic.cmdVerwijderenClick();
    EXPECT_EQ(Logic.SQLList(), (Lijst{"UPDATE SUBJECT SET STADSDEELNR = NULL WHERE STADSDEELNR = 1000",
                                      "UPDATE EVENEMENTLOC SET STADSDEELNR =  NULL WHERE STADSDEELNR = 1000",
                                      "UPDATE INSTANTIESD SET STADSDEELNR = NULL WHERE STADSDEELNR = 1000",
                                      "DELETE FROM STADSDEEL WHERE STADSDEELID = 1000"}));
    Logic.cmdCancelClick();
    EXPECT_TRUE(Logic.SQLList().empty());
    EXPECT_EQ(Verwijzingen(), "1000 1000 1000");

    Logic.FormShow();
    Logic.ItemIndex = 0;
    Notifier.Notifier->Answers = {mrNo};
    Logic.cmdVerwijderenClick();
    Logic.cmdOKClick();
    EXPECT_EQ(Verwijzingen(), "NULL NULL NULL");
    // Only references to the removed key 1000 are emptied, so subject 1001 keeps Noord. This
    // differs from the last-district case above.
    EXPECT_EQ(Verwijzingen(1001), "1001 NULL NULL");
}

// A second district with code C, and a subject in it, make two rows with one code.
TEST_P(DesktopStadsdeel, TheCleanUpMergesDistrictsOfOneCodeIntoANewRow) {
    FDb.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1003, 'C', 'Centrum-Oost')");
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, STADSDEELNR) VALUES (1003, 1, 'Kiosk', 1003)");
    Notifier.Notifier->Answers = {mrNo};
    // Answering No to the clean-up returns false and changes nothing: all 4 rows stay.
    EXPECT_FALSE(Logic.pnlControlDblClick());
    EXPECT_EQ(Count("select count(*) from stadsdeel"), 4);

    Notifier.Notifier->Answers = {mrYes};
    // Yes replaces both C rows with one new row, whose key is at least 2000 from the sequence and
    // whose name comes from the lower key, 1000. The references from both old rows move to it, and
    // the district without a code keeps its key 1002.
    EXPECT_TRUE(Logic.pnlControlDblClick());
    EXPECT_EQ(Notifier.Notifier->Texts.back(), "Gedaan");
    EXPECT_EQ(Count("select count(*) from stadsdeel where code = 'C'"), 1);
    const int Centrum = FDb.Db().GetInteger("select stadsdeelid from stadsdeel where code = 'C'");
    EXPECT_GE(Centrum, 2000);
    EXPECT_EQ(FDb.Db().GetText("select naam from stadsdeel where code = 'C'"), "Centrum");  // the lowest key's name
    EXPECT_EQ(Verwijzingen(), Format("%d %d %d", Centrum, Centrum, Centrum));
    // The substring takes the subject's part of the result, which is four characters long for keys
    // in the thousands.
    EXPECT_EQ(Verwijzingen(1003).substr(0, 4), IntToStr(Centrum));
    const int Noord = FDb.Db().GetInteger("select stadsdeelid from stadsdeel where code = 'ab'");
    EXPECT_EQ(Verwijzingen(1001).substr(0, 4), IntToStr(Noord));
    EXPECT_EQ(Count("select count(*) from stadsdeel where code is null and stadsdeelid = 1002"), 1);
    EXPECT_EQ(Count("select count(*) from stadsdeel"), 3);
}

// Each TEST_P test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, DesktopStadsdeel, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// This test drives the real widgets on SQLite only. OK on the edit page stays disabled until a
// name is typed. A double click on row 3, the new district, ends the dialog with mrOk, runs the
// collected INSERT and picks "Oost".
TEST(DesktopStadsdeelForm, TheEditPageAddsADistrictAndOkPicksIt) {
    SessionTestDb Db;
    ASSERT_TRUE(Db.Open(TestBackend::Sqlite, "stadsdeel_form"));
    MaakStadsdelen(Db);
    TfrmStadsdeel Form;
    bool OpOverzicht = false, OpWijzigen = false, EditOKLeeg = true, EditOKGevuld = false;
    WhileModal(&Form, [&] {
        OpOverzicht = Form.pgcStadsdeel->currentWidget() == Form.tabOverzicht;
        Form.cmdToevoegen->click();
        OpWijzigen = Form.pgcStadsdeel->currentWidget() == Form.tabWijzigen;
        EditOKLeeg = Form.cmdEditOK->isEnabled();
        Form.txtStadsdeel->setText("Oost");
        Form.txtStadsdeelCode->setText("O");
        EditOKGevuld = Form.cmdEditOK->isEnabled();
        Form.cmdEditOK->click();
        Form.lbxOverzicht->setCurrentRow(3);
        // Emitting the list's double-click signal directly ends the dialog the same way a double
        // click on row 3 does.
        emit Form.lbxOverzicht->itemDoubleClicked(Form.lbxOverzicht->item(3));
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_TRUE(OpOverzicht);
    EXPECT_TRUE(OpWijzigen);
    EXPECT_FALSE(EditOKLeeg);
    EXPECT_TRUE(EditOKGevuld);
    EXPECT_EQ(Form.lbxOverzicht->item(3)->text().toStdString(), "Oost (O) ");
    EXPECT_EQ(Form.SelectedStadsdeel(), "Oost");
    EXPECT_EQ(Db.Count("select count(*) from stadsdeel where naam = 'Oost' and code = 'O'"), 1);
}

}  // namespace
