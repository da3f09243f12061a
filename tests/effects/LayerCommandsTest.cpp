// The layer effect and shake commands run from hand-built Seens through the command table's
// bodies, their workers stepped on the manual clock: the end value of every single-object
// form, the rectangle worker against the position worker, the range forms and their hidden
// objects, skip, the speed and pause of both layers, the range errors, "StopEffectLS" followed
// by a new effect, and the shake forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ManualClock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "graphics/ShakePresent.h"
#include "properties/PropertyFixture.h"

namespace props {
namespace {

inline std::atomic<bool> gCmdSkipping{false};

class LayerCommands : public PropertyCommands {
protected:
    void SetUp() override {
        PropertyCommands::SetUp();
        SetClock(&clock_);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        InstallEffectHooks();
        gScriptHooks.skipping = [] { return gCmdSkipping.load(); };
        gCmdSkipping = false;
        SetEffectWorkerThreads(false);
    }
    void TearDown() override {
        ShutDownEffectWorkers();
        SetEffectWorkerThreads(true);
        gScriptHooks.skipping = nullptr;
        gCmdSkipping = false;
        StopTimer(gAnimTimer.get());
        SetClock(nullptr);
        PropertyCommands::TearDown();
    }
    // "Disp": the batch's workers start now.
    void Commit() {
        CommitScene(false, &gPendingTransitionMode);
        commitMs_ = gEffectStartTime.load();
        ComposeFrameNow();  // the frame of the batch: the workers may write from here on
    }
    size_t StepAt(uint32_t ms) {
        while (EffectNowMs() < commitMs_ + ms) clock_.Advance(std::min<uint32_t>(commitMs_ + ms - EffectNowMs(), 500));
        return StepEffectWorkers();
    }
    // Runs the code, commits, and steps past the end of every worker.
    void RunToEnd(SeenBuilder& b, uint32_t ms = 1000) {
        Run(b);
        Commit();
        StepAt(ms);
        for (int i = 0; i < 4 && StepEffectWorkers() != 0; ++i) {
        }
    }
    ObjLayer& Current(int n) { return Obj(n).layerB.image.HasImage() ? Obj(n).layerB : Obj(n).layerA; }

