// The screen effect workers on the manual clock: their targets at chosen milliseconds, the
// composed frames there, and their end states.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EffectFixture.h"
#include "scene/GoldenFrame.h"

namespace efx {
namespace {

constexpr Bgr RED = {20, 30, 220};
constexpr Bgr BLACK = {0, 0, 0};

class ScreenEffects : public EffectTest {
protected:
    // A red square shown on the black screen.
    void ShowOldScene() {
        Load(0, SolidPicture(32, 24, RED), 16, 12);
        Show(0, true);
        Disp();
    }
    EffectStart Colour(uint32_t ms, std::initializer_list<std::pair<int, int16_t>> params) {
        EffectStart s = MakeStart(ms, 0, 1);
        for (auto [i, v] : params) s.args.color[i] = v;
        return s;
    }
};

// Cross-fade from the red square to an empty (black) scene over 1000 ms: progress at chosen
// times, the frame there, and the end state.
TEST_F(ScreenEffects, FadeFollowsTheClockAndEndsInTheNewScene) {
    ShowOldScene();
    Show(0, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000, 0, 1)));
    EXPECT_EQ(ProcEffectCount(0), 0u);  // waiting for the commit does not count
    Disp();
    EXPECT_EQ(ProcEffectCount(0), 1u);
    EXPECT_EQ(TransitionMode(), 1);
    EXPECT_EQ(gScreenEffectActive.load(), 1);
    struct Point { uint32_t ms; uint8_t progress; };
    for (const Point& p : {Point{0, 0}, Point{1, 0}, Point{250, 63}, Point{500, 127}, Point{999, 254}, Point{1000, 255}}) {
        StepAt(p.ms);
        EXPECT_EQ(Effect().progress, p.progress) << p.ms << " ms";
        if (p.ms == 500) {
            Frame();
            const Bgr got = PixelAt(Screen(), 20, 20);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(got[k], static_cast<uint8_t>(RED[k] + (((BLACK[k] - RED[k]) * 127) >> 8))) << k;
            ExpectGoldenFrame(Screen(), "effects_fade_127");
        }
    }
    EXPECT_EQ(TransitionMode(), 1);  // the value reached its end; the next step ends the effect
    EXPECT_EQ(StepAt(1003), 0u);
    const ScreenEffectState e = Effect();
    EXPECT_EQ(TransitionMode(), 0);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.progress, 255);
    EXPECT_EQ(e.runningCount, 0u);
    EXPECT_EQ(gScreenEffectActive.load(), 0);
    EXPECT_EQ(ProcEffectCount(0), 0u);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(PixelAt(Screen(), 20, 20), BLACK);  // a fade to black is black
}

// Fade through a colour: the parameters whose target is not neutral go there and back; the
// others stay as they are.
TEST_F(ScreenEffects, FadeThroughAColourGoesThereAndBack) {
    struct Case { int param; int16_t target; int16_t at250, at500, at750, atEnd; };
    const Case cases[] = {
        {0, 200, 98, 199, 99, 0},
        {6, 50, 75, 50, 75, 100},
        {6, 150, 124, 149, 124, 100},
        {3, -120, -59, -119, -59, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "param " << c.param << " target " << c.target);
        ShowOldScene();
        {
            CriticalLockGuard lock(gObjLock);
            gScreen.effect.color[4] = 7;  // a stale value that this effect must not touch
        }
        Show(0, false);
        ASSERT_TRUE(StartScreen(ScreenEffectKind::AlphaColor, Colour(1000, {{c.param, c.target}})));
        Disp();
        int16_t lowest = 1000, highest = -1000;
        const int16_t expected[] = {c.at250, c.at500, c.at750};
        for (uint32_t ms = 0; ms <= 1000; ms += 10) {
            StepAt(ms);
            const ScreenEffectState e = Effect();
            lowest = std::min(lowest, e.color[c.param]);
            highest = std::max(highest, e.color[c.param]);
            if (ms == 250 || ms == 500 || ms == 750) {
                EXPECT_EQ(e.color[c.param], expected[ms / 250 - 1]) << ms;
            }
            EXPECT_EQ(e.color[4], 7) << ms;
        }
        EXPECT_EQ(Effect().color[c.param], c.atEnd);
        if (c.param == 6) {
            // Saturation comes back to neutral without passing it.
            if (c.target < 100) {
                EXPECT_LE(highest, 100);
            } else {
                EXPECT_GE(lowest, 100);
            }
        }
        StepToIdle();
        EXPECT_EQ(TransitionMode(), 0);
        EXPECT_TRUE(IsNeutralColor(Effect().color));  // the end state is neutral throughout
    }
}

