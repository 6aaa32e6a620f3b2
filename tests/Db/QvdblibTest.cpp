/*
 * Tests the qvdblib helpers that build SQL text: quoting, float and date literals for each
 * database type, generator and aggregate expressions, typed readers of data set fields, and the
 * identifier check. Each test runs on freshly reset format settings, so its expectations do not
 * depend on whatever settings another test left behind.
 */
#include <gtest/gtest.h>

#include "qvdblib.h"

namespace {

// Resets in both SetUp and TearDown, so a test that changes the format settings cannot leak that
// change into the next one.
struct DutchLocale : ::testing::Test {
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

using SqlTextTest = DutchLocale;

// Each case gives a value, a maximum length where 0 means no cut, and the expected text; for "''"
// with max 1 the cut leaves "'", which doubling turns into "''".
TEST_F(SqlTextTest, SQLQuoteDoublesAndCutsTheRawValue) {
    struct Case {
        const char* value;
        int max;
        const char* expected;
    } cases[] = {
        {"O'Brien", 0, "O''Brien"},
        {"abcdefgh", 0, "abcdefgh"},
        {"abcdefgh", 5, "abcde"},
        {"abcd'fgh", 5, "abcd''"},      // cut first, then doubled: never a lone quote
        {"ëëëëëëëë", 3, "ëëë"},         // code points, not bytes
        {"''", 1, "''"},
    };
    for (auto& c : cases) EXPECT_EQ(SQLQuote(c.value, c.max), c.expected) << c.value << " " << c.max;
    // Each pair of quotes becomes one, so "''''" yields "''".
    EXPECT_EQ(UndoubleQuotes("a''b''''c"), "a'b''c");
}

TEST_F(SqlTextTest, FloatToSQLAlwaysUsesAPoint) {
    struct Case {
        double v;
        const char* expected;
    } cases[] = {{2.5, "2.5"}, {3, "3"}, {10, "10"}, {0, "0"}, {-1.25, "-1.25"}, {0.000001, "0"},
                 {1234567.123456, "1234567.12346"}};
    for (auto& c : cases) EXPECT_EQ(FloatToSQL(c.v), c.expected) << c.v;  // Dutch locale: ',' separator
}

TEST_F(SqlTextTest, OracleDateLiterals) {
    // The value carries seconds and milliseconds; Oracle date and time literals keep only up to
    // minutes, while the timestamp keeps 12:345.
    TDateTime dt = EncodeDateTime(2024, 5, 7, 13, 45, 12, 345);
    EXPECT_EQ(DateTimeToSQL(dtOracle, dt), "to_date('2024-05-07:13:45', 'yyyy/mm/dd:hh24:mi')");
    EXPECT_EQ(DateToSQL(dtOracle, dt), DateTimeToSQL(dtOracle, dt));
    EXPECT_EQ(TimestampToSQL(dtOracle, dt),
              "to_timestamp('2024-05-07:13:45:12:345', 'yyyy-mm-dd:hh24:mi:SS:FF3')");
    EXPECT_EQ(TimeToSQL(dtOracle, dt), "to_date('13:45', 'hh24:mi')");
    EXPECT_EQ(TimestampToSQL(dtInterbase, dt), "cast('07-May-2024 13:45:12.345' as timestamp)");
    EXPECT_EQ(DateToSQL(dtInterbase, dt), "cast('07-May-2024' as date)");
    EXPECT_EQ(TimeToSQL(dtMySql, dt), "str_to_date('13:45', '%H:%i')");
    // A database type value not covered by the helpers gives an empty text.
    EXPECT_EQ(DateTimeToSQL(static_cast<TDatabaseType>(7), dt), "");
}

TEST_F(SqlTextTest, NullVariants) {
    // Both 0 and -1 count as no value and give NULL.
    EXPECT_EQ(DateTimeToSQLOrNull(dtOracle, 0), "NULL");
    EXPECT_EQ(TimestampToSQLOrNull(dtOracle, -1), "NULL");
    EXPECT_EQ(TimeToSQLOrNull(dtOracle, 0), "NULL");
    // The cutoff is exact: 31 December 1904 gives NULL, 1 January 1905 a literal.
    EXPECT_EQ(DateTimeToSQLOrNullBefore1905(dtOracle, EncodeDate(1904, 12, 31)), "NULL");
    EXPECT_EQ(DateTimeToSQLOrNullBefore1905(dtOracle, EncodeDate(1905, 1, 1)),
              "to_date('1905-01-01:00:00', 'yyyy/mm/dd:hh24:mi')");
}

TEST_F(SqlTextTest, EnglishMonthNames) {
    EXPECT_EQ(FormatDateTimeEnglish("dd-mmm-yyyy", EncodeDate(2023, 5, 1)), "01-May-2023");
    EXPECT_EQ(FormatDateTimeEnglish("dd-mmm-yyyy", EncodeDate(2023, 10, 1)), "01-Oct-2023");
}

TEST_F(SqlTextTest, GeneratorAndAggregates) {
    EXPECT_EQ(GeneratorSQL("GEN_PROCESID", 1, dtOracle), "GEN_PROCESID.NEXTVAL");
    EXPECT_EQ(GeneratorSQL("GEN_X", 2, dtInterbase), "GEN_ID(GEN_X,2)");
    EXPECT_EQ(GeneratorSQL("x", 1, dtMySql),
              "SELECT auto_increment FROM information_schema.tables WHERE table_name='x')");
    std::string lit = "to_date('9999-12-31:00:00', 'yyyy/mm/dd:hh24:mi')";
    // COALESCE with 9999-12-31 makes a null end date count as the latest; NULLIF turns that date
    // back into NULL.
    EXPECT_EQ(MaxDateColumnSQL("EINDDATUM", dtOracle),
              "NULLIF(MAX(COALESCE(EINDDATUM," + lit + "))," + lit + ") as maxEINDDATUM");
    EXPECT_EQ(MinDateColumnSQL("B", dtOracle).substr(0, 33), "NULLIF(MIN(COALESCE(B,to_date('18");
}

// One row: A is 2, B is "x", N is null; field names match regardless of case.
TEST_F(SqlTextTest, FieldReaders) {
    TDataSet ds("q");
    ds.SetData({"A", "B", "N"}, {ftInteger, ftString, ftInteger},
               {{TDbValue::Integer(2), TDbValue::Text("x"), TDbValue()}});
    EXPECT_FALSE(FieldAsBoolean(ds, "a"));  // only 1 is true
    EXPECT_EQ(FieldAsInteger(ds, "n", -7), -7);
    EXPECT_EQ(FieldAsString(ds, "N"), "");
    EXPECT_EQ(FieldAsString(ds, "b"), "x");
    EXPECT_EQ(FindFieldAsInteger(ds, "missing"), 0);
    EXPECT_EQ(FindFieldAsString(ds, "missing"), "");
    // The Find readers give 0 or "" for a missing field, while the FieldAs readers throw.
    EXPECT_THROW(FieldAsString(ds, "missing"), Exception);
    EXPECT_EQ(FieldAsDateTime(ds, "n"), 0);
    TDataSet empty("e");
    empty.SetData({"A"}, {ftInteger}, {});
    EXPECT_EQ(FindFieldAsString(empty, "A"), "");
}

TEST_F(SqlTextTest, IdentifierCheck) {
    // The rejected names show a leading digit, spaces, punctuation, a dot and a non-ASCII letter
    // all fail.
    for (const char* ok : {"ZAAK", "gtt_nr1", "_x9"}) EXPECT_NO_THROW(CheckSQLIdentifier(ok)) << ok;
    for (const char* bad : {"", "1abc", "a b", "t; drop table x", "a.b", "naäm"})
        EXPECT_THROW(CheckSQLIdentifier(bad), EArgumentException) << bad;
}

}  // namespace
