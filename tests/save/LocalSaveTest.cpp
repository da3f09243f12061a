// The local save file: a small save written by hand from docs/formats.md and read back field
// by field, the writer's bytes read back and written again unchanged, and each kind of damage
// refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/Files.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "save/GlobalData.h"
#include "save/LocalSave.h"
#include "save/SaveGameFixture.h"
#include "script/EngineHarness.h"

namespace {

namespace fs = std::filesystem;

// Little-endian bytes written here independently of the player's writer; mark() records the
// offset where each block begins.
struct Bytes {
    std::vector<uint8_t> b;
    std::vector<std::pair<std::string, size_t>> blocks;
    Bytes& Mark(const std::string& name) { blocks.push_back({name, b.size()}); return *this; }
    Bytes& U8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& U16(uint16_t v) { U8(uint8_t(v)); return U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { U16(uint16_t(v)); return U16(uint16_t(v >> 16)); }
    Bytes& F64(double v) { uint64_t u; std::memcpy(&u, &v, 8); U32(uint32_t(u)); return U32(uint32_t(u >> 32)); }
    Bytes& Zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
    Bytes& Text(const std::string& s, size_t n) { b.insert(b.end(), s.begin(), s.end()); return Zeros(n - s.size()); }
    void Put16(size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
    void Put32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); }
};

// A stored ProcState: Seen, cursor, wait active with a saved wait of savedMs.
void ProcState296(Bytes& f, uint16_t seen, uint32_t cursor, uint32_t savedMs) {
    const size_t at = f.b.size();
    f.Zeros(296);
    f.Put16(at + 0, seen);
    f.Put32(at + 8, cursor);
    f.Put32(at + 12, 0xFFFFFFFF);  // debug line -1
    f.b[at + 17] = savedMs ? 1 : 0;
    f.Put32(at + 24, savedMs);                    // the wait counter's count
    const double one = 1.0;
    uint64_t u;
    std::memcpy(&u, &one, 8);
    f.Put32(at + 24 + 64, uint32_t(u)); f.Put32(at + 24 + 68, uint32_t(u >> 32));    // its speed
    f.Put32(at + 144 + 64, uint32_t(u)); f.Put32(at + 144 + 68, uint32_t(u >> 32));  // second counter's
    f.Put32(at + 260, savedMs);
    f.Put32(at + 280, uint32_t(u)); f.Put32(at + 284, uint32_t(u >> 32));            // saved speed
}

class LocalSaveTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        counts_ = CurrentLocalSaveCounts();
    }
    void DefineGame() override { gSystemDat.def.formatId = 0xA1B2C3D4; }
    void InitScene() override { InitSceneTables(64, 48, 1, 2, 1, 1, 1); }

    // A save of this small game: 2 DI, 1 SI, 1 object, 2 CG buffers, 1 mask, 1 button, room for
    // 2 backlog entries, no audio channel, selection capacity 0.
    Bytes Fixture(const std::string& identity = "lTESTGAME") const {
        Bytes f;
        f.Mark("header").U32(0xA1B2C3D4).Text(identity, 260).Text("a comment", 260);
        f.U16(2026).U16(12).U16(6).U16(19).U16(10).U16(5).U16(30).U16(0);
        f.Text("Speaker", 256).Text("Said this.", 512);
        f.Mark("thumbnail").U32(0);
        f.Mark("1 variables").U32(uint32_t(-7)).U32(70000).Text("si text", 250);
        f.Mark("2 object groups").U32(0).U32(1).U32(1).U32(1).U32(1).U32(1);
        f.Mark("3 modes").U8(1).U8(0).U8(1).U8(0).U8(1).U8(0).U8(2).U32(3);
        f.Mark("4 key tables").Zeros(146 + 292 + 292 + 146 * 260);
        f.Mark("5 key stack").U32(0);
        f.Mark("6 message state").Zeros(320);
        f.Mark("7 texts").Zeros(768);
        f.Mark("8 cursor").Text("", 260);
        for (int i = 0; i < 26; ++i) f.U8(i == 2 ? 0 : 0).Zeros(3).U32(0);
        f.U8(10).U8(20).U8(30).U32(1).U32(1).U8(1);
        f.U16(1).Zeros(2).U32(4).U32(8).U16(12).Zeros(2).U32(0xDEADBEEF).U8(6).Text("v.ogg", 6);
        f.Mark("9 wait").Zeros(301);
        f.Mark("10 buttons").U32(0).Zeros(32 + 824 + 4);
        f.Mark("11 cg buffers").U8(1).Text("bg.cg", 260).U8(0);
        f.Mark("12 masks").Text("rule", 260);
        f.Mark("13 objects");
        const size_t obj = f.b.size();
        f.Zeros(9456);
        f.b[obj + 0] = 1;                       // shown
        f.Put16(obj + 8272, 1);                 // shows CG buffer 1
        f.Put16(obj + 8274, 0xFFFF);            // no unrotated source
        f.Put32(obj + 8276, 5); f.Put32(obj + 8280, 6); f.Put32(obj + 8284, 37); f.Put32(obj + 8288, 38);
        f.b[obj + 8320] = 200;                  // alpha
        std::memcpy(&f.b[obj + 8392], "list0", 5);
        f.Mark("14 message images").U8(0).U32(0).U32(0);
        f.Mark("15 audio");
        f.Mark("16 sub processes");
        for (int slot = 1; slot < 256; ++slot) {
            f.U32(slot == 3 ? 0 : 0xFFFFFFFF);
            if (slot != 3) { f.U8(0); continue; }
            f.U8(1);
            ProcState296(f, 1, seen1_->codeStart + 4, 500);
            f.U8(0);
        }
        f.Mark("17 main process").U32(0xFFFFFFFF);
        f.U32(0).U32(1).U8(0).Zeros(3);
        ProcState296(f, 1, seen1_->codeStart + 10, 0);
        f.U32(0).U32(0).U8(1).Zeros(3);
        ProcState296(f, 1, seen1_->codeStart + 20, 0);
        f.Mark("end");
        return f;
    }

    // Parsed from memory, and again from a file, which must give the same answer, the same
    // reason and the same data.
    bool Parse(const std::vector<uint8_t>& b, LocalSaveData* d, std::string* why) const {
        const bool ok = ParseLocalSave(b.data(), b.size(), counts_, LocalSaveIdentity(), &engine, d, why);
        zarntest::WriteBytes(dir / "parsed.sav", b);
        HostFileReader file;
        EXPECT_TRUE(file.Open((dir / "parsed.sav").string()));
        LocalSaveData fromFile;
        std::string fileWhy;
        EXPECT_EQ(ParseLocalSaveFile(file, counts_, LocalSaveIdentity(), &engine, &fromFile, &fileWhy), ok);
        EXPECT_EQ(fileWhy, why ? *why : std::string());
        if (ok) {
            EXPECT_TRUE(SerializeLocalSave(fromFile) == SerializeLocalSave(*d));
        }
        return ok;
    }

    LocalSaveCounts counts_;
};