// The colour flash: the old picture tinted until half time, the new scene from then on, and
// the effect over only when the tint is gone.
TEST_F(ScreenEffects, ColourFlashCutsAtHalfTimeAndEndsNeutral) {
    ShowOldScene();
    Show(0, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::ColorFlash, Colour(1000, {{0, 200}, {8, 40}})));
    Disp();
    StepAt(400);
    EXPECT_EQ(Effect().progress, 1);
    EXPECT_GT(Effect().color[0], 0);
    StepAt(510);
    EXPECT_EQ(Effect().progress, 255);
    EXPECT_FALSE(IsNeutralColor(Effect().color));
    EXPECT_EQ(StepAt(600), 1u);  // progress is complete but the tint is not: still running
    StepAt(1000);
    EXPECT_TRUE(IsNeutralColor(Effect().color));
    EXPECT_EQ(StepAt(1003), 0u);
    EXPECT_EQ(TransitionMode(), 0);
}

// A flash cut off by a second flash on other parameters: the first one's tint is not among the
// second one's targets. The second flash still ends (every parameter is neutral at its end)
// instead of waiting for a parameter it never writes.
TEST_F(ScreenEffects, ColourFlashAfterACutOffFlashStillEnds) {
    ShowOldScene();
    Show(0, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::ColorFlash, Colour(1000, {{0, 200}})));
    Disp();
    StepAt(300);
    ASSERT_GT(Effect().color[0], 0);
    Show(0, true);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::ColorFlash, Colour(400, {{1, 90}})));
    Disp();
    EXPECT_EQ(StepEffectWorkers(), 1u);  // the first flash has ended without its end state
    EXPECT_GT(Effect().color[0], 0);     // and left its tint
    StepAt(400);
    EXPECT_TRUE(IsNeutralColor(Effect().color));
    EXPECT_EQ(StepAt(403), 0u);
    EXPECT_EQ(TransitionMode(), 0);
}

