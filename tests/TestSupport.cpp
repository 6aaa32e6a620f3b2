/*
 * Helpers for tests: temporary folders that are removed on destruction, whole-file reading and
 * writing, snapshots of a folder's files and their differences, seeding of SQLite files,
 * conversion of UTF-8 to UTF-16 or UTF-32 bytes, picking a free TCP port, and polling a condition
 * while Qt events are processed. The functions share no state, except that FreePort keeps one
 * random generator per thread.
 */
#include "TestSupport.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Utf8.h"
#include "uOraBaseDatabase.h"

namespace testsupport {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer,
    // which std::string::data gives.
    std::string templ = (std::filesystem::temp_directory_path() / "korm-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    FPath = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string EncodeWide(const std::string& Utf8, int Unit, bool LittleEndian, bool Bom) {
    std::string out;
    auto unit = [&](char32_t v) {
        // Writes the low Unit bytes of v, the least significant byte first when LittleEndian.
        for (int k = 0; k < Unit; ++k)
            out += static_cast<char>((v >> (8 * (LittleEndian ? k : Unit - 1 - k))) & 0xFF);
    };
    if (Bom) unit(0xFEFF);
    for (size_t i = 0; i < Utf8.size();) {
        const char32_t cp = utf8::Next(Utf8, i);
        // A code point above U+FFFF needs a surrogate pair in UTF-16: for U+1F600, subtracting
        // 0x10000 gives 0xF600, so the units are 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (Unit == 2 && cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string Fixture(const std::string& name) {
    return ReadFile(std::filesystem::path(KORM_FIXTURES_DIR) / name);
}

std::map<std::string, std::string> FolderFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadFile(e.path());
    return out;
}

std::string ChangedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
    std::string out;
    auto note = [&](const std::string& name) { out += (out.empty() ? "" : " ") + name; };
    // Names that were removed or changed come first, in the order of before, then names found only
    // in after; with before {a, b} and after {b changed, c} the result is "a b c".
    for (const auto& [name, bytes] : before)
        if (auto it = after.find(name); it == after.end() || it->second != bytes) note(name);
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) note(name);
    return out;
}

void MakeSqliteFile(const std::filesystem::path& file, const std::string& script) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(file.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
    // The message is copied before sqlite3_close because it lives in the connection; sqlite3_open
    // can hand back a handle even when it fails, so the handle is closed in every case.
    const std::string error = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_close(db);
    if (!error.empty()) throw std::runtime_error("MakeSqliteFile: " + error);
}

TDbBackendParams NewSqlite(const std::string& File) {
    TDbBackendParams Params = TDbBackendParams::Sqlite(File);
    Params.Create = true;
    return Params;
}

// A port outside the kernel's range for outgoing connections: a port from
// that range, once let go, can become the local port of any connection made
// on this machine (other tests run beside this one) before the listener
// binds it. Tests beside this one pick from the same ports, so each pick
// is a random one.
int FreePort() {
    int low = 32768, high = 60999;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> low >> high;
    const int count = 10000;
    // With the default range 32768..60999 the ports come from 22768..32767; when there is no room
    // for 10000 ports below the range, they come from just above it, and a range ending at 60999
    // would then need 61000..70999, which passes 65535 and throws.
    const int first = low - count >= 1024 ? low - count : high + 1;
    if (first + count > 65536) throw std::runtime_error("no port outside the range for outgoing connections");
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(first, first + count - 1);
    for (int tries = 0; tries < count; ++tries) {
        const int port = pick(random);
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);  // as the listener binds
        a.sin_port = htons(static_cast<uint16_t>(port));
        // The bind succeeds only when no socket holds the port; the socket is closed at once, so
        // the port is only known to have been free a moment ago.
        const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return port;
    }
    throw std::runtime_error("no free port");
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        // One last check after the deadline lets a condition that became true during the final
        // sleep still count.
        if (std::chrono::steady_clock::now() > until) return pred();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testsupport
