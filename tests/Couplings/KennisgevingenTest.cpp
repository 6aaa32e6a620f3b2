// Registry notices on SQLite and PostgreSQL: one run over a mixed table of
// notices (each applied and committed, a failing one left as it was), the
// postal address that follows a person's move, deaths with the cancellation
// at the registry fake, and the users' acceptance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CouplingsTest.h"
#include "Data/DataTestTools.h"
#include "FakePersonRegistry.h"
#include "dmStUFbgKoppeling.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

using TKolommen = std::vector<std::pair<std::string, std::string>>;  // column, SQL literal

// Fixture run once per backend: each test gets a fresh session database named "kennisgevingen", a
// fake registry peer that collects the notices the module sends, a scripted notifier that collects
// the module's messages, and the module under test.
class KennisgevingenTest : public CouplingTest, public testing::WithParamInterface<TestBackend> {
protected:
    void SetUp() override {
        CouplingTest::SetUp();
        // Open fails when the backend cannot be reached, and the test is then skipped rather than
        // failed.
        if (!FDb.Open(GetParam(), "kennisgevingen")) GTEST_SKIP() << "no PostgreSQL here";
        // Points the asynchronous registry address at the fake, so the notices the module sends
        // during a run can later be read back through FStUFbg.Kennisgevingen().
        FDb.SetInstelling("gba_server_adres_asynchroon", FStUFbg.KennisgevingUrl());
        FDb.SetInstelling("gba_leverancier_brs", "Centric");
        // Messages reported during a run are appended to FNotifier->Texts in order, which the
        // tests index and search.
        SetDataNotifier(FNotifier);
        FMod.SetServiceMode(true);
    }
    void TearDown() override {
        // Unhooks the notifier before the base teardown, the reverse of the order in SetUp.
        SetDataNotifier(nullptr);
        CouplingTest::TearDown();
    }

    // A notice with reference "REF<id>"; Staat "NULL" or a number.
    void Kennisgeving(int id, const std::string& soort, const std::string& sleutelGBA, const std::string& sleutelKORM,
                      const TKolommen& meer = {}, const std::string& staat = "0") {
        // Column and value lists are built in step, so the extra pairs in meer stay aligned with
        // the fixed columns.
        std::string kolommen = "stufbgkennisgevingid, kennisgevingverwerkt, referentienummer, tijdstipbericht, "
                               "mutatiesoort, sleutelverzendend, sleutelontvangend";
        // The state goes in unquoted, so "NULL" becomes SQL NULL and a digit a number; text fields
        // go through SQLQuote, and id 1006, for example, gets reference 'REF1006'.
        std::string waarden = Format("%d, %s, 'REF%d', '20240301120000', '%s', '%s', '%s'", id, staat, id,
                                     SQLQuote(soort), SQLQuote(sleutelGBA), SQLQuote(sleutelKORM));
        // Extra values are spliced in raw, so callers pass ready SQL: "'M'", "1", or a
        // to_date(...) expression.
        for (const auto& [kolom, waarde] : meer) {
            kolommen += ", " + kolom;
            waarden += ", " + waarde;
        }
        FDb.Exec("insert into stufbgkennisgeving (" + kolommen + ") values (" + waarden + ")");
    }
    // Reads through MainDatabase and returns "NULL" for a NULL state, so a NULL state and an empty
    // string can be told apart in one comparison.
    std::string Staat(int id) {
        auto q = MainDatabase->OpenQueryFmt(
            "select kennisgevingverwerkt from stufbgkennisgeving where stufbgkennisgevingid = %d", {id});
        return q->Fields(0).IsNull() ? "NULL" : q->Fields(0).AsString();
    }
    // The tests expect an empty string for a NULL value, as for the geslacht of person 1002.
    std::string Text(const std::string& sql) { return MainDatabase->GetText(sql); }
    // Each subscription row starts with these fixed flags: not cancelled, not new, synchronised,
    // confirmed, area 1; only the keys and uitgbav vary.
    void Abonnement(const std::string& sleutel, const std::string& sleutelGBA, int uitGbaV) {
        FDb.Exec(Format("insert into stufbgpersoon (sleutelkorm, sleutelgba, abonnementopzeggen, nieuw, "
                        "gesynchroniseerd, abonnementbevestigd, gebiednr, uitgbav) values ('%s', '%s', 0, 0, 1, 1, 1, %d)",
                        sleutel, sleutelGBA, uitGbaV));
    }
    // Two rows may share a BSN; the tests do this with 1000 and 1001 to give a key that points at
    // more than one person.
    void Persoon(int id, const std::string& bsn) {
        FDb.Exec(Format("insert into persoon (persoonid, sofinummer, voornaam, achternaam) values (%d, '%s', 'P', 'Q')",
                        id, bsn));
    }
    // CommitRetaining keeps the transaction open, so later queries and RollbackRetaining calls
    // still work on it.
    void Commit() { MainDatabase->CommitRetaining(); }

