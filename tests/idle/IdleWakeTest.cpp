// The idle threads block and are woken by whoever gives them work: each wait here runs on a
// real thread and must end when its event comes. The bounds of the waits under test are set
// far beyond the hang guard (or are the threads' own long safety bounds), so a wake that is
// not delivered shows as a wait that does not end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "graphics/RenderThreads.h"
#include "graphics/Scene.h"
#include "input/InputThreads.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "script/ScriptThread.h"
#include "sound/Mixer.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kHangGuard = 60s;
constexpr uint32_t kLongBoundMs = 120000;  // beyond the hang guard, within the test time-out

template <typename T>
bool Ends(std::future<T>& f) {
    return f.wait_for(kHangGuard) == std::future_status::ready;
}

// Runs until the waiter is inside its wait (it has registered) or has returned.
void UntilWaiting(const std::atomic<bool>& started) {
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(5ms);  // lets it reach the wait; a wake sent earlier still counts
}

TEST(WakeSignalTest, WaitEndsAtTheNotifyAndANotifyAfterTheTicketIsNotLost) {
    WakeSignal signal;
    // Woken while blocked.
    std::atomic<bool> started{false};
    auto waiter = std::async(std::launch::async, [&] {
        const uint64_t ticket = signal.Ticket();
        started = true;
        return signal.WaitFor(ticket, kLongBoundMs);
    });
    UntilWaiting(started);
    signal.Notify();
    ASSERT_TRUE(Ends(waiter));
    EXPECT_TRUE(waiter.get());
    // A Notify between taking the ticket and waiting ends the wait at once.
    const uint64_t ticket = signal.Ticket();
    signal.Notify();
    EXPECT_TRUE(signal.WaitFor(ticket, kLongBoundMs));
    // Without a Notify the bound ends it, reporting no wake.
    EXPECT_FALSE(signal.WaitFor(signal.Ticket(), 1));
}

TEST(WakeSignalTest, EveryWaiterIsWoken) {
    WakeSignal signal;
    std::atomic<int> started{0};
    std::vector<std::future<bool>> waiters;
    const uint64_t ticket = signal.Ticket();
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::async(std::launch::async, [&] {
            ++started;
            return signal.WaitFor(ticket, kLongBoundMs);
        }));
    while (started.load() < 4) std::this_thread::yield();
    signal.Notify();
    for (auto& w : waiters) {
        ASSERT_TRUE(Ends(w));
        EXPECT_TRUE(w.get());
    }
}

class IdleSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        gQuit = 0;
        InitSceneTables(64, 48, 4, 2, 1, 2, 3);
        CriticalLockGuard lock(gObjLock);
        gScreen.composeNow = 0;
        gScreen.batchOpen = 0;
        gScreen.frameOrdered = 0;
        gScreen.redrawWanted = 0;
        gScreen.composeSuspended = 0;
    }
    void TearDown() override {
        gQuit = 0;
        DestroyScreenState();
    }
};

