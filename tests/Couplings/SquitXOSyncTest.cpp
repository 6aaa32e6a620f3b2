// A location dossier written into a company subject: subject and company
// columns, both addresses, gaming machines, rooms and terraces, and the
// refresh of a linked subject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SquitXOTest.h"
#include "dmData.h"
#include "qvdblib.h"

using testing::HasSubstr;

namespace {

// The postal address stands before the establishment's, and every field of
// the two differs.
const char* cDossier = R"(<locatieDossier>
  <id>7002</id>
  <naam>De Gouden Leeuw</naam>
  <subject><betrokkene><rechtspersoon>
    <naamRechtspersoon>Leeuw Beheer B.V.</naamRechtspersoon>
    <handelsRegisternummer>34567890</handelsRegisternummer>
    <telefoonnummer>020-1111111</telefoonnummer>
    <faxnummer>020-2222222</faxnummer>
    <correspondentieadres>
      <straatnaam>Postbusweg</straatnaam><huisnummer>10</huisnummer><huisletter>B</huisletter>
      <huisnummertoevoeging>2</huisnummertoevoeging><postcode>9876 ZY</postcode><plaatsnaam>Zwolle</plaatsnaam>
    </correspondentieadres>
  </rechtspersoon></betrokkene></subject>
  <adres>
    <straat>'s-Gravendijkwal</straat><huisnummer>5</huisnummer><huisletter>c</huisletter>
    <huisnummertoevoeging>hs</huisnummertoevoeging><postcode>1234 AB</postcode><plaatsnaam>Rotterdam</plaatsnaam>
  </adres>
  <horeca>
    <omschrijving>Grand café</omschrijving>
    <bedrijftype><ondernemingstype>Filiaal</ondernemingstype><ondernemingsvorm>Hotel</ondernemingsvorm>
      <rechtsvorm>VOF</rechtsvorm><soort>Hotel</soort></bedrijftype>
    <behendigheidsautomaten>3</behendigheidsautomaten>
    <kansspelautomaten></kansspelautomaten>
    <lokaliteiten>
      <lokaliteit><id>31</id><hoogte>2,5</hoogte><oppervlakte>40</oppervlakte><beschrijving>Gelagkamer</beschrijving></lokaliteit>
      <lokaliteit><id>33</id><hoogte>3.25</hoogte><oppervlakte>12</oppervlakte><beschrijving>Zaal</beschrijving></lokaliteit>
    </lokaliteiten>
    <terrassen>
      <terras><breedte>3</breedte><lengte>5</lengte><oppervlakte>15</oppervlakte><beschrijving>Voor</beschrijving><ligging>Straat</ligging></terras>
      <terras><breedte>4</breedte><lengte>4</lengte><oppervlakte>16</oppervlakte><beschrijving>Achter</beschrijving><ligging>Tuin</ligging></terras>
    </terrassen>
  </horeca>
</locatieDossier>)";

