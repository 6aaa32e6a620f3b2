// Shared set-up of the front-office request tests: a database with the
// shared seed, the fake eDocs service, case store and person broker on one
// loopback peer, the area settings that point at them, and a request whose
// steps the tests call one by one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Data/SessionTestDb.h"
#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "LogCapture.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "dmStUFbgKoppeling.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uAanvraag.h"
#include "uVoskFoRequest.h"
#include "uXmlDom.h"
#include "uZakenmagazijnClient.h"
#include "ueDocsClient.h"

namespace voskfotest {

// The request with its steps and state open to the tests.
class TTestRequest : public TVoskFoRequest {
public:
    // The retry wait is set to zero so that a test whose eDocs call is retried does not sleep
    // between attempts. It dereferences FeDocsClient, so the base constructor must already have
    // created that client.
    TTestRequest() { FeDocsClient->RetryWait = std::chrono::milliseconds(0); }

    // The message the steps read (what the common start sets).
    void Bericht(TXmlDocument& Doc) { FRequest = &Doc; }
    // Dereferences FfrmAanvraag without a check, so call it only once the request holds a form.
    TfrmAanvraag& Form() { return *FfrmAanvraag; }
    TZakenmagazijnClient& Zakenmagazijn() { return *FZakenmagazijnClient; }
    // Collects the Melding text of each parking reason, in the order the request holds them. The
    // vector is empty when nothing parked the application.
    std::vector<std::string> Redenen() const {
        std::vector<std::string> r;
        for (const auto& reden : FParkeerRedenen) r.push_back(reden->Melding);
        return r;
    }

    using TVoskFoRequest::CheckProductenEvenementen;
    using TVoskFoRequest::CheckProductenHoreca;
    using TVoskFoRequest::GetBsnOfKvkEnVestigingsnummer;
    using TVoskFoRequest::GetRedenAanvraagQV;
    using TVoskFoRequest::GetStadsdeelcode;
    using TVoskFoRequest::GetSubjectID;
    using TVoskFoRequest::GetZaaktypeOmschrijving;
    using TVoskFoRequest::HaalPersonenOpUitGBA;
    using TVoskFoRequest::PrepFrmAanvraag;
    using TVoskFoRequest::ProduktTypeVanKostenPost;
    using TVoskFoRequest::RegistreerSoapMsg;
    using TVoskFoRequest::RegistreerZaak;
    using TVoskFoRequest::SaveLeges;
    using TVoskFoRequest::VerwerkContactGegevens;
    using TVoskFoRequest::VerwerkElementBetaalgegevens;
    using TVoskFoRequest::VerwerkElementenMedewerker;
    using TVoskFoRequest::VerwerkElementRedenAanvraag;
    using TVoskFoRequest::VraagAan;
    using TVoskFoRequest::VulAangevraagdeProdukttypesDh;

