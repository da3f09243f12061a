// The click-wait and voice-repeat icons: "SetClickOBJ" and "SetKoeRepeatOBJ", the state
// machines that show them with their cell animation from the first cell and hide them, and
// the click icon at the page end of "R" and "PAUSE".
#include "cellanime/CellAnimeFixture.h"

#include "input/InputState.h"
#include "messages/MessageFixture.h"
#include "text/Icons.h"
#include "text/MessageText.h"

namespace cellanime {
namespace {

constexpr int ICON = 5;

// Window state 2 is the state in which ClickIconIsNotShown lets the click icon appear; 0 and 1
// keep it away. The icon state is global, so it is reset on both sides of a test to keep it from
// reaching the next one.
class IconTest : public CellAnimeTest {
protected:
    void SetUp() override {
        CellAnimeTest::SetUp();
        ResetIconState();
        gMsgWndState = 2;
        shownObj_ = ICON;
    }
    void TearDown() override {
        ResetIconState();
        gMsgWndState = 0;
        CellAnimeTest::TearDown();
    }
    // Two cells (buffers 2 and 3) on the icon, and "SetClickOBJ" with the mode and place.
    void ClickIcon(int mode, int x, int y) {
        SeenBuilder b;
        b.Op(OP_SETANIPAT).Int(ICON).Int(2).Int(10).Int(0).Op(OP_SETANIPAT).Int(ICON).Int(3).Int(10).Int(0);
        b.Op(OP_SETCLICKOBJ).Int(ICON).Int(mode).Int(x).Int(y);
        Run(b);
        // A redraw left open by the commands would make a following ICON_SHOW refuse the icon, so
        // the frame is taken before the test goes on.
        TakeFrame();
    }
};

TEST_F(IconTest, SetClickObjStoresTheIconAndGivesItItsFirstPicture) {
    ClickIcon(2, 3, -4);
    EXPECT_EQ(gClickObj.load(), ICON);
    EXPECT_EQ(gClickObjMode.load(), 2);
    EXPECT_EQ(gClickObjX.load(), 3);
    EXPECT_EQ(gClickObjY.load(), -4);
    const ObjLayer& l = Obj(ICON).layerB;
    EXPECT_EQ(l.cgbNo, 2);
    EXPECT_EQ(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_EQ(l.dest.right, 12);
    EXPECT_EQ(l.dest.bottom, 8);
    EXPECT_EQ(l.scr.right, 12);
    EXPECT_EQ(Obj(ICON).shown, 0) << "not shown until a wait shows it";
}

TEST_F(IconTest, SetClickObjOutsideTheTableStoresNothing) {
    SeenBuilder b;
    // OBJS is one past the last valid index, the smallest number that must be refused. The mode 1
    // given with it must not be kept either.
    b.Op(OP_SETCLICKOBJ).Int(OBJS).Int(1).Int(0).Int(0);
    Run(b);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp("指定レイヤー番号「8」が範囲外です")});
    EXPECT_EQ(gClickObjMode.load(), CLICK_ICON_NONE);
}

TEST_F(IconTest, ShownIconIsPlacedByItsMode) {
    struct Case {
        int mode, x, y;
        RECT expected;
    };
    // The last character's pen rectangle on the screen: (40, 10) - (56, 26); the icon 12 x 8.
    const Case cases[] = {
        {1, 30, 5, {30, 5, 42, 13}},
        {1, -2, 0, {-2, 0, 10, 8}},
        {2, 2, 3, {58, 15, 70, 23}},    // just right, its bottom 3 above the character's bottom
        {2, 0, -1, {56, 19, 68, 27}},
    };
    for (const Case& c : cases) {
        ClickIcon(c.mode, c.x, c.y);
        {
            CriticalLockGuard lock(gObjLock);
            // A wrong place on purpose: the expected rectangle can then come only from ICON_SHOW,
            // not from SetClickOBJ.
            Obj(ICON).layerB.dest = MakeRect(100, 100, 112, 108);  // moved since
        }
        gMessage.lastCharRect = MakeRect(40, 10, 56, 26);
        SetClickObjState(ICON_SHOW);
        const RECT& d = Obj(ICON).layerB.dest;
        EXPECT_EQ(d.left, c.expected.left) << "mode " << c.mode << " x " << c.x;
        EXPECT_EQ(d.top, c.expected.top) << "mode " << c.mode << " y " << c.y;
        EXPECT_EQ(d.right, c.expected.right);
        EXPECT_EQ(d.bottom, c.expected.bottom);
        TakeFrame();
        // Each case ends its own wait, since showing an icon that is already shown changes
        // nothing. The frame is taken first so that the redraw opened by the show is over, and the
        // pass afterwards lets the player see mode 0 and leave.
        SetClickObjState(ICON_END_OF_WAIT);
        TakeFrame();
        StepCellPlayers();
    }
}

TEST_F(IconTest, ShowingStartsTheAnimationFromTheFirstCellAndTheEndOfTheWaitStopsIt) {
    ClickIcon(1, 0, 0);
    {
        // Puts the layer in the middle of an animation, on its second cell and past a wrap, so the
        // zeros below must come from the show.
        CriticalLockGuard lock(gObjLock);
        Obj(ICON).layerB.cell = 1;
        Obj(ICON).layerB.wrapped = 1;
    }
    SetClickObjState(ICON_SHOW);
    ObjRecord& o = Obj(ICON);
    EXPECT_EQ(gClickObjShown.load(), 1);
    EXPECT_EQ(o.layerB.aniPlayMode, 2);
    EXPECT_EQ(o.layerB.cell, 0);
    EXPECT_EQ(o.layerB.wrapped, 0);
    EXPECT_EQ(o.layerB.cgbNo, 2);
    EXPECT_EQ(o.shown, 1);
    EXPECT_EQ(o.shownRequested, 1);
    EXPECT_EQ(o.shownBefore, 0);
    EXPECT_GE(gScreen.lastShownObj, ICON);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.frameOrdered.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    EXPECT_EQ(CellPlayerCount(), 1u);
    // From here the picture and its table are in layer A, which is why the end of the wait is
    // checked there. The first pass starts the cell's time; 11 ms later its 10 ms are over.
    Commit(ICON);
    StepCellPlayers();
    EXPECT_EQ(StepBy(11), 3) << "the icon animates";

    SetClickObjState(ICON_SHOW);
    EXPECT_EQ(CellPlayerCount(), 1u) << "a second show changes nothing";
    TakeFrame();
    SetClickObjState(ICON_END_OF_WAIT);
    EXPECT_EQ(gClickObjShown.load(), 0);
    EXPECT_EQ(o.layerA.aniPlayMode, 0);
    EXPECT_EQ(o.shown, 0);
    EXPECT_EQ(o.shownRequested, 0);
    EXPECT_EQ(o.shownBefore, 1);
    EXPECT_EQ(gScreen.frameOrdered.load(), 1);
    // Mode 0 only asks the player to stop; it leaves at its next pass.
    StepCellPlayers();
    EXPECT_EQ(CellPlayerCount(), 0u);
}

TEST_F(IconTest, ClickIconIsNotShown) {
    struct Case {
        const char* what;
        int mode;
        uint8_t windowState;
        uint8_t redrawOpen;
    };
    const Case cases[] = {
        {"no position mode", 0, 2, 0},
        {"window hidden", 1, 0, 0},
        {"window being shown", 2, 1, 0},
        {"redraw open", 1, 2, 1},
    };
    for (const Case& c : cases) {
        ClickIcon(c.mode, 0, 0);
        // Set after ClickIcon, whose TakeFrame would close the redraw again. batchOpen gets a
        // value in each case and needs no reset, while the window state is put back to 2 at the
        // end.
        gMsgWndState = c.windowState;
        gScreen.batchOpen = c.redrawOpen;
        SetClickObjState(ICON_SHOW);
        EXPECT_EQ(gClickObjShown.load(), 0) << c.what;
        EXPECT_EQ(Obj(ICON).shown, 0) << c.what;
        EXPECT_EQ(CellPlayerCount(), 0u) << c.what;
        gMsgWndState = 2;
    }
    // The next try, once the redraw is over, shows it.
    TakeFrame();
    // The last case left mode 1 and window state 2, so the open redraw was all that stood in the
    // way. The refused show kept the icon's settings, and no new SetClickOBJ is needed.
    SetClickObjState(ICON_SHOW);
    EXPECT_EQ(gClickObjShown.load(), 1);
}

TEST_F(IconTest, IconWithoutCellsIsShownWithItsPictureAndNoAnimation) {
    {
        CriticalLockGuard lock(gObjLock);
        LinkCGImage(&Obj(ICON).layerA.image, gScreen.cgbs[1].image);
        Obj(ICON).layerA.cgbNo = 1;
        Obj(ICON).layerA.dest = MakeRect(7, 7, 17, 14);
    }
    SeenBuilder b;
    // Mode 2 would move an icon with cells next to the last character. This one has none, so the
    // place given to layer A above has to survive the show.
    b.Op(OP_SETCLICKOBJ).Int(ICON).Int(2).Int(0).Int(0);
    Run(b);
    TakeFrame();
    SetClickObjState(ICON_SHOW);
    EXPECT_EQ(Obj(ICON).shown, 1);
    EXPECT_EQ(Obj(ICON).layerA.aniPlayMode, 0);
    EXPECT_EQ(Obj(ICON).layerA.dest.left, 7) << "not moved";
    EXPECT_EQ(Obj(ICON).layerA.cgbNo, 1);
    EXPECT_EQ(CellPlayerCount(), 0u);
}

TEST_F(IconTest, HideNowStagesTheHideForTheNextCommit) {
    ClickIcon(1, 0, 0);
    SetClickObjState(ICON_SHOW);
    Commit(ICON);
    gContinueProc = 0;
    gScreen.batchOpen = 1;  // even while a redraw is open
    SetClickObjState(ICON_HIDE_NOW);
    EXPECT_EQ(gClickObjShown.load(), 0);
    // The hide is only a request here: shownRequested drops, dirty is set, and the open redraw
    // carries it out. ICON_END_OF_WAIT instead clears shown at once and orders a frame.
    EXPECT_EQ(Obj(ICON).shownRequested, 0);
    EXPECT_EQ(Obj(ICON).shown, 1) << "until the commit";
    EXPECT_EQ(Obj(ICON).layerA.aniPlayMode, 0);
    EXPECT_EQ(Obj(ICON).dirty, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.frameOrdered.load(), 0);
    EXPECT_EQ(gContinueProc.load(), 1);
}

TEST_F(IconTest, VoiceRepeatIconNeedsBothItsObjectAndItsButton) {
    struct Case {
        int32_t obj, button;
        bool shows;
    };
    // -1 stands for no object or no button. The cell goes to ICON in every case, so even with
    // object -1 there is a picture that could be shown by mistake.
    const Case cases[] = {{ICON, 3, true}, {-1, 3, false}, {ICON, -1, false}, {-1, -1, false}};
    for (const Case& c : cases) {
        SeenBuilder b;
        b.Op(OP_SETANIPAT).Int(ICON).Int(2).Int(10).Int(0);
        b.Op(OP_SETKOEREPEATOBJ).Int(c.obj).Int(c.button);
        Run(b);
        TakeFrame();
        SetKoeRepeatObjState(ICON_SHOW);
        EXPECT_EQ(gKoeRepeatShown.load(), c.shows ? 1 : 0) << c.obj << ", " << c.button;
        EXPECT_EQ(Obj(ICON).shown, c.shows ? 1 : 0);
        if (c.shows) {
            EXPECT_EQ(Obj(ICON).layerB.aniPlayMode, 2);
            EXPECT_EQ(Obj(ICON).layerB.cgbNo, 2);
        }
        TakeFrame();
        SetKoeRepeatObjState(ICON_END_OF_WAIT);
        EXPECT_EQ(Obj(ICON).shown, 0);
        StepCellPlayers();
        // Releasing both layers empties the cell table for the next case's SetAniPat. shownBefore
        // is cleared as well, because a hide can leave it at 1.
        CriticalLockGuard lock(gObjLock);
        ReleaseObjLayer(&Obj(ICON).layerA);
        ReleaseObjLayer(&Obj(ICON).layerB);
        Obj(ICON).shownBefore = 0;
    }
}

TEST_F(IconTest, VoiceRepeatIconHidesAtOnceEvenWhileARedrawIsOpen) {
    SeenBuilder b;
    b.Op(OP_SETANIPAT).Int(ICON).Int(2).Int(10).Int(0).Op(OP_SETKOEREPEATOBJ).Int(ICON).Int(0);
    Run(b);
    TakeFrame();
    SetKoeRepeatObjState(ICON_SHOW);
    EXPECT_EQ(gKoeRepeatShown.load(), 1);
    gScreen.batchOpen = 1;
    // Cleared so that the 1 at the end proves a frame was ordered since. The click icon's
    // ICON_HIDE_NOW joins the open redraw; this one clears shown at once and orders a frame.
    gScreen.frameOrdered = 0;
    SetKoeRepeatObjState(ICON_END_OF_WAIT);
    EXPECT_EQ(gKoeRepeatShown.load(), 1) << "the end of the wait waits for the redraw";
    SetKoeRepeatObjState(ICON_HIDE_NOW);
    EXPECT_EQ(gKoeRepeatShown.load(), 0);
    EXPECT_EQ(Obj(ICON).shown, 0);
    EXPECT_EQ(gScreen.frameOrdered.load(), 1) << "committed with a frame of its own";
}

}  // namespace
}  // namespace cellanime

