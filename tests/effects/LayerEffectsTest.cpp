// The layer effect workers on the manual clock: the values at chosen clock points for every
// kind, the circle's edge values, spin and its unrotated image, a newer worker of a kind, two
// kinds at once, "StopEffectLS", pause and speed, skip, and the layer tracking across the
// composer's "make layer B current".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EffectFixture.h"
#include "animation/TransformWorkers.h"
#include "effects/LayerEffects.h"
#include "text/MessageText.h"
#include "graphics/ImageTransform.h"

namespace efx {
namespace {

std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class LayerEffects : public EffectTest {
protected:
    // Object 1, a 20 x 10 picture at (10, 5), on the screen in layer A.
    void SetUp() override {
        EffectTest::SetUp();
        PutOnScreen(1, GradientPicture(20, 10), 10, 5);
        ASSERT_FALSE(gScreen.objs[1].layerB.image.HasImage());
        ASSERT_TRUE(gScreen.objs[1].layerA.image.HasImage());
    }
    bool StartLayer(LayerEffectKind kind, int obj, const EffectStart& s) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        return StartLayerEffect(kind, obj, s);
    }
    EffectStart Eased(uint32_t ms, uint8_t easing, uint16_t proc = 0) {
        EffectStart s = MakeStart(ms, proc);
        s.easing = easing;
        return s;
    }
    ObjLayer LayerA(int n = 1) {
        CriticalLockGuard lock(gObjLock);
        return gScreen.objs[n].layerA;
    }
    ObjState Obj(int n = 1) {
        CriticalLockGuard lock(gObjLock);
        return gScreen.objs[n];
    }
    void Set(const std::function<void(ObjLayer&)>& f, int n = 1) {
        CriticalLockGuard lock(gObjLock);
        f(gScreen.objs[n].layerA);
    }
    // The move of object 1's destination from x 10 to 110 in 1000 ms, linear.
    bool StartMove() {
        EffectStart s = Eased(1000, 0);
        s.args.destTarget = MakeRect(110, 5, 0, 0);
        return StartLayer(LayerEffectKind::PosDest, 1, s);
    }
    // Steps at ms and composes what was written (so a spin may render again).
    void StepFrame(uint32_t ms) {
        StepAt(ms);
        Frame();
    }
};

TEST(TurnRectCorner, EdgeValuesOfTheCircle) {
    // The corner 100 px right of the centre; a float angle with double sine and cosine.
    struct Case { int32_t angle, cx, cy; RECT expected; };
    const RECT r = MakeRect(100, 50, 120, 60);
    const Case cases[] = {
        {0, 0, 50, MakeRect(100, 50, 120, 60)},
        {90, 0, 50, MakeRect(0, -49, 20, -39)},      // moved by (-100, -99)
        {180, 0, 50, MakeRect(-99, 50, -79, 60)},    // moved by (-199, 0)
        {-90, 0, 50, MakeRect(0, 149, 20, 159)},     // clockwise: down, by (-100, 99)
        {360, 0, 50, MakeRect(100, 50, 120, 60)},
        {45, 100, 50, MakeRect(100, 50, 120, 60)},   // the centre itself stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(TurnRectCorner(r, c.angle, c.cx, c.cy)), Text(c.expected)) << c.angle;
    // Far-out script values stay within the coordinate range instead of overflowing.
    const RECT far = TurnRectCorner(MakeRect(0, 0, 10, 10), 180, INT32_MAX, 0);
    EXPECT_LE(far.right, 1 << 29);
    EXPECT_GE(far.left, -(1 << 29));
}

// Every kind at its start, middle and end, linear and eased.
TEST_F(LayerEffects, ValuesAtClockPoints) {
    struct Case {
        const char* what;
        LayerEffectKind kind;
        uint8_t easing;
        std::function<void(EffectArgs&)> args;
        uint32_t at;
        std::function<std::string(const ObjLayer&)> read;
        std::string expected;
    };
    auto dest = [](const ObjLayer& l) { return Text(l.dest); };
    auto scr = [](const ObjLayer& l) { return Text(l.scr); };
    auto alpha = [](const ObjLayer& l) { return std::to_string(l.alpha); };
    auto color = [](const ObjLayer& l) {
        std::string s;
        for (int16_t c : l.color) s += std::to_string(c) + " ";
        return s;
    };
    auto toAlpha0 = [](EffectArgs& a) { a.alphaTarget = 0; };
    auto toPos100 = [](EffectArgs& a) { a.destTarget = MakeRect(110, 5, 0, 0); };
    auto tint = [](EffectArgs& a) {
        const int16_t c[9] = {-200, 100, 0, 50, 0, 0, 100, 200, 0};
        std::memcpy(a.color, c, sizeof c);
    };
    const std::vector<Case> cases = {
        {"alpha middle", LayerEffectKind::Alpha, 0, toAlpha0, 500, alpha, "128"},
        {"alpha start", LayerEffectKind::Alpha, 0, toAlpha0, 0, alpha, "255"},
        {"alpha end", LayerEffectKind::Alpha, 0, toAlpha0, 1000, alpha, "0"},
        {"alpha past the end", LayerEffectKind::Alpha, 0, toAlpha0, 4000, alpha, "0"},
        {"pos linear", LayerEffectKind::PosDest, 0, toPos100, 500, dest, "(60, 5, 80, 15)"},
        {"pos accelerating", LayerEffectKind::PosDest, 1, toPos100, 500, dest, "(35, 5, 55, 15)"},
        {"pos decelerating", LayerEffectKind::PosDest, 2, toPos100, 500, dest, "(85, 5, 105, 15)"},
        {"pos end", LayerEffectKind::PosDest, 2, toPos100, 1000, dest, "(110, 5, 130, 15)"},
        {"pos of the source", LayerEffectKind::PosScr, 0, [](EffectArgs& a) { a.scrTarget = MakeRect(-10, 20, 0, 0); },
         500, scr, "(-5, 10, 15, 20)"},
        {"rect grows", LayerEffectKind::RectDest, 0, [](EffectArgs& a) { a.destTarget = MakeRect(10, 5, 230, 105); },
         500, dest, "(10, 5, 130, 60)"},
        {"rect of the source", LayerEffectKind::RectScr, 0,
         [](EffectArgs& a) { a.scrTarget = MakeRect(4, 2, 16, 8); }, 500, scr, "(2, 1, 18, 9)"},
        {"rect accelerating", LayerEffectKind::RectDest, 1,
         [](EffectArgs& a) { a.destTarget = MakeRect(110, 205, 30, 15); }, 500, dest, "(35, 55, 30, 15)"},
        // Signed colour values, each clamped at its own target (a negative light included).
        {"colour middle", LayerEffectKind::Color, 0, tint, 500, color, "-100 50 0 25 0 0 100 150 50 "},
        {"colour end", LayerEffectKind::Color, 0, tint, 1000, color, "-200 100 0 50 0 0 100 200 0 "},
        {"circle quarter", LayerEffectKind::PosSpinDest, 0,
         [](EffectArgs& a) {
             a.spinAngle = 90;
             a.centerX = -90;
             a.centerY = 5;
         },
         1000, dest, "(-90, -94, -70, -84)"},
        {"circle half way", LayerEffectKind::PosSpinDest, 0,
         [](EffectArgs& a) {
             a.spinAngle = 180;
             a.centerX = -90;
             a.centerY = 5;
         },
         500, dest, "(-90, -94, -70, -84)"},
        {"circle of the source", LayerEffectKind::PosSpinScr, 0,
         [](EffectArgs& a) {
             a.spinAngle = 180;
             a.centerX = 100;
             a.centerY = 0;
         },
         1000, scr, "(199, 0, 219, 10)"},
    };
    for (const Case& c : cases) {
        Reset();
        EffectStart s = Eased(1000, c.easing);
        c.args(s.args);
        ASSERT_TRUE(StartLayer(c.kind, 1, s)) << c.what;
        Disp();
        StepAt(c.at);
        EXPECT_EQ(c.read(LayerA()), c.expected) << c.what;
        // Width and height of a position move stay.
        if (c.kind == LayerEffectKind::PosDest) {
            EXPECT_EQ(RectWidth(LayerA().dest), 20) << c.what;
        }
    }
}

TEST_F(LayerEffects, CountsAndTargetsWhileRunning) {
    ASSERT_TRUE(StartMove());
    EXPECT_EQ(LayerA().destAnimating, 0);  // waiting for the commit
    Disp();
    EXPECT_EQ(LayerA().destAnimating, 1);
    EXPECT_EQ(Text(LayerA().destTarget), "(110, 5, 130, 15)");
    EXPECT_EQ(LayerA().effectCount, 1);
    EXPECT_EQ(Obj().effectCount, 1u);
    EXPECT_EQ(ProcEffectCount(0), 1u);
    StepAt(1000);
    EXPECT_EQ(StepAt(1003), 0u);
    EXPECT_EQ(LayerA().destAnimating, 0);
    EXPECT_EQ(LayerA().effectCount, 0);
    EXPECT_EQ(Obj().effectCount, 0u);
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    // The object stays shown with its last values; a fade to 0 leaves it shown at alpha 0.
    EffectStart s = MakeStart(1000);
    s.args.alphaTarget = 0;
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, s));
    Disp();
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(LayerA().alpha, 0);
    EXPECT_EQ(Obj().shown, 1);
    EXPECT_EQ(LayerA().alphaAnimating, 0);
}

