// Registry subscriptions on SQLite and PostgreSQL: rows made and updated by
// the request side, the notices sent for pending rows over the direct route
// and the broker, and how refusals and failures leave the rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "CouplingsTest.h"
#include "Data/DataTestTools.h"
#include "FakePersonRegistry.h"
#include "dmInstance.h"
#include "dmStUFbgKoppeling.h"
#include "uPersoonXml.h"

using testing::HasSubstr;

namespace {

// Runs every test once per backend, SQLite and PostgreSQL, as instantiated at the end of the file.
// Each test drives the real subscription module against fake registry and broker peers and reads
// the resulting stufbgpersoon rows back as short strings.
class AbonnementenTest : public CouplingTest, public testing::WithParamInterface<TestBackend> {
protected:
    // The base SetUp must run first. The PostgreSQL run skips when no server can be opened. The
    // asynchronous address is set to the fake StUF-BG notice URL and the broker address to the
    // fake broker. With supplier "Centric", notices go straight to the registry. Service mode
    // makes failures go to the log only; the notifier stays empty until a test switches it off.
    void SetUp() override {
        CouplingTest::SetUp();
        if (!FDb.Open(GetParam(), "abonnementen")) GTEST_SKIP() << "no PostgreSQL here";
        FDb.SetInstelling("gba_server_adres_asynchroon", FStUFbg.KennisgevingUrl());
        FDb.SetInstelling("gba_callgbaservice_address", FBroker.Url());
        FDb.SetInstelling("gba_use_callgbaservice", "ja");
        Leverancier("Centric");
        SetDataNotifier(FNotifier);
        FMod.SetServiceMode(true);
    }
    // The notifier is unhooked before the base teardown, so nothing in the module keeps reporting
    // to this fixture's recorder.
    void TearDown() override {
        SetDataNotifier(nullptr);
        CouplingTest::TearDown();
    }
    // An empty name sends notices through the broker instead of the direct route, as the broker
    // cases in the tables show.
    void Leverancier(const std::string& naam) { FDb.SetInstelling("gba_leverancier_brs", naam); }

    // Inserts the key exactly as given, without padding, so tests can plant short keys. o, n, g
    // and b fill abonnementopzeggen, nieuw, gesynchroniseerd and abonnementbevestigd. The format
    // lists gebied before uitGbaV to match the column order, and functieadresgbav is always 'W'.
    void Rij(const std::string& sleutel, const std::string& sleutelGBA, int o, int n, int g, int b = 0,
             int uitGbaV = 0, int gebied = 1) {
        FDb.Exec(Format("insert into stufbgpersoon (sleutelkorm, sleutelgba, abonnementopzeggen, nieuw, "
                        "gesynchroniseerd, abonnementbevestigd, gebiednr, uitgbav, functieadresgbav) values "
                        "('%s', '%s', %d, %d, %d, %d, %d, %d, 'W')",
                        SQLQuote(sleutel), SQLQuote(sleutelGBA), o, n, g, b, gebied, uitGbaV));
    }
    // The row of the key as "O.. N.. G.. B.. <SleutelGBA> <GebiedNr> <UitGbaV> <FunctieAdresGbaV>"; "-" when none.
    std::string Rij(const std::string& sleutel) {
        // The key is quoted, so keys holding a quote still find their row.
        auto q = MainDatabase->OpenQueryFmt("select * from stufbgpersoon where sleutelkorm = '%s'", {SQLQuote(sleutel)});
        if (q->Eof()) return "-";
        auto n = [&q](const char* naam) { return q->FieldByName(naam).AsInteger(); };
        // For example, Rij("012345678", "7001234", 0, 1, 0) reads back "O0 N1 G0 B0 7001234 1 0
        // W". An empty functieadresgbav leaves a trailing space, as in "... 1 0 ".
        return Format("O%d N%d G%d B%d %s %d %d %s", n("abonnementopzeggen"), n("nieuw"), n("gesynchroniseerd"),
                      n("abonnementbevestigd"), q->FieldByName("sleutelgba").AsString(), n("gebiednr"), n("uitgbav"),
                      q->FieldByName("functieadresgbav").AsString());
    }

