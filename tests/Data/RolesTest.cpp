// Role lists, the user-type check, the subject-kind conversion, building
// owners and the lookups and lists of the data module, on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DataTestTools.h"
#include "SessionTestDb.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a TDataList by adding each line in order, with no IDs attached.
TDataList ListOf(const Lines& lines) {
    TDataList l;
    for (const auto& s : lines) l.Add(s);
    return l;
}

// Every product type that "all roles equal" covers, in the order it adds them.
Lines AlleTypen(int Rol) {
    // Thirteen types, with 19 placed last. For example, AlleTypen(6) starts "1=6", "3=6" and ends
    // "19=6".
    Lines r;
    for (int t : {1, 3, 4, 9, 20, 22, 23, 24, 25, 26, 27, 30, 19}) r.push_back(Format("%d=%d", t, Rol));
    return r;
}

// a is taken by value, so the caller's list stays unchanged while b is appended to the copy.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RolesTest : public SessionDbTest {
protected:
    TmodData& M() { return *modData; }
    // The current product type chosen here decides which lines the role-list methods treat as "the
    // current type".
    void SetType(int t) { modDataParent->SetCurrentProduktTypeID(t); }
};

// Deleting a line must also drop its ID, which is why IndexOfID(7) gives -1. An index past the end
// or below zero throws EListError.
TEST(DataList, DeleteRemovesTheLineAndWhatIsAttached) {
    TDataList l;
    l.Add("a");
    l.AddWithID("b", 7);
    l.Add("c");
    l.Delete(1);
    EXPECT_EQ(l.Texts(), (Lines{"a", "c"}));
    EXPECT_EQ(l.IndexOfID(7), -1);
    EXPECT_THROW(l.Delete(2), EListError);
    EXPECT_THROW(l.Delete(-1), EListError);
    l.Delete(0);
    l.Delete(0);
    EXPECT_TRUE(l.Empty());
}

// Lines have the form "type=role". Inserting removes any existing equal line and appends it, so
// "3=6" moves to the end rather than appearing twice. Deleting removes every matching line; with
// AllEqual this includes "x=6", while a line without "=" such as "6" survives.
TEST_P(RolesTest, InsertAndDeleteRol) {
    struct Case {
        const char* Name;
        int Type;
        bool Insert, AllEqual;
        int Rol;
        Lines Before, After;
    } cases[] = {
        {"one line for the current type, none twice", 3, true, false, 6, {"3=6", "1=6", "3=0"}, {"1=6", "3=0", "3=6"}},
        {"all equal: every line of the role replaced", 1, true, true, 6, {"1=6", "5=6", "4=0", "27=6"},
         Lines{"4=0"} + AlleTypen(6)},
        {"type 5 never takes all equal", 5, true, true, 6, {"1=6", "5=6", "5=0"}, {"1=6", "5=0", "5=6"}},
        {"delete the role of the current type", 4, false, false, 6, {"4=6", "1=6", "4=7", "4=6"}, {"1=6", "4=7"}},
        {"delete the role of every type", 4, false, true, 6, {"4=6", "1=6", "4=7", "x=6", "6"}, {"4=7", "6"}},
    };
    // The current type is set before each case because InsertRol and DeleteRol act on it.
    for (const auto& c : cases) {
        SetType(c.Type);
        TDataList l = ListOf(c.Before);
        if (c.Insert)
            M().InsertRol(c.Rol, c.AllEqual, l);
        else
            M().DeleteRol(c.Rol, c.AllEqual, l);
        EXPECT_EQ(l.Texts(), c.After) << c.Name;
    }
}

