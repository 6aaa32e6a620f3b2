// Company history: snapshots, their restore and removal, on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "CompanyFixture.h"
#include "SessionTestDb.h"
#include "dmHistory.h"
#include "dmProcesControl.h"
#include "qvdblib.h"

using namespace companyfixture;

namespace {

// The rows of a statement as sorted lines: dates to the minute, times of
// day (columns VAN.., TOT..) as hh:nn, decimals with ".".
std::vector<std::string> Rows(const std::string& sql) {
    // The query runs on MainDatabase, the connection the history code uses.
    auto q = MainDatabase->OpenQuery(sql);
    std::vector<std::string> rows;
    for (; !q->Eof(); q->Next()) {
        std::string line;
        for (int i = 0; i < q->FieldCount(); ++i) {
            const TField& f = q->Fields(i);
            const std::string name = UpperCase(f.FieldName());
            std::string v;
            if (f.IsNull())
                v = "NULL";
            else if (f.DataType() == ftDateTime)
                v = FormatDateTime(name.starts_with("VAN") || name.starts_with("TOT") ? "hh:nn" : "yyyy-mm-dd hh:nn",
                                   f.AsDateTime());
            else if (f.Value().Kind() == TDbValue::vkFloat)
                v = FloatToSQL(f.AsFloat());
            else
                v = f.AsString();
            // Fields are joined with "|", with no separator before the first one.
            line += (i ? "|" : "") + v;
        }
        rows.push_back(line);
    }
    // Sorted, so that two results compare equal whatever order the rows came in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What a restore brings back of company 1000 (subject 1000), table by table;
// keys and the columns that are not written back left out.
std::map<std::string, std::vector<std::string>> LiveState() {
    // Keys are left out, so a row brought back under a new id still compares equal to the
    // original.
    const std::map<std::string, std::string> sql = {
        {"BEDRIJF",
         "SELECT NAAM, HANDELSNAAM, POST_STRAATNAAM, POST_STRAATNUMMER, POST_STRAATLETTER, POST_STRAAT, "
         "POST_POSTCODECIJFER, POST_POSTCODELETTER, POST_POSTCODE, POST_PLAATS, POSTBUSNUMMER, POSTB_POSTCODECIJFER, "
         "POSTB_POSTCODELETTER, POSTB_POSTCODE, POSTB_PLAATS, TELEFOONNUMMER, MOBIELNUMMER, FAXNUMMER, EMAILADRES, "
         "BESCHRIJVING, WEBPAGINA, KVKNUMMER, KVKINSCHRIJFDATUM, KVKGECHECKED, KADASTER, ONDERNEMINGSVORMNR, "
         "ONDERNEMINGSTYPENR, RECHTSVORMNR, HEEFTVERGUNNING, DATUMPLAFONDONTHEFFING, BESTREGAKKOORD, DOELSTELLING, "
         "AANVRAAGNAAM, CHECKBIBOB, ISMONUMENT, PREF_ADRES, TOEZICHTSNIVEAU, VESTIGINGSNUMMER FROM BEDRIJF WHERE "
         "BEDRIJFID = 1000"},
        {"SUBJECT",
         "SELECT NAAM, PLAATS, TELEFOONNUMMER, CONTACTPERSOON, SUBJECTSOORTNR, SUBJECTSOORT, ORG_NAAM, ORG_TELEFOON "
         "FROM SUBJECT WHERE SUBJECTID = 1000"},
        {"TERRAS",
         "SELECT NUMMER, LENGTE, BREEDTE, OPPERVLAKTE, AFMETING, BESCHRIJVING, LIGGING, OPENBAAR, EIGENTERREIN, OPENVAN, "
         "OPENTOT, PARASOLS, TERRASSCHOTTEN, INPANDIGTERRAS, EILANDTERRAS, DRIJVENDTERRAS, LUIFELS, WINTERTERRAS, "
         "VERGVERLEEND, REDEN, OVERIG, VERANDERING, SXONR FROM TERRAS WHERE BEDRIJFNR = 1000"},
        {"TERRASOPTIJDEN",
         "SELECT T.NUMMER, O.DAG, O.VAN1, O.TOT1, O.VAN2, O.TOT2, O.CHECKED FROM TERRASOPTIJDEN O, TERRAS T WHERE "
         "O.TERRASNR = T.TERRASID AND T.BEDRIJFNR = 1000"},
        {"LOKALITEIT",
         "SELECT NUMMER, OPPERVLAKTE, HOOGTE, BESCHRIJVING, VERANDERING, ART46, AFWIJKENHOOGTE, AFWIJKENOPPERVLAKTE, "
         "CONTROLEDATUM, SXONR, TOELICHTINGHOOGTE, TOELICHTINGOPPERVLAKTE FROM LOKALITEIT WHERE BEDRIJFNR = 1000"},
        {"BEDRIJFOPTIJDEN",
         "SELECT DAG, VAN1, TOT1, VAN2, TOT2, KOOPZONDAG FROM BEDRIJFOPTIJDEN WHERE BEDRIJFNR = 1000"},
        {"SCHENKTIJDEN", "SELECT DAG, VAN, TOT, RONDACTIVITEIT, VANVOOR, TOTNA FROM SCHENKTIJDEN WHERE BEDRIJFNR = 1000"},
        {"ROLPERSOON", "SELECT PERSOONNR, ROLNR, PRODUKTTYPENR, STARTDD FROM ROLPERSOON WHERE SUBJECTNR = 1000"},
        {"ONTHEFFING",
         "SELECT ZAAKNR, BESCHRIJVING, DOCUMENTNUMMER, KOPPELREG, LOCATIE, DATUMVERLENING, GELDIGHEIDSDATUMEINDE, PAD, "
         "EXTERNID FROM ONTHEFFING WHERE SUBJECTNR = 1000"},
        {"SUBJECTINFO", "SELECT INFONR, INFOTEXT FROM SUBJECTINFO WHERE SUBJECTNR = 1000"},
        {"DOCUMENT",
         "SELECT PRODUKTTYPENR, BESCHRIJVING, ZAAKNR, DOCUMENTNUMMER, PAD, NAAM, DATUM, MD5CHECKSUM, EXTERNID FROM "
         "DOCUMENT WHERE SUBJECTNR = 1000"},
        {"SPEELAUTO",
         "SELECT EXPLOITANTNR, SPEELAUTOTYPENR, SERIENUMMER, KLEUR, REGNUMMEREXPVERGUNNING, DATUMEXPVERGUNNING FROM "
         "SPEELAUTO WHERE BEDRIJFNR = 1000"},
        {"VERGUNNING",
         "SELECT ZAAKNR, PRODUKTTYPENR, VERLENINGDATUM, AANVRAAGDATUM, GELDIGHEIDSDATUM, WIJZIGINGSDATUM, OPSCHORTING, "
         "DOCUMENTNUMMER, REDENAANVRAAG, PAD, EXTERNID FROM VERGUNNING WHERE SUBJECTNR = 1000"},
        {"AANHANGSEL",
         "SELECT ZAAKNR, VERG_ZAAKNR, VOLGNUMMER, VERLENINGDATUM, DOCUMENTNUMMER, PAD, EXTERNID FROM AANHANGSEL WHERE "
         "VERG_ZAAKNR IN (500, 501)"},
    };
    std::map<std::string, std::vector<std::string>> state;
    // One entry per table, so two states compare table by table and a failure can name the table.
    for (const auto& [table, select] : sql) state[table] = Rows(select);
    return state;
}

// Changes what an application may change in company 1000.
void ChangeLiveData(SessionTestDb& db) {
    // STRAATNAAM is not among the BEDRIJF columns that LiveState reads, so a restore that leaves
    // it alone still matches; a later check confirms it stays changed.
    db.Exec("UPDATE BEDRIJF SET NAAM = 'Nieuwe naam', STRAATNAAM = 'Nieuwe straat', RECHTSVORMNR = NULL, "
            "KVKGECHECKED = NULL, TOEZICHTSNIVEAU = 9 WHERE BEDRIJFID = 1000");
    db.Exec("UPDATE SUBJECT SET NAAM = 'Nieuwe naam', PLAATS = 'Zeist', CONTACTPERSOON = 'Kees' WHERE SUBJECTID = 1000");
    // The terrace's opening times go before the terrace they belong to.
    db.Exec("DELETE FROM TERRASOPTIJDEN WHERE TERRASNR = 1000");
    db.Exec("DELETE FROM TERRAS WHERE TERRASID = 1000");
    db.Exec("INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER) VALUES (1001, 1000, 2)");
    db.Exec("UPDATE SCHENKTIJDEN SET VANVOOR = '45' WHERE BEDRIJFNR = 1000");
    db.Exec("DELETE FROM ROLPERSOON WHERE PERSOONNR = 1001");
    db.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1002, 'Nieuw')");
    db.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1002, 1000, 5, 1)");
    db.Exec("DELETE FROM ONTHEFFING WHERE ONTHEFFINGID = 1000");
    db.Exec("UPDATE SUBJECTINFO SET INFOTEXT = 'anders' WHERE INFONR = 1000");
    db.Exec("DELETE FROM SPEELAUTO WHERE BEDRIJFNR = 1000");
    db.Exec("UPDATE VERGUNNING SET REDENAANVRAAG = 'Wijziging' WHERE VERGUNNINGID = 1000");
    db.Exec("DELETE FROM AANHANGSEL WHERE VERG_ZAAKNR = 501");
}

