// Subjects and companies, on SQLite and on PostgreSQL. The seed's company is
// subject 10 (BEDRIJF 10, address register row 10), its sub-person subject 11.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "LogCapture.h"
#include "SessionTestDb.h"
#include "qvdblib.h"

namespace {

// Builds the SQL literal for a calendar date through DateTimeToSQL in dtOracle form, so INSERT
// texts below can carry dates such as DateSQL(2024, 5, 1) for 1 May 2024.
std::string DateSQL(int y, int m, int d) { return DateTimeToSQL(dtOracle, EncodeDate(y, m, d)); }

// Fixture for the subject and company readers of modDataParent; each test runs on the seeded
// database of SessionDbTest, once per backend, and writes its own extra rows with FDb.Exec.
class SubjectsTest : public SessionDbTest {
protected:
    TmodDataParent& M() { return *modDataParent; }

    // Writes a SUBJECT row named 'Bedrijf <id>' and a BEDRIJF row pointing at it; the text values
    // go through SQLQuote, so letters like "- a" or names with a quote stay inside their literals,
    // and the postcode defaults to an empty text.
    void AddBedrijf(int id, int subject, const std::string& straat, int nummer, const std::string& letter,
                    const std::string& postcode = "") {
        FDb.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (%d, 1, 'Bedrijf %d')", subject, id));
        FDb.Exec(Format("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, STRAATNAAM, STRAATNUMMER, STRAATLETTER, POSTCODE) "
                        "VALUES (%d, %d, '%s', %d, '%s', '%s')",
                        id, subject, SQLQuote(straat), nummer, SQLQuote(letter), SQLQuote(postcode)));
    }

    // Reads one date column of a subject; the column name is formatted into the statement, so
    // callers pass only fixed column names, and the melding tests compare cleared deadlines with
    // 0.
    TDateTime SubjectDate(int subject, const std::string& column) {
        auto q = FDb.Db().OpenQuery(Format("select %s from subject where subjectid = %d", column, subject));
        return q->Fields(0).AsDateTime();
    }
};

// The argument of CreateSubject becomes GEBIEDNR (2 here, as checked below), and two calls give
// two different keys.
TEST_P(SubjectsTest, CreateSubjectTakesItsKeyFromTheSequence) {
    const int a = M().CreateSubject(2);
    const int b = M().CreateSubject(1);
    EXPECT_GE(a, 100);  // past the seed's fixed keys
    EXPECT_NE(a, b);
    auto q = FDb.Db().OpenQuery(Format("select * from subject where subjectid = %d", a));
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_TRUE(q->FieldByName("MELDING").IsNull());  // '' is NULL
    EXPECT_EQ(q->FieldByName("DELETED").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("GEBIEDNR").AsInteger(), 2);
    q.Close();

    // A new subject counts as having all roles equal; ROLGELIJK = 0 turns that off, and an unknown
    // id (9999) also answers false.
    EXPECT_TRUE(M().AllRolesEqual(a));
    FDb.Exec(Format("UPDATE SUBJECT SET ROLGELIJK = 0 WHERE SUBJECTID = %d", b));
    EXPECT_FALSE(M().AllRolesEqual(b));
    EXPECT_FALSE(M().AllRolesEqual(9999));
}

// Expected is the id returned by the search, Subject the id left in the out parameter; a miss must
// give -1 in both.
TEST_P(SubjectsTest, AddressSearchOnTheSeed) {
    struct Case {
        const char *Straat, *Nummer, *Letter, *Type;
        bool TryHyphen;
        int Expected, Subject;
    } cases[] = {
        {"Van 't Hoffstraat", "12", "a", "BEDRIJF", false, 10, 10},
        {"  VAN 'T HOFFSTRAAT ", " 12 ", " A ", "bedrijf", false, 10, 10},  // trimmed, any case
        {"Van 't Hoffstraat", "12", "-a", "Bedrijf", true, 10, 10},         // hyphen dropped first
        {"Van 't Hoffstraat", "12", "-a", "bedrijf", false, -1, -1},
        {"Van 't Hoffstraat", "12", "", "bedrijf", true, -1, -1},            // the company has a letter
        {"Van 't Hoffstraat", "13", "a", "bedrijf", false, -1, -1},
        {"Van 't Hoffstraat", "twaalf", "a", "bedrijf", false, -1, -1},
        {"Dorpsstraat", "5", "", "SUBPERSOON", false, 11, 11},               // no letter: NULL matches
        {"Dorpsstraat", "5", "", "bedrijf", false, -1, -1},
    };
    for (const auto& c : cases) {
        // Started at 77 for each case, so a miss shows that the out parameter is overwritten with
        // -1 and not left alone.
        int subject = 77;
        EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres(c.Straat, c.Nummer, c.Letter, c.Type, subject, c.TryHyphen),
                  c.Expected)
            << c.Straat << "|" << c.Nummer << "|" << c.Letter << "|" << c.Type;
        EXPECT_EQ(subject, c.Subject) << c.Straat << "|" << c.Letter;
    }
}

