/*
 * Maps configured folders through padvertaling and checks that a letter folder lies under an
 * area's doelbestanden root. Both paths are mapped and normalized, and the comparison is purely
 * lexical.
 */
#include "uLetterFolders.h"

#include <filesystem>

#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "uPadvertaling.h"

// One mapping for every stored or configured folder of the system.
std::string MapLetterPath(const std::string& Path) { return VertaalPad(Path); }

void CheckLetterFolder(int GebiedID, const std::string& Folder) {
    const std::string setting = modKormIniFile->InstellingByName("doelbestanden", GebiedID);
    const std::filesystem::path root = std::filesystem::path(MapLetterPath(setting)).lexically_normal();
    const std::string rootText = root.string();
    // The root must be absolute, must not be the file system root, and must be neither a "//"
    // network path nor a drive-letter path.
    const bool usable = root.is_absolute() && root != root.root_path() && rootText.substr(0, 2) != "//" &&
                        !(rootText.size() > 1 && rootText[1] == ':');
    bool under = false;
    if (usable) {
        const std::filesystem::path folder = std::filesystem::path(MapLetterPath(Folder)).lexically_normal();
        const std::filesystem::path rel = folder.lexically_relative(root);
        // A relative path that starts with ".." lies outside the root. For example, root
        // /data/docs and folder /data/other give "../other".
        under = !rel.empty() && *rel.begin() != "..";
    }
    if (!usable || !under)
        throw Exception(Format("Instelling doelbestanden van gebied %d is geen bruikbare map: '%s'.", GebiedID, setting));
}
