// The transform and AniMove frame commands on real files (CG files of the three formats and an
// AniMove file written by the encoders): the geometry of the four conventions, the layer state
// they leave, the sources they refuse, a copy of an object onto itself, and the re-rendering of
// an object from its file.
#include <unistd.h>
#include <filesystem>

#include "graphics/CgEncode.h"
#include "graphics/CgLoad.h"
#include "properties/PropertyFixture.h"

namespace fs = std::filesystem;

namespace props {
namespace {

// Builds a picture whose channels encode the position, so a shifted, scaled or wrongly cut source
// changes the pixels. Values wrap at 256: in the 600 wide picture, x = 599 stores 599 - 512 = 87
// in the first channel.
EncodePicture Gradient(uint32_t w, uint32_t h) {
    EncodePicture p;
    p.width = w;
    p.height = h;
    p.bgr.resize(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are packed without padding, three bytes a pixel; the cast makes the index
            // size_t arithmetic instead of 32-bit.
            uint8_t* q = &p.bgr[(static_cast<size_t>(y) * w + x) * 3];
            q[0] = static_cast<uint8_t>(x);
            q[1] = static_cast<uint8_t>(y);
            q[2] = static_cast<uint8_t>(x + y);
        }
    return p;
}

// Encodes p as a CG file: format 0 has its own encoder, the other formats share the stream encoder
// and pass their number on.
std::vector<uint8_t> CgFile(const EncodePicture& p, int format) {
    std::vector<uint8_t> out;
    const bool ok = format == 0 ? EncodeCg00(p, false, &out) : EncodeCgStreamFile(p, format, false, false, &out);
    // EXPECT, not ASSERT, because a fatal googletest assertion can't be used in a function that
    // returns a value; after a failed encoding the caller still gets out as it stands.
    EXPECT_TRUE(ok);
    return out;
}

// A failed ASSERT leaves this helper but not its caller. SetUp therefore goes on to the next file,
// and googletest then skips the test body because a fatal failure was recorded.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteHostFileAtomic(path, bytes.data(), bytes.size())) << path;
}

// Adds a data folder with real files to the scene of the base fixture, so that commands naming a
// file go through the actual loading and decoding.
class TransformCommands : public PropertyCommands {
protected:
    void SetUp() override {
        PropertyCommands::SetUp();
        std::strcpy(gSystemDat.def.groupNames[GROUP_CG], "cg");
        // Process id and test name keep the folders of tests running in parallel apart.
        folder_ = testing::TempDir() + "props_trans_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier process with the same id may have left, so each test sees just
        // the files written below.
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/cg");
        fs::create_directories(folder_ + "/anm");
        // The data folder is global: it is saved before it is replaced, and TearDown puts it back
        // for the tests that follow.
        savedFolder_ = gDataFolder;
        gDataFolder = folder_;
        // The sizes and formats matter to the tests: sq, wide and big are stream files (formats 1,
        // 2 and 1), while plain is the run-length one, which a buffer or object copy refuses as a
        // source.
        WriteFile(folder_ + "/cg/sq.cg", CgFile(Gradient(200, 200), 1));
        WriteFile(folder_ + "/cg/wide.cg", CgFile(Gradient(200, 100), 2));
        WriteFile(folder_ + "/cg/big.cg", CgFile(Gradient(600, 400), 1));
        WriteFile(folder_ + "/cg/plain.cg", CgFile(Gradient(30, 20), 0));
        std::vector<AniMoveFrameSource> frames(3);
        // Frames are 80, 90 and 100 wide and all 50 high, so the width of a loaded image tells
        // which frame it came from. Frame 3 is the first number past the end.
        for (int i = 0; i < 3; ++i) frames[i].file = CgFile(Gradient(80 + 10 * i, 50), 1);
        std::vector<uint8_t> anm;
        ASSERT_TRUE(EncodeAniMove(frames, 0, &anm));
        WriteFile(folder_ + "/anm/walk.anm", anm);
    }
    void TearDown() override {
        gDataFolder = savedFolder_;
        fs::remove_all(folder_);
        PropertyCommands::TearDown();
    }
    std::string folder_, savedFolder_;
};

// One command with the layer state it must leave in object 1. The build functions are lambdas
// without captures, which is what lets them convert to plain function pointers.
struct Geometry {
    const char* what;
    void (*build)(SeenBuilder&);
    uint32_t width, height;          // of the produced image (= dest and scr)
    std::vector<int32_t> trans;      // aniMoveTrans: the source as x, y, width, height
    // In degrees, as passed to the command; it is stored unchanged even where the turn alters the
    // size of the image.
    int32_t angle;
    uint8_t source;                  // aniMoveSource
    uint32_t frame;
    const char* file;
};

// The produced image is the box around the turned target size: 100 x 100 at 45 degrees gives 100 *
// cos 45 + 100 * sin 45 = 141.4, cut to 141, and 60 x 40 at 90 degrees gives 40 x 60.
TEST_F(TransformCommands, ConventionsGiveTheTurnedBoundingSize) {
    // 0x0D4A and 0x0D4F take the source as left, top, right, bottom, 0x0D50 as x, y, width,
    // height. The layer stores the second form in either case: the edges 10, 10, 60, 40 become
    // {10, 10, 50, 30}, while 5, 5, 40, 30 given to 0x0D50 stays as it is.
    const std::vector<Geometry> cases = {
        {"LoadOBJTrans 100 x 100 of 200 x 200 at 45 degrees",
         [](SeenBuilder& b) { b.Op(0x0D4A).Int(1).Str("sq.cg").Int(100).Int(100).Int(0).Int(0).Int(200).Int(200).Int(45).Int(2); },
         141, 141, {0, 0, 200, 200}, 45, 0, 0, "sq.cg"},
        {"LoadOBJTrans, unturned part",
         [](SeenBuilder& b) { b.Op(0x0D4A).Int(1).Str("sq.cg").Int(60).Int(40).Int(10).Int(10).Int(60).Int(40).Int(0).Int(0); },
         60, 40, {10, 10, 50, 30}, 0, 0, 0, "sq.cg"},
        {"LoadOBJTrans at 90 degrees swaps the sides",
         [](SeenBuilder& b) { b.Op(0x0D4A).Int(1).Str("wide.cg").Int(60).Int(40).Int(0).Int(0).Int(200).Int(100).Int(90).Int(4); },
         40, 60, {0, 0, 200, 100}, 90, 0, 0, "wide.cg"},
        {"LoadOBJTrans of a run-length file",
         [](SeenBuilder& b) { b.Op(0x0D4A).Int(1).Str("plain.cg").Int(15).Int(10).Int(0).Int(0).Int(30).Int(20).Int(0).Int(1); },
         15, 10, {0, 0, 30, 20}, 0, 0, 0, "plain.cg"},
        {"LoadOBJAniFrame, not turned",
         [](SeenBuilder& b) { b.Op(0x0D49).Int(1).Str("walk.anm").Int(2); },
         100, 50, {0, 0, 100, 50}, 0, 1, 2, "walk.anm"},
        {"LoadOBJAniFrameTrans",
         [](SeenBuilder& b) { b.Op(0x0D4F).Int(1).Str("walk.anm").Int(1).Int(45).Int(25).Int(0).Int(0).Int(90).Int(50).Int(0).Int(3); },
         45, 25, {0, 0, 90, 50}, 0, 1, 1, "walk.anm"},
        {"LoadOBJAniFrameTransEx",
         [](SeenBuilder& b) { b.Op(0x0D50).Int(1).Str("walk.anm").Int(0).Int(30).Int(20).Int(5).Int(5).Int(40).Int(30).Int(180).Int(5); },
         30, 20, {5, 5, 40, 30}, 180, 1, 0, "walk.anm"},
    };
    for (const Geometry& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with an empty object and a closed batch; otherwise the image or the
        // batchOpen of the case before could satisfy the checks below.
        ReleaseObj(1);
        gScreen.batchOpen = 0;
        SeenBuilder b;
        c.build(b);
        Run(b);
        EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? "" : gBoxes[0].text);
        const ObjLayer& l = Obj(1).layerB;
        ASSERT_TRUE(l.image.HasImage());
        EXPECT_EQ(l.image.Width(), c.width);
        EXPECT_EQ(l.image.Height(), c.height);
        const RECT whole = MakeRect(0, 0, static_cast<int32_t>(c.width), static_cast<int32_t>(c.height));
        EXPECT_TRUE(l.dest == whole) << Show(l.dest);
        EXPECT_TRUE(l.scr == whole) << Show(l.scr);
        EXPECT_TRUE(l.destTarget == whole);
        // These images belong to the object itself; a layer linked to a CG buffer holds the number
        // of that buffer here instead.
        EXPECT_EQ(l.cgbNo, -2);
        EXPECT_EQ(std::string(l.aniMoveFile), c.file);
        EXPECT_EQ(l.aniMoveSource, c.source);
        EXPECT_EQ(l.aniMoveFrame, c.frame);
        EXPECT_EQ(l.aniMoveMode, 0);
        EXPECT_EQ(std::vector<int32_t>(l.aniMoveTrans, l.aniMoveTrans + 4), c.trans);
        // The target of the source rectangle must equal the current one, so the layer is left with
        // no pending change between the two.
        EXPECT_EQ(std::vector<int32_t>(l.transTarget, l.transTarget + 4), c.trans);
        EXPECT_EQ(l.aniMoveTransAngle, c.angle);
        EXPECT_EQ(gScreen.batchOpen.load(), 1);
    }
}

