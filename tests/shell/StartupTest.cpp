// Start-up and shut-down of the built player, run headless as a child process on game
// folders made here.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ShellTestUtil.h"
#include "common/ChildProcess.h"

using namespace shelltest;

namespace {

struct RunResult {
    int status = -1;     // exit status, -1 when killed or not started
    std::string stderrText;
};

// A child process (the player or the tool), headless, with its standard error in a file.
class Child {
public:
    Child(const char* program, const std::vector<std::string>& args, std::vector<std::string> env,
          const std::string& errPath) : errPath_(errPath) {
        env.insert(env.begin(), "ZARN_HEADLESS=1");
        child_ = zarntest::StartChild(program, args, env, {}, errPath);
    }
    // Waits for the end (killing the player after the bound).
    RunResult Wait(int boundSeconds = 60) {
        RunResult r;
        bool outlived = false;
        if (child_.pid > 0) r.status = child_.Wait(boundSeconds, &outlived);
        if (outlived) ADD_FAILURE() << "the child did not end within " << boundSeconds << " s";
        r.stderrText = ReadAll(errPath_);
        return r;
    }
private:
    zarntest::Child child_;
    std::string errPath_;
};

// Starts the player on a game folder, headless, with the given settings.
struct Player : Child {
    Player(const std::string& folder, const std::vector<std::string>& env, const std::string& errPath,
           const std::vector<std::string>& extraArgs = {})
        : Child(ZARN_PLAYER_PATH, WithFolder(folder, extraArgs), env, errPath) {}
    static std::vector<std::string> WithFolder(const std::string& folder, std::vector<std::string> extra) {
        extra.insert(extra.begin(), folder);
        return extra;
    }
};

// Runs zarntool and expects it to succeed.
void RunTool(const std::vector<std::string>& args, const std::string& errPath) {
    Child tool(ZARN_TOOL_PATH, args, {}, errPath);
    RunResult r = tool.Wait();
    ASSERT_EQ(r.status, 0) << r.stderrText;
}

// The description of a small game; extra lines may override its fields.
std::string Description(const std::string& title, const std::string& extra = "") {
    return "[system]\ntitle = \"" + title + "\"\ngameCode = SHELLTEST\nkeyString = shell-key\n"
           "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
           "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
           "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
           "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
           "event252Seen = none\nevent253Seen = none\n" + extra;
}

// Writes folder/system.dat with the tool.
void BuildGame(const fs::path& folder, const std::string& description) {
    fs::create_directories(folder);
    WriteText(folder / "game.desc", description);
    RunTool({"sysdat", (folder / "game.desc").string(), (folder / "system.dat").string()},
            (folder / "tool.err").string());
}

// A unique title per test, so that parallel test programs never share a title guard.
std::string UniqueTitle(const std::string& base) {
    return base + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

class StartupTest : public ::testing::Test {
protected:
    std::vector<std::string> Env(std::vector<std::string> more) {
        more.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
        more.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        fs::create_directories(dir / "run");
        return more;
    }
    std::string Err(const std::string& name) { return (dir / (name + ".err")).string(); }
    TempDir dir;
};

TEST_F(StartupTest, FolderWithoutGameDefinitionShowsItsMessageAndEndsWithZero) {
    fs::create_directories(dir / "empty");
    Player p((dir / "empty").string(), Env({}), Err("empty"));
    RunResult r = p.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CountOf(r.stderrText, "msgbox:  | 初期化ファイルの読みこみに失敗しました -> ok"), 1) << r.stderrText;
}

TEST_F(StartupTest, GameDefinitionIsFoundInAnyLetterCase) {
    fs::path game = dir / "upper";
    BuildGame(game, Description(UniqueTitle("Upper")));
    fs::rename(game / "system.dat", game / "SYSTEM.DAT");
    Player p(game.string(), Env({"ZARN_QUIT_MS=0"}), Err("upper"));
    RunResult r = p.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CountOf(r.stderrText, "初期化ファイルの読みこみに失敗しました"), 0) << r.stderrText;
    EXPECT_TRUE(fs::is_directory(game / "save"));  // the start went on past the definition
}

TEST_F(StartupTest, BrokenGameDefinitionIsNamedAndEndsWithoutCrash) {
    BuildGame(dir / "good", Description(UniqueTitle("Broken")));
    std::string good = ReadAll(dir / "good/system.dat");
    std::string zeroWidth = good;
    zeroWidth[530] = zeroWidth[531] = '\0';  // the game width (u16 at byte 530 of block 1)
    WriteText(dir / "zero-size/system.dat", zeroWidth);
    WriteText(dir / "short/system.dat", good.substr(0, 1000));
    WriteText(dir / "empty-file/system.dat", "");
    for (const char* name : {"short", "zero-size", "empty-file"}) {
        Player p((dir / name).string(), Env({"ZARN_QUIT_MS=5000"}), Err(name));
        RunResult r = p.Wait();
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(CountOf(r.stderrText, "msgbox:"), 1) << r.stderrText;
        EXPECT_NE(r.stderrText.find("system.dat"), std::string::npos) << r.stderrText;
    }
}

