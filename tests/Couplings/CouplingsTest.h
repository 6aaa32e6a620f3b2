// Set-up shared by the coupling tests: the program log captured, a settings
// module of the test's own for the configuration-file keys, and, where
// per-area settings are read, a SQLite Korm database with the shared seed.
#pragma once

#include <gtest/gtest.h>

#include "Data/SessionTestDb.h"
#include "FakeHttpPeer.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "dmKORMIniFile.h"

class CouplingTest : public testing::Test {
protected:
    void SetUp() override {
        FSavedIni = modKormIniFile;
        modKormIniFile = &FIni;
    }
    void TearDown() override { modKormIniFile = FSavedIni; }
    // A configuration-file key (the first one given wins).
    void SetIni(const std::string& name, const std::string& value) { FIni.AddIni(name, value); }

    LogCapture FLog;
    TmodKormIniFile FIni;

private:
    TmodKormIniFile* FSavedIni = nullptr;
};

class CouplingDbTest : public CouplingTest {
protected:
    void SetUp() override {
        CouplingTest::SetUp();
        FDb.Open(TestBackend::Sqlite, "couplings");
    }
    SessionTestDb FDb;
};