TEST_P(SubjectsTest, AddressSearchTriesTheHyphenFormsInTurnAndTakesTheLowestId) {
    // Four companies at Kade 1 whose letters differ only in hyphen, space and case, inserted out
    // of id order so that the lowest-id rule is visible.
    AddBedrijf(1001, 1001, "Kade", 1, "- a");
    AddBedrijf(1000, 1000, "Kade", 1, "-a");
    AddBedrijf(1003, 1003, "Kade", 1, "A");
    AddBedrijf(1002, 1002, "Kade", 1, "a");
    int subject = -1;
    // "a" first, where the lowest of two companies wins.
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "-a", "bedrijf", subject, true), 1002);
    EXPECT_EQ(subject, 1002);
    FDb.Exec("DELETE FROM BEDRIJF WHERE BEDRIJFID IN (1002, 1003)");
    // With 1002 and 1003 gone, "-a" matches 1000 as written, and "a" with TryHyphen reaches the
    // same company through its hyphen form.
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "-a", "bedrijf", subject, true), 1000);
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "a", "bedrijf", subject, true), 1000);
    FDb.Exec("DELETE FROM BEDRIJF WHERE BEDRIJFID = 1000");
    // With only "- a" left, the spaced hyphen form still matches from "-a", while "a" without
    // TryHyphen finds nothing.
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "-a", "bedrijf", subject, true), 1001);
    EXPECT_EQ(subject, 1001);
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "a", "bedrijf", subject, false), -1);
}

TEST_P(SubjectsTest, PostcodeSearchNeedsExactlyOneRow) {
    int subject = 0;
    // The postcode matches without regard to case ("1234ab" finds the seed's "1234AB"); an empty
    // letter does not match the company whose letter is "a".
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("1234ab", 12, "A", "BEDRIJF", subject), 10);
    EXPECT_EQ(subject, 10);
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("1234CD", 5, "", "subpersoon", subject), 11);
    EXPECT_EQ(subject, 11);
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("1234AB", 12, "", "bedrijf", subject), -1);
    EXPECT_EQ(subject, -1);

    // A second company at the same postcode, number and letter makes two rows; the search then
    // refuses both and logs the count.
    AddBedrijf(1000, 1000, "Andere straat", 12, "a", "1234AB");
    {
        LogCapture log;
        subject = 0;
        EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("1234AB", 12, "a", "bedrijf", subject), -1);
        EXPECT_EQ(subject, -1);
        EXPECT_TRUE(log.Has("Found 2 records.")) << testing::PrintToString(log.Lines);
    }

    // Without a postcode or a house number no statement runs at all.
    FDb.Db().DisConnect();
    // The connection is closed above, so any statement would fail; a plain -1 proves that a zero
    // house number and an empty postcode return before querying.
    subject = 0;
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("1234AB", 0, "a", "bedrijf", subject), -1);
    EXPECT_EQ(subject, -1);
    subject = 0;
    EXPECT_EQ(M().GetBedrijfOrSubpersoonByPostcode("", 12, "a", "bedrijf", subject), -1);
    EXPECT_EQ(subject, -1);
}

TEST_P(SubjectsTest, IdentifiersOutsideTheirListsRaiseBeforeAnyStatement) {
    // With the database gone, any statement would fail otherwise.
    FDb.Db().DisConnect();
    // Starts at 5 so that the check after the loop shows that no rejected call touched the out
    // parameter.
    int subject = 5;
    // The type must be one of the known table names: a trailing SQL text, an empty name and a near
    // miss are all rejected with EArgumentException.
    for (const char* type : {"subject", "bedrijf where 1=1 --", "", "bedrijfx"}) {
        EXPECT_THROW(M().GetBedrijfOrSubpersoonByAdres("Kade", "1", "", type, subject, true), EArgumentException)
            << type;
        EXPECT_THROW(M().GetBedrijfOrSubpersoonByPostcode("1234AB", 1, "", type, subject), EArgumentException)
            << type;
    }
    EXPECT_EQ(subject, 5);
    TDataList list;
    list.Add("blijft");
    // A filter text outside the allowed list is refused as well, and the list passed in keeps its
    // one entry instead of being cleared.
    EXPECT_THROW(M().GetPandeigenaarList(list, "1=1"), EArgumentException);
    EXPECT_EQ(list.Count(), 1);
}

