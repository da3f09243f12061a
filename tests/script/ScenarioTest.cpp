// Scenarios compiled by zarntool and played by the headless player: the command log and the
// message boxes are the witnesses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ChildProcess.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;

using zarntest::ReadAll;

// Runs a program with ZARN_HEADLESS=1 and the given extra environment; returns its exit status
// (-1 when it had to be killed) and leaves standard error in errPath.
int RunChild(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
             const fs::path& errPath) {
    // env is a by-value copy, so putting the headless switch in front leaves the caller's vector
    // as it was.
    env.insert(env.begin(), "ZARN_HEADLESS=1");
    return zarntest::RunChild(program, args, env, {}, errPath);
}

// Input for the tool's sysdat command, from which SetUp makes system.dat. The title matters to the
// assertions: the player puts it in its message box lines, so the HasBox texts must change along
// with it.
const char* kDescription =
    "[system]\ntitle = \"ScriptScenario\"\ngameCode = SCRIPTTEST\nkeyString = script-key\n"
    "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
    "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
    "event252Seen = none\nevent253Seen = none\ngroupNames[0] = scenario\n";

// Each test gets its own directory tree. SetUp makes system.dat, Build compiles the sources
// against it and writes the debug ini, and Play runs the player and returns the log. HasBox looks
// in the standard error that Play stored, so it has to come after Play.
class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running at the same time apart.
        // Leftovers under a reused id are removed before the directories are made.
        dir_ = fs::temp_directory_path() /
               ("zarn_scenario_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(game() / "scenario");
        fs::create_directories(dir_ / "run");
        // The unnamed stream is destroyed at the end of this statement, which writes and closes
        // the file before the tool opens it. Build relies on the same thing for its sources.
        std::ofstream(dir_ / "game.desc") << kDescription;
        Tool({"sysdat", (dir_ / "game.desc").string(), (game() / "system.dat").string()});
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path game() const { return dir_ / "game"; }

    void Tool(const std::vector<std::string>& args) {
        // ASSERT_EQ returns from Tool alone. In SetUp a failure still stops the test body from
        // running, but Build goes on to its next step with the failure recorded.
        ASSERT_EQ(RunChild(ZARN_TOOL_PATH, args, {}, dir_ / "tool.err"), 0) << ReadAll(dir_ / "tool.err");
    }
    // Compiles the sources (name, text) and writes the debug ini.
    void Build(const std::vector<std::pair<std::string, std::string>>& sources, const std::vector<std::string>& ini) {
        std::vector<std::string> args = {"compile", (game() / "system.dat").string(), (game() / "scenario").string()};
        for (const auto& [name, text] : sources) {
            std::ofstream(dir_ / name) << text;
            args.push_back((dir_ / name).string());
        }
        Tool(args);
        // This second tool run takes system.dat and the ini path first, then the settings as
        // separate arguments in the caller's order.
        std::vector<std::string> d = {"debugini", (game() / "system.dat").string(),
                                      (game() / "Zarn_Debug" / "Zarn_Debug.ini").string()};
        d.insert(d.end(), ini.begin(), ini.end());
        Tool(d);
    }
    // Plays the game until it closes itself (or the quit bound); returns the log lines (UTF-8).
    std::vector<std::string> Play(int quitMs = 4000, const std::string& answers = "") {
        // The XDG directories point inside dir_, so what the player keeps there goes away with
        // TearDown. SetUp has already created "run".
        std::vector<std::string> env = {"ZARN_QUIT_MS=" + std::to_string(quitMs),
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "XDG_DATA_HOME=" + (dir_ / "data").string()};
        if (!answers.empty()) env.push_back("ZARN_MSGBOX=" + answers);
        // EXPECT_EQ is needed here because the ASSERT macros cannot return from a function with a
        // result. The log is therefore read even after a bad exit.
        EXPECT_EQ(RunChild(ZARN_PLAYER_PATH, {game().string()}, env, dir_ / "player.err"), 0)
            << ReadAll(dir_ / "player.err");
        stderr_ = ReadAll(dir_ / "player.err");
        // The log is CP932 on disk. It is converted first so that the lines compare equal to the
        // UTF-8 literals in the tests.
        std::string log = Cp932ToUtf8(ReadAll(game() / "Zarn_Debug" / "Zarn_Log1.csv"));
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < log.size()) {
            size_t e = log.find("\r\n", at);
            // A last line without CRLF is still kept: e becomes the log size, and at then passes
            // the end and stops the loop.
            if (e == std::string::npos) e = log.size();
            std::string line = log.substr(at, e - at);
            lines.push_back(line.size() > 11 ? line.substr(11) : line);  // without the sequence number
            at = e + 2;
        }
        return lines;
    }
    bool HasBox(const std::string& text) const { return stderr_.find(text) != std::string::npos; }

    fs::path dir_;
    std::string stderr_;
};

// The part of a log line between the process number and the command, its three trailing spaces
// included. Tests put "000," in front of it.
const std::string P1 = "[Proc=0000 Seen0001 -MainProcSeen=0001-]   ";
const std::string P2 = "[Proc=0000 Seen0002 -MainProcSeen=0002-]   ";

