// Local saves made by scenarios in the headless player: the two-step save from inside a call,
// the header commands and their failure messages, and saves interrupted by killing the player.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "common/ChildProcess.h"
#include "common/Files.h"
#include "platform/Platform.h"
#include "save/LocalSave.h"

namespace {

namespace fs = std::filesystem;

using zarntest::ReadAll;

const char* kDescription =
    "[system]\ntitle = \"SaveRuns\"\ngameCode = SAVERUNS\nkeyString = save-key\n"
    "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 30\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
    "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
    "event252Seen = none\nevent253Seen = none\ngroupNames[0] = scenario\n";

// The counts of the description above, as a reader that knows only the game gives them.
LocalSaveCounts GameCounts() {
    LocalSaveCounts c;
    c.diCount = 30;
    c.siCount = 10;
    c.dgCount = c.sgCount = c.stCount = 10;
    c.objCount = 16;
    c.cgbCount = 4;
    c.mskCount = 4;
    c.buttonCount = 4;
    c.backlogCount = 10;
    c.channelCount = 8;
    return c;
}

class SaveRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game() / "scenario");
        fs::create_directories(dir_ / "run");
        std::ofstream(dir_ / "game.desc") << kDescription;
        Tool({"sysdat", (dir_ / "game.desc").string(), (game() / "system.dat").string()});
    }
    fs::path game() const { return dir_.path() / "game"; }
    fs::path save() const { return game() / "save"; }
    void Tool(const std::vector<std::string>& args) {
        ASSERT_EQ(zarntest::RunChild(ZARN_TOOL_PATH, args, {"ZARN_HEADLESS=1"}, {}, dir_ / "tool.err"), 0)
            << ReadAll(dir_ / "tool.err");
    }
    void Build(const std::string& source) {
        std::ofstream(dir_ / "s1.zsc") << source;
        Tool({"compile", (game() / "system.dat").string(), (game() / "scenario").string(), (dir_ / "s1.zsc").string()});
        Tool({"debugini", (game() / "system.dat").string(), (game() / "Zarn_Debug" / "Zarn_Debug.ini").string(),
              "DebugON=1", "ZarnLog=1", "SeenNo=1"});
    }
    std::vector<std::string> Env(int quitMs) const {
        return {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=" + std::to_string(quitMs), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string()};
    }
    std::string Play() {
        EXPECT_EQ(zarntest::RunChild(ZARN_PLAYER_PATH, {game().string()}, Env(4000), {}, dir_ / "player.err"), 0)
            << ReadAll(dir_ / "player.err");
        boxes_ = ReadAll(dir_ / "player.err");
        return Cp932ToUtf8(ReadAll(game() / "Zarn_Debug" / "Zarn_Log1.csv"));
    }
    static bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
    // The whole file checked as a reader of docs/formats.md would.
    static bool ReadsWhole(const fs::path& file, LocalSaveData* d, std::string* why) {
        std::vector<uint8_t> b = zarntest::ReadBytes(file);
        return ParseLocalSave(b.data(), b.size(), GameCounts(), "lSAVERUNS", nullptr, d, why);
    }

    zarntest::TempDir dir_;
    std::string boxes_;
};

