/*
 * Reads a schema written in a small neutral SQL notation and applies it to a PostgreSQL or SQLite
 * database. SplitSQLScript cuts the text into statements and Words splits each one;
 * ParseKormSchema then builds tables, indexes, sequences and required rows, checking each name
 * against what was declared before it. CreateKormSchema writes all of this into a database that
 * holds none of it. UpgradeKormDatabase instead compares the schema with the database catalogue,
 * refuses foreign or non-Korm databases, and fills the gap in one transaction that is checked
 * again before commit.
 */
#include "uKormSchema.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Words and single-character symbols of one statement of the neutral notation.
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        if (IsSpace(s[i])) {
            ++i;
        } else if (s[i] == '(' || s[i] == ')' || s[i] == ',') {
            // Brackets and commas become words of their own even without spaces around them, so
            // "VARCHAR(10)" gives VARCHAR, (, 10, ).
            out.emplace_back(1, s[i++]);
        } else {
            size_t j = i;
            while (j < s.size() && !IsSpace(s[j]) && s[j] != '(' && s[j] != ')' && s[j] != ',') ++j;
            // Upper-cased so that keywords and names compare regardless of case in the source;
            // quotes get no special treatment here.
            out.emplace_back(UpperCase(s.substr(i, j - i)));
            i = j;
        }
    }
    return out;
}

bool IsPlainName(const std::string& s) {
    // A name starts with a letter or an underscore and holds only letters, digits and underscores:
    // KORM_1 passes, 1KORM and A-B fail.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

[[noreturn]] void Bad(const std::string& statement, const std::string& why) {
    // Every parse error raises EConvertError and quotes the whole statement.
    throw EConvertError("Korm schema: " + why + " in: " + statement);
}

TSchemaTable ParseTable(const std::string& stmt, const std::vector<std::string>& w) {
    // CREATE TABLE name ( col type [(n)] [PRIMARY KEY] {, ...} )
    if (w.size() < 6 || !IsPlainName(w[2]) || w[3] != "(" || w.back() != ")")
        Bad(stmt, "expected CREATE TABLE <name> ( ... )");
    TSchemaTable table;
    table.Name = w[2];
    std::set<std::string> seen;
    // Columns run from word 4 up to the closing bracket at end; the size check rejects "CREATE
    // TABLE T ( )", which has only five words.
    size_t i = 4;
    const size_t end = w.size() - 1;
    while (i < end) {
        TSchemaColumn col;
        if (!IsPlainName(w[i])) Bad(stmt, "column name expected at '" + w[i] + "'");
        col.Name = w[i++];
        // Names were upper-cased by Words, so a and A count as the same column.
        if (!seen.insert(col.Name).second) Bad(stmt, "duplicate column " + col.Name);
        if (i >= end) Bad(stmt, "type expected for " + col.Name);
        const std::string type = w[i++];
        if (type == "INTEGER") col.Type = sctInteger;
        else if (type == "NUMERIC") col.Type = sctNumeric;
        else if (type == "TIMESTAMP") col.Type = sctTimestamp;
        else if (type == "CLOB") col.Type = sctClob;
        else if (type == "BLOB") col.Type = sctBlob;
        else if (type == "VARCHAR") {
            col.Type = sctVarchar;
            // Requires "(", a positive integer and ")" before the table's closing bracket, so
            // VARCHAR(0) and a missing width are both rejected; the width lands in col.Width.
            if (i + 2 >= end || w[i] != "(" || !TryStrToInt(w[i + 1], col.Width) || col.Width < 1 ||
                w[i + 2] != ")")
                Bad(stmt, "VARCHAR(n) expected for " + col.Name);
            i += 3;
        } else {
            Bad(stmt, "unknown type " + type + " of " + col.Name);
        }
        // PRIMARY KEY is optional and takes two words.
        if (i + 1 < end && w[i] == "PRIMARY" && w[i + 1] == "KEY") {
            col.PrimaryKey = true;
            i += 2;
        }
        table.Columns.push_back(col);
        if (i < end) {
            if (w[i] != ",") Bad(stmt, "',' expected after " + col.Name);
            ++i;
        }
    }
    if (table.Columns.empty()) Bad(stmt, "table without columns");
    int keys = 0;
    for (size_t c = 0; c < table.Columns.size(); ++c)
        if (table.Columns[c].PrimaryKey) {
            ++keys;
            // Statements read SELECT * by position: the key is the first column.
            if (c != 0) Bad(stmt, "the key must be the first column");
        }
    if (keys > 1) Bad(stmt, "more than one key column");
    return table;
}

// Maps the neutral types onto the backend's own: CLOB becomes TEXT on both backends, and BLOB
// becomes BYTEA on PostgreSQL and stays BLOB otherwise.
std::string ColumnType(const TSchemaColumn& c, TDbBackendType backend) {
    switch (c.Type) {
        case sctInteger: return "INTEGER";
        case sctNumeric: return "NUMERIC";
        case sctVarchar: return "VARCHAR(" + IntToStr(c.Width) + ")";
        case sctTimestamp: return "TIMESTAMP";
        case sctClob: return "TEXT";
        case sctBlob: return backend == dbtPostgreSQL ? "BYTEA" : "BLOB";
    }
    // Reached only for a value outside the enumeration.
    return "TEXT";
}

// Writes the columns in their declared order, which keeps the key first, as ParseTable requires.
std::string TableDDL(const TSchemaTable& t, TDbBackendType backend) {
    std::string sql = "CREATE TABLE " + t.Name + " (";
    for (size_t i = 0; i < t.Columns.size(); ++i) {
        const auto& c = t.Columns[i];
        if (i > 0) sql += ", ";
        sql += c.Name + " " + ColumnType(c, backend);
        if (c.PrimaryKey) sql += " PRIMARY KEY";
    }
    return sql + ")";
}

std::string IndexDDL(const TSchemaIndex& ix) {
    // The WHERE text was stored ready to use by ParseIndex, e.g. "STATUS = 0".
    return "CREATE INDEX " + ix.Name + " ON " + ix.Table + " (" + JoinStrings(ix.Columns, ", ") + ")" +
           (ix.Where.empty() ? "" : " WHERE " + ix.Where);
}

// A sequence whose first number is After + 1.
std::string SequenceDDL(const std::string& name, TDbBackendType backend, int64_t after) {
    // PostgreSQL gets a real sequence, and an after of 0 keeps its default start. Otherwise the
    // sequence is a KORM_SEQUENCE row with VAL set to after: after 41 stores 41, while PostgreSQL
    // would start at 42.
    if (backend == dbtPostgreSQL)
        return "CREATE SEQUENCE " + name + (after > 0 ? " START WITH " + IntToStr(after + 1) : "");
    return "INSERT INTO KORM_SEQUENCE (NAME, VAL) VALUES ('" + name + "', " + IntToStr(after) + ")";
}

std::vector<std::string> NameColumn(TOraBaseDatabase& db, const std::string& sql) {
    std::vector<std::string> out;
    auto q = db.OpenQuery(sql);
    while (!q->Eof()) {
        // Upper-cased so these names compare with the parsed ones.
        out.push_back(UpperCase(q->Fields(0).AsString()));
        q->Next();
    }
    return out;
}

}  // namespace

