// The input thread's cycles on a driven clock: key roles, the decide pulse and its repeat, the
// skip request, key events, the hidden message window, the cursor and when the thread may block.
#include "input/InputFixture.h"

namespace inputtest {
namespace {

// Holding a decide key: one decide at the press, then one every cycle once the repeat deadline
// (800 ms x (game speed level + 1)) has passed. The pulse is consumed by the dispatcher's
// pass starts between cycles.
struct HoldCase {
    const char* name;
    uint32_t key;
    uint32_t speedLevel;
    int firstRepeatAfterMs;  // -1: never repeats
};

TEST_F(InputTest, HeldDecideKeyRepeatsAfterItsDeadlineAndMouseButtonsNever) {
    const HoldCase cases[] = {
        {"Enter, level 0", VK_RETURN, 0, 800},
        {"Enter, level 1", VK_RETURN, 1, 1600},
        {"left button", 1, 0, -1},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gGameSpeedLevel = c.speedLevel;
        if (c.key == 1) RecordButtonDown(1, 5, 5);
        else RecordKeyDown(c.key);
        Cycles(1);
        EXPECT_EQ(gDecidePulse.load(), 1);
        EXPECT_EQ(gDecideFromMouse.load(), c.key == 1 ? 1 : 0);
        EXPECT_EQ(gDecideFromKey.load(), c.key == 1 ? 0 : 1);
        PassStart();
        PassStart();
        ASSERT_EQ(gDecidePulse.load(), 0);
        int ms = 0;
        const int bound = 2500;
        while (ms < bound && gDecidePulse.load() == 0) {
            Cycles(1);
            ++ms;
        }
        if (c.firstRepeatAfterMs < 0) {
            EXPECT_EQ(gDecidePulse.load(), 0) << "a mouse button sends exactly one decide";
            continue;
        }
        EXPECT_NEAR(ms, c.firstRepeatAfterMs, 2) << "first repeat after " << ms << " ms";
        // From then on every cycle decides while the key stays down.
        for (int i = 0; i < 5; ++i) {
            PassStart();
            PassStart();
            Cycles(1);
            EXPECT_EQ(gDecidePulse.load(), 1) << "cycle " << i;
        }
        RecordKeyUp(c.key);
        Cycles(1);
        PassStart();
        PassStart();
        Cycles(3);
        EXPECT_EQ(gDecidePulse.load(), 0);
    }
    gGameSpeedLevel = 0;
}

TEST_F(InputTest, DecideOnReleaseArrivesWhenTheKeyIsLetGo) {
    gDecideOnRelease = 1;
    RecordKeyDown(VK_RETURN);
    Cycles(5);
    EXPECT_EQ(gDecidePulse.load(), 0);
    RecordKeyUp(VK_RETURN);
    Cycles(1);
    EXPECT_EQ(gDecidePulse.load(), 1);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_IDLE);
}

// A press and its release that both come between two cycles (one pump turn of the host's
// events) still decide once: the tap is not lost.
TEST_F(InputTest, TapBetweenTwoCyclesStillDecidesOnce) {
    RecordKeyDown(VK_RETURN);
    RecordKeyUp(VK_RETURN);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_RELEASED);
    Cycles(1);
    EXPECT_EQ(gDecidePulse.load(), 1);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_IDLE);
    PassStart();
    PassStart();
    Cycles(3);
    EXPECT_EQ(gDecidePulse.load(), 0) << "one tap, one decide";
    // The same for a click.
    RecordButtonDown(1, 3, 4);
    RecordButtonUp(1, 3, 4);
    Cycles(1);
    EXPECT_EQ(gDecidePulse.load(), 1);
    EXPECT_EQ(gDecideFromMouse.load(), 1);
}

// The thread may sleep between a release and the next press (it blocks when idle): the next
// press decides at once, not only after the repeat deadline.
TEST_F(InputTest, PressRightAfterTheReleaseCycleDecidesAgain) {
    for (int press = 0; press < 3; ++press) {
        RecordKeyDown(VK_RETURN);
        Cycles(1);
        EXPECT_EQ(gDecidePulse.load(), 1) << "press " << press;
        PassStart();
        PassStart();
        RecordKeyUp(VK_RETURN);
        Cycles(1);  // the release; no cycle sees the key idle before the next press
    }
}

struct SkipCase {
    const char* name;
    bool forbidden;
    uint32_t lockCount;
    uint8_t skippingWhileHeld;
    uint8_t skippingAfterRelease;
};

