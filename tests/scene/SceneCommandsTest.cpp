// The scene and loading commands run from hand-built Seens: range errors through the script
// error box, loading real image files into objects and buffers, links that follow their
// buffer, releases and the file-name queries.
#include <unistd.h>
#include <cstdint>
#include <filesystem>

#include "commands/CommandBodies.h"
#include "graphics/CGImage.h"
#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "graphics/CgEncode.h"
#include "script/BodyRunHarness.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"
#include "common/ArchiveFormat.h"
#include "common/DataFiles.h"
#include "common/KeyScheme.h"

namespace fs = std::filesystem;

namespace {

constexpr int OBJS = 8, CGBS = 8;

void WriteCg(const std::string& path, int w, int h, uint8_t blue) {
    EncodePicture pic;
    pic.width = static_cast<uint32_t>(w);
    pic.height = static_cast<uint32_t>(h);
    pic.bgr.assign(static_cast<size_t>(w) * h * 3, 0);
    for (int i = 0; i < w * h; ++i) {
        pic.bgr[3 * i] = blue;
        pic.bgr[3 * i + 1] = static_cast<uint8_t>(i);
        pic.bgr[3 * i + 2] = 90;
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeCg00(pic, false, &file));
    ASSERT_TRUE(WriteHostFileAtomic(path, file.data(), file.size()));
}

class SceneCommands : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = 2;
        gSystemDat.def.objRangeSplit1 = 4;
        gSystemDat.def.objRangeSplit2 = 6;
        std::strcpy(gSystemDat.def.groupNames[GROUP_CG], "cg");
        folder_ = testing::TempDir() + "scene_cmds_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/cg");
        WriteCg(folder_ + "/cg/red.cg", 6, 4, 10);
        WriteCg(folder_ + "/cg/blue.cg", 3, 3, 200);
        savedFolder_ = gDataFolder;
        gDataFolder = folder_;
        for (uint8_t& g : gGroupInArchive) g = 0;
        ConstructScreenState();
        InitSceneBuffers(32, 24);
        RegisterSceneCommands(bodies_);
        RegisterLoadCommands(bodies_);
    }
    void TearDown() override {
        DestroyScreenState();
        gDataFolder = savedFolder_;
        fs::remove_all(folder_);
        BodyRunTest::TearDown();
    }
    // Runs every command of the code in order (the code is a Seen of its own).
    void Run(SeenBuilder& code) { RunThroughBodies(code, bodies_, 100, true); }
    // Runs the one command at the cursor; returns whether it moved on (false = rewound).
    bool RunOne() {
        ScriptContext ctx(engine, 0, gTrace);
        ctx.commandStart = Main()->cursor;
        ctx.opcode = ReadU16(ctx);
        const CommandInfo* info = FindCommandByCode(ctx.opcode);
        CommandBody body = bodies_.Find(ctx.opcode);
        if (!info || !body) return false;
        body(ctx, *info);
        return Main()->cursor != ctx.commandStart;
    }
    ObjRecord& Obj(int n) { return gScreen.objs[n]; }

    CommandBodyTable bodies_;
    std::string folder_, savedFolder_;
};

TEST_F(SceneCommands, NumbersOutOfRangeAreReportedAndChangeNothing) {
    struct Case {
        void (*build)(SeenBuilder&);
        const char* text;
    };
    const Case cases[] = {
        {[](SeenBuilder& b) { b.Op(0x0D02).Int(OBJS).Int(1); }, "指定レイヤー番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D02).Int(-1).Int(1); }, "指定レイヤー番号「65535」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D08).Int(OBJS + 3).Str("red.cg"); }, "指定レイヤー番号「11」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D03).Int(CGBS).Str("red.cg"); }, "指定ＣＧバッファ番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D09).Int(1).Int(CGBS); }, "指定ＣＧバッファ番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D09).Int(OBJS).Int(CGBS); }, "指定レイヤー番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D07).Int(2).Int(CGBS); }, "指定ＣＧバッファ番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D35).Int(0).Int(OBJS); }, "指定レイヤー番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D5A).Int(OBJS).Var(ARG_DI, 3); }, "指定レイヤー番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D59).Int(OBJS).Var(ARG_SI, 3); }, "指定レイヤー番号「8」が範囲外です"},
        {[](SeenBuilder& b) { b.Op(0x0D09).Int(1).Int(2); }, "ＣＧバッファ「No.2」空のバッファを参照しました"},
        {[](SeenBuilder& b) { b.Op(0x0D05).Int(1).Int(2); }, "ＣＧバッファ「No.2」空のバッファを参照しました"},
        {[](SeenBuilder& b) { b.Op(0x0D4C).Int(1).Int(2).Int(8).Int(8).Int(0).Int(0).Int(8).Int(8).Int(90).Int(2); },
         "空のオブジェクト又は対応していない形式データを参照しました　『No:2』"},
    };
    for (const Case& c : cases) {
        gBoxes.clear();
        gDI[3] = 77;
        SeenBuilder b;
        c.build(b);
        Run(b);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(c.text)}) << c.text;
        EXPECT_EQ(gDI[3], 77);
        EXPECT_EQ(gScreen.batchOpen.load(), 0) << c.text;
    }
}