TEST_P(RolesTest, UpdateRollenlist) {
    // Area 1: the old naming; area 2: also the old naming of local-bylaw permits; area 3: neither.
    FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1000, 'oude_naamgeving_ex', 1, 'janee')");
    FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1001, 'oude_naamgeving_apv', 1, 'janee')");
    SetInstelling(FDb.Db(), 1, 1000, "ja");
    SetInstelling(FDb.Db(), 2, 1000, "ja");
    SetInstelling(FDb.Db(), 2, 1001, "ja");
    SetInstelling(FDb.Db(), 3, 1000, "nee");
    // oud is the all-equal result for role 7 under the old naming. Each case then appends "20=7"
    // or, with the local-bylaw naming, "20=4".
    const Lines oud = {"1=7", "3=4", "4=4", "22=4", "23=4", "24=4", "25=4", "26=4", "27=4", "5=7", "9=7"};
    // Gebied selects the area settings and Type the current product type. Aanvrager, Contact and
    // Houder add roles 0, 1 and 2 for the current type, as the case with role 12 shows.
    struct Case {
        const char* Name;
        int Gebied, Type;
        bool AllEqual, Aanvrager, Contact, Houder;
        int Rol;
        Lines Before, After;
    } cases[] = {
        {"all equal keeps only the lines of type 5", 3, 1, true, false, false, false, 5, {"5=0", "1=1", "3=7"},
         Lines{"5=0"} + AlleTypen(5)},
        {"type 5 replaces only its own lines", 3, 5, true, false, false, false, 5, {"5=0", "1=1", "3=7"},
         {"1=1", "3=7", "5=5"}},
        {"role 7 without the old naming", 3, 1, true, false, false, false, 7, {}, AlleTypen(7)},
        {"old naming: 3=4 but 5=7", 1, 1, true, false, false, false, 7, {"1=3"}, oud + Lines{"20=7"}},
        {"old naming of local-bylaw permits too: 20=4", 2, 1, true, false, false, false, 7, {}, oud + Lines{"20=4"}},
        {"old naming, one type", 1, 3, false, false, false, false, 7, {"3=1", "1=7"}, {"1=7", "3=7"}},
        {"other roles add nothing; then applicant, contact, holder", 3, 4, false, true, true, true, 12, {"4=9"},
         {"4=0", "4=1", "4=2"}},
        {"applicant on every type", 3, 1, true, true, false, false, 10, {}, AlleTypen(0)},
    };
    for (const auto& c : cases) {
        SetType(c.Type);
        TDataList l = ListOf(c.Before);
        // The list is updated in place; every case's Before lines go in and its After lines must
        // come out.
        M().UpdateRollenlist(c.Gebied, l, c.AllEqual, c.Aanvrager, c.Contact, c.Houder, c.Rol);
        EXPECT_EQ(l.Texts(), c.After) << c.Name;
    }
}

TEST_P(RolesTest, LeesVergunningRelatieLijst) {
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1000, 1000, 5, 3)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1000, 1000, 0, 1)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1000, 1001, 4, 1)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1001, 1000, 4, 1)");
    TDataList l = ListOf({"oud"});
    // Only rows for both person 1000 and subject 1000 are read, ordered by type. The previous
    // "oud" line must be gone.
    M().LeesVergunningRelatieLijst(1000, 1000, l);
    EXPECT_EQ(l.Texts(), (Lines{"1=0", "3=5"}));
    // A person with no rows gives an empty list, not the old contents.
    M().LeesVergunningRelatieLijst(1002, 1000, l);
    EXPECT_TRUE(l.Empty());
}

