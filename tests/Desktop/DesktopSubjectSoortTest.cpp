// The administration of subject kinds, on SQLite and PostgreSQL: names
// unique without regard to case, a removed kind's subjects moved at OK (also
// to a kind added in the same dialog), and the clean-up that merges kinds of
// one name.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <deque>
#include <optional>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "uSubjectSoort.h"
#include "uSubjectSoortLogic.h"

using namespace desktoptest;

namespace {

// Area setting that, as the two permission tests show, limits editing and the clean-up to
// administrators unless its value for area 1 is exactly lowercase "nee". The values "Nee", "ja"
// and an empty value all limit them.
constexpr const char* cAlleenBeheerder = "alleen_beh_subjectsoort_adm";

// Every test starts from kinds 1000 to 1002, three subjects and two scripted dialogs. The input
// box and the picker answer from queues, so no user is needed and each call is recorded.
class DesktopSubjectSoort : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // New rows get IDs of 2000 and up, so a row the logic inserts at OK can be told apart from
        // the seeded 1000s; the tests check for this with >= 2000.
        StartSequenceAt(FDb.Db(), "GEN_SUBJECTSOORTID", 2000);
        // Clears the table so the list holds only the three kinds below, in the order Café,
        // Restaurant, Snackbar.
        FDb.Exec("DELETE FROM SUBJECTSOORT");
        for (const auto& [ID, Soort] : {std::pair{1000, "Café"}, {1001, "Restaurant"}, {1002, "Snackbar"}})
            FDb.Exec(Format("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (%d, '%s')", ID, Soort));
        AddSubject(1000, 1000, "Café", 1000, "Café");
        // The current kind and the original kind differ here, so the tests can check that
        // replacing a kind updates each column on its own.
        AddSubject(1001, 1001, "Restaurant", 1000, "Café");  // a Café before its application
        // Kind 0 has no row in SUBJECTSOORT, and every test checks that this subject is never
        // touched.
        AddSubject(1002, 0, "Persoon", 0, "Persoon");       // a person: kind 0

        // Records "caption|prompt|initial value" and pops the next answer. A nullopt or an empty
        // queue returns false and leaves Value as it was (Cancel). For example, the queue
        // {nullopt, "", "Bistro"} gives false, then true with "", then true with "Bistro".
        Logic.InputQuery = [this](const std::string& Caption, const std::string& Prompt, std::string& Value) {
            Gevraagd.push_back(Caption + "|" + Prompt + "|" + Value);
            std::optional<std::string> A = Antwoorden.empty() ? std::nullopt : Antwoorden.front();
            if (!Antwoorden.empty()) Antwoorden.pop_front();
            if (A) Value = *A;
            return A.has_value();
        };
        // Records the offered items and the caption, then pops the next choice and returns its
        // index. A choice of "" or one not among Items gives Index -1 and false, which the logic
        // treats as Cancel.
        Logic.KiesVervanger = [this](const std::vector<std::string>& Items, const std::string& Caption, int& Index) {
            Aangeboden.push_back(Items);
            Pickers.push_back(Caption);
            const std::string Keuze = Keuzes.empty() ? "" : Keuzes.front();
            if (!Keuzes.empty()) Keuzes.pop_front();
            const auto It = std::find(Items.begin(), Items.end(), Keuze);
            Index = It == Items.end() ? -1 : static_cast<int>(It - Items.begin());
            return Index >= 0;
        };
        // Called last, so the list is loaded from the rows inserted above.
        Logic.FormShow();
    }

    // Inserts a subject in area 1 named "S<ID>". The kind's text is stored next to its number in
    // both the current and the original columns, so each test must pass both.
    void AddSubject(int ID, int Soort, const char* Tekst, int OrgSoort, const char* OrgTekst) {
        FDb.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, SUBJECTSOORTNR, SUBJECTSOORT, ORG_SUBJECTSOORTNR, "
                        "ORG_SUBJECTSOORT) VALUES (%d, 1, 'S%d', %d, '%s', %d, '%s')",
                        ID, ID, Soort, Tekst, OrgSoort, OrgTekst));
    }
    // "nr tekst / org_nr org_tekst" of a subject.
    std::string Soort(int SubjectID) {
        auto q = FDb.Db().OpenQueryFmt(
            "select subjectsoortnr, subjectsoort, org_subjectsoortnr, org_subjectsoort from subject where subjectid = %d",
            {SubjectID});
        // Reads columns 0 to 3 in select order: current number, current text, original number,
        // original text.
        return Format("%d %s / %d %s", q->Fields(0).AsInteger(), q->Fields(1).AsString(), q->Fields(2).AsInteger(),
                      q->Fields(3).AsString());
    }
    // The descriptions of the logic's in-memory list in display order, so they include edits not
    // yet saved.
    std::vector<std::string> Teksten() const {
        std::vector<std::string> R;
        for (const auto& S : Logic.Items()) R.push_back(S.Beschrijving);
        return R;
    }
    void Select(const std::string& Tekst) {
        const auto T = Teksten();
        // A text not in the list gives an ItemIndex equal to the list's size, not -1.
        Logic.ItemIndex = static_cast<int>(std::find(T.begin(), T.end(), Tekst) - T.begin());
    }
    int Count(const std::string& SQL) { return FDb.Count(SQL); }

    TSubjectSoortLogic Logic;
    std::deque<std::optional<std::string>> Antwoorden;  // of the input box; nullopt: Cancel
    // Each input box call, as "caption|prompt|initial value".
    std::vector<std::string> Gevraagd;
    std::deque<std::string> Keuzes;  // of the picker; "" or unknown: Cancel
    // The item list offered at each picker call, in call order.
    std::vector<std::vector<std::string>> Aangeboden;
    std::vector<std::string> Pickers;
    // Scripted notifier: it collects each shown message in Texts and answers each question from
    // Answers.
    TNotifierGuard Notifier;
};