    SessionTestDb FDb;
    TFakeHttpPeer FPeer;
    // Built on FPeer, which therefore has to stay declared above it: members are constructed in
    // declaration order.
    TFakeStUFbg FStUFbg{FPeer};
    std::shared_ptr<ScriptedNotifier> FNotifier = std::make_shared<ScriptedNotifier>();
    // Declared last, so it is constructed after the database and the fakes and destroyed before
    // them.
    TmodStUFbgKoppeling FMod;
};

}  // namespace

// Covers every outcome state in a single run, then a listing of unprocessed notices, then a retry
// run.
TEST_P(KennisgevingenTest, OneRunAppliesEveryGoodNoticeAndLeavesAFailingOneAsItWas) {
    Persoon(1000, "111111110");
    Persoon(1001, "111111110");
    Persoon(1002, "555555550");
    Abonnement("022222222", "NB", 1);
    Abonnement("033333333", "7003333", 0);
    // Notice 1001 targets person 1002 through its BSN 555555550, so this trigger makes its update
    // fail and leaves the notice at state 0.
    RefuseRows(*MainDatabase, "weiger_persoon", "update", "persoon", "NEW.persoonid = 1002");

    // First, so that the notices after it show the run goes on.
    Kennisgeving(1001, "W", "7005555", "555555550", {{"geslacht", "'M'"}});
    // The subperson of subject 11 moves; no flags and no SleutelKORM: every group, key from the BSN.
    Kennisgeving(1002, "W", "7001111", "",
                 {{"bsnummer", "'123456782'"}, {"straatnaam", "'''s-Gravenweg'"}, {"straatnummer", "'7'"},
                  {"straatletter", "'b'"}, {"postcode", "'4321XY'"}, {"woonplaats", "'Haarlem'"},
                  {"voornaam", "'Johannes'"}, {"achternaam", "'Jansen'"}, {"telefoonnummer", "'0201234567890123'"},
                  {"telefoonnummer_org", "'020'"}, {"emailadres", "'jan@example.nl'"},
                  {"emailadres_org", "'jan@example.nl'"}});
    // Neither key matches a person or a subperson; the notice ends at 7 and appears later in the
    // unprocessed listing.
    Kennisgeving(1003, "W", "7009999", "999999990");
    // Key 111111110 matches both person 1000 and person 1001; the notice ends at 5.
    Kennisgeving(1004, "W", "7001000", "111111110");
    // Person 20 of subject 10: names only, as flagged.
    Kennisgeving(1005, "C", "7002000", "012345672",
                 {{"prsgroep1", "1"}, {"voornaam", "'Annabel'"}, {"achternaam", "'Dijkstra'"},
                  {"straatnaam", "'Nergensweg'"}});
    Kennisgeving(1006, "X", "7002000", "012345672", {}, "NULL");
    Kennisgeving(1007, "W", "", "");
    // The subscription holds "NB" as its registry key; the addition confirms it with 7002222.
    Kennisgeving(1008, "T", "7002222", "022222222");
    // The notice's registry key 7009999 conflicts with the stored 7003333; the notice ends at 6,
    // the stored key stays, and a message names both rows.
    Kennisgeving(1009, "T", "7009999", "033333333");
    // There is no subscription for 044444444; this addition yields the one notice of removal sent,
    // and a row marked for cancellation.
    Kennisgeving(1010, "T", "7004444", "044444444", {}, "NULL");
    Kennisgeving(1011, "W", "7002000", "012345672", {}, "7");  // failed before: not retried
    Kennisgeving(1012, "W", "7002000", "012345672", {}, "1");
    Commit();

    // The first argument makes the run happen even if one already ran today; the second also
    // retries notices that failed before, as the retry run below shows.
    FMod.DoStUFbgUpdate(true, false);
    // A stranger's subscription is cancelled in the same run's last step
    // (which leaves its commit to the caller).
    EXPECT_EQ(FDb.Count("select count(*) from stufbgpersoon where sleutelkorm = '044444444'"), 0);
    const auto verzonden = FStUFbg.Kennisgevingen();
    // Only the stranger's cancellation is sent: one notice of kind "V", keyed 7004444.
    ASSERT_EQ(verzonden.size(), 1u);
    EXPECT_EQ(verzonden[0].Mutatiesoort, "V");
    EXPECT_EQ(verzonden[0].SleutelOntvangend, "7004444");
    // Besides the committed states, this brings back the 044444444 row that the uncommitted last
    // step had deleted; it is checked below.
    MainDatabase->RollbackRetaining();  // what the notice steps did is committed

    const std::vector<std::pair<int, std::string>> staten = {
        {1001, "0"}, {1002, "1"}, {1003, "7"}, {1004, "5"}, {1005, "1"}, {1006, "3"},
        {1007, "4"}, {1008, "1"}, {1009, "6"}, {1010, "1"}, {1011, "7"}, {1012, "1"}};
    for (const auto& [id, staat] : staten) EXPECT_EQ(Staat(id), staat) << id;

    // The failing notice changed nothing and was reported with its reference.
    EXPECT_EQ(Text("select geslacht from persoon where persoonid = 1002"), "");
    // The fixed-width "Error     |" prefix and the reference with the id are matched literally.
    EXPECT_TRUE(FLog.Has("Error     | Exception bij kennisgevingen: Bericht met referentienummer REF1001 (Id: 1001): "));
    // The assertion makes sure the indexing of Texts[0] below is valid.
    ASSERT_FALSE(FNotifier->Texts.empty());
    EXPECT_THAT(FNotifier->Texts[0],
                StartsWith("Het is niet gelukt om de kennisgevingen die van het GBA zijn binnengekomen te verwerken. "
                           "De volgende fout is veroorzaakt:\r\nBericht met referentienummer REF1001 (Id: 1001): "));
    EXPECT_THAT(FNotifier->Texts[0], HasSubstr("refused"));

    // The subperson: every group, the copy list (cut, or left when unchanged), its subject's street line.
    EXPECT_EQ(Text("select straatnaam || '|' || straatnummer || '|' || straatletter || '|' || straat || '|' || postcode "
                   "|| '|' || postcodecijfer || '|' || postcodeletter || '|' || plaats || '|' || voornaam || '|' || "
                   "telefoonnummer from subpersoon where subpersoonid = 11"),
              "'s-Gravenweg|7|b|'s-Gravenweg 7 b|4321XY|4321|XY|Haarlem|Johannes|020123456789012");
    // The email matched its _org value, so the subperson keeps the empty value it had.
    EXPECT_EQ(Text("select emailadres from subpersoon where subpersoonid = 11"), "");
    EXPECT_EQ(Text("select straat from subject where subjectid = 11"), "'s-Gravenweg 7 b");
    EXPECT_EQ(Text("select melding from subject where subjectid = 11"), "Let op! Gewijzigd vanuit GBA.");
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging where subjectnr = 11 and stufbgkennisgevingnr = 1002 "
                        "and overleden is null"),
              1);
    // Person 20: only the flagged names; its subject is marked.
    EXPECT_EQ(Text("select voornaam || ' ' || achternaam from persoon where persoonid = 20"), "Annabel Dijkstra");
    // The notice carried a street name, but only prsgroep1 was flagged, so the street stays empty.
    EXPECT_EQ(Text("select straatnaam from persoon where persoonid = 20"), "");
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging where subjectnr = 10 and stufbgkennisgevingnr = 1005"), 1);
    // There are exactly two change rows in all: subject 11 for notice 1002 and subject 10 for
    // notice 1005.
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging"), 2);

    // Additions: confirmed with the registry's key; refused with the message; a stranger to be cancelled.
    EXPECT_EQ(Text("select sleutelgba || ' ' || abonnementbevestigd from stufbgpersoon where sleutelkorm = "
                   "'022222222'"),
              "7002222 1");
    EXPECT_EQ(Text("select sleutelgba from stufbgpersoon where sleutelkorm = '033333333'"), "7003333");
    EXPECT_THAT(FNotifier->Texts,
                testing::Contains("Toevoegingsbericht met referentienummer REF1009 (SleutelGBA: 7009999; SleutelKORM: "
                                  "033333333) incompatible met StUFbgPersoon (SleutelGBA: 7003333; SleutelKORM: "
                                  "033333333; UitGbaV: false). Waarschuw Orlenvale."));
    // The row came back from the rollback: cancel flag 1, not synchronised, with the registry key
    // taken from the notice.
    EXPECT_EQ(Text("select abonnementopzeggen || ' ' || gesynchroniseerd || ' ' || sleutelgba from stufbgpersoon "
                   "where sleutelkorm = '044444444'"),
              "1 0 7004444");

    // Clearing the log first means the checks below can only match lines written by the listing.
    FLog.Lines.clear();
    FMod.LogOnverwerkteKennisgevingen();
    // Seven notices are not at state 1 after the run: 1001 (0), 1003 (7), 1004 (5), 1006 (3), 1007
    // (4), 1009 (6) and 1011 (7).
    EXPECT_TRUE(FLog.Has("StUFbgKoppeling: 7 onverwerkte kennisgevingen."));
    EXPECT_TRUE(FLog.Has("Bericht met referentienummer REF1003 (Id: 1003; SleutelGBA: 7009999; SleutelKORM: 999999990; "
                         "Mutatiesoort: W; TijdstipBericht: 20240301120000) persoon niet gevonden als persoon of "
                         "subpersoon."));

    // A retry run takes the failed ones again; the failing one still fails, the rest stays.
    FMod.DoStUFbgUpdate(true, true);
    EXPECT_EQ(Staat(1011), "1");
    EXPECT_EQ(Staat(1001), "0");
    EXPECT_EQ(Staat(1004), "5");
}