TEST_P(SubjectsTest, IdConversions) {
    // Case 1000 belongs to the company's subject 10, case 1001 to the sub-person's subject 11, so
    // only the first maps to a company id.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR) VALUES (1000, 10)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR) VALUES (1001, 11)");
    EXPECT_EQ(M().GetBedrijfIDFromSubjectID(10), 10);
    EXPECT_EQ(M().GetBedrijfIDFromSubjectID(11), -1);
    EXPECT_EQ(M().GetBedrijfIDFromZaakID(1000), 10);
    EXPECT_EQ(M().GetBedrijfIDFromZaakID(1001), -1);
    EXPECT_EQ(M().GetBedrijfIDFromZaakID(9999), -1);
    EXPECT_EQ(M().GetSubPersoonIDFromSubjectID(11), 11);
    EXPECT_EQ(M().GetSubPersoonIDFromSubjectID(10), -1);
    EXPECT_EQ(M().GetSubjectIDFromSubPersoonID(11), 11);
    EXPECT_EQ(M().GetSubjectIDFromSubPersoonID(9999), -1);
    EXPECT_TRUE(M().IsBedrijf(10));
    EXPECT_FALSE(M().IsBedrijf(11));
    EXPECT_TRUE(M().IsSubPersoon(11));
    EXPECT_FALSE(M().IsSubPersoon(10));

    // The sub-person's row carries its name, a street text made of street name and house number,
    // and the subject id; an unknown sub-person gives an empty result.
    auto q = M().GetSubjectBijSubPersoon(11);
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("Subjectnaam").AsString(), "Jansen");
    EXPECT_EQ(q->FieldByName("Straat").AsString(), "Dorpsstraat 5");
    EXPECT_EQ(q->FieldByName("Subjectid").AsInteger(), 11);
    EXPECT_EQ(M().GetSubjectBijSubPersoon(9999)->RecordCount(), 0);
}

TEST_P(SubjectsTest, CompanyReaders) {
    EXPECT_EQ(M().GetSubjectNaam(10), "Café De Hoek");
    std::string naam = "x", straat = "y";
    // Name and address come back together; the address joins street, number and letter with
    // spaces.
    M().GetSubjectNaamAdres(10, naam, straat);
    EXPECT_EQ(naam, "Café De Hoek");
    EXPECT_EQ(straat, "Van 't Hoffstraat 12 a");
    // An unknown subject overwrites both out parameters with empty texts.
    M().GetSubjectNaamAdres(9999, naam, straat);
    EXPECT_EQ(naam, "");
    EXPECT_EQ(straat, "");
    EXPECT_EQ(M().GetBedrijfsnaam(10), "Café De Hoek");

    std::string kvk = "x", vestiging = "y";
    M().GetKvKNummer(10, kvk, vestiging);
    EXPECT_EQ(kvk, "12345678");
    EXPECT_EQ(vestiging, "000012345678");
    // GetBIN joins the two numbers as they are: "12345678" followed by "000012345678".
    EXPECT_EQ(TmodDataParent::GetBIN(kvk, vestiging), "12345678000012345678");
    M().GetKvKNummer(9999, kvk, vestiging);
    EXPECT_EQ(kvk, "");
    EXPECT_EQ(vestiging, "");

    // Supervision level 2 is read from the company; an unknown company and a NULL column both give
    // the default 1.
    EXPECT_EQ(M().GetToezichtsniveau(10), 2);
    EXPECT_EQ(M().GetToezichtsniveau(9999), 1);
    FDb.Exec("UPDATE BEDRIJF SET TOEZICHTSNIVEAU = NULL WHERE BEDRIJFID = 10");
    EXPECT_EQ(M().GetToezichtsniveau(10), 1);

    // Without links, and with a link of TYPEINST 0, there is no police team name; only the link
    // with TYPEINST 1 (instance 2) gives "Politie".
    EXPECT_EQ(M().GetPolitieTeamNaam(10), "");
    FDb.Exec("INSERT INTO BEDRIJF_INST (BEDRIJF_INSTID, BEDRIJFNR, INSTANTIENR, TYPEINST) VALUES (1000, 10, 1, 0)");
    EXPECT_EQ(M().GetPolitieTeamNaam(10), "");
    FDb.Exec("INSERT INTO BEDRIJF_INST (BEDRIJF_INSTID, BEDRIJFNR, INSTANTIENR, TYPEINST) VALUES (1001, 10, 2, 1)");
    EXPECT_EQ(M().GetPolitieTeamNaam(10), "Politie");
}

