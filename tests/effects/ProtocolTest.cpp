// The worker protocol on the manual clock: batches and commit epochs, generations, stop
// requests, skip, the lock rule, durations of 0, counters, easing and progress.
#include <gtest/gtest.h>

#include "EffectFixture.h"

namespace efx {
namespace {

TEST(Easing, CoordinatesFollowTheirCurve) {
    struct Case { int32_t c0, c1; uint8_t easing; uint32_t at; int32_t expected; };
    const Case cases[] = {
        {0, 100, 0, 0, 0},     {0, 100, 0, 500, 50},   {0, 100, 1, 500, 25},  {0, 100, 2, 500, 75},
        {0, 100, 0, 1000, 100}, {0, 100, 2, 1000, 100}, {0, 100, 1, 2000, 100}, {0, 100, 0, 5000, 100},
        {100, 0, 0, 500, 50},  {100, 0, 1, 500, 75},   {100, 0, 2, 500, 25},  {100, 0, 2, 3000, 0},
        {0, 100, 7, 500, 50},  // other values are linear
        {5, 5, 1, 500, 5},
    };
    for (const Case& c : cases) {
        EasedCoord e;
        e.Begin(c.c0, c.c1, 1000, c.easing);
        EXPECT_EQ(e.At(c.at), c.expected) << c.c0 << "->" << c.c1 << " easing " << int{c.easing} << " at " << c.at;
    }
    // The speed grows per millisecond counted, however the steps fall.
    EasedCoord stepped, once;
    stepped.Begin(0, 100, 1000, 1);
    once.Begin(0, 100, 1000, 1);
    for (uint32_t t = 0; t <= 500; t += 7) stepped.At(t);
    EXPECT_EQ(stepped.At(500), once.At(500));
    // A zero duration does not divide by zero: the coordinate is at its end at once.
    EasedCoord zero;
    zero.Begin(0, 100, 0, 2);
    EXPECT_EQ(zero.At(0), 100);
}

TEST(Progress, MirrorsAndCountsFromTheStart) {
    EXPECT_EQ(MirroredStartProgress(255), 0);
    EXPECT_EQ(MirroredStartProgress(100), 155);
    EXPECT_EQ(MirroredStartProgress(0), 255);
    struct Case { uint32_t elapsed, duration, start, expected; };
    const Case cases[] = {
        {0, 1000, 0, 0}, {500, 1000, 0, 127}, {1000, 1000, 0, 255}, {500, 1000, 155, 282},
        {10, 0, 0, 255}, {0, 0, 100, 255},  // a zero duration is complete at once
        {0xFFFFFFFFu, 1, 0, 65536},         // far past the end stays past it
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressAt(c.elapsed, c.duration, c.start), c.expected) << c.elapsed << "/" << c.duration;
}

TEST(EffectTick, IsClampedWhereverItIsSet) {
    struct Case { uint32_t set, expected; };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{35, 35}, Case{36, 35}, Case{0xFFFFFFFFu, 35}}) {
        SetEffectTickMs(c.set);
        EXPECT_EQ(EffectTickMs(), c.expected) << c.set;
    }
    gEffectTickMs = 0;  // a raw store (a bad global data file) is clamped when read
    EXPECT_EQ(EffectTickMs(), 1u);
    SetEffectTickMs(EFFECT_TICK_MS);
}

TEST(Placement, WorkersStayOffTheFirstProcessors) {
    struct Case { uint32_t cpus, mask; };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0x2}, Case{3, 0x6}, Case{4, 0xC}, Case{8, 0xFC},
                          Case{32, 0xFFFFFFFC}, Case{64, 0xFFFFFFFC}})
        EXPECT_EQ(EffectAffinityMask(c.cpus), c.mask) << c.cpus;
}

using Protocol = EffectTest;

