// One real window on a virtual X server: a page of Japanese text in the message window, drawn
// in an IPA face through the desktop-face alias, waits at its "R"; an outside screenshot (xwd)
// holds the very frame the headless player draws for the same game, text included, and is kept
// as message-window.png beside the test's files for a reader to look at. Skipped without Xvfb
// or xwd.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/ChildProcess.h"
#include "common/VirtualDisplay.h"
#include "common/XwdScreen.h"
#include "messages/HeadlessGame.h"
#include "platform/ImageDecode.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t GAME_W = 320, GAME_H = 240;
constexpr int TEXT_X = 20, TEXT_Y = 150, TEXT_W = 280, TEXT_H = 72;

std::string GameDescription() {
    return headlessgame::MessageGameDescription("MessageWindowX", "MSGWNDX", "message key");
}

const char* Scenario() {
    return "seen 1\n"
           "MsgWndShow 2\n"
           "Disp\n"
           "SetTextSpeed 0\n"
           "> 吾輩は猫である。名前はまだ無い。どこで生れたか見当がつかぬ。\n"
           "R\n"
           "*idle\nWait 1000\nGOTO *idle\n";
}

TEST(MessageWindowX, AJapanesePageInTheWindowIsTheHeadlessFrame) {
    const std::string xwd = zarntest::FindProgramOnPath("xwd");
    if (zarntest::FindProgramOnPath("Xvfb").empty() || xwd.empty())
        GTEST_SKIP() << "needs Xvfb and xwd (packages xvfb, x11-apps)";
    const fs::path dir = fs::temp_directory_path() / ("zarn_msgx_" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::string errors;
    ASSERT_TRUE(headlessgame::BuildGame(dir, GameDescription(), Scenario(), "game", &errors)) << errors;

    const headlessgame::Played played = headlessgame::PlayGame(dir, "game", 1500);
    ASSERT_EQ(played.status, 0) << played.err;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> frame = headlessgame::ReadFrame(dir, "game", &w, &h);
    ASSERT_EQ(w, GAME_W);
    ASSERT_EQ(h, GAME_H);
    // The page is on the headless frame: bright ink in the text area.
    size_t ink = 0;
    for (int y = TEXT_Y; y < TEXT_Y + TEXT_H; ++y)
        for (int x = TEXT_X; x < TEXT_X + TEXT_W; ++x)
            if (frame[(size_t(y) * GAME_W + size_t(x)) * 3 + 1] > 0xC0) ++ink;
    ASSERT_GT(ink, 1000u) << "no page of text in the headless frame";

    zarntest::VirtualXDisplay x("640x480x24");
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    fs::create_directories(dir / "run_x");
    fs::create_directories(dir / "game" / "save");
    std::ofstream(dir / "game" / "save" / "prefs.bin", std::ios::binary) << '\x01';  // the accelerated presenter, no question
    std::vector<std::string> env = {"DISPLAY=" + x.Name(), "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",
                                    "ZARN_QUIT_MS=60000", "XDG_RUNTIME_DIR=" + (dir / "run_x").string(),
                                    "XDG_DATA_HOME=" + (dir / "data").string()};
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0");
    zarntest::Child player =
        zarntest::StartChild(ZARN_PLAYER_PATH, {(dir / "game").string()}, env, dir / "x.out", dir / "x.err");
    ASSERT_GT(player.pid, 0);

    zarntest::Screen shot;
    uint32_t fx = 0, fy = 0;
    bool found = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        const fs::path out = dir / "screen.xwd";
        fs::remove(out);
        zarntest::RunChild(xwd, {"-root", "-silent", "-display", x.Name(), "-out", out.string()}, {}, "", "", 20);
        found = zarntest::ReadXwd(zarntest::ReadAll(out), &shot) && zarntest::FindFrame(shot, frame, GAME_W, GAME_H, &fx, &fy);
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (shot.width > 0) {
        std::vector<uint8_t> png;
        EncodePngStream(shot.width, shot.height, shot.bgr.data(), shot.width * 3, &png);
        std::ofstream(dir / "message-window.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    EXPECT_TRUE(found) << "the window does not show the headless frame; see " << (dir / "message-window.png") << "\n"
                       << zarntest::ReadAll(dir / "x.err");
    kill(player.pid, SIGTERM);
    EXPECT_EQ(player.Wait(30), 0) << zarntest::ReadAll(dir / "x.err");
    if (!HasFailure() && std::getenv("ZARN_KEEP_SHOTS") == nullptr) fs::remove_all(dir);
}

}  // namespace
