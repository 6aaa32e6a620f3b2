// A Squit XO case from the fake broker, imported end to end on both
// backends: subject and company from its dossier, process and case with the
// Squit XO key, the state on its edge, and its parties as persons with roles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SquitXOTest.h"
#include "dmData.h"
#include "qvdblib.h"

using testing::HasSubstr;

namespace {

class SquitXOImportTest : public SquitXODbTest {
protected:
    void SetUp() override {
        SquitXODbTest::SetUp();
        if (IsSkipped()) return;
        // Switches the coupling on and sets the current user to number 3 before any test calls
        // into the coupling.
        FDb.SetInstelling("squit_koppeling_aan", "ja");
        modData->SetGebruikernummer(3);
        // A stored party without tussenvoegsel, known by name and birth date.
        FDb.Exec("insert into persoon (persoonid, achternaam, voornaam, geboortedatum) values (1500, 'Jansen', "
                 "'Piet', " + DateTimeToSQL(dtOracle, EncodeDate(1975, 5, 5)) + ")");
        // Commits the seeded person so that the coupling's own queries see person 1500, while the
        // session stays usable for later reads.
        FDb.Db().CommitRetaining();
    }

    // Each shorthand returns the value of the first column of the query's first row, as text or as
    // integer.
    std::string Text(const std::string& SQL) { return FDb.Db().GetText(SQL); }
    int Int(const std::string& SQL) { return FDb.Db().GetInteger(SQL); }
    // Rows of the tables an import writes.
    std::vector<int> Aantallen() {
        // Counts are kept in a fixed order: subject, bedrijf, proces, zaak, state, persoon,
        // rolpersoon. Comparing two such vectors shows whether an import wrote a row to any of
        // these tables.
        std::vector<int> R;
        for (const char* T : {"subject", "bedrijf", "proces", "zaak", "state", "persoon", "rolpersoon"})
            R.push_back(FDb.Count(std::string("select count(*) from ") + T));
        return R;
    }
};

}  // namespace

