#include "uLetterFolders.h"

#include <filesystem>

#include "dmKORMIniFile.h"
#include "qvlib.h"

namespace {

std::string Slashed(const std::string& S) { return StrSubstituteChar(S, U'\\', U'/'); }

}  // namespace

std::string MapLetterPath(const std::string& Path) {
    const std::string path = Slashed(Path);
    const std::string pairs = modKormIniFile ? modKormIniFile->IniByName("padvertaling") : std::string();
    for (const std::string& pair : SplitString(pairs, ';')) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string prefix = Slashed(Trim(pair.substr(0, eq)));
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        if (prefix.empty() || !StartsText(prefix, path)) continue;
        if (path.size() > prefix.size() && path[prefix.size()] != '/') continue;
        return Slashed(Trim(pair.substr(eq + 1))) + path.substr(prefix.size());
    }
    return path;
}

void CheckLetterFolder(int GebiedID, const std::string& Folder) {
    const std::string setting = modKormIniFile->InstellingByName("doelbestanden", GebiedID);
    const std::filesystem::path root = std::filesystem::path(MapLetterPath(setting)).lexically_normal();
    const std::string rootText = root.string();
    const bool usable = root.is_absolute() && root != root.root_path() && rootText.substr(0, 2) != "//" &&
                        !(rootText.size() > 1 && rootText[1] == ':');
    bool under = false;
    if (usable) {
        const std::filesystem::path folder = std::filesystem::path(MapLetterPath(Folder)).lexically_normal();
        const std::filesystem::path rel = folder.lexically_relative(root);
        under = !rel.empty() && *rel.begin() != "..";
    }
    if (!usable || !under)
        throw Exception(Format("Instelling doelbestanden van gebied %d is geen bruikbare map: '%s'.", GebiedID, setting));
}
