/*
 * The request's deadline: the constructor sets the head's, Received moves it on by the phase's
 * bytes over MinRate, and BodyBegins restarts it for the body with no upper bound.
 */
#include "uRequestTimer.h"

#include <algorithm>
#include <utility>

TRequestTimer::TRequestTimer(const TRequestTimeouts& Timeouts, TNow Now)
    : FTimeouts(Timeouts), FNow(std::move(Now)) {
    const TClock::time_point start = FNow();
    FFirst = FDeadline = start + FTimeouts.Head;
    FMost = start + std::max(FTimeouts.Head, FTimeouts.HeadMost);
}

void TRequestTimer::Received(size_t Bytes) {
    FBytes += Bytes;
    if (FTimeouts.MinRate == 0) return;
    // Counted from the phase's start, so that rounding never adds up.
    const auto moved = std::chrono::duration_cast<TClock::duration>(
        std::chrono::duration<double>(static_cast<double>(FBytes) / static_cast<double>(FTimeouts.MinRate)));
    // Example: Head 20 s, HeadMost 40 s, MinRate 500, 1000 head bytes: start + 20 s + 2 s = start
    // + 22 s, never past start + 40 s.
    FDeadline = std::min(FMost, FFirst + moved);
}

void TRequestTimer::BodyBegins() {
    FBytes = 0;
    FFirst = FDeadline = FNow() + FTimeouts.BodyGrace;
    FMost = TClock::time_point::max();
}
