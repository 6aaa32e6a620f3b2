// Folders that settings and stored rows hold as Windows paths (a drive such
// as "K:\korm\documenten" or a share "\\server\korm") become local folders
// through the configuration key padvertaling: pairs "<prefix>=<local folder>"
// separated by ";", for example
//   padvertaling=K:\korm\documenten=/srv/korm/documenten;\\srv01\korm=/mnt/korm
// A prefix matches whole folder names, without case, "\" and "/" alike; the
// longest matching prefix wins. Then every "\" becomes "/".
#pragma once

#include <string>
#include <string_view>

// Pad mapped by the table Padvertaling (the key's value).
std::string VertaalPad(std::string_view Pad, std::string_view Padvertaling);
// Pad mapped by the configuration's padvertaling.
std::string VertaalPad(std::string_view Pad);

// Before anything is written into or deleted under a folder built from the
// setting doelbestanden: raises "Instelling doelbestanden van gebied %d is
// geen bruikbare map: '%s'." unless the mapped setting is a non-empty,
// absolute local folder other than "/" (no unmapped drive or share) and
// Folder lies under it (checked on the text: "." and ".." resolved).
void CheckDoelbestandenMap(int GebiedID, const std::string& Doelbestanden, const std::string& Folder);
// The same with the area's setting doelbestanden.
void CheckDoelbestandenMap(int GebiedID, const std::string& Folder);

// The part of FileName after its last "/" or "\": outside file names are put
// into our folders under this name only.
std::string BaseFileName(std::string_view FileName);
// The name under which a file that an outside service names in its answer
// (Corsa's DocumentName, eDocs, ZS-DMS) is stored in one of our folders: its
// base name through ReplaceInvalidFileChars. '' when no usable name is left
// (empty, "." or ".."): the caller stores nothing then. Join the result to
// the target folder; it never leads out of it.
std::string OutsideFileName(std::string_view FileName);
