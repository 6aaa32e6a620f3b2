// The application form's state and screen rules: a new subject, a change of
// kind, the OK rule, an existing subject with running processes, the BIBOB
// rule and the reason with free text.
#include <gtest/gtest.h>

#include "AanvraagTest.h"
#include "qvdblib.h"
#include "uStratenTabel.h"

using namespace aanvraagtest;

namespace {

class AanvraagFormTest : public AanvraagTest {};

TEST_F(AanvraagFormTest, ANewSubjectStartsEmptyWithEveryBoxEnabledAndOKOff) {
    // The front-office pass runs first and sees no user right; the desktop pass then adds the
    // single right that the box check below relies on, and that row stays for the rest of this
    // test.
    for (const bool frontOffice : {true, false}) {
        if (!frontOffice)  // the desktop user may start a provisional permit only
            FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iavv1', 1)");
        // Subject id -1 asks for a new subject, so nothing is loaded and every field shows the
        // default that the form sets itself.
        auto f = Form(-1, frontOffice);
        EXPECT_EQ(f->rgSubject.ItemIndex(), TfrmAanvraag::cBedrijf);
        EXPECT_EQ(f->dtpAfspraak.Value(), Date());
        EXPECT_EQ(f->dtpAfspraak.MinDate, Date());
        EXPECT_EQ(FormatDateTime("hh:nn", f->dtpAfspraakVan.Value()), "10:00");
        EXPECT_EQ(FormatDateTime("hh:nn", f->dtpAfspraakTot.Value()), "12:00");
        EXPECT_EQ(f->cbxRedenAanvraag.Text(), "vernieuwing");
        EXPECT_EQ(f->cbxRedenAanvraag.Items(),
                  (std::vector<std::string>{"vernieuwing", "nieuwe vestiging", "overname zonder wijziging",
                                            "overname met wijziging, namelijk",
                                            "uitbreiding of wijziging bestaande inrichting", "kortlopende vergunning"}));
        EXPECT_EQ(f->cbxStadsdeel.Items(), (std::vector<std::string>{"", "Centrum", "Noord", "Zuid"}));
        // Each district item carries a number next to its text; item 2, "Noord", has number 2, and
        // the empty first item keeps the list's indexes in step with those numbers.
        EXPECT_EQ(f->cbxStadsdeel.Number(2), 2);
        EXPECT_EQ(f->cbxSubjectSoort.Item(0), "");
        EXPECT_EQ(f->cbxSubjectSoort.Count(), 8);  // the empty line and the seed's seven kinds
        EXPECT_TRUE(f->chkKeepInfo.Checked());
        // Preferred address 0 is the company address page, which is why the caption of that tab
        // carries the star; 1 stars the postal page and 2 the post-office box page, as the later
        // tests show.
        EXPECT_EQ(f->PrefAdres(), 0);
        EXPECT_EQ(f->tabBedrijfsAdres.Caption, "Bedrijfsadres *");
        // With an empty street the warning label shows and the street label turns red; once a
        // street is chosen in the lookup test the label goes back to clWindowText.
        EXPECT_TRUE(f->lblWarning.Visible);
        EXPECT_EQ(f->lblStraatNaam.Color, clRed);
        EXPECT_TRUE(f->txtStraatNaam.Enabled);
        EXPECT_FALSE(f->cmdStratenTabel.Visible);  // koppeling_stratentabel is not "ja"
        EXPECT_FALSE(f->txtReden.Enabled);
        // Every box starts unchecked; only the enabled state depends on where the form runs.
        for (const TProcesCheckBox* box : f->ProcesCheckBoxes()) {
            EXPECT_FALSE(box->Checked()) << box->Name;
            // On the desktop only the boxes the user has a right to.
            EXPECT_EQ(box->Enabled, frontOffice || box == &f->chkVoorlopigeVergunning) << box->Name;
        }
        // OK stays off because no process box is checked and the trade name and street are still
        // empty.
        EXPECT_FALSE(f->cmdOK.Enabled);
        // Only the desktop caption starts with the registration-number text; the front-office
        // caption does not.
        EXPECT_EQ(f->Caption.starts_with("Aanvraag, registratienummer "), !frontOffice);
    }
}

TEST_F(AanvraagFormTest, AChangeOfKindHidesAndUnchecksTheBoxesOfOtherKinds) {
    auto f = Form(-1);
    // zichtbaar gives the expected visibility of a box for a kind. The event box shows for persons
    // and events, article 35 and other permits show for every kind, and every other box, BIBOB
    // included, shows only for companies.
    const auto zichtbaar = [&](const TProcesCheckBox* box, int kind) {
        if (box == &f->chkEvenementen) return kind != TfrmAanvraag::cBedrijf;
        if (box == &f->chkArtikel35 || box == &f->chkOverigeVergunningen) return true;
        return kind == TfrmAanvraag::cBedrijf;
    };
    // Each case first sets kind Van and then kind Naar. It names the captions expected afterwards
    // on the name group and on the first address page.
    struct Case {
        int Van, Naar;
        const char *Groep, *Pagina;
    } cases[] = {
        {TfrmAanvraag::cBedrijf, TfrmAanvraag::cPersoon, "Naam persoon", "Adres *"},
        {TfrmAanvraag::cPersoon, TfrmAanvraag::cEvenement, "Naam evenement", "Locatie"},
        {TfrmAanvraag::cEvenement, TfrmAanvraag::cBedrijf, "Handelsnaam", "Bedrijfsadres *"},
        {TfrmAanvraag::cBedrijf, TfrmAanvraag::cEvenement, "Naam evenement", "Locatie"},
        {TfrmAanvraag::cPersoon, TfrmAanvraag::cBedrijf, "Handelsnaam", "Bedrijfsadres *"},
    };
    for (const Case& c : cases) {
        // Setting kind Van first and then checking every box leaves checked only the boxes visible
        // under Van; BIBOB is skipped because its own rule sets it.
        f->rgSubject.SetItemIndex(c.Van);
        // A hidden box cannot be checked: it is unchecked again at once.
        for (TProcesCheckBox* box : f->ProcesCheckBoxes())
            if (box != &f->chkBibob) box->SetChecked(true);
        for (const TProcesCheckBox* box : f->ProcesCheckBoxes()) {
            if (box != &f->chkBibob) {
                EXPECT_EQ(box->Checked(), zichtbaar(box, c.Van)) << box->Name << " " << c.Van;
            }
        }
        // The preferred address is reset to 0 before each change, because a change to an event
        // moves it to 1 and the caption check would then depend on the case before.
        f->SetPrefAdres(0);
        f->rgSubject.SetItemIndex(c.Naar);
        for (const TProcesCheckBox* box : f->ProcesCheckBoxes()) {
            EXPECT_EQ(box->Visible, zichtbaar(box, c.Naar)) << box->Name << " " << c.Naar;
            if (box != &f->chkBibob) {
                // After the change a box stays checked only if it was visible under both kinds; a
                // change of kind never checks a box, it only unchecks the ones it hides.
                EXPECT_EQ(box->Checked(), zichtbaar(box, c.Van) && zichtbaar(box, c.Naar)) << box->Name << " " << c.Naar;
            }
        }
        EXPECT_EQ(f->gbxHandelsnaam.Caption, c.Groep);
        EXPECT_EQ(f->tabBedrijfsAdres.Caption, c.Pagina);
        EXPECT_EQ(f->cbxRedenAanvraag.Visible, c.Naar != TfrmAanvraag::cEvenement);
        EXPECT_EQ(f->chkKeepInfo.Enabled, c.Naar != TfrmAanvraag::cEvenement);
        // Unchecking every box at the end keeps the checks of one case out of the next.
        for (TProcesCheckBox* box : f->ProcesCheckBoxes()) box->SetChecked(false);
    }
    // An event makes the postal address the preferred one.
    f->rgSubject.SetItemIndex(TfrmAanvraag::cEvenement);
    // The company address page loses its star and the postal page gains it.
    EXPECT_EQ(f->PrefAdres(), 1);
    EXPECT_EQ(f->tabPostAdres.Caption, "Postadres *");
    // A hidden reason list goes back to its first reason and empties the free text.
    f->rgSubject.SetItemIndex(TfrmAanvraag::cBedrijf);
    f->cbxRedenAanvraag.SetText("overname met wijziging, namelijk");
    f->txtReden.SetText("andere eigenaar");
    // The switch to an event hides the reason list, so the reason chosen for the company and its
    // free text are both reset.
    f->rgSubject.SetItemIndex(TfrmAanvraag::cEvenement);
    EXPECT_EQ(f->cbxRedenAanvraag.ItemIndex(), 0);
    EXPECT_EQ(f->txtReden.Text(), "");
    EXPECT_FALSE(f->txtReden.Enabled);
}

TEST_F(AanvraagFormTest, TheOKRule) {
    struct Case {
        const char* Naam;
        int Kind;
        const char *Handelsnaam, *Straat, *Nummer, *PostStraat, *PostNummer, *Postbus;
        int Van, Tot;  // hours
        // Vak checks article 35, the one box visible for every kind, so company and event cases
        // can share a single process box.
        bool Vak, OK;
    } cases[] = {
        {"company, complete", TfrmAanvraag::cBedrijf, "Bar Vos", "Lange Vosstraat", "3", "", "", "", 10, 12, true, true},
        {"no permit", TfrmAanvraag::cBedrijf, "Bar Vos", "Lange Vosstraat", "3", "", "", "", 10, 12, false, false},
        {"no trade name", TfrmAanvraag::cBedrijf, "", "Lange Vosstraat", "3", "", "", "", 10, 12, true, false},
        {"no street", TfrmAanvraag::cBedrijf, "Bar Vos", "", "3", "", "", "", 10, 12, true, false},
        {"no number", TfrmAanvraag::cBedrijf, "Bar Vos", "Lange Vosstraat", "", "", "", "", 10, 12, true, false},
        {"tot = van", TfrmAanvraag::cBedrijf, "Bar Vos", "Lange Vosstraat", "3", "", "", "", 10, 10, true, false},
        {"tot before van", TfrmAanvraag::cBedrijf, "Bar Vos", "Lange Vosstraat", "3", "", "", "", 11, 9, true, false},
        {"event, no postal address", TfrmAanvraag::cEvenement, "Feest", "Plein", "", "", "", "", 10, 12, true, false},
        {"event, postal street only", TfrmAanvraag::cEvenement, "Feest", "Plein", "", "Markt", "", "", 10, 12, true,
         false},
        {"event, postal address", TfrmAanvraag::cEvenement, "Feest", "Plein", "", "Markt", "1", "", 10, 12, true, true},
        {"event, post-office box", TfrmAanvraag::cEvenement, "Feest", "Plein", "", "", "", "123", 10, 12, true, true},
        {"event, no street", TfrmAanvraag::cEvenement, "Feest", "", "", "Markt", "1", "", 10, 12, true, false},
    };
    // A fresh form for each case keeps fields left over from one case from deciding the OK state
    // of the next.
    for (const Case& c : cases) {
        auto f = Form(-1);
        f->rgSubject.SetItemIndex(c.Kind);
        f->txtHandelsNaam.SetText(c.Handelsnaam);
        f->txtStraatNaam.SetText(c.Straat);
        f->txtStraatNummer.SetText(c.Nummer);
        f->txtPostStraatnaam.SetText(c.PostStraat);
        f->txtPostStraatNummer.SetText(c.PostNummer);
        f->txtPostbus.SetText(c.Postbus);
        // EncodeTime gives only a time of day. The rule compares the two times, so equal times
        // fail as much as a reversed pair.
        f->dtpAfspraakVan.SetValue(EncodeTime(c.Van, 0, 0, 0));
        f->dtpAfspraakTot.SetValue(EncodeTime(c.Tot, 0, 0, 0));
        f->chkArtikel35.SetChecked(c.Vak);
        EXPECT_EQ(f->cmdOK.Enabled, c.OK) << c.Naam;
        // The two time labels turn red exactly when Tot is not after Van; in this table that is
        // "tot = van" (10, 10) and "tot before van" (11, 9).
        const bool tijdenGoed = c.Tot > c.Van;
        EXPECT_EQ(f->lblAfspraakVan.Color, tijdenGoed ? clWindowText : clRed) << c.Naam;
        EXPECT_EQ(f->lblAfspraakTot.Color, f->lblAfspraakVan.Color) << c.Naam;
        const bool evenement = c.Kind == TfrmAanvraag::cEvenement;
        // For an event the postal street label turns red only when both the postal street and the
        // post-office box are empty. "event, postal street only" is still refused, although its
        // label stays normal, because it has no postal number.
        EXPECT_EQ(f->lblPostStraatnaam.Color,
                  evenement && std::string(c.PostStraat).empty() && std::string(c.Postbus).empty() ? clRed
                                                                                                   : clWindowText)
            << c.Naam;
        // Only a company needs a house number. "event, no postal address" has an empty number, yet
        // its number label stays normal.
        EXPECT_EQ(f->lblStraatNummer.Color, !evenement && std::string(c.Nummer).empty() ? clRed : clWindowText)
            << c.Naam;
    }
    // A checked box that is disabled still counts as checked, but some box must be enabled.
    auto f = Form(-1);
    f->txtHandelsNaam.SetText("Bar Vos");
    f->txtStraatNaam.SetText("Lange Vosstraat");
    f->txtStraatNummer.SetText("3");
    f->chkDH.SetChecked(true);
    // Only article 35 stays enabled, while chkDH stays checked although it is now disabled.
    for (TProcesCheckBox* box : f->ProcesCheckBoxes()) box->Enabled = box == &f->chkArtikel35;
    // Setting Enabled directly fires no event, so UpdateScherm is called to run the OK rule again.
    f->UpdateScherm();
    // OK is on: the disabled chkDH still counts as a checked box, and article 35 is an enabled
    // box.
    EXPECT_TRUE(f->cmdOK.Enabled);
    f->chkArtikel35.Enabled = false;
    f->UpdateScherm();
    // With no box enabled at all, the checked chkDH alone does not turn OK on.
    EXPECT_FALSE(f->cmdOK.Enabled);
    // An appointment confirmation shows the date and times; a receipt hides them.
    f->rbOntvangsbevestiging.SetChecked(true);
    // Checking the receipt button unchecks the appointment button, as in a radio group.
    EXPECT_FALSE(f->rbAfspraakbevestiging.Checked());
    EXPECT_FALSE(f->dtpAfspraak.Visible || f->dtpAfspraakVan.Visible || f->lblAfspraakTot.Visible);
}

TEST_F(AanvraagFormTest, AnExistingCompanyShowsItsRunningProcessesCheckedAndDisabled) {
    // Subject 10 has running horeca processes (30, 31) and an event process on a start edge (32);
    // add a running exploitation process, a terrace, a second person and a preferred postal address.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 10, 3, 0)");
    // The state row makes process 1000 a running process. Its box then loads checked and disabled,
    // as the checks below on chkExploitatie show.
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1000, 1000, 2, 10)");
    // Process 1001 gets no state row, so it exists without running, and its BIBOB box stays
    // enabled.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1001, 10, 17, 0)");
    FDb.Exec("INSERT INTO TERRAS (TERRASID, BEDRIJFNR) VALUES (1000, 10)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (21, 10, 5, 1)");
    // PREF_ADRES 1 comes back as PrefAdres() 1, with the star on the postal tab.
    FDb.Exec("UPDATE BEDRIJF SET PREF_ADRES = 1, TELEFOONNUMMER = '020-1234567', POST_STRAATNAAM = 'Postweg', "
             "POST_STRAATNUMMER = 9, KADASTER = 'ASD01 K 123' WHERE BEDRIJFID = 10");
    FDb.Exec("UPDATE SUBJECT SET SUBJECTSOORT = 'hotel' WHERE SUBJECTID = 10");
    auto f = Form(10);

