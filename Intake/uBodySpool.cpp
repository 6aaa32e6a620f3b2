#include "uBodySpool.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::string SystemError(const std::string& What) { return What + ": " + std::strerror(errno); }

// A file without a name in Folder: O_TMPFILE where the file system has it,
// else a file made and unlinked at once. -1 with errno set when neither.
int NamelessFile(const std::string& Folder) {
    const int fd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string path = (std::filesystem::path(Folder) / "korm-body-XXXXXX").string();
    const int made = ::mkostemp(path.data(), O_CLOEXEC);
    if (made >= 0) ::unlink(path.c_str());
    return made;
}

}  // namespace

bool IsMemoryFileSystem(const std::string& Folder) {
    struct statfs fs {};
    if (::statfs(Folder.c_str(), &fs) != 0) return false;
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

bool TMemoryRoom::Take(size_t Bytes) {
    size_t used = FUsed.load();
    do {
        if (Bytes > FCapacity || used > FCapacity - Bytes) return false;
    } while (!FUsed.compare_exchange_weak(used, used + Bytes));
    return true;
}

TBodySpool::TBodySpool(std::string Folder, TMemoryRoom* Room) : FFolder(std::move(Folder)), FRoom(Room) {}

TBodySpool::~TBodySpool() { Release(); }

void TBodySpool::Fail(const std::string& What) {
    if (FError.empty()) FError = What;
    FreeBuffer();
}

void TBodySpool::FreeBuffer() {
    std::string().swap(FBuffer);
    if (FRoom) FRoom->Give(FReserved);
    FReserved = 0;
}

bool TBodySpool::Append(std::string_view Data) {
    if (!FError.empty()) return false;
    FSize += Data.size();
    while (!Data.empty()) {
        if (FBuffer.size() == cInMemory && !Flush()) return false;
        // Without room in memory the rest goes straight to the file.
        if (!Reserve(std::min(cInMemory, FBuffer.size() + Data.size()))) return Flush(Data);
        const size_t n = std::min(Data.size(), cInMemory - FBuffer.size());
        FBuffer.append(Data.substr(0, n));
        Data.remove_prefix(n);
    }
    return true;
}

bool TBodySpool::Reserve(size_t Bytes) {
    if (Bytes <= FReserved) return true;
    const size_t capacity = std::min(cInMemory, std::max(Bytes, 2 * FReserved));
    if (FRoom && !FRoom->Take(capacity - FReserved)) return false;
    // Made in a buffer of its own: reserve would double the old one past
    // what was asked.
    std::string wider;
    wider.reserve(capacity);
    wider = FBuffer;
    FBuffer.swap(wider);
    FReserved = capacity;
    return true;
}

bool TBodySpool::Flush(std::string_view Data) {
    if (FFile < 0) {
        const std::string folder = FFolder.empty() ? cDefaultFolder : FFolder;
        FFile = NamelessFile(folder);
        if (FFile < 0) {
            Fail(SystemError("Cannot make a temporary file in " + folder));
            return false;
        }
    }
    for (const std::string_view part : {std::string_view(FBuffer), Data}) {
        for (size_t done = 0; done < part.size();) {
            const ssize_t n = ::write(FFile, part.data() + done, part.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Fail(SystemError("Cannot write the temporary file"));
                return false;
            }
            done += static_cast<size_t>(n);
        }
    }
    FBuffer.clear();
    return true;
}

bool TBodySpool::View(TView& View) {
    View.Release();
    if (!FError.empty()) return false;
    if (FFile < 0) {
        View.FBytes = FBuffer;
        return true;
    }
    if (!FBuffer.empty() && !Flush()) return false;
    FreeBuffer();
    void* mapped = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, FFile, 0);
    if (mapped == MAP_FAILED) {
        Fail(SystemError("Cannot read the temporary file back"));
        return false;
    }
    ::madvise(mapped, FSize, MADV_SEQUENTIAL);
    View.FMapped = mapped;
    View.FBytes = std::string_view(static_cast<const char*>(mapped), FSize);
    return true;
}

void TBodySpool::Release() {
    if (FFile >= 0) ::close(FFile);
    FFile = -1;
    FreeBuffer();
    FSize = 0;
}

// ---------------------------------------------------------------- view

TBodySpool::TView::~TView() { Release(); }

void TBodySpool::TView::Read(size_t Offset) {
    if (!FMapped) return;
    // Read again from the start: nothing was let go of what comes.
    if (Offset < FLetGo) FLetGo = 0;
    const size_t end = Offset / PageSize() * PageSize();
    if (end <= FLetGo) return;
    ::madvise(static_cast<char*>(FMapped) + FLetGo, end - FLetGo, MADV_DONTNEED);
    FLetGo = end;
}

void TBodySpool::TView::Release() {
    if (FMapped) ::munmap(FMapped, FBytes.size());
    FMapped = nullptr;
    FBytes = {};
    FLetGo = 0;
}