// Workers of two processes started in one batch start at the commit's time; a later effect
// command of another process neither holds them back nor restamps their start.
TEST_F(Protocol, BatchOfTwoProcessesStartsAtTheCommit) {
    Probe& a = probes_[0];
    Probe& b = probes_[1];
    Probe& c = probes_[2];
    ASSERT_TRUE(StartProbe(&a, MakeStart(1000, 0)));
    clock_.Advance(40);
    ASSERT_TRUE(StartProbe(&b, MakeStart(1000, 3)));
    clock_.Advance(40);
    EXPECT_EQ(gWaitingEffects.load(), 2u);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Read(a).running, 0u);
    const uint64_t epoch = EffectCommitEpoch();
    Disp();
    EXPECT_EQ(EffectCommitEpoch(), epoch + 1);
    uint32_t stamp = 0;
    ASSERT_TRUE(EffectCommitStartMs(epoch + 1, &stamp));
    EXPECT_EQ(stamp, commitMs_);
    EXPECT_EQ(RunningEffectCount(), 2u);
    EXPECT_EQ(ProcEffectCount(0), 1u);
    EXPECT_EQ(ProcEffectCount(3), 1u);
    // Another process's effect command right after the commit.
    clock_.Advance(30);
    ASSERT_TRUE(StartProbe(&c, MakeStart(1000, 7)));
    clock_.Advance(30);
    const uint32_t first = commitMs_;
    Disp();
    EXPECT_EQ(RunningEffectCount(), 3u);
    commitMs_ = first;
    StepAt(500);
    EXPECT_EQ(Read(a).value, 50u);
    EXPECT_EQ(Read(b).value, 50u);  // equal durations, the same start: in step
    EXPECT_EQ(Read(c).value, 44u);  // started 60 ms later, at its own commit
    StepAt(1000);
    StepAt(1003);
    EXPECT_EQ(Read(a).endStates, 1u);
    EXPECT_EQ(Read(b).endStates, 1u);  // both end in the same step
    EXPECT_EQ(Read(c).endStates, 0u);
    EXPECT_EQ(ProcEffectCount(0), 0u);
    EXPECT_EQ(ProcEffectCount(3), 0u);
    EXPECT_EQ(ProcEffectCount(7), 1u);
}

// Two effects on one target before one commit: only the second runs; the first never counts.
TEST_F(Protocol, NewerWorkerOfATargetReplacesAWaitingOne) {
    Probe& p = probes_[0];
    ASSERT_TRUE(StartProbe(&p, MakeStart(1000, 0)));
    ASSERT_TRUE(StartProbe(&p, MakeStart(200, 0)));
    EXPECT_EQ(gWaitingEffects.load(), 1u);
    Disp();
    EXPECT_EQ(RunningEffectCount(), 1u);
    EXPECT_EQ(Read(p).running, 1u);
    StepAt(100);
    EXPECT_EQ(Read(p).value, 50u);  // the 200 ms one
    StepAt(200);
    StepAt(203);
    EXPECT_EQ(Read(p).endStates, 1u);
    EXPECT_EQ(Read(p).running, 0u);
}

// "EffectEnd" followed at once by a new effect of the same process: the older workers still end
// with their end state, the new one runs on.
TEST_F(Protocol, EffectEndIsNotLostToANewWorker) {
    Probe& a = probes_[0];
    Probe& b = probes_[1];
    Probe& c = probes_[2];
    ASSERT_TRUE(StartProbe(&a, MakeStart(10000, 0)));
    ASSERT_TRUE(StartProbe(&b, MakeStart(10000, 4)));
    Disp();
    StepAt(100);
    StopAllEffects();
    ASSERT_TRUE(StartProbe(&c, MakeStart(1000, 0)));
    Disp();
    StepAt(110);
    EXPECT_EQ(Read(a).endStates, 1u);
    EXPECT_EQ(Read(a).value, a.target);
    EXPECT_EQ(Read(b).endStates, 1u);
    EXPECT_EQ(Read(c).endStates, 0u);
    EXPECT_EQ(ProcEffectCount(0), 1u);
    EXPECT_EQ(ProcEffectCount(4), 0u);
    // A process's own request ends only that process's workers.
    Probe& d = probes_[3];
    ASSERT_TRUE(StartProbe(&d, MakeStart(10000, 4)));
    Disp();
    StopProcEffects(4);
    StepAt(120);
    EXPECT_EQ(Read(d).endStates, 1u);
    EXPECT_EQ(Read(c).endStates, 0u);
}