TEST_P(SubjectsTest, PremisesOwners) {
    EXPECT_EQ(M().GetPandeigenaarFromBedrijf(10), "");
    EXPECT_EQ(M().GetPandeigenaarIdFromBedrijf(10), -1);
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM) VALUES (1001, 'Zeeman Vastgoed')");
    FDb.Exec("INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM) VALUES (1000, 'Aalders')");
    FDb.Exec("INSERT INTO BEDRIJFZNPANDEIGENAAR (BEDRIJFNR, PANDEIGENAARNR) VALUES (10, 1001)");
    // With one owner linked its name is returned; after the second link the id returned is 1000,
    // which is both the lower id and the first name alphabetically.
    EXPECT_EQ(M().GetPandeigenaarFromBedrijf(10), "Zeeman Vastgoed");
    FDb.Exec("INSERT INTO BEDRIJFZNPANDEIGENAAR (BEDRIJFNR, PANDEIGENAARNR) VALUES (10, 1000)");
    EXPECT_EQ(M().GetPandeigenaarIdFromBedrijf(10), 1000);

    TDataList list;
    list.Add("oud");
    // The list is cleared first ("oud" is gone) and then filled with every owner, name and id,
    // Aalders before Zeeman Vastgoed.
    M().GetPandeigenaarList(list, "");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Aalders");
    EXPECT_EQ(list.IDs(0), 1000);
    EXPECT_EQ(list.Strings(1), "Zeeman Vastgoed");
    EXPECT_EQ(list.IDs(1), 1001);
}

TEST_P(SubjectsTest, Geodata) {
    int x = -1, y = -1;
    // The seed company's coordinates are found by postcode and house number; for a subject that is
    // a company the same pair comes back.
    M().GetGeodataBedrijf(10, x, y);  // by postcode and house number
    EXPECT_EQ(x, 121500);
    EXPECT_EQ(y, 487300);
    M().GetGeodataSubject(10, x, y);
    EXPECT_EQ(x, 121500);
    EXPECT_EQ(y, 487300);

    // Without a postcode: its two parts, trimmed; without those: the street.
    FDb.Exec("UPDATE BEDRIJF SET POSTCODE = NULL, POSTCODECIJFER = ' 1234 ', POSTCODELETTER = 'ab ' WHERE BEDRIJFID = 10");
    x = y = -1;
    M().GetGeodataBedrijf(10, x, y);
    EXPECT_EQ(x, 121500);
    // Without both postcode parts the lookup falls back to the street and number, which still find
    // the same point.
    FDb.Exec("UPDATE BEDRIJF SET POSTCODECIJFER = NULL WHERE BEDRIJFID = 10");
    x = y = -1;
    M().GetGeodataBedrijf(10, x, y);
    EXPECT_EQ(y, 487300);
    // No address row at number 99: both coordinates are set to 0, not left at their earlier
    // values; an unknown company also gives 0.
    FDb.Exec("UPDATE BEDRIJF SET STRAATNUMMER = 99 WHERE BEDRIJFID = 10");
    M().GetGeodataBedrijf(10, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    x = y = -1;
    M().GetGeodataBedrijf(9999, x, y);
    EXPECT_EQ(x, 0);

    // A sub-person's subject is refused with an exception whose message points to the event lookup
    // instead.
    try {
        M().GetGeodataSubject(11, x, y);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "GetGeodataSubject krijgt subpersoon binnen, gebruik GetGeodataEvenement.");
    }
}

