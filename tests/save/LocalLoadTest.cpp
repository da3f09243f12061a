// Loading a local save into the running game: the scene, the variables, the modes and the
// message state come back so that saving again gives the same bytes; a refused file changes
// nothing; the thumbnail and text queries of the header; the stray temporary files of a killed
// write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "common/CursorBytes.h"
#include "common/Files.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "script/EngineHarness.h"
#include "text/Backlog.h"
#include "text/MessageText.h"
#include "text/Selection.h"

namespace {

namespace fs = std::filesystem;

void Fill(CGImage* image, uint8_t b, uint8_t g, uint8_t r) {
    for (uint32_t y = 0; y < image->Height(); ++y)
        for (uint32_t x = 0; x < image->Width(); ++x) {
            uint8_t* p = GetCgbPixelPtr(*image, int32_t(x), int32_t(y));
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

class LocalLoadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.diCount = 4;
        gSystemDat.def.siCount = 2;
        gSystemDat.def.buttonCount = 1;
        gSystemDat.def.backlogCount = 4;
        gSystemDat.def.objSelFirst = 0;
        gSystemDat.def.objSelEnd = 8;  // two choice slots
        gSystemDat.def.channelCount = 1;  // a channel record, not played (no sound system)
        std::strcpy(gSystemDat.def.gameCode, "LOADGAME");
        PrepareScriptEngine(&engine);
        SeenBuilder s;
        for (int i = 0; i < 40; ++i) s.U8(0);
        seen1_ = Load(1, s);
        ConstructScreenState();
        InitSceneTables(64, 48, 5, 3, 1, 1, 1);
        ResetInputState();
        ResetBacklog(gSystemDat);
        ResetSelectionState(gSystemDat);
        ConstructButtonTable(1);
        gSaveFolder = dir.str();
        ASSERT_TRUE(Start(1));
        // The save menu runs inside a call: the caller's frame is the one stored.
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        ProcState& caller = *engine.procs[0].stack.back().state;
        caller.seenNo = 1;
        caller.seen = seen1_;
        caller.cursor = seen1_->codeStart + 3;
    }
    void TearDown() override {
        DestroyScreenState();
        gSaveFolder.clear();
        gSaveBlocked.store(0);
        ConstructButtonTable(0);
        gSelection = SelectionState{};
        gSelObjCount.store(0);
        gBacklog.ring.clear();
        gBacklog.index = gBacklog.fill = 0;
        gMessage.name.clear();
        gMessage.pageText.clear();
        EngineTest::TearDown();
    }

    // A scene with an own image, a viewer of a generated buffer, a moving object, a hidden one
    // and an empty one; variables and modes.
    void BuildScene() {
        gDI[0] = 11;
        gDI[3] = -5;
        std::strcpy(FindStrVar(STORE_SI, 1), "kept text");
        ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[1].image, 6, 4, true));
        Fill(&gScreen.cgbs[1].image, 1, 2, 3);
        ObjRecord& own = gScreen.objs[0];
        own.shown = own.shownRequested = 1;
        ASSERT_TRUE(CreateCGImage(&own.layerA.image, 5, 5, false));
        Fill(&own.layerA.image, 9, 8, 7);
        own.layerA.cgbNo = -2;
        own.layerA.dest = MakeRect(2, 3, 7, 8);
        own.layerA.scr = MakeRect(0, 0, 5, 5);
        own.layerA.alpha = 200;
        ObjRecord& viewer = gScreen.objs[1];
        viewer.shown = viewer.shownRequested = 1;
        LinkCGImage(&viewer.layerA.image, gScreen.cgbs[1].image);
        viewer.layerA.cgbNo = 1;
        viewer.layerA.dest = MakeRect(20, 20, 26, 24);
        viewer.layerA.scr = MakeRect(0, 0, 6, 4);
        ObjRecord& moving = gScreen.objs[2];
        moving.shown = moving.shownRequested = 1;
        ASSERT_TRUE(CreateCGImage(&moving.layerB.image, 4, 4, false));
        moving.layerB.cgbNo = -2;
        moving.layerB.dest = MakeRect(0, 0, 4, 4);
        moving.layerB.destAnimating = 1;
        moving.layerB.destTarget = MakeRect(30, 30, 34, 34);
        ObjRecord& hidden = gScreen.objs[3];
        ASSERT_TRUE(CreateCGImage(&hidden.layerA.image, 2, 2, false));
        hidden.layerA.cgbNo = -2;
        hidden.layerA.dest = MakeRect(0, 0, 2, 2);
        // An empty object keeps the fields its last image left.
        gScreen.objs[4].layerA.dest = MakeRect(1, 2, 30, 40);
        gScreen.objs[4].layerA.alpha = 17;
        gMouseOn.store(1);
        gSkipForbidden.store(1);
        gDecideOnRelease.store(1);
        gMessage.name = Cp("ナレーター");
        gMessage.pageText = "A page of text.";
        // Two pages read, the second with its voice; the ring stands at slot 3.
        const int32_t code = int32_t(seen1_->codeStart);
        gBacklog.ring[1] = BacklogEntry{1, code + 2, code + 4, BACKLOG_NO_VOICE, false, ""};
        gBacklog.ring[2] = BacklogEntry{1, -1, code + 9, 12, true, "koe0012.ogg"};
        gBacklog.index = 3;
        gBacklog.fill = 2;
        gBacklog.on = 0;
        // A selection on show.
        gSelection.count = 2;
        gSelection.readIndex = 1;
        gSelection.flags = 4;
        gSelection.choices = {ChoiceLayout{10, 20, 3}, ChoiceLayout{10, 40, -2}};
        gSelection.extraMax = 3;
        gSelection.seenNo = 1;
        gSelObjCount.store(8);
        // The all-count counter paused at 1234.5 ms, counting at double speed.
        {
            PreciseTimer* t = engine.allCountTimer.get();
            std::lock_guard<std::mutex> lock(t->countLock);
            t->countScaled.store(1234.5);
        }
        SetTimerSpeed(engine.allCountTimer.get(), 2.0);
        engine.allCountFlag = 2;
        // A rectangle button in the chain, and a set pushed below it.
        ButtonRecord& button = gButtonSet.buttons[0];
        button.kind = BUTTON_KIND_RECT;
        button.rect = MakeRect(5, 5, 50, 20);
        button.decideSeen = 1;
        std::strcpy(button.decideLabel, "*pressed");
        gButtonSet.order[0] = 0;
        gButtonSet.orderCount = 1;
        gButtonSet.definedCount = 1;
        gButtonStack.push_back(MakeButtonSet(1));
        gButtonStack.back().buttons[0].kind = BUTTON_KIND_OBJECT;
        gButtonStack.back().buttons[0].object = 3;
    }

    std::vector<uint8_t> SaveNow() {
        LocalSaveData d;
        EXPECT_TRUE(CaptureLocalSave(engine, &d));
        return SerializeLocalSave(d);
    }
    std::string SlotPath(const char* name = "slot.sav") const { return (dir.path() / name).string(); }
    void WriteSlot(const std::vector<uint8_t>& bytes, const char* name = "slot.sav") const {
        zarntest::WriteBytes(dir.path() / name, bytes);
    }
    // Another game: everything different from BuildScene.
    void ChangeEverything() {
        gDI[0] = 99;
        std::strcpy(FindStrVar(STORE_SI, 1), "changed");
        for (int i = 0; i < 5; ++i) {
            ReleaseObjLayer(&gScreen.objs[i].layerA);
            ReleaseObjLayer(&gScreen.objs[i].layerB);
            gScreen.objs[i].shownRequested = 0;
        }
        ASSERT_TRUE(CreateCGImage(&gScreen.objs[4].layerA.image, 3, 3, false));
        gScreen.objs[4].layerA.cgbNo = -2;
        gScreen.objs[4].shown = gScreen.objs[4].shownRequested = 1;
        FreeCGImage(&gScreen.cgbs[1].image);
        ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[2].image, 2, 2, false));
        gMouseOn.store(0);
        gSkipForbidden.store(0);
        gDecideOnRelease.store(0);
        gMessage.name = "other";
        gMessage.pageText.clear();
        EmptyBacklog();
        gBacklog.on = 1;
        gSelection.count = 0;
        gSelection.choices.assign(2, ChoiceLayout{});
        gSelObjCount.store(0);
        gButtonSet = MakeButtonSet(1);
        gButtonStack.clear();
        ResetTimer(engine.allCountTimer.get());
        SetTimerSpeed(engine.allCountTimer.get(), 1.0);
        engine.allCountFlag = 0;
    }

    zarntest::TempDir dir;
    SeenEntry* seen1_ = nullptr;
};

