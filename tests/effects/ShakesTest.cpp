// The shake workers on the manual clock: the keys of the swings, the object's rectangle and the
// screen's picture offsets at chosen clock points, holds and zero-length keys, the end at rest,
// skip, a newer shake, "StopEffectLS", and the shifted picture the composer presents.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "EffectFixture.h"
#include "effects/LayerEffects.h"
#include "effects/Shakes.h"
#include "graphics/SceneOps.h"
#include "graphics/ShakePresent.h"

namespace efx {
namespace {

std::vector<ShakeKey> AllKeys(ShakeKeys keys) {
    std::vector<ShakeKey> out;
    ShakeKey k;
    while (keys.Next(&k) && out.size() < 100) out.push_back(k);
    return out;
}

std::string KeysText(const std::vector<ShakeKey>& keys) {
    std::string s;
    for (const ShakeKey& k : keys)
        s += "{" + std::to_string(k.durationMs) + " " + std::to_string(k.x) + " " + std::to_string(k.y) + "}";
    return s;
}

TEST(ShakeSwings, KeysOfTheExForms) {
    struct Case { const char* what; int32_t ax, ix, ay, iy, length; const char* keys; };
    const Case cases[] = {
        {"first to the amplitude, then between -2a and +2a", 3, 10, 0, 0, 45, "{10 3 0}{10 -6 0}{10 6 0}{10 -6 0}"},
        {"only vertical", 0, 5, 2, 20, 60, "{20 0 2}{20 0 -4}{20 0 4}"},
        {"both axes, each at its interval", 1, 10, 2, 15, 30, "{10 1 0}{5 1 2}{5 -2 2}{10 2 -4}"},
        {"length 0 gives no key", 5, 10, 5, 10, 0, ""},
        {"no amplitude gives no key", 0, 10, 0, 10, 1000, ""},
        {"interval 0 swings every millisecond", 1, 0, 0, 0, 3, "{1 1 0}{1 -2 0}{1 2 0}"},
        {"a negative interval is a huge unsigned one", 1, -1, 0, 0, 1000000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(KeysText(AllKeys(ShakeKeys::Swings(c.ax, c.ix, c.ay, c.iy, c.length))), c.keys) << c.what;
    // A shake of a whole day with a swing every millisecond makes its keys one at a time.
    ShakeKeys day = ShakeKeys::Swings(1, 0, 1, 0, 86400000);
    ShakeKey k;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(day.Next(&k));
}

class Shakes : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        PutOnScreen(1, GradientPicture(20, 10), 10, 5);
    }
    bool StartObj(const std::vector<ShakeKey>& keys, uint16_t proc = 0) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        return StartObjShake(1, MakeStart(0, proc), ShakeKeys::List(keys));
    }
    bool StartScreen(const std::vector<ShakeKey>& keys, bool tiled, uint16_t proc = 0) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        return StartScreenShake(MakeStart(0, proc), ShakeKeys::List(keys), tiled);
    }
    RECT Dest() {
        CriticalLockGuard lock(gObjLock);
        return gScreen.objs[1].layerA.dest;
    }
    std::pair<int32_t, int32_t> Offsets() {
        CriticalLockGuard lock(gObjLock);
        return {gScreen.barX, gScreen.barY};
    }
};

// The offsets along the keys at chosen clock points.
TEST_F(Shakes, ObjectFollowsItsKeys) {
    struct Point { uint32_t at; int32_t x, y; };
    struct Case { const char* what; std::vector<ShakeKey> keys; std::vector<Point> points; };
    const std::vector<Case> cases = {
        {"one key, then back at rest", {{100, 10, -20}}, {{0, 0, 0}, {50, 5, -10}, {99, 9, -19}, {100, 10, -20}, {103, 0, 0}}},
        {"a key of 0 ms is there at once", {{0, 7, 7}, {100, 7, -13}}, {{0, 7, 7}, {50, 7, -3}, {100, 7, -13}}},
        {"a key repeating the offsets holds them", {{10, 4, 0}, {100, 4, 0}, {10, 0, 0}},
         {{10, 4, 0}, {60, 4, 0}, {109, 4, 0}, {115, 2, 0}}},
        {"a late step lands on the next key's line", {{100, 10, 0}, {100, -10, 0}}, {{150, 0, 0}, {190, -8, 0}}},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_TRUE(StartObj(c.keys));
        Disp();
        for (const Point& p : c.points) {
            StepAt(p.at);
            EXPECT_EQ(Dest().left, 10 + p.x) << c.what << " at " << p.at;
            EXPECT_EQ(Dest().top, 5 + p.y) << c.what << " at " << p.at;
        }
    }
}

