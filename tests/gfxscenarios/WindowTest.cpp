// One look at a real window: the player runs on a virtual X server (Xvfb), an outside
// screenshot of the screen (xwd) is taken, and the game picture found in it must equal the
// headless player's last frame of the same game, for the software presenter (render mode 0)
// and the accelerated one (modes 1 and 2, over SDL's software renderer so that no GL is needed).
// The windowed player's own ZARN_FRAME_PNG must hold the same frame. Skipped when Xvfb or xwd
// is not installed; mode 0 also needs xdotool, to answer the start-up question of that mode
// ("DirectXを使用しない設定になっています ...").
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <sstream>

#include "common/XwdScreen.h"
#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

using zarntest::FindFrame;
using zarntest::ReadXwd;
using zarntest::Screen;

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return std::string();
}

// A virtual X server on a display it chooses itself (-displayfd).
class VirtualDisplay {
public:
    bool Start(const std::string& xvfb, const fs::path& log) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = {xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&server_.pid, xvfb.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            server_.pid = -1;
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) return false;
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    ~VirtualDisplay() {
        if (server_.pid > 0) {
            kill(server_.pid, SIGTERM);
            if (server_.Wait(10) != 0) server_.Kill();
        }
    }
    const std::string& Name() const { return display_; }

private:
    Child server_;
    std::string display_;
};

class GfxWindow : public GfxGameTest {
protected:
    // Runs a tool that talks to the display; its output, or empty on failure.
    std::string Ask(const std::string& tool, const std::vector<std::string>& args) {
        Child c = StartChild(tool, args, {"DISPLAY=" + display_}, dir_ / "ask.out", dir_ / "ask.err");
        if (c.Wait(20) != 0) return std::string();
        return ReadAll(dir_ / "ask.out");
    }
    bool Screenshot(Screen* s) {
        const fs::path out = dir_ / "screen.xwd";
        fs::remove(out);
        Ask(xwd_, {"-root", "-silent", "-display", display_, "-out", out.string()});
        return ReadXwd(ReadAll(out), s);
    }
    // The start-up question of render mode 0 is a box of its own (a top-level window without a
    // class): the pointer is moved into it (no window manager: the focus follows the pointer)
    // and Return takes its default answer, Yes. On a loaded machine the key can come before the
    // box takes the focus, so it is pressed again until the box is gone.
    bool AnswerStartQuestion() {
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::stringstream tree(Ask(xwininfo_, {"-root", "-children"}));
            std::string line;
            bool present = false;
            while (std::getline(tree, line)) {
                if (line.find("\"GfxScenario\": ()") == std::string::npos) continue;
                int w = 0, h = 0, x = 0, y = 0;
                const size_t g = line.find(")  ");
                if (g == std::string::npos || std::sscanf(line.c_str() + g + 3, "%dx%d+%d+%d", &w, &h, &x, &y) != 4) continue;
                present = seen = true;
                Ask(xdotool_, {"mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "sleep", "0.3", "key",
                               "Return"});
                break;
            }
            if (seen && !present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(present ? 1000 : 100));
        }
        return false;
    }

    std::string display_, xwd_, xwininfo_, xdotool_;
};

TEST_F(GfxWindow, WindowShowsTheHeadlessFrame) {
    const std::string xvfb = FindOnPath("Xvfb");
    xwd_ = FindOnPath("xwd");
    if (xvfb.empty() || xwd_.empty()) GTEST_SKIP() << "needs Xvfb and xwd (packages xvfb, x11-apps)";
    xwininfo_ = FindOnPath("xwininfo");
    xdotool_ = FindOnPath("xdotool");

    ASSERT_NO_FATAL_FAILURE(Build(std::string(kLoadAll) + kShowAll + "Disp\n" + kIdle));
    const std::vector<uint8_t> frame = PlayHeadless();
    ASSERT_EQ(frame.size(), static_cast<size_t>(GAME_W) * GAME_H * 3);
    ExpectGoldenPixels(frame, GAME_W, GAME_H, "gfx_show");

    VirtualDisplay x;
    ASSERT_TRUE(x.Start(xvfb, dir_ / "xvfb.log")) << ReadAll(dir_ / "xvfb.log");
    display_ = x.Name();
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("render mode " + std::to_string(mode));
        if (mode == 0 && (xdotool_.empty() || xwininfo_.empty())) {
            std::fprintf(stderr, "render mode 0 not tried: needs xdotool and xwininfo (packages xdotool, x11-utils)\n");
            continue;
        }
        const uint8_t prefs = static_cast<uint8_t>(mode);
        WriteBytes(game() / "save" / "prefs.bin", {prefs});
        // The player stays long enough for a slow screenshot loop on a loaded machine to find it.
        std::vector<std::string> env = PlayerEnv(6000);
        const fs::path ownFrame = dir_ / ("window" + std::to_string(mode) + ".png");
        env.push_back("ZARN_FRAME_PNG=" + ownFrame.string());
        env.push_back("DISPLAY=" + display_);
        env.push_back("SDL_RENDER_DRIVER=software");
        env.push_back("SDL_AUDIODRIVER=dummy");
        // The desktop bus library that SDL opens with a display keeps allocations to the end
        // (through a module unloaded by then, so no suppression can name it): a sanitized build
        // checks leaks in the headless runs only.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0");
        Child player = StartChild(ZARN_PLAYER_PATH, {game().string()}, env, dir_ / "window.out", dir_ / "window.err");
        ASSERT_GT(player.pid, 0);
        if (mode == 0) {
            EXPECT_TRUE(AnswerStartQuestion()) << "no start-up question seen";
        }
        bool found = false;
        uint32_t fx = 0, fy = 0;
        Screen shot;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!found && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            found = Screenshot(&shot) && FindFrame(shot, frame, GAME_W, GAME_H, &fx, &fy);
        }
        EXPECT_TRUE(found) << "the headless frame is not on the screen; player said:\n" << ReadAll(dir_ / "window.err");
        // The windowed player quits at ZARN_QUIT_MS and leaves the frame it presented last.
        EXPECT_EQ(player.Wait(30), 0) << ReadAll(dir_ / "window.err");
        const std::string own = ReadAll(ownFrame);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(DecodePngTopDown(std::vector<uint8_t>(own.begin(), own.end()), &w, &h), frame);
        if (!found && shot.width != 0) {
            std::vector<uint8_t> png;
            EncodePngStream(shot.width, shot.height, shot.bgr.data(), shot.width * 3, &png);
            WriteBytes(dir_ / ("screen_mode" + std::to_string(mode) + ".png"), png);
        }
    }
}

}  // namespace
}  // namespace gfx