// A worker created before "EffectEnd" and committed after it ends at its first step.
TEST_F(Protocol, EffectEndReachesWorkersWaitingForTheirCommit) {
    Probe& a = probes_[0];
    ASSERT_TRUE(StartProbe(&a, MakeStart(10000, 0)));
    StopAllEffects();
    Disp();
    EXPECT_EQ(StepAt(3), 0u);
    EXPECT_EQ(Read(a).endStates, 1u);
}

// A duration of 0 ends at the first step with the end state.
TEST_F(Protocol, ZeroDurationEndsAtOnce) {
    Probe& a = probes_[0];
    ASSERT_TRUE(StartProbe(&a, MakeStart(0, 2)));
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(0, 0, 1)));
    Disp();
    EXPECT_EQ(StepAt(0), 0u);
    EXPECT_EQ(Read(a).endStates, 1u);
    EXPECT_EQ(TransitionMode(), 0);
    EXPECT_EQ(Effect().progress, 255);
}

// Skipping (and the message shown at once) ends the main process's effects at their next
// step with their end state; another process's effect runs on.
TEST_F(Protocol, SkipEndsOnlyTheMainProcessesEffects) {
    struct Case { bool skip; bool instant; };
    for (const Case& k : {Case{true, false}, Case{false, true}}) {
        Probe& mainP = probes_[0];
        Probe& sub = probes_[1];
        mainP = Probe{};
        sub = Probe{};
        ASSERT_TRUE(StartProbe(&mainP, MakeStart(1000, 0)));
        ASSERT_TRUE(StartProbe(&sub, MakeStart(1000, 6)));
        Disp();
        StepAt(100);
        gTestSkipping = k.skip;
        static std::atomic<bool> instant{false};
        instant = k.instant;
        gEffectMsgInstantHook = [] { return instant.load(); };
        StepAt(103);
        EXPECT_EQ(Read(mainP).endStates, 1u);
        EXPECT_EQ(Read(mainP).value, mainP.target);
        EXPECT_EQ(Read(sub).endStates, 0u);
        StepAt(500);
        EXPECT_EQ(Read(sub).value, 50u);
        gTestSkipping = false;
        instant = false;
        gEffectMsgInstantHook = nullptr;
        StepAt(1000);
        StepAt(1003);
        EXPECT_EQ(Read(sub).endStates, 1u);
    }
}

// While commands stage a batch and no frame has been ordered, workers change nothing; the
// step is retried after the frame.
TEST_F(Protocol, WorkersWaitForTheStagedBatch) {
    Probe& a = probes_[0];
    ASSERT_TRUE(StartProbe(&a, MakeStart(1000, 3)));
    Disp();
    StepAt(100);
    EXPECT_EQ(Read(a).value, 10u);
    Stage();
    StepAt(300);
    EXPECT_EQ(Read(a).value, 10u);
    gScreen.composeNow = 1;  // the batch's commit
    ComposeFrameNow();
    StepAt(303);
    EXPECT_EQ(Read(a).value, 30u);
}

// An effect that is never committed (a sub-process's staged effect) does not stop the
// composer: the frames go on.
TEST_F(Protocol, UncommittedEffectDoesNotFreezeTheScreen) {
    Probe& a = probes_[0];
    ASSERT_TRUE(StartProbe(&a, MakeStart(1000, 2)));
    EXPECT_EQ(gWaitingEffects.load(), 1u);
    gScreen.composeNow = 1;
    EXPECT_TRUE(ComposeFrameNow());
    EXPECT_EQ(ProcEffectCount(2), 0u);
}

// A target reset under a running worker (its tables rebuilt): the worker ends without its
// end state, and no count goes below 0.
TEST_F(Protocol, CountsDoNotWrapWhenATargetIsReset) {
    Load(0, GradientPicture(20, 20), 4, 4);
    Show(0, true);
    Disp();
    Show(0, false);  // the fade has something to do
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000, 0, 1)));
    Disp();
    StepAt(100);
    ASSERT_EQ(Effect().runningCount, 1u);
    InitSceneTables(64, 48, 8, 4, 2, 4, 6);  // the screen's effect state starts afresh
    EXPECT_EQ(StepAt(103), 0u);
    EXPECT_EQ(Effect().runningCount, 0u);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(ProcEffectCount(0), 0u);
    EXPECT_EQ(gScreenEffectActive.load(), 0);
}