TEST_F(LayerEffects, CircleEndsAtTheTurnedCorner) {
    struct Case { int32_t angle, radius; int32_t dx, dy; };
    // On the small circle the last degrees give the same rectangle: the move still ends.
    for (const Case& c : {Case{90, 100, -100, -99}, Case{180, 100, -199, 0}, Case{180, 10, -19, 0}}) {
        Reset();
        EffectStart s = Eased(600, 2);
        s.args.spinAngle = c.angle;
        s.args.centerX = 10 - c.radius;  // left of the corner
        s.args.centerY = 5;
        ASSERT_TRUE(StartLayer(LayerEffectKind::PosSpinDest, 1, s));
        Disp();
        EXPECT_EQ(Text(LayerA().destTarget), Text(MakeRect(10 + c.dx, 5 + c.dy, 30 + c.dx, 15 + c.dy)));
        StepAt(600);
        StepToIdle();
        EXPECT_EQ(Text(LayerA().dest), Text(MakeRect(10 + c.dx, 5 + c.dy, 30 + c.dx, 15 + c.dy))) << c.angle;
        EXPECT_EQ(RunningEffectCount(), 0u);
    }
}

TEST_F(LayerEffects, SpinRendersOncePerFrameAndComesBackUnrotated) {
    const CGImage original = LayerA().image;
    const int16_t cgb = LayerA().cgbNo;
    EffectStart s = MakeStart(1000);
    s.args.spinAngle = 360;
    ASSERT_TRUE(StartLayer(LayerEffectKind::Spin, 1, s));
    Disp();
    StepAt(250);
    EXPECT_DOUBLE_EQ(LayerA().spin, 90.0);
    EXPECT_EQ(LayerA().cgbNo, -2);
    EXPECT_EQ(LayerA().baseImage.block, original.block);  // the unrotated image is kept
    CGImage turned;
    ASSERT_TRUE(RotateImage(original, &turned, 90));
    EXPECT_EQ(LayerA().image.Width(), turned.Width());
    EXPECT_EQ(LayerA().spinRendered, 1);
    // No frame in between: the next angle waits for the composer.
    StepAt(500);
    EXPECT_DOUBLE_EQ(LayerA().spin, 90.0);
    Frame();
    EXPECT_EQ(LayerA().spinRendered, 0);
    StepAt(500);
    EXPECT_DOUBLE_EQ(LayerA().spin, 180.0);
    Frame();
    StepFrame(1000);
    EXPECT_DOUBLE_EQ(LayerA().spin, 360.0);
    StepToIdle();
    EXPECT_DOUBLE_EQ(LayerA().spinTarget, 360.0);
    // Back to 0: the unrotated image again, with its old link.
    s.args.spinAngle = 0;
    ASSERT_TRUE(StartLayer(LayerEffectKind::Spin, 1, s));
    Disp();
    StepFrame(500);
    EXPECT_DOUBLE_EQ(LayerA().spin, 180.0);
    StepFrame(1000);
    StepToIdle();
    EXPECT_DOUBLE_EQ(LayerA().spin, 0.0);
    EXPECT_EQ(LayerA().image.block, original.block);
    EXPECT_FALSE(LayerA().baseImage.HasImage());
    EXPECT_EQ(LayerA().cgbNo, cgb);
    EXPECT_EQ(LayerA().spinAnimating, 0);
}

