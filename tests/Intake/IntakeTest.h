// Shared set-up of the intake tests: a Korm database (SQLite or PostgreSQL)
// with the schema and the settings of one area, a configuration file that
// makes the service's connections reach it (or fail to), the program log
// pointed at a folder of its own, and the bodies of the fixture messages as
// the listener hands them over.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "PgTestCluster.h"
#include "TestSupport.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"
#include "uLog.h"
#include "uTavroService.h"
#include "uXmlDom.h"

namespace intaketest {

constexpr int cGebied = 1;

// The body of a fixture envelope as the listener hands it on: the body's
// one child, carrying the namespace declarations in scope on the envelope.
inline std::string Body(const std::string& envelopeText) {
    TXmlDocument doc;
    if (!doc.LoadXml(envelopeText)) throw std::runtime_error("fixture is no XML");
    const TXmlNode body = doc.SelectSingleNode("/*/*[local-name()='Body']");
    if (!body) throw std::runtime_error("fixture has no Body");
    return body.ChildElements().at(0).Xml();
}

inline std::string FixtureBody(const std::string& name) { return Body(testsupport::Fixture(name)); }

inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const size_t p = s.find(from);
    if (p == std::string::npos) throw std::runtime_error("not in fixture: " + from);
    return s.replace(p, from.size(), to);
}

inline TXmlDocumentPtr Parse(const std::string& text) {
    auto doc = std::make_unique<TXmlDocument>();
    EXPECT_TRUE(doc->LoadXml(text)) << doc->ParseError().Reason << "\n" << text;
    return doc;
}

// Text of the first element with this local name ('' when absent).
inline std::string Text(const TXmlDocument& doc, const std::string& localName) {
    const TXmlNode n = doc.SelectSingleNode("//*[local-name()='" + localName + "']");
    return n ? n.Text() : std::string();
}
inline std::string Text(const TXmlDocument& doc, const std::string& parent, const std::string& child) {
    const TXmlNode n =
        doc.SelectSingleNode("//*[local-name()='" + parent + "']/*[local-name()='" + child + "']");
    return n ? n.Text() : std::string();
}
inline bool Has(const TXmlDocument& doc, const std::string& localName) {
    return static_cast<bool>(doc.SelectSingleNode("//*[local-name()='" + localName + "']"));
}

// The settings module the service reads its configuration from; made once
// for the test program when no one made it before.
inline void EnsureIniModule() {
    static std::unique_ptr<TmodKormIniFile> own;
    if (!modKormIniFile) {
        own = std::make_unique<TmodKormIniFile>();
        modKormIniFile = own.get();
    }
}

// The value of key in a "key=value key=value" connection text.
inline std::string ConnInfoValue(const std::string& connInfo, const std::string& key) {
    std::smatch m;
    const std::regex re("(?:^|\\s)" + key + "=(\\S*)");
    return std::regex_search(connInfo, m, re) ? m[1].str() : std::string();
}

// Which backend a parameterised test runs on.
enum class TBackend { Sqlite, PostgreSQL };
inline std::string BackendName(const testing::TestParamInfo<TBackend>& info) {
    return info.param == TBackend::Sqlite ? "Sqlite" : "PostgreSQL";
}

// The database, configuration and log folder of one test.
class TIntakeEnv {
public:
    explicit TIntakeEnv(TBackend backend) : FBackend(backend) {}

    ~TIntakeEnv() {
        if (FOldLogPath) GlobalLog->SetPath(*FOldLogPath);
        if (modKormIniFile) modKormIniFile->LoadIni(FDir.Str() + "/none.ini");
    }

