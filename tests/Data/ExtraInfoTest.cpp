// Extra information, notes, shadow fields and fees, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "DataTestTools.h"
#include "SessionTestDb.h"
#include "Utf8.h"

namespace {

// Fixture with two subjects in different areas: 1000 in area 1 and 1001 in area 2, so the by-name
// lookups can show that a subject's own area picks the chapter.
class ExtraInfoTest : public SessionDbTest {
protected:
    // When the base fixture skips the test, nothing is inserted, because FDb cannot be used.
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café')");
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 2, 'Noord')");
        // Committed so that a test's RollbackRetaining, which checks that a method left its work
        // uncommitted, does not also remove these two subjects.
        FDb.Db().CommitRetaining();
        modDataParent->SetGebruikernummer(3);
    }
    // Clears the notifier that FailingSaveRaisesAndKeepsTheCallersWork installs, so its scripted
    // notifier does not carry over into the next test.
    void TearDown() override { SetDataNotifier(nullptr); }

    // Stored text of item info for subject; the numbers go into the SQL through the format list.
    std::string InfoText(int subject, int info) {
        return FDb.Db().GetTextFmt("select infotext from subjectinfo where subjectnr = %d and infonr = %d",
                                   {subject, info});
    }
    // Rows of extra information for one subject, across all items; shows whether a call added,
    // replaced or removed a row.
    int InfoRows(int subject) {
        return FDb.Db().CountRecordFmt("select count(*) from subjectinfo where subjectnr = %d", {subject});
    }
    int Notes(int subject) {
        return FDb.Db().CountRecordFmt("select count(*) from aantekening where subjectnr = %d", {subject});
    }
};

// Covers the by-item overload: truncation, update in place, the flag deciding presence, and
// leaving the transaction open.
TEST_P(ExtraInfoTest, SetExtraInfoByItem) {
    TmodDataParent& m = *modDataParent;
    // 300 characters, two bytes each: the first 255 characters are kept.
    std::string longText;
    // Each "é" is two bytes in UTF-8, so the text is 300 characters and 600 bytes.
    for (int i = 0; i < 300; ++i) longText += "é";
    m.SetExtraInfo(1000, 2, longText, true);
    // Cut by characters, not bytes: 255 characters, which is 510 bytes, remain and no character is
    // split.
    EXPECT_EQ(utf8::Length(InfoText(1000, 2)), 255u);
    EXPECT_EQ(InfoText(1000, 2), utf8::Truncate(longText, 255));

    // An existing row is updated, not doubled; a quote is stored once.
    m.SetExtraInfo(1000, 2, "d'n terras", true);
    EXPECT_EQ(InfoText(1000, 2), "d'n terras");
    // Still one row for subject 1000: the second call for item 2 replaced the text.
    EXPECT_EQ(InfoRows(1000), 1);

    // With the flag true an empty text still creates a row: the flag decides whether the row
    // exists, not the text.
    m.SetExtraInfo(1000, 1, "", true);
    EXPECT_EQ(InfoRows(1000), 2);
    // With the flag false the row for item 2 goes, whatever the text.
    m.SetExtraInfo(1000, 2, "", false);
    EXPECT_EQ(InfoRows(1000), 1);
    m.SetExtraInfo(1000, 1, "", false);
    EXPECT_EQ(InfoRows(1000), 0);

    // No commit of its own.
    m.SetExtraInfo(1000, 1, "", true);
    // The row written on the line before disappears, so SetExtraInfo left the transaction open for
    // the caller.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(InfoRows(1000), 0);
}