// A spin on an object the composer does not visit (hidden, above the highest shown one) still
// renders once per frame and ends in its duration.
TEST_F(LayerEffects, SpinOfAnObjectTheFrameDoesNotVisitEnds) {
    struct Case { const char* what; int obj; bool shown; };
    const Case cases[] = {
        {"hidden above the last shown object", 7, false},
        {"hidden below it", 0, false},
        {"shown", 1, true},
    };
    for (const Case& c : cases) {
        Reset();
        if (c.obj != 1) {
            Load(c.obj, GradientPicture(8, 6), 2, 3);
            Disp();
            Frame();
        }
        ASSERT_EQ(Obj(c.obj).shown, c.shown ? 1 : 0) << c.what;
        EffectStart s = MakeStart(1000);
        s.args.spinAngle = 90;
        ASSERT_TRUE(StartLayer(LayerEffectKind::Spin, c.obj, s));
        Disp();
        for (uint32_t t = 100; t <= 1000; t += 100) StepFrame(t);
        StepToIdle();
        EXPECT_EQ(RunningEffectCount(), 0u) << c.what;
        const ObjState o = Obj(c.obj);
        const ObjLayer& l = o.layerB.image.HasImage() ? o.layerB : o.layerA;
        EXPECT_DOUBLE_EQ(l.spin, 90.0) << c.what;
        EXPECT_EQ(l.spinAnimating, 0) << c.what;
    }
}