// SQLite fixture with subject and company 1000 linked to dossier 7002, named 'Oud' with ORG_NAAM
// 'Eerst'. It also holds existing rooms, terraces with opening times and one machine row, which
// the sync must reconcile against the dossier.
class SquitXOSyncTest : public SquitXOTest {
protected:
    void SetUp() override {
        SquitXOTest::SetUp();
        FDb.Exec("insert into subject (subjectid, gebiednr, naam, org_naam, sxolocdsleutel) values (1000, 1, "
                 "'Oud', 'Eerst', 7002)");
        FDb.Exec("insert into bedrijf (bedrijfid, subjectnr, naam) values (1000, 1000, 'Oud')");
        // Rooms: 31 is updated, 32 and the one without number go.
        FDb.Exec("insert into lokaliteit (lokaliteitid, bedrijfnr, nummer, sxonr, hoogte) values (2000, 1000, 5, 31, 1)");
        FDb.Exec("insert into lokaliteit (lokaliteitid, bedrijfnr, nummer, sxonr) values (2001, 1000, 6, 32)");
        FDb.Exec("insert into lokaliteit (lokaliteitid, bedrijfnr, nummer) values (2002, 1000, 7)");
        // Terraces: 3 by 5 stays, 2 by 2 goes with its opening times.
        FDb.Exec("insert into terras (terrasid, bedrijfnr, nummer, breedte, lengte) values (3000, 1000, 1, 300, 500)");
        FDb.Exec("insert into terras (terrasid, bedrijfnr, nummer, breedte, lengte) values (3001, 1000, 2, 200, 200)");
        // Each terrace gets one opening-time row, so the test can check whether it survives or is
        // removed.
        FDb.Exec("insert into terrasoptijden (terrasoptijdenid, terrasnr, dag) values (4000, 3000, 1)");
        FDb.Exec("insert into terrasoptijden (terrasoptijdenid, terrasnr, dag) values (4001, 3001, 1)");
        // One machine of type 1. After the sync, only the dossier's three type-2 rows remain.
        FDb.Exec("insert into speelauto (speelautoid, bedrijfnr, speelautotypenr) values (5000, 1000, 1)");
        FDb.Db().CommitRetaining();
    }
    std::string Text(const std::string& SQL) { return FDb.Db().GetText(SQL); }
    int Int(const std::string& SQL) { return FDb.Db().GetInteger(SQL); }
};

}  // namespace

TEST_F(SquitXOSyncTest, EachAddressFromItsOwnElement) {
    // The last argument is false, so the subject's ORG_ columns are not written.
    Koppeling().UpdateSubjectBedrijf(1000, cDossier, false);
    // STRAATLETTER puts the addition before the letter: 'hs' and 'c' give 'hsc', and on the postal
    // side '2' and 'B' give '2B'. Each postcode is also split into its digits and letters, so
    // '1234 AB' becomes 1234 and AB. Establishment columns come from adres, and POST_ columns come
    // from correspondentieadres.
    const struct {
        const char* Kolom;
        const char* Waarde;
    } Bedrijf[] = {
        {"NAAM", "De Gouden Leeuw"},       {"HANDELSNAAM", "Leeuw Beheer B.V."},
        {"KVKNUMMER", "34567890"},         {"TELEFOONNUMMER", "020-1111111"},
        {"FAXNUMMER", "020-2222222"},      {"STRAATNAAM", "'s-Gravendijkwal"},
        {"STRAATNUMMER", "5"},             {"STRAATLETTER", "hsc"},
        {"POSTCODE", "1234 AB"},           {"POSTCODECIJFER", "1234"},
        {"POSTCODELETTER", "AB"},          {"PLAATS", "Rotterdam"},
        {"POST_STRAATNAAM", "Postbusweg"}, {"POST_STRAATNUMMER", "10"},
        {"POST_STRAATLETTER", "2B"},       {"POST_POSTCODE", "9876 ZY"},
        {"POST_POSTCODECIJFER", "9876"},   {"POST_POSTCODELETTER", "ZY"},
        {"POST_PLAATS", "Zwolle"},         {"BESCHRIJVING", "Grand café"},
        {"ONDERNEMINGSTYPENR", "2"},       {"ONDERNEMINGSVORMNR", "3"},
        {"RECHTSVORMNR", "3"},
    };
    // Every column is read back as text, so numeric columns are compared in text form. The column
    // name is streamed so that a failure names it.
    for (const auto& C : Bedrijf)
        EXPECT_EQ(Text(std::string("select ") + C.Kolom + " from bedrijf where bedrijfid = 1000"), C.Waarde) << C.Kolom;
    // On the subject, the street line joins street, number, letter and addition with spaces,
    // giving "'s-Gravendijkwal 5 c hs".
    const struct {
        const char* Kolom;
        const char* Waarde;
    } Subject[] = {
        {"NAAM", "De Gouden Leeuw"},        {"STRAAT", "'s-Gravendijkwal 5 c hs"}, {"PLAATS", "Rotterdam"},
        {"SUBJECTTYPE", "Hotel"},           {"SUBJECTTYPENR", "3"},                {"SUBJECTSOORT", "Hotel"},
        {"SUBJECTSOORTNR", "3"},            {"TELEFOONNUMMER", "020-1111111"},     {"SXOLOCDSLEUTEL", "7002"},
        {"ORG_NAAM", "Eerst"},  // only a subject just made takes the ORG_ columns
    };
    for (const auto& C : Subject)
        EXPECT_EQ(Text(std::string("select ") + C.Kolom + " from subject where subjectid = 1000"), C.Waarde) << C.Kolom;

    // With true, the same dossier also fills the ORG_ columns and overwrites 'Eerst'.
    Koppeling().UpdateSubjectBedrijf(1000, cDossier, true);
    EXPECT_EQ(Text("select org_naam from subject where subjectid = 1000"), "De Gouden Leeuw");
    EXPECT_EQ(Text("select org_subjectsoort from subject where subjectid = 1000"), "Hotel");
    EXPECT_EQ(Int("select org_subjectsoortnr from subject where subjectid = 1000"), 3);
    EXPECT_EQ(Text("select org_telefoon from subject where subjectid = 1000"), "020-1111111");
}

