// Running the real TavroService_ora program in the end-to-end tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Data/SessionTestDb.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"

namespace endtoend {

inline const std::string cPrograms = std::string(KORM_BINARY_DIR) + "/Programs/";
inline const std::string cProgram = cPrograms + "TavroService_ora";
inline const std::string cKormdb = cPrograms + "kormdb";

// Starts the program in dir with the configuration file ini.
inline pid_t StartService(const std::string& dir, const std::string& ini) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(cProgram.c_str(), cProgram.c_str(), "--config", ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Exit code of the process, or -1 when it did not end within the time (it is
// then killed).
inline int WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline int StopAndWait(pid_t pid) {
    kill(pid, SIGTERM);
    return WaitExit(pid, 30000);
}

// A front-office application with this case key, in its envelope.
inline std::string Aanvraag(const std::string& key) {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" +
           key + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

// The program's database on the backend of the test, with the schema and the
// shared seed, and its configuration file in Dir; skipped without PostgreSQL.
class TEndToEndTest : public testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override {
        Port = testsupport::FreePort();
        std::string keys;
        if (GetParam() == TestBackend::Sqlite) {
            Db.Backend = testsupport::NewSqlite(Dir.Str() + "/korm.db");
            keys = "databasetype=sqlite\nfilename=" + Dir.Str() + "/korm.db\n";
        } else {
            std::string ci;
            if (!PgTestCluster::Require(ci)) GTEST_SKIP() << "PostgreSQL not available: " << PgTestCluster::Reason();
            const std::string conninfo = PgTestCluster::Instance()->CreateDatabase();
            Db.Backend = TDbBackendParams::PostgreSQL(conninfo);
            keys = PgTestCluster::ConfigKeys(conninfo);
        }
        Db.DatabaseName = "kormE2E";
        Db.Connect();
        CreateKormSchema(Db, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        RunSQLScript(Db, testsupport::ReadFile(std::string(KORM_SOURCE_DIR) + "/Schema/test_seed.sql"));
        Ini = Dir.Str() + "/TavroService_ora.ini";
        testsupport::WriteFile(Ini, keys + "gebied=Centrum\nSingleServiceSetup=ja\npoort=" + IntToStr(Port) +
                                        "\nlog_directory=" + Dir.Str() + "\n[SERVICE]\nWinServiceName=Korm Test\n");
    }

    void TearDown() override {
        if (Db.Connected()) Db.DisConnect();
    }

    // The setting's value for area 1.
    void SetInstelling(const std::string& naam, const std::string& waarde) {
        int id = Db.GetIntegerFmt("select instellingid from instelling where lower(naam) = '%s'", {SQLQuote(naam)}, -1);
        if (id < 0) {
            id = Db.GetAnyID("GEN_INSTELLINGID");
            Db.ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')",
                                      {id, SQLQuote(naam)});
        }
        Db.ExecuteSQLStatementFmt("delete from gebiedinst where gebiednr = 1 and instellingnr = %d", {id});
        Db.ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (1, %d, '%s')",
                                  {id, SQLQuote(waarde)});
    }

    int Count(const std::string& sql) {
        Db.CommitRetaining();  // see what the service committed
        return Db.CountRecord(sql);
    }
    std::string Text(const std::string& sql) { return Db.GetText(sql); }

    testsupport::TempDir Dir;
    TKormDatabase Db;
    std::string Ini;
    int Port = 0;
};

}  // namespace endtoend
