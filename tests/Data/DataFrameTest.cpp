// The data module frame: cached lookups, product types, APV modules, areas,
// districts and the diagnostics, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "QVIntlist.h"
#include "RecordingNotifier.h"
#include "SessionTestDb.h"
#include "qvversion.h"
#include "uDataNotifier.h"

namespace {

class DataFrameTest : public SessionDbTest {};

// The product type cache is filled when a TmodDataParent is made. Later inserts and updates stay
// invisible to that instance, and a newly made instance reads them. 0 gives "Geen" and an unknown
// id gives an empty string.
TEST_P(DataFrameTest, ProduktTypeCacheIsNotRefreshed) {
    TmodDataParent& m = *modDataParent;
    EXPECT_EQ(m.GetProduktType(22), "Evenementen");
    EXPECT_EQ(m.GetProduktType(0), "Geen");
    EXPECT_EQ(m.GetProduktType(99), "");
    FDb.Exec("INSERT INTO PRODUKTTYPE (PRODUKTTYPEID, BESCHRIJVING) VALUES (1000, 'Nieuw')");
    FDb.Exec("UPDATE PRODUKTTYPE SET BESCHRIJVING = 'Anders' WHERE PRODUKTTYPEID = 22");
    EXPECT_EQ(m.GetProduktType(1000), "");  // not seen until restart
    EXPECT_EQ(m.GetProduktType(22), "Evenementen");
    TmodDataParent restarted;
    EXPECT_EQ(restarted.GetProduktType(1000), "Nieuw");
    EXPECT_EQ(restarted.GetProduktType(22), "Anders");
}

// The description is compared without regard to case, accented letters included. An unknown or
// empty description gives 20.
TEST_P(DataFrameTest, GetProduktTypeIDIgnoresCaseAndFallsBackTo20) {
    TmodDataParent& m = *modDataParent;
    EXPECT_EQ(m.GetProduktTypeID("evenementen"), 22);
    EXPECT_EQ(m.GetProduktTypeID("DRANK EN HORECA"), 1);
    EXPECT_EQ(m.GetProduktTypeID("bestaat niet"), 20);
    EXPECT_EQ(m.GetProduktTypeID(""), 20);
    EXPECT_EQ(m.GetProduktTypeID("o'neill"), 20);  // a quote stays inside the literal
    FDb.Exec("INSERT INTO PRODUKTTYPE (PRODUKTTYPEID, BESCHRIJVING) VALUES (1000, 'ÉÉN vergunning')");
    EXPECT_EQ(m.GetProduktTypeID("één VERGUNNING"), 1000);
    // Two rows with the same description: the lowest key on every backend.
    FDb.Exec("INSERT INTO PRODUKTTYPE (PRODUKTTYPEID, BESCHRIJVING) VALUES (1001, 'bouw')");
    FDb.Exec("UPDATE PRODUKTTYPE SET BESCHRIJVING = 'Bouw' WHERE PRODUKTTYPEID = 6");
    EXPECT_EQ(m.GetProduktTypeID("Bouw"), 6);
}

// With false, each entry is "id=description" in key order and has no KeyValues. With true, the
// entries are descriptions in alphabetical order, each with key-value data. The list is cleared
// first, so "stale" is gone.
TEST_P(DataFrameTest, GetProduktTypeList) {
    TmodDataParent& m = *modDataParent;
    TDataList list;
    list.Add("stale");
    m.GetProduktTypeList(list, "", false);
    ASSERT_EQ(list.Count(), 34);
    EXPECT_EQ(list.Strings(0), "0=Geen");
    EXPECT_EQ(list.Strings(33), "33=Bezwaar en beroep");
    EXPECT_EQ(list.KeyValues(0), nullptr);

    m.GetProduktTypeList(list, "", true);
    ASSERT_EQ(list.Count(), 34);
    EXPECT_EQ(list.Strings(0), "APV");  // ordered by description
    ASSERT_NE(list.KeyValues(0), nullptr);
    EXPECT_EQ(list.KeyValues(0)->Key(), 20);
    EXPECT_EQ(list.KeyValues(0)->Value(), -1);
    // Each entry's GUID is 32 hex digits, and two entries never share one.
    EXPECT_TRUE(std::regex_match(list.KeyValues(0)->GUID(), std::regex("[0-9a-fA-F]{32}")));
    EXPECT_NE(list.KeyValues(0)->GUID(), list.KeyValues(1)->GUID());

    // A where fragment that is not on the fixed list never reaches SQL.
    EXPECT_THROW(m.GetProduktTypeList(list, "WHERE 1=1; DELETE FROM PRODUKTTYPE", false), EArgumentException);
    // The rejected fragment leaves both the list and the table untouched.
    EXPECT_EQ(list.Count(), 34);
    EXPECT_EQ(FDb.Count("select count(*) from produkttype"), 34);
}

TEST_P(DataFrameTest, APVModules) {
    TmodDataParent& m = *modDataParent;
    // The ID lookup by name ignores case and queries each time. The name lookup by ID uses the
    // cache, which is why 1000 is found by name but not by id.
    EXPECT_EQ(m.GetAPVModuleID("KAPVERGUNNING"), 1);
    EXPECT_EQ(m.GetAPVModuleID("onbekend"), -1);
    EXPECT_EQ(m.GetAPVModuleNaam(2), "Standplaats");
    EXPECT_EQ(m.GetAPVModuleNaam(99), "");
    FDb.Exec("INSERT INTO APVMODULE (APVMODULEID, NAAM) VALUES (1000, 'Aanlegvergunning')");
    EXPECT_EQ(m.GetAPVModuleNaam(1000), "");  // cached
    EXPECT_EQ(m.GetAPVModuleID("aanlegvergunning"), 1000);  // not cached
    EXPECT_EQ(m.GetAPVVergunning(3), "Reclame");
    EXPECT_EQ(m.GetAPVVergunning(99), "onbekend");

    TDataList list;
    list.Add("blijft");  // the list is not cleared
    // The entries are appended after what the list already holds, sorted by name. Each one's key
    // is product type 20 and its value is the module id.
    m.GetAPVVergunningenList(list, true);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"blijft", "Aanlegvergunning", "Kapvergunning",
                                                      "Reclame", "Standplaats"}));
    EXPECT_EQ(list.KeyValues(2)->Key(), 20);
    EXPECT_EQ(list.KeyValues(2)->Value(), 1);
    m.GetAPVVergunningenList(list, false);
    // The false call appends another five entries as "id=name", so index 5 is the first of them.
    EXPECT_EQ(list.Strings(5), "1000=Aanlegvergunning");
}

