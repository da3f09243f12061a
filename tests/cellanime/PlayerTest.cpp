// The cell animation player stepped on the harness clock: cell timing, the skip flag after the
// wrap, play once, the holds, the rotated layer, the catch-up bound, the layer it follows and
// the generation that ends it.
#include "cellanime/CellAnimeFixture.h"

#include "graphics/ImageTransform.h"
#include "graphics/SceneOps.h"

namespace cellanime {
namespace {

struct TimedCell {
    int64_t advanceMs;  // clock moved by this much, then one pass
    int shownBuffer;    // the buffer layer A shows after the pass
};

TEST_F(CellAnimeTest, CellChangesOnceMoreThanItsWaitHasPassed) {
    Animate(2, {{1, 100, 0}, {2, 200, 0}}, 2);
    EXPECT_EQ(Obj(2).layerA.cgbNo, 1);
    // The cells end at 100, 300 and 400 ms, and each change needs the clock to be past the end:
    // 100 still shows buffer 1 and 101 shows 2, 300 still 2 and 301 wraps to 1, 400 still 1 and
    // 401 shows 2.
    const TimedCell steps[] = {
        // Each cell's time counts from the end of the one before, not from when it was shown.
        {100, 1}, {1, 2}, {199, 2}, {1, 1}, {99, 1}, {1, 2},
    };
    int64_t at = 0;
    for (const TimedCell& s : steps) {
        at += s.advanceMs;
        EXPECT_EQ(StepBy(s.advanceMs), s.shownBuffer) << "at " << at << " ms";
    }
    // The layer shares the buffer's pixels.
    EXPECT_EQ(Obj(2).layerA.image.block, gScreen.cgbs[2].image.block);
}

TEST_F(CellAnimeTest, SkipFlagCellShownOnlyBeforeTheFirstWrap) {
    Animate(2, {{1, 10, 0}, {2, 10, 1}, {3, 10, 0}}, 2);
    std::vector<int> shown;
    // The first round shows 2 and 3, then wraps to 1. From then on the flagged cell is passed over
    // and takes no time, so 3 and 1 alternate at each step.
    for (int i = 0; i < 7; ++i) shown.push_back(StepBy(11));
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 3, 1, 3, 1}));
    EXPECT_EQ(Obj(2).layerA.wrapped, 1);
}

TEST_F(CellAnimeTest, PlayOnceStopsWithTheLastCellShown) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}}, 1);
    EXPECT_EQ(StepBy(11), 2);
    EXPECT_EQ(StepBy(11), 3);
    EXPECT_EQ(CellPlayerCount(), 1u);
    // The last cell still gets its 10 ms: at 22 ms it is shown and the player is there. At 33 ms
    // its time is over, the mode goes to 0 and the player leaves in the same pass.
    EXPECT_EQ(StepBy(11), 3);
    EXPECT_EQ(Obj(2).layerA.aniPlayMode, 0);
    EXPECT_EQ(Obj(2).layerA.cell, 3) << "one past the last cell";
    EXPECT_EQ(Obj(2).layerA.wrapped, 0);
    EXPECT_EQ(CellPlayerCount(), 0u);
}

TEST_F(CellAnimeTest, HeldObjectDoesNotAdvanceAndItsCellStartsAgain) {
    Animate(2, {{1, 100, 0}, {2, 100, 0}}, 2);
    // These 60 of the cell's 100 ms are lost in the hold: after it, another 100 ms still show
    // buffer 1, and one more brings buffer 2.
    EXPECT_EQ(StepBy(60), 1);
    {
        CriticalLockGuard lock(gObjLock);
        Obj(2).shown = 0;
        Obj(2).shownRequested = 0;
        Obj(2).shownBefore = 0;
    }
    EXPECT_EQ(StepBy(500), 1) << "hidden: no advance";
    Commit(2);
    EXPECT_EQ(StepBy(0), 1);
    EXPECT_EQ(StepBy(100), 1) << "the cell gets its full time after the hold";
    EXPECT_EQ(StepBy(1), 2);
}

TEST_F(CellAnimeTest, ScreenEffectHoldsThePlayer) {
    // Static, so that the lambda can read it without a capture.
    static bool effect = false;
    gScriptHooks.screenEffectActive = [] { return effect; };
    Animate(2, {{1, 50, 0}, {2, 50, 0}}, 2);
    effect = true;
    EXPECT_EQ(StepBy(200), 1);
    effect = false;
    EXPECT_EQ(StepBy(50), 1);
    EXPECT_EQ(StepBy(1), 2);
}

TEST_F(CellAnimeTest, StagedBatchWithoutFrameOrderLeavesTheLayerAlone) {
    Animate(2, {{1, 50, 0}, {2, 50, 0}, {3, 50, 0}}, 2);
    gScreen.batchOpen = 1;
    gScreen.frameOrdered = 0;
    // Unlike hiding or a screen effect, this hold does not restart the cell. At 101 ms the ends at
    // 50 and 100 have both passed, so the first free pass goes over buffer 2 straight to 3.
    EXPECT_EQ(StepHeldBy(51), 1);
    EXPECT_EQ(StepHeldBy(50), 1);
    // The cell's time was not restarted: once the frame is ordered the player catches up.
    gScreen.frameOrdered = 1;
    EXPECT_EQ(StepHeldBy(0), 3);
}

