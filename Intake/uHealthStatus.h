// The verdict of the core's self-test and the HTML status page, as plain
// functions over a snapshot of the core's state, so that the table can be
// checked without a running service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

struct TBusyStamp;

// What the self-test gathers, at one moment Now.
struct TSelfTestFigures {
    TDateTime Now = 0;
    int QueueLength = 0;
    bool TimerRunning = false;
    std::unique_ptr<TBusyStamp> BusyStamp;      // absent when nothing is processed
    std::unique_ptr<TBusyStamp> PrevBusyStamp;  // absent before the first ended
    int Unprocessed = 0;  // own rows with verwerkt 0
    int Processing = 0;   // own rows with verwerkt not 0
    int NotMine = 0;      // rows of other services
    TDateTime Oldest = 0; // earliest own unprocessed row (Now when none)
};

struct TSelfTestResult {
    std::string CheckDescription;
    std::string CheckResult;
    std::string CheckDetails;
    bool CheckPassed = false;
};

TSelfTestResult JudgeSelfTest(const TSelfTestFigures& F);

// The figures of the HTML page that come from the listener.
struct TStatusPageInput {
    TSelfTestResult SelfTest;
    int Requests = 0;
    int64_t MemoryBytes = 0;
    std::vector<std::string> ErrorLines;  // taken from the listener (it empties its list)
    bool DatabaseConnected = true;
};

std::vector<std::string> BuildStatusPage(const TStatusPageInput& In);

// Kilobytes with thousands separators and no decimals, followed by " Kb".
std::string FormatKb(int64_t Bytes);
