// The object property commands run from hand-built Seens through the command table's bodies:
// every setter followed by the getters, the "All" forms over object ranges, the range errors
// (never reported while the scene lock is held), the effect targets that mirror each change,
// the spin and recolour commands on own and CG buffer images, and the AniMove restart.
#include "properties/PropertyFixture.h"

namespace props {
namespace {

// ---------------------------------------------------------------------------------------
// Rectangles: every setter on an image in layer A, then "GetObjRect" and "GetObjPos"
// ---------------------------------------------------------------------------------------

struct RectCase {
    const char* what;
    uint16_t op;
    std::vector<int32_t> values;
    RECT dest, scr;          // expected; the image starts at (0, 0, 20, 10) in both
    RECT startDest = {0, 0, IMG_W, IMG_H};
};

const RECT kImage = {0, 0, IMG_W, IMG_H};

const std::vector<RectCase>& RectCases() {
    constexpr int32_t L = OBJ_COORD_LIMIT;
    static const std::vector<RectCase> cases = {
        {"ObjPosDest", 0x0D1D, {5, 7}, {5, 7, 25, 17}, kImage},
        {"ObjPosDestOffset", 0x0D1E, {3, -2}, {3, -2, 23, 8}, kImage},
        {"ObjPosScr", 0x0D1F, {4, 1}, kImage, {4, 1, 24, 11}},
        {"ObjPosScrOffset", 0x0D20, {-1, 2}, kImage, {-1, 2, 19, 12}},
        {"ObjSizDest", 0x0D21, {30, 40}, {0, 0, 30, 40}, kImage},
        {"ObjSizDestOffset", 0x0D22, {5, -3}, {0, 0, 25, 7}, kImage},
        {"ObjSizScr", 0x0D23, {8, 6}, kImage, {0, 0, 8, 6}},
        {"ObjSizScrOffset", 0x0D24, {-2, 4}, kImage, {0, 0, 18, 14}},
        {"ObjSiz", 0x0D25, {12, 9}, {0, 0, 12, 9}, {0, 0, 12, 9}},
        {"ObjSizOffset", 0x0D26, {1, 2}, {0, 0, 21, 12}, {0, 0, 21, 12}},
        {"ObjRectDest", 0x0D27, {10, 20, 50, 60}, {10, 20, 50, 60}, kImage},
        {"ObjRectDestOffset", 0x0D28, {1, 2, 3, 4}, {1, 2, 23, 14}, kImage},
        {"ObjRectScr", 0x0D29, {2, 3, 12, 8}, kImage, {2, 3, 12, 8}},
        {"ObjRectScrOffset", 0x0D2A, {1, 1, -1, -1}, kImage, {1, 1, 19, 9}},
        {"ObjRect", 0x0D2B, {4, 5, 14, 15}, {4, 5, 14, 15}, {4, 5, 14, 15}},
        {"ObjRectOffset", 0x0D2C, {-1, -1, 1, 1}, {-1, -1, 21, 11}, {-1, -1, 21, 11}},
        // A size offset that brings the right edge below 1 stores 0, which is then below the
        // left edge: the rectangle is kept upright (right = left), empty.
        {"ObjSizDestOffset below 1", 0x0D22, {-500, 0}, {100, 0, 100, 200}, kImage, {100, 0, 300, 200}},
        {"ObjRectDestOffset past the left edge", 0x0D28, {0, 0, -500, 0}, {100, 0, 100, 200}, kImage,
         {100, 0, 300, 200}},
        {"ObjRectDest inverted", 0x0D27, {300, 200, 100, 0}, {300, 200, 300, 200}, kImage},
        {"ObjRectScr inverted", 0x0D29, {9, 9, 2, 2}, kImage, {9, 9, 9, 9}},
        {"ObjSizDest negative", 0x0D21, {-5, -6}, {0, 0, 0, 0}, kImage},
        {"ObjRect inverted", 0x0D2B, {5, 5, 4, 4}, {5, 5, 5, 5}, {5, 5, 5, 5}},
        {"ObjRectDest whole int range", 0x0D27, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-L, -L, L, L}, kImage},
        {"ObjPosDestOffset saturates", 0x0D1E, {INT_MAX, INT_MIN}, {L, -L, L, -L}, kImage},
        {"ObjSizDestOffset saturates", 0x0D22, {INT_MAX, INT_MAX}, {0, 0, L, L}, kImage},
    };
    return cases;
}

TEST_F(PropertyCommands, RectangleSettersThenGetters) {
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    for (const RectCase& c : RectCases()) {
        SCOPED_TRACE(c.what);
        PutInLayerA(1, pic);
        {
            CriticalLockGuard lock(gObjLock);
            Obj(1).layerA.dest = c.startDest;
        }
        gAnimGo = 1;
        gBoxes.clear();
        SeenBuilder b;
        b.Op(c.op).Int(1);
        for (int32_t v : c.values) b.Int(v);
        b.Op(0x0D60).Int(1).Var(ARG_DI, 0).Var(ARG_DI, 1).Var(ARG_DI, 2).Var(ARG_DI, 3);  // GetObjRect
        b.Op(0x0D51).Int(1).Var(ARG_DI, 4).Var(ARG_DI, 5);                                // GetObjPos
        b.Op(0x0D5B).Int(1).Var(ARG_DI, 6).Var(ARG_DI, 7);                                // GetObjSize
        Run(b);
        EXPECT_TRUE(gBoxes.empty());
        const ObjLayer& l = Obj(1).layerB;
        // The image moved into layer B first; the change applies to it.
        EXPECT_FALSE(Obj(1).layerA.image.HasImage());
        ASSERT_TRUE(l.image.HasImage());
        EXPECT_TRUE(l.dest == c.dest) << Show(l.dest);
        EXPECT_TRUE(l.scr == c.scr) << Show(l.scr);
        // Mirrored into the effect targets.
        EXPECT_TRUE(l.destTarget == l.dest) << Show(l.destTarget);
        EXPECT_TRUE(l.scrTarget == l.scr) << Show(l.scrTarget);
        // The getters read layer B.
        EXPECT_EQ((std::vector<int32_t>{DI(0), DI(1), DI(2), DI(3)}),
                  (std::vector<int32_t>{c.dest.left, c.dest.top, c.dest.right, c.dest.bottom}));
        EXPECT_EQ(DI(4), c.dest.left);
        EXPECT_EQ(DI(5), c.dest.top);
        EXPECT_EQ(DI(6), IMG_W);
        EXPECT_EQ(DI(7), IMG_H);
        // Staged, the start barrier closed, the object marked for the next frame.
        EXPECT_EQ(gScreen.batchOpen.load(), 1);
        EXPECT_EQ(gScreen.composeNow.load(), 0);
        EXPECT_EQ(gAnimGo.load(), 0);
        EXPECT_EQ(Obj(1).dirty, 1);
        ReleaseObj(1);
    }
}

// ---------------------------------------------------------------------------------------
// Zoom mode, alpha and colours
// ---------------------------------------------------------------------------------------

struct ValueCase {
    const char* what;
    uint16_t op;
    std::vector<int32_t> values;
    uint8_t zoomMode, alpha;
    std::vector<int16_t> color;
};

TEST_F(PropertyCommands, ValueSettersAndTheirTargets) {
    const std::vector<int16_t> neutral = {0, 0, 0, 0, 0, 0, 100, 100, 100};
    const std::vector<ValueCase> cases = {
        {"ObjZoomMode takes the low byte", 0x0D2D, {0x101}, 1, 255, neutral},
        {"ObjAlpha", 0x0D2E, {128}, 0, 128, neutral},
        {"ObjAlpha takes the low byte", 0x0D2E, {0x1FF}, 0, 255, neutral},
        {"ObjColor", 0x0D2F, {-40, 20, 255, 1, -2, 3, 50, 0x10064, 200}, 0, 255,
         {-40, 20, 255, 1, -2, 3, 50, 100, 200}},
        {"ObjValue (colour add)", 0x0D30, {30, -30, 0x1000A}, 0, 255, {0, 0, 0, 30, -30, 10, 100, 100, 100}},
        {"ObjLight", 0x0D31, {-255, 0, 255}, 0, 255, {-255, 0, 255, 0, 0, 0, 100, 100, 100}},
        {"ObjSai", 0x0D32, {0, 150, 300}, 0, 255, {0, 0, 0, 0, 0, 0, 0, 150, 300}},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, true);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        PutInLayerA(2, pic);
        gAnimGo = 1;
        SeenBuilder b;
        b.Op(c.op).Int(2);
        for (int32_t v : c.values) b.Int(v);
        Run(b);
        EXPECT_TRUE(gBoxes.empty());
        const ObjLayer& l = Obj(2).layerB;
        ASSERT_TRUE(l.image.HasImage());
        EXPECT_EQ(l.zoomMode, c.zoomMode);
        EXPECT_EQ(l.alpha, c.alpha);
        EXPECT_EQ(l.alphaTarget, c.alpha);
        EXPECT_EQ(std::vector<int16_t>(l.color, l.color + 9), c.color);
        EXPECT_EQ(std::vector<int16_t>(l.colorTarget, l.colorTarget + 9), c.color);
        EXPECT_TRUE(l.dest == kImage);
        EXPECT_EQ(gAnimGo.load(), 0);
        EXPECT_EQ(gScreen.batchOpen.load(), 1);
        ReleaseObj(2);
    }
}

