#include "uLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <thread>

#include "MainThread.h"
#include "Utf8.h"
#include "qvlib.h"
#include "uLogFile.h"

using ulog_detail::AppendLine;
using ulog_detail::AppendLogData;
using ulog_detail::IsRotatedName;
using ulog_detail::kBom;
using ulog_detail::ListLogFamily;
using ulog_detail::SplitFileName;

TLog* GlobalLog = nullptr;

namespace {

constexpr size_t kMemoMaxLines = 2000;
constexpr auto kGatherTime = std::chrono::milliseconds(2);
constexpr size_t kKeepBufferBytes = size_t{4} << 20;  // larger line buffers are freed after use

std::atomic<TLog*> gExceptionLog{nullptr};
std::mutex gDialogLock;
TExceptionDialog gDialog;

bool ReadLines(const std::string& file, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = Format("Cannot open file %s", file);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = Format("Cannot read file %s", file);
        return false;
    }
    size_t pos = text.compare(0, 3, kBom) == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        size_t end = eol;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.emplace_back(text, pos, end - pos);
        pos = eol + 1;
    }
    return true;
}

// Bytes after which a value may hold what a log line must not: C0 controls
// (tab may stay), DEL, and 0x80..0x9F (a stray byte, or part of a C1 control,
// U+2028 or U+2029 in UTF-8). Lines without them are copied as they are.
constexpr std::array<bool, 256> kEscapeAttention = [] {
    std::array<bool, 256> a{};
    for (int c = 0; c < 0x20; ++c) a[c] = c != '\t';
    for (int c = 0x7F; c <= 0x9F; ++c) a[c] = true;
    return a;
}();

bool NeedsEscape(std::string_view s) {
    for (const char c : s)
        if (kEscapeAttention[static_cast<unsigned char>(c)]) return true;
    return false;
}

void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

// Appends a value with every character that could start a line or move a
// terminal's cursor written visibly: \r, \n, \x1b, \x7f, \u0085 (C1),
// \u2028, \u2029. Valid UTF-8 stays whole; a stray byte 0x80..0x9F (a C1
// control to an 8-bit terminal) is written \x9b, any other one as it is.
void AppendEscaped(std::string& out, std::string_view s) {
    if (!NeedsEscape(s)) {
        out.append(s);
        return;
    }
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!kEscapeAttention[c])
                out += static_cast<char>(c);
            else if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else
                AppendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        const size_t start = i;
        const char32_t cp = utf8::Next(s, i);
        if (i - start == 1) {  // no character: a stray byte
            if (c <= 0x9F)
                AppendHex(out, "\\x", c, 2);
            else
                out += static_cast<char>(c);
        } else if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029) {
            AppendHex(out, "\\u", cp, 4);
        } else {
            out.append(s, start, i - start);
        }
    }
}

// A text of several lines of the program's own: its first line, then each
// further one on a line of its own that starts with a tab, which no entry
// starts with. Each line is escaped as a value is; a lone CR stays escaped.
void AppendTextLines(std::string& out, std::string_view s) {
    while (!s.empty() && s.back() == '\n') s.remove_suffix(s.size() > 1 && s[s.size() - 2] == '\r' ? 2 : 1);
    for (bool first = true;; first = false) {
        const size_t eol = s.find('\n');
        std::string_view line = s.substr(0, eol);
        if (!line.empty() && line.back() == '\r' && eol != std::string_view::npos) line.remove_suffix(1);
        if (!first) out += "\r\n\t";
        AppendEscaped(out, line);
        if (eol == std::string_view::npos) break;
        s.remove_prefix(eol + 1);
    }
}

}  // namespace

// ---------------------------------------------------------------- unit routines

int64_t CurrentThreadID() {
    thread_local const int64_t id = static_cast<int64_t>(::syscall(SYS_gettid));
    return id;
}

std::string LogTypeName(TLogType t) {
    static const char* const kNames[] = {"Standard ", "XML      ", "Compiler ",
                                         "Error    ", "Test     ", "Debug    ",
                                         "Engine   ", "Interface", "Important"};
    const auto i = static_cast<unsigned>(t);
    return i < std::size(kNames) ? kNames[i] : std::string(9, ' ');
}

std::string ProgramPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string CutLogLine(std::string_view Text, size_t MaxChars) {
    if (Text.size() <= MaxChars || utf8::Length(Text) <= MaxChars) return std::string(Text);
    std::string cut = utf8::Truncate(Text, MaxChars);
    // Not between the CR and LF of a continuation: no lone CR.
    if (!cut.empty() && cut.back() == '\r') cut.pop_back();
    return cut + "**cut**";
}

// ---------------------------------------------------------------- worker objects

