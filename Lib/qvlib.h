// Plain text, number and yes/no routines shared by the whole system.
// "Characters" are Unicode code points of the UTF-8 text; indexes are 1-based
// as the callers write them.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "SysUtils.h"

// A callback taking the sender and a text (the log's OnError event).
using TNotifyTextEvent = std::function<void(void* sender, const std::string& text)>;

// '' when Text is empty, else Text + Suffix.
std::string AddSuffixIfNotEmpty(std::string_view Text, std::string_view Suffix);
// Cuts S in place to at most Count characters.
void StrTruncate(std::string& S, int Count);
std::string StrTruncated(std::string_view S, int Count);
// Received text for a log line or a fault: a long one is cut to its first
// MaxBytes (never inside a UTF-8 sequence) and followed by its length, so a
// client's large message is never copied there whole.
constexpr size_t cMaxQuotedText = 64 * 1024;
std::string BoundedText(std::string_view Text, size_t MaxBytes = cMaxQuotedText);
// Only a..z change.
char UpCaseChar(char Ch);
// A copy of S with Count characters removed from the 1-based Index.
std::string StrDeleted(std::string_view S, int Index, int Count);
// Removes a leading byte-order mark that was read as three Latin-1
// characters (U+00EF U+00BB U+00BF), then a leading U+FEFF.
void StripUTF8BOM(std::string& S);
// S without its leading and trailing characters whose code is not above Ch.
std::string TrimUpToChar(std::string_view S, char32_t Ch);

// Sixteen digits yyyymmddhhnnss + two digits taken as the milliseconds value.
// Missing or non-numeric pieces read as 0; '' gives 0; an impossible date or
// time raises EConvertError.
TDateTime TimestampToDateTime(std::string_view S);

// Not empty, first character "-" or a digit, the rest digits ("-" passes).
bool IsIntegerStr(std::string_view S);
bool IsDigitsStr(std::string_view S);
// First "-" or a digit, the rest digits, "." or ","; at most one "." or ",".
bool IsFloatStr(std::string_view S);
// First "-" or a digit, the rest digits or "." (any number of points).
bool IsDecimalStr(std::string_view S);

// Value with Decimals decimals (process separator), trailing zeros and a
// trailing separator removed: 2.50 -> "2,5", 2.00 -> "2".
std::string FloatToStrTrim(int Decimals, double Value);
// The trimmed text as an integer; -1 (or 0) when empty or not an integer.
int StrToIntOrMinusOne(std::string_view S);
int StrToIntOrZero(std::string_view S);
// Reads with the process separator, then with "." read as ",", then with ","
// read as "."; 0 when empty or all fail.
double StrToFloatLenient(std::string_view S);
// The same readings; false when none accepts the text.
bool TryStrToFloatLenient(std::string_view S, double& Value);

inline int BoolToInt(bool B) { return B ? 1 : 0; }
inline bool IntToBool(int I) { return I == 1; }
inline std::string BoolToJaNee(bool B) { return B ? "ja" : "nee"; }
inline std::string BoolToYesNo(bool B) { return B ? "yes" : "no"; }
inline std::string BoolToTrueFalse(bool B) { return B ? "true" : "false"; }
inline std::string BoolToOneZero(bool B) { return B ? "1" : "0"; }

// Returns the Count characters at the 1-based Index and removes them from S.
std::string StrExtractDelete(std::string& S, int Index, int Count);
// Every Source character replaced by Replace.
std::string StrSubstituteChar(std::string_view S, char32_t Source, char32_t Replace);
// Every occurrence of Find replaced (case-sensitive, replaced text is not
// scanned again); S unchanged when Find is empty.
std::string StrReplaceAll(std::string_view S, std::string_view Find, std::string_view Replacement);

// Plain text routines: a trailing backslash added (not to an empty text) or
// removed. Paths on this system use "/", see IncludeTrailingPathDelimiter.
std::string AddBackslash(std::string_view S);
std::string RemoveBackslash(std::string_view S);

// The whole stream, read from its start, as (UTF-8) text. '' for no stream;
// a read failure gives '' with its message in ErrorText.
std::string StreamToString(std::istream* Stream, std::string& ErrorText);

// The program's arguments for GetParamValue; main() hands them over.
void SetProgramArguments(int argc, const char* const* argv);
// The value of an argument written as Name=Value (name without letter case);
// '' when there is none.
std::string GetParamValue(std::string_view Name);