// Imports case 5001, whose dossier 7001 has no linked company yet. The returned subject id feeds
// two filters: S for the subject row and B for rows keyed by subjectnr.
TEST_P(SquitXOImportTest, UnknownDossierBecomesSubjectWithCaseAndParties) {
    const int Subject = Koppeling().UpdateSquitSubjectFromSquit(5001);
    ASSERT_GT(Subject, 0);
    const std::string S = " where subjectid = " + IntToStr(Subject);
    const std::string B = " where subjectnr = " + IntToStr(Subject);

    // No company at the dossier's address; the unlinked ones were offered
    // and the user found none, so the subject was made from the dossier.
    ASSERT_EQ(Forms().Offered.size(), 1u);
    // Exactly one choice list was shown, with these four columns. With no pick set, the subject
    // and company come from the dossier's data.
    EXPECT_EQ(Forms().Offered[0].Fields, (std::vector<std::string>{"SUBJECTNR", "NAAM", "STRAAT", "PLAATS"}));
    EXPECT_EQ(Int("select sxolocdsleutel from subject" + S), 7001);
    // Ampersand and angle brackets arrive in the table as plain characters, not as XML entities.
    EXPECT_EQ(Text("select naam from subject" + S), "Bakker & Zn <Café>");
    EXPECT_EQ(Text("select org_naam from subject" + S), "Bakker & Zn <Café>");
    EXPECT_EQ(Text("select straat from subject" + S), "Markt 3 a bis");
    EXPECT_EQ(Text("select plaats from subject" + S), "'s-Hertogenbosch");
    EXPECT_EQ(Int("select subjectsoortnr from subject" + S), 2);
    EXPECT_EQ(Text("select naam from bedrijf" + B), "Bakker & Zn <Café>");
    EXPECT_EQ(Text("select plaats from bedrijf" + B), "'s-Hertogenbosch");
    EXPECT_EQ(Text("select handelsnaam from bedrijf" + B), "Bakker Holding B.V.");
    EXPECT_EQ(Int("select ondernemingsvormnr from bedrijf" + B), 2);
    EXPECT_EQ(Int("select rechtsvormnr from bedrijf" + B), 4);

    // The process of the case type's product type with its case, keyed.
    ASSERT_EQ(FDb.Count("select count(*) from proces" + B), 1);
    const int Proces = Int("select procesid from proces" + B);
    EXPECT_EQ(Int("select produkttypenr from proces" + B), 1);
    const std::string Z = " where procesnr = " + IntToStr(Proces);
    ASSERT_EQ(FDb.Count("select count(*) from zaak" + Z), 1);
    EXPECT_EQ(Int("select sxozaaksleutel from zaak" + Z), 5001);
    EXPECT_EQ(Text("select registratienummer from zaak" + Z), "SXO-2026-0001");
    EXPECT_EQ(Text("select zaaktype from zaak" + Z), "DH-OD");
    EXPECT_EQ(Int("select zaaknr from proces" + B), Int("select zaakid from zaak" + Z));
    // One state, on the case type's second edge.
    ASSERT_EQ(FDb.Count("select count(*) from state where procesnr = " + IntToStr(Proces)), 1);
    EXPECT_EQ(Int("select edgenr from state where procesnr = " + IntToStr(Proces)), 2);

    // The applicant was unknown: a new person with its Squit XO number and
    // names; the salutation is quoted once.
    const int Aanvrager = Int("select persoonid from persoon where sxonr = 880001");
    ASSERT_GT(Aanvrager, 0);
    const std::string P = " where persoonid = " + IntToStr(Aanvrager);
    EXPECT_EQ(Text("select naam from persoon" + P), "roxitpersonnew");
    EXPECT_EQ(Text("select achternaam from persoon" + P), "Ömer-D'Hondt");
    EXPECT_EQ(Text("select tussenvoegsel from persoon" + P), "de");
    EXPECT_EQ(Text("select straatletter from persoon" + P), "abis");
    EXPECT_EQ(Text("select plaats from persoon" + P), "'s-Hertogenbosch");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", FDb.Db().OpenQuery("select geboortedatum from persoon" + P)
                                               ->Fields(0)
                                               .AsDateTime()),
              "1982-02-14");
    EXPECT_EQ(Int("select rolnr from rolpersoon where persoonnr = " + IntToStr(Aanvrager) + " and subjectnr = " +
                  IntToStr(Subject)),
              5);
    // The salutation for a female applicant is followed by tussenvoegsel and surname. It is
    // written both to the process and to the subject's contact field, and the apostrophe appears
    // once.
    EXPECT_EQ(Text("select aanvraagnaam from proces" + B), "mevrouw de Ömer-D'Hondt");
    EXPECT_EQ(Text("select contactpersoon from subject" + S), "mevrouw de Ömer-D'Hondt");
    // The stored party without tussenvoegsel is found, not made again.
    EXPECT_EQ(FDb.Count("select count(*) from persoon where achternaam = 'Jansen'"), 1);
    // Person 1500 from SetUp has no tussenvoegsel but is matched all the same. The count on Jansen
    // stays 1, and that person gets role 7 on the subject.
    EXPECT_EQ(Int("select rolnr from rolpersoon where persoonnr = 1500 and subjectnr = " + IntToStr(Subject)), 7);
    // The legal person whose register number is known gets no role.
    EXPECT_EQ(FDb.Count("select count(*) from persoon where sofinummer like '%87654321'"), 1);
    EXPECT_EQ(FDb.Count("select count(*) from rolpersoon where persoonnr = 22 and subjectnr = " + IntToStr(Subject)), 0);
    EXPECT_EQ(Text("select achternaam from persoon where persoonid = 22"), "De Hoek Horeca");

    // A known key adds nothing.
    const auto Voor = Aantallen();
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromSquit(5001), Subject);
    EXPECT_EQ(Aantallen(), Voor);
    EXPECT_EQ(Forms().Events.back(), "close");
}

TEST_P(SquitXOImportTest, SynchronisationImportsEveryCaseOfTheRange) {
    // Cancel: nothing is asked.
    Koppeling().SynchroniseerSquit();
    EXPECT_TRUE(FSxo.Calls().empty());
    // The dialog opens with Startdatum now and Einddatum three days earlier.
    EXPECT_NEAR(Forms().ShownStart, Now(), 0.01);
    EXPECT_NEAR(Forms().ShownEind, Now() - 3, 0.01);

    // After OK with 1 to 12 March, the first request carries both dates as yyyymmdd. Case 5001
    // from the answer is then stored once.
    Forms().BijwerkenResult = mrOk;
    Forms().BijwerkenStart = EncodeDate(2026, 3, 1);
    Forms().BijwerkenEind = EncodeDate(2026, 3, 12);
    Koppeling().SynchroniseerSquit();
    EXPECT_THAT(FSxo.Calls().front().Message,
                HasSubstr("<startdatum>20260301</startdatum><einddatum>20260312</einddatum>"));
    EXPECT_EQ(FDb.Count("select count(*) from zaak where sxozaaksleutel = 5001"), 1);
    EXPECT_EQ(Forms().Events.back(), "close");
}