namespace ulog_detail {

// Hand-over of memo lines and error lines to the main thread. Queued calls
// keep this object alive; Alive turns false when the log goes, so a late
// call does nothing.
struct TMainFeed {
    std::mutex Lock;  // guards the fields up to CallLock
    TLogMemo* Memo = nullptr;
    // Memo != nullptr, readable without Lock: callers keep lines for the
    // memo only while one is set.
    std::atomic<bool> MemoSet{false};
    bool CutLogBlocks = true;
    std::vector<std::string> MemoLines;
    size_t MemoChars = 0;
    bool MemoCut = false;
    bool MemoPosted = false;
    // Error lines wait for a main thread that may be busy for long (the
    // processing runs on it), so they are held as the health page's list
    // holds them: the oldest, each cut, the rest only counted.
    static constexpr size_t kMaxErrorLines = 1000;
    std::vector<std::string> ErrorLines;
    int ErrorsDropped = 0;
    bool ErrorPosted = false;
    TNotifyTextEvent OnError;
    TNotifyCountEvent OnErrorsDropped;
    void* Sender = nullptr;

    std::recursive_mutex CallLock;  // held while a hand-over runs on the main thread
    bool Alive = true;

    void AddMemoLines(std::vector<std::string> lines, const std::shared_ptr<TMainFeed>& self);
    void AddErrorLines(std::vector<std::string> lines, const std::shared_ptr<TMainFeed>& self);
    void Shut();
    bool HasMemo() {
        std::lock_guard lock(Lock);
        return Memo != nullptr;
    }
    // Call with Lock held.
    void SetMemoLocked(TLogMemo* memo) {
        Memo = memo;
        MemoSet.store(memo != nullptr, std::memory_order_relaxed);
    }

private:
    void FlushMemo();
    void FlushErrors();
};

void TMainFeed::AddMemoLines(std::vector<std::string> lines, const std::shared_ptr<TMainFeed>& self) {
    bool post = false;
    {
        std::lock_guard lock(Lock);
        if (!Memo) return;
        for (auto& line : lines) {
            if (MemoCut) break;  // beyond the cut already
            if (CutLogBlocks) {
                MemoChars += utf8::Length(line) + (MemoLines.empty() ? 0 : 1);
                MemoLines.push_back(std::move(line));
                if (MemoChars > cLogLineCut) {
                    MemoLines.assign(1, CutLogLine(JoinStrings(MemoLines, "\n")));
                    MemoCut = true;
                }
            } else {
                MemoLines.push_back(std::move(line));
            }
        }
        if (!MemoPosted && !MemoLines.empty()) post = MemoPosted = true;
    }
    if (post && !mainthread::Queue([self] { self->FlushMemo(); })) {
        // The application is going (or gone): the memo is dropped.
        std::lock_guard lock(Lock);
        SetMemoLocked(nullptr);
        MemoLines.clear();
        MemoChars = 0;
        MemoCut = false;
        MemoPosted = false;
    }
}

void TMainFeed::FlushMemo() {
    std::lock_guard call(CallLock);
    std::vector<std::string> lines;
    TLogMemo* memo;
    {
        std::lock_guard lock(Lock);
        lines.swap(MemoLines);
        MemoChars = 0;
        MemoCut = false;
        MemoPosted = false;
        memo = Memo;
    }
    if (!Alive || !memo || lines.empty()) return;
    if (memo->LineCount() > static_cast<int>(kMemoMaxLines)) memo->Clear();
    memo->AddLines(lines);
    memo->ScrollToEnd();
}

void TMainFeed::AddErrorLines(std::vector<std::string> lines, const std::shared_ptr<TMainFeed>& self) {
    bool post = false;
    {
        std::lock_guard lock(Lock);
        for (auto& line : lines) {
            if (ErrorLines.size() < kMaxErrorLines)
                ErrorLines.push_back(CutLogLine(line));
            else
                ++ErrorsDropped;
        }
        if (!ErrorPosted && (!ErrorLines.empty() || ErrorsDropped > 0)) post = ErrorPosted = true;
    }
    if (post && !mainthread::Queue([self] { self->FlushErrors(); })) {
        std::lock_guard lock(Lock);
        ErrorLines.clear();
        ErrorsDropped = 0;
        ErrorPosted = false;
    }
}

void TMainFeed::FlushErrors() {
    std::lock_guard call(CallLock);
    std::vector<std::string> lines;
    int dropped;
    TNotifyTextEvent onError;
    TNotifyCountEvent onDropped;
    void* sender;
    {
        std::lock_guard lock(Lock);
        lines.swap(ErrorLines);
        dropped = ErrorsDropped;
        ErrorsDropped = 0;
        ErrorPosted = false;
        onError = OnError;
        onDropped = OnErrorsDropped;
        sender = Sender;
    }
    if (!Alive) return;
    if (onError)
        for (const auto& line : lines) onError(sender, line);
    if (dropped > 0 && onDropped) onDropped(sender, dropped);
}

void TMainFeed::Shut() {
    std::lock_guard call(CallLock);
    Alive = false;
    std::lock_guard lock(Lock);
    SetMemoLocked(nullptr);
    MemoLines.clear();
    ErrorLines.clear();
    ErrorsDropped = 0;
    OnError = nullptr;
    OnErrorsDropped = nullptr;
}

// A mutex that spins briefly before it sleeps: callers hold the queue lock
// for one push only, and going to sleep on it costs more than the wait.
class TAdaptiveMutex {
public:
    TAdaptiveMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&FMutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~TAdaptiveMutex() { pthread_mutex_destroy(&FMutex); }
    TAdaptiveMutex(const TAdaptiveMutex&) = delete;
    TAdaptiveMutex& operator=(const TAdaptiveMutex&) = delete;
    void lock() { pthread_mutex_lock(&FMutex); }
    void unlock() { pthread_mutex_unlock(&FMutex); }
    bool try_lock() { return pthread_mutex_trylock(&FMutex) == 0; }

private:
    pthread_mutex_t FMutex;
};

// The queue thread: callers append lines under a short lock; the thread
// hands them to the file writer and the memo.
class TThreadLog {
public:
    TThreadLog(std::shared_ptr<TMainFeed> feed, std::string path, std::string logFile,
               std::string logName, TDropNotice notice)
        : FFeed(std::move(feed)), FPath(std::move(path)), FLogFile(std::move(logFile)),
          FLogName(std::move(logName)) {
        // Both threads are made with the log: a lack of threads later must
        // not cost the log its file.
        FFileLogThread = std::make_unique<TFileLogThread>(FPath, FLogFile, FLogName, FExpirationDays,
                                                          std::move(notice));
        FThread = std::thread([this] { Execute(); });
    }
    ~TThreadLog() {
        {
            std::lock_guard lock(FCriticalSection);
            FTerminated = true;
        }
        FWake.notify_one();
        FThread.join();
    }