    SessionTestDb FDb;
    TFakeHttpPeer FPeer;
    // The registry and the broker fakes share one HTTP peer, and each keeps every request it
    // receives for the whole test.
    TFakeStUFbg FStUFbg{FPeer};
    TFakeBroker FBroker{FPeer};
    // Records the type and text of each dialog the module would show.
    std::shared_ptr<ScriptedNotifier> FNotifier = std::make_shared<ScriptedNotifier>();
    TmodStUFbgKoppeling FMod;
};

}  // namespace

// The module pads the key to nine digits (12345678 becomes 012345678) and stores a new row as
// nieuw. Processing sends one "T" notice per pending row, then clears nieuw and sets
// gesynchroniseerd.
TEST_P(AbonnementenTest, NewSubscriptionIsAddedOnceAndARefusalLeavesItPending) {
    FMod.CheckAndUpdatePersoonAbonnement("12345678", "7001234", 1, false, "");
    FMod.CheckAndUpdatePersoonAbonnement("87654321", "7005555", 1, false, "");
    // The empty last argument becomes the empty functieadresgbav, hence the trailing space.
    EXPECT_EQ(Rij("012345678"), "O0 N1 G0 B0 7001234 1 0 ");
    FMod.VerwerkAbonnementenUpdates();
    EXPECT_EQ(Rij("012345678"), "O0 N0 G1 B0 7001234 1 0 ");
    EXPECT_EQ(Rij("087654321"), "O0 N0 G1 B0 7005555 1 0 ");
    ASSERT_EQ(FStUFbg.Kennisgevingen().size(), 2u);
    EXPECT_EQ(FStUFbg.Kennisgevingen()[0].Mutatiesoort, "T");
    EXPECT_EQ(FStUFbg.Kennisgevingen()[0].SleutelOntvangend, "7001234");

    // The registry refuses the next one: the row stays pending, the reason is logged.
    FStUFbg.SetKennisgevingAntwoord(TFakeStUFbg::Fo01("Afnemerindicatie bestaat al"));
    FMod.CheckAndUpdatePersoonAbonnement("11122233", "7009999", 1, false, "");
    FMod.VerwerkAbonnementenUpdates();
    EXPECT_EQ(Rij("011122233"), "O0 N1 G0 B0 7009999 1 0 ");
    // Three notices: the two accepted ones plus the refused one, which was still posted.
    EXPECT_EQ(FStUFbg.Kennisgevingen().size(), 3u);
    // The log puts a tab before "Melding"; the dialog text further down has none.
    EXPECT_TRUE(FLog.Has("Error     | Registratie van persoon met BSN 011122233 bij BRS is mislukt.\r\n\tMelding: "
                         "StUF-BG foutbericht: Afnemerindicatie bestaat al"));
    EXPECT_TRUE(FNotifier->Texts.empty());
}

