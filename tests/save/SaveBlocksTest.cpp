// The key-input stack, the click and voice-repeat icons and an open selection across a save and
// a load: each comes back so that saving again gives the same bytes; the click icon of a saved
// wait is hidden at once; an open selection's choices show the pictures of their read state;
// damaged values are refused and change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/Files.h"
#include "common/ShellGlobals.h"
#include "graphics/CgEncode.h"
#include "input/Buttons.h"
#include "input/InputRecord.h"
#include "input/KeyInputStack.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "script/ScriptGlobals.h"
#include "selections/SelectionFixture.h"
#include "text/Icons.h"

namespace {

using seltest::SelectionTest;

class SaveBlocksTest : public SelectionTest {
protected:
    void SetUp() override {
        SelectionTest::SetUp();
        gSaveFolder = dir.str();
        SeenBuilder b;
        PlaySel(b, 1);
        // The save menu runs inside a call: the caller's frame is the one stored.
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        ProcState& caller = *engine.procs[0].stack.back().state;
        caller.seenNo = 1;
        caller.seen = seen_;
        caller.cursor = seen_->codeStart;
    }
    void TearDown() override {
        gKeyInputStack.clear();
        ResetIconState();
        gSaveFolder.clear();
        SelectionTest::TearDown();
    }

    std::vector<uint8_t> SaveNow() {
        LocalSaveData d;
        EXPECT_TRUE(CaptureLocalSave(engine, &d));
        return SerializeLocalSave(d);
    }
    LocalLoadResult LoadBytes(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
        zarntest::WriteBytes(dir.path() / "slot.sav", bytes);
        LocalLoadReport report;
        const LocalLoadResult r = LoadSaveFile(engine, (dir.path() / "slot.sav").string(), &report);
        if (why) *why = report.why;
        return r;
    }
    static std::unique_ptr<KeyInputSnapshot> Snapshot(int key, uint8_t role, uint16_t proc, const char* label) {
        auto s = std::make_unique<KeyInputSnapshot>();
        s->roles[key] = role;
        s->jumps[key].proc = proc;
        s->jumps[key].seen = 1;
        std::strcpy(s->jumps[key].label, label);
        return s;
    }
    // Two choices of the extended selection in the given mode, with the read word of Seen 1's
    // selection point.
    void OpenChoices(uint8_t flags, uint32_t readMask) {
        seen_->choiceMasks.assign(1, readMask);
        CriticalLockGuard lock(gObjLock);
        BeginChoices();
        AddChoiceText(gSystemDat, Utf8ToCp932("はい"), true);
        AddChoiceText(gSystemDat, Utf8ToCp932("いいえ"), true);
        gSelection.flags = flags;
        gSelection.seenNo = 1;
        gSelection.readIndex = 0;
        std::vector<bool> read;
        for (uint32_t i = 0; i < 2; ++i) read.push_back(ShowsReadPictures(flags, IsChoiceRead(&readMask, i)));
        ASSERT_TRUE(PlaceChoices(gSystemDat, true, read));
    }

