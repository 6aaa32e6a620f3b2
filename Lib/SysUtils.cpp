/*
 * Supplies runtime helpers: exception messages, date-time values held as a day count with the time
 * of day as a fraction, pattern-driven date formatting and parsing, a printf-like Format over
 * TVarRec arguments, and ASCII and UTF-8 text routines. Formatting and parsing read one shared
 * TFormatSettings snapshot, kept behind a mutex and replaced whole by SetFormatSettings, so a
 * caller keeps a consistent copy while another thread swaps it. Calendar dates pass through a
 * civil day count shifted by kUnixDateDelta. Numbers are rendered with '.' and then given the
 * configured separators.
 */
#include "SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <clocale>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "Utf8.h"
#include "uHeapGuard.h"

// ---------------------------------------------------------------- exceptions

std::string ExceptionMessage(const std::exception& e) {
    // An Exception supplies its own Message(), which is used in preference to what(); any other
    // std::exception falls back to what().
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
    return e.what();
}

std::string ExceptionMessage(std::exception_ptr e) {
    // A null pointer yields an empty string. Rethrowing is the only way to inspect the stored
    // object, and a non-std exception becomes the text "Unknown exception".
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ExceptionMessage(ex);
    } catch (...) {
        return "Unknown exception";
    }
}

void AssertFailed(std::string_view message, const char* file, int line) {
    std::string_view unit(file);
    if (auto p = unit.find_last_of('/'); p != std::string_view::npos) unit.remove_prefix(p + 1);
    if (auto p = unit.find_last_of('.'); p != std::string_view::npos) unit = unit.substr(0, p);
    throw EAssertionFailed(fmt::format("{} ({}, line {})", message, unit, line));
}

// ---------------------------------------------------------------- format settings

namespace {
// Never destroyed: the global log formats its last lines while the
// program's statics are being destroyed.
struct TSettingsHolder {
    // Guards replacement of Settings; readers copy the shared_ptr while holding it.
    std::mutex Lock;
    // Immutable once published; a default-constructed TFormatSettings until the first
    // SetFormatSettings.
    std::shared_ptr<const TFormatSettings> Settings = std::make_shared<const TFormatSettings>();
};
TSettingsHolder& Holder() {
    // Function-local static initialisation runs only once, even under concurrent first calls.
    static TSettingsHolder* holder = new TSettingsHolder;
    return *holder;
}
}  // namespace

// Returns a reference-counted snapshot, so a caller keeps using the settings it got even if
// another thread installs new ones meanwhile.
std::shared_ptr<const TFormatSettings> FormatSettings() {
    TSettingsHolder& h = Holder();
    std::lock_guard lock(h.Lock);
    return h.Settings;
}

void SetFormatSettings(const TFormatSettings& settings) {
    // The copy is built before the lock is taken, so the critical section is only a pointer swap;
    // the old settings stay alive until their last reader drops them.
    auto copy = std::make_shared<const TFormatSettings>(settings);
    TSettingsHolder& h = Holder();
    std::lock_guard lock(h.Lock);
    h.Settings = std::move(copy);
}

void ResetFormatSettings() { SetFormatSettings(TFormatSettings{}); }

// Resets only LC_NUMERIC to the "C" locale and leaves the other categories as set, so
// locale-dependent C number conversions use '.'.
void KeepCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

// ---------------------------------------------------------------- date-time

namespace {
constexpr int64_t kUnixDateDelta = 25569;  // days from 1899-12-30 to 1970-01-01

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so February and its leap day end the year. Eras are 400-year
    // cycles of 146097 days, and the floor division keeps negative years in the right era. Traced
    // for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468
    // gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // Inverse of DaysFromCivil with the same March-based year. Month index mp 0..11 maps back to
    // March..February, and the year is bumped for January and February. Day 0 gives doe=135080,
    // yoe=369, doy=306 and mp=10, so m=1, d=1 and y=1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Milliseconds of the day, rounded as the platform does.
int64_t TimeMSecs(TDateTime dt) {
    // fabs makes a negative value's fraction count forward from midnight, as a positive one does.
    // The clamp keeps a value that rounds to a full day, such as 0.9999999999, at 23:59:59.999
    // rather than 24:00.
    double frac = std::fabs(dt - std::trunc(dt));
    int64_t ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
    return std::min<int64_t>(ms, 86399999);
}
}  // namespace