    // A caller's line: its bytes and CR LF go straight into the queue buffer,
    // so the service path costs no heap object per line. A single message
    // also becomes the last line.
    //
    // Eight busy callers taking the lock in turn spent most of their time
    // handing it over (futex sleeps and wake-ups), so lines are combined: a
    // caller pushes its line onto a stack and whoever holds the lock copies
    // every pushed line into the queue in push order. A caller returns once
    // its line is in the queue, so the file order is the push order: one
    // total order, each thread's lines in its own order.
    void AddLine(std::string_view line, bool isLast) {
        TPending node;
        node.Line = line;
        node.IsLast = isLast;
        node.Next = FPending.load(std::memory_order_relaxed);
        while (!FPending.compare_exchange_weak(node.Next, &node, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
        for (int i = 0; i < kCombineSpins; ++i) {
            if (node.Done.load(std::memory_order_acquire)) return;
            if (i % 8 == 0 && FCriticalSection.try_lock()) {
                std::lock_guard lock(FCriticalSection, std::adopt_lock);
                TakePendingLocked();  // takes this line as well
                return;
            }
            CpuPause();
        }
        // The holder is slow (descheduled, or a long hand-over): wait for the lock.
        std::lock_guard lock(FCriticalSection);
        if (!node.Done.load(std::memory_order_acquire)) TakePendingLocked();
    }
    void AddLines(const std::vector<std::string>& lines) {
        std::lock_guard lock(FCriticalSection);
        TakePendingLocked();
        for (const auto& l : lines) Append(l);
        WakeIfNeeded();
    }
    std::string LastLine() {
        std::lock_guard lock(FCriticalSection);
        return FLastPos != std::string::npos ? FQueue.substr(FLastPos, FLastLen) : FLast;
    }
    void ClearLastLine() {
        std::lock_guard lock(FCriticalSection);
        FLast.clear();
        FLastPos = std::string::npos;
    }

    void SetTarget(const std::string& path, const std::string& logFile, const std::string& logName) {
        std::lock_guard lock(FCriticalSection);
        FPath = path;
        FLogFile = logFile;
        FLogName = logName;
        if (FFileLogThread) FFileLogThread->SetTarget(path, logFile, logName);
    }
    void SetLogToFile(bool value) {
        std::lock_guard lock(FCriticalSection);
        FLogToFile = value;
    }
    void SetExpirationFilesDays(int value) {
        std::lock_guard lock(FCriticalSection);
        FExpirationDays = value;
        if (FFileLogThread) FFileLogThread->SetExpirationFilesDays(value);
    }
    void ClearLog() {
        std::lock_guard lock(FCriticalSection);
        if (!FLogToFile) return;
        std::unique_lock<std::mutex> io;
        if (FFileLogThread) io = std::unique_lock(FFileLogThread->IoLock());
        RewriteWithBom(FLogFile);
    }
    size_t WaitingForFile(bool* failing) { return FFileLogThread->Waiting(failing); }
    static void RewriteWithBom(const std::string& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return;
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t n = ::write(fd, kBom, 3);
        ::close(fd);
    }

private:
    struct TPending {
        std::string_view Line;
        bool IsLast = false;
        TPending* Next = nullptr;
        std::atomic<bool> Done{false};
    };
    static constexpr int kCombineSpins = 4000;
    static void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Call with the lock held: moves the pushed lines into the queue, oldest
    // first, and lets their callers go.
    void TakePendingLocked() {
        TPending* n = FPending.exchange(nullptr, std::memory_order_acquire);
        if (!n) return;
        TPending* oldest = nullptr;  // the stack is newest first: reverse it
        while (n) {
            TPending* next = n->Next;
            n->Next = oldest;
            oldest = n;
            n = next;
        }
        for (n = oldest; n;) {
            if (n->IsLast) {
                FLastPos = FQueue.size();
                FLastLen = n->Line.size();
            }
            Append(n->Line);
            TPending* next = n->Next;
            n->Done.store(true, std::memory_order_release);  // n may be gone from here on
            n = next;
        }
        WakeIfNeeded();
    }

    // Call with the lock held.
    void Append(std::string_view line) {
        FQueue.append(line);
        FQueue.append("\r\n", 2);
        if (FFeed->MemoSet.load(std::memory_order_relaxed)) FMemoQueue.emplace_back(line);
    }
    void WakeIfNeeded() {
        if (FWaiting) {
            FWaiting = false;
            FWake.notify_one();
        }
    }

    void Execute() {
        std::unique_lock lock(FCriticalSection);
        std::string batch;
        std::vector<std::string> memoLines;
        for (;;) {
            if (FQueue.empty() && !FTerminated) {
                FWaiting = true;
                FWake.wait(lock, [&] { return FTerminated || !FQueue.empty(); });
                FWaiting = false;
                if (!FTerminated) {
                    // Let a batch gather: one wake-up per line would cost
                    // the callers more than the line itself.
                    lock.unlock();
                    std::this_thread::sleep_for(kGatherTime);
                    lock.lock();
                }
            }
            const bool last = FTerminated;
            // The last line leaves the buffer with it.
            if (FLastPos != std::string::npos) {
                FLast.assign(FQueue, FLastPos, FLastLen);
                FLastPos = std::string::npos;
            }
            // The emptied buffer of an earlier round goes back as the queue,
            // so callers rarely grow it under the lock.
            batch.swap(FQueue);
            memoLines.swap(FMemoQueue);
            if (!batch.empty()) {
                // The hand-over copies the lines, so the callers are let go first.
                const bool toFile = FLogToFile && !FLogFile.empty();
                TFileLogThread* writer = toFile ? FFileLogThread.get() : nullptr;
                lock.unlock();
                try {
                    HandOver(batch, memoLines, writer, last);
                } catch (...) {
                    // A failed hand-over must not stop the logging.
                }
                batch.clear();
                // A burst must not pin its large buffer for good.
                if (batch.capacity() > kKeepBufferBytes) std::string().swap(batch);
                memoLines.clear();  // outside the lock: freeing many lines takes a while
                lock.lock();
            }
            if (last && FQueue.empty()) break;
        }
        lock.unlock();
        FFileLogThread.reset();  // writes what it still holds
    }

    void HandOver(std::string& batch, std::vector<std::string>& memoLines, TFileLogThread* writer,
                  bool ending) {
        if (!ending && !memoLines.empty() && FFeed->HasMemo())
            FFeed->AddMemoLines(std::move(memoLines), FFeed);
        if (writer) writer->AddLines(batch);
    }

    std::shared_ptr<TMainFeed> FFeed;
    TAdaptiveMutex FCriticalSection;
    std::condition_variable_any FWake;
    std::atomic<TPending*> FPending{nullptr};  // lines pushed but not yet in FQueue, newest first
    std::string FQueue;                    // queued lines, each ending in CR LF
    std::vector<std::string> FMemoQueue;   // the same lines for the memo, kept only while one is set
    std::string FLast;                     // the last line once its batch has gone
    size_t FLastPos = std::string::npos;   // the last line while it is still in FQueue
    size_t FLastLen = 0;
    bool FWaiting = false;  // the thread sleeps until lines come
    bool FTerminated = false;
    std::string FPath, FLogFile, FLogName;
    bool FLogToFile = true;
    int FExpirationDays = 0;
    std::unique_ptr<TFileLogThread> FFileLogThread;
    std::thread FThread;
};

}  // namespace ulog_detail

using ulog_detail::TMainFeed;
using ulog_detail::TThreadLog;

// ---------------------------------------------------------------- TLog

struct TLog::TLineFormat {
    bool LogDate = false;
    bool LogTheType = false;
    bool LogIdentifier = false;
    bool IdentifyWithThreadID = false;
    std::string DateFormat = "dd-mm-yyyy hh:nn:ss.zzz";
    // The date format split around its milliseconds, so that the rest is
    // formatted once per second only; Split is false when it cannot be.
    bool Split = false;
    std::string Before, After;
    uint64_t Id = 0;

