// The player on its own thread, on a clock that moves only when the test says so: the thread
// blocks until its cell's deadline, shows the next cell once the clock has passed it, and
// ends when the table is released or the program quits.
#include "cellanime/CellAnimeFixture.h"

#include <functional>

#include "common/ManualClock.h"

namespace cellanime {
namespace {

class CellAnimeThreads : public CellAnimeTest {
protected:
    void SetUp() override {
        CellAnimeTest::SetUp();
        SetClock(&manual_);
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        SetCellPlayerThreads(true);
    }
    void TearDown() override {
        EXPECT_TRUE(ShutDownCellPlayers(5000));
        CellAnimeTest::TearDown();
    }
    // Waits, pass by pass of the players, until the condition holds (bounded by 10 s).
    bool WaitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 400; ++i) {
            const uint64_t passes = CellPlayerPasses();
            {
                CriticalLockGuard lock(gObjLock);
                if (condition()) return true;
            }
            WaitCellPlayerPasses(passes, 25);
        }
        CriticalLockGuard lock(gObjLock);
        return condition();
    }
    int ShownBuffer() { return Obj(2).layerA.cgbNo; }

    zarntest::ManualClock manual_{5000000};
};

TEST_F(CellAnimeThreads, ThreadShowsTheNextCellOnceTheClockPassesItsDeadline) {
    const uint32_t liveBefore = gLiveThreads.load();
    Animate(2, {{1, 50, 0}, {2, 50, 0}, {3, 50, 0}}, 2);
    ASSERT_TRUE(WaitUntil([] { return CellPlayerPasses() > 0; }));
    EXPECT_EQ(gLiveThreads.load(), liveBefore + 1);
    // The clock stands still: however long the thread waits, the first cell stays.
    WaitCellPlayerPasses(CellPlayerPasses(), 100);
    {
        CriticalLockGuard lock(gObjLock);
        EXPECT_EQ(ShownBuffer(), 1);
    }
    manual_.Advance(51);
    WakeCellPlayers();
    EXPECT_TRUE(WaitUntil([this] { return ShownBuffer() == 2; }));
    {
        // The frame the player ordered is composed.
        CriticalLockGuard lock(gObjLock);
        TakeFrame();
    }
    manual_.Advance(51);
    WakeCellPlayers();
    EXPECT_TRUE(WaitUntil([this] { return ShownBuffer() == 3; }));

    SeenBuilder b;
    b.Op(OP_RELEASEANIPAT).Int(2);
    Run(b);
    WakeCellPlayers();
    EXPECT_TRUE(WaitUntil([] { return CellPlayerCount() == 0; }));
    EXPECT_TRUE(ShutDownCellPlayers(5000));
    EXPECT_EQ(gLiveThreads.load(), liveBefore);
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(ShownBuffer(), 3);
}

TEST_F(CellAnimeThreads, EveryThreadEndsAtQuit) {
    const uint32_t liveBefore = gLiveThreads.load();
    Animate(2, {{1, 60000, 0}, {2, 60000, 0}}, 2);
    Animate(3, {{3, 60000, 0}, {1, 60000, 0}}, 2);
    ASSERT_TRUE(WaitUntil([] { return CellPlayerPasses() >= 2; }));
    EXPECT_EQ(CellPlayerCount(), 2u);
    gQuit = 1;
    WakeCellPlayers();
    EXPECT_TRUE(WaitUntil([] { return CellPlayerCount() == 0; }));
    EXPECT_TRUE(ShutDownCellPlayers(5000));
    EXPECT_EQ(gLiveThreads.load(), liveBefore);
    gQuit = 0;
}

TEST_F(CellAnimeThreads, NewerPlayerOfTheLayerEndsTheOlderOne) {
    Animate(2, {{1, 60000, 0}, {2, 60000, 0}}, 2);
    ASSERT_TRUE(WaitUntil([] { return CellPlayerPasses() > 0; }));
    SeenBuilder b;
    b.Op(OP_SETANIPLAY).Int(2).Int(0).Op(OP_SETANIPLAY).Int(2).Int(2);
    Run(b);
    EXPECT_TRUE(WaitUntil([] { return CellPlayerCount() == 1; }));
}

}  // namespace
}  // namespace cellanime