// The history tables start empty: every snapshot row counted is the test's.
class HistoryTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        // Empties each history table listed in GesTables.
        for (const char* t : GesTables) FDb.Exec(std::string("DELETE FROM ") + t);
    }
    // The thirteen history tables, used both to empty them in SetUp and to count their rows in
    // GesRows.
    static constexpr const char* GesTables[] = {
        "GES_BEDRIJF",   "GES_TERRAS",     "GES_TEROPTIJDEN", "GES_LOK",      "GES_BEDOPTIJDEN",
        "GES_SCHENKTIJDEN", "GES_ROLPERSOON", "GES_ONTHEFFING", "GES_INFO",   "GES_DOCUMENT",
        "GES_SPEELAUTO", "GES_VERGUNNING", "GES_AANHANGSEL"};

    bool Pg() const { return GetParam() == TestBackend::PostgreSQL; }

    // Every insert into Table fails from now on (committed: the trigger is DDL).
    void FailInsertsInto(const std::string& table) {
        if (Pg()) {
            // PostgreSQL needs a trigger function that raises; SQLite raises from the trigger body
            // with RAISE(ABORT).
            FDb.Db().ExecuteNativeSQL(
                "CREATE OR REPLACE FUNCTION korm_test_fail() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'test "
                "trigger'; END $$ LANGUAGE plpgsql");
            FDb.Db().ExecuteNativeSQL("CREATE TRIGGER korm_test_fail BEFORE INSERT ON " + table +
                                      " FOR EACH ROW EXECUTE FUNCTION korm_test_fail()");
        } else {
            FDb.Db().ExecuteNativeSQL("CREATE TRIGGER korm_test_fail BEFORE INSERT ON " + table +
                                      " BEGIN SELECT RAISE(ABORT, 'test trigger'); END");
        }
    }
    void StopFailing(const std::string& table) {
        // PostgreSQL names a trigger together with its table; SQLite trigger names are
        // schema-wide, so the table is not named there.
        FDb.Db().ExecuteNativeSQL(Pg() ? "DROP TRIGGER korm_test_fail ON " + table : std::string("DROP TRIGGER korm_test_fail"));
    }

    // All snapshot rows across all history tables, to show an operation left none behind or added
    // none.
    int GesRows() {
        int n = 0;
        for (const char* t : GesTables) n += FDb.Count(std::string("SELECT COUNT(*) FROM ") + t);
        return n;
    }
    // Snapshots marked HUIDIG = 1, the ones that count as current.
    int Current() { return FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF WHERE HUIDIG = 1"); }
    // The subject's ISINAANVRAAG value, subject 1000 unless another is given; the tests expect 1
    // or 0.
    int InAanvraag(int s = 1000) { return FDb.Count(Format("SELECT ISINAANVRAAG FROM SUBJECT WHERE SUBJECTID = %d", s)); }
};