// Gregorian rule: a century year is leap only when divisible by 400.
bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An out-of-range month reports 0 days, so every day fails IsValidDate.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    // Years are limited to 1..9999, so year 0 and negative years are rejected.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (!IsValidDate(year, month, day)) return false;
    // The day number is the days since the Unix epoch plus kUnixDateDelta, so the epoch day itself
    // encodes as 25569.0.
    result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                               static_cast<unsigned>(day)) +
                                 kUnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999)
        return false;
    // The time is a fraction of a day: 12:00:00.000 becomes 43200000 ms divided by MSecsPerDay.
    result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw EConvertError("Invalid argument to time encode");
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, min, sec, msec);
    // Before day zero the whole-day part is negative and the time is stored as an absolute
    // fraction, so it is subtracted. Day -1 at 06:00 becomes -1.25, which DateOf truncates back to
    // -1 and TimeOf reads as 0.25.
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    // A time that rounds up to the next day stays on its own day: the date
    // part is the whole-day part.
    CivilFromDays(static_cast<int64_t>(std::trunc(dt)) - kUnixDateDelta, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    // Splits the rounded millisecond count: 45296789 ms gives 12:34:56.789.
    int64_t ms = TimeMSecs(dt);
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    sec = static_cast<int>(ms % 60);
    ms /= 60;
    min = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
    // 1899-12-30 was a Saturday.
    int64_t d = static_cast<int64_t>(std::trunc(dt));
    // Adding 6 puts day 0 at index 6. The outer modulo keeps negative day numbers in 0..6, so the
    // result runs from 1 = Sunday to 7 = Saturday.
    int64_t r = ((d + 6) % 7 + 7) % 7;  // 0 = Sunday
    return static_cast<int>(r) + 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
// The fraction is taken as absolute for negative values, matching how EncodeDateTime stores times
// before day zero.
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

namespace {
TDateTime FromTm(const std::tm& tm, int msec) {
    // tm_sec can reach 60 on a leap second, which EncodeTime would reject, so it is held at 59.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          std::min(tm.tm_sec, 59), msec);
}
}  // namespace

TDateTime Now() {
    timespec ts{};
    // Local wall-clock time, with the milliseconds taken from the nanosecond part.
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return FromTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return DateOf(Now()); }

TDateTime UnixToDateTime(double unixSeconds) {
    // floor rather than trunc keeps the fraction non-negative for times before 1970. The modulo
    // turns a fraction that rounds to 1000 ms into 0, so the millisecond field stays valid and the
    // second is not carried.
    const double whole = std::floor(unixSeconds);
    const time_t t = static_cast<time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromTm(tm, static_cast<int>(std::llround((unixSeconds - whole) * 1000.0)) % 1000);
}

TDateTime UnixToDateTimeUTC(double unixSeconds) {
    // Plain arithmetic with no time-zone step: 86400 seconds is one day, so 0 maps to 25569.0.
    return unixSeconds / 86400.0 + static_cast<double>(kUnixDateDelta);
}

double DateTimeToUnix(TDateTime dt) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(dt, y, m, d, h, n, s, ms);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = n;
    tm.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies to this local time; the milliseconds
    // are added back as a fraction of a second.
    tm.tm_isdst = -1;
    return static_cast<double>(mktime(&tm)) + ms / 1000.0;
}

// ---------------------------------------------------------------- FormatDateTime

