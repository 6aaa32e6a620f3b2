/*
 * Tests TLog from line formatting down to the files it leaves. FormatLogLine joins optional date,
 * type and identifier columns in front of the message. AddLog filters by type and writes lines to
 * a file that starts with a byte-order mark and ends every line in CR LF; rotation, expiry,
 * clearing and GetLog then act on that file and its dated siblings. Most tests run twice:
 * single-threaded, where writing and failures happen in the caller, and multi-threaded, where
 * queued lines reach the file, the memo and OnError later, the last two on the main thread. The
 * last group floods a file that fails or hangs and checks that what waits stays under a byte
 * bound, with a notice that counts what was dropped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "TestSupport.h"
#include "Utf8.h"
#include "uLog.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitFor;
using testsupport::WriteFile;

namespace {

// The UTF-8 byte-order mark. FileLines and the clearing test compare the first three bytes of a
// log file against it.
const std::string kBom = "\xEF\xBB\xBF";

// The same flag goes to both constructor arguments, so every test uses either both off or both on.
// Path, name and type filter are set before the first AddLog, so the first write already goes to
// the temporary folder.
std::unique_ptr<TLog> MakeLog(bool multiThreaded, const TempDir& dir,
                              TLogTypes types = TLogTypes::All(), const std::string& name = "app.log") {
    auto log = std::make_unique<TLog>(multiThreaded, multiThreaded);
    log->SetPath(dir.Folder());
    log->SetLogName(name);
    log->SetLogTypes(types);
    return log;
}

// The lines of a log file; the file must start with the byte-order mark and
// every line must end in CR LF.
std::vector<std::string> FileLines(const fs::path& p) {
    std::string text = ReadFile(p);
    EXPECT_EQ(text.substr(0, 3), kBom) << p;
    std::vector<std::string> lines;
    // Starts after the three mark bytes. A file of three bytes or fewer gives no lines.
    size_t pos = 3;
    while (pos < text.size()) {
        const size_t eol = text.find("\r\n", pos);
        EXPECT_NE(eol, std::string::npos) << "line without CR LF in " << p;
        // Stops on a trailing fragment without CR LF so the loop cannot spin. The EXPECT above has
        // already recorded the failure.
        if (eol == std::string::npos) break;
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return lines;
}

// Sorted so that a comparison with an expected list does not depend on the order the directory is
// listed in.
std::vector<std::string> DirNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The shape of a rotated name: the base name, then a date with dots, a time with dashes, and a "
// (n)" counter when a name from the same second already exists.
const std::regex kRotated(R"(app \d{4}\.\d\d\.\d\d \d\d-\d\d-\d\d( \(\d+\))?\.log)");

// Records what the log hands to its memo. AddLines checks that it runs on the thread that built
// the memo, which is the test's main thread. Clears and Scrolls count the other two calls so tests
// can check that a clear happened only once.
class FakeMemo : public TLogMemo {
public:
    int LineCount() override { return static_cast<int>(Lines.size()); }
    void Clear() override {
        Lines.clear();
        ++Clears;
    }
    void AddLines(const std::vector<std::string>& lines) override {
        EXPECT_EQ(std::this_thread::get_id(), MainThread);
        Lines.insert(Lines.end(), lines.begin(), lines.end());
    }
    void ScrollToEnd() override { ++Scrolls; }

    std::thread::id MainThread = std::this_thread::get_id();
    std::vector<std::string> Lines;
    int Clears = 0;
    int Scrolls = 0;
};

}  // namespace

TEST(Log, TypeNamesAreNineCharacters) {
    const std::pair<TLogType, const char*> cases[] = {
        {ltStandard, "Standard "}, {ltXML, "XML      "},      {ltCompiler, "Compiler "},
        {ltError, "Error    "},    {ltTest, "Test     "},     {ltDebug, "Debug    "},
        {ltEngine, "Engine   "},   {ltInterface, "Interface"}, {ltImportant, "Important"}};
    // Every name is padded to nine characters, so the type column has the same width for each type
    // and the separator after it lines up.
    for (auto [t, name] : cases) EXPECT_EQ(LogTypeName(t), name);
    TLogTypes set{ltError, ltDebug};
    EXPECT_TRUE(set.Contains(ltError));
    EXPECT_FALSE(set.Contains(ltXML));
    set.Exclude(ltError);
    EXPECT_EQ(set, TLogTypes{ltDebug});
    EXPECT_TRUE(TLogTypes{}.Empty());
}

TEST(Log, LineColumns) {
    TLog log(false, false);
    // The kernel thread id from SYS_gettid, which is what the log prints for an empty identifier.
    // It is not std::this_thread::get_id.
    const std::string tid = std::to_string(::syscall(SYS_gettid));
    // The identifier column appears only while LogIdentifier is on. An empty id is replaced by the
    // thread id only when IdentifyWithThreadID is also on, and is otherwise left as an empty
    // column (" | msg"). A non-empty id always wins over the thread id.
    struct Case {
        bool type, ident, withThread;
        std::string id, line;
    } cases[] = {
        {false, false, false, "x", "msg"},
        {false, true, false, "", " | msg"},
        {false, true, false, "abc", "abc | msg"},
        {false, true, true, "", tid + " | msg"},
        {false, true, true, "abc", "abc | msg"},
        {false, false, true, "", "msg"},
        {true, true, true, "abc", "Error     | abc | msg"},
        {true, false, false, "abc", "Error     | msg"},
    };
    for (const auto& c : cases) {
        log.SetLogTheType(c.type);
        log.SetLogIdentifier(c.ident);
        log.SetIdentifyWithThreadID(c.withThread);
        EXPECT_EQ(log.FormatLogLine(ltError, "msg", c.id), c.line)
            << c.type << c.ident << c.withThread << c.id;
    }
    // Another thread shows its own kernel thread id.
    log.SetLogIdentifier(true);
    log.SetIdentifyWithThreadID(true);
    std::string other, otherTid;
    // Formatting on a second thread must print that thread's id. This shows the id is read on each
    // call and is not fixed when the log is built.
    std::thread t([&] {
        other = log.FormatLogLine(ltError, "msg", "");
        otherTid = std::to_string(::syscall(SYS_gettid));
    });
    t.join();
    // The type column is turned off again so the main thread's line can be compared with the first
    // cases: it still carries the main thread's own id.
    log.SetLogTheType(false);
    log.SetLogIdentifier(true);
    EXPECT_EQ(log.FormatLogLine(ltError, "m", ""), tid + " | m");
    EXPECT_EQ(other, "Error     | " + otherTid + " | msg");
    EXPECT_NE(otherTid, tid);
}

TEST(Log, DateColumn) {
    TLog log(false, false);
    log.SetLogDate(true);
    log.SetLogTheType(true);
    log.SetLogIdentifier(true);
    // The default format, in which nn stands for minutes and zzz for milliseconds.
    EXPECT_EQ(log.DateFormat(), "dd-mm-yyyy hh:nn:ss.zzz");
    const std::string line = log.FormatLogLine(ltDebug, "msg", "id");
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{3} \| Debug     \| id \| msg)")))
        << line;
    // The date part matches a plain formatting of the current time.
    const std::string before = FormatDateTime("dd-mm-yyyy hh:nn", Now());
    const std::string again = log.FormatLogLine(ltDebug, "msg", "id");
    const std::string after = FormatDateTime("dd-mm-yyyy hh:nn", Now());
    EXPECT_TRUE(again.rfind(before, 0) == 0 || again.rfind(after, 0) == 0) << again;

    // Shapes only: the milliseconds move on between two readings of the clock.
    struct Case {
        const char* format;
        const char* shape;
    };
    // Quoted text in a format is copied as it stands, and zzz may appear anywhere in it. Only the
    // shapes are compared because the clock moves on between readings.
    for (const auto& [format, shape] : {Case{"yyyy", R"(\d{4})"}, Case{"'at' hh:nn zzz", R"(at \d\d:\d\d \d{3})"},
                                        Case{"zzz-yyyy", R"(\d{3}-\d{4})"}}) {
        log.SetDateFormat(format);
        const std::string s = log.FormatLogLine(ltDebug, "m", "i");
        EXPECT_TRUE(std::regex_match(s, std::regex(std::string(shape) + R"( \| Debug     \| i \| m)")))
            << format << " -> " << s;
    }
}

TEST(Log, EmptyTypesWriteNothing) {
    for (bool mt : {false, true}) {
        TempDir dir;
        // An empty type set filters out every kind of call: single lines, lists and formatted
        // lines.
        auto log = MakeLog(mt, dir, TLogTypes{});
        log->AddLog(ltError, "one");
        log->AddLog(ltError, std::vector<std::string>{"a", "b"});
        log->AddLogFmt(ltError, "x %d", {5});
        EXPECT_EQ(log->LastLogLine(), "");
        // Destroying the log writes anything still queued. Only after that does an empty folder
        // show that no file was ever created.
        log.reset();
        EXPECT_TRUE(fs::is_empty(dir.Path())) << "multi-threaded " << mt;
    }
}

TEST(Log, WritesFilteredLinesWithBomAndCrLf) {
    for (bool mt : {false, true}) {
        TempDir dir;
        auto log = MakeLog(mt, dir, TLogTypes{ltError, ltDebug});
        log->SetLogTheType(true);
        log->AddLog(ltError, "first", "id");
        // ltXML is not in the set, so this line reaches neither the file nor LastLogLine.
        log->AddLog(ltXML, "skipped");
        log->AddLogFmt(ltDebug, "n=%d s=%s", {5, "é"});
        log->AddLog(ltError, std::vector<std::string>{"l1", "l2"});
        // A list changes the last line only where it is logged line by line.
        EXPECT_EQ(log->LastLogLine(), mt ? "Debug     | n=5 s=é" : "Error     | l2");
        log.reset();
        // The file keeps every line that passed the filter, in call order, with a list written as
        // one line per element.
        EXPECT_EQ(FileLines(dir.Path() / "app.log"),
                  (std::vector<std::string>{"Error     | first", "Debug     | n=5 s=é",
                                            "Error     | l1", "Error     | l2"}))
            << "multi-threaded " << mt;
    }
}

TEST(Log, DefaultPlaceIsProgramNameFolder) {
    std::string folder, name;
    // MakeLogFileName lowercases the program's name and replaces its extension with .log, or adds
    // .log when there is none. The folder is that same name plus a slash, beside the program.
    MakeLogFileName("/opt/Korm/TavroService_ora", folder, name);
    EXPECT_EQ(name, "tavroservice_ora.log");
    EXPECT_EQ(folder, "/opt/Korm/tavroservice_ora.log/");
    MakeLogFileName("/opt/Korm/Prog.EXE", folder, name);
    EXPECT_EQ(name, "prog.log");
    EXPECT_EQ(folder, "/opt/Korm/prog.log/");

    TLog log(false, false);
    MakeLogFileName(ProgramPath(), folder, name);
    EXPECT_EQ(log.Path(), folder);
    EXPECT_EQ(log.LogName(), name);
    EXPECT_EQ(log.LogFile(), folder + name);
    // SetPath adds the missing trailing slash, and an empty log name falls back to the default
    // name.
    log.SetPath("/tmp/x");
    log.SetLogName("");
    EXPECT_EQ(log.LogFile(), "/tmp/x/" + name);
    // ResetPath restores the folder derived from the program's path.
    log.ResetPath();
    EXPECT_EQ(log.LogFile(), folder + name);
    // The global log already exists before any test builds its own.
    ASSERT_NE(GlobalLog, nullptr);
}

// Rotation happens after the write that takes the file past 40000 records of
// 128 bytes; "x" + CR LF adds 3 bytes.
TEST(Log, RotatesAtTheByteThreshold) {
    // Each file size is a size before one 3-byte write. The outcomes fit the file being counted in
    // whole 128-byte records after that write: 5120124 + 3 = 5120127 is 40000 records and stays,
    // while 5120125 + 3 = 5120128 is 40001 records and rotates.
    const std::pair<uintmax_t, bool> cases[] = {
        {5120000, false}, {5120124, false}, {5120125, true}, {5120128, true}};
    for (auto [size, rotates] : cases) {
        TempDir dir;
        const fs::path file = dir.Path() / "app.log";
        WriteFile(file, kBom);
        // resize_file pads with zero bytes after the mark. The file gets the wanted size without
        // the log having written it.
        fs::resize_file(file, size);
        auto log = MakeLog(false, dir);
        log->AddLog(ltStandard, "x");
        auto names = DirNames(dir.Path());
        if (!rotates) {
            EXPECT_EQ(names, std::vector<std::string>{"app.log"}) << size;
            // Without rotation the line is appended in place: "x" plus CR LF is 3 bytes.
            EXPECT_EQ(fs::file_size(file), size + 3);
            continue;
        }
        ASSERT_EQ(names.size(), 1u) << size;
        EXPECT_TRUE(std::regex_match(names[0], kRotated)) << names[0];
        // The rotated file holds the line that crossed the threshold, so rotation follows the
        // write. No new app.log exists until the next AddLog, which starts one with its own mark.
        EXPECT_EQ(fs::file_size(dir.Path() / names[0]), size + 3);
        log->AddLog(ltStandard, "next");
        EXPECT_EQ(FileLines(file), std::vector<std::string>{"next"});
    }
}

TEST(Log, RotationNeverOverwrites) {
    TempDir dir;
    const std::string file = (dir.Path() / "app.log").string();
    std::set<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        WriteFile(file, "content " + std::to_string(i));
        // RenameLogFile moves the file aside under a dated name and returns that name. Four calls
        // that may share one second must still leave four distinct files, which the set of
        // contents checks.
        const std::string rotated = RenameLogFile(file);
        ASSERT_FALSE(rotated.empty());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(std::regex_match(fs::path(rotated).filename().string(), kRotated)) << rotated;
    }
    for (const auto& name : DirNames(dir.Path())) contents.insert(ReadFile(dir.Path() / name));
    EXPECT_EQ(contents.size(), 4u);

    // A name already taken within this second gets a counter.
    WriteFile(file, "a");
    const std::string first = RenameLogFile(file);
    WriteFile(file, "b");
    const std::string second = RenameLogFile(file);
    // Removes ".log" from the first name and " (2).log" from the second. Equal stems mean both
    // calls fell in one second, and only then is the counter checked, since the clock may tick
    // between them.
    if (first.substr(0, first.size() - 4) ==
        second.substr(0, second.size() - 8)) {  // the same second
        EXPECT_TRUE(second.ends_with(" (2).log")) << second;
    }
    EXPECT_EQ(ReadFile(first), "a");
    EXPECT_EQ(ReadFile(second), "b");
}

TEST(Log, ExpiryDeletesOldRotationsOnly) {
    TempDir dir;
    // One second old, so inside any expiry window. The two old names carry a stamp long past.
    const std::string recent = "app" + FormatDateTime(" yyyy.mm.dd hh-nn-ss", Now() - 1) + ".log";
    const std::vector<std::string> old = {"app 2001.01.01 00-00-00.log",
                                          "app 2001.01.01 00-00-00 (2).log"};
    // Kept names: the current file, other files that share the prefix but do not match the
    // rotation shape, and a rotation with another base name.
    const std::vector<std::string> kept = {recent, "app.log", "app_queue.log", "app 0 notes.log",
                                           "app 2001.01.01.log", "other 2001.01.01 00-00-00.log"};
    for (const auto& n : old) WriteFile(dir.Path() / n, "x");
    for (const auto& n : kept) WriteFile(dir.Path() / n, "x");

    // With zero days nothing is deleted, not even the old rotations.
    DeleteExpiredLogFiles((dir.Path() / "app.log").string(), 0);
    EXPECT_EQ(DirNames(dir.Path()).size(), old.size() + kept.size());

    auto log = MakeLog(false, dir);
    // With three days, only files whose names match the rotation shape and whose stamp is older
    // than that are removed.
    log->SetExpirationFilesDays(3);
    log->CleanUpLogFiles();
    auto expect = kept;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(DirNames(dir.Path()), expect);

    // A rotation runs the expiry as well.
    WriteFile(dir.Path() / old[0], "x");
    // A file of 5120128 bytes rotates on the next write. The expiry then runs with the three days
    // still set, so the recreated old file goes while the recent one stays.
    fs::resize_file(dir.Path() / "app.log", 5120128);
    log->AddLog(ltStandard, "x");
    EXPECT_FALSE(fs::exists(dir.Path() / old[0]));
    EXPECT_TRUE(fs::exists(dir.Path() / recent));
}

TEST(Log, FileInPlaceOfFolderMovesToGing) {
    for (bool mt : {false, true}) {
        TempDir dir;
        // A plain file sits where the log folder should be. The log leaves that file alone and
        // uses the same name plus "ging" as its folder.
        WriteFile(dir.Path() / "prog.log", "blocking file");
        auto log = MakeLog(mt, dir, TLogTypes::All(), "prog.log");
        log->SetPath((dir.Path() / "prog.log").string());
        log->AddLog(ltStandard, "one");
        log->AddLog(ltStandard, "two");
        // Path is compared only for the single-threaded log. The threaded one is judged by the
        // files that exist after destruction.
        if (!mt) {
            EXPECT_EQ(log->Path(), (dir.Path() / "prog.logging").string() + "/");
        }
        log.reset();
        EXPECT_EQ(ReadFile(dir.Path() / "prog.log"), "blocking file");
        EXPECT_EQ(FileLines(dir.Path() / "prog.logging" / "prog.log"),
                  (std::vector<std::string>{"one", "two"}))
            << "multi-threaded " << mt;
    }
}

TEST(Log, ClearLogKeepsOnlyTheMark) {
    for (bool mt : {false, true}) {
        TempDir dir;
        auto log = MakeLog(mt, dir);
        log->AddLog(ltStandard, "one");
        // Waits until more than the mark is in the file, so ClearLog empties a written line rather
        // than racing the first write.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.Path() / "app.log") &&
                                         fs::file_size(dir.Path() / "app.log") > 3; }));
        // ClearLog keeps the mark, empties LastLogLine, and the next line goes straight after the
        // mark.
        log->ClearLog();
        EXPECT_EQ(log->LastLogLine(), "");
        EXPECT_EQ(ReadFile(dir.Path() / "app.log"), kBom);
        log->AddLog(ltStandard, "two");
        log.reset();
        EXPECT_EQ(FileLines(dir.Path() / "app.log"), std::vector<std::string>{"two"});
    }
}

TEST(Log, GetLogReadsNewestRotationAndCurrentFile) {
    TempDir dir;
    auto lines = [](std::initializer_list<std::string> ls) {
        std::string s = kBom;
        for (const auto& l : ls) s += l + "\r\n";
        return s;
    };
    // Of the three dated files, GetLog must read only the newest by its stamp and counter, which
    // is the " (2)" file, together with the current file.
    WriteFile(dir.Path() / "app 2020.05.01 10-00-00.log", lines({"older | Error     | a | x"}));
    WriteFile(dir.Path() / "app 2021.05.01 10-00-00.log", lines({"old | Error     | a | x"}));
    WriteFile(dir.Path() / "app 2021.05.01 10-00-00 (2).log",
              lines({"prev | Error     | a | one", "prev | Debug     | b | two"}));
    // This name shares the prefix but is not a rotation, so its line never appears in a result.
    WriteFile(dir.Path() / "app_queue.log", lines({"queue | Error     | a | q"}));
    WriteFile(dir.Path() / "app.log",
              lines({"cur | Standard  | a | three", "cur | Debug     | ab | four"}));
    // The log's own filter is ltError, yet GetLog filters only by the types passed to it, and an
    // empty set lets every type through.
    auto log = MakeLog(false, dir, TLogTypes{ltError});

    struct Case {
        TLogTypes types;
        std::string id;
        std::vector<std::string> expect;
    } cases[] = {
        {{}, "",
         {"prev | Error     | a | one", "prev | Debug     | b | two", "cur | Standard  | a | three",
          "cur | Debug     | ab | four"}},
        {{ltDebug}, "", {"prev | Debug     | b | two", "cur | Debug     | ab | four"}},
        {{ltError, ltStandard}, "a", {"prev | Error     | a | one", "cur | Standard  | a | three"}},
        {{}, "ab", {"cur | Debug     | ab | four"}},
        {{ltXML}, "", {}},
    };
    // Each call starts from a stale entry, so the expectations show that GetLog replaces the
    // vector rather than appending. The type is read from the second column and the id from the
    // third. An id must match the whole column, so "a" skips the "ab" line.
    for (const auto& c : cases) {
        std::vector<std::string> result{"stale"};
        log->GetLog(c.types, c.id, result);
        EXPECT_EQ(result, c.expect) << c.id;
    }

    // Without a rotation only the current file is read.
    TempDir single;
    WriteFile(single.Path() / "app.log", lines({"only"}));
    auto log2 = MakeLog(false, single, TLogTypes{ltError});
    std::vector<std::string> result;
    log2->GetLog({}, "", result);
    EXPECT_EQ(result, std::vector<std::string>{"only"});
}

TEST(Log, ManyThreadsWriteEveryLineOnceInOrder) {
    TempDir dir;
    constexpr int kThreads = 8, kLines = 20000;
    auto log = MakeLog(true, dir);
    log->SetLogIdentifier(true);
    std::vector<std::thread> threads;
    // Every thousandth line goes through the list overload, so both overloads feed the same queue
    // and must keep each thread's order.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 1000 == 0)
                    log->AddLog(ltStandard, std::vector<std::string>{std::to_string(i)},
                                "t" + std::to_string(t));
                else
                    log->AddLog(ltStandard, std::to_string(i), "t" + std::to_string(t));
            }
        });
    for (auto& th : threads) th.join();
    log.reset();  // lines still queued are written on destruction

    std::map<std::string, int> next;
    size_t count = 0;
    // Per thread id the numbers must run 0, 1, 2 and so on, with no gap or repeat. next[id] starts
    // at 0 the first time an id appears.
    for (const auto& line : FileLines(dir.Path() / "app.log")) {
        const size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos) << line;
        const std::string id = line.substr(0, bar);
        ASSERT_EQ(line.substr(bar + 3), std::to_string(next[id])) << id;
        ++next[id];
        ++count;
    }
    // 8 threads * 20000 lines = 160000 lines in all.
    EXPECT_EQ(count, size_t{kThreads * kLines});
    for (const auto& [id, n] : next) EXPECT_EQ(n, kLines) << id;
}

// The last line outlives the hand-over of its batch; a list never becomes it.
TEST(Log, LastLineOfAMultiThreadedLog) {
    TempDir dir;
    auto log = MakeLog(true, dir);
    log->SetLogIdentifier(true);
    log->AddLog(ltStandard, "one", "a");
    log->AddLog(ltStandard, "two", "b");
    EXPECT_EQ(log->LastLogLine(), "b | two");
    // The mark plus two lines of 9 bytes ("a | one" and "b | two", each 7 characters plus CR LF)
    // means the batch has reached the file. LastLogLine must survive that hand-over.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.Path() / "app.log") &&
                                     fs::file_size(dir.Path() / "app.log") == 3 + 2 * 9; }));
    EXPECT_EQ(log->LastLogLine(), "b | two");
    // A list never becomes the last line, even when a single line follows it in the same stretch
    // of calls.
    log->AddLog(ltStandard, std::vector<std::string>{"l1", "l2"}, "c");
    EXPECT_EQ(log->LastLogLine(), "b | two");
    log->AddLog(ltStandard, "three", "d");
    log->AddLog(ltStandard, std::vector<std::string>{"l3"}, "c");
    EXPECT_EQ(log->LastLogLine(), "d | three");
    // After ClearLog the last line is empty, and a later list leaves it empty.
    log->ClearLog();
    EXPECT_EQ(log->LastLogLine(), "");
    log->AddLog(ltStandard, std::vector<std::string>{"l4"}, "c");
    EXPECT_EQ(log->LastLogLine(), "");
}

// Readers of the last line while many threads log: always one whole line.
TEST(Log, LastLineIsWholeWhileThreadsLog) {
    TempDir dir;
    auto log = MakeLog(true, dir);
    log->SetLogIdentifier(true);
    std::atomic<bool> stop{false};
    std::vector<std::string> bad;
    // Reads the last line in a tight loop while four threads log, and keeps up to five values that
    // are not whole. A whole value is "t", a digit, " | " and a number.
    std::thread reader([&] {
        const std::regex whole(R"(t\d \| \d+)");
        while (!stop.load()) {
            const std::string last = log->LastLogLine();
            if (!last.empty() && !std::regex_match(last, whole) && bad.size() < 5) bad.push_back(last);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) log->AddLog(ltStandard, std::to_string(i), "t" + std::to_string(t));
        });
    for (auto& th : threads) th.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad, std::vector<std::string>{});
    // After every join, the last line is one thread's final line, number 4999.
    EXPECT_TRUE(std::regex_match(log->LastLogLine(), std::regex(R"(t\d \| 4999)"))) << log->LastLogLine();
}

TEST(Log, WriterKeepsLinesWhileTheFileCannotBeWritten) {
    TempDir dir;
    // A folder in place of the log file makes every append fail.
    fs::create_directory(dir.Path() / "app.log");
    auto log = MakeLog(true, dir);
    // These five appends fail because app.log is a folder. The writer keeps them and does not drop
    // them.
    for (int i = 0; i < 5; ++i) log->AddLog(ltStandard, "a" + std::to_string(i));
    // Gives the writer time to meet the failure before the folder is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fs::remove(dir.Path() / "app.log");
    for (int i = 0; i < 5; ++i) log->AddLog(ltStandard, "b" + std::to_string(i));
    // The writer tries again by itself: ten lines of four bytes after the mark.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.Path() / "app.log").size() == 3 + 10 * 4; },
                        10000));
    log.reset();
    EXPECT_EQ(FileLines(dir.Path() / "app.log"),
              (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "b0", "b1", "b2", "b3", "b4"}));

    // A single-threaded log passes the failure to its caller.
    TempDir dir2;
    fs::create_directory(dir2.Path() / "app.log");
    auto st = MakeLog(false, dir2);
    // The same failure in a single-threaded log: AddLog throws EInOutError in the caller, with no
    // retry.
    EXPECT_THROW(st->AddLog(ltStandard, "x"), EInOutError);
}

TEST(Log, WhatWaitsForAFileThatCannotBeWrittenStaysBounded) {
    TempDir dir;
    // Every write fails as on a full disk.
    fs::create_symlink("/dev/full", dir.Path() / "app.log");
    auto log = MakeLog(true, dir);
    auto line = [](int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%06d ", i);
        // Six digits and a space, 991 x's, then CR LF in the file: 7 + 991 + 2 = 1000 bytes.
        return head + std::string(991, 'x');  // 1,000 bytes with CR LF
    };
    log->AddLog(ltStandard, line(0));
    bool failing = false;
    // WaitingForFile returns the bytes held back and, through the pointer, whether the writer is
    // failing. The comma operator makes the flag the lambda's result.
    ASSERT_TRUE(WaitFor([&] { return log->WaitingForFile(&failing), failing; }, 10000));

    // Ten times the bound.
    constexpr int kLines = 40000;
    constexpr size_t kBound = size_t{4} << 20;
    size_t most = 0;
    for (int i = 1; i < kLines; ++i) {
        log->AddLog(ltStandard, line(i));
        // Sampled every 500 lines. The peak held back must never pass the 4 MiB bound.
        if (i % 500 == 0) most = std::max(most, log->WaitingForFile());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    most = std::max(most, log->WaitingForFile(&failing));
    EXPECT_TRUE(failing);
    EXPECT_LE(most, kBound);

    // The space is back: the writer finds it by itself.
    fs::remove(dir.Path() / "app.log");
    log->AddLog(ltStandard, "after");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.Path() / "app.log").ends_with("after\r\n"); }, 10000));
    log.reset();
    const std::vector<std::string> lines = FileLines(dir.Path() / "app.log");
    ASSERT_GE(lines.size(), 3u);
    std::smatch m;
    // The first line is the notice. It captures the count of dropped lines and their bytes.
    ASSERT_TRUE(std::regex_match(lines[0], m,
                                 std::regex(R"(Log file could not be written from .+; lines dropped since .+: (\d+) \((\d+) bytes\); .+)")))
        << lines[0].substr(0, 200);
    // Then the first lines and the newest, each in order, and the line after.
    EXPECT_EQ(lines.back(), "after");
    size_t at = 1;
    int next = 0;
    while (at < lines.size() - 1 && lines[at] == line(next)) ++at, ++next;
    const int firstKept = next;
    ASSERT_LT(at, lines.size() - 1);
    // The first line after the gap carries its own number in its first six characters, so that
    // number minus firstKept is the count dropped.
    next = std::stoi(lines[at].substr(0, 6));
    const int dropped = next - firstKept;
    while (at < lines.size() - 1 && lines[at] == line(next)) ++at, ++next;
    EXPECT_EQ(at, lines.size() - 1);
    EXPECT_EQ(next, kLines);
    EXPECT_GT(firstKept, 0);
    // The notice agrees with what is missing: each dropped line is 1000 bytes.
    EXPECT_EQ(std::stoll(m[1]), dropped);
    EXPECT_EQ(std::stoll(m[2]), dropped * 1000LL);
    // Every line not dropped, at 1000 bytes each, fits within the bound.
    EXPECT_LE(static_cast<size_t>(kLines - dropped) * 1000, kBound);
}

// A named pipe in place of the log file, held open for reading so that the
// writer's open does not block; returns the reading end.
int HeldPipe(const TempDir& dir) {
    const fs::path fifo = dir.Path() / "app.log";
    // A failing mkfifo returns -1, which the caller's ASSERT catches.
    if (::mkfifo(fifo.c_str(), 0644) != 0) return -1;
    // O_NONBLOCK lets this read-only open return at once even though no writer has the FIFO open
    // yet. The writer's later open then finds a reader.
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Reads a pipe until what came ends with end, or it has been quiet for a
// while; returns what came.
std::string Drain(int fd, std::string_view end = {}) {
    std::string got;
    char buf[65536];
    // The two-second quiet window restarts on every read that brings data. With an empty end only
    // that window ends the loop.
    for (auto quiet = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quiet < std::chrono::seconds(2) &&
         (end.empty() || !got.ends_with(end));) {
        // The read end is non-blocking, so an empty pipe returns at once and the loop sleeps 5 ms
        // before trying again.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            quiet = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return got;
}

// A write that hangs (a pipe that is held open and not read, as a stalled
// disk): what waits stays within the bound; once the pipe is read, the
// notice comes after the batch that hung, then the first lines since and the
// newest. A stop gives up on such a write.
TEST(Log, WhatWaitsForAWriteThatHangsStaysBounded) {
    ::signal(SIGPIPE, SIG_IGN);
    auto line = [](int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%06d ", i);
        return head + std::string(991, 'x');  // 1,000 bytes with CR LF
    };
    TempDir dir;
    // The pipe is opened for reading before the log starts writing. SIGPIPE is ignored above, so a
    // write after the reader closes fails instead of ending the process.
    const int rd = HeldPipe(dir);
    ASSERT_GE(rd, 0);
    auto log = MakeLog(true, dir);
    // More than the pipe takes: the writer's write blocks.
    constexpr int kFirst = 100;
    for (int i = 0; i < kFirst; ++i) log->AddLog(ltStandard, line(i));
    // Gives the writer time to be stuck in its write before the flood starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    constexpr int kLines = 40000;  // ten times the bound
    constexpr size_t kBound = size_t{4} << 20;
    size_t most = 0;
    for (int i = kFirst; i < kLines; ++i) {
        log->AddLog(ltStandard, line(i));
        // Sampled every 500 lines while the writer is blocked.
        if (i % 500 == 0) most = std::max(most, log->WaitingForFile());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool failing = false;
    // Besides the 4 MiB bound, the allowance covers the 100 lines of 1000 bytes held by the stuck
    // batch and a further 64 << 10 bytes.
    most = std::max(most, log->WaitingForFile(&failing));
    EXPECT_TRUE(failing);
    // The bound, and the batch the write holds.
    EXPECT_LE(most, kBound + kFirst * 1000 + (64 << 10));

    log->AddLog(ltStandard, "after");
    // Reading the pipe frees the writer. Drain keeps reading until "after" and CR LF arrive or the
    // pipe stays quiet.
    const std::string text = Drain(rd, "after\r\n");
    ASSERT_TRUE(text.ends_with("after\r\n")) << text.size();
    std::vector<std::string> lines;
    for (size_t pos = 0, eol; (eol = text.find("\r\n", pos)) != std::string::npos; pos = eol + 2)
        lines.push_back(text.substr(pos, eol - pos));
    // The lines up to the hang, the notice, the first lines since and the
    // newest, each in order, and the line after.
    size_t at = 0;
    int next = 0;
    while (at < lines.size() && lines[at] == line(next)) ++at, ++next;
    ASSERT_LT(at, lines.size());
    // At least half of the first 100 lines must come before the notice.
    EXPECT_GE(next, kFirst / 2);
    std::smatch m;
    // The notice follows the batch that hung. It gives how long the write did not return, in
    // seconds, as well as the dropped count and bytes.
    ASSERT_TRUE(std::regex_match(
        lines[at], m,
        std::regex(R"(Log file could not be written from .+ on \(a write did not return for \d+ s\); lines dropped since .+: (\d+) \((\d+) bytes\); .+)")))
        << lines[at].substr(0, 200);
    ++at;
    while (at < lines.size() && lines[at] == line(next)) ++at, ++next;
    ASSERT_LT(at, lines.size() - 1);
    // gap is the number of the first line that did not arrive. The next line's own number shows
    // how many were dropped.
    const int gap = next;
    next = std::stoi(lines[at].substr(0, 6));
    const int dropped = next - gap;
    while (at < lines.size() && lines[at] == line(next)) ++at, ++next;
    EXPECT_EQ(at, lines.size() - 1);
    EXPECT_EQ(next, kLines);
    EXPECT_EQ(std::stoll(m[1]), dropped);
    EXPECT_EQ(std::stoll(m[2]), dropped * 1000LL);
    log.reset();
    ::close(rd);

    // A stop while the write hangs gives what waits up, and leaves the write
    // to the process's end (here: until the pipe is read).
    TempDir dir2;
    const int rd2 = HeldPipe(dir2);
    ASSERT_GE(rd2, 0);
    auto log2 = MakeLog(true, dir2);
    for (int i = 0; i < kFirst; ++i) log2->AddLog(ltStandard, line(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // reset must return even though the writer is still stuck in a write to the unread pipe. Data
    // still arrives in the pipe after it returns.
    log2.reset();
    EXPECT_GT(Drain(rd2).size(), 0u);
    ::close(rd2);
}

// The global log ends with the program's statics, and still tells of what
// it dropped then: nothing it needs may be gone by that time.
TEST(LogDeathTest, TheGlobalLogEndsWhileItsFileCannotBeWritten) {
    // The threadsafe style runs the test binary again for the child, which suits a process that
    // already has writer threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child, started by this process, makes and leaves the folder.
    auto folder = [](pid_t parent) {
        // Named by the parent's pid, so the parent can remove the same folder once the child has
        // exited.
        return fs::temp_directory_path() / ("korm-log-exit-" + std::to_string(parent));
    };
    // The child floods GlobalLog on /dev/full past the bound, then exits while lines are being
    // dropped. Exit code 0, rather than a crash or 3, shows the teardown at exit and the notice it
    // writes still work, and that the writer reported failing.
    EXPECT_EXIT(
        {
            const fs::path dir = folder(getppid());
            fs::create_directories(dir);
            fs::create_symlink("/dev/full", dir / "app.log");
            GlobalLog->SetPath(dir.string());
            GlobalLog->SetLogName("app.log");
            GlobalLog->SetLogDate(true);
            GlobalLog->SetLogTypes(TLogTypes::All());
            // Past the bound, so that lines are dropped.
            for (int i = 0; i < 6000; ++i) GlobalLog->AddLog(ltStandard, std::string(1000, 'x'));
            bool failing = false;
            WaitFor([&] { return GlobalLog->WaitingForFile(&failing), failing; }, 10000);
            std::exit(failing ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // getpid here equals the child's getppid, so this removes the folder the child made.
    fs::remove_all(folder(getpid()));
}

TEST(Log, ErrorLinesReachOnError) {
    // With an error thread: on the main thread, in order.
    {
        TempDir dir;
        auto log = MakeLog(true, dir);
        std::vector<std::string> got;
        void* sender = nullptr;
        const auto main = std::this_thread::get_id();
        // The callback checks that it runs on the main thread, while the errors are logged from
        // another thread, so the log must hand them over.
        log->SetOnError([&](void* s, const std::string& text) {
            EXPECT_EQ(std::this_thread::get_id(), main);
            sender = s;
            got.push_back(text);
        });
        std::thread t([&] {
            log->AddLog(ltError, "e1");
            log->AddLog(ltStandard, "not an error");
            // A list of errors gives one callback per line. The ltStandard line gives none.
            log->AddLog(ltError, std::vector<std::string>{"e2", "e3"});
        });
        t.join();
        // WaitFor lets the main thread run queued events, which is where OnError is delivered.
        ASSERT_TRUE(WaitFor([&] { return got.size() == 3; }));
        EXPECT_EQ(got, (std::vector<std::string>{"e1", "e2", "e3"}));
        EXPECT_EQ(sender, log.get());
    }
    // Without one: at once, in the caller's thread.
    {
        TempDir dir;
        auto log = MakeLog(false, dir);
        std::vector<std::string> got;
        log->SetOnError([&](void*, const std::string& text) { got.push_back(text); });
        // Single-threaded, OnError fires inside AddLog before it returns.
        log->AddLog(ltError, "now");
        EXPECT_EQ(got, std::vector<std::string>{"now"});
    }
}

// While the main thread is busy, the error lines that wait for it are the
// oldest 1,000, each cut as the log cuts a line, and the rest is counted;
// the file gets every line whole.
TEST(Log, ErrorLinesWaitingForABusyMainThreadAreBounded) {
    TempDir dir;
    auto log = MakeLog(true, dir);
    std::vector<std::string> got;
    int dropped = 0;
    log->SetOnError([&](void*, const std::string& text) { got.push_back(text); });
    log->SetOnErrorsDropped([&](void* sender, int count) {
        EXPECT_EQ(sender, log.get());
        dropped += count;
    });
    // One character short of cLogLineCut in ASCII, then two two-byte characters. The cut keeps
    // cLogLineCut characters, the x's and one é, then adds "**cut**", so no character is split.
    const std::string longLine = std::string(cLogLineCut - 1, 'x') + "\u00e9\u00e9";
    log->AddLog(ltError, longLine);
    // 1005 errors in all, with none delivered until WaitFor runs events. Only the oldest 1000
    // wait; the other 5 are reported through OnErrorsDropped.
    for (int i = 1; i < 1005; ++i) log->AddLog(ltError, "e" + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return got.size() == 1000 && dropped == 5; }));
    EXPECT_EQ(got[0], std::string(cLogLineCut - 1, 'x') + "\u00e9**cut**");
    EXPECT_EQ(got[999], "e999");
    // Handed over: the next lines wait again, and nothing more is dropped.
    log->AddLog(ltError, "later");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 1001; }));
    EXPECT_EQ(got.back(), "later");
    EXPECT_EQ(dropped, 5);
    log.reset();
    const std::vector<std::string> lines = FileLines(dir.Path() / "app.log");
    // The file has all 1005 errors plus "later", none of them cut.
    ASSERT_EQ(lines.size(), 1006u);
    EXPECT_EQ(lines[0], longLine);
    EXPECT_EQ(lines[1004], "e1004");
}

// What a value brings is one entry: its controls are written escaped, the
// same in the file, the memo and the error lines; a text of several lines
// of the program's own keeps its lines, each after the first a continuation
// that starts with a tab, which no entry starts with.
TEST(Log, ValuesAreEscapedAndTextsContinue) {
    enum TKind { Value, Text, List };
    const std::string nul(1, '\0');
    const struct {
        TKind kind;
        std::string message, entry;
    } cases[] = {
        {Value, "plain \u00e9 \u20ac\ttab \\n", "t | plain \u00e9 \u20ac\ttab \\n"},
        {Value, "/TavroService\" unknown\r\n01-01-2024 | 1 | SOAP server closed",
         "t | /TavroService\" unknown\\r\\n01-01-2024 | 1 | SOAP server closed"},
        {Value, "key \x1b[1A\x1b[2K lone\rcr", "t | key \\x1b[1A\\x1b[2K lone\\rcr"},
        {Value, "nul" + nul + " del\x7f c1 \xC2\x85\xC2\x9B sep \u2028\u2029",
         "t | nul\\x00 del\\x7f c1 \\u0085\\u009b sep \\u2028\\u2029"},
        {Value, "stray \x9B\xE9 cut \xE2\x82", "t | stray \\x9b\xE9 cut \xE2\\x82"},
        {Text, "statements:\r\ninsert ('a\nb', '\x1b')\r\n\r\nselect 1\r\n",
         "t | statements:\r\n\tinsert ('a\r\n\tb', '\\x1b')\r\n\t\r\n\tselect 1"},
        {List, "Answer:\n<a>\r\n\t<b>x\ry</b>", "t | Answer:\r\n\t<a>\r\n\t\t<b>x\\ry</b>"},
    };
    // What every case must produce, in order, for the file, the memo and OnError alike.
    std::vector<std::string> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    for (bool mt : {false, true}) {
        TempDir dir;
        auto log = MakeLog(mt, dir);
        log->SetLogIdentifier(true);
        FakeMemo memo;
        log->SetMemo(&memo);
        std::vector<std::string> errors;
        log->SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
        for (const auto& c : cases) {
            // A value goes through %s and is escaped as a whole. A text keeps its line breaks, CR
            // LF or a lone LF, as tab-led continuations, drops a final CR LF, and turns an empty
            // line into a lone tab. A list element is split the same way but escapes a lone CR.
            if (c.kind == Value) log->AddLogFmt(ltError, "%s", {c.message}, "t");
            if (c.kind == Text) log->AddLogText(ltError, c.message, "t");
            if (c.kind == List) log->AddLog(ltError, std::vector<std::string>{c.message}, "t");
            // Lists never set LastLogLine, so only values and texts are compared here.
            if (c.kind != List) {
                EXPECT_EQ(log->LastLogLine(), c.entry);
            }
        }
        ASSERT_TRUE(WaitFor([&] { return memo.Lines.size() == entries.size() && errors.size() == entries.size(); }));
        EXPECT_EQ(memo.Lines, entries);
        EXPECT_EQ(errors, entries);
        // The memo is unset before the log is destroyed, so the log no longer holds its address.
        log->SetMemo(nullptr);
        log.reset();
        std::string expected = kBom;
        for (const auto& e : entries) expected += e + "\r\n";
        const std::string file = ReadFile(dir.Path() / "app.log");
        EXPECT_EQ(file, expected) << "multi-threaded " << mt;
        EXPECT_EQ(file.find('\x1b'), std::string::npos);
    }
    // Nothing in front: a message that starts with a tab is no continuation.
    TLog bare(false, false);
    // Without prefix columns a leading tab is escaped like any other control, so no entry's first
    // line starts with a tab.
    EXPECT_EQ(bare.FormatLogLine(ltError, "\tx\x1b", ""), "\\tx\\x1b");
    EXPECT_EQ(bare.FormatLogLine(ltError, "no controls: \u00e9", ""), "no controls: \u00e9");
}

TEST(Log, MemoGetsLinesOnTheMainThread) {
    TempDir dir;
    auto log = MakeLog(true, dir);
    FakeMemo memo;
    // 2001 lines is more than 2000, so the first delivery clears the memo once before adding.
    memo.Lines.assign(2001, "old");
    log->SetMemo(&memo);
    std::thread t([&] { log->AddLog(ltStandard, "one"); });
    t.join();
    ASSERT_TRUE(WaitFor([&] { return memo.Lines.size() == 1; }));
    EXPECT_EQ(memo.Clears, 1);  // more than 2000 lines: cleared first
    EXPECT_EQ(memo.Lines, std::vector<std::string>{"one"});
    // Each delivery scrolls the memo to its end.
    EXPECT_GE(memo.Scrolls, 1);
    log->AddLog(ltStandard, "two");
    ASSERT_TRUE(WaitFor([&] { return memo.Lines.size() == 2; }));
    EXPECT_EQ(memo.Clears, 1);
    log->SetMemo(nullptr);
    log.reset();
    EXPECT_EQ(FileLines(dir.Path() / "app.log"), (std::vector<std::string>{"one", "two"}));
}

// The memo gets the lines logged while it is set, from every thread, in
// the file's order; lines from before it was set stay in the file only.
TEST(Log, MemoGetsLinesInFileOrderWhileSet) {
    TempDir dir;
    auto log = MakeLog(true, dir);
    log->SetLogIdentifier(true);
    // Cutting is turned off so the memo gets each line as it was written.
    log->SetCutLogBlocks(false);
    log->AddLog(ltStandard, "before", "m");
    // The "before" line reaches the file before the memo is set, so it must never reach the memo.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.Path() / "app.log") &&
                                     fs::file_size(dir.Path() / "app.log") > 3; }));
    FakeMemo memo;
    log->SetMemo(&memo);
    constexpr int kThreads = 4, kLines = 400;  // 1600 lines: below the 2000-line clear
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 100 == 0)
                    log->AddLog(ltStandard, std::vector<std::string>{std::to_string(i)},
                                "t" + std::to_string(t));
                else
                    log->AddLog(ltStandard, std::to_string(i), "t" + std::to_string(t));
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(WaitFor([&] { return memo.Lines.size() == size_t{kThreads * kLines}; }));
    EXPECT_EQ(memo.Clears, 0);
    log->SetMemo(nullptr);
    log->AddLog(ltStandard, "after", "m");
    log.reset();
    auto file = FileLines(dir.Path() / "app.log");
    ASSERT_EQ(file.size(), size_t{kThreads * kLines + 2});
    EXPECT_EQ(file.front(), "m | before");
    EXPECT_EQ(file.back(), "m | after");
    // The memo's order equals the file's, without the first and last lines, which were logged
    // while no memo was set.
    EXPECT_EQ(memo.Lines, std::vector<std::string>(file.begin() + 1, file.end() - 1));
}

TEST(Log, MemoBatchIsCutWhenLong) {
    // 200 lines of 200 two-byte characters: far past 32768 characters.
    std::vector<std::string> text;
    for (int i = 0; i < 200; ++i) {
        std::string l;
        for (int j = 0; j < 200; ++j) l += "é";
        text.push_back(l);
    }
    // A multi-threaded log cuts until told otherwise, as its queue did.
    for (int mode : {0, 1, 2}) {
        const bool cut = mode != 2;
        TempDir dir;
        auto log = MakeLog(true, dir);
        // CutLogBlocks reads false by default, yet modes 0 and 1 both cut. Only an explicit false
        // stops the cutting.
        EXPECT_FALSE(log->CutLogBlocks());
        if (mode > 0) log->SetCutLogBlocks(cut);
        FakeMemo memo;
        log->SetMemo(&memo);
        log->AddLog(ltStandard, text);  // no events run until WaitFor: one batch
        if (cut) {
            ASSERT_TRUE(WaitFor([&] { return !memo.Lines.empty(); }));
            ASSERT_EQ(memo.Lines.size(), 1u);
            const std::string& block = memo.Lines[0];
            EXPECT_TRUE(block.ends_with("**cut**"));
            // The block is 32768 characters plus the 7 of "**cut**", counted in UTF-8 characters,
            // and valid UTF-8, so the cut never ends in the middle of a character.
            EXPECT_EQ(utf8::Length(block), 32768u + 7u);
            EXPECT_TRUE(utf8::IsValid(block));
        } else {
            ASSERT_TRUE(WaitFor([&] { return memo.Lines.size() == 200; }));
            EXPECT_EQ(memo.Lines, text);
        }
        log->SetMemo(nullptr);
        log.reset();
        EXPECT_EQ(FileLines(dir.Path() / "app.log").size(), 200u);  // the file is never cut
    }
}

TEST(Log, ApplicationExceptionIsLoggedShownAndPassedOn) {
    TempDir dir;
    auto log = MakeLog(false, dir);
    std::vector<std::string> shown;
    // The dialog hook is static and shared by every log, so it is set back to nullptr before the
    // test ends.
    TLog::SetExceptionDialog([&](const std::string& m) { shown.push_back(m); });
    std::string passed;
    log->SetOnException([&](void* sender, const std::exception& e) {
        EXPECT_EQ(sender, log.get());
        passed = e.what();
    });
    // ApplicationHandleException reaches this log. It logs "Exception raised" with the message,
    // shows the message in the dialog and passes the exception to OnException.
    ApplicationHandleException(std::make_exception_ptr(Exception("boom")));
    EXPECT_EQ(log->LastLogLine(), "Exception raised: 'boom'");
    EXPECT_EQ(shown, std::vector<std::string>{"boom"});
    EXPECT_EQ(passed, "boom");

    // With ShutUp the dialog is skipped, but the line is still logged and OnException still fires.
    log->SetShutUp(true);
    log->HandleApplicationException(std::runtime_error("quiet"));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(passed, "quiet");
    TLog::SetExceptionDialog(nullptr);
    log.reset();
    EXPECT_EQ(FileLines(dir.Path() / "app.log"),
              (std::vector<std::string>{"Exception raised: 'boom'", "Exception raised: 'quiet'"}));
}