TEST_F(LocalLoadTest, LoadedGameSavesAgainToTheSameBytes) {
    BuildScene();
    const std::vector<uint8_t> saved = SaveNow();
    WriteSlot(saved);
    ChangeEverything();

    LocalLoadReport report;
    ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << report.why;
    EXPECT_TRUE(report.missing.empty());
    EXPECT_EQ(SaveNow(), saved);

    EXPECT_EQ(gDI[0], 11);
    EXPECT_STREQ(FindStrVar(STORE_SI, 1), "kept text");
    EXPECT_EQ(gMouseOn.load(), 1);
    EXPECT_EQ(gSkipForbidden.load(), 1);
    EXPECT_EQ(gMessage.name, Cp("ナレーター"));
    // The viewer shares the restored buffer's pixels; the own image came from the file.
    const ObjRecord& viewer = gScreen.objs[1];
    ASSERT_TRUE(viewer.layerB.image.HasImage());
    EXPECT_EQ(viewer.layerB.image.block, gScreen.cgbs[1].image.block);
    EXPECT_EQ(viewer.layerB.cgbNo, 1);
    const ObjRecord& own = gScreen.objs[0];
    ASSERT_TRUE(own.layerB.image.HasImage());
    EXPECT_EQ(GetCgbPixelPtr(own.layerB.image, 4, 4)[2], 7);
    EXPECT_EQ(own.layerB.alpha, 200);
    EXPECT_EQ(own.onScreen, 1);
    // The moving object stands at its target, with nothing animating.
    const ObjLayer& moving = gScreen.objs[2].layerB;
    EXPECT_EQ(moving.dest, MakeRect(30, 30, 34, 34));
    EXPECT_EQ(moving.destAnimating, 0);
    // Neither shown before nor now: its layer is current at once.
    EXPECT_TRUE(gScreen.objs[3].layerA.image.HasImage());
    EXPECT_FALSE(gScreen.objs[3].layerB.image.HasImage());
    // The object the save did not have is gone, and the buffer the save did not have is empty.
    EXPECT_FALSE(gScreen.objs[4].layerA.image.HasImage() || gScreen.objs[4].layerB.image.HasImage());
    EXPECT_FALSE(gScreen.cgbs[2].image.HasImage());
    // The load is staged: a batch for the next commit, the whole screen dirty.
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.dirty, MakeRect(0, 0, 64, 48));
    EXPECT_EQ(gMessage.newPage, 1);
    // The backlog pages at their ring slots, the selection's choices in their places.
    EXPECT_EQ(gBacklog.index, 3u);
    EXPECT_EQ(gBacklog.fill, 2u);
    EXPECT_EQ(gBacklog.ring[2].voiceFile, "koe0012.ogg");
    EXPECT_EQ(gBacklog.ring[1].textPos, int32_t(seen1_->codeStart) + 4);
    EXPECT_EQ(gSelection.count, 2);
    EXPECT_EQ(gSelection.choices[1].y, 40);
    EXPECT_EQ(gSelObjCount.load(), 8u);
    ASSERT_EQ(gButtonSet.buttons.size(), 1u);
    EXPECT_EQ(gButtonSet.buttons[0].rect, MakeRect(5, 5, 50, 20));
    EXPECT_STREQ(gButtonSet.buttons[0].decideLabel, "*pressed");
    EXPECT_EQ(gButtonSet.focus, BUTTON_NONE);
    ASSERT_EQ(gButtonStack.size(), 1u);
    EXPECT_EQ(gButtonStack[0].buttons[0].object, 3);
    EXPECT_EQ(engine.allCountFlag, 2);
    EXPECT_DOUBLE_EQ(ReadTimerMsScaled(engine.allCountTimer.get()), 1234.5);
    EXPECT_DOUBLE_EQ(engine.allCountTimer.get()->tick.speed.load(), 2.0);
}

