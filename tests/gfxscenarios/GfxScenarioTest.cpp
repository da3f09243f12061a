// Scenarios compiled by zarntool and played by the headless player: the last presented frame
// (ZARN_FRAME_PNG) is compared exactly with a golden PNG, and the message boxes on standard
// error are the witnesses of the refused commands.
#include <gtest/gtest.h>

#include "gfxscenarios/GfxFixture.h"

namespace gfx {
namespace {

using GfxScenario = GfxGameTest;

const std::string kShown = std::string(kLoadAll) + kShowAll + "Disp\nWait 50\n";

struct Case {
    const char* golden;
    std::string scenario;
};

// Each case: what the frame must show after the scenario's last "Disp".
//  show:    the six pictures from the archive and loose files in their three formats, in
//           z-order: masks blend (soft rims), opaque pictures cover, offsets place them.
//  hide:    "ShowOBJ" 0 on c and a and "AllShowOBJ" over the second range (d, f): their areas
//           are recomposed from what lies below.
//  move:    "MoveOBJ" 6, 1 lifts the stripes above the diamond; "MoveOBJ" 4, 5 moves f onto
//           d's slot (d is gone); the emptied sources stay empty when shown again.
//  copy:    the copies keep their own pictures after the sources are released or reloaded;
//           "CopyOBJ" 5, 5 changes nothing.
//  swap:    "ChengeOBJ" 1, 2 puts the diamond under the stripes, "ChengeOBJ" 0, 4 puts d
//           under the backdrop.
//  release: the backdrop released while shown leaves black; f released by
//           "AllHideReleaseOBJ" while hidden does not come back with "ShowOBJ".
//  turned:  the ten-argument "OBJCopyToCGB" and "CGBCopyToCGB" fill buffers with turned and
//           scaled copies (the diamond by 90 degrees, the stripes by 45 degrees, and doubled
//           in size by 180 degrees), shown through links, largest at the bottom.
const Case kCases[] = {
    {"gfx_show", kShown},
    {"gfx_hide", kShown + "ShowOBJ 2, 0\nShowOBJ 3, 0\nAllShowOBJ 2, 0\nDisp\n"},
    {"gfx_move", kShown + "MoveOBJ 6, 1\nMoveOBJ 4, 5\nShowOBJ 1, 1\nShowOBJ 5, 1\nDisp\n"},
    {"gfx_copy", kShown + "CopyOBJ 6, 1\nReleaseOBJ 1\nCopyOBJ 7, 4\nLoadOBJ 4, \"a.cg\"\nCopyOBJ 5, 5\nDisp\n"},
    {"gfx_swap", kShown + "ChengeOBJ 1, 2\nChengeOBJ 0, 4\nDisp\n"},
    {"gfx_release", kShown + "ReleaseOBJ 0\nShowOBJ 5, 0\nDisp\nWait 50\nAllHideReleaseOBJ 7\nShowOBJ 5, 1\n"
                             "ReleaseOBJ 1\nDisp\n"},
    {"gfx_turned", "LoadOBJ 0, \"bg.cg\"\nShowOBJ 0, 1\nLoadOBJ 1, \"c.cg\"\nLoadCGB 2, \"b.cg\"\n"
                   "OBJCopyToCGB 0, 1, 14, 14, 0, 0, 14, 14, 90, 0\n"
                   "CGBCopyToCGB 1, 2, 20, 12, 0, 0, 20, 12, 45, 2\n"
                   "CGBCopyToCGB 3, 2, 40, 24, 0, 0, 20, 12, 180, 1\n"
                   "CGBLink 2, 3\nCGBLink 3, 1\nCGBLink 4, 0\nShowOBJ 2, 1\nShowOBJ 3, 1\nShowOBJ 4, 1\nDisp\n"},
};

TEST_F(GfxScenario, SceneCommandsReachTheFrame) {
    // The games are played side by side.
    std::vector<Child> players;
    for (const Case& c : kCases) {
        ASSERT_NO_FATAL_FAILURE(Build(c.scenario + kIdle, c.golden));
        players.push_back(StartHeadless(c.golden));
    }
    for (size_t i = 0; i < players.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.golden);
        const std::vector<uint8_t> frame = FinishHeadless(&players[i], c.golden);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        ExpectGoldenPixels(frame, GAME_W, GAME_H, c.golden);
    }
}

// Objects that show CG buffers follow them: a reloaded or copied-over buffer is seen through
// its links (a deep copy is not), a released buffer hides and empties its viewers, a failed
// reload keeps the buffer's picture when the file is missing (buffer 3 can still be linked)
// and empties the buffer and its viewers when the file is corrupt (buffer 0 cannot be linked,
// and its former viewer is hidden as by "ReleaseCGB": linked again, it stays hidden). Final frame:
// backdrop, f through the re-linked buffer 1, d as the own copy, the disc through a buffer
// filled by "OBJCopyToCGB" from a hidden object; nothing at the top left.
TEST_F(GfxScenario, ObjectsFollowTheirCgBuffers) {
    ASSERT_NO_FATAL_FAILURE(Build("LoadOBJ 0, \"bg.cg\"\nShowOBJ 0, 1\n"
          "LoadCGB 0, \"a.cg\"\nLoadCGB 1, \"d.cg\"\nLoadCGB 2, \"b.cg\"\nLoadCGB 3, \"f.cg\"\n"
          "CGBLink 1, 2\nCGBLink 2, 0\nCGBLink 3, 1\nCGBCopy 4, 1\n"
          "ShowOBJ 1, 1\nShowOBJ 2, 1\nShowOBJ 3, 1\nShowOBJ 4, 1\nDisp\nWait 50\n"
          "LoadCGB 0, \"c.cg\"\nCGBCopyToCGB 1, 3\nDisp\nWait 50\n"
          "ReleaseCGB 2\nLoadCGB 3, \"missing.cg\"\nCGBLink 5, 2\nDisp\nWait 50\n"
          "LoadOBJ 5, \"a.cg\"\nOBJCopyToCGB 2, 5\nCGBLink 6, 2\nShowOBJ 6, 1\n"
          "LoadCGB 0, \"broken.cg\"\nDisp\nWait 50\n"
          "ShowOBJ 1, 1\nCGBLink 7, 3\nCGBLink 7, 0\nLoadCGB 0, \"b.cg\"\nCGBLink 2, 0\nDisp\n" +
          std::string(kIdle)));
    const std::vector<uint8_t> frame = PlayHeadless();
    ExpectIdleReached();
    EXPECT_TRUE(HasBox("画像ファイルが読み込めません　『missing.cg』")) << stderr_;
    EXPECT_TRUE(HasBox("ＣＧバッファ「No.2」空のバッファを参照しました")) << stderr_;
    EXPECT_TRUE(HasBox("画像ファイルが読み込めません　『broken.cg』")) << stderr_;
    EXPECT_TRUE(HasBox("ＣＧバッファ「No.0」空のバッファを参照しました")) << stderr_;
    EXPECT_EQ(CountBoxes(), 4u) << stderr_;
    ExpectGoldenPixels(frame, GAME_W, GAME_H, "gfx_cgb_links");
}

// Links carried by whole-object copies, moves and swaps are released with their buffer; the
// objects that showed it are hidden, and nothing else changes.
TEST_F(GfxScenario, CopiedAndSwappedLinksGoWithTheirBuffer) {
    ASSERT_NO_FATAL_FAILURE(Build("LoadOBJ 0, \"bg.cg\"\nShowOBJ 0, 1\nLoadCGB 0, \"b.cg\"\nCGBLink 1, 0\nShowOBJ 1, 1\nDisp\nWait 50\n"
          "CopyOBJ 2, 1\nMoveOBJ 3, 1\nLoadOBJ 4, \"c.cg\"\nChengeOBJ 3, 4\nShowOBJ 3, 1\nDisp\nWait 50\n"
          "ReleaseCGB 0\nShowOBJ 3, 0\nDisp\nWait 50\nShowOBJ 2, 1\nShowOBJ 4, 1\nDisp\n" +
          std::string(kIdle)));
    const std::vector<uint8_t> frame = PlayHeadless();
    ExpectIdleReached();
    EXPECT_EQ(CountBoxes(), 0u) << stderr_;
    ExpectGoldenPixels(frame, GAME_W, GAME_H, "gfx_backdrop_only");
}

// Object and buffer numbers at or beyond the counts are refused with the system's messages
// and change nothing; numbers are taken modulo 65536 (65536 is object 0, -1 is 65535).
TEST_F(GfxScenario, NumbersOutOfRangeAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Build("LoadOBJ 65536, \"bg.cg\"\nShowOBJ 65536, 1\nLoadOBJ 8, \"a.cg\"\nShowOBJ -1, 1\n"
          "LoadCGB 4, \"a.cg\"\nCGBLink 0, 9\nCGBCopy 12, 0\nReleaseCGBRange 0, 7\nCopyOBJ 1, 20\n"
          "GetShowOBJ 9, DI[0]\nOBJCopyToCGB 5, 0\nDisp\n" +
          std::string(kIdle)));
    const std::vector<uint8_t> frame = PlayHeadless();
    ExpectIdleReached();
    for (const char* text : {"指定レイヤー番号「8」が範囲外です", "指定レイヤー番号「65535」が範囲外です",
                             "指定ＣＧバッファ番号「4」が範囲外です", "指定ＣＧバッファ番号「9」が範囲外です",
                             "指定レイヤー番号「12」が範囲外です", "指定ＣＧバッファ番号「7」が範囲外です",
                             "指定レイヤー番号「20」が範囲外です", "指定レイヤー番号「9」が範囲外です",
                             "指定ＣＧバッファ番号「5」が範囲外です"})
        EXPECT_TRUE(HasBox(text)) << text << "\n" << stderr_;
    EXPECT_EQ(CountBoxes(), 9u) << stderr_;
    ExpectGoldenPixels(frame, GAME_W, GAME_H, "gfx_backdrop_only");
}

}  // namespace
}  // namespace gfx
