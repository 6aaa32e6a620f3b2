// The person search over the seed's persons (Anna van Dijk with a role in
// Café De Hoek, Bert Bakker without one, a legal person) and two of the
// test's own: the list, the details, the description and the merge, and the
// dialog off-screen; on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AdminTestDb.h"
#include "DesktopTest.h"
#include "dmData.h"
#include "uZoekPersoon.h"

using namespace desktoptest;

namespace {

using TItems = std::vector<std::string>;

// Adds person 30, with a quote in the surname, lowercase gender and postcode, and a NULL
// legal-person flag. Tests act as user 3.
class DesktopZoekPersoon : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // A NULL ISRECHTSPERSOON counts as a natural person, since person 30 is listed.
        FDb.Exec("INSERT INTO PERSOON (PERSOONID, VOORNAAM, ACHTERNAAM, GESLACHT, STRAAT, POSTCODE, PLAATS, LAND, "
                 "ISRECHTSPERSOON) VALUES (30, 'Piet', 'O''Brien', 'v', 'Lange Vosstraat 1', '1011ab', 'Vosking', "
                 "'Ierland', NULL)");
        SetGebruiker(3);
    }
    // Sets the same user number on both data modules.
    void SetGebruiker(int Gebruiker) {
        for (TmodInstance* m : std::initializer_list<TmodInstance*>{modDataParent.get(), modData.get()})
            m->SetGebruikernummer(Gebruiker);
    }
    // The position of Item in the list; a text not found gives the list's size.
    int Index(const std::string& Item) {
        const TItems& items = L.Items();
        return static_cast<int>(std::find(items.begin(), items.end(), Item) - items.begin());
    }
    // The user chooses Hoofd and selects it with the others.
    void Kies(const std::string& Hoofd, const TItems& Ook) {
        // One flag per list item, set for each entry in Ook. Hoofd's index is passed as the chosen
        // one.
        std::vector<bool> selectie(L.Items().size());
        for (const std::string& item : Ook) selectie[static_cast<size_t>(Index(item))] = true;
        L.Kies(Index(Hoofd), selectie);
    }
    // Counts every person, including the legal person.
    int Personen() { return FDb.Count("SELECT COUNT(*) FROM PERSOON"); }

    TZoekPersoonLogic L;
    TNotifierGuard Notifier;
};

TEST_P(DesktopZoekPersoon, TheListHoldsNaturalPersonsBySurname) {
    // A blank filter lists all natural persons.
    L.ZoekPersonen("  ");
    EXPECT_EQ(L.Items(), (TItems{"Bakker, Bert", "van Dijk, Anna", "O'Brien, Piet"}));
    // IDs in the same order as Items.
    EXPECT_EQ(L.PersoonIDList(), (std::vector<int>{21, 20, 30}));
    // With several hits, nothing is selected and OK stays disabled.
    EXPECT_EQ(L.ItemIndex(), -1);
    EXPECT_FALSE(L.cmdOKEnabled);

    // Only persons without a role, also when a role row has no person.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (NULL, 11, 0, 1)");
    L.chkSubjectIsNull = true;
    L.ZoekPersonen("");
    EXPECT_EQ(L.Items(), (TItems{"Bakker, Bert", "O'Brien, Piet"}));

    // A quote in the surname; a single hit is chosen and shown, so OK delivers it.
    L.chkSubjectIsNull = false;
    // The match ignores case and works with a quote in the filter.
    L.ZoekPersonen("o'BRI");
    EXPECT_EQ(L.Items(), TItems{"O'Brien, Piet"});
    EXPECT_EQ(L.ItemIndex(), 0);
    EXPECT_TRUE(L.cmdOKEnabled);
    EXPECT_EQ(L.PersoonID(), 30);

    // Two hits: OK only once one is clicked.
    L.ZoekPersonen("k");
    EXPECT_EQ(L.Items(), (TItems{"Bakker, Bert", "van Dijk, Anna"}));
    EXPECT_FALSE(L.cmdOKEnabled);
    Kies("van Dijk, Anna", {"van Dijk, Anna"});
    L.lbxPersoonClick();
    EXPECT_TRUE(L.cmdOKEnabled);
    EXPECT_EQ(L.PersoonID(), 20);
    // Choosing nothing clears the ID to -1 and empties the details.
    L.Kies(-1, {});
    L.lbxPersoonClick();
    EXPECT_FALSE(L.cmdOKEnabled);
    EXPECT_EQ(L.PersoonID(), -1);
    EXPECT_EQ(L.Details, TZoekPersoonDetails{});
}