// Each writer of the bytes the composer waits for wakes it: a frame order, a frame of the
// stretched screen, the end of the composition hold.
TEST_F(IdleSceneTest, ComposerWaitEndsAtEachWriteThatGivesItWork) {
    struct Case {
        const char* name;
        void (*hold)();
        void (*give)();
    } cases[] = {
        {"frame order", [] {}, [] { gScreen.composeNow = 1; }},
        {"order by store()", [] {}, [] { gScreen.composeNow.store(1); }},
        {"hold ends", [] { gScreen.composeSuspended = 1; }, [] { gScreen.composeSuspended = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        std::atomic<bool> started{false};
        auto composer = std::async(std::launch::async, [&] {
            started = true;
            ComposeFrame(kLongBoundMs);
        });
        UntilWaiting(started);
        c.give();
        ASSERT_TRUE(Ends(composer));
        gScreen.composeNow = 0;
        gScreen.composeSuspended = 0;
    }
}

TEST_F(IdleSceneTest, TickerBlocksUntilARedrawIsWishedThenOrdersTheFrame) {
    if (!IsTimerStarted(gAnimTimer.get())) StartTimerMsScaled(gAnimTimer.get());
    std::thread ticker(RunFrameTickerThread);
    // A worker's wish, as the effect workers make it.
    const uint64_t ticket = FrameOrderSignal().Ticket();
    gScreen.redrawWanted = 1;
    // The order stores composeNow 1, which notifies the composer's signal.
    auto ordered = std::async(std::launch::async, [&] {
        uint64_t t = ticket;
        while (gScreen.composeNow.load() == 0) {
            FrameOrderSignal().WaitFor(t, kLongBoundMs);
            t = FrameOrderSignal().Ticket();
        }
    });
    const bool done = Ends(ordered);
    EXPECT_TRUE(done);
    EXPECT_EQ(gScreen.frameOrdered.load(), 1);
    EXPECT_EQ(gScreen.redrawWanted.load(), 0);
    // The quit's wake ends the blocked ticker.
    gQuit = 1;
    RedrawWishSignal().Notify();
    ticker.join();
    if (!done) FAIL() << "the ticker did not order the frame";
}

// A repaint's paint state runs out on the ticker's own thread (so the ticker goes back to
// blocking): at the default 16 ms frame period the half-period tick comes every 8 ms, and the
// state is timed from the turn that first saw it, not from the last tick.
TEST_F(IdleSceneTest, TickerClearsAPaintStateAndGoesBackToSleep) {
    if (!IsTimerStarted(gAnimTimer.get())) StartTimerMsScaled(gAnimTimer.get());
    gScreen.tickerIntervalMs = 16;
    std::thread ticker(RunFrameTickerThread);
    gWindowPaintState = 1;  // a repaint that never said it ended
    RedrawWishSignal().Notify();
    auto cleared = std::async(std::launch::async, [&] {
        while (gWindowPaintState.load() != 0) std::this_thread::sleep_for(5ms);
    });
    const bool done = Ends(cleared);
    gQuit = 1;
    RedrawWishSignal().Notify();
    ticker.join();
    gWindowPaintState = 0;
    EXPECT_TRUE(done) << "the paint state was never timed out";
}

TEST_F(IdleSceneTest, ComposerAndTickerEndAtTheQuitWake) {
    if (!IsTimerStarted(gAnimTimer.get())) StartTimerMsScaled(gAnimTimer.get());
    if (!IsTimerStarted(gFrameTimer.get())) StartTimerMs(gFrameTimer.get(), 1);
    std::thread render(RunRenderThread);
    std::thread ticker(RunFrameTickerThread);
    while (!gRenderThreadRunning.load()) std::this_thread::yield();
    std::this_thread::sleep_for(5ms);
    auto stop = std::async(std::launch::async, [&] {
        gQuit = 1;
        FrameOrderSignal().Notify();
        RedrawWishSignal().Notify();
        render.join();
        ticker.join();
    });
    ASSERT_TRUE(Ends(stop));
}

class ScriptWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        gQuit = 0;
        gMainProcWaiting = 1;
        gMainProcClickWait = 0;
    }
    void TearDown() override { gMainProcWaiting = 0; }
    ScriptEngine engine;
};

// Process 0 waits for input alone: the pacing blocks until the script wake-up (input, the
// close request, the quit all call WakeScriptThread).
TEST_F(ScriptWaitTest, InputWaitBlocksUntilTheScriptWakeUp) {
    std::atomic<bool> started{false};
    auto pace = std::async(std::launch::async, [&] {
        PassPacer pacer;
        const uint64_t ticket = ScriptWakeSignal().Ticket();
        MarkMainProcInputWait();  // the pass's "StopInput"
        started = true;
        return PaceMainScriptPass(pacer, engine, ticket, kLongBoundMs);
    });
    UntilWaiting(started);
    WakeScriptThread();
    ASSERT_TRUE(Ends(pace));
    EXPECT_TRUE(pace.get());
}