TEST_P(DesktopSubjectSoort, NamesAreUniqueWithoutRegardToCase) {
    using Lijst = std::vector<std::string>;
    const Lijst Voor{"Café", "Restaurant", "Snackbar"};
    ASSERT_EQ(Teksten(), Voor);
    EXPECT_EQ(Logic.Items()[0].ID, 1000);

    // The clash is found even though É differs in case, so the comparison folds non-ASCII letters
    // too.
    Antwoorden = {"CAFÉ"};
    // Raised runs the action and returns the message of the exception it raised.
    EXPECT_EQ(Raised([&] { Logic.cmdToevoegenClick(); }), "Sorry, deze naam bestaat al");
    Select("Restaurant");
    Antwoorden = {"café"};
    // Renaming Restaurant to another spelling of Café clashes just as adding does.
    EXPECT_EQ(Raised([&] { Logic.cmdAanpassenClick(); }), "Sorry, deze naam bestaat al");
    EXPECT_EQ(Teksten(), Voor);

    // The kind itself is left out: another spelling of its own name is fine.
    Select("Café");
    Antwoorden = {"CAFÉ"};
    // The rename keeps ID 1000 and changes only the text.
    Logic.cmdAanpassenClick();
    EXPECT_EQ(Teksten(), (Lijst{"CAFÉ", "Restaurant", "Snackbar"}));
    EXPECT_EQ(Logic.Items()[0].ID, 1000);

    // Cancelled or empty: nothing added.
    Antwoorden = {std::nullopt, "", "Bistro"};
    // The three clicks use up the three queued answers: the first is cancelled, the second is
    // empty and adds nothing, the third adds Bistro.
    Logic.cmdToevoegenClick();
    Logic.cmdToevoegenClick();
    Logic.cmdToevoegenClick();
    EXPECT_EQ(Teksten(), (Lijst{"CAFÉ", "Restaurant", "Snackbar", "Bistro"}));
    // A kind added in the dialog has ID 0 until OK saves it.
    EXPECT_EQ(Logic.Items()[3].ID, 0);
    // An add prompt starts empty, while an edit prompt starts with the current name. This includes
    // the refused rename of Restaurant.
    EXPECT_EQ(Gevraagd, (Lijst{"Nieuwe soort|Soort|", "Aanpassen soort|Soort|Restaurant", "Aanpassen soort|Soort|Café", "Nieuwe soort|Soort|",
                               "Nieuwe soort|Soort|", "Nieuwe soort|Soort|"}));
    EXPECT_EQ(Count("select count(*) from subjectsoort"), 3);  // nothing before OK
}