// Table of single-row runs: each case gives the starting flags, how the peer answers, the row
// expected afterwards, and how many notices and broker calls that run adds.
TEST_P(AbonnementenTest, PendingRowsAndTheirNotices) {
    enum Antwoord { Bv01, Fo01, Http500, BrokerOk, BrokerFout };
    struct Case {
        const char* naam;
        const char* leverancier;
        const char* sleutelGBA;
        int o, n, uitGbaV;
        Antwoord antwoord;
        std::string rijNa;
        size_t kennisgevingen, brokerCalls;
        const char* log;
    };
    // With both opzeggen and nieuw set, the row is dropped without any notice. A key of "NB" skips
    // the registry unless the row came from GBA-V: a removal is then only local, and an add is
    // marked synchronised.
    const Case cases[] = {
        {"never told", "Centric", "7001234", 1, 1, 0, Bv01, "-", 0, 0, ""},
        {"remove without the registry's key", "Centric", "NB", 1, 0, 0, Bv01, "-", 0, 0,
         "SleutelGba (NB) niet bekend, alleen lokaal wissen. SleutelKORM: 012345678"},
        {"add without the registry's key", "Centric", "NB", 0, 1, 0, Bv01, "O0 N0 G1 B0 NB 1 0 W", 0, 0,
         "SleutelGba (NB) niet bekend, alleen lokaal wissen. SleutelKORM: 012345678"},
        {"remove taken in", "Centric", "7001234", 1, 0, 0, Bv01, "-", 1, 0, ""},
        {"remove refused", "Centric", "7001234", 1, 0, 0, Fo01, "O1 N0 G0 B0 7001234 1 0 W", 1, 0,
         "Verwijderen van persoon met BSN 012345678 bij BRS is mislukt."},
        {"add from GBA-V", "Centric", "NB", 0, 1, 1, Bv01, "O0 N0 G1 B0 NB 1 1 W", 1, 0, ""},
        {"HTTP error", "Centric", "7001234", 0, 1, 0, Http500, "O0 N1 G0 B0 7001234 1 0 W", 1, 0,
         "Fout bij verwerking abonnementen GBA. Originele foutmelding: "},
        {"broker add", "", "7001234", 0, 1, 0, BrokerOk, "O0 N0 G1 B0 7001234 1 0 W", 0, 1, ""},
        {"broker remove", "", "7001234", 1, 0, 0, BrokerOk, "-", 0, 1, ""},
        {"broker fault", "", "7001234", 0, 1, 0, BrokerFout, "O0 N1 G0 B0 7001234 1 0 W", 0, 1,
         "Fout bij verwerking abonnementen GBA. Originele foutmelding: BRS weigert."},
    };
    // The table, supplier and answers are reset per case. The fakes are not, so their counts are
    // taken before the run and compared as differences.
    for (const Case& c : cases) {
        FDb.Exec("delete from stufbgpersoon");
        Leverancier(c.leverancier);
        Rij("012345678", c.sleutelGBA, c.o, c.n, 0, 0, c.uitGbaV);
        FStUFbg.SetKennisgevingAntwoord(c.antwoord == Fo01      ? TFakeStUFbg::Fo01("Onbekend")
                                        : c.antwoord == Http500 ? TFakeAnswer::Xml("<fault/>", 500)
                                                                : TFakeStUFbg::Bv01());
        FBroker.SetFout(c.antwoord == BrokerFout ? "BRS weigert" : "");
        const size_t kennisgevingen = FStUFbg.Kennisgevingen().size(), calls = FBroker.Calls().size();
        // Clearing the log lets Has match only this case's lines.
        FLog.Lines.clear();

        FMod.VerwerkAbonnementenUpdates();
        EXPECT_EQ(Rij("012345678"), c.rijNa) << c.naam;
        const auto posted = FStUFbg.Kennisgevingen();
        EXPECT_EQ(posted.size(), kennisgevingen + c.kennisgevingen) << c.naam;
        EXPECT_EQ(FBroker.Calls().size(), calls + c.brokerCalls) << c.naam;
        if (*c.log) {
            EXPECT_TRUE(FLog.Has(c.log)) << c.naam;
        }
        if (c.kennisgevingen) {
            // Mutatiesoort is "V" for a pure removal (opzeggen without nieuw) and "T" otherwise.
            // IndicatorOvername is "V" for a row from GBA-V and "I" otherwise.
            EXPECT_EQ(posted.back().Mutatiesoort, c.o && !c.n ? "V" : "T") << c.naam;
            EXPECT_EQ(posted.back().IndicatorOvername, c.uitGbaV ? "V" : "I") << c.naam;
        }
        if (c.brokerCalls) {
            const TFakeBroker::TCall call = FBroker.Calls().back();
            EXPECT_EQ(call.MessageName, "UpdateRegistrationMessage") << c.naam;
            EXPECT_EQ(call.SoapAction, "http://www.qvsoftware.nl/SOAP/DariDuz/UpdateRegistration") << c.naam;
            // Through the broker, a row with opzeggen set is sent as a Remove and any other as an
            // Add.
            EXPECT_EQ(call.Action, c.o ? "Remove" : "Add") << c.naam;
            EXPECT_EQ(call.Message, MaakPersoonVerzoek("012345678", "012345678", "7001234")) << c.naam;
            // The broker request carries the registry notice address as its serveraddress setting.
            EXPECT_THAT(call.Settings, HasSubstr("<serveraddress>" + FStUFbg.KennisgevingUrl())) << c.naam;
        }
    }
}