TEST_P(RolesTest, SchrijfVergunningRelatieLijstReplacesThePersonsRoles) {
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, NAAM) VALUES (1000, 'De Hoek')");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR) VALUES (1000, 1000)");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1000, 'Dijk')");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1001, 'Bakker')");
    // Persons 1000 and 1001 start with roles carrying an old start date on subject 1000.
    for (const char* rol : {"1000, 1000, 0, 1", "1000, 1000, 5, 3", "1001, 1000, 5, 3"})
        FDb.Exec(Format("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) "
                        "VALUES (%s, to_date('01-01-2020', 'dd-mm-yyyy'))", rol));
    const auto rollen = [&](int persoon) {
        TDataList l;
        M().LeesVergunningRelatieLijst(persoon, 1000, l);
        return l.Texts();
    };
    // Counts the history rows of person 1000 only.
    const auto historie = [&] { return FDb.Count("select count(*) from ges_rolpersoon where persoonnr = 1000"); };

    // The time is taken before writing, so the start dates written below can be checked against
    // it.
    const TDateTime voor = Now();
    M().SchrijfVergunningRelatieLijst(1000, 1000, ListOf({"1=0", "4=7"}), false);
    EXPECT_EQ(rollen(1000), (Lines{"1=0", "4=7"}));
    EXPECT_EQ(rollen(1001), (Lines{"3=5"}));  // another person's roles stay
    EXPECT_EQ(historie(), 0);
    // No role of person 1000 may start more than an hour before the write, which shows the new
    // start date is the current time.
    EXPECT_EQ(FDb.Count("select count(*) from rolpersoon where persoonnr = 1000 and startdd < " +
                        DateTimeToSQL(dtOracle, voor - 1.0 / 24)),
              0);  // written with the start date now

    // With history the removed roles are kept as ended roles.
    M().SchrijfVergunningRelatieLijst(1000, 1000, ListOf({"22=6"}), true);
    EXPECT_EQ(rollen(1000), (Lines{"22=6"}));
    // The two roles that were replaced, "1=0" and "4=7", become history rows with an end date.
    EXPECT_EQ(historie(), 2);
    EXPECT_EQ(FDb.Count("select count(*) from ges_rolpersoon where persoonnr = 1000 and bedrijfnr = 1000 and "
                        "einddd is not null"),
              2);

    // A line that is no number stops the writing after the lines before it.
    EXPECT_THROW(M().SchrijfVergunningRelatieLijst(1000, 1000, ListOf({"1=1", "x=5", "3=1"}), false), EConvertError);
    EXPECT_EQ(rollen(1000), (Lines{"1=1"}));
}

TEST_P(RolesTest, BetrokkeneDataOverRolesAndHistory) {
    // Builds a SQL to_date expression from a year-month-day string.
    const auto dt = [](const char* ymd) { return Format("to_date('%s', 'yyyy-mm-dd')", ymd); };
    // Company subject 1000 (company 1000, snapshot 1000); person subject 1001 (sub-person 1001).
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, NAAM) VALUES (1000, 'De Hoek')");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR) VALUES (1000, 1000)");
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1000, 1000, 0)");
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, NAAM) VALUES (1001, 'Puk')");
    FDb.Exec("INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR) VALUES (1001, 1001)");
    // Adds role 5 of product type 1; a null start pointer writes a NULL STARTDD.
    const auto rol = [&](int persoon, int subject, const char* start) {
        FDb.Exec(Format("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) "
                        "VALUES (%d, %d, 5, 1, %s)", persoon, subject, start ? dt(start) : "NULL"));
    };
    // kolom chooses the link of the history row: company, company snapshot or sub-person.
    const auto historie = [&](int persoon, const char* kolom, int nr, const char* start, const char* eind) {
        FDb.Exec(Format("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR, PRODUKTTYPENR, %s, STARTDD, EINDDD) "
                        "VALUES (%d, 5, 1, %d, %s, %s)", kolom, persoon, nr, dt(start), dt(eind)));
    };
    // Person 1000: an open role, history of the company and of its snapshot.
    rol(1000, 1000, "2020-03-01");
    historie(1000, "BEDRIJFNR", 1000, "2018-01-01", "2019-12-31");
    historie(1000, "GES_BEDRIJFNR", 1000, "2019-01-01", "2021-06-30");
    historie(1000, "SUBPERSOONNR", 1001, "2015-01-01", "2015-06-30");
    // Person 1001: history only. Person 1002: another company's history.
    historie(1001, "GES_BEDRIJFNR", 1000, "2017-05-01", "2018-02-01");
    historie(1001, "BEDRIJFNR", 1000, "2016-01-01", "2016-12-31");
    historie(1002, "BEDRIJFNR", 1001, "2016-01-01", "2016-12-31");
    // Person 1004: a role without a start date.
    rol(1004, 1000, nullptr);

    struct Case {
        int Subject, Persoon;
        bool Found;
        TDateTime Start, Eind;
    } cases[] = {
        {1000, 1000, true, EncodeDate(2018, 1, 1), 0},  // the open role: no end
        {1000, 1001, true, EncodeDate(2016, 1, 1), EncodeDate(2018, 2, 1)},
        {1000, 1002, false, 0, 0},
        {1000, 1003, false, 0, 0},
        {1000, 1004, true, 0, 0},
        {1001, 1000, true, EncodeDate(2015, 1, 1), EncodeDate(2015, 6, 30)},
        {1001, 1001, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Both outputs are preset to -1, so the test shows they are always overwritten, with 0
        // when nothing is found.
        TDateTime start = -1, eind = -1;
        EXPECT_EQ(M().GetBetrokkeneData(c.Subject, c.Persoon, start, eind), c.Found) << c.Subject << "/" << c.Persoon;
        EXPECT_EQ(start, c.Start) << c.Subject << "/" << c.Persoon;
        EXPECT_EQ(eind, c.Eind) << c.Subject << "/" << c.Persoon;
        // After every call the temporary table gtt_nr1 must be empty.
        EXPECT_EQ(FDb.Count("select count(*) from gtt_nr1"), 0);
    }
}