TEST_F(LocalSaveTest, HandWrittenSaveIsReadFieldByField) {
    const Bytes f = Fixture();
    LocalSaveData d;
    std::string why;
    ASSERT_TRUE(Parse(f.b, &d, &why)) << why;
    EXPECT_EQ(d.definitionWord, 0xA1B2C3D4u);
    EXPECT_EQ(d.identity, "lTESTGAME");
    EXPECT_STREQ(reinterpret_cast<const char*>(d.comment.data()), "a comment");
    EXPECT_EQ(d.time[0] | d.time[1] << 8, 2026);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.speakerName.data()), "Speaker");
    EXPECT_STREQ(reinterpret_cast<const char*>(d.messageText.data()), "Said this.");
    EXPECT_FALSE(d.thumbnail.HasImage());
    EXPECT_EQ(d.di, (std::vector<int32_t>{-7, 70000}));
    EXPECT_STREQ(d.si.data(), "si text");
    EXPECT_EQ(d.objGroups, (std::array<uint32_t, 6>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(d.modes, (std::array<uint8_t, 7>{1, 0, 1, 0, 1, 0, 2}));
    EXPECT_EQ(d.skipLockCount, 3u);
    EXPECT_TRUE(d.keyStack.empty());
    EXPECT_EQ(d.background, (std::array<uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(d.backlogIndex, 1u);
    EXPECT_EQ(d.backlogRecording, 1);
    ASSERT_EQ(d.backlog.size(), 1u);
    EXPECT_EQ(d.backlog[0].seenNo, 1);
    EXPECT_EQ(d.backlog[0].namePos, 4);
    EXPECT_EQ(d.backlog[0].textPos, 8);
    EXPECT_EQ(d.backlog[0].voiceNo, 12);
    EXPECT_TRUE(d.backlog[0].hasVoice);
    EXPECT_EQ(d.backlog[0].voiceFile, "v.ogg");
    EXPECT_TRUE(d.buttonStack.empty());
    ASSERT_EQ(d.cgbs.size(), 2u);
    EXPECT_EQ(d.cgbs[0].kind, 1);
    EXPECT_EQ(d.cgbs[0].name, "bg.cg");
    EXPECT_EQ(d.cgbs[1].kind, 0);
    EXPECT_EQ(d.msks, std::vector<std::string>{"rule"});
    ASSERT_EQ(d.objs.size(), 1u);
    EXPECT_FALSE(d.objs[0].hasImage);
    EXPECT_EQ(d.objs[0].record[0], 1);
    EXPECT_EQ(d.objs[0].record[8320], 200);
    EXPECT_TRUE(d.channels.empty());
    EXPECT_EQ(d.subProcs[2].lock, 0);
    ASSERT_TRUE(d.subProcs[2].hasState);
    EXPECT_EQ(d.subProcs[2].state.cursor, seen1_->codeStart + 4);
    EXPECT_EQ(d.subProcs[2].state.waitFlag, 1);
    EXPECT_EQ(d.subProcs[2].state.savedWaitMs, 500u);
    EXPECT_TRUE(d.subProcs[2].stack.empty());
    EXPECT_FALSE(d.subProcs[0].hasState);
    EXPECT_EQ(d.mainLock, -1);
    ASSERT_EQ(d.mainStack.size(), 2u);
    EXPECT_EQ(d.mainStack[0].state.cursor, seen1_->codeStart + 10);
    EXPECT_EQ(d.mainStack[1].kind, 1);
    EXPECT_EQ(d.mainStack[1].state.cursor, seen1_->codeStart + 20);
    // The writer gives the same bytes, but for the pointer slots it writes as 0.
    std::vector<uint8_t> again = SerializeLocalSave(d);
    std::vector<uint8_t> expected = f.b;
    size_t waitAt = 0;
    for (const auto& [block, at] : f.blocks)
        if (block == "9 wait") waitAt = at;
    const size_t backlogPtr = waitAt - 7 - 4;  // back over the name, its length byte and the slot
    for (int i = 0; i < 4; ++i) expected[backlogPtr + i] = i == 0 ? 1 : 0;
    ASSERT_EQ(again.size(), expected.size());
    for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], expected[i]) << "offset " << i;
}

// The state of a running game goes out, reads back and writes again to the same bytes.
TEST_F(LocalSaveTest, CapturedStateWritesReadsAndWritesAgainTheSame) {
    gDI[0] = 11;
    std::strcpy(FindStrVar(STORE_SI, 0), "text");
    std::strcpy(gScreen.cgbs[0].name, "bg.cg");
    ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[0].image, 8, 4, false));
    ASSERT_TRUE(CreateCGImage(&gScreen.cgbs[1].image, 3, 2, true));  // a generated image, stored whole
    GetCgbPixelPtr(gScreen.cgbs[1].image, 1, 1)[0] = 77;
    ObjRecord& o = gScreen.objs[0];
    o.shownRequested = 1;
    ASSERT_TRUE(CreateCGImage(&o.layerA.image, 5, 5, false));
    o.layerA.cgbNo = -2;
    o.layerA.dest = MakeRect(0, 0, 5, 5);
    o.layerA.destAnimating = 1;
    o.layerA.destTarget = MakeRect(10, 10, 15, 15);
    ScriptContext ctx(engine, 0, gTrace);
    ASSERT_TRUE(Start(1));
    engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
    engine.procs[0].stack.back().state->seenNo = 1;
    engine.procs[0].stack.back().state->seen = seen1_;
    engine.procs[0].stack.back().state->cursor = seen1_->codeStart + 3;

    LocalSaveData d;
    ASSERT_TRUE(CaptureLocalSave(engine, &d));
    const std::vector<uint8_t> first = SerializeLocalSave(d);
    LocalSaveData back;
    std::string why;
    ASSERT_TRUE(Parse(first, &back, &why)) << why;
    EXPECT_EQ(back.di[0], 11);
    EXPECT_EQ(back.cgbs[0].kind, 1);
    EXPECT_EQ(back.cgbs[1].kind, 2);
    EXPECT_EQ(GetCgbPixelPtr(back.cgbs[1].image.image, 1, 1)[0], 77);
    ASSERT_TRUE(back.objs[0].hasImage);
    // The animating destination is stored at its target.
    EXPECT_EQ(back.objs[0].record[8276], 10);
    ASSERT_EQ(back.mainStack.size(), 1u);
    EXPECT_EQ(back.mainStack[0].state.cursor, seen1_->codeStart + 3);
    EXPECT_EQ(SerializeLocalSave(back), first);
}