TEST_P(HistoryTest, ResetOfTheLastProcessBringsTheCompanyBack) {
    AddFullCompany(FDb);
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, GEBRUIKERNR) VALUES (1000, 1000, 1, 0, 3)");
    // Committed, so the state taken next is the baseline the reset must bring back.
    FDb.Db().CommitRetaining();
    const auto before = LiveState();

    bool isInAanvraag = false;
    // The out flag comes back true: this call made a snapshot and put the subject in application.
    modHistory->MakeTempHistory(1000, 1, isInAanvraag, true);
    EXPECT_TRUE(isInAanvraag);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(InAanvraag(), 1);
    // The type-1 document moved into the snapshot; the type-5 one stays live.
    EXPECT_EQ(Rows("SELECT DOCUMENTID FROM DOCUMENT WHERE SUBJECTNR = 1000"), std::vector<std::string>{"1001"});
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_DOCUMENT"), 1);
    // The snapshot keeps chapter and item names as text, including a quote, not ids.
    EXPECT_EQ(Rows("SELECT HOOFDSTUK, ONDERDEEL FROM GES_INFO"),
              (std::vector<std::string>{"APV informatie|Zone, Centrum", "Algemeen|Naam, O'Brien, de eigenaar",
                                        "Algemeen|Vlag"}));
    EXPECT_EQ(Rows("SELECT TYPEONTHEFFING FROM GES_ONTHEFFING"),
              (std::vector<std::string>{"Tapontheffing", "ontheffing"}));
    EXPECT_EQ(Rows("SELECT PRODUKTTYPE FROM GES_VERGUNNING"), (std::vector<std::string>{"Drank en Horeca", "Standplaats"}));
    EXPECT_EQ(Rows("SELECT SPEELAUTOTYPE, EXPLOITANT FROM GES_SPEELAUTO"),
              std::vector<std::string>{"kansspeelautomaat|Speel B.V."});
    // Legal form, enterprise form and enterprise type are stored by description in the snapshot.
    EXPECT_EQ(Rows("SELECT RECHTSVORM, ONDERNEMINGSVORM, ONDERNEMINGSTYPE FROM GES_BEDRIJF"),
              std::vector<std::string>{"coöperatie u.a.|commercieel horecabedrijf|grand café"});

    // The application moves the process on and changes the company.
    modProcesControl->RestartProces(1000, 1000, Now(), "iadr1_0-1a", false);
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (1000, 1000, 1000, 1)");
    FDb.Exec("UPDATE PROCES SET ZAAKNR = 1000, REDENAANVRAAG = 'nieuw' WHERE PROCESID = 1000");
    ChangeLiveData(FDb);
    FDb.Db().CommitRetaining();
    // The change must be visible; otherwise the comparison after the reset would prove nothing.
    ASSERT_NE(LiveState(), before);

    modProcesControl->ResetProces(1000, 1000, false, true, false, false, true);
    FDb.Db().RollbackRetaining();  // committed by the reset: nothing to undo
    const auto after = LiveState();
    // Every restored table matches its state before the application.
    for (const auto& [table, rows] : before) EXPECT_EQ(after.at(table), rows) << table;
    // Not written back: the visiting address and the permit's local-bylaw module.
    EXPECT_EQ(FDb.Db().GetText("SELECT STRAATNAAM FROM BEDRIJF WHERE BEDRIJFID = 1000"), "Nieuwe straat");
    EXPECT_EQ(Rows("SELECT PRODUKTTYPENR, APVMODULENR FROM VERGUNNING WHERE ZAAKNR = 501"),
              std::vector<std::string>{"20|NULL"});
    // The exemption without a kind came back with the kind "ontheffing".
    EXPECT_EQ(Rows("SELECT T.BESCHRIJVING FROM ONTHEFFING O, TYPEONTHEFFING T WHERE O.SUBJECTNR = 1000 AND "
                   "O.TYPEONTHEFFINGNR = T.TYPEONTHEFFINGID"),
              (std::vector<std::string>{"Tapontheffing", "ontheffing"}));
    EXPECT_EQ(FDb.Db().GetText("SELECT DOCUMENTID FROM DOCUMENT WHERE SUBJECTNR = 1000 AND PRODUKTTYPENR = 5"), "1001");  // never moved
    // The reset used up the snapshot: none is left.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 0);
    EXPECT_EQ(InAanvraag(), 0);
    // The roles the application had left are kept as ended roles.
    EXPECT_EQ(Rows("SELECT PERSOONNR, ROLNR, BEDRIJFNR FROM GES_ROLPERSOON WHERE EINDDD IS NOT NULL"),
              (std::vector<std::string>{"1000|0|1000", "1002|5|1000"}));
    // These ended roles are not tied to any snapshot row.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_ROLPERSOON WHERE GES_BEDRIJFNR IS NOT NULL"), 0);
    // The process is back on the start edges of its type, its case gone.
    EXPECT_EQ(Rows("SELECT EDGENR FROM STATE WHERE PROCESNR = 1000"), (std::vector<std::string>{"1", "60"}));
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000"), 0);
    // The reason for application is cleared and the letter count is back to 0.
    EXPECT_EQ(Rows("SELECT REDENAANVRAAG, NUMBEROFLETTERS FROM PROCES WHERE PROCESID = 1000"),
              std::vector<std::string>{"NULL|0"});
}

