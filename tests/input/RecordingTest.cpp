// The main window procedure's recording rules: the click that activates the window is
// swallowed, the hold-off, cancelled presses, positions, click counts and intervals, the wheel,
// the forced-quit keys and what a deactivation clears.
#include "input/InputFixture.h"

namespace inputtest {
namespace {

TEST_F(InputTest, ClickThatActivatesTheWindowIsSwallowedAndTheNextOneClicks) {
    // Activation by a click puts the left button's arm at 0, and the press that follows is dropped
    // whole: no held state and no click count.
    RecordActivate(true, true);
    EXPECT_EQ(gLButtonArm.load(), 0);
    RecordButtonDown(1, 7, 8);
    EXPECT_EQ(gKeyState[1].load(), KEY_IDLE) << "the activating click is no game click";
    EXPECT_EQ(gClickCount[0].load(), 0u);
    EXPECT_EQ(gRButtonArm.load(), 1) << "the other buttons are ready again";
    // The release of a swallowed press must do nothing too. It finds no held button, so the state
    // stays idle and no push is reported.
    RecordButtonUp(1, 7, 8);
    EXPECT_EQ(gKeyState[1].load(), KEY_IDLE);
    EXPECT_EQ(gMousePush.load(), 0u);
    RecordButtonDown(1, 7, 8);
    EXPECT_EQ(gKeyState[1].load(), KEY_HELD);
    EXPECT_EQ(gLButtonArm.load(), 2);
    // Released away from the press point so that the two recorded positions can be told apart:
    // press x stays 7 while release x becomes 9.
    RecordButtonUp(1, 9, 10);
    EXPECT_EQ(gKeyState[1].load(), KEY_RELEASED);
    EXPECT_EQ(gMousePush.load(), 1u);
    EXPECT_EQ(gPressPosX.load(), 7);
    EXPECT_EQ(gReleasePosX.load(), 9);
    EXPECT_EQ(gReleasePosY.load(), 10);
}

TEST_F(InputTest, ActivationAfterAPressOnTheFrameSwallowsNothing) {
    // The frame press has to come before the activation. It is what makes the same
    // RecordActivate(true, true) as in the test above leave the next click alone.
    RecordNcButtonDown();
    RecordActivate(true, true);
    RecordButtonDown(1, 1, 1);
    EXPECT_EQ(gKeyState[1].load(), KEY_HELD);
    EXPECT_EQ(gNcActivate.load(), 0);
}

TEST_F(InputTest, SystemMenuClosedWithAButtonDownSwallowsTheNextLeftOrRightPress) {
    RecordMenuOpened();
    EXPECT_EQ(gSysMenuOpen.load(), 1);
    RecordMenuClosed(true);
    EXPECT_EQ(gSysMenuOpen.load(), 0);
    // The middle button goes first to show that its press neither falls to the pending swallow nor
    // uses it up; the right press after it is still dropped.
    RecordButtonDown(4, 1, 1);
    EXPECT_EQ(gKeyState[4].load(), KEY_HELD) << "the middle button is not swallowed";
    RecordButtonUp(4, 1, 1);
    RecordButtonDown(2, 1, 1);
    EXPECT_EQ(gKeyState[2].load(), KEY_IDLE);
    EXPECT_EQ(gSkipNextClick.load(), 0);
    RecordButtonUp(2, 1, 1);
    RecordButtonDown(2, 1, 1);
    EXPECT_EQ(gKeyState[2].load(), KEY_HELD);
}

// One row per gate, each closed on its own; recorded says whether a press must reach the key
// state.
struct GateCase {
    const char* name;
    int32_t holdoffMs;
    uint8_t suspended;
    bool recorded;
};

TEST_F(InputTest, HoldOffAndSuspendedInputRecordNoPressAndTheirReleasesDoNothing) {
    const GateCase cases[] = {
        {"open", 0, 0, true},
        {"hold-off", 30, 0, false},
        {"suspended by a load's return", 0, 1, false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects a click count of exactly 1, so the state has to be fresh for every row.
        SetUp();
        gInputHoldoffMs = c.holdoffMs;
        gInputSuspended = c.suspended;
        RecordKeyDown(VK_RETURN);
        EXPECT_EQ(gKeyState[VK_RETURN].load(), c.recorded ? KEY_HELD : KEY_IDLE);
        RecordButtonDown(1, 3, 3);
        EXPECT_EQ(gKeyState[1].load(), c.recorded ? KEY_HELD : KEY_IDLE);
        EXPECT_EQ(gClickCount[0].load(), 1u) << "a click is counted either way";
        // The gates open before the releases arrive, so a blocked press stays without effect
        // because nothing was held, not because its release was blocked as well.
        gInputHoldoffMs = 0;
        gInputSuspended = 0;
        RecordKeyUp(VK_RETURN);
        RecordButtonUp(1, 3, 3);
        EXPECT_EQ(gKeyState[VK_RETURN].load(), c.recorded ? KEY_RELEASED : KEY_IDLE);
        EXPECT_EQ(gKeyState[1].load(), c.recorded ? KEY_RELEASED : KEY_IDLE);
    }
    gInputSuspended = 0;
}

TEST_F(InputTest, PressCancelledBeforeItsReleaseLeavesNothing) {
    RecordButtonDown(1, 4, 4);
    // Set between press and release: the release then takes the button straight to idle instead of
    // KEY_RELEASED, and no push is reported.
    gPressCancel = 1;  // "ButtonInputOneLock"
    RecordButtonUp(1, 4, 4);
    EXPECT_EQ(gKeyState[1].load(), KEY_IDLE);
    EXPECT_EQ(gMousePush.load(), 0u);
    RecordKeyDown('K');
    EXPECT_EQ(gPressCancel.load(), 0) << "a new press clears the cancel";
}

TEST_F(InputTest, ClickCountsAndIntervalsPerButtonAndTheOnButtonException) {
    RecordButtonDown(1, 1, 1);
    RecordButtonUp(1, 1, 1);
    // The clock moves only between the two clicks, so the left interval is exactly 120 ms. Button
    // codes 1, 2 and 4 use indexes 0, 1 and 2 of the click arrays.
    clock_.Advance(120);
    RecordButtonDown(1, 1, 1);
    RecordButtonUp(1, 1, 1);
    EXPECT_EQ(gClickCount[0].load(), 2u);
    EXPECT_EQ(gClickInterval[0].load(), 120u);
    clock_.Advance(40);
    RecordButtonDown(2, 1, 1);
    RecordButtonUp(2, 1, 1);
    EXPECT_EQ(gClickCount[1].load(), 1u);
    EXPECT_EQ(gClickCount[0].load(), 2u);
    // Over a button, a button that has a role is the button's, not a counted click.
    gInputQueries.cursorOnButton = [] { return true; };
    RecordButtonDown(1, 1, 1);
    RecordButtonUp(1, 1, 1);
    EXPECT_EQ(gClickCount[0].load(), 2u);
    RecordButtonDown(4, 1, 1);  // the middle button has no role
    EXPECT_EQ(gClickCount[2].load(), 1u);
}

TEST_F(InputTest, PositionsHitNothingWhileMouseInputIsOff) {
    gMouseOn = 0;
    RecordButtonDown(1, 12, 13);
    EXPECT_EQ(gPressPosX.load(), MOUSE_NOWHERE);
    EXPECT_EQ(gMousePosY.load(), MOUSE_NOWHERE);
    gMouseOn = 1;
    gInputQueries.mapWindowToGame = [](int* x, int* y) {
        *x /= 2;
        *y /= 2;
    };
    RecordButtonUp(1, 30, 40);
    EXPECT_EQ(gReleasePosX.load(), 15) << "window to game coordinates";
    EXPECT_EQ(gReleasePosY.load(), 20);
}

TEST_F(InputTest, WheelCountsNotchesExceptDuringADispWaitWithEffects) {
    RecordWheel(120, 3, 4);
    RecordWheel(120, 3, 4);
    RecordWheel(-120, 5, 6);
    EXPECT_EQ(gWheelCount.load(), 1);
    EXPECT_EQ(gWheelPosX.load(), 5);
    // One notch is 120 units. The messages before gave 1 + 1 - 1 = 1, and 360 units add three at
    // once, making 4.
    RecordWheel(3 * 120, 3, 4);  // three notches in one message
    EXPECT_EQ(gWheelCount.load(), 4);
    RecordWheel(-3 * 120, 3, 4);
    gMainProcEffectWait = 1;
    gScriptHooks.procEffectCount = [](uint16_t) -> uint32_t { return 2; };
    RecordWheel(120, 3, 4);
    EXPECT_EQ(gWheelCount.load(), 0);
    gMainProcEffectWait = 0;
    gInputSuspended = 1;
    RecordWheel(120, 3, 4);
    EXPECT_EQ(gWheelCount.load(), 0);
    gInputSuspended = 0;
}

TEST_F(InputTest, ShiftThenEscapeAsksTheForcedQuit) {
    EXPECT_FALSE(RecordKeyDown(VK_ESCAPE));
    RecordKeyUp(VK_ESCAPE);
    EXPECT_FALSE(RecordKeyDown(VK_SHIFT));
    // Only this call returns true: Escape alone did not ask, nor did Shift. Both keys end idle, so
    // neither press is left for a later cycle to act on.
    EXPECT_TRUE(RecordKeyDown(VK_ESCAPE));
    EXPECT_EQ(gKeyState[VK_SHIFT].load(), KEY_IDLE);
    EXPECT_EQ(gKeyState[VK_ESCAPE].load(), KEY_IDLE);
}

TEST_F(InputTest, DeactivationWithTheSkipKeyHeldClearsSkipAndKeyEventsButKeepsAClose) {
    RecordKeyDown(VK_CONTROL);
    // Recording only marks Ctrl as held; the cycle turns that into the skip request. The assertion
    // after it makes sure the deactivation has something to clear.
    Cycles(1);
    ASSERT_EQ(gSkipKeyRequest.load(), 1);
    gSystemEvent = 'J';
    RecordActivate(false, false);
    EXPECT_EQ(gWindowActive.load(), 0);
    EXPECT_EQ(gSkipKeyRequest.load(), 0);
    EXPECT_EQ(gSkipKeyLatch.load(), 0);
    EXPECT_EQ(gSystemEvent.load(), 0);
    EXPECT_EQ(gKeyState[VK_CONTROL].load(), KEY_IDLE);
    Cycles(1);
    EXPECT_EQ(gSkipping.load(), 0);
    RecordActivate(true, false);
    RecordKeyDown(VK_CONTROL);
    // 255 is the close event, where 'J' above was a key's code. Ctrl is held again so that this
    // deactivation has the same skip key to clear, yet the close must survive.
    gSystemEvent = 255;
    RecordActivate(false, false);
    EXPECT_EQ(gSystemEvent.load(), 255) << "a pending close is not a key's";
}

}  // namespace
}  // namespace inputtest