namespace {
// Uses fmt's nested width: Pad(out, 7, 2) appends "07", and a value wider than width is kept
// whole.
void Pad(std::string& out, int value, int width) { out += fmt::format("{:0{}d}", value, width); }

// Walks the pattern once and appends to out. Letters match case-insensitively by OR-ing 0x20, and
// count measures each run of one letter to pick the field's form. depth stops recursion through
// the settings' own formats at two levels, so a format that names itself cannot loop forever.
void FormatDateTimeInto(std::string& out, std::string_view f, TDateTime dt,
                        const TFormatSettings& fs, int depth) {
    int y, mo, d, h, n, s, ms;
    DecodeDateTime(dt, y, mo, d, h, n, s, ms);
    // Set after an 'h' run so that a following 'm' run prints minutes, as in "hh:mm", rather than
    // the month.
    bool lastWasHour = false;
    size_t i = 0;
    // Length of the run of the given letter starting at i, in either case: "ddd" at i gives 3.
    auto count = [&](char lower) {
        size_t k = i;
        while (k < f.size() && (f[k] | 0x20) == lower) ++k;
        return static_cast<int>(k - i);
    };
    while (i < f.size()) {
        const char c = f[i];
        const char lc = static_cast<char>(c | 0x20);
        // Text inside single or double quotes is copied literally without the quotes; an unclosed
        // quote takes the rest of the pattern.
        if (c == '\'' || c == '"') {
            const size_t end = f.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? f.size() : end;
            out.append(f.substr(i + 1, stop - i - 1));
            i = end == std::string_view::npos ? f.size() : end + 1;
            continue;
        }
        if (c == '/') {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == ':') {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        // Digits, spaces and other non-letters pass through unchanged.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            out += c;
            ++i;
            continue;
        }
        int k;
        switch (lc) {
            case 'y':
                k = count('y');
                // One or two y's give the last two digits of the year; three or more give the full
                // year padded to four.
                if (k <= 2)
                    Pad(out, y % 100, 2);
                else
                    Pad(out, y, 4);
                i += k;
                lastWasHour = false;
                break;
            case 'm':
                k = count('m');
                // Right after an hour run this prints minutes. Otherwise m, mm, mmm and mmmm give
                // the month number, the padded month, the short month name and the long month
                // name.
                if (lastWasHour) {
                    Pad(out, n, k == 1 ? 1 : 2);
                } else if (k == 1) {
                    Pad(out, mo, 1);
                } else if (k == 2) {
                    Pad(out, mo, 2);
                } else if (k == 3) {
                    out += fs.ShortMonthNames[mo - 1];
                } else {
                    out += fs.LongMonthNames[mo - 1];
                }
                i += k;
                lastWasHour = false;
                break;
            case 'd':
                k = count('d');
                // d and dd give the day of the month, ddd and dddd the weekday name, ddddd the
                // short date format and dddddd the long one. A longer run consumes six letters,
                // and the rest is read again as a new run.
                if (k <= 2)
                    Pad(out, d, k);
                else if (k == 3)
                    out += fs.ShortDayNames[DayOfWeek(dt) - 1];
                else if (k == 4)
                    out += fs.LongDayNames[DayOfWeek(dt) - 1];
                else if (depth < 2)
                    FormatDateTimeInto(out, k == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, fs,
                                       depth + 1);
                i += std::min(k, 6);
                lastWasHour = false;
                break;
            case 'h':
                k = count('h');
                Pad(out, h, k == 1 ? 1 : 2);
                i += k;
                lastWasHour = true;
                break;
            case 'n':
                k = count('n');
                Pad(out, n, k == 1 ? 1 : 2);
                i += k;
                lastWasHour = false;
                break;
            case 's':
                k = count('s');
                Pad(out, s, k == 1 ? 1 : 2);
                i += k;
                lastWasHour = false;
                break;
            case 'z':
                k = count('z');
                Pad(out, ms, k == 1 ? 1 : 3);
                i += k;
                lastWasHour = false;
                break;
            case 'c':
                // c is the short date, followed by the long time only when the time of day,
                // rounded to milliseconds, is not exactly midnight.
                if (depth < 2) {
                    FormatDateTimeInto(out, fs.ShortDateFormat, dt, fs, depth + 1);
                    if (TimeMSecs(dt) != 0) {
                        out += ' ';
                        FormatDateTimeInto(out, fs.LongTimeFormat, dt, fs, depth + 1);
                    }
                }
                ++i;
                lastWasHour = false;
                break;
            case 't':
                k = count('t');
                // t is the short time format. tt, and the first two letters of a longer run, give
                // the long one.
                if (depth < 2)
                    FormatDateTimeInto(out, k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs,
                                       depth + 1);
                i += std::min(k, 2);
                lastWasHour = false;
                break;
            // Other letters are copied unchanged, one at a time.
            default:
                out += c;
                ++i;
                break;
        }
    }
}
}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
    std::string out;
    out.reserve(format.size() + 8);
    // An empty pattern means "c": the short date plus any time.
    FormatDateTimeInto(out, format.empty() ? std::string_view("c") : format, dt, fs, 0);
    return out;
}