// The scenario's cursor file goes into the save and comes back with the load; a save made
// with the arrow gives the arrow back.
TEST_F(LocalLoadTest, TheCursorFileComesBackWithTheLoad) {
    const std::string keptFolder = gDataFolder;
    gDataFolder = dir.str();
    using namespace cursorbytes;
    const std::vector<uint8_t> cur = CursorFile({{2, 2, 1, 0, Argb2x2()}});
    std::ofstream(dir.path() / "hand.cur", std::ios::binary).write(reinterpret_cast<const char*>(cur.data()),
                                                                    std::streamsize(cur.size()));
    ASSERT_TRUE(SetWindowCursorFromFile(gDataFolder, "hand.cur"));
    BuildScene();
    WriteSlot(SaveNow());
    SetWindowCursorFromFile(gDataFolder, "");
    LocalLoadReport report;
    ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << report.why;
    EXPECT_EQ(GetWindowCursorFile(), "hand.cur");
    int w = 0, h = 0;
    GetWindowCursorSize(&w, &h);
    EXPECT_EQ(w, 2);

    SetWindowCursorFromFile(gDataFolder, "");
    WriteSlot(SaveNow());
    ASSERT_TRUE(SetWindowCursorFromFile(gDataFolder, "hand.cur"));
    ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << report.why;
    EXPECT_EQ(GetWindowCursorFile(), "");
    gDataFolder = keptFolder;
}

