// Start-up and shut-down of the built player, run headless as a child process on game
// folders made here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/SystemDat.h"
#include "ShellTestUtil.h"

extern char** environ;

using namespace shelltest;

namespace {

struct RunResult {
    int status = -1;     // exit status, -1 when killed or not started
    std::string stderrText;
};

class Player {
public:
    // Starts the player on folder with the given ZARN_* settings (and XDG folders of the test).
    Player(const std::string& folder, const std::vector<std::string>& env, const std::string& errPath,
           const std::vector<std::string>& extraArgs = {}) : errPath_(errPath) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ZARN_", 5) != 0) envs.emplace_back(*e);
        envs.emplace_back("ZARN_HEADLESS=1");
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<std::string> args{ZARN_PLAYER_PATH, folder};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, ZARN_PLAYER_PATH, &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Player() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the end (killing the player after the bound).
    RunResult Wait(int boundSeconds = 60) {
        RunResult r;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
        while (pid_ > 0) {
            int st = 0;
            pid_t w = waitpid(pid_, &st, WNOHANG);
            if (w == pid_) {
                r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid_ = -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                ADD_FAILURE() << "the player did not end within " << boundSeconds << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.stderrText = ReadText(errPath_);
        return r;
    }
private:
    pid_t pid_ = -1;
    std::string errPath_;
};

SystemDat MakeDefinition(const std::string& title) {
    SystemDat sd;
    std::snprintf(sd.def.title, sizeof sd.def.title, "%s", title.c_str());
    std::snprintf(sd.def.gameCode, sizeof sd.def.gameCode, "SHELLTEST");
    std::snprintf(sd.def.keyString, sizeof sd.def.keyString, "shell-key");
    std::snprintf(sd.def.saveSubFolder, sizeof sd.def.saveSubFolder, "save");
    std::snprintf(sd.def.prefsFile, sizeof sd.def.prefsFile, "prefs.bin");
    sd.def.gameWidth = 320;
    sd.def.gameHeight = 240;
    sd.def.diCount = sd.def.dgCount = sd.def.dtCount = 10;
    sd.def.siCount = sd.def.sgCount = sd.def.stCount = 10;
    sd.def.objCount = 16;
    sd.def.mskCount = sd.def.cgbCount = sd.def.buttonCount = sd.def.textBoxCount = 4;
    sd.def.backlogCount = 10;
    sd.def.channelCount = 8;
    sd.def.objSelFirst = 10;
    sd.def.objSelEnd = 12;
    sd.def.event252Seen = sd.def.event253Seen = SYSTEMDAT_NO_HANDLER;
    return sd;
}

void WriteDefinition(const fs::path& folder, const SystemDat& sd) {
    std::vector<uint8_t> bytes = SerializeSystemDat(sd);
    fs::create_directories(folder);
    WriteText(folder / "system.dat", std::string(bytes.begin(), bytes.end()));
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

TEST_F(StartupTest, BrokenGameDefinitionIsNamedAndEndsWithoutCrash) {
    SystemDat sd = MakeDefinition(UniqueTitle("Broken"));
    std::vector<uint8_t> bytes = SerializeSystemDat(sd);
    struct Case { const char* name; std::string content; };
    SystemDat zeroSize = sd;
    zeroSize.def.gameWidth = 0;
    std::vector<uint8_t> zs = SerializeSystemDat(zeroSize);
    const Case cases[] = {
        {"short", std::string(bytes.begin(), bytes.begin() + 1000)},
        {"zero-size", std::string(zs.begin(), zs.end())},
    };
    for (const Case& c : cases) {
        fs::path folder = dir / c.name;
        WriteText(folder / "system.dat", c.content);
        Player p(folder.string(), Env({"ZARN_QUIT_MS=5000"}), Err(c.name));
        RunResult r = p.Wait();
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(CountOf(r.stderrText, "msgbox:"), 1) << r.stderrText;
        EXPECT_NE(r.stderrText.find("system.dat"), std::string::npos) << r.stderrText;
    }
}

TEST_F(StartupTest, QuitAfterTimeJoinsTheThreadsAndWritesTheFrame) {
    fs::path game = dir / "game";
    WriteDefinition(game, MakeDefinition(UniqueTitle("Quit")));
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
    std::string bytes = ReadText(png);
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
    WriteDefinition(first, MakeDefinition(title));
    WriteDefinition(second, MakeDefinition(title));  // same title, other folder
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
    WriteDefinition(game, MakeDefinition(UniqueTitle("Refuse")));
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