std::string FormatDateTime(std::string_view format, TDateTime dt) {
    // The shared_ptr returned by FormatSettings lives until the end of the full expression, so the
    // dereferenced settings stay valid for the whole call.
    return FormatDateTime(format, dt, *FormatSettings());
}

std::string DateToStr(TDateTime dt) {
    // The snapshot is held in a local, so one settings object supplies both the pattern and the
    // names it uses.
    auto fs = FormatSettings();
    return FormatDateTime(fs->ShortDateFormat, dt, *fs);
}

std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

namespace {
bool ReadNumber(std::string_view s, size_t& i, int& value, int& digits) {
    value = 0;
    digits = 0;
    // At most nine digits are taken, which keeps value below INT_MAX. A tenth digit is left
    // unread, and the caller's end-of-text check then rejects the input.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 9) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0;
}
}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& fs) {
    const std::string t = Trim(text);
    std::string_view s(t);
    // The order of day, month and year follows the short date format.
    std::string order;
    // Collects the first d, m and y of the short date format, case-insensitively: "yyyy-mm-dd"
    // gives "ymd". If any of the three is missing, the order falls back to "dmy".
    for (char c : fs.ShortDateFormat) {
        const char lc = static_cast<char>(c | 0x20);
        if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
            order += lc;
    }
    if (order.size() != 3) order = "dmy";
    int parts[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    // Reads up to three numbers separated by DateSeparator. A missing number after a separator
    // fails, so "1/2/" is rejected.
    while (count < 3) {
        if (!ReadNumber(s, i, parts[count], digits[count])) return false;
        ++count;
        if (i < s.size() && s[i] == fs.DateSeparator)
            ++i;
        else
            break;
    }
    // Trailing text or a lone number fails the parse.
    if (i != s.size() || count < 2) return false;
    int y = 0, m = 0, d = 0;
    int yDigits = 4;
    if (count == 2) {
        // Day and month only: the current year.
        int cy, cm, cd;
        DecodeDate(Now(), cy, cm, cd);
        y = cy;
        std::string dm;
        // Day and month keep their relative order from the pattern: with "mdy", "3/4" is month 3,
        // day 4.
        for (char c : order)
            if (c != 'y') dm += c;
        (dm[0] == 'd' ? d : m) = parts[0];
        (dm[1] == 'd' ? d : m) = parts[1];
    } else {
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'y') {
                y = parts[k];
                yDigits = digits[k];
            } else if (order[k] == 'm') {
                m = parts[k];
            } else {
                d = parts[k];
            }
        }
        // A one- or two-digit year is placed in the current century and then shifted to lie within
        // 50 years of now. If the current year ends in 30, "85" first lands 55 years ahead and
        // drops a century, while "75" stays 45 years ahead. Three or more digits are taken as
        // typed, so "0099" is year 99.
        if (yDigits <= 2) {
            // Two-digit years fall in the window of 50 years around now.
            int cy, cm, cd;
            DecodeDate(Now(), cy, cm, cd);
            int century = cy - cy % 100;
            y += century;
            if (y > cy + 50) y -= 100;
            if (y <= cy - 50) y += 100;
        }
    }
    // Range checks happen only here, so day 31 of month 2 parses but then fails to encode.
    return TryEncodeDate(y, m, d, result);
}