// Damaged files and files of another game or build: refused with their reason, and the game
// goes on exactly as it was.
TEST_F(LocalLoadTest, RefusedFilesChangeNothing) {
    BuildScene();
    const std::vector<uint8_t> good = SaveNow();
    ChangeEverything();
    const std::vector<uint8_t> before = SaveNow();
    const ObjRecord& kept = gScreen.objs[4];
    const auto keptBlock = kept.layerA.image.block;

    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(700); }},
        {"cut after the thumbnail", [](std::vector<uint8_t>& b) { b.resize(SAVE_HEADER_SIZE + 4); }},
        {"cut in the middle", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"cut by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte too many", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"another game", [](std::vector<uint8_t>& b) { b[5] = 'X'; }},
        {"identity without its end", [](std::vector<uint8_t>& b) { std::memset(&b[4], 'l', 260); }},
        {"speaker name without its end", [](std::vector<uint8_t>& b) { std::memset(&b[540], 'a', 256); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        WriteSlot(bad, "bad.sav");
        LocalLoadReport report;
        EXPECT_EQ(LoadSaveFile(engine, SlotPath("bad.sav"), &report), LocalLoadResult::Refused) << d.name;
        EXPECT_FALSE(report.why.empty()) << d.name;
        EXPECT_EQ(SaveNow(), before) << d.name;
        EXPECT_EQ(kept.layerA.image.block, keptBlock) << d.name;
        EXPECT_EQ(gScreen.batchOpen.load(), 0) << d.name;
    }
    LocalLoadReport report;
    EXPECT_EQ(LoadSaveFile(engine, SlotPath("missing.sav"), &report), LocalLoadResult::Refused);
    EXPECT_EQ(SaveNow(), before);

    // Values out of range, written by a writer given them.
    struct Bad {
        const char* name;
        std::function<void(LocalSaveData&)> apply;
    };
    const std::vector<Bad> bads = {
        {"backlog page past its Seen", [](LocalSaveData& d) { d.backlog[0].textPos = 100000; }},
        {"backlog page of a missing Seen", [](LocalSaveData& d) { d.backlog[1].seenNo = 77; }},
        {"more choices than slots", [](LocalSaveData& d) { d.messageState[SAVE_MSG_SEL_SHOWN] = 3; }},
        {"key of a process out of range", [](LocalSaveData& d) { d.keyTables[SAVE_KEYS_PROCS + 1] = 1; }},
        {"button of a process out of range",
         [](LocalSaveData& d) {
             ButtonSet set;
             ASSERT_TRUE(DecodeButtonSet(d.buttons, 1, &set));
             set.buttons[0].scriptProc = 256;
             d.buttons = EncodeButtonSet(set);
         }},
        {"object button out of range",
         [](LocalSaveData& d) {
             ButtonSet set;
             ASSERT_TRUE(DecodeButtonSet(d.buttonStack[0], 1, &set));
             set.buttons[0].object = 5;
             d.buttonStack[0] = EncodeButtonSet(set);
         }},
        {"button chain out of range", [](LocalSaveData& d) { d.buttons[SAVE_BUTTON_HEAD + SAVE_BUTTON_RECORD] = 1; }},
        {"all-count state out of range", [](LocalSaveData& d) { d.waitState[SAVE_WAIT_ALL_COUNT_FLAG] = 3; }},
        {"all-count value not a number",
         [](LocalSaveData& d) { std::memset(&d.waitState[SAVE_WAIT_ALL_COUNT_VALUE], 0xFF, 8); }},
        {"font out of range", [](LocalSaveData& d) { d.messageState[SaveMessageTail(2) + SAVE_MSG_FONT_NO] = 50; }},
        {"selection window out of range", [](LocalSaveData& d) { d.messageState[SAVE_MSG_SEL_WND_NO] = 20; }},
        {"outermost call frame of an unknown kind", [](LocalSaveData& d) { d.mainStack.back().kind = 7; }},
        {"audio file above the game folder", [](LocalSaveData& d) { d.channels[0].file = "bgm\\..\\..\\x.ogg"; }},
        {"audio file from the root", [](LocalSaveData& d) { d.channels[0].file = "/etc/passwd"; }},
        {"audio file on a drive", [](LocalSaveData& d) { d.channels[0].file = "C:x.ogg"; }},
    };
    for (const Bad& b : bads) {
        LocalSaveData d;
        std::string why;
        ASSERT_TRUE(ParseLocalSave(good.data(), good.size(), CurrentLocalSaveCounts(), LocalSaveIdentity(), &engine, &d,
                                   &why))
            << why;
        b.apply(d);
        WriteSlot(SerializeLocalSave(d), "bad.sav");
        EXPECT_EQ(LoadSaveFile(engine, SlotPath("bad.sav"), &report), LocalLoadResult::Refused) << b.name;
        EXPECT_EQ(SaveNow(), before) << b.name;
    }
}