TEST_F(SaveRunsTest, SaveFromACallWithItsHeaderAndTheFailuresOutsideOne) {
    Build("seen 1\n"
          "LocalSaveCreate 32, 24\n"          // process 0 at its top level: refused
          "LocalSave \"slot1.sav\"\n"         // nothing to commit
          "DI[7] = 5\n"
          "Call *menu\n"
          "DI[7] = 6\n"
          "SaveFileChk \"slot1.sav\", DI[8]\n"
          "GetSaveTime \"slot1.sav\", DI[10], DI[11], DI[12], DI[13], DI[14], DI[15]\n"
          "DI[20] = (DI[0] - DI[10]) + (DI[1] - DI[11]) + (DI[2] - DI[12]) + (DI[3] - DI[13]) + (DI[4] - DI[14]) + (DI[5] - DI[15])\n"
          "DI[21] = DI[0]\n"
          "GetSaveComment \"slot1.sav\", SI[1]\n"
          "GetSaveComment \"missing.sav\", SI[2]\n"
          "GetSaveTime \"..\\\\slot1.sav\", DI[10], DI[11], DI[12], DI[13], DI[14], DI[15]\n"
          "*idle\n"  // the player quits while waiting here, never inside a save
          "Wait 10\n"
          "JumpLabel 1, *idle\n"
          "*menu\n"
          "if (DI[7] == 5) {\n"
          " LocalSaveCreate 32, 24\n"
          " LocalSaveEx \"slot1.sav\", DI[0], DI[1], DI[2], DI[3], DI[4], DI[5]\n"
          " SetSaveComment \"slot1.sav\", \"first slot\"\n"
          "}\n"
          "return\n");
    std::string log = Play();
    EXPECT_TRUE(Has(boxes_, "ローカルデータのセーブ情報構築に失敗しました")) << boxes_;
    EXPECT_TRUE(Has(boxes_, "ローカルデータのセーブに失敗しました")) << boxes_;
    EXPECT_TRUE(Has(boxes_, "ローカルセーブデータのコメント読み込みに失敗しました")) << boxes_;
    EXPECT_TRUE(Has(boxes_, "ローカルセーブデータのセーブ時間読み込みに失敗しました")) << boxes_;
    EXPECT_TRUE(Has(log, "SaveFileChk  = 1( \"slot1.sav\"; DI[8] )")) << log;
    // "LocalSaveEx" gives the time it stamped: "GetSaveTime" reads the same six values.
    EXPECT_TRUE(Has(log, "= 0( DI[20]; 0 )")) << log;
    EXPECT_FALSE(Has(log, "= 0( DI[21]; 0 )")) << log;

    LocalSaveData d;
    std::string why;
    ASSERT_TRUE(ReadsWhole(save() / "slot1.sav", &d, &why)) << why;
    EXPECT_EQ(d.di[7], 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.comment.data()), "first slot");
    ASSERT_TRUE(d.thumbnail.HasImage());
    EXPECT_EQ(d.thumbnail.header->width, 32);
    EXPECT_EQ(d.thumbnail.header->height, 24);
    ASSERT_EQ(d.mainStack.size(), 1u);  // the caller's frame; the menu's own frame is not stored
    EXPECT_EQ(d.mainStack[0].state.seenNo, 1);
    EXPECT_GE(d.time[0] | d.time[1] << 8, 2024);  // stamped by the commit
    EXPECT_FALSE(fs::exists(game() / "slot1.sav"));
}

// Killed at random moments while it saves over and over, the player leaves the slot as a
// whole save (the old or the new one), never a torn one.
TEST_F(SaveRunsTest, KilledWhileSavingLeavesAWholeSave) {
    Build("seen 1\n"
          "while (DI[0] < 1000000) {\n"
          " DI[0] = DI[0] + 1\n"
          " Call *save\n"
          "}\n"
          "*save\n"
          "LocalSaveCreate 16, 12\n"
          "LocalSave \"slot.sav\"\n"
          "return\n");
    std::mt19937 random(12345);
    int kept = 0;
    int32_t last = 0;
    for (int run = 0; run < 8; ++run) {
        zarntest::Child child = zarntest::StartChild(ZARN_PLAYER_PATH, {game().string()}, Env(60000), {}, dir_ / "player.err");
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + random() % 1200));
        child.Kill();
        if (!fs::exists(save() / "slot.sav")) continue;
        LocalSaveData d;
        std::string why;
        ASSERT_TRUE(ReadsWhole(save() / "slot.sav", &d, &why)) << "run " << run << ": " << why;
        EXPECT_GE(d.di[0], 1) << run;
        last = d.di[0];
        ++kept;
    }
    EXPECT_GT(kept, 0) << "no save was ever committed";
    EXPECT_GE(last, 1);
}

}  // namespace
