// The cell animation commands through their bodies: the table they fill, its bounds and
// errors, "InitAni", and "SetAniPlay" starting, restarting and stopping the player.
#include "cellanime/CellAnimeFixture.h"

namespace cellanime {
namespace {

// These tests build command code, run it through the command bodies, and check the object's
// layers, the message boxes and the number of players. Cells are first written to a layer's table,
// InitAni then rewinds it and stages the first cell, and SetAniPlay sets the mode and starts a
// player. The fixture's Commit stands in for the composed frame and moves layer B with its table
// to layer A, which is why checks look at B before a commit and at A after it. Time advances only
// when a test moves the clock, so each pass of the players is predictable.
TEST_F(CellAnimeTest, ThreeCellsLoopUntilReleaseAndTheLastCellStays) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}}, 2);
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) shown.push_back(StepBy(11));
    // Buffer 1 is already showing when the steps begin. Each step of 11 ms outlasts the 10 ms
    // wait, so every pass moves on by one cell, and after buffer 3 the loop returns to 1.
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
    SeenBuilder b;
    b.Op(OP_RELEASEANIPAT).Int(2);
    Run(b);
    EXPECT_EQ(Obj(2).layerA.cellCount, 0);
    EXPECT_EQ(Obj(2).layerA.aniPlayMode, 0);
    // The release just sets the mode to 0; the player itself ends at its next pass.
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u);
    EXPECT_EQ(Obj(2).layerA.cgbNo, 2) << "the last cell shown stays";
    EXPECT_TRUE(Obj(2).layerA.image.HasImage());
    // The cells themselves are kept.
    EXPECT_EQ(Obj(2).layerA.cells[2].cgbNo, 3);
}

TEST_F(CellAnimeTest, SetAniPatExWritesItsIndexAndCountsOne) {
    SeenBuilder b;
    // Operands are object, cell index, buffer, wait and skip. Writing index 5 raises the count
    // from 0 to 1 and not to 6, so the count does not tell which cells are filled.
    b.Op(OP_SETANIPATEX).Int(3).Int(5).Int(2).Int(40).Int(1);
    Run(b);
    const ObjLayer& l = Obj(3).layerB;
    EXPECT_EQ(l.cellCount, 1);
    EXPECT_EQ(l.cells[5].cgbNo, 2);
    EXPECT_EQ(l.cells[5].waitMs, 40u);
    EXPECT_EQ(l.cells[5].skipOnRepeat, 1);
    EXPECT_EQ(l.cells[0].cgbNo, 0) << "cell 0, the only one played, stays empty";
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(CellAnimeTest, TableLayerIsLayerAOnlyWhenLayerAAloneHasAnImage) {
    {
        CriticalLockGuard lock(gObjLock);
        // Object 1 has an image in layer A alone, object 2 in both layers and object 3 in neither,
        // which covers the three outcomes of the choice.
        LinkCGImage(&Obj(1).layerA.image, gScreen.cgbs[1].image);  // A only
        LinkCGImage(&Obj(2).layerA.image, gScreen.cgbs[1].image);  // both
        LinkCGImage(&Obj(2).layerB.image, gScreen.cgbs[1].image);
    }
    SeenBuilder b;
    for (int n : {1, 2, 3}) b.Op(OP_SETANIPAT).Int(n).Int(2).Int(10).Int(0);
    Run(b);
    EXPECT_EQ(Obj(1).layerA.cellCount, 1);
    EXPECT_EQ(Obj(1).layerB.cellCount, 0);
    EXPECT_EQ(Obj(2).layerB.cellCount, 1);
    EXPECT_EQ(Obj(3).layerB.cellCount, 1) << "neither layer has an image: layer B";
}

TEST_F(CellAnimeTest, RefusedCellsReportAndChangeNothing) {
    struct Case {
        const char* what;
        void (*code)(SeenBuilder& b);
        const char* box;
    };
    // With 5 buffers, 8 objects and 1000 cells, the values 5, 8 and 1000 are the first ones out of
    // range. Object 0x10008 is cut to 16 bits before the check, so the message names 8.
    const Case cases[] = {
        {"empty buffer", [](SeenBuilder& b) { b.Op(OP_SETANIPAT).Int(2).Int(4).Int(10).Int(0); },
         "ＣＧバッファ「No.4」空のバッファを参照しました"},
        {"buffer 0 empty", [](SeenBuilder& b) { b.Op(OP_SETANIPATEX).Int(2).Int(0).Int(0).Int(10).Int(0); },
         "ＣＧバッファ「No.0」空のバッファを参照しました"},
        {"buffer out of range", [](SeenBuilder& b) { b.Op(OP_SETANIPAT).Int(2).Int(5).Int(10).Int(0); },
         "指定ＣＧバッファ番号「5」が範囲外です"},
        {"object out of range", [](SeenBuilder& b) { b.Op(OP_SETANIPAT).Int(8).Int(1).Int(10).Int(0); },
         "指定レイヤー番号「8」が範囲外です"},
        {"low 16 bits of the object", [](SeenBuilder& b) { b.Op(OP_SETANIPAT).Int(0x10008).Int(1).Int(10).Int(0); },
         "指定レイヤー番号「8」が範囲外です"},
        {"index past the table", [](SeenBuilder& b) { b.Op(OP_SETANIPATEX).Int(2).Int(1000).Int(1).Int(10).Int(0); },
         "アニメパターン番号「1000」が範囲外です"},
        {"negative index", [](SeenBuilder& b) { b.Op(OP_SETANIPATEX).Int(2).Int(-1).Int(1).Int(10).Int(0); },
         "アニメパターン番号「-1」が範囲外です"},
    };
    for (const Case& c : cases) {
        // The fixture is not rebuilt between cases, so the boxes of the previous case have to go.
        // Object 2 needs no reset, as a refused cell does not even create its cell table.
        gBoxes.clear();
        SeenBuilder b;
        c.code(b);
        Run(b);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(c.box)}) << c.what;
        EXPECT_EQ(Obj(2).layerB.cellCount, 0) << c.what;
        EXPECT_FALSE(Obj(2).layerB.cells.Made()) << c.what;
    }
}

