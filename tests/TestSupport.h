// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

struct TDbBackendParams;

namespace testsupport {

// A fresh folder under the system's temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::string Str() const { return FPath.string(); }
    // Path with a trailing slash, as folder settings are kept.
    std::string Folder() const { return FPath.string() + "/"; }

private:
    std::filesystem::path FPath;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& content);
std::string Fixture(const std::string& name);  // text of tests/fixtures/<name>
// Every file of a folder (not below it) with its bytes, to show that
// nothing was changed, made or left behind there.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& dir);
// The names of the files made, removed or changed between two such looks,
// blank-separated ('' when none).
std::string ChangedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after);
// A SQLite file as another program leaves it: the script run on a plain
// connection (rollback journal), closed afterwards.
void MakeSqliteFile(const std::filesystem::path& file, const std::string& script);
// A SQLite database file that is made when it is not there, as only kormdb
// create makes one.
TDbBackendParams NewSqlite(const std::string& File);
// UTF-8 text as UTF-16 (Unit 2) or UTF-32 (Unit 4) code units in that byte
// order, with a byte-order mark first when asked.
std::string EncodeWide(const std::string& Utf8, int Unit, bool LittleEndian, bool Bom = false);
// A port that was free a moment ago, outside the range the kernel gives
// outgoing connections.
int FreePort();
// Processes Qt events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

}  // namespace testsupport
