// Processing the application form: the subject found or made, earlier
// details removed, the applicant, the police team, the processes and cases
// with their reasons, deadlines and assertions, and no commit in front-office
// use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "AanvraagTest.h"
#include "Data/RecordingNotifier.h"
#include "FakeHttpPeer.h"
#include "LogCapture.h"
#include "qvdblib.h"
#include "uDataNotifier.h"

using namespace aanvraagtest;

namespace {

class AanvraagVerwerkingTest : public AanvraagTest {
protected:
    // Subject 10 (company 10 at Van 't Hoffstraat 12 a) as the front office prepares it.
    std::unique_ptr<TfrmAanvraag> BestaandBedrijf(const std::string& Zaaksleutel = "ZK-2024-1000") {
        // Unlike NieuwBedrijf, no field is filled here: the form loads everything of subject 10
        // and only the case key, date and keep-info are set.
        auto f = Form(10);
        f->SetVoskZaaksleutel(Zaaksleutel);
        // A fixed appointment date gives the case dates and the deadlines a known start.
        f->dtpAfspraak.SetValue(EncodeDateTime(2024, 5, 14, 9, 30, 0, 0));
        // Keep-info is on by default; unchecked, processing removes the company's earlier details
        // unless another rule keeps them.
        f->chkKeepInfo.SetChecked(false);
        return f;
    }
    // Reads the first column of the first row as a date and formats it to the minute, so seconds
    // in the stored value are ignored.
    std::string Datum(const std::string& sql) {
        auto q = FDb.Db().OpenQuery(sql);
        return FormatDateTime("yyyy-mm-dd hh:nn", q->Fields(0).AsDateTime());
    }
    // Reads one field of the process of the given product type; the test expects a single such
    // process per subject.
    std::string ProcesVeld(int Subject, int Type, const std::string& Veld) {
        return Text(Format("select %s from proces where subjectnr = %d and produkttypenr = %d", Veld, Subject, Type));
    }
};

TEST_F(AanvraagVerwerkingTest, AnUnknownAddressMakesANewCompany) {
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1000, 'Slijterij')");
    // CommitRetaining commits the new kind, so the Rollback at the end of each pass does not take
    // it away.
    FDb.Db().CommitRetaining();
    for (const char* soort : {"Café", "Slijterij"}) {
        // Each pass gets its own case key.
        auto f = NieuwBedrijf(std::string("ZK-") + soort);
        // Subject 10 is set first to show that the address decides: the typed address matches no
        // subject, so a new one is made and subject 10 stays as it was.
        f->SetSubjectId(10);  // whatever the caller had: the address decides
        f->cbxSubjectSoort.SetText(soort);
        f->txtTelefoon.SetText("020-7654321");
        f->txtKadaster.SetText("VSK01 A 7");
        f->SetBriefhoofd("de heer Vos");
        f->chkDH.SetChecked(true);
        // VerwerkAanvraag returns the company id and leaves the new subject's id on the form. The
        // checks count ids from 100 up as rows made here.
        const int bedrijf = f->VerwerkAanvraag();
        const int subject = f->SubjectId();
        EXPECT_GE(bedrijf, 100);
        EXPECT_GE(subject, 100);
        const std::string waar = Format(" from bedrijf where bedrijfid = %d", bedrijf);
        EXPECT_EQ(Int("select subjectnr" + waar), subject);
        EXPECT_EQ(Int("select rechtsvormnr" + waar), 1);
        // The business form number follows the kind: 2 for "Slijterij", 1 for "Café".
        EXPECT_EQ(Int("select ondernemingsvormnr" + waar), std::string(soort) == "Slijterij" ? 2 : 1) << soort;
        EXPECT_EQ(Int("select ondernemingstypenr" + waar), 4);
        EXPECT_EQ(Text("select naam" + waar), "Bar Vos");
        EXPECT_EQ(Text("select straatnaam" + waar), "Lange Vosstraat");
        EXPECT_EQ(Int("select straatnummer" + waar), 3);
        EXPECT_EQ(Text("select straatletter" + waar), "B");
        // The two postcode fields are stored as one string: "1011" and "AA" give "1011AA".
        EXPECT_EQ(Text("select postcode" + waar), "1011AA");
        EXPECT_EQ(Text("select kadaster" + waar), "VSK01 A 7");
        EXPECT_EQ(Int("select pref_adres" + waar), 0);
        EXPECT_EQ(Text("select aanvraagnaam" + waar), "de heer Vos");
        const std::string s = Format(" from subject where subjectid = %d", subject);
        EXPECT_EQ(Text("select naam" + s), "Bar Vos");
        // The subject's street is the name, number and letter joined by spaces.
        EXPECT_EQ(Text("select straat" + s), "Lange Vosstraat 3 B");
        // District Centrum, item 1 of the list, is stored as number 1.
        EXPECT_EQ(Int("select stadsdeelnr" + s), 1);
        EXPECT_EQ(Text("select subjectsoort" + s), soort);
        EXPECT_EQ(Text("select eigenaar" + s), "Front Office");
        EXPECT_EQ(Int("select gebiednr" + s), 1);
        // The values before the application, for the history to restore.
        EXPECT_EQ(Text("select org_naam" + s), "Bar Vos");
        EXPECT_EQ(Text("select org_telefoon" + s), "020-7654321");
        EXPECT_EQ(Text("select org_contactpersoon" + s), "de heer Vos");
        EXPECT_EQ(Text("select org_subjectsoort" + s), soort);
        // The police team of district Centrum.
        EXPECT_EQ(Int(Format("select instantienr from bedrijf_inst where typeinst = 1 and bedrijfnr = %d", bedrijf)), 80);
        // Processing does not commit, so this rollback removes the pass's rows while keeping the
        // committed kind.
        MainDatabase->Rollback();
    }
    // The subject that was set stays as it was.
    EXPECT_EQ(Text("select naam from subject where subjectid = 10"), "Café De Hoek");
}