// A channel's file from inside the game folder passes the check: a loose file by its game
// path, an archive by its name (with the range inside it), or none.
TEST_F(LocalLoadTest, AudioFilesInsideTheGameFolderLoad) {
    BuildScene();
    LocalSaveData d;
    ASSERT_TRUE(CaptureLocalSave(engine, &d));
    struct Case {
        const char* file;
        uint32_t offset, size;
    };
    const Case cases[] = {{"bgm.dat", 1024, 4000}, {"bgm/tone.ogg", 0, 0}, {"bgm\\tone.ogg", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        SavedAudioChannel& a = d.channels.at(0);
        a.resume = 1;
        a.repeat = -1;
        a.file = c.file;
        a.displayName = "bgm\\tone.ogg";
        a.offset = c.offset;
        a.size = c.size;
        WriteSlot(SerializeLocalSave(d));
        LocalLoadReport report;
        EXPECT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << c.file << ": " << report.why;
    }
}

// The mouse capture mode comes back whether or not the mouse on/off byte changes with the load.
TEST_F(LocalLoadTest, MouseCaptureModeComesBackWithTheSameOnOff) {
    for (uint8_t captured : {1, 0}) {
        SCOPED_TRACE(int(captured));
        gMouseOn.store(1);
        gMouseCaptured.store(captured);
        WriteSlot(SaveNow());
        gMouseCaptured.store(captured ? 0 : 1);
        LocalLoadReport report;
        ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << report.why;
        EXPECT_EQ(gMouseCaptured.load(), captured);
        EXPECT_EQ(gMouseOn.load(), 1);
    }
}

// Images decoded from image streams (own pictures of objects, and CG buffers held in memory),
// with and without a mask, come back with the head they were saved with: sizes and drawing
// offsets included.
TEST_F(LocalLoadTest, StreamImagesComeBackWithTheirHead) {
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        CGImage image;
        ASSERT_TRUE(CreateGdipCGImage(&image, 5, 3, mask));
        ASSERT_TRUE(image.IsStream());
        image.header->gdipOffsetX = 7;
        image.header->gdipOffsetY = -3;
        image.header->marginX = 2;
        CgBlock& b = *image.block;
        for (uint32_t i = 0; i < b.pair.colourBytes; ++i) b.pair.colour[i] = uint8_t(3 * i + 1);
        for (uint32_t i = 0; mask && i < b.pair.maskBytes; ++i) b.pair.mask[i] = uint8_t(255 - i);
        const std::vector<uint8_t> head(b.bytes.get(), b.bytes.get() + CG_HEAD_BLOCK_BYTES);
        const std::vector<uint8_t> colour(b.pair.colour.get(), b.pair.colour.get() + b.pair.colourBytes);
        const std::vector<uint8_t> maskRows = mask ? std::vector<uint8_t>(b.pair.mask.get(), b.pair.mask.get() + b.pair.maskBytes)
                                                   : std::vector<uint8_t>{};
        ObjRecord& o = gScreen.objs[0];
        ReleaseObjLayer(&o.layerA);
        ReleaseObjLayer(&o.layerB);
        o.layerA.image = image;
        o.layerA.cgbNo = -2;
        o.layerA.dest = MakeRect(0, 0, 5, 3);
        o.shown = o.shownRequested = 1;
        gScreen.cgbs[2].image = image;
        const std::vector<uint8_t> saved = SaveNow();
        ReleaseObjLayer(&o.layerA);
        FreeCGImage(&gScreen.cgbs[2].image);
        FreeCGImage(&image);

        LocalLoadReport report;
        WriteSlot(saved);
        ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::Loaded) << report.why;
        EXPECT_EQ(SaveNow(), saved);
        for (const CGImage* back : {&o.layerB.image, &gScreen.cgbs[2].image}) {
            ASSERT_TRUE(back->IsStream());
            const CgBlock& r = *back->block;
            EXPECT_EQ(std::vector<uint8_t>(r.bytes.get(), r.bytes.get() + CG_HEAD_BLOCK_BYTES), head);
            EXPECT_EQ(back->header->gdipOffsetX, 7);
            EXPECT_EQ(back->header->gdipOffsetY, -3);
            EXPECT_EQ(std::vector<uint8_t>(r.pair.colour.get(), r.pair.colour.get() + r.pair.colourBytes), colour);
            EXPECT_EQ(back->HasMask(), mask);
            if (mask) {
                EXPECT_EQ(std::vector<uint8_t>(r.pair.mask.get(), r.pair.mask.get() + r.pair.maskBytes), maskRows);
            }
        }
    }
}

