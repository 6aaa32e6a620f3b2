/*
 * Writes log text to its file on a background thread, keeping what cannot be written yet in a
 * bounded backlog, and rotates and expires the files. Text handed to TFileLogWriter::AddLines
 * waits in FLines. The thread in Execute takes it as a batch, or takes the backlog with a drop
 * notice in front, and writes it through Write and AppendLogData with the lock released. On
 * failure, Failed moves the batch into the TLogBacklog, and TryAgain then probes one line per
 * second until the file takes it. FCriticalFileSection guards all writer state, and FIoLock is
 * held around the file I/O.
 */
#include "uLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "uLog.h"

namespace fs = std::filesystem;

namespace ulog_detail {

// AppendLogData rotates once size / 128 exceeds this, that is from 5,120,128 bytes on.
constexpr int64_t kRotateRecords = 40000;  // records of 128 bytes
// While failing, the thread wakes this often to try one line, and also when it is stopped.
constexpr auto kRetryTime = std::chrono::seconds(1);
// A stop waits this long for a write that hangs: the service has two logs.
constexpr auto kStopWait = std::chrono::seconds(2);

static std::string ErrnoText(int err) { return std::strerror(err); }

// A name that starts with its only dot has no extension: "a/.log" gives dir "a/", bare ".log" and
// ext "". "/var/log/app.log" gives "/var/log/", "app" and ".log".
void SplitFileName(const std::string& file, std::string& dirWithSlash, std::string& bare,
                   std::string& ext) {
    const size_t slash = file.find_last_of('/');
    dirWithSlash = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        bare = name;
        ext.clear();
    } else {
        bare = name.substr(0, dot);
        ext = name.substr(dot);
    }
}

// " yyyy.mm.dd hh-nn-ss" of a local date-time. Written out by hand so that
// rotation does not depend on the process-wide format settings (it also runs
// while the program ends).
static std::string RotationStamp(TDateTime dt) {
    int y, m, d, h, n, s, ms;
    // Milliseconds are dropped, so two rotations in one second get the same stamp; RenameLogFile's
    // " (n)" counter separates them.
    DecodeDateTime(dt, y, m, d, h, n, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, " %04d.%02d.%02d %02d-%02d-%02d", y, m, d, h, n, s);
    return buf;
}

// Accepts bare + stamp shape + optional " (n)" + ext, with n from 1 to 999999 and no leading zero,
// as RenameLogFile writes it; no counter reports 1.
bool IsRotatedName(const std::string& name, const std::string& bare, const std::string& ext,
                   std::string* stamp, int* counter) {
    static constexpr std::string_view kShape = " dddd.dd.dd dd-dd-dd";
    // The length check comes first so that the compares below stay in range.
    if (name.size() < bare.size() + kShape.size() + ext.size()) return false;
    if (name.compare(0, bare.size(), bare) != 0) return false;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    std::string_view rest(name);
    rest = rest.substr(bare.size(), rest.size() - bare.size() - ext.size());
    if (rest.size() < kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = rest[i];
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
    }
    int n = 1;
    std::string_view tail = rest.substr(kShape.size());
    if (!tail.empty()) {
        if (tail.size() < 4 || tail.substr(0, 2) != " (" || tail.back() != ')') return false;
        std::string_view digits = tail.substr(2, tail.size() - 3);
        // At most six digits keep n within int, and the leading-zero rule gives each counter one
        // spelling.
        if (digits.empty() || digits.size() > 6 || digits[0] == '0') return false;
        n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
    }
    if (stamp) *stamp = std::string(rest.substr(0, kShape.size()));
    if (counter) *counter = n;
    return true;
}

// Returns the current log as well as rotated ones; callers filter with IsRotatedName. A directory
// error ends the scan quietly with what was found.
std::vector<std::string> ListLogFamily(const std::string& file) {
    std::string dir, bare, ext;
    SplitFileName(file, dir, bare, ext);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (name.size() < bare.size() + ext.size()) continue;
        if (name.compare(0, bare.size(), bare) != 0) continue;
        if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
        names.push_back(std::move(name));
    }
    return names;
}