// Needs no database: each row pairs a value and a kind with the exact SQL text HistoryValueSQL
// must produce.
TEST(HistoryKinds, ValuesAsTheyAreWritten) {
    const TDateTime moment = EncodeDateTime(2024, 3, 15, 14, 30, 0, 0);
    const struct {
        TDbValue Value;
        THistKind Kind;
        std::string SQL;
    } cases[] = {
        {TDbValue::Text("12,5"), THistKind::f, "12.5"},
        {TDbValue::Float(12.5), THistKind::f, "12.5"},
        {TDbValue::Text(""), THistKind::f, "0"},  // an empty decimal is stored as 0
        {TDbValue(), THistKind::f, "0"},
        {TDbValue::Text("x; drop table t"), THistKind::f, "0"},
        {TDbValue(), THistKind::n, "NULL"},
        {TDbValue::Text(""), THistKind::n, "NULL"},
        {TDbValue::Integer(7), THistKind::n, "7"},
        {TDbValue::Text(" 42 "), THistKind::n, "42"},
        {TDbValue::Text("1; drop table t"), THistKind::n, "NULL"},  // stored text never reaches SQL unquoted
        {TDbValue(), THistKind::n0, "0"},
        {TDbValue::Text("ja"), THistKind::n0, "0"},
        {TDbValue::Text("O'Brien"), THistKind::t, "'O''Brien'"},
        {TDbValue(), THistKind::t, "''"},
        {TDbValue(), THistKind::d, "NULL"},
        {TDbValue::DateTime(0), THistKind::d, "NULL"},
        {TDbValue::DateTime(moment), THistKind::d, DateTimeToSQL(dtOracle, moment)},
        {TDbValue::Text("geen datum"), THistKind::d, "NULL"},
        {TDbValue::DateTime(moment), THistKind::tm, "to_date('14:30', 'hh24:mi')"},
        {TDbValue(), THistKind::tm, "NULL"},
    };
    // On failure the value's text is printed, since several rows share a kind.
    for (const auto& c : cases) EXPECT_EQ(HistoryValueSQL(c.Value, c.Kind), c.SQL) << c.Value.AsString();
}