TEST_F(SquitXOSyncTest, RoomsTerracesAndMachines) {
    Koppeling().UpdateSubjectBedrijf(1000, cDossier, false);
    // Rooms: the stored number is updated and renumbered, the new one added,
    // the others deleted.
    EXPECT_EQ(FDb.Count("select count(*) from lokaliteit where bedrijfnr = 1000"), 2);
    // Room 31 was number 5 and becomes 1, its place in the dossier. Its height '2,5' and area 40
    // are stored times 100, as 250 and 4000.
    EXPECT_EQ(Int("select nummer from lokaliteit where lokaliteitid = 2000"), 1);
    EXPECT_EQ(Int("select hoogte from lokaliteit where lokaliteitid = 2000"), 250);
    EXPECT_EQ(Int("select oppervlakte from lokaliteit where lokaliteitid = 2000"), 4000);
    // The new room 33 follows as number 2. Its height '3.25' uses a point and gives 325, so both
    // decimal separators are read.
    EXPECT_EQ(Int("select nummer from lokaliteit where sxonr = 33"), 2);
    EXPECT_EQ(Int("select hoogte from lokaliteit where sxonr = 33"), 325);
    // Terraces: the earlier one of the same size kept with its opening
    // times, the new one added under number 2, the one gone removed with its
    // opening times.
    EXPECT_EQ(FDb.Count("select count(*) from terras where bedrijfnr = 1000"), 2);
    // Terrace 3000 matches the dossier's 3 by 5 terrace and takes its description 'Voor'.
    EXPECT_EQ(Text("select beschrijving from terras where terrasid = 3000"), "Voor");
    EXPECT_EQ(FDb.Count("select count(*) from terrasoptijden where terrasnr = 3000"), 1);
    // The 2 by 2 terrace 3001 has no match in the dossier, so it is removed together with its
    // opening-time row.
    EXPECT_EQ(FDb.Count("select count(*) from terras where terrasid = 3001"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from terrasoptijden where terrasnr = 3001"), 0);
    // The dossier's 4 by 4 terrace is added as number 2, with its location.
    EXPECT_EQ(Text("select ligging from terras where bedrijfnr = 1000 and nummer = 2"), "Tuin");
    // Machines: three skill machines, no gambling machine.
    EXPECT_EQ(FDb.Count("select count(*) from speelauto where bedrijfnr = 1000 and speelautotypenr = 2"), 3);
    // There are three rows in all, so the earlier type-1 machine is gone and the empty
    // gambling-machine count adds none.
    EXPECT_EQ(FDb.Count("select count(*) from speelauto where bedrijfnr = 1000"), 3);
    // A second run changes nothing.
    Koppeling().UpdateSubjectBedrijf(1000, cDossier, false);
    // On the repeat run every room and terrace already matches, so nothing is added or deleted.
    EXPECT_EQ(FDb.Count("select count(*) from lokaliteit where bedrijfnr = 1000"), 2);
    EXPECT_EQ(FDb.Count("select count(*) from terras where bedrijfnr = 1000"), 2);
    EXPECT_EQ(Text("select ligging from terras where bedrijfnr = 1000 and nummer = 2"), "Tuin");
}

TEST_F(SquitXOSyncTest, RepeatedRoomNumberRaises) {
    std::string Dossier = cDossier;
    // 11 is the length of '<id>33</id>', so after the replace the second room repeats id 31.
    Dossier.replace(Dossier.find("<id>33</id>"), 11, "<id>31</id>");
    // Two dossier rooms with the same id raise EListError.
    EXPECT_THROW(Koppeling().UpdateSubjectBedrijf(1000, Dossier, false), EListError);
}

TEST_F(SquitXOSyncTest, FailingColumnIsShownAndRaised) {
    // A trigger refuses the company-name update. The failing statement is shown once as an error
    // with its SQL, and then the error is raised.
    RefuseRows(FDb.Db(), "weiger_naam", "update", "bedrijf", "NEW.naam = 'De Gouden Leeuw'");
    EXPECT_THROW(Koppeling().UpdateSubjectBedrijf(1000, cDossier, false), Exception);
    ASSERT_EQ(Notifier().Texts.size(), 1u);
    EXPECT_EQ(Notifier().Types[0], mtError);
    // The statement shown names table and columns in upper case, with the dossier value quoted.
    EXPECT_EQ(Notifier().Texts[0], "SQL FAILED:\r\nUPDATE BEDRIJF SET NAAM = 'De Gouden Leeuw' WHERE BEDRIJFID = 1000");
}

TEST_F(SquitXOSyncTest, DossierKeyMustBeAWholeNumber) {
    std::string Dossier = cDossier;
    // 13 is the length of '<id>7002</id>'; after the replace, the id has trailing text after its
    // digits.
    Dossier.replace(Dossier.find("<id>7002</id>"), 13, "<id>7002 or 1=1</id>");
    try {
        Koppeling().UpdateSubjectBedrijf(1000, Dossier, false);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // An id that is not only digits counts as no id at all.
        EXPECT_EQ(e.Message(), "Geen locatiedossier id, kan niet verder.");
    }
}

TEST_F(SquitXOSyncTest, RefreshFromKorm) {
    // The fake broker answers getLocatieDossier with the test dossier.
    FSxo.SetAnswer("getLocatieDossier", cDossier);
    // With this setting on, the refresh returns the stored key without calling the broker and
    // leaves the subject unchanged.
    FDb.SetInstelling("squit_korm_leidend_vanuit_korm", "ja");
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromKORM(1000), 7002);
    EXPECT_EQ(FSxo.Count("getLocatieDossier"), 0);
    EXPECT_EQ(Text("select naam from subject where subjectid = 1000"), "Oud");
    FDb.SetInstelling("squit_korm_leidend_vanuit_korm", "nee");
    // With the setting off, the dossier is fetched by the stored key and written into the subject.
    EXPECT_EQ(Koppeling().UpdateSquitSubjectFromKORM(1000), 7002);
    EXPECT_EQ(FSxo.Last("getLocatieDossier").Key, "7002");
    EXPECT_EQ(Text("select naam from subject where subjectid = 1000"), "De Gouden Leeuw");
    try {
        // Subject 10 has no stored dossier key, so the refresh raises.
        Koppeling().UpdateSquitSubjectFromKORM(10);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Subject niet aan SXO gekoppeld.");
    }
    // The waiting form is closed last, even after the exception.
    EXPECT_EQ(Forms().Events.back(), "close");
}

namespace {

// Terraces of one size: each stored terrace is matched by at most one
// dossier terrace, so none of them is lost with its opening times.
class SquitXOTerrassenTest : public SquitXODbTest {};

}  // namespace

// Stored terraces of equal size are matched to dossier terraces in number order. Each case
// rebuilds the tables, syncs, and reads the result back as id|number|description|opening-time
// rows.
TEST_P(SquitXOTerrassenTest, EachStoredTerraceOfASizeIsTakenOnce) {
    const struct {
        const char* naam;
        int opgeslagen;                  // stored 3 by 5 terraces 3000, 3001 ... numbered 1, 2 ...
        std::vector<const char*> dossier;  // the dossier's 3 by 5 terraces, by description
        std::vector<std::string> rijen;  // id (or "nieuw"), number, description, opening-time rows
    } cases[] = {
        {"two stored, two in the dossier", 2, {"Links", "Rechts"}, {"3000|1|Links|1", "3001|2|Rechts|1"}},
        {"a third added", 2, {"Links", "Rechts", "Midden"},
         {"3000|1|Links|1", "3001|2|Rechts|1", "nieuw|3|Midden|0"}},
        {"one fewer: the highest goes with its times", 3, {"Links", "Rechts"},
         {"3000|1|Links|1", "3001|2|Rechts|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naam);
        // Rows are deleted children first (opening times, terraces, then company and subject), so
        // each case starts from the same rows.
        FDb.Exec("delete from terrasoptijden");
        FDb.Exec("delete from terras");
        FDb.Exec("delete from bedrijf where bedrijfid = 1000");
        FDb.Exec("delete from subject where subjectid = 1000");
        FDb.Exec("insert into subject (subjectid, gebiednr, naam, sxolocdsleutel) values (1000, 1, 'Oud', 7002)");
        FDb.Exec("insert into bedrijf (bedrijfid, subjectnr, naam) values (1000, 1000, 'Oud')");
        // Stored terrace i gets id 3000 + i and number i + 1, is 300 by 500, and has one
        // opening-time row with id 4000 + i.
        for (int i = 0; i < c.opgeslagen; ++i) {
            FDb.Exec(Format("insert into terras (terrasid, bedrijfnr, nummer, breedte, lengte, beschrijving) values "
                            "(%d, 1000, %d, 300, 500, 'Oud')",
                            3000 + i, i + 1));
            FDb.Exec(Format("insert into terrasoptijden (terrasoptijdenid, terrasnr, dag) values (%d, %d, 1)", 4000 + i,
                            3000 + i));
        }
        FDb.Db().CommitRetaining();
        // A minimal dossier holding only the key, a name, and 3 by 5 terraces whose descriptions
        // come from the case.
        std::string dossier = "<locatieDossier><id>7002</id><naam>Leeuw</naam><horeca><terrassen>";
        for (const char* t : c.dossier)
            dossier += std::string("<terras><breedte>3</breedte><lengte>5</lengte><oppervlakte>15</oppervlakte>"
                                   "<beschrijving>") +
                       t + "</beschrijving></terras>";
        dossier += "</terrassen></horeca></locatieDossier>";

        Koppeling().UpdateSubjectBedrijf(1000, dossier, false);
        std::vector<std::string> rijen;
        auto q = FDb.Db().OpenQuery("select terrasid, nummer, beschrijving from terras where bedrijfnr = 1000 "
                                    "order by nummer");
        for (; !q->Eof(); q->Next()) {
            const int id = q->Fields(0).AsInteger();
            // Stored terraces print their own id. Any other row is new, and its id cannot be
            // predicted, so it prints as 'nieuw'.
            const bool opgeslagen = id >= 3000 && id < 3000 + c.opgeslagen;
            rijen.push_back((opgeslagen ? IntToStr(id) : std::string("nieuw")) + "|" +
                            q->Fields(1).AsString() + "|" + q->Fields(2).AsString() + "|" +
                            IntToStr(FDb.Count(Format("select count(*) from terrasoptijden where terrasnr = %d", id))));
        }
        // In the third case, stored terrace number 3 has no partner, so it is removed together
        // with its opening-time row.
        EXPECT_EQ(rijen, c.rijen);
        // No opening times are left without their terrace.
        EXPECT_EQ(FDb.Count("select count(*) from terrasoptijden where terrasnr not in (select terrasid from terras)"),
                  0);
    }
}

// Each case runs on SQLite and on PostgreSQL. The PostgreSQL run is skipped where that server is
// absent.
INSTANTIATE_TEST_SUITE_P(Backends, SquitXOTerrassenTest,
                         testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);
