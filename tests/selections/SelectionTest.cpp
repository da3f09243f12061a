// "SEL" in process: the layout of the six modes, the focus by pointer and by the Up and Down
// keys, the pick into the variable with its read bit, the bounds of the capacity and of the
// read words, skipping, and the choices hidden and shown with the message window.
#include "selections/SelectionFixture.h"

namespace seltest {
namespace {

using msgtest::OP_LOOP;

// Three choices of 1, 3 and 5 full-width characters: text widths 16, 48 and 80, widenings
// 16 + 8 - 40 = -16, 16 and 48.
const std::vector<const char*> kThree = {"あ", "あいう", "あいうえお"};

TEST_F(SelectionTest, TheSixModesLayTheChoicesOut) {
    struct Case {
        uint8_t mode;
        int32_t x[3];
        int32_t width[3];
    };
    // Block y = 120 - 20 / 2; the three rows at 110 - 3 x 24 / 2 + i x 24.
    const Case cases[] = {
        {0, {148, 132, 116}, {24, 56, 88}},  // centred on the widest: block x 160 - (40 + 48) / 2
        {1, {160, 160, 160}, {24, 56, 88}},  // left edges on the anchor
        {2, {136, 104, 72}, {24, 56, 88}},   // right edges on the anchor
        {3, {140, 140, 140}, {40, 40, 40}},  // copies, centred: 116 + 48 / 2
        {4, {160, 160, 160}, {40, 40, 40}},
        {5, {120, 120, 120}, {40, 40, 40}},  // 72 + 48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        gSystemDat.selWnd[0].layoutMode = c.mode;
        SeenBuilder b;
        Sel(b, 0, 0, kThree);
        PlaySel(b, 1);
        Step();
        ASSERT_EQ(gSelection.count, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            const int32_t y = 74 + 24 * static_cast<int32_t>(i);
            const RECT& pic = Layer(Obj(i, SEL_PART_PICTURE)).dest;
            EXPECT_EQ(pic.left, c.x[i]) << "choice " << i;
            EXPECT_EQ(pic.top, y) << "choice " << i;
            EXPECT_EQ(pic.right - pic.left, c.width[i]) << "choice " << i;
            EXPECT_EQ(Layer(Obj(i, SEL_PART_PICTURE)).image.Width(), static_cast<uint32_t>(c.width[i]));
            const RECT& text = Layer(Obj(i, SEL_PART_TEXT)).dest;
            EXPECT_EQ(text.left, c.x[i] + 4);
            EXPECT_EQ(text.top, y + 2);
            const RECT& panel = Layer(Obj(i, SEL_PART_PANEL)).dest;
            EXPECT_EQ(panel.left, c.x[i]);
            EXPECT_EQ(panel.right - panel.left, 40 + (i == 0 ? -16 : i == 1 ? 16 : 48)) << "the panel spans picture 0 + the widening";
            for (int k : {SEL_PART_PANEL, SEL_PART_PICTURE, SEL_PART_TEXT}) EXPECT_EQ(gScreen.objs[Obj(i, k)].shown, 1);
        }
        EXPECT_EQ(gScreen.objs[Obj(3, SEL_PART_PICTURE)].shown, 0) << "the fourth slot stays hidden";
        EXPECT_EQ(gSelObjCount.load(), 12u);
        EXPECT_EQ(gMessage.waitState, MSG_WAIT_SELECT);
        // The widened picture repeats column 20: picture 0 everywhere, mask opaque.
        EXPECT_EQ(ShownPicture(2), 0);
        EXPECT_EQ(ReadCgbMaskValue(Layer(Obj(2, SEL_PART_PICTURE)).image, c.width[2] - 1, 5), 255);
        {
            CriticalLockGuard lock(gObjLock);
            ClearSelectionObjects();
        }
    }
}

// Choices shown at once are drawn by the composer, which walks the objects only up to the last
// shown one: showing them raises it.
TEST_F(SelectionTest, ChoicesShownAtOnceAreWithinTheComposedObjects) {
    gScreen.lastShownObj = 3;
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    PlaySel(b, 1);
    Step();
    EXPECT_GE(gScreen.lastShownObj, Obj(2, SEL_PART_TEXT));
}

TEST_F(SelectionTest, ThePointerFocusesAndTheDecidePulsePicks) {
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    PlaySel(b, 1);
    gDI[0] = -1;
    Step();
    ASSERT_EQ(OpAtCursor(), OP_SEL) << "the selection waits";
    EXPECT_EQ(gSelection.keyHold, 1u);

    Point(5, 5);  // on no choice
    Decide();
    EXPECT_EQ(OpAtCursor(), OP_SEL) << "a decide without focus does nothing";
    EXPECT_EQ(gSelection.focus, SEL_NO_FOCUS);

    PointAt(1);
    Step();
    EXPECT_EQ(gSelection.focus, 1);
    EXPECT_EQ(ShownPicture(1), 1) << "the focused choice shows picture 1";
    EXPECT_EQ(ShownPicture(0), 0);
    EXPECT_EQ(gSelectionWait.load(), 1);
    PointAt(2);
    Step();
    EXPECT_EQ(ShownPicture(1), 0) << "the old focus goes back to picture 0";
    EXPECT_EQ(ShownPicture(2), 1);
    EXPECT_EQ(Layer(Obj(2, SEL_PART_PICTURE)).image.Width(), 88u) << "picture 1 widened as picture 0 was";

    Decide();
    EXPECT_EQ(DI(0), 2);
    EXPECT_EQ(OpAtCursor(), OP_LOOP) << "the process goes on after the selection";
    EXPECT_EQ(seen_->choiceMasks[0], 1u << 2);
    for (uint32_t i = 0; i < 3; ++i)
        for (int k : {SEL_PART_PANEL, SEL_PART_PICTURE, SEL_PART_TEXT}) EXPECT_EQ(gScreen.objs[Obj(i, k)].shown, 0);
    EXPECT_EQ(gSelection.count, 0);
    EXPECT_EQ(gSelObjCount.load(), 0u);
    EXPECT_EQ(gSelection.keyHold, 0u);
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_EQ(gSelectionWait.load(), 0);
    EXPECT_EQ(gDecidePulse.load(), 0) << "the press belongs to the choice, not to what follows";
}

// Up and Down move the focus by one step per press while the pointer rests: Up from none or
// the first choice to the last, Down past the last to the first. A held key counts once.
TEST_F(SelectionTest, UpAndDownMoveTheFocusOnePressAtATime) {
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    PlaySel(b, 1);
    Step();
    Step();  // the first waiting run takes the pointer where it is (on no choice)
    struct Press {
        int key;
        int runsHeld;
        uint8_t focus;
    };
    const Press presses[] = {{38, 1, 2}, {40, 1, 0}, {40, 3, 1}, {38, 1, 0}, {38, 1, 2}, {40, 2, 0}};
    for (const Press& p : presses) {
        for (int r = 0; r < p.runsHeld; ++r) {
            gKeyRepeatState[p.key] = r == 0 ? 1 : 2;
            Step();
        }
        gKeyRepeatState[p.key] = 0;
        Step();
        EXPECT_EQ(gSelection.focus, p.focus) << (p.key == 38 ? "Up" : "Down") << " held for " << p.runsHeld;
    }
    gKeyState[13] = KEY_HELD;
    Decide();
    EXPECT_EQ(DI(0), 0) << "the decide key picks the focus the keys gave";
    gKeyState[13] = KEY_IDLE;
}

// "SelEXflgparm" and the read word of the selection point.
TEST_F(SelectionTest, TheFlagsDecideTheReadBits) {
    struct Case {
        uint8_t flags;
        uint32_t before, after;  // the word, picking choice 1
    };
    const Case cases[] = {
        {0, 0, 1u << 1},
        {1, 0, 0},                    // the pick leaves no mark
        {3, 0, 0},
        {5, 4, 4},
        {6, 0, 0xFFFFFFFFu},          // every choice counts as chosen before
        {2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        SeenBuilder b;
        b.Op(OP_FLAGS).Int(c.flags);
        Sel(b, 0, 0, kThree);
        PlaySel(b, 1);
        seen_->choiceMasks[0] = c.before;
        Step(2);
        PointAt(1);
        Step();
        Decide();
        ASSERT_EQ(DI(0), 1);
        EXPECT_EQ(seen_->choiceMasks[0], c.after);
    }
}

TEST_F(SelectionTest, ChoicesBeyondTheCapacityAreReportedAndDropped) {
    SeenBuilder b;
    Sel(b, 0, 0, {"一", "二", "三", "四", "五", "六"});
    PlaySel(b, 1);
    Step();
    EXPECT_EQ(gSelection.count, 4);
    size_t reports = 0;
    for (const RecordedBox& box : gBoxes) reports += box.text == Cp("選択肢の数がバッファサイズをオーバーしました");
    EXPECT_EQ(reports, 2u) << "one report per dropped choice";
    EXPECT_EQ(OpAtCursor(), OP_SEL);
}

TEST_F(SelectionTest, AChoiceTextWiderThanItsLayerIsReportedAndKeepsNoText) {
    SeenBuilder b;
    Sel(b, 0, 0, {"あいうえおかきくけこ", "あ"});  // 10 characters: 160 pixels in a 120-pixel layer
    PlaySel(b, 1);
    Step();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("選択肢の文字が溢れました"));
    EXPECT_EQ(gSelection.count, 2) << "the choice is still counted";
    EXPECT_EQ(Layer(Obj(0, SEL_PART_PICTURE)).image.Width(), PICTURE_W) << "its picture is not widened";
}

// A selection with nothing to choose ends at once instead of waiting for ever.
TEST_F(SelectionTest, ASelectionWithoutChoicesEndsAtOnce) {
    SeenBuilder b;
    Sel(b, 0, 0, {});
    PlaySel(b, 1);
    gDI[0] = 7;
    Step();
    EXPECT_EQ(OpAtCursor(), OP_LOOP);
    EXPECT_EQ(DI(0), 7);
    EXPECT_EQ(gSelection.keyHold, 0u);
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_TRUE(gBoxes.empty());
}

// A read-word index the Seen does not have: the pick is made, no word is written.
TEST_F(SelectionTest, AReadWordOutsideTheSeenIsNeitherReadNorWritten) {
    SeenBuilder b;
    b.Op(OP_FLAGS).Int(6);
    Sel(b, 5, 0, kThree);
    b.Op(OP_GETKIDOKU).Var(ARG_DI, 1).Int(0);
    PlaySel(b, 1);
    Step(3);
    PointAt(0);
    Step();
    Decide();
    EXPECT_EQ(DI(0), 0);
    ASSERT_EQ(seen_->choiceMasks.size(), 1u);
    EXPECT_EQ(seen_->choiceMasks[0], 0u);
    Step();
    EXPECT_EQ(DI(1), 0);
}

// Skipping ends at every selection; skipping through selections starts again after the pick.
TEST_F(SelectionTest, SkippingStopsAtTheChoicesAndResumesThroughSelections) {
    for (uint8_t through : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "through selections " << int(through));
        SeenBuilder b;
        Sel(b, 0, 0, kThree);
        PlaySel(b, 1);
        gSkipping = 1;
        gSkipKeyRequest = 1;
        gSkipThroughSel = through;
        Step();
        EXPECT_EQ(gSkipping.load(), 0);
        EXPECT_EQ(gSkipKeyRequest.load(), 0);
        EXPECT_EQ(OpAtCursor(), OP_SEL) << "skipping does not pick";
        PointAt(0);
        Step();
        Decide();
        ASSERT_EQ(OpAtCursor(), OP_LOOP);
        EXPECT_EQ(gSkipping.load(), through);
        gSkipping = 0;
        gSkipKeyRequest = 0;
        gSkipThroughSel = 0;
    }
}

TEST_F(SelectionTest, ScreenChangesLeftUncommittedAreReportedAndCommitted) {
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    PlaySel(b, 1);
    gContinueProc = 1;
    Step();
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_EQ(gBoxes[0].text, Cp("直前の描画変更を処理しないまま選択肢を表示しました"));
    EXPECT_EQ(gContinueProc.load(), 0);
    EXPECT_EQ(gSelection.count, 3);
}

// The reader's window key hides the choices with the window and shows them again.
TEST_F(SelectionTest, TheWindowKeyHidesAndShowsTheChoices) {
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    PlaySel(b, 1);
    Step();
    ASSERT_NE(gInputQueries.applyMessageWindowToggle, nullptr);
    gInputQueries.applyMessageWindowToggle(1);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gScreen.objs[Obj(i, SEL_PART_PICTURE)].shown, 0);
    gInputQueries.applyMessageWindowToggle(2);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gScreen.objs[Obj(i, SEL_PART_PICTURE)].shown, 1);
    EXPECT_EQ(gScreen.objs[Obj(3, SEL_PART_PICTURE)].shown, 0) << "the unused slot stays hidden";
}

