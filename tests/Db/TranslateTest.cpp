/*
 * Checks the layer that turns Oracle-style SQL into SQLite and PostgreSQL SQL, without opening a
 * database. Tokenize must split text into tokens that join back to the exact input and mark which
 * ones are strings and parameters. RebindLiterals swaps some quoted literals for numbered
 * parameters and hands back their values. Translate rewrites whole statements per dialect and
 * flags sequence use and DDL. The date parsers are checked at two edge cases.
 */
#include <gtest/gtest.h>

#include "uDbTranslate.h"
#include "uOraBaseDatabase.h"

using namespace dbtranslate;

namespace {

TEST(TokenizeTest, GivesTheTextBackAndKnowsLiterals) {
    std::string sql = "select 'it''s :x', \"Na\"\"me\" -- c 'q\n /* 'a */ x::int, :p1 from t";
    auto toks = Tokenize(sql);
    std::string back;
    int params = 0, strings = 0;
    for (auto& t : toks) {
        back += t.Text;
        params += t.Kind == TToken::tkParam;
        strings += t.Kind == TToken::tkString;
    }
    EXPECT_EQ(back, sql);
    EXPECT_EQ(params, 1);
    EXPECT_EQ(strings, 1);
}

// Each case gives the input, the text RebindLiterals returns and the values in :paramnaamN order.
// Only literals with a character above "}" are rebound, so 'abc' stays and 'Ångström' becomes
// :paramnaam2. A doubled quote comes back as one quote, as in d'Hôte.
TEST(RebindLiteralsTest, Cases) {
    struct Case {
        const char* sql;
        const char* expected;
        std::vector<std::string> values;
    } cases[] = {
        {"UPDATE t SET n = 'Müller' WHERE id = 1", "UPDATE t SET n = :paramnaam1 WHERE id = 1", {"Müller"}},
        {"INSERT INTO t VALUES ('Zoë', 'abc', 'Ångström')", "INSERT INTO t VALUES (:paramnaam1, 'abc', :paramnaam2)",
         {"Zoë", "Ångström"}},
        {"SELECT 1 FROM t WHERE n = 'd''Hôte'", "SELECT 1 FROM t WHERE n = :paramnaam1", {"d'Hôte"}},
        {"SELECT 'a~b' FROM dual", "SELECT :paramnaam1 FROM dual", {"a~b"}},
        // A character above "}" outside a literal never pairs unrelated quotes.
        {"SELECT 'a' ~ 'b', 'c' FROM t -- é", "SELECT 'a' ~ 'b', 'c' FROM t -- é", {}},
        {"SELECT 'plain' FROM t", "SELECT 'plain' FROM t", {}},
    };
    for (auto& c : cases) {
        std::vector<std::string> values;
        // values starts empty each round, so it holds only what this call appended.
        EXPECT_EQ(TOraBaseDatabase::RebindLiterals(c.sql, values), c.expected);
        EXPECT_EQ(values, c.values) << c.sql;
    }
}

// Each Oracle statement is translated for both dialects and compared as exact text, including the
// spaces left where a clause was cut. ROWNUM <= 5 gives LIMIT 5, ROWNUM < 3 gives LIMIT 2 and
// ROWNUM = 1 gives LIMIT 1. On SQLite, RESTART START WITH 100 becomes VAL = 99, one below the next
// value. PostgreSQL gets a korm_sq1 alias on a bare subquery, $n placeholders where :request and
// :Request share $1, and lowercase sequence names.
TEST(TranslateTest, OracleForms) {
    struct Case {
        const char* oracle;
        const char* sqlite;
        const char* pg;
    } cases[] = {
        {"SELECT GEN_X.NextVal from Dual", "SELECT korm_nextval('GEN_X') ", "SELECT nextval('gen_x') "},
        {"INSERT INTO t (id) VALUES (gen_t.NEXTVAL)", "INSERT INTO t (id) VALUES (korm_nextval('GEN_T'))",
         "INSERT INTO t (id) VALUES (nextval('gen_t'))"},
        {"SELECT * FROM t WHERE d = to_date('2024-05-07:13:45', 'yyyy/mm/dd:hh24:mi')",
         "SELECT * FROM t WHERE d = '2024-05-07 13:45:00.000'",
         "SELECT * FROM t WHERE d = TIMESTAMP '2024-05-07 13:45:00.000'"},
        {"SELECT to_timestamp('2024-05-07:13:45:12:345', 'yyyy-mm-dd:hh24:mi:SS:FF3') FROM dual",
         "SELECT '2024-05-07 13:45:12.345' ", "SELECT TIMESTAMP '2024-05-07 13:45:12.345' "},
        {"SELECT cast('07-May-2024 13:45:12.345' as timestamp) FROM t", "SELECT '2024-05-07 13:45:12.345' FROM t",
         "SELECT TIMESTAMP '2024-05-07 13:45:12.345' FROM t"},
        {"UPDATE t SET a = '' WHERE b = ''", "UPDATE t SET a = NULL WHERE b = NULL",
         "UPDATE t SET a = NULL WHERE b = NULL"},
        {"SELECT a FROM t WHERE ROWNUM <= 5", "SELECT a FROM t  LIMIT 5 ", "SELECT a FROM t  LIMIT 5 "},
        {"SELECT a FROM t WHERE ROWNUM = 1 AND b = 2", "SELECT a FROM t WHERE  b = 2 LIMIT 1 ",
         "SELECT a FROM t WHERE  b = 2 LIMIT 1 "},
        {"SELECT * FROM (SELECT a FROM t ORDER BY a) WHERE b = 1 and rownum < 3",
         "SELECT * FROM (SELECT a FROM t ORDER BY a NULLS LAST) WHERE b = 1  LIMIT 2 ",
         "SELECT * FROM (SELECT a FROM t ORDER BY a) korm_sq1 WHERE b = 1  LIMIT 2 "},
        {"SELECT a FROM t ORDER BY a DESC, lower(b), c NULLS FIRST",
         "SELECT a FROM t ORDER BY a DESC NULLS FIRST, lower(b) NULLS LAST, c NULLS FIRST",
         "SELECT a FROM t ORDER BY a DESC, lower((b) COLLATE \"und-x-icu\"), c NULLS FIRST"},
        {"SELECT a FROM t WHERE x = :request AND y = :Request OR z = :p2",
         "SELECT a FROM t WHERE x = :request AND y = :Request OR z = :p2",
         "SELECT a FROM t WHERE x = $1 AND y = $1 OR z = $2"},
        {"ALTER TABLE t ADD (naam VARCHAR2(40))", "ALTER TABLE t ADD naam VARCHAR2(40)",
         "ALTER TABLE t ADD naam VARCHAR(40)"},
        {"select 'x::y', a::text from t", "select 'x::y', a::text from t", "select 'x::y', a::text from t"},
        {"ALTER SEQUENCE gen_t RESTART START WITH 100;", "UPDATE KORM_SEQUENCE SET VAL = 99 WHERE NAME = 'GEN_T'",
         "ALTER SEQUENCE gen_t RESTART  WITH 100;"},
        // Any other sequence form is left for the database to judge.
        {"ALTER SEQUENCE gen_t RESTART START WITH 1.5", "ALTER SEQUENCE gen_t RESTART START WITH 1.5",
         "ALTER SEQUENCE gen_t RESTART START WITH 1.5"},
        {"ALTER SEQUENCE gen_t INCREMENT BY 5", "ALTER SEQUENCE gen_t INCREMENT BY 5",
         "ALTER SEQUENCE gen_t INCREMENT BY 5"},
        // Not a plain count: left as it stands for the database to judge.
        {"SELECT a FROM t WHERE ROWNUM <= 99999999999999999999", "SELECT a FROM t WHERE ROWNUM <= 99999999999999999999",
         "SELECT a FROM t WHERE ROWNUM <= 99999999999999999999"},
    };
    TTranslateOptions pg;
    // Used only for the PostgreSQL translations: lower(b) is wrapped in this collation, as the
    // ORDER BY case expects.
    pg.PgUnicodeCollation = "und-x-icu";
    for (auto& c : cases) {
        EXPECT_EQ(Translate(c.oracle, ddSqlite).SQL, c.sqlite) << c.oracle;
        EXPECT_EQ(Translate(c.oracle, ddPostgreSQL, pg).SQL, c.pg) << c.oracle;
    }
    // FROM dual is dropped from the text, but the result still reports that a sequence is used;
    // leading spaces and lowercase do not stop a statement counting as DDL.
    EXPECT_TRUE(Translate("SELECT GEN_X.NEXTVAL FROM dual", ddSqlite).UsesSequence);
    EXPECT_TRUE(Translate("  alter table t add x int", ddSqlite).IsDDL);
    // Month 13 and day 45 are refused with an error rather than turned into a literal.
    EXPECT_THROW(Translate("SELECT to_date('2024-13-45:10:00', 'yyyy/mm/dd:hh24:mi') FROM dual", ddSqlite),
                 EConvertError);
}

// Parsing a date one day before the epoch must give the same value as EncodeDateTime, and
// formatting it must give the same text back, so the day and the noon time stay apart.
TEST(TranslateTest, DateBeforeTheDayNumberEpochKeepsItsDay) {
    TDateTime dt = 0;
    ASSERT_TRUE(TryParseIsoDateTime("1899-12-29 12:00:00.000", dt));
    EXPECT_EQ(dt, EncodeDateTime(1899, 12, 29, 12, 0, 0, 0));
    EXPECT_EQ(IsoDateTime(dt), "1899-12-29 12:00:00.000");
}

// A mask with only a time takes the year and month from Now() and day 1, and substr(10) skips the
// date part.
TEST(TranslateTest, TimeOnlyIsOnTheFirstOfTheMonth) {
    TDateTime dt = 0;
    ASSERT_TRUE(TryParseOracleDate("13:45", "hh24:mi", dt));
    int y, m, d, cy, cm, cd;
    DecodeDate(dt, y, m, d);
    DecodeDate(Now(), cy, cm, cd);
    EXPECT_EQ(y, cy);
    EXPECT_EQ(m, cm);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(IsoDateTime(dt).substr(10), " 13:45:00.000");
    // Text that stops before the mask ends is accepted, and the missing time is midnight.
    ASSERT_TRUE(TryParseOracleDate("2024/05/07", "yyyy/mm/dd:hh24:mi", dt));  // text may end early
    EXPECT_EQ(IsoDateTime(dt), "2024-05-07 00:00:00.000");
}

}  // namespace
