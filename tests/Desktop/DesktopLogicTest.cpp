// The GUI-free rules behind the desktop windows: when the core is
// initialised and the listener started, which buttons can be used, the
// picker's selection rules and the About texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "qvlibForms.h"
#include "uAboutLogic.h"
#include "uMainLogic.h"
#include "uQVSelectFromListLogic.h"

namespace {

// A core that records what the window asked of it.
class TRecordingCore : public IDesktopCore {
public:
    // Each core method first appends its name here, so the order in which the logic calls the core
    // can be compared exactly.
    std::vector<std::string> Calls;
    // Counts down once per failing call: with 1, the first Initialize throws and the second
    // succeeds.
    int FailInitialize = 0;  // so many initialisations raise
    // When set, StopServer records its call and then throws, leaving Listening true.
    bool FailStop = false;
    bool Listening = false;

    void Initialize() override {
        Calls.push_back("Initialize");
        if (FailInitialize > 0) {
            --FailInitialize;
            throw Exception("Gebied \"Nergens\" is onbekend.");
        }
    }
    void Finalize() override { Calls.push_back("Finalize"); }
    void StartServer() override {
        Calls.push_back("StartServer");
        Listening = true;
    }
    void StopServer() override {
        Calls.push_back("StopServer");
        if (FailStop) throw Exception("stop failed");
        Listening = false;
    }
    // Reports Listening, which only StartServer sets and only a successful StopServer clears.
    bool Active() const override { return Listening; }
};

using Calls = std::vector<std::string>;

// The first StartListener initialises the core and then starts the server. The two button flags
// swap when stopping, from {false, true} to {true, false}. The second start calls only
// StartServer, because the logic is already initialised.
TEST(DesktopMainLogic, StartInitialisesOnceThenOnlyStartsTheListener) {
    TRecordingCore Core;
    TMainLogic Logic(Core);
    Logic.StartListener();
    EXPECT_TRUE(Logic.Initialized());
    EXPECT_EQ(Logic.Buttons(), (TMainButtons{false, true}));
    Logic.StopListener();
    EXPECT_EQ(Logic.Buttons(), (TMainButtons{true, false}));
    Logic.StartListener();
    EXPECT_EQ(Core.Calls, (Calls{"Initialize", "StartServer", "StopServer", "StartServer"}));
}

// When Initialize throws, the exception leaves StartListener and StartServer is never called.
// Initialized stays false and the buttons stay as stopped. The next StartListener calls Initialize
// again.
TEST(DesktopMainLogic, FailedInitialisationStartsNoListenerAndIsRetriedAtTheNextStart) {
    TRecordingCore Core;
    Core.FailInitialize = 1;
    TMainLogic Logic(Core);
    EXPECT_THROW(Logic.StartListener(), Exception);
    EXPECT_FALSE(Logic.Initialized());
    EXPECT_EQ(Logic.Buttons(), (TMainButtons{true, false}));
    EXPECT_EQ(Core.Calls, (Calls{"Initialize"}));

    Logic.StartListener();
    EXPECT_TRUE(Logic.Initialized());
    EXPECT_EQ(Core.Calls, (Calls{"Initialize", "Initialize", "StartServer"}));
    EXPECT_EQ(Logic.Buttons(), (TMainButtons{false, true}));
}

// Close calls StopServer and then Finalize. When StopServer throws, Finalize is still called
// before the exception reaches the caller.
TEST(DesktopMainLogic, CloseStopsThenFinalisesEvenWhenStoppingRaises) {
    TRecordingCore Core;
    TMainLogic Logic(Core);
    Logic.StartListener();
    Core.Calls.clear();
    Logic.Close();
    EXPECT_EQ(Core.Calls, (Calls{"StopServer", "Finalize"}));

    Core.Calls.clear();
    Core.FailStop = true;
    EXPECT_THROW(Logic.Close(), Exception);
    EXPECT_EQ(Core.Calls, (Calls{"StopServer", "Finalize"}));
}

// ---------------------------------------------------------------- list picker

struct TPrepareCase {
    // Becomes the generated test name, so it may hold only letters, digits and underscores.
    const char* Name;
    std::string Message;
    bool WithControlBar;
    // The index asked for. Selected is the index Prepare must give back.
    int ItemIndex;
    int ItemCount;
    bool ShowMessage;
    int Selected;
};

class DesktopSelectPrepare : public testing::TestWithParam<TPrepareCase> {};

// Prepare returns what the form should show. For a fresh logic, SingleClick is true exactly when
// no control bar is asked for.
TEST_P(DesktopSelectPrepare, ShowsMessageBarAndSelection) {
    const TPrepareCase& C = GetParam();
    TSelectFromListLogic Logic;
    const auto L = Logic.Prepare(C.Message, C.WithControlBar, C.ItemIndex, C.ItemCount);
    EXPECT_EQ(L.ShowMessage, C.ShowMessage);
    EXPECT_EQ(L.ShowControlBar, C.WithControlBar);
    EXPECT_EQ(L.ItemIndex, C.Selected);
    EXPECT_EQ(Logic.SingleClick, !C.WithControlBar);
}

// Index -1, or index 3 of 3 items, opens on row 0. A message of only blanks, tabs and line breaks
// counts as none, so " " and " \r\n\t" hide it while "Kies" and "x" show it. With 0 items, index 0
// gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopSelectPrepare,
    testing::Values(TPrepareCase{"MinusOneOpensOnFirst", "", false, -1, 3, false, 0},
                    TPrepareCase{"ValidIndexKept", "Kies", false, 2, 3, true, 2},
                    TPrepareCase{"IndexPastEndOpensOnFirst", " ", true, 3, 3, false, 0},
                    TPrepareCase{"BlanksAndLineBreaksHideMessage", " \r\n\t", false, 1, 3, false, 1},
                    TPrepareCase{"EmptyListSelectsNothing", "x", true, 0, 0, true, -1}),
    [](const testing::TestParamInfo<TPrepareCase>& I) { return std::string(I.param.Name); });