// A position move whose rectangle something else resizes on the way (a size command, a
// transform) still ends at its place, with the new size; the recorded target follows the size.
TEST_F(LayerEffects, PositionMoveEndsWhenTheRectangleIsResizedOnTheWay) {
    struct Case { const char* what; LayerEffectKind kind; bool skip; };
    const Case cases[] = {
        {"destination, run to the end", LayerEffectKind::PosDest, false},
        {"destination, skipped after the resize", LayerEffectKind::PosDest, true},
        {"source, run to the end", LayerEffectKind::PosScr, false},
        {"source, skipped after the resize", LayerEffectKind::PosScr, true},
    };
    for (const Case& c : cases) {
        Reset();
        const bool dest = c.kind == LayerEffectKind::PosDest;
        auto rect = [&](const ObjLayer& l) { return dest ? l.dest : l.scr; };
        const RECT from = rect(LayerA());
        EffectStart s = Eased(1000, 0);
        (dest ? s.args.destTarget : s.args.scrTarget) = MakeRect(from.left + 40, from.top + 8, 0, 0);
        ASSERT_TRUE(StartLayer(c.kind, 1, s));
        Disp();
        StepAt(500);
        Set([&](ObjLayer& l) {
            RECT& r = dest ? l.dest : l.scr;
            r.right += 7;
            r.bottom -= 3;
        });
        StepAt(600);
        const RECT want = MakeRect(from.left + 40, from.top + 8, from.right + 47, from.bottom + 5);
        EXPECT_EQ(Text(dest ? LayerA().destTarget : LayerA().scrTarget), Text(want)) << c.what;
        EXPECT_EQ(RectWidth(rect(LayerA())), RectWidth(from) + 7) << c.what;
        if (c.skip) gTestSkipping = true;
        StepAt(c.skip ? 700 : 1000);
        StepToIdle();
        gTestSkipping = false;
        EXPECT_EQ(RunningEffectCount(), 0u) << c.what;
        EXPECT_EQ(Text(rect(LayerA())), Text(want)) << c.what;
        EXPECT_EQ(dest ? LayerA().destAnimating : LayerA().scrAnimating, 0) << c.what;
    }
}

