// The Korm schema as data: read from its one neutral source
// (Schema/korm_schema.sql), turned into the DDL of each backend, and created
// on an empty database, or brought up to date on an older one. The programs
// never call this; kormdb and the tests do.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "uOraBaseDatabase.h"

enum TSchemaColumnType { sctInteger, sctNumeric, sctVarchar, sctTimestamp, sctClob, sctBlob };

struct TSchemaColumn {
    std::string Name;  // upper case
    TSchemaColumnType Type = sctInteger;
    int Width = 0;     // VARCHAR only
    bool PrimaryKey = false;
};

struct TSchemaTable {
    std::string Name;  // upper case
    std::vector<TSchemaColumn> Columns;
    const TSchemaColumn* Key() const;  // nullptr for a table without one
};

// Lookups by a column other than the key (a subject's processes, a case by
// its number) would scan the whole table without one.
struct TSchemaIndex {
    std::string Name;   // upper case
    std::string Table;  // upper case
    std::vector<std::string> Columns;
    // "COLUMN <op> <integer>": only the rows that meet it are indexed; empty: all.
    std::string Where;
};

struct TKormSchema {
    std::vector<TSchemaTable> Tables;
    std::vector<TSchemaIndex> Indexes;
    std::vector<std::string> Sequences;  // upper case
    // The table whose keys a sequence hands out, where the source tells: the
    // table declared last before it, when that has an integer key.
    std::map<std::string, std::string> SequenceTables;
    // Rows the system needs from the start (the one StUFbgUpdate row), as
    // INSERT statements of the Oracle dialect with NULL and integer values.
    std::vector<std::string> Rows;
    const TSchemaTable* FindTable(std::string_view name) const;  // any case
};

// Splits a script into statements at ";" outside quoted literals and names;
// "--" and "/* */" comments are dropped, blank statements skipped.
std::vector<std::string> SplitSQLScript(std::string_view script);

// Reads the neutral notation; EConvertError naming the statement on anything
// outside it (unknown type, duplicate table or column, ...).
TKormSchema ParseKormSchema(std::string_view text);
TKormSchema LoadKormSchemaFile(const std::string& fileName);

// The statements that create the schema on the backend, in source order.
// SQLite sequences are rows of the layer's sequence table.
std::vector<std::string> KormSchemaDDL(const TKormSchema& schema, TDbBackendType backend);

// Upper-case names of the tables and sequences that the connected database
// already holds.
std::vector<std::string> ExistingTables(TOraBaseDatabase& db);
std::vector<std::string> ExistingSequences(TOraBaseDatabase& db);

// The first table or sequence of the schema that already exists ('' when none).
std::string FirstExistingSchemaObject(TOraBaseDatabase& db, const TKormSchema& schema);

// Creates every table and sequence, then puts in the required rows;
// EKormSchemaExists (nothing touched) when any of them is there already.
// Each statement commits, as DDL does.
KORM_DECLARE_EXCEPTION(EKormSchemaExists, Exception)
void CreateKormSchema(TOraBaseDatabase& db, const TKormSchema& schema);

// What a database lacks of the schema, read from its catalogue and, for
// the required rows, whether their tables hold any (a read-only session
// will do). Names upper case, in source order.
struct TKormSchemaGap {
    // The tables that every Korm database has, or their keys (as
    // TABLE.COLUMN), that are not there: then it is not a Korm database.
    std::vector<std::string> MissingCore;
    // Another application's objects under a schema name, each as a line
    // that says why: a table without its own key column, or without any of
    // its columns where it has no key; a view or other object where the
    // schema has a table, index or sequence; an index on another table.
    std::vector<std::string> ForeignObjects;
    std::vector<std::string> Tables;     // not there
    std::vector<std::string> Columns;    // TABLE.COLUMN, of the Korm tables that are there
    std::vector<std::string> Indexes;    // not there
    std::vector<std::string> Sequences;  // not there
    std::vector<std::string> Rows;       // required rows (INSERT statements) whose table holds none
    bool Complete() const;
};
TKormSchemaGap FindKormSchemaGap(TOraBaseDatabase& db, const TKormSchema& schema);

// Adds what the gap lists as create makes it, in the open transaction (the
// caller commits or rolls back): columns nullable and of create's type
// (rows already there get NULL); tables; indexes, each announced on
// Progress as it starts; sequences that start past the highest key their
// table already holds; required rows. Leaves the core and foreign objects
// alone. A failure raises naming the statement.
void FillKormSchemaGap(TOraBaseDatabase& db, const TKormSchema& schema, const TKormSchemaGap& gap,
                       std::ostream* Progress = nullptr);

// Runs a script of Oracle-dialect statements (seed data) and commits.
void RunSQLScript(TOraBaseDatabase& db, std::string_view script);

// "SQLite file <name>" or "PostgreSQL database <name> on <host>[:<port>]".
std::string DescribeDatabase(const TOraBaseDatabase& db);

// kormdb upgrade's exit codes.
enum TKormUpgradeExit { kueUpgraded = 0, kueFailed = 1, kueNotKorm = 4, kueForeignTable = 5 };

// kormdb upgrade on the database that db names (not yet connected): decides
// on a read-only session and writes only to a Korm database without foreign
// objects, which it then brings up to the schema in one transaction.
// kueUpgraded only when the database then holds every table, column, index
// and sequence of the schema and its required rows; otherwise nothing is
// changed. Reports go to Out and Err.
int UpgradeKormDatabase(TOraBaseDatabase& db, const TKormSchema& schema, std::ostream& Out, std::ostream& Err);