    zarntest::TempDir dir;
};

TEST_F(SaveBlocksTest, KeyInputStackComesBackEntryByEntry) {
    gKeyInputStack.push_back(Snapshot(32, KEY_ROLE_JUMP, 2, "*bottom"));
    gKeyInputStack.push_back(Snapshot(13, KEY_ROLE_CALL, 1, "*menu"));
    gKeyInputStack.back()->roles[17] = KEY_ROLE_SKIP;
    const std::vector<uint8_t> saved = SaveNow();
    gKeyInputStack.clear();
    gKeyInputStack.push_back(Snapshot(40, KEY_ROLE_CALL, 3, "*other"));

    std::string why;
    ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
    EXPECT_EQ(SaveNow(), saved);
    ASSERT_EQ(gKeyInputStack.size(), 2u);
    const KeyInputSnapshot& bottom = *gKeyInputStack[0];
    EXPECT_EQ(bottom.roles[32], KEY_ROLE_JUMP);
    EXPECT_EQ(bottom.jumps[32].proc, 2);
    EXPECT_STREQ(bottom.jumps[32].label, "*bottom");
    EXPECT_EQ(bottom.roles[40], KEY_ROLE_NONE);
    const KeyInputSnapshot& top = *gKeyInputStack[1];
    EXPECT_EQ(top.roles[13], KEY_ROLE_CALL);
    EXPECT_EQ(top.roles[17], KEY_ROLE_SKIP);
    EXPECT_EQ(top.jumps[13].seen, 1);
    EXPECT_STREQ(top.jumps[13].label, "*menu");

    // An empty stack empties the running one.
    gKeyInputStack.clear();
    const std::vector<uint8_t> empty = SaveNow();
    gKeyInputStack.push_back(Snapshot(40, KEY_ROLE_CALL, 3, "*other"));
    ASSERT_EQ(LoadBytes(empty, &why), LocalLoadResult::Loaded) << why;
    EXPECT_TRUE(gKeyInputStack.empty());
}

TEST_F(SaveBlocksTest, IconsComeBackAndTheClickIconOfAWaitIsHiddenAtOnce) {
    ASSERT_TRUE(SetClickObj(3, CLICK_ICON_AFTER_TEXT, 5, -2));
    SetKoeRepeatObj(7, 2);
    const std::vector<uint8_t> saved = SaveNow();
    ResetIconState();

    std::string why;
    ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
    EXPECT_EQ(SaveNow(), saved);
    EXPECT_EQ(gClickObj.load(), 3);
    EXPECT_EQ(gClickObjMode.load(), CLICK_ICON_AFTER_TEXT);
    EXPECT_EQ(gClickObjX.load(), 5);
    EXPECT_EQ(gClickObjY.load(), -2);
    EXPECT_EQ(gKoeRepeatObj.load(), 7u);
    EXPECT_EQ(gKoeRepeatButton.load(), 2u);

    // Saved while "R" showed both icons: the click icon is gone at the next commit, the
    // voice-repeat icon stays shown.
    for (int n : {3, 7}) {
        ObjRecord& o = gScreen.objs[n];
        ASSERT_TRUE(CreateCGImage(&o.layerA.image, 4, 4, false));
        o.layerA.cgbNo = -2;
        o.layerA.dest = MakeRect(0, 0, 4, 4);
        o.shown = o.shownRequested = 1;
    }
    gClickObjShown = 1;
    gKoeRepeatShown = 1;
    const std::vector<uint8_t> waiting = SaveNow();
    ResetIconState();
    ASSERT_EQ(LoadBytes(waiting, &why), LocalLoadResult::Loaded) << why;
    EXPECT_EQ(gClickObjShown.load(), 0);
    EXPECT_EQ(gScreen.objs[3].shownRequested, 0);
    EXPECT_EQ(gScreen.objs[3].dirty, 1);
    EXPECT_EQ(gKoeRepeatShown.load(), 1);
    EXPECT_EQ(gScreen.objs[7].shownRequested, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
}

// Choice i of an open selection shows picture 2 and 3 (already chosen) or 0 and 1 after the
// load, by its read bit and the selection's mode, whatever the running game showed.
TEST_F(SaveBlocksTest, OpenSelectionChoicesTakeThePicturesOfTheirReadState) {
    struct Case {
        uint8_t flags;
        uint32_t readMask;
        int first[2];  // the choice picture of choices 0 and 1
    };
    const Case cases[] = {
        {0, 0b10, {0, 2}},  // read bits
        {1, 0b01, {2, 0}},
        {2, 0b11, {0, 0}},  // modes 2 and 3 always the normal pair
        {3, 0b01, {0, 0}},
        {4, 0b00, {2, 2}},  // modes 4 and 5 always the chosen pair
        {5, 0b10, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        OpenChoices(c.flags, c.readMask);
        for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(ShownPicture(i), c.first[i]);
        const std::vector<uint8_t> saved = SaveNow();
        // The running game shows the other pictures.
        {
            CriticalLockGuard lock(gObjLock);
            for (uint32_t i = 0; i < 2; ++i) RepictureChoice(gSystemDat, i, c.first[i] == 0);
        }
        ASSERT_NE(ShownPicture(0), c.first[0]);

        std::string why;
        ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ShownPicture(i), c.first[i]) << i;
            EXPECT_EQ(ShownPicture(i, SEL_PART_FOCUSED), c.first[i] + 1) << i;
            EXPECT_EQ(gScreen.objs[Obj(i, SEL_PART_PICTURE)].dirty, 1);
        }
        EXPECT_EQ(SaveNow(), saved);
        CriticalLockGuard lock(gObjLock);
        EndChoices();
    }
}

// Values the load would take as they are: refused with a reason, the game unchanged.
TEST_F(SaveBlocksTest, DamagedIconSelectionWindowAndKeyStackValuesAreRefused) {
    ASSERT_TRUE(SetClickObj(3, CLICK_ICON_FIXED, 10, 10));
    gKeyInputStack.push_back(Snapshot(32, KEY_ROLE_JUMP, 2, "*bottom"));
    LocalSaveData good;
    ASSERT_TRUE(CaptureLocalSave(engine, &good));
    ASSERT_EQ(LoadBytes(SerializeLocalSave(good)), LocalLoadResult::Loaded);
    ResetIconState();
    gKeyInputStack.clear();
    const std::vector<uint8_t> before = SaveNow();

    struct Bad {
        const char* name;
        std::function<void(LocalSaveData&)> apply;
    };
    const Bad bads[] = {
        {"click icon shown byte", [](LocalSaveData& d) { d.waitState[SAVE_WAIT_CLICK_SHOWN] = 2; }},
        {"voice-repeat shown byte", [](LocalSaveData& d) { d.waitState[SAVE_WAIT_KOE_SHOWN] = 7; }},
        {"click icon object past the table",
         [](LocalSaveData& d) {
             d.waitState[SAVE_WAIT_CLICK_OBJ] = 0x10;
             d.waitState[SAVE_WAIT_CLICK_OBJ + 1] = 0x27;
         }},
        {"last voice file without its end",
         [](LocalSaveData& d) { std::memset(&d.waitState[SAVE_WAIT_LAST_VOICE_FILE], 'a', SAVE_TEXT_FIELD); }},
        {"selection window past the definition's 20",
         [](LocalSaveData& d) { d.messageState[SAVE_MSG_SEL_WND_NO] = SYSTEMDAT_SELWND_COUNT; }},
        {"stack entry's key of a process out of range",
         [](LocalSaveData& d) { d.keyStack[0][SAVE_KEYS_PROCS + 2 * 32 + 1] = 0x7F; }},
        {"stack entry's label without its end",
         [](LocalSaveData& d) { std::memset(&d.keyStack[0][SAVE_KEYS_LABELS + SAVE_TEXT_FIELD * 32], 'a', SAVE_TEXT_FIELD); }},
    };
    for (const Bad& b : bads) {
        LocalSaveData d = good;
        b.apply(d);
        std::string why;
        EXPECT_EQ(LoadBytes(SerializeLocalSave(d), &why), LocalLoadResult::Refused) << b.name;
        EXPECT_FALSE(why.empty()) << b.name;
        EXPECT_EQ(SaveNow(), before) << b.name;
    }
}

// The load's locks: from the load until the script leaves the frame that ran it, by "return"
// or "LoadToReturn", the dispatcher polls no keys or buttons and the buttons are held; a call
// made from that frame and its return leave them set. Keys are not recorded until the next
// return of any frame: the nested return already records them again.
TEST_F(SaveBlocksTest, TheLoadsLocksHoldUntilTheLoadingFrameIsLeft) {
    static int polls;
    gScriptHooks.pollKeysAndButtons = [](ScriptEngine&, uint16_t, TraceState&, bool) { ++polls; };
    const std::vector<uint8_t> saved = SaveNow();
    for (const uint16_t leave : {uint16_t(0x0A47), uint16_t(0x0A80)}) {  // return, LoadToReturn
        SCOPED_TRACE(leave);
        // The load menu: a call and its return, then the command that leaves the menu.
        SeenBuilder menu;
        const int nested = menu.AddLabel("*nested");
        menu.Op(0x0A43).U32(menu.LabelRef(nested));  // Call *nested
        menu.Op(leave);
        menu.PlaceLabel(nested);
        menu.Op(0x0A47);                              // return
        ASSERT_NE(Load(2, menu), nullptr);
        ASSERT_TRUE(Start(2));
        polls = 0;

        std::string why;
        ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
        EXPECT_EQ(gInputSuspended.load(), 1);
        EXPECT_EQ(gInsCallLock.load(), 1);
        EXPECT_EQ(gButtonLoadHold.load(), 1);
        EXPECT_FALSE(RecordKeyDown(65));
        EXPECT_EQ(gKeyState[65].load(), KEY_IDLE) << "no key is recorded";
        gScreen.batchOpen.store(0);  // the load's scene batch committed, as the menu's Disp does

        Step();  // Call *nested
        Step();  // its return comes back to the frame of the load
        EXPECT_EQ(gInputSuspended.load(), 0) << "every return ends the input-off byte";
        EXPECT_EQ(polls, 0) << "no key or button polling between commands";
        EXPECT_EQ(gInsCallLock.load(), 1);
        EXPECT_EQ(gButtonLoadHold.load(), 1);
        EXPECT_EQ(Main()->seenNo, 2);

        Step();  // leaves the frame of the load: the loaded game goes on
        EXPECT_EQ(Main()->seenNo, 1);
        EXPECT_EQ(gInputSuspended.load(), 0);
        EXPECT_EQ(gInsCallLock.load(), 0);
        EXPECT_EQ(gButtonLoadHold.load(), 0);
        EXPECT_FALSE(engine.loadLockFrame);
        Step();
        EXPECT_GT(polls, 0) << "keys and buttons are polled again";
        RecordKeyDown(65);
        EXPECT_EQ(gKeyState[65].load(), KEY_HELD);
        gKeyState[65].store(KEY_IDLE);

        // Back into a frame of the load menu for the next case.
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        ProcState& caller = *engine.procs[0].stack.back().state;
        caller.seenNo = 1;
        caller.seen = seen_;
        caller.cursor = seen_->codeStart;
    }
}

// The frame of the load destroyed without a return: the load menu calls a label that runs
// "ReleaseCallStack". The frames made after it (which may take its memory) are other frames:
// their returns leave the locks set, and only "LoadToReturn" lets them go.
TEST_F(SaveBlocksTest, TheLoadsLocksOutliveALoadingFrameReleasedUnderACall) {
    const std::vector<uint8_t> saved = SaveNow();
    SeenBuilder menu;
    const int x = menu.AddLabel("*x"), y = menu.AddLabel("*y");
    menu.Op(0x0A43).U32(menu.LabelRef(x));  // Call *x
    menu.PlaceLabel(x);
    menu.Op(0x0A46);                         // ReleaseCallStack: the load's frame goes
    menu.Op(0x0A43).U32(menu.LabelRef(y));  // Call *y
    menu.Op(0x0A80);                         // LoadToReturn
    menu.PlaceLabel(y);
    menu.Op(0x0A47);                         // return
    ASSERT_NE(Load(2, menu), nullptr);
    ASSERT_TRUE(Start(2));

    std::string why;
    ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
    gScreen.batchOpen.store(0);
    Step();  // Call *x
    Step();  // ReleaseCallStack
    EXPECT_TRUE(engine.procs[0].stack.empty());
    Step();  // Call *y
    Step();  // return from *y
    EXPECT_EQ(gInsCallLock.load(), 1);
    EXPECT_EQ(gButtonLoadHold.load(), 1);
    EXPECT_TRUE(engine.loadLockFrame);
    Step();  // LoadToReturn
    EXPECT_EQ(gInsCallLock.load(), 0);
    EXPECT_EQ(gButtonLoadHold.load(), 0);
    EXPECT_FALSE(engine.loadLockFrame);
}

// An open selection saved in a selection window that is not the one in use at the load (saved
// by a run that used window 1 or 2), or in the window in use when this run never built it: the
// load loads that window's pictures from the CG group, and the choices show them; a choice
// whose pair of pictures does not load keeps its stored pictures and the load reports the
// missing file.
TEST_F(SaveBlocksTest, OpenSelectionOfAnotherWindowTakesThatWindowsPictures) {
    const std::string keptFolder = gDataFolder;
    gDataFolder = dir.str();
    std::strcpy(gSystemDat.def.groupNames[GROUP_CG], "cg");
    std::filesystem::create_directories(dir.path() / "cg");
    // Picture "qK" has the blue 11 + K: the choices then show the numbers 10 + K.
    for (int k = 0; k < 4; ++k) {
        EncodePicture p;
        p.width = seltest::PICTURE_W;
        p.height = seltest::PICTURE_H;
        for (uint32_t i = 0; i < p.width * p.height; ++i) p.bgr.insert(p.bgr.end(), {uint8_t(11 + k), 0, 0});
        p.alpha.assign(p.width * p.height, 255);
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeCg00(p, true, &file));
        zarntest::WriteBytes(dir.path() / "cg" / ("q" + std::to_string(k)), file);
    }
    struct Case {
        uint16_t window;
        bool inUse;                // the window is the one in use at the load, never built
        const char* names[4];      // the window's pictures
        int shown[2], focused[2];  // what choices 0 and 1 show after the load
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        // Choice 1 was chosen: the chosen pair.
        {1, false, {"q0", "q1", "q2", "q3"}, {10, 12}, {11, 13}, {}},
        // No normal pair: choice 0 keeps its stored pictures.
        {2, false, {"gone", "q1", "q2", "q3"}, {0, 12}, {1, 13}, {"gone"}},
        // No chosen pair: choice 1 keeps its stored pictures.
        {3, false, {"q0", "q1", "gone2", "q3"}, {10, 2}, {11, 3}, {"gone2"}},
        {4, true, {"q0", "q1", "q2", "q3"}, {10, 12}, {11, 13}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        SelWndDef& w = gSystemDat.selWnd[c.window];
        w = gSystemDat.selWnd[0];
        for (int k = 0; k < 4; ++k) std::snprintf(w.itemImages[k], sizeof w.itemImages[k], "%s", c.names[k]);
        OpenChoices(0, 0b10);
        LocalSaveData d;
        ASSERT_TRUE(CaptureLocalSave(engine, &d));
        d.messageState[SAVE_MSG_SEL_WND_NO] = uint8_t(c.window);
        ASSERT_EQ(gEngineText.selWndNo, 0);
        if (c.inUse) gEngineText.selWndNo = c.window;

        zarntest::WriteBytes(dir.path() / "slot.sav", SerializeLocalSave(d));
        LocalLoadReport report;
        const LocalLoadResult r = LoadSaveFile(engine, (dir.path() / "slot.sav").string(), &report);
        ASSERT_EQ(r, c.missing.empty() ? LocalLoadResult::Loaded : LocalLoadResult::LoadedWithMissingFiles)
            << report.why << (report.missing.empty() ? "" : report.missing[0]);
        EXPECT_EQ(report.missing, c.missing);
        EXPECT_EQ(gEngineText.selWndNo, c.window);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ShownPicture(i), c.shown[i]) << i;
            EXPECT_EQ(ShownPicture(i, SEL_PART_FOCUSED), c.focused[i]) << i;
        }
        {
            CriticalLockGuard lock(gObjLock);
            EndChoices();
        }
        Rebuild();  // window 0 in use again
    }
    gDataFolder = keptFolder;
}

