// The fixture of the input tests: a clock that moves only when the test says so, the input
// tables at their start values, the timers the input code reads started on that clock, and a
// game of 64 x 48. Presses go through the recording functions of the main window procedure,
// and the input thread's cycles are run one millisecond at a time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "common/ManualClock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "input/AutoMode.h"
#include "input/InputRecord.h"
#include "input/InputState.h"
#include "input/InputThreads.h"
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "script/ScriptGlobals.h"

namespace inputtest {

// Milliseconds that move only when the test says so.
class ManualClock : public zarntest::ManualClock {
public:
    ManualClock() : zarntest::ManualClock(7000000) {}
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock_);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        for (ScopedPreciseTimer* t : {&gFrameTimer, &gLButtonTimer, &gRButtonTimer, &gMButtonTimer}) {
            StopTimer(t->get());
            ResetTimer(t->get());
            StartTimerMs(t->get(), 1);
        }
        StopTimer(gCursorSpeedTimer.get());
        ResetTimer(gCursorSpeedTimer.get());
        StartTimerMs(gCursorSpeedTimer.get(), 500);
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        ResetInputState();
        gSystemDat.def.gameWidth = 64;
        gSystemDat.def.gameHeight = 48;
        gSystemEvent = 0;
        gContinueProc = 0;
        gInsCallLock = 0;
        gInputSuspended = 0;
        gEventHandlerDepth = 0;
        gMainProcEffectWait = 0;
        saved_ = gScriptHooks;
        gScriptHooks = ScriptHooks{};
        gInputQueries = InputQueries{};
        SetCursorClientPos(10, 10);
        cycle_ = InputCycleState{};
    }
    void TearDown() override {
        gScriptHooks = saved_;
        gInputQueries = InputQueries{};
        ResetInputState();
        SetClock(nullptr);
    }

    // n cycles of the input thread, one millisecond apart; the last one's answer (work left).
    bool Cycles(int n = 1) {
        bool work = false;
        for (int i = 0; i < n; ++i) {
            clock_.Advance(1);
            work = RunInputCycle(cycle_);
        }
        return work;
    }
    // Cycles until the decide pulse is set (at most n); the number of cycles run, or -1.
    int CyclesUntilPulse(int n) {
        for (int i = 1; i <= n; ++i) {
            Cycles(1);
            if (gDecidePulse.load()) return i;
        }
        return -1;
    }
    // The dispatcher's pass start: the pulse and the repeat states age.
    void PassStart() { PollKeyRepeats(0, true); }

    ManualClock clock_;
    InputCycleState cycle_;
    ScriptHooks saved_;
};

}  // namespace inputtest
