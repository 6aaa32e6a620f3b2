/*
 * Builds the text pieces of SQL statements for three database types and reads query fields with
 * defaults for NULL. Each literal builder switches on TDatabaseType and returns an empty string
 * for a value outside the enum. Interbase date forms go through FormatDateTimeEnglish so that
 * month abbreviations come out in the fixed English set. The OrNull variants and the date
 * aggregates are built on these literals, and the Find readers share FindIn for their lenient
 * lookup.
 */
#include "qvdblib.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "Utf8.h"

std::string SQLQuote(std::string_view Value, int MaxLength) {
    // Cut the raw value first: a cut after doubling could leave a lone quote.
    std::string raw = MaxLength > 0 ? utf8::Truncate(Value, static_cast<size_t>(MaxLength))
                                    : std::string(Value);
    std::string r;
    r.reserve(raw.size() + 4);
    // Walks bytes, not code points: a quote byte never occurs inside a multi-byte UTF-8 sequence,
    // so doubling stays correct. For example, O'Brien becomes O''Brien.
    for (char c : raw) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r;
}

std::string UndoubleQuotes(std::string_view Value) {
    std::string r;
    r.reserve(Value.size());
    for (size_t i = 0; i < Value.size(); ++i) {
        r += Value[i];
        // A pair is emitted as one quote and its second byte skipped, so a''''b becomes a''b; a
        // lone quote is kept as it is.
        if (Value[i] == '\'' && i + 1 < Value.size() && Value[i + 1] == '\'') ++i;
    }
    return r;
}

std::string FloatToSQL(double Value) {
    // Always ".": SQL texts never take the separator from the locale.
    std::string r = fmt::format("{:.5f}", Value);
    if (r.find('.') != std::string::npos) {
        while (!r.empty() && r.back() == '0') r.pop_back();
    }
    if (r.empty()) r = "0";
    if (r.back() == '.') r.pop_back();
    if (r.empty() || r == "-") r = "0";
    return r;
}

std::string FormatDateTimeEnglish(std::string_view Format, TDateTime Value) {
    static const char* const pairs[12][2] = {{"jan", "Jan"}, {"feb", "Feb"}, {"mrt", "Mar"},
                                             {"apr", "Apr"}, {"mei", "May"}, {"jun", "Jun"},
                                             {"jul", "Jul"}, {"aug", "Aug"}, {"sep", "Sep"},
                                             {"okt", "Oct"}, {"nov", "Nov"}, {"dec", "Dec"}};
    std::string r = FormatDateTime(Format, Value);
    // Only the first occurrence of each lower-case abbreviation is replaced, and always with
    // exactly three bytes, so "mei" becomes "May" while the text keeps its length.
    for (auto& p : pairs) {
        size_t at = r.find(p[0]);
        if (at != std::string::npos) r.replace(at, 3, p[1]);
    }
    return r;
}

std::string TimestampToSQL(TDatabaseType DatabaseType, TDateTime Value) {
    switch (DatabaseType) {
        case dtInterbase:
            // Interbase gets a day-month-year text with an English month name, cast to a
            // timestamp.
            return "cast('" + FormatDateTimeEnglish("dd-mmm-yyyy hh:nn:ss.zzz", Value) + "' as timestamp)";
        case dtOracle:
            return "to_timestamp('" + FormatDateTime("yyyy-mm-dd:hh:nn:ss:zzz", Value) +
                   "', 'yyyy-mm-dd:hh24:mi:SS:FF3')";
        case dtMySql:
            return "str_to_date('" + FormatDateTime("yyyy-m-d:h:n:s", Value) + "', '%Y-%m-%d:%H:%i:%s')";
    }
    return {};
}

std::string DateTimeToSQL(TDatabaseType DatabaseType, TDateTime Value) {
    switch (DatabaseType) {
        case dtInterbase:
            return "cast('" + FormatDateTimeEnglish("dd-mmm-yyyy hh:nn", Value) + "' as timestamp)";
        case dtOracle:
            return "to_date('" + FormatDateTime("yyyy/mm/dd:hh:nn", Value) + "', 'yyyy/mm/dd:hh24:mi')";
        case dtMySql:
            return "str_to_date('" + FormatDateTime("yyyy-m-d:h:n", Value) + "', '%Y-%m-%d:%H:%i:%s')";
    }
    return {};
}

std::string DateToSQL(TDatabaseType DatabaseType, TDateTime Value) {
    if (DatabaseType == dtInterbase)
        return "cast('" + FormatDateTimeEnglish("dd-mmm-yyyy", Value) + "' as date)";
    // For other database types the time of day in Value also ends up in the literal, because
    // DateTimeToSQL keeps hours and minutes.
    return DateTimeToSQL(DatabaseType, Value);
}