// Only the changed colour parameters are copied into the colour target: a colour effect's
// target for the other parameters stays where it was.
TEST_F(PropertyCommands, PartialColourSettersLeaveTheOtherTargets) {
    PutInLayerA(3, Picture(4, 4, false));
    {
        CriticalLockGuard lock(gObjLock);
        const int16_t target[9] = {7, 7, 7, 8, 8, 8, 90, 90, 90};
        std::memcpy(Obj(3).layerA.colorTarget, target, sizeof target);
    }
    SeenBuilder b;
    b.Op(0x0D31).Int(3).Int(1).Int(2).Int(3);  // ObjLight
    Run(b);
    const ObjLayer& l = Obj(3).layerB;
    EXPECT_EQ(std::vector<int16_t>(l.colorTarget, l.colorTarget + 9),
              (std::vector<int16_t>{1, 2, 3, 8, 8, 8, 90, 90, 90}));
    EXPECT_EQ(std::vector<int16_t>(l.color, l.color + 9), (std::vector<int16_t>{1, 2, 3, 0, 0, 0, 100, 100, 100}));
}

// ---------------------------------------------------------------------------------------
// The "All" forms
// ---------------------------------------------------------------------------------------

struct AllCase {
    const char* name;
    uint16_t allOp, singleOp;
    std::vector<int32_t> values;
};

