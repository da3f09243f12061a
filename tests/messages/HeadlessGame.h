// A game folder built by zarntool from a description and one scenario (loose Seens, the debug
// command log on), and its play by the headless player with optional scripted input: shared by
// the message and selection scenarios.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gfxscenarios/GfxGame.h"
#include "platform/Platform.h"

namespace headlessgame {

namespace fs = std::filesystem;

// Writes dir/src (the description, the scenario as Seen 1, the manifest) and builds the game
// folder dir/name; false, with the tool's errors in *errors, when the tool fails.
inline bool BuildGame(const fs::path& dir, const std::string& description, const std::string& scenario,
                      const std::string& name, std::string* errors) {
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src" / "game.desc") << description;
    std::ofstream(dir / "src" / "s1.zsc") << scenario;
    std::ofstream(dir / "src" / "manifest.txt")
        << "sysdat game.desc\nseens seen s1.zsc\nloose seen\ndebugini DebugON=1 ZarnLog=1 SeenNo=1\n";
    const int rc = gfx::RunChild(ZARN_TOOL_PATH, {"game", (dir / "src" / "manifest.txt").string(), (dir / name).string()}, {},
                                 dir / "tool.err");
    *errors = zarntest::ReadAll(dir / "tool.err");
    return rc == 0;
}

struct Played {
    int status = -1;
    std::string err;  // the player's standard error
    std::string log;  // the command log, UTF-8
};

// Plays the game folder dir/name headless until quitMs, with the scripted input when given;
// the last frame is written to dir/name.png.
inline Played PlayGame(const fs::path& dir, const std::string& name, int quitMs, const std::string& input = "") {
    fs::create_directories(dir / ("run_" + name));
    std::vector<std::string> env = {"ZARN_QUIT_MS=" + std::to_string(quitMs), "ZARN_HEADLESS=1",
                                    "ZARN_FRAME_PNG=" + (dir / (name + ".png")).string(),
                                    "XDG_RUNTIME_DIR=" + (dir / ("run_" + name)).string(),
                                    "XDG_DATA_HOME=" + (dir / "data").string()};
    if (!input.empty()) {
        std::ofstream(dir / (name + ".input")) << input;
        env.push_back("ZARN_INPUT=" + (dir / (name + ".input")).string());
    }
    Played p;
    p.status = gfx::RunChild(ZARN_PLAYER_PATH, {(dir / name).string()}, env, dir / (name + ".err"));
    p.err = zarntest::ReadAll(dir / (name + ".err"));
    p.log = Cp932ToUtf8(zarntest::ReadAll(dir / name / "Zarn_Debug" / "Zarn_Log1.csv"));
    return p;
}

// The last frame of a play, top row first, 3 bytes a pixel (blue, green, red).
inline std::vector<uint8_t> ReadFrame(const fs::path& dir, const std::string& name, uint32_t* w, uint32_t* h) {
    const std::string png = zarntest::ReadAll(dir / (name + ".png"));
    return gfx::DecodePngTopDown(std::vector<uint8_t>(png.begin(), png.end()), w, h);
}

}  // namespace headlessgame