    void Prepare() {
        static std::atomic<uint64_t> gNextId{1};
        Id = gNextId++;
        Split = false;
        if (DateFormat.find_first_of("'\"") != std::string::npos) return;
        const size_t z = DateFormat.find("zzz");
        if (z == std::string::npos) return;
        if (std::count_if(DateFormat.begin(), DateFormat.end(),
                          [](char c) { return c == 'z' || c == 'Z'; }) != 3)
            return;
        Before = DateFormat.substr(0, z);
        After = DateFormat.substr(z + 3);
        Split = true;
    }
};

namespace {

// Set once the calling thread's caches below are gone: a thread's
// thread_local objects end before it does, the main thread's as exit()
// begins, before the exit handlers and the statics' destructors, which may
// still log. It has no destructor itself, so it can always be read.
thread_local bool tCachesGone = false;

std::string FormatNow(const std::string& format, uint64_t formatId, bool split,
                      const std::string& before, const std::string& after) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int ms = static_cast<int>(ts.tv_nsec / 1000000);
    if (!split || tCachesGone)
        return FormatDateTime(format, UnixToDateTime(static_cast<double>(ts.tv_sec) + ms / 1000.0));
    struct TCache {
        uint64_t Id = 0;
        time_t Sec = -1;
        std::string Before, After;
        ~TCache() { tCachesGone = true; }
    };
    thread_local TCache cache;
    if (cache.Id != formatId || cache.Sec != ts.tv_sec) {
        const TDateTime dt = UnixToDateTime(static_cast<double>(ts.tv_sec));
        // An empty pattern would format as the default date and time.
        cache.Before = before.empty() ? std::string() : FormatDateTime(before, dt);
        cache.After = after.empty() ? std::string() : FormatDateTime(after, dt);
        cache.Id = formatId;
        cache.Sec = ts.tv_sec;
    }
    std::string r;
    r.reserve(cache.Before.size() + 3 + cache.After.size());
    r.append(cache.Before);
    const char digits[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10)};
    r.append(digits, 3);
    r.append(cache.After);
    return r;
}

}  // namespace