TEST_P(ExtraInfoTest, ChaptersAndItemsByName) {
    TmodDataParent& m = *modDataParent;
    // The name is matched without regard to case: "VERGUNNINGEN" finds the seeded chapter 1 of
    // area 1.
    EXPECT_EQ(m.GetEIChapterID("VERGUNNINGEN", 1, false), 1);
    // The same name in area 2 is not found, and with the flag false nothing is created, so the
    // table keeps its one chapter.
    EXPECT_EQ(m.GetEIChapterID("Vergunningen", 2, false), -1);
    EXPECT_EQ(FDb.Count("select count(*) from infochapter"), 1);

    // Another area gets a chapter of its own, numbered after every chapter.
    const int noord = m.GetEIChapterID("Vergunningen", 2, true);
    EXPECT_NE(noord, 1);
    EXPECT_EQ(FDb.Db().GetIntegerFmt("select gebiednr from infochapter where infochapterid = %d", {noord}), 2);
    // VOLGNUMMER 2 follows the one chapter that already existed.
    EXPECT_EQ(FDb.Db().GetIntegerFmt("select volgnummer from infochapter where infochapterid = %d", {noord}), 2);
    // A lookup with the create flag finds the chapter just made and does not add a second one.
    EXPECT_EQ(m.GetEIChapterID("vergunningen", 2, true), noord);

    EXPECT_EQ(m.GetEIInfoID(1, "terras", false, false), 1);
    EXPECT_EQ(m.GetEIInfoID(1, "Onbekend", false, false), -1);
    // Chapter and area exist but the item does not; with the last argument false nothing is
    // created.
    EXPECT_EQ(m.GetEIInfoID("Vergunningen", "Onbekend", 2, true, false), -1);
    // An unknown chapter is not created either when the last argument is false; the info table
    // keeps its two rows.
    EXPECT_EQ(m.GetEIInfoID("Nieuw hoofdstuk", "x", 1, true, false), -1);
    EXPECT_EQ(FDb.Count("select count(*) from info"), 2);

    // With the last argument true the chapter "Horeca's" and its item are both created in area 2;
    // the argument before it ends up as WITHTEXT 1.
    const int item = m.GetEIInfoID("Horeca's", "Sluitingstijd", 2, true, true);
    EXPECT_EQ(FDb.Db().GetIntegerFmt("select withtext from info where infoid = %d", {item}), 1);
    // VOLGNUMMER 3 follows the two items already present.
    EXPECT_EQ(FDb.Db().GetIntegerFmt("select volgnummer from info where infoid = %d", {item}), 3);
    EXPECT_EQ(FDb.Db().GetTextFmt("select chapter from infochapter where infochapterid = "
                                  "(select infochapternr from info where infoid = %d)", {item}),
              "Horeca's");
    // Found again with both names in other case, although the WITHTEXT argument differs, so that
    // argument plays no part in the lookup.
    EXPECT_EQ(m.GetEIInfoID("HORECA'S", "sluitingstijd", 2, false, false), item);
}

TEST_P(ExtraInfoTest, SetExtraInfoByNamesUsesTheSubjectsArea) {
    TmodDataParent& m = *modDataParent;
    // Chapter and item are named, not numbered; subject 1000 lies in area 1, so this resolves to
    // the seeded item 1.
    m.SetExtraInfo(1000, "vergunningen", "TERRAS", true);
    EXPECT_EQ(FDb.Count("select count(*) from subjectinfo where subjectnr = 1000 and infonr = 1"), 1);
    m.SetExtraInfo(1000, "Vergunningen", "Terras", false);
    EXPECT_EQ(InfoRows(1000), 0);

    // The text overload stores the text itself; here the named item resolves to item 2.
    m.SetExtraInfo(1000, "Vergunningen", "Opmerking", "Tot 's nachts");
    EXPECT_EQ(InfoText(1000, 2), "Tot 's nachts");
    // An empty text removes the row, where the by-item overload with flag true would keep an empty
    // one.
    m.SetExtraInfo(1000, "Vergunningen", "Opmerking", "");
    EXPECT_EQ(InfoRows(1000), 0);

    // Subject 1001 lies in area 2: a chapter and item are made there.
    m.SetExtraInfo(1001, "Vergunningen", "Terras", true);
    EXPECT_EQ(FDb.Count("select count(*) from infochapter where gebiednr = 2"), 1);
    // The new item was made without text (WITHTEXT 0) under a chapter other than area 1's chapter
    // 1.
    EXPECT_EQ(FDb.Count("select count(*) from info i, subjectinfo s where s.subjectnr = 1001 and "
                        "s.infonr = i.infoid and i.withtext = 0 and i.infochapternr <> 1"),
              1);
}