bool TryStrToDate(std::string_view s, TDateTime& result) {
    return TryStrToDate(s, result, *FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& result) {
    return TryStrToDateTime(text, result, *FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& result, const TFormatSettings& fs) {
    const std::string t = Trim(text);
    // Splits at the first space: the part before it must be a date and the part after it a time.
    // Without a space the result is the date at midnight.
    const size_t sp = t.find(' ');
    TDateTime d;
    if (!TryStrToDate(std::string_view(t).substr(0, sp), d, fs)) return false;
    if (sp == std::string::npos) {
        result = d;
        return true;
    }
    TDateTime tm;
    if (!TryStrToTime(std::string_view(t).substr(sp + 1), tm, fs)) return false;
    result = d + tm;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& result, const TFormatSettings& fs) {
    const std::string t = Trim(text);
    const std::string_view rest(t);
    size_t i = 0;
    int h = 0, n = 0, s = 0, ms = 0, dg;
    if (!ReadNumber(rest, i, h, dg)) return false;
    // Accepts h, h:n, h:n:s, and h:n:s followed by '.' or ',' and a millisecond count. The digits
    // after the point are a whole number of milliseconds, so ":05.250" gives 250.
    if (i < rest.size() && rest[i] == fs.TimeSeparator) {
        ++i;
        if (!ReadNumber(rest, i, n, dg)) return false;
        if (i < rest.size() && rest[i] == fs.TimeSeparator) {
            ++i;
            if (!ReadNumber(rest, i, s, dg)) return false;
            if (i < rest.size() && (rest[i] == '.' || rest[i] == ',')) {
                ++i;
                if (!ReadNumber(rest, i, ms, dg)) return false;
            }
        }
    }
    if (i != rest.size()) return false;
    // Range checks are left to TryEncodeTime, so "24:00" fails.
    return TryEncodeTime(h, n, s, ms, result);
}

TDateTime StrToDate(std::string_view s) {
    TDateTime r;
    if (!TryStrToDate(s, r)) throw EConvertError(fmt::format("'{}' is not a valid date", s));
    return r;
}

// ---------------------------------------------------------------- Format

namespace {
[[noreturn]] void FormatError(std::string_view format) {
    throw EConvertError(fmt::format("Format '{}' invalid or incompatible with argument", format));
}

// fmt always writes '.' as the decimal point; this swaps it for the configured separator.
std::string WithSeparator(std::string text, char sep) {
    if (sep != '.')
        for (char& c : text)
            if (c == '.') c = sep;
    return text;
}

std::string Thousands(const std::string& fixed, char decSep, char thouSep) {
    // fixed is "-1234.56" with a point.
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t dot = fixed.find('.');
    std::string intPart = fixed.substr(start, (dot == std::string::npos ? fixed.size() : dot) - start);
    std::string grouped;
    for (size_t k = 0; k < intPart.size(); ++k) {
        if (k > 0 && (intPart.size() - k) % 3 == 0) grouped += thouSep;
        grouped += intPart[k];
    }
    std::string r = fixed.substr(0, start) + grouped;
    if (dot != std::string::npos) r += decSep + fixed.substr(dot + 1);
    return r;
}
}  // namespace

// Copies literal text in runs up to each '%', then parses one specifier and consumes the next
// argument; "%%" yields a single percent sign. A malformed specifier, an argument of the wrong
// kind or a missing argument raises EConvertError.
std::string FormatV(std::string_view format, const std::vector<TVarRec>& args,
                    const TFormatSettings& fs) {
    // Room for the texts as they are: a long one is copied once, not grown
    // into twice its size, and only where the heap may take it.
    size_t texts = 0;
    for (const TVarRec& a : args)
        if (a.IsString()) texts += a.AsString().size();
    // THeapGuard::Check receives the combined size of all string arguments before room is reserved
    // for them.
    THeapGuard::Check(texts);
    std::string out;
    out.reserve(format.size() + texts + 16 * args.size());
    size_t argIndex = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            const size_t next = format.find('%', i);
            const size_t stop = next == std::string_view::npos ? format.size() : next;
            out.append(format.substr(i, stop - i));
            i = stop;
            continue;
        }
        ++i;
        if (i >= format.size()) FormatError(format);
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index:][-][width][.prec]type
        auto readInt = [&](int& v) -> bool {
            if (i < format.size() && format[i] == '*') {
                ++i;
                if (argIndex >= args.size() || !args[argIndex].IsInteger()) FormatError(format);
                v = static_cast<int>(args[argIndex++].AsInteger());
                return true;
            }
            bool any = false;
            v = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                v = v * 10 + (format[i] - '0');
                if (v > 100000) FormatError(format);
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        const size_t save = i;
        // A number followed by ':' sets the argument index, and later specifiers continue from
        // there: "%1:s %s" prints arguments 1 and 2. Without the colon the position is restored,
        // so the digits are read again as the width.
        if (readInt(number) && i < format.size() && format[i] == ':') {
            argIndex = static_cast<size_t>(number);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1, prec = -1;
        int v;
        if (readInt(v)) width = v;
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A '.' with no digits after it means precision 0.
            prec = readInt(v) ? v : 0;
        }
        if (i >= format.size()) FormatError(format);
        // The type letter is case-insensitive.
        const char type = static_cast<char>(format[i] | 0x20);
        ++i;
        if (argIndex >= args.size())
            throw EConvertError(fmt::format("No argument for format '{}'", format));
        const TVarRec& a = args[argIndex++];
        std::string piece;
        switch (type) {
            case 'd':
            case 'u': {
                if (!a.IsInteger()) FormatError(format);
                int64_t n = a.AsInteger();
                // For u, a negative value is shown as its 32-bit unsigned pattern: -1 prints
                // 4294967295.
                if (type == 'u' && n < 0) n = static_cast<int64_t>(static_cast<uint32_t>(n));
                // Digits come from the magnitude in unsigned arithmetic, so INT64_MIN does not
                // overflow. The precision zero-pads only the digits, so "%.5d" of -42 gives
                // "-00042".
                std::string digits = std::to_string(n < 0 ? -static_cast<uint64_t>(n)
                                                          : static_cast<uint64_t>(n));
                if (prec > 0 && static_cast<int>(digits.size()) < prec)
                    digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
                piece = (n < 0 ? "-" : "") + digits;
                break;
            }
            case 'x': {
                if (!a.IsInteger()) FormatError(format);
                // A negative 32-bit value shows its 32 bits, as an Integer does.
                const int64_t v = a.AsInteger();
                // -1 prints FFFFFFFF; values below the 32-bit range print all 64 bits.
                piece = v < 0 && v >= INT32_MIN ? fmt::format("{:X}", static_cast<uint32_t>(v))
                                                : fmt::format("{:X}", static_cast<uint64_t>(v));
                if (prec > 0 && static_cast<int>(piece.size()) < prec)
                    piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
                break;
            }
            case 's': {
                if (!a.IsString()) FormatError(format);
                // A precision caps the string through utf8::Truncate; without one the whole text
                // is used.
                piece = prec >= 0 ? utf8::Truncate(a.AsString(), static_cast<size_t>(prec))
                                  : a.AsString();
                break;
            }
            case 'f':
            case 'n':
            case 'e':
            case 'g': {
                double value;
                // Integer arguments are also accepted for the float types and are converted to
                // double.
                if (a.IsFloat())
                    value = a.AsFloat();
                else if (a.IsInteger())
                    value = static_cast<double>(a.AsInteger());
                else
                    FormatError(format);
                // f and n default to 2 decimals; n also groups thousands.
                if (type == 'f') {
                    piece = WithSeparator(fmt::format("{:.{}f}", value, prec < 0 ? 2 : prec),
                                          fs.DecimalSeparator);
                } else if (type == 'n') {
                    piece = Thousands(fmt::format("{:.{}f}", value, prec < 0 ? 2 : prec),
                                      fs.DecimalSeparator, fs.ThousandSeparator);
                } else if (type == 'e') {
                    // For e the precision counts significant digits, and one of them goes to the
                    // leading digit: "%.3e" of 1234.5 gives "1.23E+03". The default is 15 digits.
                    piece = WithSeparator(fmt::format("{:.{}E}", value, prec < 0 ? 14 : std::max(prec - 1, 0)),
                                          fs.DecimalSeparator);
                } else {
                    // For g the precision is the number of significant digits, 15 by default.
                    piece = WithSeparator(fmt::format("{:.{}G}", value, prec < 0 ? 15 : prec),
                                          fs.DecimalSeparator);
                }
                break;
            }
            default:
                FormatError(format);
        }
        // Width pads with spaces up to the UTF-8 length of the piece, on the right when '-' was
        // given. A longer piece is never cut.
        if (width >= 0) {
            const size_t len = utf8::Length(piece);
            if (static_cast<size_t>(width) > len) {
                const std::string fill(static_cast<size_t>(width) - len, ' ');
                piece = left ? piece + fill : fill + piece;
            }
        }
        out += piece;
    }
    return out;
}

