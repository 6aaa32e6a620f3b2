/*
 * Judges the service's health from a snapshot of figures and renders that verdict as an HTML
 * status page. JudgeSelfTest first writes the details, naming the message in progress or the last
 * one finished. It then picks a verdict from the timer and busy states, the queue length, the
 * unprocessed rows and the waiting time. A passing verdict is overturned when the current message
 * has run too long. FormatKb turns a byte count into grouped kilobytes, and BuildStatusPage
 * combines the verdict, the logged error lines and the database state into lines of HTML.
 */
#include "uHealthStatus.h"

#include <algorithm>
#include <cmath>

#include "dmMain.h"
#include "dmSoapServer.h"

namespace {

// A message that has waited longer than 2000 ms while the timer runs fails the test.
constexpr double cMaxWaitMs = 2000;
// A busy verdict that would pass fails once processing has run more than 240 whole seconds.
constexpr int64_t cMaxProcessingSec = 240;
const char* const cStampFormat = "yyyy-mm-dd hh:nn:ss.zzz";

// Whole seconds between two day numbers; the small margin keeps a span of
// exactly n seconds at n despite the rounding of the day fractions.
int64_t WholeSeconds(TDateTime From, TDateTime To) {
    // Without the margin, a span of exactly 5 s can come out as 4.9999999 and floor to 4; with it,
    // the result stays 5.
    return static_cast<int64_t>(std::floor((To - From) * 86400.0 + 1e-6));
}

}  // namespace

TSelfTestResult JudgeSelfTest(const TSelfTestFigures& F) {
    TSelfTestResult R;
    const bool Busy = F.BusyStamp != nullptr;
    // Clamped at zero, so an Oldest later than Now never counts as waiting.
    double WaitingMs = std::max(0.0, (F.Now - F.Oldest) * MSecsPerDay);
    int64_t ProcessingSec = 0;

    R.CheckDescription = "TavroService status";
    std::string Extra;
    if (Busy) {
        ProcessingSec = WholeSeconds(F.BusyStamp->StartTime, F.Now);
        Extra = Format("; Processing message: %s (ID %d) since %s (%d sec. ago)",
                       F.BusyStamp->Zaaksleutel, F.BusyStamp->FoBerichtID,
                       FormatDateTime(cStampFormat, F.BusyStamp->StartTime), ProcessingSec);
    } else if (F.PrevBusyStamp) {
        Extra = Format("; Last processed message: %s (ID %d) finished at %s (%d sec. ago)",
                       F.PrevBusyStamp->Zaaksleutel, F.PrevBusyStamp->FoBerichtID,
                       FormatDateTime(cStampFormat, F.PrevBusyStamp->EndTime),
                       WholeSeconds(F.PrevBusyStamp->EndTime, F.Now));
    } else {
        Extra = "; Nothing processed yet";
    }
    if (!Busy) {
        // Nothing processed since the start counts as 0: a fresh service is
        // not blamed for old rows it has not had a chance to take.
        const double SincePrevMs =
            F.PrevBusyStamp ? std::max(0.0, (F.Now - F.PrevBusyStamp->EndTime) * MSecsPerDay) : 0.0;
        // When idle, waiting is capped by the time since the last message finished. For example,
        // the oldest row 10 s old with the last finish 1 s ago counts as 1000 ms, which passes.
        WaitingMs = std::min(WaitingMs, SincePrevMs);
    }
    R.CheckDetails = Format(
        "Queue length: %d; Timer running: %s; Messages in db: %d/%d/%d (unprocessed/processing/not mine)%s",
        F.QueueLength, F.TimerRunning ? "yes" : "no", F.Unprocessed, F.Processing, F.NotMine, Extra);

    const double WaitingSec = WaitingMs / 1000.0;
    bool Passed = false;
    std::string Result;
    // A running timer and a message in progress should exclude each other, so both together, or
    // neither, is a serious error.
    if (F.TimerRunning && Busy) {
        Result = "Serious error: the timer is running, and a message is being processed.";
    } else if (!F.TimerRunning && !Busy) {
        Result = "Serious error: the timer is not running, and no message is being processed.";
    } else if (!F.TimerRunning) {  // busy
        Passed = true;
        Result = F.QueueLength == 0
                     ? "There is no queue, the timer is not running, and a message is being processed."
                     : "There is a queue, the timer is not running, and a message is being processed.";
    } else if (F.QueueLength == 0) {  // timer running, not busy
        // With no unprocessed rows there is nothing to wait for, so the waiting time is not
        // checked.
        if (F.Unprocessed == 0) {
            Passed = true;
            Result = "There is no queue, the timer is running, and no message is being processed.";
        } else if (WaitingMs > cMaxWaitMs) {
            Result = Format(
                "There is no queue, the timer is running, but there are messages in the database, and a "
                "message has been waiting to be processed for longer than it should be (%.3f s).",
                WaitingSec);
        } else {
            Passed = true;
            Result = "There is no queue, there are messages in the database, the timer is running... "
                     "waiting for processing to start.";
        }
    } else if (WaitingMs > cMaxWaitMs) {
        Result = Format(
            "There is a queue, the timer is running, but a message has been waiting to be processed for "
            "longer than it should be (%.3f s).",
            WaitingSec);
    } else {
        Passed = true;
        Result = "There is a queue, the timer is running, and messages are being processed.";
    }
    // Only the busy branch can pass with Busy set, so this override hits just that case, for
    // example at 241 s.
    if (Passed && Busy && ProcessingSec > cMaxProcessingSec) {
        Result = "Processing message is taking too long.";
        Passed = false;
    }
    R.CheckResult = (Passed ? "OK: " : "Not OK: ") + Result;
    R.CheckPassed = Passed;
    return R;
}

