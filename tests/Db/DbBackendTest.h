// Tests run once per backend: SQLite in a temporary folder, and PostgreSQL in
// the throwaway cluster of the test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PgTestCluster.h"
#include "TestSupport.h"
#include "uKormDatabase.h"

class TDbBackendTest : public ::testing::TestWithParam<TDbBackendType> {
protected:
    // Chooses the database; false (the test then skips, or fails under CI)
    // when PostgreSQL cannot be had.
    bool ChooseBackend() {
        if (Pg()) {
            std::string ci;
            if (!PgTestCluster::Require(ci)) return false;
            FParams = TDbBackendParams::PostgreSQL(ci);
        } else {
            FParams = testsupport::NewSqlite(File());
        }
        return true;
    }

    bool Pg() const { return GetParam() == dbtPostgreSQL; }
    std::string File() const { return FDir.Str() + "/korm.db"; }

    // A new connected database object on the chosen backend.
    std::unique_ptr<TKormDatabase> NewDb(const std::string& name = "TESTDB") {
        auto db = std::make_unique<TKormDatabase>();
        db->DatabaseName = name;
        db->Backend = FParams;
        db->Connect();
        return db;
    }

    testsupport::TempDir FDir;
    TDbBackendParams FParams;
};

#define KORM_REQUIRE_BACKEND() \
    if (!ChooseBackend()) GTEST_SKIP() << "PostgreSQL not available: " << PgTestCluster::Reason()