// The module's clock is injected; at most one unforced run happens per calendar day, and the
// module requires exactly one stamp row in stufbgupdate.
TEST_P(KennisgevingenTest, OneRunADayAndOneStampRow) {
    TDateTime nu = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    // The lambda captures nu by reference, so each later assignment to nu moves the module's time.
    FMod.Clock = [&nu] { return nu; };
    Kennisgeving(1001, "C", "7002000", "012345672", {{"prsgroep3", "1"}, {"geboorteplaats", "'Zwolle'"}});
    Commit();
    // This is the first run of the day, so it runs without being forced.
    FMod.DoStUFbgUpdate(false, false);
    EXPECT_EQ(Staat(1001), "1");
    EXPECT_EQ(Text("select geboorteplaats from persoon where persoonid = 20"), "Zwolle");

    Kennisgeving(1002, "C", "7002000", "012345672", {{"prsgroep3", "1"}, {"geboorteplaats", "'Kampen'"}});
    nu = EncodeDateTime(2024, 3, 1, 23, 59, 0, 0);
    // 23:59 falls on the same day as the 09:00 run, so this unforced call does nothing and 1002
    // stays at 0; the forced call after it runs.
    FMod.DoStUFbgUpdate(false, false);
    EXPECT_EQ(Staat(1002), "0");
    FMod.DoStUFbgUpdate(true, false);
    EXPECT_EQ(Staat(1002), "1");

    Kennisgeving(1003, "C", "7002000", "012345672", {{"prsgroep3", "1"}, {"geboorteplaats", "'Urk'"}});
    // 00:01 on the next day allows an unforced run again.
    nu = EncodeDateTime(2024, 3, 2, 0, 1, 0, 0);
    FMod.DoStUFbgUpdate(false, false);
    EXPECT_EQ(Staat(1003), "1");

    // With the stamp row gone, the run fails an assertion on the row count instead of running.
    FDb.Exec("delete from stufbgupdate");
    try {
        FMod.DoStUFbgUpdate(false, false);
        ADD_FAILURE() << "ran without its stamp row";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "RecordCount for StUFbgUpdate does not equal 1, but 0. (dmStUFbgKoppeling, line 1183)");
    }
}

