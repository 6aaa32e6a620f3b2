// What a benchmark needs to run the service within a memory limit that
// the kernel enforces by killing, as a unit's MemoryMax= does: a memory
// cgroup of its own, and /tmp a tmpfs as many systems have it. Header
// only: every bench/*.cpp is a program.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "uMemoryBudget.h"

namespace bench {

// A memory cgroup below the bench's own, in the hierarchy that has the
// memory controller, limited to Bytes; removed again once the processes
// in it ended. Making one needs root (and on v2 the controller given to
// the bench's group): where none can be made, Reason says why.
class TLimitedCgroup {
public:
    explicit TLimitedCgroup(size_t Bytes) {
        if (geteuid() != 0) {
            FReason = "needs root";
            return;
        }
        const TMemoryCgroup own = ProcessMemoryCgroup();
        if (own.Hierarchy.empty()) {
            FReason = "no memory cgroup in /proc/self/cgroup";
            return;
        }
        static int made = 0;
        const auto path = own.Hierarchy / own.Group /
                          ("korm-bench-" + std::to_string(getpid()) + "-" + std::to_string(++made));
        std::error_code ec;
        if (!std::filesystem::create_directory(path, ec)) {
            FReason = "cannot make " + path.string() + ": " + (ec ? ec.message() : "it is there already");
            return;
        }
        FPath = path;
        FV1 = own.V1;
        const auto limit = FPath / (FV1 ? "memory.limit_in_bytes" : "memory.max");
        if (!(std::ofstream(limit) << Bytes << std::flush)) {
            FReason = "cannot write " + limit.string() + " (on v2 the memory controller must be given to " +
                      (own.Hierarchy / own.Group).string() + ")";
            return;
        }
        FProcs = (FPath / "cgroup.procs").string();
    }
    ~TLimitedCgroup() {
        // A group goes once its last process has been reaped.
        for (int i = 0; !FPath.empty() && i < 50 && ::rmdir(FPath.c_str()) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    TLimitedCgroup(const TLimitedCgroup&) = delete;
    TLimitedCgroup& operator=(const TLimitedCgroup&) = delete;

    bool Made() const { return !FProcs.empty(); }
    // Made; where it is not, a line says so, Label first.
    bool MadeOrSaid(const std::string& Label) const {
        if (!Made()) std::printf("%-34s skipped: no memory cgroup can be made (%s)\n", Label.c_str(), FReason.c_str());
        return Made();
    }
    // In a child after fork, before exec: moves it into the group. System
    // calls only.
    bool Enter() const {
        const int fd = ::open(FProcs.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool moved = ::write(fd, "0", 1) == 1;  // 0: the writer
        ::close(fd);
        return moved;
    }

    // The most the group held (its processes' memory, their files' pages
    // and a tmpfs's included), in MB.
    double PeakMb() const {
        std::ifstream in(FPath / (FV1 ? "memory.max_usage_in_bytes" : "memory.peak"));
        double bytes = 0;
        in >> bytes;
        return bytes / (1024 * 1024);
    }
    // How many processes of the group the kernel's out-of-memory killer
    // ended.
    long OomKills() const {
        std::ifstream in(FPath / (FV1 ? "memory.oom_control" : "memory.events"));
        for (std::string key; in >> key;) {
            long n = 0;
            if (in >> n && key == "oom_kill") return n;
        }
        return 0;
    }

private:
    std::filesystem::path FPath;
    std::string FProcs;
    bool FV1 = false;
    std::string FReason;
};

// In a child after fork, before exec: a mount namespace of its own with an
// empty tmpfs on /tmp, and TMPDIR unset. System calls only (and unsetenv).
inline bool PrivateTmpfsTmp() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // What is mounted here stays here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return false;
    ::unsetenv("TMPDIR");
    return true;
}

}  // namespace bench