TEST_F(ScenarioTest, CallsReturnsBlocksAndSubProcessesLeaveTheirLog) {
    // DI[0] is 5, not 3, so the else branch stores 2. The far call stores 5 + 1 = 6 in DI[3]. Wait
    // 100 keeps process 0 busy while process 3 finishes. Jump 2 then enters seen 2 without a
    // caller, so its return has nowhere to go.
    Build({{"s1.zsc", "seen 1\nDI[0] = 5\nif (DI[0] == 3) {\n DI[1] = 1\n} else {\n DI[1] = 2\n}\n"
                      "Call *sub\nFarCallLabel 2, *entry\nSubProc 3, 3\nWait 100\nJump 2\n"
                      "*sub\nDI[2] = 9\nreturn\n"},
           {"s2.zsc", "seen 2\n*entry\nDI[3] = DI[0] + 1\nreturn\n"},
           {"s3.zsc", "seen 3\nDI[4] = 44\nReleaseProc\n"}},
          {"DebugON=1", "ZarnLog=1", "SeenNo=1"});
    std::vector<std::string> log = Play();
    const std::string P3 = "[Proc=0003 Seen0003 -MainProcSeen=0001-]   ";
    // The order matters too: the line of process 3 falls between SubProc and Wait, and its
    // ReleaseProc between Wait and Jump, which shows the processes taking turns.
    std::vector<std::string> expected = {
        "000," + P1 + "[] = Num  = 5( DI[0]; 5 )",
        "000," + P1 + "if{ -0000000051- ( 0 )",
        "000," + P1 + "}(if) -0000000051- ",
        "000," + P1 + "else{ -0000000091- ",
        "000," + P1 + "[] = Num  = 2( DI[1]; 2 )",
        "000," + P1 + "}(else) -0000000091- ",
        "000," + P1 + "Call",
        "000," + P1 + "[] = Num  = 9( DI[2]; 9 )",
        "000," + P1 + "return",
        "000," + P1 + "FarCallLabel( 2; \"entry\" )",
        "000," + P2 + "[] = [+-*/%&|^] Num  = 6( DI[3]; 6 )",
        "000," + P2 + "return",
        "000," + P1 + "SubProc( 3; 3 )",
        "003," + P3 + "[] = Num  = 44( DI[4]; 44 )",
        "000," + P1 + "Wait( 100 )",
        "003," + P3 + "ReleaseProc",
        "000," + P1 + "Jump( 2 )",
        "000," + P2 + "[] = [+-*/%&|^] Num  = 6( DI[3]; 6 )",
        "000," + P2 + "return",
        "000,ErrMessage,テキストデータの終端をポイントしました　『seen0002』",
    };
    EXPECT_EQ(log, expected);
    // The stray return adds no ErrMessage line to the log, so this box is its one witness. After
    // "ok" the script runs on to the end of the text, which gives the second box.
    EXPECT_TRUE(HasBox("msgbox: ScriptScenario | 『return』命令の帰り先が不明です -> ok"));
    // The doubled backslash matches a backslash and an n in standard error, where the box's line
    // break is written as those two characters.
    EXPECT_TRUE(HasBox("msgbox: ScriptScenario | [Proc=0000 Seen0002 -MainProcSeen=0002-]\\n"
                       "テキストデータの終端をポイントしました　『seen0002』 -> cancel"));
}

TEST_F(ScenarioTest, LoopsLabelsCountersAndLocks) {
    // DI[0] climbs to 5, where continue runs, and to 8, where break runs. JumpLabel carries
    // process 0 past the worker's code, and Wait 200 gives process 4 time to store 55. The sum is
    // then 8 * 10 + 55 = 135; without the worker it would be 80.
    Build({{"s1.zsc", "seen 1\nwhile (DI[0] < 10) {\n DI[0] = DI[0] + 1\n if (DI[0] == 5) { continue }\n"
                      " if (DI[0] == 8) { break }\n}\nCountStart\nCount 30\nGetCountTime DI[1]\n"
                      "SubProcLabel 4, 1, *worker\nLockProc 4, 1\nLockProc 4, 0\nJumpLabel 1, *last\n"
                      "*worker\nDI[5] = 55\nLoop\n*last\nWait 200\nDI[2] = DI[0] * 10 + DI[5]\n"
                      "JumpLabel 1, *missing\n"}},
          {"DebugON=1", "ZarnLog=1", "SeenNo=1", "ZarnLogProcNo=0"});
    std::vector<std::string> log = Play();
    ASSERT_FALSE(log.empty());
    // Only process 0 is logged; the last value proves the loop, the sub process and the wait.
    for (const std::string& l : log) EXPECT_EQ(l.substr(0, 4), "000,") << l;
    EXPECT_NE(std::find(log.begin(), log.end(), "000," + P1 + "[] = [+-*/%&|^] Num  = 135( DI[2]; 135 )"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "000," + P1 + "LockProc( 4; 1 )"), log.end());
    // An error inside a command is written before the command's own line.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "000,ErrMessage,ジャンプ先ラベルが見つかりません　『seen0001 \"missing\"』");
    EXPECT_EQ(log.back(), "000," + P1 + "JumpLabel( 1; \"missing\" )");
    // "continue" and "break" leave their own lines with the while's block number.
    int continues = 0, breaks = 0;
    // The three spaces are the end of the line prefix, so the word must stand where the command
    // starts. Each match adds 1.
    for (const std::string& l : log) {
        continues += l.find("   continue -") != std::string::npos;
        breaks += l.find("   break -") != std::string::npos;
    }
    EXPECT_EQ(continues, 1);
    EXPECT_EQ(breaks, 1);
}

}  // namespace
