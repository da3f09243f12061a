// PreciseTimer on a fake clock, the timer thread, the timer resolution counters and the
// CriticalLock depth rules.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "platform/Platform.h"

namespace {

// A clock that moves only when told; its unit is the microsecond, so sub-millisecond
// steps and truncation can be shown.
class FakeClock : public Clock {
public:
    int64_t ReadCounter() override { return now_.load(); }
    int64_t ReadFrequency() override { return 1000000; }
    void Sleep(uint32_t) override {}
    void AdvanceUs(int64_t us) { now_.fetch_add(us); }
    void AdvanceMs(int64_t ms) { AdvanceUs(ms * 1000); }
private:
    std::atomic<int64_t> now_{1000000};
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock);
        gTimerQueueMode.store(0);
        gGameSpeedLevel.store(0);
    }
    void TearDown() override {
        gTimerQueueMode.store(0);
        gGameSpeedLevel.store(0);
        SetClock(nullptr);
    }
    FakeClock clock;
};

TEST_F(TimerTest, PollingStepFollowsGameSpeedLevelWithTruncation) {
    struct Case { uint32_t level; uint32_t stepMs; uint8_t exempt; uint32_t expected; };
    const Case cases[] = {
        {0, 10, 0, 10}, {1, 10, 0, 15}, {2, 10, 0, 20}, {3, 10, 0, 25}, {4, 10, 0, 30}, {5, 10, 0, 35},
        {1, 3, 0, 4},   // 4.5 truncated
        {3, 3, 0, 7},   // 7.5 truncated
        {5, 1, 0, 3},   // 3.5 truncated
        {2, 10, 1, 10}, {5, 10, 1, 10},  // exempt timers count real time
    };
    for (const Case& c : cases) {
        ScopedPreciseTimer t;
        SetTimerSpeedExempt(t.get(), c.exempt);
        gGameSpeedLevel.store(c.level);
        StartTimerMs(t.get(), 1);
        clock.AdvanceMs(c.stepMs);
        EXPECT_EQ(ReadTimerMs(t.get()), c.expected) << "level " << c.level << " step " << c.stepMs;
        // The next step counts from the last counted one.
        clock.AdvanceMs(c.stepMs);
        EXPECT_EQ(ReadTimerMs(t.get()), 2 * c.expected) << "level " << c.level;
    }
}

TEST_F(TimerTest, GapOfMoreThanOneSecondRebasesWithoutCounting) {
    ScopedPreciseTimer t;
    StartTimerMs(t.get(), 1);
    clock.AdvanceMs(40);
    EXPECT_EQ(ReadTimerMs(t.get()), 40u);
    clock.AdvanceMs(1500);
    EXPECT_EQ(ReadTimerMs(t.get()), 40u);
    clock.AdvanceMs(10);
    EXPECT_EQ(ReadTimerMs(t.get()), 50u);
    clock.AdvanceMs(1000);  // exactly one second is still counted
    EXPECT_EQ(ReadTimerMs(t.get()), 1050u);
}

TEST_F(TimerTest, PeriodIsTheSmallestCountedStep) {
    ScopedPreciseTimer t;
    StartTimerMs(t.get(), 500);
    clock.AdvanceMs(300);
    EXPECT_EQ(ReadTimerMs(t.get()), 0u);
    clock.AdvanceMs(300);
    EXPECT_EQ(ReadTimerMs(t.get()), 600u);
}

TEST_F(TimerTest, StoppedTimerAndTimerQueueModeReadsReturnTheCountUnchanged) {
    ScopedPreciseTimer t;
    clock.AdvanceMs(50);
    EXPECT_EQ(ReadTimerMs(t.get()), 0u);  // never started
    StartTimerMs(t.get(), 1);
    clock.AdvanceMs(20);
    EXPECT_EQ(ReadTimerMs(t.get()), 20u);
    gTimerQueueMode.store(1);
    clock.AdvanceMs(20);
    uint32_t inQueueMode = ReadTimerMs(t.get());
    EXPECT_GE(inQueueMode, 20u);  // only the timer thread counts now
    StopTimer(t.get());
    gTimerQueueMode.store(0);
    uint32_t stopped = ReadTimerMs(t.get());
    clock.AdvanceMs(20);
    EXPECT_EQ(ReadTimerMs(t.get()), stopped);
}

TEST_F(TimerTest, TimerQueueCallbackCountsAtLeastOneAndKeepsFractions) {
    gTimerQueueMode.store(1);
    ScopedPreciseTimer t;
    ResetTimer(t.get());  // sets the counter base without registering with the timer thread
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 1u);  // no time passed: still 1
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 2u);
    clock.AdvanceMs(5);
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 7u);
    // 1.5 ms twice counts 1 then 2: the half millisecond is not lost.
    clock.AdvanceUs(1500);
    TickTimerMs(t.get());
    clock.AdvanceUs(1500);
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 10u);
    gGameSpeedLevel.store(2);
    clock.AdvanceMs(10);
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 30u);
    // In polling mode the callback does nothing.
    gTimerQueueMode.store(0);
    clock.AdvanceMs(10);
    TickTimerMs(t.get());
    EXPECT_EQ(t->count.load(), 30u);
}

