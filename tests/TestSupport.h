// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "uLog.h"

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
// A loopback port that was free a moment ago.
int FreePort();
// Processes Qt events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Takes the place of the program log while it lives: every line of every
// type is kept here instead of in a file, with its type name
// ("Error     | message").
class LogCapture : public TLogMemo {
public:
    LogCapture();
    ~LogCapture() override;
    int LineCount() override;
    void Clear() override;
    void AddLines(const std::vector<std::string>& lines) override;
    void ScrollToEnd() override {}
    std::vector<std::string> Lines() const;
    // Whether any line / how many lines hold the text.
    bool Has(const std::string& text) const { return Count(text) > 0; }
    int Count(const std::string& text) const;

private:
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
    TLog FLog;
    TLog* FSaved;
};

}  // namespace testsupport