struct LayerView {
    bool hasImage;
    RECT dest, scr, destTarget, scrTarget;
    uint8_t alpha, alphaTarget;
    std::vector<int16_t> color, colorTarget;
    bool operator==(const LayerView&) const = default;
};

LayerView ViewOf(const ObjLayer& l) {
    return {l.image.HasImage(), l.dest, l.scr, l.destTarget, l.scrTarget, l.alpha, l.alphaTarget,
            std::vector<int16_t>(l.color, l.color + 9), std::vector<int16_t>(l.colorTarget, l.colorTarget + 9)};
}

TEST_F(PropertyCommands, AllFormsChangeEverySelectedObjectAsTheSingleForm) {
    const std::vector<AllCase> cases = {
        {"AllObjPosDestOffset", 0x0D38, 0x0D1E, {3, 4}},
        {"AllObjPosScrOffset", 0x0D39, 0x0D20, {-3, 2}},
        {"AllObjSizDestOffset", 0x0D3A, 0x0D22, {-25, 5}},
        {"AllObjSizScrOffset", 0x0D3B, 0x0D24, {6, -4}},
        {"AllObjSizOffset", 0x0D3C, 0x0D26, {2, 2}},
        {"AllObjRectDestOffset", 0x0D3D, 0x0D28, {1, 2, -30, 4}},
        {"AllObjRectScrOffset", 0x0D3E, 0x0D2A, {-1, -2, 3, 4}},
        {"AllObjRectOffset", 0x0D3F, 0x0D2C, {5, 5, 5, 5}},
        {"AllObjAlpha", 0x0D40, 0x0D2E, {0x17F}},
        {"AllObjColor", 0x0D41, 0x0D2F, {1, 2, 3, 4, 5, 6, 70, 80, 90}},
        {"AllObjValue", 0x0D42, 0x0D30, {-9, 9, 19}},
        {"AllObjLight", 0x0D43, 0x0D31, {-100, 100, 50}},
        {"AllObjSai", 0x0D44, 0x0D32, {0, 200, 100}},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    // Objects 0..7 in ranges [0, 4), [4, 6), [6, 8); object 2 and 7 have no image.
    auto fill = [&] {
        for (int i = 0; i < OBJS; ++i) {
            ReleaseObj(i);
            {
                // Fresh layers: a release keeps the rectangles of an empty layer.
                CriticalLockGuard lock(gObjLock);
                Obj(i).layerA = ObjLayer{};
                Obj(i).layerB = ObjLayer{};
                Obj(i).dirty = 0;
            }
            if (i != 2 && i != 7) PutInLayerA(i, pic);
        }
    };
    for (const AllCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The single form on an object with and on one without image.
        fill();
        SeenBuilder single;
        single.Op(c.singleOp).Int(0);
        for (int32_t v : c.values) single.Int(v);
        single.Op(c.singleOp).Int(2);
        for (int32_t v : c.values) single.Int(v);
        Run(single);
        const LayerView withImage = ViewOf(Obj(0).layerB);
        const LayerView withoutImage = ViewOf(Obj(2).layerB);
        const LayerView untouched = ViewOf(Obj(4).layerA);
        // The "All" form over ranges 0 and 2 (mask 5).
        fill();
        gAnimGo = 1;
        SeenBuilder all;
        all.Op(c.allOp).Int(5);
        for (int32_t v : c.values) all.Int(v);
        Run(all);
        EXPECT_TRUE(gBoxes.empty());
        for (int i = 0; i < OBJS; ++i) {
            SCOPED_TRACE("object " + std::to_string(i));
            const bool selected = i < 4 || i >= 6;
            if (!selected) {
                EXPECT_TRUE(ViewOf(Obj(i).layerA) == untouched);
                EXPECT_FALSE(Obj(i).layerB.image.HasImage());
                EXPECT_EQ(Obj(i).dirty, 0);
                continue;
            }
            EXPECT_FALSE(Obj(i).layerA.image.HasImage());
            EXPECT_TRUE(ViewOf(Obj(i).layerB) == (i == 2 || i == 7 ? withoutImage : withImage));
            EXPECT_EQ(Obj(i).dirty, 1);
        }
        EXPECT_EQ(gAnimGo.load(), 0);
        EXPECT_EQ(gScreen.batchOpen.load(), 1);
    }
}

TEST_F(PropertyCommands, AllFormWithNoRangeStillStagesAndClosesTheBarrier) {
    PutInLayerA(1, Picture(4, 4, false));
    gAnimGo = 1;
    SeenBuilder b;
    b.Op(0x0D40).Int(0).Int(10);  // AllObjAlpha, mask 0
    Run(b);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 0);
    EXPECT_EQ(gAnimGo.load(), 0);
    EXPECT_TRUE(Obj(1).layerA.image.HasImage());
    EXPECT_EQ(Obj(1).layerA.alpha, 255);
}

