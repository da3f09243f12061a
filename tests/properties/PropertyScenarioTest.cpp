// A scenario compiled by zarntool and played by the headless player that places, scales,
// fades, colours and spins objects with the property commands and reads them back: its last
// frame is compared with a golden PNG, the results of the getters with the command log, and the
// refused commands with the message boxes on standard error.
#include <gtest/gtest.h>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

using PropertyScenario = GfxGameTest;

// The pictures (GfxFixture.h): bg 48x36 at offset (8, 6), a the 16x16 disc at (22, 14),
// d 12x10 at (44, 32), f 10x10 with a hole at (4, 34); each object's rectangles span the
// picture from (0, 0) to its offset plus its size; c is the 14x14 diamond at (0, 0).
//   bg:  shown as loaded.
//   a:   "ObjRect" to its stored part (drawn where it was), then doubled by "ObjSizDest" and
//        blended at alpha 170: 22..54 x 14..46.
//   d:   moved up and left by "ObjPosDestOffset" and again, with the second range, by
//        "AllObjPosDestOffset" (d and c are objects 4 and 5); darkened in red by "ObjLight".
//   c:   placed at (44, 2), moved with d by "AllObjPosDestOffset" and turned by 45 degrees
//        ("ObjSpin") about the centre of its rectangle.
// The getters store into DI[0..7]; the refused getters leave DI[8] and DI[9] at 0; the assignments after them put the values into the log.
const char* kScenario =
    "LoadOBJ 0, \"bg.cg\"\nLoadOBJ 3, \"a.cg\"\nLoadOBJ 4, \"d.cg\"\nLoadOBJ 5, \"c.cg\"\n"
    "ShowOBJ 0, 1\nShowOBJ 3, 1\nShowOBJ 4, 1\nShowOBJ 5, 1\nDisp\nWait 50\n"
    "ObjRect 3, 22, 14, 38, 30\nObjSizDest 3, 32, 32\nObjAlpha 3, 170\n"
    "ObjPosDestOffset 4, -40, -30\nAllObjPosDestOffset 2, 2, 1\nObjLight 4, -128, 0, 0\n"
    "ObjPosDest 5, 44, 2\nObjSpin 5, 45\n"
    "Disp\nWait 50\n"
    "GetObjPos 3, DI[0], DI[1]\nGetObjRect 4, DI[2], DI[3], DI[4], DI[5]\nGetObjSize 3, DI[6], DI[7]\n"
    "GetObjSize 9, DI[8], DI[9]\nGetObjRect 8, DI[8], DI[8], DI[9], DI[9]\nObjSpin 6, 10\n"
    "DG[0] = DI[0]\nDG[1] = DI[1]\nDG[2] = DI[2]\nDG[3] = DI[3]\nDG[4] = DI[4]\nDG[5] = DI[5]\n"
    "DG[6] = DI[6]\nDG[7] = DI[7]\nDG[8] = DI[8]\nDG[9] = DI[9]\n";

TEST_F(PropertyScenario, PropertiesReachTheFrameAndTheGetters) {
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kScenario) + kIdle));
    const std::vector<uint8_t> frame = PlayHeadless();
    ExpectIdleReached();
    // The getters' results, as the assignments log them: a at (22, 14) and 16 x 16; d's
    // rectangle moved by (-40, -30) and (2, 1); the refused getters wrote nothing.
    const int32_t values[] = {22, 14, -38, -29, 18, 13, 16, 16, 0, 0};
    for (int k = 0; k < 10; ++k) {
        const std::string line = "= " + std::to_string(values[k]) + "( DG[" + std::to_string(k) + "]; ";
        EXPECT_NE(log_.find(line), std::string::npos) << line << "\n" << log_;
    }
    EXPECT_TRUE(HasBox("指定レイヤー番号「9」が範囲外です")) << stderr_;
    EXPECT_TRUE(HasBox("指定レイヤー番号「8」が範囲外です")) << stderr_;
    EXPECT_TRUE(HasBox("画像の設定されていないレイヤー「6」に対して回転処理を実行しました")) << stderr_;
    EXPECT_EQ(CountBoxes(), 3u) << stderr_;
    ExpectGoldenPixels(frame, GAME_W, GAME_H, "props_scenario");
}

}  // namespace
}  // namespace gfx