    EXPECT_TRUE(f->chkExploitatie.Checked());
    EXPECT_FALSE(f->chkExploitatie.Enabled);
    EXPECT_TRUE(f->chkDH.Checked());
    EXPECT_FALSE(f->chkDH.Enabled);
    // BIBOB exists but is not running; the event box is no company permit.
    EXPECT_TRUE(f->chkBibob.Enabled);
    EXPECT_FALSE(f->chkEvenementen.Checked());
    EXPECT_FALSE(f->chkEvenementen.Visible);
    EXPECT_TRUE(f->chkAanwezigheid.Enabled);
    EXPECT_FALSE(f->chkAanwezigheid.Checked());
    // The address of an existing company cannot be edited on this form, so every address field and
    // the street lookup button are disabled.
    for (const TControlState* c : std::initializer_list<const TControlState*>{
             &f->txtStraatNaam, &f->txtStraatNummer, &f->txtStraatLetter, &f->txtBedrijfPostcodeCijfer,
             &f->txtBedrijfPostcodeLetter, &f->txtPlaats, &f->cbxStadsdeel, &f->txtKadaster, &f->cmdStratenTabel})
        EXPECT_FALSE(c->Enabled);

    // These values come from the seed and from the updates above, so the load reads both BEDRIJF
    // and SUBJECT.
    EXPECT_EQ(f->txtHandelsNaam.Text(), "Café De Hoek");
    EXPECT_EQ(f->txtStraatNaam.Text(), "Van 't Hoffstraat");
    EXPECT_EQ(f->txtStraatNummer.Text(), "12");
    EXPECT_EQ(f->txtStraatLetter.Text(), "a");
    EXPECT_EQ(f->txtBedrijfPostcodeLetter.Text(), "AB");
    EXPECT_EQ(f->txtKadaster.Text(), "ASD01 K 123");
    EXPECT_EQ(f->txtPostStraatnaam.Text(), "Postweg");
    EXPECT_EQ(f->txtTelefoon.Text(), "020-1234567");
    EXPECT_EQ(f->cbxStadsdeel.Text(), "Centrum");
    EXPECT_EQ(f->cbxSubjectSoort.Text(), "Hotel");  // found without letter case
    EXPECT_EQ(f->PrefAdres(), 1);
    EXPECT_EQ(f->tabPostAdres.Caption, "Postadres *");
    EXPECT_TRUE(f->chkTerras.Checked());
    EXPECT_TRUE(f->chkKeepInfo.Checked());
    // The applicant (person 20, role 0) chosen among the subject's persons.
    EXPECT_EQ(f->cbxAanvraagAchternaam.Items(), (std::vector<std::string>{"Dijk", "Bakker"}));
    // The added role of person 21 makes the second entry; the other name lists are filled in the
    // same order, which is what lets index 1 pick Bert below.
    EXPECT_EQ(f->cbxAanvraagAchternaam.Text(), "Dijk");
    EXPECT_EQ(f->cbxAanvraagTussenvoegsel.Text(), "van");
    EXPECT_EQ(f->cbxAanvraagVoornaam.Text(), "Anna");
    EXPECT_EQ(f->cbxGeslacht.ItemIndex(), TfrmAanvraag::cVrouw);
    // The last case of the subject lies in the past: the application date is now.
    EXPECT_GT(f->dtpAfspraak.Value(), Now() - 1.0 / 24);