TEST_F(SceneCommands, LoadShowAndDispReachTheScreen) {
    SeenBuilder b;
    b.Op(0x0D08).Int(65536 + 2).Str("red.cg");  // the low 16 bits: object 2
    b.Op(0x0D02).Int(2).Int(1);
    b.Op(0x0D5A).Int(2).Var(ARG_DI, 0);
    b.Op(0x0D59).Int(2).Var(ARG_SI, 1);
    b.Op(0x0D00);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(gDI[0], 1);  // staged, not yet committed: about to be shown
    EXPECT_EQ(SI(1), "red.cg");
    EXPECT_EQ(Obj(2).shown, 1);
    EXPECT_EQ(gContinueProc.load(), 0);
    ASSERT_TRUE(ComposeFrameNow());
    const uint8_t* p = GetCgbPixelPtr(*gScreen.screenImage, 0, 0);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[2], 90);
    EXPECT_TRUE(Obj(2).layerA.image.HasImage());
    SeenBuilder q;
    q.Op(0x0D5A).Int(2).Var(ARG_DI, 0);
    q.Op(0x0D02).Int(2).Int(0);
    q.Op(0x0D5A).Int(2).Var(ARG_DI, 1);  // hidden but not yet committed: still 1
    q.Op(0x0D5A).Int(3).Var(ARG_DI, 2);  // no image: 0
    Run(q);
    EXPECT_EQ(gDI[0], 1);
    EXPECT_EQ(gDI[1], 1);
    EXPECT_EQ(gDI[2], 0);
}

TEST_F(SceneCommands, LoadIntoAnObjectWhoseHidingIsNotYetDrawnReplacesLayerA) {
    SeenBuilder b;
    b.Op(0x0D08).Int(1).Str("red.cg").Op(0x0D02).Int(1).Int(1).Op(0x0D00);
    Run(b);
    ASSERT_TRUE(ComposeFrameNow());
    SeenBuilder h;
    h.Op(0x0D02).Int(1).Int(0).Op(0x0D00).Op(0x0D08).Int(1).Str("blue.cg");
    Run(h);
    EXPECT_EQ(Obj(1).layerA.image.Width(), 3u);
    EXPECT_FALSE(Obj(1).layerB.image.HasImage());
    // A settled shown object gets the new image in layer B; layer A stays.
    SeenBuilder s;
    s.Op(0x0D08).Int(4).Str("red.cg").Op(0x0D02).Int(4).Int(1).Op(0x0D00);
    Run(s);
    ASSERT_TRUE(ComposeFrameNow());
    SeenBuilder t;
    t.Op(0x0D08).Int(4).Str("blue.cg");
    Run(t);
    EXPECT_EQ(Obj(4).layerA.image.Width(), 6u);
    EXPECT_EQ(Obj(4).layerB.image.Width(), 3u);
}

TEST_F(SceneCommands, MissingFileReportsTheScenarioName) {
    SeenBuilder b;
    b.Op(0x0D08).Int(0).Str("red.cg").Op(0x0D08).Int(0).Str("nothing.cg");
    Run(b);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp("画像ファイルが読み込めません　『nothing.cg』")});
    EXPECT_FALSE(ObjHasImage(Obj(0)));
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
}