// Café is removed and Restaurant renamed, and OK then replaces Café with Snackbar.
TEST_P(DesktopSubjectSoort, ARemovedKindsSubjectsMoveToTheReplacementAtOk) {
    Select("Café");
    Logic.cmdVerwijderenClick();
    Select("Restaurant");
    Antwoorden = {"Eetcafé"};
    Logic.cmdAanpassenClick();
    // Only Café (1000) is queued for deletion; the rename is not a deletion.
    EXPECT_EQ(Logic.DeletedList().size(), 1u);
    EXPECT_EQ(Soort(1000), "1000 Café / 1000 Café");  // nothing before OK

    // The picker answer for Café, the only removed kind.
    Keuzes = {"Snackbar"};
    // Confirms the replacement message shown after the choice.
    Notifier.Notifier->Answers = {mrYes};
    Logic.cmdOKClick();
    // The text of the selected item after OK, which is the renamed Restaurant.
    EXPECT_EQ(Logic.SelectedSubjectSoort, "Eetcafé");
    EXPECT_EQ(Pickers, (std::vector<std::string>{"Vervang 'Café' voor"}));
    // Café itself is left out of the choices, and the renamed kind is offered under its new name.
    EXPECT_EQ(Aangeboden[0], (std::vector<std::string>{"Eetcafé", "Snackbar"}));
    EXPECT_EQ(Notifier.Notifier->Texts,
              (std::vector<std::string>{"De oude exploitatievorm 'Café' wordt vervangen voor 'Snackbar'"}));
    // Both columns held Café (1000), so both now hold 1002 Snackbar.
    EXPECT_EQ(Soort(1000), "1002 Snackbar / 1002 Snackbar");
    // The rename also rewrites the stored text of subjects that use 1001, while only the original
    // column, which held Café, moves to Snackbar.
    EXPECT_EQ(Soort(1001), "1001 Eetcafé / 1002 Snackbar");
    EXPECT_EQ(Soort(1002), "0 Persoon / 0 Persoon");
    EXPECT_EQ(Count("select count(*) from subjectsoort where subjectsoortid = 1000"), 0);
    EXPECT_EQ(FDb.Db().GetText("select beschrijving from subjectsoort where subjectsoortid = 1001"), "Eetcafé");
    // OK empties the deletion queue.
    EXPECT_TRUE(Logic.DeletedList().empty());
}

// Two kinds are removed; one replacement is cancelled and the other is refused.
TEST_P(DesktopSubjectSoort, NoReplacementOrNoConfirmationKeepsTheKind) {
    for (const char* Soort : {"Café", "Restaurant"}) {
        Select(Soort);
        Logic.cmdVerwijderenClick();
    }
    // The first pick, for Café, is "" and so cancelled; Restaurant gets Snackbar.
    Keuzes = {"", "Snackbar"};  // the picker cancelled for Café
    // The confirmation for Restaurant is answered No.
    Notifier.Notifier->Answers = {mrNo};
    Logic.cmdOKClick();
    // A cancelled pick does not stop the loop: both removed kinds are offered a replacement.
    EXPECT_EQ(Pickers.size(), 2u);
    // Only the kind with a chosen replacement is confirmed. After No, "Er wordt niets verwijderd."
    // follows.
    EXPECT_EQ(Notifier.Notifier->Texts,
              (std::vector<std::string>{"De oude exploitatievorm 'Restaurant' wordt vervangen voor 'Snackbar'",
                                        "Er wordt niets verwijderd."}));
    EXPECT_EQ(Count("select count(*) from subjectsoort"), 3);
    // Subject 1001 keeps Restaurant and its original Café, so neither kind was replaced.
    EXPECT_EQ(Soort(1001), "1001 Restaurant / 1000 Café");
}

