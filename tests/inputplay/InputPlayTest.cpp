// Scenarios played headless with scripted input (ZARN_INPUT), checked through their command
// logs: a key wait ended by a tap, a registered key that calls into a label and returns, skip
// held across timed waits, auto mode advancing "StopInput" (and never "WaitInput"), the mouse
// commands after a click and the wheel, and a malformed input file that stops the start.
//
// Times in the input files count from the start of the message pump; the script begins a
// little later (start-up, slower on a loaded machine). Every scenario therefore starts with a
// "WaitInput" that the first scripted tap ends, and measures how long it waited: when the
// script came to it only after the tap (it ended at once), the run is repeated with the
// scripted events later. The times the tests check are measured from that first tap.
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
    "[system]\ntitle = \"InputPlay\"\ngameCode = INPPLAY\nkeyString = \"input play key\"\n"
    "gameWidth = 64\ngameHeight = 48\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
    "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
    "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
    "groupNames = seen, cg, msk, bgm, koe, se, anm\n";

// The first scripted event comes this long after the pump starts, at first.
constexpr int kFirstSyncMs = 1500;
// The wait before the tap must have lasted this long for the script to have been there first.
constexpr int kWaitedMs = 50;

class InputPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("zarn_inputplay_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "run");
        std::ofstream(dir_ / "src" / "game.desc") << kGameDescription;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // The scenario after the first wait; DI[0] to DI[7] are its own.
    void Build(const std::string& scenario) {
        std::ofstream(dir_ / "src" / "s1.zsc")
            << "seen 1\nCountStart\nWaitInput 60000\nGetCountTime DI[8]\nDI[9] = DI[8]\nWait 100\n" << scenario
            << "*idle\nWait 1000\nGOTO *idle\n";
        std::ofstream(dir_ / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s1.zsc\nloose seen\ndebugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(gfx::RunChild(ZARN_TOOL_PATH, {"game", (dir_ / "src" / "manifest.txt").string(), (dir_ / "game").string()},
                                {}, dir_ / "tool.err"),
                  0)
            << ReadAll(dir_ / "tool.err");
    }

    // Plays the game headless with the input file until quitMs; returns the exit status and
    // keeps the log lines (without their sequence numbers) and standard error.
    int Play(const std::string& input, int quitMs) {
        std::ofstream(dir_ / "input.txt") << input;
        fs::remove(dir_ / "game" / "Zarn_Debug" / "Zarn_Log1.csv");
        const int status = gfx::RunChild(ZARN_PLAYER_PATH, {(dir_ / "game").string()},
                                         {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=" + std::to_string(quitMs),
                                          "ZARN_INPUT=" + (dir_ / "input.txt").string(),
                                          "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                          "XDG_DATA_HOME=" + (dir_ / "data").string()},
                                         dir_ / "player.err", 120);
        stderr_ = ReadAll(dir_ / "player.err");
        lines_.clear();
        const std::string log = Cp932ToUtf8(ReadAll(dir_ / "game" / "Zarn_Debug" / "Zarn_Log1.csv"));
        size_t at = 0;
        while (at < log.size()) {
            size_t e = log.find("\r\n", at);
            if (e == std::string::npos) e = log.size();
            const std::string line = log.substr(at, e - at);
            const size_t bracket = line.find("]   ");
            lines_.push_back(bracket == std::string::npos ? line : line.substr(bracket + 4));
            at = e + 2;
        }
        return status;
    }

    static std::string At(int ms, const std::string& event) { return std::to_string(ms) + " " + event + "\n"; }

    // Plays with the input that events(sync) makes, the first event (the tap that ends the
    // first wait) at sync; quits `tail` ms after it. Repeated with a later sync while the
    // script was not yet waiting at the tap. Returns the exit status of the last run.
    template <typename Events>
    int PlaySynced(Events events, int tail) {
        int status = -1;
        for (int sync = kFirstSyncMs; sync <= 4 * kFirstSyncMs * 2; sync *= 2) {
            status = Play(At(sync, "tap RETURN") + events(sync), sync + tail);
            const int64_t waited = Assigned(9);
            if (status != 0 || waited == INT32_MIN || waited >= kWaitedMs) return status;
        }
        return status;
    }

    // Index of the first log line at or after `from` that starts with text; -1 when none.
    int Find(const std::string& text, int from = 0) const {
        for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines_.size(); ++i)
            if (lines_[i].rfind(text, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    // The value an assignment "DI[n] = ..." stored, from its traced result; INT32_MIN when the
    // assignment did not run.
    int64_t Assigned(int n) const {
        const std::regex re("^\\[\\] = (?:\\[\\+-\\*/%&\\|\\^\\] )?Num  = (-?[0-9]+)\\( DI\\[" + std::to_string(n) + "\\]");
        std::smatch m;
        for (const std::string& l : lines_)
            if (std::regex_search(l, m, re)) return std::stoll(m[1]);
        return INT32_MIN;
    }
    std::string Log() const {
        std::string all;
        for (const std::string& l : lines_) all += l + "\n";
        return all + stderr_;
    }

    fs::path dir_;
    std::vector<std::string> lines_;
    std::string stderr_;
};

TEST_F(InputPlayTest, KeyWaitEndsAtTheScriptedTap) {
    // The first wait's decide pulse has aged away in the 100 ms wait after it.
    Build("CountStart\n"
          "WaitInput 60000\n"  // ended by the click 600 ms after the first tap
          "GetCountTime DI[0]\n"
          "DI[1] = DI[0]\n");
    ASSERT_EQ(PlaySynced([](int t) { return "# the click ends the second wait\n" + At(t + 600, "click 10 20"); }, 1500), 0)
        << Log();
    const int64_t ms = Assigned(1);
    // From the end of the 100 ms wait to the click: 500 ms, plus the press's way through.
    EXPECT_GE(ms, 450) << Log();
    EXPECT_LE(ms, 560) << Log();

    // Without the input the first wait holds.
    ASSERT_EQ(Play("", 2000), 0) << Log();
    EXPECT_EQ(Find("GetCountTime"), -1) << Log();
}

TEST_F(InputPlayTest, RegisteredKeyCallsItsLabelAndReturnsIntoTheWait) {
    Build("SetKeyInputCallLabel 65, 1, \"onkey\"\n"
          "WaitInput 60000\n"
          "DI[2] = 7\n"
          "GOTO *idle\n"
          "*onkey\n"
          "DI[3] = 5\n"
          "return\n");
    ASSERT_EQ(PlaySynced([](int t) { return At(t + 300, "tap A") + At(t + 800, "tap RETURN"); }, 1500), 0) << Log();
    const int call = Find("[] = Num  = 5( DI[3]");
    ASSERT_GE(call, 0) << Log();
    const int ret = Find("return", call);
    ASSERT_GT(ret, call) << Log();
    const int waitAgain = Find("WaitInput( 60000 )", ret);
    EXPECT_GT(waitAgain, ret) << "the call returns into the wait it interrupted\n" << Log();
    const int after = Find("[] = Num  = 7( DI[2]", ret);
    EXPECT_GT(after, waitAgain) << "the wait ends only at the decide\n" << Log();
    EXPECT_EQ(Find("[] = Num  = 5( DI[3]", call + 1), -1) << "one press, one call\n" << Log();
}

TEST_F(InputPlayTest, SkipKeyHeldEndsTimedWaitsUntilItIsLetGo) {
    Build("CountStart\n"
          "Wait 10000\n"
          "Wait 10000\n"
          "Wait 10000\n"
          "GetCountTime DI[0]\n"
          "DI[1] = DI[0]\n"
          "CheckSkip DI[2]\n"
          "DI[3] = DI[2]\n"
          "WaitInputNotSkip 60000\n"  // the tap after Ctrl was let go
          "CheckSkip DI[4]\n"
          "DI[5] = DI[4]\n"
          "CountStart\n"
          "Wait 300\n"
          "GetCountTime DI[6]\n"
          "DI[7] = DI[6]\n");
    ASSERT_EQ(PlaySynced(
                  [](int t) { return At(t + 400, "key CONTROL down") + At(t + 900, "key CONTROL up") + At(t + 1200, "tap RETURN"); },
                  2200),
              0)
        << Log();
    // The three 10 s waits end once Ctrl is down, 300 ms after the count started.
    EXPECT_GE(Assigned(1), 250) << Log();
    EXPECT_LE(Assigned(1), 400) << Log();
    EXPECT_EQ(Assigned(3), 1) << "skipping while Ctrl is held\n" << Log();
    EXPECT_EQ(Assigned(5), 0) << "skipping ends when Ctrl is let go\n" << Log();
    EXPECT_GE(Assigned(7), 300) << "a wait after the skip waits its time\n" << Log();
}

TEST_F(InputPlayTest, AutoModeAdvancesStopInputButNeverWaitInput) {
    Build("AutoModeVoiceWait 0\n"
          "StartAutoMode 200, 0\n"
          "CountStart\n"
          "StopInput\n"
          "GetCountTime DI[0]\n"
          "DI[1] = DI[0]\n"
          "CountStart\n"
          "WaitInput 700\n"
          "GetCountTime DI[2]\n"
          "DI[3] = DI[2]\n"
          "StopAutoMode\n"
          "StopAutoMode\n");
    ASSERT_EQ(PlaySynced([](int) { return std::string(); }, 3000), 0) << Log();
    EXPECT_GE(Assigned(1), 195) << Log();
    EXPECT_LE(Assigned(1), 320) << Log();
    // (Each counter is read within a second: a polling counter drops a longer gap.)
    EXPECT_GE(Assigned(3), 700) << "auto mode leaves WaitInput to its own time\n" << Log();
}

TEST_F(InputPlayTest, MouseCommandsSeeTheClickTheWheelAndMoveTheCursor) {
    Build("MouseCheckBarrageReset\n"
          "WaitInput 60000\n"  // ended by the press
          "Wait 400\n"
          "GetMousePushDT DI[0], DI[1], DI[2], DI[3], DI[4]\n"
          "DI[5] = DI[0] * 100000000 + DI[1] * 1000000 + DI[2] * 10000 + DI[3] * 100 + DI[4]\n"
          "MouseCheckClickCount 1, DI[6]\n"
          "GetMouseWheel DI[4]\n"
          "DI[7] = DI[6] * 100 + DI[4]\n"
          "MousePos 30, 25\n"  // the cursor itself moves there: the input thread keeps it
          "Wait 50\n"
          "GetMouseDT DI[0], DI[1], DI[2]\n"
          "DI[3] = DI[1] * 100 + DI[2]\n");
    ASSERT_EQ(PlaySynced(
                  [](int t) {
                      return At(t + 300, "press 10 20") + At(t + 360, "release 11 21") + At(t + 400, "wheel 3") +
                             At(t + 450, "wheel -1");
                  },
                  1500),
              0)
        << Log();
    // Button 1, pressed at (10, 20), released at (11, 21).
    EXPECT_EQ(Assigned(5), 110201121) << Log();
    // One click of the left button (the sync tap is a key); three notches away, one toward.
    EXPECT_EQ(Assigned(7), 102) << Log();
    EXPECT_EQ(Assigned(3), 3025) << Log();
}

TEST_F(InputPlayTest, MalformedInputLineStopsTheStartNamingTheLine) {
    Build("WaitInput 60000\n");
    EXPECT_NE(Play("100 tap RETURN\n200 tap ENTER\n", 2000), 0);
    EXPECT_NE(stderr_.find("ZARN_INPUT"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("line 2: unknown key \"ENTER\": 200 tap ENTER"), std::string::npos) << stderr_;
    EXPECT_TRUE(lines_.empty() || (lines_.size() == 1 && lines_[0].empty())) << "no command ran\n" << Log();
}

}  // namespace
