// The system's logger: any thread may log; lines are filtered by type,
// formatted, appended to a UTF-8 log file that rotates by size, optionally
// mirrored into a memo of the desktop window, and error lines are handed to
// an event on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"
#include "qvlib.h"

enum TLogType { ltStandard, ltXML, ltCompiler, ltError, ltTest, ltDebug, ltEngine, ltInterface, ltImportant };

class TLogTypes {
public:
    TLogTypes() = default;
    TLogTypes(std::initializer_list<TLogType> types) {
        for (TLogType t : types) Include(t);
    }
    bool Contains(TLogType t) const { return (FBits >> static_cast<unsigned>(t)) & 1u; }
    void Include(TLogType t) { FBits |= 1u << static_cast<unsigned>(t); }
    void Exclude(TLogType t) { FBits &= ~(1u << static_cast<unsigned>(t)); }
    bool Empty() const { return FBits == 0; }
    static TLogTypes All() {
        TLogTypes r;
        r.FBits = (1u << (static_cast<unsigned>(ltImportant) + 1)) - 1;
        return r;
    }
    bool operator==(const TLogTypes&) const = default;

private:
    uint32_t FBits = 0;
};

// The nine-character name of a type ("Error    ").
std::string LogTypeName(TLogType t);

// The memo control of the desktop window, implemented there with a Qt widget.
// The log calls it on the main thread only (a multi-threaded log), or in the
// logging thread (a single-threaded log).
class TLogMemo {
public:
    virtual ~TLogMemo() = default;
    virtual int LineCount() = 0;
    virtual void Clear() = 0;
    virtual void AddLines(const std::vector<std::string>& lines) = 0;
    // Puts the caret on the last character so the memo shows the end.
    virtual void ScrollToEnd() = 0;
};

// Called on the main thread with how many error lines waited there past
// their bound and were not kept.
using TNotifyCountEvent = std::function<void(void* sender, int count)>;

// Called after the log's own handling of an application exception.
using TExceptionEvent = std::function<void(void* sender, const std::exception& e)>;
// Shows an error message modally; the desktop program registers one, the
// service none (so it never shows a dialog).
using TExceptionDialog = std::function<void(const std::string& message)>;

namespace ulog_detail {
struct TMainFeed;
class TThreadLog;
}  // namespace ulog_detail

class TLog {
public:
    TLog(bool MultiThreaded, bool WithErrorThread);
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // One entry on one line. What the message holds is a value: its control
    // characters are written escaped (\r, \n, \x1b, \u0085; a tab stays), so
    // that nothing in it starts a line or moves a terminal's cursor.
    void AddLog(TLogType ALogType, const std::string& AMessage, const std::string& AIdentifier = "");
    // One entry for a text of several lines of the program's own (SQL
    // statements, a message or a peer's answer): each line after the first
    // is a continuation line that starts with a tab, which no entry starts
    // with; within a line controls are escaped as in AddLog.
    void AddLogText(TLogType ALogType, const std::string& AText, const std::string& AIdentifier = "");
    // One entry per string, each written as AddLogText writes it.
    void AddLog(TLogType ALogType, const std::vector<std::string>& AMessages,
                const std::string& AIdentifier = "");
    // log->AddLogFmt(ltDebug, "x %d", {5});
    void AddLogFmt(TLogType ALogType, std::string_view AMessage, const std::vector<TVarRec>& Args,
                   const std::string& AIdentifier = "");
    std::string FormatLogLine(TLogType ALogType, const std::string& AMessage,
                              const std::string& AIdentifier) const;
    void GetLog(TLogTypes RequestedLogTypes, const std::string& AIdentifier,
                std::vector<std::string>& LogResult);
    void ClearLog();
    void CleanUpLogFiles();
    void ResetPath();

    // The application's exception handler: logs the exception, shows it
    // through the registered dialog unless ShutUp, then calls OnException.
    void HandleApplicationException(const std::exception& e);
    void HandleApplicationException(std::exception_ptr e);
    static void SetExceptionDialog(TExceptionDialog dialog);