static std::string ProgramFolder() {
    std::string p = ProgramPath();
    const size_t slash = p.find_last_of('/');
    // When the program path has no slash, the current folder is used.
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

// Moves the log to a usable folder when the file does not exist yet and
// creates it with a byte-order mark.
static void PrepareLogFile(std::string& Path, std::string& LogFile, const std::string& LogName) {
    struct stat st {};
    // An existing file is used as it is, with no folder move and no new mark.
    if (::stat(LogFile.c_str(), &st) == 0) return;
    try {
        std::string dir = Path;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        struct stat dst {};
        // For example, Path "/x/app.log/" where "/x/app.log" is a regular file becomes
        // "/x/app.logging/".
        if (!dir.empty() && ::stat(dir.c_str(), &dst) == 0 && !S_ISDIR(dst.st_mode)) {
            // A file stands where the folder should be.
            Path = dir + "ging/";
            LogFile = Path + LogName;
        }
        std::error_code ec;
        fs::create_directories(Path, ec);
        // create_directories' error is ignored and is_directory decides; a failure lands in the
        // catch, which falls back to the program's folder.
        if (!fs::is_directory(Path, ec)) throw Exception("No rights.");
    } catch (...) {
        Path = ProgramFolder();
        LogFile = Path + LogName;
    }
    // O_EXCL: another writer may have made the file meanwhile; keep its mark.
    const int fd = ::open(LogFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only the process that created the file writes the mark.
    if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, kBom, 3);
        ::close(fd);
    }
}

static int OpenForAppend(const std::string& LogFile) {
    int fd = ::open(LogFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // One retry after 100 ms covers a file that is briefly unavailable, such as one being rotated
    // by another writer.
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fd = ::open(LogFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        throw EInOutError(Format("Cannot open log file %s: %s", LogFile, ErrnoText(err)));
    }
    return fd;
}

// On success data is emptied. On a write error data keeps only the unwritten rest, and midLine
// says whether the file now ends inside a line, so a retry neither repeats nor loses bytes. An
// open error throws with data untouched and midLine unset.
void AppendLogData(std::string& data, std::string& Path, std::string& LogFile, int ExpirationDays,
                   const std::string& LogName, bool* midLine) {
    PrepareLogFile(Path, LogFile, LogName);
    const int fd = OpenForAppend(LogFile);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            // For example, data "a\r\nbc\r\n" with 4 bytes written: data[3] is 'b', so midLine is
            // true and data becomes "c\r\n".
            if (midLine) *midLine = done > 0 && data[done - 1] != '\n';
            data.erase(0, done);
            throw EInOutError(Format("Cannot write log file %s: %s", LogFile, ErrnoText(err)));
        }
        done += static_cast<size_t>(n);
    }
    data.clear();
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    // The size is checked after the append, so the batch that crosses the bound lands in the
    // rotated file. The next append recreates the file with its mark.
    if (sized && st.st_size / 128 > kRotateRecords) {
        RenameLogFile(LogFile);
        DeleteExpiredLogFiles(LogFile, ExpirationDays);
    }
}

void AppendLine(std::string& data, const std::string& line) {
    data.append(line);
    // The trailing '\n' is what the backlog and the writer count as a line end.
    data.append("\r\n", 2);
}

// ---------------------------------------------------------------- backlog and writer