std::string FormatV(std::string_view format, const std::vector<TVarRec>& args) {
    return FormatV(format, args, *FormatSettings());
}

// ---------------------------------------------------------------- text

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) { return fmt::format("{:0{}X}", v, digits); }

bool TryStrToInt64(std::string_view s, int64_t& value) {
    // A leading '+' is removed because from_chars does not accept one; '$' or "0x" switches to
    // hexadecimal.
    std::string t = Trim(s);
    std::string_view v(t);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    // Hex text is read as unsigned and reinterpreted, so "$FFFFFFFFFFFFFFFF" gives -1. A bare "0x"
    // is not treated as a prefix, because the size must exceed 2.
    if (v[0] == '$' || (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))) {
        v.remove_prefix(v[0] == '$' ? 1 : 2);
        uint64_t u;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), u, 16);
        if (ec != std::errc() || p != v.data() + v.size()) return false;
        value = static_cast<int64_t>(u);
        return true;
    }
    // Trailing characters fail the parse, as does a value outside int64.
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && p == v.data() + v.size();
}

bool TryStrToInt(std::string_view s, int& value) {
    int64_t v;
    // Values outside 32 bits are rejected, not wrapped: "$FFFFFFFF" reads as 4294967295 and fails
    // here.
    if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view s) {
    int v;
    if (!TryStrToInt(s, v)) throw EConvertError(fmt::format("'{}' is not a valid integer value", s));
    return v;
}

bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator) {
    std::string t = Trim(s);
    if (t.empty()) return false;
    if (decimalSeparator != '.') {
        // With a separator other than '.', any '.' in the text is refused: where ',' is expected,
        // "1.5" fails and "1,5" becomes 1.5.
        if (t.find('.') != std::string::npos) return false;
        std::replace(t.begin(), t.end(), decimalSeparator, '.');
    }
    const char* b = t.data();
    // from_chars takes no leading '+'. It does parse "inf" and "nan", which the isfinite check
    // then refuses.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), value);
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(value);
}

bool TryStrToFloat(std::string_view s, double& value) {
    return TryStrToFloat(s, value, FormatSettings()->DecimalSeparator);
}

double StrToFloat(std::string_view s) {
    double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError(fmt::format("'{}' is not a valid floating point value", s));
    return v;
}

std::string FloatToStrF(double v, int decimals) {
    return WithSeparator(fmt::format("{:.{}f}", v, decimals), FormatSettings()->DecimalSeparator);
}

std::string FloatToStr(double v, char decimalSeparator) {
    // Uses 15 significant digits in G form, so 0.1 prints "0.1" and 1e20 prints "1E+20".
    std::string r = fmt::format("{:.15G}", v);
    return WithSeparator(r, decimalSeparator);
}

