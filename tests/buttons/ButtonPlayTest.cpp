// A game played headless with a hand-written input file (ZARN_INPUT): the cursor moved onto a
// rectangle button runs its focus script, moved onto the next one runs the first one's leave
// script before the second one's focus script, and a click there jumps to the decide label at
// the scripted time.
// Checked through the command log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gfxscenarios/GfxGame.h"

namespace {

namespace fs = std::filesystem;
using zarntest::ReadAll;

constexpr const char* kGameDescription =
    "[system]\ntitle = \"ButtonPlay\"\ngameCode = BTNPLAY\nkeyString = \"button play key\"\n"
    "gameWidth = 64\ngameHeight = 48\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
    "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
    "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
    "groupNames = seen, cg, msk, bgm, koe, se, anm\n";

// The script waits for the first tap before it defines the buttons, so every later event finds
// them; when the script came to that wait only after the tap, the run is repeated later.
constexpr const char* kScenario =
    "seen 1\n"
    "WaitInput 60000\n"
    "AllCountStart\n"
    "SetButtonRect 0, 3, 0, 0, 20, 20, 0, -1, \"\", 1, \"f0\", 1, \"l0\", 0\n"
    "SetButtonRect 1, 3, 30, 0, 50, 20, 0, 1, \"pressed\", 1, \"f1\", 1, \"l1\", 0\n"
    "*idle\nWait 1000\nGOTO *idle\n"
    "*f0\nDI[1] = 1\nReleaseProc\n"
    "*l0\nDI[2] = 2\nReleaseProc\n"
    "*f1\nDI[3] = 3\nReleaseProc\n"
    "*l1\nDI[4] = 4\nReleaseProc\n"
    "*pressed\nGetAllCountTime DI[5]\nDI[6] = DI[5]\nDI[0] = 77\n*after\nWait 1000\nGOTO *after\n";

class ButtonPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarn_buttonplay_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "run");
        std::ofstream(dir_ / "src" / "game.desc") << kGameDescription;
        std::ofstream(dir_ / "src" / "s1.zsc") << kScenario;
        std::ofstream(dir_ / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s1.zsc\nloose seen\ndebugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(gfx::RunChild(ZARN_TOOL_PATH, {"game", (dir_ / "src" / "manifest.txt").string(), (dir_ / "game").string()},
                                {}, dir_ / "tool.err"),
                  0)
            << ReadAll(dir_ / "tool.err");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    int Play(const std::string& input, int quitMs) {
        std::ofstream(dir_ / "input.txt") << input;
        fs::remove(dir_ / "game" / "Zarn_Debug" / "Zarn_Log1.csv");
        const int status = gfx::RunChild(ZARN_PLAYER_PATH, {(dir_ / "game").string()},
                                         {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=" + std::to_string(quitMs),
                                          "ZARN_INPUT=" + (dir_ / "input.txt").string(),
                                          "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                          "XDG_DATA_HOME=" + (dir_ / "data").string()},
                                         dir_ / "player.err", 120);
        log_ = Cp932ToUtf8(ReadAll(dir_ / "game" / "Zarn_Debug" / "Zarn_Log1.csv")) + ReadAll(dir_ / "player.err");
        return status;
    }
    // Where the log shows the assignment of value to DI[n]; npos when it does not.
    size_t Assignment(int n, int value) const {
        return log_.find("= " + std::to_string(value) + "( DI[" + std::to_string(n) + "]");
    }

    fs::path dir_;
    std::string log_;
};

TEST_F(ButtonPlayTest, PointingRunsFocusAndLeaveScriptsAndAClickJumps) {
    bool played = false;
    for (int sync = 1500; sync <= 6000 && !played; sync *= 2) {
        auto at = [&](int ms, const std::string& e) { return std::to_string(sync + ms) + " " + e + "\n"; };
        const std::string input = at(0, "tap RETURN") +
                                  "# onto button 0, then onto button 1, then a click on it\n" + at(300, "move 10 10") +
                                  at(600, "move 40 10") + at(900, "click 40 10");
        ASSERT_EQ(Play(input, sync + 2000), 0) << log_;
        played = Assignment(1, 1) != std::string::npos;
    }
    ASSERT_TRUE(played) << log_;
    const size_t focus0 = Assignment(1, 1), leave0 = Assignment(2, 2), focus1 = Assignment(3, 3);
    const size_t jump = Assignment(0, 77);
    ASSERT_NE(leave0, std::string::npos) << log_;
    ASSERT_NE(focus1, std::string::npos) << log_;
    ASSERT_NE(jump, std::string::npos) << "the click on button 1 jumps to its label\n" << log_;
    EXPECT_LT(focus0, leave0) << log_;
    EXPECT_LT(leave0, focus1) << "the leave script of button 0 runs before the focus script of button 1\n" << log_;
    EXPECT_LT(focus1, jump) << log_;
    EXPECT_EQ(Assignment(4, 4), std::string::npos) << "button 1 keeps the focus\n" << log_;
    // The jump comes at the scripted click: 900 ms after the tap that ended the key wait (on the
    // engine's counter: the jump stops the counters of the frame).
    const std::regex re("= (-?[0-9]+)\\( DI\\[6\\]");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log_, m, re)) << log_;
    EXPECT_GE(std::stoi(m[1]), 850) << log_;
    EXPECT_LE(std::stoi(m[1]), 1000) << log_;
}

}  // namespace
