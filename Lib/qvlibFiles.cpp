/*
 * File-system helpers built on POSIX calls and std::filesystem: checked copies, recursive deletion
 * by mask, MIME lookup, the XDG data folder, unique numbered names, atomic file replacement, UTF-8
 * line loading and saving, and cleaning of file names. Unique names take two steps:
 * SplitNumberedName finds a trailing "(N)" in the name part, then MakeUniqueFileName probes
 * candidates through PathTaken and, with Claim, creates the chosen one with O_CREAT|O_EXCL.
 * Failures come back as EInOutError, as ErrorText or as false, depending on the function, while
 * DeleteFiles reports none. GetMimeType reads /etc/mime.types once, on its first call, into a
 * static table.
 */
#include "qvlibFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SysUtils.h"
#include "qvlib.h"

namespace fs = std::filesystem;

namespace {

// The extension with its point: from the last "." of the name part.
std::string ExtractFileExt(std::string_view FileName) {
    // Only a point after the last "/" counts: "dir.x/name" gives '', "a/b.tar.gz" gives ".gz" and
    // "name." gives ".".
    const size_t slash = FileName.rfind('/');
    const size_t dot = FileName.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(FileName.substr(dot));
}

// True when something (a dangling link included) has that name.
bool PathTaken(const std::string& Path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as taken, where fs::exists would
    // follow it and answer false.
    return lstat(Path.c_str(), &st) == 0;
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
    if (Mask == "*.*" || Mask == "*") return true;  // every name, also one without a point
    // With no flags a leading "." is an ordinary character, so "*.txt" also matches a hidden
    // ".txt".
    return fnmatch(Mask.c_str(), Name.c_str(), 0) == 0;
}

// Works byte by byte and keeps the length. Bytes from 0x80 up are never replaced, so multi-byte
// UTF-8 characters survive.
std::string CleanFileName(std::string_view S, std::string_view Invalid, char With) {
    std::string r(S);
    for (char& c : r) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || Invalid.find(c) != std::string_view::npos) c = With;
    }
    // A name that reads as an option, or as this or the parent folder.
    if (!r.empty() && r[0] == '-') r[0] = With;
    // The whole name is replaced, so "." becomes "_" and ".." becomes "__" with "_" as With.
    if (r == "." || r == "..") r.assign(r.size(), With);
    return r;
}

// Splits a name as the pattern "(.*[^ ])(\s?)\((\d+)\)(\..*)?" would, with
// the choices its backtracking makes (the last bracket that fits, a white
// space before it counted as the gap only when the name cannot end there;
// "." passes no line break), but by hand: a name of any length must not
// take the stack that a recursive matcher takes per character.
bool SplitNumberedName(std::string_view Name, std::string_view& Base, std::string_view& Gap,
                       std::string_view& Number) {
    // Example "report (2).txt": the last "(" is at 7, its digits "2" end at the ")" at 9, and a
    // "." follows. textUpTo(7) fails on the blank at 6, so the blank becomes Gap and Base is
    // "report".
    constexpr auto npos = std::string_view::npos;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const size_t firstBreak = Name.find_first_of("\r\n");
    const size_t lastBreak = Name.find_last_of("\r\n");
    // Whether Name[0, End) can be the text: no line break before its last
    // character, which is not a blank.
    const auto textUpTo = [&](size_t End) {
        // The pattern's "[^ ]" excludes only the space, so a line break may be the last character
        // of the text but may not stand before it.
        return End >= 1 && Name[End - 1] != ' ' && (firstBreak == npos || firstBreak >= End - 1);
    };
    // A bracket at position 0 has no text before it. Scanning from the last "(" backwards picks
    // the last bracket that fits, so "a(1)(2)" gives Base "a(1)" and Number "2".
    for (size_t open = Name.rfind('('); open != npos && open > 0; open = Name.rfind('(', open - 1)) {
        size_t close = open + 1;
        while (close < Name.size() && isDigit(Name[close])) ++close;
        // At least one digit is needed, and the digits must be closed by ")".
        if (close == open + 1 || close == Name.size() || Name[close] != ')') continue;
        const size_t rest = close + 1;
        // After ")" only the end of the name or an extension starting with "." may follow, and the
        // extension may hold no line break.
        if (rest < Name.size() && (Name[rest] != '.' || (lastBreak != npos && lastBreak > rest))) continue;
        Number = Name.substr(open + 1, close - open - 1);
        // A text that can end right before the bracket is preferred, which matches the greedy
        // "(.*[^ ])" of the pattern. Only otherwise does a white space become the gap.
        if (textUpTo(open)) {
            Base = Name.substr(0, open);
            Gap = {};
            return true;
        }
        if (isSpace(Name[open - 1]) && textUpTo(open - 1)) {
            Base = Name.substr(0, open - 1);
            Gap = Name.substr(open - 1, 1);
            return true;
        }
    }
    return false;
}

}  // namespace

