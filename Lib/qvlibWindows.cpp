/*
 * Process and system helpers on POSIX and Qt: exception chains rendered as text, memory use, host
 * and user names, random identifiers, starting programs with posix_spawnp, splitting command lines
 * and sending syslog entries. A started child is either polled until it ends or handed to a
 * detached reaper thread, so none remains a zombie. WriteEventLog and SetEventLogSocket share
 * gEventLogLock, which guards the socket path, and WriteEventLog never throws.
 */
#include "qvlibWindows.h"

#include <QCoreApplication>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "MainThread.h"
#include "SysUtils.h"
#include "qvlib.h"

extern char** environ;

namespace {

const char* LineBreak(bool Html) { return Html ? "[br]" : "\r\n"; }

// One link of an exception chain.
struct TExceptionLink {
    std::string Message;
    std::string StackTrace;
    std::exception_ptr Inner;
};

// Only an Exception carries a stack trace and an inner exception. Any other std::exception gives
// just its what() text.
TExceptionLink LinkOf(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e))
        return {ex->Message(), ex->StackTrace(), ex->InnerException()};
    return {e.what(), {}, nullptr};
}

// Rethrowing recovers the exception's type. Anything not derived from std::exception becomes
// "Unknown exception".
TExceptionLink LinkOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return LinkOf(ex);
    } catch (...) {
        return {"Unknown exception", {}, nullptr};
    }
}

// Walks the chain from the outermost to the innermost link, appending each message with its stack
// trace.
std::string Details(TExceptionLink link, bool Html) {
    const std::string br = LineBreak(Html);
    std::string result;
    for (;;) {
        if (!result.empty()) result += br + "Inner:" + br;
        result += link.Message;
        // A point is added only when the last byte is above '.', so "Failed" becomes "Failed."
        // while "Failed." and "Stop!" stay as they are.
        if (!result.empty() && static_cast<unsigned char>(result.back()) > '.') result += '.';
        if (!link.StackTrace.empty()) {
            if (!result.empty()) result += br + br;
            result += link.StackTrace + br;
        }
        if (!link.Inner) break;
        link = LinkOf(link.Inner);
    }
    // Turns line breaks inside messages and traces into the chosen break, "[br]" for Html.
    return StrReplaceAll(result, "\r\n", br);
}

[[noreturn]] void RaiseLastOSError(int code) {
    throw EOSError(Format("System Error.  Code: %d.\n%s", code, std::strerror(code)));
}

// A started child that nobody waits for is reaped in the background, so it
// does not stay behind as a zombie.
void ReapInBackground(pid_t pid) {
    // One detached thread per child. waitpid is retried when a signal interrupts it.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool ApplicationTerminating() {
    // True only when a QCoreApplication exists and mainthread::ApplicationRunning() reports false.
    return QCoreApplication::instance() != nullptr && !mainthread::ApplicationRunning();
}

// posix_spawnp of argv[0] with argv; 0 or the error number.
int Spawn(const std::vector<std::string>& args, pid_t& pid) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers. The strings in args outlive the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets no descriptor of ours beyond the standard three
    // (listening sockets, database connections, log files).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // posix_spawnp searches PATH for argv[0] and returns an error number itself instead of setting
    // errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

std::string GetExceptionDetails(const std::exception& E, bool Html) { return Details(LinkOf(E), Html); }

std::string GetExceptionDetails(std::exception_ptr E, bool Html) {
    if (!E) return {};
    return Details(LinkOf(E), Html);
}

std::string FormatExceptionText(std::string_view Where, const std::exception& E, bool Html) {
    return Format("Exception in %s. Details:%s%s", Where, LineBreak(Html), GetExceptionDetails(E, Html));
}

std::string FormatExceptionText(std::string_view Where, std::exception_ptr E, bool Html) {
    return Format("Exception in %s. Details:%s%s", Where, LineBreak(Html), GetExceptionDetails(E, Html));
}

int64_t GetProcessMemoryUsage() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    // The second field of /proc/self/statm is the resident size, counted in pages.
    if (!(statm >> size >> resident)) RaiseLastOSError(errno ? errno : EIO);
    // Converts pages to bytes: 2500 resident pages of 4096 bytes give 10240000.
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

std::string GetComputerNameStr() {
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0) return {};
    // gethostname need not end a truncated name with a NUL, so the last byte is set to one.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string GetWindowsUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no limit, and 16384 bytes are then used.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return "Unknown";
    return found->pw_name;
}

// Spaces become "_" and every other character outside ASCII letters, digits and "_" is dropped,
// multi-byte UTF-8 included: "a b-c" gives "a_bc".
std::string MakeIdentifier(std::string_view S) {
    std::string r;
    for (char c : S) {
        if (c == ' ') c = '_';
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            r += c;
    }
    return r;
}

