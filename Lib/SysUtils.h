// The small run-time layer the system's units rely on: the exception base,
// date-times as day numbers, the process-wide format settings, Delphi-style
// Format/FormatDateTime and a few plain text routines.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// ---------------------------------------------------------------- exceptions

// Base of every failure the system raises: a message and, optionally, the
// exception that caused it.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, std::exception_ptr inner = nullptr)
        : FMessage(std::move(message)), FInner(std::move(inner)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    std::exception_ptr InnerException() const noexcept { return FInner; }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    // No stack traces are kept here; the text stays empty.
    virtual std::string StackTrace() const { return {}; }

private:
    std::string FMessage;
    std::exception_ptr FInner;
};

#define KORM_DECLARE_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        const char* ClassName() const noexcept override { return #Name; }   \
    };

KORM_DECLARE_EXCEPTION(EConvertError, Exception)
KORM_DECLARE_EXCEPTION(EAssertionFailed, Exception)
KORM_DECLARE_EXCEPTION(EInOutError, Exception)
KORM_DECLARE_EXCEPTION(EOSError, Exception)
KORM_DECLARE_EXCEPTION(EArgumentException, Exception)
KORM_DECLARE_EXCEPTION(EListError, Exception)

// The message of any exception: Exception's message, what() of others.
std::string ExceptionMessage(const std::exception& e);
std::string ExceptionMessage(std::exception_ptr e);

// Raises EAssertionFailed with "<message> (<unit>, line <n>)", naming the
// source unit and line as the system's assertions do.
[[noreturn]] void AssertFailed(std::string_view message, const char* file, int line);
#define KormAssert(cond, message)                                            \
    do {                                                                     \
        if (!(cond)) ::AssertFailed((message), __FILE__, __LINE__);          \
    } while (0)
// The same naming a fixed unit and line: texts that the system has always
// reported so (and that monitoring may match on) keep them.
#define KormAssertAt(cond, message, unit, line)                              \
    do {                                                                     \
        if (!(cond)) ::AssertFailed((message), (unit), (line));              \
    } while (0)

// ---------------------------------------------------------------- format settings

struct TFormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '-';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "d-m-yyyy";
    std::string LongDateFormat = "dddd d mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::vector<std::string> ShortMonthNames{"jan", "feb", "mrt", "apr", "mei", "jun",
                                             "jul", "aug", "sep", "okt", "nov", "dec"};
    std::vector<std::string> LongMonthNames{"januari", "februari", "maart",     "april",
                                            "mei",     "juni",     "juli",      "augustus",
                                            "september", "oktober", "november", "december"};
    std::vector<std::string> ShortDayNames{"zo", "ma", "di", "wo", "do", "vr", "za"};
    std::vector<std::string> LongDayNames{"zondag",    "maandag", "dinsdag", "woensdag",
                                          "donderdag", "vrijdag", "zaterdag"};
};

// The process-wide settings (Dutch conventions by default). Reading returns a
// snapshot, so any thread may read while another changes them.
std::shared_ptr<const TFormatSettings> FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
// Back to the Dutch defaults (tests).
void ResetFormatSettings();
// Puts the C library's number formatting back to "C". QtCore's application
// object switches the process to the system locale, and under a Dutch one
// printf and strtod would write and read "2,5": call this right after the
// application object is made. Our own texts use the settings above.
void KeepCNumericLocale();

// ---------------------------------------------------------------- date-time

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using TDateTime = double;
constexpr double MSecsPerDay = 86400000.0;

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);              // EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec);      // EConvertError when invalid
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime Now();
TDateTime Date();
// Seconds since the Unix epoch (UTC) to local date-time and back.
TDateTime UnixToDateTime(double unixSeconds);
double DateTimeToUnix(TDateTime dt);
// The same without conversion to local time.
TDateTime UnixToDateTimeUTC(double unixSeconds);