// User 3 is an admin. User 1000 has GEBRUIKERTYPE 2 and gets the inkijk flag with its INKIJKSPEC.
// Unknown user 999 gets neither, and the preset outputs true and "oud" are reset each time.
TEST_P(RolesTest, IsAdminByUserType) {
    FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, NAAM, GEBRUIKERTYPE, INKIJKSPEC) VALUES (1000, 'Inkijk', 2, 7)");
    struct Case {
        int Gebruiker;
        bool Admin, Inkijk;
        std::string Spec;
    } cases[] = {{3, true, false, ""}, {1, false, false, ""}, {1000, false, true, "7"}, {999, false, false, ""}};
    for (const auto& c : cases) {
        bool inkijk = true;
        std::string spec = "oud";
        EXPECT_EQ(M().IsAdmin(c.Gebruiker, inkijk, spec), c.Admin) << c.Gebruiker;
        EXPECT_EQ(inkijk, c.Inkijk) << c.Gebruiker;
        EXPECT_EQ(spec, c.Spec) << c.Gebruiker;
    }
}

TEST_P(RolesTest, UpdateSubjectVormenByKindText) {
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1000, 'Slijterij')");
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1001, 'Sociëteit')");
    FDb.Exec("INSERT INTO SUBJECTSOORT (SUBJECTSOORTID, BESCHRIJVING) VALUES (1002, 'Coffeeshop')");
    struct Row {
        int ID;
        const char* TypeNr;
        int SoortNr;
        const char* Soort;
        int ExpectedTypeNr;          // -1: stays NULL
        const char* ExpectedType;    // nullptr: stays NULL
    } rows[] = {
        {1000, "0", 2, "CAFÉ", 1, "Commerciele horecaonderneming"},  // contains "caf", case ignored
        {1001, "NULL", 1000, "slijterij", 2, "slijterij"},
        {1002, "0", 1001, "Sociëteit", 3, "paracommerciele instelling"},
        {1003, "0", 1002, "Coffeeshop", 1, "Commerciele horecaonderneming"},
        {1004, "0", 3, "Hotel", 0, nullptr},                           // no class: unchanged
        {1005, "0", 1, "Snackbar", 0, nullptr},                        // kind text does not match its number
        {1006, "1", 1, "Restaurant", 1, nullptr},                      // already has a type
        {1007, "0", 0, "Restaurant", 0, nullptr},                      // no kind number
        {1008, "0", 999, "", 1, "Commerciele horecaonderneming"},      // no kind row: both texts empty
    };
    // Each subject gets a company with form 6. A matched kind must set SUBJECTTYPENR and
    // SUBJECTTYPE on the subject and the same number as the company's form; any other row keeps
    // its values.
    for (const auto& r : rows) {
        FDb.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, SUBJECTTYPENR, SUBJECTSOORTNR, SUBJECTSOORT, STRAAT) "
                        "VALUES (%d, %s, %d, '%s', 'Kerkstraat %d')", r.ID, r.TypeNr, r.SoortNr, r.Soort, r.ID));
        FDb.Exec(Format("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, ONDERNEMINGSVORMNR) VALUES (%d, %d, 6)", r.ID, r.ID));
    }
    // The notifier collects the messages; they are read back through Texts and Types below.
    auto messages = std::make_shared<ScriptedNotifier>();
    SetDataNotifier(messages);
    M().UpdateSubjectVormen();
    // The notifier is removed again right after the call.
    SetDataNotifier(nullptr);
    for (const auto& r : rows) {
        auto q = FDb.Db().OpenQueryFmt("select subjecttypenr, subjecttype from subject where subjectid = %d", {r.ID});
        // NULL is rendered as the text "NULL" so it can be compared with the TypeNr text the row
        // was inserted with.
        const std::string typeNr = q->Fields(0).IsNull() ? "NULL" : q->Fields(0).AsString();
        EXPECT_EQ(typeNr, r.ExpectedType ? IntToStr(r.ExpectedTypeNr) : r.TypeNr) << r.ID;
        EXPECT_EQ(q->Fields(1).IsNull(), r.ExpectedType == nullptr) << r.ID;
        EXPECT_EQ(q->Fields(1).AsString(), r.ExpectedType ? r.ExpectedType : "") << r.ID;
        // The query is closed before the next query on the same database.
        q.Close();
        EXPECT_EQ(FDb.Db().GetIntegerFmt("select ondernemingsvormnr from bedrijf where bedrijfid = %d", {r.ID}),
                  r.ExpectedType ? r.ExpectedTypeNr : 6)
            << r.ID;
    }
    // Only row 1005 must produce a message: its kind text does not match its kind number.
    ASSERT_EQ(messages->Texts.size(), 1u);
    EXPECT_EQ(messages->Texts[0], "Error, subjectsoort Snackbar is niet goed teruggevonden! (subject 1005 op de Kerkstraat 1005)");
    EXPECT_EQ(messages->Types[0], mtError);
}