TEST_P(DesktopZoekPersoon, ThePersonIsShownWithTheSubjectsItBelongsTo) {
    // Two more roles for person 20, in subjects 11 and 10.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (20, 11, 1, 1)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (20, 10, 1, 3)");
    L.ToonPersoon(20);
    EXPECT_EQ(L.PersoonID(), 20);
    const TZoekPersoonDetails& d = L.Details;
    EXPECT_EQ(d.txtAchternaam, "van Dijk");
    EXPECT_EQ(d.txtVoorNaam, "Anna");
    EXPECT_EQ(d.txtSofinummer, "012345672");
    EXPECT_EQ(d.txtPersoonGeboortedatum, "15-03-1980");
    EXPECT_EQ(d.txtGeslacht, "Vrouw");
    EXPECT_EQ(d.txtPersoonGeboorteplaats, "Utrecht");
    EXPECT_EQ(d.txtGeboorteLand, "Nederland");
    // Lists the names of the subjects in which the person has a role.
    EXPECT_EQ(d.memPersoonHoortBij, "Staat genoteerd bij subject Café De Hoek, Jansen");

    L.ToonPersoon(30);
    EXPECT_EQ(L.Details.txtAchternaam, "O'Brien");
    EXPECT_EQ(L.Details.txtPersoonStraatnaam, "Lange Vosstraat 1");
    // The postcode is shown as four digits, a space and uppercase letters.
    EXPECT_EQ(L.Details.txtPersoonPostcodeNummer, "1011 AB");
    EXPECT_EQ(L.Details.txtPersoonPlaats, "Vosking (Ierland)");
    EXPECT_EQ(L.Details.txtGeslacht, "Vrouw") << "'v' in any case";
    // With no birth date, the text is "onbekend".
    EXPECT_EQ(L.Details.txtPersoonGeboortedatum, "onbekend");
    EXPECT_EQ(L.Details.memPersoonHoortBij, "");

    L.ToonPersoon(21);
    EXPECT_EQ(L.Details.txtGeslacht, "Man");
    // An unknown ID resets the person and the details.
    L.ToonPersoon(999);
    EXPECT_EQ(L.PersoonID(), -1);
    EXPECT_EQ(L.Details, TZoekPersoonDetails{});

    // Gives the name, the birth date with an abbreviated month, and the birth place.
    EXPECT_EQ(TZoekPersoonLogic::PersoonOmschrijving(20), "Anna van Dijk, geboren 15 mrt 1980 te Utrecht");
    EXPECT_EQ(TZoekPersoonLogic::PersoonOmschrijving(999), "onbekend");
}

