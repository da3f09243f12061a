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

// A 320x240 game with message window 0 (its panel #203060 at (10,140) 300x90, the text area at
// (20,150) 280x72) and font 0 of 24 pixels; choice objects from 12 to objSelEnd. extra is put
// after the message window (a selection window, say).
inline std::string MessageGameDescription(const std::string& title, const std::string& gameCode,
                                          const std::string& keyString, int objCount = 16, int objSelEnd = 16,
                                          const std::string& extra = "") {
    return "[system]\ntitle = \"" + title + "\"\ngameCode = " + gameCode + "\nkeyString = \"" + keyString + "\"\n" +
           "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
           "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
           "objCount = " + std::to_string(objCount) + "\nobjRangeSplit1 = 8\nobjRangeSplit2 = 12\nmskCount = 2\ncgbCount = 4\n"
           "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 12\n"
           "objSelEnd = " + std::to_string(objSelEnd) + "\nevent252Seen = none\nevent253Seen = none\n"
           "groupNames = seen, cg, msk, bgm, koe, se, anm\n"
           "fontFace = \"ＭＳ ゴシック\"\ndefaultFontNo = 0\ndefaultTextColor = #FFFFFF\n"
           "msgBackColor = #203060\nmsgBackAlpha = 255\n"
           "objMsgBack = 1\nobjMsgFrame = 2\nobjMsgText = 3\nobjNameBack = 4\nobjNameFrame = 5\nobjNameText = 6\n"
           "[font 0]\nheight = 24\n"
           "[msgwnd 0]\nhasBack = 1\nbackPos = 10, 140\nbackSize = 300, 90\ntextPos = 20, 150\ntextSize = 280, 72\n"
           "nameTextPos = 20, 116\nnameTextSize = 120, 24\n" + extra;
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