// A worker whose thread cannot be made changes nothing: the older worker of its target, running
// or waiting for its commit, keeps its generation and its value, and ends with its end state;
// the counts are as they were. Both ways of starting (at the next commit, and at once).
TEST_F(Protocol, WorkerWhoseThreadCannotBeMadeChangesNothing) {
    static std::atomic<bool> refuse{false};
    struct Case { const char* what; bool olderRuns; bool startNow; };
    const Case cases[] = {
        {"over a running worker, at the commit", true, false},
        {"over a waiting worker, at the commit", false, false},
        {"over a running worker, at once", true, true},
        {"over a waiting worker, at once", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Probe& p = probes_[0];
        p = Probe{};
        ASSERT_TRUE(StartProbe(&p, MakeStart(1000, 0)));
        if (c.olderRuns) {
            Disp();
            StepAt(300);
        }
        const Probe before = Read(p);
        const uint32_t running = RunningEffectCount(), waiting = gWaitingEffects.load();
        refuse = true;
        gEffectThreadCreateHook = [] { return !refuse.load(); };
        bool started;
        if (c.startNow) {
            CriticalLockGuard lock(gObjLock);
            started = StartEffectWorkerNow(std::make_shared<ProbeWorker>(&p, MakeStart(50, 0)), Now(), true);
        } else {
            started = StartProbe(&p, MakeStart(50, 0));
        }
        refuse = false;
        gEffectThreadCreateHook = nullptr;
        EXPECT_FALSE(started);
        EXPECT_EQ(Read(p).generation, before.generation);
        EXPECT_EQ(Read(p).value, before.value);
        EXPECT_EQ(Read(p).running, before.running);
        EXPECT_EQ(RunningEffectCount(), running);
        EXPECT_EQ(gWaitingEffects.load(), waiting);
        // The next commit (the older one started at the first, 300 ms before).
        Disp();
        const uint32_t older = c.olderRuns ? 300 : 0;
        StepAt(500 - older);
        EXPECT_EQ(Read(p).value, 50u);  // 500 ms into the older one
        StepAt(1000 - older);
        StepToIdle();
        EXPECT_EQ(Read(p).endStates, 1u);
        EXPECT_EQ(RunningEffectCount(), 0u);
    }
}

// The commit's start stamp past 2^32 ms of game time (about 50 days, 10 at game speed 5): the
// low 32 bits of the clock, as the workers read it, so an effect that runs across the wrap of
// those bits keeps its pace and ends.
TEST_F(Protocol, CommitStampPast32BitsOfMilliseconds) {
    // One step of the timer at a great speed brings it to 200 ms before the second wrap.
    const double target = 2.0 * 4294967296.0 - 200.0;
    SetTimerSpeed(gAnimTimer.get(), (target - ReadTimerMsScaled(gAnimTimer.get())) / 500.0);
    clock_.Advance(500);
    const double reached = ReadTimerMsScaled(gAnimTimer.get());
    SetTimerSpeed(gAnimTimer.get(), 1.0);
    ASSERT_GT(reached, 4294967296.0);
    Probe& p = probes_[0];
    ASSERT_TRUE(StartProbe(&p, MakeStart(1000, 0)));
    Disp();
    EXPECT_EQ(gEffectStartTime.load(), Now());
    EXPECT_EQ(gEffectStartTime.load(), static_cast<uint32_t>(static_cast<uint64_t>(reached)));
    // The clock moved by hand (the fixture's steps count on a clock that does not wrap).
    const auto stepAfter = [&](uint32_t ms) {
        clock_.Advance(ms);
        return StepEffectWorkers();
    };
    stepAfter(100);
    EXPECT_EQ(Read(p).value, 10u);
    stepAfter(400);  // past the wrap: the clock's low bits are small again
    EXPECT_LT(Now(), gEffectStartTime.load());
    EXPECT_EQ(Read(p).value, 50u);
    stepAfter(500);
    stepAfter(3);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Read(p).endStates, 1u);
}

}  // namespace
}  // namespace efx