TEST_F(Shakes, ObjectCountsTargetAndEndAtRest) {
    ASSERT_TRUE(StartObj({{100, 10, 10}}));
    Disp();
    StepAt(50);
    {
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = gScreen.objs[1].layerA;
        EXPECT_EQ(l.destAnimating, 1);
        EXPECT_EQ(l.destTarget, MakeRect(10, 5, 30, 15));  // a save stores the position at rest
        EXPECT_EQ(gScreen.objs[1].effectCount, 1u);
    }
    StepAt(100);
    EXPECT_EQ(StepAt(101), 0u);
    EXPECT_EQ(Dest(), MakeRect(10, 5, 30, 15));
    EXPECT_EQ(gScreen.objs[1].layerA.destAnimating, 0);
    EXPECT_EQ(gScreen.objs[1].effectCount, 0u);
    // No keys: the worker ends at once, the object at rest.
    ASSERT_TRUE(StartObj({}));
    Disp();
    EXPECT_EQ(StepEffectWorkers(), 0u);
    EXPECT_EQ(Dest(), MakeRect(10, 5, 30, 15));
}

TEST_F(Shakes, EndsAtRestOnSkipStopAndFlag) {
    struct Case { const char* what; uint16_t proc; int how; };  // 0 skip, 1 "EffectEnd", 2 "StopEffectLS"
    const Case cases[] = {{"skip", 0, 0}, {"EffectEnd", 4, 1}, {"StopEffectLS", 4, 2}};
    for (const Case& c : cases) {
        Reset();
        ASSERT_TRUE(StartObj({{1000, 50, 50}}, c.proc));
        Disp();
        StepAt(100);
        ASSERT_EQ(Dest().left, 15) << c.what;
        if (c.how == 0) gTestSkipping = true;
        if (c.how == 1) StopAllEffects();
        if (c.how == 2) {
            CriticalLockGuard lock(gObjLock);
            gScreen.objs[1].efsFlag = 1;
        }
        EXPECT_EQ(StepAt(110), 0u) << c.what;
        EXPECT_EQ(Dest(), MakeRect(10, 5, 30, 15)) << c.what;
        gTestSkipping = false;
    }
    // A sub-process shake goes on while the main process skips.
    Reset();
    ASSERT_TRUE(StartObj({{1000, 50, 50}}, 2));
    Disp();
    gTestSkipping = true;
    EXPECT_EQ(StepAt(100), 1u);
    EXPECT_EQ(Dest().left, 15);
    gTestSkipping = false;
}

TEST_F(Shakes, NewerShakeRestsWhereTheFirstWould) {
    ASSERT_TRUE(StartObj({{100, 40, 0}}));
    Disp();
    StepAt(50);
    ASSERT_EQ(Dest().left, 30);
    ASSERT_TRUE(StartObj({{100, 0, 20}}));
    Disp();
    EXPECT_EQ(StepEffectWorkers(), 1u);
    StepAt(50);
    EXPECT_EQ(Dest(), MakeRect(10, 15, 30, 25));
    StepAt(100);
    StepToIdle();
    EXPECT_EQ(Dest(), MakeRect(10, 5, 30, 15));  // the rest of the first, not where it was cut off
    EXPECT_EQ(gScreen.objs[1].layerA.destAnimating, 0);
}