// Variables and processes: saved, changed, restored from the checked file, saved again to the
// same bytes; the restored counters go on from their saved values.
TEST_F(LocalSaveTest, VariablesAndProcessesSaveLoadAndSaveAgainTheSame) {
    ASSERT_TRUE(Start(1));
    gDI[1] = 42;
    std::strcpy(FindStrVar(STORE_SI, 0), "before");
    engine.placeholders[3] = PlaceholderSlot{0, 0};
    engine.procs[0].stack.push_back(CallFrame{NewProcState(), CALL_KIND_CLOSE_HANDLER});
    engine.procs[0].stack.back().state->seenNo = 1;
    engine.procs[0].stack.back().state->cursor = seen1_->codeStart + 7;
    engine.procs[0].stack.push_back(CallFrame{NewProcState(), CALL_KIND_SCENARIO});
    engine.procs[0].stack.back().state->seenNo = 1;
    engine.procs[0].stack.back().state->cursor = seen1_->codeStart + 9;
    // Sub process 5 waits, 500 ms into its wait; sub process 6 is locked by process 0.
    ProcSlot& five = engine.procs[5];
    five.current = NewProcState();
    five.current->seenNo = 1;
    five.current->seen = seen1_;
    five.current->cursor = seen1_->codeStart + 2;
    five.current->waitFlag = 1;
    StartTimerMs(five.current->waitCounter.get(), 1);
    clock_.Advance(500);
    ProcSlot& six = engine.procs[6];
    six.current = NewProcState();
    six.current->seenNo = 1;
    six.current->cursor = seen1_->codeStart;
    six.lock.store(0);
    UpdateLiveSubProcCount(engine);

    LocalSaveData d;
    ASSERT_TRUE(CaptureLocalSave(engine, &d));
    const std::vector<uint8_t> first = SerializeLocalSave(d);
    EXPECT_EQ(d.subProcs[4].state.savedWaitMs, 500u);

    // The game goes on and changes.
    gDI[1] = 0;
    std::strcpy(FindStrVar(STORE_SI, 0), "after");
    ClearProcSlot(engine.procs[5]);
    ClearProcSlot(engine.procs[6]);
    engine.procs[6].lock.store(-1);
    engine.procs[7].current = NewProcState();
    engine.procs[0].stack.clear();
    engine.procs[0].stack.push_back(CallFrame{NewProcState(), CALL_KIND_SCENARIO});
    UpdateLiveSubProcCount(engine);

    LocalSaveData back;
    std::string why;
    ASSERT_TRUE(Parse(first, &back, &why)) << why;
    ApplyLocalSaveScript(engine, back);
    EXPECT_EQ(gDI[1], 42);
    EXPECT_STREQ(FindStrVar(STORE_SI, 0), "before");
    EXPECT_EQ(engine.liveSubProcCount.load(), 2);
    EXPECT_FALSE(engine.procs[7].current);
    ASSERT_EQ(engine.procs[0].stack.size(), 2u);
    EXPECT_EQ(engine.procs[0].stack[0].kind, CALL_KIND_CLOSE_HANDLER);
    EXPECT_EQ(engine.procs[0].stack[0].state->cursor, seen1_->codeStart + 7);
    EXPECT_EQ(engine.procs[0].stack[1].state->cursor, seen1_->codeStart + 9);
    EXPECT_EQ(engine.procs[0].stack[1].state->seen, seen1_);
    ASSERT_TRUE(engine.procs[5].current);
    EXPECT_EQ(engine.procs[5].current->seen, seen1_);
    EXPECT_EQ(engine.procs[6].lock.load(), 0);
    // The restored wait goes on from 500 ms: 500 ms more make 1000.
    EXPECT_TRUE(IsTimerStarted(engine.procs[5].current->waitCounter.get()));
    EXPECT_FALSE(IsTimerStarted(engine.procs[6].current->waitCounter.get()));
    LocalSaveData again;
    ASSERT_TRUE(CaptureLocalSave(engine, &again));
    const std::vector<uint8_t> second = SerializeLocalSave(again);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(second[i], first[i]) << "offset " << i << " of " << first.size();
    clock_.Advance(500);
    EXPECT_EQ(ReadTimerMs(engine.procs[5].current->waitCounter.get()), 1000u);
}