// An exemption whose kind row is gone, or has no description, is kept as
// "ontheffing" like one without a kind, so the application can still be reset.
TEST_P(HistoryTest, ExemptionOfAKindWithoutDescriptionStillComesBack) {
    AddCompany(FDb, 1000, 1000);
    // A kind of exemption that exists but has no description.
    FDb.Exec("INSERT INTO TYPEONTHEFFING (TYPEONTHEFFINGID, BESCHRIJVING, PRODUKTTYPENR) VALUES (1000, NULL, 9)");
    // Kind 4242 has no row in TYPEONTHEFFING.
    FDb.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, TYPEONTHEFFINGNR, BESCHRIJVING) VALUES (1000, 1000, "
             "4242, 'Soort weg')");
    FDb.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, TYPEONTHEFFINGNR, BESCHRIJVING) VALUES (1001, 1000, "
             "1000, 'Soort zonder naam')");
    modHistory->SaveToHistoryForAanvraag(1000, 1, false);
    // Both exemptions are stored with the kind "ontheffing", whether their kind row is gone or has
    // no description.
    EXPECT_EQ(Rows("SELECT TYPEONTHEFFING, BESCHRIJVING FROM GES_ONTHEFFING"),
              (std::vector<std::string>{"ontheffing|Soort weg", "ontheffing|Soort zonder naam"}));
    modHistory->RestoreHistory(1000, false);
    // Both come back linked to a kind described "ontheffing".
    EXPECT_EQ(Rows("SELECT T.BESCHRIJVING, O.BESCHRIJVING FROM ONTHEFFING O, TYPEONTHEFFING T WHERE O.SUBJECTNR = "
                   "1000 AND O.TYPEONTHEFFINGNR = T.TYPEONTHEFFINGID"),
              (std::vector<std::string>{"ontheffing|Soort weg", "ontheffing|Soort zonder naam"}));
    // The restore removed the snapshot it used.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 0);
}