TEST_P(DataFrameTest, AreasFallBackToOne) {
    TmodDataParent& m = *modDataParent;
    TDataList list;
    // With true a leading empty entry with id -1 is added before the two areas.
    m.GetGebieden(list, true);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), "");
    EXPECT_EQ(list.IDs(0), -1);
    EXPECT_EQ(list.Strings(2), "Noord");
    EXPECT_EQ(list.IDs(2), 2);
    m.GetGebieden(list, false);
    EXPECT_EQ(list.Count(), 2);

    TIntegerList ids;
    m.GetGebieden(ids);
    EXPECT_EQ(ids.Count(), 2);

    EXPECT_EQ(m.GetGebiedID(std::string("NOORD")), 2);
    // An unknown name, an unknown area number on a subject or a missing subject all fall back to
    // area 1, which is why subject 9999 gets the name "Centrum".
    EXPECT_EQ(m.GetGebiedID(std::string("nergens")), 1);
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM) VALUES (1000, 2, 3, 'Café')");
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 7, 'Zonder gebied')");
    EXPECT_EQ(m.GetGebiedID(1000), 2);
    EXPECT_EQ(m.GetGebiedID(1001), 1);
    EXPECT_EQ(m.GetGebiedID(9999), 1);
    EXPECT_EQ(m.GetGebiedsNaamFromSubject(1000), "Noord");
    EXPECT_EQ(m.GetGebiedsNaamFromSubject(9999), "Centrum");
    EXPECT_EQ(m.GetGebiedsNaam(7), "");
}

TEST_P(DataFrameTest, Districts) {
    TmodDataParent& m = *modDataParent;
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM) VALUES (1000, 2, 3, 'Café')");
    // Codes are compared with case ("n" gives -1) and names without it. A missing subject gives
    // district id 0.
    EXPECT_EQ(m.GetStadsdeel(2), "Noord");
    EXPECT_EQ(m.GetStadsdeel(std::string("Z")), "Zuid");
    EXPECT_EQ(m.GetStadsdeel(std::string("Q")), "");
    EXPECT_EQ(m.GetStadsdeelCode(1), "C");
    EXPECT_EQ(m.GetStadsdeelCodeFromSubject(1000), "Z");
    EXPECT_EQ(m.GetStadsdeelFromSubject(1000), "Zuid");
    EXPECT_EQ(m.GetStadsdeelID("ZUID"), 3);
    EXPECT_EQ(m.GetStadsdeelID("West"), -1);
    EXPECT_EQ(m.GetStadsdeelIDFromCode("N"), 2);
    EXPECT_EQ(m.GetStadsdeelIDFromCode("n"), -1);
    EXPECT_EQ(m.GetStadsdeelIDFromSubject(1000), 3);
    EXPECT_EQ(m.GetStadsdeelIDFromSubject(9999), 0);

    FDb.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1000, 'O', 'Oost')");
    // The district cache is only refreshed by UpdateStadsdeelCacheList.
    EXPECT_EQ(m.GetStadsdeel(1000), "");  // the cache holds the old rows
    m.UpdateStadsdeelCacheList();
    EXPECT_EQ(m.GetStadsdeel(1000), "Oost");
}