TEST_F(CellAnimeTest, FullTableTakesNoMoreCells) {
    {
        CriticalLockGuard lock(gObjLock);
        // Setting the count to 999 directly saves adding that many cells. The next cell goes to
        // index 999 and fills the table, and the one after it would need index 1000.
        Obj(2).layerB.cellCount = ANI_CELL_COUNT - 1;
    }
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(2).Int(1).Int(10).Int(0);  // the 1000th cell
    b.Op(OP_SETANIPAT).Int(2).Int(2).Int(10).Int(0);  // one too many
    // Index 3 is within the table, but a full count refuses this command too. Its message names
    // the index asked for, and cell 3 keeps buffer 0.
    b.Op(OP_SETANIPATEX).Int(2).Int(3).Int(3).Int(10).Int(0);
    Run(b);
    EXPECT_EQ(Obj(2).layerB.cellCount, ANI_CELL_COUNT);
    EXPECT_EQ(Obj(2).layerB.cells[ANI_CELL_COUNT - 1].cgbNo, 1);
    EXPECT_EQ(Obj(2).layerB.cells[3].cgbNo, 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Cp("アニメパターン番号「1000」が範囲外です"),
                                                    Cp("アニメパターン番号「3」が範囲外です")}));
}

TEST_F(CellAnimeTest, InitAniOnAnEmptyTableOnlyRewinds) {
    {
        CriticalLockGuard lock(gObjLock);
        // Values a finished or running play could leave behind, so that the rewind to 0 can be
        // seen.
        Obj(2).layerB.cell = 7;
        Obj(2).layerB.wrapped = 1;
    }
    gContinueProc = 0;
    SeenBuilder b;
    b.Op(OP_INITANI).Int(2);
    Run(b);
    EXPECT_EQ(Obj(2).layerB.cell, 0);
    EXPECT_EQ(Obj(2).layerB.wrapped, 0);
    EXPECT_EQ(gScreen.batchOpen.load(), 0) << "nothing staged";
    EXPECT_EQ(gContinueProc.load(), 0);
    EXPECT_FALSE(Obj(2).layerB.image.HasImage());
}