TEST_P(SubjectsTest, AddressRegisterTexts) {
    // The address text is "street number letter, postcode city", with the postcode split into
    // "1234 AB"; an unknown address id gives "adres niet gevonden".
    EXPECT_EQ(M().GetAdresFromBrsVosk(10), "Van 't Hoffstraat 12 a, 1234 AB Amsterdam");
    EXPECT_EQ(M().GetAdresFromBrsVosk(9999), "adres niet gevonden");
    FDb.Exec("INSERT INTO BSO_KORM_ADRES_OBJECT_VW (ADRS_ID, STR_NAAM_OFFI, HSNR, HSNR_AAND, HSLT, HSNR_TOEV, POST_CD, "
             "WOONPLAATS) VALUES (1000, 'Plein', 3, 'bis', NULL, 'hs', '123', 'Weesp')");
    // Number addition and suffix follow the house number, and the NULL letter leaves no gap:
    // "Plein 3 bis hs, 123 Weesp".
    EXPECT_EQ(M().GetAdresFromBrsVosk(1000), "Plein 3 bis hs, 123 Weesp");

    FDb.Exec("INSERT INTO SUBPERSOONOPADRES (SUBPERSOONNR, ADRESNR) VALUES (11, 1000)");
    FDb.Exec("INSERT INTO SUBPERSOONOPADRES (SUBPERSOONNR, ADRESNR) VALUES (11, 10)");
    TDataList list;
    list.Add("oud");
    // The list is cleared, then holds both addresses with their ids; address 10 comes first
    // although it was linked last.
    M().GetAangetroffenOpAdressen(11, list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IDs(0), 10);
    EXPECT_EQ(list.Strings(0), "Van 't Hoffstraat 12 a, 1234 AB Amsterdam");
    EXPECT_EQ(list.IDs(1), 1000);
    // A sub-person without addresses leaves the list empty, not holding the previous result.
    M().GetAangetroffenOpAdressen(12, list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_P(SubjectsTest, StartDateOfAnEventComesFromTheEarliestDay) {
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR) VALUES (1000, 1)");
    // A subject without processes or cases has start date 0.
    EXPECT_EQ(M().GetStartDdEvVosk(1000), 0);

    // Other permits (29) only: their days count.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 1000, 29)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 1000, 29)");
    FDb.Exec("INSERT INTO EVENEMENT (ZAAKNR, STARTDD) VALUES (1000, " + DateSQL(2024, 8, 1) + ")");
    EXPECT_EQ(M().GetStartDdEvVosk(1000), EncodeDate(2024, 8, 1));

    // An event process (22) wins over other permits, even with later days.
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1000, 22)");
    // Once an event process (type 22) exists, only event cases count; with none yet the result
    // falls back to 0 although the type-29 case has a day.
    EXPECT_EQ(M().GetStartDdEvVosk(1000), 0);  // no event case yet
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1000, 22)");
    FDb.Exec("INSERT INTO EVENEMENT (ZAAKNR, STARTDD) VALUES (1001, NULL)");
    FDb.Exec("INSERT INTO EVENEMENT (ZAAKNR, STARTDD) VALUES (1001, " + DateSQL(2024, 9, 14) + ")");
    FDb.Exec("INSERT INTO EVENEMENT (ZAAKNR, STARTDD) VALUES (1001, " + DateSQL(2024, 9, 13) + ")");
    // The NULL day is skipped and the earliest of the remaining days wins: 13 September before 14
    // September.
    EXPECT_EQ(M().GetStartDdEvVosk(1000), EncodeDate(2024, 9, 13));
}