// ---------------------------------------------------------------------------------------
// Range errors
// ---------------------------------------------------------------------------------------

// Every single-object command with object number 8 (one past the table) and 65536 + 9: the
// range message, no variable written, nothing staged; and no box while gObjLock is held.
TEST_F(PropertyCommands, ObjectNumbersOutOfRangeAreReportedOutsideTheLock) {
    const uint16_t ops[] = {0x0D1D, 0x0D1E, 0x0D1F, 0x0D20, 0x0D21, 0x0D22, 0x0D23, 0x0D24, 0x0D25, 0x0D26, 0x0D27,
                            0x0D28, 0x0D29, 0x0D2A, 0x0D2B, 0x0D2C, 0x0D2D, 0x0D2E, 0x0D2F, 0x0D30, 0x0D31, 0x0D32,
                            0x0D46, 0x0D53, 0x0D51, 0x0D5B, 0x0D60};
    for (uint16_t op : ops) {
        const CommandInfo* info = FindCommandByCode(op);
        ASSERT_NE(info, nullptr);
        SCOPED_TRACE(info->name);
        for (int32_t number : {OBJS, 65536 + 9}) {
            gBoxes.clear();
            gBoxUnderLock.clear();
            gScreen.batchOpen = 0;
            for (int i = 0; i < 4; ++i) gDI[i] = 77;
            SeenBuilder b;
            b.Op(op).Int(number);
            int var = 0;
            for (size_t k = 1; k < info->signature.size(); ++k) {
                if (info->signature[k] == 'n') b.Var(ARG_DI, static_cast<uint32_t>(var++));
                else b.Int(3);
            }
            Run(b);
            const std::string text = "指定レイヤー番号「" + std::to_string(number & 0xFFFF) + "」が範囲外です";
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(text.c_str())});
            EXPECT_EQ(gBoxUnderLock, std::vector<bool>{false});
            for (int i = 0; i < 4; ++i) EXPECT_EQ(gDI[i], 77);
            EXPECT_EQ(gScreen.batchOpen.load(), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------------

TEST_F(PropertyCommands, GettersReadTheCurrentLayer) {
    // No image in either layer: "GetObjPos" reads layer B, "GetObjSize" gives 0 x 0.
    SeenBuilder b;
    b.Op(0x0D1D).Int(4).Int(7).Int(9);  // ObjPosDest on an empty object
    b.Op(0x0D51).Int(4).Var(ARG_DI, 0).Var(ARG_DI, 1);
    b.Op(0x0D5B).Int(4).Var(ARG_DI, 2).Var(ARG_DI, 3);
    Run(b);
    EXPECT_EQ(DI(0), 7);
    EXPECT_EQ(DI(1), 9);
    EXPECT_EQ(DI(2), 0);
    EXPECT_EQ(DI(3), 0);
    // Only layer A with an image: its rectangle and size.
    PutInLayerA(5, Picture(6, 3, false));
    {
        CriticalLockGuard lock(gObjLock);
        Obj(5).layerA.dest = MakeRect(11, 12, 17, 15);
        Obj(5).layerB.dest = MakeRect(1, 2, 3, 4);
    }
    SeenBuilder a;
    a.Op(0x0D51).Int(5).Var(ARG_DI, 0).Var(ARG_DI, 1);
    a.Op(0x0D5B).Int(5).Var(ARG_DI, 2).Var(ARG_DI, 3);
    a.Op(0x0D60).Int(5).Var(ARG_DI, 4).Var(ARG_DI, 5).Var(ARG_DI, 6).Var(ARG_DI, 7);
    Run(a);
    EXPECT_EQ((std::vector<int32_t>{DI(0), DI(1), DI(2), DI(3), DI(4), DI(5), DI(6), DI(7)}),
              (std::vector<int32_t>{11, 12, 6, 3, 11, 12, 17, 15}));
    // Both layers with images: layer B.
    ASSERT_TRUE(LoadObjImage(5, ImageCopyOf(Picture(9, 8, false)), ""));
    Run(a);
    EXPECT_EQ((std::vector<int32_t>{DI(0), DI(1), DI(2), DI(3), DI(4), DI(5), DI(6), DI(7)}),
              (std::vector<int32_t>{0, 0, 9, 8, 0, 0, 9, 8}));
    EXPECT_TRUE(gBoxes.empty());
}

// ---------------------------------------------------------------------------------------
// Spin
// ---------------------------------------------------------------------------------------

TEST_F(PropertyCommands, SpinTurnsTheUnrotatedImageAndZeroRestoresIt) {
    const CGImage pic = Picture(IMG_W, IMG_H, true);
    PutInLayerA(1, pic);
    const CgBlock* original = Obj(1).layerA.image.block.get();
    CGImage at60;
    ASSERT_TRUE(RotateImage(pic, &at60, 60));
    gAnimGo = 1;
    SeenBuilder b;
    b.Op(0x0D46).Int(1).Int(30).Op(0x0D46).Int(1).Int(60);
    Run(b);
    ObjLayer& l = Obj(1).layerB;
    ASSERT_TRUE(l.image.HasImage());
    ASSERT_TRUE(l.baseImage.HasImage());
    EXPECT_EQ(l.baseImage.block.get(), original);
    // 60 degrees of the unrotated picture, not 90.
    EXPECT_EQ(l.image.Width(), at60.Width());
    EXPECT_EQ(l.image.Height(), at60.Height());
    EXPECT_EQ(Pixels(l.image), Pixels(at60));
    EXPECT_EQ(l.spin, 60.0);
    EXPECT_EQ(l.spinTarget, 60.0);
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(l.baseCgbNo, -1);
    EXPECT_EQ(gAnimGo.load(), 1);  // spin does not close the start barrier
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_TRUE(gAniMoveStarts.empty());
    SeenBuilder z;
    z.Op(0x0D46).Int(1).Int(0);
    Run(z);
    EXPECT_EQ(l.image.block.get(), original);
    EXPECT_FALSE(l.baseImage.HasImage());
    EXPECT_EQ(l.cgbNo, -1);
    EXPECT_EQ(l.baseCgbNo, -1);
    EXPECT_EQ(l.spin, 0.0);
    EXPECT_EQ(l.spinTarget, 0.0);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PropertyCommands, SpinOfACgBufferImageKeepsTheLinkForTheWayBack) {
    CloneCGImage(&gScreen.cgbs[2].image, Picture(8, 8, false));
    const std::vector<uint8_t> buffer = Pixels(gScreen.cgbs[2].image);
    ASSERT_TRUE(LinkObjToCgb(3, 2));
    SeenBuilder b;
    b.Op(0x0D46).Int(3).Int(45);
    Run(b);
    const ObjLayer& l = Obj(3).layerB;
    EXPECT_EQ(l.baseCgbNo, 2);
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(l.baseImage.block, gScreen.cgbs[2].image.block);
    EXPECT_NE(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_EQ(Pixels(gScreen.cgbs[2].image), buffer);
    SeenBuilder z;
    z.Op(0x0D46).Int(3).Int(0);
    Run(z);
    EXPECT_EQ(l.cgbNo, 2);
    EXPECT_EQ(l.image.block, gScreen.cgbs[2].image.block);
}

TEST_F(PropertyCommands, SpinWithoutImageIsReportedAfterStaging) {
    SeenBuilder b;
    b.Op(0x0D46).Int(3).Int(30);
    Run(b);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp("画像の設定されていないレイヤー「3」に対して回転処理を実行しました")});
    EXPECT_EQ(gBoxUnderLock, std::vector<bool>{false});
    EXPECT_EQ(gScreen.batchOpen.load(), 1);  // the staging done before the test stays
    EXPECT_FALSE(ObjHasImage(Obj(3)));
}

// ---------------------------------------------------------------------------------------
// Recolour
// ---------------------------------------------------------------------------------------

// An object that shows a CG buffer is recoloured in a copy of its own: the buffer keeps its
// pixels, and the buffer and the object can each be released or reloaded afterwards.
TEST_F(PropertyCommands, RecolourOfACgBufferImagePaintsACopy) {
    CloneCGImage(&gScreen.cgbs[1].image, Picture(6, 5, true));
    const std::vector<uint8_t> buffer = Pixels(gScreen.cgbs[1].image);
    ASSERT_TRUE(LinkObjToCgb(2, 1));
    ASSERT_TRUE(LinkObjToCgb(3, 1));  // a second viewer of the same buffer
    SeenBuilder b;
    b.Op(0x0D53).Int(2).Int(0x1FF).Int(0x80).Int(0x10);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    const ObjLayer& l = Obj(2).layerB;
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_NE(l.image.block, gScreen.cgbs[1].image.block);
    EXPECT_EQ(Pixels(gScreen.cgbs[1].image), buffer);
    EXPECT_EQ(Pixels(Obj(3).layerB.image), buffer);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = GetCgbPixelPtr(l.image, x, y);
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0x10, 0x80, 0xFF})) << x << "," << y;
            // The mask stays: the object keeps its shape in one colour.
            EXPECT_EQ(*GetCgbMaskPtr(l.image, x, y), *GetCgbMaskPtr(gScreen.cgbs[1].image, x, y));
        }
    EXPECT_EQ(Obj(2).dirty, 1);
    // The buffer reloaded: the recoloured object no longer follows it, the other viewer does.
    ASSERT_TRUE(LoadCgbImage(1, ImageCopyOf(Picture(3, 3, false)), "other"));
    EXPECT_EQ(Obj(2).layerB.image.Width(), 6u);
    EXPECT_EQ(Obj(3).layerB.image.Width(), 3u);
    ReleaseCgb(1);
    EXPECT_TRUE(Obj(2).layerB.image.HasImage());
    ReleaseObj(2);
    EXPECT_FALSE(ObjHasImage(Obj(2)));
}

