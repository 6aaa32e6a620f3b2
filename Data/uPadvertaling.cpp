/*
 * Maps Windows-style folder paths to local folders through a table of prefix pairs separated by
 * ";", and guards the folders and file names used for stored documents. VertaalPad turns "\" into
 * "/" and picks the longest prefix that matches whole folder names without case. It then puts that
 * prefix's local folder before the rest of the path. The one-argument form takes its table from
 * the configuration. CheckDoelbestandenMap maps the setting first and then compares the folder
 * texts after lexical normalisation, without touching the file system. BaseFileName and
 * OutsideFileName cut a foreign name down to its last part.
 */
#include "uPadvertaling.h"

#include <algorithm>
#include <filesystem>

#include "SysUtils.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvlibFiles.h"

namespace {

// Only "\" is rewritten, so both separators compare alike in the prefix tests below.
std::string Slashes(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Strips every trailing "/", so "/srv/korm/" and "/srv/korm" compare equal; "/" itself becomes
// empty.
std::string WithoutTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// A drive starts with a letter and ":" ("K:/..."). A "\\server" share looks like "//server" once
// Slashes has run.
bool IsWindowsPath(const std::string& p) {
    const bool drive = p.size() >= 2 && p[1] == ':' &&
                       ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    return drive || p.starts_with("//");
}

}  // namespace

// Worked example: Pad "K:\korm\documenten\x.doc" with table
// "K:\korm=/srv/korm;K:\korm\documenten\=/srv/docs". The first prefix "K:/korm" (7 characters,
// pad[7] is "/") gives "/srv/korm". The second, "K:/korm/documenten" (18 characters, pad[18] is
// "/"), is longer and wins, so the result is "/srv/docs/x.doc".
std::string VertaalPad(std::string_view Pad, std::string_view Padvertaling) {
    const std::string pad = Slashes(Pad);
    size_t bestLength = 0;
    std::string bestLocal;
    for (const std::string& pair : SplitString(Padvertaling, ';')) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string prefix = WithoutTrailingSlashes(Slashes(Trim(pair.substr(0, eq))));
        // Empty prefixes are skipped, and so are prefixes longer than the path or no longer than
        // the best so far. Between two prefixes of equal length, the earlier pair in the table
        // wins.
        if (prefix.empty() || prefix.size() > pad.size() || prefix.size() <= bestLength) continue;
        // "K:/korm" matches "K:/korm" and "K:/korm/x", but not "K:/kormarchief".
        if (pad.size() > prefix.size() && pad[prefix.size()] != '/') continue;  // whole names only
        if (AnsiLowerCase(pad.substr(0, prefix.size())) != AnsiLowerCase(prefix)) continue;
        bestLength = prefix.size();
        // The local side is trimmed and loses its trailing "/", so "/mnt/korm/" followed by "/x"
        // does not double the slash.
        bestLocal = WithoutTrailingSlashes(Trim(pair.substr(eq + 1)));
    }
    // When no pair matched, the path comes back with only its separators rewritten.
    if (bestLength == 0) return pad;
    const std::string rest = pad.substr(bestLength);
    // A local folder "/" keeps its slash when nothing follows.
    if (bestLocal.empty() && rest.empty()) return "/";
    return bestLocal + rest;
}

std::string VertaalPad(std::string_view Pad) {
    // Without a loaded configuration module the table is empty and the path is only
    // slash-converted.
    return VertaalPad(Pad, modKormIniFile ? modKormIniFile->IniByName("padvertaling") : std::string());
}

void CheckDoelbestandenMap(int GebiedID, const std::string& Doelbestanden, const std::string& Folder) {
    namespace fs = std::filesystem;
    const std::string root = VertaalPad(Doelbestanden);
    // Because the setting is mapped first, an unmapped drive or share still starts with "K:" or
    // "//" and is refused here. A relative folder fails the leading "/" test.
    bool usable = !root.empty() && root[0] == '/' && !IsWindowsPath(root);
    if (usable) {
        // A root of "/" normalises to an empty text and is refused by the test below.
        const std::string normalRoot = WithoutTrailingSlashes(fs::path(root).lexically_normal().string());
        const std::string normalFolder = WithoutTrailingSlashes(fs::path(Folder).lexically_normal().string());
        // Folder must lie strictly below the root. "/srv/docs/a" passes, while "/srv/docs" and
        // "/srv/docsx" do not.
        usable = !normalRoot.empty() && normalFolder.size() > normalRoot.size() + 1 &&
                 normalFolder.starts_with(normalRoot + "/");
    }
    if (!usable)
        throw Exception(
            Format("Instelling doelbestanden van gebied %d is geen bruikbare map: '%s'.", GebiedID, Doelbestanden));
}

void CheckDoelbestandenMap(int GebiedID, const std::string& Folder) {
    // Needs modKormIniFile to be set; unlike the one-argument VertaalPad, there is no null test
    // here.
    CheckDoelbestandenMap(GebiedID, modKormIniFile->InstellingByName("doelbestanden", GebiedID), Folder);
}

std::string BaseFileName(std::string_view FileName) {
    // Both separators count, so "a\b/c.txt" gives "c.txt"; a name ending in a separator gives "".
    const size_t p = FileName.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? FileName : FileName.substr(p + 1));
}

std::string OutsideFileName(std::string_view FileName) {
    const std::string base = BaseFileName(FileName);
    // Joined to a folder, "" or "." would point at the folder itself and ".." at its parent.
    if (base.empty() || base == "." || base == "..") return {};
    return ReplaceInvalidFileChars(base);
}
