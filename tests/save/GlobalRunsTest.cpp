// The global data file across runs of the headless player: what one run saves, the next one
// loads; a file of another game is refused with its message and the game goes on; text read in
// one run is shown at once in the next; a damaged preference file's frame interval does not
// stop the drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ChildProcess.h"
#include "common/Files.h"
#include "messages/HeadlessGame.h"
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

// A game with a message window (its panel #203060).
const std::string kMessageGame = headlessgame::MessageGameDescription("GlobalText", "GLOBALTEXT", "global text");

// The first run shows the first message at the built-in speed (at once), passes its "R" (the
// clicker process clicks whenever "R" waits), turns on the fast showing of read text, sets a
// minute a character and saves the global data. The second run sets none of that: what it shows
// comes from the file.
const char* kReadTextScenario =
    "seen 1\n"
    "SubProcLabel 1, 1, *clicker\n"
    "GOTO *main\n"
    "*clicker\n"
    "Wait 100\n"
    "CheckMsgWait DI[0]\n"
    "if (DI[0] == 1) { Click }\n"
    "GOTO *clicker\n"
    "*main\n"
    "GlobalLoad \"global.dat\", DI[1]\n"
    "MsgWndShow 2\n"
    "Disp\n"
    "> 一度読んだ文章です。\n"
    "R\n"
    "DI[5] = DG[0] + 1\n"
    "if (DG[0] == 0) {\n"
    "DG[0] = 1\n"
    "TxtKidokuSpeed 1\n"
    "SetTextSpeed 60000\n"
    "GlobalSave \"global.dat\"\n"
    "GOTO *end\n"
    "}\n"
    "> まだ読んでいない文章です。\n"
    "R\n"
    "DI[6] = 1\n"
    "*end\n"
    "DI[7] = 1\n";

class GlobalTextRunsTest : public ::testing::Test {
protected:
    void Build(const std::string& scenario) {
        std::string errors;
        ASSERT_TRUE(headlessgame::BuildGame(dir_.path(), kMessageGame, scenario, "game", &errors)) << errors;
    }
    std::string Play(int quitMs) {
        const headlessgame::Played p = headlessgame::PlayGame(dir_.path(), "game", quitMs);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err.find("グローバルデータ"), std::string::npos) << p.err;
        return p.log;
    }
    static bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
    zarntest::TempDir dir_;
};

TEST_F(GlobalTextRunsTest, TextReadInOneRunIsShownAtOnceInTheNext) {
    ASSERT_NO_FATAL_FAILURE(Build(kReadTextScenario));
    const std::string first = Play(6000);
    ASSERT_TRUE(Has(first, "= 1( DI[5]; 1 )")) << first;
    ASSERT_TRUE(std::filesystem::exists(dir_.path() / "game" / "save" / "global.dat"));

    // The second run: the read message comes whole at once, although every character now takes
    // a minute, and its "R" lets go; the unread one that follows shows at a minute a character,
    // so the scenario is still on it when the player quits.
    const std::string second = Play(3000);
    EXPECT_TRUE(Has(second, "GlobalLoad( \"global.dat\"; DI[1] )")) << second;
    EXPECT_TRUE(Has(second, "= 2( DI[5]; 2 )")) << "the read message was not shown at once:\n" << second;
    EXPECT_TRUE(Has(second, "MSGWNDTEXT( \"まだ読んでいない文章です。\" )")) << second;
    EXPECT_FALSE(Has(second, "DI[6]")) << "the unread message was not shown at the saved text speed:\n" << second;
}

// A preference file whose frame interval is 0xFFFFFFFF ms: the game still draws its message
// window and its script runs to the end.
TEST_F(GlobalTextRunsTest, AHugeFrameIntervalInThePreferenceFileStillDraws) {
    ASSERT_NO_FATAL_FAILURE(Build("seen 1\nMsgWndShow 2\nDisp\nDI[5] = 7\nDisp\nDI[6] = 8\n"));
    std::filesystem::create_directories(dir_.path() / "game" / "save");
    zarntest::WriteBytes(dir_.path() / "game" / "save" / "prefs.bin", {1, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0});
    const std::string log = Play(15000);
    EXPECT_TRUE(Has(log, "= 7( DI[5]; 7 )")) << log;
    EXPECT_TRUE(Has(log, "= 8( DI[6]; 8 )")) << log;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> frame = headlessgame::ReadFrame(dir_.path(), "game", &w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    const uint8_t* p = &frame[(static_cast<size_t>(200) * w + 15) * 3];  // inside the panel, left of the text
    EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{0x60, 0x30, 0x20}));
}

}  // namespace
