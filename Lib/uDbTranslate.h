// One tokenizer for the Oracle-dialect statements of the system, and the
// translation of the Oracle forms they use into SQLite or PostgreSQL.
// Every translation rule lives in Translate() (uDbTranslate.cpp), one block
// per Oracle form; extend it there when new statements bring new forms.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

enum TDbDialect { ddSqlite, ddPostgreSQL };

namespace dbtranslate {

struct TToken {
    enum TKind { tkSpace, tkComment, tkWord, tkQuotedName, tkString, tkNumber, tkParam, tkSymbol };
    TKind Kind;
    std::string Text;  // as written (a string keeps its quotes, a param its colon)
};

// Knows '...' literals with doubled quotes, "..." names, -- and /* */
// comments, :name parameters (not ::), numbers, words and symbols. The
// tokens, concatenated, give the text back unchanged.
std::vector<TToken> Tokenize(std::string_view sql);
// The same tokens handed to Token one by one as parts of Sql, uncopied.
void ScanTokens(std::string_view sql, const std::function<void(TToken::TKind, std::string_view)>& Token);

// The content of a '...' token with the doubled quotes undone.
std::string StringTokenValue(std::string_view token);

struct TTranslateOptions {
    // PostgreSQL: a collation whose lower()/upper() fold all of Unicode
    // (empty: leave lower/upper alone).
    std::string PgUnicodeCollation;
};

struct TTranslated {
    std::string SQL;
    // PostgreSQL: the parameter names (upper case, without colon) for $1..$n.
    // SQLite: the names as they stand in the text (bound by name).
    std::vector<std::string> ParamNames;
    bool UsesSequence = false;  // holds <seq>.NEXTVAL
    bool IsDDL = false;         // Oracle commits around it
    std::string RestartedSequence;  // ALTER SEQUENCE <name> RESTART: the name, upper case
};

// EConvertError when a date literal does not match its mask.
TTranslated Translate(std::string_view oracleSql, TDbDialect dialect,
                      const TTranslateOptions& options = {});

// Canonical date-time text of the layer: "yyyy-mm-dd hh:nn:ss.zzz".
std::string IsoDateTime(TDateTime dt);
// Reads "yyyy-mm-dd[( |T)hh:nn[:ss[.f...]]][zone]".
bool TryParseIsoDateTime(std::string_view s, TDateTime& dt);
// Reads a literal by an Oracle mask (yyyy mm dd hh24 hh mi ss ff ff3,
// any punctuation matching any punctuation). A mask without a date part
// gives the first day of the current month, as Oracle does.
bool TryParseOracleDate(std::string_view text, std::string_view mask, TDateTime& dt);

}  // namespace dbtranslate