TEST_F(LocalSaveTest, DamagedSavesAreRefusedWithTheirReason) {
    const Bytes f = Fixture();
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const auto& [block, at] : f.blocks)
        if (at < f.b.size()) cases.push_back({"cut before " + block, std::vector<uint8_t>(f.b.begin(), f.b.begin() + at)});
    cases.push_back({"one byte short", std::vector<uint8_t>(f.b.begin(), f.b.end() - 1)});
    cases.push_back({"one byte too long", f.b});
    cases.back().bytes.push_back(0);
    cases.push_back({"another game", Fixture("lOTHER").b});
    cases.push_back({"the global data identity", Fixture("gTESTGAME").b});
    auto edit = [&](const std::string& name, auto change) {
        Bytes g = Fixture();
        change(g);
        cases.push_back({name, g.b});
    };
    auto blockAt = [&](const std::string& name) {
        for (const auto& [block, at] : f.blocks)
            if (block == name) return at;
        ADD_FAILURE() << name;
        return size_t(0);
    };
    edit("backlog count above the table", [&](Bytes& g) { g.Put32(blockAt("8 cursor") + 260 + 208 + 3 + 4, 3); });
    edit("backlog position above the table", [&](Bytes& g) { g.Put32(blockAt("8 cursor") + 260 + 208 + 3, 2); });
    edit("key stack count out of range", [&](Bytes& g) { g.Put32(blockAt("5 key stack"), 0x7FFFFFFF); });
    edit("button stack count out of range", [&](Bytes& g) { g.Put32(blockAt("10 buttons"), 5000); });
    edit("CG buffer kind 3", [&](Bytes& g) { g.b[blockAt("11 cg buffers")] = 3; });
    edit("object shows CG buffer 2 of 2", [&](Bytes& g) { g.Put16(blockAt("13 objects") + 8272, 2); });
    edit("object cell count above 1000", [&](Bytes& g) { g.Put16(blockAt("13 objects") + 8008, 1001); });
    edit("object group beyond the objects", [&](Bytes& g) { g.Put32(blockAt("2 object groups") + 20, 2); });
    edit("placeholder index out of range", [&](Bytes& g) { g.Put32(blockAt("8 cursor") + 260 + 4, 1); });
    edit("process lock 256", [&](Bytes& g) { g.Put32(blockAt("16 sub processes"), 256); });
    edit("Seen not in this game", [&](Bytes& g) { g.Put16(blockAt("17 main process") + 4 + 12, 9); });
    edit("cursor outside its Seen", [&](Bytes& g) { g.Put32(blockAt("17 main process") + 4 + 12 + 8, 100000); });
    edit("state byte 2", [&](Bytes& g) { g.b[blockAt("16 sub processes") + 4] = 2; });
    edit("CG buffer name without its zero",
         [&](Bytes& g) { std::memset(&g.b[blockAt("11 cg buffers") + 1], 'x', 260); });
    edit("mask name without its zero", [&](Bytes& g) { std::memset(&g.b[blockAt("12 masks")], 'x', 260); });
    edit("identity without its zero", [&](Bytes& g) { std::memset(&g.b[4 + 9], 'x', 251); });
    edit("object file name without its zero",
         [&](Bytes& g) { std::memset(&g.b[blockAt("13 objects") + 8011], 'x', 260); });
    edit("backlog voice name without its zero", [&](Bytes& g) { g.b[blockAt("9 wait") - 1] = 'x'; });
    edit("cursor file outside the program folder", [&](Bytes& g) {
        std::memcpy(&g.b[blockAt("8 cursor")], "..\\x.cur", 8);
    });
    edit("thumbnail longer than the file", [&](Bytes& g) { g.Put32(1308, 0x10000000); });
    // A plain block whose S holds bytes after the block: the thumbnail, and block 14's pictures.
    auto plainBlockAt = [&](size_t at, size_t spare) {
        Bytes g = Fixture();
        CGImage image;
        EXPECT_TRUE(CreateCGImage(&image, 3, 2, false));
        const size_t s = GetPlainBlockBytes(image);
        Bytes in;
        in.U32(uint32_t(s + spare));
        const uint8_t* block = reinterpret_cast<const uint8_t*>(image.header);
        in.b.insert(in.b.end(), block, block + s);
        in.Zeros(spare);
        g.b.erase(g.b.begin() + ptrdiff_t(at), g.b.begin() + ptrdiff_t(at) + 4);  // the S of 0
        g.b.insert(g.b.begin() + ptrdiff_t(at), in.b.begin(), in.b.end());
        return g.b;
    };
    for (size_t at : {size_t(1308), blockAt("14 message images") + 1, blockAt("14 message images") + 5}) {
        LocalSaveData whole;
        std::string why;
        EXPECT_TRUE(Parse(plainBlockAt(at, 0), &whole, &why)) << at << ": " << why;
        for (size_t spare : {1, 4})
            cases.push_back({"plain block at " + std::to_string(at) + " with " + std::to_string(spare) + " spare bytes in S",
                             plainBlockAt(at, spare)});
    }

    for (const Case& c : cases) {
        LocalSaveData d;
        std::string why;
        EXPECT_FALSE(Parse(c.bytes, &d, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// The header queries, the comment writer, and the commit that stamps the time.
TEST_F(LocalSaveTest, HeaderQueriesReadTheirFieldsOfThisGameOnly) {
    const Bytes f = Fixture();
    zarntest::WriteBytes(dir / "own.sav", f.b);
    zarntest::WriteBytes(dir / "other.sav", Fixture("lOTHER").b);
    zarntest::WriteBytes(dir / "short.sav", std::vector<uint8_t>(f.b.begin(), f.b.begin() + 600));
    std::array<uint8_t, 260> comment{};
    std::array<uint16_t, 8> time{};
    ASSERT_TRUE(ReadSaveComment((dir / "own.sav").string(), &comment));
    EXPECT_STREQ(reinterpret_cast<const char*>(comment.data()), "a comment");
    ASSERT_TRUE(ReadSaveTime((dir / "own.sav").string(), &time));
    EXPECT_EQ(time, (std::array<uint16_t, 8>{2026, 12, 6, 19, 10, 5, 30, 0}));
    for (const char* name : {"other.sav", "short.sav", "missing.sav"}) {
        EXPECT_FALSE(ReadSaveComment((dir / name).string(), &comment)) << name;
        EXPECT_FALSE(ReadSaveTime((dir / name).string(), &time)) << name;
        uint8_t text[260] = {'n'};
        EXPECT_FALSE(WriteSaveComment((dir / name).string(), text)) << name;
    }
    EXPECT_EQ(zarntest::ReadBytes(dir / "other.sav"), Fixture("lOTHER").b);
    uint8_t text[260] = {'n', 'e', 'w'};
    ASSERT_TRUE(WriteSaveComment((dir / "own.sav").string(), text));
    std::vector<uint8_t> now = zarntest::ReadBytes(dir / "own.sav");
    std::vector<uint8_t> expected = f.b;
    std::memset(&expected[264], 0, 260);
    std::memcpy(&expected[264], "new", 3);
    EXPECT_EQ(now, expected);
}

// A creation that fails forgets the earlier temporary save, so nothing is committed from it
// and the slot keeps its old save.
TEST_F(LocalSaveTest, FailedCreationIsNeverCommitted) {
    ASSERT_TRUE(Start(1));
    const std::string temp = (dir / "Save.$$$").string();
    const std::string slot = (dir / "slot.sav").string();
    EXPECT_FALSE(WriteLocalSave(engine, temp, 8, 6));  // top level: no call stack
    EXPECT_FALSE(CommitSaveFile(engine, slot));
    engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
    engine.procs[0].stack.back().state->seenNo = 1;
    engine.procs[0].stack.back().state->cursor = seen1_->codeStart;
    ASSERT_TRUE(WriteLocalSave(engine, temp, 8, 6));
    std::array<uint16_t, 8> stamped{};
    ASSERT_TRUE(CommitSaveFile(engine, slot, &stamped));
    const std::vector<uint8_t> saved = zarntest::ReadBytes(slot);
    std::array<uint16_t, 8> read{};
    ASSERT_TRUE(ReadSaveTime(slot, &read));
    EXPECT_EQ(read, stamped);
    EXPECT_GE(stamped[0], 2024);
    // Only the time differs from the temporary save.
    std::vector<uint8_t> tempBytes = zarntest::ReadBytes(temp);
    ASSERT_EQ(tempBytes.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        if (i < 524 || i >= 540) {
            ASSERT_EQ(saved[i], tempBytes[i]) << i;
        }
    LocalSaveData d;
    std::string why;
    EXPECT_TRUE(Parse(saved, &d, &why)) << why;
    ASSERT_TRUE(d.thumbnail.HasImage());
    EXPECT_EQ(d.thumbnail.header->width, 8);
    EXPECT_EQ(d.thumbnail.header->height, 6);

    engine.procs[0].stack.clear();
    EXPECT_FALSE(WriteLocalSave(engine, temp, 8, 6));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(CommitSaveFile(engine, slot));
    EXPECT_EQ(zarntest::ReadBytes(slot), saved);
}

}  // namespace