// The same with the transform worker that resizes the layer in place ("EffectLS_TransReSize")
// running beside the move: both end, with the transform's size. (That worker also moves the
// rectangle's corner to its own x and y, so the place is the last writer's.)
TEST_F(LayerEffects, PositionMoveEndsBesideAResizingTransform) {
    ASSERT_TRUE(StartMove());
    {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        TransformTargets t;
        t.x = 10;
        t.y = 5;
        t.width = 40;
        t.height = 20;
        CGImage source = GradientPicture(20, 10);
        ASSERT_TRUE(StartTransformWorker(TransformWorkerKind::ReSize, 1, MakeStart(500), t, &source));
    }
    Disp();
    for (const uint32_t t : {250u, 500u, 501u, 750u, 1000u, 1001u, 1002u}) StepFrame(t);
    StepToIdle();
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(RectWidth(LayerA().dest), 40);
    EXPECT_EQ(RectHeight(LayerA().dest), 20);
    EXPECT_EQ(LayerA().destAnimating, 0);
}

TEST_F(LayerEffects, NewerMoveTakesOverWhereTheFirstStands) {
    ASSERT_TRUE(StartMove());
    Disp();
    StepAt(500);
    ASSERT_EQ(Text(LayerA().dest), "(60, 5, 80, 15)");
    EffectStart s = Eased(1000, 0);
    s.args.destTarget = MakeRect(60, 105, 0, 0);
    ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, s));
    Disp();
    EXPECT_EQ(StepEffectWorkers(), 1u);  // the first ended where it was
    EXPECT_EQ(Text(LayerA().dest), "(60, 5, 80, 15)");
    EXPECT_EQ(LayerA().destAnimating, 1);
    StepAt(500);
    EXPECT_EQ(Text(LayerA().dest), "(60, 55, 80, 65)");
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(Text(LayerA().dest), "(60, 105, 80, 115)");
    EXPECT_EQ(LayerA().destAnimating, 0);
    EXPECT_EQ(LayerA().effectCount, 0);
}

TEST_F(LayerEffects, TwoKindsRunSideBySide) {
    EffectStart move = Eased(1000, 0), fade = MakeStart(500);
    move.args.destTarget = MakeRect(110, 5, 0, 0);
    fade.args.alphaTarget = 55;
    ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, move));
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, fade));
    Disp();
    EXPECT_EQ(LayerA().effectCount, 2);
    StepAt(500);
    EXPECT_EQ(LayerA().alpha, 55);
    EXPECT_EQ(StepAt(600), 1u);
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(LayerA().alpha, 55);
    EXPECT_EQ(LayerA().effectCount, 0);
}

// The layer's one-byte effect count holds at 255 when a worker starts and at 0 when one ends
// after the count was set back under it, instead of wrapping.
TEST_F(LayerEffects, EffectCountHoldsAtItsEnds) {
    EffectStart fade = MakeStart(500);
    fade.args.alphaTarget = 55;
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[1].layerA.effectCount = 255;
    }
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, fade));
    Disp();
    EXPECT_EQ(LayerA().effectCount, 255);
    StepAt(500);
    StepToIdle();
    EXPECT_EQ(LayerA().effectCount, 254);
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, fade));
    Disp();
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[1].layerA.effectCount = 0;
    }
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(LayerA().effectCount, 0);
}

TEST_F(LayerEffects, StopFlagEndsWhereItStands) {
    ASSERT_TRUE(StartMove());
    Disp();
    StepAt(300);
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[1].efsFlag = 1;
    }
    EXPECT_EQ(Text(LayerA().destTarget), "(110, 5, 130, 15)");  // recorded until the worker ends
    EXPECT_EQ(StepAt(600), 0u);
    EXPECT_EQ(Text(LayerA().dest), "(40, 5, 60, 15)");
    EXPECT_EQ(LayerA().destAnimating, 0);
}

TEST_F(LayerEffects, PauseKeepsThePlaceAndTheRemainingTime) {
    ASSERT_TRUE(StartMove());
    Disp();
    StepAt(500);
    Set([](ObjLayer& l) { l.efsPause = 1; });
    StepAt(1500);
    gTestSkipping = true;  // skip does not end a paused worker
    StepAt(2500);
    EXPECT_EQ(StepEffectWorkers(), 1u);
    EXPECT_EQ(Text(LayerA().dest), "(60, 5, 80, 15)");
    gTestSkipping = false;
    Set([](ObjLayer& l) { l.efsPause = 0; });
    StepAt(2750);
    EXPECT_EQ(Text(LayerA().dest), "(85, 5, 105, 15)");
    StepAt(3000);
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(StepAt(3001), 0u);
}

