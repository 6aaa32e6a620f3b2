// Operating-system helpers: exception texts, process and user information,
// running programs, identifiers, GUID strings and the system log.
// (Placing a form at the mouse pointer belongs to the desktop layer.)
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// "Exception in <Where>. Details:" + line break + GetExceptionDetails(E, Html);
// the line break is "[br]" when Html, else CR LF.
std::string FormatExceptionText(std::string_view Where, const std::exception& E, bool Html);
std::string FormatExceptionText(std::string_view Where, std::exception_ptr E, bool Html);
// The messages of E and of each inner exception, separated by
// br "Inner:" br, each ended with "." when its last character is above ".".
std::string GetExceptionDetails(const std::exception& E, bool Html);
std::string GetExceptionDetails(std::exception_ptr E, bool Html);

// Resident set size of this process in bytes; EOSError when /proc fails.
int64_t GetProcessMemoryUsage();
// The host name; '' on failure.
std::string GetComputerNameStr();
// The effective user's account name; "Unknown" on failure.
std::string GetWindowsUserName();
// Blanks become "_", then everything but digits, ASCII letters and "_" goes.
std::string MakeIdentifier(std::string_view S);
// 128 random bits from the operating system as 32 lower-case hex digits.
std::string NewGUIDString();

// Opens the file with the desktop's associated program (xdg-open); no result.
void ShellOpen(const std::string& FileName);
// Starts the program (looked up in PATH when it has no "/") with the given
// arguments, never through a shell. With Wait, returns once the program has
// ended or the application is terminating; ExitCode (when given) receives
// its exit code, 128 + signal number when a signal ended it, -1 when not
// waited for. Returns whether the start succeeded. Maximized and Hidden are
// window flags without meaning here.
bool ShellExecuteWait(const std::string& FileName, const std::vector<std::string>& Parameters,
                      bool Wait, bool Maximized = false, bool Hidden = false,
                      int* ExitCode = nullptr);
// Splits a parameter text on blanks; double quotes group (and are dropped).
std::vector<std::string> SplitCommandLine(std::string_view Parameters);

enum TEventLogType { etSuccess, etError, etWarning, etInformation, etAuditSuccess, etAuditFailure };
// One entry in the system log (syslog, facility daemon) under the identity
// SourceName with the process id, the event id in the text. An empty source
// reports nothing. Never raises.
void WriteEventLog(TEventLogType EventType, const std::string& SourceName, const std::string& Message,
                   int EventID) noexcept;
// For the tests: the socket the entries go to; '' puts back the system's.
void SetEventLogSocket(const std::string& Path);