TEST_P(DesktopSubjectSoort, AKindAddedInTheDialogReplacesWithItsRealID) {
    Antwoorden = {"Bistro"};
    // Bistro is added with ID 0 and not yet in the database.
    Logic.cmdToevoegenClick();
    Select("Café");
    Logic.cmdVerwijderenClick();
    // An unsaved kind may be chosen as the replacement.
    Keuzes = {"Bistro"};
    Notifier.Notifier->Answers = {mrYes};
    Logic.cmdOKClick();
    // At OK, Bistro is inserted with an ID from the sequence, and subjects get that ID rather than
    // 0.
    const int Bistro = FDb.Db().GetInteger("select subjectsoortid from subjectsoort where beschrijving = 'Bistro'");
    EXPECT_GE(Bistro, 2000);
    // The row is inserted once, not once for the add and again for the replacement.
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving = 'Bistro'"), 1);
    EXPECT_EQ(Soort(1000), Format("%d Bistro / %d Bistro", Bistro, Bistro));
    // Only subject 1001's original column held Café, so only that column moves to Bistro.
    EXPECT_EQ(Soort(1001), Format("1001 Restaurant / %d Bistro", Bistro));
    EXPECT_EQ(Soort(1002), "0 Persoon / 0 Persoon");
}

TEST_P(DesktopSubjectSoort, AKindAddedAndRemovedInTheDialogIsForgotten) {
    Antwoorden = {"Tijdelijk"};
    Logic.cmdToevoegenClick();
    Select("Tijdelijk");
    Logic.cmdVerwijderenClick();
    // A kind with ID 0 that is removed is just dropped from the list, not queued for deletion.
    EXPECT_TRUE(Logic.DeletedList().empty());
    Keuzes = {"Snackbar"};
    Notifier.Notifier->Answers = {mrYes};
    Logic.cmdOKClick();
    // There is nothing to replace, so the queued choice and answer go unused.
    EXPECT_TRUE(Pickers.empty());
    EXPECT_EQ(Soort(1002), "0 Persoon / 0 Persoon");  // persons carry kind 0
    EXPECT_EQ(Count("select count(*) from subjectsoort"), 3);
}

TEST_P(DesktopSubjectSoort, TheCleanUpMergesKindsOfOneNameIntoANewRow) {
    // A second row named Café, plus a row with a NULL description, both for the clean-up.
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1003, 'Café')");
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1004, NULL)");
    AddSubject(1003, 1003, "Café", 1003, "Café");
    // Permission for the clean-up, which the last test checks in full.
    Logic.IsAdmin = true;

    Notifier.Notifier->Answers = {mrNo};
    // When answered No, it returns false and all 5 rows remain.
    EXPECT_FALSE(Logic.pnlControlDblClick());
    EXPECT_EQ(Count("select count(*) from subjectsoort"), 5);

    Notifier.Notifier->Answers = {mrYes};
    EXPECT_TRUE(Logic.pnlControlDblClick());
    EXPECT_EQ(Notifier.Notifier->Texts.back(), "Gedaan");
    // Rows 1000 and 1003 are merged into one row under a new ID.
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving = 'Café'"), 1);
    const int Cafe = FDb.Db().GetInteger("select subjectsoortid from subjectsoort where beschrijving = 'Café'");
    EXPECT_GE(Cafe, 2000);
    // No named row keeps an ID below 2000: Restaurant and Snackbar also move to new rows.
    EXPECT_EQ(Count("select count(*) from subjectsoort where subjectsoortid < 2000 and beschrijving is not null"), 0);
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving is null"), 1);  // not copied again
    // 4 rows remain: the NULL row plus one each for Café, Restaurant and Snackbar.
    EXPECT_EQ(Count("select count(*) from subjectsoort"), 4);
    EXPECT_EQ(Soort(1000), Format("%d Café / %d Café", Cafe, Cafe));
    EXPECT_EQ(Soort(1003), Format("%d Café / %d Café", Cafe, Cafe));
    const int Restaurant = FDb.Db().GetInteger("select subjectsoortid from subjectsoort where beschrijving = 'Restaurant'");
    // Both columns are remapped, each to the new row of its own name.
    EXPECT_EQ(Soort(1001), Format("%d Restaurant / %d Café", Restaurant, Cafe));
    EXPECT_EQ(Soort(1002), "0 Persoon / 0 Persoon");
}