    // Choosing another surname chooses the same entry in the other lists.
    f->cbxAanvraagAchternaam.SetItemIndex(1);
    // Choosing index 1 in the surname list picks the same index in the first-name and prefix
    // lists; an empty prefix becomes empty text.
    EXPECT_EQ(f->cbxAanvraagVoornaam.Text(), "Bert");
    EXPECT_EQ(f->cbxAanvraagTussenvoegsel.Text(), "");
    // Typing a new surname leaves no entry chosen in the other lists.
    f->cbxAanvraagAchternaam.SetText("Smit");
    EXPECT_EQ(f->cbxAanvraagVoornaam.ItemIndex(), -1);
    EXPECT_EQ(f->cbxAanvraagVoornaam.Text(), "");
    f->cbxAanvraagVoornaam.SetText("Sanne");
    // The exit handler adds a typed first name to the list; after Anna and Bert it lands at index
    // 2.
    f->cbxAanvraagVoornaamExit();
    EXPECT_EQ(f->cbxAanvraagVoornaam.IndexOf("Sanne"), 2);

    // A subject in an application keeps its earlier information checked.
    FDb.Exec("UPDATE SUBJECT SET ISINAANVRAAG = 1 WHERE SUBJECTID = 10");
    // The form is built again so that it reads the changed ISINAANVRAAG flag.
    f = Form(10);
    EXPECT_TRUE(f->SubjectIsInAanvraag());
    EXPECT_TRUE(f->chkKeepInfo.Checked());
    // SubjectIsInAanvraag reads the subject by its id, so an unknown id raises the internal error
    // rather than returning false.
    f->SetSubjectId(999);
    EXPECT_EQ(RaisedMessage([&] { f->SubjectIsInAanvraag(); }), "internal error; cannot find subjectid (999)");
}