// Only the drawn part (scr) is filled; for a picture whose stored pixels sit at offsets the
// part is taken in the picture's coordinates.
TEST_F(PropertyCommands, RecolourFillsTheSourceRectangle) {
    CGImage pic = Picture(8, 6, false);
    pic.header->offsetX = 2;
    pic.header->offsetY = 1;
    ASSERT_TRUE(LoadObjImage(4, ImageCopyOf(pic), ""));
    SeenBuilder b;
    b.Op(0x0D29).Int(4).Int(3).Int(2).Int(6).Int(4);  // ObjRectScr: picture (3, 2)-(6, 4)
    b.Op(0x0D53).Int(4).Int(1).Int(2).Int(3);
    Run(b);
    const CGImage& im = Obj(4).layerB.image;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;  // stored = picture - offsets
            const uint8_t* p = GetCgbPixelPtr(im, x, y);
            const uint8_t* o = GetCgbPixelPtr(pic, x, y);
            if (inside) EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{3, 2, 1})) << x << "," << y;
            else EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{o[0], o[1], o[2]})) << x << "," << y;
        }
    EXPECT_EQ(Obj(4).layerB.cgbNo, -2);
    // Nothing to recolour: no box, nothing else changes.
    SeenBuilder e;
    e.Op(0x0D53).Int(6).Int(1).Int(2).Int(3);
    Run(e);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(ObjHasImage(Obj(6)));
}