TLog::TLog(bool MultiThreaded, bool WithErrorThread) {
    auto format = std::make_shared<TLineFormat>();
    format->Prepare();
    FFormatId.store(format->Id);
    FLineFormat = std::move(format);
    MakeLogFileName(ProgramPath(), FPath, FLogName);
    FLogFile = FPath + FLogName;
    FFeed = std::make_shared<TMainFeed>();
    FFeed->Sender = this;  // the feed cuts by default although the property reads False
    if (MultiThreaded) {
        // Told in the log's own format, whatever its types; the writer's
        // thread makes it while this log lives.
        auto notice = [this](const ulog_detail::TLogDrops& drops, TDateTime failedSince,
                             const std::string& reason) {
            const TLineFormat& format = CachedLineFormat();
            return FormatWith(
                format, ltImportant,
                Format("Log file could not be written from %s on (%s); lines dropped since %s: %d "
                       "(%d bytes); the first lines of that time and the newest follow",
                       FormatDateTime(format.DateFormat, failedSince), reason,
                       FormatDateTime(format.DateFormat, drops.Since), drops.Lines, drops.Bytes),
                "");
        };
        FThreadLog = std::make_unique<TThreadLog>(FFeed, FPath, FLogFile, FLogName, std::move(notice));
        FWithErrorThread = WithErrorThread;
    }
    gExceptionLog.store(this);
}

TLog::~TLog() {
    TLog* self = this;
    gExceptionLog.compare_exchange_strong(self, GlobalLog != this ? GlobalLog : nullptr);
    {
        // Lines still queued go to the file, not to the memo.
        std::lock_guard lock(FFeed->Lock);
        FFeed->SetMemoLocked(nullptr);
    }
    FThreadLog.reset();
    FFeed->Shut();
}

std::shared_ptr<const TLog::TLineFormat> TLog::LineFormat() const {
    std::lock_guard lock(FSettingsLock);
    return FLineFormat;
}

// The calling thread keeps the format it last used, so a line costs no lock
// on the settings while they do not change.
const TLog::TLineFormat& TLog::CachedLineFormat() const {
    struct TCache {
        const TLog* Log = nullptr;
        uint64_t Id = 0;
        std::shared_ptr<const TLineFormat> Format;
        ~TCache() { tCachesGone = true; }
    };
    if (tCachesGone) {
        // The log keeps it then, for as long as it lives.
        std::lock_guard lock(FSettingsLock);
        if (FKeptFormats.empty() || FKeptFormats.back() != FLineFormat) FKeptFormats.push_back(FLineFormat);
        return *FKeptFormats.back();
    }
    thread_local TCache cache;
    if (cache.Log != this || cache.Id != FFormatId.load(std::memory_order_acquire)) {
        cache.Format = LineFormat();
        cache.Log = this;
        cache.Id = cache.Format->Id;
    }
    return *cache.Format;
}

void TLog::UpdateLineFormat(const std::function<void(TLineFormat&)>& change) {
    std::lock_guard lock(FSettingsLock);
    auto copy = std::make_shared<TLineFormat>(*FLineFormat);
    change(*copy);
    copy->Prepare();
    FFormatId.store(copy->Id, std::memory_order_release);
    FLineFormat = std::move(copy);
}

