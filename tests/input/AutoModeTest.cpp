// Auto mode: the timing steps on given timer values and a voice that plays or not, the
// advance taken only by a waiting command, and the thread's start and stop.
#include "input/InputFixture.h"

namespace inputtest {
namespace {

class AutoModeTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        gAutoMode.waitMs = 1000;
        gAutoMode.extraMs = 500;
        gAutoVoiceWait = 1;
        gAutoModeRunning = 1;  // the steps below stand for the thread
        gAutoMode.state = AUTO_MODE_ARMED;
        gMsgWndState = 2;
    }
    void TearDown() override {
        gAutoModeRunning = 0;
        gAutoMode.state = AUTO_MODE_OFF;
        InputTest::TearDown();
    }
    // Steps every 10 ms from 0 to `to` ms with the voice playing while t < voiceEnd; returns
    // the first time at which a waiting command gets the advance, or -1.
    int FirstAdvance(AutoModeTiming& t, int from, int to, int voiceEnd) {
        for (int ms = from; ms <= to; ms += 10) {
            StepAutoMode(t, static_cast<uint32_t>(ms), ms < voiceEnd);
            if (TakeAutoModeState() == AUTO_MODE_ADVANCE) return ms;
        }
        return -1;
    }
};

struct TimingCase {
    const char* name;
    uint8_t voiceWait;
    int voiceEnd;
    int expected;  // first step whose time passed: just above the limit
};

TEST_F(AutoModeTest, AdvanceComesAfterTheWaitOrTheVoicePlusTheExtraTime) {
    const TimingCase cases[] = {
        {"no voice", 1, 0, 1010},
        {"3 s voice, voice wait on", 1, 3000, 3500},
        {"3 s voice, voice wait off", 0, 3000, 1010},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gAutoVoiceWait = c.voiceWait;
        AutoModeTiming t;
        EXPECT_TRUE(StepAutoMode(t, 0, false)) << "a new wait starts the timer again";
        EXPECT_EQ(gAutoMode.state.load(), AUTO_MODE_TIMING);
        EXPECT_EQ(FirstAdvance(t, 0, 5000, c.voiceEnd), c.expected);
        EXPECT_EQ(gAutoMode.state.load(), AUTO_MODE_ADVANCE) << "the advance stays until a command ends it";
        SetAutoModeState(AUTO_MODE_OFF);
        EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_OFF);
    }
}

TEST_F(AutoModeTest, HiddenMessageWindowHoldsTheAdvanceAndShowingItRestartsTheWait) {
    AutoModeTiming t;
    StepAutoMode(t, 0, false);
    gMsgWndState = 1;
    EXPECT_TRUE(StepAutoMode(t, 1500, false)) << "hidden: the timer starts again";
    EXPECT_NE(TakeAutoModeState(), AUTO_MODE_ADVANCE);
    gMsgWndState = 2;
    EXPECT_EQ(FirstAdvance(t, 0, 2000, 0), 1010) << "the full wait after the window is shown again";
}

TEST_F(AutoModeTest, NothingAdvancesBeforeTheTimeOrWithoutTheThread) {
    AutoModeTiming t;
    StepAutoMode(t, 0, false);
    StepAutoMode(t, 1000, false);
    EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_TIMING) << "the wait must be passed, not reached";
    StepAutoMode(t, 1001, false);
    gAutoModeRunning = 0;
    EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_TIMING) << "no thread, no advance";
    gAutoModeRunning = 1;
    EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_ADVANCE);
    // A new message arms it again: the old time does not carry over.
    SetAutoModeState(AUTO_MODE_ARMED);
    EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_ARMED);
    StepAutoMode(t, 2000, false);
    EXPECT_EQ(TakeAutoModeState(), AUTO_MODE_TIMING);
}

TEST_F(AutoModeTest, ThreadStartsOnceAndASecondStartWaitsForTheOldOneToEnd) {
    SetClock(nullptr);  // the thread's own timer on the real clock
    gAutoModeRunning = 0;
    gQuit = 0;
    ASSERT_TRUE(StartAutoModeThread());
    EXPECT_EQ(gAutoModeRunning.load(), 1);
    EXPECT_FALSE(StartAutoModeThread()) << "an older thread still exists: it is asked to end";
    ASSERT_TRUE(WaitForAutoModeEnd(5000));
    EXPECT_EQ(gAutoMode.state.load(), AUTO_MODE_OFF);
    ASSERT_TRUE(StartAutoModeThread());
    StopAutoMode();
    ASSERT_TRUE(WaitForAutoModeEnd(5000));
    EXPECT_EQ(gAutoModeRunning.load(), 0);
}

}  // namespace
}  // namespace inputtest
