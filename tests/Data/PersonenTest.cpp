// Persons and roles, on SQLite and on PostgreSQL. The seed's persons: 20
// (full birth data, BSN "012345672"), 21 (no birth data), 22 (a legal
// person); person 20 is the applicant (role 0, product type 1) of subject 10.
#include <gtest/gtest.h>

#include "QVIntlist.h"
#include "SessionTestDb.h"
#include "qvdblib.h"

namespace {

// The fixture runs once per backend through the instantiation at the end.
class PersonenTest : public SessionDbTest {
protected:
    TmodDataParent& M() { return *modDataParent; }
    // columns and values are spliced into the INSERT text as given, so values must already be SQL
    // literals with their own quotes.
    void AddPersoon(int id, const std::string& columns, const std::string& values) {
        FDb.Exec(Format("INSERT INTO PERSOON (PERSOONID, %s) VALUES (%d, %s)", columns, id, values));
    }
};

// The rows read back show AddRolPersoon's argument order: role, person, product type, subject,
// start date. A start date of 0 is stored as NULL.
TEST_P(PersonenTest, RolesAndTheApplicantOfACase) {
    M().AddRolPersoon(4, 21, 1, 10, 0);
    M().AddRolPersoon(5, 22, 3, 10, EncodeDate(2024, 2, 3));
    {
        // rolnr > 0 skips the seed's applicant row (role 0) on the same subject.
        auto q = FDb.Db().OpenQuery("select * from rolpersoon where subjectnr = 10 and rolnr > 0 order by rolnr");
        ASSERT_EQ(q->RecordCount(), 2);
        EXPECT_EQ(q->FieldByName("PERSOONNR").AsInteger(), 21);
        EXPECT_EQ(q->FieldByName("PRODUKTTYPENR").AsInteger(), 1);
        EXPECT_TRUE(q->FieldByName("STARTDD").IsNull());
        q->Next();
        EXPECT_EQ(q->FieldByName("PERSOONNR").AsInteger(), 22);
        EXPECT_EQ(q->FieldByName("STARTDD").AsDateTime(), EncodeDate(2024, 2, 3));
    }

    // GetAanvrager takes the case's subject and product type and returns the role-0 person for
    // that pair. Case 1001 has type 3, for which no applicant exists.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 10, 1)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 10, 3)");
    EXPECT_EQ(M().GetAanvrager(1000), 20);
    EXPECT_EQ(M().GetAanvrager(1001), -1);  // no applicant for that product type
    EXPECT_EQ(M().GetAanvrager(9999), -1);
    // Two more applicants with type 1 are added; person 1000 is not in PERSOON. The answer stays
    // 20.
    M().AddRolPersoon(0, 1000, 1, 10, 0);
    M().AddRolPersoon(0, 21, 1, 10, 0);
    EXPECT_EQ(M().GetAanvrager(1000), 20);  // the lowest of several

    // Roles count for the product type of the global module only.
    modDataParent->SetCurrentProduktTypeID(1);
    modData->SetCurrentProduktTypeID(3);
    EXPECT_TRUE(M().HeeftPersoonRol(20, 10, 0));
    EXPECT_TRUE(modData->HeeftPersoonRol(20, 10, 0));
    EXPECT_FALSE(M().HeeftPersoonRol(22, 10, 5));
    EXPECT_FALSE(M().HeeftPersoonRol(20, 11, 0));
    // Switching the global type to 3 flips the answers. Person 20's role 0 carries type 1, so it
    // no longer counts, while person 22's role 5 carries type 3.
    modDataParent->SetCurrentProduktTypeID(3);
    EXPECT_FALSE(modData->HeeftPersoonRol(20, 10, 0));
    EXPECT_TRUE(modData->HeeftPersoonRol(22, 10, 5));
}

TEST_P(PersonenTest, PersonNames) {
    // The tussenvoegsel is put before the surname, as in "de Vries".
    AddPersoon(1000, "TUSSENVOEGSEL, ACHTERNAAM, ISRECHTSPERSOON", "'de', 'Vries', 0");
    AddPersoon(1001, "ACHTERNAAM, ISRECHTSPERSOON", "'Stichting Feest', 1");
    struct Case {
        int Persoon;
        bool Info;
        const char* Expected;
    } cases[] = {
        {20, false, "van Dijk, Anna"},
        {20, true, "van Dijk, Anna, geboren 15 mrt 1980 te Utrecht"},
        {21, false, "Bakker, Bert"},
        {22, false, "De Hoek Horeca B.V."},
        {22, true, "De Hoek Horeca B.V., opgericht 1 mei 2001, gevestigd te Amsterdam"},
        {1000, false, "de Vries"},          // no first name: no trailing comma
        {1001, false, "Stichting Feest"},   // legal person without NAAM: the surname
        {9999, false, "onbekend"},          // the default
    };
    // "onbekend" is the text returned for a missing person. Info appends birth date and place for
    // a natural person, or founding date and seat for a legal person.
    for (const auto& c : cases) EXPECT_EQ(M().GetPersoonNaam(c.Persoon, "onbekend", c.Info), c.Expected) << c.Persoon;

    // GetBetrokkenen appends without clearing, so "blijft" stays at index 0.
    TDataList list;
    list.Add("blijft");
    // Person 20 already has the seed's role 0 and gets a second role here. The count of 4 shows
    // each person appears once.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (22, 10, 10, 1)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (21, 10, 5, 1)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (20, 10, 5, 3)");
    M().GetBetrokkenen(10, list);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Strings(0), "blijft");
    EXPECT_EQ(list.Strings(1), "van Dijk, Anna");
    EXPECT_EQ(list.IDs(1), 20);
    EXPECT_EQ(list.IDs(2), 21);
    EXPECT_EQ(list.Strings(3), "De Hoek Horeca B.V.");
    EXPECT_EQ(list.IDs(3), 22);
}

