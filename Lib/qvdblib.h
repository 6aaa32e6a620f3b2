// Plain routines with which every statement is written as text: quoting,
// date/time literals, sequence expressions, date aggregates and null-safe
// readers of query fields.
#pragma once

#include <string>
#include <string_view>

#include "SysUtils.h"
#include "uDbDataSet.h"

enum TDatabaseType { dtInterbase = 0, dtOracle = 1, dtMySql = 2 };

// Quotes doubled; with MaxLength > 0 the raw value is cut to MaxLength code
// points first, so a cut never leaves a lone quote. The caller adds the
// surrounding quotes.
std::string SQLQuote(std::string_view Value, int MaxLength = 0);
// Each pair of consecutive single quotes becomes one.
std::string UndoubleQuotes(std::string_view Value);
// Five decimals at most, trailing zeros dropped, always "." as separator.
std::string FloatToSQL(double Value);

std::string FormatDateTimeEnglish(std::string_view Format, TDateTime Value);

std::string TimestampToSQL(TDatabaseType DatabaseType, TDateTime Value);
std::string DateTimeToSQL(TDatabaseType DatabaseType, TDateTime Value);
std::string DateToSQL(TDatabaseType DatabaseType, TDateTime Value);
std::string TimeToSQL(TDatabaseType DatabaseType, TDateTime Value);
// "NULL" when Value <= 0.
std::string TimestampToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value);
std::string DateTimeToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value);
std::string TimeToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value);
// "NULL" for every value before 1905-01-01 00:00.
std::string DateTimeToSQLOrNullBefore1905(TDatabaseType DatabaseType, TDateTime Value);

std::string GeneratorSQL(std::string_view GeneratorName, int Increment,
                         TDatabaseType DatabaseType);
std::string MaxDateColumnSQL(std::string_view Column, TDatabaseType DatabaseType);
std::string MinDateColumnSQL(std::string_view Column, TDatabaseType DatabaseType);

// Plain readers raise when the field is missing; Find readers treat a
// missing field (or an empty dataset) as NULL.
std::string FieldAsString(TDataSet& Dataset, std::string_view FieldName);
std::string FieldAsText(TDataSet& Dataset, std::string_view FieldName);
std::string FindFieldAsString(TDataSet& Dataset, std::string_view FieldName);
int FieldAsInteger(TDataSet& Dataset, std::string_view FieldName, int Default);
int FindFieldAsInteger(TDataSet& Dataset, std::string_view FieldName);
double FieldAsFloat(TDataSet& Dataset, std::string_view FieldName);
bool FieldAsBoolean(TDataSet& Dataset, std::string_view FieldName);
TDateTime FieldAsDateTime(TDataSet& Dataset, std::string_view FieldName);

// Raises EArgumentException unless Name is [A-Za-z_][A-Za-z0-9_]*: for
// table and column names that reach SQL through a placeholder.
const std::string& CheckSQLIdentifier(const std::string& Name);
