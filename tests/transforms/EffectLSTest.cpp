// The EffectLS commands and their transform re-render workers on the test's clock: the
// transform at chosen milliseconds with each easing, the picture drawn from the object's file,
// at most once per composed frame and interval, the end drawn with the layer's own
// interpolation, skipping, "StopEffectLS", the layer's speed and pause, a newer effect, the
// release of the layer, a layer that shows a CG buffer, the resize form and the AniMove form.
#include <climits>
#include <cmath>

#include "animation/TransformWorkers.h"
#include "graphics/ImageTransform.h"
#include "transforms/TimedScene.h"

namespace timed {
namespace {

class EffectLS : public TimedScene {
protected:
    void SetUp() override {
        TimedScene::SetUp();
        WriteGameFile("cg/pic.cg", CgFile(Gradient(400, 300), 1));
        WriteGameFile("cg/rle.cg", CgFile(Gradient(120, 80), 0));
        ASSERT_TRUE(LoadCgFromFileAny(&pic_, folder_ + "/cg/pic.cg", 0, 0));
        std::vector<AniMoveFrameSource> frames(3);
        for (int i = 0; i < 3; ++i) frames[i].file = CgFile(Gradient(80 + 10 * i, 60), 1);
        std::vector<uint8_t> anm;
        ASSERT_TRUE(EncodeAniMove(frames, 0, &anm));
        WriteGameFile("anm/walk.anm", anm);
    }

    // "EffectLS_Trans" (0x0F4E), "EffectLS_AniMoveTrans" (0x0F4D), "EffectLS_TransReSize" (0x0F4F).
    static void Cmd(SeenBuilder& b, uint16_t op, int obj, int ms, int x, int y, int w, int h, int angle, int quality,
                    int easing) {
        b.Op(op).Int(obj).Int(ms).Int(x).Int(y).Int(w).Int(h).Int(angle).Int(quality).Int(easing);
    }
    void StartTrans(int obj, int ms, int x, int y, int w, int h, int angle, int quality, int easing) {
        SeenBuilder b;
        Cmd(b, 0x0F4E, obj, ms, x, y, w, h, angle, quality, easing);
        Run(b);
    }
    // The in-place picture of the source rectangle over a box of the picture's size.
    std::vector<uint8_t> Expected(int x, int y, int w, int h, double angle, uint8_t quality) {
        CGImage src = pic_;
        if (static_cast<int>(angle) % 360 != 0) EnsureCgbMask(&src);
        CGImage out;
        EXPECT_TRUE(RotateIntoCGBuffer(&out, src, nullptr, nullptr, 400, 300, x, y, w, h, angle, quality));
        return Pixels(out);
    }
    ObjLayer& A(int n) { return Obj(n).layerA; }