// Matching is exact on first name, surname, place and date. A person whose stored birth data is
// missing is found with date 0 or -1 and an empty place.
TEST_P(PersonenTest, PersonByNameAlsoWithoutBirthData) {
    const TDateTime geboren = EncodeDate(1980, 3, 15);
    struct Case {
        const char *Voornaam, *Achternaam, *Plaats;
        TDateTime Datum;
        int Expected;
    } cases[] = {
        {"Anna", "Dijk", "Utrecht", geboren, 20},
        {"Anna", "Dijk", "Utrecht", 0, -1},
        {"Anna", "Dijk", "", geboren, -1},
        {"anna", "Dijk", "Utrecht", geboren, -1},  // exact: case counts
        {"Bert", "Bakker", "", 0, 21},             // no birth date or place stored
        {"Bert", "Bakker", "", -1, 21},
        {"Bert", "Bakker ", "", 0, -1},            // blanks count
        {"Bert", "Bakker", "Utrecht", 0, -1},
        {"", "Bakker", "", 0, -1},
        {"Bert", "O'Bakker", "", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M().GetPersoonByNaam(c.Voornaam, c.Achternaam, c.Plaats, c.Datum), c.Expected)
            << c.Voornaam << "|" << c.Achternaam << "|" << c.Plaats << "|" << c.Datum;

    // No first name either; twice: the lowest id.
    AddPersoon(1001, "ACHTERNAAM", "'Zonder'");
    // The higher id is inserted first, so the result 1000 comes from taking the lowest id and not
    // from insertion order.
    AddPersoon(1000, "ACHTERNAAM", "'Zonder'");
    EXPECT_EQ(M().GetPersoonByNaam("", "Zonder", "", 0), 1000);
}

TEST_P(PersonenTest, BsnLookups) {
    EXPECT_EQ(M().GetBsnByPersoonID(20), "012345672");
    EXPECT_EQ(M().GetBsnByPersoonID(21), "");
    EXPECT_EQ(M().GetBsnByPersoonID(9999), "");
    EXPECT_EQ(M().GetBsnBySubPersoonID(11), "123456782");
    EXPECT_EQ(M().GetBsnBySubPersoonID(9999), "");

    // For Persoon a leading zero is ignored both ways: an eight-digit query finds a nine-digit
    // stored number and the reverse. For SubPersoon, dropping a leading "1" does not match. The
    // table name is compared ignoring case for SubPersoon.
    struct Case {
        const char *Bsn, *Tabel;
        int Expected;
    } cases[] = {
        {"12345672", "Persoon", 20},     // lost its leading zero
        {"012345672", "Persoon", 20},
        {"087654321", "Persoon", 22},    // stored without the zero
        {"87654321", "Persoon", 22},
        {"123456782", "SubPersoon", 11},
        {"123456782", "subpersoon", 11},
        {"23456782", "SubPersoon", -1},
        {"1'2", "Persoon", -1},
        {"", "Persoon", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(M().GetIdFromBSN(c.Bsn, c.Tabel), c.Expected) << c.Bsn << " " << c.Tabel;

    // With several matches the result is minus the number of matches. The stored "12345672" and
    // "012345672" both count, so two persons give -2 and three give -3.
    AddPersoon(1000, "SOFINUMMER, ACHTERNAAM", "'12345672', 'Dubbel'");
    EXPECT_EQ(M().GetIdFromBSN("12345672", "Persoon"), -2);
    AddPersoon(1001, "SOFINUMMER, ACHTERNAAM", "'012345672', 'Derde'");
    EXPECT_EQ(M().GetIdFromBSN("012345672", "Persoon"), -3);
    TIntegerList ids;
    ids.Add(5);
    // The preset 5 is cleared, and all three matches are returned, whichever zero form they are
    // stored in.
    M().GetIdsFromBSN("012345672", "Persoon", ids);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{20, 1000, 1001}));

    // Only the exact name "Persoon" searches SofiNummer; "persoon" searches
    // BSNummer, which PERSOON lacks.
    EXPECT_ANY_THROW(M().GetIdFromBSN("012345672", "persoon"));
}

TEST_P(PersonenTest, TableNamesOutsideTheListRaiseBeforeAnyStatement) {
    // Disconnecting first makes any statement fail in a different way. Getting EArgumentException
    // therefore shows the table name is checked before any query runs.
    FDb.Db().DisConnect();
    TIntegerList ids;
    ids.Add(5);
    for (const char* tabel : {"Bedrijf", "Persoon where 1=1 --", "", "Persoonx"}) {
        EXPECT_THROW(M().GetIdsFromBSN("123456782", tabel, ids), EArgumentException) << tabel;
        EXPECT_THROW(M().GetIdFromBSN("123456782", tabel), EArgumentException) << tabel;
    }
    // The list keeps its preset entry, so a refused table name leaves it untouched and uncleared.
    EXPECT_EQ(ids.Count(), 1);
}

TEST_P(PersonenTest, SubPersonBySubjectBsn) {
    int subpersoon = 0;
    // The subject id is returned and the subpersoon id is written to the out parameter. When
    // nothing matches, both are -1.
    EXPECT_EQ(M().GetSubjectIDByBsn("123456782", subpersoon), 11);
    EXPECT_EQ(subpersoon, 11);
    EXPECT_EQ(M().GetSubpersoonIDByBsn("123456782"), 11);
    EXPECT_EQ(M().GetSubjectIDByBsn("999", subpersoon), -1);
    EXPECT_EQ(subpersoon, -1);
    EXPECT_EQ(M().GetSubpersoonIDByBsn("o'neill"), -1);

    // Two subpersons share a BSN and the higher id is inserted first. The lowest subpersoon, 1000,
    // is chosen together with its own subject, 1010.
    FDb.Exec("INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR, BSNUMMER) VALUES (1001, 1011, '999999990')");
    FDb.Exec("INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR, BSNUMMER) VALUES (1000, 1010, '999999990')");
    EXPECT_EQ(M().GetSubjectIDByBsn("999999990", subpersoon), 1010);
    EXPECT_EQ(subpersoon, 1000);
    EXPECT_EQ(M().GetSubpersoonIDByBsn("999999990"), 1000);
}

TEST_P(PersonenTest, SubjectsOfAPersonNeedAProcess) {
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, STRAAT) VALUES (1000, 1, 'Kiosk', 'Plein 1')");
    M().AddRolPersoon(5, 21, 1, 1000, 0);
    M().AddRolPersoon(4, 21, 3, 1000, 0);
    // Roles alone give nothing: subject 1000 has no PROCES row yet.
    EXPECT_EQ(M().GetSubjectenBijPersoon(21)->RecordCount(), 0);
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 1000, 1)");
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1000, 3)");
    auto q = M().GetSubjectenBijPersoon(21);
    ASSERT_EQ(q->RecordCount(), 1);  // DISTINCT over users, roles and processes
    EXPECT_EQ(q->FieldByName("Subjectnaam").AsString(), "Kiosk");
    EXPECT_EQ(q->FieldByName("Straat").AsString(), "Plein 1");
    EXPECT_EQ(q->FieldByName("Subjectid").AsInteger(), 1000);
}

