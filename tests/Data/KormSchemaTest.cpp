// The Korm schema source, its DDL on both backends, and the kormdb tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "PgTestCluster.h"
#include "TestSupport.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// KORM_SOURCE_DIR comes from the build, so the tests read the schema file of the source tree.
std::string SchemaFile() { return std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"; }

const TKormSchema& Schema() {
    // A function-local static parses the file once and shares the result with every test; tests
    // that need a changed schema copy it, as OlderSchema does.
    static const TKormSchema schema = LoadKormSchemaFile(SchemaFile());
    return schema;
}

struct RunResult {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr together
};

RunResult RunKormdb(const std::string& args) {
    // "2>&1" sends stderr into the same pipe, so Output holds both streams in the order the
    // program wrote them.
    const std::string cmd = std::string(KORM_BINARY_DIR) + "/Programs/kormdb " + args + " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    // ExitCode stays -1 when popen fails, and also below when the program did not end through
    // exit.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Output.append(buf, n);
    const int status = pclose(p);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Column names of every table, in order, as the connected database reports them.
std::map<std::string, std::vector<std::string>> ColumnsOf(TOraBaseDatabase& db) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& t : Schema().Tables) {
        // "WHERE 1 = 0" matches no row, so only the field names are fetched; they are upper-cased
        // because PostgreSQL reports unquoted names in lower case while the source keeps upper
        // case.
        auto q = db.OpenQuery("SELECT * FROM " + t.Name + " WHERE 1 = 0");
        auto& cols = out[t.Name];
        for (const auto& n : q->FieldNames()) cols.push_back(UpperCase(n));
    }
    return out;
}

std::map<std::string, std::vector<std::string>> ColumnsOfSource() {
    // Same shape as ColumnsOf but taken from the parsed source, so the two maps compare directly,
    // table by table and in column order.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& t : Schema().Tables)
        for (const auto& c : t.Columns) out[t.Name].push_back(c.Name);
    return out;
}

// Column names per table in name order: an upgrade adds columns at the end.
std::map<std::string, std::vector<std::string>> Sorted(std::map<std::string, std::vector<std::string>> columns) {
    // Takes the map by value and sorts each list: created tables keep source order, but added
    // columns land at the end, so source A,B,C with B added later reads A,C,B, which sorts back to
    // A,B,C.
    for (auto& [table, names] : columns) std::sort(names.begin(), names.end());
    return columns;
}

std::string ConnInfoValue(const std::string& connInfo, const std::string& key) {
    // The conninfo is read as blank-separated "key=value" parts; rfind(..., 0) == 0 is a prefix
    // test. With "host=h port=5 user=u" and key "port" it returns "5"; a missing key gives an
    // empty string.
    for (const auto& part : SplitString(connInfo, ' '))
        if (part.rfind(key + "=", 0) == 0) return part.substr(key.size() + 1);
    return {};
}

}  // namespace

// Tables and columns that statements of the system name; a schema edit that
// drops one breaks the statement at run time, so the source is checked here.
TEST(KormSchema, HoldsTheColumnsTheStatementsUse) {
    // Only presence is checked here, not column order or type; the name ending in _VW is looked up
    // among the tables like the others.
    const std::map<std::string, std::vector<std::string>> required = {
        {"FOBERICHT", {"FOBERICHTID", "EXTERNEZAAKSLEUTEL", "VERWERKT", "SERVICEID", "TOEGEVOEGDDD",
                       "UPDATEDD", "BERICHT"}},
        {"FOFOUTBERICHT", {"FOFOUTBERICHTID", "EXTERNEZAAKSLEUTEL", "SOAPEXTERNDOCNR", "FOBERICHTNR", "DATUM"}},
        {"FOFOUTREDEN", {"FOFOUTREDENID", "FOFOUTBERICHTNR", "FOFOUTREDENCATNR", "MELDING"}},
        {"ZSDMSZAAKHASDOC", {"EXTERNEZAAKSLEUTEL", "EXTERNEDOCSLEUTEL", "TOEGEVOEGDDD", "SERVICEID", "BERICHT"}},
        {"EXTERNID", {"EXTERNID", "EXTERNESLEUTEL"}},
        {"GEBRUIKER", {"GEBRUIKERID", "INSTANTIENR", "NAAM", "INLOGNAAM", "PASWOORD", "INSTELLING"}},
        {"GEBIED", {"GEBIEDID", "BESCHRIJVING"}},
        {"INSTELLING", {"INSTELLINGID", "NAAM", "PAPAID", "TYPEWAARDE"}},
        {"GEBIEDINST", {"GEBIEDNR", "INSTELLINGNR", "WAARDE"}},
        {"STUFBGPERSOON", {"SLEUTELKORM", "SLEUTELGBA", "ABONNEMENTOPZEGGEN", "NIEUW", "GESYNCHRONISEERD",
                           "ABONNEMENTBEVESTIGD", "GEBIEDNR", "UITGBAV", "FUNCTIEADRESGBAV"}},
        {"STUFBGKENNISGEVING", {"STUFBGKENNISGEVINGID", "KENNISGEVINGVERWERKT", "SLEUTELONTVANGEND",
                                "VRVGSLGESLACHTSNAAMPARTNER_ORG", "POSTCODE_ORG"}},
        {"STUFBGWIJZIGING", {"SUBJECTNR", "STUFBGKENNISGEVINGNR", "OVERLEDEN", "ADRESWIJZIGING",
                             "GEACCORDEERD", "GEBRUIKERNR"}},
        {"STUFBGUPDATE", {"LASTUPDATE"}},
        {"INSTBESCHDN", {"INSTBESCHDNID", "BESCHRIJVING", "TOELICHTING"}},
        {"BESCHBEDRIJFTYPE", {"INSTBEDRIJFTYPENR", "INSTBESCHDNNR", "VEREIST", "GEBIEDNR"}},
        {"INSTBEDRIJFTYPE", {"INSTBEDRIJFTYPEID"}},
        {"BSO_KORM_ADRES_OBJECT_VW", {"ADRS_ID", "STR_NAAM_OFFI", "STR_NAAM_ZOEK", "HSNR", "HSNR_AAND", "HSLT",
                                      "HSNR_TOEV", "POST_CD", "WOONPLAATS", "COORD_X", "COORD_Y", "WIJK", "BUURT"}},
        {"PROCES", {"PROCESID", "LOCKED_BY", "LOCKED_TIME", "DOCUMENTVLGNR", "TEMPTEXT"}},
        {"SUBPERSOON", {"SUBPERSOONID", "BSNUMMER", "ACHTERNAAM", "POSTB_PLAATS", "GEBOORTELAND", "MOBIELNUMMER"}},
        {"PERSOON", {"PERSOONID", "SOFINUMMER", "MOBIEL", "ISGEVAARLIJK", "VERBLIJFSTITEL"}},
        {"GES_ROLPERSOON", {"PERSOONNR", "ROLNR", "PRODUKTTYPENR", "BEDRIJFNR", "GES_BEDRIJFNR",
                            "SUBPERSOONNR", "STARTDD", "EINDDD"}},
    };
    for (const auto& [table, columns] : required) {
        const TSchemaTable* t = Schema().FindTable(table);
        // ASSERT ends the test on a missing table because the column loop below would dereference
        // the null result.
        ASSERT_NE(t, nullptr) << table;
        std::set<std::string> have;
        for (const auto& c : t->Columns) have.insert(c.Name);
        for (const auto& c : columns) EXPECT_TRUE(have.count(c)) << table << "." << c;
    }
    // GTT_NR1..3 are per-connection tables of the database layer.
    EXPECT_EQ(Schema().FindTable("GTT_NR1"), nullptr);
    // The sequences go into a set so each required name is a single lookup.
    const std::set<std::string> seqs(Schema().Sequences.begin(), Schema().Sequences.end());
    for (const char* s : {"GEN_FOBERICHTID", "GEN_FOFOUTBERICHTID", "GEN_FOFOUTREDENID", "GEN_EXTERNID",
                          "GEN_STUFBGID", "GEN_STUFSXOID", "GEN_LOKALITEITID", "GEN_SUBPERSOONID",
                          "GEN_GESBEDRIJFID", "GEN_GTERRASOPTIJDENID", "GEN_INSTBESCHDNID", "GEN_ZAAKID"})
        EXPECT_TRUE(seqs.count(s)) << s;
}