// The shake counts in its layer's effectCount: the composer keeps a new picture waiting in
// layer B (drawn over the shaken layer A) until the shake has ended, then makes it current.
TEST_F(Shakes, NewPictureWaitsInLayerBWhileTheShakeRuns) {
    const Bgr NEW = {1, 2, 3}, BLACK = {0, 0, 0};
    ASSERT_TRUE(StartObj({{100, 6, 0}}));
    Disp();
    StepAt(50);
    Frame();
    EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 1);
    Load(1, SolidPicture(20, 10, NEW), 10, 5);
    const uint32_t shakeStart = commitMs_;
    Disp();
    Frame();
    commitMs_ = shakeStart;  // the clock points below count from the shake's start
    StepAt(60);
    Frame();
    // Layer A still shakes and is drawn at its shaken place; the new picture waits in B.
    EXPECT_EQ(Dest().left, 13);
    EXPECT_TRUE(gScreen.objs[1].layerB.image.HasImage());
    EXPECT_EQ(PixelAt(Screen(), 16, 5), NEW);
    EXPECT_EQ(PixelAt(Screen(), 31, 5), PixelAt(GradientPicture(20, 10), 18, 0));
    StepAt(100);
    StepToIdle();
    Frame();
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 0);
    // At its end the new picture is current, where the rest position was.
    EXPECT_FALSE(gScreen.objs[1].layerB.image.HasImage());
    EXPECT_EQ(PixelAt(Screen(), 16, 5), NEW);
    EXPECT_EQ(PixelAt(Screen(), 31, 5), BLACK);
    EXPECT_EQ(Dest(), MakeRect(10, 5, 30, 15));
    // The count saturates and never goes below 0.
    Reset();
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[1].layerA.effectCount = 255;
    }
    ASSERT_TRUE(StartObj({{10, 1, 0}}));
    Disp();
    EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 255);
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[1].layerA.effectCount = 0;
    }
    StepAt(10);
    StepToIdle();
    EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 0);
}

// A move of the rectangle that cuts off a shake starts from the place at rest: a circle turns
// the rest position, an offset moves from it; a newer owner of the rectangle other than a
// shake (here the load of a save, which raises every generation) leaves the object at rest.
TEST_F(Shakes, NewerMoveStartsFromTheRestPosition) {
    struct Case { const char* what; int how; RECT end; };  // 0 circle, 1 position, 2 generations raised
    const Case cases[] = {
        {"half a circle of radius 10 about the rest corner", 0, MakeRect(-9, 5, 11, 15)},
        {"a position move to an absolute place", 1, MakeRect(40, 20, 60, 30)},
        {"the generations raised", 2, MakeRect(10, 5, 30, 15)},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_TRUE(StartObj({{100, 40, 0}}));
        Disp();
        StepAt(50);
        ASSERT_EQ(Dest().left, 30) << c.what;
        if (c.how == 2) {
            CriticalLockGuard lock(gObjLock);
            for (uint8_t& g : gScreen.objs[1].layerA.generations) ++g;
        } else {
            EffectStart s = MakeStart(100);
            if (c.how == 0) {
                s.args.spinAngle = 180;
                s.args.centerX = 0;
                s.args.centerY = 5;
            } else {
                s.args.destTarget = MakeRect(40, 20, 0, 0);
            }
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            gAnimGo = 0;
            ASSERT_TRUE(StartLayerEffect(c.how == 0 ? LayerEffectKind::PosSpinDest : LayerEffectKind::PosDest, 1, s));
        }
        // The shake may end before or after the move has started.
        StepEffectWorkers();
        Disp();
        StepAt(100);
        StepToIdle();
        EXPECT_EQ(RunningEffectCount(), 0u) << c.what;
        EXPECT_EQ(Dest(), c.end) << c.what;
        EXPECT_EQ(gScreen.objs[1].layerA.destAnimating, 0) << c.what;
        EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 0) << c.what;
    }
}