// VeegDubbelPersoon(21, 1000) folds person 1000 into 21. The duplicate's row and its KIND and
// SHV_PERSOON rows are deleted, while 21's own KIND row stays. Its documents, roles and GES roles
// are moved to 21.
TEST_P(PersonenTest, DuplicatePersonIsMergedIntoTheMainOne) {
    AddPersoon(1000, "VOORNAAM, ACHTERNAAM", "'Bert', 'Bakker'");
    FDb.Exec("INSERT INTO KIND (PERSOONNR) VALUES (1000)");
    FDb.Exec("INSERT INTO KIND (PERSOONNR) VALUES (21)");
    FDb.Exec("INSERT INTO SHV_PERSOON (SH_PERSOONNR, PERSOONNR, WAARDE) VALUES (1, 1000, 'x')");
    FDb.Exec("INSERT INTO DOCUMENTP (DOCUMENTPID, PERSOONNR, NAAM) VALUES (1000, 1000, 'paspoort.pdf')");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1000, 10, 5, 1)");
    FDb.Exec("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR, PRODUKTTYPENR, BEDRIJFNR) VALUES (1000, 5, 1, 10)");
    M().VeegDubbelPersoon(21, 1000);
    EXPECT_EQ(FDb.Count("select count(*) from persoon where persoonid = 1000"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from kind where persoonnr = 1000"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from kind where persoonnr = 21"), 1);
    EXPECT_EQ(FDb.Count("select count(*) from shv_persoon"), 0);
    // Count returns the first column of the first row, here the person number the document now
    // points to.
    EXPECT_EQ(FDb.Count("select persoonnr from documentp where documentpid = 1000"), 21);
    EXPECT_EQ(FDb.Count("select count(*) from rolpersoon where persoonnr = 21 and subjectnr = 10 and rolnr = 5"), 1);
    EXPECT_EQ(FDb.Count("select count(*) from ges_rolpersoon where persoonnr = 21 and bedrijfnr = 10"), 1);
    EXPECT_EQ(FDb.Count("select count(*) from rolpersoon where persoonnr = 1000"), 0);
}