    zarntest::ManualClock clock_{7000000};
    uint32_t commitMs_ = 0;
};

// Every single-object form on a 20 x 10 image at (0, 0), to its end.
TEST_F(LayerCommands, SingleObjectFormsReachTheirTargets) {
    struct Case {
        const char* what;
        uint16_t op;
        std::vector<int32_t> args;   // after the object and the duration
        std::function<std::string(const ObjLayer&)> read;
        std::string expected;
    };
    auto dest = [](const ObjLayer& l) { return Show(l.dest); };
    auto scr = [](const ObjLayer& l) { return Show(l.scr); };
    auto color = [](const ObjLayer& l) {
        std::string s;
        for (int16_t c : l.color) s += std::to_string(c) + " ";
        return s;
    };
    const std::vector<Case> cases = {
        {"EFSObjAlpha low byte", 0x0F07, {0x140}, [](const ObjLayer& l) { return std::to_string(l.alpha); }, "64"},
        {"EFSObjColor signed", 0x0F08, {-255, 0, 255, 0xFFFF, 0, 0, 100, 150, 0}, color, "-255 0 255 -1 0 0 100 150 0 "},
        {"EFSObjRectDest grows", 0x0F09, {5, 5, 105, 55, 0}, dest, "(5, 5, 105, 55)"},
        {"EFSObjRectDest same size moves", 0x0F09, {30, 40, 50, 50, 1}, dest, "(30, 40, 50, 50)"},
        {"EFSObjRectScr", 0x0F0A, {2, 2, 10, 8, 2}, scr, "(2, 2, 10, 8)"},
        {"EFSObjRectDestOffset grows", 0x0F0B, {0, 0, 100, 100, 0}, dest, "(0, 0, 120, 110)"},
        {"EFSObjRectDestOffset moves", 0x0F0B, {10, 10, 10, 10, 0}, dest, "(10, 10, 30, 20)"},
        {"EFSObjRectScrOffset", 0x0F0C, {1, 2, -1, -2, 0}, scr, "(1, 2, 19, 8)"},
        {"EFSObjPosDest", 0x0F0D, {-7, 9, 2}, dest, "(-7, 9, 13, 19)"},
        {"EFSObjPosScr", 0x0F0E, {3, 4, 0}, scr, "(3, 4, 23, 14)"},
        {"EFSObjPosDestOffset", 0x0F0F, {5, -5, 0}, dest, "(5, -5, 25, 5)"},
        {"EFSObjPosScrOffset", 0x0F10, {-2, 1, 1}, scr, "(-2, 1, 18, 11)"},
        {"EFSObjPosDestOffset saturates", 0x0F0F, {INT32_MAX, 0, 0}, dest,
         Show(MakeRect(OBJ_COORD_LIMIT, 0, OBJ_COORD_LIMIT + 20, 10))},  // the size is kept
        {"EFSObjSpin", 0x0F11, {90, 0}, [](const ObjLayer& l) { return std::to_string(l.spin); }, "90.000000"},
        {"EFSObjPosSpinDest", 0x0F12, {90, -100, 0, 0}, dest, "(-100, -99, -80, -89)"},
        {"EFSObjPosSpinScr", 0x0F13, {180, -100, 0, 2}, scr, "(-199, 0, -179, 10)"},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInLayerA(1, pic);
        SeenBuilder b;
        b.Op(c.op).Int(1).Int(400);
        for (int32_t v : c.args) b.Int(v);
        Run(b);
        EXPECT_TRUE(gBoxes.empty());
        EXPECT_EQ(gScreen.batchOpen.load(), 1);
        Commit();
        EXPECT_EQ(RunningEffectCount(), 1u);
        StepAt(400);
        StepAt(401);
        StepAt(402);
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(c.read(Current(1)), c.expected);
        ReleaseObj(1);
    }
}

TEST_F(LayerCommands, SkipAppliesTheTargetAtOnce) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    PutInLayerA(1, pic);
    gCmdSkipping = true;
    SeenBuilder b;
    b.Op(0x0F0D).Int(1).Int(1000).Int(40).Int(30).Int(0);  // EFSObjPosDest
    b.Op(0x0F11).Int(1).Int(1000).Int(90).Int(0);          // EFSObjSpin
    b.Op(0x0F07).Int(1).Int(1000).Int(7);                  // EFSObjAlpha
    Run(b);
    Commit();
    EXPECT_EQ(RunningEffectCount(), 0u);  // no worker
    EXPECT_EQ(Show(Obj(1).layerA.dest), "(40, 30, 60, 40)");
    EXPECT_EQ(Obj(1).layerA.alpha, 7);
    EXPECT_DOUBLE_EQ(Obj(1).layerA.spin, 90.0);
    EXPECT_EQ(Obj(1).layerA.cgbNo, -2);
    EXPECT_TRUE(Obj(1).layerA.baseImage.HasImage());
    EXPECT_EQ(Obj(1).dirty, 1);
    // Back to 0 while skipping: the unrotated image again.
    SeenBuilder back;
    back.Op(0x0F11).Int(1).Int(1000).Int(0).Int(0);
    Run(back);
    EXPECT_FALSE(Obj(1).layerA.baseImage.HasImage());
    EXPECT_DOUBLE_EQ(Obj(1).layerA.spin, 0.0);
}

// A move skipped while the object shakes ("ObjShake" to 40 in 100 ms, at 20 at 50 ms; then
// skipping, a move by 10) moves from the place at rest and stays there when the shake ends.
TEST_F(LayerCommands, SkippedMoveOfAShakenObjectStaysWhereItWent) {
    struct Case { const char* what; uint16_t op; int32_t first; };
    const Case cases[] = {
        {"EFSObjPosDestOffset", 0x0F0F, 1},
        {"EFASObjPosDestOffset, range 0", 0x0F19, 1},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInLayerA(1, pic);
        SeenBuilder shake;
        shake.Op(0x0F14).Int(1).Int(100).Int(40).Int(0).U8(0xFF);
        Run(shake);
        Commit();
        StepAt(50);
        ASSERT_EQ(Show(Obj(1).layerA.dest), "(20, 0, 40, 10)");
        gCmdSkipping = true;
        SeenBuilder move;
        move.Op(c.op).Int(c.first).Int(100).Int(10).Int(0).Int(0);
        Run(move);
        EXPECT_EQ(Show(Obj(1).layerA.dest), "(10, 0, 30, 10)");
        Commit();
        StepAt(60);
        StepAt(200);
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(Show(Obj(1).layerA.dest), "(10, 0, 30, 10)");
        EXPECT_EQ(Obj(1).layerA.destAnimating, 0);
        EXPECT_EQ(Obj(1).layerA.effectCount, 0);
        gCmdSkipping = false;
        ReleaseObj(1);
    }
}

TEST_F(LayerCommands, RangeFormsAndHiddenObjects) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    PutInLayerA(4, pic);  // range 2 holds objects 4 and 5; 5 is hidden and has no image
    PutInLayerA(1, pic);  // range 1
    SeenBuilder b;
    b.Op(0x0F16).Int(2).Int(300);  // EFASObjColor, range mask 2
    for (int32_t v : {10, 20, 30, 0, 0, 0, 100, 100, 100}) b.Int(v);
    b.Op(0x0F19).Int(2).Int(300).Int(5).Int(6).Int(0);  // EFASObjPosDestOffset
    Run(b);
    // The hidden object without images has the values on layer B already, without a worker.
    EXPECT_EQ(Obj(5).layerB.color[0], 10);
    EXPECT_EQ(Show(Obj(5).layerB.dest), "(5, 6, 5, 6)");
    Commit();
    EXPECT_EQ(RunningEffectCount(), 2u);
    StepAt(300);
    StepAt(301);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Obj(4).layerA.color[2], 30);
    EXPECT_EQ(Show(Obj(4).layerA.dest), "(5, 6, 25, 16)");
    EXPECT_EQ(Obj(1).layerA.color[0], 0);  // other ranges stay
    EXPECT_EQ(Show(Obj(1).layerA.dest), "(0, 0, 20, 10)");
}