// The first broker failure stops the whole run: only one call is made, both rows stay pending and
// a single error is logged.
TEST_P(AbonnementenTest, AFailureEndsTheRunAndLeavesTheRestPending) {
    Leverancier("");
    Rij("012345678", "7001234", 0, 1, 0);
    Rij("087654321", "7005555", 0, 1, 0);
    FBroker.SetFout("BRS weigert");
    FMod.VerwerkAbonnementenUpdates();  // raises nothing
    EXPECT_EQ(FBroker.Calls().size(), 1u);
    EXPECT_EQ(Rij("012345678"), "O0 N1 G0 B0 7001234 1 0 W");
    EXPECT_EQ(Rij("087654321"), "O0 N1 G0 B0 7005555 1 0 W");
    EXPECT_EQ(FLog.Count("Error     | Fout bij verwerking abonnementen GBA."), 1);
    EXPECT_TRUE(FNotifier->Texts.empty());

    // Outside the service a dialog shows it, unless in debug mode; a refused
    // notice is a warning there.
    FMod.SetServiceMode(false);
    // With the broker still refusing, the same failure now shows as one error dialog.
    FMod.VerwerkAbonnementenUpdates();
    ASSERT_EQ(FNotifier->Types.size(), 1u);
    EXPECT_EQ(FNotifier->Types[0], mtError);
    EXPECT_THAT(FNotifier->Texts[0], HasSubstr("Originele foutmelding: BRS weigert"));
    // modInstance is global; it is reset afterwards so debug mode does not leak into later tests.
    modInstance = std::make_unique<TmodInstance>();
    modInstance->SetDebugMode(true);
    FMod.VerwerkAbonnementenUpdates();
    modInstance.reset();
    EXPECT_EQ(FNotifier->Types.size(), 1u);

    Leverancier("Centric");
    FStUFbg.SetKennisgevingAntwoord(TFakeStUFbg::Fo01("Onbekend"));
    FMod.VerwerkAbonnementenUpdates();
    // The direct route's refusals add two entries. The first is a warning whose text joins the
    // lines with CR LF and no tab.
    ASSERT_EQ(FNotifier->Types.size(), 3u);
    EXPECT_EQ(FNotifier->Types[1], mtWarning);
    EXPECT_EQ(FNotifier->Texts[1],
              "Registratie van persoon met BSN 012345678 bij BRS is mislukt.\r\nMelding: StUF-BG foutbericht: Onbekend");
}

// Calls are made with gebied 2 and functie "B". Those values appear only in rows the call creates.
// An existing row keeps gebied 1, functie W and its stored registry key 7001234.
TEST_P(AbonnementenTest, CheckAndUpdatePersoonAbonnement) {
    struct Case {
        const char* naam;
        bool bestaat;
        int o, g, b;
        const char* sleutelGBA;
        bool uitGbaV;
        std::string rijNa;
    };
    // An existing cancelled row has opzeggen cleared. A row that is synchronised but unconfirmed
    // loses gesynchroniseerd so the add is sent again. A confirmed row stays as it is. Without a
    // registry key, a row from GBA-V gets "NB", and any other gets no row at all.
    const Case cases[] = {
        {"no key, not from GBA-V", false, 0, 0, 0, "", false, "-"},
        {"from GBA-V without a key", false, 0, 0, 0, "", true, "O0 N1 G0 B0 NB 2 1 B"},
        {"new", false, 0, 0, 0, "7001234", false, "O0 N1 G0 B0 7001234 2 0 B"},
        {"cancellation withdrawn", true, 1, 1, 1, "7009999", false, "O0 N0 G0 B1 7001234 1 0 W"},
        {"unconfirmed: the add again", true, 0, 1, 0, "7009999", false, "O0 N0 G0 B0 7001234 1 0 W"},
        {"confirmed: as it is", true, 0, 1, 1, "7009999", false, "O0 N0 G1 B1 7001234 1 0 W"},
    };
    for (const Case& c : cases) {
        FDb.Exec("delete from stufbgpersoon");
        if (c.bestaat) Rij("012345678", "7001234", c.o, 0, c.g, c.b);
        FMod.CheckAndUpdatePersoonAbonnement("12345678", c.sleutelGBA, 2, c.uitGbaV, "B");
        EXPECT_EQ(Rij("012345678"), c.rijNa) << c.naam;
    }
    // The log shows the key as passed in, unpadded, and the empty registry key.
    EXPECT_TRUE(FLog.Has("CheckAndUpdatePersoonAbonnement(SleutelKORM: 12345678; SleutelGBA: ; Gebied: 2; "
                         "UitGbaV: false; FunctieAdresGbaV: B)"));
    EXPECT_TRUE(FLog.Has("Geen SleutelGBA, niet uit GBA-V, dus geen abonnement."));
}