std::string FormatKb(int64_t Bytes) {
    // Truncates to whole kilobytes and inserts the separator before every third digit from the
    // right: 1234567890 bytes gives 1205632, shown as "1.205.632 Kb" when the separator is '.'.
    std::string Digits = IntToStr(Bytes / 1024);
    const char Sep = FormatSettings()->ThousandSeparator;
    std::string Out;
    const int Len = static_cast<int>(Digits.size());
    for (int i = 0; i < Len; ++i) {
        if (i > 0 && (Len - i) % 3 == 0) Out += Sep;
        Out += Digits[i];
    }
    return Out + " Kb";
}

std::vector<std::string> BuildStatusPage(const TStatusPageInput& In) {
    const auto Para = [](bool Green, const std::string& Text) {
        return std::string("<p style=\"color:") + (Green ? "green" : "red") + "\">" + Text + "</p>";
    };
    std::vector<std::string> L;
    L.push_back("<html><body><h1>KORM ZsDms Service</h1>");
    // The page says OK only when the self-test passed, no error lines were logged and the database
    // is connected.
    const bool Ok = In.SelfTest.CheckPassed && In.ErrorLines.empty() && In.DatabaseConnected;
    L.push_back(Para(Ok, Ok ? "Service is OK." : "Service is NOT OK."));
    L.push_back("<h2>Soap Service</h2>");
    L.push_back("<p>");
    L.push_back(Format("requests: %d<br />", In.Requests));
    L.push_back(Format("memory: %s<br />", FormatKb(In.MemoryBytes)));
    L.push_back("</p>");
    if (!In.DatabaseConnected) L.push_back(Para(false, "Database is not connected."));
    if (!In.ErrorLines.empty()) {
        L.push_back(Para(false, "Service has logged ERRORS:"));
        L.push_back("<pre>");
        // Error lines and the self-test's texts can quote what a request
        // sent: escaped, so the page shows them and never runs them.
        for (const std::string& Line : In.ErrorLines) L.push_back(HtmlEscape(Line));
        L.push_back("</pre>");
    } else {
        L.push_back(Para(true, "Service has not logged any errors."));
    }
    L.push_back("<h2>Self test</h2>");
    L.push_back(Para(In.SelfTest.CheckPassed, HtmlEscape(In.SelfTest.CheckResult)));
    L.push_back(Format("<p>Details:<br />%s<br /></p>", HtmlEscape(In.SelfTest.CheckDetails)));
    L.push_back("</body></html>");
    return L;
}