// Per case, the postal address of the company or subperson follows the move only when its number,
// letter and postcode match the notice's _org values part by part.
TEST_P(KennisgevingenTest, PostalAddressFollowsOnlyWhenItWasThePersonsOldAddress) {
    // Person 20 also has a role in subject 11 (a subperson's subject, with a process).
    FDb.Exec("insert into proces (procesid, subjectnr, produkttypenr, groepnr) values (1000, 11, 1, 0)");
    // This role ties person 20 to subject 11 as well as to subject 10, so one notice reaches both
    // subjects.
    FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (20, 11, 0, 1)");
    struct Case {
        const char* naam;
        const char* tabel;  // whose postal address is the person's old one, or not
        const char *postcode, *nummer, *letter;
        const char *postcodeOrg, *nummerOrg, *letterOrg;
        bool volgt;
    };
    const Case cases[] = {
        {"company, the old address", "bedrijf", "1111AA", "3", "", "1111AA", "3", "", true},
        {"company, another number", "bedrijf", "1111AA", "4", "", "1111AA", "3", "", false},
        {"company, parts that join alike", "bedrijf", "1111AA", "1", "2a", "1111AA", "12", "a", false},
        {"subperson, the old address", "subpersoon", "1111AA", "3", "b", "1111AA", "3", "b", true},
    };
    // The id is incremented before use, so the cases get notices 1001 to 1004 and earlier marks
    // 1101 to 1104.
    int id = 1000;
    for (const Case& c : cases) {
        ++id;
        // The other table gets postcode 9999ZZ, which matches no _org value, so it can never
        // follow.
        const std::string andere = std::string(c.tabel) == "bedrijf" ? "subpersoon" : "bedrijf";
        const int subject = std::string(c.tabel) == "bedrijf" ? 10 : 11;
        // Neither update has a where clause, so each round resets every row of both tables and
        // undoes the previous case's follow.
        FDb.Exec(Format("update %s set post_postcode = '%s', post_straatnummer = '%s', post_straatletter = '%s', "
                        "post_straatnaam = 'Oud'",
                        c.tabel, c.postcode, c.nummer, c.letter));
        FDb.Exec("update " + andere + " set post_postcode = '9999ZZ', post_straatnummer = 9, post_straatletter = '', "
                                      "post_straatnaam = 'Oud'");
        // An earlier notice's marks on both subjects stay as they are.
        FDb.Exec(Format("insert into stufbgwijziging (subjectnr, stufbgkennisgevingnr) values (10, %d)", id + 100));
        FDb.Exec(Format("insert into stufbgwijziging (subjectnr, stufbgkennisgevingnr) values (11, %d)", id + 100));
        Kennisgeving(id, "W", "7002000", "012345672",
                     {{"adrgroep1", "1"}, {"straatnaam", "'Nieuwstraat'"}, {"straatnummer", "'9'"},
                      {"straatletter", "'c'"}, {"postcode", "'2222BB'"}, {"woonplaats", "'Utrecht'"},
                      {"postcode_org", Format("'%s'", c.postcodeOrg)}, {"straatnummer_org", Format("'%s'", c.nummerOrg)},
                      {"straatletter_org", Format("'%s'", c.letterOrg)}});
        Commit();
        FMod.DoStUFbgUpdate(true, false);
        ASSERT_EQ(Staat(id), "1") << c.naam;

        // The person's own street is replaced in every case, followed or not.
        EXPECT_EQ(Text("select straat from persoon where persoonid = 20"), "Nieuwstraat 9 c") << c.naam;
        if (c.volgt)
            EXPECT_EQ(Text(Format("select post_straatnaam || '|' || post_straatnummer || '|' || post_straatletter || "
                                  "'|' || post_straat || '|' || post_postcode || '|' || post_postcodecijfer || '|' || "
                                  "post_postcodeletter || '|' || post_plaats from %s where subjectnr = %d",
                                  c.tabel, subject)),
                      "Nieuwstraat|9|c|Nieuwstraat 9 c|2222BB|2222|BB|Utrecht")
                << c.naam;
        else
            EXPECT_EQ(Text(Format("select post_straatnaam || ' ' || post_postcode from %s where subjectnr = %d",
                                  c.tabel, subject)),
                      "Oud 1111AA")
                << c.naam;
        EXPECT_EQ(Text("select post_straatnaam from " + andere), "Oud") << c.naam;
        EXPECT_EQ(FDb.Count(Format("select count(*) from stufbgwijziging where adreswijziging = 1 and subjectnr = %d "
                                   "and stufbgkennisgevingnr = %d",
                                   subject, id)),
                  c.volgt ? 1 : 0)
            << c.naam;
        // The marks left by the earlier notice (id + 100) never gain the address flag.
        EXPECT_EQ(FDb.Count(Format("select count(*) from stufbgwijziging where adreswijziging = 1 and "
                                   "stufbgkennisgevingnr = %d",
                                   id + 100)),
                  0)
            << c.naam;
        // Both subjects of person 20 get a row for the notice in every case; only the flag
        // differs.
        EXPECT_EQ(FDb.Count(Format("select count(*) from stufbgwijziging where stufbgkennisgevingnr = %d", id)), 2)
            << c.naam;
    }
}