TEST_F(CellAnimeTest, PlayerShowsTheCellByOrderingTheFrameItself) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}}, 2);
    // Both flags start at the opposite of the expected value, so the checks prove that the pass
    // marked the object and used up the wanted redraw.
    gScreen.redrawWanted = 1;
    Obj(2).dirty = 0;
    StepBy(11);
    EXPECT_EQ(Obj(2).dirty, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    EXPECT_EQ(gScreen.redrawWanted.load(), 0);
}

TEST_F(CellAnimeTest, LatePlayerSkipsAtMostOneCycleAndOneCellPerPass) {
    // Buffers repeat in this table, so the cell index is checked instead. The second pass comes
    // with the clock standing still, but the player is still behind and takes six more steps: 1 +
    // 6 = 7, which is cell 2 of five.
    Animate(2, {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}, {1, 10, 0}, {2, 10, 0}}, 2);
    clock_.Advance(1000);
    StepCellPlayers();
    EXPECT_EQ(Obj(2).layerA.cell, 1) << "six steps from cell 0 over five cells";
    EXPECT_EQ(Obj(2).layerA.wrapped, 1);
    StepBy(0);
    EXPECT_EQ(Obj(2).layerA.cell, 2);
}

TEST_F(CellAnimeTest, SpunLayerOwnsItsRotatedCopyAndLeavesTheBufferIntact) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}}, 2);
    const std::vector<uint8_t> before(gScreen.cgbs[2].image.bits,
                                      gScreen.cgbs[2].image.bits + gScreen.cgbs[2].image.Stride() * gScreen.cgbs[2].image.Height());
    Obj(2).layerA.spin = 30.0;
    StepBy(11);
    ObjLayer& l = Obj(2).layerA;
    // -2 marks a picture that belongs to the layer and not to a buffer; baseCgbNo and baseImage
    // keep the unturned source.
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(l.baseCgbNo, 2);
    EXPECT_EQ(l.baseImage.block, gScreen.cgbs[2].image.block);
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_NE(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_GT(l.image.Width(), gScreen.cgbs[2].image.Width()) << "turned by 30 degrees";
    // A weak pointer watches the copy without keeping it alive; a shared one would itself stop the
    // block from being freed.
    std::weak_ptr<CgBlock> rotated = l.image.block;
    StepBy(11);
    EXPECT_TRUE(rotated.expired()) << "the rotated copy of the last cell is freed";
    EXPECT_EQ(Obj(2).layerA.baseCgbNo, 3);
    EXPECT_EQ(Obj(2).layerA.spin, 30.0) << "the angle stays for the next cells";
    ASSERT_TRUE(gScreen.cgbs[2].image.HasImage());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), gScreen.cgbs[2].image.bits));
}

TEST_F(CellAnimeTest, EmptyBufferAtItsTimeLeavesTheLayerWithoutImage) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}}, 2);
    {
        CriticalLockGuard lock(gObjLock);
        // Freed after the animation has started, so the player meets the empty buffer at 11 ms.
        // That cell still takes its 10 ms, and buffer 3 follows at 22 ms.
        FreeCGImage(&gScreen.cgbs[2].image);
    }
    StepBy(11);
    EXPECT_FALSE(Obj(2).layerA.image.HasImage());
    EXPECT_EQ(CellPlayerCount(), 1u);
    EXPECT_EQ(StepBy(11), 3) << "the player goes on";
}

TEST_F(CellAnimeTest, PlayerEnds) {
    struct Case {
        const char* what;
        // Called with gObjLock held; the player has to notice the change by itself at its next
        // pass.
        void (*end)(ObjRecord& o);
    };
    const Case cases[] = {
        {"mode 0", [](ObjRecord& o) { o.layerA.aniPlayMode = 0; }},
        {"table emptied", [](ObjRecord& o) { o.layerA.cellCount = 0; }},
        {"layer released", [](ObjRecord& o) { ReleaseObjLayer(&o.layerA); }},
        {"newer player", [](ObjRecord& o) { ++o.layerA.generations[GEN_PLAYER]; }},
        {"quit", [](ObjRecord&) { gQuit = 1; }},
    };
    for (const Case& c : cases) {
        Animate(2, {{1, 10, 0}, {2, 10, 0}}, 2);
        ASSERT_EQ(CellPlayerCount(), 1u) << c.what;
        {
            CriticalLockGuard lock(gObjLock);
            c.end(Obj(2));
        }
        StepBy(11);
        EXPECT_EQ(CellPlayerCount(), 0u) << c.what;
        // gQuit is global and would end the next case's player too. Releasing both layers lets the
        // next Animate start from an empty table.
        gQuit = 0;
        CriticalLockGuard lock(gObjLock);
        ReleaseObjLayer(&Obj(2).layerA);
        ReleaseObjLayer(&Obj(2).layerB);
    }
}