// A new picture loaded into the shaken layer (released and reloaded in one command, as a load
// into layer A does) keeps its own rectangle when the shake ends, and the counts of the workers
// of the new picture are theirs: the end of a worker made before the release leaves them.
TEST_F(Shakes, NewPictureInTheShakenLayerKeepsItsRectAndCounts) {
    struct Case { const char* what; bool fade; bool newerMove; };
    const Case cases[] = {
        {"shake, then the new picture alone", false, false},
        {"shake, then a move of the new picture", false, true},
        {"alpha fade, then a fade of the new picture", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (c.fade) {
            EffectStart s = MakeStart(100);
            s.args.alphaTarget = 0;
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            gAnimGo = 0;
            ASSERT_TRUE(StartLayerEffect(LayerEffectKind::Alpha, 1, s));
        } else {
            ASSERT_TRUE(StartObj({{100, 40, 0}}));
        }
        Disp();
        StepAt(50);
        {
            CriticalLockGuard lock(gObjLock);
            ObjLayer& l = gScreen.objs[1].layerA;
            ReleaseObjLayer(&l);
            CloneCGImage(&l.image, GradientPicture(8, 8));
            ResetObjLayerForNewImage(&l, 8, 8);
        }
        if (!c.fade && !c.newerMove) {
            StepAt(60);
            EXPECT_EQ(RunningEffectCount(), 0u);
            EXPECT_EQ(Dest(), MakeRect(0, 0, 8, 8));
            EXPECT_EQ(gScreen.objs[1].layerA.effectCount, 0);
            continue;
        }
        EffectStart s = MakeStart(100);
        s.args.destTarget = MakeRect(30, 20, 0, 0);
        s.args.alphaTarget = 7;
        {
            CriticalLockGuard lock(gObjLock);
            BeginSceneBatch();
            gAnimGo = 0;
            ASSERT_TRUE(StartLayerEffect(c.fade ? LayerEffectKind::Alpha : LayerEffectKind::PosDest, 1, s));
        }
        Disp();
        // The older worker ends here (the release raised its generation); the newer one runs.
        EXPECT_EQ(StepEffectWorkers(), 1u);
        {
            CriticalLockGuard lock(gObjLock);
            const ObjLayer& l = gScreen.objs[1].layerA;
            EXPECT_EQ(l.effectCount, 1);
            EXPECT_EQ(c.fade ? l.alphaAnimating : l.destAnimating, 1);
        }
        StepAt(100);
        StepToIdle();
        EXPECT_EQ(RunningEffectCount(), 0u);
        CriticalLockGuard lock(gObjLock);
        const ObjLayer& l = gScreen.objs[1].layerA;
        EXPECT_EQ(l.dest, c.fade ? MakeRect(0, 0, 8, 8) : MakeRect(30, 20, 38, 28));
        EXPECT_EQ(l.alpha, c.fade ? 7 : 255);
        EXPECT_EQ(l.effectCount, 0);
        EXPECT_EQ(l.destAnimating + l.alphaAnimating, 0);
    }
}

TEST_F(Shakes, ScreenOffsetsAndTheirEnd) {
    ASSERT_TRUE(StartScreen({{100, 8, -4}, {100, 0, 0}}, true));
    Disp();
    EXPECT_EQ(RunningEffectCount(), 1u);
    StepAt(50);
    EXPECT_EQ(Offsets(), std::make_pair(4, -2));
    StepAt(100);
    EXPECT_EQ(Offsets(), std::make_pair(8, -4));
    StepAt(150);
    EXPECT_EQ(Offsets(), std::make_pair(4, -2));
    StepAt(200);
    EXPECT_EQ(StepAt(201), 0u);
    EXPECT_EQ(Offsets(), std::make_pair(0, 0));
    // Skip ends a main-process screen shake at once, at rest.
    ASSERT_TRUE(StartScreen({{100, 8, 8}}, false));
    Disp();
    StepAt(50);
    gTestSkipping = true;
    EXPECT_EQ(StepAt(60), 0u);
    EXPECT_EQ(Offsets(), std::make_pair(0, 0));
    gTestSkipping = false;
}

// Offsets beyond the coordinate range (a script's value, or the doubled amplitude of an Ex
// form) are held to it: the shaken rectangle and the walk between keys stay within their
// integers, and the screen's picture is shifted out of sight rather than wrapped.
TEST_F(Shakes, HugeOffsetsAreHeldToTheCoordinateRange) {
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    ASSERT_TRUE(StartObj({{0, big, small}, {1000, small, big}}));
    Disp();
    StepAt(0);
    EXPECT_EQ(Dest().left, 10 + OBJ_COORD_LIMIT);
    EXPECT_EQ(Dest().top, 5 - OBJ_COORD_LIMIT);
    StepAt(500);
    EXPECT_EQ(Dest().left, 10);
    EXPECT_EQ(Dest().right, 30);
    StepAt(1000);
    EXPECT_EQ(Dest().left, 10 - OBJ_COORD_LIMIT);
    EXPECT_EQ(Dest().bottom, 15 + OBJ_COORD_LIMIT);
    Reset();
    ASSERT_TRUE(StartScreen({{0, small, big}}, true));
    Disp();
    StepAt(0);
    EXPECT_EQ(Offsets(), std::make_pair(-OBJ_COORD_LIMIT, OBJ_COORD_LIMIT));
    ComposeFrameNow();
}

// The load of a save ends a screen shake like every other worker, the picture at rest.
TEST_F(Shakes, EndScreenShakesLeavesThePictureAtRest) {
    ASSERT_TRUE(StartScreen({{1000, 40, 20}}, true));
    Disp();
    StepAt(500);
    ASSERT_EQ(Offsets(), std::make_pair(20, 10));
    {
        CriticalLockGuard lock(gObjLock);
        EndScreenShakes();
    }
    EXPECT_EQ(Offsets(), std::make_pair(0, 0));
    EXPECT_EQ(StepAt(510), 0u);
    EXPECT_EQ(Offsets(), std::make_pair(0, 0));
    EXPECT_EQ(RunningEffectCount(), 0u);
}

TEST_F(Shakes, ScreenShakeDoesNotCutOffATransition) {
    ASSERT_TRUE(StartScreen({{1000, 10, 0}}, true));
    ASSERT_TRUE(EffectTest::StartScreen(ScreenEffectKind::Alpha, MakeStart(500)));
    Disp();
    EXPECT_EQ(StepAt(250), 2u);
    EXPECT_EQ(Effect().progress, 127);
    ASSERT_TRUE(StartScreen({{1000, 0, 10}}, true));
    Disp();
    StepEffectWorkers();
    // The newer shake ended the older one; the fade runs on.
    EXPECT_EQ(RunningEffectCount(), 2u);
}

// The composer presents the whole picture moved by the offsets, the border tiled with the
// picture at rest or filled with the background colour.
TEST_F(Shakes, ShiftedPictureGolden) {
    const Bgr BG = {9, 8, 7};
    SetSceneBackgroundColor(BG[0], BG[1], BG[2]);
    const CGImage pic = GradientPicture(64, 48);
    for (const bool tiled : {true, false}) {
        CGImage out;
        const uint8_t bg[3] = {BG[0], BG[1], BG[2]};
        ASSERT_TRUE(MakeShakenPicture(&out, pic, 5, -3, tiled, bg));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const int sx = x - 5, sy = y + 3;
                const bool inside = sx >= 0 && sx < 64 && sy >= 0 && sy < 48;
                const Bgr want = inside ? PixelAt(pic, sx, sy) : tiled ? PixelAt(pic, x, y) : BG;
                ASSERT_EQ(PixelAt(out, x, y), want) << tiled << " at " << x << "," << y;
            }
    }
    // Through the composer: a shake at a known clock point.
    Load(0, pic, 0, 0);
    Show(0, true);
    Disp();
    Frame();
    ASSERT_TRUE(StartScreen({{100, -10, 6}}, false));
    Disp();
    StepAt(50);
    Frame();
    CGImage want;
    const uint8_t bg[3] = {BG[0], BG[1], BG[2]};
    ASSERT_TRUE(MakeShakenPicture(&want, Screen(), -5, 3, false, bg));
    {
        CriticalLockGuard lock(gPaintLock);
        const CGImage& got = LastShakenPicture();
        ASSERT_TRUE(got.HasImage());
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(got, x, y), PixelAt(want, x, y)) << x << "," << y;
        EXPECT_EQ(PixelAt(got, 62, 1), BG);
    }
}

}  // namespace
}  // namespace efx