// Delphi patterns: yyyy yy mmmm mmm mm m dddd ddd dd d hh h nn n ss s zzz z,
// "/" date separator, ":" time separator, c (short date + long time),
// ddddd (short date), literals in '...' or "...". An m right after an h
// pattern means minutes.
std::string FormatDateTime(std::string_view format, TDateTime dt);
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs);
std::string DateToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt);
// Reads a date (and optional time) in the process's short date format order.
bool TryStrToDate(std::string_view s, TDateTime& result);
bool TryStrToDate(std::string_view s, TDateTime& result, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view s, TDateTime& result);
bool TryStrToDateTime(std::string_view s, TDateTime& result, const TFormatSettings& fs);
// A time of day: hours, then optionally minutes, seconds and milliseconds,
// separated by the settings' time separator ("." or "," before the
// milliseconds).
bool TryStrToTime(std::string_view s, TDateTime& result, const TFormatSettings& fs);
TDateTime StrToDate(std::string_view s);

// ---------------------------------------------------------------- Format

// One argument of Format.
class TVarRec {
public:
    TVarRec(int v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(long v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(long long v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(unsigned v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(unsigned long long v) : FValue(static_cast<int64_t>(v)) {}
    TVarRec(double v) : FValue(v) {}
    TVarRec(const char* v) : FValue(std::string(v ? v : "")) {}
    TVarRec(std::string v) : FValue(std::move(v)) {}
    TVarRec(std::string_view v) : FValue(std::string(v)) {}
    TVarRec(char v) : FValue(std::string(1, v)) {}
    TVarRec(bool v) = delete;  // no silent bool-to-number

    bool IsInteger() const { return std::holds_alternative<int64_t>(FValue); }
    bool IsFloat() const { return std::holds_alternative<double>(FValue); }
    bool IsString() const { return std::holds_alternative<std::string>(FValue); }
    int64_t AsInteger() const { return std::get<int64_t>(FValue); }
    double AsFloat() const { return std::get<double>(FValue); }
    const std::string& AsString() const { return std::get<std::string>(FValue); }

private:
    std::variant<int64_t, double, std::string> FValue;
};

// Delphi's Format: %s %d %u %x %X %f %e %g %n %%, with [index:][-][width][.prec].
// A placeholder without an argument of its kind raises EConvertError.
std::string FormatV(std::string_view format, const std::vector<TVarRec>& args);
std::string FormatV(std::string_view format, const std::vector<TVarRec>& args,
                    const TFormatSettings& fs);
template <typename... Args>
std::string Format(std::string_view format, Args&&... args) {
    return FormatV(format, std::vector<TVarRec>{TVarRec(std::forward<Args>(args))...});
}

// ---------------------------------------------------------------- text

std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
int StrToInt(std::string_view s);  // EConvertError when not an integer
bool TryStrToInt(std::string_view s, int& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
// Reads a float with the given decimal separator (no thousands separators).
bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator);
bool TryStrToFloat(std::string_view s, double& value);  // process separator
double StrToFloat(std::string_view s);                  // EConvertError on failure
// %.<decimals>f with the process decimal separator.
std::string FloatToStrF(double v, int decimals);
// Shortest text that reads back as the value, with the given separator.
std::string FloatToStr(double v);
std::string FloatToStr(double v, char decimalSeparator);

// Trim removes leading and trailing characters up to and including blank
// (control characters too), as the platform's Trim does.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII-only case folding, as the original's UpperCase/LowerCase/SameText.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);
// Unicode case folding (AnsiUpperCase/AnsiLowerCase of the original).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
bool AnsiSameText(std::string_view a, std::string_view b);
// 1-based position of sub in s, 0 when absent (byte positions).
size_t Pos(std::string_view sub, std::string_view s);
// Replace all occurrences, optionally ignoring ASCII case.
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          bool ignoreCase = false);
std::vector<std::string> SplitString(std::string_view s, char delimiter);
std::string JoinStrings(const std::vector<std::string>& items, std::string_view separator);
// The text between single quotes, inner quotes doubled.
std::string QuotedStr(std::string_view s);