std::string TLog::FormatLogLine(TLogType ALogType, const std::string& AMessage,
                                const std::string& AIdentifier) const {
    return FormatWith(*LineFormat(), ALogType, AMessage, AIdentifier);
}

std::string TLog::FormatWith(const TLineFormat& format, TLogType ALogType,
                             const std::string& Message, const std::string& AIdentifier, bool AText) {
    // An entry is cut as a quoted message is: a long value never fills the
    // log. One cut so already (its length after it) stays as it is.
    std::string cut;
    if (Message.size() > cMaxQuotedText + 64) cut = BoundedText(Message);
    const std::string& AMessage = cut.empty() ? Message : cut;
    const TLineFormat* f = &format;
    std::string line;
    std::string date;
    if (f->LogDate) date = FormatNow(f->DateFormat, f->Id, f->Split, f->Before, f->After);
    line.reserve(date.size() + 16 + AIdentifier.size() + 16 + AMessage.size());
    if (f->LogDate) {
        line.append(date);
        line.append(" | ");
    }
    if (f->LogTheType) {
        line.append(LogTypeName(ALogType));
        line.append(" | ");
    }
    if (f->LogIdentifier) {
        if (!f->IdentifyWithThreadID || !AIdentifier.empty())
            AppendEscaped(line, AIdentifier);
        else
            line.append(std::to_string(CurrentThreadID()));
        line.append(" | ");
    }
    if (AText)
        AppendTextLines(line, AMessage);
    else
        AppendEscaped(line, AMessage);
    // A continuation starts with a tab: an entry never does.
    if (!line.empty() && line[0] == '\t') line.replace(0, 1, "\\t");
    return line;
}

void TLog::AddLog(TLogType ALogType, const std::string& AMessage, const std::string& AIdentifier) {
    AddEntry(ALogType, AMessage, AIdentifier, false);
}

void TLog::AddLogText(TLogType ALogType, const std::string& AText, const std::string& AIdentifier) {
    AddEntry(ALogType, AText, AIdentifier, true);
}

void TLog::AddEntry(TLogType ALogType, const std::string& AMessage, const std::string& AIdentifier, bool AText) {
    if (!FLogTypes.load(std::memory_order_relaxed).Contains(ALogType)) return;
    std::string line = FormatWith(CachedLineFormat(), ALogType, AMessage, AIdentifier, AText);
    TNotifyTextEvent onError;
    if (ALogType == ltError) onError = OnError();
    if (onError) {
        if (FWithErrorThread)
            FFeed->AddErrorLines({line}, FFeed);
        else
            onError(this, line);
    }
    if (FThreadLog) {
        FThreadLog->AddLine(line, true);
        return;
    }
    WriteSingle(line);
}

void TLog::WriteSingle(const std::string& line) {
    std::lock_guard lock(FCritSectLog);
    FLastLogLine = line;
    std::string path, file, name;
    int days;
    bool toFile;
    {
        std::lock_guard s(FSettingsLock);
        path = FPath;
        file = FLogFile;
        name = FLogName;
        days = FExpirationDays;
        toFile = FLogToFile;
    }
    if (!file.empty() && toFile) {
        std::string data;
        AppendLine(data, line);
        const std::string oldFile = file;
        AppendLogData(data, path, file, days, name);
        if (file != oldFile) {
            // The writer moved to a fallback folder; keep using it.
            std::lock_guard s(FSettingsLock);
            if (FLogFile == oldFile) {
                FPath = path;
                FLogFile = file;
            }
        }
    }
    TLogMemo* memo;
    {
        std::lock_guard f(FFeed->Lock);
        memo = FFeed->Memo;
    }
    if (memo) {
        if (memo->LineCount() > static_cast<int>(kMemoMaxLines)) memo->Clear();
        memo->AddLines({line});
        memo->ScrollToEnd();
    }
}

void TLog::AddLog(TLogType ALogType, const std::vector<std::string>& AMessages,
                  const std::string& AIdentifier) {
    if (!LogTypes().Contains(ALogType)) return;
    if (!FThreadLog) {
        for (const auto& m : AMessages) AddLogText(ALogType, m, AIdentifier);
        return;
    }
    std::vector<std::string> lines;
    lines.reserve(AMessages.size());
    const TLineFormat& format = CachedLineFormat();
    for (const auto& m : AMessages) lines.push_back(FormatWith(format, ALogType, m, AIdentifier, true));
    if (ALogType == ltError) {
        TNotifyTextEvent onError = OnError();
        if (onError) {
            if (FWithErrorThread)
                FFeed->AddErrorLines(lines, FFeed);
            else
                for (const auto& l : lines) onError(this, l);
        }
    }
    FThreadLog->AddLines(lines);
}

void TLog::AddLogFmt(TLogType ALogType, std::string_view AMessage, const std::vector<TVarRec>& Args,
                     const std::string& AIdentifier) {
    if (!LogTypes().Contains(ALogType)) return;
    AddLog(ALogType, FormatV(AMessage, Args), AIdentifier);
}