namespace msgtest {
namespace {

constexpr int ICON = 7;

// The click icon during "R" and "PAUSE" of a real message: shown after the last character
// while the wait lasts, hidden when the click ends it.
class MessageIconTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        ResetIconState();
        SetCellPlayerThreads(false);
        CriticalLockGuard lock(gObjLock);
        CGImage im;
        CreateCGImage(&im, 6, 5, true);
        gScreen.cgbs[1].image = im;
        ObjLayer& l = gScreen.objs[ICON].layerB;
        // AniCell takes the wait before the buffer number, the reverse of SetAniPat's operands:
        // this is buffer 1 for 100 ms. The icon needs at least one cell, because one without cells
        // is not moved to its place.
        l.cells.Edit(0) = AniCell{100, 1, 0};
        l.cellCount = 1;
        gAnimGo = 1;
    }
    void TearDown() override {
        ShutDownCellPlayers(5000);
        SetCellPlayerThreads(true);
        ResetIconState();
        gAnimGo = 0;
        MessageTest::TearDown();
    }
    // Runs the page end until it waits, each pass after the frame of the last one.
    void StepWithFrames(uint8_t wait) {
        // Gives up after ten steps without reporting it, so callers assert waitState themselves.
        // Clearing both flags does the composer's part; with a redraw left open the icon's show
        // would be refused.
        for (int i = 0; i < 10 && gMessage.waitState != wait; ++i) {
            gScreen.batchOpen = 0;
            gScreen.frameOrdered = 0;
            Step();
        }
    }
};