TEST(KormSchema, KeyIsTheFirstColumnOfEveryTable) {
    // ParseKormSchema enforces it; this guards the rule itself against edits.
    for (const auto& t : Schema().Tables)
        for (size_t i = 1; i < t.Columns.size(); ++i)
            EXPECT_FALSE(t.Columns[i].PrimaryKey) << t.Name << "." << t.Columns[i].Name;
    EXPECT_TRUE(Schema().FindTable("SUBJECT")->Columns[0].PrimaryKey);
    EXPECT_EQ(Schema().FindTable("SUBJECT")->Columns[0].Name, "SUBJECTID");
}

TEST(KormSchema, RejectsTextOutsideTheNotation) {
    // Each pair is input text and a fragment that the EConvertError message must contain. The
    // cases show table and index names share one namespace and ignore case (T and t collide, as do
    // index T and table T), and INSERT accepts only NULL or integer values, as many as its
    // columns.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"CREATE TABLE T (A INTEGER, B FLOAT);", "unknown type"},
        {"CREATE TABLE T (A INTEGER, B INTEGER PRIMARY KEY);", "key must be the first"},
        {"CREATE TABLE T (A INTEGER, A INTEGER);", "duplicate column"},
        {"CREATE TABLE T (A INTEGER); CREATE TABLE t (B INTEGER);", "duplicate name"},
        {"CREATE TABLE T (A VARCHAR);", "VARCHAR(n)"},
        {"CREATE TABLE T (A VARCHAR(0));", "VARCHAR(n)"},
        {"CREATE TABLE T (A INTEGER B INTEGER);", "',' expected"},
        {"DROP TABLE T;", "only CREATE TABLE"},
        {"CREATE SEQUENCE 1X;", "only CREATE TABLE"},
        {"CREATE INDEX I ON T (A);", "unknown table"},
        {"CREATE TABLE T (A INTEGER); CREATE INDEX I ON T (B);", "unknown column"},
        {"CREATE TABLE T (A INTEGER, B INTEGER); CREATE INDEX I ON T (A B);", "',' expected"},
        {"CREATE TABLE T (A INTEGER); CREATE INDEX T ON T (A);", "duplicate name"},
        {"INSERT INTO T (A) VALUES (1);", "unknown table"},
        {"CREATE TABLE T (A INTEGER); INSERT INTO T (B) VALUES (1);", "unknown column"},
        {"CREATE TABLE T (A INTEGER); INSERT INTO T (A) VALUES ('x');", "NULL or an integer"},
        {"CREATE TABLE T (A INTEGER, B INTEGER); INSERT INTO T (A, B) VALUES (1);", "as many values"},
        {"CREATE TABLE T (A INTEGER); INSERT INTO T (A) VALUES (1) (2);", "text after"},
    };
    // A text that parses reaches ADD_FAILURE; an exception of another type escapes the catch and
    // fails the test as well.
    for (const auto& [text, why] : cases) {
        try {
            ParseKormSchema(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find(why), std::string::npos) << text << " -> " << e.Message();
        }
    }
}

TEST(KormSchema, IndexesFollowTheirTablesInBothDialects) {
    // Mixed-case names in the source come out upper-cased in both dialects; the table is statement
    // 0 and the index statement 1.
    const auto schema = ParseKormSchema("CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER, b INTEGER);\n"
                                        "CREATE INDEX ix_t_ab ON t (a, B);\nCREATE SEQUENCE S;");
    ASSERT_EQ(schema.Indexes.size(), 1u);
    for (auto backend : {dbtSqlite, dbtPostgreSQL})
        EXPECT_EQ(KormSchemaDDL(schema, backend)[1], "CREATE INDEX IX_T_AB ON T (A, B)");
}