void TLogBacklog::Add(std::string_view data) {
    // Empty input is ignored so that it cannot close the head.
    if (data.empty()) return;
    // The oldest lines fill the head, which is never dropped from. Once the head is closed,
    // everything goes to the tail until Clear reopens the head.
    if (!FHeadClosed && FTail.empty()) {
        if (FHead.capacity() < kHeadBytes) FHead.reserve(kHeadBytes);
        const size_t room = kHeadBytes - FHead.size();
        if (data.size() <= room) {
            FHead.append(data);
            return;
        }
        // The head ends at the last whole line that fits.
        const size_t nl = room == 0 ? std::string_view::npos : data.substr(0, room).rfind('\n');
        const size_t taken = nl == std::string_view::npos ? 0 : nl + 1;
        FHead.append(data.substr(0, taken));
        data.remove_prefix(taken);
        FHeadClosed = true;
    }
    AddToTail(data);
}

void TLogBacklog::CountDropped(std::string_view data, uint64_t lines) {
    if (data.empty()) return;
    // Since marks the first drop after the count was last empty.
    if (FDrops.Lines == 0 && FDrops.Bytes == 0) FDrops.Since = Now();
    FDrops.Lines += lines;
    FDrops.Bytes += data.size();
}

void TLogBacklog::Uncount(size_t bytes, uint64_t lines) {
    // Clamped so that subtracting more than was counted never wraps the unsigned counts.
    FDrops.Bytes -= std::min<uint64_t>(bytes, FDrops.Bytes);
    FDrops.Lines -= std::min(lines, FDrops.Lines);
}

void TLogBacklog::Reported(const TLogDrops& reported) {
    FDrops.Lines -= reported.Lines;
    FDrops.Bytes -= reported.Bytes;
    // Drops that came after the snapshot stay counted and start a new Since.
    if (FDrops.Lines > 0 || FDrops.Bytes > 0) FDrops.Since = Now();  // dropped just now
}

std::string_view TLogBacklog::FirstLine() const {
    // The oldest line including its '\n', from the head when the head holds any, else from the
    // front tail chunk; it is the whole text when no newline follows, and empty on an empty
    // backlog.
    const std::string_view in = !FHead.empty() ? std::string_view(FHead)
                                : FTail.empty() ? std::string_view()
                                                : std::string_view(FTail.front());
    const size_t nl = in.find('\n');
    return nl == std::string_view::npos ? in : in.substr(0, nl + 1);
}

void TLogBacklog::RemoveFirstLine() {
    // Call only on a non-empty backlog, since FTail.front() needs a chunk. An emptied chunk is
    // popped, and a fully empty backlog is cleared so the head reopens.
    std::string& in = !FHead.empty() ? FHead : FTail.front();
    const size_t nl = in.find('\n');
    in.erase(0, nl == std::string::npos ? in.size() : nl + 1);
    if (&in != &FHead && in.empty()) PopTail();
    if (Empty()) Clear();
}

void TLogBacklog::TakeAll(std::string& out) {
    out.append(FHead);
    for (const auto& chunk : FTail) out.append(chunk);
    Clear();
}

void TLogBacklog::AddToTail(std::string_view data) {
    if (data.size() > kTailBytes) {
        // Only the newest whole lines that fit are kept.
        const size_t nl = data.find('\n', data.size() - kTailBytes - 1);
        const size_t from = nl == std::string_view::npos ? data.size() : nl + 1;
        CountDropped(data.substr(0, from), std::count(data.begin(), data.begin() + from, '\n'));
        data.remove_prefix(from);
    }
    // In chunks of whole lines, so that the oldest go a chunk at a time.
    while (!data.empty()) {
        size_t n = data.size();
        if (n > kChunkBytes) {
            // Chunks end at the last newline within kChunkBytes; a longer line goes in whole, up
            // to its own newline.
            size_t nl = data.substr(0, kChunkBytes).rfind('\n');
            if (nl == std::string_view::npos) nl = data.find('\n');  // a line longer than a chunk
            n = nl == std::string_view::npos ? data.size() : nl + 1;
        }
        AppendToTail(data.substr(0, n));
        data.remove_prefix(n);
    }
}

