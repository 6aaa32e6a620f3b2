// How long a request may take to arrive, on a clock the test moves: the
// head's deadline, the body's grace and least rate, honest slow uploads
// and clients that send a byte now and then.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "uRequestTimer.h"

namespace {

using namespace std::chrono_literals;
using TClock = TRequestTimer::TClock;

// A clock that stands still until the test moves it.
struct TManualClock {
    TClock::time_point Now{};
    TRequestTimer::TNow Function() {
        return [this] { return Now; };
    }
};

// Sends Bytes at Rate bytes a second, a second's worth at a time, after a
// pause of Pause at PauseAt bytes; false (and the time) when the timer
// expired before the last byte.
bool Upload(TRequestTimer& Timer, TManualClock& Clock, size_t Bytes, size_t Rate, std::chrono::seconds Pause = 0s,
            size_t PauseAt = 0) {
    for (size_t sent = 0; sent < Bytes;) {
        if (sent == PauseAt) Clock.Now += Pause;
        const size_t piece = std::min(Rate, Bytes - sent);
        Clock.Now += 1s;
        if (Timer.Expired()) return false;
        Timer.Received(piece);
        sent += piece;
    }
    return true;
}

}  // namespace

TEST(RequestTimer, TheHeadHasADeadlineThatItsBytesMoveOnUpToItsMost) {
    TManualClock clock;
    const TRequestTimeouts timeouts;  // 20 s, at most 40 s, 500 bytes a second
    TRequestTimer timer(timeouts, clock.Function());
    const TClock::time_point start = clock.Now;
    EXPECT_EQ(timer.Deadline(), start + 20s);
    timer.Received(1000);  // two seconds more
    EXPECT_EQ(timer.Deadline(), start + 22s);
    clock.Now = start + 21s;
    EXPECT_FALSE(timer.Expired());
    clock.Now = start + 22s;
    EXPECT_TRUE(timer.Expired());
    // A head sent fast never gets past its most.
    timer.Received(1000000);
    EXPECT_EQ(timer.Deadline(), start + 40s);
}

// The body's time starts when the head is whole: a grace, then each
// MinRate bytes a second more; nothing caps it.
TEST(RequestTimer, TheBodyHasAGraceAndThenALeastRate) {
    TManualClock clock;
    TRequestTimer timer(TRequestTimeouts{}, clock.Function());
    timer.Received(40000);  // the head at its most
    clock.Now += 39s;
    timer.BodyBegins();
    const TClock::time_point body = clock.Now;
    EXPECT_EQ(timer.Deadline(), body + 30s);
    timer.Received(60000000);
    EXPECT_EQ(timer.Deadline(), body + 30s + 120000s);  // at 500 bytes a second

    // Without a least rate the grace is all.
    TRequestTimeouts noRate;
    noRate.MinRate = 0;
    TRequestTimer fixed(noRate, clock.Function());
    fixed.BodyBegins();
    fixed.Received(1u << 20);
    EXPECT_EQ(fixed.Deadline(), clock.Now + 30s);
}

// Honest slow uploads run to their end with the defaults; clients that
// send a byte every 10 s, or 1 KB every 5 s (200 bytes a second), are cut
// once they fall behind.
TEST(RequestTimer, HonestSlowUploadsAreNeverCutAndDribblersAre) {
    const struct {
        const char* What;
        size_t Bytes, Rate;
        std::chrono::seconds Pause;
        size_t PauseAt;
        bool Whole;
        std::chrono::seconds CutAfter;  // of the body, when cut
    } cases[] = {
        {"60 MB at 100 KB/s", 60u << 20, 100u << 10, 0s, 0, true, 0s},
        {"3 MB at 25 KB/s, a pause of 20 s first", 3u << 20, 25u << 10, 20s, 0, true, 0s},
        {"3 MB at 25 KB/s, a pause of 20 s halfway", 3u << 20, 25u << 10, 20s, 3u << 19, true, 0s},
        {"3 MB at 25 KB/s, a pause of 20 s before the last piece", 3u << 20, 25u << 10, 20s, (3u << 20) - (25u << 10),
         true, 0s},
        {"1 KB every 5 s", 60u << 20, 200, 0s, 0, false, 50s},
        {"a byte every 10 s", 1000, 1, 0s, 0, false, 40s},
    };
    for (const auto& c : cases) {
        TManualClock clock;
        TRequestTimer timer(TRequestTimeouts{}, clock.Function());
        timer.Received(300);
        timer.BodyBegins();
        const TClock::time_point body = clock.Now;
        if (c.Rate == 1) {
            // A byte, then ten seconds, over and over.
            bool cut = false;
            for (int i = 0; i < 100 && !cut; ++i) {
                clock.Now += 10s;
                cut = timer.Expired();
                if (!cut) timer.Received(1);
            }
            EXPECT_TRUE(cut) << c.What;
            EXPECT_EQ(clock.Now - body, c.CutAfter) << c.What;
            continue;
        }
        const bool whole = Upload(timer, clock, c.Bytes, c.Rate, c.Pause, c.PauseAt);
        EXPECT_EQ(whole, c.Whole) << c.What;
        if (!c.Whole) {
            EXPECT_EQ(clock.Now - body, c.CutAfter) << c.What;
        }
    }
}

// A head sent a byte every 10 s is cut at its deadline.
TEST(RequestTimer, AHeadSentAByteNowAndThenIsCut) {
    TManualClock clock;
    TRequestTimer timer(TRequestTimeouts{}, clock.Function());
    int bytes = 0;
    while (!timer.Expired()) {
        timer.Received(1);
        ++bytes;
        clock.Now += 10s;
    }
    EXPECT_EQ(bytes, 3);  // at 0, 10 and 20 s (each moves the deadline on a little); cut at 30 s
}
