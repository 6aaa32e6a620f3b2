// A unit of work that keeps its group-commit batch running until Release(),
// so that units started meanwhile queue for the next batch together.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "uOraBaseDatabase.h"

class TGroupCommitHold {
public:
    explicit TGroupCommitHold(TGroupCommit& commits) : FCommits(commits) {
        FThread = std::thread([this] {
            FCommits.Run("HOLD", [this](TOraBaseDatabase&) {
                std::unique_lock lock(FLock);
                FRunning = true;
                FWake.notify_all();
                FWake.wait(lock, [this] { return FReleased; });
            });
        });
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FRunning; });
    }
    ~TGroupCommitHold() { Release(); }

    // Returns once n units wait for the next batch.
    void WaitForQueue(size_t n) {
        while (FCommits.Waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Release() {
        if (!FThread.joinable()) return;
        {
            std::lock_guard lock(FLock);
            FReleased = true;
        }
        FWake.notify_all();
        FThread.join();
    }

private:
    TGroupCommit& FCommits;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FRunning = false, FReleased = false;
    std::thread FThread;
};