TEST_P(SquitXOImportTest, CompanyChosenAtTheDossiersAddressIsLinked) {
    // Company 1001 sits at the dossier's postcode and house number, so it appears as the single
    // offered row. Picking it links the dossier to the existing subject instead of making one.
    FDb.Exec("insert into subject (subjectid, gebiednr, naam) values (1001, 1, 'Eetcafé Markt')");
    FDb.Exec("insert into bedrijf (bedrijfid, subjectnr, naam, postcode, straatnummer) values (1001, 1001, "
             "'Eetcafé Markt', '5211 AB', 3)");
    FDb.Db().CommitRetaining();
    const int Subjecten = FDb.Count("select count(*) from subject");
    Forms().Picks = {1001};
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromSquit(5001), 1001);
    ASSERT_EQ(Forms().Offered.size(), 1u);
    ASSERT_EQ(Forms().Offered[0].Rows.size(), 1u);
    EXPECT_EQ(Forms().Offered[0].Rows[0][0], "1001");
    // The dossier key is written onto subject 1001, the subject count stays the same, and case
    // 5001 hangs under subject 1001.
    EXPECT_EQ(Int("select sxolocdsleutel from subject where subjectid = 1001"), 7001);
    EXPECT_EQ(FDb.Count("select count(*) from subject"), Subjecten);
    EXPECT_EQ(Int("select sxozaaksleutel from zaak where subjectnr = 1001"), 5001);
}

