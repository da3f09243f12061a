// Scenarios compiled by zarntool and played by the headless player: a cell animation played
// once on its own thread ends on its last cell (its frame equals that of the same picture
// shown directly), a text object gets the size it was made with, and the refused commands
// report through the message boxes.
#include <gtest/gtest.h>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

using CellAnimeScenario = GfxGameTest;

TEST_F(CellAnimeScenario, PlayOnceEndsOnItsLastCellAndTextObjectsGetTheirSize) {
    const std::string animated =
        "LoadCGB 1, \"a.cg\"\nLoadCGB 2, \"d.cg\"\nLoadCGB 3, \"c.cg\"\n"
        "SetAniPat 3, 1, 20, 0\nSetAniPat 3, 2, 20, 0\nSetAniPat 3, 3, 20, 0\n"
        "InitAni 3\nShowOBJ 3, 1\nSetAniPlay 3, 1\nDisp\nWait 400\n"
        "TextOBJ 6, 40, 16, 0, 255, 255, 255, 16, 0, 400, 0, 0, 0, 0, 0, 0, \"ＭＳ ゴシック\", \"AB\"\n"
        "GetObjSize 6, DI[0], DI[1]\nDG[0] = DI[0]\nDG[1] = DI[1]\n"
        "SetAniPatEx 2, 1000, 1, 10, 0\nNumOBJ 4, 0, 0, 0, 2, 5\n";
    ASSERT_NO_FATAL_FAILURE(Build(animated + kIdle, "anim"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string("LoadOBJ 3, \"c.cg\"\nShowOBJ 3, 1\nDisp\n") + kIdle, "still"));
    Child a = StartHeadless("anim");
    Child s = StartHeadless("still");
    const std::vector<uint8_t> stillFrame = FinishHeadless(&s, "still");
    const std::vector<uint8_t> frame = FinishHeadless(&a, "anim");
    ExpectIdleReached();
    EXPECT_NE(log_.find("= 40( DG[0]; "), std::string::npos) << log_;
    EXPECT_NE(log_.find("= 16( DG[1]; "), std::string::npos) << log_;
    EXPECT_TRUE(HasBox("アニメパターン番号「1000」が範囲外です")) << stderr_;
    EXPECT_TRUE(HasBox("ＣＧバッファ「No.0」空のバッファを参照しました")) << stderr_;
    EXPECT_EQ(CountBoxes(), 2u) << stderr_;
    ASSERT_EQ(frame.size(), stillFrame.size());
    EXPECT_TRUE(frame == stillFrame) << "the last cell (c) stays shown where c alone would be";
    bool ink = false;
    for (uint8_t v : frame) ink = ink || v != 0;
    EXPECT_TRUE(ink);
}

}  // namespace
}  // namespace gfx