    // False (with a skip message) when the backend is not available here.
    bool SetUp() {
        if (FBackend == TBackend::PostgreSQL) {
            std::string ci;
            if (!PgTestCluster::Require(ci)) return false;
            FPgConnInfo = ci;
        }
        EnsureIniModule();
        std::filesystem::create_directories(FDir.Path() / "log");
        FOldLogPath = GlobalLog->Path();
        GlobalLog->SetPath(LogFolder());
        WriteIni(false);
        auto db = Connect();
        CreateKormSchema(*db, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        db->ExecuteSQLStatementFmt("insert into gebied (gebiedid, beschrijving) values (%d, 'Noord')", {cGebied});
        db->CommitRetaining();
        return true;
    }

    std::string LogFolder() const { return FDir.Str() + "/log/"; }
    const testsupport::TempDir& Dir() const { return FDir; }

    // The configuration the service's connections are made from; broken
    // points them at a database that cannot be reached.
    void WriteIni(bool broken) {
        std::string ini = "[SERVICE]\nWinServiceName=KormTest\n[KORM]\ngebied=Noord\n";
        if (FBackend == TBackend::Sqlite) {
            ini += "databasetype=sqlite\n";
            ini += "filename=" + (broken ? FDir.Str() + "/missing/folder/korm.db" : FDir.Str() + "/korm.db") + "\n";
        } else {
            ini += "databasetype=postgresql\n";
            if (broken)
                ini += "ipadres=127.0.0.1\nippoort=1\nSID=korm\n";
            else
                ini += "ipadres=" + ConnInfoValue(FPgConnInfo, "host") + "\nippoort=" +
                       ConnInfoValue(FPgConnInfo, "port") + "\nSID=" + ConnInfoValue(FPgConnInfo, "dbname") +
                       "\nusername=" + ConnInfoValue(FPgConnInfo, "user") + "\n";
        }
        const std::string file = FDir.Str() + "/korm.ini";
        testsupport::WriteFile(file, ini);
        modKormIniFile->LoadIni(file);
    }

    // A connection of the test's own, for set-up and checks.
    std::unique_ptr<TKormDatabase> Connect() {
        auto db = std::make_unique<TKormDatabase>();
        db->DatabaseName = "IntakeTest";
        if (FBackend == TBackend::Sqlite)
            db->Backend = testsupport::NewSqlite(FDir.Str() + "/korm.db");
        else
            db->Backend = TDbBackendParams::PostgreSQL(FPgConnInfo);
        db->Connect();
        return db;
    }

    void SetSetting(const std::string& name, const std::string& value) {
        auto db = Connect();
        int id = db->GetIntegerFmt("select instellingid from instelling where lower(naam) = '%s'",
                                   {SQLQuote(LowerCase(name))}, -1);
        if (id < 0) {
            id = db->GetAnyID("GEN_INSTELLINGID");
            db->ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')",
                                       {id, SQLQuote(name)});
        }
        db->ExecuteSQLStatementFmt("delete from gebiedinst where gebiednr = %d and instellingnr = %d", {cGebied, id});
        db->ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (%d, %d, '%s')",
                                   {cGebied, id, SQLQuote(value)});
        db->CommitRetaining();
    }

    // The sender and receiver of the fixture messages, known to the area.
    void SetZsDmsParties() {
        SetSetting("zsdms_ontvanger_organisatie", "0014");
        SetSetting("zsdms_ontvanger_applicatie", "KORM");
        SetSetting("zsdms_ontvanger_administratie", "VERGUNNINGEN");
        SetSetting("zsdms_zender_organisatie", "0014");
        SetSetting("zsdms_zender_applicatie", "ZSDMS");
        SetSetting("zsdms_zender_administratie", "ZAKEN");
    }

    // The files in the log folder whose names begin with prefix.
    std::vector<std::filesystem::path> Files(const std::string& prefix) const {
        std::vector<std::filesystem::path> r;
        for (const auto& e : std::filesystem::recursive_directory_iterator(FDir.Path() / "log"))
            if (e.path().filename().string().rfind(prefix, 0) == 0) r.push_back(e.path());
        return r;
    }

private:
    TBackend FBackend;
    testsupport::TempDir FDir;
    std::string FPgConnInfo;
    std::optional<std::string> FOldLogPath;
};

}  // namespace intaketest