// The message state after a load: a game that goes on at the "R" of its saved page (the save
// menu was called while "R" waited) keeps the page, its text colours and its wait; a game that
// goes on anywhere else starts a new page with the default colour. Either way the message in
// progress at the load is forgotten and the next message starts over.
TEST_F(SaveBlocksTest, TheSavedPageGoesOnOnlyWhenTheGameResumesAtItsR) {
    SeenBuilder code;
    PageEnd(code, 0);                    // R: the saved page waits here
    PageEnd(code, 1, msgtest::OP_NOWAITR);
    code.Op(msgtest::OP_PAUSE);
    code.Op(msgtest::OP_LOOP);
    code.SetCounts(2, 0);
    SeenEntry* page = Load(3, code);
    ASSERT_NE(page, nullptr);
    const ColorBGR white{250, 250, 250}, red{0, 0, 250}, green{0, 250, 0}, blue{250, 0, 0};
    struct Case {
        uint32_t resumeAt;  // offset of the caller's next command in the Seen's code: R, NoWaitR, PAUSE
        uint8_t savedWait, wait;
        bool pageKept;
    };
    const Case cases[] = {
        {0, MSG_WAIT_R, MSG_WAIT_R, true},
        {8, MSG_WAIT_R, MSG_WAIT_NONE, false},
        {8, MSG_WAIT_PAUSE, MSG_WAIT_NONE, false},     // a pause's wait is dropped
        {8, MSG_WAIT_SELECT, MSG_WAIT_SELECT, false},  // a selection's wait stays with its choices
        {16, MSG_WAIT_PAUSE, MSG_WAIT_NONE, false},    // only "R" keeps the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resumeAt << " " << int(c.savedWait));
        ProcState& caller = *engine.procs[0].stack.back().state;
        caller.seenNo = 3;
        caller.seen = page;
        caller.cursor = page->codeStart + c.resumeAt;
        MessageState& m = gMessage;
        m.defaultColor = white;
        m.currentColor = red;
        m.savedColor = green;
        m.colorOn = 0;
        m.newPage = 0;
        m.waitState = c.savedWait;
        m.pageText = Utf8ToCp932("保存した頁");
        const std::vector<uint8_t> saved = SaveNow();
        // The running game is elsewhere, in the middle of a message.
        m.currentColor = m.savedColor = blue;
        m.newPage = 0;
        m.waitState = MSG_WAIT_NONE;
        m.progressSeen = 3;
        m.progressPos = page->codeStart + c.resumeAt;
        m.textIndex = 4;
        m.pageText = "x";

        std::string why;
        ASSERT_EQ(LoadBytes(saved, &why), LocalLoadResult::Loaded) << why;
        EXPECT_EQ(m.pageText, Utf8ToCp932("保存した頁"));
        auto same = [](const ColorBGR& a, const ColorBGR& b) { return a.b == b.b && a.g == b.g && a.r == b.r; };
        EXPECT_TRUE(same(m.currentColor, c.pageKept ? red : white));
        EXPECT_TRUE(same(m.savedColor, c.pageKept ? green : white));
        EXPECT_EQ(m.newPage, c.pageKept ? 0 : 1);
        EXPECT_EQ(m.waitState, c.wait);
        EXPECT_EQ(m.progressSeen, MSG_NO_SEEN);
        EXPECT_EQ(m.textIndex, 0u);
        EXPECT_EQ(m.restart, 1) << "the next message starts over";
    }
}

}  // namespace