// Gender V gives "mevrouw", M gives "de heer" and any other value gives both. The postcode is
// upper-cased and split after four characters, while one with a dash is kept as is. Missing parts
// leave blank lines or a bare space.
TEST_P(RolesTest, PandeigenaarInfo) {
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM, STRAAT, POSTCODE, PLAATS, TELEFOONNUMMER, EMAILADRES, "
             "CONTACTPERSOON, GESLACHTCONTACTPERSOON, GEBOORTEDATUM, GEBOORTEPLAATS, GEBOORTELAND) VALUES (1000, "
             "'Pand B.V.', 'Dam 1', '1012jS', 'Amsterdam', '020-1234567', 'info@pand.example', 'Jansen', 'V', "
             "to_date('02-03-1970', 'dd-mm-yyyy'), 'Utrecht', 'Nederland')");
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM, CONTACTPERSOON, GESLACHTCONTACTPERSOON, GEBOORTELAND, "
             "WEBSITE, MOBIELNUMMER, FAXNUMMER) VALUES (1001, 'Eigenaar', 'Smit', 'X', 'NL', 'www.example.nl', '06', '07')");
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM, PLAATS, CONTACTPERSOON, GESLACHTCONTACTPERSOON, "
             "GEBOORTEDATUM, GEBOORTEPLAATS) VALUES (1002, 'Zonder', 'Delft', 'Bos', 'M', "
             "to_date('31-12-1969', 'dd-mm-yyyy'), 'Leiden')");
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM, POSTCODE, GEBOORTEDATUM) "
             "VALUES (1003, 'Buitenland', 'B-1000', to_date('01-01-1960', 'dd-mm-yyyy'))");
    struct Case {
        int ID;
        bool Naam;
        Lines Expected;
    } cases[] = {
        {0, true, {"Geen pandeigenaar bekend."}},
        {-5, false, {"Geen pandeigenaar bekend."}},
        {999, true, {}},
        {1000, true, {"Pand B.V.", "", "Contactpersoon: mevrouw Jansen", "", "Adres:", "Dam 1", "1012 JS Amsterdam",
                      "", "Geboren: 02-03-1970 te Utrecht, Nederland", "", "T: 020-1234567", "E: info@pand.example"}},
        {1001, false, {"Contactpersoon: de heer of mevrouw Smit", "", "Geboren: NL", "", "M: 06", "F: 07",
                       "W: www.example.nl"}},
        {1002, false, {"Contactpersoon: de heer Bos", "", "Adres:", "", " Delft", "", "Geboren: 31-12-1969 te Leiden",
                       ""}},
        {1003, false, {"Adres:", "", "B-1000 ", "", "Geboren: 01-01-1960", ""}},
    };
    for (const auto& c : cases) {
        // The list starts with "oud" so each case shows it is cleared. Ids 0 and -5 give the
        // unknown line whatever Naam is, and 999 gives an empty list.
        TDataList l = ListOf({"oud"});
        M().GetPandeigenaarInfo(c.ID, l, c.Naam);
        EXPECT_EQ(l.Texts(), c.Expected) << c.ID;
    }
}