TEST_F(MessageIconTest, ClickIconStandsAfterTheLastCharacterWhileRWaits) {
    ASSERT_TRUE(SetClickObj(ICON, CLICK_ICON_AFTER_TEXT, 1, 2));
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あい");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    StepWithFrames(MSG_WAIT_R);
    ASSERT_EQ(gMessage.waitState, MSG_WAIT_R);
    EXPECT_EQ(gClickObjShown.load(), 1);
    const ObjRecord& o = gScreen.objs[ICON];
    EXPECT_EQ(o.shown, 1);
    // The place is compared with the rectangle the message itself recorded, so the test does not
    // depend on the text layout.
    const RECT last = gMessage.lastCharRect;
    EXPECT_EQ(o.layerB.dest.left, last.right + 1);
    EXPECT_EQ(o.layerB.dest.bottom, last.bottom - 2);
    EXPECT_EQ(o.layerB.aniPlayMode, 2);

    gScreen.batchOpen = 0;  // the icon's frame was composed
    gScreen.frameOrdered = 0;
    // One decide press ends the wait and hides the icon within the same step. The picture has not
    // been committed to layer A, so the stopped animation is checked in layer B.
    gDecidePulse = 1;
    Step();
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_EQ(gClickObjShown.load(), 0);
    EXPECT_EQ(o.shown, 0);
    EXPECT_EQ(o.layerB.aniPlayMode, 0);
}

TEST_F(MessageIconTest, ClickIconShowsWhilePauseWaits) {
    ASSERT_TRUE(SetClickObj(ICON, CLICK_ICON_FIXED, 20, 30));
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あ");
    b.Op(OP_PAUSE);
    Message(b, "い");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_PAUSE));
    StepWithFrames(MSG_WAIT_PAUSE);
    ASSERT_EQ(gMessage.waitState, MSG_WAIT_PAUSE);
    EXPECT_EQ(gScreen.objs[ICON].shown, 1);
    EXPECT_EQ(gScreen.objs[ICON].layerB.dest.left, 20);
    EXPECT_EQ(gScreen.objs[ICON].layerB.dest.top, 30);
    gScreen.batchOpen = 0;
    gScreen.frameOrdered = 0;
    gDecidePulse = 1;
    Step();
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_EQ(gScreen.objs[ICON].shown, 0);
}

}  // namespace
}  // namespace msgtest