TEST_F(LayerCommands, SpeedAndPauseOnBothLayers) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    PutInLayerA(1, pic);
    SeenBuilder b;
    b.Op(0x0F4B).Int(1).Int(500);  // EFSObjXspeed: factor 0.5
    b.Op(0x0F0D).Int(1).Int(1000).Int(100).Int(0).Int(0);
    Run(b);
    EXPECT_DOUBLE_EQ(Obj(1).layerA.efsSpeed, 0.5);
    EXPECT_DOUBLE_EQ(Obj(1).layerB.efsSpeed, 0.5);
    Commit();
    StepAt(1000);
    EXPECT_EQ(Obj(1).layerA.dest.left, 50);  // the move takes 2000 ms
    SeenBuilder pause;
    pause.Op(0x0F4C).Int(1).Int(0x101);  // EFSObjPouse: the low byte
    Run(pause);
    EXPECT_EQ(Obj(1).layerA.efsPause, 1);
    EXPECT_EQ(Obj(1).layerB.efsPause, 1);
    StepAt(3000);
    EXPECT_EQ(Obj(1).layerA.dest.left, 50);
    SeenBuilder go;
    go.Op(0x0F4C).Int(1).Int(0);
    Run(go);
    StepAt(4000);
    EXPECT_EQ(Obj(1).layerA.dest.left, 100);
}

TEST_F(LayerCommands, ObjectNumbersOutOfRange) {
    for (uint16_t op : {0x0F07, 0x0F11, 0x0F4B, 0x0F4C}) {
        gBoxes.clear();
        SeenBuilder b;
        b.Op(op).Int(OBJS);
        const int more = op == 0x0F07 ? 2 : op == 0x0F11 ? 3 : 1;
        for (int i = 0; i < more; ++i) b.Int(0);
        Run(b);
        ASSERT_EQ(gBoxes.size(), 1u) << op;
        EXPECT_EQ(gBoxes[0].text, Cp("指定レイヤー番号「8」が範囲外です")) << op;
        EXPECT_EQ(RunningEffectCount(), 0u);
    }
    // The shakes report an object out of range too, and start nothing.
    gBoxes.clear();
    SeenBuilder s;
    s.Op(0x0F14).Int(OBJS).Int(100).Int(1).Int(1).U8(0xFF);
    Run(s);
    EXPECT_EQ(gBoxes.size(), 1u);
    Commit();
    EXPECT_EQ(RunningEffectCount(), 0u);
}

TEST_F(LayerCommands, NewEffectAfterStopEffectLSRuns) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    PutInLayerA(1, pic);
    // A move runs; "StopEffectLS" and at once a fade of another kind: the move stops where it
    // stands although the fade's command clears the flag before any step has seen it.
    SeenBuilder move;
    move.Op(0x0F0D).Int(1).Int(1000).Int(100).Int(0).Int(0);
    Run(move);
    Commit();
    StepAt(300);
    ASSERT_EQ(Obj(1).layerA.dest.left, 30);
    SeenBuilder stop;
    stop.Op(0x0F1B).Int(1).Op(0x0F07).Int(1).Int(100).Int(0);
    Run(stop);
    Commit();
    EXPECT_EQ(StepAt(50), 1u);
    EXPECT_EQ(Obj(1).layerA.dest.left, 30);
    EXPECT_EQ(Obj(1).layerA.alpha, 128);
    StepAt(100);
    StepAt(101);
    EXPECT_EQ(RunningEffectCount(), 0u);
    SeenBuilder b;
    b.Op(0x0F1B).Int(1);                    // StopEffectLS
    b.Op(0x0F07).Int(1).Int(100).Int(255);  // EFSObjAlpha, back from 0
    b.Op(0x0F14).Int(1).Int(100).Int(4).Int(0).U8(0xFF);  // ObjShake
    Run(b);
    EXPECT_EQ(Obj(1).efsFlag, 0);
    Commit();
    EXPECT_EQ(StepAt(50), 2u);
    EXPECT_EQ(Obj(1).layerA.alpha, 127);
    EXPECT_EQ(Obj(1).layerA.dest.left, 32);
}