// While saving and loading are refused, "LocalSaveCreate" only drops the earlier temporary
// save and "LocalLoad" reads nothing.
TEST_F(LocalLoadTest, BlockedSaveAndLoadDoNothing) {
    BuildScene();
    WriteSlot(SaveNow());
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath("Save.$$$"), 4, 4));
    ChangeEverything();
    const std::vector<uint8_t> before = SaveNow();
    gSaveBlocked.store(1);
    bool blocked = false;
    EXPECT_TRUE(WriteLocalSave(engine, SlotPath("Save.$$$"), 4, 4, &blocked));
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(fs::exists(dir.path() / "Save.$$$"));
    EXPECT_FALSE(CommitSaveFile(engine, SlotPath("new.sav")));
    EXPECT_EQ(LoadSaveFile(engine, SlotPath(), nullptr), LocalLoadResult::Blocked);
    EXPECT_EQ(SaveNow(), before);
    gSaveBlocked.store(0);
    EXPECT_EQ(LoadSaveFile(engine, SlotPath(), nullptr), LocalLoadResult::Loaded);
    EXPECT_EQ(gDI[0], 11);
}

// A CG buffer named by a file that no longer loads: the rest of the game comes back, the
// buffer stays empty, and the load says which file it missed.
TEST_F(LocalLoadTest, MissingImageFileIsReportedAndTheRestLoaded) {
    BuildScene();
    std::strcpy(gScreen.cgbs[0].name, "gone.cg");
    ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[0].image, 2, 2, false));
    WriteSlot(SaveNow());
    ChangeEverything();
    LocalLoadReport report;
    ASSERT_EQ(LoadSaveFile(engine, SlotPath(), &report), LocalLoadResult::LoadedWithMissingFiles);
    EXPECT_EQ(report.missing, std::vector<std::string>{"gone.cg"});
    EXPECT_FALSE(gScreen.cgbs[0].image.HasImage());
    EXPECT_EQ(gScreen.cgbs[0].name[0], 0);
    EXPECT_EQ(gDI[0], 11);
}