// Each death notice is followed by a cancellation, whatever state the notice ends in; dates and
// subject marks are set only where the key finds a match.
TEST_P(KennisgevingenTest, DeathsSetTheDatesMarkTheSubjectsAndCancelTheSubscription) {
    // Person 20 (subject 10) and a subperson of subject 1000 share the key.
    FDb.Exec("insert into subject (subjectid, gebiednr, naam) values (1000, 1, 'Piet')");
    // The subperson carries the same BSN as person 20, so notice 1001 reaches subjects 10 and
    // 1000.
    FDb.Exec("insert into subpersoon (subpersoonid, subjectnr, bsnummer) values (1000, 1000, '012345672')");
    Persoon(1000, "111111110");
    Persoon(1001, "111111110");
    Abonnement("012345672", "7002000", 0);
    Abonnement("999999990", "7009999", 0);
    Abonnement("111111110", "7001000", 0);
    const std::string datum = "to_date('2024/02/20:00:00','yyyy/mm/dd:hh24:mi')";
    Kennisgeving(1001, "W", "7002000", "012345672", {{"datumoverlijden", datum}});
    // No person has 999999990; the notice ends at 7 but its subscription is still cancelled.
    Kennisgeving(1002, "W", "7009999", "999999990", {{"datumoverlijden", datum}}, "NULL");
    // The key matches two persons; the notice ends at 5, no date is written, and the subscription
    // is still cancelled.
    Kennisgeving(1003, "W", "7001000", "111111110", {{"datumoverlijden", datum}});
    Kennisgeving(1004, "W", "7002000", "012345672", {{"datumoverlijden", datum}}, "7");  // not taken again
    Commit();

    FMod.DoStUFbgUpdate(true, true);
    // Cancelled in every case: three notices of removal went to the registry.
    const auto verzonden = FStUFbg.Kennisgevingen();
    // Three notices, one per subscription, and the subscription table is empty.
    ASSERT_EQ(verzonden.size(), 3u);
    for (const auto& k : verzonden) EXPECT_EQ(k.Mutatiesoort, "V");
    EXPECT_EQ(FDb.Count("select count(*) from stufbgpersoon"), 0);
    MainDatabase->RollbackRetaining();

    struct Case {
        int id;
        const char* staat;
        int gemarkeerd;  // subjects marked as deceased
    };
    for (const Case& c : {Case{1001, "1", 2}, Case{1002, "7", 0}, Case{1003, "5", 0}, Case{1004, "7", 0}}) {
        EXPECT_EQ(Staat(c.id), c.staat) << c.id;
        EXPECT_EQ(FDb.Count(Format("select count(*) from stufbgwijziging where overleden = 1 and "
                                   "stufbgkennisgevingnr = %d",
                                   c.id)),
                  c.gemarkeerd)
            << c.id;
    }
    // Turns a date into yyyymmdd, or 0 for NULL; 2024-02-20 gives 2024*10000 + 2*100 + 20 =
    // 20240220.
    auto dag = [this](const std::string& sql) {
        int y = 0, m = 0, d = 0;
        auto q = MainDatabase->OpenQuery(sql);
        if (q->Fields(0).IsNull()) return 0;
        DecodeDate(q->Fields(0).AsDateTime(), y, m, d);
        return y * 10000 + m * 100 + d;
    };
    EXPECT_EQ(dag("select datumoverlijden from persoon where persoonid = 20"), 20240220);
    EXPECT_EQ(dag("select datumoverlijden from subpersoon where subpersoonid = 1000"), 20240220);
    // Person 1000 shares its BSN with person 1001, so it gets no date of death.
    EXPECT_EQ(dag("select datumoverlijden from persoon where persoonid = 1000"), 0);
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging where subjectnr in (10, 1000)"), 2);
    EXPECT_EQ(Text("select melding from subject where subjectid = 1000"), "Let op! GBA meldt overlijden betrokkene.");
}

