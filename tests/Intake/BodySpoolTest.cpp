// A request's body kept while it arrives: small in memory, large in a file
// that leaves nothing behind, refused when it cannot be kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "uBodySpool.h"

namespace {

// Bytes that show where each one stands.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

}  // namespace

TEST(BodySpool, KeepsEveryByteAsItCameWhateverItsPieces) {
    testsupport::TempDir dir;
    for (const size_t size : {size_t{0}, size_t{1}, TBodySpool::cInMemory, TBodySpool::cInMemory + 1, size_t{3} << 20}) {
        for (const size_t piece : {size_t{1000}, size_t{4096}, TBodySpool::cInMemory * 3}) {
            if (piece == 1000 && size > TBodySpool::cInMemory * 2) continue;
            const std::string body = Pattern(size);
            TBodySpool spool(dir.Str());
            for (size_t at = 0; at < size; at += piece) ASSERT_TRUE(spool.Append(std::string_view(body).substr(at, piece)));
            EXPECT_EQ(spool.Size(), size);
            // A file has no name: the folder stays empty.
            EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << size;
            TBodySpool::TView view;
            ASSERT_TRUE(spool.View(view)) << spool.Error();
            ASSERT_EQ(view.Bytes().size(), size);
            EXPECT_TRUE(view.Bytes() == body) << size << " in pieces of " << piece;
            // Pages let go as they are read are read again from the file.
            view.Read(size);
            EXPECT_TRUE(view.Bytes() == body) << size;
            view.Read(size / 2);
            EXPECT_TRUE(view.Bytes().substr(size / 2) == std::string_view(body).substr(size / 2));
        }
    }
}

// Without a file to be had a small body is still kept (in memory), a
// larger one is refused, and so is one that the disk cannot take.
TEST(BodySpool, ABodyThatCannotBeKeptIsRefused) {
    TBodySpool small("/proc");
    EXPECT_TRUE(small.Append(Pattern(TBodySpool::cInMemory)));
    TBodySpool::TView view;
    EXPECT_TRUE(small.View(view));

    TBodySpool large("/proc");
    EXPECT_TRUE(large.Append(Pattern(TBodySpool::cInMemory)));
    EXPECT_FALSE(large.Append("x"));
    EXPECT_EQ(large.Error().rfind("Cannot make a temporary file in /proc: ", 0), 0u) << large.Error();
    EXPECT_FALSE(large.Append("x"));
    EXPECT_FALSE(large.View(view));

    // A disk that is full after 256 KB (here: the process may write no
    // larger file).
    testsupport::TempDir dir;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small256 = saved;
    small256.rlim_cur = 256u * 1024u;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small256), 0);
    TBodySpool full(dir.Str());
    bool kept = true;
    for (int i = 0; i < 16 && kept; ++i) kept = full.Append(Pattern(TBodySpool::cInMemory));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(kept);
    EXPECT_EQ(full.Error().rfind("Cannot write the temporary file: ", 0), 0u) << full.Error();
    EXPECT_FALSE(full.View(view));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Bodies share a room in memory: one that finds it used up goes to its file
// (every byte kept all the same), and the room is given back whole.
TEST(BodySpool, ABodyWithoutRoomInMemoryGoesToItsFile) {
    testsupport::TempDir dir;
    TMemoryRoom room(TBodySpool::cInMemory + 1000);
    const std::string body = Pattern(TBodySpool::cInMemory * 2 + 123);
    {
        TBodySpool first(dir.Str(), &room), second(dir.Str(), &room);
        ASSERT_TRUE(first.Append(std::string_view(body).substr(0, TBodySpool::cInMemory)));
        EXPECT_EQ(room.Used(), TBodySpool::cInMemory);
        for (size_t at = 0; at < body.size(); at += 700)
            ASSERT_TRUE(second.Append(std::string_view(body).substr(at, 700)));
        EXPECT_LE(room.Used(), TBodySpool::cInMemory + 1000);
        for (TBodySpool* spool : {&first, &second}) {
            TBodySpool::TView view;
            ASSERT_TRUE(spool->View(view)) << spool->Error();
            EXPECT_TRUE(view.Bytes() == std::string_view(body).substr(0, spool->Size()));
        }
        EXPECT_EQ(second.Size(), body.size());
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
    EXPECT_EQ(room.Used(), 0u);
}
