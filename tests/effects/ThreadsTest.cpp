// The workers on their own threads and real time (ThreadSanitizer runs these): batches from
// two processes, stop requests racing new workers, skip, durations of 0, and the counts and
// live threads afterwards. Bounds are only there to turn a hang into a failure.
#include <gtest/gtest.h>

#include <thread>

#include "EffectFixture.h"

namespace efx {
namespace {

constexpr uint32_t BOUND_MS = 20000;

class Threads : public EffectTest {
protected:
    void SetUp() override {
        baseThreads_ = gLiveThreads.load();
        SetUpScene(64, 48, true);
    }
    void TearDown() override {
        EffectTest::TearDown();
        EXPECT_EQ(gLiveThreads.load(), baseThreads_);
    }
    // A change for the screen effects to show.
    void ShowSomething(bool show) {
        if (show) Load(0, GradientPicture(20, 20), 4, 4);
        Show(0, show);
    }
    uint32_t baseThreads_ = 0;
};

TEST_F(Threads, BatchOfTwoProcessesStartsTogetherAndEnds) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Probe& a = probes_[0];
        Probe& b = probes_[1];
        a = Probe{};
        b = Probe{};
        EffectStart sa = MakeStart(30, 0), sb = MakeStart(30, 9);
        auto wa = std::make_shared<ProbeWorker>(&a, sa);
        auto wb = std::make_shared<ProbeWorker>(&b, sb);
        {
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            ASSERT_TRUE(StartEffectWorker(wa));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            ASSERT_TRUE(StartEffectWorker(wb));
        }
        Disp();
        EXPECT_EQ(wa->StartTimeMs(), wb->StartTimeMs());
        EXPECT_EQ(wa->StartTimeMs(), commitMs_);
        ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
        EXPECT_EQ(Read(a).endStates, 1u);
        EXPECT_EQ(Read(b).endStates, 1u);
        EXPECT_EQ(Read(a).running, 0u);
    }
}

// "EffectEnd" and at once a new effect of the same process, many times over: every older
// worker ends with its end state.
TEST_F(Threads, EffectEndIsNeverLost) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; ++i) {
            probes_[i] = Probe{};
            ASSERT_TRUE(StartProbe(&probes_[i], MakeStart(60000, 0)));
        }
        Disp();
        StopAllEffects();
        probes_[4] = Probe{};
        ASSERT_TRUE(StartProbe(&probes_[4], MakeStart(60000, 0)));
        Disp();
        ASSERT_TRUE(WaitRunningEffectsAtMost(1, BOUND_MS));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Read(probes_[i]).endStates, 1u) << i;
        EXPECT_EQ(Read(probes_[4]).endStates, 0u);
        StopAllEffects();
        ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
        EXPECT_EQ(Read(probes_[4]).endStates, 1u);
    }
}

// Skip during a long fade of the main process: it ends with the end state.
TEST_F(Threads, SkipEndsAFadeInItsEndState) {
    ShowSomething(true);
    Disp();
    ShowSomething(false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(60000, 0, 1)));
    Disp();
    EXPECT_EQ(ProcEffectCount(0), 1u);
    gTestSkipping = true;
    ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
    EXPECT_EQ(TransitionMode(), 0);
    EXPECT_EQ(Effect().progress, 255);
    EXPECT_EQ(gScreenEffectActive.load(), 0);
}

TEST_F(Threads, ShortAndZeroFadesEnd) {
    for (uint32_t ms : {0u, 1u, 40u}) {
        SCOPED_TRACE(ms);
        ShowSomething(true);
        ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(ms, 0, 1)));
        Disp();
        ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
        EXPECT_EQ(TransitionMode(), 0);
        ShowSomething(false);
        Disp();
    }
}

// A player waiting for the commit of its batch (no worker of its own) is woken by it and takes
// its start time; without a commit it returns at its bound.
TEST_F(Threads, WaitForACommitWakesAtTheCommit) {
    uint64_t epoch;
    {
        CriticalLockGuard lock(gObjLock);
        epoch = EffectCommitEpoch();
    }
    uint32_t got = 0;
    std::atomic<bool> woken{false};
    std::thread player([&] {
        woken = WaitEffectCommitAfter(epoch, &got, BOUND_MS);
    });
    Stage();
    Disp();
    player.join();
    EXPECT_TRUE(woken.load());
    EXPECT_EQ(got, commitMs_);
    uint32_t none = 0;
    EXPECT_FALSE(WaitEffectCommitAfter(EffectCommitEpoch(), &none, 20));
}

// A screen effect whose thread cannot be made, over a fade running on its own thread: the
// fade keeps its target and goes on, the commit shows the new scene without a transition, no
// thread is left counted, and the fade still ends in its end state.
TEST_F(Threads, RefusedThreadLeavesTheRunningFade) {
    static std::atomic<bool> refuse{false};
    ShowSomething(true);
    Disp();
    ShowSomething(false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(60000, 0, 1)));
    Disp();
    const uint32_t threads = gLiveThreads.load();
    const uint8_t generation = Effect().generation;
    refuse = true;
    gEffectThreadCreateHook = [] { return !refuse.load(); };
    ShowSomething(true);
    EXPECT_FALSE(StartScreen(ScreenEffectKind::Alpha, MakeStart(100, 0, 2)));
    gEffectThreadCreateHook = nullptr;
    refuse = false;
    EXPECT_EQ(gLiveThreads.load(), threads);
    EXPECT_EQ(Effect().generation, generation);
    Disp();
    EXPECT_EQ(TransitionMode(), 0);
    EXPECT_EQ(ProcEffectCount(0), 1u);  // the fade of 60 s
    gTestSkipping = true;
    ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
    EXPECT_EQ(Effect().progress, 255);
    EXPECT_EQ(Effect().kind, 0);
    EXPECT_EQ(gScreenEffectActive.load(), 0);
}

// Shut-down ends waiting and running workers without their end state and joins them.
TEST_F(Threads, ShutDownEndsEveryWorker) {
    ASSERT_TRUE(StartProbe(&probes_[0], MakeStart(60000, 0)));
    Disp();
    ASSERT_TRUE(StartProbe(&probes_[1], MakeStart(60000, 3)));  // never committed
    ShutDownEffectWorkers();
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(gWaitingEffects.load(), 0u);
    EXPECT_EQ(Read(probes_[0]).endStates, 0u);
    EXPECT_EQ(Read(probes_[0]).running, 0u);
}

}  // namespace
}  // namespace efx
