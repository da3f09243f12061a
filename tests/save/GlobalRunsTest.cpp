// The global data file across runs of the headless player: what one run saves, the next one
// loads; a file of another game is refused with its message and the game goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ChildProcess.h"
#include "common/Files.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;

using zarntest::ReadAll;

const char* kDescription =
    "[system]\ntitle = \"GlobalRuns\"\ngameCode = GLOBALRUNS\nkeyString = global-key\n"
    "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
    "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
    "event252Seen = none\nevent253Seen = none\ngroupNames[0] = scenario\n";

class GlobalRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game() / "scenario");
        fs::create_directories(dir_ / "run");
        std::ofstream(dir_ / "game.desc") << kDescription;
        Tool({"sysdat", (dir_ / "game.desc").string(), (game() / "system.dat").string()});
        std::ofstream(dir_ / "s1.zsc") << "seen 1\nSaveFileChk \"global.dat\", DI[3]\n"
                                          "GlobalLoad \"global.dat\", DI[1]\nDG[0] = DG[0] + 1\n"
                                          "DI[0] = DG[0]\nGlobalSave \"global.dat\"\nSaveFileChk \"global.dat\", DI[2]\n"
                                          "SaveFileChk \"..\\\\global.dat\", DI[4]\n";
        std::ofstream(game() / "global.dat") << "outside the save folder";  // never reached
        Tool({"compile", (game() / "system.dat").string(), (game() / "scenario").string(), (dir_ / "s1.zsc").string()});
        Tool({"debugini", (game() / "system.dat").string(), (game() / "Zarn_Debug" / "Zarn_Debug.ini").string(),
              "DebugON=1", "ZarnLog=1", "SeenNo=1"});
    }
    fs::path game() const { return dir_.path() / "game"; }
    void Tool(const std::vector<std::string>& args) {
        ASSERT_EQ(zarntest::RunChild(ZARN_TOOL_PATH, args, {"ZARN_HEADLESS=1"}, {}, dir_ / "tool.err"), 0)
            << ReadAll(dir_ / "tool.err");
    }
    // One run until the script ends; the command log in UTF-8.
    std::string Play() {
        std::vector<std::string> env = {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=4000",
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "XDG_DATA_HOME=" + (dir_ / "data").string()};
        EXPECT_EQ(zarntest::RunChild(ZARN_PLAYER_PATH, {game().string()}, env, {}, dir_ / "player.err"), 0)
            << ReadAll(dir_ / "player.err");
        boxes_ = ReadAll(dir_ / "player.err");
        return Cp932ToUtf8(ReadAll(game() / "Zarn_Debug" / "Zarn_Log1.csv"));
    }
    static bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

    zarntest::TempDir dir_;
    std::string boxes_;
};

TEST_F(GlobalRunsTest, AGlobalVariableIsKeptFromOneRunToTheNext) {
    std::string first = Play();
    EXPECT_TRUE(Has(first, "SaveFileChk  = 0( \"global.dat\"; DI[3] )")) << first;
    EXPECT_TRUE(Has(first, "= 1( DI[0]; 1 )")) << first;
    EXPECT_TRUE(Has(first, "SaveFileChk  = 1( \"global.dat\"; DI[2] )")) << first;
    EXPECT_TRUE(Has(first, "= 0( \"..\\\\global.dat\"; DI[4] )")) << first;
    ASSERT_TRUE(fs::exists(game() / "save" / "global.dat"));
    EXPECT_EQ(ReadAll(game() / "global.dat"), "outside the save folder");

    std::string second = Play();
    EXPECT_TRUE(Has(second, "= 2( DI[0]; 2 )")) << second;
    EXPECT_FALSE(Has(boxes_, "グローバルデータ")) << boxes_;

    // Another game's file: its message, no variable taken, and the script goes on to save anew.
    std::vector<uint8_t> other = zarntest::ReadBytes(game() / "save" / "global.dat");
    other[28 + 1] = 'X';  // the identity's first letter after "g"
    zarntest::WriteBytes(game() / "save" / "global.dat", other);
    std::string third = Play();
    EXPECT_TRUE(Has(boxes_, "グローバルデータのロードに失敗しました")) << boxes_;
    EXPECT_TRUE(Has(third, "= 1( DI[0]; 1 )")) << third;
    EXPECT_EQ(zarntest::ReadBytes(game() / "save" / "global.dat")[28 + 1], 'G');
}

}  // namespace