TEST(KormSchema, SplitKeepsSemicolonsInsideLiteralsAndDropsComments) {
    // Semicolons inside single quotes, doubled quotes, double-quoted names and both comment forms
    // do not split; the empty statement from ";;" is dropped, trailing blanks are trimmed and the
    // last statement needs no semicolon, leaving three parts.
    const auto parts = SplitSQLScript(
        "-- a comment; with a semicolon\n"
        "INSERT INTO T VALUES ('a;b', 'it''s; fine');\n"
        "/* block; comment */ UPDATE T SET \"X;Y\" = 1 ;;\n"
        "DELETE FROM T");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "INSERT INTO T VALUES ('a;b', 'it''s; fine')");
    EXPECT_EQ(parts[1], "UPDATE T SET \"X;Y\" = 1");
    EXPECT_EQ(parts[2], "DELETE FROM T");
}

TEST(KormSchema, DialectsDifferOnlyInTypeNamesAndSequences) {
    // KormSchemaDDL yields tables first, then indexes, then sequences; the count check and the
    // back() checks below rely on that order.
    const auto lite = KormSchemaDDL(Schema(), dbtSqlite);
    const auto pg = KormSchemaDDL(Schema(), dbtPostgreSQL);
    ASSERT_EQ(lite.size(), pg.size());
    ASSERT_EQ(lite.size(), Schema().Tables.size() + Schema().Indexes.size() + Schema().Sequences.size());
    // Table statements differ only in the binary type: replacing " BLOB" in the SQLite text must
    // give the PostgreSQL text.
    for (size_t i = 0; i < Schema().Tables.size(); ++i)
        EXPECT_EQ(StringReplace(lite[i], " BLOB", " BYTEA"), pg[i]);
    // PostgreSQL gets real sequences; SQLite keeps each as a row of KORM_SEQUENCE that starts at
    // 0.
    EXPECT_EQ(pg.back(), "CREATE SEQUENCE " + Schema().Sequences.back());
    EXPECT_EQ(lite.back(), "INSERT INTO KORM_SEQUENCE (NAME, VAL) VALUES ('" + Schema().Sequences.back() + "', 0)");
}

// Creates the schema through the layer on one backend and checks what the
// database then holds: every table with the source's columns in order, and
// working sequences.
class KormSchemaOnBackend : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // true runs on the PostgreSQL test cluster and is skipped when none is available; false
        // uses a new SQLite file in the test's own folder.
        if (GetParam()) {
            std::string connInfo;
            if (!PgTestCluster::Require(connInfo)) GTEST_SKIP() << "no PostgreSQL here";
            FDb.Backend = TDbBackendParams::PostgreSQL(connInfo);
        } else {
            FDb.Backend = testsupport::NewSqlite(FDir.Str() + "/korm.db");
        }
        FDb.Connect();
    }
    TempDir FDir;
    TKormDatabase FDb;
};

TEST_P(KormSchemaOnBackend, CreatesEveryTableColumnAndSequence) {
    CreateKormSchema(FDb, Schema());
    EXPECT_EQ(ColumnsOf(FDb), ColumnsOfSource());
    // The rows the system needs from the start: the notice run's one stamp row.
    EXPECT_EQ(Schema().Rows, std::vector<std::string>{"INSERT INTO STUFBGUPDATE (LASTUPDATE) VALUES (NULL)"});
    EXPECT_EQ(FDb.CountRecord("select count(*) from stufbgupdate where lastupdate is null"), 1);
    EXPECT_EQ(FDb.CountRecord("select count(*) from stufbgupdate"), 1);
    // The first value drawn is 1, and the lower-case and upper-case names draw from one sequence,
    // giving 1 then 2; the insert below draws 3.
    EXPECT_EQ(FDb.GetAnyID("gen_foberichtid"), 1);
    EXPECT_EQ(FDb.GetAnyID("GEN_FOBERICHTID"), 2);
    // The insert uses the NEXTVAL and to_date forms, which the layer accepts on both backends.
    FDb.ExecuteSQLStatement(
        "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
        "values (GEN_FOBERICHTID.NEXTVAL, 'Z1', 0, 'S', to_date('2024/01/02:10:30','yyyy/mm/dd:hh24:mi'))");
    // The blob goes through the named parameter into row 3, the key the insert drew.
    FDb.UpdateBlob("update fobericht set bericht = :request where foberichtid=3", "request", "<x/>");
    FDb.CommitRetaining();
    auto q = FDb.OpenQuery("select * from fobericht");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->Fields(0).AsInteger(), 3);  // the key is column 0
    EXPECT_EQ(q->FieldByName("bericht").AsString(), "<x/>");
    int y, m, d;
    DecodeDate(q->FieldByName("toegevoegddd").AsDateTime(), y, m, d);
    // Packing the date as y * 10000 + m * 100 + d turns 2024, 1, 2 into 20240102, one comparison
    // for all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240102);
}

