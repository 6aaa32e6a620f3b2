// Folders from settings as letter production uses them: a Windows folder of
// a setting mapped to a local one (configuration key padvertaling), and the
// check that a letter or job file lands under the area's document root.
#pragma once

#include <string>

// The path mapped by padvertaling (VertaalPad of Data/uPadvertaling.h).
std::string MapLetterPath(const std::string& Path);
// Raises unless the area's mapped doelbestanden is an absolute local folder
// other than "/" and Folder lies under it.
void CheckLetterFolder(int GebiedID, const std::string& Folder);