// The thumbnail: the screen picture scaled into the save, and into an object at the top-left
// corner at its stored size. Our resampler is not the desktop's, so only the geometry and the
// colours of the halves are checked.
TEST_F(LocalLoadTest, ThumbnailIsTheScaledScreenAndGoesIntoAnObject) {
    CGImage* screen = gScreen.screenImage;
    ASSERT_NE(screen, nullptr);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = GetCgbPixelPtr(*screen, int32_t(x), int32_t(y));
            p[0] = x < 32 ? 0 : 250;  // left half red, right half blue
            p[1] = 0;
            p[2] = x < 32 ? 250 : 0;
        }
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath(), 16, 12));
    LocalSaveData d;
    std::vector<uint8_t> bytes = zarntest::ReadBytes(SlotPath());
    std::string why;
    ASSERT_TRUE(ParseLocalSave(bytes.data(), bytes.size(), CurrentLocalSaveCounts(), LocalSaveIdentity(), &engine, &d,
                               &why))
        << why;
    ASSERT_TRUE(d.thumbnail.HasImage());
    EXPECT_EQ(d.thumbnail.Width(), 16u);
    EXPECT_EQ(d.thumbnail.Height(), 12u);
    EXPECT_FALSE(d.thumbnail.HasMask());
    for (int32_t y : {0, 6, 11}) {
        const uint8_t* left = GetCgbPixelPtr(d.thumbnail, 1, y);
        const uint8_t* right = GetCgbPixelPtr(d.thumbnail, 14, y);
        EXPECT_GT(left[2], 200) << y;
        EXPECT_LT(left[0], 50) << y;
        EXPECT_GT(right[0], 200) << y;
        EXPECT_LT(right[2], 50) << y;
    }

    ObjRecord& o = gScreen.objs[2];
    ASSERT_TRUE(LoadSaveThumbnail(SlotPath(), 2));
    ASSERT_TRUE(o.layerB.image.HasImage());
    EXPECT_EQ(o.layerB.image.Width(), 16u);
    EXPECT_EQ(o.layerB.cgbNo, -2);
    EXPECT_EQ(o.layerB.dest, MakeRect(0, 0, 16, 12));
    EXPECT_EQ(o.layerB.scr, MakeRect(0, 0, 16, 12));
    EXPECT_EQ(o.dirty, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);

    // The combined query gives the same comment, time and thumbnail.
    const uint8_t comment[260] = "slot comment";
    ASSERT_TRUE(WriteSaveComment(SlotPath(), comment));
    std::array<uint8_t, 260> c{};
    std::array<uint16_t, 8> t{}, t2{};
    ASSERT_TRUE(ReadSaveHeadAll(SlotPath(), &c, &t, 3));
    ASSERT_TRUE(ReadSaveTime(SlotPath(), &t2));
    EXPECT_STREQ(reinterpret_cast<const char*>(c.data()), "slot comment");
    EXPECT_EQ(t, t2);
    EXPECT_EQ(gScreen.objs[3].layerB.image.Width(), 16u);
    EXPECT_EQ(std::memcmp(gScreen.objs[3].layerB.image.bits, o.layerB.image.bits, o.layerB.image.info->sizeImage), 0);
}

