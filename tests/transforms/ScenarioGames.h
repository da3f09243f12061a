// Headless games built by zarntool whose last frame after a timed effect is compared with the
// frame of a game that makes the same end state at once.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "gfxscenarios/GfxFixture.h"

namespace timed {

// One game played with a timed effect, and its reference that makes the end at once.
struct EndStateCase {
    const char* name;
    std::string played;     // the scenario with the effect
    std::string reference;  // the same end made at once
    std::vector<std::string> logged;  // texts the command log of the played game shows
};

class EndStateGames : public gfx::GfxGameTest {
protected:
    // A game folder `name` from the scenario, the picture set and a left-to-right rule mask.
    void BuildGame(const std::string& scenario, const std::string& name) {
        gfx::Picture rule = gfx::MakePicture(gfx::GAME_W, gfx::GAME_H, false);
        for (uint32_t y = 0; y < gfx::GAME_H; ++y)
            for (uint32_t x = 0; x < gfx::GAME_W; ++x) {
                const uint8_t v = static_cast<uint8_t>(x * 4);
                rule.Set(x, y, v, v, v);
            }
        gfx::WriteBytes(dir_ / "src" / "pics" / "wipe.png", gfx::EncodePicturePng(rule));
        std::ofstream(dir_ / "src" / ("s1_" + name + ".zsc")) << "seen 1\n" << scenario << gfx::kIdle;
        std::ofstream(dir_ / "src" / ("manifest_" + name + ".txt"))
            << "sysdat game.desc\nseens seen s1_" << name << ".zsc\nloose seen\n"
            << gfx::PictureManifest() << "msk msk wipe.msk pics/wipe.png\nloose msk\n"
            << "debugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(gfx::RunChild(ZARN_TOOL_PATH,
                                {"game", (dir_ / "src" / ("manifest_" + name + ".txt")).string(), game(name).string()},
                                {}, dir_ / "tool.err"),
                  0)
            << gfx::ReadAll(dir_ / "tool.err");
    }

    // Plays every case and its reference side by side; each played game's last frame must equal
    // its reference's, with no message box, and its log must show the texts asked for.
    void PlayAll(const std::vector<EndStateCase>& cases) {
        std::vector<gfx::Child> played, refs;
        for (const EndStateCase& c : cases) {
            ASSERT_NO_FATAL_FAILURE(BuildGame(c.played, c.name));
            ASSERT_NO_FATAL_FAILURE(BuildGame(c.reference, std::string(c.name) + "_ref"));
            played.push_back(StartHeadless(c.name, 4000));
            refs.push_back(StartHeadless(std::string(c.name) + "_ref", 2000));
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const EndStateCase& c = cases[i];
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> reference = FinishHeadless(&refs[i], std::string(c.name) + "_ref");
            ExpectIdleReached();
            EXPECT_EQ(CountBoxes(), 0u) << stderr_;
            const std::vector<uint8_t> frame = FinishHeadless(&played[i], c.name);
            ExpectIdleReached();
            EXPECT_EQ(CountBoxes(), 0u) << stderr_;
            EXPECT_FALSE(frame.empty());
            EXPECT_TRUE(frame == reference) << "the last frame differs from the end made at once";
            for (const std::string& text : c.logged) EXPECT_NE(log_.find(text), std::string::npos) << text << "\n" << log_;
        }
    }
};

}  // namespace timed
