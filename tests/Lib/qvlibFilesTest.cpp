/*
 * Exercises the file helpers: checked copying with its Dutch error texts, unique file names in the
 * "(n)" styles and claiming a name by creating the file, replacing or masking characters unfit for
 * file names, deleting folders and files by mask without following links, UTF-8 saving and
 * loading, path splitting, MIME lookup and the XDG data folder. Fixture tests work inside a fresh
 * TempDir and build every path with P; the others make their own TempDir or touch no files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "SysUtils.h"
#include "TestSupport.h"
#include "qvlibFiles.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Each test gets its own temporary folder; P puts a name under it, and Touch creates a file there
// holding "x".
class QvLibFiles : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return (FDir.Path() / name).string(); }
    void Touch(const std::string& name) const { WriteFile(P(name), "x"); }
    TempDir FDir;
};

TEST_F(QvLibFiles, CopyFileCheckedCopiesAndReplaces) {
    WriteFile(P("a.txt"), "new");
    WriteFile(P("b.txt"), "old");
    // The error starts out non-empty, to show that a successful copy clears it.
    std::string error = "stale";
    EXPECT_TRUE(CopyFileChecked(P("a.txt"), P("b.txt"), error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(P("b.txt")), "new");
}

TEST_F(QvLibFiles, CopyFileCheckedOntoItselfUnderAnotherPath) {
    WriteFile(P("a.txt"), "keep me");
    fs::create_directory(P("sub"));
    fs::create_symlink(P("a.txt"), P("link.txt"));
    // The same file under three spellings, via "..", via a symlink and literally; each must be
    // refused before anything is written, which the read-back of the source then confirms.
    for (const std::string& dest : {P("sub/../a.txt"), P("link.txt"), P("a.txt")}) {
        std::string error;
        EXPECT_FALSE(CopyFileChecked(P("a.txt"), dest, error)) << dest;
        EXPECT_EQ(error, "Kan bestand '" + P("a.txt") + "' niet kopieren naar '" + dest +
                             "', zij zijn namelijk gelijk");
        EXPECT_EQ(ReadFile(P("a.txt")), "keep me");
    }
}

TEST_F(QvLibFiles, CopyFileCheckedFailures) {
    std::string error;
    EXPECT_FALSE(CopyFileChecked(P("missing"), P("b"), error));
    EXPECT_EQ(error, "Kan bestand '" + P("missing") + "' niet kopieren naar '" + P("b") +
                         "': het bronbestand bestaat niet.");

    WriteFile(P("a"), "a");
    // The destination folder does not exist.
    EXPECT_FALSE(CopyFileChecked(P("a"), P("nofolder/b"), error));
    EXPECT_EQ(error, "Kan bestand '" + P("a") + "' niet kopieren naar '" + P("nofolder/b") +
                         "', controleer de paden, en of het doelbestand niet 'readonly' is");

    fs::create_directory(P("dir"));
    Touch("dir/inner");
    // With a non-empty directory as destination, the error reported is the one for a destination
    // that cannot be removed.
    EXPECT_FALSE(CopyFileChecked(P("a"), P("dir"), error));
    EXPECT_EQ(error, "Kan bestand '" + P("dir") + "' niet vegen, wellicht is het in gebruik. \rSluit het programma '" +
                         P("dir") + "' en probeer het opnieuw");
}

TEST_F(QvLibFiles, CopyFileCheckedReplacesALinkNotItsTarget) {
    WriteFile(P("a"), "new");
    WriteFile(P("target"), "untouched");
    // The destination is a link; the copy must replace the link itself, so its target keeps its
    // content.
    fs::create_symlink(P("target"), P("dest"));
    std::string error;
    EXPECT_TRUE(CopyFileChecked(P("a"), P("dest"), error)) << error;
    EXPECT_EQ(ReadFile(P("target")), "untouched");
    EXPECT_FALSE(fs::is_symlink(P("dest")));
    EXPECT_EQ(ReadFile(P("dest")), "new");
}

TEST_F(QvLibFiles, UniqueFileNameStyles) {
    // A name already ending in "(n)" goes on from n+1 and keeps whether a blank comes before the
    // bracket; a free name comes back unchanged; with only "c(1)" in use the unspaced style is
    // followed; a bracketed number that is not last before the extension, or that is at the
    // integer limit, gets a new " (1)" appended.
    struct Case { std::vector<std::string> existing; std::string in, out; } cases[] = {
        {{}, "a.txt", "a.txt"},
        {{"a.txt"}, "a.txt", "a (1).txt"},
        {{"a.txt", "a (1).txt", "a (2).txt"}, "a.txt", "a (3).txt"},
        {{"b(3).txt"}, "b(3).txt", "b(4).txt"},           // continues from 3, without blank
        {{"b (3).txt"}, "b (3).txt", "b (4).txt"},
        {{}, "b(3).txt", "b(3).txt"},                      // free: unchanged
        {{"c.txt", "c(1).txt"}, "c.txt", "c(2).txt"},      // follows the style found
        {{"README"}, "README", "README (1)"},
        {{"Scan (1) 2024.pdf"}, "Scan (1) 2024.pdf", "Scan (1) 2024 (1).pdf"},
        {{"v1.2 (3).txt"}, "v1.2 (3).txt", "v1.2 (4).txt"},
        // A number at the integer limit is no counter to go on from.
        {{"d (2147483647).txt"}, "d (2147483647).txt", "d (2147483647) (1).txt"},
    };
    // A fresh folder per case, so one case's files never make another's names taken.
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& e : c.existing) WriteFile(dir.Path() / e, "x");
        // Folder() is joined directly to the name, so it carries the trailing delimiter.
        EXPECT_EQ(UniqueFileName(dir.Folder() + c.in), dir.Folder() + c.out) << c.in;
    }
}

TEST_F(QvLibFiles, UniqueFileNameLooksAtTheNameNotTheFolder) {
    // The folder's own "(2)" is left alone; only the file part is numbered.
    fs::create_directory(P("dossier (2)"));
    Touch("dossier (2)/brief.txt");
    EXPECT_EQ(UniqueFileName(P("dossier (2)/brief.txt")), P("dossier (2)/brief (1).txt"));
}

TEST_F(QvLibFiles, MakeUniqueFileNameOverSeveralExtensions) {
    // A base name counts as taken when it exists with any of these extensions; without the
    // extension, as here, it is returned bare.
    const std::vector<std::string> exts{".doc", ".docx", ".pdf"};
    EXPECT_EQ(MakeUniqueFileName(P("brief_20240315"), exts, false), P("brief_20240315"));
    Touch("brief_20240315.pdf");
    // Only the .pdf exists, yet the whole base is taken, giving " (1)"; once " (1).docx" exists
    // too, " (2)" follows.
    EXPECT_EQ(MakeUniqueFileName(P("brief_20240315"), exts, false), P("brief_20240315 (1)"));
    Touch("brief_20240315 (1).docx");
    EXPECT_EQ(MakeUniqueFileName(P("brief_20240315"), exts, false), P("brief_20240315 (2)"));
    // Claiming creates the name with the extension the caller will give it.
    EXPECT_EQ(MakeUniqueFileName(P("brief_20240315"), exts, false, true, ".docx"), P("brief_20240315 (2)"));
    EXPECT_TRUE(fs::exists(P("brief_20240315 (2).docx")));
    // The claimed " (2).docx" now exists, so the next claim moves on to " (3)".
    EXPECT_EQ(MakeUniqueFileName(P("brief_20240315"), exts, false, true, ".docx"), P("brief_20240315 (3)"));
}

TEST_F(QvLibFiles, ClaimedNamesAreNeverHandedOutTwice) {
    // Eight threads times twenty-five claims make 200 names: "upload.xml" and " (1)" up to "
    // (199)", which the last checks rely on.
    constexpr int Threads = 8, PerThread = 25;
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                // Claiming creates the file, so concurrent callers cannot be handed the same name;
                // every name must then exist on disk.
                std::string name = UniqueFileName(P("upload.xml"), true);
                std::lock_guard guard(lock);
                names.push_back(std::move(name));
            }
        });
    for (auto& w : workers) w.join();
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (const auto& n : names) EXPECT_TRUE(fs::exists(n)) << n;
    EXPECT_TRUE(distinct.count(P("upload.xml")));
    EXPECT_TRUE(distinct.count(P("upload (199).xml")));
}

TEST_F(QvLibFiles, ClaimInAMissingFolderRaises) {
    // Claiming has to create the file, so a missing folder makes it raise.
    EXPECT_THROW(UniqueFileName(P("nofolder/x.txt"), true), EInOutError);
}

TEST(QvLibFileNames, ReplaceAndMaskInvalidFileChars) {
    // Replacing uses '_' and masking '#'; only masking keeps the apostrophe and turns an empty
    // value into "Value is empty"; a leading '-', a lone "." or ".." and each control character
    // are changed, while "..." stays as it is.
    struct Case { std::string in, replaced, masked; } cases[] = {
        {"a<b>c:d\"e/f\\g|h?i*j'k", "a_b_c_d_e_f_g_h_i_j_k", "a#b#c#d#e#f#g#h#i#j'k"},
        {"", "", "Value is empty"},
        {".", "_", "#"},
        {"..", "__", "##"},
        {"../../etc/passwd", ".._.._etc_passwd", "..#..#etc#passwd"},
        {"-rf", "_rf", "#rf"},
        {"a-b", "a-b", "a-b"},
        {std::string("a\nb\tc\x7F") + '\0' + "d", "a_b_c__d", "a#b#c##d"},
        {"caf\xC3\xA9 1.pdf", "caf\xC3\xA9 1.pdf", "caf\xC3\xA9 1.pdf"},
        {"...", "...", "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceInvalidFileChars(c.in), c.replaced) << c.in;
        EXPECT_EQ(MaskInvalidFileChars(c.in), c.masked) << c.in;
    }
}

TEST_F(QvLibFiles, DeleteDirectoryAndDeleteFiles) {
    fs::create_directories(P("d/sub"));
    Touch("d/a.tmp");
    Touch("d/noext");
    Touch("d/sub/b.tmp");
    Touch("d/sub/keep.txt");
    fs::create_directory(P("outside"));
    Touch("outside/precious.txt");
    fs::create_directory_symlink(P("outside"), P("d/link"));

    // Not recursive: only files directly in "d" are matched.
    DeleteFiles(P("d"), "*.tmp", false);
    EXPECT_FALSE(fs::exists(P("d/a.tmp")));
    EXPECT_TRUE(fs::exists(P("d/noext")));
    EXPECT_TRUE(fs::exists(P("d/sub/b.tmp")));  // "sub" does not match the mask

    EXPECT_FALSE(DeleteDirectory(P("d")));  // the sub-folder stays, so the folder stays
    EXPECT_TRUE(fs::exists(P("d/sub")));
    // Files inside the sub-folder are removed even though the sub-folder itself is kept.
    EXPECT_TRUE(fs::is_empty(P("d/sub")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("d/link"))));  // the link went, never followed
    EXPECT_TRUE(fs::exists(P("outside/precious.txt")));

    EXPECT_TRUE(DeleteDirectory(P("d/sub")));
    // With the sub-folder gone, the folder can go; a folder that no longer exists gives false.
    EXPECT_TRUE(DeleteDirectory(P("d")));
    EXPECT_FALSE(fs::exists(P("d")));
    EXPECT_FALSE(DeleteDirectory(P("d")));

    fs::create_directories(P("e/f"));
    Touch("e/f/g");
    // Recursive with "*.*" removes the extensionless file, the sub-folder and "e" itself.
    DeleteFiles(P("e"), "*.*", true);
    EXPECT_FALSE(fs::exists(P("e")));
}

TEST_F(QvLibFiles, TryDeleteFileAndIsDirectoryEmpty) {
    EXPECT_TRUE(IsDirectoryEmpty(FDir.Str()));
    // A missing folder counts as empty.
    EXPECT_TRUE(IsDirectoryEmpty(P("missing")));
    Touch("f");
    EXPECT_FALSE(IsDirectoryEmpty(FDir.Str()));
    EXPECT_TRUE(TryDeleteFile(P("f")));
    // The file is already gone, and a directory is never removed by TryDeleteFile.
    EXPECT_FALSE(TryDeleteFile(P("f")));
    fs::create_directory(P("dir"));
    EXPECT_FALSE(TryDeleteFile(P("dir")));
}

TEST_F(QvLibFiles, Utf8FilesWithoutByteOrderMark) {
    SaveUTF8File(P("t.txt"), "\xC3\xA9\xC3\xA9n\r\ntwee");
    EXPECT_EQ(ReadFile(P("t.txt")), "\xC3\xA9\xC3\xA9n\r\ntwee");  // starts with its first character
    // A shorter text replaces the whole file, leaving no tail of the earlier one.
    SaveUTF8File(P("t.txt"), "kort");
    EXPECT_EQ(ReadFile(P("t.txt")), "kort");
    EXPECT_THROW(SaveUTF8File(P("nofolder/t.txt"), "x"), EInOutError);

    // A byte order mark and CRLF, LF and CR endings: the mark is dropped, each ending ends a line,
    // the final LF adds no empty line, but the blank line between "four" and "six" stays.
    WriteFile(P("in.txt"), "\xEF\xBB\xBFone\r\ntwo\nthree\rfour\n\nsix\n");
    std::vector<std::string> lines{"old"};
    LoadUTF8File(P("in.txt"), lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
    // A missing file leaves the list as it was.
    LoadUTF8File(P("missing.txt"), lines);
    EXPECT_EQ(lines.size(), 6u);  // unchanged
}

TEST(QvLibFileNames, SplitFileName) {
    // Only the part after the last dot is the extension, the folder keeps its trailing slash, and
    // a path ending in a slash has an empty name.
    struct Case { const char* in; const char* folder; const char* name; const char* ext; } cases[] = {
        {"/a/b.c/name.tar.gz", "/a/b.c/", "name.tar", ".gz"},
        {"/a/b.c/noext", "/a/b.c/", "noext", ""},
        {"name.txt", "", "name", ".txt"},
        {"/dir/", "/dir/", "", ""},
    };
    for (const auto& c : cases) {
        std::string folder, name, ext;
        SplitFileName(c.in, folder, name, ext);
        EXPECT_EQ(folder, c.folder) << c.in;
        EXPECT_EQ(name, c.name) << c.in;
        EXPECT_EQ(ext, c.ext) << c.in;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(QvLibFileNames, GetMimeType) {
    // An unknown extension, none at all, or a dot only in a folder name gives the generic type,
    // with or without the system MIME table.
    EXPECT_EQ(GetMimeType("x.unknownextension"), "application/octet-stream");
    EXPECT_EQ(GetMimeType("/tmp/noext"), "application/octet-stream");
    EXPECT_EQ(GetMimeType("/tmp/dir.pdf/noext"), "application/octet-stream");
    // The lookups below need the system MIME table; the upper-case name shows the extension is
    // matched regardless of case.
    if (!fs::exists("/etc/mime.types")) GTEST_SKIP() << "no /etc/mime.types";
    EXPECT_EQ(GetMimeType("/tmp/brief.pdf"), "application/pdf");
    EXPECT_EQ(GetMimeType("BRIEF.PDF"), "application/pdf");
    EXPECT_EQ(GetMimeType("a.b.txt"), "text/plain");
}

TEST_F(QvLibFiles, GetAppDataFolderUsesTheXdgDataFolder) {
    // The variable is saved so the process environment can be put back for later tests.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", FDir.Str().c_str(), 1);
    // The returned folder carries a trailing delimiter and is created.
    EXPECT_EQ(GetAppDataFolder("kormedocs"), FDir.Folder() + "kormedocs/");
    EXPECT_TRUE(fs::is_directory(P("kormedocs")));
    setenv("XDG_DATA_HOME", P("missing").c_str(), 1);
    // With the base folder missing, that base path comes back without a delimiter and nothing is
    // created.
    EXPECT_EQ(GetAppDataFolder("kormedocs"), P("missing"));  // base folder only
    EXPECT_FALSE(fs::exists(P("missing")));
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