    std::string Path() const;
    void SetPath(const std::string& value);
    std::string LogName() const;
    void SetLogName(const std::string& value);
    std::string LogFile() const;
    TLogTypes LogTypes() const;
    void SetLogTypes(TLogTypes value);
    bool LogToFile() const;
    void SetLogToFile(bool value);
    bool LogDate() const;
    void SetLogDate(bool value);
    bool LogTheType() const;
    void SetLogTheType(bool value);
    bool LogIdentifier() const;
    void SetLogIdentifier(bool value);
    bool IdentifyWithThreadID() const;
    void SetIdentifyWithThreadID(bool value);
    std::string DateFormat() const;
    void SetDateFormat(const std::string& value);
    bool CutLogBlocks() const;
    void SetCutLogBlocks(bool value);
    int ExpirationFilesDays() const;
    void SetExpirationFilesDays(int value);
    bool ShutUp() const;
    void SetShutUp(bool value);
    TNotifyTextEvent OnError() const;
    void SetOnError(TNotifyTextEvent value);
    void SetOnErrorsDropped(TNotifyCountEvent value);
    TExceptionEvent OnException() const;
    void SetOnException(TExceptionEvent value);
    TLogMemo* Memo() const;
    void SetMemo(TLogMemo* value);
    std::string LastLogLine() const;
    // Bytes that wait in memory for the log file, and whether its last
    // write failed (then they stay within a few MB).
    size_t WaitingForFile(bool* failing = nullptr) const;

private:
    struct TLineFormat;
    static std::string FormatWith(const TLineFormat& format, TLogType ALogType,
                                  const std::string& AMessage, const std::string& AIdentifier,
                                  bool AText = false);
    void AddEntry(TLogType ALogType, const std::string& AMessage, const std::string& AIdentifier, bool AText);
    void WriteSingle(const std::string& line);
    std::shared_ptr<const TLineFormat> LineFormat() const;
    const TLineFormat& CachedLineFormat() const;
    void UpdateLineFormat(const std::function<void(TLineFormat&)>& change);

    mutable std::mutex FCritSectLog;     // serialises a single-threaded log's writes
    mutable std::mutex FSettingsLock;    // guards the settings below
    std::shared_ptr<const TLineFormat> FLineFormat;
    // The formats handed to threads whose caches are gone.
    mutable std::vector<std::shared_ptr<const TLineFormat>> FKeptFormats;
    std::string FLastLogLine;
    std::string FLogFile;
    std::string FLogName;
    std::string FPath;
    std::atomic<TLogTypes> FLogTypes{};
    std::atomic<uint64_t> FFormatId{0};  // id of FLineFormat, read without the lock
    bool FLogToFile = true;
    bool FShutUp = false;
    bool FCutLogBlocks = false;
    int FExpirationDays = 0;
    TExceptionEvent FOnException;
    std::shared_ptr<ulog_detail::TMainFeed> FFeed;
    std::unique_ptr<ulog_detail::TThreadLog> FThreadLog;
    bool FWithErrorThread = false;
};

// The process-wide log; exists from static initialisation to exit.
extern TLog* GlobalLog;

// Routes an exception that reached the event loop to the log that installed
// itself last as the application's exception handler (GlobalLog by default).
void ApplicationHandleException(std::exception_ptr e);

// Unit routines.
// Default folder (with trailing "/") and name of the log of a program.
void MakeLogFileName(const std::string& AProgramPath, std::string& AFolder, std::string& AName);
// The running program's path (/proc/self/exe).
std::string ProgramPath();
// Appends lines (each + CR LF) to Path + LogName, creating the file with a
// UTF-8 byte-order mark and moving to a fallback folder when needed (Path and
// LogFile are updated then); rotates when the file has grown past 40000
// records of 128 bytes. Raises EInOutError when the file cannot be appended.
void WriteLogLines(const std::vector<std::string>& Lines, std::string& Path, std::string& LogFile,
                   int ExpirationDays, const std::string& LogName);
// Renames the file to "<bare> yyyy.mm.dd hh-nn-ss<ext>" (with " (n)" before
// the extension when that name is taken); never overwrites. Returns the new name.
std::string RenameLogFile(const std::string& AFileName);
// Deletes rotated files of AFileName older than ADays days.
void DeleteExpiredLogFiles(const std::string& AFileName, int ADays);
// The calling thread's kernel thread id.
int64_t CurrentThreadID();
// The log's cut of a long text where it keeps text in memory for the main
// thread (the memo's batch, the error lines): past MaxChars characters, its
// first MaxChars followed by "**cut**".
constexpr size_t cLogLineCut = 32768;
std::string CutLogLine(std::string_view Text, size_t MaxChars = cLogLineCut);

// Keeps GlobalLog alive for every unit that includes this header.
namespace ulog_detail {
struct TGlobalLogInit {
    TGlobalLogInit();
    ~TGlobalLogInit();
};
static TGlobalLogInit gGlobalLogInit;
}  // namespace ulog_detail
