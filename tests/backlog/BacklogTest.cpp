// The backlog in process: pages recorded by "MSGWNDTEXT", "MSGWNDNAME" and the voice commands
// into a ring of ten, read again by the backlog commands and drawn into an object of their own;
// the page's voice stopped by "R" and replayed by "BakLogKoe" through a recording sound library.
#include "messages/MessageFixture.h"

#include <filesystem>
#include <fstream>

#include "commands/AudioCommands.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "script/Readers.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "sound/RecordingLibrary.h"
#include "text/Backlog.h"
#include "text/TextLayer.h"

namespace backlogtest {
namespace {

namespace fs = std::filesystem;
using msgtest::OP_LOOP;
using msgtest::OP_NOWAITR;
using msgtest::OP_R;

constexpr uint16_t OP_NAME = 0x0E00, OP_INSSTR = 0x0E03, OP_KOEPLAY = 0x0811, OP_KOESTOPR = 0x0814;
constexpr uint16_t OP_START = 0x0700, OP_END = 0x0701, OP_NAMEDRAW = 0x0702, OP_TEXT = 0x0703, OP_KOE = 0x0704,
                   OP_POSX = 0x0705, OP_NEXTLINE = 0x0708, OP_GETPOS = 0x0709, OP_KAZU = 0x070A, OP_CHK = 0x070B,
                   OP_NAMECHK = 0x070C, OP_KOECHK = 0x070D, OP_RESET = 0x070E, OP_ONOFF = 0x0712;
constexpr int32_t BACKLOG_OBJ = 7;
constexpr int32_t PAGE_W = 180, PAGE_H = 60;

class BacklogTest : public msgtest::MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        gSystemDat.def.backlogCount = 10;
        ResetBacklog(gSystemDat);
    }
    static void Name(SeenBuilder& b, const char* utf8) { b.Op(OP_NAME).Scrambled(Utf8ToCp932(utf8)); }
    static void Start(SeenBuilder& b, int32_t obj = BACKLOG_OBJ) {
        b.Op(OP_START).Int(obj).Int(PAGE_W).Int(PAGE_H).Int(255).Int(255).Int(255).Int(16).Int(0).Int(400).Int(0).Int(0)
            .Int(0).Int(0).Int(0).Int(0);
    }
    // Reads the scenario on to its "Loop", clicking at every "R".
    void ReadThrough() {
        for (int i = 0; i < 400 && OpAtCursor() != OP_LOOP; ++i) {
            if (OpAtCursor() == OP_R) gDecidePulse = 1;
            Step();
            gDecidePulse = 0;
        }
        ASSERT_EQ(OpAtCursor(), OP_LOOP);
    }
};

// Pages of one, two and three messages, names and voices: one entry per page, entry 0 the
// last page, the name and voice of each page with it.
TEST_F(BacklogTest, EveryPageIsRecordedWithItsNameAndVoice) {
    SeenBuilder b;
    Name(b, "太郎");
    Message(b, "一");
    PageEnd(b, 0);
    b.Op(OP_KOEPLAY).Int(3).Str("v03");
    Message(b, "二");
    Message(b, "三");
    PageEnd(b, 1);
    Name(b, "花子");
    Message(b, "四");
    PageEnd(b, 2, OP_NOWAITR);
    b.Op(OP_KAZU).Var(ARG_DI, 0);
    for (int n = 0; n < 4; ++n) {
        b.Op(OP_CHK).Int(n).Var(ARG_DI, 1 + 3 * n);
        b.Op(OP_NAMECHK).Int(n).Var(ARG_DI, 2 + 3 * n);
        b.Op(OP_KOECHK).Int(n).Var(ARG_DI, 3 + 3 * n);
    }
    Play(b, 3);
    ReadThrough();
    EXPECT_EQ(DI(0), 3);
    const int expected[4][3] = {{1, 1, 0}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}};  // n = 0 is the last page
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(DI(1 + 3 * n + k), expected[n][k]) << "entry " << n << " check " << k;
    const BacklogEntry* voiced = BacklogEntryAt(1);
    ASSERT_NE(voiced, nullptr);
    EXPECT_EQ(voiced->voiceNo, 3);
    EXPECT_EQ(voiced->voiceFile, "v03");
    EXPECT_EQ(voiced->seenNo, 1);
}