TEST_P(RolesTest, LookupsAndTheirDefaults) {
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, SUBJECTSOORT, SXOLOCDSLEUTEL) VALUES (1000, 'Café', 88)");
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, SUBJECTSOORT) VALUES (1001, NULL)");
    // KvK 40001234 has three establishments, two of them numbered 0002.
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, KVKNUMMER, VESTIGINGSNUMMER) VALUES (1002, 1002, '40001234', '0002')");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, KVKNUMMER, VESTIGINGSNUMMER) VALUES (1001, 1001, '40001234', '0001')");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, KVKNUMMER, VESTIGINGSNUMMER) VALUES (1003, 1000, '40001234', '0002')");
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 1003, 1)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, SXOZAAKSLEUTEL) VALUES (1000, 1003, 1000, 555)");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, SXONR) VALUES (1001, 77)");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, SXONR) VALUES (1000, 77)");
    FDb.Exec("INSERT INTO OVERTREDING (OVERTREDINGID, LOBESTUURSDWANGNR, LODWANGSOMNR) VALUES (1000, 5, 6)");
    struct Case {
        const char* Name;
        std::function<int()> Call;
        // Misses give -1 for most lookups but 0 for the kind number and the user id, and 4 for the
        // business type. Text lookups ignore case, and among duplicates the lowest id wins.
        int Expected;
    } cases[] = {
        {"KvK and establishment", [&] { return M().GetBedrijfIDByKvKnummer("40001234", "0001"); }, 1001},
        {"two establishments alike: the lowest", [&] { return M().GetBedrijfIDByKvKnummer("40001234", "0002"); }, 1002},
        {"unknown establishment: by KvK", [&] { return M().GetBedrijfIDByKvKnummer("40001234", "0009"); }, 1001},
        {"unknown KvK", [&] { return M().GetBedrijfIDByKvKnummer("x' or '1'='1", "0001"); }, -1},
        {"sxo case", [&] { return M().GetSubjectIDBySxoZaaknummer(555); }, 1003},
        {"sxo case unknown", [&] { return M().GetSubjectIDBySxoZaaknummer(556); }, -1},
        {"sxo process", [&] { return M().GetProcesnrBySxoZaaknr(555); }, 1000},
        {"sxo process unknown", [&] { return M().GetProcesnrBySxoZaaknr(556); }, -1},
        {"sxo person: the lowest", [&] { return M().GetPersoonIdFromSxoNr(77); }, 1000},
        {"sxo person unknown", [&] { return M().GetPersoonIdFromSxoNr(78); }, -1},
        {"location key", [&] { return M().GetSxoLocdSleutelBySubjectID(1000); }, 88},
        {"location key empty", [&] { return M().GetSxoLocdSleutelBySubjectID(1001); }, -1},
        {"subject of company", [&] { return M().GetSubjectIDFromBedrijfID(1001); }, 1001},
        {"subject of no company", [&] { return M().GetSubjectIDFromBedrijfID(999); }, -1},
        {"kind number", [&] { return M().GetSubjectSoortNr("CAFÉ"); }, 2},
        {"kind number unknown", [&] { return M().GetSubjectSoortNr("slijterij"); }, 0},
        {"business type", [&] { return M().GetOndernemingsType("FILIAAL"); }, 2},
        {"business type unknown", [&] { return M().GetOndernemingsType("onbekend type"); }, 4},
        {"user by name", [&] { return M().GetGebruikerIDByNaam("PIET BEHANDELAAR"); }, 3},
        {"user by name unknown", [&] { return M().GetGebruikerIDByNaam("niemand"); }, 0},
        {"enforcement", [&] { return M().GetOvertredingIDFromLobID(5); }, 1000},
        {"enforcement unknown", [&] { return M().GetOvertredingIDFromLobID(6); }, -1},
        {"penalty", [&] { return M().GetOvertredingIDFromLodID(6); }, 1000},
        {"penalty unknown", [&] { return M().GetOvertredingIDFromLodID(5); }, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Call(), c.Expected) << c.Name;

    // The kind text comes back as stored; a NULL kind or a missing subject gives "".
    EXPECT_EQ(M().GetSubjectSoort(1000), "Café");
    EXPECT_EQ(M().GetSubjectSoort(1001), "");
    EXPECT_EQ(M().GetSubjectSoort(999), "");

    int bedrijf = 0;
    // The company id is also returned through the out parameter. An empty establishment number
    // picks the lowest company of the KvK number, and an unknown number sets both results to -1.
    EXPECT_EQ(M().GetSubjectIDByKvKnummer("40001234", "0002", bedrijf), 1002);
    EXPECT_EQ(bedrijf, 1002);
    EXPECT_EQ(M().GetSubjectIDByKvKnummer("40001234", "", bedrijf), 1001);
    EXPECT_EQ(bedrijf, 1001);
    EXPECT_EQ(M().GetSubjectIDByKvKnummer("87654321", "0001", bedrijf), -1);
    EXPECT_EQ(bedrijf, -1);
}