void TLog::GetLog(TLogTypes RequestedLogTypes, const std::string& AIdentifier,
                  std::vector<std::string>& LogResult) {
    AddLog(ltDebug, "Getting log");
    const std::string logFile = LogFile();
    std::string dir, bare, ext;
    SplitFileName(logFile, dir, bare, ext);
    // The previous file is the newest rotation of this very log.
    std::string previous, bestStamp;
    int bestCounter = 0;
    for (const auto& name : ListLogFamily(logFile)) {
        std::string stamp;
        int counter;
        if (!IsRotatedName(name, bare, ext, &stamp, &counter)) continue;
        if (previous.empty() || stamp > bestStamp || (stamp == bestStamp && counter > bestCounter)) {
            previous = name;
            bestStamp = stamp;
            bestCounter = counter;
        }
    }
    auto load = [&](const std::string& file, std::vector<std::string>& into) {
        AddLogFmt(ltDebug, "Loading file %s", {file});
        std::string error;
        if (!ReadLines(file, into, error))
            GlobalLog->AddLogFmt(ltError, "Error on opening file %s: %s", {file, error});
    };
    LogResult.clear();
    if (!previous.empty()) load(dir + previous, LogResult);
    std::vector<std::string> current;
    load(logFile, current);
    LogResult.insert(LogResult.end(), std::make_move_iterator(current.begin()),
                     std::make_move_iterator(current.end()));
    GlobalLog->AddLogFmt(ltDebug, "Loglines before filter %d", {LogResult.size()});

    std::vector<std::string> typeMarks;
    for (int t = ltStandard; t <= ltImportant; ++t)
        if (RequestedLogTypes.Contains(static_cast<TLogType>(t)))
            typeMarks.push_back("| " + LogTypeName(static_cast<TLogType>(t)) + " |");
    const std::string idMark = "| " + AIdentifier + " |";
    std::erase_if(LogResult, [&](const std::string& line) {
        if (!AIdentifier.empty() && line.find(idMark) == std::string::npos) return true;
        if (typeMarks.empty()) return false;
        return std::none_of(typeMarks.begin(), typeMarks.end(),
                            [&](const std::string& m) { return line.find(m) != std::string::npos; });
    });
    GlobalLog->AddLogFmt(ltDebug, "Loglines after filter %d", {LogResult.size()});
}

void TLog::ClearLog() {
    try {
        if (FThreadLog) {
            FThreadLog->ClearLastLine();
            FThreadLog->ClearLog();
            return;
        }
        std::lock_guard lock(FCritSectLog);
        FLastLogLine.clear();
        if (LogToFile()) TThreadLog::RewriteWithBom(LogFile());
    } catch (...) {
    }
}

void TLog::CleanUpLogFiles() { DeleteExpiredLogFiles(LogFile(), ExpirationFilesDays()); }

void TLog::ResetPath() {
    std::string folder, name;
    MakeLogFileName(ProgramPath(), folder, name);
    {
        std::lock_guard lock(FSettingsLock);
        FLogName = name;
    }
    SetPath(folder);
}

void TLog::HandleApplicationException(const std::exception& e) {
    AddLogFmt(ltError, "Exception raised: '%s'", {ExceptionMessage(e)});
    if (!ShutUp()) {
        TExceptionDialog dialog;
        {
            std::lock_guard lock(gDialogLock);
            dialog = gDialog;
        }
        if (dialog) dialog(ExceptionMessage(e));
    }
    if (auto handler = OnException()) handler(this, e);
}

void TLog::HandleApplicationException(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        HandleApplicationException(ex);
    } catch (...) {
        HandleApplicationException(Exception("Unknown exception"));
    }
}

void TLog::SetExceptionDialog(TExceptionDialog dialog) {
    std::lock_guard lock(gDialogLock);
    gDialog = std::move(dialog);
}

void ApplicationHandleException(std::exception_ptr e) {
    if (TLog* log = gExceptionLog.load()) log->HandleApplicationException(e);
}

// ---------------------------------------------------------------- properties

std::string TLog::Path() const {
    std::lock_guard lock(FSettingsLock);
    return FPath;
}

void TLog::SetPath(const std::string& value) {
    std::string path, file, name;
    {
        std::lock_guard lock(FSettingsLock);
        FPath = value;
        if (FPath.empty() || FPath.back() != '/') FPath += '/';
        FLogFile = FPath + FLogName;
        path = FPath;
        file = FLogFile;
        name = FLogName;
    }
    if (FThreadLog) FThreadLog->SetTarget(path, file, name);
}

std::string TLog::LogName() const {
    std::lock_guard lock(FSettingsLock);
    return FLogName;
}

void TLog::SetLogName(const std::string& value) {
    if (value.empty()) return;
    std::string path, file, name;
    {
        std::lock_guard lock(FSettingsLock);
        FLogName = value;
        FLogFile = FPath + FLogName;
        path = FPath;
        file = FLogFile;
        name = FLogName;
    }
    if (FThreadLog) FThreadLog->SetTarget(path, file, name);
}

