// The fixture of the graphics scenario tests: one game folder per test, built by zarntool
// from a manifest, with the picture set below.
//
// Pictures (game 64 x 48, background colour black):
//   bg  48x36 opaque gradient      ZARNCG00 at offset (8, 6)      in the scrambled archive cg.dat
//   a   16x16 red disc, soft rim   ZARNCG00 + mask at (22, 14)    in cg.dat
//   f   10x10 cyan, square hole    ZARNCG00 + mask at (4, 34)     in cg.dat
//   b   20x12 blue/white stripes   ZARNCG01, scrambled head, at (0, 0)   loose in cg/
//   c   14x14 green diamond        ZARNCG02 + mask, plain head, at (0, 0) loose in cg/
//   d   12x10 yellow, dark rim     ZARNCG00 at (44, 32)           loose in cg/
//   broken.cg: a ZARNCG00 head cut short (its magic is recognised, the file is corrupt).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfxscenarios/GfxGame.h"
#include "scene/GoldenFrame.h"

namespace gfx {

constexpr uint32_t GAME_W = 64, GAME_H = 48;
constexpr const char* GAME_TITLE = "GfxScenario";

inline const char* GameDescription() {
    return "[system]\ntitle = \"GfxScenario\"\ngameCode = GFXTEST\nkeyString = \"gfx key\"\n"
           "gameWidth = 64\ngameHeight = 48\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
           "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
           "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
           "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
           "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
           "groupNames = seen, cg, msk, bgm, koe, se, anm\n";
}

inline std::vector<std::pair<std::string, Picture>> PictureSet() {
    std::vector<std::pair<std::string, Picture>> set;
    Picture bg = MakePicture(48, 36, false);
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = 0; x < 48; ++x) bg.Set(x, y, static_cast<uint8_t>(40 + 3 * x), static_cast<uint8_t>(60 + 4 * y), 90);
    set.emplace_back("bg", bg);

    Picture a = MakePicture(16, 16, true);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            a.Set(x, y, 30, static_cast<uint8_t>(40 + 8 * y), 220);
            const int d2 = (static_cast<int>(x) - 8) * (static_cast<int>(x) - 8) + (static_cast<int>(y) - 8) * (static_cast<int>(y) - 8);
            a.alpha[y * 16 + x] = d2 <= 25 ? 255 : d2 <= 49 ? 128 : 0;
        }
    set.emplace_back("a", a);

    Picture f = MakePicture(10, 10, true);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            f.Set(x, y, 240, 220, static_cast<uint8_t>(20 * x));
            f.alpha[y * 10 + x] = (x >= 3 && x < 7 && y >= 3 && y < 7) ? 0 : 255;
        }
    set.emplace_back("f", f);

    Picture b = MakePicture(20, 12, false);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            if ((x / 2) % 2) b.Set(x, y, 200, 120, static_cast<uint8_t>(10 * y));
            else b.Set(x, y, 250, 250, 250);
        }
    set.emplace_back("b", b);

    Picture c = MakePicture(14, 14, true);
    for (uint32_t y = 0; y < 14; ++y)
        for (uint32_t x = 0; x < 14; ++x) {
            c.Set(x, y, 40, 200, static_cast<uint8_t>(60 + 10 * x));
            const int d = std::abs(static_cast<int>(x) - 7) + std::abs(static_cast<int>(y) - 7);
            c.alpha[y * 14 + x] = d <= 5 ? 255 : d == 6 ? 100 : 0;
        }
    set.emplace_back("c", c);

    Picture d = MakePicture(12, 10, false);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const bool rim = x == 0 || y == 0 || x == 11 || y == 9;
            d.Set(x, y, 0, rim ? 60 : 220, rim ? 60 : 240);
        }
    set.emplace_back("d", d);
    return set;
}

inline const char* PictureManifest() {
    return "cg cg bg.cg 00 pics/bg.png --offset 8 6\n"
           "cg cg a.cg 00 pics/a.png --mask --offset 22 14\n"
           "cg cg f.cg 00 pics/f.png --mask --offset 4 34\n"
           "archive cg scrambled\n"
           "cg cg b.cg 01 pics/b.png\n"
           "cg cg c.cg 02 pics/c.png --mask --plain-head\n"
           "cg cg d.cg 00 pics/d.png --offset 44 32\n"
           "loose cg\n"
           "file broken.bin cg/broken.cg\n";
}

class GfxGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("zarn_gfx_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "src" / "pics");
        std::ofstream(dir_ / "src" / "game.desc") << GameDescription();
        for (const auto& [name, pic] : PictureSet()) WriteBytes(dir_ / "src" / "pics" / (name + ".png"), EncodePicturePng(pic));
        WriteBytes(dir_ / "src" / "broken.bin", {'Z', 'A', 'R', 'N', 'C', 'G', '0', '0', 0, 0, 0, 0, 12, 0, 10, 0, 0, 0});
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path game(const std::string& name = "game") const { return dir_ / name; }

    // Builds the game folder `name` with the scenario (Seen 1); the debug ini turns on the
    // command log.
    void Build(const std::string& scenario, const std::string& name = "game") {
        std::ofstream(dir_ / "src" / "s1.zsc") << "seen 1\n" << scenario;
        std::ofstream(dir_ / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s1.zsc\nloose seen\n"
            << PictureManifest() << "debugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(RunChild(ZARN_TOOL_PATH, {"game", (dir_ / "src" / "manifest.txt").string(), game(name).string()}, {},
                           dir_ / "tool.err"),
                  0)
            << ReadAll(dir_ / "tool.err");
    }

    std::vector<std::string> PlayerEnv(int quitMs, const std::string& name = "game") const {
        fs::create_directories(dir_ / ("run_" + name));
        return {"ZARN_QUIT_MS=" + std::to_string(quitMs), "XDG_RUNTIME_DIR=" + (dir_ / ("run_" + name)).string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string()};
    }

    // Starts the game `name` headless until the quit time (several may run at once).
    Child StartHeadless(const std::string& name = "game", int quitMs = 1500) {
        std::vector<std::string> env = PlayerEnv(quitMs, name);
        env.push_back("ZARN_HEADLESS=1");
        env.push_back("ZARN_FRAME_PNG=" + (dir_ / (name + ".png")).string());
        fs::remove(dir_ / (name + ".png"));
        return StartChild(ZARN_PLAYER_PATH, {game(name).string()}, env, "/dev/null", dir_ / (name + ".err"));
    }
    // Waits for it; returns the last frame (top-down rows) and keeps standard error and the
    // command log for the checks below.
    std::vector<uint8_t> FinishHeadless(Child* child, const std::string& name = "game") {
        EXPECT_EQ(child->Wait(), 0) << ReadAll(dir_ / (name + ".err"));
        stderr_ = ReadAll(dir_ / (name + ".err"));
        log_ = Cp932ToUtf8(ReadAll(game(name) / "Zarn_Debug" / "Zarn_Log1.csv"));
        const std::string png = ReadAll(dir_ / (name + ".png"));
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> frame = DecodePngTopDown(std::vector<uint8_t>(png.begin(), png.end()), &w, &h);
        EXPECT_EQ(w, GAME_W);
        EXPECT_EQ(h, GAME_H);
        return frame;
    }
    std::vector<uint8_t> PlayHeadless() {
        Child c = StartHeadless();
        return FinishHeadless(&c);
    }

    // The scenario reached its idle loop (so the last frame shows its final state).
    void ExpectIdleReached() const {
        EXPECT_NE(log_.find("Wait( 1000 )"), std::string::npos) << "the scenario did not reach its idle loop:\n" << log_;
    }
    size_t CountBoxes() const {
        size_t n = 0;
        for (size_t at = stderr_.find("msgbox: "); at != std::string::npos; at = stderr_.find("msgbox: ", at + 1)) ++n;
        return n;
    }
    bool HasBox(const std::string& text) const {
        for (size_t at = stderr_.find("msgbox: "); at != std::string::npos; at = stderr_.find("msgbox: ", at + 1)) {
            const size_t end = stderr_.find('\n', at);
            if (stderr_.substr(at, end - at).find(text) != std::string::npos) return true;
        }
        return false;
    }

    fs::path dir_;
    std::string stderr_, log_;
};

// Shared by the scenarios: every picture loaded into objects 0 to 5 in z-order
// bg, b, c, a, d, f (nothing shown yet).
inline const char* kLoadAll =
    "LoadOBJ 0, \"bg.cg\"\nLoadOBJ 1, \"b.cg\"\nLoadOBJ 2, \"c.cg\"\nLoadOBJ 3, \"a.cg\"\n"
    "LoadOBJ 4, \"d.cg\"\nLoadOBJ 5, \"f.cg\"\n";
inline const char* kShowAll = "ShowOBJ 0, 1\nShowOBJ 1, 1\nShowOBJ 2, 1\nShowOBJ 3, 1\nShowOBJ 4, 1\nShowOBJ 5, 1\n";
// The end of every scenario: a stable scene until the quit time.
inline const char* kIdle = "*idle\nWait 1000\nGOTO *idle\n";

}  // namespace gfx