TEST_F(AanvraagFormTest, ASubPersonLoadsItsNameAndARunningBibobCountsAsRunning) {
    // A type-17 process for subject 11 with a state on edge 3, which the test name counts as a
    // running BIBOB, so the BIBOB box loads disabled.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 11, 17, 0)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1000, 1000, 3, 11)");
    auto f = Form(11);
    // Subject 11 loads as a person, with its full name in the trade-name field and no terrace or
    // cadastre of a company.
    EXPECT_EQ(f->rgSubject.ItemIndex(), TfrmAanvraag::cPersoon);
    EXPECT_EQ(f->txtHandelsNaam.Text(), "Jan Jansen");
    EXPECT_FALSE(f->chkTerras.Checked());
    EXPECT_EQ(f->txtKadaster.Text(), "");
    EXPECT_EQ(f->txtStraatNaam.Text(), "Dorpsstraat");
    EXPECT_FALSE(f->chkBibob.Enabled);
}

TEST_F(AanvraagFormTest, TheBibobRule) {
    // The new kind "Slijterij" shows that a drinks permit asks for BIBOB for a café but not for
    // this kind, while the coffee shop, sex business and arcade cases ask for it whatever the
    // kind.
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1000, 'Slijterij')");
    struct Case {
        const char* Naam;
        const char *Soort, *Reden, *RedenDH;
        // Vakken holds member pointers, so each case can tick its own boxes on a fresh form
        // through one loop.
        std::vector<TProcesCheckBox TfrmAanvraag::*> Vakken;
        bool Bibob;
    } cases[] = {
        {"new establishment, drinks", "Café", "nieuwe vestiging", "", {&TfrmAanvraag::chkDH}, true},
        {"new establishment, liquor store", "Slijterij", "nieuwe vestiging", "", {&TfrmAanvraag::chkDH}, false},
        {"new establishment, exploitation", "", "nieuwe vestiging", "", {&TfrmAanvraag::chkExploitatie}, true},
        {"renewal, drinks", "Café", "vernieuwing", "", {&TfrmAanvraag::chkDH}, false},
        {"renewal, drinks reason new", "Café", "vernieuwing", "nieuwe vestiging", {&TfrmAanvraag::chkDH}, true},
        {"new establishment, presence only", "Café", "nieuwe vestiging", "", {&TfrmAanvraag::chkAanwezigheid}, false},
        {"coffee shop, takeover", "Café", "overname zonder wijziging", "", {&TfrmAanvraag::chkCoffeeshop}, true},
        {"sex business, takeover with change", "Slijterij", "overname met wijziging, namelijk", "",
         {&TfrmAanvraag::chkSeksInrichting},
         true},
        {"arcade, new", "", "nieuwe vestiging", "", {&TfrmAanvraag::chkSpeelautomatenhal}, true},
        {"coffee shop, renewal", "Café", "vernieuwing", "", {&TfrmAanvraag::chkCoffeeshop}, false},
    };
    for (const Case& c : cases) {
        auto f = Form(-1);
        // SetRedenAanvraagDH supplies the reason of a drinks process. In "renewal, drinks reason
        // new" a "nieuwe vestiging" there asks for BIBOB, although the form's own reason is a
        // renewal.
        f->SetRedenAanvraagDH(c.RedenDH);
        f->cbxSubjectSoort.SetText(c.Soort);
        f->cbxRedenAanvraag.SetText(c.Reden);
        // Each checked box runs the rule again, so chkBibob already shows the outcome when it is
        // read.
        for (auto vak : c.Vakken) ((*f).*vak).SetChecked(true);
        EXPECT_EQ(f->chkBibob.Checked(), c.Bibob) << c.Naam;
        // The front office cannot keep a box the rule does not ask for.
        f->chkBibob.SetChecked(true);
        EXPECT_EQ(f->chkBibob.Checked(), c.Bibob) << c.Naam;
    }
    // A desktop user with the BIBOB right keeps it checked; one without has it taken away.
    FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iadr', 1)");
    // The 'iadr' right added above stays for both passes; only 'bt21' is added in the first pass
    // and removed in the second.
    for (const bool recht : {true, false}) {
        if (recht) FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'bt21', 1)");
        else FDb.Exec("DELETE FROM GEBRUIKERRECHTEN WHERE ONDERDEELNR = 'bt21' AND GEBRUIKERNR = 1");
        // A desktop form, which the rule treats differently from the front office.
        auto f = Form(-1, false);
        f->chkBibob.SetChecked(true);
        // Checking the drinks box runs the rule after the manual BIBOB check; only the user with
        // 'bt21' keeps that check.
        f->chkDH.SetChecked(true);
        EXPECT_EQ(f->chkBibob.Checked(), recht);
    }
}