TEST_P(AbonnementenTest, KeysWithAQuoteStayInTheirLiterals) {
    FMod.CheckAndUpdatePersoonAbonnement("12'3", "x'y", 1, false, "");
    // Padding to nine characters counts the quote too: "12'3" becomes "0000012'3".
    EXPECT_EQ(Rij("0000012'3"), "O0 N1 G0 B0 x'y 1 0 ");
    FMod.PersoonAbonnementOpzeggen("12'3");
    EXPECT_EQ(Rij("0000012'3"), "O1 N1 G0 B0 x'y 1 0 ");
    bool bevestigd = true;
    // The flag is overwritten: the row exists but abonnementbevestigd is 0.
    EXPECT_TRUE(FMod.HeeftAbonnement("12'3", bevestigd));
    EXPECT_FALSE(bevestigd);
    FMod.OpzeggingPersoonAbonnementAnnuleren("12'3");
    EXPECT_EQ(Rij("0000012'3"), "O0 N1 G0 B0 x'y 1 0 ");
    // Cancelling and withdrawing the cancellation change the one row and never add a second.
    EXPECT_EQ(FDb.Count("select count(*) from stufbgpersoon"), 1);
}

TEST_P(AbonnementenTest, CancelAndConfirmation) {
    bool bevestigd = true;
    // With no row the result is false, and bevestigd is set to false as well.
    EXPECT_FALSE(FMod.HeeftAbonnement("12345678", bevestigd));
    EXPECT_FALSE(bevestigd);
    FMod.PersoonAbonnementOpzeggen("12345678");  // no row: nothing
    EXPECT_EQ(FDb.Count("select count(*) from stufbgpersoon"), 0);

    Rij("012345678", "7001234", 0, 0, 1, 1);
    EXPECT_TRUE(FMod.HeeftAbonnement("12345678", bevestigd));
    EXPECT_TRUE(bevestigd);
    FMod.PersoonAbonnementOpzeggen("12345678");
    // Cancelling sets opzeggen and clears gesynchroniseerd, so the row is sent again on the next
    // run.
    EXPECT_EQ(Rij("012345678"), "O1 N0 G0 B1 7001234 1 0 W");
    FMod.OpzeggingPersoonAbonnementAnnuleren("12345678");
    EXPECT_EQ(Rij("012345678"), "O0 N0 G0 B1 7001234 1 0 W");
}

// The short key that has a padded double is deleted and the padded row is kept. The short key
// without a double is rewritten to nine digits and keeps its gebied 2 and uitGbaV.
TEST_P(AbonnementenTest, FixVoorloopnulDubbelingen) {
    // "12345678" lost its zero and has a double; "2345678" lost two and has none.
    Rij("12345678", "NB", 0, 0, 1);
    Rij("012345678", "7001234", 0, 0, 1, 1);
    Rij("2345678", "NB", 0, 0, 1, 0, 1, 2);
    // The settings are made for gebied 2, the area of the converted row, so its notice can be
    // sent.
    FDb.SetInstelling("gba_leverancier_brs", "Centric", 2);
    FDb.SetInstelling("gba_server_adres_asynchroon", FStUFbg.KennisgevingUrl(), 2);
    FMod.FixVoorloopnulDubbelingen();
    EXPECT_EQ(Rij("12345678"), "-");
    EXPECT_EQ(Rij("012345678"), "O0 N0 G1 B1 7001234 1 0 W");
    EXPECT_EQ(Rij("2345678"), "-");
    // From GBA-V: the registry is told with the person's data.
    EXPECT_EQ(Rij("002345678"), "O0 N0 G1 B0 NB 2 1 W");
    EXPECT_EQ(FStUFbg.Kennisgevingen().size(), 1u);
    EXPECT_TRUE(FLog.Has("Found key: 2345678"));
    EXPECT_TRUE(FLog.Has("Dubbelingen opzeggen"));
    EXPECT_TRUE(FLog.Has("Korte omzetten"));
    // Committed: a rollback keeps it.
    MainDatabase->RollbackRetaining();
    EXPECT_EQ(Rij("002345678"), "O0 N0 G1 B0 NB 2 1 W");

}