// The same part of frame 1 given in both forms: the edges 10, 10, 60, 40 and the size 50 x 30 at
// (10, 10). Target size, angle and quality are equal, so the pictures must match byte for byte.
TEST_F(TransformCommands, EdgesAndSizedSourceAgree) {
    SeenBuilder b;
    b.Op(0x0D4F).Int(1).Str("walk.anm").Int(1).Int(70).Int(50).Int(10).Int(10).Int(60).Int(40).Int(30).Int(2);
    b.Op(0x0D50).Int(2).Str("walk.anm").Int(1).Int(70).Int(50).Int(10).Int(10).Int(50).Int(30).Int(30).Int(2);
    Run(b);
    ASSERT_TRUE(Obj(1).layerB.image.HasImage());
    ASSERT_TRUE(Obj(2).layerB.image.HasImage());
    EXPECT_EQ(Obj(1).layerB.image.Width(), Obj(2).layerB.image.Width());
    EXPECT_EQ(Pixels(Obj(1).layerB.image), Pixels(Obj(2).layerB.image));
}

// The quality argument (its low byte) chooses the interpolation of the drawing: each command's
// picture equals the resampler's with that quality, and nearest, bilinear and bicubic differ.
TEST_F(TransformCommands, QualityReachesTheResampler) {
    CGImage wide;
    ASSERT_TRUE(LoadCgFromFileAny(&wide, folder_ + "/cg/wide.cg", 0, 0));
    std::vector<std::vector<uint8_t>> byQuality;
    // The values 0 to 8 stand at their own index in byQuality; 0x104 follows at index 9 and has
    // the low byte 4.
    for (int32_t q : {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x104}) {
        SCOPED_TRACE(q);
        SeenBuilder b;
        b.Op(0x0D4A).Int(1).Str("wide.cg").Int(170).Int(90).Int(3).Int(2).Int(61).Int(33).Int(20).Int(q);
        Run(b);
        // ASSERT ends the test when an image is missing, so the fixed indexes after the loop are
        // reached only with ten entries.
        ASSERT_TRUE(Obj(1).layerB.image.HasImage());
        CGImage expected;
        // The resampler takes a source size where the command took edges: 3, 2, 61, 33 gives 61 -
        // 3 = 58 by 33 - 2 = 31.
        ASSERT_TRUE(RotateIntoCGBuffer(&expected, wide, nullptr, nullptr, 170, 90, 3, 2, 58, 31, 20.0,
                                       static_cast<uint8_t>(q & 0xFF)));
        EXPECT_EQ(Pixels(Obj(1).layerB.image), Pixels(expected));
        EXPECT_EQ(Obj(1).layerB.aniMoveInterpolation, static_cast<uint8_t>(q & 0xFF));
        byQuality.push_back(Pixels(Obj(1).layerB.image));
    }
    EXPECT_NE(byQuality[0], byQuality[4]);  // nearest against bilinear
    EXPECT_NE(byQuality[4], byQuality[5]);  // bilinear against bicubic
    EXPECT_EQ(byQuality[4], byQuality[9]);  // 0x104: the low byte
}