TEST_F(AanvraagFormTest, AReasonWithFreeTextIsLoadedAndOtherReasonsEmptyIt) {
    // The doubled quote is the SQL escape, so the stored reason holds one apostrophe. The form
    // splits it into the list reason and the rest as free text.
    FDb.Exec("UPDATE PROCES SET REDENAANVRAAG = 'overname met wijziging, namelijk nieuwe eigenaar d''Ancona' "
             "WHERE PROCESID = 30");
    for (const bool moduleInfo : {false, true}) {
        if (moduleInfo) {
            // The second pass gives subject 10 information under a chapter named "Module terras";
            // only then does the reason list offer "wijziging modules".
            FDb.Exec("INSERT INTO INFOCHAPTER (INFOCHAPTERID, GEBIEDNR, CHAPTER) VALUES (1000, 1, 'Module terras')");
            FDb.Exec("INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME) VALUES (1000, 1000, 'Oppervlakte')");
            FDb.Exec("INSERT INTO SUBJECTINFO (SUBJECTNR, INFONR) VALUES (10, 1000)");
        }
        auto f = Form(10);
        EXPECT_EQ(f->cbxRedenAanvraag.IndexOf("wijziging modules") >= 0, moduleInfo);
        EXPECT_EQ(f->cbxRedenAanvraag.Text(), "overname met wijziging, namelijk");
        EXPECT_EQ(f->txtReden.Text(), "nieuwe eigenaar d'Ancona");
        EXPECT_TRUE(f->txtReden.Enabled);
        EXPECT_TRUE(f->lblReden.Enabled);
        // Choosing a reason without free text empties the free text and disables it again.
        f->cbxRedenAanvraag.SetText("vernieuwing");
        EXPECT_EQ(f->txtReden.Text(), "");
        EXPECT_FALSE(f->txtReden.Enabled);
    }
    // A reason in the list is chosen as it is; the first item stays chosen for an unknown one.
    FDb.Exec("UPDATE PROCES SET REDENAANVRAAG = 'kortlopende vergunning' WHERE PROCESID = 30");
    EXPECT_EQ(Form(10)->cbxRedenAanvraag.Text(), "kortlopende vergunning");
    FDb.Exec("UPDATE PROCES SET REDENAANVRAAG = 'iets anders' WHERE PROCESID = 30");
    // An unknown stored reason matches no item, so index 0 stays chosen.
    EXPECT_EQ(Form(10)->cbxRedenAanvraag.ItemIndex(), 0);
}