TEST_P(PersonenTest, BibobIndicationAndInternalInvolvement) {
    EXPECT_FALSE(M().PersoonHeeftBibobIndicatie(20));
    // A row with indication 0 does not count. Any row with 2 does, even next to a row with 0.
    FDb.Exec("INSERT INTO BIBOBPERS (BIBOBPERSID, PERSOONNR, BIBOBINDICATIE) VALUES (1000, 20, 0)");
    EXPECT_FALSE(M().PersoonHeeftBibobIndicatie(20));
    FDb.Exec("INSERT INTO BIBOBPERS (BIBOBPERSID, PERSOONNR, BIBOBINDICATIE) VALUES (1001, 20, 2)");
    EXPECT_TRUE(M().PersoonHeeftBibobIndicatie(20));

    EXPECT_FALSE(M().IsInterneBetrokkene(3, 10));
    M().UpdateInterneBetrokkene(true, 3, 10);
    M().UpdateInterneBetrokkene(true, 3, 10);
    M().UpdateInterneBetrokkene(true, 4, 10);
    EXPECT_TRUE(M().IsInterneBetrokkene(3, 10));
    EXPECT_FALSE(M().IsInterneBetrokkene(3, 11));
    EXPECT_EQ(FDb.Count("select count(*) from internebetrokkene where subjectnr = 10 and gebruikernr = 3"), 1);
    // Removing user 3 leaves user 4's involvement on the same subject in place.
    M().UpdateInterneBetrokkene(false, 3, 10);
    EXPECT_FALSE(M().IsInterneBetrokkene(3, 10));
    EXPECT_TRUE(M().IsInterneBetrokkene(4, 10));
}

INSTANTIATE_TEST_SUITE_P(Backends, PersonenTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
