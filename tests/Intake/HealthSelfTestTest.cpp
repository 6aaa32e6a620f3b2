// The self-test's verdict over a snapshot of the core, and the HTML page.
#include <gtest/gtest.h>

#include "dmMain.h"
#include "uHealthStatus.h"

namespace {

// One second as a fraction of a TDateTime day, so the tests can give every offset in seconds.
constexpr double cSec = 1.0 / 86400.0;
// A fixed "now" shared by every figure set and stamp, so ages and waiting times come out exact and
// do not depend on the clock.
const TDateTime cNow = 46000.5;

// Builds a busy stamp that started startSecAgo seconds before cNow. A negative endSecAgo leaves
// EndTime at 0, which marks a message still in process. For example, Stamp(20, 12) started 20 s
// and ended 12 s before cNow.
std::unique_ptr<TBusyStamp> Stamp(double startSecAgo, double endSecAgo, int id = 7) {
    auto s = std::make_unique<TBusyStamp>();
    s->StartTime = cNow - startSecAgo * cSec;
    s->EndTime = endSecAgo < 0 ? 0 : cNow - endSecAgo * cSec;
    s->FoBerichtID = id;
    s->Zaaksleutel = "Z-7";
    return s;
}

// One row of the verdict table: the figures that go into JudgeSelfTest and the exact result text
// expected back.
struct TVerdictCase {
    const char* Name;
    bool Timer;
    double BusySecAgo;  // <0: not busy
    double PrevEndSecAgo;  // <0: nothing processed yet
    int Queue;
    int Unprocessed;
    // Age in seconds of the oldest unprocessed message; it becomes f.Oldest.
    double OldestSecAgo;
    const char* Result;
};

class HealthVerdict : public testing::TestWithParam<TVerdictCase> {};

TEST_P(HealthVerdict, FollowsTheTable) {
    const TVerdictCase& c = GetParam();
    TSelfTestFigures f;
    f.Now = cNow;
    f.TimerRunning = c.Timer;
    f.QueueLength = c.Queue;
    f.Unprocessed = c.Unprocessed;
    f.Oldest = cNow - c.OldestSecAgo * cSec;
    // Only a non-negative BusySecAgo sets a running stamp. The previous stamp ends PrevEndSecAgo
    // seconds ago, started one second before that, and has ID 6.
    if (c.BusySecAgo >= 0) f.BusyStamp = Stamp(c.BusySecAgo, -1);
    if (c.PrevEndSecAgo >= 0) f.PrevBusyStamp = Stamp(c.PrevEndSecAgo + 1, c.PrevEndSecAgo, 6);
    const TSelfTestResult r = JudgeSelfTest(f);
    EXPECT_EQ(r.CheckResult, c.Result);
    // CheckPassed must be true exactly for the results that begin with "OK: ", so each row checks
    // the flag against the text.
    EXPECT_EQ(r.CheckPassed, std::string(c.Result).rfind("OK: ", 0) == 0);
    EXPECT_EQ(r.CheckDescription, "TavroService status");
}

// Rows come in pairs across a limit. Without a queue a 3 s wait fails and a 1 s wait passes. With
// a queue 4 s fails and 1 s passes. Processing fails at 241 s and passes at 239 s. The waiting
// time is printed with three decimals after a comma, so 3 s reads "3,000 s". With no queue, a
// running timer during processing is a serious error, and so is a stopped timer with nothing in
// process. Each instance is named by its Name field.
INSTANTIATE_TEST_SUITE_P(
    Table, HealthVerdict,
    testing::Values(
        TVerdictCase{"IdleEmpty", true, -1, -1, 0, 0, 0,
                     "OK: There is no queue, the timer is running, and no message is being processed."},
        TVerdictCase{"TimerAndBusy", true, 1, -1, 0, 0, 0,
                     "Not OK: Serious error: the timer is running, and a message is being processed."},
        TVerdictCase{"TimerStoppedIdle", false, -1, 5, 0, 0, 0,
                     "Not OK: Serious error: the timer is not running, and no message is being processed."},
        TVerdictCase{"BusyNoQueue", false, 3, -1, 0, 0, 0,
                     "OK: There is no queue, the timer is not running, and a message is being processed."},
        TVerdictCase{"BusyWithQueue", false, 3, -1, 2, 0, 0,
                     "OK: There is a queue, the timer is not running, and a message is being processed."},
        // Just started, an hour-old own message, nothing processed yet: waiting counts as 0.
        TVerdictCase{"JustStartedOldMessage", true, -1, -1, 0, 1, 3600,
                     "OK: There is no queue, there are messages in the database, the timer is running... waiting "
                     "for processing to start."},
        // Waiting is the smaller of the message's age (3 s) and the time since the last end (5 s).
        TVerdictCase{"NoQueueWaitingTooLong", true, -1, 5, 0, 1, 3,
                     "Not OK: There is no queue, the timer is running, but there are messages in the database, "
                     "and a message has been waiting to be processed for longer than it should be (3,000 s)."},
        TVerdictCase{"NoQueueJustEnded", true, -1, 1, 0, 1, 3,
                     "OK: There is no queue, there are messages in the database, the timer is running... waiting "
                     "for processing to start."},
        TVerdictCase{"QueueWaitingTooLong", true, -1, 4, 3, 2, 60,
                     "Not OK: There is a queue, the timer is running, but a message has been waiting to be "
                     "processed for longer than it should be (4,000 s)."},
        TVerdictCase{"QueueMoving", true, -1, 1, 3, 2, 60,
                     "OK: There is a queue, the timer is running, and messages are being processed."},
        TVerdictCase{"ProcessingTooLong", false, 241, -1, 0, 0, 0,
                     "Not OK: Processing message is taking too long."},
        TVerdictCase{"ProcessingJustInTime", false, 239, -1, 0, 0, 0,
                     "OK: There is no queue, the timer is not running, and a message is being processed."}),
    [](const testing::TestParamInfo<TVerdictCase>& i) { return std::string(i.param.Name); });

// The details list the counts in the order unprocessed/processing/not mine, then the last finished
// message with its key and ID, then its age in whole seconds.
TEST(HealthDetails, NameCountsAndLastMessage) {
    TSelfTestFigures f;
    f.Now = cNow;
    f.TimerRunning = true;
    f.QueueLength = 2;
    f.Unprocessed = 3;
    f.Processing = 1;
    f.NotMine = 4;
    f.Oldest = cNow;
    f.PrevBusyStamp = Stamp(20, 12);
    const std::string d = JudgeSelfTest(f).CheckDetails;
    // rfind at position 0 checks only a prefix, so the printed finish time itself is not pinned
    // down.
    EXPECT_EQ(d.rfind("Queue length: 2; Timer running: yes; Messages in db: 3/1/4 (unprocessed/processing/not mine)"
                      "; Last processed message: Z-7 (ID 7) finished at ",
                      0),
              0u)
        << d;
    EXPECT_NE(d.find("(12 sec. ago)"), std::string::npos) << d;

    // A running stamp is reported as "Processing message ... since" with its age, here 30 s.
    TSelfTestFigures g;
    g.Now = cNow;
    g.Oldest = cNow;
    g.BusyStamp = Stamp(30, -1);
    EXPECT_NE(JudgeSelfTest(g).CheckDetails.find("; Processing message: Z-7 (ID 7) since "), std::string::npos);
    EXPECT_NE(JudgeSelfTest(g).CheckDetails.find("(30 sec. ago)"), std::string::npos);
    // With neither stamp set, the details say that nothing has been processed yet.
    TSelfTestFigures h;
    h.Now = h.Oldest = cNow;
    EXPECT_NE(JudgeSelfTest(h).CheckDetails.find("; Nothing processed yet"), std::string::npos);
}

TEST(HealthPage, OverallStateErrorsAndDatabase) {
    TStatusPageInput in;
    in.SelfTest = {"TavroService status", "OK: fine", "details", true};
    in.Requests = 12;
    // 1234567 Kb given in bytes. The page prints kilobytes with dots between thousands, as
    // "1.234.567 Kb".
    in.MemoryBytes = 1234567 * 1024LL;
    auto page = BuildStatusPage(in);
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ(page[0], "<html><body><h1>KORM ZsDms Service</h1>");
    EXPECT_EQ(page[1], "<p style=\"color:green\">Service is OK.</p>");
    EXPECT_NE(std::find(page.begin(), page.end(), "memory: 1.234.567 Kb<br />"), page.end());
    EXPECT_NE(std::find(page.begin(), page.end(), "requests: 12<br />"), page.end());
    EXPECT_NE(std::find(page.begin(), page.end(), "<p style=\"color:green\">Service has not logged any errors.</p>"),
              page.end());
    EXPECT_EQ(page.back(), "</body></html>");

    // Any error line turns the overall line red. The lines then follow "<pre>" one per page entry,
    // in their given order.
    in.ErrorLines = {"line one", "line two"};
    page = BuildStatusPage(in);
    EXPECT_EQ(page[1], "<p style=\"color:red\">Service is NOT OK.</p>");
    const auto it = std::find(page.begin(), page.end(), "<pre>");
    ASSERT_NE(it, page.end());
    EXPECT_EQ(*(it + 1), "line one");
    EXPECT_EQ(*(it + 2), "line two");

    in.ErrorLines.clear();
    // A lost database connection alone, with no error lines, also turns the overall line red.
    in.DatabaseConnected = false;
    EXPECT_EQ(BuildStatusPage(in)[1], "<p style=\"color:red\">Service is NOT OK.</p>");
}

// Error lines and the self-test's texts can carry what a request sent: the
// page shows them as text, never as markup. The fixed lines stay as they are.
TEST(HealthPage, OutsideTextIsEscaped) {
    // The self-test result, the details and the error line all carry quotes, angle brackets or an
    // ampersand.
    TStatusPageInput in;
    in.SelfTest = {"TavroService status", "Not OK: <b>\"x\" & y</b>", "Processing message: <script>k</script>", false};
    in.ErrorLines = {"document \"<img src=x onerror=alert(1)>\" unknown"};
    const auto page = BuildStatusPage(in);
    // True when some page line equals the given text exactly.
    const auto has = [&](const std::string& line) { return std::find(page.begin(), page.end(), line) != page.end(); };
    // Quotes, angle brackets and ampersands become entities. Characters such as "=" and
    // parentheses pass unchanged.
    EXPECT_TRUE(has("document &quot;&lt;img src=x onerror=alert(1)&gt;&quot; unknown"));
    EXPECT_TRUE(has("<p style=\"color:red\">Not OK: &lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;</p>"));
    EXPECT_TRUE(has("<p>Details:<br />Processing message: &lt;script&gt;k&lt;/script&gt;<br /></p>"));
    // The page's own fixed lines keep their markup.
    EXPECT_TRUE(has("<p style=\"color:red\">Service has logged ERRORS:</p>"));
    EXPECT_TRUE(has("<pre>"));
}

}  // namespace