const TSchemaColumn* TSchemaTable::Key() const {
    // A key can only be the first column, as ParseTable enforces.
    return !Columns.empty() && Columns[0].PrimaryKey ? &Columns[0] : nullptr;
}

const TSchemaTable* TKormSchema::FindTable(std::string_view name) const {
    // The match ignores case, whereas the column comparisons rely on both sides already being
    // upper case.
    for (const auto& t : Tables)
        if (SameText(t.Name, name)) return &t;
    return nullptr;
}

std::vector<std::string> SplitSQLScript(std::string_view script) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        std::string s = Trim(cur);
        // Blank statements, such as those from ";;" or a trailing ";", are dropped after trimming.
        if (!s.empty()) out.push_back(std::move(s));
        cur.clear();
    };
    size_t i = 0;
    const size_t n = script.size();
    while (i < n) {
        const char c = script[i];
        if (c == '\'' || c == '"') {
            // A quoted literal or name; a doubled quote stays inside it.
            size_t j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote runs to the end of the script and is kept as it is.
            const size_t stop = std::min(j + 1, n);
            cur.append(script.substr(i, stop - i));
            i = stop;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            while (i < n && script[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            // A block comment becomes one space so the words on either side stay apart; an
            // unterminated one swallows the rest of the script.
            const size_t e = script.find("*/", i + 2);
            i = e == std::string_view::npos ? n : e + 2;
            cur.push_back(' ');
        } else if (c == ';') {
            // A semicolon ends a statement only outside quotes and comments, because those
            // branches consume their text first.
            flush();
            ++i;
        } else {
            cur.push_back(c);
            ++i;
        }
    }
    // The last statement needs no closing semicolon.
    flush();
    return out;
}

// CREATE INDEX name ON table ( col {, col} ) [WHERE col op integer], on a
// table declared before it. With the condition only the rows that meet it
// are indexed (a partial index, on both backends).
TSchemaIndex ParseIndex(const std::string& stmt, const std::vector<std::string>& w, const TKormSchema& schema) {
    // end is the index of the first ")" word, or w.size() when there is none. In "CREATE INDEX IX
    // ON T ( A )" the words are 0..7 and end is 7, so end < 7 would mean an empty column list.
    const size_t end = static_cast<size_t>(std::find(w.begin(), w.end(), ")") - w.begin());  // of the columns
    if (w.size() < 8 || !IsPlainName(w[2]) || w[3] != "ON" || w[5] != "(" || end < 7 || end == w.size())
        Bad(stmt, "expected CREATE INDEX <name> ON <table> ( <column>, ... )");
    // The table must be declared above the index, since the schema is built in file order.
    const TSchemaTable* table = schema.FindTable(w[4]);
    if (!table) Bad(stmt, "unknown table " + w[4]);
    const auto known = [&](const std::string& col) {
        if (std::none_of(table->Columns.begin(), table->Columns.end(),
                         [&](const TSchemaColumn& c) { return c.Name == col; }))
            Bad(stmt, "unknown column " + col + " of " + table->Name);
    };
    TSchemaIndex index{w[2], table->Name, {}, {}};
    // Columns sit at offsets 6, 8, ..., each followed by "," or, for the last one, by the ")".
    for (size_t i = 6; i < end; i += 2) {
        const std::string& col = w[i];
        known(col);
        index.Columns.push_back(col);
        if (w[i + 1] != (i + 1 == end ? ")" : ",")) Bad(stmt, "',' expected after " + col);
    }
    // Nothing after the ")" means an index over all rows.
    if (end + 1 == w.size()) return index;
    static const std::set<std::string> operators = {"=", "<>", "<", "<=", ">", ">="};
    int value = 0;
    // A condition is exactly four words: WHERE, a known column, one of the operators and an
    // integer, e.g. WHERE ACTIEF = 1.
    if (end + 5 != w.size() || w[end + 1] != "WHERE" || !operators.count(w[end + 3]) ||
        !TryStrToInt(w[end + 4], value))
        Bad(stmt, "expected WHERE <column> <operator> <integer> after the columns");
    known(w[end + 2]);
    // Rebuilt from the parsed parts, with the integer written back through IntToStr.
    index.Where = w[end + 2] + " " + w[end + 3] + " " + IntToStr(value);
    return index;
}

// INSERT INTO table ( col {, col} ) VALUES ( value {, value} ), values NULL
// or integers, on a table declared before it.
static std::string ParseRow(const std::string& stmt, const std::vector<std::string>& w, const TKormSchema& schema) {
    // Ten words is the smallest valid form: INSERT INTO T ( A ) VALUES ( 1 ).
    if (w.size() < 10 || w[1] != "INTO" || w[3] != "(" || w.back() != ")")
        Bad(stmt, "expected INSERT INTO <table> ( <column>, ... ) VALUES ( <value>, ... )");
    const TSchemaTable* table = schema.FindTable(w[2]);
    if (!table) Bad(stmt, "unknown table " + w[2]);
    // Both lists: items at every second word from the "(", up to the ")".
    auto list = [&](size_t open, std::vector<std::string>& items) {
        size_t i = open + 1;
        for (; i < w.size(); i += 2) {
            items.push_back(w[i]);
            if (i + 1 >= w.size()) Bad(stmt, "')' expected");
            // Returns the index just past the ")", where the next part has to start.
            if (w[i + 1] == ")") return i + 2;
            if (w[i + 1] != ",") Bad(stmt, "',' expected after " + w[i]);
        }
        // Reached when the words run out before a ")".
        Bad(stmt, "')' expected");
    };
    std::vector<std::string> columns, values;
    const size_t afterColumns = list(3, columns);
    if (afterColumns + 1 >= w.size() || w[afterColumns] != "VALUES" || w[afterColumns + 1] != "(")
        Bad(stmt, "VALUES ( ... ) expected");
    // The values list has to end the statement.
    if (list(afterColumns + 1, values) != w.size()) Bad(stmt, "text after VALUES ( ... )");
    if (columns.size() != values.size()) Bad(stmt, "as many values as columns expected");
    for (const auto& col : columns)
        if (std::none_of(table->Columns.begin(), table->Columns.end(),
                         [&](const TSchemaColumn& c) { return c.Name == col; }))
            Bad(stmt, "unknown column " + col + " of " + table->Name);
    int number = 0;
    for (const auto& value : values)
        if (value != "NULL" && !TryStrToInt(value, number)) Bad(stmt, "value NULL or an integer expected: " + value);
    // Rewritten with the declared table name after "INSERT INTO ", so RequiredRowTable can read
    // the table back from a fixed offset.
    return "INSERT INTO " + table->Name + " (" + JoinStrings(columns, ", ") + ") VALUES (" +
           JoinStrings(values, ", ") + ")";
}

TKormSchema ParseKormSchema(std::string_view text) {
    TKormSchema schema;
    // Tables, indexes and sequences share one set of names, so an index named like a table is
    // rejected.
    std::set<std::string> names;
    for (const auto& stmt : SplitSQLScript(text)) {
        const auto w = Words(stmt);
        if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "TABLE") {
            auto table = ParseTable(stmt, w);
            if (!names.insert(table.Name).second) Bad(stmt, "duplicate name " + table.Name);
            schema.Tables.push_back(std::move(table));
        } else if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "INDEX") {
            auto index = ParseIndex(stmt, w, schema);
            if (!names.insert(index.Name).second) Bad(stmt, "duplicate name " + index.Name);
            schema.Indexes.push_back(std::move(index));
        } else if (w.size() == 3 && w[0] == "CREATE" && w[1] == "SEQUENCE" && IsPlainName(w[2])) {
            if (!names.insert(w[2]).second) Bad(stmt, "duplicate name " + w[2]);
            schema.Sequences.push_back(w[2]);
            // A sequence is tied to the table declared just before it, and only when that table's
            // key is an INTEGER; HighestKey later uses this link to start the sequence past
            // existing keys.
            const TSchemaColumn* key = schema.Tables.empty() ? nullptr : schema.Tables.back().Key();
            if (key && key->Type == sctInteger) schema.SequenceTables[w[2]] = schema.Tables.back().Name;
        } else if (!w.empty() && w[0] == "INSERT") {
            // Rows are kept as SQL text and run after all the DDL.
            schema.Rows.push_back(ParseRow(stmt, w, schema));
        } else {
            Bad(stmt, "only CREATE TABLE, CREATE INDEX, CREATE SEQUENCE and INSERT INTO are known");
        }
    }
    return schema;
}