void TLogBacklog::AppendToTail(std::string_view piece) {
    // FTailHeld counts capacity, not size, so the bound covers the memory held.
    if (FTail.empty() || FTail.back().capacity() - FTail.back().size() < piece.size()) {
        std::string chunk;
        chunk.reserve(std::max(kChunkBytes, piece.size()));
        FTailHeld += chunk.capacity();
        FTail.push_back(std::move(chunk));
    }
    FTail.back().append(piece);
    // The oldest chunks are dropped and counted until the bound holds, but the newest chunk always
    // stays even if it alone is over.
    while (FTailHeld > kTailBytes && FTail.size() > 1) {
        const std::string& oldest = FTail.front();
        CountDropped(oldest, std::count(oldest.begin(), oldest.end(), '\n'));
        PopTail();
    }
}

void TLogBacklog::Clear() {
    // Swapping with an empty string frees the head's buffer rather than only emptying it.
    std::string().swap(FHead);
    FTail.clear();
    FTailHeld = 0;
    FHeadClosed = false;
}

void TLogBacklog::PopTail() {
    // TryAgain compares this count to tell whether the front chunk went while the lock was
    // released.
    ++FPops;
    FTailHeld -= FTail.front().capacity();
    FTail.pop_front();
}

uint64_t TLogBacklog::Lines() const {
    uint64_t n = std::count(FHead.begin(), FHead.end(), '\n');
    for (const auto& chunk : FTail) n += std::count(chunk.begin(), chunk.end(), '\n');
    return n;
}

TFileLogThread::TFileLogThread(std::string path, std::string logFile, std::string logName,
                               int expirationDays, TDropNotice notice)
    : FWriter(std::make_shared<TFileLogWriter>(std::move(path), std::move(logFile), std::move(logName),
                                               expirationDays, std::move(notice))) {
    // The thread holds its own shared_ptr, so the writer outlives this object when the thread is
    // detached.
    FThread = std::thread([writer = FWriter] { writer->Execute(); });
}

TFileLogThread::~TFileLogThread() {
    // The thread is joined only when the writer has ended; otherwise it is detached after
    // kStopWait, with the writer marked abandoned.
    if (FWriter->Stop(kStopWait))
        FThread.join();
    else
        FThread.detach();  // the process's end takes it, unless the kernel holds it
}

TFileLogWriter::TFileLogWriter(std::string path, std::string logFile, std::string logName,
                               int expirationDays, TDropNotice notice)
    : FPath(std::move(path)), FLogFile(std::move(logFile)), FLogName(std::move(logName)),
      FExpirationDays(expirationDays), FNotice(std::move(notice)) {}

bool TFileLogWriter::Stop(std::chrono::steady_clock::duration Wait) {
    std::unique_lock lock(FCriticalFileSection);
    FTerminated = true;
    FWake.notify_one();
    // On a timeout, FAbandoned makes the thread leave as soon as its write returns, touching
    // nothing else.
    if (FEndedCond.wait_for(lock, Wait, [&] { return FEnded; })) return true;
    // A write hangs: the owner goes, and with it what the notice needs.
    FAbandoned = true;
    const uint64_t lines =
        std::count(FLines.begin(), FLines.end(), '\n') + FBacklog.Lines() + FWritingLines;
    ::syslog(LOG_ERR, "%s",
             Format("Log file given up at the stop: %s (%d lines waited for a write that did not "
                    "return)",
                    FLogFile, lines)
                 .c_str());
    return false;
}

void TFileLogWriter::AddLines(std::string& data) {
    {
        std::lock_guard lock(FCriticalFileSection);
        // While failing or stalled, new text goes to the backlog, whose size is bounded.
        if (FFailing || FStalled) {
            FBacklog.Add(data);  // the writer tries again by itself
        } else if (FLines.size() + data.size() > kMaxWaiting) {
            // The write in progress has not returned while the bound came:
            // from here on what waits is kept as while writing fails.
            FStalled = true;
            // The stall is dated from the start of the write still in progress, if there is one.
            FFailedSince = FWritingBytes > 0 ? FWriteStart : Now();
            FReason = "a write did not return";
            FBacklog.Add(FLines);
            std::string().swap(FLines);
            FBacklog.Add(data);
        } else if (FLines.empty()) {
            // Swapping hands data's buffer over without a copy when nothing waits.
            FLines.swap(data);
        } else {
            FLines.append(data);
        }
    }
    data.clear();
    FWake.notify_one();
}