    CGImage pic_;
};

// The transform at chosen milliseconds of a 1000 ms move from (0, 0, 400, 300) to (100, 75,
// 200, 150), by easing; the picture shows the rectangle of that moment enlarged to 400 x 300.
TEST_F(EffectLS, TransformAtChosenMilliseconds) {
    struct Case {
        int easing;
        uint32_t ms;
        std::vector<int32_t> trans;
    };
    const Case cases[] = {
        {0, 500, {50, 37, 300, 225}},
        {0, 250, {25, 18, 350, 263}},
        {1, 500, {25, 18, 350, 263}},
        {2, 500, {75, 56, 250, 188}},
        {0, 1000, {100, 75, 200, 150}},
        {0, 1700, {100, 75, 200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "easing " << c.easing << " at " << c.ms);
        ShowFile(1, "pic.cg", 0, 0);
        StartTrans(1, 1000, 100, 75, 200, 150, 0, 2, c.easing);
        EXPECT_EQ(RunningEffectCount(), 0u);  // waits for the commit
        Disp();
        EXPECT_EQ(RunningEffectCount(), 1u);
        EXPECT_EQ(A(1).transAnimating, 1);
        EXPECT_EQ(std::vector<int32_t>(A(1).transTarget, A(1).transTarget + 4), (std::vector<int32_t>{100, 75, 200, 150}));
        StepAt(c.ms);
        EXPECT_EQ(Trans(A(1)), c.trans);
        if (c.ms < 1000) {
            EXPECT_EQ(Pixels(A(1).image), Expected(c.trans[0], c.trans[1], c.trans[2], c.trans[3], 0, 1));
            EXPECT_EQ(A(1).cgbNo, -2);
        }
        Frame();
        StepAt(1000);
        Frame();
        StepAt(1030);
        StepAt(1060);
        EXPECT_EQ(RunningEffectCount(), 0u);
        // The last picture with the layer's own interpolation (quality 2).
        EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{100, 75, 200, 150}));
        EXPECT_EQ(Pixels(A(1).image), Expected(100, 75, 200, 150, 0, 2));
        EXPECT_EQ(A(1).aniMoveInterpolation, 2);
        EXPECT_EQ(A(1).transAnimating, 0);
        EXPECT_EQ(A(1).effectCount, 0);
        EXPECT_EQ(Obj(1).effectCount, 0u);
        ReleaseObj(1);
        Frame();
    }
}

// The picture is drawn again only after the composer has taken the previous one, and at most
// once every 18 ms.
TEST_F(EffectLS, DrawsOncePerComposedFrameAndInterval) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 1000, 100, 75, 200, 150, 0, 2, 0);
    Disp();
    StepAt(100);
    const std::vector<int32_t> first = Trans(A(1));
    EXPECT_EQ(first, (std::vector<int32_t>{10, 7, 380, 285}));
    EXPECT_EQ(Obj(1).dirty, 1);
    StepAt(200);  // the frame has not been composed: nothing moves
    EXPECT_EQ(Trans(A(1)), first);
    Frame();
    EXPECT_EQ(Obj(1).dirty, 0);
    StepAt(210);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{21, 15, 358, 269}));
    Frame();
    StepAt(220);  // 10 ms after the last drawing
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{21, 15, 358, 269}));
    StepAt(228);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{22, 17, 355, 266}));
    EXPECT_EQ(Pixels(A(1).image), Expected(22, 17, 355, 266, 0, 1));
}

// Skipping in the main process: no worker, the targets and the picture at once with the
// command's quality.
TEST_F(EffectLS, SkippingDrawsTheEndAtOnce) {
    ShowFile(1, "pic.cg", 0, 0);
    gTestSkipping = true;
    StartTrans(1, 1000, 100, 75, 200, 150, 30, 5, 0);
    EXPECT_EQ(gWaitingEffects.load(), 0u);
    Disp();
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{100, 75, 200, 150}));
    EXPECT_EQ(A(1).aniMoveTransAngle, 30.0);
    EXPECT_EQ(Pixels(A(1).image), Expected(100, 75, 200, 150, 30, 5));
    EXPECT_EQ(A(1).cgbNo, -2);
}

// Skipping that starts while the effect runs ends it at its next step, drawn once.
TEST_F(EffectLS, SkipDuringTheMoveJumpsToTheEnd) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 1000, 100, 75, 200, 150, 0, 4, 0);
    Disp();
    StepAt(300);
    gTestSkipping = true;
    StepAt(310);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{100, 75, 200, 150}));
    EXPECT_EQ(Pixels(A(1).image), Expected(100, 75, 200, 150, 0, 4));
}

// "StopEffectLS" half-way leaves the half-way transform, drawn with the layer's interpolation;
// a quality of 0 (nearest) shows that it is not the steps' interpolation.
TEST_F(EffectLS, StopLeavesTheHalfWayTransformDrawnWithTheLayersQuality) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 1000, 100, 75, 200, 150, 0, 0, 0);
    Disp();
    StepAt(500);
    ASSERT_EQ(Trans(A(1)), (std::vector<int32_t>{50, 37, 300, 225}));
    ASSERT_EQ(Pixels(A(1).image), Expected(50, 37, 300, 225, 0, 1));
    SeenBuilder b;
    b.Op(0x0F1B).Int(1);
    Run(b);
    StepAt(520);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{50, 37, 300, 225}));
    EXPECT_EQ(Pixels(A(1).image), Expected(50, 37, 300, 225, 0, 0));
    EXPECT_NE(Expected(50, 37, 300, 225, 0, 0), Expected(50, 37, 300, 225, 0, 1));
    // The next command clears the stop request.
    StartTrans(1, 100, 0, 0, 400, 300, 0, 2, 0);
    Disp();
    EXPECT_EQ(Obj(1).efsFlag, 0);
    EXPECT_EQ(RunningEffectCount(), 1u);
}