// A trigger refuses inserting 002345678, so converting the short key fails after the double is
// already removed. The whole run is rolled back and the deleted 12345678 row is back.
TEST_P(AbonnementenTest, FixVoorloopnulDubbelingenUndoesAllOnFailure) {
    // The double is repaired, then the conversion of a short key fails:
    // nothing of the repair stays.
    Rij("12345678", "NB", 0, 0, 1);
    Rij("012345678", "7001234", 0, 0, 1, 1);
    Rij("2345678", "NB", 0, 0, 1);
    RefuseRows(*MainDatabase, "weiger_sleutel", "insert", "stufbgpersoon", "NEW.sleutelkorm = '002345678'");
    FMod.FixVoorloopnulDubbelingen();
    EXPECT_TRUE(FLog.Has(" -> 012345678"));
    EXPECT_TRUE(FLog.Has("Exception in TmodStUFbgKoppeling.FixVoorloopnulDubbelingen. Details:"));
    EXPECT_EQ(Rij("12345678"), "O0 N0 G1 B0 NB 1 0 W");
    EXPECT_EQ(Rij("2345678"), "O0 N0 G1 B0 NB 1 0 W");
    EXPECT_EQ(Rij("002345678"), "-");

    // A double that is not one zero short stops it as well.
    FDb.Exec("delete from stufbgpersoon");
    // 1234567 is two zeros short of its double 001234567, which stops the run before any change.
    Rij("1234567", "NB", 0, 0, 1);
    Rij("001234567", "NB", 0, 0, 1);
    FMod.FixVoorloopnulDubbelingen();
    EXPECT_TRUE(FLog.Has("001234567 is in doubleKeys, but 01234567 not in shortKeys (dmStUFbgKoppeling, line 259)"));
    EXPECT_EQ(Rij("1234567"), "O0 N0 G1 B0 NB 1 0 W");
}

// Rows are split by abonnementbevestigd: unconfirmed rows first, then confirmed ones. A row
// inserted with only its key reads back as zeros and empty strings.
TEST_P(AbonnementenTest, LogAbonnementen) {
    Rij("012345678", "7001234", 0, 1, 0, 0);
    Rij("087654321", "7005555", 0, 0, 1, 1, 1, 2);
    FDb.Exec("insert into stufbgpersoon (sleutelkorm) values ('011111111')");
    FMod.LogAbonnementen();
    EXPECT_TRUE(FLog.Has("StUFbgKoppeling: 2 onbevestigde abonnementen:"));
    EXPECT_TRUE(FLog.Has(" - sleutelKORM: 012345678; sleutelGBA: 7001234; opzeggen: 0; nieuw: 1; gesynchroniseerd: 0; "
                         "bevestigd: 0; gebiednr: 1; uitGbaV: 0; functieAdresGbaV: W"));
    EXPECT_TRUE(FLog.Has(" - sleutelKORM: 011111111; sleutelGBA: ; opzeggen: 0; nieuw: 0; gesynchroniseerd: 0; "
                         "bevestigd: 0; gebiednr: 0; uitGbaV: 0; functieAdresGbaV: "));
    EXPECT_TRUE(FLog.Has("StUFbgKoppeling: 1 bevestigde abonnementen:"));
    EXPECT_TRUE(FLog.Has(" - sleutelKORM: 087654321; sleutelGBA: 7005555; opzeggen: 0; nieuw: 0; gesynchroniseerd: 1; "
                         "bevestigd: 1; gebiednr: 2; uitGbaV: 1; functieAdresGbaV: W"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AbonnementenTest, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