TEST_P(DataFrameTest, DistrictListAndItemIndexAgreeByKey) {
    TmodDataParent& m = *modDataParent;
    // Inserted out of key order, then an update that moves row 1 to the end
    // of PostgreSQL's heap.
    FDb.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1002, 'W', 'West')");
    FDb.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1001, 'O', 'Oost')");
    FDb.Exec("UPDATE STADSDEEL SET NAAM = 'Centrum' WHERE STADSDEELID = 1");
    TDataList list;
    m.GetStadsdelen(list, true);
    // The list is ordered by key, not by row position, and its first entry is the empty one. So
    // each code's index must be above 0 and point at the id that code maps to.
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"", "Centrum", "Noord", "Zuid", "Oost", "West"}));
    EXPECT_EQ(list.IDs(4), 1001);
    for (const char* code : {"C", "N", "Z", "O", "W"}) {
        const int index = m.GetItemIndexOfWijk(code);
        ASSERT_GT(index, 0) << code;
        EXPECT_EQ(m.GetStadsdeelIDFromCode(code), list.IDs(index)) << code;
    }
    EXPECT_EQ(m.GetItemIndexOfWijk("c"), -1);  // codes compare with case
    EXPECT_EQ(m.GetItemIndexOfWijk("Q"), -1);
    // A code that occurs twice gives the position of the last one.
    FDb.Exec("INSERT INTO STADSDEEL (STADSDEELID, CODE, NAAM) VALUES (1003, 'N', 'Noord 2')");
    // The duplicate code is seen without a cache refresh, so GetItemIndexOfWijk reads the table on
    // each call. After the delete it gives -1.
    EXPECT_EQ(m.GetItemIndexOfWijk("N"), 6);
    m.GetStadsdelen(list, false);
    EXPECT_EQ(list.Strings(0), "Centrum");
    FDb.Exec("DELETE FROM STADSDEEL");
    EXPECT_EQ(m.GetItemIndexOfWijk("N"), -1);
}

TEST_P(DataFrameTest, ProduktTypeListForSubjectFollowsRights) {
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM) VALUES (1000, 1000, 'Café')");
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 1, 'Persoon')");
    int id = 1000;
    for (int subject : {1000, 1001})
        for (int type : {22, 19, 17, 1})
            FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (%d, %d, %d, 0)",
                            id++, subject, type));
    TmodDataParent& m = *modDataParent;
    const auto ids = [](const TDataList& l) {
        std::vector<int> r;
        for (int i = 0; i < l.Count(); ++i) r.push_back(l.IDs(i));
        return r;
    };
    TDataList list;
    // User 3 gets all four types for the company. For the person subject 1001, type 19 is dropped.
    // User 4 keeps 1, 19 and 22 with false and only 1 and 22 with true.
    m.SetGebruikernummer(3);  // bt21 = 1, bt27 = 1, pt13 = 0
    m.GetProduktTypeListForSubject(list, 1000, true);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 17, 19, 22}));
    EXPECT_EQ(list.Strings(0), "Drank en Horeca");
    m.GetProduktTypeListForSubject(list, 1001, true);  // a person: pt13 decides
    EXPECT_EQ(ids(list), (std::vector<int>{1, 17, 22}));
    m.SetGebruikernummer(4);  // no rights at all
    m.GetProduktTypeListForSubject(list, 1000, false);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 19, 22}));
    m.GetProduktTypeListForSubject(list, 1000, true);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 22}));
}

TEST_P(DataFrameTest, CheckVersieReportsThroughTheNotifier) {
    SetProgramVersionBlock(KormVersionBlock("KORM TavroService", "test", "test_data", "test_data"));
    // The version block is read in the constructor, so clearing it right after has no effect on m.
    TmodDataParent m;  // reads the version block now
    ClearProgramVersionBlock();
    const std::string fileVersion = m.QVVersionInfo().FileVersion();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(fileVersion, match, std::regex(R"((\d+\.\d+)\.\d+\.\d+)"))) << fileVersion;
    // The major.minor part of the file version is compared with DHVERSIE. A match returns true
    // without any message.
    const std::string appVersion = match[1];

    auto notifier = std::make_shared<RecordingNotifier>();
    SetDataNotifier(notifier);
    FDb.Exec("INSERT INTO DHVERSIE (VERSIENUMMER) VALUES ('" + appVersion + "')");
    EXPECT_TRUE(m.CheckVersie());
    EXPECT_TRUE(notifier->Texts.empty());

    FDb.Exec("UPDATE DHVERSIE SET VERSIENUMMER = '0.9'");
    // A mismatch returns false and sends one error message, whose lines are separated by "\r".
    EXPECT_FALSE(m.CheckVersie());
    SetDataNotifier(nullptr);
    ASSERT_EQ(notifier->Texts.size(), 1u);
    EXPECT_EQ(notifier->Types[0], mtError);
    EXPECT_EQ(notifier->Texts[0], "Versienummer van applicatie (" + appVersion +
                                      ") en database (0.9) komen niet overeen\r"
                                      "Of de applicatie moet worden vernieuwd\r"
                                      "Of de database moet worden vernieuwd");
}