TEST_P(RolesTest, ModuleIDFromAPVNaamAddsAMissingModule) {
    EXPECT_EQ(M().GetModuleIDFromAPVNaam("STANDPLAATS"), 2);
    // An unknown name gets a new module with an id of at least 100. It keeps its quotes and is
    // found again regardless of case.
    const int nieuw = M().GetModuleIDFromAPVNaam("Terras 'buiten'");
    EXPECT_GE(nieuw, 100);
    EXPECT_EQ(FDb.Db().GetTextFmt("select naam from apvmodule where apvmoduleid = %d", {nieuw}), "Terras 'buiten'");
    EXPECT_EQ(M().GetModuleIDFromAPVNaam("terras 'BUITEN'"), nieuw);
    // A name past 255 characters (here with a two-byte one at the cut) is
    // found again by its stored first 255.
    const std::string lang = std::string(254, 'm') + "é" + "rest";
    // The second lookup must return the same id rather than add a row: the name is cut to 255
    // characters, here 254 'm' plus the two-byte é, and the count of 1 confirms no duplicate.
    const int langID = M().GetModuleIDFromAPVNaam(lang);
    EXPECT_EQ(M().GetModuleIDFromAPVNaam(lang), langID);
    EXPECT_EQ(FDb.Db().GetTextFmt("select naam from apvmodule where apvmoduleid = %d", {langID}),
              std::string(254, 'm') + "é");
    EXPECT_EQ(FDb.Count("select count(*) from apvmodule where naam like 'mmm%'"), 1);
    try {
        M().GetModuleIDFromAPVNaam("");
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        // rfind with start 0 checks only that the message begins with the given text.
        EXPECT_EQ(e.Message().rfind("APVNaam is leeg (dmData, line ", 0), 0u) << e.Message();
    }
}

