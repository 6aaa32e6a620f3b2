// kormdb: creates the Korm schema on the database that a configuration file
// names, and optionally loads the demo seed. It never creates over a
// database that already holds (part of) the schema; upgrade brings a Korm
// database made by an older build up to this schema, and changes nothing of
// any other database; it changes all it must or nothing.
//
//   kormdb --config FILE create [--demo]
//   kormdb --config FILE upgrade

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "uKormSchema.h"

extern const char* const KormDbSchemaSQL;
extern const char* const KormDbDemoSeedSQL;

namespace {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 64;
constexpr int ExitFailed = 1;
constexpr int ExitSchemaExists = 3;

int Usage(const std::string& why) {
    if (!why.empty()) std::cerr << "kormdb: " << why << "\n";
    std::cerr << "usage: kormdb --config FILE create [--demo]\n"
                 "       kormdb --config FILE upgrade\n"
                 "  create   creates the Korm tables and sequences on the database that FILE\n"
                 "           names (databasetype sqlite with filename, or postgresql with\n"
                 "           ipadres, ippoort, SID, username, password); refuses a database\n"
                 "           that already holds any of them\n"
                 "  --demo   also loads the demo data\n"
                 "  upgrade  adds to a Korm database the tables, columns, indexes, sequences\n"
                 "           and required rows of this schema that it lacks (columns empty for\n"
                 "           the rows already there), all in one transaction: all or nothing\n"
                 "exit codes:\n"
                 "  0   done (upgrade: the database now holds the whole schema)\n"
                 "  1   failed (upgrade: nothing was changed)\n"
                 "  3   create refused: the database already holds part of the schema\n"
                 "  4   upgrade refused, nothing changed: not a Korm database (SUBJECT, PROCES,\n"
                 "      GEBIED or INSTELLING, or its key column, is missing)\n"
                 "  5   upgrade refused, nothing changed: another application's table, view\n"
                 "      or other object stands under a Korm name (a table without its key\n"
                 "      column, or without any of its columns)\n"
                 "  64  wrong use\n";
    return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    // A command-line tool: errors go to stderr, no log file beside the program.
    GlobalLog->SetLogToFile(false);

    std::string config, command;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--config") {
            if (i + 1 >= argc) return Usage("--config needs a file name");
            config = argv[++i];
        } else if (a.rfind("--config=", 0) == 0) {
            config = a.substr(9);
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--help" || a == "-h") {
            return Usage("");
        } else if (command.empty() && a.rfind("-", 0) != 0) {
            command = a;
        } else {
            return Usage("unknown argument " + a);
        }
    }
    if (config.empty()) return Usage("no configuration file given");
    if (command != "create" && command != "upgrade")
        return Usage(command.empty() ? "no command given" : "unknown command " + command);
    if (demo && command != "create") return Usage("--demo belongs to create");

    try {
        if (!std::filesystem::is_regular_file(config)) {
            std::cerr << "kormdb: configuration file " << config << " not found\n";
            return ExitFailed;
        }
        const std::string seed = KormDbDemoSeedSQL;
        if (demo && Trim(seed).empty()) {
            std::cerr << "kormdb: this build has no demo seed (Schema/demo_seed.sql)\n";
            return ExitFailed;
        }
        const TKormSchema schema = ParseKormSchema(KormDbSchemaSQL);

        TmodKormIniFile settings;
        settings.LoadIni(config);
        TKormDatabase db;
        settings.SetDatabaseProperties(&db, nullptr);
        if (db.BackendType() == dbtSqlite && db.Backend.FileName.empty()) {
            std::cerr << "kormdb: " << config << " names no database file (key filename)\n";
            return ExitFailed;
        }
        // Opening a file that is not there would make an empty one.
        if (command == "upgrade" && db.BackendType() == dbtSqlite &&
            !std::filesystem::is_regular_file(db.Backend.FileName)) {
            std::cerr << "kormdb: " << DescribeDatabase(db) << " not found\n";
            return ExitFailed;
        }
        if (command == "upgrade") return UpgradeKormDatabase(db, schema, std::cout, std::cerr);
        // The one opening that makes the file.
        db.Backend.Create = true;
        db.Connect();
        try {
            CreateKormSchema(db, schema);
        } catch (const EKormSchemaExists& e) {
            std::cerr << "kormdb: refused: " << DescribeDatabase(db) << ": " << e.Message() << "\n";
            return ExitSchemaExists;
        }
        std::cout << "kormdb: created " << schema.Tables.size() << " tables and "
                  << schema.Sequences.size() << " sequences on " << DescribeDatabase(db) << "\n";
        if (demo) {
            RunSQLScript(db, seed);
            std::cout << "kormdb: demo data loaded\n";
        }
        // PostgreSQL: planner statistics from the start. The small settings
        // tables stay below autovacuum's threshold, and without statistics
        // every setting is read with a nested loop over them. (SQLite keeps
        // no fresh statistics by itself: stale ones would mislead it later.)
        if (db.BackendType() == dbtPostgreSQL) db.ExecuteNativeSQL("ANALYZE");
        db.DisConnect();
        return ExitOk;
    } catch (const std::exception& e) {
        std::cerr << "kormdb: " << ExceptionMessage(e) << "\n";
        return ExitFailed;
    }
}