TEST_P(SubjectsTest, ExploitantAddedOnceAndUpdatedOnlyWhenAsked) {
    // 47 characters with a quote, so the stored name shows both the cut to 40 and the quoting.
    const std::string naam = "O'Neill Automaten " + std::string(30, 'n');
    const int id = M().AddOrUpdateExploitant(naam, "Weg 1", "1234 AB CD", "Postbus 5", "Zaandam", "0123456789012345",
                                             "", "info@example.nl", "EXP-1", -1, false);
    EXPECT_GT(id, 0);
    {
        auto q = FDb.Db().OpenQuery(Format("select * from exploitant where exploitantid = %d", id));
        ASSERT_EQ(q->RecordCount(), 1);
        EXPECT_EQ(q->FieldByName("NAAM").AsString(), naam.substr(0, 40));  // cut to 40, then quoted
        // Stored values are cut to their column widths: "1234 AB CD" keeps its first 7 characters
        // and the 16-digit phone number its first 15; the empty fax is stored as NULL.
        EXPECT_EQ(q->FieldByName("POSTCODE").AsString(), "1234 AB");
        EXPECT_EQ(q->FieldByName("TELEFOONNUMMER").AsString(), "012345678901234");
        EXPECT_TRUE(q->FieldByName("FAXNUMMER").IsNull());
        EXPECT_EQ(q->FieldByName("EXPLOITATIENUMMER").AsString(), "EXP-1");
    }
    EXPECT_EQ(M().GetExploitantID("EXP-1"), id);
    EXPECT_EQ(M().GetExploitantID("EXP-2"), -1);

    // A known operating number: the same id, nothing written without DoUpdate.
    EXPECT_EQ(M().AddOrUpdateExploitant("Ander", "", "", "", "", "", "", "", "EXP-1", -1, false), id);
    // Still one row and the old name: a known operating number returns its id and writes nothing
    // without DoUpdate.
    EXPECT_EQ(FDb.Count("select count(*) from exploitant"), 1);
    EXPECT_EQ(FDb.Db().GetText(Format("select naam from exploitant where exploitantid = %d", id)), naam.substr(0, 40));
    EXPECT_EQ(M().AddOrUpdateExploitant("Ander", "", "", "", "", "", "", "", "EXP-1", -1, true), id);
    EXPECT_EQ(FDb.Db().GetText(Format("select naam from exploitant where exploitantid = %d", id)), "Ander");
    EXPECT_EQ(FDb.Count("select count(*) from exploitant"), 1);

    // By id: updated only with DoUpdate; an unknown id fails the assertion.
    EXPECT_EQ(M().AddOrUpdateExploitant("Derde", "", "", "", "", "", "", "", "EXP-9", id, false), id);
    EXPECT_EQ(FDb.Db().GetText(Format("select naam from exploitant where exploitantid = %d", id)), "Ander");
    EXPECT_EQ(M().AddOrUpdateExploitant("Derde", "", "", "", "", "", "", "", "EXP-9", id, true), id);
    EXPECT_EQ(M().GetExploitantID("EXP-9"), id);
    try {
        // An id that is not in the table raises EAssertionFailed, whose message starts with the
        // text below and goes on with a line number.
        M().AddOrUpdateExploitant("X", "", "", "", "", "", "", "", "EXP-1", 4242, true);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().starts_with("Exploitant met id 4242 niet gevonden. (dmDataParent, line "))
            << e.Message();
    }

    // An operating number stored twice: the lowest id.
    FDb.Exec("INSERT INTO EXPLOITANT (EXPLOITANTID, EXPLOITATIENUMMER) VALUES (1001, 'DUBBEL')");
    FDb.Exec("INSERT INTO EXPLOITANT (EXPLOITANTID, EXPLOITATIENUMMER) VALUES (1000, 'DUBBEL')");
    EXPECT_EQ(M().GetExploitantID("DUBBEL"), 1000);
}