// The layer's speed factor and pause: speed 2 half-way makes the rest take 250 ms; a pause
// holds the move, the paused time does not count and skipping does not end it.
TEST_F(EffectLS, SpeedAndPauseOfTheLayer) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 1000, 100, 75, 200, 150, 0, 2, 0);
    Disp();
    StepAt(400);
    ASSERT_EQ(Trans(A(1)), (std::vector<int32_t>{40, 30, 320, 240}));
    Frame();
    // Seen at the step at 500: 500 ms used, the other 500 at twice the speed from where the
    // transform is, over 250 ms.
    A(1).efsSpeed = 2.0;
    StepAt(500);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{40, 30, 320, 240}));
    StepAt(625);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{70, 52, 260, 195}));
    Frame();
    A(1).efsPause = 1;
    gTestSkipping = true;
    StepAt(700);
    StepAt(2700);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{70, 52, 260, 195}));
    EXPECT_EQ(RunningEffectCount(), 1u);
    gTestSkipping = false;
    A(1).efsPause = 0;
    StepAt(2701);  // 2 s paused: 626 ms of moving time
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{70, 52, 260, 195}));
    Frame();
    StepAt(2900);  // 825: past the end at 750
    Frame();
    StepAt(2930);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{100, 75, 200, 150}));
}

// A newer effect on the layer ends the older without its end state; releasing the layer ends
// the worker and leaves the released layer empty.
TEST_F(EffectLS, NewerEffectAndReleaseEndTheWorker) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 1000, 100, 75, 200, 150, 0, 2, 0);
    Disp();
    StepAt(500);
    Frame();
    StartTrans(1, 1000, 0, 0, 400, 300, 0, 2, 0);
    Disp();
    StepAt(10);
    EXPECT_EQ(RunningEffectCount(), 1u);
    EXPECT_EQ(A(1).transAnimating, 1);
    EXPECT_EQ(Obj(1).effectCount, 1u);
    // The second started from where the first was: half-way back after 500 ms.
    Frame();
    StepAt(500);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{25, 19, 350, 262}));
    ReleaseObj(1);
    StepAt(600);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_FALSE(Obj(1).layerA.image.HasImage());
    EXPECT_FALSE(Obj(1).layerB.image.HasImage());
}

// A layer that shows a CG buffer gets a picture of its own; the buffer's pixels stay.
TEST_F(EffectLS, NeverDrawsIntoTheBuffersPicture) {
    ASSERT_TRUE(LoadCgbImage(2, ImageFromFile(ResolveDataPath(false, "cg", "pic.cg")), "pic.cg"));
    const std::vector<uint8_t> before = Pixels(gScreen.cgbs[2].image);
    ASSERT_TRUE(LinkObjToCgb(1, 2));
    std::strcpy(Obj(1).layerB.aniMoveFile, "pic.cg");
    ASSERT_TRUE(ShowObj(1, true));
    Disp();
    ASSERT_EQ(A(1).cgbNo, 2);
    StartTrans(1, 400, 100, 75, 200, 150, 90, 2, 0);
    Disp();
    StepAt(200);
    Frame();
    StepAt(400);
    Frame();
    StepAt(430);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(A(1).cgbNo, -2);
    EXPECT_EQ(Pixels(A(1).image), Expected(100, 75, 200, 150, 90, 2));
    EXPECT_EQ(Pixels(gScreen.cgbs[2].image), before);
    EXPECT_FALSE(gScreen.cgbs[2].image.HasMask());
}

// Width and height below 1 move towards 1 ("EffectLS_Trans" and the resize form).
TEST_F(EffectLS, SizesBelowOneBecomeOne) {
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 100, 0, 0, 0, -5, 0, 2, 0);
    Disp();
    StepAt(100);
    Frame();
    StepAt(130);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(A(1).image.Width(), 400u);
}

