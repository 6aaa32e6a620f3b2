// A request's body as it arrives, kept outside the memory budget so that a
// client that sends slowly (or stops) holds no more than it sent. Its
// rules:
// - The first cInMemory bytes are kept in memory, within a room that all
//   bodies share (TMemoryRoom); past that, or once the room is used up,
//   the body goes to a temporary file of its own in a folder on a disk
//   (cDefaultFolder unless told otherwise: a tmpfs /tmp is memory), in
//   blocks of what it holds in memory. The file has no name (or loses it
//   at once), so nothing is left behind, not even after a crash.
// - What cannot be kept (no file to be had, a full disk, a file-size
//   limit) is refused: the append fails, Error says why, and nothing of
//   the body is used.
// - Once whole, the body is read back through a view (the file mapped),
//   front to back; pages that were read may be let go as the reading goes
//   on, so that reading holds little more than what is made of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

// Memory that many holders share, counted as they take and give it back:
// a take that does not fit fails at once.
class TMemoryRoom {
public:
    explicit TMemoryRoom(size_t Capacity) : FCapacity(Capacity) {}
    bool Take(size_t Bytes);
    void Give(size_t Bytes) { FUsed -= Bytes; }
    size_t Used() const { return FUsed.load(); }

private:
    const size_t FCapacity;
    std::atomic<size_t> FUsed{0};
};

// Whether the files in Folder are kept in memory (tmpfs, ramfs): a body
// there takes the service's memory. False when it cannot be told.
bool IsMemoryFileSystem(const std::string& Folder);

class TBodySpool {
public:
    static constexpr size_t cInMemory = 64u * 1024u;
    // Stays on a disk by convention, where /tmp is often a tmpfs.
    static constexpr const char* cDefaultFolder = "/var/tmp";

    // Folder: where a large body's file goes; cDefaultFolder when empty.
    // Room: what its memory is taken from; without one, each body keeps up
    // to cInMemory.
    explicit TBodySpool(std::string Folder = "", TMemoryRoom* Room = nullptr);
    ~TBodySpool();
    TBodySpool(const TBodySpool&) = delete;
    TBodySpool& operator=(const TBodySpool&) = delete;

    // False once the body cannot be kept (see Error); nothing more is taken.
    bool Append(std::string_view Data);
    size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    // Why the body could not be kept or read back; empty when it could.
    const std::string& Error() const { return FError; }
    // Lets the body (and its file) go.
    void Release();

    // The whole body, read front to back.
    class TView {
    public:
        TView() = default;
        ~TView();
        TView(const TView&) = delete;
        TView& operator=(const TView&) = delete;
        std::string_view Bytes() const { return FBytes; }
        // The bytes before Offset were read: their pages may go. Reading
        // them again reads them from the file.
        void Read(size_t Offset);
        void Release();

    private:
        friend class TBodySpool;
        std::string_view FBytes;
        void* FMapped = nullptr;
        size_t FLetGo = 0;  // bytes of pages let go
    };
    // False (see Error) when the body could not be read back.
    bool View(TView& View);

private:
    // Room in memory for Bytes in all; false when the room has none.
    bool Reserve(size_t Bytes);
    void FreeBuffer();
    // Writes the buffer, then Data, to the file, made at the first write.
    bool Flush(std::string_view Data = {});
    void Fail(const std::string& What);

    std::string FFolder;
    TMemoryRoom* const FRoom;
    std::string FBuffer;  // the body, or what is not in the file yet
    size_t FReserved = 0;  // of the room
    int FFile = -1;
    size_t FSize = 0;
    std::string FError;
};
