// File helpers: checked copies, deleting files and folders, unique file
// names, file-name cleaning, UTF-8 loading and saving, the application-data
// folder and MIME types. Paths use "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Copies Source to Dest, replacing an existing Dest (never Source itself,
// under whatever path). True when ErrorText stays empty; otherwise ErrorText
// holds the reason.
bool CopyFileChecked(const std::string& Source, const std::string& Dest, std::string& ErrorText);
// Deletes every entry of Folder matching Mask ("*.*" matches every name),
// recurses into matching sub-folders with the same mask and, with
// RemoveDirs, removes Folder itself. Symbolic links are removed, never
// followed. Failures are not reported.
void DeleteFiles(const std::string& Folder, const std::string& Mask, bool RemoveDirs);
// DeleteFiles(Folder, "*.*", false), then removes Folder: true when that
// succeeded (a folder with sub-folders stays and gives false).
bool DeleteDirectory(const std::string& Folder);
// Deletes one file; false on any failure, never raises.
bool TryDeleteFile(const std::string& FileName);
// MIME type by the extension from /etc/mime.types; "application/octet-stream"
// when unknown.
std::string GetMimeType(const std::string& FileName);
// The user's XDG data folder ($XDG_DATA_HOME or ~/.local/share) + SubFolder
// + "/", created when missing; the base folder alone when it does not exist.
std::string GetAppDataFolder(const std::string& SubFolder);

// Unique names. A taken name gets " (1)" before its extension; a name that
// already carries a number "(N)" continues from N, in the style (with or
// without the blank) of the files that exist.
//
// Without Claim these only choose a name: another thread or program may
// create the same name before the caller does. With Claim the chosen file
// is created, empty and exclusively (O_CREAT|O_EXCL); when it was taken in
// the meantime the next number is tried. Use Claim wherever several threads
// or instances can write into the same folder. Raises EInOutError when the
// file cannot be created for another reason (missing folder, no right).
std::string UniqueFileName(const std::string& FileName, bool Claim = false);
// The same over several extensions at once: a number is free only when no
// extension is taken with it. With KeepExtension the file's own extension is
// kept in the result (and that file claimed); without it the result has no
// extension and Claim creates result + ClaimExtension.
std::string MakeUniqueFileName(const std::string& FileName, const std::vector<std::string>& Extensions,
                               bool KeepExtension, bool Claim = false,
                               const std::string& ClaimExtension = {});

// True when the folder has no entries, also when it cannot be listed.
bool IsDirectoryEmpty(const std::string& Folder);
// Loads an existing file as UTF-8 lines into Strings (replacing them); a
// missing file leaves Strings unchanged.
void LoadUTF8File(const std::string& FileName, std::vector<std::string>& Strings);
// Writes Text as UTF-8 without byte-order mark, replacing the file;
// EInOutError when it cannot be written.
void SaveUTF8File(const std::string& FileName, std::string_view Text);
// Writes Data to a new file beside the file and renames it over the file in
// one step, so a reader or a crash never sees half a file; the old file's
// permissions and owner are kept. A link stays a link: the file it points to
// is replaced. EInOutError when it cannot be written.
void ReplaceFileAtomically(const std::string& LinkOrFile, const std::string& Data);
// Folder with its trailing "/", bare name, extension with its point.
void SplitFileName(const std::string& FileName, std::string& Folder, std::string& Name, std::string& Ext);
// S with a "/" appended when it does not end in one (an empty S stays empty).
std::string IncludeTrailingPathDelimiter(std::string_view S);

// Cleaning outside text for use as a file name (join the result to a known
// folder). Replace: < > : " / \ | ? * ' become "_". Mask: an empty text
// becomes "Value is empty", then " * / : < > ? \ | become "#". Both also
// replace control characters and a leading "-", and never answer "." or "..".
std::string ReplaceInvalidFileChars(std::string_view S);
std::string MaskInvalidFileChars(std::string_view S);
