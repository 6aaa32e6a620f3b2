// A fresh Korm database for a data-layer test: the schema and the shared
// seed (Schema/test_seed.sql) on SQLite or PostgreSQL, installed as
// MainDatabase, with modDataParent, modData, modHistory and modProcesControl
// created for the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PgTestCluster.h"
#include "TestSupport.h"
#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"

// The two database backends every two-backend test runs on.
enum class TestBackend { Sqlite, PostgreSQL };

// Gives the parameterised test names their "Sqlite" or "PostgreSQL" suffix.
inline std::string TestBackendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param == TestBackend::Sqlite ? "Sqlite" : "PostgreSQL";
}

// Sets up the global MainDatabase and the data modules for one test, and tears them down again in
// its destructor.
class SessionTestDb {
public:
    // False when PostgreSQL is not available here (the caller skips).
    bool Open(TestBackend backend, const std::string& name) {
        TKormDatabase& db = *MainDatabase;
        // MainDatabase is global, so a connection left by an earlier test is dropped before it is
        // reconfigured.
        if (db.Connected()) db.DisConnect();
        db.DatabaseName = "kormDatabase";
        (void)name;
        if (backend == TestBackend::Sqlite) {
            const std::string file = FDir.Str() + "/korm.db";
            // copy_file with default options raises if the target already exists, so Open is meant
            // to be called once per object.
            std::filesystem::copy_file(SqliteTemplate(), file);
            db.Backend = TDbBackendParams::Sqlite(file);
        } else {
            // With no cluster, Require reports the gap and Open returns false so that the caller
            // skips.
            if (!PgTestCluster::Instance()) {
                std::string connInfo;
                PgTestCluster::Require(connInfo);  // fails the test under CI
                return false;
            }
            db.Backend = TDbBackendParams::PostgreSQL(PgFromTemplate());
        }
        db.Connect();
        // An ini module is created only when none is installed; FIni owns it, and the destructor
        // clears the global only if it is still this one.
        if (!modKormIniFile) {
            FIni = std::make_unique<TmodKormIniFile>();
            modKormIniFile = FIni.get();
        }
        // The modules are created after Connect and replace any left by an earlier object.
        modDataParent = std::make_unique<TmodDataParent>();
        modData = std::make_unique<TmodData>();
        modHistory = std::make_unique<TmodHistory>();
        modProcesControl = std::make_unique<TmodProcesControl>();
        FOpen = true;
        return true;
    }

    // Modules are destroyed in reverse order of creation; the database is disconnected only if
    // this object opened it.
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
    // Sets a per-area setting (made when the name is new) and commits.
    void SetInstelling(const std::string& name, const std::string& value, int gebied = 1) {
        TKormDatabase& db = *MainDatabase;
        int id = db.GetIntegerFmt("select instellingid from instelling where lower(naam) = '%s'",
                                  {SQLQuote(LowerCase(name))}, -1);
        if (id < 0) {
            id = db.GetAnyID("GEN_INSTELLINGID");
            db.ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')",
                                      {id, SQLQuote(name)});
        }
        db.ExecuteSQLStatementFmt("delete from gebiedinst where gebiednr = %d and instellingnr = %d", {gebied, id});
        db.ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (%d, %d, '%s')",
                                  {gebied, id, SQLQuote(value)});
        db.CommitRetaining();
    }

private:
    // Schema and seed are made once per test program and copied per test:
    // creating 119 tables for every test dominated the run time.
    static void FillTemplate(const TDbBackendParams& params) {
        TKormDatabase tpl;
        tpl.DatabaseName = "kormTemplate";
        tpl.Backend = params;
        tpl.Connect();
        CreateKormSchema(tpl, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        RunSQLScript(tpl, testsupport::ReadFile(std::string(KORM_SOURCE_DIR) + "/Schema/test_seed.sql"));
        // Truncating the WAL moves all data into the main file, so copying that single file later
        // brings the whole seed.
        if (params.BackendType == dbtSqlite) tpl.ExecuteNativeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
        tpl.DisConnect();
    }
    // Function-local statics build the template on first use, once per program; the static dir
    // keeps it until exit.
    static const std::string& SqliteTemplate() {
        static testsupport::TempDir dir;
        static const std::string file = [] {
            const std::string f = dir.Str() + "/template.db";
            FillTemplate(testsupport::NewSqlite(f));
            return f;
        }();
        return file;
    }
    static std::string PgFromTemplate() {
        PgTestCluster& cluster = *PgTestCluster::Instance();
        // Runs only on the first call. The name is the text after "dbname=" (seven characters) in
        // the connection string.
        static const std::string templateName = [&] {
            const std::string conninfo = cluster.CreateDatabase();
            FillTemplate(TDbBackendParams::PostgreSQL(conninfo));
            const std::string name = conninfo.substr(conninfo.rfind("dbname=") + 7);
            // The idle connection the layer keeps for reuse would block the copy.
            cluster.AdminExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name +
                              "' AND pid <> pg_backend_pid()");
            return name;
        }();
        // Every call makes a new database copied from the template.
        return cluster.CreateDatabase(templateName);
    }

    testsupport::TempDir FDir;
    std::unique_ptr<TmodKormIniFile> FIni;
    bool FOpen = false;
};

// Fixture for tests that run on both backends.
class SessionDbTest : public ::testing::TestWithParam<TestBackend> {
protected:
    // Builds a lowercase name of letters, digits and underscores from the suite and test names;
    // Open does not use it.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            c = isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(static_cast<unsigned char>(c))) : '_';
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!FDb.Open(GetParam(), name)) GTEST_SKIP() << "no PostgreSQL here";
    }
    SessionTestDb FDb;
};