bool CopyFileChecked(const std::string& Source, const std::string& Dest, std::string& ErrorText) {
    ErrorText.clear();
    try {
        // fs::exists and fs::equivalent can throw filesystem_error. Every exception ends up in
        // ErrorText through the catch below.
        if (!fs::exists(Source))
            throw EInOutError(Format("Kan bestand '%s' niet kopieren naar '%s': het bronbestand bestaat niet.",
                                     Source, Dest));
        // PathTaken also sees a dangling link at Dest, which is then deleted as well.
        if (PathTaken(Dest)) {
            std::error_code ec;
            // With an error_code, a failing comparison (Dest unreadable, for instance) counts as
            // "not the same file" and the copy goes on.
            if (fs::equivalent(Source, Dest, ec))
                throw EInOutError(Format("Kan bestand '%s' niet kopieren naar '%s', zij zijn namelijk gelijk",
                                         Source, Dest));
            // Dest is removed first because copy_options::none makes copy_file fail on an existing
            // target.
            if (!TryDeleteFile(Dest))
                throw EInOutError(Format("Kan bestand '%s' niet vegen, wellicht is het in gebruik. \r"
                                         "Sluit het programma '%s' en probeer het opnieuw",
                                         Dest, Dest));
        }
        std::error_code ec;
        if (!fs::copy_file(Source, Dest, fs::copy_options::none, ec) || ec)
            throw EInOutError(Format("Kan bestand '%s' niet kopieren naar '%s', controleer de paden, en of het "
                                     "doelbestand niet 'readonly' is",
                                     Source, Dest));
    } catch (const std::exception& e) {
        ErrorText = ExceptionMessage(e);
    }
    return ErrorText.empty();
}

// Subfolders are entered only when their own name matches Mask. With RemoveDirs each of them is
// removed after its contents.
void DeleteFiles(const std::string& Folder, const std::string& Mask, bool RemoveDirs) {
    std::error_code ec;
    // A missing or unreadable Folder sets ec, and nothing is deleted. The first error while
    // iterating ends the loop.
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!MatchesMask(name, Mask)) continue;
        std::error_code sec;
        // A link to a folder passes is_directory but fails the symlink test, so the link itself is
        // unlinked.
        if (it->is_directory(sec) && !it->is_symlink(sec))
            DeleteFiles(it->path().string(), Mask, RemoveDirs);
        else
            ::unlink(it->path().c_str());
    }
    // rmdir fails silently when entries are left, for example those that did not match Mask.
    if (RemoveDirs) ::rmdir(Folder.c_str());
}

