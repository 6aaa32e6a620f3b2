/*
 * Exercises the platform helpers: exception texts with their inner chain, identifiers, GUID
 * strings, process and user facts, command-line splitting, starting programs with
 * ShellExecuteWait, and writing event-log entries. The process tests run /bin/sh scripts inside a
 * TempDir and check the files those scripts leave behind. TSyslogSocket binds a local socket of
 * its own and points SetEventLogSocket at it, so WriteEventLog's entries can be read back and
 * compared field by field. Its destructor points the log away again before closing the socket.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "MainThread.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "qvlibWindows.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitFor;

// The plain text joins each level with CRLF, "Inner:" and CRLF, and adds a point to each message.
// The HTML form writes [br] for each line break. FormatExceptionText puts "Exception in <where>.
// Details:" and one break in front.
TEST(QvLibWindows, ExceptionDetailsWalkInnerExceptions) {
    auto inner = std::make_exception_ptr(EConvertError("'x' is not a valid integer value"));
    Exception outer("Verwerken mislukt", inner);
    EXPECT_EQ(GetExceptionDetails(outer, false),
              "Verwerken mislukt.\r\nInner:\r\n'x' is not a valid integer value.");
    EXPECT_EQ(GetExceptionDetails(std::make_exception_ptr(outer), true),
              "Verwerken mislukt.[br]Inner:[br]'x' is not a valid integer value.");
    EXPECT_EQ(FormatExceptionText("TKormTavro.StartServer", outer, true),
              "Exception in TKormTavro.StartServer. Details:[br]Verwerken mislukt.[br]Inner:[br]"
              "'x' is not a valid integer value.");
}

TEST(QvLibWindows, ExceptionDetailsPointsAndBreaks) {
    // A point is added unless the last character's code is at or below '.' (0x2E): ')' (0x29) gets
    // none, while '/' (0x2F) gets one. A standard exception gives its what(), a thrown
    // non-exception gives "Unknown exception.", and an empty pointer gives an empty text.
    struct Case { std::exception_ptr e; const char* text; const char* html; } cases[] = {
        // a message ending at or below "." gets no point
        {std::make_exception_ptr(Exception("Klaar.")), "Klaar.", "Klaar."},
        {std::make_exception_ptr(Exception("fout (regel 3)")), "fout (regel 3)", "fout (regel 3)"},
        {std::make_exception_ptr(Exception("pad /tmp/")), "pad /tmp/.", "pad /tmp/."},
        // raw line breaks never reach an HTML text
        {std::make_exception_ptr(Exception("a\r\nb")), "a\r\nb.", "a[br]b."},
        {std::make_exception_ptr(std::runtime_error("plain")), "plain.", "plain."},
        {std::make_exception_ptr(42), "Unknown exception.", "Unknown exception."},
        // three levels
        {std::make_exception_ptr(Exception("a", std::make_exception_ptr(Exception(
                                                     "b", std::make_exception_ptr(std::runtime_error("c")))))),
         "a.\r\nInner:\r\nb.\r\nInner:\r\nc.", "a.[br]Inner:[br]b.[br]Inner:[br]c."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetExceptionDetails(c.e, false), c.text);
        EXPECT_EQ(GetExceptionDetails(c.e, true), c.html);
    }
    EXPECT_EQ(GetExceptionDetails(std::exception_ptr(), false), "");
}

TEST(QvLibWindows, MakeIdentifier) {
    // Spaces become '_', and every other character that is not an ASCII letter or digit is
    // dropped, including each byte of a multi-byte letter. So two spaces give "__".
    struct Case { const char* in; const char* out; } cases[] = {
        {"KORM Tavro-Server 2", "KORM_TavroServer_2"},
        {"caf\xC3\xA9 bar", "caf_bar"},  // non-ASCII letters go
        {"", ""},
        {"  ", "__"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeIdentifier(c.in), c.out) << c.in;
}

TEST(QvLibWindows, GuidFormAndUniqueness) {
    std::set<std::string> seen;
    // Each GUID must be 32 lowercase hex digits with no dashes or braces. 2000 draws yielding 2000
    // distinct values check uniqueness.
    for (int i = 0; i < 2000; ++i) {
        const std::string g = NewGUIDString();
        ASSERT_EQ(g.size(), 32u);
        ASSERT_EQ(g.find_first_not_of("0123456789abcdef"), std::string::npos) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(QvLibWindows, ProcessAndUserInformation) {
    // These only check that each value is present or positive, not what it is.
    EXPECT_GT(GetProcessMemoryUsage(), 0);
    EXPECT_FALSE(GetComputerNameStr().empty());
    EXPECT_FALSE(GetWindowsUserName().empty());
}

TEST(QvLibWindows, SplitCommandLine) {
    // Whitespace separates arguments, and double quotes group them and are removed wherever they
    // stand, so x="a b"c is one argument. An empty quoted pair is one empty argument, and empty
    // input gives no arguments.
    struct Case { const char* in; std::vector<std::string> out; } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"/tmp/job file.txt\" /q", {"/tmp/job file.txt", "/q"}},
        {"x=\"a b\"c", {"x=a bc"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.in), c.out) << c.in;
}

TEST(QvLibWindows, ShellExecuteWaitWaitsAndReturnsTheResult) {
    TempDir dir;
    const std::string marker = (dir.Path() / "done").string();
    int exitCode = 0;
    // The script's $0 is the marker path. The 0.3 s sleep means the file would not yet exist had
    // the call returned before the program ended, and exit 7 must come back through exitCode.
    ASSERT_TRUE(ShellExecuteWait("/bin/sh", {"-c", "sleep 0.3; echo done > \"$0\"; exit 7", marker}, true,
                                 false, true, &exitCode));
    EXPECT_EQ(ReadFile(marker), "done\n");  // the program had ended when the call returned
    EXPECT_EQ(exitCode, 7);
}

TEST(QvLibWindows, ShellExecuteWaitPassesArgumentsUnchanged) {
    TempDir dir;
    const std::string out = (dir.Path() / "out").string();
    const std::string tricky = "a b; touch " + (dir.Path() / "pwned").string() + " $(id) \"q\"";
    // printf writes each argument followed by '|'. The expected text appears only when the tricky
    // argument arrives as one unchanged argv entry and the empty one survives. The absent pwned
    // file shows nothing in it ran as a command. "sh" given without a path is found through the
    // search path.
    ASSERT_TRUE(ShellExecuteWait("sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, tricky, ""}, true));
    EXPECT_EQ(ReadFile(out), tricky + "||");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "pwned"));
}

TEST(QvLibWindows, ShellExecuteWaitReportsAFailedStart) {
    int exitCode = 0;
    // A start that cannot happen returns false and sets exitCode to -1. An empty program name is
    // refused the same way.
    EXPECT_FALSE(ShellExecuteWait("/nonexistent/program", {}, true, false, false, &exitCode));
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(ShellExecuteWait("", {}, true));
}

TEST(QvLibWindows, ShellExecuteWithoutWaitAndWhenTerminating) {
    TempDir dir;
    // The programs run while the hold file exists; it goes with the folder at the latest.
    const std::string hold = (dir.Path() / "hold").string();
    testsupport::WriteFile(hold, "");
    const std::vector<std::string> runWhileHeld{"-c", "while [ -e \"$0\" ]; do sleep 0.05; done", hold};
    // Without Wait the call returns while the program still runs.
    EXPECT_TRUE(ShellExecuteWait("/bin/sh", runWhileHeld, false));

    // With Wait it gives up once the application is terminating.
    mainthread::SetShuttingDown(true);
    int exitCode = 0;
    // While terminating, the call stops waiting but still reports the program as started, and
    // exitCode is -1 because no exit was collected.
    const bool started = ShellExecuteWait("/bin/sh", runWhileHeld, true, false, false, &exitCode);
    mainthread::SetShuttingDown(false);
    EXPECT_TRUE(started);
    EXPECT_EQ(exitCode, -1);
    std::filesystem::remove(hold);  // lets both programs end
}

// A socket of the test's own in place of the system log's: every entry
// written meanwhile waits in it (a local send is complete when it returns).
class TSyslogSocket {
public:
    // The socket is non-blocking, so Next returns empty at once when nothing was sent. strncpy
    // leaves the last sun_path byte as the zero from addr{}, which keeps the path terminated. A
    // stream socket must also listen before WriteEventLog can connect to it.
    explicit TSyslogSocket(int Type = SOCK_DGRAM) : FPath(FDir.Str() + "/log"), FType(Type) {
        FFd = socket(AF_UNIX, Type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, FPath.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(bind(FFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
        if (Type == SOCK_STREAM) {
            EXPECT_EQ(listen(FFd, 4), 0);
        }
        SetEventLogSocket(FPath);
    }
    ~TSyslogSocket() {
        // The log is pointed away first, so later entries no longer target this socket once it is
        // closed.
        SetEventLogSocket("");
        close(FFd);
    }
    const std::string& Path() const { return FPath; }
    // The next entry (on a stream: all that one connection sent); '' when
    // there is none.
    std::string Next() {
        // A datagram is one entry, read by one recv of at most 4096 bytes. On a stream, one
        // pending connection is accepted and read until the writer closes it. With nothing
        // pending, accept4 fails and the result is empty.
        char buf[4096];
        if (FType != SOCK_STREAM) {
            const ssize_t n = recv(FFd, buf, sizeof(buf), 0);
            return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
        }
        const int conn = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return {};
        std::string r;
        for (ssize_t n; (n = read(conn, buf, sizeof(buf))) > 0;) r.append(buf, static_cast<size_t>(n));
        close(conn);
        return r;
    }

private:
    // FDir is declared before FPath, so the folder exists when the constructor's initializer list
    // builds FPath from FDir.Str().
    TempDir FDir;
    std::string FPath;
    int FType;
    int FFd = -1;
};

TEST(QvLibWindows, WriteEventLogNeverRaises) {
    TSyslogSocket syslogSocket;
    // "Mmm dd hh:mm:ss ", as syslog daemons read the header.
    const std::regex stamp("[A-Z][a-z][a-z] [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] ");
    // The priority is facility 3 times 8 plus severity: error 3 gives 27, warning 4 gives 28, and
    // information 6 gives 30. An audit failure is sent as a warning and a success as information.
    // Next come a 16-character stamp and "source[pid]: [event id] message", with the message
    // copied as it is, CRLF and directives included.
    struct Case {
        TEventLogType type;
        std::string source, message;
        int id;
        std::string priority;  // facility daemon (3) * 8 + severity
    } cases[] = {
        // A message with format directives is data, never a format.
        {etError, "korm-test", "100% %s%n%x%n failed\r\nline two", 3, "27"},
        {etInformation, "korm-test", "KORM Tavro Service created", 1, "30"},
        {etWarning, "KormSvc", "waarschuwing", 2, "28"},
        {etAuditFailure, "KormSvc", "geweigerd", 4, "28"},
        {etSuccess, "KormSvc", "gelukt", 0, "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteEventLog(c.type, c.source, c.message, c.id);
        const std::string entry = syslogSocket.Next();
        const std::string priority = "<" + c.priority + ">";
        // This is checked first so the substr calls below cannot start past the end.
        ASSERT_GT(entry.size(), priority.size() + 16) << entry;
        EXPECT_EQ(entry.substr(0, priority.size()), priority);
        EXPECT_TRUE(std::regex_match(entry.substr(priority.size(), 16), stamp)) << entry;
        EXPECT_EQ(entry.substr(priority.size() + 16),
                  c.source + "[" + std::to_string(getpid()) + "]: [event " + std::to_string(c.id) + "] " + c.message);
    }

    // No source: nothing is reported.
    WriteEventLog(etWarning, "", "no source: nothing is reported", 2);
    EXPECT_EQ(syslogSocket.Next(), "");

    // Nobody listening, or no socket at all: the caller goes on.
    SetEventLogSocket(syslogSocket.Path() + "-gone");
    WriteEventLog(etError, "korm-test", "nobody listens", 5);
    // This path is longer than sun_path can hold.
    SetEventLogSocket(std::string(200, 'x'));
    WriteEventLog(etError, "korm-test", "no such socket", 6);
    SetEventLogSocket(syslogSocket.Path());
    // With the real socket back, an empty Next shows that neither failed call left an entry
    // behind.
    EXPECT_EQ(syslogSocket.Next(), "");
}

// A daemon listening on a stream socket gets the entry ended by a NUL.
TEST(QvLibWindows, WriteEventLogToAStreamSocket) {
    TSyslogSocket syslogSocket(SOCK_STREAM);
    WriteEventLog(etError, "korm-test", "stroom", 7);
    const std::string entry = syslogSocket.Next();
    const std::string tail = "korm-test[" + std::to_string(getpid()) + "]: [event 7] stroom";
    ASSERT_GT(entry.size(), tail.size() + 1) << entry;
    // rfind from position 0 tests the prefix: error severity gives <27>.
    EXPECT_EQ(entry.rfind("<27>", 0), 0u) << entry;
    // The entry ends in exactly one NUL right after the message.
    EXPECT_EQ(entry.substr(entry.size() - tail.size() - 1), tail + std::string(1, '\0'));
}