// A flash that cuts off an effect still at progress 0 starts mirrored at 255, where its value
// never changes. The tint left on the screen (a rule wipe with colour writes its colour at its
// start; a fade through a colour keeps the one it found) is still taken away: the flash ends,
// "DispWait" would return, and the last frame is the new scene untinted. Each older worker
// sees the newer one's claim before the commit (its thread stepped in between), so it ends
// quietly and leaves its tint.
TEST_F(ScreenEffects, ColourFlashOverATintLeftAtProgressZeroEnds) {
    struct Stage {
        ScreenEffectKind kind;
        uint8_t mode;
        uint32_t ms;
        std::vector<std::pair<int, int16_t>> colour;
        uint32_t runFor;  // stepped this long before the next effect cuts it off
    };
    struct Case {
        const char* what;
        std::vector<Stage> before;
    };
    const Case cases[] = {
        {"rule wipe with colour", {{ScreenEffectKind::Alpha, 3, 5000, {{5, 90}, {7, 50}}, 0}}},
        {"moving rule wipe with colour", {{ScreenEffectKind::AlphaMskMove, 3, 5000, {{3, -60}}, 0}}},
        // A flash cut off in its second half leaves progress 255 and some tint; the fade through
        // a colour that follows starts at 0 and keeps that tint.
        {"fade through a colour over a tint",
         {{ScreenEffectKind::ColorFlash, 1, 1000, {{0, 200}}, 600}, {ScreenEffectKind::AlphaColor, 1, 5000, {{6, 50}}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        {
            CriticalLockGuard lock(gObjLock);
            CreateMaskImage(&gScreen.msks[1].image, 64, 48);
            FillMaskImage(&gScreen.msks[1].image, 200);
        }
        ShowOldScene();
        bool shown = true;
        for (const Stage& st : c.before) {
            shown = !shown;  // every effect has a change of the scene to bring in
            Show(0, shown);
            EffectStart s = MakeStart(st.ms, 0, st.mode);
            for (auto [i, v] : st.colour) s.args.color[i] = v;
            s.args.mskNo = 1;
            ASSERT_TRUE(StartScreen(st.kind, s));
            StepEffectWorkers();
            Disp();
            if (st.runFor != 0) StepAt(st.runFor);
        }
        ASSERT_EQ(Effect().progress, 0);
        ASSERT_FALSE(IsNeutralColor(Effect().color));
        shown = !shown;
        Show(0, shown);
        ASSERT_TRUE(StartScreen(ScreenEffectKind::ColorFlash, Colour(300, {{1, 120}})));
        EXPECT_EQ(StepEffectWorkers(), 0u);  // the cut-off effect has ended
        Disp();
        EXPECT_EQ(Effect().progress, 255);  // mirrored from 0
        ASSERT_FALSE(IsNeutralColor(Effect().color));
        StepAt(10);
        StepAt(20);
        StepToIdle();
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(ProcEffectCount(0), 0u);  // what "DispWait" waits for
        EXPECT_EQ(TransitionMode(), 0);
        EXPECT_TRUE(IsNeutralColor(Effect().color));
        EXPECT_TRUE(ComposeFrameNow());
        EXPECT_EQ(PixelAt(Screen(), 20, 20), shown ? RED : BLACK);
        EXPECT_EQ(PixelAt(Screen(), 2, 2), BLACK);
    }
}

// The moving rule wipe holds the threshold at 127 and ends at the first step on its end
// position; with progress, the mask moves with each progress write.
TEST_F(ScreenEffects, MaskMovesFollowTheirEasing) {
    struct Case { ScreenEffectKind kind; uint8_t easing; int32_t at500; };
    const Case cases[] = {
        {ScreenEffectKind::MskMove, 0, 50},
        {ScreenEffectKind::MskMove, 1, 25},
        {ScreenEffectKind::MskMove, 2, 75},
        {ScreenEffectKind::AlphaMskMove, 0, 50},
        {ScreenEffectKind::AlphaMskMove, 2, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " easing " << int{c.easing});
        ShowOldScene();
        Show(0, false);
        EffectStart s = MakeStart(1000, 0, 2);
        s.easing = c.easing;
        s.args.mskNo = 1;
        s.args.fromX = 0;
        s.args.toX = 100;
        s.args.fromY = 10;
        s.args.toY = -10;
        ASSERT_TRUE(StartScreen(c.kind, s));
        Disp();
        EXPECT_EQ(Effect().mskX, 0);
        EXPECT_EQ(Effect().mskY, 10);
        StepAt(500);
        EXPECT_EQ(Effect().mskX, c.at500);
        EXPECT_EQ(Effect().progress, 127);  // the threshold, or the progress at half time
        // At the duration or one step later the mask is at its end; the step after ends it.
        StepAt(1000);
        StepAt(1003);
        EXPECT_EQ(Effect().mskX, 100);
        EXPECT_EQ(Effect().mskY, -10);
        StepAt(1006);
        StepAt(1009);
        EXPECT_EQ(StepEffectWorkers(), 0u);
        EXPECT_EQ(TransitionMode(), 0);
    }
}

TEST_F(ScreenEffects, ZoomMovesItsRectangleFromTheStart) {
    ShutDownEffectWorkers();
    DestroyScreenState();
    SetUpScene(800, 600, false);
    EffectStart s = MakeStart(1000, 0, 4);
    s.args.zoomFrom = MakeRect(100, 100, 200, 200);
    s.args.zoomTo = MakeRect(0, 0, 800, 600);
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.effect.progress = 100;  // a zoom does not mirror a cut-off effect
    }
    ASSERT_TRUE(StartScreen(ScreenEffectKind::AlphaZoom, s));
    Disp();
    EXPECT_EQ(Effect().progress, 0);
    EXPECT_EQ(Effect().zoomRect, MakeRect(100, 100, 200, 200));
    StepAt(500);
    EXPECT_EQ(Effect().zoomRect, MakeRect(50, 50, 500, 400));
    EXPECT_EQ(Effect().progress, 127);
    StepAt(1000);
    EXPECT_EQ(Effect().zoomRect, MakeRect(0, 0, 800, 600));
    StepToIdle();
    EXPECT_EQ(TransitionMode(), 0);
}

// A fade cut off at progress 100 by a new fade: the first ends where it is, the new one
// starts mirrored at 155; after a complete effect the next starts at 0.
TEST_F(ScreenEffects, CutOffEffectIsContinuedMirrored) {
    ShowOldScene();
    Show(0, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000, 0, 1)));
    Disp();
    StepAt(394);  // trunc(394 x 0.255) = 100
    ASSERT_EQ(Effect().progress, 100);
    Show(0, true);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000, 0, 1)));
    Disp();
    EXPECT_EQ(Effect().progress, 155);
    EXPECT_EQ(Effect().runningCount, 2u);  // the old worker sees its generation at its next step
    EXPECT_EQ(StepEffectWorkers(), 1u);
    EXPECT_EQ(Effect().runningCount, 1u);
    EXPECT_EQ(gScreenEffectActive.load(), 1);  // the newer one still runs
    EXPECT_EQ(TransitionMode(), 1);
    StepAt(1000);
    StepToIdle();
    EXPECT_EQ(TransitionMode(), 0);
    Show(0, false);
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, MakeStart(1000, 0, 1)));
    Disp();
    EXPECT_EQ(Effect().progress, 0);
}

