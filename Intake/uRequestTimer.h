// How long a request may take to arrive, as web servers bound it: its head
// has a deadline, and its body a grace after which it must keep a least
// rate. Each MinRate bytes received move the deadline on by a second (the
// head's never past HeadMost), so a client that sends at least that rate is
// never cut, however long its upload takes, and one that sends a byte now
// and then is cut however long it goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

struct TRequestTimeouts {
    std::chrono::milliseconds Head{20000};
    std::chrono::milliseconds HeadMost{40000};
    std::chrono::milliseconds BodyGrace{30000};
    // Bytes a second; 0: bytes move no deadline.
    size_t MinRate = 500;
};

class TRequestTimer {
public:
    using TClock = std::chrono::steady_clock;
    using TNow = std::function<TClock::time_point()>;

    // The head's time starts now.
    explicit TRequestTimer(const TRequestTimeouts& Timeouts, TNow Now = TClock::now);

    // Bytes of the head, or of the body once it began.
    void Received(size_t Bytes);
    // The head is whole: the body's time starts now.
    void BodyBegins();

    TClock::time_point Deadline() const { return FDeadline; }
    bool Expired() const { return FNow() >= FDeadline; }
    TClock::time_point Now() const { return FNow(); }

private:
    const TRequestTimeouts FTimeouts;
    const TNow FNow;
    TClock::time_point FFirst;     // the phase's deadline before any byte
    TClock::time_point FDeadline;
    TClock::time_point FMost;      // the latest the deadline may move to
    size_t FBytes = 0;             // of the phase
};