// A ring of ten holds nine pages; the oldest are overwritten.
TEST_F(BacklogTest, ARingOfTenHoldsNinePages) {
    SeenBuilder b;
    for (int i = 0; i < 12; ++i) {
        Message(b, "頁");
        PageEnd(b, static_cast<uint32_t>(i));
    }
    b.Op(OP_KAZU).Var(ARG_DI, 0);
    b.Op(OP_CHK).Int(8).Var(ARG_DI, 1);
    b.Op(OP_CHK).Int(9).Var(ARG_DI, 2);
    b.Op(OP_CHK).Int(-1).Var(ARG_DI, 3);
    b.Op(OP_CHK).Int(10).Var(ARG_DI, 4);
    Play(b, 12);
    ReadThrough();
    EXPECT_EQ(DI(0), 9);
    EXPECT_EQ(DI(1), 1);
    EXPECT_EQ(DI(2), 0) << "the slot being filled is empty";
    EXPECT_EQ(DI(3), 0);
    EXPECT_EQ(DI(4), 0);
    // Entry n is n + 1 slots behind the one being filled, however far the ring has turned.
    for (int64_t n = 0; n < 9; ++n) {
        const BacklogEntry* e = BacklogEntryAt(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e, &gBacklog.ring[static_cast<size_t>((gBacklog.index + 10 - n - 1) % 10)]);
    }
}

TEST_F(BacklogTest, RecordingOffRecordsNothing) {
    SeenBuilder b;
    b.Op(OP_ONOFF).Int(0x100);  // the low byte: off
    Message(b, "一");
    PageEnd(b, 0);
    b.Op(OP_KAZU).Var(ARG_DI, 0);
    Play(b, 1);
    ReadThrough();
    EXPECT_EQ(DI(0), 0);
}

// The pen after drawing the characters one by one on a fresh layer with the backlog's font.
int32_t PenAfter(const std::vector<std::string>& chars) {
    TextLayer layer;
    ConstructTextLayer(&layer);
    SetupTextLayer(&layer, PAGE_W, PAGE_H, 16, true);
    CGImage scratch;
    CreateCGImage(&scratch, PAGE_W, PAGE_H, true);
    const TextFont font = MakeTextFont(gBacklog.font, gBacklog.face);
    for (const std::string& c : chars) DrawTextChar(&layer, &scratch, font, ColorBGR{}, true, c, nullptr, false);
    const int32_t x = layer.cursorX;
    DestroyTextLayer(&layer);
    return x;
}

bool AnyInk(const CGImage& p) {
    for (uint32_t y = 0; y < p.Height(); ++y)
        for (uint32_t x = 0; x < p.Width(); ++x)
            if (ReadCgbMaskValue(p, static_cast<int32_t>(x), static_cast<int32_t>(y)) != 0) return true;
    return false;
}