TEST_P(KormSchemaOnBackend, RefusesADatabaseThatHoldsPartOfTheSchema) {
    // A GEBIED made outside the schema, holding one row, stands where the schema would create its
    // table.
    FDb.ExecuteNativeSQL("CREATE TABLE GEBIED (GEBIEDID INTEGER, BESCHRIJVING VARCHAR(50))");
    FDb.ExecuteSQLStatement("INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (7, 'Oost')");
    FDb.CommitRetaining();
    try {
        // CreateKormSchema checks for existing objects before it creates any: it throws
        // EKormSchemaExists naming GEBIED, the row survives, and no other schema table or any
        // sequence exists afterwards.
        CreateKormSchema(FDb, Schema());
        FAIL() << "created over an existing table";
    } catch (const EKormSchemaExists& e) {
        EXPECT_NE(e.Message().find("GEBIED exists"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(FDb.GetText("select beschrijving from gebied where gebiedid = 7"), "Oost");
    EXPECT_EQ(FDb.CountRecord("select count(*) from gebied"), 1);
    int schemaTables = 0;
    for (const auto& name : ExistingTables(FDb)) schemaTables += Schema().FindTable(name) ? 1 : 0;
    EXPECT_EQ(schemaTables, 1) << "nothing else was created";
    EXPECT_TRUE(ExistingSequences(FDb).empty());
}

namespace {

// The schema of an older build: without the columns ("TABLE.COLUMN") that
// letters read and later schemas added, without indexes, and without whole
// tables (with their indexes and rows) and sequences.
TKormSchema OlderSchema(const std::set<std::string>& Without) {
    // Copies the shared schema and removes the named tables, the indexes on them or named
    // themselves, the named sequences, the rows bound for removed tables, and each "TABLE.COLUMN"
    // entry. With Without = {"DHVERSIE", "LEGES.BETAALWIJZE"} table DHVERSIE goes and LEGES loses
    // one column.
    TKormSchema older = Schema();
    std::erase_if(older.Tables, [&](const TSchemaTable& t) { return Without.count(t.Name) > 0; });
    std::erase_if(older.Indexes,
                  [&](const TSchemaIndex& i) { return Without.count(i.Table) > 0 || Without.count(i.Name) > 0; });
    std::erase_if(older.Sequences, [&](const std::string& s) { return Without.count(s) > 0; });
    // Rows are filtered after the tables so an INSERT into a removed table goes too; the third
    // word of a row, as in "INSERT INTO STUFBGUPDATE ...", is its table.
    std::erase_if(older.Rows, [&](const std::string& row) { return !older.FindTable(SplitString(row, ' ')[2]); });
    for (auto& t : older.Tables)
        std::erase_if(t.Columns, [&](const TSchemaColumn& c) { return Without.count(t.Name + "." + c.Name) > 0; });
    return older;
}

}  // namespace

TEST_P(KormSchemaOnBackend, AnUpgradeAddsTheMissingColumnsEmptyAndOnlyOnce) {
    // Listed in source order, because gap.Columns must equal this list exactly.
    const std::vector<std::string> removed = {"BEDRIJF.CONTACTPERSOON", "PROCES.OPMERKING", "PROCES.CONSTATERING2",
                                              "LEGES.BETALINGDD", "LEGES.BETAALWIJZE", "GEBRUIKER.GESLACHT"};
    std::set<std::string> without(removed.begin(), removed.end());
    // DHVERSIE is left out as a whole table, so the gap reports it under Tables, not under
    // Columns.
    without.insert("DHVERSIE");
    CreateKormSchema(FDb, OlderSchema(without));
    FDb.ExecuteSQLStatement("INSERT INTO LEGES (LEGESID, SUBJECTNR, WAARDE) VALUES (1, 10, 500)");
    FDb.CommitRetaining();

    // FindKormSchemaGap compares the database with the full schema; FillKormSchemaGap adds what it
    // found, and Complete() at the end confirms nothing is missing afterwards.
    const TKormSchemaGap gap = FindKormSchemaGap(FDb, Schema());
    EXPECT_EQ(gap.Columns, removed);  // in source order
    EXPECT_EQ(gap.Tables, std::vector<std::string>{"DHVERSIE"});
    FillKormSchemaGap(FDb, Schema(), gap);
    // Sorted because the added columns stand at the end of their tables.
    EXPECT_EQ(Sorted(ColumnsOf(FDb)), Sorted(ColumnsOfSource()));

    // The row that was there gets NULL; the added date column holds dates.
    EXPECT_EQ(FDb.CountRecord("select count(*) from leges where betaalwijze is null and betalingdd is null"), 1);
    // Writing a date into the added column and reading it back as ftDateTime shows the column was
    // added as a date, not as text.
    FDb.ExecuteSQLStatement("update leges set betaalwijze = 2, betalingdd = to_date('2024/05/06:00:00', "
                            "'yyyy/mm/dd:hh24:mi') where legesid = 1");
    auto q = FDb.OpenQuery("select betaalwijze, betalingdd from leges");
    EXPECT_EQ(q->Fields(0).AsInteger(), 2);
    EXPECT_EQ(q->Fields(1).DataType(), ftDateTime);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", q->Fields(1).AsDateTime()), "2024-05-06");
    q.Close();

    EXPECT_TRUE(FindKormSchemaGap(FDb, Schema()).Complete());
}

namespace {

// A database that kormdb upgrade is pointed at: made by another program, an
// empty file, or made by create from an older schema; then Script runs on it.
struct TUpgradeCase {
    // Kind decides how the test builds the database: Foreign and EmptyFile hold no Korm schema,
    // while Korm is created from OlderSchema(Without).
    enum TKind { Foreign, EmptyFile, Korm } Kind;
    std::string Name;
    std::set<std::string> Without;  // Korm: what its older schema lacks
    std::string Script;
    // The cases expect 0 for a completed upgrade, 4 for a database that is not Korm's, 5 for
    // another's object under a Korm name, and 1 when a statement fails after writing began.
    int ExitCode;
    // Each fragment must appear somewhere in the combined output.
    std::vector<std::string> Says;  // parts of what upgrade reports
    // After a successful upgrade: what must then hold.
    std::function<void(TKormDatabase& Db, bool Pg)> After = {};
    // PgOnly cases need database roles, which SQLite lacks.
    enum TBackends { Both, PgOnly } On = Both;
    // PostgreSQL: the role upgrade connects as; it owns every table and
    // sequence before Script runs.
    std::string UpgradeAs = {};
};

// An older schema without any index, and without the given names too.
std::set<std::string> WithoutIndexes(std::set<std::string> names) {
    // Adds the name of every index of the source, so OlderSchema drops all indexes besides the
    // given names.
    for (const auto& ix : Schema().Indexes) names.insert(ix.Name);
    return names;
}

const std::vector<TUpgradeCase>& UpgradeCases() {
    static const std::vector<TUpgradeCase> cases = {
        {TUpgradeCase::Foreign, "another application's database", {},
         "CREATE TABLE document (id INTEGER, name VARCHAR(40)); INSERT INTO document VALUES (1, 'brief');"
         "CREATE TABLE state (id INTEGER, name VARCHAR(40))",
         4, {"it lacks SUBJECT, PROCES, GEBIED, INSTELLING"}},
        {TUpgradeCase::EmptyFile, "an empty file", {}, "", 4, {"is empty"}},
        {TUpgradeCase::Korm, "a Korm database whose area table lacks its key", {"GEBIED.GEBIEDID"}, "", 4,
         {"it lacks GEBIED.GEBIEDID"}},
        // Another application's STATE stands where Korm's would; the column
        // that PROCES lacks is not added either.
        {TUpgradeCase::Korm, "a Korm database whose STATE is another's", {"STATE", "PROCES.OPMERKING"},
         "CREATE TABLE STATE (ID INTEGER, NAME VARCHAR(40)); INSERT INTO STATE VALUES (1, 'open')", 5,
         {"table STATE is not Korm's: it lacks its key column STATEID"}},
        // Korm's GES_TERMIJN has no key: none of its columns tells it apart.
        {TUpgradeCase::Korm, "a Korm database with a GES_TERMIJN of the user's own", {"GES_TERMIJN", "PROCES.OPMERKING"},
         "CREATE TABLE GES_TERMIJN (ID INTEGER, TXT VARCHAR(40)); INSERT INTO GES_TERMIJN VALUES (1, 'x')", 5,
         {"table GES_TERMIJN is not Korm's: it holds none of the columns of Korm's GES_TERMIJN"}},
        {TUpgradeCase::Korm, "a Korm database with a view under a Korm table's name", {"STATE", "PROCES.OPMERKING"},
         "CREATE VIEW STATE AS SELECT GEBIEDID AS STATEID FROM GEBIED", 5,
         {"view STATE is not Korm's: Korm's STATE is a table"}},
        {TUpgradeCase::Korm, "a Korm database with a table under a missing Korm index's name",
         {"IX_LEGES_SUBJECTNR", "PROCES.OPMERKING"}, "CREATE TABLE IX_LEGES_SUBJECTNR (ID INTEGER)", 5,
         {"table IX_LEGES_SUBJECTNR is not Korm's: Korm's IX_LEGES_SUBJECTNR is an index"}},
        {TUpgradeCase::Korm, "an older Korm database that lacks two columns", {"LEGES.BETAALWIJZE", "INSTANTIE.NAAM"},
         "INSERT INTO LEGES (LEGESID, SUBJECTNR, WAARDE) VALUES (5, 10, 500)", 0, {"added column LEGES.BETAALWIJZE"},
         [](TKormDatabase& db, bool) {
             // The row inserted before the upgrade keeps its value and gets NULL in the added
             // column.
             EXPECT_EQ(db.CountRecord("select count(*) from leges where waarde = 500 and betaalwijze is null"), 1);
         }},
        // Tables, and sequences of tables whose rows already took keys.
        {TUpgradeCase::Korm, "an older Korm database that lacks tables and sequences",
         {"DOCUMENT", "GEN_DOCUMENTID", "STUFBGUPDATE", "GEN_STUFBGID", "GEN_LEGESID", "GEN_SUBJECTID"},
         "INSERT INTO LEGES (LEGESID, SUBJECTNR, WAARDE) VALUES (5, 10, 500);"
         "INSERT INTO SUBJECT (SUBJECTID, NAAM) VALUES (41, 'Cafe')",
         0, {"created table DOCUMENT", "inserted the required row of STUFBGUPDATE"},
         [](TKormDatabase& db, bool) {
             // Recreated sequences continue past the highest key already used: LEGES holds 5, so 6
             // comes next; SUBJECT holds 41, so 42. Sequences of the new DOCUMENT table and the
             // emptied STUFBGUPDATE start at 1.
             EXPECT_EQ(db.GetAnyID("GEN_LEGESID"), 6);
             EXPECT_EQ(db.GetAnyID("GEN_SUBJECTID"), 42);
             EXPECT_EQ(db.GetAnyID("GEN_DOCUMENTID"), 1);
             EXPECT_EQ(db.GetAnyID("GEN_STUFBGID"), 1);
             EXPECT_EQ(db.CountRecord("select count(*) from stufbgupdate where lastupdate is null"), 1);
         }},
        {TUpgradeCase::Korm, "an older Korm database without indexes and with an empty STUFBGUPDATE",
         WithoutIndexes({"PROCES.OPMERKING"}),
         "DELETE FROM STUFBGUPDATE; INSERT INTO LEGES (LEGESID, SUBJECTNR, WAARDE) VALUES (5, 10, 500)", 0,
         {"kormdb: creating index IX_LEGES_SUBJECTNR on LEGES\n", "inserted the required row of STUFBGUPDATE",
          "1 columns added, 0 tables and 0 sequences created, " + IntToStr(Schema().Indexes.size()) +
              " indexes created and 1 required rows inserted"},
         [](TKormDatabase& db, bool) {
             // The row written before the upgrade is still found through SUBJECTNR after the
             // indexes were created.
             EXPECT_EQ(db.CountRecord("select count(*) from leges where subjectnr = 10"), 1);
         }},
        // Failures half-way: columns and indexes went in before the statement
        // that fails, and are gone again.
        {TUpgradeCase::Korm, "an older Korm database whose STUFBGUPDATE refuses the required row",
         WithoutIndexes({"BEDRIJF.CONTACTPERSOON", "GEN_LEGESID"}),
         "DROP TABLE STUFBGUPDATE; CREATE TABLE STUFBGUPDATE (LASTUPDATE TIMESTAMP NOT NULL);"
         "INSERT INTO LEGES (LEGESID, SUBJECTNR, WAARDE) VALUES (5, 10, 500)",
         1, {"creating index IX_LEGES_SUBJECTNR on LEGES", "failed: INSERT INTO STUFBGUPDATE (LASTUPDATE) VALUES (NULL): "}},
        {TUpgradeCase::Korm, "an older Korm database with a table owned by another role",
         {"BEDRIJF.CONTACTPERSOON", "LEGES.BETAALWIJZE", "IX_PROCES_SUBJECTNR"}, "ALTER TABLE LEGES OWNER TO CURRENT_USER",
         1, {"failed: ALTER TABLE LEGES ADD BETAALWIJZE INTEGER: ", "must be owner of table leges"}, {},
         TUpgradeCase::PgOnly, "korm_upgrader"},
    };
    return cases;
}

// What upgrade may change, as the connected database reports it: its
// tables, views and indexes, its sequences and the required row.
std::vector<std::string> CatalogueOf(TOraBaseDatabase& db) {
    std::vector<std::string> out;
    // Lists what upgrade could change so a refused upgrade can be compared before and after: on
    // PostgreSQL every "table.column" and index name, on SQLite each sqlite_master entry with its
    // SQL; then the sequences and STUFBGUPDATE's row count when that table exists.
    const bool pg = db.BackendType() == dbtPostgreSQL;
    auto q = db.OpenQuery(pg ? "select table_name || '.' || column_name from information_schema.columns "
                               "where table_schema = current_schema() union all select indexname from pg_indexes "
                               "where schemaname = current_schema() order by 1"
                             : "select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master order by 1");
    for (; !q->Eof(); q->Next()) out.push_back(q->Fields(0).AsString());
    q.Close();
    for (const auto& s : ExistingSequences(db)) out.push_back(s);
    // On SQLite the sequences are rows of KORM_SEQUENCE, so their count belongs to what may
    // change.
    if (!pg) out.push_back(IntToStr(db.CountRecord("select count(*) from korm_sequence")));
    const auto tables = ExistingTables(db);
    if (std::find(tables.begin(), tables.end(), "STUFBGUPDATE") != tables.end())
        out.push_back(IntToStr(db.CountRecord("select count(*) from stufbgupdate")));
    return out;
}

// The names of the indexes that the connected database holds, upper case.
std::set<std::string> IndexesOf(TOraBaseDatabase& db, bool pg) {
    std::set<std::string> out;
    // Upper-cased because PostgreSQL reports unquoted index names in lower case while the source
    // keeps upper case.
    auto q = db.OpenQuery(pg ? "select indexname from pg_indexes where schemaname = current_schema()"
                             : "select name from sqlite_master where type = 'index'");
    for (; !q->Eof(); q->Next()) out.insert(UpperCase(q->Fields(0).AsString()));
    return out;
}

// Role owns every table and sequence of the connected
// database, and may create there; the conninfo to connect as it.
std::string HandOverTo(TOraBaseDatabase& db, const std::string& connInfo, const std::string& role) {
    // Creates the role when missing, lets it use and create in schema public and hands it every
    // table and sequence, then swaps "user=<old>" for "user=<role>": "host=h user=pg dbname=d"
    // with "korm_upgrader" gives "host=h user=korm_upgrader dbname=d".
    if (db.CountRecord("select count(*) from pg_roles where rolname = '" + role + "'") == 0)
        db.ExecuteNativeSQL("CREATE ROLE " + role + " LOGIN");
    db.ExecuteNativeSQL("GRANT USAGE, CREATE ON SCHEMA public TO " + role);
    for (const auto& t : ExistingTables(db)) db.ExecuteNativeSQL("ALTER TABLE " + t + " OWNER TO " + role);
    for (const auto& s : ExistingSequences(db)) db.ExecuteNativeSQL("ALTER SEQUENCE " + s + " OWNER TO " + role);
    std::string asRole = connInfo;
    const std::string user = "user=" + ConnInfoValue(connInfo, "user");
    asRole.replace(asRole.find(user), user.size(), "user=" + role);
    return asRole;
}

}  // namespace

// kormdb upgrade changes nothing of a database that is not Korm's, nor of a
// Korm database with another's object in it, nor of one where a statement
// fails; it answers 0 only when the database then holds every table,
// column, index and sequence that create makes, and its required row.
TEST_P(KormSchemaOnBackend, AnUpgradeChangesOnlyAKormDatabaseAndSucceedsOnlyWhenItIsComplete) {
    const bool pg = GetParam();
    for (size_t i = 0; i < UpgradeCases().size(); ++i) {
        const TUpgradeCase& c = UpgradeCases()[i];
        // An empty file has no counterpart on PostgreSQL, so that case runs on SQLite only.
        if (pg && c.Kind == TUpgradeCase::EmptyFile) continue;
        if (!pg && c.On == TUpgradeCase::PgOnly) continue;
        SCOPED_TRACE(c.Name);
        // The database is made through Maker; on SQLite upgrade then finds it
        // as a program that ended left it: one file in a folder of its own.
        TKormDatabase maker, target;
        // Each case gets a folder of its own, so file comparisons see only that case's files.
        const std::filesystem::path folder = FDir.Path() / ("case" + IntToStr(i));
        std::string connInfo;
        if (pg) {
            ASSERT_TRUE(PgTestCluster::Require(connInfo));
            maker.Backend = target.Backend = TDbBackendParams::PostgreSQL(connInfo);
        } else {
            std::filesystem::create_directory(folder);
            maker.Backend = testsupport::NewSqlite((FDir.Path() / ("made" + IntToStr(i) + ".db")).string());
            target.Backend = TDbBackendParams::Sqlite((folder / "korm.db").string());
        }
        if (c.Kind == TUpgradeCase::EmptyFile) {
            WriteFile(folder / "korm.db", "");
        } else if (c.Kind == TUpgradeCase::Foreign && !pg) {
            // Another application's SQLite file is made directly, without the Korm layer.
            testsupport::MakeSqliteFile(folder / "korm.db", c.Script);
        } else {
            maker.Connect();
            if (c.Kind == TUpgradeCase::Korm) CreateKormSchema(maker, OlderSchema(c.Without));
            if (!c.UpgradeAs.empty())
                target.Backend = TDbBackendParams::PostgreSQL(HandOverTo(maker, connInfo, c.UpgradeAs));
            for (const auto& sql : SplitSQLScript(c.Script)) maker.ExecuteNativeSQL(sql);
            if (!pg) {
                // The checkpoint writes all committed pages into the main file and empties the
                // WAL, so the copy holds every change the script made.
                maker.ExecuteNativeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
                std::filesystem::copy_file(maker.Backend.FileName, target.Backend.FileName);
            }
        }
        // The folder's files before the upgrade, so a refused upgrade can be shown to leave them
        // as they were.
        const auto filesBefore = pg ? std::map<std::string, std::string>() : testsupport::FolderFiles(folder);
        // On SQLite Maker's file is a copy of Target's.
        const bool dumped = maker.Connected();
        const auto catalogueBefore = dumped ? CatalogueOf(maker) : std::vector<std::string>();

        std::ostringstream out;
        // Both streams go into one buffer, so the fragments are searched in the order they were
        // written.
        const int code = UpgradeKormDatabase(target, Schema(), out, out);
        EXPECT_EQ(code, c.ExitCode) << out.str();
        for (const auto& says : c.Says) EXPECT_NE(out.str().find(says), std::string::npos) << says << "\n" << out.str();
        if (c.ExitCode != 0) {
            // Every refusing exit code comes with "nothing was changed" in the output.
            EXPECT_NE(out.str().find("nothing was changed"), std::string::npos) << out.str();
            if (!pg) {
                // Only an upgrade that began writing opened the file for it;
                // the connection, left open for reuse, keeps its WAL beside it.
                auto files = testsupport::FolderFiles(folder);
                // Exit 1 means writing began and its open connection keeps -wal and -shm files;
                // they are dropped from the comparison, and every other file must match byte for
                // byte.
                if (c.ExitCode == 1)
                    for (const char* name : {"korm.db-wal", "korm.db-shm"}) files.erase(name);
                EXPECT_EQ(testsupport::ChangedFiles(filesBefore, files), "");
            }
            if (dumped) {
                TKormDatabase db;
                db.Backend = maker.Backend;
                // On SQLite the catalogue is read from the target file, which began as a copy of
                // maker's file whose catalogue was taken before.
                if (!pg) db.Backend.FileName = target.Backend.FileName;
                db.Connect();
                EXPECT_EQ(CatalogueOf(db), catalogueBefore);
                db.DisConnect();
            }
            // Refused cases end here; the checks below are for exit 0.
            continue;
        }
        TKormDatabase db;
        db.Backend = target.Backend;
        db.Connect();
        // Sorted because the upgrade adds columns at the end of their tables.
        EXPECT_EQ(Sorted(ColumnsOf(db)), Sorted(ColumnsOfSource()));
        const auto sequences = ExistingSequences(db);
        for (const auto& s : Schema().Sequences)
            EXPECT_NE(std::find(sequences.begin(), sequences.end(), s), sequences.end()) << s;
        const auto indexes = IndexesOf(db, pg);
        for (const auto& ix : Schema().Indexes) EXPECT_TRUE(indexes.count(ix.Name)) << ix.Name;
        // Exactly one STUFBGUPDATE row, whether it was kept, reinserted or never there.
        EXPECT_EQ(db.CountRecord("select count(*) from stufbgupdate"), 1);
        c.After(db, pg);
        db.DisConnect();

        std::ostringstream again;
        // A second upgrade on the completed database must exit 0 and report zero for every count,
        // so nothing is added twice.
        EXPECT_EQ(UpgradeKormDatabase(target, Schema(), again, again), 0) << again.str();
        EXPECT_NE(again.str().find("0 columns added, 0 tables and 0 sequences created, 0 indexes created and 0 "
                                   "required rows inserted"),
                  std::string::npos)
            << again.str();
    }
}

// false runs on SQLite and true on PostgreSQL; the lambda names each instance after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, KormSchemaOnBackend, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "Sqlite"; });

TEST(Kormdb, CreatesTheSchemaOnANewSqliteFileAndRefusesASecondTime) {
    TempDir dir;
    // The filename is relative, "data/korm.db", and its folder is made beforehand.
    WriteFile(dir.Path() / "korm.ini", "[SERVICE]\ndatabasetype=sqlite\nfilename=data/korm.db\n");
    std::filesystem::create_directory(dir.Path() / "data");
    const std::string config = "--config " + (dir.Path() / "korm.ini").string();

    auto r = RunKormdb(config + " create");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("created"), std::string::npos) << r.Output;

    // The file lies beside the configuration file, as its relative name says.
    TKormDatabase db;
    db.Backend = TDbBackendParams::Sqlite((dir.Path() / "data/korm.db").string());
    db.Connect();
    EXPECT_EQ(ColumnsOf(db), ColumnsOfSource());
    db.ExecuteSQLStatement("INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (1, 'Centrum')");
    db.CommitRetaining();

    // The second create meets a schema that now holds a row: it exits 3 and the row remains.
    r = RunKormdb(config + " create");
    EXPECT_EQ(r.ExitCode, 3) << r.Output;
    EXPECT_NE(r.Output.find("already holds"), std::string::npos) << r.Output;
    EXPECT_EQ(db.GetText("select beschrijving from gebied where gebiedid = 1"), "Centrum");
}

TEST(Kormdb, CreatesTheSchemaOnAnEmptyPostgreSQLDatabase) {
    std::string connInfo;
    if (!PgTestCluster::Require(connInfo)) GTEST_SKIP() << "no PostgreSQL here";
    TempDir dir;
    // The settings repeat the cluster's host, port, database and user from its conninfo, with an
    // empty password.
    WriteFile(dir.Path() / "korm.ini",
              "[SERVICE]\ndatabasetype=postgresql\nipadres=" + ConnInfoValue(connInfo, "host") +
                  "\nippoort=" + ConnInfoValue(connInfo, "port") + "\nSID=" + ConnInfoValue(connInfo, "dbname") +
                  "\nusername=" + ConnInfoValue(connInfo, "user") + "\npassword=\n");
    const std::string config = "--config=" + (dir.Path() / "korm.ini").string();
    auto r = RunKormdb(config + " create");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;

    TKormDatabase db;
    db.Backend = TDbBackendParams::PostgreSQL(connInfo);
    db.Connect();
    EXPECT_EQ(ColumnsOf(db), ColumnsOfSource());
    // A fresh GEN_EXTERNID draws 1 first.
    EXPECT_EQ(db.GetAnyID("GEN_EXTERNID"), 1);

    r = RunKormdb(config + " create");
    EXPECT_EQ(r.ExitCode, 3) << r.Output;
}

TEST(Kormdb, UpgradesAnOlderSqliteFileWithoutTouchingItsRows) {
    TempDir dir;
    WriteFile(dir.Path() / "korm.ini", "[SERVICE]\ndatabasetype=sqlite\nfilename=korm.db\n");
    const std::string config = "--config " + (dir.Path() / "korm.ini").string();
    {
        TKormDatabase db;
        db.Backend = testsupport::NewSqlite((dir.Path() / "korm.db").string());
        db.Connect();
        // The older schema lacks two columns, and INSTANTIE gets one row before the upgrade.
        CreateKormSchema(db, OlderSchema({"PROCES.OPMERKINGAANVRAGER", "INSTANTIE.NAAM"}));
        db.ExecuteSQLStatement("INSERT INTO INSTANTIE (INSTANTIEID, REGIO, TYPEINST) VALUES (2, 'Politie', 1)");
        db.CommitRetaining();
        db.DisConnect();
    }
    auto r = RunKormdb(config + " upgrade");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // Each added column gets its own report line, with a total after them.
    EXPECT_NE(r.Output.find("added column PROCES.OPMERKINGAANVRAGER\n"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("added column INSTANTIE.NAAM\n"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("2 columns added"), std::string::npos) << r.Output;

    TKormDatabase db;
    db.Backend = TDbBackendParams::Sqlite((dir.Path() / "korm.db").string());
    db.Connect();
    EXPECT_EQ(db.GetText("select regio from instantie where instantieid = 2"), "Politie");
    EXPECT_EQ(db.CountRecord("select count(*) from instantie where naam is null"), 1);
    db.DisConnect();

    // A second run finds nothing to add and still exits 0.
    r = RunKormdb(config + " upgrade");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("0 columns added"), std::string::npos) << r.Output;
}

TEST(Kormdb, UpgradesOnlyADatabaseThatHoldsTheSchema) {
    TempDir dir;
    WriteFile(dir.Path() / "korm.ini", "[SERVICE]\ndatabasetype=sqlite\nfilename=korm.db\n");
    const std::string config = "--config " + (dir.Path() / "korm.ini").string();
    // Without a database file upgrade exits 1 with "not found" and does not create the file.
    auto r = RunKormdb(config + " upgrade");
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("not found"), std::string::npos) << r.Output;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "korm.db"));

    {
        TKormDatabase db;
        // Connecting and closing leaves an SQLite file with no tables in it.
        db.Backend = testsupport::NewSqlite((dir.Path() / "korm.db").string());
        db.Connect();
        db.DisConnect();
    }
    r = RunKormdb(config + " upgrade");
    EXPECT_EQ(r.ExitCode, 4) << r.Output;
    EXPECT_NE(r.Output.find("holds no Korm schema; use create"), std::string::npos) << r.Output;
    // The unknown option "--demo" gives 64, the exit code of wrong use.
    EXPECT_EQ(RunKormdb(config + " upgrade --demo").ExitCode, 64);
}