TEST_P(DesktopZoekPersoon, MergingMovesTheDuplicatesToTheChosenPerson) {
    L.ZoekPersonen("");
    // Only the chosen entry selected: nothing to merge.
    Kies("van Dijk, Anna", {"van Dijk, Anna"});
    L.mnuCheckOpDubbelClick();
    EXPECT_EQ(Notifier.Notifier->Texts, TItems{"selecteer meerdere personen"});
    EXPECT_EQ(Personen(), 4);

    // No: nothing changes.
    Notifier.Notifier->Texts.clear();
    Kies("van Dijk, Anna", {"van Dijk, Anna", "Bakker, Bert"});
    // No: the single-extra wording is shown and nothing is deleted.
    Notifier.Notifier->Answers = {mrNo};
    L.mnuCheckOpDubbelClick();
    EXPECT_EQ(Notifier.Notifier->Texts,
              TItems{"De geselecteerde extra persoon wordt verwijderd, en vervangen door de huidige Anna van Dijk, "
                     "geboren 15 mrt 1980 te Utrecht"});
    EXPECT_EQ(Personen(), 4);

    // Yes: both others merged into Anna; the list is filled again without a filter.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (21, 11, 1, 1)");
    // A filter that the merge must clear before refilling the list.
    L.txtZoekAchternaam = "x";
    Notifier.Notifier->Texts.clear();
    Kies("van Dijk, Anna", {"van Dijk, Anna", "Bakker, Bert", "O'Brien, Piet"});
    Notifier.Notifier->Answers = {mrYes};
    L.mnuCheckOpDubbelClick();
    ASSERT_EQ(Notifier.Notifier->Texts.size(), 1u);
    // Plural wording with the count 2, checked as a prefix.
    EXPECT_EQ(Notifier.Notifier->Texts[0].rfind("Alle geselecteerde 2 extra personen worden verwijderd, en vervangen "
                                                "door de huidige Anna van Dijk",
                                                0),
              0u)
        << Notifier.Notifier->Texts[0];
    // Both natural duplicates are deleted; the legal person stays.
    EXPECT_EQ(Personen(), 2) << "the legal person and Anna";
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ROLPERSOON WHERE PERSOONNR = 20 AND SUBJECTNR = 11"), 1);
    EXPECT_EQ(L.Items(), TItems{"van Dijk, Anna"});
    EXPECT_EQ(L.txtZoekAchternaam, "");
}

TEST_P(DesktopZoekPersoon, AViewOnlyUserCannotMerge) {
    // User type 2 may only view.
    FDb.Exec("UPDATE GEBRUIKER SET GEBRUIKERTYPE = 2 WHERE GEBRUIKERID = 3");
    L.FormShow();
    EXPECT_FALSE(L.mnuCheckOpDubbelEnabled);
    L.ZoekPersonen("");
    Kies("van Dijk, Anna", {"van Dijk, Anna", "Bakker, Bert"});
    Notifier.Notifier->Answers = {mrYes};
    // Even with Yes queued, the merge is refused silently.
    L.mnuCheckOpDubbelClick();
    EXPECT_TRUE(Notifier.Notifier->Texts.empty());
    EXPECT_EQ(Personen(), 4);

    // User 1 may merge again once the form is shown anew.
    SetGebruiker(1);
    L.FormShow();
    EXPECT_TRUE(L.mnuCheckOpDubbelEnabled);
}

TEST_P(DesktopZoekPersoon, TheDialogDeliversTheChosenPerson) {
    TfrmZoekPersoon D;
    EXPECT_EQ(D.windowTitle().toStdString(), "Zoeken van persoon");
    bool OkAtStart = true;
    WhileModal(&D, [&] {
        // The filter "k" gives two hits, so OK starts disabled.
        EXPECT_EQ(D.lbxPersoon->count(), 2);
        OkAtStart = D.cmdOK->isEnabled();
        // Selecting row 1 fills the details and enables OK.
        D.lbxPersoon->setCurrentRow(1);
        EXPECT_EQ(D.txtAchternaam->text().toStdString(), "van Dijk");
        EXPECT_EQ(D.memPersoonHoortBij->toPlainText().toStdString(), "Staat genoteerd bij subject Café De Hoek");
        EXPECT_TRUE(D.mnuCheckOpDubbel->isEnabled());
        D.cmdOK->click();
    });
    EXPECT_EQ(D.ZoekPersoon("k"), mrOk);
    EXPECT_FALSE(OkAtStart);
    EXPECT_EQ(D.PersoonID(), 20);

    // A single hit: OK at once delivers it.
    WhileModal(&D, [&] {
        // The filter field shows the passed text, and the single hit is shown at once.
        EXPECT_EQ(D.txtZoekAchternaam->text().toStdString(), "brien");
        EXPECT_EQ(D.txtPersoonPlaats->text().toStdString(), "Vosking (Ierland)");
        D.cmdOK->click();
    });
    EXPECT_EQ(D.ZoekPersoon("brien"), mrOk);
    EXPECT_EQ(D.PersoonID(), 30);

    WhileModal(&D, [&] { D.cmdCancel->click(); });
    // Cancel returns mrCancel.
    EXPECT_EQ(D.ZoekPersoon(""), mrCancel);
}

INSTANTIATE_TEST_SUITE_P(Backends, DesktopZoekPersoon, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