// Two kinds of refusal: a bad number or an unusable source is reported before the target is
// touched, whereas a file or frame that fails to load is reported after the target layer was
// released and the batch opened.
TEST_F(TransformCommands, RefusedSourcesAreReported) {
    CGImage plain;
    ASSERT_TRUE(LoadCgFromFileAny(&plain, folder_ + "/cg/plain.cg", 0, 0));
    gScreen.cgbs[1].image = plain;                              // run-length: not a toolkit image
    PutInLayerA(3, Picture(8, 8, false));                       // a plain image in layer A
    struct Case {
        void (*build)(SeenBuilder&);
        const char* text;
        bool staged;  // the target layer was released (decode failures)
    };
    // Buffer 0 and object 5 are empty, buffer 1 and object 3 hold images of the wrong kind. In the
    // fifth case target 8 and source 9 are both out of range, and the one box names the target.
    const Case cases[] = {
        {[](SeenBuilder& b) { b.Op(0x0D4B).Int(2).Int(0).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "ＣＧバッファ「No.0」空のバッファ又は対応していない形式データを参照しました", false},
        {[](SeenBuilder& b) { b.Op(0x0D4B).Int(2).Int(1).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "ＣＧバッファ「No.1」空のバッファ又は対応していない形式データを参照しました", false},
        {[](SeenBuilder& b) { b.Op(0x0D4E).Int(2).Int(3).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "空のオブジェクト又は対応していない形式データを参照しました　『No:3』", false},
        {[](SeenBuilder& b) { b.Op(0x0D4E).Int(2).Int(5).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "空のオブジェクト又は対応していない形式データを参照しました　『No:5』", false},
        {[](SeenBuilder& b) { b.Op(0x0D4E).Int(OBJS).Int(9).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "指定レイヤー番号「8」が範囲外です", false},
        {[](SeenBuilder& b) { b.Op(0x0D4B).Int(2).Int(CGBS).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "指定ＣＧバッファ番号「4」が範囲外です", false},
        {[](SeenBuilder& b) { b.Op(0x0D4A).Int(2).Str("none.cg").Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "画像ファイルが読み込めません　『none.cg』", true},
        {[](SeenBuilder& b) { b.Op(0x0D49).Int(2).Str("walk.anm").Int(3); },
         "アニメデータファイルor指定フレームが読み込めません　『walk.anm』(Frame:3)", true},
        {[](SeenBuilder& b) { b.Op(0x0D4F).Int(2).Str("none.anm").Int(0).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(0).Int(2); },
         "アニメデータファイルor指定フレームが読み込めません　『none.anm』(Frame:0)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Object 2 gets a fresh picture for every case, since the load failures release it.
        ASSERT_TRUE(LoadObjImage(2, ImageCopyOf(Picture(4, 4, false)), ""));
        // Reset after the loading above, so that a 1 found later was set by the command under
        // test.
        gScreen.batchOpen = 0;
        gBoxes.clear();
        gBoxUnderLock.clear();
        SeenBuilder b;
        c.build(b);
        Run(b);
        // The whole list is compared, so a second box would fail the case as well as a wrong text.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(c.text)});
        // One entry, false: the box is shown after the scene lock was given up, so a box waiting
        // for the user doesn't block other threads that need the scene.
        EXPECT_EQ(gBoxUnderLock, std::vector<bool>{false});
        EXPECT_EQ(ObjHasImage(Obj(2)), !c.staged);
        EXPECT_EQ(gScreen.batchOpen.load(), c.staged ? 1 : 0);
    }
    // Confirms that buffer 1 was refused for its format: it does hold an image, just not a stream
    // one.
    EXPECT_FALSE(gScreen.cgbs[1].image.IsStream());
}

// The buffer's own picture is not changed by the opaque mask a turned copy needs.
TEST_F(TransformCommands, BufferCopyLeavesTheBufferAsItWas) {
    // The buffer must start without a mask, or the check that none was added to it would prove
    // nothing.
    ASSERT_TRUE(LoadCgFromFileAny(&gScreen.cgbs[2].image, folder_ + "/cg/wide.cg", 0, 0));
    ASSERT_FALSE(gScreen.cgbs[2].image.HasMask());
    const std::vector<uint8_t> before = Pixels(gScreen.cgbs[2].image);
    SeenBuilder b;
    // The angle of 30 degrees is what makes the copy need a mask; the buffer must be read without
    // gaining one.
    b.Op(0x0D4B).Int(4).Int(2).Int(50).Int(25).Int(0).Int(0).Int(200).Int(100).Int(30).Int(2);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    const ObjLayer& l = Obj(4).layerB;
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_TRUE(l.image.HasMask());
    // Different blocks mean the object owns its picture and doesn't share the pixels of the
    // buffer.
    EXPECT_NE(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_FALSE(gScreen.cgbs[2].image.HasMask());
    EXPECT_EQ(Pixels(gScreen.cgbs[2].image), before);
}

// "OBJTransCopy" of an object onto itself: the target layer released for the new image is the
// source layer; the picture is read from it first.
TEST_F(TransformCommands, CopyOfAnObjectOntoItself) {
    CGImage wide;
    ASSERT_TRUE(LoadCgFromFileAny(&wide, folder_ + "/cg/wide.cg", 0, 0));
    // The fixture stores a copy, so wide stays available for computing the expected picture.
    PutInLayerA(5, wide);
    // The command accepts just stream images as a source, so the copy has to have kept that
    // property. This also stops the test if PutInLayerA failed, as its own ASSERT returns only
    // from the helper.
    ASSERT_TRUE(Obj(5).layerA.image.IsStream());
    CGImage expected;
    ASSERT_TRUE(RotateIntoCGBuffer(&expected, wide, nullptr, nullptr, 100, 50, 0, 0, 200, 100, 0.0, 0));
    SeenBuilder b;
    b.Op(0x0D4E).Int(5).Int(5).Int(100).Int(50).Int(0).Int(0).Int(200).Int(100).Int(0).Int(0);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    const ObjLayer& l = Obj(5).layerB;
    ASSERT_TRUE(l.image.HasImage());
    // The source layer is empty afterwards and the new picture is in layer B.
    EXPECT_FALSE(Obj(5).layerA.image.HasImage());
    EXPECT_EQ(l.image.Width(), 100u);
    EXPECT_EQ(Pixels(l.image), Pixels(expected));
}

// ObjTrans keeps the size of the image and redraws a chosen part of the file over all of it. Its
// source is given as x, y, width, height, so 50, 25, 100, 50 is stored unchanged.
TEST_F(TransformCommands, ObjTransDrawsThePartOfTheFileInPlace) {
    SeenBuilder load;
    load.Op(0x0D08).Int(1).Str("wide.cg");  // LoadOBJ: 200 x 100
    Run(load);
    ASSERT_TRUE(Obj(1).layerB.image.HasImage());
    CGImage wide;
    ASSERT_TRUE(LoadCgFromFileAny(&wide, folder_ + "/cg/wide.cg", 0, 0));
    CGImage expected;
    ASSERT_TRUE(RotateIntoCGBuffer(&expected, wide, nullptr, nullptr, 200, 100, 50, 25, 100, 50, 0.0, 2));
    // Set to 1 so that a command that stopped the animations, as ObjTrans does for a playing
    // AniMove, would show as 0 below.
    gAnimGo = 1;
    SeenBuilder b;
    b.Op(0x0D58).Int(1).Int(50).Int(25).Int(100).Int(50).Int(0).Int(2);
    Run(b);
    const ObjLayer& l = Obj(1).layerB;
    EXPECT_EQ(l.image.Width(), 200u);
    EXPECT_EQ(l.image.Height(), 100u);
    EXPECT_EQ(Pixels(l.image), Pixels(expected));  // the middle quarter, enlarged
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(std::vector<int32_t>(l.aniMoveTrans, l.aniMoveTrans + 4), (std::vector<int32_t>{50, 25, 100, 50}));
    EXPECT_EQ(gAnimGo.load(), 1);  // not an AniMove image
    EXPECT_TRUE(gAniMoveStarts.empty());
    // Width and height 0 become 1: one source pixel over the whole picture.
    SeenBuilder z;
    z.Op(0x0D58).Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
    Run(z);
    // ASSERT, because the pixel at (199, 99) is read next. The reference l is still valid: it
    // names the layer in the object's record, whose image the second run replaced.
    ASSERT_EQ(l.image.Width(), 200u);
    const uint8_t* first = GetCgbPixelPtr(l.image, 0, 0);
    const uint8_t* last = GetCgbPixelPtr(l.image, 199, 99);
    // In the gradient the two corners differ, (0, 0, 0) against (199, 99, 42), so equal corners
    // show that the source really shrank to one pixel.
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{last[0], last[1], last[2]}));
    EXPECT_EQ(l.aniMoveTrans[2], 1);
    // A linked image has no file of its own: it keeps its picture and link.
    CloneCGImage(&gScreen.cgbs[0].image, wide);
    // Linking makes the object use the block of buffer 0, which the last check compares to see
    // that no picture of its own was drawn.
    ASSERT_TRUE(LinkObjToCgb(2, 0));
    SeenBuilder k;
    k.Op(0x0D58).Int(2).Int(0).Int(0).Int(10).Int(10).Int(0).Int(2);
    Run(k);
    EXPECT_EQ(Obj(2).layerB.cgbNo, 0);
    EXPECT_EQ(Obj(2).layerB.image.block, gScreen.cgbs[0].image.block);
}

// aniMoveMode decides between the two paths: at 0 the layer is just redrawn, at 2 the running
// animations are stopped through gAnimGo and a start of the player is requested again.
TEST_F(TransformCommands, ObjTransOfAPlayingAniMoveRestartsItsPlayer) {
    SeenBuilder load;
    load.Op(0x0D49).Int(3).Str("walk.anm").Int(1).Op(0x0D49).Int(4).Str("walk.anm").Int(2);
    Run(load);
    {
        // The scene lock guards the layer fields, so the test takes it too, in a block that ends
        // before Run needs the lock.
        CriticalLockGuard lock(gObjLock);
        Obj(3).layerB.aniMoveMode = 2;  // as a player leaves a playing layer
    }
    gAnimGo = 1;
    SeenBuilder b;
    b.Op(0x0D58).Int(4).Int(0).Int(0).Int(50).Int(25).Int(0).Int(0);  // not playing: redrawn only
    Run(b);
    EXPECT_EQ(gAnimGo.load(), 1);
    EXPECT_TRUE(gAniMoveStarts.empty());
    EXPECT_EQ(Obj(4).layerB.image.Width(), 100u);  // frame 2 is 100 wide: the box is its size
    SeenBuilder p;
    p.Op(0x0D58).Int(3).Int(10).Int(10).Int(20).Int(20).Int(0).Int(0);
    Run(p);
    // The fixture's hook only records the start and runs no player, so gAnimGo is still 0 here.
    EXPECT_EQ(gAnimGo.load(), 0);
    ASSERT_EQ(gAniMoveStarts.size(), 1u);
    EXPECT_EQ(gAniMoveStarts[0].objNo, 3);
    // Just the file name is looked for, since the folder in front of it differs from run to run.
    EXPECT_NE(gAniMoveStarts[0].path.find("walk.anm"), std::string::npos);
    // The player is started with the scene lock released.
    EXPECT_FALSE(gAniMoveStarts[0].underLock);
    EXPECT_EQ(Obj(3).layerB.image.Width(), 90u);  // frame 1
    EXPECT_EQ(Obj(3).layerB.cgbNo, -2);
}

// The three commands run without a frame between them, so they all work on layer B. The corner
// (10, 10) set by ObjPosDest stays, and the new size gives the right and bottom edges: 10 + 300 =
// 310 and 10 + 200 = 210.
TEST_F(TransformCommands, ResizeKeepsTheCornerAndTakesTheNewSize) {
    SeenBuilder b;
    b.Op(0x0D08).Int(6).Str("big.cg");                   // LoadOBJ: 600 x 400
    b.Op(0x0D1D).Int(6).Int(10).Int(10);                 // ObjPosDest
    b.Op(0x0D5C).Int(6).Int(300).Int(200).Int(0).Int(2);  // ObjTransReSize
    Run(b);
    const ObjLayer& l = Obj(6).layerB;
    EXPECT_EQ(l.image.Width(), 300u);
    EXPECT_EQ(l.image.Height(), 200u);
    EXPECT_TRUE(l.dest == MakeRect(10, 10, 310, 210)) << Show(l.dest);
    EXPECT_TRUE(l.scr == MakeRect(0, 0, 300, 200)) << Show(l.scr);
    EXPECT_EQ(l.cgbNo, -2);
    // Turned, the image is larger than the box and scr shows its top-left part.
    SeenBuilder t;
    t.Op(0x0D5C).Int(6).Int(100).Int(100).Int(45).Int(2);
    Run(t);
    // The box around 100 x 100 at 45 degrees is 141 wide, but dest and scr keep the requested 100
    // x 100, so the picture is cut and not scaled on the screen.
    EXPECT_EQ(l.image.Width(), 141u);
    EXPECT_TRUE(l.scr == MakeRect(0, 0, 100, 100)) << Show(l.scr);
    EXPECT_TRUE(l.dest == MakeRect(10, 10, 110, 110)) << Show(l.dest);
    EXPECT_TRUE(gBoxes.empty());
}

}  // namespace
}  // namespace props