TEST_F(CellAnimeTest, PlayerOnLayerAEndsWhenLayerBLosesItsImage) {
    Animate(2, {{1, 10, 0}, {2, 10, 0}}, 2);
    // A new image staged in layer B: the player goes on with layer A meanwhile.
    {
        CriticalLockGuard lock(gObjLock);
        LinkCGImage(&Obj(2).layerB.image, gScreen.cgbs[3].image);
        Obj(2).layerB.cgbNo = 3;
    }
    EXPECT_EQ(StepBy(11), 2);
    EXPECT_EQ(CellPlayerCount(), 1u);
    {
        CriticalLockGuard lock(gObjLock);
        // The pass above showed that a staged image does not end the player. Taking it away does,
        // though layer A still has its own table and picture.
        DetachObjLayer(&Obj(2).layerB);
    }
    StepBy(11);
    EXPECT_EQ(CellPlayerCount(), 0u);
}

TEST_F(CellAnimeTest, PlayerWaitsForTheStartBarrier) {
    gAnimGo = 0;
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(2).Int(1).Int(10).Int(0).Op(OP_SETANIPAT).Int(2).Int(2).Int(10).Int(0);
    b.Op(OP_INITANI).Int(2).Op(OP_SETANIPLAY).Int(2).Int(2);
    Run(b);
    Commit(2);
    EXPECT_EQ(StepBy(500), 1) << "before the commit nothing is timed";
    gAnimGo = 1;
    // This pass starts the cell's time, and the 500 ms before it count for nothing. Another 10 ms
    // are therefore not enough, and the eleventh shows buffer 2.
    EXPECT_EQ(StepBy(0), 1);
    EXPECT_EQ(StepBy(10), 1);
    EXPECT_EQ(StepBy(1), 2);
}

}  // namespace
}  // namespace cellanime

namespace cellanime {
namespace {

// The real commit and composer: the table moves with layer B into layer A, layer B keeps no
// stale copy of it, and the player goes on with layer A.
TEST_F(CellAnimeTest, ComposedFrameMovesTheTableWithTheLayer) {
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(2).Int(1).Int(10).Int(0).Op(OP_SETANIPAT).Int(2).Int(2).Int(10).Int(0);
    b.Op(OP_INITANI).Int(2).Op(OP_SETANIPLAY).Int(2).Int(2);
    Run(b);
    {
        CriticalLockGuard lock(gObjLock);
        // Only a request: the object becomes shown through the commit, so this has to come before
        // CommitScene.
        Obj(2).shownRequested = 1;
    }
    CommitScene(false, nullptr);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(Obj(2).layerA.cellCount, 2);
    EXPECT_EQ(Obj(2).layerB.cellCount, 0);
    EXPECT_EQ(Obj(2).layerB.aniPlayMode, 0);
    StepCellPlayers();
    EXPECT_EQ(StepBy(11), 2) << "the player follows its table into layer A";
    EXPECT_EQ(CellPlayerCount(), 1u);
    // A new table after the object was released starts empty.
    ReleaseObj(2);
    SeenBuilder again;
    again.Op(OP_SETANIPAT).Int(2).Int(3).Int(10).Int(0);
    Run(again);
    EXPECT_EQ(Obj(2).layerB.cellCount, 1);
    EXPECT_EQ(Obj(2).layerB.cells[0].cgbNo, 3);
}

TEST_F(CellAnimeTest, PlayOnceEndedOnAFullTableRestartsWithoutReadingPastIt) {
    {
        CriticalLockGuard lock(gObjLock);
        ObjLayer& l = Obj(2).layerB;
        for (int i = 0; i < ANI_CELL_COUNT; ++i) l.cells.Edit(static_cast<size_t>(i)) = AniCell{10, 1, 0};
        l.cellCount = ANI_CELL_COUNT;
        LinkCGImage(&l.image, gScreen.cgbs[1].image);
        l.cgbNo = 1;
        // One past the last index, and SetAniPlay without InitAni leaves it there. The player must
        // compare the position with the count before it reads a cell; it then ends with mode 0 and
        // the picture of buffer 1 stays.
        l.cell = ANI_CELL_COUNT;  // as a play-once leaves it
    }
    SeenBuilder b;
    b.Op(OP_SETANIPLAY).Int(2).Int(1);
    Run(b);
    Commit(2);
    StepCellPlayers();
    StepBy(1);
    EXPECT_EQ(CellPlayerCount(), 0u) << "past the last cell: the play once is over";
    EXPECT_EQ(Obj(2).layerA.aniPlayMode, 0);
    EXPECT_EQ(Obj(2).layerA.cgbNo, 1);
}

}  // namespace
}  // namespace cellanime