TEST_F(CellAnimeTest, InitAniShowsTheFirstCellStagedAndPlacedAtTheOrigin) {
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(2).Int(3).Int(10).Int(0).Op(OP_SETANIPAT).Int(2).Int(1).Int(10).Int(0);
    b.Op(OP_INITANI).Int(2);
    Run(b);
    const ObjLayer& l = Obj(2).layerB;
    EXPECT_EQ(l.cgbNo, 3);
    EXPECT_EQ(l.image.block, gScreen.cgbs[3].image.block) << "shared, not copied";
    // Cell 0 uses buffer 3, whose picture is 8 + 2 * 3 = 14 wide and 6 + 3 = 9 high. Placed at the
    // origin, its right and bottom edges equal these sizes.
    EXPECT_EQ(l.dest.right, 14);
    EXPECT_EQ(l.dest.bottom, 9);
    EXPECT_EQ(l.scr.right, 14);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 0);
    EXPECT_EQ(gContinueProc.load(), 1);
    EXPECT_EQ(Obj(2).dirty, 1);
}

TEST_F(CellAnimeTest, PlayOnceCannotBeRestartedWhileRunningButAgainAfterInitAni) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}}, 1);
    SeenBuilder again;
    again.Op(OP_SETANIPLAY).Int(2).Int(1);
    Run(again);
    Commit(2);
    EXPECT_EQ(CellPlayerCount(), 1u) << "no second player";
    EXPECT_EQ(StepBy(11), 2);
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u);
    EXPECT_EQ(Obj(2).layerA.aniPlayMode, 0);
    SeenBuilder replay;
    replay.Op(OP_INITANI).Int(2).Op(OP_SETANIPLAY).Int(2).Int(1);
    Run(replay);
    Commit(2);
    EXPECT_EQ(Obj(2).layerA.cgbNo, 1) << "InitAni shows cell 0 again";
    EXPECT_EQ(CellPlayerCount(), 1u);
    // This pass starts the first cell's time, as in Animate. Only from here do the next 11 ms
    // count towards its wait.
    StepCellPlayers();
    EXPECT_EQ(StepBy(11), 2);
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u);
}

TEST_F(CellAnimeTest, SetAniPlayWithoutAnyImagePutsTheFirstCellIntoLayerB) {
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(4).Int(2).Int(10).Int(0).Op(OP_SETANIPAT).Int(4).Int(3).Int(10).Int(0);
    // InitAni is left out on purpose: with no image in either layer, SetAniPlay has to fetch cell
    // 0 itself, here buffer 2 with a width of 12.
    b.Op(OP_SETANIPLAY).Int(4).Int(2);
    Run(b);
    const ObjLayer& l = Obj(4).layerB;
    EXPECT_EQ(l.cgbNo, 2);
    EXPECT_EQ(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_EQ(l.dest.right, 12);
    EXPECT_EQ(l.aniPlayMode, 2);
    EXPECT_EQ(CellPlayerCount(), 1u);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
}

TEST_F(CellAnimeTest, SetAniPlayStopsAnAniMovePlayAndModeZeroStopsThePlayer) {
    {
        CriticalLockGuard lock(gObjLock);
        // Commit copies layer B to A as a whole, so a move mode that was not cleared would turn up
        // as 2 in the check on layer A.
        Obj(2).layerB.aniMoveMode = 2;
    }
    Animate(2, {{1, 10, 0}, {2, 10, 0}}, 2);
    EXPECT_EQ(Obj(2).layerA.aniMoveMode, 0);
    SeenBuilder stop;
    stop.Op(OP_SETANIPLAY).Int(2).Int(0);
    Run(stop);
    EXPECT_EQ(Obj(2).layerA.aniPlayMode, 0);
    // The first cell's 10 ms have run out by now, but the player looks at the mode before it
    // changes cells, so buffer 1 stays.
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u);
    EXPECT_EQ(Obj(2).layerA.cgbNo, 1) << "stopped before the next cell";
}

TEST_F(CellAnimeTest, ModeChangeOfARunningPlayerIsTakenAtItsNextPass) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}}, 2);
    SeenBuilder once;
    // The running player is kept and just its mode changes from 2 to 1. It still shows buffer 2
    // and then ends where a loop would have gone back to buffer 1.
    once.Op(OP_SETANIPLAY).Int(2).Int(1);
    Run(once);
    Commit(2);
    EXPECT_EQ(CellPlayerCount(), 1u);
    EXPECT_EQ(StepBy(11), 2);
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u) << "now playing once: ends after the last cell";
}

}  // namespace
}  // namespace cellanime