TEST_F(TimerTest, ScaledTimerUsesItsSpeedAndResetRestoresSpeedOne) {
    ScopedPreciseTimer t;
    StartTimerMsScaled(t.get());
    SetTimerSpeed(t.get(), 2.0);
    clock.AdvanceMs(10);
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(t.get()), 20.0);
    gGameSpeedLevel.store(1);
    clock.AdvanceMs(10);
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(t.get()), 50.0);  // 15 x 2
    gGameSpeedLevel.store(0);
    ResetTimer(t.get());
    EXPECT_DOUBLE_EQ(t->tick.speed.load(), 1.0);
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(t.get()), 0.0);
    clock.AdvanceMs(10);
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(t.get()), 10.0);
    EXPECT_TRUE(IsTimerStarted(t.get()));  // reset keeps it running
}

TEST_F(TimerTest, CounterGoingBackwardsCountsNothing) {
    ScopedPreciseTimer t;
    StartTimerMs(t.get(), 1);
    clock.AdvanceMs(10);
    EXPECT_EQ(ReadTimerMs(t.get()), 10u);
    clock.AdvanceMs(-5);
    EXPECT_EQ(ReadTimerMs(t.get()), 10u);
    clock.AdvanceMs(3);
    EXPECT_EQ(ReadTimerMs(t.get()), 13u);
}

// The real timer thread on the real clock: it counts while a timer runs and ends when the
// last started timer stops; stopping waits for a running callback.
TEST(TimerThreadTest, CountsInTimerQueueModeAndEndsWithTheLastTimer) {
    SetClock(nullptr);
    gTimerQueueMode.store(1);
    {
        ScopedPreciseTimer a, b;
        StartTimerMs(a.get(), 1);
        StartTimerMs(b.get(), 2);
        EXPECT_TRUE(IsTimerThreadRunning());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((a->count.load() < 20 || b->count.load() < 10) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(a->count.load(), 20u);
        EXPECT_GE(b->count.load(), 10u);
        StopTimer(a.get());
        uint32_t frozen = a->count.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(a->count.load(), frozen);  // no callback after StopTimer returned
        EXPECT_TRUE(IsTimerThreadRunning());
    }
    EXPECT_FALSE(IsTimerThreadRunning());
    gTimerQueueMode.store(0);
}

TEST(TimerResolutionTest, CountsHoldersAndRefusesWithoutThem) {
    ASSERT_EQ(gTimerResolutionUsers.load(), 0u);
    EXPECT_FALSE(SetTimerResolution(10));
    EXPECT_EQ(gTimerResolutionMs.load(), 10u);
    BeginTimerResolution();
    BeginTimerResolution();
    EXPECT_EQ(gTimerResolutionMs.load(), 1u);
    EXPECT_TRUE(SetTimerResolution(10));
    EXPECT_EQ(gTimerResolutionMs.load(), 10u);
    EXPECT_TRUE(SetTimerResolution(0));
    EXPECT_EQ(gTimerResolutionMs.load(), 1u);  // never below the minimum
    EndTimerResolution();
    EXPECT_EQ(gTimerResolutionUsers.load(), 1u);
    EndTimerResolution();
    EXPECT_EQ(gTimerResolutionUsers.load(), 0u);
    EXPECT_EQ(gTimerResolutionMs.load(), 10u);
    EndTimerResolution();  // unmatched end
    EXPECT_EQ(gTimerResolutionUsers.load(), 0u);
}

TEST(CriticalLockTest, DepthCountsEntersAndUnmatchedLeavesAreHarmless) {
    CriticalLock lock;
    ConstructCriticalLock(&lock);
    LeaveCriticalLock(&lock);  // nobody holds it
    EXPECT_EQ(lock.depth.load(), 0u);
    EnterCriticalLock(&lock);
    EnterCriticalLock(&lock);
    EXPECT_EQ(lock.depth.load(), 2u);
    EXPECT_TRUE(HoldsCriticalLock(&lock));

    // A leave from a thread that does not hold it changes nothing, and that thread cannot
    // enter until this one has left as often as it entered.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        LeaveCriticalLock(&lock);
        EnterCriticalLock(&lock);
        entered.store(true);
        LeaveCriticalLock(&lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered.load());
    EXPECT_EQ(lock.depth.load(), 2u);
    LeaveCriticalLock(&lock);
    EXPECT_FALSE(entered.load());
    LeaveCriticalLock(&lock);
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(lock.depth.load(), 0u);
    EXPECT_FALSE(HoldsCriticalLock(&lock));
    LeaveCriticalLock(&lock);
    EXPECT_EQ(lock.depth.load(), 0u);
}

}  // namespace