// "EffectLS_TransReSize" (obj, 500, 100, 50, 320, 240, 0, 2, 0): the top-left corner to (100, 50)
// and the size to 320 x 240 over half a second, the whole picture drawn over that box.
TEST_F(EffectLS, ResizeMovesAndResizes) {
    ShowFile(1, "pic.cg", 0, 0);
    SeenBuilder b;
    Cmd(b, 0x0F4F, 1, 500, 100, 50, 320, 240, 0, 2, 0);
    Run(b);
    ASSERT_EQ(Trans(A(1)), (std::vector<int32_t>{0, 0, 400, 300}));  // a loaded picture's own size
    Disp();
    StepAt(250);
    EXPECT_TRUE(A(1).dest == MakeRect(50, 25, 410, 295));
    EXPECT_TRUE(A(1).scr == MakeRect(0, 0, 360, 270));
    EXPECT_EQ(A(1).image.Width(), 360u);
    Frame();
    StepAt(500);
    Frame();
    StepAt(530);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_TRUE(A(1).dest == MakeRect(100, 50, 420, 290));
    EXPECT_TRUE(A(1).scr == MakeRect(0, 0, 320, 240));
    EXPECT_EQ(A(1).image.Width(), 320u);
    EXPECT_EQ(A(1).image.Height(), 240u);
    CGImage expected;
    ASSERT_TRUE(RotateIntoCGBuffer(&expected, pic_, nullptr, nullptr, 320, 240, 0, 0, 400, 300, 0.0, 2));
    EXPECT_EQ(Pixels(A(1).image), Pixels(expected));
}

// A stopped AniMove picture is drawn from its frame; "EffectLS_AniMoveTrans" on it moves the
// fields and asks the player to draw, but draws nothing itself.
TEST_F(EffectLS, AniMovePicturesFromTheirFrame) {
    SeenBuilder load;
    load.Op(0x0D49).Int(1).Str("walk.anm").Int(2).Op(0x0D02).Int(1).Int(1);
    Run(load);
    Disp();
    ASSERT_EQ(A(1).image.Width(), 100u);
    CGImage frame;
    ASSERT_TRUE(LoadAniMoveFrame(&frame, folder_ + "/anm/walk.anm", 0, 0, 2));
    StartTrans(1, 200, 10, 10, 50, 30, 0, 2, 0);
    Disp();
    StepAt(200);
    Frame();
    StepAt(230);
    EXPECT_EQ(RunningEffectCount(), 0u);
    CGImage expected;
    ASSERT_TRUE(RotateIntoCGBuffer(&expected, frame, nullptr, nullptr, 100, 60, 10, 10, 50, 30, 0.0, 2));
    EXPECT_EQ(Pixels(A(1).image), Pixels(expected));

    const uint8_t* bits = A(1).image.bits;
    SeenBuilder b;
    Cmd(b, 0x0F4D, 1, 100, 0, 0, 0, 0, 0, 2, 0);
    Run(b);
    Disp();
    A(1).aniMoveRefresh = 0;
    StepAt(50);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{5, 5, 25, 15}));
    EXPECT_EQ(A(1).aniMoveRefresh, 1);
    EXPECT_EQ(A(1).image.bits, bits);  // not drawn
    StepAt(100);
    StepAt(120);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{0, 0, 0, 0}));
}

// "EffectLS_Trans" on an AniMove that plays leaves the drawing to its player: the transform
// moves and each step asks the player to draw its frames with it, the picture is not touched.
TEST_F(EffectLS, PlayingAniMoveIsLeftToItsPlayer) {
    SeenBuilder load;
    load.Op(0x0D49).Int(1).Str("walk.anm").Int(0).Op(0x0D02).Int(1).Int(1);
    Run(load);
    Disp();
    A(1).aniMoveMode = 2;  // as the player leaves a looping AniMove
    const uint8_t* bits = A(1).image.bits;
    StartTrans(1, 200, 20, 10, 40, 40, 0, 2, 0);
    Disp();
    A(1).aniMoveRefresh = 0;
    StepAt(100);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{10, 5, 60, 50}));
    EXPECT_EQ(A(1).aniMoveRefresh, 1);
    EXPECT_EQ(A(1).image.bits, bits);
    StepAt(200);
    StepAt(220);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{20, 10, 40, 40}));
    EXPECT_EQ(A(1).image.bits, bits);
}