// Pointed by a wrong configuration at another application's file, upgrade
// says so and leaves the file, and its folder, as they were.
TEST(Kormdb, UpgradeRefusesAnotherApplicationsFileUntouched) {
    TempDir dir;
    WriteFile(dir.Path() / "korm.ini", "[SERVICE]\ndatabasetype=sqlite\nfilename=other.db\n");
    // The file is made directly as another program's database, outside the Korm layer.
    testsupport::MakeSqliteFile(dir.Path() / "other.db", "CREATE TABLE document (id INTEGER, name TEXT);"
                                                         "INSERT INTO document VALUES (1, 'brief')");
    const auto before = testsupport::FolderFiles(dir.Path());
    const auto r = RunKormdb("--config " + (dir.Path() / "korm.ini").string() + " upgrade");
    EXPECT_EQ(r.ExitCode, 4) << r.Output;
    EXPECT_NE(r.Output.find("is not a Korm database: it lacks SUBJECT, PROCES, GEBIED, INSTELLING"),
              std::string::npos)
        << r.Output;
    // ChangedFiles returns an empty string when every file of the folder is unchanged.
    EXPECT_EQ(testsupport::ChangedFiles(before, testsupport::FolderFiles(dir.Path())), "");
}

TEST(Kormdb, ReportsWrongUseClearly) {
    TempDir dir;
    // Each case is the arguments, the exit code and a fragment of the output: 64 for wrong use of
    // the command line, 1 for a configuration file that is not there.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"create", 64, "no configuration file"},
        {"--config " + dir.Str() + "/none.ini create", 1, "not found"},
        {"--config " + dir.Str() + "/none.ini", 64, "no command"},
        {"--config " + dir.Str() + "/none.ini drop", 64, "unknown command drop"},
        {"--config", 64, "needs a file name"},
    };
    for (const auto& [args, code, text] : cases) {
        const auto r = RunKormdb(args);
        EXPECT_EQ(r.ExitCode, code) << args << "\n" << r.Output;
        EXPECT_NE(r.Output.find(text), std::string::npos) << args << "\n" << r.Output;
    }
    // A configuration without a database file name touches nothing.
    WriteFile(dir.Path() / "empty.ini", "[SERVICE]\ndatabasetype=sqlite\n");
    // The settings name no database file, so create exits 1 with a message naming "filename".
    const auto r = RunKormdb("--config " + dir.Str() + "/empty.ini create");
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("filename"), std::string::npos) << r.Output;
}