TEST_P(RolesTest, ListsAreClearedAndOrdered) {
    using L = std::vector<std::pair<std::string, int>>;
    const auto lines = [](const TDataList& l) {
        L r;
        for (int i = 0; i < l.Count(); ++i) r.emplace_back(l.Strings(i), l.IDs(i));
        return r;
    };
    TDataList l = ListOf({"oud"});
    M().GetOndernemingsTypeList(l);
    // Each list call clears "oud" first and fills text plus ID pairs in a fixed order.
    EXPECT_EQ(lines(l), (L{{"Zelfstandig", 1}, {"Filiaal", 2}, {"Drankverstrekking 's nachts", 3}, {"Onbekend", 4}}));
    M().GetOndernemingsVormList(l);
    EXPECT_EQ(l.Count(), 6);
    EXPECT_EQ(lines(l)[4], (std::pair<std::string, int>{"Industriële keuken", 5}));
    FDb.Exec("INSERT INTO RECHTSVORM (RECHTSVORMID, BESCHRIJVING) VALUES (12, 'Vervallen')");
    FDb.Exec("INSERT INTO RECHTSVORM (RECHTSVORMID, BESCHRIJVING) VALUES (13, 'Coöperatie')");
    M().GetRechtsVormList(l);
    // RECHTSVORM row 12 is left out of the list, while 13 is added at the end, so the count stays
    // 6.
    EXPECT_EQ(l.IndexOfID(12), -1);
    EXPECT_EQ(lines(l).back(), (std::pair<std::string, int>{"Coöperatie", 13}));
    EXPECT_EQ(l.Count(), 6);

    M().GetGebruikersList(l);
    const Lines namen = l.Texts();
    EXPECT_TRUE(std::is_sorted(namen.begin(), namen.end()));
    EXPECT_NE(l.IndexOf("Piet Behandelaar"), -1);
    // The user list is sorted by name, and its first line has ID -1.
    EXPECT_EQ(l.IDs(0), -1);
}

TEST_P(RolesTest, PlaatsNamenFromACache) {
    int id = 1000;
    for (const char* plaats : {"'Utrecht'", "'  '", "NULL", "'Amsterdam'", "'Utrecht'", "' Zwolle'"})
        FDb.Exec(Format("INSERT INTO PERSOON (PERSOONID, PLAATS) VALUES (%d, %s)", id++, plaats));
    TDataList l = ListOf({"oud"});
    M().GetPlaatsNamen(l);
    // NULL and blank places are left out, duplicates collapse, and a leading space is kept and
    // sorts first.
    EXPECT_EQ(l.Texts(), (Lines{" Zwolle", "Amsterdam", "Utrecht"}));  // blank values left out, kept untrimmed
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, PLAATS) VALUES (1100, 'Delft')");
    M().GetPlaatsNamen(l);
    // The second call is served from the cache, so the newly inserted place is missing until
    // ClearPlaatsNamen.
    EXPECT_EQ(l.Count(), 3);
    M().ClearPlaatsNamen();
    M().GetPlaatsNamen(l);
    EXPECT_EQ(l.Texts(), (Lines{" Zwolle", "Amsterdam", "Delft", "Utrecht"}));
}

// Every RolesTest case runs on both backends, while the plain DataList test runs only once.
INSTANTIATE_TEST_SUITE_P(Backends, RolesTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