TEST_F(SceneCommands, LinkedObjectsFollowTheirBuffer) {
    SeenBuilder b;
    b.Op(0x0D03).Int(3).Str("red.cg");
    b.Op(0x0D09).Int(5).Int(3);            // CGBLink
    b.Op(0x0D0A).Int(6).Int(3);            // CGBCopy of a named buffer
    b.Op(0x0D02).Int(5).Int(1).Op(0x0D00);
    Run(b);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(Obj(5).layerA.image.bits, gScreen.cgbs[3].image.bits);
    EXPECT_EQ(Obj(5).layerA.cgbNo, 3);
    EXPECT_NE(Obj(6).layerB.image.bits, gScreen.cgbs[3].image.bits);
    EXPECT_EQ(Obj(6).layerB.cgbNo, -1);
    SeenBuilder r;
    r.Op(0x0D03).Int(3).Str("blue.cg").Op(0x0D00);
    Run(r);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(Obj(5).layerA.image.bits, gScreen.cgbs[3].image.bits);
    EXPECT_EQ(GetCgbPixelPtr(*gScreen.screenImage, 0, 0)[0], 200);
    // Copying a buffer onto itself and an object onto the buffer it shows keep the pixels.
    SeenBuilder self;
    self.Op(0x0D05).Int(3).Int(3).Op(0x0D04).Int(3).Int(5);
    Run(self);
    ASSERT_TRUE(gScreen.cgbs[3].image.HasImage());
    EXPECT_EQ(gScreen.cgbs[3].image.Width(), 3u);
    EXPECT_EQ(GetCgbPixelPtr(gScreen.cgbs[3].image, 0, 0)[0], 200);
    // Releasing the buffer releases and hides the objects that show it.
    SeenBuilder rel;
    rel.Op(0x0D06).Int(3).Op(0x0D00);
    Run(rel);
    EXPECT_FALSE(ObjHasImage(Obj(5)));
    EXPECT_EQ(Obj(5).shown, 0);
    EXPECT_TRUE(ObjHasImage(Obj(6)));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(SceneCommands, ReleaseRangeAndNamelessCopies) {
    for (int i = 0; i < CGBS; ++i) CreateCGImage(&gScreen.cgbs[i].image, 2, 2, false);
    SeenBuilder b;
    b.Op(0x0D07).Int(3).Int(3);  // nothing
    b.Op(0x0D07).Int(5).Int(2);  // 2, 3 and 4
    b.Op(0x0D0A).Int(1).Int(0);  // CGBCopy of a buffer without a name
    b.Op(0x0D59).Int(1).Var(ARG_SI, 2);
    Run(b);
    for (int i = 0; i < CGBS; ++i) EXPECT_EQ(gScreen.cgbs[i].image.HasImage(), i < 2 || i > 4) << i;
    EXPECT_EQ(Obj(1).layerB.cgbNo, -2);
    EXPECT_EQ(SI(2), "");
}

TEST_F(SceneCommands, TurnedCopyTakesAnySourceRectangle) {
    // The rectangle's corners are scenario numbers: right - left may not fit an int.
    CreateGdipCGImage(&gScreen.cgbs[1].image, 6, 4, false);
    const struct {
        int32_t left, right;
    } cases[] = {{-2, INT32_MAX}, {INT32_MIN, 3}, {0, 6}};
    for (const auto& c : cases) {
        FreeCGImage(&gScreen.cgbs[2].image);
        SeenBuilder b;
        b.Op(0x0D4D).Int(2).Int(1).Int(5).Int(4).Int(c.left).Int(0).Int(c.right).Int(4).Int(0).Int(0);
        Run(b);
        EXPECT_TRUE(gBoxes.empty());
        EXPECT_EQ(gScreen.cgbs[2].image.Width(), 5u) << c.left << ".." << c.right;
        EXPECT_EQ(gScreen.cgbs[2].image.Height(), 4u);
    }
}

// "CopyOBJ" and "MoveOBJ" take the whole source record: its program-effect mode (which only
// "CopyOBJ" then turns off in the copy) and the counts of its running workers.
TEST_F(SceneCommands, CopyAndMoveTakeTheWholeRecord) {
    SeenBuilder b;
    b.Op(0x0D08).Int(1).Str("red.cg").Op(0x0D08).Int(2).Str("blue.cg");
    Run(b);
    auto mark = [](ObjRecord& o) {
        o.progEfMode = 1;
        o.progEfAlpha = 77;
        o.effectCount = 2;
        o.layerB.effectCount = 3;
        o.layerB.destAnimating = 1;
        o.layerB.alpha = 128;
    };
    {
        CriticalLockGuard lock(gObjLock);
        mark(Obj(1));
        mark(Obj(2));
    }
    SeenBuilder c;
    c.Op(0x0D33).Int(3).Int(1);  // CopyOBJ 3, 1
    c.Op(0x0D34).Int(4).Int(2);  // MoveOBJ 4, 2
    Run(c);
    const struct {
        int obj;
        uint8_t progEfMode;
    } copies[] = {{3, 0}, {4, 1}};
    for (const auto& k : copies) {
        SCOPED_TRACE(k.obj);
        const ObjRecord& o = Obj(k.obj);
        EXPECT_EQ(o.progEfMode, k.progEfMode);
        EXPECT_EQ(o.progEfAlpha, 77);
        EXPECT_EQ(o.effectCount, 2u);
        EXPECT_EQ(o.layerB.effectCount, 3);
        EXPECT_EQ(o.layerB.destAnimating, 1);
        EXPECT_EQ(o.layerB.alpha, 128);
        EXPECT_EQ(o.dirty, 1);
    }
    EXPECT_NE(Obj(3).layerB.image.bits, Obj(1).layerB.image.bits);  // the copy owns its pixels
    EXPECT_EQ(Obj(1).progEfMode, 1);
    EXPECT_FALSE(ObjHasImage(Obj(2)));  // the moved source is left empty
    EXPECT_EQ(std::string(Obj(2).layerB.aniMoveFile), "");
    EXPECT_EQ(std::string(Obj(4).layerB.aniMoveFile), "blue.cg");
}

// A buffer copied onto itself: the objects that show it are refreshed (their rotated copies
// dropped, their area redrawn) and it holds a fresh copy of its own image.
TEST_F(SceneCommands, BufferCopiedOntoItselfRefreshesItsViewers) {
    SeenBuilder b;
    b.Op(0x0D03).Int(3).Str("red.cg").Op(0x0D09).Int(5).Int(3).Op(0x0D02).Int(5).Int(1).Op(0x0D00);
    Run(b);
    ASSERT_TRUE(ComposeFrameNow());
    const uint8_t* before = gScreen.cgbs[3].image.bits;
    {
        CriticalLockGuard lock(gObjLock);
        ObjLayer& l = Obj(5).layerA;
        ASSERT_EQ(l.cgbNo, 3);
        CreateCGImage(&l.baseImage, 6, 4, false);  // as a spin leaves it
        l.spin = 30.0;
        Obj(5).dirty = 0;
    }
    gContinueProc = 0;
    SeenBuilder c;
    c.Op(0x0D05).Int(3).Int(3);
    Run(c);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(Obj(5).layerA.baseImage.HasImage());
    EXPECT_EQ(Obj(5).layerA.spin, 0.0);
    EXPECT_EQ(Obj(5).dirty, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gContinueProc.load(), 1);
    ASSERT_TRUE(gScreen.cgbs[3].image.HasImage());
    EXPECT_NE(gScreen.cgbs[3].image.bits, before);
    EXPECT_EQ(Obj(5).layerA.image.bits, gScreen.cgbs[3].image.bits);  // the viewer follows the copy
    EXPECT_EQ(GetCgbPixelPtr(gScreen.cgbs[3].image, 0, 0)[0], 10);
    EXPECT_EQ(std::string(gScreen.cgbs[3].name), "red.cg");
}

// The turned copy of an object is named after the image's own file name, which an image from
// an archive does not have; the layer's file name stays the scenario's.
TEST_F(SceneCommands, TurnedCopyIsNamedAfterTheImageFile) {
    EncodePicture pic;
    pic.width = 6;
    pic.height = 4;
    pic.bgr.assign(6 * 4 * 3, 120);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeCgStreamFile(pic, 2, false, false, &file));
    ASSERT_TRUE(WriteHostFileAtomic(folder_ + "/cg/loose.cg", file.data(), file.size()));
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(BuildArchive({{"packed.cg", file}}, false, gKeyCode, &archive, &error)) << error;
    ASSERT_TRUE(WriteHostFileAtomic(folder_ + "/cg.dat", archive.data(), archive.size()));
    engine.groupInArchive[GROUP_CG] = 1;  // a name the archive lacks is read loose

    SeenBuilder b;
    b.Op(0x0D08).Int(1).Str("packed.cg").Op(0x0D08).Int(2).Str("loose.cg");
    for (int obj : {1, 2})
        b.Op(0x0D4C).Int(obj + 3).Int(obj).Int(6).Int(4).Int(0).Int(0).Int(6).Int(4).Int(0).Int(0);
    b.Op(0x0D59).Int(1).Var(ARG_SI, 1);
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    ASSERT_TRUE(gScreen.cgbs[4].image.HasImage());
    ASSERT_TRUE(gScreen.cgbs[5].image.HasImage());
    EXPECT_EQ(std::string(gScreen.cgbs[4].name), "");
    EXPECT_EQ(std::string(gScreen.cgbs[5].name), "loose.cg");
    EXPECT_EQ(SI(1), "packed.cg");
}