// Accepting a death clears the new-deaths flag; accepting a subject's changes stamps every row of
// that subject with the user and clears its message.
TEST_P(KennisgevingenTest, AcceptingDeathsAndChanges) {
    FDb.Exec("insert into stufbgwijziging (subjectnr, stufbgkennisgevingnr, overleden) values (10, 1001, 1)");
    // Notice 1001 carries death marks on two subjects, and subject 11 also has a plain change from
    // notice 1002.
    FDb.Exec("insert into stufbgwijziging (subjectnr, stufbgkennisgevingnr, overleden) values (11, 1001, 1)");
    FDb.Exec("insert into stufbgwijziging (subjectnr, stufbgkennisgevingnr) values (11, 1002)");
    FDb.Exec("update subject set melding = 'Let op! Gewijzigd vanuit GBA.' where subjectid = 11");
    EXPECT_TRUE(FMod.NieuweOverledenenGemeld());
    auto overledenen = FMod.GetOverledenen();
    EXPECT_EQ(overledenen->RecordCount(), 2);
    EXPECT_EQ(FMod.GetWijzigingenSubject(11)->RecordCount(), 2);

    FMod.Clock = [] { return EncodeDateTime(2024, 3, 4, 10, 30, 0, 0); };
    // Acceptance is stamped with the injected clock, whose date is checked at the end.
    FMod.SetKennisgevingOverlijdenAkkoord(1001, 3);
    EXPECT_FALSE(FMod.NieuweOverledenenGemeld());
    EXPECT_EQ(overledenen->RecordCount(), 2);  // the caller's rows stay as fetched
    // Subject 11 still has its open change from 1002; subject 10's only row is now accepted.
    EXPECT_TRUE(FMod.SubjectGewijzigd(11));
    EXPECT_FALSE(FMod.SubjectGewijzigd(10));

    FMod.SetWijzigingenSubjectAkkoord(11, 4);
    EXPECT_FALSE(FMod.SubjectGewijzigd(11));
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging where gebruikernr = 4 and subjectnr = 11"), 2);
    // Three rows in all: subject 11's two now carry user 4, which leaves only subject 10's row
    // with user 3.
    EXPECT_EQ(FDb.Count("select count(*) from stufbgwijziging where gebruikernr = 3"), 1);
    EXPECT_EQ(Text("select melding from subject where subjectid = 11"), "");
    int y = 0, m = 0, d = 0;
    DecodeDate(MainDatabase->OpenQuery("select geaccordeerd from stufbgwijziging where subjectnr = 10")
                   ->Fields(0)
                   .AsDateTime(),
               y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240304);
}

// Each test runs on SQLite and on PostgreSQL, named through TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, KennisgevingenTest, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