void TFileLogWriter::SetTarget(const std::string& path, const std::string& logFile,
                               const std::string& logName) {
    std::lock_guard lock(FCriticalFileSection);
    // This applies to the next batch. A fallback move found by the write in progress does not
    // replace it, because Adopt checks FLogFile against the place that write was given.
    FPath = path;
    FLogFile = logFile;
    FLogName = logName;
}

void TFileLogWriter::SetExpirationFilesDays(int days) {
    std::lock_guard lock(FCriticalFileSection);
    FExpirationDays = days;
}

size_t TFileLogWriter::Waiting(bool* failing) {
    std::lock_guard lock(FCriticalFileSection);
    if (failing) *failing = FFailing || FStalled;
    // This includes the batch being written outside the lock.
    return FLines.size() + FBacklog.Held() + FWritingBytes;
}

void TFileLogWriter::Execute() {
    std::string pending;
    std::unique_lock lock(FCriticalFileSection);
    for (;;) {
        // While failing, new lines do not wake the thread; they wait in the backlog for the next
        // retry.
        if (FFailing)
            FWake.wait_for(lock, kRetryTime, [&] { return FTerminated; });
        else
            FWake.wait(lock, [&] { return FTerminated || !FLines.empty() || !FBacklog.Empty(); });
        // The stop is read before the work, so a stop that comes during a write still gets one
        // more round.
        const bool last = FTerminated;
        if (FFailing) {
            TryAgain(lock);
            // When still failing at a stop, the thread ends after this one try; what waits is not
            // written.
            if (FAbandoned || (FFailing && last)) break;
            continue;  // once it went through, what waits follows at once
        }
        const TLogDrops drops = FBacklog.Drops();
        const bool notice = drops.Lines > 0 || drops.Bytes > 0;
        if (FBacklog.Empty() && !notice) {
            // pending is empty here: its spent buffer goes back as the batch.
            pending.swap(FLines);
        } else {
            pending.clear();
            // The notice goes before the backlog's lines, so it precedes the text that followed
            // the loss.
            if (notice) {
                AppendLine(pending, FNotice(drops, FFailedSince, FReason));
                FBacklog.Reported(drops);
            }
            FBacklog.TakeAll(pending);
            // The stall ends because its backlog is now part of this batch.
            FStalled = false;
            pending.append(FLines);
            FLines.clear();
        }
        // The place is copied under the lock and the write runs without it, so a slow file never
        // blocks AddLines.
        TTarget target = Target();
        FWritingBytes = pending.size();
        FWritingLines = std::count(pending.begin(), pending.end(), '\n');
        FWriteStart = Now();
        lock.unlock();
        bool midLine = false;
        std::string error;
        // pending is empty only at a stop with nothing waiting, which counts as written.
        const bool written = pending.empty() || Write(pending, target, midLine, error);
        lock.lock();
        FWritingBytes = 0;
        FWritingLines = 0;
        if (FAbandoned) break;
        Adopt(target);
        if (!written) {
            Failed(pending, midLine, error);
        } else {
            // After a stall, the reason records how long the write hung, for the notice of any
            // drops.
            if (FStalled)
                FReason = Format("a write did not return for %d s",
                                 static_cast<int64_t>((Now() - FFailedSince) * 86400));
            if (notice)
                ::syslog(LOG_NOTICE, "%s",
                         Format("Log file written again: %s (%d lines, %d bytes dropped)",
                                target.File, drops.Lines, drops.Bytes)
                             .c_str());
        }
        // At a stop the loop ends when nothing waits, or when failing.
        if (last && (FFailing || (FLines.empty() && FBacklog.Empty()))) break;
    }
    FEnded = true;
    FEndedCond.notify_all();
}

