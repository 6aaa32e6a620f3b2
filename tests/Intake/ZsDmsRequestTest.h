// The frame of the tests of TZsDmsRequest: a fresh database on the test's
// backend with the ZS-DMS settings of area 1 (supplier Orlenvale, the
// outside system on), the outside ZS-DMS a fake peer, and a message stored
// as the intake stores it and processed in process.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Data/SessionTestDb.h"
#include "FakeHttpPeer.h"
#include "FakeZsDms.h"
#include "TestSupport.h"
#include "dmStUFbgKoppeling.h"
#include "uZsDmsRequest.h"

// The company message of the fixtures with its key and the code of its
// other party filled in.
inline std::string ZsDmsFixture(const std::string& Key, const std::string& Code) {
    std::string xml = testsupport::ReadFile(std::string(KORM_SOURCE_DIR) + "/tests/fixtures/zsdms/zakLk01_bedrijf.xml");
    xml = StringReplace(xml, "{key}", Key);
    return StringReplace(xml, "{code}", Code);
}

class ZsDmsRequestFixture : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        for (const auto& [naam, waarde] : FZsDms.Instellingen()) FDb.SetInstelling(naam, waarde);
        const std::pair<const char*, std::string> settings[] = {
            {"zsdms_externe_service_aan", "ja"},
            {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
            {"zsdms_service_temp", FTemp.Str()},
            {"gba_service_aan", "nee"},
            {"verlenging_behandeltijd", "2"},
            {"verlenging_behandeltijdparacom", "6"},
        };
        for (const auto& [naam, waarde] : settings) FDb.SetInstelling(naam, waarde);
        modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    }
    void TearDown() override {
        modStUFbgKoppeling.reset();
        EXPECT_THAT(FZsDms.Fouten(), ::testing::IsEmpty());
    }

    // What a test does with the request; by default it processes the
    // message as the message service does.
    using TDoe = std::function<bool(TZsDmsRequest&, TXmlDocument&, const std::string& Soap)>;

    // Stores the message as the intake does and lets a request process it.
    bool Verwerk(const std::string& Key, const std::string& Soap, const TDoe& Doe = {}) {
        const int bericht = FDb.Db().GetAnyID("gen_foberichtid");
        FDb.Db().ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) values (%d, '%s', 0, 'A')",
            {bericht, SQLQuote(Key)});
        FDb.Db().CommitRetaining();
        TXmlDocument doc;
        doc.LoadXmlChecked(Soap);
        TZsDmsRequest request(1);
        request.SetFoBerichtID(bericht);
        const bool klaar = Doe ? Doe(request, doc, Soap) : request.VerwerkAanvraag(doc, Soap, Now());
        FDb.Db().CommitRetaining();
        return klaar;
    }
    // The parked reasons, one a line, for a failure's message.
    std::string Redenen() {
        std::string r;
        auto q = FDb.Db().OpenQuery("select melding from fofoutreden order by fofoutredenid");
        for (; !q->Eof(); q->Next()) r += q->Fields(0).AsString() + "\n";
        return r;
    }
    int Count(const std::string& Sql) { return FDb.Db().CountRecord(Sql); }
    std::string Tekst(const std::string& Sql) { return FDb.Db().GetText(Sql); }

    testsupport::TempDir FTemp;
    TFakeHttpPeer FPeer;
    TFakeZsDms FZsDms{FPeer};
};