TEST_F(AanvraagVerwerkingTest, AnEventMakesANewSubjectWithACompanyRow) {
    auto f = Form(-1);
    f->SetVoskZaaksleutel("ZK-EV-1");
    f->rgSubject.SetItemIndex(TfrmAanvraag::cEvenement);
    f->txtHandelsNaam.SetText("Zomerfeest");
    // For a company this address would find subject 10. For an event it is not looked up, and a
    // new subject is made.
    f->txtStraatNaam.SetText("Van 't Hoffstraat");  // the company's address does not matter for an event
    f->txtStraatNummer.SetText("12");
    f->txtStraatLetter.SetText("a");
    f->txtPostbus.SetText("123");
    f->chkEvenementen.SetChecked(true);
    const int id = f->VerwerkAanvraag();
    EXPECT_NE(f->SubjectId(), 10);
    EXPECT_EQ(Int(Format("select subjectnr from bedrijf where bedrijfid = %d", id)), f->SubjectId());
    EXPECT_EQ(Text(Format("select postbusnummer from bedrijf where bedrijfid = %d", id)), "123");
    // An event stores the postal address as preferred, value 1, as the form set when the kind
    // changed.
    EXPECT_EQ(Int(Format("select pref_adres from bedrijf where bedrijfid = %d", id)), 1);
    EXPECT_EQ(Text(Format("select melding from subject where subjectid = %d", f->SubjectId())),
              "Zaak aangemeld door Front Office");
    // An event writes no reason and starts no process of particulars.
    EXPECT_EQ(ProcesVeld(f->SubjectId(), 22, "redenaanvraag"), "");
    // The check counts type-28 processes of the new subject; for an event it must find none.
    EXPECT_EQ(Count(Format("select count(*) from proces where subjectnr = %d and produkttypenr = 28", f->SubjectId())),
              0);
}