TEST_F(InputTest, SkipKeyRequestsWhileHeldAndEndsAtReleaseUnlessLocked) {
    const SkipCase cases[] = {
        {"plain", false, 0, 1, 0},
        {"forbidden", true, 0, 0, 0},
        {"skip lock held", false, 1, 1, 1},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gSkipForbidden = c.forbidden ? 1 : 0;
        gSkipLockCount = c.lockCount;
        RecordKeyDown(VK_CONTROL);
        Cycles(2);
        EXPECT_EQ(gSkipKeyRequest.load(), c.skippingWhileHeld);
        EXPECT_EQ(gSkipping.load(), c.skippingWhileHeld);
        EXPECT_EQ(gDecidePulse.load(), 0) << "Ctrl skips, it does not decide";
        RecordKeyUp(VK_CONTROL);
        Cycles(2);
        EXPECT_EQ(gSkipKeyRequest.load(), 0);
        EXPECT_EQ(gSkipKeyLatch.load(), 0);
        EXPECT_EQ(gSkipping.load(), c.skippingAfterRelease);
    }
}

TEST_F(InputTest, SkippingFollowsItsRequestOnlyOutsideABatch) {
    gSkipKeyRequest = 1;
    gContinueProc = 1;
    EXPECT_TRUE(Cycles(1)) << "skipping not yet following its request is work";
    EXPECT_EQ(gSkipping.load(), 0);
    gContinueProc = 0;
    Cycles(1);
    EXPECT_EQ(gSkipping.load(), 1);
}

TEST_F(InputTest, JumpKeyRaisesItsEventOncePerPress) {
    gKeyRole['J'] = KEY_ROLE_JUMP;
    for (int press = 0; press < 2; ++press) {
        gSystemEvent = 0;
        RecordKeyHeld('J', true);  // as the host's queue sees it
        RecordKeyDown('J');
        Cycles(1);
        EXPECT_EQ(gSystemEvent.load(), 'J');
        EXPECT_EQ(gKeyState['J'].load(), KEY_IDLE) << "the event takes the key's state";
        gSystemEvent = 0;
        // Held: the host repeats the key down; the event does not come again.
        Cycles(3);
        EXPECT_EQ(gSystemEvent.load(), 0);
        RecordKeyDown('J');  // auto-repeat
        Cycles(2);
        EXPECT_EQ(gSystemEvent.load(), 0) << "auto-repeat is the same press";
        RecordKeyHeld('J', false);
        RecordKeyUp('J');
        Cycles(1);
        EXPECT_EQ(gSystemEvent.load(), 0);
    }
}

TEST_F(InputTest, ReaderHiddenWindowLetsOnlyTheToggleKeysAndTheRightButtonAct) {
    gMsgWndMode = 1;
    gMsgWndState = 1;
    RecordKeyDown(VK_RETURN);
    Cycles(1);
    EXPECT_EQ(gDecidePulse.load(), 0) << "Enter does not decide behind the hidden window";
    RecordKeyUp(VK_RETURN);
    Cycles(1);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_IDLE);
    uint8_t toggled = 0;
    static uint8_t* seen;
    seen = &toggled;
    gInputQueries.applyMessageWindowToggle = [](uint8_t s) { *seen = s; };
    RecordButtonDown(2, 5, 5);
    Cycles(1);
    EXPECT_EQ(gMsgWndState.load(), 2) << "the right button shows the window again";
    EXPECT_EQ(toggled, 2);
    EXPECT_EQ(gKeyRole[2].load(), KEY_ROLE_NONE) << "the right button's own role comes back";
}

TEST_F(InputTest, CursorOutsideTheGameHitsNothingAndDropsHeldButtons) {
    SetCursorClientPos(20, 30);
    Cycles(1);
    EXPECT_EQ(gMousePosX.load(), 20);
    EXPECT_EQ(gMousePosY.load(), 30);
    EXPECT_EQ(gMouseTrailX[gMouseTrailIndex.load()].load(), 20);
    RecordButtonDown(1, 20, 30);
    SetCursorClientPos(64, 48);  // the far edge is still inside
    Cycles(1);
    EXPECT_EQ(gMousePosX.load(), 64);
    EXPECT_EQ(gKeyState[1].load(), KEY_HELD);
    SetCursorClientPos(65, 48);
    Cycles(1);
    EXPECT_EQ(gMousePosX.load(), 65 + MOUSE_NOWHERE);
    EXPECT_EQ(gMousePosY.load(), 48 + MOUSE_NOWHERE);
    EXPECT_EQ(gKeyState[1].load(), KEY_IDLE);
    // Captured: the position whatever it is.
    gMouseCaptured = 1;
    Cycles(1);
    EXPECT_EQ(gMousePosX.load(), 65);
    // Inactive window: nothing is hit.
    gWindowActive = 0;
    SetCursorClientPos(5, 5);
    Cycles(1);
    EXPECT_EQ(gMousePosX.load(), 5 + MOUSE_NOWHERE);
}