TEST_P(HistoryTest, RolesOfPersonsAndSubjectsWithoutCompany) {
    AddFullCompany(FDb);
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1000, 1000, -1, 1)");
    // Person 9999 has no PERSOON row, and the check below shows that no role for that person
    // reaches the snapshot.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (9999, 1000, 3, 1)");  // gone
    // A positive result is the new snapshot's number, used below to count its employees.
    const int g = modHistory->SaveToHistory(1000, 1);
    EXPECT_GT(g, 0);
    EXPECT_EQ(Rows("SELECT PERSOONNR, ROLNR, STARTDD, BEDRIJFNR, EINDDD FROM GES_ROLPERSOON"),
              (std::vector<std::string>{"1000|0|2020-01-01 00:00|NULL|NULL", "1001|5|NULL|NULL|NULL"}));
    EXPECT_EQ(modHistory->GetTotalWerknemers(g), 1);  // the manager; not the applicant

    // A person subject: no snapshot, yet marked in application.
    AddPersonSubject(FDb, 1100, 1100);
    // -1: no snapshot is made for a person subject.
    EXPECT_EQ(modHistory->SaveToHistory(1100, 1), -1);
    modHistory->SaveToHistoryForAanvraag(1100, 1, false);
    EXPECT_EQ(InAanvraag(1100), 1);
    // Still the one snapshot of company 1000; none was added for subject 1100.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 1);

    // Unlinking a person of the person subject records an ended role with the sub-person.
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1001, 1100, 4, 22)");
    modDataParent->HidePersoon(1001, 1100, true);
    EXPECT_EQ(Rows("SELECT PERSOONNR, ROLNR, PRODUKTTYPENR, SUBPERSOONNR, BEDRIJFNR FROM GES_ROLPERSOON WHERE EINDDD "
                   "IS NOT NULL"),
              std::vector<std::string>{"1001|4|22|1100|NULL"});
    // The live role is gone once the ended role is recorded.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ROLPERSOON WHERE SUBJECTNR = 1100"), 0);
    modDataParent->HidePersoon(1000, 1000, false);  // without history
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_ROLPERSOON WHERE EINDDD IS NOT NULL"), 1);
}