// "BakLogText" draws every message of the page, up to its "R" or "NoWaitR", with the
// placeholders as they are when the backlog is shown; "BakLogName" the page's name. The page
// appears in the object when the drawing ends, and nothing stays locked between the commands.
TEST_F(BacklogTest, APageIsDrawnAgainFromTheCode) {
    SeenBuilder b;
    b.Op(OP_INSSTR).Int(0).Var(ARG_SI, 0);
    Name(b, "太郎");
    Message(b, "一");
    Message(b, "二");
    b.Op(msgtest::OP_MSGWNDTEXT).U16(msgtest::TAG).U32(1).Scrambled(std::string("\x01", 1));
    PageEnd(b, 0, OP_NOWAITR);
    Message(b, "四五六七");
    PageEnd(b, 1);
    b.Op(OP_LOOP);
    // The backlog screen, run after the loop by moving the cursor there.
    const uint32_t screenAt = b.Here();
    Start(b);
    b.Op(OP_TEXT).Int(1);
    b.Op(OP_GETPOS).Var(ARG_DI, 0).Var(ARG_DI, 1);
    b.Op(OP_NEXTLINE);
    b.Op(OP_POSX).Int(0);
    b.Op(OP_NAMEDRAW).Int(1);
    b.Op(OP_GETPOS).Var(ARG_DI, 2).Var(ARG_DI, 3);
    b.Op(OP_END);
    Play(b, 2);
    StoreStrVar(FindStrVar(STORE_SI, 0), Cp("甲"));
    ReadThrough();
    StoreStrVar(FindStrVar(STORE_SI, 0), Cp("乙丙"));  // changed after the page was read
    Main()->cursor = Main()->seen->codeStart + screenAt;
    Step();  // "StartBakLog"
    EXPECT_TRUE(BacklogDrawing());
    EXPECT_FALSE(HoldsCriticalLock(&gObjLock)) << "no lock is held between the drawing commands";
    Step(2);
    EXPECT_EQ(DI(0), PenAfter({Cp("一"), Cp("二"), Cp("乙"), Cp("丙")}))
        << "three messages, the placeholder as it is now, and nothing of the next page";
    EXPECT_EQ(DI(1), 0);
    EXPECT_FALSE(AnyInk(gScreen.objs[BACKLOG_OBJ].layerB.image)) << "the object shows the page only when it is complete";
    Step(4);
    EXPECT_EQ(DI(2), PenAfter({Cp("太"), Cp("郎")}));
    EXPECT_EQ(DI(3), 16) << "the name on the next line";
    Step();  // "EndBakLog"
    EXPECT_FALSE(BacklogDrawing());
    const ObjLayer& layer = gScreen.objs[BACKLOG_OBJ].layerB;
    ASSERT_TRUE(layer.image.HasImage());
    EXPECT_EQ(layer.image.Width(), static_cast<uint32_t>(PAGE_W));
    EXPECT_EQ(layer.dest.right, PAGE_W);
    EXPECT_TRUE(AnyInk(layer.image));
    EXPECT_TRUE(gBoxes.empty()) << gBoxes.front().text;
}

