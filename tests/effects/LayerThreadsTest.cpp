// Layer effects and shakes on their own threads and real time (ThreadSanitizer runs these): a
// move, a fade and two shakes of one batch run to their ends, and the counts and live threads
// come back. Bounds are only there to turn a hang into a failure.
#include <gtest/gtest.h>

#include "EffectFixture.h"
#include "effects/LayerEffects.h"
#include "effects/Shakes.h"

namespace efx {
namespace {

constexpr uint32_t BOUND_MS = 20000;

class LayerThreads : public EffectTest {
protected:
    void SetUp() override {
        baseThreads_ = gLiveThreads.load();
        SetUpScene(64, 48, true);
        PutOnScreen(1, GradientPicture(20, 10), 10, 5);
    }
    void TearDown() override {
        EffectTest::TearDown();
        EXPECT_EQ(gLiveThreads.load(), baseThreads_);
    }
    uint32_t baseThreads_ = 0;
};

TEST_F(LayerThreads, BatchOfLayerEffectsAndShakesEnds) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EffectStart move = MakeStart(30, 0), fade = MakeStart(20, 5), shake = MakeStart(0, 0);
        move.args.destTarget = MakeRect(round * 3, 7, 0, 0);
        fade.args.alphaTarget = static_cast<uint8_t>(round * 40);
        {
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            gAnimGo = 0;
            ASSERT_TRUE(StartLayerEffect(LayerEffectKind::PosDest, 1, move));
            ASSERT_TRUE(StartLayerEffect(LayerEffectKind::Alpha, 1, fade));
            ASSERT_TRUE(StartObjShake(2, shake, ShakeKeys::Swings(2, 5, 2, 7, 25)));
            ASSERT_TRUE(StartScreenShake(shake, ShakeKeys::List({{10, 3, 3}, {10, -3, 0}}), round % 2 == 0));
        }
        Disp();
        ASSERT_TRUE(WaitEffectWorkersIdle(BOUND_MS));
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = gScreen.objs[1].layerA;
        EXPECT_EQ(l.dest, MakeRect(round * 3, 7, round * 3 + 20, 17));
        EXPECT_EQ(l.alpha, round * 40);
        EXPECT_EQ(l.effectCount, 0);
        EXPECT_EQ(l.destAnimating, 0);
        EXPECT_EQ(l.alphaAnimating, 0);
        EXPECT_EQ(gScreen.objs[1].effectCount, 0u);
        EXPECT_EQ(gScreen.barX, 0);
        EXPECT_EQ(gScreen.barY, 0);
        EXPECT_EQ(RunningEffectCount(), 0u);
    }
}

}  // namespace
}  // namespace efx