TEST_F(AanvraagVerwerkingTest, KeepInfoUncheckedRemovesTheCompanyDetailsUnlessPresenceOnlyOrInApplication) {
    // vulDetails gives company 10 one row in each detail table, and a BESCHDN row with ISOK 1 for
    // process 30.
    const auto vulDetails = [&] {
        FDb.Exec("DELETE FROM LOKALITEIT WHERE BEDRIJFNR = 10");
        FDb.Exec("INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO SCHENKTIJDEN (SCHENKTIJDENID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO TERRAS (TERRASID, BEDRIJFNR) VALUES (1000, 10)");
        FDb.Exec("INSERT INTO TERRASOPTIJDEN (TERRASOPTIJDENID, TERRASNR) VALUES (1000, 1000)");
        // BESCHDN is emptied first, so the query on isok below finds exactly one row.
        FDb.Exec("DELETE FROM BESCHDN");
        FDb.Exec("INSERT INTO BESCHDN (PROCESNR, SUBJECTNR, INSTBESCHDNNR, ISOK) VALUES (30, 10, 1, 1)");
    };
    // Gaming machines, enforcement entries and serving hours come in no
    // front-office message: only the desktop removes them.
    const struct {
        const char* Tabel;
        // FrontOffice says whether the front office removes that table; the desktop removes every
        // table in the list.
        bool FrontOffice;
    } tabellen[] = {{"LOKALITEIT where bedrijfnr = 10", true},      {"SPEELAUTO where bedrijfnr = 10", false},
                    {"HANDHAVING where bedrijfnr = 10", false},     {"BEDRIJFOPTIJDEN where bedrijfnr = 10", true},
                    {"SCHENKTIJDEN where bedrijfnr = 10", false},   {"TERRAS where bedrijfnr = 10", true},
                    {"TERRASOPTIJDEN where terrasnr = 1000", true}};
    struct Case {
        const char* Naam;
        bool KeepInfo, AlleenAanwezigheid, InAanvraag, Weg, Desktop;
    } cases[] = {
        {"keep-info unchecked", false, false, false, true, false},
        {"keep-info checked", true, false, false, false, false},
        {"presence only", false, true, false, false, false},
        {"in application", false, false, true, false, false},
        // Last: the desktop commits its processes.
        {"desktop, keep-info unchecked", false, false, false, true, true},
    };
    for (const Case& c : cases) {
        // The tables are emptied before each pass, so that every count below starts from the one
        // row vulDetails adds.
        FDb.Exec("DELETE FROM TERRASOPTIJDEN");
        FDb.Exec("DELETE FROM SPEELAUTO");
        FDb.Exec("DELETE FROM HANDHAVING");
        FDb.Exec("DELETE FROM BEDRIJFOPTIJDEN");
        FDb.Exec("DELETE FROM SCHENKTIJDEN");
        FDb.Exec("DELETE FROM TERRAS");
        vulDetails();
        // DELETED = 1 on the subject lets the test see processing set it back to 0.
        FDb.Exec(Format("UPDATE SUBJECT SET ISINAANVRAAG = %d, DELETED = 1 WHERE SUBJECTID = 10", c.InAanvraag ? 1 : 0));
        // The desktop user may start a presence permit.
        if (c.Desktop)
            FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iaau', 1)");
        auto f = c.Desktop ? Form(10, false) : BestaandBedrijf();
        f->chkKeepInfo.SetChecked(c.KeepInfo);
        // SetAlleenAanwezigheid marks a presence-only application, which keeps the details even
        // with keep-info unchecked.
        f->SetAlleenAanwezigheid(c.AlleenAanwezigheid);
        f->chkAanwezigheid.SetChecked(true);
        // The existing subject is used, so VerwerkAanvraag returns company 10.
        EXPECT_EQ(f->VerwerkAanvraag(), 10) << c.Naam;
        EXPECT_EQ(f->SubjectId(), 10);
        for (const auto& [t, frontOffice] : tabellen)
            EXPECT_EQ(Count(std::string("select count(*) from ") + t), c.Weg && (c.Desktop || frontOffice) ? 0 : 1)
                << c.Naam << ": " << t;
        // Processing an application for a subject marked deleted always clears the mark.
        EXPECT_EQ(Int("select deleted from subject where subjectid = 10"), 0);
        // The documents handed in are to be checked again, outside an application.
        EXPECT_EQ(Text("select isok from beschdn where subjectnr = 10"), c.InAanvraag ? "1" : "") << c.Naam;
        MainDatabase->Rollback();
    }
}