TEST_F(StartupTest, QuitAfterTimeJoinsTheThreadsAndWritesTheFrame) {
    fs::path game = dir / "game";
    BuildGame(game, Description(UniqueTitle("Quit")));
    // A preference file that switches the accelerated drawing off asks first.
    WriteText(game / "save/prefs.bin", std::string(1, '\0'));
    std::string png = (dir / "last.png").string();
    Player p(game.string(), Env({"ZARN_QUIT_MS=400", "ZARN_FRAME_PNG=" + png, "ZARN_MSGBOX=no"}), Err("quit"));
    RunResult r = p.Wait();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(CountOf(r.stderrText, "Would you like to launch the game without DirectX active?"), 0);
    EXPECT_EQ(CountOf(r.stderrText, "DirectXを使用しない設定になっています\\nこのまま起動してもよろしいですか？ -> no"), 1)
        << r.stderrText;
    EXPECT_EQ(r.stderrText.find("did not end"), std::string::npos) << r.stderrText;
    // The PNG has the game size (IHDR width and height, big-endian, at bytes 16 and 20).
    std::string bytes = ReadAll(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 240u);
    EXPECT_TRUE(fs::is_directory(game / "save"));
}

TEST_F(StartupTest, SecondCopyOfTheSameGameIsRefused) {
    const std::string title = UniqueTitle("Twice");
    fs::path first = dir / "first", second = dir / "second";
    BuildGame(first, Description(title));
    BuildGame(second, Description(title));  // same title, other folder
    Player a(first.string(), Env({"ZARN_QUIT_MS=8000"}), Err("a"));
    // The first copy holds its guard once its lock file exists in the runtime folder.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool locked = false;
    while (!locked && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir / "run", ec)) {
            (void)e;
            locked = true;
        }
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!locked) std::this_thread::sleep_for(std::chrono::seconds(2));
    Player b(second.string(), Env({"ZARN_QUIT_MS=8000"}), Err("b"));
    RunResult rb = b.Wait(30);
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(CountOf(rb.stderrText, "多重起動が確認されました -> ok"), 1) << rb.stderrText;
    RunResult ra = a.Wait(60);
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(CountOf(ra.stderrText, "多重起動"), 0) << ra.stderrText;
}

TEST_F(StartupTest, RefusedSaveDeletionAbandonsTheStart) {
    fs::path game = dir / "game";
    BuildGame(game, Description(UniqueTitle("Refuse")));
    WriteText(game / "save/old.sav", "S");
    WriteText(game / "SaveDel.ini", "[SaveDel]\r\nDelFileCount=1\r\nDelFileName0000=old.sav\r\nDelFlg=1\r\n");
    Player p(game.string(), Env({"ZARN_MSGBOX=no", "ZARN_QUIT_MS=20000"}), Err("refuse"));
    auto start = std::chrono::steady_clock::now();
    RunResult r = p.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // not waiting for the quit time
    EXPECT_EQ(CountOf(r.stderrText, "削除してよろしいですか？ -> no"), 1) << r.stderrText;
    EXPECT_TRUE(fs::exists(game / "save/old.sav"));
    EXPECT_TRUE(fs::exists(game / "SaveDel.ini"));
}

}  // namespace

namespace {

// The debug ini written by the tool unlocks the debug configuration of its own game only:
// with the CSV log switched on, start-up replaces the old log files.
TEST_F(StartupTest, ToolWrittenDebugIniIsAcceptedForItsOwnGameOnly) {
    struct Case { const char* name; const char* iniKey; bool accepted; };
    const Case cases[] = {{"own", "shell-key", true}, {"foreign", "other-key", false}};
    for (const Case& c : cases) {
        fs::path game = dir / c.name;
        BuildGame(game, Description(UniqueTitle("Debug")));
        // The ini is formed from a definition with the case's key string.
        BuildGame(dir / (std::string(c.name) + "-keysrc"),
                  Description("x", std::string("keyString = ") + c.iniKey + "\n"));
        RunTool({"debugini", (dir / (std::string(c.name) + "-keysrc") / "system.dat").string(),
                 (game / "Zarn_Debug/Zarn_Debug.ini").string(), "DebugON=1", "ZarnLog=1"},
                Err(std::string(c.name) + "-ini"));
        WriteText(game / "Zarn_Debug/Zarn_Log2.csv", "old");
        Player p(game.string(), Env({"ZARN_QUIT_MS=300"}), Err(c.name), {"Debug/3"});
        RunResult r = p.Wait();
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(fs::exists(game / "Zarn_Debug/Zarn_Log2.csv"), !c.accepted) << c.name;
        EXPECT_EQ(fs::exists(game / "Zarn_Debug/Zarn_Log1.csv"), c.accepted) << c.name;
    }
}

}  // namespace