// The composer reports a complete rule wipe before the duration is over: the worker ends at
// its next step with its end state.
TEST_F(ScreenEffects, CompletedWipeEndsEarly) {
    {
        CriticalLockGuard lock(gObjLock);
        CreateMaskImage(&gScreen.msks[1].image, 64, 48);
        FillMaskImage(&gScreen.msks[1].image, 200);
    }
    ShowOldScene();
    Show(0, false);
    EffectStart s = MakeStart(10000, 0, 2);
    s.args.mskNo = 1;
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, s));
    Disp();
    StepAt(5000);  // progress 127: below the rule everywhere, nothing new yet
    Frame();
    EXPECT_EQ(gScreenEffectStop.load(), 0);
    StepAt(8000);  // progress 204: the rule (200) is passed everywhere
    Frame();
    EXPECT_EQ(gScreenEffectStop.load(), 1);
    EXPECT_EQ(StepAt(8003), 0u);
    EXPECT_EQ(TransitionMode(), 0);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(PixelAt(Screen(), 20, 20), BLACK);  // the wipe shows the new picture whole
}

// A rule wipe at known progress, compared exactly.
TEST_F(ScreenEffects, RuleWipeFrameAtKnownProgress) {
    {
        CriticalLockGuard lock(gObjLock);
        CreateMaskImage(&gScreen.msks[1].image, 64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) *GetMskPtr(gScreen.msks[1].image, x, y) = static_cast<uint8_t>(x * 4);
    }
    Load(0, GradientPicture(64, 48), 0, 0);
    Show(0, true);
    Disp();
    Load(0, SolidPicture(40, 30, RED), 12, 9);
    EffectStart s = MakeStart(1000, 0, 2);
    s.args.mskNo = 1;
    s.args.edge = 16;
    ASSERT_TRUE(StartScreen(ScreenEffectKind::Alpha, s));
    Disp();
    StepAt(500);
    Frame();
    ExpectGoldenFrame(Screen(), "effects_wipe_127");
    StepAt(1000);
    StepToIdle();
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(PixelAt(Screen(), 20, 20), RED);
    EXPECT_EQ(PixelAt(Screen(), 2, 2), BLACK);
}

}  // namespace
}  // namespace efx