// The errors of the backlog commands, each with the system's message and nothing else done.
TEST_F(BacklogTest, MisusedCommandsAreReported) {
    struct Case {
        const char* what;
        void (*build)(SeenBuilder&);
        const char* message;
    };
    const Case cases[] = {
        {"pen outside a drawing", [](SeenBuilder& b) { b.Op(OP_POSX).Int(3); },
         "バックログ描画中以外で「BakLogTxtPosX」命令の使用は出来ません"},
        {"new line outside a drawing", [](SeenBuilder& b) { b.Op(OP_NEXTLINE); },
         "バックログ描画中以外で「BakLogNextLine」命令の使用は出来ません"},
        {"position outside a drawing", [](SeenBuilder& b) { b.Op(OP_GETPOS).Var(ARG_DI, 0).Var(ARG_DI, 1); },
         "バックログ描画中以外で「BakLogGetTxtPos」命令の使用は出来ません"},
        {"object out of range", [](SeenBuilder& b) { Start(b, -1); }, "指定レイヤー番号「-1」が範囲外です"},
        {"a second start", [](SeenBuilder& b) { Start(b); Start(b, 6); },
         "StartBakLog:　バックログ描画中に重複してバックログ描画命令を指定しました　[ObjNo:6]"},
        {"reset while drawing", [](SeenBuilder& b) { Start(b); b.Op(OP_RESET); }, "バックログ描画中にバックログ初期化命令を使用しました"},
        {"entry beyond the ring", [](SeenBuilder& b) { b.Op(OP_TEXT).Int(10); }, "バックログ表示指定番号が範囲外の値です"},
        {"negative entry", [](SeenBuilder& b) { b.Op(OP_KOE).Int(-1); }, "バックログ表示指定番号が範囲外の値です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gBoxes.clear();
        SeenBuilder b;
        c.build(b);
        Play(b, 0);
        for (int i = 0; i < 4 && OpAtCursor() != OP_LOOP; ++i) Step();
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_EQ(gBoxes[0].text, Cp(c.message));
        gBacklog.obj = -1;
        FreeCGImage(&gBacklog.page);
    }
}

TEST_F(BacklogTest, ResetEmptiesTheRing) {
    SeenBuilder b;
    Message(b, "一");
    PageEnd(b, 0);
    b.Op(OP_RESET);
    b.Op(OP_KAZU).Var(ARG_DI, 0);
    b.Op(OP_CHK).Int(0).Var(ARG_DI, 1);
    Play(b, 1);
    ReadThrough();
    EXPECT_EQ(DI(0), 0);
    EXPECT_EQ(DI(1), 0);
    EXPECT_EQ(gBacklog.index, 0u);
}

// The page's voice: "R" stops it (unless "KoeStopR" 0) and "BakLogKoe" plays it again.
class BacklogVoiceTest : public BacklogTest {
protected:
    void SetUp() override {
        BacklogTest::SetUp();
        SystemDef& d = gSystemDat.def;
        d.channelCount = 4;
        d.voiceChannel = 1;
        d.voiceVolumeCount = 10;
        std::strcpy(d.groupNames[GROUP_VOICE], "koe");
        folder_ = fs::temp_directory_path() / ("zarn_backlog_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "koe");
        std::ofstream(folder_ / "koe" / "v01.ogg") << "recorded, never decoded";
        savedDataFolder_ = gDataFolder;
        gDataFolder = folder_.string();
        ResetRecording();
        ASSERT_TRUE(LoadSoundLibrary(&kRecordingLibrary));
        ASSERT_TRUE(StartSoundSystemWithoutFader(4, folder_.string()));
        ConstructScriptAudio();
        gSoundReady = 1;
    }
    void TearDown() override {
        StopRecordedSoundSystem();
        gSoundReady = 0;
        gDataFolder = savedDataFolder_;
        fs::remove_all(folder_);
        BacklogTest::TearDown();
    }
    size_t Count(const std::string& call) const { return static_cast<size_t>(std::count(gCalls.begin(), gCalls.end(), call)); }
    fs::path folder_;
    std::string savedDataFolder_;

    // A page with a voice read to its end, then "BakLogKoe 0".
    void ReadVoicedPage(int stopR) {
        SeenBuilder b;
        b.Op(OP_KOESTOPR).Int(stopR);
        b.Op(OP_KOEPLAY).Int(2).Str("v01.ogg");
        Message(b, "声");
        PageEnd(b, 0);
        b.Op(OP_KOE).Int(0);
        Play(b, 1);
        auto stops = [] {
            CriticalLockGuard lock(gAudioLock);
            const AudioChannel& voice = gAudioManager.channels[1];
            return std::make_pair(voice.voiceA.stopRequested != 0, voice.voiceB.stopRequested != 0);
        };
        ASSERT_TRUE(RunTo(OP_R));
        const auto playing = stops();
        for (int i = 0; i < 10 && OpAtCursor() == OP_R; ++i) {
            gDecidePulse = 1;
            Step();
            gDecidePulse = 0;
        }
        ASSERT_EQ(OpAtCursor(), OP_KOE);
        EXPECT_EQ(Count("v01#1 Play(0)"), 1u) << ::testing::PrintToString(gCalls);
        EXPECT_EQ(stops(), stopR == 1 ? std::make_pair(true, true) : playing) << "the page end stops the voice";
        EXPECT_TRUE(gLastVoice.file.empty()) << "nothing is left for KoeRepeat";
        Step();  // "BakLogKoe 0"
        ASSERT_EQ(gCreated.size(), 2u) << "the backlog's replay";
        EXPECT_EQ(gCreated[1], "v01.ogg 0 0");
        EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? "" : Cp932ToUtf8(gBoxes[0].text));
    }
};

TEST_F(BacklogVoiceTest, ThePageEndStopsTheVoiceAndTheBacklogPlaysItAgain) { ReadVoicedPage(1); }
TEST_F(BacklogVoiceTest, KoeStopROffLetsTheVoiceRunPastThePageEnd) { ReadVoicedPage(0); }

}  // namespace
}  // namespace backlogtest