TEST_P(SquitXOImportTest, WebServerLinksTheMainCaseByNumberOnly) {
    // In web server mode no window or dialog may appear. The case type HOR-D with onderdeelcode
    // DHW and its edge are added so that the sub case below has a type to map to.
    Transport().SetDraaitInWebserver(true);
    FDb.Exec("insert into zaaktype (zaaktypeid, zaaktype, beschrijving, edgecode, second_edge, onderdeelcode) "
             "values (1000, 'HOR-D', 'Deelzaak horeca', 'dh1_5a-5b', 'dh1_5a-5b', 'DHW')");
    FDb.Exec("insert into edge (edgeid, startstepnr, endstepnr, procestypenr, code) values (1000, 5, 6, 1, "
             "'dh1_5a-5b')");
    FDb.Db().CommitRetaining();
    // Builds a one-case list for a sub case with the given key, dossier 7001 and Squit XO case
    // type HOR-D.
    auto Deelzaak = [](const char* Sleutel) {
        return std::string("<zakenLijst><zaak><sxoSleutel>") + Sleutel +
               "</sxoSleutel><identificatie>D-1</identificatie><locatieDossierId>7001</locatieDossierId>"
               "<categorie><type>X</type><sxozaaktype>HOR-D</sxozaaktype></categorie><zaakDetail/></zaak>"
               "</zakenLijst>";
    };
    // Builds a one-case list for a main case with the given key, onderdeel DHW and a male
    // applicant Visser.
    auto Hoofdzaak = [](const char* Sleutel) {
        return std::string("<zakenLijst><zaak><sxoSleutel>") + Sleutel +
               "</sxoSleutel><onderdeelCode>DHW</onderdeelCode><aanvrager><persoon><geslachtsnaam>Visser"
               "</geslachtsnaam><sxoNr>880010</sxoNr><geslachtsaanduiding>M</geslachtsaanduiding></persoon>"
               "</aanvrager><zaakDetail/></zaak></zakenLijst>";
    };
    std::string Deel = Deelzaak("5101"), Hoofd = Hoofdzaak("5100");
    // Both texts are passed in, so the import reads them instead of asking Squit XO. Sub case 5101
    // gets main case number 5100. The male applicant yields the salutation in aanvraagnaam.
    const int Subject = Koppeling().UpdateSquitSubjectFromSquit(5101, 5100, Deel, Hoofd);
    EXPECT_EQ(FSxo.Count("getZakenLijst"), 0);  // both texts were given
    EXPECT_TRUE(Forms().Events.empty());        // no window, no dialog
    EXPECT_EQ(Int("select hoofdzaaknr from zaak where sxozaaksleutel = 5101"), 5100);
    EXPECT_EQ(Text("select aanvraagnaam from proces where subjectnr = " + IntToStr(Subject)), "de heer Visser");

    Deel = Deelzaak("5102");
    // A main case key that is not a number makes the import throw, with the key in quotes in the
    // message. Afterwards 5102 has no main case and only 5101 points at 5100.
    Hoofd = Hoofdzaak("1 or 1=1");
    try {
        Koppeling().UpdateSquitSubjectFromSquit(5102, 5100, Deel, Hoofd);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("'1 or 1=1'"));
    }
    EXPECT_EQ(FDb.Count("select count(*) from zaak where sxozaaksleutel = 5102 and hoofdzaaknr is not null"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from zaak where hoofdzaaknr = 5100"), 1);
}

TEST_P(SquitXOImportTest, AKnownCaseInAWebServerOnlyTakesItsNewStartDateAndNumber) {
    const int Subject = Koppeling().UpdateSquitSubjectFromSquit(5001);
    ASSERT_GT(Subject, 0);
    const std::string Z = " from zaak where sxozaaksleutel = 5001";
    // Reads case 5001 as seven strings: id, process, subject, type, request date, registration
    // number and start term. Dates are shown to the minute, and a null date becomes an empty
    // string.
    const auto Zaak = [&] {
        auto q = FDb.Db().OpenQuery("select zaakid, procesnr, subjectnr, zaaktype, aanvraagdd, registratienummer, "
                                    "starttermijn" + Z);
        EXPECT_FALSE(q->Eof());
        const auto Datum = [&](int i) {
            return q->Fields(i).IsNull() ? std::string() : FormatDateTime("yyyy-mm-dd hh:nn", q->Fields(i).AsDateTime());
        };
        return std::vector<std::string>{q->Fields(0).AsString(), q->Fields(1).AsString(), q->Fields(2).AsString(),
                                        q->Fields(3).AsString(), Datum(4),                q->Fields(5).AsString(),
                                        Datum(6)};
    };
    const std::vector<std::string> Eerst = Zaak();
    EXPECT_EQ(Eerst[5], "SXO-2026-0001");
    // The fixture's start date 20260312090507123 is stored and shows as 12 March 2026 09:05 at
    // minute precision.
    EXPECT_EQ(Eerst[6], "2026-03-12 09:05");
    const std::string Proces = Text("select procesid from proces where subjectnr = " + IntToStr(Subject));
    const std::string State = Text("select edgenr from state where procesnr = " + Proces);

    // The case as Squit XO now has it: another start date and number.
    std::string Gewijzigd = testsupport::Fixture("squitxo/getZakenLijst_5001.xml");
    Gewijzigd = StringReplace(Gewijzigd, "<startdatum>20260312090507123</startdatum>",
                              "<startdatum>20260401141500000</startdatum>");
    Gewijzigd = StringReplace(Gewijzigd, "<identificatie>SXO-2026-0001</identificatie>",
                              "<identificatie>SXO-2026-0002</identificatie>");
    // On the desktop a known case is left as it is.
    std::string Deel, Hoofd = Gewijzigd;
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromSquit(-1, 5001, Deel, Hoofd), Subject);
    EXPECT_EQ(Zaak(), Eerst);

    // In a web server only the start date and the registration number change.
    Transport().SetDraaitInWebserver(true);
    const auto Voor = Aantallen();
    Hoofd = Gewijzigd;
    // Only one getZakenLijst request is counted over the whole test, so the changed text in Hoofd
    // was read rather than requested again.
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromSquit(-1, 5001, Deel, Hoofd), Subject);
    EXPECT_EQ(FSxo.Count("getZakenLijst"), 1) << "the text given was used";
    std::vector<std::string> Verwacht = Eerst;
    Verwacht[5] = "SXO-2026-0002";
    Verwacht[6] = "2026-04-01 14:15";
    EXPECT_EQ(Zaak(), Verwacht);
    // The rollback drops only uncommitted work, so rereading the same values shows the coupling
    // committed the update itself.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Zaak(), Verwacht) << "committed";
    const auto Na = Aantallen();
    // Only the first six counts are compared, leaving rolpersoon out.
    EXPECT_EQ(std::vector<int>(Na.begin(), Na.begin() + 6), std::vector<int>(Voor.begin(), Voor.begin() + 6))
        << "no subject, company, process, case, state or person added";
    // The process keeps the edge it had after the first import.
    EXPECT_EQ(Text("select edgenr from state where procesnr = " + Proces), State);
}

TEST_P(SquitXOImportTest, SubCaseOnTheDesktopLeavesNamesAlone) {
    // Sub case 5201 is given the fixture text and no main case (key -1, empty text). Nothing is
    // requested and the log notes the missing main case. No person is made and aanvraagnaam stays
    // empty, yet the case is stored under key 5201.
    std::string Deel = testsupport::Fixture("squitxo/getZakenLijst_5001.xml"), Hoofd;
    const int Subject = Koppeling().UpdateSquitSubjectFromSquit(5201, -1, Deel, Hoofd);
    EXPECT_EQ(FSxo.Count("getZakenLijst"), 0);
    EXPECT_TRUE(FLog.Has("Geen hoofdzaak, personen niet verwerkt."));
    EXPECT_EQ(FDb.Count("select count(*) from persoon where sxonr = 880001"), 0);
    EXPECT_EQ(Text("select aanvraagnaam from proces where subjectnr = " + IntToStr(Subject)), "");
    EXPECT_EQ(Int("select sxozaaksleutel from zaak where subjectnr = " + IntToStr(Subject)), 5201);
}

// Each test runs once on SQLite and once on PostgreSQL, and the instance is named by
// TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, SquitXOImportTest, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