std::string TLog::LogFile() const {
    std::lock_guard lock(FSettingsLock);
    return FLogFile;
}

TLogTypes TLog::LogTypes() const { return FLogTypes.load(); }

void TLog::SetLogTypes(TLogTypes value) { FLogTypes.store(value); }

bool TLog::LogToFile() const {
    std::lock_guard lock(FSettingsLock);
    return FLogToFile;
}

void TLog::SetLogToFile(bool value) {
    {
        std::lock_guard lock(FSettingsLock);
        FLogToFile = value;
    }
    if (FThreadLog) FThreadLog->SetLogToFile(value);
}

bool TLog::LogDate() const { return LineFormat()->LogDate; }
void TLog::SetLogDate(bool value) {
    UpdateLineFormat([&](TLineFormat& f) { f.LogDate = value; });
}
bool TLog::LogTheType() const { return LineFormat()->LogTheType; }
void TLog::SetLogTheType(bool value) {
    UpdateLineFormat([&](TLineFormat& f) { f.LogTheType = value; });
}
bool TLog::LogIdentifier() const { return LineFormat()->LogIdentifier; }
void TLog::SetLogIdentifier(bool value) {
    UpdateLineFormat([&](TLineFormat& f) { f.LogIdentifier = value; });
}
bool TLog::IdentifyWithThreadID() const { return LineFormat()->IdentifyWithThreadID; }
void TLog::SetIdentifyWithThreadID(bool value) {
    UpdateLineFormat([&](TLineFormat& f) { f.IdentifyWithThreadID = value; });
}
std::string TLog::DateFormat() const { return LineFormat()->DateFormat; }
void TLog::SetDateFormat(const std::string& value) {
    UpdateLineFormat([&](TLineFormat& f) { f.DateFormat = value; });
}

bool TLog::CutLogBlocks() const {
    std::lock_guard lock(FSettingsLock);
    return FCutLogBlocks;
}

void TLog::SetCutLogBlocks(bool value) {
    {
        std::lock_guard lock(FSettingsLock);
        FCutLogBlocks = value;
    }
    std::lock_guard lock(FFeed->Lock);
    FFeed->CutLogBlocks = value;
}

int TLog::ExpirationFilesDays() const {
    std::lock_guard lock(FSettingsLock);
    return FExpirationDays;
}

void TLog::SetExpirationFilesDays(int value) {
    {
        std::lock_guard lock(FSettingsLock);
        FExpirationDays = value;
    }
    if (FThreadLog) FThreadLog->SetExpirationFilesDays(value);
}

bool TLog::ShutUp() const {
    std::lock_guard lock(FSettingsLock);
    return FShutUp;
}

void TLog::SetShutUp(bool value) {
    {
        std::lock_guard lock(FSettingsLock);
        FShutUp = value;
    }
    if (value) gExceptionLog.store(this);
}

TNotifyTextEvent TLog::OnError() const {
    std::lock_guard lock(FFeed->Lock);
    return FFeed->OnError;
}

void TLog::SetOnError(TNotifyTextEvent value) {
    std::lock_guard lock(FFeed->Lock);
    FFeed->OnError = std::move(value);
}

void TLog::SetOnErrorsDropped(TNotifyCountEvent value) {
    std::lock_guard lock(FFeed->Lock);
    FFeed->OnErrorsDropped = std::move(value);
}

TExceptionEvent TLog::OnException() const {
    std::lock_guard lock(FSettingsLock);
    return FOnException;
}

void TLog::SetOnException(TExceptionEvent value) {
    std::lock_guard lock(FSettingsLock);
    FOnException = std::move(value);
}

TLogMemo* TLog::Memo() const {
    std::lock_guard lock(FFeed->Lock);
    return FFeed->Memo;
}

void TLog::SetMemo(TLogMemo* value) {
    std::lock_guard lock(FFeed->Lock);
    FFeed->SetMemoLocked(value);
    if (!value) {
        FFeed->MemoLines.clear();
        FFeed->MemoChars = 0;
        FFeed->MemoCut = false;
    }
}

size_t TLog::WaitingForFile(bool* failing) const {
    if (failing) *failing = false;
    return FThreadLog ? FThreadLog->WaitingForFile(failing) : 0;
}

std::string TLog::LastLogLine() const {
    if (FThreadLog) return FThreadLog->LastLine();
    std::lock_guard lock(FCritSectLog);
    return FLastLogLine;
}

// ---------------------------------------------------------------- GlobalLog

namespace ulog_detail {

namespace {
int gInitCount = 0;  // zero-initialised before any constructor runs
}

TGlobalLogInit::TGlobalLogInit() {
    if (gInitCount++ == 0) GlobalLog = new TLog(true, true);
}

TGlobalLogInit::~TGlobalLogInit() {
    if (--gInitCount == 0) {
        delete GlobalLog;  // owned by this unit; joins its threads
        GlobalLog = nullptr;
    }
}

}  // namespace ulog_detail