TEST_P(ExtraInfoTest, NotesKeepTheirIdAndOwner) {
    TmodDataParent& m = *modDataParent;
    const TDateTime datum = EncodeDateTime(2024, 3, 15, 10, 30, 0, 0);
    m.InsertAantekening(1000, datum, "Jan", "Bijzonderheden", "Eerste 'tekst'");
    // The note's name is matched without regard to case, and the quotes in the text survive the
    // round trip.
    EXPECT_EQ(m.GetAantekening(1000, "BIJZONDERHEDEN"), "Eerste 'tekst'");
    EXPECT_EQ(m.GetAantekening(1000, "anders"), "");
    EXPECT_EQ(m.GetAantekening(1001, "bijzonderheden"), "");
    // Kept to show that the update keeps the same row.
    const int id = FDb.Db().GetInteger("select aantekeningid from aantekening where subjectnr = 1000");

    // The update keeps the row's id and owner but stores the name as spelled in this call, as the
    // next lines check.
    m.UpdateAantekening(1000, "bijzonderheden", "Tweede");
    EXPECT_EQ(Notes(1000), 1);
    EXPECT_EQ(FDb.Db().GetInteger("select aantekeningid from aantekening where subjectnr = 1000"), id);
    EXPECT_EQ(FDb.Db().GetText("select eigenaar from aantekening where subjectnr = 1000"), "Jan");
    EXPECT_EQ(FDb.Db().GetText("select naam from aantekening where subjectnr = 1000"), "bijzonderheden");
    EXPECT_EQ(m.GetAantekening(1000, "bijzonderheden"), "Tweede");

    // Nothing to update: nothing written.
    m.UpdateAantekening(1001, "bijzonderheden", "x");
    EXPECT_EQ(Notes(1001), 0);

    // A long text is bound, not cut.
    const std::string lang(20000, 'x');
    m.InsertAantekening(1001, datum, "Piet", "lang", lang);
    EXPECT_EQ(m.GetAantekening(1001, "lang"), lang);
}

TEST_P(ExtraInfoTest, BijzonderhedenFromTheNoteOrTheCompany) {
    TmodDataParent& m = *modDataParent;
    // An older company row that carries its particulars in its own BIJZONDERHEDEN column, with no
    // note yet.
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, BIJZONDERHEDEN) VALUES (1000, 1000, 'Oud veld')");
    // With no note, the particulars come from the company's column.
    EXPECT_EQ(m.GetBijzonderheden(1000), "Oud veld");
    // Subject 1001 has neither a company row nor a note, so the result is "".
    EXPECT_EQ(m.GetBijzonderheden(1001), "");
    // Leading and trailing blanks and the closing CR LF are trimmed before storing, as the
    // read-back shows.
    m.SaveBijzonderheden(1000, "  Nieuw: 'open' tot 2 uur \r\n");
    EXPECT_EQ(m.GetBijzonderheden(1000), "Nieuw: 'open' tot 2 uur");
}

TEST_P(ExtraInfoTest, SaveBijzonderheden) {
    TmodDataParent& m = *modDataParent;
    m.SaveBijzonderheden(1000, "Let op: d'n eigenaar");
    EXPECT_EQ(m.GetAantekening(1000, "bijzonderheden"), "Let op: d'n eigenaar");
    // The owner is filled in by SaveBijzonderheden itself; the caller passes no owner.
    EXPECT_EQ(FDb.Db().GetText("select eigenaar from aantekening where subjectnr = 1000"), "Piet Behandelaar");
    const int id = FDb.Db().GetInteger("select aantekeningid from aantekening where subjectnr = 1000");

    // The same text again changes nothing.
    m.SaveBijzonderheden(1000, "Let op: d'n eigenaar");
    EXPECT_EQ(Notes(1000), 1);
    // Same id: saving unchanged text neither deletes nor inserts the note.
    EXPECT_EQ(FDb.Db().GetInteger("select aantekeningid from aantekening where subjectnr = 1000"), id);
    EXPECT_EQ(m.GetAantekening(1000, "bijzonderheden"), "Let op: d'n eigenaar");

    // Only blanks remove the note.
    m.SaveBijzonderheden(1000, "   \t ");
    EXPECT_EQ(Notes(1000), 0);

    // Nothing is committed: the caller's rollback undoes it.
    m.SaveBijzonderheden(1000, "Tijdelijk");
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Notes(1000), 0);
}

// An older note named in another case is the subject's particulars: saving
// replaces it, and saving blanks removes it.
TEST_P(ExtraInfoTest, SaveBijzonderhedenOverANoteNamedInAnotherCase) {
    TmodDataParent& m = *modDataParent;
    // Each case gives the text saved, the expected number of notes, and what GetBijzonderheden
    // reads afterwards.
    const struct Case {
        const char* Tekst;
        int Notes;
        const char* Gelezen;
    } cases[] = {{"nieuw", 1, "nieuw"}, {"  ", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tekst);
        // Every case starts from one older note named "Bijzonderheden", whatever the case before
        // left.
        FDb.Exec("DELETE FROM AANTEKENING");
        m.InsertAantekening(1000, Now(), "Jan", "Bijzonderheden", "oud");
        m.SaveBijzonderheden(1000, c.Tekst);
        EXPECT_EQ(Notes(1000), c.Notes);
        EXPECT_EQ(m.GetBijzonderheden(1000), c.Gelezen);
    }
}