TEST_F(AanvraagFormTest, ThePersonAndAddressChosenInTheirLookupsFillTheForm) {
    auto f = Form(-1);
    f->cbxAanvraagAchternaam.SetText("Iemand");
    // PersoonGekozen copies person 20's name and gender over the surname typed before and records
    // the id of the person it copied from.
    f->PersoonGekozen(20);
    EXPECT_EQ(f->GekopieerdVanPersoonID(), 20);
    EXPECT_EQ(f->cbxAanvraagAchternaam.Text(), "Dijk");
    EXPECT_EQ(f->cbxAanvraagTussenvoegsel.Text(), "van");
    EXPECT_EQ(f->cbxAanvraagVoornaam.Text(), "Anna");
    // The chosen surname also becomes index 0 of the surname list.
    EXPECT_EQ(f->cbxAanvraagAchternaam.IndexOf("Dijk"), 0);
    EXPECT_EQ(f->cbxGeslacht.ItemIndex(), TfrmAanvraag::cVrouw);
    f->PersoonGekozen(9999);  // no such person: nothing changes
    EXPECT_EQ(f->GekopieerdVanPersoonID(), 20);
    f->cbxAanvraagAchternaam.SetText("Anders");  // typing a surname forgets the chosen person
    EXPECT_EQ(f->GekopieerdVanPersoonID(), -1);

    // The street lookup as the desktop shows it: the user picks Lange Vosstraat 3.
    SetStratenTabelView([](TfrmStratenTabel& t) {
        // The view callback plays the user: it walks the data set, confirms the row whose ADRS_ID
        // is 82 and returns the dialog's result. RecNo counts from 1, so the row passed is one
        // lower.
        for (t.MyDataSet()->First(); !t.MyDataSet()->Eof(); t.MyDataSet()->Next())
            if (t.MyDataSet()->FieldByName("ADRS_ID").AsInteger() == 82) t.cmdOKClick(t.MyDataSet()->RecNo() - 1);
        return t.ModalResult;
    });
    f->txtStraatNaam.SetText("lange vos");
    f->cmdStratenTabelClick();
    // The view is cleared right after the click. cmdStratenTabelPostClick below then finds none
    // and cancels, leaving the postal fields that PostAdresGekozen filled.
    SetStratenTabelView(nullptr);
    EXPECT_EQ(f->txtStraatNaam.Text(), "Lange Vosstraat");
    EXPECT_EQ(f->txtStraatNummer.Text(), "3");
    EXPECT_EQ(f->txtStraatLetter.Text(), "B2");
    EXPECT_EQ(f->txtBedrijfPostcodeCijfer.Text(), "1011");
    EXPECT_EQ(f->txtBedrijfPostcodeLetter.Text(), "AA");
    EXPECT_EQ(f->txtPlaats.Text(), "Vosking");
    EXPECT_EQ(f->cbxStadsdeel.Text(), "Centrum");
    EXPECT_EQ(f->Wijk(), "Centrum");
    EXPECT_EQ(f->lblStraatNaam.Color, clWindowText);
    // A table made in code and searched for Korte Vosstraat 2 hands its found address straight to
    // PostAdresGekozen, without a dialog.
    TfrmStratenTabel tabel;
    tabel.FindStadsdeelByAdres("Korte Vosstraat", 2);
    f->PostAdresGekozen(tabel);
    f->cmdStratenTabelPostClick();  // no view: cancelled, nothing changes
    EXPECT_EQ(f->txtPostStraatnaam.Text(), "Korte Vosstraat");
    EXPECT_EQ(f->txtPostPostcodeLetter.Text(), "BB");
    EXPECT_EQ(f->cbxStadsdeel.Text(), "Centrum");  // the postal address leaves the district alone
    // Page 2 is the post-office box page; the menu item makes the active page the preferred
    // address and moves the star there.
    f->pgcAdres.ActivePageIndex = 2;
    f->mnuPrefAdresClick();
    EXPECT_EQ(f->PrefAdres(), 2);
    EXPECT_EQ(f->tabPostbus.Caption, "Postbus *");
    EXPECT_EQ(f->tabBedrijfsAdres.Caption, "Bedrijfsadres");
}

}  // namespace