bool DeleteDirectory(const std::string& Folder) {
    try {
        DeleteFiles(Folder, "*.*", false);
        return ::rmdir(Folder.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

bool TryDeleteFile(const std::string& FileName) { return ::unlink(FileName.c_str()) == 0; }

std::string GetMimeType(const std::string& FileName) {
    // The table is built once, thread-safely, as a function-local static. A missing
    // /etc/mime.types leaves it empty, and every name then gets the default.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        std::ifstream in("/etc/mime.types");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string type, ext;
            if (!(words >> type)) continue;
            while (words >> ext) t.emplace(LowerCase(ext), type);  // the first registration wins
        }
        return t;
    }();
    const std::string ext = ExtractFileExt(FileName);
    // A bare "." as the extension is not looked up. The lookup ignores letter case, so ".PDF"
    // finds "pdf".
    if (ext.size() > 1)
        if (auto it = table.find(LowerCase(ext.substr(1))); it != table.end()) return it->second;
    return "application/octet-stream";
}

std::string GetAppDataFolder(const std::string& SubFolder) {
    std::string base;
    // Relative values of XDG_DATA_HOME or HOME are ignored. The home folder then comes from the
    // password database.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
            home = h;
        } else {
            std::vector<char> buf(16384);
            passwd pw{};
            passwd* found = nullptr;
            if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
                home = found->pw_dir;
        }
        base = IncludeTrailingPathDelimiter(home) + ".local/share";
    }
    std::error_code ec;
    // When the base folder does not exist, it is returned without a trailing "/" and nothing is
    // created.
    if (!fs::is_directory(base, ec)) return base;
    std::string folder = IncludeTrailingPathDelimiter(base);
    if (!SubFolder.empty()) {
        folder += IncludeTrailingPathDelimiter(SubFolder);
        // Creation errors are ignored; the folder path is returned either way.
        fs::create_directories(folder, ec);
    }
    return folder;
}

std::string UniqueFileName(const std::string& FileName, bool Claim) {
    // The file's own extension is the only one probed, and it is kept in the result.
    return MakeUniqueFileName(FileName, {ExtractFileExt(FileName)}, true, Claim);
}

std::string MakeUniqueFileName(const std::string& FileName, const std::vector<std::string>& Extensions,
                               bool KeepExtension, bool Claim, const std::string& ClaimExtension) {
    // The pattern applies to the name part as a whole: a numbered folder or a
    // text after the bracket does not count as a number of this file.
    const std::string ownExt = ExtractFileExt(FileName);
    // The number is searched for in the name part only; the folder part is carried over unchanged
    // into base.
    const size_t slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string name = FileName.substr(folder.size());

    std::string base;
    bool blank = true;
    int n = 0;
    std::string_view text, gap, number;
    // A number near the integer limit counts as none: counting on from it
    // would overflow.
    const int given = SplitNumberedName(name, text, gap, number) ? StrToIntOrMinusOne(number) : -1;
    // Example "/d/scan (7).pdf": base "/d/scan", blank true, n 7. The loop starts probing at 7
    // itself.
    if (given >= 0 && given < 1000000000) {
        base = folder + std::string(text);
        blank = gap == " ";
        n = given;
    } else {
        // Without a number, n stays 0, so the name as given is tried first. Example "a.txt":
        // "a.txt" taken, then "a (1).txt" and "a(1).txt" are probed.
        base = KeepExtension ? FileName.substr(0, FileName.size() - ownExt.size()) : FileName;
    }

    // Whether a file for number n exists; for n > 0 it also tells the style.
    auto taken = [&](int number, bool& withBlank) {
        if (number == 0) {
            for (const auto& ext : Extensions)
                if (PathTaken(base + ext)) return true;
            return false;
        }
        for (const auto& ext : Extensions) {
            if (PathTaken(Format("%s (%d)%s", base, number, ext))) {
                withBlank = true;
                return true;
            }
            if (PathTaken(Format("%s(%d)%s", base, number, ext))) {
                withBlank = false;
                return true;
            }
        }
        return false;
    };

    std::string result;
    for (;;) {
        while (taken(n, blank)) ++n;
        result = n > 0 ? Format("%s%s(%d)", base, blank ? " " : "", n) : base;
        // The own extension is appended even when it is not among Extensions.
        if (KeepExtension) result += ownExt;
        if (!Claim) break;
        const std::string path = KeepExtension ? result : result + ClaimExtension;
        // O_CREAT|O_EXCL fails with EEXIST when anything, a link included, already has the name,
        // so the check and the creation are one step.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST)
            throw EInOutError(Format("Cannot create file \"%s\". %s", path, std::strerror(errno)));
        ++n;  // taken since the test: go on with the next number
    }
    return result;
}