TEST_P(ExtraInfoTest, FailingSaveRaisesAndKeepsTheCallersWork) {
    TmodDataParent& m = *modDataParent;
    // From here on the database refuses inserts of a note named 'bijzonderheden', so every save
    // that must insert one fails.
    RefuseRows(FDb.Db(), "refuse_note", "insert", "aantekening", "NEW.naam = 'bijzonderheden'");
    auto notifier = std::make_shared<ScriptedNotifier>();
    SetDataNotifier(notifier);

    // Left uncommitted on purpose: it shows whether the failing save undoes more than its own
    // work.
    m.SetExtraInfo(1000, 1, "", true);  // the caller's earlier work
    EXPECT_THROW(m.SaveBijzonderheden(1000, "Wordt geweigerd"), Exception);
    // Exactly one message, of error type, with the fixed text the user sees.
    ASSERT_EQ(notifier->Texts.size(), 1u);
    EXPECT_EQ(notifier->Types[0], mtError);
    EXPECT_EQ(notifier->Texts[0],
              "De aanpassingen in het bijzonderhedenveld zijn niet opgeslagen, een andere gebruiker heeft dit "
              "veld aangepast terwijl u dit bedrijf had geopend");
    // The caller's row survives: the failure undid only the save's own work, not the open
    // transaction.
    EXPECT_EQ(InfoRows(1000), 1);
    EXPECT_EQ(Notes(1000), 0);

    // A failing update (delete, then a refused insert) undoes its delete too.
    m.InsertAantekening(1000, Now(), "Jan", "oud", "x");
    // Renamed directly in SQL so that the existing note is the particulars; the save then deletes
    // it and its insert is refused.
    FDb.Exec("UPDATE AANTEKENING SET NAAM = 'bijzonderheden' WHERE SUBJECTNR = 1000");
    EXPECT_THROW(m.SaveBijzonderheden(1000, "Nieuw"), Exception);
    EXPECT_EQ(notifier->Texts.size(), 2u);
    // The old note's text is back, so its delete was undone along with the refused insert.
    EXPECT_EQ(m.GetAantekening(1000, "bijzonderheden"), "x");
    EXPECT_EQ(InfoRows(1000), 1);
}

TEST_P(ExtraInfoTest, ShadowFields) {
    TmodDataParent& m = *modDataParent;
    // The field defined as "EVENEMENTNAAM" has id 1.
    EXPECT_EQ(m.GetShadowFieldID("SUBJECT", "EVENEMENTNAAM"), 1);
    EXPECT_EQ(m.GetShadowValue("SUBJECT", "evenementnaam", 1000), "");

    // Quotes and a length of over 5000 characters, to show the value is stored whole.
    const std::string waarde = "Koningsdag 'op' de gracht " + std::string(5000, 'x');
    m.UpdateShadowField("SUBJECT", "Evenementnaam", waarde, 1000);
    m.UpdateShadowField("SUBJECT", "Evenementnaam", "Tweede", 1001);
    EXPECT_EQ(m.GetShadowValue("SUBJECT", "evenementnaam", 1000), waarde);
    m.UpdateShadowField("SUBJECT", "Evenementnaam", "Vervangen", 1000);
    EXPECT_EQ(m.GetShadowValue("SUBJECT", "evenementnaam", 1000), "Vervangen");
    // Two rows, one for each subject: writing "Vervangen" replaced the first value instead of
    // adding one.
    EXPECT_EQ(FDb.Count("select count(*) from shv_subject"), 2);

    // An unknown field raises and writes nothing; reading it gives "".
    try {
        m.UpdateShadowField("SUBJECT", "Onbekend", "x", 1000);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The lookup lowercases the field name and requires exactly one definition; here it finds
        // none and raises.
        EXPECT_EQ(e.Message(),
                  "\"SELECT SH_SUBJECTID FROM SH_SUBJECT WHERE LOWER(NAAM)='onbekend'\" returns 0 values (should be 1).");
    }
    EXPECT_EQ(FDb.Count("select count(*) from shv_subject"), 2);
    // Reading an unknown field does not raise, unlike writing it.
    EXPECT_EQ(m.GetShadowValue("SUBJECT", "Onbekend", 1000), "");

    // A field defined twice raises too; two values of one field raise on reading.
    FDb.Exec("INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM) VALUES (1000, 'dubbel')");
    // Two definitions that differ only in case, so the lowercased lookup finds two.
    FDb.Exec("INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM) VALUES (1001, 'DUBBEL')");
    EXPECT_THROW(m.GetShadowFieldID("SUBJECT", "dubbel"), Exception);
    // A second value for field 1 and subject 1000, next to the one written earlier.
    FDb.Exec("INSERT INTO SHV_SUBJECT (SH_SUBJECTNR, SUBJECTNR, WAARDE) VALUES (1, 1000, 'nog een')");
    try {
        m.GetShadowValue("SUBJECT", "evenementnaam", 1000);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // Reading allows zero or one value; two raise with the query text in the message.
        EXPECT_EQ(e.Message(),
                  "\"select waarde from shv_SUBJECT where sh_SUBJECTnr = 1 and SUBJECTnr = 1000\" returns 2 values "
                  "(should be 1 or 0).");
    }

    // Only the schema's shadow tables reach the SQL text.
    for (const char* shadow : {"BEDRIJF", "SUBJECT WHERE 1=1 --", ""}) {
        EXPECT_THROW(m.GetShadowFieldID(shadow, "x"), EArgumentException) << shadow;
        EXPECT_THROW(m.GetShadowValue(shadow, "x", 1), EArgumentException) << shadow;
        EXPECT_THROW(m.UpdateShadowField(shadow, "x", "y", 1), EArgumentException) << shadow;
    }
    FDb.Exec("INSERT INTO SH_PERSOON (SH_PERSOONID, NAAM) VALUES (1, 'Roepnaam')");
    // The table and field names are given in lower case and still resolve to SH_PERSOON and its
    // 'Roepnaam' field.
    m.UpdateShadowField("persoon", "roepnaam", "Jan", 20);
    EXPECT_EQ(m.GetShadowValue("PERSOON", "Roepnaam", 20), "Jan");
}