// The file failed to take rest, the end of a batch: rest and what came
// meanwhile wait in the backlog.
void TFileLogWriter::Failed(std::string& rest, bool midLine, const std::string& error) {
    FFailing = true;
    if (!FStalled) FFailedSince = Now();  // else it failed since the write began
    FReason = error;
    ::syslog(LOG_ERR, "%s", ("Log file not written: " + error).c_str());
    // For example, if the file took "ab" of "abc\r\n", rest starts "c\r\n": that piece is counted
    // as one dropped line, and FMidLine makes the next write start with CR LF.
    if (midLine) {
        // The file holds the start of a line: the rest of it is given up.
        const size_t nl = rest.find('\n');
        const size_t end = nl == std::string::npos ? rest.size() : nl + 1;
        FBacklog.CountDropped(std::string_view(rest).substr(0, end), 1);
        rest.erase(0, end);
        FMidLine = true;
    }
    // What a stall put in the backlog came after rest.
    std::string newer;
    if (FStalled) FBacklog.TakeAll(newer);
    FStalled = false;
    FBacklog.Add(rest);
    FBacklog.Add(newer);
    FBacklog.Add(FLines);
    std::string().swap(rest);
    std::string().swap(FLines);
}

// Tries one line: the notice of what was dropped, or else the first line
// waiting. Call with the lock held, while failing.
void TFileLogWriter::TryAgain(std::unique_lock<std::mutex>& lock) {
    const TLogDrops drops = FBacklog.Drops();
    const bool notice = drops.Lines > 0 || drops.Bytes > 0;
    struct stat st {};
    // If the file is gone, for example after rotation, a new file needs no line ending first.
    if (FMidLine && ::stat(FLogFile.c_str(), &st) != 0) FMidLine = false;  // a new file then
    std::string probe = FMidLine ? "\r\n" : "";  // a line cut short is ended first
    const size_t start = probe.size();
    if (notice)
        AppendLine(probe, FNotice(drops, FFailedSince, FReason));
    else
        probe.append(FBacklog.FirstLine());
    const size_t size = probe.size();
    // These snapshots let the code tell after the unlocked write whether the backlog's front
    // changed meanwhile.
    const bool fromTail = FBacklog.FirstLineInTail();
    const uint64_t pops = FBacklog.Pops();
    TTarget target = Target();
    lock.unlock();
    bool midLine = false;
    std::string error;
    const bool written = Write(probe, target, midLine, error);
    lock.lock();
    if (FAbandoned) return;
    Adopt(target);
    // Write leaves only the unwritten rest in probe. For example, with probe "\r\nxyz\r\n" (size
    // 7, start 2) and 4 bytes written, done is 4, the CR LF went, part is 2 of a 5-byte line, and
    // the file is mid-line.
    const size_t done = size - probe.size();
    if (done >= start) FMidLine = false;
    const size_t line = size - start, part = done > start ? done - start : 0;
    if (part > 0 && notice) {
        if (part == line)
            FBacklog.Reported(drops);
        else
            FMidLine = true;  // a notice cut short is written whole again
    } else if (part > 0) {
        if (fromTail && FBacklog.Pops() != pops)
            // Meanwhile the tail passed its bound and the line was counted
            // as dropped: what of it was written is not.
            FBacklog.Uncount(part, part == line ? 1 : 0);
        else if (part == line)
            FBacklog.RemoveFirstLine();
        else {
            // The unwritten remainder of the line is counted as dropped and the line is removed;
            // FMidLine then ends the partial line next time.
            FBacklog.CountDropped(FBacklog.FirstLine().substr(part), 1);
            FBacklog.RemoveFirstLine();
        }
        if (part < line) FMidLine = true;
    }
    // Once a probe goes through whole, failing ends and Execute writes the rest at once.
    if (!written) return;
    FFailing = false;
    ::syslog(LOG_NOTICE, "%s",
             Format("Log file written again: %s (%d lines, %d bytes dropped)", target.File,
                    notice ? drops.Lines : 0, notice ? drops.Bytes : 0)
                 .c_str());
}

