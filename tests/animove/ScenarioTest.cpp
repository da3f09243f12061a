// An AniMove file written by zarntool, played once by a scenario compiled by zarntool in the
// headless player: the scenario waits for the end of the play, the play state it then reads is
// in the command log, and the last frame shows the file's last frame where the object is.
#include <gtest/gtest.h>

#include <fstream>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

class AniMoveScenario : public GfxGameTest {
protected:
    // The game with the picture set and walk.anm: d, f and b (80 ms each, loop frame 1), loose.
    void BuildWithAniMove(const std::string& scenario) {
        std::ofstream(dir_ / "src" / "s1.zsc") << "seen 1\n" << scenario;
        std::ofstream(dir_ / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s1.zsc\nloose seen\n" << PictureManifest()
            << "animove anm walk.anm 00 1 pics/d.png:80 pics/f.png:80 pics/b.png:80\nloose anm\n"
            << "debugini DebugON=1 ZarnLog=1 SeenNo=1\n";
        ASSERT_EQ(RunChild(ZARN_TOOL_PATH, {"game", (dir_ / "src" / "manifest.txt").string(), game().string()}, {},
                           dir_ / "tool.err"),
                  0)
            << ReadAll(dir_ / "tool.err");
    }
};

TEST_F(AniMoveScenario, PlayOnceEndsOnItsLastFrame) {
    ASSERT_NO_FATAL_FAILURE(BuildWithAniMove(
        std::string("AniMovePlay 3, \"none.anm\", 2\nAniMovePlay 2, \"walk.anm\", 1\nShowOBJ 2, 1\nDisp\n"
                    "AniMovePlayCheck 2, DI[1]\nDG[1] = DI[1]\n"
                    "AniMoveWaitNotSkip 2\nAniMovePlayCheck 2, DI[0]\nDG[0] = DI[0]\n") +
        kIdle));
    const std::vector<uint8_t> frame = PlayHeadless();
    ExpectIdleReached();
    EXPECT_NE(log_.find("= 1( DG[1]; "), std::string::npos) << "playing once before the wait:\n" << log_;
    EXPECT_NE(log_.find("= 0( DG[0]; "), std::string::npos) << "stopped after the wait:\n" << log_;
    EXPECT_TRUE(HasBox("アニメーションファイルが読み込めません　『none.anm』")) << stderr_;
    EXPECT_EQ(CountBoxes(), 1u) << stderr_;
    // The last frame, b (20 x 12, opaque), at the object's place (0, 0), drawn through the
    // rectangles of frame 0 (d, 12 x 10): frames do not change the object's rectangles.
    Picture b;
    for (const auto& [name, pic] : PictureSet())
        if (name == "b") b = pic;
    ASSERT_EQ(frame.size(), size_t(GAME_W) * GAME_H * 3);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(frame[(size_t(y) * GAME_W + x) * 3 + c], b.bgr[(size_t(y) * b.width + x) * 3 + c])
                    << x << ", " << y;
    // Nothing beside it.
    EXPECT_EQ(frame[(size_t(5) * GAME_W + 15) * 3], 0);
    EXPECT_EQ(frame[(size_t(11) * GAME_W + 5) * 3], 0);
}

}  // namespace
}  // namespace gfx