std::string TimeToSQL(TDatabaseType DatabaseType, TDateTime Value) {
    switch (DatabaseType) {
        case dtInterbase: return "'" + FormatDateTime("hh:nn", Value) + "'";
        case dtOracle: return "to_date('" + FormatDateTime("hh:nn", Value) + "', 'hh24:mi')";
        case dtMySql: return "str_to_date('" + FormatDateTime("h:n", Value) + "', '%H:%i')";
    }
    return {};
}

std::string TimestampToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value) {
    // A TDateTime at or below 0 stands for "no value" here, so day zero itself becomes NULL too.
    return Value <= 0 ? "NULL" : TimestampToSQL(DatabaseType, Value);
}
std::string DateTimeToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value) {
    return Value <= 0 ? "NULL" : DateTimeToSQL(DatabaseType, Value);
}
std::string TimeToSQLOrNull(TDatabaseType DatabaseType, TDateTime Value) {
    return Value <= 0 ? "NULL" : TimeToSQL(DatabaseType, Value);
}
std::string DateTimeToSQLOrNullBefore1905(TDatabaseType DatabaseType, TDateTime Value) {
    // The limit is an encoded date at midnight, so any value on an earlier day becomes NULL.
    return Value >= EncodeDate(1905, 1, 1) ? DateTimeToSQL(DatabaseType, Value) : "NULL";
}

std::string GeneratorSQL(std::string_view GeneratorName, int Increment, TDatabaseType DatabaseType) {
    switch (DatabaseType) {
        case dtInterbase: return Format("GEN_ID(%s,%d)", GeneratorName, Increment);
        case dtOracle: return Format("%s.NEXTVAL", GeneratorName);
        case dtMySql:
            return Format("SELECT auto_increment FROM information_schema.tables WHERE table_name='%s')",
                          GeneratorName);
    }
    return {};
}

std::string MaxDateColumnSQL(std::string_view Column, TDatabaseType DatabaseType) {
    std::string lit = DateToSQL(DatabaseType, EncodeDate(9999, 12, 31));
    // NULLs are replaced by the latest literal, so a single NULL row makes that literal the
    // maximum, and NULLIF then turns it back into NULL. The result is NULL whenever any row is
    // NULL.
    return Format("NULLIF(MAX(COALESCE(%s,%s)),%s) as max%s", Column, lit, lit, Column);
}

std::string MinDateColumnSQL(std::string_view Column, TDatabaseType DatabaseType) {
    std::string lit = DateToSQL(DatabaseType, 0);
    return Format("NULLIF(MIN(COALESCE(%s,%s)),%s) as min%s", Column, lit, lit, Column);
}

// ---------------------------------------------------------------- field readers

namespace {
TField* FindIn(TDataSet& ds, std::string_view name) {
    // An inactive or empty dataset counts as a missing field, so the Find readers return their
    // defaults instead of reading a row that is not there.
    if (!ds.Active() || ds.IsEmpty()) return nullptr;
    return ds.FindField(name);
}
}  // namespace

std::string FieldAsString(TDataSet& Dataset, std::string_view FieldName) {
    return Dataset.FieldByName(FieldName).AsString();
}
std::string FieldAsText(TDataSet& Dataset, std::string_view FieldName) {
    return FieldAsString(Dataset, FieldName);
}
std::string FindFieldAsString(TDataSet& Dataset, std::string_view FieldName) {
    TField* f = FindIn(Dataset, FieldName);
    return f ? f->AsString() : std::string();
}
int FieldAsInteger(TDataSet& Dataset, std::string_view FieldName, int Default) {
    TField& f = Dataset.FieldByName(FieldName);
    return f.IsNull() ? Default : f.AsInteger();
}
int FindFieldAsInteger(TDataSet& Dataset, std::string_view FieldName) {
    TField* f = FindIn(Dataset, FieldName);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}
double FieldAsFloat(TDataSet& Dataset, std::string_view FieldName) {
    TField& f = Dataset.FieldByName(FieldName);
    return f.IsNull() ? 0 : f.AsFloat();
}
bool FieldAsBoolean(TDataSet& Dataset, std::string_view FieldName) {
    TField& f = Dataset.FieldByName(FieldName);
    // Only an integer value of 1 is true; NULL, 0, 2 or -1 all give false.
    return !f.IsNull() && f.AsInteger() == 1;
}
TDateTime FieldAsDateTime(TDataSet& Dataset, std::string_view FieldName) {
    TField& f = Dataset.FieldByName(FieldName);
    return f.IsNull() ? 0 : f.AsDateTime();
}

const std::string& CheckSQLIdentifier(const std::string& Name) {
    // Starts false for an empty name or a leading digit and stays false once any byte is outside
    // ASCII letters, digits and underscore, so non-ASCII letters are rejected.
    bool ok = !Name.empty() && !(Name[0] >= '0' && Name[0] <= '9');
    for (char c : Name)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) throw EArgumentException(Format("Invalid SQL name: '%s'", Name));
    // Returns the same reference, so a call can wrap the name inside an expression.
    return Name;
}
