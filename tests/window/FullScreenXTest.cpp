// One real window on a virtual X server of 1280 x 720 (a 16:9 screen for a 4:3 game): the
// system menu is opened with Shift+F10, "Full Screen" is chosen with the keys, an outside
// screenshot (xwd) shows the picture scaled to the screen's height with black bars at the
// sides, and the menu's Restore brings the window back at the game size with the picture as the
// headless player draws it. Skipped without Xvfb, xwd, xwininfo or xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "common/VirtualDisplay.h"
#include "common/XwdScreen.h"
#include "gfxscenarios/GfxFixture.h"

namespace windowtest {
namespace {

using namespace gfx;
using zarntest::FindFrame;
using zarntest::FindProgramOnPath;
using zarntest::ReadXwd;
using zarntest::Screen;

constexpr uint32_t kScreenW = 1280, kScreenH = 720;

class FullScreenX : public gfx::GfxGameTest {
protected:
    std::string Ask(const std::string& tool, const std::vector<std::string>& args) {
        Child c = StartChild(tool, args, {"DISPLAY=" + display_}, dir_ / "ask.out", dir_ / "ask.err");
        if (c.Wait(20) != 0) return std::string();
        return ReadAll(dir_ / "ask.out");
    }
    bool Shot(Screen* s) {
        const fs::path out = dir_ / "screen.xwd";
        fs::remove(out);
        Ask(xwd_, {"-root", "-silent", "-display", display_, "-out", out.string()});
        return ReadXwd(ReadAll(out), s);
    }
    // Takes screenshots until done(shot) holds, for up to 20 s.
    template <typename F>
    bool WaitForScreen(F done, Screen* shot) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Shot(shot) && done(*shot)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "120"};
        args.insert(args.end(), keys.begin(), keys.end());
        Ask(xdotool_, args);
    }
    void KeepShot(const Screen& s, const std::string& name) {
        std::vector<uint8_t> png;
        EncodePngStream(s.width, s.height, s.bgr.data(), s.width * 3, &png);
        WriteBytes(dir_ / name, png);
    }

    std::string display_, xwd_, xdotool_;
};

bool Near(const uint8_t* a, const uint8_t* b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])) > tolerance) return false;
    return true;
}

TEST_F(FullScreenX, MenuKeysGoToTheStretchedFullScreenWithBarsAndBack) {
    const std::string xvfb = FindProgramOnPath("Xvfb");
    xwd_ = FindProgramOnPath("xwd");
    xdotool_ = FindProgramOnPath("xdotool");
    if (xvfb.empty() || xwd_.empty() || xdotool_.empty())
        GTEST_SKIP() << "needs Xvfb, xwd and xdotool (packages xvfb, x11-apps, xdotool)";

    ASSERT_NO_FATAL_FAILURE(Build(std::string(gfx::kLoadAll) + gfx::kShowAll + "Disp\n" + gfx::kIdle));
    const std::vector<uint8_t> frame = PlayHeadless();
    ASSERT_EQ(frame.size(), static_cast<size_t>(gfx::GAME_W) * gfx::GAME_H * 3);

    zarntest::VirtualXDisplay x("1280x720x24");
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    display_ = x.Name();
    WriteBytes(game() / "save" / "prefs.bin", {1});  // the accelerated presenter
    std::vector<std::string> env = PlayerEnv(60000);
    env.push_back("DISPLAY=" + display_);
    env.push_back("SDL_RENDER_DRIVER=software");
    env.push_back("SDL_AUDIODRIVER=dummy");
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0");
    Child player = StartChild(ZARN_PLAYER_PATH, {game().string()}, env, dir_ / "window.out", dir_ / "window.err");
    ASSERT_GT(player.pid, 0);

    // The window at the game size, showing the headless frame.
    Screen shot;
    uint32_t fx = 0, fy = 0;
    ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return FindFrame(s, frame, gfx::GAME_W, gfx::GAME_H, &fx, &fy); },
                              &shot))
        << ReadAll(dir_ / "window.err");
    // No window manager: the keyboard follows the pointer.
    Ask(xdotool_, {"mousemove", std::to_string(fx + gfx::GAME_W / 2), std::to_string(fy + gfx::GAME_H / 2)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Shift+F10 opens the menu: it covers the picture's corner.
    const uint8_t* corner = &frame[(3 * gfx::GAME_W + 3) * 3];
    Keys({"shift+F10"});
    EXPECT_TRUE(WaitForScreen([&](const Screen& s) { return std::memcmp(s.At(fx + 3, fy + 3), corner, 3) != 0; }, &shot))
        << "the menu did not show";
    KeepShot(shot, "menu.png");

    // Minimize, Maximize, Window Size Reset, Full Screen: the fourth item that can be chosen.
    Keys({"Down", "Down", "Down", "Down", "Return"});
    const uint32_t viewW = kScreenH * gfx::GAME_W / gfx::GAME_H, barW = (kScreenW - viewW) / 2;  // 960, 160
    const uint32_t scale = kScreenH / gfx::GAME_H;  // 15
    const uint8_t black[3] = {0, 0, 0};
    // Game points whose neighbours have about their colour (filtering blurs the edges): the
    // striped picture's corner by the left bar, the disc, the background, the yellow square.
    const uint32_t points[][2] = {{1, 1}, {32, 22}, {40, 12}, {50, 37}};
    const bool stretched = WaitForScreen(
        [&](const Screen& s) {
            if (s.width != kScreenW || s.height != kScreenH) return false;
            for (uint32_t y : {10u, kScreenH / 2, kScreenH - 10})
                for (uint32_t xx : {0u, barW - 4, kScreenW - barW + 4, kScreenW - 1})
                    if (!Near(s.At(xx, y), black, 0)) return false;
            for (const auto& p : points)
                if (!Near(s.At(barW + p[0] * scale + scale / 2, p[1] * scale + scale / 2),
                          &frame[(p[1] * gfx::GAME_W + p[0]) * 3], 40))
                    return false;
            return true;
        },
        &shot);
    KeepShot(shot, "fullscreen.png");
    EXPECT_TRUE(stretched) << "no stretched picture with bars; see " << (dir_ / "fullscreen.png") << "\n"
                           << ReadAll(dir_ / "window.err");

    // The pointer at the top brings the title bar across the band; away from it, it goes.
    Ask(xdotool_, {"mousemove", "400", "5"});
    EXPECT_TRUE(WaitForScreen([&](const Screen& s) { return !Near(s.At(100, 2), black, 0); }, &shot))
        << "no title bar at the top";
    KeepShot(shot, "titlebar.png");
    Ask(xdotool_, {"mousemove", "640", "360"});
    EXPECT_TRUE(WaitForScreen([&](const Screen& s) { return Near(s.At(100, 2), black, 0); }, &shot))
        << "the title bar stayed";

    // Restore is the first item that can be chosen in the full screen: back to the window.
    Keys({"shift+F10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys({"Down", "Return"});
    EXPECT_TRUE(WaitForScreen([&](const Screen& s) { return FindFrame(s, frame, gfx::GAME_W, gfx::GAME_H, &fx, &fy); },
                              &shot))
        << "the window did not come back at the game size";

    kill(player.pid, SIGTERM);
    EXPECT_EQ(player.Wait(30), 0) << ReadAll(dir_ / "window.err");
}

}  // namespace
}  // namespace windowtest