// A turned copy larger than the toolkit makes is refused with the command's error; the target
// buffer is left empty and without a name, a free slot.
TEST_F(SceneCommands, RefusedTurnedCopyLeavesAFreeBuffer) {
    CreateGdipCGImage(&gScreen.cgbs[1].image, 6, 4, false);
    std::strcpy(gScreen.cgbs[1].name, "src.cg");
    for (int target : {2, 1}) {  // into another buffer and onto the source itself
        SCOPED_TRACE(target);
        gBoxes.clear();
        CreateCGImage(&gScreen.cgbs[2].image, 2, 2, false);
        std::strcpy(gScreen.cgbs[2].name, "old.cg");
        SeenBuilder b;
        b.Op(0x0D4D).Int(target).Int(1).Int(65536).Int(4).Int(0).Int(0).Int(6).Int(4).Int(0).Int(0);
        Run(b);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                                  Cp("ＣＧバッファ「No.1」空のバッファ又は対応していない形式データを参照しました")});
        EXPECT_FALSE(gScreen.cgbs[target].image.HasImage());
        EXPECT_EQ(std::string(gScreen.cgbs[target].name), "");
    }
}

TEST_F(SceneCommands, FileNameWithoutExtension) {
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {{"a.b.cg", "a.b"}, {"bg01.cg", "bg01"}, {".cg", ""}, {"noext", ""}};
    for (const auto& c : cases) {
        {
            CriticalLockGuard lock(gObjLock);
            ObjLayer& l = Obj(0).layerA;
            CreateCGImage(&l.image, 1, 1, false);
            std::strcpy(l.aniMoveFile, c.name);
        }
        SeenBuilder b;
        b.Op(0x0D5E).Int(0).Var(ARG_SI, 4);
        Run(b);
        EXPECT_EQ(SI(4), c.stem) << c.name;
    }
}

