// The Korm schema as data: read from its one neutral source
// (Schema/korm_schema.sql), turned into the DDL of each backend, and created
// on an empty database. The programs never call this; kormdb and the tests do.
#pragma once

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
};

// Lookups by a column other than the key (a subject's processes, a case by
// its number) would scan the whole table without one.
struct TSchemaIndex {
    std::string Name;   // upper case
    std::string Table;  // upper case
    std::vector<std::string> Columns;
};

struct TKormSchema {
    std::vector<TSchemaTable> Tables;
    std::vector<TSchemaIndex> Indexes;
    std::vector<std::string> Sequences;  // upper case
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

// Brings a database made by an older schema up to this one: adds every
// column of the schema that an existing table lacks, nullable and of the
// type create gives it, through the database class (VoegVeldAanTabelToe),
// so rows already there get NULL.
// Answers the added columns as TABLE.COLUMN in source order; tables the
// database lacks are answered in MissingTables and not created.
std::vector<std::string> AddMissingKormColumns(TOraBaseDatabase& db, const TKormSchema& schema,
                                               std::vector<std::string>& MissingTables);

// Runs a script of Oracle-dialect statements (seed data) and commits.
void RunSQLScript(TOraBaseDatabase& db, std::string_view script);

// "SQLite file <name>" or "PostgreSQL database <name> on <host>[:<port>]".
std::string DescribeDatabase(const TOraBaseDatabase& db);

// kormdb upgrade on the database that db names (not yet connected): brings
// it up to the schema. Reports go to Out and Err; answers the exit code.
int UpgradeKormDatabase(TOraBaseDatabase& db, const TKormSchema& schema, std::ostream& Out, std::ostream& Err);