TEST_P(DataFrameTest, DitIsVosking) {
    TmodDataParent& m = *modDataParent;
    EXPECT_FALSE(m.DitIsVosking());
    // The edge_iaex1_0 edge counts only while its STARTSTEPNR is null. A value of 0 means switched
    // off.
    FDb.Exec("INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, CODE) VALUES (1000, 0, 1, 'edge_iaex1_0')");
    EXPECT_FALSE(m.DitIsVosking());  // switched off
    FDb.Exec("UPDATE EDGE SET STARTSTEPNR = NULL WHERE EDGEID = 1000");
    EXPECT_TRUE(m.DitIsVosking());
}

TEST_P(DataFrameTest, ClearGTTsEmptiesAllThree) {
    for (const char* t : {"gtt_nr1", "gtt_nr2", "gtt_nr3"})
        FDb.Exec(std::string("insert into ") + t + " (nr) select gebiedid from gebied");
    modDataParent->ClearGTTs();
    for (const char* t : {"gtt_nr1", "gtt_nr2", "gtt_nr3"})
        EXPECT_EQ(FDb.Count(std::string("select count(*) from ") + t), 0) << t;
}

TEST_P(DataFrameTest, GetDBDateTimeValue) {
    const std::string literal = DateTimeToSQL(dtOracle, EncodeDateTime(2024, 3, 15, 10, 30, 0, 0));
    FDb.Exec("INSERT INTO VLAGHISTORIE (VLAGHISTORIEID, PROCESNR, GEZET, DATUM, DEADLINE) VALUES "
             "(1000, 1, 1, " + literal + ", NULL)");
    auto q = FDb.Db().OpenQuery("select datum, deadline from vlaghistorie where vlaghistorieid = 1000");
    TmodDataParent& m = *modDataParent;
    // A null value becomes "is null" when the flag asks for a comparison and "null" otherwise.
    // Column names are matched without case.
    EXPECT_EQ(m.GetDBDateTimeValue(*q, "DEADLINE", true), "is null");
    EXPECT_EQ(m.GetDBDateTimeValue(*q, "deadline", false), "null");
    EXPECT_EQ(m.GetDBDateTimeValue(*q, "DATUM", false), literal);
    // A non-null value becomes the SQL date literal, with "= " in front when a comparison is asked
    // for.
    EXPECT_EQ(m.GetDBDateTimeValue(*q, "DATUM", true), "= " + literal);
    EXPECT_NE(literal.find("2024"), std::string::npos);
}

TEST_P(DataFrameTest, LogTabelStructuurTakesOnlyPlainNames) {
    TmodDataParent& m = *modDataParent;
    EXPECT_NO_THROW(m.LogTabelStructuur("GEBIED"));
    // Anything other than a plain table name raises EArgumentException before any SQL runs, so
    // GEBIED keeps its two rows.
    EXPECT_THROW(m.LogTabelStructuur("GEBIED WHERE 1=1; DELETE FROM GEBIED --"), EArgumentException);
    EXPECT_EQ(FDb.Count("select count(*) from gebied"), 2);
    EXPECT_NO_THROW(m.LogProcessen());
}

// Four threads read three caches while thread 0 keeps rebuilding the district cache. Every read
// must still return the seeded value, and the counter is atomic so the threads can count
// mismatches together.
TEST_P(DataFrameTest, CachesServeSeveralThreads) {
    TmodDataParent& m = *modDataParent;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&m, &wrong, t] {
            for (int i = 0; i < 50; ++i) {
                if (m.GetProduktType(22) != "Evenementen") ++wrong;
                if (m.GetAPVModuleNaam(1) != "Kapvergunning") ++wrong;
                if (m.GetStadsdeel(3) != "Zuid") ++wrong;
                if (t == 0) m.UpdateStadsdeelCacheList();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

TEST(DataNotifier, ServiceNotifierAnswersTheDefaultAtOnce) {
    // With no notifier set, DataMessage returns the given default button at once, or mrOk when no
    // default is given.
    SetDataNotifier(nullptr);
    EXPECT_EQ(DataMessage(mtConfirmation, "Zaak verwijderen?", mbYesNo, mrNo), mrNo);
    EXPECT_EQ(DataMessage(mtError, "fout"), mrOk);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataFrameTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
