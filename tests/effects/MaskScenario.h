// Headless effect games with a rule mask: the picture set of the graphics scenarios and a
// left-to-right rule "wipe.msk" (mask slot files are built by zarntool from a picture).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {

class MaskGameTest : public GfxGameTest {
protected:
    // Builds the game folder `name` with the scenario as Seen 1, the pictures and the mask.
    void BuildWithMask(const std::string& scenario, const std::string& name) {
        Picture rule = MakePicture(GAME_W, GAME_H, false);
        for (uint32_t y = 0; y < GAME_H; ++y)
            for (uint32_t x = 0; x < GAME_W; ++x) {
                const uint8_t v = static_cast<uint8_t>(x * 4);
                rule.Set(x, y, v, v, v);
            }
        WriteBytes(dir_ / "src" / "pics" / "wipe.png", EncodePicturePng(rule));
        std::ofstream(dir_ / "src" / ("s1_" + name + ".zsc")) << "seen 1\n" << scenario << kIdle;
        std::ofstream(dir_ / "src" / ("manifest_" + name + ".txt"))
            << "sysdat game.desc\nseens seen s1_" << name << ".zsc\nloose seen\n"
            << PictureManifest() << "msk msk wipe.msk pics/wipe.png\nloose msk\n"
            << "debugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(RunChild(ZARN_TOOL_PATH,
                           {"game", (dir_ / "src" / ("manifest_" + name + ".txt")).string(), game(name).string()}, {},
                           dir_ / "tool.err"),
                  0)
            << ReadAll(dir_ / "tool.err");
    }
};

}  // namespace gfx