// A file that cannot be read: the fields move, nothing is drawn, no message.
TEST_F(EffectLS, UnreadableSourceMovesTheFieldsOnly) {
    ShowFile(1, "pic.cg", 0, 0);
    std::strcpy(A(1).aniMoveFile, "gone.cg");
    const uint8_t* bits = A(1).image.bits;
    StartTrans(1, 100, 100, 75, 200, 150, 0, 2, 0);
    Disp();
    StepAt(100);
    StepAt(130);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Trans(A(1)), (std::vector<int32_t>{100, 75, 200, 150}));
    EXPECT_EQ(A(1).image.bits, bits);
    EXPECT_TRUE(gBoxes.empty());
}

// Extreme operands: a resize to the far ends of the coordinates saturates at the scene's limit
// and still ends; a layer speed near 0 stretches the move without overflowing its duration.
TEST_F(EffectLS, ExtremeOperandsSaturate) {
    ShowFile(1, "pic.cg", 0, 0);
    SeenBuilder b;
    Cmd(b, 0x0F4F, 1, 100, INT32_MIN, INT32_MAX, 50, 40, 0, 2, 0);
    Run(b);
    Disp();
    StepAt(50);
    Frame();
    StepAt(100);
    Frame();
    StepAt(130);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_TRUE(A(1).dest == MakeRect(-OBJ_COORD_LIMIT, OBJ_COORD_LIMIT, -OBJ_COORD_LIMIT + 50, OBJ_COORD_LIMIT)) << A(1).dest.left;
    EXPECT_EQ(A(1).image.Width(), 50u);

    A(1).efsSpeed = 1e-12;
    StartTrans(1, 1000, 10, 10, 20, 20, 0, 2, 0);
    Disp();
    StepAt(500);
    EXPECT_EQ(RunningEffectCount(), 1u);
    A(1).efsSpeed = 1.0;
    StepAt(501);
    Frame();
    StepAt(1600);
    Frame();
    StepAt(1630);
    EXPECT_EQ(RunningEffectCount(), 0u);
}

// On the workers' own threads: "EffectEnd" ends a long effect at its next step with the end
// picture drawn.
TEST_F(EffectLS, OwnThreadEndsOnEffectEnd) {
    ShowFile(1, "pic.cg", 0, 0);
    SetEffectWorkerThreads(true);
    StartTrans(1, 600000, 100, 75, 200, 150, 0, 3, 0);
    Disp();
    SeenBuilder b;
    b.Op(0x0F1C);
    Run(b);
    ASSERT_TRUE(WaitEffectWorkersIdle(10000));
    std::vector<int32_t> trans;
    std::vector<uint8_t> pixels;
    {
        CriticalLockGuard lock(gObjLock);
        trans = Trans(A(1));
        pixels = Pixels(A(1).image);
    }
    EXPECT_EQ(trans, (std::vector<int32_t>{100, 75, 200, 150}));
    EXPECT_EQ(pixels, Expected(100, 75, 200, 150, 0, 3));
}

// The object number is checked; a duration of 0 ends at the first step with the end picture.
TEST_F(EffectLS, RangeAndZeroDuration) {
    StartTrans(OBJS, 100, 0, 0, 1, 1, 0, 2, 0);
    ASSERT_EQ(BoxTexts(), (std::vector<std::string>{Cp("指定レイヤー番号「8」が範囲外です")}));
    ShowFile(1, "pic.cg", 0, 0);
    StartTrans(1, 0, 100, 75, 200, 150, 0, 3, 0);
    Disp();
    StepAt(0);
    EXPECT_EQ(RunningEffectCount(), 0u);
    EXPECT_EQ(Pixels(A(1).image), Expected(100, 75, 200, 150, 0, 3));
}

}  // namespace
}  // namespace timed