TEST_F(LayerEffects, SpeedFactorScalesTheRestOfTheWay) {
    struct Case {
        const char* what;
        double before, after;     // efsSpeed at the start, and from 500 ms of the clock on
        uint32_t at;
        int32_t left;             // dest.left there (0 -> 100 in 1000 handed ms)
        uint32_t endsAt;
    };
    const Case cases[] = {
        {"doubled half-way: the rest takes 250 ms", 1.0, 2.0, 625, 75, 750},
        {"half speed from the start: 2000 ms", 0.5, 0.5, 1000, 50, 2000},
        {"a factor of 0 runs at normal speed", 0.0, 0.0, 500, 50, 1000},
        {"negative likewise", -3.0, -3.0, 500, 50, 1000},
    };
    for (const Case& c : cases) {
        Reset();
        Set([&](ObjLayer& l) {
            l.dest = MakeRect(0, 5, 20, 15);
            l.efsSpeed = c.before;
        });
        EffectStart s = Eased(1000, 0);
        s.args.destTarget = MakeRect(100, 5, 0, 0);
        ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, s));
        Disp();
        StepAt(500);
        Set([&](ObjLayer& l) { l.efsSpeed = c.after; });
        StepAt(500);
        StepAt(c.at);
        EXPECT_EQ(LayerA().dest.left, c.left) << c.what;
        StepAt(c.endsAt - 1);
        EXPECT_LT(LayerA().dest.left, 100) << c.what;
        StepAt(c.endsAt);
        EXPECT_EQ(LayerA().dest.left, 100) << c.what;
    }
}

// A long duration at a small speed factor lasts the longest a u32 of milliseconds holds, not
// what is left of it past 2^32 (nor a trap of the sanitizer build): at the start and at a
// re-base. The move from x 0 to 100 has not begun at 2000 ms.
TEST_F(LayerEffects, SmallSpeedFactorHoldsTheDurationAtTheLongest) {
    struct Case { const char* what; double before, after; uint32_t durationMs; };
    const Case cases[] = {
        {"0xFFFFFFFF ms at 0.001 from the start", 0.001, 0.001, 0xFFFFFFFFu},
        {"just past 2^32 ms at 0.001 from the start", 0.001, 0.001, 4294968},
        {"0xFFFFFFFF ms re-based to 0.001", 1.0, 0.001, 0xFFFFFFFFu},
        {"just past 2^32 ms left at the re-base to 0.001", 1.0, 0.001, 4294968 + 500},
    };
    for (const Case& c : cases) {
        Reset();
        Set([&](ObjLayer& l) {
            l.dest = MakeRect(0, 5, 20, 15);
            l.efsSpeed = c.before;
        });
        EffectStart s = Eased(c.durationMs, 0);
        s.args.destTarget = MakeRect(100, 5, 0, 0);
        ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, s));
        Disp();
        StepAt(500);
        Set([&](ObjLayer& l) { l.efsSpeed = c.after; });
        StepAt(500);
        EXPECT_EQ(StepAt(2000), 1u) << c.what;
        EXPECT_EQ(LayerA().dest.left, 0) << c.what;
    }
}

TEST_F(LayerEffects, SkipJumpsOnlyTheMainProcessToTheEnd) {
    EffectStart main = Eased(1000, 0, 0), sub = Eased(1000, 0, 3);
    main.args.destTarget = MakeRect(110, 5, 0, 0);
    sub.args.alphaTarget = 0;
    ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, main));
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, sub));
    Disp();
    StepAt(100);
    gTestSkipping = true;
    EXPECT_EQ(StepAt(200), 1u);
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    EXPECT_EQ(LayerA().alpha, 204);  // 255 - trunc(200 x 0.255)
    StopProcEffects(3);
    EXPECT_EQ(StepAt(201), 0u);
    EXPECT_EQ(LayerA().alpha, 0);
}