TEST_F(SceneCommands, ReleasingAHiddenObjectStagesNothing) {
    SeenBuilder b;
    b.Op(0x0D08).Int(0).Str("red.cg").Op(0x0D00);  // loaded, never shown
    Run(b);
    ASSERT_TRUE(ComposeFrameNow());
    gContinueProc = 0;
    SeenBuilder r;
    r.Op(0x0D0B).Int(0).Op(0x0D33).Int(5).Int(5);
    Run(r);
    EXPECT_FALSE(ObjHasImage(Obj(0)));
    EXPECT_EQ(gContinueProc.load(), 0);
    EXPECT_EQ(gScreen.batchOpen.load(), 0);
}

TEST_F(SceneCommands, DispWaitRetriesWhileAnEarlierTransitionRuns) {
    SeenBuilder b;
    b.Op(0x0D08).Int(0).Str("red.cg").Op(0x0D02).Int(0).Int(1);
    Run(b);
    SeenBuilder w;
    w.Op(0x0D01).Op(0xFFFF).Op(0xFFFF);
    ++seenNo_;
    ASSERT_NE(Load(seenNo_, w), nullptr);
    ASSERT_TRUE(Start(seenNo_));
    gScreen.transitionMode = 1;
    EXPECT_FALSE(RunOne());
    EXPECT_EQ(gScreen.batchOpen.load(), 0);  // the running transition may go on
    EXPECT_EQ(Obj(0).shown, 0);              // nothing committed
    EXPECT_EQ(gMainProcWaiting.load(), 1);
    gScreen.transitionMode = 0;
    EXPECT_TRUE(RunOne());
    EXPECT_EQ(Obj(0).shown, 1);
    EXPECT_EQ(Main()->dispWaitFlag, 0);
    EXPECT_EQ(gMainProcWaiting.load(), 0);
}

TEST_F(SceneCommands, DispUnderDispLockDoesNotWaitForever) {
    gRenderThreadRunning = 1;  // as if a render thread ran, so that only the hold ends the wait
    SeenBuilder b;
    b.Op(0x0D57).Int(0x101).Op(0x0D00).Op(0x0D57).Int(0x100);
    Run(b);
    gRenderThreadRunning = 0;
    EXPECT_EQ(gScreen.composeSuspended.load(), 0);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
}

}  // namespace