TEST_P(ExtraInfoTest, LegesWaarde) {
    TmodDataParent& m = *modDataParent;
    struct Case {
        int produkttype, soort, gebied;
        TDateTime vanaf;
        const char* expected;
    } cases[] = {
        {1, 1, 1, EncodeDate(2023, 12, 1), "  123,45"},  // earliest tariff on or after the date
        {1, 1, 1, EncodeDate(2024, 1, 1), "  123,45"},
        {1, 1, 1, EncodeDate(2024, 1, 2), "  130,00"},
        {1, 2, 1, EncodeDate(2024, 1, 1), "    0,05"},
        {1, 4, 1, EncodeDate(2024, 3, 1), "    0,05"},  // 4: every kind
        {1, 1, 1, EncodeDate(2026, 1, 1), "0"},
        {1, 1, 2, EncodeDate(2023, 1, 1), "0"},
        {2, 4, 1, EncodeDate(2023, 1, 1), "0"},
    };
    // A found tariff comes back right-aligned to at least eight characters with a decimal comma;
    // when no tariff matches, the result is the bare "0" with no padding.
    for (const Case& c : cases)
        EXPECT_EQ(m.GetLegesWaarde(c.produkttype, c.soort, c.gebied, c.vanaf), c.expected)
            << c.produkttype << "/" << c.soort << "/" << c.gebied << "/" << c.vanaf;

    // Stored in hundredths: 123456789 becomes "1234567,89", ten characters, wider than eight and
    // not cut.
    FDb.Exec("INSERT INTO LEGESW (PRODUKTTYPENR, GEBIEDNR, SOORTLEGES, VANAF, WAARDE) VALUES "
             "(3, 1, 1, " + DateTimeToSQL(dtOracle, EncodeDate(2024, 1, 1)) + ", 123456789)");
    // -250 hundredths gives -2,50, five characters padded to eight: "   -2,50".
    FDb.Exec("INSERT INTO LEGESW (PRODUKTTYPENR, GEBIEDNR, SOORTLEGES, VANAF, WAARDE) VALUES "
             "(4, 1, 1, " + DateTimeToSQL(dtOracle, EncodeDate(2024, 1, 1)) + ", -250)");
    EXPECT_EQ(m.GetLegesWaarde(3, 1, 1, EncodeDate(2023, 1, 1)), "1234567,89");
    EXPECT_EQ(m.GetLegesWaarde(4, 1, 1, EncodeDate(2023, 1, 1)), "   -2,50");

    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    // The decimal separator comes from the current format settings, so "." now gives "  123.45".
    SetFormatSettings(fs);
    EXPECT_EQ(m.GetLegesWaarde(1, 1, 1, EncodeDate(2023, 12, 1)), "  123.45");
    // Restored so that later tests see the default separator again.
    ResetFormatSettings();
}

// Each test runs once on SQLite and once on PostgreSQL; TestBackendName gives each run its name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtraInfoTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
