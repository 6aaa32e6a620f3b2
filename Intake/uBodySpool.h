// A request's body as it arrives, kept outside the memory budget so that a
// client that sends slowly (or stops) holds no more than it sent. Its
// rules:
// - The first cInMemory bytes are kept in memory; past that the body goes
//   to a temporary file of its own in the system's temporary folder
//   ($TMPDIR, else /tmp), in blocks of cInMemory. The file has no name (or
//   loses it at once), so nothing is left behind, not even after a crash.
// - What cannot be kept (no file to be had, a full disk) is refused: the
//   append fails, Error says why, and nothing of the body is used.
// - Once whole, the body is read back through a view (the file mapped),
//   front to back; pages that were read may be let go as the reading goes
//   on, so that reading holds little more than what is made of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TBodySpool {
public:
    static constexpr size_t cInMemory = 64u * 1024u;

    // Folder: where a large body's file goes; the system's temporary
    // folder when empty.
    explicit TBodySpool(std::string Folder = "");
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
    bool Flush();
    void Fail(const std::string& What);

    std::string FFolder;
    std::string FBuffer;  // the body, or what is not in the file yet
    int FFile = -1;
    size_t FSize = 0;
    std::string FError;
};