TKormSchema LoadKormSchemaFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError("Korm schema: cannot read " + fileName);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParseKormSchema(ss.str());
}

// The order matters: tables come first so the indexes find them, and sequences start from the
// beginning, because a new database holds no keys.
std::vector<std::string> KormSchemaDDL(const TKormSchema& schema, TDbBackendType backend) {
    std::vector<std::string> out;
    for (const auto& t : schema.Tables) out.push_back(TableDDL(t, backend));
    for (const auto& ix : schema.Indexes) out.push_back(IndexDDL(ix));
    for (const auto& s : schema.Sequences) out.push_back(SequenceDDL(s, backend, 0));
    return out;
}

// NameColumn upper-cases the names, which makes PostgreSQL's lower-case unquoted names comparable
// with the schema.
std::vector<std::string> ExistingTables(TOraBaseDatabase& db) {
    if (db.BackendType() == dbtPostgreSQL)
        return NameColumn(db, "SELECT table_name FROM information_schema.tables "
                              "WHERE table_schema = current_schema()");
    return NameColumn(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
}

std::vector<std::string> ExistingSequences(TOraBaseDatabase& db) {
    if (db.BackendType() == dbtPostgreSQL)
        return NameColumn(db, "SELECT sequence_name FROM information_schema.sequences "
                              "WHERE sequence_schema = current_schema()");
    // On SQLite the sequences are the names stored in KORM_SEQUENCE.
    return NameColumn(db, "SELECT NAME FROM KORM_SEQUENCE");
}

// Tables are checked before sequences; the first name found is returned, or an empty string when
// none exists.
std::string FirstExistingSchemaObject(TOraBaseDatabase& db, const TKormSchema& schema) {
    const auto tables = ExistingTables(db);
    const std::set<std::string> haveTables(tables.begin(), tables.end());
    for (const auto& t : schema.Tables)
        if (haveTables.count(t.Name)) return t.Name;
    const auto seqs = ExistingSequences(db);
    const std::set<std::string> haveSeqs(seqs.begin(), seqs.end());
    for (const auto& s : schema.Sequences)
        if (haveSeqs.count(s)) return s;
    return {};
}

void CreateKormSchema(TOraBaseDatabase& db, const TKormSchema& schema) {
    // Refuses before any statement runs when even one table or sequence of the schema is already
    // present.
    const std::string existing = FirstExistingSchemaObject(db, schema);
    if (!existing.empty())
        throw EKormSchemaExists("The database already holds (part of) a Korm schema: " + existing +
                                " exists. Nothing was changed.");
    for (const auto& sql : KormSchemaDDL(schema, db.BackendType())) db.ExecuteNativeSQL(sql);
    for (const auto& sql : schema.Rows) db.ExecuteSQLStatement(sql);
    // One CommitRetaining after all the DDL and rows.
    db.CommitRetaining();
}

namespace {

// What a database holds, from its catalogue, upper case: every object that
// shares the names of tables (PostgreSQL: types too), the columns of its
// tables and views, and the sequences. Every one, whoever may read it.
struct TCatalogue {
    struct TObject {
        std::string Kind;   // table, view, index, sequence, ...
        std::string Table;  // an index's
    };
    // Keyed by upper-case name; every column row of the same relation refers to the same entry.
    std::map<std::string, TObject> Objects;
    // Has an entry for every table and view, even one with no column rows.
    std::map<std::string, std::set<std::string>> Columns;
    std::set<std::string> Sequences;
    bool SequencesAreObjects = false;  // PostgreSQL's share the names of tables
};

std::string PgKind(const std::string& relkind) {
    static const std::map<std::string, std::string> kinds = {
        {"r", "table"}, {"p", "table"}, {"v", "view"}, {"m", "materialized view"}, {"f", "foreign table"},
        {"i", "index"}, {"I", "index"}, {"S", "sequence"}, {"c", "composite type"}, {"T", "type"}};
    const auto it = kinds.find(relkind);
    // Unknown relkind letters become "object", which no check treats as Korm's.
    return it == kinds.end() ? "object" : it->second;
}

TCatalogue ReadCatalogue(TOraBaseDatabase& db) {
    const bool pg = db.BackendType() == dbtPostgreSQL;
    // Only the current schema is read, so objects in other schemas do not collide with Korm names.
    const std::string schema = "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())";
    TCatalogue have;
    have.SequencesAreObjects = pg;
    // Name, kind, an index's table, a column (one row per column).
    auto q = db.OpenQuery(
        pg ? "SELECT c.relname, c.relkind, t.relname, a.attname FROM pg_class c "
             "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
             "AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
             "LEFT JOIN pg_index i ON i.indexrelid = c.oid LEFT JOIN pg_class t ON t.oid = i.indrelid "
             "WHERE c.relnamespace = " + schema +
             " UNION ALL SELECT typname, 'T', NULL, NULL FROM pg_type WHERE typrelid = 0 AND typnamespace = " + schema
           : "SELECT m.name, m.type, m.tbl_name, p.name FROM sqlite_master m "
             "LEFT JOIN pragma_table_info(m.name) p ON m.type IN ('table', 'view') "
             "WHERE m.type IN ('table', 'view', 'index')");
    for (; !q->Eof(); q->Next()) {
        const std::string name = UpperCase(q->Fields(0).AsString());
        auto& object = have.Objects[name];
        // SQLite's type column already reads table, view or index.
        object.Kind = pg ? PgKind(q->Fields(1).AsString()) : q->Fields(1).AsString();
        if (object.Kind == "index") object.Table = UpperCase(q->Fields(2).AsString());
        // Tables and views always get a Columns entry, which lets FindKormSchemaGap call
        // have.Columns.at on any table without a throw.
        if (object.Kind == "table" || object.Kind == "view" || !q->Fields(3).IsNull()) {
            auto& columns = have.Columns[name];
            if (!q->Fields(3).IsNull()) columns.insert(UpperCase(q->Fields(3).AsString()));
        }
    }
    q.Close();
    std::vector<std::string> sequences;
    // PostgreSQL sequences come from pg_class; on SQLite they are read only when KORM_SEQUENCE
    // exists, so a database without that table reports none.
    if (pg) {
        for (const auto& [name, object] : have.Objects)
            if (object.Kind == "sequence") sequences.push_back(name);
    } else if (have.Columns.count("KORM_SEQUENCE")) {
        sequences = ExistingSequences(db);
    }
    have.Sequences.insert(sequences.begin(), sequences.end());
    return have;
}

// The highest key that the table of a sequence holds; 0 when it holds none
// or the source does not tell the table.
int64_t HighestKey(TOraBaseDatabase& db, const TKormSchema& schema, const std::string& sequence) {
    const auto it = schema.SequenceTables.find(sequence);
    // A sequence with no INTEGER-keyed table declared before it starts at the beginning.
    if (it == schema.SequenceTables.end()) return 0;
    const TSchemaTable* t = schema.FindTable(it->second);
    return db.OpenQuery("SELECT MAX(" + t->Key()->Name + ") FROM " + t->Name)->Fields(0).AsLargeInt();
}

// The table of a required row (kept as INSERT INTO <table> (...)).
std::string RequiredRowTable(const std::string& row) {
    // ParseRow writes the table name right after "INSERT INTO " and follows it with a space, so
    // "INSERT INTO GEBIED (..." gives GEBIED.
    const size_t from = std::string_view("INSERT INTO ").size();
    return row.substr(from, row.find(' ', from) - from);
}

}  // namespace

bool TKormSchemaGap::Complete() const {
    return MissingCore.empty() && ForeignObjects.empty() && Tables.empty() && Columns.empty() &&
           Indexes.empty() && Sequences.empty() && Rows.empty();
}

TKormSchemaGap FindKormSchemaGap(TOraBaseDatabase& db, const TKormSchema& schema) {
    const TCatalogue have = ReadCatalogue(db);
    TKormSchemaGap gap;
    // Names that other applications use too: only the four together, each
    // with its key, make a Korm database.
    static const std::pair<const char*, const char*> core[] = {
        {"SUBJECT", "SUBJECTID"}, {"PROCES", "PROCESID"}, {"GEBIED", "GEBIEDID"}, {"INSTELLING", "INSTELLINGID"}};
    for (const auto& [table, key] : core) {
        const auto it = have.Columns.find(table);
        // A missing table is listed by name alone, and a table without its key as TABLE.KEY, e.g.
        // PROCES.PROCESID.
        if (it == have.Columns.end()) gap.MissingCore.push_back(table);
        else if (!it->second.count(key)) gap.MissingCore.push_back(std::string(table) + "." + key);
    }
    // Another's object under a name of the schema: "<kind> <name> is not Korm's: <why>".
    auto foreign = [&](const std::string& name, const std::string& why) {
        // at() finds the name, because foreign is called only for names present in Objects.
        gap.ForeignObjects.push_back(have.Objects.at(name).Kind + " " + name + " is not Korm's: " + why);
    };
    std::set<std::string> kormTables;  // of the schema's names, those that are Korm's tables
    for (const auto& t : schema.Tables) {
        const auto it = have.Objects.find(t.Name);
        if (it == have.Objects.end()) {
            gap.Tables.push_back(t.Name);
            continue;
        }
        // A view, index or other object holding a schema table's name belongs to another
        // application.
        if (it->second.Kind != "table") {
            foreign(t.Name, "Korm's " + t.Name + " is a table");
            continue;
        }
        const auto& columns = have.Columns.at(t.Name);
        // Without a key column, only the columns tell Korm's table from another's.
        if (t.Key() && !columns.count(t.Key()->Name)) {
            foreign(t.Name, "it lacks its key column " + t.Key()->Name);
        } else if (std::none_of(t.Columns.begin(), t.Columns.end(),
                                [&](const TSchemaColumn& c) { return columns.count(c.Name) > 0; })) {
            foreign(t.Name, "it holds none of the columns of Korm's " + t.Name);
        } else {
            kormTables.insert(t.Name);
            for (const auto& c : t.Columns)
                if (!columns.count(c.Name)) gap.Columns.push_back(t.Name + "." + c.Name);
        }
    }
    for (const auto& ix : schema.Indexes) {
        const auto it = have.Objects.find(ix.Name);
        // A type outside pg_class (an enum, a domain) leaves an index its name.
        if (it == have.Objects.end() || it->second.Kind == "type") gap.Indexes.push_back(ix.Name);
        else if (it->second.Kind != "index") foreign(ix.Name, "Korm's " + ix.Name + " is an index");
        else if (it->second.Table != ix.Table) foreign(ix.Name, "Korm's " + ix.Name + " is an index on " + ix.Table);
    }
    for (const auto& s : schema.Sequences) {
        // An existing sequence is accepted without any further comparison.
        if (have.Sequences.count(s)) continue;
        // On SQLite sequences are rows, so a table with the same name does not block one.
        if (have.SequencesAreObjects && have.Objects.count(s)) foreign(s, "Korm's " + s + " is a sequence");
        else gap.Sequences.push_back(s);
    }
    // Required rows go into their table when it holds none (a new one too).
    const std::set<std::string> newTables(gap.Tables.begin(), gap.Tables.end());
    // The emptiness check runs once per table, however many required rows that table has.
    std::map<std::string, bool> empty;
    for (const auto& row : schema.Rows) {
        const std::string table = RequiredRowTable(row);
        if (!empty.count(table))
            empty[table] = newTables.count(table) ||
                           (kormTables.count(table) && db.CountRecord("SELECT COUNT(*) FROM " + table) == 0);
        if (empty[table]) gap.Rows.push_back(row);
    }
    return gap;
}

void FillKormSchemaGap(TOraBaseDatabase& db, const TKormSchema& schema, const TKormSchemaGap& gap,
                       std::ostream* progress) {
    const TDbBackendType backend = db.BackendType();
    // A failure names the statement: the error alone may not tell which.
    auto run = [&](const std::string& sql) {
        try {
            db.ExecuteNativeSQLInTransaction(sql);
        } catch (const std::exception& e) {
            throw Exception(sql + ": " + ExceptionMessage(e));
        }
    };
    const std::set<std::string> columns(gap.Columns.begin(), gap.Columns.end());
    const std::set<std::string> tables(gap.Tables.begin(), gap.Tables.end());
    const std::set<std::string> indexes(gap.Indexes.begin(), gap.Indexes.end());
    // Columns come first, then tables, indexes, sequences and rows, so an index can rely on an
    // added column and each row finds its table.
    for (const auto& t : schema.Tables)
        for (const auto& c : t.Columns)
            if (columns.count(t.Name + "." + c.Name))
                run("ALTER TABLE " + t.Name + " ADD " + c.Name + " " + ColumnType(c, backend));
    for (const auto& t : schema.Tables)
        if (tables.count(t.Name)) run(TableDDL(t, backend));
    for (const auto& ix : schema.Indexes) {
        if (!indexes.count(ix.Name)) continue;
        // On a large table this takes a while.
        if (progress) *progress << "kormdb: creating index " << ix.Name << " on " << ix.Table << std::endl;
        run(IndexDDL(ix));
    }
    // Rows already there took their keys without the sequence.
    for (const auto& s : gap.Sequences) {
        int64_t after = 0;
        try {
            // A table keyed up to 41 gives after = 41, so its new sequence starts at 42.
            after = HighestKey(db, schema, s);
        } catch (const std::exception& e) {
            throw Exception("the highest key for " + s + ": " + ExceptionMessage(e));
        }
        run(SequenceDDL(s, backend, after));
    }
    for (const auto& row : gap.Rows) run(row);
}

// Runs each statement through ExecuteSQLStatement and commits them together at the end.
void RunSQLScript(TOraBaseDatabase& db, std::string_view script) {
    for (const auto& sql : SplitSQLScript(script)) db.ExecuteSQLStatement(sql);
    db.CommitRetaining();
}

std::string DescribeDatabase(const TOraBaseDatabase& db) {
    if (db.BackendType() == dbtSqlite) return "SQLite file " + db.Backend.FileName;
    return "PostgreSQL database " + db.Backend.Database + " on " + db.Backend.Host +
           (db.Backend.Port ? ":" + IntToStr(db.Backend.Port) : std::string());
}

namespace {

// The first bytes of a file ('' when it is empty or cannot be read).
std::string FileHead(const std::string& fileName, size_t size) {
    // A file that cannot be opened reads nothing, which leaves head empty.
    std::ifstream in(fileName, std::ios::binary);
    std::string head(size, '\0');
    in.read(head.data(), static_cast<std::streamsize>(size));
    // Shrinks to what was actually read, e.g. 5 bytes for a 5-byte file.
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}

}  // namespace

int UpgradeKormDatabase(TOraBaseDatabase& db, const TKormSchema& schema, std::ostream& Out, std::ostream& Err) {
    const std::string where = DescribeDatabase(db);
    auto refuse = [&](TKormUpgradeExit code, const std::string& why) {
        Err << "kormdb: refused: " << where << " " << why << "; nothing was changed\n";
        return code;
    };
    if (db.BackendType() == dbtSqlite) {
        // Not a database, so not Korm's (SQLite would take an empty file for a new one).
        const std::string head = FileHead(db.Backend.FileName, 16);
        if (head.empty()) return refuse(kueNotKorm, "is empty");
        // All 16 header bytes are compared, the trailing NUL included, hence the explicit length.
        if (head != std::string("SQLite format 3\0", 16)) return refuse(kueNotKorm, "is not a SQLite database");
    }
    auto fail = [&](const std::exception& e, const std::string& what) {
        Err << "kormdb: failed: " << ExceptionMessage(e) << "\n"
            << "kormdb: nothing was changed on " << where << what << "\n";
        return kueFailed;
    };
    TKormSchemaGap gap;
    try {
        // The gap is read over a separate connection with ReadOnly set, and db itself is not
        // connected yet.
        TOraBaseDatabase reader;
        reader.Backend = db.Backend;
        reader.Backend.ReadOnly = true;
        reader.UserName = db.UserName;
        reader.Password = db.Password;
        reader.LogTo = db.LogTo;
        reader.Connect();
        gap = FindKormSchemaGap(reader, schema);
    } catch (const std::exception& e) {
        return fail(e, "");
    }
    // None of the schema's tables at all: a new database.
    if (gap.Tables.size() == schema.Tables.size()) {
        Err << "kormdb: " << where << " holds no Korm schema; use create (nothing was changed)\n";
        return kueNotKorm;
    }
    // This is checked before foreign objects, so a database lacking the core is reported as not
    // Korm's even when names also collide.
    if (!gap.MissingCore.empty())
        return refuse(kueNotKorm, "is not a Korm database: it lacks " + JoinStrings(gap.MissingCore, ", "));
    if (!gap.ForeignObjects.empty()) {
        for (const auto& line : gap.ForeignObjects) Err << "kormdb: " << line << "\n";
        return refuse(kueForeignTable, "holds another application's tables under Korm names");
    }

    // One transaction: every change lands together, or none does.
    try {
        // db is connected only here, after every refusal has had its chance.
        db.Connect();
        FillKormSchemaGap(db, schema, gap, &Out);
        // Read again on the same connection before commit, so a statement that ran without the
        // intended effect still leads to a full rollback.
        const TKormSchemaGap after = FindKormSchemaGap(db, schema);
        if (!after.Complete()) {
            std::vector<std::string> lacking;
            for (const auto* names : {&after.MissingCore, &after.ForeignObjects, &after.Tables, &after.Columns,
                                      &after.Indexes, &after.Sequences})
                lacking.insert(lacking.end(), names->begin(), names->end());
            // Rows are named by their table only.
            for (const auto& row : after.Rows) lacking.push_back("the required row of " + RequiredRowTable(row));
            throw Exception(where + " would still lack " + JoinStrings(lacking, ", "));
        }
        db.CommitRetaining();
    } catch (const std::exception& e) {
        try {
            // Rolls back, then disconnects; a failure in either is swallowed so that the first
            // error is the one reported.
            db.Rollback();
            db.DisConnect();
        } catch (const std::exception&) {
            // Disconnecting rolls back what is open too.
        }
        return fail(e, ": the upgrade was rolled back whole");
    }
    db.DisConnect();
    // This is reported only after the commit, so a rolled-back run claims nothing; indexes are
    // counted in the summary but not listed.
    for (const auto& column : gap.Columns) Out << "kormdb: added column " << column << "\n";
    for (const auto& table : gap.Tables) Out << "kormdb: created table " << table << "\n";
    for (const auto& sequence : gap.Sequences) Out << "kormdb: created sequence " << sequence << "\n";
    for (const auto& row : gap.Rows) Out << "kormdb: inserted the required row of " << RequiredRowTable(row) << "\n";
    Out << "kormdb: " << gap.Columns.size() << " columns added, " << gap.Tables.size() << " tables and "
        << gap.Sequences.size() << " sequences created, " << gap.Indexes.size() << " indexes created and "
        << gap.Rows.size() << " required rows inserted on " << where << "\n";
    return kueUpgraded;
}