// Every message of an operator calls this with id -1: an operator without a
// number, or with one longer than its column, is found again by what was
// stored, and an operator without a number by its name only.
TEST_P(SubjectsTest, ExploitantFoundAgainAsStored) {
    FDb.Exec("INSERT INTO EXPLOITANT (EXPLOITANTID, NAAM) VALUES (1000, 'Met de hand')");  // no number
    const std::string lang = "NL-EXP-" + std::string(30, '7');                          // cut to 30
    const struct Case {
        const char* Naam;
        std::string Nummer;
        int Operator;  // calls with the same operator get the same row; 0: the row made by hand
    } cases[] = {
        {"Automaten & Co", "", 1},  {"Automaten & Co", "", 1}, {"AUTOMATEN & CO", "", 1},
        {"Ander Spel", "", 2},      {"", "", 3},               {"", "", 3},
        {"Met de hand", "", 0},     {"Lang", lang, 4},         {"Lang", lang, 4},
    };
    // Maps each operator of the cases to the id its first call got; operator 0 is the row made by
    // hand.
    std::map<int, int> ids = {{0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s/%s", c.Naam, c.Nummer));
        const int id = M().AddOrUpdateExploitant(c.Naam, "", "", "", "", "", "", "", c.Nummer, -1, false);
        // emplace keeps the first id stored for an operator, so the first call of each records its
        // id and every later call must return the same one.
        EXPECT_EQ(id, ids.emplace(c.Operator, id).first->second);
    }
    // Five rows: the hand-made row plus one for each of operators 1 to 4, so names are matched
    // regardless of case and the two calls with empty name and number share one row.
    EXPECT_EQ(FDb.Count("select count(*) from exploitant"), 5);  // one row per operator
    EXPECT_EQ(FDb.Db().GetTextFmt("select exploitatienummer from exploitant where exploitantid = %d", {ids[4]}),
              lang.substr(0, 30));
}

TEST_P(SubjectsTest, OpeningHoursPerWeekday) {
    const auto row = [&] {
        return FDb.Db().OpenQuery("select * from bedrijfoptijden where bedrijfnr = 10 and dag = 3");
    };
    // Arguments are the two opening and closing pairs, then company and weekday; zero times are
    // stored as NULL.
    M().SetBedrijfOpTijden(EncodeTime(9, 30, 0, 0), 0, 0, 0, 10, 3);
    {
        auto q = row();
        ASSERT_EQ(q->RecordCount(), 1);
        int h, n, s, ms;
        DecodeTime(q->FieldByName("VAN1").AsDateTime(), h, n, s, ms);
        EXPECT_EQ(h * 100 + n, 930);
        EXPECT_TRUE(q->FieldByName("TOT1").IsNull());
        EXPECT_TRUE(q->FieldByName("VAN2").IsNull());
        EXPECT_TRUE(q->FieldByName("TOT2").IsNull());
        EXPECT_GT(q->FieldByName("BEDRIJFOPTIJDENID").AsInteger(), 0);
    }
    // A second call for the same company and day rewrites the one row instead of adding another.
    M().SetBedrijfOpTijden(0, EncodeTime(23, 15, 0, 0), 0, 0, 10, 3);
    {
        auto q = row();
        ASSERT_EQ(q->RecordCount(), 1);
        EXPECT_TRUE(q->FieldByName("VAN1").IsNull());
        int h, n, s, ms;
        DecodeTime(q->FieldByName("TOT1").AsDateTime(), h, n, s, ms);
        EXPECT_EQ(h * 100 + n, 2315);
    }
    M().SetBedrijfOpTijden(EncodeTime(8, 0, 0, 0), 0, 0, 0, 10, 4);
    // All four times zero removes the day's row; the row of day 4 stays, so the company keeps one
    // row.
    M().SetBedrijfOpTijden(0, 0, 0, 0, 10, 3);
    EXPECT_EQ(row()->RecordCount(), 0);
    EXPECT_EQ(FDb.Count("select count(*) from bedrijfoptijden where bedrijfnr = 10"), 1);
}

TEST_P(SubjectsTest, IsInAanvraagMarksTheSubjectOfACurrentSnapshot) {
    // Commits the seed first, so the rollbacks below undo only what IsInAanvraag wrote.
    FDb.Db().CommitRetaining();
    // Without a current snapshot the result is -1 and the subject's flag stays 0.
    EXPECT_EQ(M().IsInAanvraag(10, true), -1);
    EXPECT_EQ(FDb.Count("select isinaanvraag from subject where subjectid = 10"), 0);

    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1000, 10, 0)");
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1002, 10, 1)");
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1001, 10, 1)");
    FDb.Db().CommitRetaining();
    // Two current snapshots (1001 and 1002): the lower id is returned and the flag set to 1.
    EXPECT_EQ(M().IsInAanvraag(10, false), 1001);
    EXPECT_EQ(FDb.Count("select isinaanvraag from subject where subjectid = 10"), 1);
    // With false as second argument the flag was not committed: the rollback brings it back to 0,
    // while with true it survives the rollback.
    FDb.Db().RollbackRetaining();  // not committed
    EXPECT_EQ(FDb.Count("select isinaanvraag from subject where subjectid = 10"), 0);
    EXPECT_EQ(M().IsInAanvraag(10, true), 1001);
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(FDb.Count("select isinaanvraag from subject where subjectid = 10"), 1);
    // Subject 11 is a sub-person, not a company, so there is no snapshot and the result is -1.
    EXPECT_EQ(M().IsInAanvraag(11, true), -1);  // no company
}