// ---------------------------------------------------------------------------------------
// AniMove restart
// ---------------------------------------------------------------------------------------

TEST_F(PropertyCommands, PropertyChangesRestartTheAniMoveOfLayerB) {
    const CGImage pic = Picture(4, 4, false);
    auto playing = [&](int n, uint8_t mode, uint8_t source) {
        ASSERT_TRUE(LoadObjImage(n, ImageCopyOf(pic), "walk.anm"));
        CriticalLockGuard lock(gObjLock);
        Obj(n).layerB.aniMoveSource = source;
        Obj(n).layerB.aniMoveMode = mode;
    };
    playing(1, 2, 1);
    playing(2, 0, 1);  // stopped: no restart
    playing(3, 1, 0);  // not from an AniMove file: no restart
    playing(6, 1, 1);
    SeenBuilder b;
    b.Op(0x0D2E).Int(1).Int(100);       // ObjAlpha: restart
    b.Op(0x0D2E).Int(2).Int(100);
    b.Op(0x0D2E).Int(3).Int(100);
    b.Op(0x0D46).Int(1).Int(10);        // ObjSpin: none
    b.Op(0x0D53).Int(6).Int(1).Int(1).Int(1);  // ObjReColor: none
    b.Op(0x0D42).Int(7).Int(1).Int(1).Int(1);  // AllObjValue over every range: 1 and 6
    Run(b);
    ASSERT_EQ(gAniMoveStarts.size(), 3u);
    const int32_t objs[] = {1, 1, 6};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gAniMoveStarts[i].objNo, objs[i]);
        EXPECT_EQ(gAniMoveStarts[i].layer, 1);
        EXPECT_NE(gAniMoveStarts[i].path.find("walk.anm"), std::string::npos) << gAniMoveStarts[i].path;
        EXPECT_NE(gAniMoveStarts[i].path.find("anm"), std::string::npos);
        EXPECT_FALSE(gAniMoveStarts[i].underLock);
    }
    EXPECT_EQ(gAnimGo.load(), 0);
}

}  // namespace
}  // namespace props