// Sixteen random bytes become 32 lowercase hex digits, with no dashes.
std::string NewGUIDString() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked, or be interrupted, so it is called until
        // all 16 are filled.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError(errno);
        }
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (unsigned char b : bytes) {
        r += hex[b >> 4];
        r += hex[b & 15];
    }
    return r;
}

void ShellOpen(const std::string& FileName) {
    // A name starting with "-" would read as an option of the opener.
    const std::string target = !FileName.empty() && FileName[0] == '-' ? "./" + FileName : FileName;
    pid_t pid;
    // A failed start is not reported to the caller.
    if (Spawn({"xdg-open", target}, pid) == 0) ReapInBackground(pid);
}

bool ShellExecuteWait(const std::string& FileName, const std::vector<std::string>& Parameters, bool Wait,
                      bool /*Maximized*/, bool /*Hidden*/, int* ExitCode) {
    // The exit code stays -1 when nothing is started or no status is collected.
    if (ExitCode) *ExitCode = -1;
    if (FileName.empty()) return false;
    std::vector<std::string> args{FileName};
    args.insert(args.end(), Parameters.begin(), Parameters.end());
    pid_t pid;
    if (Spawn(args, pid) != 0) return false;
    if (!Wait) {
        ReapInBackground(pid);
        return true;
    }
    // waitpid is polled with WNOHANG every 20 ms, instead of blocking, so the wait can end when
    // the application shuts down.
    for (;;) {
        int status;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (ExitCode)
                *ExitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                  : -1;
            return true;
        }
        if (r < 0 && errno != EINTR) return true;  // no longer ours to wait for
        if (ApplicationTerminating()) {
            ReapInBackground(pid);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Quotes switch quoting on and off and are never kept. Only a space outside quotes separates
// words, and there is no escape: 'a "b c" ""' gives "a", "b c" and "".
std::vector<std::string> SplitCommandLine(std::string_view Parameters) {
    std::vector<std::string> result;
    std::string current;
    bool inQuotes = false, inWord = false;
    for (char c : Parameters) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (c == ' ' && !inQuotes) {
            if (inWord) result.push_back(std::move(current));
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) result.push_back(std::move(current));
    return result;
}

namespace {

std::mutex gEventLogLock;
// The default is the C library's syslog socket path.
std::string gEventLogSocket = _PATH_LOG;

// "Mmm dd hh:mm:ss" in local time with English month names, as syslog
// daemons read the header whatever the process's locale.
std::string SyslogTimestamp() {
    static const char* const cMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm t {};
    // localtime_r writes into t instead of a shared buffer, so threads do not overwrite each
    // other's time.
    localtime_r(&now, &t);
    // The day is padded with a space, as in "Mar  5 09:04:07".
    return fmt::format("{} {:2d} {:02d}:{:02d}:{:02d}", cMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min,
                       t.tm_sec);
}

// One entry to the daemon's socket: a datagram, or, where the daemon listens
// on a stream socket, the entry ended by a NUL as the C library sends it.
void SendToSyslog(const std::string& SocketPath, const std::string& Entry) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that leaves no room for the ending NUL in sun_path sends nothing.
    if (SocketPath.empty() || SocketPath.size() >= sizeof(addr.sun_path)) return;
    std::memcpy(addr.sun_path, SocketPath.data(), SocketPath.size());
    // A datagram is tried first. EPROTOTYPE from connect means the daemon listens on a stream
    // socket, and that is tried next.
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
            // For a stream socket, the extra byte is the NUL that c_str() provides.
            send(fd, Entry.c_str(), Entry.size() + (type == SOCK_STREAM ? 1 : 0), MSG_NOSIGNAL);
            close(fd);
            return;
        }
        const bool wrongType = errno == EPROTOTYPE;
        close(fd);
        // Any other connection failure gives up without trying the other type.
        if (!wrongType) return;
    }
}

}  // namespace

void WriteEventLog(TEventLogType EventType, const std::string& SourceName, const std::string& Message,
                   int EventID) noexcept {
    try {
        // Without a source name nothing is logged.
        if (SourceName.empty()) return;
        int priority = LOG_INFO;
        switch (EventType) {
            case etError: priority = LOG_ERR; break;
            case etWarning:
            case etAuditFailure: priority = LOG_WARNING; break;
            case etSuccess:
            case etInformation:
            case etAuditSuccess: priority = LOG_INFO; break;
        }
        // The message is data, never a format.
        const std::string entry = fmt::format("<{}>{} {}[{}]: [event {}] {}", LOG_DAEMON | priority,
                                              SyslogTimestamp(), SourceName, getpid(), EventID, Message);
        // The lock keeps the socket path from changing during a send.
        std::lock_guard guard(gEventLogLock);
        SendToSyslog(gEventLogSocket, entry);
    } catch (...) {
        // The event log is a last resort; failing to write it must not fail the caller.
    }
}

void SetEventLogSocket(const std::string& Path) {
    std::lock_guard guard(gEventLogLock);
    // An empty path restores the default socket.
    gEventLogSocket = Path.empty() ? std::string(_PATH_LOG) : Path;
}