TEST_F(AanvraagVerwerkingTest, HouseNumbersThatAreNoNumber) {
    // Each case gives the typed street and postal numbers and the text stored for them. A street
    // number "0" or "abc" stores empty text, an empty or non-numeric postal number stores "-1",
    // and a postal "0" stays "0".
    struct Case {
        const char *Nummer, *PostNummer;
        const char *Straatnummer, *PostStraatnummer;
    } cases[] = {
        {"0", "", "", "-1"},
        {"abc", "abc", "", "-1"},
        {"7", "0", "7", "0"},
        {"", "12", "", "12"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // n is raised inside the key, so the street name gets "Proefweg 1" up to "Proefweg 4";
        // each address is new and each case makes its own subject.
        auto f = NieuwBedrijf(Format("ZK-N%d", n++));
        f->txtStraatNaam.SetText(Format("Proefweg %d", n));
        f->txtStraatNummer.SetText(c.Nummer);
        f->txtPostStraatnaam.SetText("Postweg");
        f->txtPostStraatNummer.SetText(c.PostNummer);
        // An event needs no street number, so the empty and non-numeric numbers still pass the OK
        // rule.
        f->rgSubject.SetItemIndex(TfrmAanvraag::cEvenement);  // a street number is not required then
        f->txtPostbus.SetText("1");
        // Other permits is visible for an event, so it serves as the one process box that OK
        // needs.
        f->chkOverigeVergunningen.SetChecked(true);
        const int id = f->VerwerkAanvraag();
        EXPECT_EQ(Text(Format("select straatnummer from bedrijf where bedrijfid = %d", id)), c.Straatnummer)
            << c.Nummer;
        EXPECT_EQ(Text(Format("select post_straatnummer from bedrijf where bedrijfid = %d", id)), c.PostStraatnummer)
            << c.PostNummer;
    }
}

TEST_F(AanvraagVerwerkingTest, TheApplicantIsALinkedPersonElseThePersonSearchedElseANewPerson) {
    struct Case {
        const char* Naam;
        const char *Voornaam, *Achternaam;
        int Gezocht;
        int Verwacht;  // -1: a new person
    } cases[] = {
        {"linked person by name", "Anna", "Dijk", -1, 20},
        {"searched person", nullptr, nullptr, 21, 21},
        {"searched, then another first name", "Bob", nullptr, 21, 21},
        {"new person", "Carla", "Claes", -1, -1},
    };
    for (const Case& c : cases) {
        auto f = BestaandBedrijf();
        // Keep-info checked keeps the persons linked to subject 10, so the typed name Anna Dijk
        // can match person 20.
        f->chkKeepInfo.SetChecked(true);
        // A chosen person wins: in the third case the first name typed afterwards still leaves
        // person 21 as the applicant.
        if (c.Gezocht >= 0) f->PersoonGekozen(c.Gezocht);
        if (c.Achternaam) f->cbxAanvraagAchternaam.SetText(c.Achternaam);
        if (c.Voornaam) f->cbxAanvraagVoornaam.SetText(c.Voornaam);
        f->cbxGeslacht.SetItemIndex(TfrmAanvraag::cMan);
        // The number has 18 characters; only the first 14 are stored.
        f->txtTelefoon.SetText("06-123456789012345");
        f->txtEmail.SetText("aanvrager@vosking.example");
        f->chkAanwezigheid.SetChecked(true);
        f->chkArtikel35.SetChecked(true);
        const int personenVoor = Count("select count(*) from persoon");
        f->VerwerkAanvraag();
        const int persoon = c.Verwacht >= 0 ? c.Verwacht : Int("select max(persoonid) from persoon");
        // Only the new-person case adds one row to PERSOON; the others update an existing person.
        EXPECT_EQ(Count("select count(*) from persoon"), personenVoor + (c.Verwacht >= 0 ? 0 : 1)) << c.Naam;
        const std::string p = Format(" from persoon where persoonid = %d", persoon);
        EXPECT_EQ(Text("select geslacht" + p), "M") << c.Naam;
        EXPECT_EQ(Text("select telefoonnummer" + p), "06-12345678901") << c.Naam;  // cut to 14
        EXPECT_EQ(Text("select emailadres" + p), "aanvrager@vosking.example");
        if (c.Verwacht < 0) {
            EXPECT_EQ(Text("select voornaam" + p), c.Voornaam);
            EXPECT_EQ(Text("select achternaam" + p), c.Achternaam);
            // A new applicant is linked to no legal person, which is stored as -1.
            EXPECT_EQ(Int("select rechtspersoonnr" + p), -1);
        }
        // Roles 4 (none before for the permit), 0 and 1 for the presence permit; none for article 35.
        const std::string r = Format(" from rolpersoon where persoonnr = %d and subjectnr = 10", persoon);
        EXPECT_EQ(Count("select count(*)" + r + " and produkttypenr = 5 and rolnr = 4"), 1) << c.Naam;
        EXPECT_EQ(Count("select count(*)" + r + " and produkttypenr = 5 and rolnr = 0"), 1) << c.Naam;
        EXPECT_EQ(Count("select count(*)" + r + " and produkttypenr = 5 and rolnr = 1"), 1) << c.Naam;
        EXPECT_EQ(Count("select count(*)" + r + " and produkttypenr = 9"), 0) << c.Naam;
        // Each pass rolls back, so the roles and the new person of one case do not count in the
        // next.
        MainDatabase->Rollback();
    }
}

TEST_F(AanvraagVerwerkingTest, AProcessOfParticularsOnlyWithoutEventArticle35OrOtherPermits) {
    struct Case {
        const char* Naam;
        // A member pointer to the one box the case checks on a fresh form.
        TProcesCheckBox TfrmAanvraag::*Vak;
        int Kind;
        int Processen28;
    } cases[] = {
        {"drinks", &TfrmAanvraag::chkDH, TfrmAanvraag::cBedrijf, 1},
        {"presence", &TfrmAanvraag::chkAanwezigheid, TfrmAanvraag::cBedrijf, 1},
        {"event", &TfrmAanvraag::chkEvenementen, TfrmAanvraag::cPersoon, 0},
        {"article 35", &TfrmAanvraag::chkArtikel35, TfrmAanvraag::cBedrijf, 0},
        {"other permits", &TfrmAanvraag::chkOverigeVergunningen, TfrmAanvraag::cBedrijf, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // n is raised in the street name, so each case gets a new address and a new subject.
        auto f = NieuwBedrijf(Format("ZK-P%d", n));
        f->txtStraatNaam.SetText(Format("Proefweg %d", ++n));
        f->rgSubject.SetItemIndex(c.Kind);
        ((*f).*c.Vak).SetChecked(true);
        f->VerwerkAanvraag();
        // Only the drinks and presence cases start a type-28 process; event, article 35 and other
        // permits start none.
        EXPECT_EQ(Count(Format("select count(*) from proces where subjectnr = %d and produkttypenr = 28",
                               f->SubjectId())),
                  c.Processen28)
            << c.Naam;
    }
    // A subject that has one gets no second.
    auto f = BestaandBedrijf();
    // The type-28 process is inserted after the form is loaded but before processing, so
    // processing must find it in the database.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 10, 28, 0)");
    f->chkAanwezigheid.SetChecked(true);
    f->VerwerkAanvraag();
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 10 and produkttypenr = 28"), 1);
}

TEST_F(AanvraagVerwerkingTest, ARunningProcessKeepsItsCaseElseANewFrontOfficeCase) {
    // Subject 10's horeca process 30 runs, with case 40 (key ZK-2024-0040).
    auto f = BestaandBedrijf("ZK-2024-0040");
    // Case 40's own key was passed to BestaandBedrijf, so the check that the running case belongs
    // to this application passes.
    f->SetBriefaanhef("mevrouw Van Dijk");
    const int zaken = Count("select count(*) from zaak");
    // Type 1 finds running process 30, so no case is made. The process moves to the given edge,
    // takes the salutation as contact name and application name, and records signal
    // "aanvraag_via_fo".
    f->InsertProces(1, "iadr1_1a-1b", false, "aanvraag_via_fo", false);
    EXPECT_EQ(Count("select count(*) from zaak"), zaken);
    EXPECT_EQ(Int("select procesnr from zaak where zaakid = 40"), 30);
    EXPECT_EQ(Datum("select aanvraagdd from zaak where zaakid = 40"), "2024-05-14 09:30");
    EXPECT_EQ(Int("select zaaknr from proces where procesid = 30"), 40);
    EXPECT_EQ(Text("select contactpersoon from proces where procesid = 30"), "mevrouw Van Dijk");
    EXPECT_EQ(Text("select aanvraagnaam from proces where procesid = 30"), "mevrouw Van Dijk");
    EXPECT_EQ(Text("select code from signal where procesnr = 30"), "aanvraag_via_fo");
    // The edge is looked up by its code, so the check does not depend on the edge's id.
    EXPECT_EQ(Int("select edgenr from state where procesnr = 30"), Int("select edgeid from edge where code = 'iadr1_1a-1b'"));
    EXPECT_EQ(Int("select gebruikernr from proces where procesid = 30"), 1);

    // No running process of the kind: a new process and a new case of the front office.
    f->SetVoskZaaksleutel("ZK-2024-0041");
    // With no running type-5 process, a process and a case are made; the empty signal code writes
    // no signal row, as checked below.
    f->InsertProces(5, "iaau1_1a-1b", false, "", false);
    const int proces = Int("select procesid from proces where subjectnr = 10 and produkttypenr = 5");
    const int zaak = Int(Format("select zaaknr from proces where procesid = %d", proces));
    const std::string z = Format(" from zaak where zaakid = %d", zaak);
    EXPECT_EQ(Int("select procesnr" + z), proces);
    EXPECT_EQ(Int("select subjectnr" + z), 10);
    EXPECT_EQ(Int("select produkttypenr" + z), 5);
    // Initiator 2 marks a case of the front office; the desktop case below gets 1.
    EXPECT_EQ(Int("select zaakinitiatornr" + z), 2);
    EXPECT_EQ(Int("select gebruikernr" + z), 1);
    EXPECT_EQ(Text("select externezaaksleutel" + z), "ZK-2024-0041");
    EXPECT_EQ(Count(Format("select count(*) from signal where procesnr = %d", proces)), 0);
    // The snapshot of the application was taken.
    EXPECT_EQ(Count("select count(*) from ges_bedrijf where bedrijfnr = 10 and huidig = 1"), 1);

    // On the desktop the case is the desktop's.
    auto d = Form(-1, false);
    // The subject is set after Form(-1), so the desktop form has no loaded subject, only the id to
    // use.
    d->SetSubjectId(10);
    d->InsertProces(32, "iacv1_0-1a", false, "", false);
    EXPECT_EQ(Int(Format("select zaakinitiatornr from zaak where procesnr = %d",
                         Int("select procesid from proces where subjectnr = 10 and produkttypenr = 32"))),
              1);
}

TEST_F(AanvraagVerwerkingTest, TheReasonForManagersEventsAndFreeTextStoredOnce) {
    struct Case {
        const char* Naam;
        int Kind;
        const char *Reden, *VrijeTekst;
        bool Beheerders;
        const char* Verwacht;
    } cases[] = {
        {"reason", TfrmAanvraag::cBedrijf, "nieuwe vestiging", "", false, "nieuwe vestiging"},
        {"free text", TfrmAanvraag::cBedrijf, "overname met wijziging, namelijk", "d'n Hoek ''t", false,
         "overname met wijziging, namelijk d'n Hoek ''t"},
        {"managers", TfrmAanvraag::cBedrijf, "nieuwe vestiging", "", true, "wijziging beheerdersbijlage"},
        {"event", TfrmAanvraag::cEvenement, "nieuwe vestiging", "", false, ""},
    };
    for (const Case& c : cases) {
        auto f = BestaandBedrijf();
        f->SetBriefaanhef("de heer O'Neill");
        f->cbxRedenAanvraag.SetText(c.Reden);
        // The free text is stored exactly as typed, doubled quote included, so it is escaped when
        // written and never read as SQL.
        f->txtReden.SetText(c.VrijeTekst);
        f->rgSubject.SetItemIndex(c.Kind);
        // The last argument marks a change of the managers' annex; the stored reason is then
        // "wijziging beheerdersbijlage", whatever the form's reason says.
        f->InsertProces(5, "iaau1_1a-1b", false, "au", c.Beheerders);
        // An event stores no reason at all, even though the reason list still holds one.
        EXPECT_EQ(ProcesVeld(10, 5, "redenaanvraag"), c.Verwacht) << c.Naam;
        EXPECT_EQ(ProcesVeld(10, 5, "contactpersoon"), "de heer O'Neill") << c.Naam;
        MainDatabase->Rollback();
    }
    // The reason is cut to 255 characters.
    auto f = BestaandBedrijf();
    f->cbxRedenAanvraag.SetText("overname met wijziging, namelijk");
    // The reason plus 300 characters of free text goes past 255; utf8::Length counts characters,
    // not bytes.
    f->txtReden.SetText(std::string(300, 'x'));
    f->InsertProces(5, "iaau1_1a-1b", false, "", false);
    EXPECT_EQ(utf8::Length(ProcesVeld(10, 5, "redenaanvraag")), 255u);
}

TEST_F(AanvraagVerwerkingTest, TheEndDeadlineIsExactly1344HoursAfterTheApplicationAcrossDaylightSaving) {
    // TZ is saved so it can be restored at the end, whether or not it was set before.
    const char* oud = std::getenv("TZ");
    const std::string bewaard = oud ? oud : "";
    // A POSIX rule for central European time: UTC plus one, with summer time from the last Sunday
    // of March to the last Sunday of October at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library read the new TZ.
    tzset();
    struct Case {
        TDateTime Aanvraag, Eind;
    } cases[] = {
        // Summer time begins on 31 March 2024: 1344 hours later is an hour later on the clock.
        {EncodeDateTime(2024, 3, 1, 10, 0, 0, 0), EncodeDateTime(2024, 4, 26, 11, 0, 0, 0)},
        // Winter time begins on 27 October 2024: an hour earlier on the clock.
        {EncodeDateTime(2024, 10, 1, 10, 0, 0, 0), EncodeDateTime(2024, 11, 26, 9, 0, 0, 0)},
        {EncodeDateTime(2024, 5, 14, 9, 30, 0, 0), EncodeDateTime(2024, 7, 9, 9, 30, 0, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto f = BestaandBedrijf();
        f->dtpAfspraak.SetValue(c.Aanvraag);
        // A different product type per case keeps the three processes on subject 10 apart. n++ ==
        // 0 gives 5 in the first pass; in the second n becomes 2, giving 32; in the third n is 3,
        // giving 17.
        const int type = n++ == 0 ? 5 : n == 2 ? 32 : 17;
        f->InsertProces(type, "", false, "", false);
        auto q = FDb.Db().OpenQueryFmt(
            "select aanvraagdatum, starttermijn, eindtermijn from proces where subjectnr = 10 and produkttypenr = %d",
            {type});
        // Both the application date and the start of the deadline equal the appointment.
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", q->Fields(0).AsDateTime()),
                  FormatDateTime("yyyy-mm-dd hh:nn", c.Aanvraag));
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", q->Fields(1).AsDateTime()),
                  FormatDateTime("yyyy-mm-dd hh:nn", c.Aanvraag));
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", q->Fields(2).AsDateTime()),
                  FormatDateTime("yyyy-mm-dd hh:nn", c.Eind));
        // 1344 hours is eight weeks of 56 days. From 1 March 10:00 across the March change, that
        // ends on 26 April at 11:00 on the clock.
        EXPECT_DOUBLE_EQ(DateTimeToUnix(q->Fields(2).AsDateTime()) - DateTimeToUnix(q->Fields(0).AsDateTime()),
                         1344 * 3600.0);
    }
    // TZ is restored, or removed if it was unset before.
    if (oud)
        setenv("TZ", bewaard.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(AanvraagVerwerkingTest, TheThreeAssertionsOfInsertProces) {
    // An empty case key makes the first assertion fire before any process is written, as the count
    // below shows.
    auto f = BestaandBedrijf("");
    EXPECT_EQ(RaisedMessage([&] { f->InsertProces(5, "iaau1_1a-1b", false, "", false); }),
              "Geen VoskZaaksleutel in InsertProces. (uAanvraag, line 507)");
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 10 and produkttypenr = 5"), 0);

    // Only the running case is looked up: a process without one has no case.
    f->SetVoskZaaksleutel("ZK-2024-1000");
    // With the lookup-only flag set and no running type-5 process, no case is found and the second
    // assertion fires. The call after it shows that type 1 finds case 40, whose key differs from
    // this form's.
    EXPECT_EQ(RaisedMessage([&] { f->InsertProces(5, "iaau1_1a-1b", true, "", false); }),
              "Geen zaakid na InsertProces. (uAanvraag, line 563)");

    // The running case 40 belongs to another application.
    EXPECT_EQ(RaisedMessage([&] { f->InsertProces(1, "iadr1_1a-1b", false, "", false); }),
              "VoskZaaksleutel huidige zaak (ZK-2024-0040) komt niet overeen met FVoskZaaksleutel (ZK-2024-1000) "
              "(uAanvraag, line 567)");
    // Looking the running case up only is not checked against the key.
    f->InsertProces(1, "iadr1_1a-1b", true, "", false);
}

TEST_F(AanvraagVerwerkingTest, ARefusedFormWritesNothingAndNothingIsCommitted) {
    const int subjecten = Count("select count(*) from subject");
    auto f = NieuwBedrijf();
    // No process box is checked, so OK is off and VerwerkAanvraag refuses before writing anything.
    EXPECT_EQ(RaisedMessage([&] { f->VerwerkAanvraag(); }), "Aanvraag incorrect: cmdOK staat uit.");
    EXPECT_EQ(Count("select count(*) from subject"), subjecten);

    f->chkDH.SetChecked(true);
    f->chkExploitatie.SetChecked(true);
    f->SetBriefhoofd("de heer Vos");
    f->VerwerkAanvraag();
    EXPECT_EQ(Count("select count(*) from subject"), subjecten + 1);
    EXPECT_GE(Count(Format("select count(*) from proces where subjectnr = %d", f->SubjectId())), 3);  // 1, 3, 17, 28
    // Nothing was committed: a rollback takes every row back.
    MainDatabase->Rollback();
    EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    // Rows from id 100 up are the ones this test made; none remain after the rollback.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr >= 100"), 0);
    EXPECT_EQ(Count("select count(*) from zaak where zaakid >= 100"), 0);
    EXPECT_EQ(Count("select count(*) from ges_bedrijf"), 0);

    // Nor when an existing company loses its earlier details and persons.
    FDb.Exec("INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR) VALUES (1000, 10)");
    // The LOKALITEIT row is committed, so the rollback takes back only the delete done by
    // processing.
    FDb.Db().CommitRetaining();
    auto g = BestaandBedrijf();
    g->chkAanwezigheid.SetChecked(true);
    g->VerwerkAanvraag();
    EXPECT_EQ(Count("select count(*) from lokaliteit where bedrijfnr = 10"), 0);
    MainDatabase->Rollback();
    EXPECT_EQ(Count("select count(*) from lokaliteit where bedrijfnr = 10"), 1);
    // The rollback also brings back person 20's role, which processing removed together with the
    // details.
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 10 and persoonnr = 20 and rolnr = 0"), 1);
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 10 and produkttypenr = 5"), 0);

    // Table names come only from the two subject types.
    EXPECT_THROW(g->UpdateGegevens("BEDRIJF SET NAAM = NULL --", 10, 10, false), EArgumentException);
    // UpdateGegevens accepts only the two subject tables as its name; a name with extra SQL and
    // another table both raise EArgumentException.
    EXPECT_THROW(g->UpdateGegevens("GEBRUIKER", 10, 10, false), EArgumentException);
}

TEST_F(AanvraagVerwerkingTest, ThePoliceTeamOfTheDistrictIsLinkedOrChanged) {
    // The doubled quote stores the region "'s-Gravenzande". Institution 1000 is of type 1, like
    // the police team that the query below looks for.
    FDb.Exec("INSERT INTO INSTANTIE (INSTANTIEID, REGIO, TYPEINST) VALUES (1000, '''s-Gravenzande', 1)");
    struct Case {
        const char* Wijk;
        int Team;  // -1: none linked
    } cases[] = {{"centrum", 80}, {"Noord", 81}, {"'s-Gravenzande", 1000}, {"Onbekend", 1000}};
    for (const Case& c : cases) {
        auto f = BestaandBedrijf();
        f->chkKeepInfo.SetChecked(true);
        f->SetWijk(c.Wijk);
        f->chkAanwezigheid.SetChecked(true);
        f->VerwerkAanvraag();
        EXPECT_EQ(Count("select count(*) from bedrijf_inst where typeinst = 1 and bedrijfnr = 10"), 1) << c.Wijk;
        EXPECT_EQ(Int("select instantienr from bedrijf_inst where typeinst = 1 and bedrijfnr = 10"), c.Team) << c.Wijk;
        // Only the type-5 process is removed between passes, so the next pass can start it again
        // while the police link carries over.
        FDb.Exec("DELETE FROM PROCES WHERE SUBJECTNR = 10 AND PRODUKTTYPENR = 5");
    }
}

TEST_F(AanvraagVerwerkingTest, OnTheDesktopAFailedCaseRegistrationIsReportedAndTheApplicationGoesOn) {
    // The case-number service answers with a fault and status 500.
    TFakeHttpPeer peer;  // the case store answers with a fault
    peer.AddAnswer("/ZaaknummerService",
                   TFakeAnswer::Xml(StringReplace(testsupport::Fixture("zakenmagazijn/fault.xml"), "{faultstring}",
                                                  "Zaaknummerservice niet beschikbaar"),
                                    500));
    // These two settings turn on the case-store link and point it at the peer.
    FDb.SetInstelling("zakenmagazijn_koppeling", "ja");
    FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
    FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iadr1', 1)");
    // The notifier records the messages shown to the user, so the test can check their type and
    // text.
    auto notifier = std::make_shared<RecordingNotifier>();
    SetDataNotifier(notifier);
    LogCapture log;
    auto f = Form(-1, false);
    f->txtHandelsNaam.SetText("Bar Vos");
    f->txtStraatNaam.SetText("Lange Vosstraat");
    f->txtStraatNummer.SetText("5");
    f->cbxAanvraagAchternaam.SetText("Dijk");
    f->cbxAanvraagTussenvoegsel.SetText("van");
    f->cbxAanvraagVoornaam.SetText("Anna");
    f->cbxGeslacht.SetItemIndex(TfrmAanvraag::cVrouw);
    f->chkDH.SetChecked(true);
    const int id = f->VerwerkAanvraag();
    // The notifier is reset so that later tests do not report into this one.
    SetDataNotifier(nullptr);

    // Exactly one error message is shown, and the failed registration does not stop processing:
    // the rows below were still written.
    ASSERT_EQ(notifier->Texts.size(), 1u);
    EXPECT_EQ(notifier->Types[0], mtError);
    EXPECT_TRUE(notifier->Texts[0].starts_with("Registratie zaak niet gelukt. Oorspronkelijke foutmelding: "))
        << notifier->Texts[0];
    EXPECT_NE(notifier->Texts[0].find("Zaaknummerservice niet beschikbaar"), std::string::npos) << notifier->Texts[0];
    EXPECT_TRUE(log.Has("Error     | Registratie zaak niet gelukt."));
    // The desktop made the letter head and salutation, and a desktop case without an outside key.
    EXPECT_EQ(Text(Format("select contactpersoon from subject where subjectid = %d", f->SubjectId())),
              "mevrouw van Dijk");
    EXPECT_EQ(Text(Format("select aanvraagnaam from bedrijf where bedrijfid = %d", id)), "mevrouw van Dijk");
    const std::string z = Format(" from zaak where subjectnr = %d and produkttypenr = 1", f->SubjectId());
    // Without an outside key the case is a desktop case, with initiator 1 and an empty external
    // key.
    EXPECT_EQ(Int("select zaakinitiatornr" + z), 1);
    EXPECT_EQ(Text("select externezaaksleutel" + z), "");
    EXPECT_EQ(Count(Format("select count(*) from signal where procesnr in (select procesid from proces where "
                           "subjectnr = %d)",
                           f->SubjectId())),
              0);
}

TEST_F(AanvraagVerwerkingTest, OnTheDesktopTheCaseStoreGivesTheCaseKeyAndKnowsOnlyCompaniesWithAKvKNumber) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/ZaaknummerService",
                   TFakeAnswer::Xml(StringReplace(testsupport::Fixture("zakenmagazijn/nieuwzaaknummer.xml"),
                                                  "{zaaknummer}", "KOR.2024.0007")));
    // This answer lets a case be created in the case store, so the second form's request can be
    // read back.
    peer.AddAnswer("/ZakenmagazijnService",
                   TFakeAnswer::Xml(testsupport::Fixture("zakenmagazijn/operatiestatus_ok.xml")));
    FDb.SetInstelling("zakenmagazijn_koppeling", "ja");
    FDb.SetInstelling("zakenmagazijn_server_adres_base", peer.Url(""));
    FDb.Exec("INSERT INTO GEBRUIKERRECHTEN (GEBRUIKERNR, ONDERDEELNR, STATUS) VALUES (1, 'iaau1', 1)");

    // A new company has no KvK number: a case key, but no case in the case store.
    auto f = Form(-1, false);
    // The new company gets no KvK number, so only the case-number service is called.
    f->txtHandelsNaam.SetText("Bar Vos");
    f->txtStraatNaam.SetText("Lange Vosstraat");
    f->txtStraatNummer.SetText("5");
    f->chkAanwezigheid.SetChecked(true);
    f->VerwerkAanvraag();
    // One call for the case number and none to the case store.
    EXPECT_EQ(peer.Count("/ZaaknummerService"), 1);
    EXPECT_EQ(peer.Count("/ZakenmagazijnService"), 0);
    // The number from the service becomes both the form's case key and the case's external key.
    EXPECT_EQ(f->VoskZaaksleutel(), "KOR.2024.0007");
    EXPECT_EQ(Text(Format("select externezaaksleutel from zaak where subjectnr = %d and produkttypenr = 5",
                          f->SubjectId())),
              "KOR.2024.0007");

    // Company 10 has one: its case is created, planned eight weeks on.
    auto g = Form(10, false);
    // Company 10 has a KvK number in the seed, so processing also creates its case in the case
    // store.
    g->chkAanwezigheid.SetChecked(true);
    g->VerwerkAanvraag();
    ASSERT_EQ(peer.Count("/ZakenmagazijnService"), 1);
    const std::string body = peer.LastRequest("/ZakenmagazijnService").Body;
    EXPECT_NE(body.find("KOR.2024.0007"), std::string::npos);
    // The body carries the case key, the text "Handmatige aanvraag" and the company number
    // formatted by GetBIN.
    EXPECT_NE(body.find("Handmatige aanvraag"), std::string::npos);
    EXPECT_NE(body.find(TmodDataParent::GetBIN("12345678", "000012345678")), std::string::npos);
}

}  // namespace