// A fresh logic picks on mouse up. Once Prepare has run with the control bar, SingleClick stays
// false even after a Prepare without it. Mouse up then gives mrNone, while double click and Enter
// still give mrOk and Escape gives mrCancel.
TEST(DesktopSelectLogic, ControlBarEndsSingleClickForGood) {
    TSelectFromListLogic Logic;
    EXPECT_EQ(Logic.ResultOf(sleMouseUp), mrOk);
    Logic.Prepare("", true, 0, 3);
    EXPECT_EQ(Logic.ResultOf(sleMouseUp), mrNone);
    Logic.Prepare("", false, 0, 3);
    EXPECT_FALSE(Logic.SingleClick);
    EXPECT_EQ(Logic.ResultOf(sleMouseUp), mrNone);
    EXPECT_EQ(Logic.ResultOf(sleDoubleClick), mrOk);
    EXPECT_EQ(Logic.ResultOf(sleEnter), mrOk);
    EXPECT_EQ(Logic.ResultOf(sleEscape), mrCancel);
}

// Outcome writes the index and that item's text only for mrOk with a row selected. For cancel, or
// for OK with row -1, it sets Index to -1 and Text to empty, whatever they held.
TEST(DesktopSelectLogic, OutcomeOnlyForOkWithASelection) {
    const std::vector<std::string> Items{"een", "twee", "drie"};
    int Index = 7;
    std::string Text = "old";
    TSelectFromListLogic::Outcome(mrOk, 1, Items, Index, Text);
    EXPECT_EQ(Index, 1);
    EXPECT_EQ(Text, "twee");
    TSelectFromListLogic::Outcome(mrCancel, 1, Items, Index, Text);
    EXPECT_EQ(Index, -1);
    EXPECT_EQ(Text, "");
    Index = 2;
    Text = "x";
    TSelectFromListLogic::Outcome(mrOk, -1, Items, Index, Text);
    EXPECT_EQ(Index, -1);
    EXPECT_EQ(Text, "");
}

// ---------------------------------------------------------------- About

class TFixedVersionInfo : public TQVVersionInfo {
public:
    // A fixed creation time makes the "create" line comparable exactly.
    TFixedVersionInfo() {
        SetCreationTime(EncodeDateTime(2023, 1, 2, 3, 4, 0, 0));
    }
    // Only the product name and the file version are answered; every other version value is empty.
    std::string GetVersionValue(TVersionType Index) const override {
        if (Index == vtProductName) return "KORM TavroServer";
        if (Index == vtFileVersion) return "1.2.3.4";
        return {};
    }
};

// Initialize keeps a CompanyName set beforehand. The last-access and last-modification times are
// not fixed by TFixedVersionInfo, so only their prefixes are checked.
TEST(DesktopAboutTexts, CaptionVersionAndLogLines) {
    TFixedVersionInfo Info;
    TAboutTexts T;
    EXPECT_FALSE(T.Initialized());
    T.CompanyName = "A & B";
    T.Initialize(Info);
    EXPECT_TRUE(T.Initialized());
    EXPECT_EQ(T.Caption, "About  KORM TavroServer");
    EXPECT_EQ(T.Application, "KORM TavroServer");
    EXPECT_EQ(T.Version, "1.2.3.4");
    EXPECT_EQ(T.VersionDate, FormatDateTime("d m yyyy hh:nn", Info.LastModificationTime()));
    EXPECT_EQ(T.CompanyName, "A & B");
    const auto Lines = TAboutTexts::FileTimeLines(Info);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], "create : 2 1 2023 03:04");
    EXPECT_EQ(Lines[1].rfind("last access : ", 0), 0u);
    EXPECT_EQ(Lines[2].rfind("last modification : ", 0), 0u);
}

}  // namespace

// The form is 200 by 200 on 1920 by 1080 monitors. It is centred on the mouse, so (960,540) gives
// 860,440, then clamped to a 50-pixel margin inside the monitor. (5,5) gives 50,50. At (1915,1075)
// the centred 1815,975 exceeds 1920-200-50=1670 and 1080-200-50=830. The margins also hold from
// the monitor's own left 1920 or top -1080.
TEST(FormPlacement, CentredOnTheMouseAndKeptInsideItsMonitor) {
    struct Case {
        int MouseX, MouseY, MonLeft, MonTop;
        int Left, Top;
    } cases[] = {
        {960, 540, 0, 0, 860, 440},       // centred
        {5, 5, 0, 0, 50, 50},             // not above or left of the margin
        {1915, 1075, 0, 0, 1670, 830},    // not past the right or bottom margin
        {1920 + 5, 5, 1920, 0, 1970, 50}, // a second monitor to the right
        {100, -1075, 0, -1080, 50, -1030},  // a monitor above the first
    };
    // The streamed mouse position names the failing case.
    for (const Case& c : cases) {
        const TFormPlace p = FormPlaceAtMouse(c.MouseX, c.MouseY, 200, 200, c.MonLeft, c.MonTop, 1920, 1080);
        EXPECT_EQ(p.Left, c.Left) << c.MouseX << "," << c.MouseY;
        EXPECT_EQ(p.Top, c.Top) << c.MouseX << "," << c.MouseY;
    }
}