// Fixture whose subject 1000 already has a notice and 2020 deadlines, so each test shows them
// replaced or cleared.
class SubjectMeldingTest : public SubjectsTest {
protected:
    // Subject 1000 with a notice and deadlines from an earlier run.
    void SetUp() override {
        SubjectsTest::SetUp();
        if (IsSkipped()) return;
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, MELDING, DDDEADLINESTEP, DDDEADLINEEND) VALUES (1000, 1, "
                 "'oud', " + DateSQL(2020, 1, 1) + ", " + DateSQL(2020, 1, 2) + ")");
    }
    // A process of subject 1000 standing on Edge.
    void AddState(int proces, int produktType, int edge, const std::string& deadline, const std::string& eind) {
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, EINDTERMIJN) VALUES (%d, 1000, %d, %s)",
                        proces, produktType, eind));
        FDb.Exec(Format("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY, DEADLINE) VALUES (%d, %d, %d, 1000, %s)",
                        proces, proces, edge, deadline));
    }
    std::string Melding() { return FDb.Db().GetText("select melding from subject where subjectid = 1000"); }
};

TEST_P(SubjectMeldingTest, WithoutRunningProcessesDeadlinesAndNoticeAreCleared) {
    // Processes on start edges are not running: the old deadlines fall to 0 and the notice to
    // NULL.
    AddState(1000, 1, 1, DateSQL(2024, 3, 1), DateSQL(2024, 3, 2));  // on a start edge: not running
    AddState(1001, 22, 10, DateSQL(2024, 3, 1), "NULL");             // a switched-off start edge
    M().UpdateSubjectMelding(1000, "");
    EXPECT_EQ(SubjectDate(1000, "dddeadlinestep"), 0);
    EXPECT_EQ(SubjectDate(1000, "dddeadlineend"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from subject where subjectid = 1000 and melding is null"), 1);
}

TEST_P(SubjectMeldingTest, EarliestDeadlinesAboveZeroAndTheNoticeOfTheirEdge) {
    // Trace: process 1000 has no deadline and 1003 stands on a start edge, so 1001 (1 May) beats
    // 1002 (20 May) for the step deadline, and 1 June from 1001 beats 1 July from 1000 for the
    // end.
    AddState(1000, 1, 2, "NULL", DateSQL(2024, 7, 1));              // deadline 0 first in the walk
    AddState(1001, 3, 3, DateSQL(2024, 5, 1), DateSQL(2024, 6, 1));
    AddState(1002, 1, 2, DateSQL(2024, 5, 20), "NULL");
    AddState(1003, 1, 1, DateSQL(2024, 1, 1), DateSQL(2024, 1, 1));  // start edge
    LogCapture log;
    M().UpdateSubjectMelding(1000, "");
    EXPECT_EQ(SubjectDate(1000, "dddeadlinestep"), EncodeDate(2024, 5, 1));
    EXPECT_EQ(SubjectDate(1000, "dddeadlineend"), EncodeDate(2024, 6, 1));
    // The notice is the one of edge 3, where the process with the earliest step deadline stands;
    // the log names where that deadline came from.
    EXPECT_EQ(Melding(), "Besluit horeca");
    EXPECT_TRUE(log.Has("Deadline step komt uit Exploitatievergunning."));

    // A notice given wins, cut to 255 characters.
    const std::string lang = "Let op: 's avonds " + std::string(250, 'x');
    // A notice given is stored as it is, cut to 255 characters, while the deadlines are still
    // worked out from the processes.
    M().UpdateSubjectMelding(1000, lang);
    EXPECT_EQ(Melding(), lang.substr(0, 255));
    EXPECT_EQ(SubjectDate(1000, "dddeadlinestep"), EncodeDate(2024, 5, 1));
}

TEST_P(SubjectMeldingTest, EqualDeadlinesGiveTheNoticeOfTheFirstProcess) {
    // Stored in the other order than the walk.
    AddState(1001, 1, 3, DateSQL(2024, 5, 1), "NULL");
    AddState(1000, 1, 2, DateSQL(2024, 5, 1), "NULL");
    M().UpdateSubjectMelding(1000, "");
    // Both deadlines are 1 May: process 1000 is walked first, so the notice of its edge 2 wins
    // over edge 3.
    EXPECT_EQ(Melding(), "Intake horeca");

    // All deadlines 0: the notice of the last edge walked, no deadlines.
    FDb.Exec("UPDATE STATE SET DEADLINE = NULL WHERE ENTITY = 1000");
    // With every deadline NULL, the notice of the last process walked (1001, edge 3) remains and
    // the step deadline is 0.
    M().UpdateSubjectMelding(1000, "");
    EXPECT_EQ(Melding(), "Besluit horeca");
    EXPECT_EQ(SubjectDate(1000, "dddeadlinestep"), 0);
}

// Every test of both fixtures runs once on SQLite and once on PostgreSQL, named by
// TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, SubjectsTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SubjectMeldingTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
