// Set-up shared by the Squit XO tests: a Korm database, the fake CallSxo
// broker service as the area's address, both coupling modules, a notifier
// and forms that record what they are asked and answer from a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CouplingsTest.h"
#include "Data/DataTestTools.h"
#include "FakeSquitXO.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "uSquitXOForms.h"

class TScriptedSquitXOForms : public ISquitXOForms {
public:
    void WaitingShow() override { Events.push_back("show"); }
    void WaitingSetMessage(const std::string& Text) override { Events.push_back("message " + Text); }
    void WaitingClose() override { Events.push_back("close"); }
    TModalResult Bijwerken(TDateTime& StartDatum, TDateTime& EindDatum) override {
        Events.push_back("bijwerken");
        ShownStart = StartDatum;
        ShownEind = EindDatum;
        if (BijwerkenStart > 0) StartDatum = BijwerkenStart;
        if (BijwerkenEind > 0) EindDatum = BijwerkenEind;
        return BijwerkenResult;
    }
    TModalResult ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) override {
        Events.push_back("bedrijven");
        Offered.push_back(Rows);
        if (Picks.empty()) return mrCancel;
        const int Pick = Picks.front();
        Picks.erase(Picks.begin());
        if (Pick < 0) return mrCancel;
        SubjectNr = Pick;
        return mrOk;
    }
    void ProcessMessages() override {}

    std::vector<std::string> Events;
    TModalResult BijwerkenResult = mrCancel;
    TDateTime BijwerkenStart = 0, BijwerkenEind = 0, ShownStart = 0, ShownEind = 0;
    std::vector<int> Picks;  // per picker shown: the SUBJECTNR chosen, -1 for Cancel
    std::vector<TSxoDataset> Offered;
};

// The modules, notifier and forms of one test; the database is the caller's.
class SquitXOSetup {
public:
    SquitXOSetup() {
        modSquitXOCustomClientKoppeling = std::make_unique<TmodSquitXOCustomClientKoppeling>();
        modSquitXOClientKoppeling = std::make_unique<TmodSquitXOClientKoppeling>();
        Notifier = std::make_shared<ScriptedNotifier>();
        SetDataNotifier(Notifier);
        Forms = std::make_shared<TScriptedSquitXOForms>();
        SetSquitXOForms(Forms);
    }
    ~SquitXOSetup() {
        SetSquitXOForms(nullptr);
        SetDataNotifier(nullptr);
        modSquitXOClientKoppeling.reset();
        modSquitXOCustomClientKoppeling.reset();
    }
    SquitXOSetup(const SquitXOSetup&) = delete;
    SquitXOSetup& operator=(const SquitXOSetup&) = delete;

    TmodSquitXOCustomClientKoppeling& Transport() { return *modSquitXOCustomClientKoppeling; }
    TmodSquitXOClientKoppeling& Koppeling() { return *modSquitXOClientKoppeling; }

    std::shared_ptr<ScriptedNotifier> Notifier;
    std::shared_ptr<TScriptedSquitXOForms> Forms;
};

// A database with the shared seed, the fake broker as area 1's address, and
// the modules of SquitXOSetup.
class SquitXOFixture : public CouplingTest {
protected:
    // False when PostgreSQL is not available here.
    bool Open(TestBackend Backend) {
        if (!FDb.Open(Backend, "squitxo")) return false;
        FDb.SetInstelling("squit_callsxoservice_address", FSxo.Url());
        FSetup = std::make_unique<SquitXOSetup>();
        return true;
    }
    void TearDown() override {
        FSetup.reset();
        CouplingTest::TearDown();
    }
    TmodSquitXOCustomClientKoppeling& Transport() { return FSetup->Transport(); }
    TmodSquitXOClientKoppeling& Koppeling() { return FSetup->Koppeling(); }
    ScriptedNotifier& Notifier() { return *FSetup->Notifier; }
    TScriptedSquitXOForms& Forms() { return *FSetup->Forms; }

    SessionTestDb FDb;
    TFakeSquitXO FSxo;
    std::unique_ptr<SquitXOSetup> FSetup;
};

// On SQLite.
class SquitXOTest : public SquitXOFixture {
protected:
    void SetUp() override {
        SquitXOFixture::SetUp();
        Open(TestBackend::Sqlite);
    }
};

// On SQLite and PostgreSQL.
class SquitXODbTest : public SquitXOFixture, public testing::WithParamInterface<TestBackend> {
protected:
    void SetUp() override {
        SquitXOFixture::SetUp();
        if (!Open(GetParam())) GTEST_SKIP() << "no PostgreSQL here";
    }
};
