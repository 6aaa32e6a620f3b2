// The log's files, private to the logger (uLog.cpp): how a log file is
// named, appended to, rotated and expired, and the thread that writes a
// log's batches, keeping a bounded backlog while the file cannot be written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "SysUtils.h"

namespace ulog_detail {

inline constexpr char kBom[] = "\xEF\xBB\xBF";

void SplitFileName(const std::string& file, std::string& dirWithSlash, std::string& bare,
                   std::string& ext);
// True when name is bare + " yyyy.mm.dd hh-nn-ss" [+ " (n)"] + ext; gives the
// stamp and the counter (1 without one).
bool IsRotatedName(const std::string& name, const std::string& bare, const std::string& ext,
                   std::string* stamp = nullptr, int* counter = nullptr);
// Names in the folder of file that start with its bare name and end in its
// extension (hidden names left out).
std::vector<std::string> ListLogFamily(const std::string& file);
void AppendLine(std::string& data, const std::string& line);
// Appends data (lines already ending in CR LF) in one write. What was
// written is removed from data, so on an exception data holds exactly the
// part still to write, and *midLine (when given) tells whether the file
// now ends within a line.
void AppendLogData(std::string& data, std::string& Path, std::string& LogFile, int ExpirationDays,
                   const std::string& LogName, bool* midLine = nullptr);

// Lines given up while a log file could not be written.
struct TLogDrops {
    uint64_t Lines = 0;
    uint64_t Bytes = 0;
    TDateTime Since = 0;  // the first of them
};
// Makes the log line that tells of dropped lines, from the time writing
// failed and why.
using TDropNotice =
    std::function<std::string(const TLogDrops& drops, TDateTime failedSince, const std::string& reason)>;

// What waits in memory for a log file that cannot be written: the first
// lines since the failure (what led up to it) and the newest (what goes on
// now), within a bound counted as allocated; the lines between are dropped
// and counted. Lines end in LF (CR LF); data is added in whole lines.
class TLogBacklog {
public:
    static constexpr size_t kHeadBytes = size_t{1} << 20;
    static constexpr size_t kTailBytes = size_t{3} << 20;

    void Add(std::string_view data);
    // Counts lines given up on (as the rest of one that a failed write cut).
    void CountDropped(std::string_view data, uint64_t lines);
    bool Empty() const { return FHead.empty() && FTail.empty(); }
    uint64_t Lines() const;
    // Memory held: the head's room and the tail's chunks as allocated.
    size_t Held() const { return FHead.capacity() + FTailHeld; }
    const TLogDrops& Drops() const { return FDrops; }
    // Takes back what was counted of a dropped line that was written after all.
    void Uncount(size_t bytes, uint64_t lines);
    // A notice reported these: later drops stay to be reported.
    void Reported(const TLogDrops& reported);
    std::string_view FirstLine() const;
    bool FirstLineInTail() const { return FHead.empty(); }
    // Chunks that left the tail: a line of the tail is where it was while this stays.
    uint64_t Pops() const { return FPops; }
    void RemoveFirstLine();
    // Appends every line kept, in order, and empties the backlog.
    void TakeAll(std::string& out);

private:
    static constexpr size_t kChunkBytes = size_t{64} << 10;

    void AddToTail(std::string_view data);
    void AppendToTail(std::string_view piece);
    void Clear();
    void PopTail();

    std::string FHead;
    bool FHeadClosed = false;  // a line did not fit: later ones go to the tail
    std::deque<std::string> FTail;
    size_t FTailHeld = 0;
    uint64_t FPops = 0;
    TLogDrops FDrops;
};

// Writes batches to the log file. While the file cannot be written (a
// write fails, or one hangs while more than the bound waits), what waits is
// kept in a bounded backlog; after a failure a line is tried again once a
// second, and the first line that goes through tells the backlog to follow.
// Shared by its thread and its owner, so that a thread left in a write that
// does not return keeps what it uses.
class TFileLogWriter {
public:
    // What may wait for the file in memory besides the batch being written.
    static constexpr size_t kMaxWaiting = TLogBacklog::kHeadBytes + TLogBacklog::kTailBytes;

    TFileLogWriter(std::string path, std::string logFile, std::string logName, int expirationDays,
                   TDropNotice notice);

    void Execute();
    // Ends the thread once what waits is written; gives what still waits up
    // when the thread has not ended within Wait (a write that does not
    // return). True when it ended.
    bool Stop(std::chrono::steady_clock::duration Wait);

    void AddLines(std::string& data);
    void SetTarget(const std::string& path, const std::string& logFile, const std::string& logName);
    void SetExpirationFilesDays(int days);
    size_t Waiting(bool* failing);
    std::mutex& IoLock() { return FIoLock; }

private:
    struct TTarget {
        std::string Path, File, Name;
        int Days = 0;
        std::string Given;  // the file as the owner gave it
    };

    void Failed(std::string& rest, bool midLine, const std::string& error);
    void TryAgain(std::unique_lock<std::mutex>& lock);
    TTarget Target() const { return {FPath, FLogFile, FLogName, FExpirationDays, FLogFile}; }
    void Adopt(const TTarget& used);
    bool Write(std::string& data, TTarget& target, bool& midLine, std::string& error);

    std::mutex FCriticalFileSection;
    std::condition_variable FWake;
    std::string FLines;  // the batch: lines each ending in CR LF
    bool FTerminated = false;
    std::string FPath, FLogFile, FLogName;
    int FExpirationDays = 0;
    // The batch being written, while its write runs:
    size_t FWritingBytes = 0;
    uint64_t FWritingLines = 0;
    TDateTime FWriteStart = 0;
    // While the file cannot be written:
    bool FFailing = false;
    bool FStalled = false;  // a write hangs and more than the bound came meanwhile
    TLogBacklog FBacklog;
    bool FMidLine = false;  // the file ends within a line
    TDateTime FFailedSince = 0;
    std::string FReason;
    TDropNotice FNotice;
    std::mutex FIoLock;
    // The stop:
    std::condition_variable FEndedCond;
    bool FEnded = false;
    bool FAbandoned = false;  // the owner has gone: the thread only ends
};

// The owner's handle of a log file's writer and its thread.
class TFileLogThread {
public:
    TFileLogThread(std::string path, std::string logFile, std::string logName, int expirationDays,
                   TDropNotice notice);
    // Writes what waits first, but waits at most a few seconds for a write
    // that hangs; what still waits then is given up (and told to syslog).
    ~TFileLogThread();

    // Takes the bytes of data; data comes back empty, often holding the
    // writer's spent buffer, so buffers go round instead of being freed.
    void AddLines(std::string& data) { FWriter->AddLines(data); }
    void SetTarget(const std::string& path, const std::string& logFile, const std::string& logName) {
        FWriter->SetTarget(path, logFile, logName);
    }
    void SetExpirationFilesDays(int days) { FWriter->SetExpirationFilesDays(days); }
    // Bytes in memory for the file (the batch being written among them), and
    // whether the file cannot be written now (a write failed, or hangs past
    // the bound).
    size_t Waiting(bool* failing) { return FWriter->Waiting(failing); }
    // Held while the file is written, so a clear never cuts a batch in two.
    std::mutex& IoLock() { return FWriter->IoLock(); }

private:
    std::shared_ptr<TFileLogWriter> FWriter;
    std::thread FThread;
};

}  // namespace ulog_detail