TEST_F(LayerCommands, ShakeForms) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    PutInLayerA(1, pic);
    // "ShakeBC": the border in the background colour; two keys.
    SeenBuilder bc;
    bc.Op(0x0F3B).Int(100).Int(6).Int(0).Int(100).Int(0).Int(0).U8(0xFF);
    Run(bc);
    Commit();
    EXPECT_EQ(gShakeBorderTiled.load(), 0);
    StepAt(50);
    EXPECT_EQ(gScreen.barX, 3);
    StepAt(200);
    StepAt(201);
    EXPECT_EQ(gScreen.barX, 0);
    EXPECT_EQ(RunningEffectCount(), 0u);
    // "ShakeEx" with ay 0: only horizontal swings; the border tiled.
    SeenBuilder ex;
    ex.Op(0x0F3C).Int(4).Int(10).Int(0).Int(10).Int(30);
    Run(ex);
    Commit();
    EXPECT_EQ(gShakeBorderTiled.load(), 1);
    StepAt(5);
    EXPECT_EQ(gScreen.barX, 2);
    EXPECT_EQ(gScreen.barY, 0);
    StepAt(15);
    EXPECT_EQ(gScreen.barX, -2);  // half-way from 4 to -8
    StepAt(40);
    StepAt(41);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(gScreen.barX, 0);
    // "ObjShakeEx" with length 0: a worker without keys that ends at once, at rest.
    SeenBuilder none;
    none.Op(0x0F15).Int(1).Int(4).Int(10).Int(4).Int(10).Int(0);
    Run(none);
    Commit();
    EXPECT_EQ(RunningEffectCount(), 1u);
    EXPECT_EQ(StepEffectWorkers(), 0u);
    EXPECT_EQ(Show(Obj(1).layerA.dest), "(0, 0, 20, 10)");
    // A move by offsets that cuts off a shake moves from the place at rest ("ObjShake" to 40
    // in 100 ms, at 20 at 50 ms; then "EFSObjPosDestOffset" by 10, and the circle likewise).
    struct Cut { const char* what; int op; const char* end; };
    const Cut cuts[] = {
        {"EFSObjPosDestOffset", 0x0F0F, "(10, 0, 30, 10)"},
        {"EFSObjRectDestOffset", 0x0F0B, "(10, 0, 30, 10)"},
        {"EFSObjPosSpinDest half a turn about (-5, 0)", 0x0F12, "(-9, 0, 11, 10)"},  // -9.99.. truncated
    };
    for (const Cut& c : cuts) {
        SeenBuilder shake;
        shake.Op(0x0F14).Int(1).Int(100).Int(40).Int(0).U8(0xFF);
        Run(shake);
        Commit();
        StepAt(50);
        ASSERT_EQ(Show(Obj(1).layerA.dest), "(20, 0, 40, 10)") << c.what;
        SeenBuilder move;
        if (c.op == 0x0F0F) move.Op(0x0F0F).Int(1).Int(100).Int(10).Int(0).Int(0);
        if (c.op == 0x0F0B) move.Op(0x0F0B).Int(1).Int(100).Int(10).Int(0).Int(10).Int(0).Int(0);
        if (c.op == 0x0F12) move.Op(0x0F12).Int(1).Int(100).Int(180).Int(-5).Int(0).Int(0);
        RunToEnd(move, 100);
        EXPECT_EQ(Show(Obj(1).layerA.dest), c.end) << c.what;
        EXPECT_EQ(RunningEffectCount(), 0u) << c.what;
        // Back where it started for the next case.
        Obj(1).layerA.dest = MakeRect(0, 0, 20, 10);
    }
    // The main process does not shake while skipping.
    gCmdSkipping = true;
    SeenBuilder skipped;
    skipped.Op(0x0F3A).Int(100).Int(5).Int(5).U8(0xFF);
    skipped.Op(0x0F3C).Int(4).Int(10).Int(0).Int(10).Int(30);
    Run(skipped);
    Commit();
    EXPECT_EQ(RunningEffectCount(), 0u);
}

}  // namespace
}  // namespace props