// After a move to a fallback folder keep writing there, unless the owner
// gave a new place meanwhile. Call with the lock held.
void TFileLogWriter::Adopt(const TTarget& used) {
    // For example, given "/x/app.log/app.log", if the write fell back to "/app/app.log" and
    // FLogFile still holds the given name, later writes go to the fallback.
    if (used.File != used.Given && FLogFile == used.Given) {
        FPath = used.Path;
        FLogFile = used.File;
    }
}

bool TFileLogWriter::Write(std::string& data, TTarget& target, bool& midLine, std::string& error) {
    try {
        // Exceptions from the file code become false plus their message, so they never reach the
        // thread's loop.
        std::lock_guard io(FIoLock);
        AppendLogData(data, target.Path, target.File, target.Days, target.Name, &midLine);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace ulog_detail

// ---------------------------------------------------------------- unit routines

using namespace ulog_detail;

// For example, "/opt/bin/MyApp" gives the name "myapp.log" and the folder "/opt/bin/myapp.log/".
void MakeLogFileName(const std::string& AProgramPath, std::string& AFolder, std::string& AName) {
    std::string dir, bare, ext;
    SplitFileName(AProgramPath, dir, bare, ext);
    // Only the name is folded: Linux folders are case-sensitive.
    AName = AnsiLowerCase(bare + ".log");
    AFolder = (dir.empty() ? std::string("./") : dir) + AName + "/";
}

void WriteLogLines(const std::vector<std::string>& Lines, std::string& Path, std::string& LogFile,
                   int ExpirationDays, const std::string& LogName) {
    // Runs on the caller's thread and throws on failure, with no backlog or retry.
    std::string data;
    for (const auto& line : Lines) AppendLine(data, line);
    AppendLogData(data, Path, LogFile, ExpirationDays, LogName);
}

std::string RenameLogFile(const std::string& AFileName) {
    std::string dir, bare, ext;
    SplitFileName(AFileName, dir, bare, ext);
    const std::string base = dir + bare + RotationStamp(Now());
    // For example, "/x/app.log" becomes "/x/app <stamp>.log", then "/x/app <stamp> (2).log" when
    // that is taken. An empty string returns on other errors or after 9999 taken names.
    for (int n = 1; n < 10000; ++n) {
        const std::string target = n == 1 ? base + ext : base + " (" + std::to_string(n) + ")" + ext;
        if (::renameat2(AT_FDCWD, AFileName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0)
            return target;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames: link fails on a taken name.
            if (::link(AFileName.c_str(), target.c_str()) == 0) {
                ::unlink(AFileName.c_str());
                return target;
            }
            if (errno == EEXIST) continue;
        }
        return {};
    }
    return {};
}

void DeleteExpiredLogFiles(const std::string& AFileName, int ADays) {
    // Zero or fewer days keeps every file.
    if (ADays <= 0) return;
    std::string dir, bare, ext;
    SplitFileName(AFileName, dir, bare, ext);
    // The name of a file rotated exactly ADays ago. The stamp's fields are zero-padded from year
    // down, so comparing names as strings orders them by time.
    const std::string threshold = bare + RotationStamp(Now() - ADays) + ext;
    for (const auto& name : ListLogFamily(AFileName)) {
        // Only rotated files expire, never the current log or another file
        // that happens to share the name's start.
        if (!IsRotatedName(name, bare, ext)) continue;
        if (name < threshold) ::unlink((dir + name).c_str());
    }
}