TEST_P(DesktopSubjectSoort, EditingIsForAdministratorsUnlessTheSettingIsExactlyNee) {
    // With an item selected, edit and delete depend only on permission.
    Logic.ItemIndex = 0;
    struct TCase {
        const char* Setting;
        bool Admin;
        bool Mag;
    };
    // The cases in order are: setting "nee" with no admin, "Nee", "ja", empty, and "ja" with
    // admin.
    for (const TCase& C : {TCase{"nee", false, true}, TCase{"Nee", false, false}, TCase{"ja", false, false},
                           TCase{"", false, false}, TCase{"ja", true, true}}) {
        SCOPED_TRACE(C.Setting);
        SetAreaSetting(FDb, cAlleenBeheerder, 1, C.Setting);
        Logic.IsAdmin = C.Admin;
        // The three flags are add, edit and delete, as the no-selection case below shows.
        EXPECT_EQ(Logic.UpdateButtons(), (TSubjectSoortButtons{C.Mag, C.Mag, C.Mag}));
    }
    Logic.ItemIndex = -1;
    // With no selection, only add stays enabled (the setting is still "ja", with admin).
    EXPECT_EQ(Logic.UpdateButtons(), (TSubjectSoortButtons{true, false, false}));
}

TEST_P(DesktopSubjectSoort, TheCleanUpIsOnlyForThoseWhoMayEditTheKinds) {
    // A duplicate Café, so the clean-up has something to merge.
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1003, 'Café')");
    struct TCase {
        const char* Setting;
        bool Admin;
        bool Mag;
    };
    for (const TCase& C : {TCase{"ja", false, false}, TCase{"", false, false}, TCase{"Nee", false, false},
                           TCase{"ja", true, true}, TCase{"nee", false, true}}) {
        SCOPED_TRACE(std::string(C.Setting) + (C.Admin ? " admin" : ""));
        SetAreaSetting(FDb, cAlleenBeheerder, 1, C.Setting);
        Logic.IsAdmin = C.Admin;
        Notifier.Notifier->Texts.clear();
        // A permitted user sees one question and answers No. A user who is not permitted sees
        // nothing, and both get false.
        Notifier.Notifier->Answers = {mrNo};  // those who may are asked, and say no
        EXPECT_FALSE(Logic.pnlControlDblClick());
        EXPECT_EQ(Notifier.Notifier->Texts.size(), C.Mag ? 1u : 0u);
    }
    SetAreaSetting(FDb, cAlleenBeheerder, 1, "ja");
    Logic.IsAdmin = false;
    Notifier.Notifier->Texts.clear();
    Notifier.Notifier->Answers = {mrYes};
    // Even with Yes queued, a user who is not permitted is not asked and nothing is merged.
    EXPECT_FALSE(Logic.pnlControlDblClick());
    EXPECT_TRUE(Notifier.Notifier->Texts.empty());
    // All four seeded IDs below 2000 remain.
    EXPECT_EQ(Count("select count(*) from subjectsoort where subjectsoortid < 2000"), 4);
    EXPECT_EQ(Soort(1000), "1000 Café / 1000 Café");
}

// Runs every TEST_P above on both SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, DesktopSubjectSoort, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// The form itself on SQLite only: it shows the list and OK returns the selected kind.
TEST(DesktopSubjectSoortForm, OkPicksTheSelectedKind) {
    SessionTestDb Db;
    ASSERT_TRUE(Db.Open(TestBackend::Sqlite, "subjectsoort_form"));
    Db.Exec("DELETE FROM SUBJECTSOORT");
    Db.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1000, 'Café')");
    Db.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1001, 'Bar')");
    TfrmSubjectSoort Form;
    bool ToevoegenAan = true;
    std::string Caption;
    // The lambda runs inside ShowModal's loop, once the form is shown and its buttons are set.
    WhileModal(&Form, [&] {
        // No administrator is logged in, so add is disabled.
        ToevoegenAan = Form.cmdToevoegen->isEnabled();  // no administrator logged in
        Caption = Form.windowTitle().toStdString();
        // Row 1 is Café, because the list is sorted by description: Bar, then Café.
        Form.lbxList->setCurrentRow(1);
        Form.cmdOK->click();
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_FALSE(ToevoegenAan);
    EXPECT_EQ(Caption, "Beheer van subject soorten");
    EXPECT_EQ(Form.SelectedSubjectSoort(), "Café");  // ordered by description
}

}  // namespace