TEST_F(LayerEffects, WorkerFollowsLayerBWhenItBecomesCurrent) {
    // A new look staged into layer B: the worker moves B, and goes on with A once the composer
    // has made B current.
    Load(1, SolidPicture(20, 10, {1, 2, 3}), 10, 5);
    ASSERT_TRUE(gScreen.objs[1].layerB.image.HasImage());
    ASSERT_TRUE(StartMove());
    Disp();
    Frame();
    ASSERT_FALSE(gScreen.objs[1].layerB.image.HasImage());
    EXPECT_EQ(LayerA().destAnimating, 1);
    StepAt(500);
    EXPECT_EQ(Text(LayerA().dest), "(60, 5, 80, 15)");
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(LayerA().destAnimating, 0);
    EXPECT_EQ(LayerA().effectCount, 0);
}

TEST_F(LayerEffects, WorkerOnAReplacedLayerEndsWithoutWriting) {
    ASSERT_TRUE(StartMove());
    Disp();
    StepAt(500);
    ASSERT_EQ(Text(LayerA().dest), "(60, 5, 80, 15)");
    // A new picture arrives in B while the worker moves A: the worker stays on A.
    Load(1, SolidPicture(20, 10, {1, 2, 3}), 0, 40);
    Disp();
    StepAt(100);
    EXPECT_EQ(Text(LayerA().dest), "(70, 5, 90, 15)");
    // B replaces A (as the composer's "make B current" does).
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[1];
        ReleaseObjLayer(&o.layerA);
        o.layerA = o.layerB;
        DetachObjLayer(&o.layerB);
        o.layerB.effectCount = 0;
    }
    const ObjLayer before = LayerA();
    EXPECT_EQ(StepAt(200), 0u);
    EXPECT_EQ(Text(LayerA().dest), "(0, 40, 20, 50)");  // the new layer is left as it is
    EXPECT_EQ(LayerA().effectCount, before.effectCount);
    EXPECT_EQ(LayerA().destAnimating, before.destAnimating);
    EXPECT_EQ(Obj().effectCount, 0u);
}

// The skip request (the skip key held) ends the main process's effects like skip mode, each in
// its end state; other processes' effects go on.
inline std::atomic<bool> gTestSkipRequest{false};

TEST_F(LayerEffects, SkipRequestEndsTheMainProcessesEffects) {
    gEffectSkipRequestHook = [] { return gTestSkipRequest.load(); };
    EffectStart move = Eased(1000, 0, 0), fade = MakeStart(1000, 2);
    move.args.destTarget = MakeRect(110, 5, 0, 0);
    fade.args.alphaTarget = 0;
    ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, move));
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, fade));
    Show(1, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000)));
    Disp();
    StepAt(100);
    gTestSkipRequest = true;
    EXPECT_EQ(StepAt(200), 1u);
    gTestSkipRequest = false;
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(Effect().progress, 255);
    EXPECT_EQ(TransitionMode(), 0);
    EXPECT_EQ(LayerA().alpha, 204);  // process 2 goes on
    gEffectSkipRequestHook = nullptr;
}

// A message finished at once (a click during the reveal) ends the main process's effects the
// same way, through the hook the shell installs.
TEST_F(LayerEffects, MessageShownAtOnceEndsTheMainProcessesEffects) {
    gEffectMsgInstantHook = IsMessageShownAtOnce;
    EffectStart move = Eased(1000, 0, 0), fade = MakeStart(1000, 2);
    move.args.destTarget = MakeRect(110, 5, 0, 0);
    fade.args.alphaTarget = 0;
    ASSERT_TRUE(StartLayer(LayerEffectKind::PosDest, 1, move));
    ASSERT_TRUE(StartLayer(LayerEffectKind::Alpha, 1, fade));
    Show(1, false);
    Disp();
    StepAt(100);
    gMessage.instant = 1;
    EXPECT_EQ(StepAt(200), 1u);
    gMessage.instant = 0;
    EXPECT_EQ(Text(LayerA().dest), "(110, 5, 130, 15)");
    EXPECT_EQ(LayerA().alpha, 204);  // process 2 goes on
    gEffectMsgInstantHook = nullptr;
}

}  // namespace
}  // namespace efx
