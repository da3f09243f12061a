// The object effect workers on the manual clock: the put of one object's new look through a
// fade or a wipe while the rest of the screen stays, and the end states.
#include <gtest/gtest.h>

#include "EffectFixture.h"
#include "effects/ObjectEffects.h"

namespace efx {
namespace {

constexpr Bgr RED = {20, 30, 220};

class ObjectEffects : public EffectTest {
protected:
    // The backdrop (object 0) on screen; object 1, a red square, staged to be shown.
    void StageRedSquare() {
        Load(0, GradientPicture(64, 48), 0, 0);
        Show(0, true);
        Disp();
        Load(1, SolidPicture(20, 16, RED), 30, 20);
        Show(1, true);
    }
    bool StartObject(ObjectEffectKind kind, int obj, const EffectStart& s) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        return StartObjectEffect(kind, obj, s);
    }
    ObjState Obj(int n) {
        CriticalLockGuard lock(gObjLock);
        return gScreen.objs[n];
    }
};

TEST_F(ObjectEffects, ObjectFadesInWhileTheRestStays) {
    const CGImage bg = GradientPicture(64, 48);
    StageRedSquare();
    ASSERT_TRUE(StartObject(ObjectEffectKind::Alpha, 1, MakeStart(500, 0, 1)));
    Disp();
    EXPECT_EQ(Obj(1).progEfMode, 1);
    EXPECT_EQ(Obj(1).progEfAlpha, 0);
    EXPECT_EQ(Obj(1).effectCount, 1u);
    EXPECT_EQ(PixelAt(Screen(), 35, 25), PixelAt(bg, 35, 25));  // nothing of it yet
    StepAt(250);
    EXPECT_EQ(Obj(1).progEfAlpha, 127);
    Frame();
    const Bgr old = PixelAt(bg, 35, 25), got = PixelAt(Screen(), 35, 25);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(old[k] + (((RED[k] - old[k]) * 127) >> 8))) << k;
    EXPECT_EQ(PixelAt(Screen(), 5, 5), PixelAt(bg, 5, 5));  // the rest stays
    StepAt(500);
    EXPECT_EQ(Obj(1).progEfAlpha, 255);
    EXPECT_EQ(StepAt(503), 0u);
    EXPECT_EQ(Obj(1).progEfMode, 0);  // put by plain copy again
    EXPECT_EQ(Obj(1).effectCount, 0u);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(PixelAt(Screen(), 35, 25), RED);
    EXPECT_EQ(PixelAt(Screen(), 5, 5), PixelAt(bg, 5, 5));
}

TEST_F(ObjectEffects, SecondFadeOnTheObjectStartsMirrored) {
    StageRedSquare();
    ASSERT_TRUE(StartObject(ObjectEffectKind::Alpha, 1, MakeStart(1000, 0, 1)));
    Disp();
    StepAt(785);  // trunc(785 x 0.255) = 200
    ASSERT_EQ(Obj(1).progEfAlpha, 200);
    Show(1, false);
    ASSERT_TRUE(StartObject(ObjectEffectKind::Alpha, 1, MakeStart(1000, 0, 1)));
    Disp();
    EXPECT_EQ(Obj(1).progEfAlpha, 55);
    EXPECT_EQ(StepEffectWorkers(), 1u);  // the first has ended where it was
    EXPECT_EQ(Obj(1).effectCount, 1u);
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(Obj(1).progEfMode, 0);
    EXPECT_EQ(Obj(1).effectCount, 0u);
}

TEST_F(ObjectEffects, MaskMoveHoldsItsThresholdAndEndsComplete) {
    StageRedSquare();
    EffectStart s = MakeStart(400, 0, 2);
    s.args.mskNo = 1;
    s.args.fromX = -40;
    s.args.toX = 40;
    ASSERT_TRUE(StartObject(ObjectEffectKind::MskMove, 1, s));
    Disp();
    for (uint32_t ms : {0u, 100u, 200u, 399u}) {
        StepAt(ms);
        EXPECT_EQ(Obj(1).progEfAlpha, 127) << ms;
    }
    EXPECT_EQ(Obj(1).progEfMskX, 39);
    StepAt(400);
    StepAt(403);
    StepToIdle();
    EXPECT_EQ(Obj(1).progEfMskX, 40);
    EXPECT_EQ(Obj(1).progEfAlpha, 255);
    EXPECT_EQ(Obj(1).progEfMode, 0);
}

TEST_F(ObjectEffects, MovingWipeMovesWithItsProgress) {
    StageRedSquare();
    EffectStart s = MakeStart(1000, 0, 2);
    s.args.mskNo = 1;
    s.args.fromY = 0;
    s.args.toY = 100;
    s.easing = 1;
    ASSERT_TRUE(StartObject(ObjectEffectKind::AlphaMskMove, 1, s));
    Disp();
    StepAt(500);
    EXPECT_EQ(Obj(1).progEfAlpha, 127);
    EXPECT_EQ(Obj(1).progEfMskY, 25);
    EXPECT_EQ(Obj(1).progEfMode, 2);
}

TEST_F(ObjectEffects, SkipEndsAnObjectEffectInItsEndState) {
    StageRedSquare();
    ASSERT_TRUE(StartObject(ObjectEffectKind::Alpha, 1, MakeStart(5000, 0, 1)));
    Disp();
    StepAt(100);
    gTestSkipping = true;
    EXPECT_EQ(StepAt(103), 0u);
    EXPECT_EQ(Obj(1).progEfAlpha, 255);
    EXPECT_EQ(Obj(1).progEfMode, 0);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(PixelAt(Screen(), 35, 25), RED);
}

// Rebuilt tables under a running object worker: it ends at its next step and touches nothing.
TEST_F(ObjectEffects, WorkerOnARebuiltTableEndsQuietly) {
    StageRedSquare();
    ASSERT_TRUE(StartObject(ObjectEffectKind::Alpha, 7, MakeStart(5000, 0, 1)));
    Disp();
    InitSceneTables(64, 48, 4, 4, 2, 2, 3);  // object 7 is gone
    EXPECT_EQ(StepAt(10), 0u);
    EXPECT_EQ(RunningEffectCount(), 0u);
}

}  // namespace
}  // namespace efx
