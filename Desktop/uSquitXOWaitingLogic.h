// The waiting window's animation without the window: four pages shown in
// turn while the timer runs.
#pragma once

class TSquitXOWaitingLogic {
public:
    static constexpr int PageCount = 4;
    static constexpr int TimerInterval = 200;  // ms

    int ActivePage = 0;
    bool TimerEnabled = false;

    void FormShow() {
        ActivePage = 0;
        TimerEnabled = true;
    }
    // The next page; after the last the first again.
    void Timer() { ActivePage = (ActivePage + 1) % PageCount; }
    void FormClose() { TimerEnabled = false; }
};