// A selection left by a jump keeps its choices on the screen; the next selection hides those
// it does not use.
TEST_F(SelectionTest, TheNextSelectionHidesChoicesLeftByAJump) {
    SeenBuilder b;
    Sel(b, 0, 0, {"一", "二", "三", "四"});
    const uint32_t second = b.Here();
    Sel(b, 0, 1, {"五", "六"});
    PlaySel(b, 1);
    Step();
    ASSERT_EQ(gSelection.count, 4);
    Main()->cursor = Main()->seen->codeStart + second;  // as a key's jump would leave it
    Step();
    EXPECT_EQ(gSelection.count, 2);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(gScreen.objs[Obj(i, SEL_PART_PICTURE)].shown, i < 2 ? 1 : 0) << i;
    PointAt(1);
    Step();
    Decide();
    EXPECT_EQ(DI(1), 1) << "the second selection picks into its own variable";
}

TEST_F(SelectionTest, TheQueriesNameTheChoiceObjects) {
    SeenBuilder b;
    Sel(b, 0, 0, kThree);
    const uint32_t queries = b.Here();
    b.Op(OP_GETCOUNT).Var(ARG_DI, 1);
    b.Op(OP_GETOBJNO).Var(ARG_DI, 2).Int(2).Int(1);
    b.Op(OP_GETOBJPOS).Var(ARG_DI, 3).Var(ARG_DI, 4).Int(1).Int(2);
    PlaySel(b, 1);
    Step();
    Main()->cursor = Main()->seen->codeStart + queries;  // asked while the choices are shown
    Step(3);
    EXPECT_EQ(DI(1), 3);
    EXPECT_EQ(DI(2), FIRST_CHOICE_OBJ + 9);
    EXPECT_EQ(DI(3), 132 + 4) << "the text of choice 1";
    EXPECT_EQ(DI(4), 98 + 2);
}

}  // namespace
}  // namespace seltest