TEST_P(HistoryTest, MakeTempHistoryOnASubjectAlreadyInApplication) {
    AddFullCompany(FDb);
    bool isIn = false;
    // This first call makes the snapshot.
    modHistory->MakeTempHistory(1000, 1, isIn, false);
    ASSERT_TRUE(isIn);
    // Documents that arrive later move into the current snapshot while the
    // subject has fewer than three processes of the type.
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PRODUKTTYPENR, NAAM) VALUES (1002, 1000, 1, 'later.pdf')");
    // The subject is already in application, so the flag comes back false and the later document
    // joins the current snapshot.
    modHistory->MakeTempHistory(1000, 1, isIn, false);
    EXPECT_FALSE(isIn);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_DOCUMENT"), 2);
    EXPECT_EQ(Current(), 1);
    // Three processes of type 1 for the subject, so later documents no longer move.
    for (int p : {1000, 1001, 1002})
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (%d, 1000, 1, 0)", p));
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PRODUKTTYPENR, NAAM) VALUES (1003, 1000, 1, 'nog later.pdf')");
    modHistory->MakeTempHistory(1000, 1, isIn, false);
    EXPECT_FALSE(isIn);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM DOCUMENT WHERE DOCUMENTID = 1003"), 1);  // stays live

    // Ended: the snapshot stays as history, the live data as they are.
    modHistory->SaveToHistoryForReal(1000, false);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(InAanvraag(), 0);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 1);
}

TEST_P(HistoryTest, EachOperationIsAllOrNothing) {
    AddFullCompany(FDb);
    FDb.Db().CommitRetaining();
    const auto original = LiveState();

    // A snapshot that fails at its gaming machines, after the documents moved.
    FailInsertsInto("GES_SPEELAUTO");
    // Both entry points raise, and the checks that follow show each left no trace.
    EXPECT_THROW(modHistory->SaveToHistory(1000, 1), Exception);
    EXPECT_THROW(modHistory->SaveToHistoryForAanvraag(1000, 1, true), Exception);
    EXPECT_EQ(GesRows(), 0);
    // The documents that moved before the failure are back in the live tables.
    EXPECT_EQ(LiveState(), original);
    EXPECT_EQ(InAanvraag(), 0);
    FDb.Db().CommitRetaining();  // the caller that caught and went on
    EXPECT_EQ(GesRows(), 0);
    StopFailing("GES_SPEELAUTO");

    bool isIn = false;
    // A good snapshot that the failing restores below must leave current.
    modHistory->MakeTempHistory(1000, 1, isIn, true);
    ChangeLiveData(FDb);
    FDb.Db().CommitRetaining();
    const auto changed = LiveState();
    const int gesRows = GesRows();

    // A restore that fails at the gaming machines, after terraces, persons and exemptions.
    FailInsertsInto("SPEELAUTO");
    EXPECT_THROW(modHistory->RestoreHistory(1000, true), Exception);
    // Live data, snapshot rows, current mark and application flag are all as before the failed
    // restore.
    EXPECT_EQ(LiveState(), changed);
    EXPECT_EQ(GesRows(), gesRows);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(InAanvraag(), 1);
    StopFailing("SPEELAUTO");

    // Failing after its step 3 (no snapshot current any more), then the caller's rollback.
    FDb.Exec("INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, SPEELAUTOTYPENR) VALUES (1001, 1000, 2)");
    FDb.Db().CommitRetaining();
    FailInsertsInto("GES_SPEELAUTO");
    EXPECT_THROW(modHistory->RestoreAndRememberHistory(1000, 1), Exception);
    FDb.Db().RollbackRetaining();
    // After the caller's rollback the snapshot is current again and the subject still in
    // application.
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(InAanvraag(), 1);
    EXPECT_EQ(GesRows(), gesRows);
    StopFailing("GES_SPEELAUTO");
}