TEST_F(ScriptWaitTest, AWakeDuringThePassEndsTheWaitAtOnce) {
    PassPacer pacer;
    const uint64_t ticket = ScriptWakeSignal().Ticket();
    MarkMainProcInputWait();
    WakeScriptThread();  // e.g. a decide pulse while the pass ran
    auto pace = std::async(std::launch::async, [&] { return PaceMainScriptPass(pacer, engine, ticket, kLongBoundMs); });
    ASSERT_TRUE(Ends(pace));
    EXPECT_TRUE(pace.get());
}

// The input thread wakes the script after each of its cycles (a pulse, a skip or a key event
// may have ended the wait), also after a press woke it from its own block.
TEST_F(ScriptWaitTest, TheInputThreadsCycleWakesTheScript) {
    struct InputThread {
        std::thread thread{RunInputThread};
        ~InputThread() {
            gQuit = 1;
            WakeInputThread();
            thread.join();
            gQuit = 0;
        }
    } input;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> started{false};
        auto pace = std::async(std::launch::async, [&] {
            PassPacer pacer;
            const uint64_t ticket = ScriptWakeSignal().Ticket();
            MarkMainProcInputWait();
            started = true;
            return PaceMainScriptPass(pacer, engine, ticket, kLongBoundMs);
        });
        UntilWaiting(started);
        WakeInputThread();  // as the window procedure does on a press
        ASSERT_TRUE(Ends(pace));
        EXPECT_TRUE(pace.get());
    }
}

// Only a pass whose wait only input can end blocks; every other keeps the 1 ms pass.
TEST_F(ScriptWaitTest, OtherPassesArePacedAsBefore) {
    struct Case {
        const char* name;
        bool mark;
        uint8_t waiting;
        uint32_t subProcs;
    } cases[] = {
        {"not marked", false, 1, 0},
        {"not waiting", true, 0, 0},
        {"sub processes live", true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMainProcWaiting = c.waiting;
        engine.liveSubProcCount = c.subProcs;
        PassPacer pacer;
        pacer.deadline = ReadPassClockMs();
        if (c.mark) MarkMainProcInputWait();
        EXPECT_FALSE(PaceMainScriptPass(pacer, engine, ScriptWakeSignal().Ticket()));
        // The mark holds for one pass only.
        EXPECT_FALSE(PaceMainScriptPass(pacer, engine, ScriptWakeSignal().Ticket()));
    }
    engine.liveSubProcCount = 0;
}

// The timer thread runs no callback in polling mode; switching to timer-queue mode wakes it
// and the callbacks count again.
TEST(TimerThreadIdleTest, QueueModeSwitchResumesTheCallbacks) {
    SetTimerQueueMode(0);
    ScopedPreciseTimer t;
    StartTimerMs(t.get(), 1);
    ASSERT_TRUE(IsTimerThreadRunning());
    const uint32_t before = ReadTimerMs(t.get());
    SetTimerQueueMode(1);  // reads now return the count unchanged: only callbacks move it
    auto counted = std::async(std::launch::async, [&] {
        while (t->count.load() == before) std::this_thread::sleep_for(1ms);
    });
    const bool done = Ends(counted);
    SetTimerQueueMode(0);
    StopTimer(t.get());
    EXPECT_TRUE(done);
}

// With nothing held the mixer hands out silence without mixing; with a stopped voice held it
// mixes, also to silence.
TEST(MixerIdleTest, SilenceWithoutVoicesIsZeroFrames) {
    Mixer mixer(48000);
    std::vector<int16_t> out(2 * 512, 0x5555);
    mixer.Render(out.data(), 512);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    std::vector<float> fl(2 * 512, 1.0f);
    mixer.RenderFloat(fl.data(), 512);
    for (float s : fl) ASSERT_EQ(s, 0.0f);
}

}  // namespace