void ReplaceFileAtomically(const std::string& LinkOrFile, const std::string& Data) {
    std::error_code ec;
    std::string FileName = LinkOrFile;
    // The temporary file goes beside the link's target, and rename replaces that target. When the
    // link cannot be resolved, the link path itself is used.
    if (std::filesystem::is_symlink(LinkOrFile, ec)) {
        const auto target = std::filesystem::canonical(LinkOrFile, ec);
        if (!ec) FileName = target.string();
    }
    // Creating the temporary file in the same folder keeps the rename on one file system, where it
    // replaces the file in one step.
    std::string tmpl = FileName + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        throw EInOutError("Cannot write " + FileName + ": " + std::strerror(errno));
    struct stat st {};
    // mkstemp creates the file with mode 0600, so the old file's permission bits are copied onto
    // it. A new file keeps 0600.
    if (stat(FileName.c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only the owner or root may hand a file on; the saver keeps it then.
        }
    }
    size_t done = 0;
    bool ok = true;
    // write may write less than asked, or be interrupted. The loop goes on from where it stopped.
    while (done < Data.size()) {
        const ssize_t w = write(fd, Data.data() + done, Data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // The errno of a failed write is kept before fsync and close can overwrite it.
    const int err = errno;
    // fsync puts the data on disk before the rename makes it visible.
    ok = ok && fsync(fd) == 0;
    // close runs even after a failure, so the descriptor is never left open.
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmpl.c_str(), FileName.c_str()) != 0) {
        const int e = ok ? errno : err;
        // On any failure the temporary file is removed and the old file stays as it was.
        unlink(tmpl.c_str());
        throw EInOutError("Cannot write " + FileName + ": " + std::strerror(e));
    }
}

bool IsDirectoryEmpty(const std::string& Folder) {
    std::error_code ec;
    fs::directory_iterator it(Folder, ec);
    // A missing or unlistable folder also answers true.
    return ec || it == fs::directory_iterator();
}

void LoadUTF8File(const std::string& FileName, std::vector<std::string>& Strings) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) return;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The UTF-8 byte-order mark is dropped, so it never becomes part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    size_t start = 0;
    // CRLF, a lone LF and a lone CR each end one line. "a\r\n\r\nb" gives "a", "", "b". A final
    // break adds no empty line, and an empty file gives no lines.
    while (start < text.size()) {
        const size_t e = text.find_first_of("\r\n", start);
        if (e == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, e - start));
        start = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
    }
    Strings = std::move(lines);
}

void SaveUTF8File(const std::string& FileName, std::string_view Text) {
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError(Format("Cannot create file \"%s\". %s", FileName, std::strerror(errno)));
    out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    // close flushes the buffer, so the check below also catches write errors that appear only on
    // flushing.
    out.close();
    if (!out) throw EInOutError(Format("Cannot write file \"%s\".", FileName));
}

void SplitFileName(const std::string& FileName, std::string& Folder, std::string& Name, std::string& Ext) {
    const size_t slash = FileName.rfind('/');
    Folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    Ext = ExtractFileExt(FileName);
    // Example "/x/a.tar.gz" gives "/x/", "a.tar" and ".gz".
    Name = FileName.substr(Folder.size(), FileName.size() - Folder.size() - Ext.size());
}

std::string IncludeTrailingPathDelimiter(std::string_view S) {
    std::string r(S);
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
}

std::string ReplaceInvalidFileChars(std::string_view S) { return CleanFileName(S, "<>:\"/\\|?*'", '_'); }

std::string MaskInvalidFileChars(std::string_view S) {
    // The empty text is replaced before cleaning, so the result is never empty.
    return CleanFileName(S.empty() ? std::string_view("Value is empty") : S, "\"*/:<>?\\|", '#');
}