// A thumbnail that cannot be read leaves the object as it was.
TEST_F(LocalLoadTest, FailedThumbnailLeavesTheObject) {
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath("empty.sav"), 0, 0));  // S = 0
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath(), 8, 6));
    std::vector<uint8_t> other = zarntest::ReadBytes(SlotPath());
    other[5] = 'X';
    WriteSlot(other, "other.sav");
    std::vector<uint8_t> cut = zarntest::ReadBytes(SlotPath());
    cut.resize(SAVE_HEADER_SIZE + 50);
    WriteSlot(cut, "cut.sav");
    ObjRecord& o = gScreen.objs[1];
    ASSERT_TRUE(CreateCGImage(&o.layerB.image, 3, 3, false));
    const auto block = o.layerB.image.block;
    for (const char* name : {"empty.sav", "other.sav", "cut.sav", "missing.sav"}) {
        EXPECT_FALSE(LoadSaveThumbnail(SlotPath(name), 1)) << name;
        std::array<uint8_t, 260> c{};
        std::array<uint16_t, 8> t{};
        EXPECT_FALSE(ReadSaveHeadAll(SlotPath(name), &c, &t, 1)) << name;
        EXPECT_EQ(o.layerB.image.block, block) << name;
    }
    EXPECT_FALSE(LoadSaveThumbnail(SlotPath(), 5));  // the object table has 5 entries
    EXPECT_FALSE(LoadSaveThumbnail(SlotPath(), -1));
}

TEST_F(LocalLoadTest, SpeakerNameAndMessageTextAreReadFromTheHeader) {
    gMessage.name = Cp("語り手");
    gMessage.pageText = std::string(600, 'x');  // more than the field holds
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath(), 4, 4));
    std::array<uint8_t, 256> name{};
    std::array<uint8_t, 512> text{};
    ASSERT_TRUE(ReadSaveTextName(SlotPath(), &name));
    ASSERT_TRUE(ReadSaveText(SlotPath(), &text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), Cp("語り手"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), std::string(511, 'x'));
    std::vector<uint8_t> other = zarntest::ReadBytes(SlotPath());
    other[6] = 'Q';
    WriteSlot(other, "other.sav");
    EXPECT_FALSE(ReadSaveTextName(SlotPath("other.sav"), &name));
    EXPECT_FALSE(ReadSaveText(SlotPath("other.sav"), &text));
}

// The temporary files that a killed write left beside a slot go before the slot's next write;
// other files of the folder stay.
TEST_F(LocalLoadTest, StrayTemporaryFilesOfASlotAreRemovedBeforeItsNextWrite) {
    const std::vector<std::string> stray = {".slot.sav.0123456789abcdef.tmp", ".slot.sav.00ff.tmp"};
    const std::vector<std::string> kept = {".other.sav.0123456789abcdef.tmp", ".slot.sav.notahexname.tmp",
                                           "slot.sav.0123.tmp", ".slot.sav..tmp", ".slot.savx.0123.tmp"};
    for (const auto& n : stray) std::ofstream(dir.path() / n) << "torn";
    for (const auto& n : kept) std::ofstream(dir.path() / n) << "keep";
    ASSERT_TRUE(WriteLocalSave(engine, SlotPath("Save.$$$"), 4, 4));
    ASSERT_TRUE(CommitSaveFile(engine, SlotPath()));
    for (const auto& n : stray) EXPECT_FALSE(fs::exists(dir.path() / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir.path() / n)) << n;
    EXPECT_TRUE(fs::exists(dir.path() / "slot.sav"));
}

}  // namespace