    using TVoskFoRequest::FAangevraagdeProduktTypes;
    using TVoskFoRequest::FAanvraagDatum;
    using TVoskFoRequest::FBedrag;
    using TVoskFoRequest::FBetaald;
    using TVoskFoRequest::FBetrokkenen;
    using TVoskFoRequest::FBijlages;
    using TVoskFoRequest::FBsn;
    using TVoskFoRequest::FExterneZaaksleutel;
    using TVoskFoRequest::FIsEvenementAanvraag;
    using TVoskFoRequest::FIsHorecaAanvraag;
    using TVoskFoRequest::FIsWijzigingLeidinggevenden;
    using TVoskFoRequest::FKvk;
    using TVoskFoRequest::FSubjectID;
    using TVoskFoRequest::FTypeAangevraagdEvenement;
};

// A person record of the registries, as the person lookup returns it.
inline std::string PersoonRecord(const std::string& BSN, const std::string& Achternaam,
                                 const std::string& Straat = "Kerkstraat") {
    // The surname and street go through XmlEscape, so an apostrophe as in "'s-Gravenweg" stays
    // valid XML. The BSN is inserted as given, both as sofinummer and in the sending key, where
    // "111222333" becomes "S111222333".
    return "<person><uitgbav>false</uitgbav><sofinummer>" + BSN +
           "</sofinummer><voornamen>Piet</voornamen><voorletters>P.</voorletters><geslachtsnaam>" +
           XmlEscape(Achternaam) + "</geslachtsnaam><geslacht>M</geslacht><straatnaam>" + XmlEscape(Straat) +
           "</straatnaam><huisnummer>7</huisnummer><postcode>3011AB</postcode><woonplaatsnaam>Vosking"
           "</woonplaatsnaam><sleutelVerzendend>S" +
           BSN + "</sleutelVerzendend></person>";
}

// The attachment the fixture names, as eDocs holds it.
inline TFakeEDocs::TDocument Bijlage() {
    // Its id, case number and single version are what the broker-free steps and the eDocs fake
    // must agree on for the fixture's attachment to be found.
    TFakeEDocs::TDocument d;
    d.Id = "EDOCS-884211";
    d.Omschrijving = "Situatietekening";
    d.Zaak = "HOR.24.05.00017";
    d.ContentType = "application/pdf";
    d.Bestandsnaam = "situatie.pdf";
    d.Versies = {"%PDF-1.4"};
    return d;
}

// The hospitality application of the fixture, with replacements.
inline std::string HorecaBericht(const std::vector<std::pair<std::string, std::string>>& Vervang = {}) {
    // Each pair is applied in turn to the text so far, so a later pair sees what earlier pairs
    // produced. EXPECT_NE reports a search text that is not present, so a fixture change that
    // makes a replacement silently do nothing fails the test instead.
    std::string s = testsupport::Fixture("voskfo/horecaAanvraag.xml");
    for (const auto& [van, naar] : Vervang) {
        EXPECT_NE(s.find(van), std::string::npos) << van;
        s = StringReplace(s, van, naar);
    }
    return s;
}

// Parses with LoadXmlChecked and hands the caller ownership of the document.
inline std::unique_ptr<TXmlDocument> Laad(const std::string& Xml) {
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadXmlChecked(Xml);
    return doc;
}

class VoskFoTest : public ::testing::Test {
protected:
    // A backend that cannot be opened skips the test rather than failing it. Derived SetUp methods
    // must check IsSkipped before using the database.
    void SetUp() override {
        if (!Open(Backend())) GTEST_SKIP() << "no PostgreSQL here";
    }
    // A test on both backends answers its parameter.
    virtual TestBackend Backend() const { return TestBackend::Sqlite; }

    // The database is opened first, because every step after it writes seed rows or settings into
    // it. Both module instances act as user 1 of department 1.
    bool Open(TestBackend Backend) {
        if (!FDb.Open(Backend, "voskfo")) return false;
        for (TmodInstance* m : std::initializer_list<TmodInstance*>{modDataParent.get(), modData.get()}) {
            m->SetGebruikernummer(1);
            m->SetAfdelingNR(1);
        }
        // The legal form the front office's BESLOTENVENNOOTSCHAP looks up by description.
        FDb.Exec("insert into rechtsvorm (rechtsvormid, beschrijving) values (1000, 'BV')");
        FStUFbg = std::make_unique<TmodStUFbgKoppeling>();
        // After the move FStUFbg is empty and the global module owns the instance; TearDown
        // releases it there.
        modStUFbgKoppeling = std::move(FStUFbg);
        // These settings point the request's clients at the fakes on the shared loopback peer, so
        // no call leaves the test.
        FDb.SetInstelling("tavroservice_temp", FTemp.Str());
        FDb.SetInstelling("edocs_server_adres", FEDocs.Url());
        FDb.SetInstelling("edocs_gebruiker", "korm");
        FDb.SetInstelling("edocs_wachtwoord", "geheim");
        FDb.SetInstelling("zakenmagazijn_server_adres_base", FZm.BaseUrl());
        FDb.SetInstelling("gba_use_callgbaservice", "ja");
        FDb.SetInstelling("gba_callgbaservice_address", FBroker.Url());
        FEDocs.AddDocument(Bijlage());
        // The street holds an apostrophe, so the tests see whether addresses taken from the broker
        // survive quoting into SQL.
        FBroker.SetPersoon("111222333", PersoonRecord("111222333", "Vos", "'s-Gravenweg"));
        return true;
    }

    // Resetting an empty pointer does nothing, so this also holds when SetUp skipped before Open
    // installed the module.
    void TearDown() override { modStUFbgKoppeling.reset(); }

    // Shorthands for single-value queries on the test database.
    int Count(const std::string& sql) { return FDb.Count(sql); }
    std::string Text(const std::string& sql) { return FDb.Db().GetText(sql); }
    int Int(const std::string& sql) { return FDb.Db().GetInteger(sql); }

    LogCapture FLog;
    testsupport::TempDir FTemp;
    // Members are built in declaration order, and the three fakes below take FPeer by reference,
    // so FPeer must stay declared above them.
    TFakeHttpPeer FPeer;
    TFakeEDocs FEDocs{FPeer};
    TFakeIntakeZakenmagazijn FZm{FPeer};
    TFakeBroker FBroker{FPeer};
    SessionTestDb FDb;
    std::unique_ptr<TmodStUFbgKoppeling> FStUFbg;
};

}  // namespace voskfotest