std::string FloatToStr(double v) { return FloatToStr(v, FormatSettings()->DecimalSeparator); }

std::string TrimLeft(std::string_view s) {
    // Every byte up to and including space counts as blank, so tabs and line breaks are trimmed
    // too. Bytes above 0x7F are never trimmed, which keeps UTF-8 sequences whole.
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
    // Same blank rule as TrimLeft and TrimRight, applied from both ends in one pass; an all-blank
    // input gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    // Only ASCII letters change, and UTF-8 bytes pass untouched, so the byte length stays equal to
    // the input's.
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

namespace {
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Folds ASCII case only and compares as unsigned bytes. When one string is a prefix of the
        // other, the shorter sorts first.
        const auto x = static_cast<unsigned char>(LowerAscii(a[k]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[k]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
    // The size test skips the byte loop when the lengths differ.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view sub) {
    // Uses ASCII case folding; an empty sub is always found.
    return LowerCase(s).find(LowerCase(sub)) != std::string::npos;
}

std::string AnsiUpperCase(std::string_view s) { return utf8::ToUpper(s); }
std::string AnsiLowerCase(std::string_view s) { return utf8::ToLower(s); }
// Compares the fully lowercased texts from utf8::ToLower rather than folding byte by byte.
bool AnsiSameText(std::string_view a, std::string_view b) {
    return utf8::ToLower(a) == utf8::ToLower(b);
}

size_t Pos(std::string_view sub, std::string_view s) {
    // Returns a one-based position. 0 means absent, and an empty sub also gives 0.
    if (sub.empty()) return 0;
    const size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          bool ignoreCase) {
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    // LowerCase folds ASCII only and keeps lengths, so a match position in the lowered copy is the
    // same position in s, from which the original text is copied.
    const std::string hay = ignoreCase ? LowerCase(s) : std::string();
    const std::string needle = ignoreCase ? LowerCase(from) : std::string();
    std::string_view h = ignoreCase ? std::string_view(hay) : s;
    std::string_view f = ignoreCase ? std::string_view(needle) : from;
    size_t i = 0;
    while (true) {
        const size_t p = h.find(f, i);
        if (p == std::string_view::npos) break;
        out.append(s.substr(i, p - i));
        out.append(to);
        // Matches are replaced left to right without overlap, and the replacement is never
        // searched again: replacing "aa" with "a" in "aaaa" gives "aa".
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

std::vector<std::string> SplitString(std::string_view s, char delimiter) {
    std::vector<std::string> r;
    size_t i = 0;
    while (true) {
        // n delimiters give n+1 pieces, keeping empty ones: "a,,b" gives "a", "" and "b", and an
        // empty string gives one empty piece.
        const size_t p = s.find(delimiter, i);
        if (p == std::string_view::npos) {
            r.emplace_back(s.substr(i));
            return r;
        }
        r.emplace_back(s.substr(i, p - i));
        i = p + 1;
    }
}

std::string JoinStrings(const std::vector<std::string>& items, std::string_view separator) {
    std::string r;
    for (size_t k = 0; k < items.size(); ++k) {
        // The separator goes between items only, so one item comes back alone and none gives an
        // empty string.
        if (k) r.append(separator);
        r.append(items[k]);
    }
    return r;
}

std::string QuotedStr(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        r += c;
        // Embedded single quotes are doubled: it's becomes 'it''s'.
        if (c == '\'') r += '\'';
    }
    r += '\'';
    return r;
}