TEST_P(HistoryTest, RestoreAndRememberKeepsBothAsHistory) {
    AddFullCompany(FDb);
    const auto before = LiveState();
    bool isIn = false;
    modHistory->MakeTempHistory(1000, 1, isIn, false);
    ChangeLiveData(FDb);
    // Sets the values that the restore is shown below to copy into NAAM and TELEFOONNUMMER.
    FDb.Exec("UPDATE SUBJECT SET ORG_NAAM = 'Voor de aanvraag', ORG_TELEFOON = '010-1' WHERE SUBJECTID = 1000");
    modHistory->RestoreAndRememberHistory(1000, 1);
    // Two snapshots: the one restored from and a copy of the live data taken just before.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 2);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(InAanvraag(), 0);
    // One holds the company's old name, the other the name ChangeLiveData set.
    EXPECT_EQ(Rows("SELECT NAAM FROM GES_BEDRIJF"), (std::vector<std::string>{"Cafe de Hoek", "Nieuwe naam"}));
    EXPECT_EQ(LiveState().at("TERRAS"), before.at("TERRAS"));
    // After the restore NAAM and TELEFOONNUMMER hold the ORG_NAAM and ORG_TELEFOON values.
    EXPECT_EQ(Rows("SELECT NAAM, ORG_NAAM, TELEFOONNUMMER, ORG_TELEFOON FROM SUBJECT WHERE SUBJECTID = 1000"),
              std::vector<std::string>{"Voor de aanvraag|Voor de aanvraag|010-1|010-1"});
    // Without a current snapshot nothing happens.
    FDb.Exec("DELETE FROM TERRAS WHERE BEDRIJFNR = 1000");
    modHistory->RestoreAndRememberHistory(1000, 1);
    // The second call found no current snapshot, so the deleted terraces stay deleted.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM TERRAS WHERE BEDRIJFNR = 1000"), 0);
}

TEST_P(HistoryTest, DeletingSnapshots) {
    AddFullCompany(FDb);
    const int g1 = modHistory->SaveToHistory(1000, 0);  // all documents
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM DOCUMENT WHERE SUBJECTNR = 1000"), 0);
    const int g2 = modHistory->SaveToHistory(1000, 1);
    modDataParent->HidePersonen(1000);  // ended roles of the company
    // Two annexes: one in each snapshot.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_AANHANGSEL"), 2);
    modHistory->DeleteGesBedrijf(g1);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_AANHANGSEL"), 1);  // the other snapshot's annex stays
    // Only snapshot g2's terraces remain.
    EXPECT_EQ(Rows("SELECT DISTINCT GES_BEDRIJFNR FROM GES_TERRAS"), std::vector<std::string>{IntToStr(g2)});
    // Removes every remaining snapshot of subject 1000 and its rows.
    modHistory->DeleteFromHistory(1000, true);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF"), 0);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_TEROPTIJDEN"), 0);
    // The ended roles stay as the persons' role history.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_ROLPERSOON"), 2);
    // Both ended roles keep BEDRIJFNR 1000.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_ROLPERSOON WHERE BEDRIJFNR = 1000"), 2);
}

TEST_P(HistoryTest, CleanPersonenTabelDeletesOnlyPersonsOfNothing) {
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1100, 'Wees')");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1101, 'Met rol')");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM) VALUES (1102, 'Met geschiedenis')");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, SUBJECTNR, ACHTERNAAM) VALUES (1103, 1, 'Van een subject')");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR) VALUES (1101, 1, 0)");
    FDb.Exec("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR) VALUES (1102, 0)");
    // A NULL person in the role history; the cleanup must still remove person 1100 despite it,
    // where a plain NOT IN over these persons would match nothing.
    FDb.Exec("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR) VALUES (NULL, 0)");
    modHistory->CleanPersonenTabel();
    FDb.Db().RollbackRetaining();  // committed
    // Only person 1100, linked to nothing, is gone: a live role, a role in history, or a subject
    // keeps a person.
    EXPECT_EQ(Rows("SELECT PERSOONID FROM PERSOON WHERE PERSOONID >= 1100"),
              (std::vector<std::string>{"1101", "1102", "1103"}));
}

// The history tests also run on both backends.
INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