TEST_F(InputTest, CursorSpeedIsTheMeanMovementPerCycleOfTheMeasuringPeriod) {
    // 500 cycles, the cursor moves 2 right and 1 down on every second one.
    int x = 10, y = 10;
    for (int i = 0; i < 499; ++i) {
        if (i % 2 == 0) SetCursorClientPos(x += 2, y += 1);
        Cycles(1);
    }
    EXPECT_EQ(gMouseSpeedX.load(), 0);
    SetCursorClientPos(x += 2, y += 1);
    Cycles(1);
    // 250 moves of 2 and 1 in 500 samples.
    EXPECT_EQ(gMouseSpeedX.load(), 1);
    EXPECT_EQ(gMouseSpeedY.load(), 0);
    // Still: the next period measures nothing, and then there is no work left.
    Cycles(500);
    EXPECT_EQ(gMouseSpeedX.load(), 0);
    EXPECT_FALSE(Cycles(1));
}

TEST_F(InputTest, ThreadHasWorkOnlyWhileSomethingIsPendingAndHoldoffCountsDown) {
    Cycles(MOUSE_TRAIL_SIZE + 1);
    EXPECT_FALSE(Cycles(1)) << "idle: the thread may block";
    RecordKeyDown('A');
    EXPECT_TRUE(Cycles(1)) << "a held key is work";
    RecordKeyUp('A');
    EXPECT_FALSE(Cycles(1));
    gInputHoldoffMs = 3;
    EXPECT_TRUE(Cycles(1));
    EXPECT_EQ(gInputHoldoffMs.load(), 2);
    Cycles(1);
    EXPECT_FALSE(Cycles(1));
    EXPECT_EQ(gInputHoldoffMs.load(), 0);
    EXPECT_FALSE(Cycles(1)) << "and never below 0";
    EXPECT_EQ(gInputHoldoffMs.load(), 0);
}

TEST_F(InputTest, ScreenEffectDropsPressesOnceADecideDeadlineIsSet) {
    static bool effect;
    effect = true;
    gScriptHooks.screenEffectActive = [] { return effect; };
    RecordKeyDown(VK_RETURN);
    Cycles(1);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_HELD) << "no deadline yet: the press waits for the effect's end";
    effect = false;
    Cycles(1);
    EXPECT_EQ(gDecidePulse.load(), 1);
    RecordKeyUp(VK_RETURN);
    Cycles(1);
    effect = true;
    RecordKeyDown(VK_SPACE);
    Cycles(1);
    EXPECT_EQ(gKeyState[VK_SPACE].load(), KEY_IDLE);
    EXPECT_EQ(gDecidePulse.load(), 0);
}

// The dispatcher's pass starts: the pulse lives for two passes, repeat states step 1 -> 2 -> 3
// -> 4 after the repeat delay, and drop back once the key is idle.
TEST_F(InputTest, PassStartsAgeThePulseAndTheRepeatStates) {
    gDecidePulse = 1;
    gDecideFromKey = 1;
    PollKeyRepeats(3, false);
    EXPECT_EQ(gDecidePulse.load(), 1) << "a call within the pass ages nothing";
    PassStart();
    EXPECT_EQ(gDecidePulse.load(), 2);
    PassStart();
    EXPECT_EQ(gDecidePulse.load(), 0);
    EXPECT_EQ(gDecideFromKey.load(), 0);

    RecordKeyDown('A');
    Cycles(1);
    EXPECT_EQ(gKeyRepeatState['A'].load(), 1);
    PassStart();
    EXPECT_EQ(gKeyRepeatState['A'].load(), 2);
    PassStart();
    EXPECT_EQ(gKeyRepeatState['A'].load(), 3);
    clock_.Advance(200);
    PassStart();
    EXPECT_EQ(gKeyRepeatState['A'].load(), 3);
    clock_.Advance(101);
    PassStart();
    EXPECT_EQ(gKeyRepeatState['A'].load(), 4);
    RecordKeyUp('A');
    Cycles(1);
    PassStart();
    EXPECT_EQ(gKeyRepeatState['A'].load(), 0);
}

TEST_F(InputTest, CtrlAndAltTogetherCompleteBothPresses) {
    RecordKeyHeld(VK_CONTROL, true);  // the host's held-key table
    RecordKeyHeld(VK_MENU, true);
    gKeyRole[VK_CONTROL] = KEY_ROLE_NONE;
    RecordKeyDown(VK_CONTROL);
    RecordKeyDown(VK_MENU);
    Cycles(1);
    EXPECT_EQ(gKeyState[VK_CONTROL].load(), KEY_IDLE);
    EXPECT_EQ(gKeyState[VK_MENU].load(), KEY_IDLE);
    RecordKeyHeld(VK_CONTROL, false);
    RecordKeyHeld(VK_MENU, false);
}

}  // namespace
}  // namespace inputtest
