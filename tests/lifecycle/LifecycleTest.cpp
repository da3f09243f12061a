// The player as a Linux program, run as a child process: its options, a game folder it cannot
// use, termination signals (a forced quit through the normal shut-down, with the frame PNG and
// the sound capture complete), the choice of the back end by name, and a display driver that
// would show nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "common/VirtualDisplay.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;
using zarntest::Child;
using zarntest::ReadAll;
using zarntest::StartChild;

constexpr const char* kGameDescription =
    "[system]\ntitle = \"Lifecycle\"\ngameCode = LIFETEST\nkeyString = \"life key\"\n"
    "gameWidth = 64\ngameHeight = 48\nsaveSubFolder = save\n"
    "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
    "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
    "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
    "groupNames = seen, cg, msk, bgm, koe, se, anm\n";

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("zarn_life_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "run");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A game whose scenario waits in "StopInput" for ever; the command log is on.
    fs::path BuildIdleGame() {
        std::ofstream(dir_ / "src" / "game.desc") << kGameDescription;
        std::ofstream(dir_ / "src" / "s0.zsc") << "seen 0\n*idle\nStopInput\nGOTO *idle\n";
        std::ofstream(dir_ / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s0.zsc\nloose seen\ndebugini DebugON=1 ZarnLog=1\n";
        const fs::path game = dir_ / "game";
        const int rc = zarntest::RunChild(ZARN_TOOL_PATH, {"game", (dir_ / "src" / "manifest.txt").string(), game.string()},
                                          {}, dir_ / "tool.out", dir_ / "tool.out");
        EXPECT_EQ(rc, 0) << ReadAll(dir_ / "tool.out");
        return game;
    }

    std::vector<std::string> Env(std::vector<std::string> more) const {
        more.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        more.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        return more;
    }

    // Runs the player to its end; standard output and error are kept apart.
    int Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        const int rc = zarntest::RunChild(ZARN_PLAYER_PATH, args, Env(env), dir_ / "out", dir_ / "err", 60);
        out_ = ReadAll(dir_ / "out");
        err_ = ReadAll(dir_ / "err");
        return rc;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(Lifecycle, OptionsPrintAndEndWithoutAGame) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* stdoutHas;  // nullptr: nothing on standard output
        const char* stderrHas;
    } cases[] = {
        {{"--help"}, 0, "Usage: zarn", nullptr},
        {{"-h"}, 0, "Usage: zarn", nullptr},
        {{"--version"}, 0, "zarn ", nullptr},
        {{"-V"}, 0, "zarn ", nullptr},
        {{"--frobnicate"}, 2, nullptr, "unknown option '--frobnicate'"},
        {{"-x", "--help"}, 2, nullptr, "unknown option '-x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // No ZARN_HEADLESS and no display: an option must not need the platform.
        EXPECT_EQ(Run(c.args, {"DISPLAY=", "WAYLAND_DISPLAY="}), c.status) << err_;
        if (c.stdoutHas) {
            EXPECT_NE(out_.find(c.stdoutHas), std::string::npos) << out_;
            EXPECT_EQ(err_, "");
        } else {
            EXPECT_EQ(out_, "");
        }
        if (c.stderrHas) {
            EXPECT_NE(err_.find(c.stderrHas), std::string::npos) << err_;
        }
    }
}

TEST_F(Lifecycle, AGameFolderThatCannotServeIsReportedOnStandardErrorAndInTheBox) {
    std::ofstream(dir_ / "plain-file") << "not a folder";
    const struct {
        fs::path folder;
        const char* reason;
    } cases[] = {{dir_ / "missing", "no such folder"}, {dir_ / "plain-file", "not a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(Run({c.folder.string()}, {"ZARN_HEADLESS=1"}), 1);
        EXPECT_NE(err_.find("zarn: " + c.folder.string() + ": " + c.reason), std::string::npos) << err_;
        EXPECT_NE(err_.find("msgbox:  | 初期化ファイルの読みこみに失敗しました -> ok"), std::string::npos) << err_;
    }
    // "--" ends the options: a folder named like an option is a folder.
    EXPECT_EQ(Run({"--", "-dash-folder"}, {"ZARN_HEADLESS=1"}), 1);
    EXPECT_NE(err_.find("zarn: -dash-folder: no such folder"), std::string::npos) << err_;
}

// Waits until the command log shows the scenario in "StopInput" (the game has started).
bool WaitForIdle(const fs::path& game, Child& child) {
    const fs::path log = game / "Zarn_Debug" / "Zarn_Log1.csv";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadAll(log).find("StopInput") != std::string::npos) return true;
        if (waitpid(child.pid, nullptr, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Headless, and in a window on a virtual display when Xvfb is there (the SDL pump waits on the
// display's events and must be woken by the signal as well).
TEST_F(Lifecycle, TerminationSignalsQuitThroughTheNormalShutDown) {
    const fs::path game = BuildIdleGame();
    zarntest::VirtualXDisplay display;
    struct Run {
        int sig;
        bool windowed;
    };
    std::vector<Run> runs = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}};
    if (!display.Name().empty()) runs.push_back({SIGTERM, true});
    else std::fprintf(stderr, "the windowed run is left out: it needs Xvfb (package xvfb)\n");
    for (const Run& run : runs) {
        const int sig = run.sig;
        SCOPED_TRACE(std::string(strsignal(sig)) + (run.windowed ? " in a window" : " headless"));
        std::vector<std::string> env = {"ZARN_FRAME_PNG=" + (dir_ / "last.png").string(),
                                        "ZARN_AUDIO_WAV=" + (dir_ / "out.wav").string()};
        if (run.windowed) {
            // The desktop libraries SDL opens with a display keep allocations to the end.
            const char* asan = std::getenv("ASAN_OPTIONS");
            env.insert(env.end(), {"DISPLAY=" + display.Name(), "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",
                                   "ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") +
                                       "detect_leaks=0"});
        } else {
            env.push_back("ZARN_HEADLESS=1");
        }
        const fs::path png = dir_ / "last.png", wav = dir_ / "out.wav";
        fs::remove(png);
        fs::remove(wav);
        fs::remove(game / "Zarn_Debug" / "Zarn_Log1.csv");
        Child player = StartChild(ZARN_PLAYER_PATH, {game.string()}, Env(env), dir_ / "out", dir_ / "err");
        ASSERT_GT(player.pid, 0);
        ASSERT_TRUE(WaitForIdle(game, player)) << ReadAll(dir_ / "err");
        ASSERT_EQ(kill(player.pid, sig), 0);
        bool outlived = false;
        EXPECT_EQ(player.Wait(60, &outlived), 0) << ReadAll(dir_ / "err");
        EXPECT_FALSE(outlived) << "the player did not quit on the signal";
        const std::string err = ReadAll(dir_ / "err");
        // A forced quit: no close question, no box at all.
        EXPECT_EQ(err.find("msgbox:"), std::string::npos) << err;

        // The frame PNG is there, at the game size.
        const std::string bytes = ReadAll(png);
        DecodedImage img;
        ASSERT_TRUE(!bytes.empty() && DecodeImageStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &img));
        EXPECT_EQ(img.width, 64u);
        EXPECT_EQ(img.height, 48u);
        // The capture is complete: its header counts every frame the file holds, and there are some.
        const std::string capture = ReadAll(wav);
        ASSERT_GE(capture.size(), 44u);
        EXPECT_EQ(capture.compare(0, 4, "RIFF"), 0);
        EXPECT_GT(Le32(capture, 40), 0u);
        EXPECT_EQ(Le32(capture, 40), capture.size() - 44);
        EXPECT_EQ(Le32(capture, 4), capture.size() - 8);
    }
}

TEST_F(Lifecycle, BackEndsAreChosenByName) {
    const fs::path game = BuildIdleGame();
    const struct {
        std::vector<std::string> env;
        int status;
        const char* stderrHas;
    } cases[] = {
        // ZARN_VIDEO=headless is ZARN_HEADLESS=1: the boxes are logged, the run ends at the quit time.
        {{"ZARN_VIDEO=headless", "ZARN_QUIT_MS=300", "DISPLAY="}, 0, nullptr},
        {{"ZARN_VIDEO=vulkan", "ZARN_QUIT_MS=300"}, 1, "ZARN_VIDEO: unknown back end \"vulkan\""},
        // No display: SDL would take a driver that shows nothing, and the run would never end.
        {{"ZARN_QUIT_MS=300", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, 1, "ZARN_HEADLESS=1"},
        {{"ZARN_VIDEO=sdl", "ZARN_QUIT_MS=300", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, 1, "ZARN_HEADLESS=1"},
        // Asked for by name, the offscreen driver serves (its renderer goes before its window).
        {{"ZARN_QUIT_MS=300", "DISPLAY=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
          std::string("ASAN_OPTIONS=") + (std::getenv("ASAN_OPTIONS") ? std::string(std::getenv("ASAN_OPTIONS")) + ":" : "") +
              "detect_leaks=0"},
         0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.front());
        EXPECT_EQ(Run({game.string()}, c.env), c.status) << err_;
        if (c.stderrHas) {
            EXPECT_NE(err_.find(c.stderrHas), std::string::npos) << err_;
        }
    }
}

}  // namespace
