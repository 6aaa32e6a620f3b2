// A fresh Korm database for a data-layer test: the schema and the shared
// seed (Schema/test_seed.sql) on SQLite or PostgreSQL, installed as
// MainDatabase, with modDataParent, modData, modHistory and modProcesControl
// created for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PgTestCluster.h"
#include "TestSupport.h"
#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"

enum class TestBackend { Sqlite, PostgreSQL };

inline std::string TestBackendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param == TestBackend::Sqlite ? "Sqlite" : "PostgreSQL";
}

class SessionTestDb {
public:
    // False when PostgreSQL is not available here (the caller skips).
    bool Open(TestBackend backend, const std::string& name) {
        TKormDatabase& db = *MainDatabase;
        if (db.Connected()) db.DisConnect();
        db.DatabaseName = "kormDatabase";
        if (backend == TestBackend::Sqlite) {
            db.Backend = TDbBackendParams::Sqlite(FDir.Str() + "/korm.db");
        } else {
            std::string connInfo;
            (void)name;
            if (!PgTestCluster::Require(connInfo)) return false;
            db.Backend = TDbBackendParams::PostgreSQL(connInfo);
        }
        db.Connect();
        CreateKormSchema(db, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        RunSQLScript(db, testsupport::ReadFile(std::string(KORM_SOURCE_DIR) + "/Schema/test_seed.sql"));
        if (!modKormIniFile) {
            FIni = std::make_unique<TmodKormIniFile>();
            modKormIniFile = FIni.get();
        }
        modDataParent = std::make_unique<TmodDataParent>();
        modData = std::make_unique<TmodData>();
        modHistory = std::make_unique<TmodHistory>();
        modProcesControl = std::make_unique<TmodProcesControl>();
        FOpen = true;
        return true;
    }

    ~SessionTestDb() {
        modProcesControl.reset();
        modHistory.reset();
        modData.reset();
        modDataParent.reset();
        if (FIni && modKormIniFile == FIni.get()) modKormIniFile = nullptr;
        if (FOpen && MainDatabase->Connected()) MainDatabase->DisConnect();
    }

    TKormDatabase& Db() { return *MainDatabase; }
    void Exec(const std::string& sql) { MainDatabase->ExecuteSQLStatement(sql); }
    int Count(const std::string& sql) { return MainDatabase->CountRecord(sql); }

private:
    testsupport::TempDir FDir;
    std::unique_ptr<TmodKormIniFile> FIni;
    bool FOpen = false;
};

// Fixture for tests that run on both backends.
class SessionDbTest : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            c = isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(static_cast<unsigned char>(c))) : '_';
        if (!FDb.Open(GetParam(), name)) GTEST_SKIP() << "no PostgreSQL here";
    }
    SessionTestDb FDb;
};
