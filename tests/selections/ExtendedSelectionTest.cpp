// The extended selection in process: the choices built hidden with their already-chosen
// pictures, staged by "D_SelEXShow", shown and picked by "SelEXLoop" (the focused picture
// following the focus), their read bits set by "SelEXPulsSet" and "SelEXPulsReSet", and
// removed by "SelEXEnd".
#include "input/Buttons.h"
#include "selections/SelectionFixture.h"

namespace seltest {
namespace {

using msgtest::OP_LOOP;

bool Shown(uint32_t choice, int part) { return gScreen.objs[FIRST_CHOICE_OBJ + 4 * static_cast<int32_t>(choice) + part].shown != 0; }

// "SelEXPulsSet" with the read values 1, -1 and 0 over a word that had choices 1 and 2 chosen.
TEST_F(SelectionTest, TheExtendedSelectionShowsChosenChoicesWithTheirOwnPictures) {
    SeenBuilder b;
    b.Op(OP_EXPULSSET).U32(0).Str(Cp("一")).Int(1).Str(Cp("二")).Int(-1).Str(Cp("三")).Int(0).U8(ARG_LIST_END);
    b.Op(OP_EXSHOW).Int(1);
    b.Op(OP_EXLOOP).Var(ARG_DI, 1);
    b.Op(OP_GETCOUNT).Var(ARG_DI, 2);
    b.Op(OP_EXEND);
    PlaySel(b, 1);
    seen_->choiceMasks[0] = 0b110;
    Step();
    EXPECT_EQ(seen_->choiceMasks[0], 0b011u) << "1 sets, -1 leaves, 0 clears";
    ASSERT_EQ(gSelection.count, 3);
    EXPECT_EQ(gSelObjCount.load(), 12u);
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_SELECT);
    const int pictures[3][2] = {{2, 3}, {2, 3}, {0, 1}};  // chosen: pictures 2 and 3
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ShownPicture(i), pictures[i][0]) << "choice " << i;
        EXPECT_EQ(ShownPicture(i, SEL_PART_FOCUSED), pictures[i][1]) << "choice " << i;
        for (int k = 0; k < SEL_PARTS; ++k) EXPECT_FALSE(Shown(i, k)) << "nothing is visible yet";
    }

    Step();  // "D_SelEXShow 1" stages panel, picture and text
    EXPECT_EQ(gScreen.objs[Obj(0, SEL_PART_PICTURE)].shownRequested, 1);
    EXPECT_EQ(gScreen.objs[Obj(0, SEL_PART_FOCUSED)].shownRequested, 0);

    Step();  // "SelEXLoop" shows them at once and waits
    ASSERT_EQ(OpAtCursor(), OP_EXLOOP);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Shown(i, SEL_PART_PICTURE));
        EXPECT_FALSE(Shown(i, SEL_PART_FOCUSED));
    }
    PointAt(2);
    Step();
    EXPECT_TRUE(Shown(2, SEL_PART_FOCUSED)) << "the focused picture follows the focus";
    PointAt(1);
    Step();
    EXPECT_FALSE(Shown(2, SEL_PART_FOCUSED));
    EXPECT_TRUE(Shown(1, SEL_PART_FOCUSED));

    // Hidden by the reader, the window gives no focus and no pick.
    gMsgWndState = 1;
    Decide();
    EXPECT_EQ(OpAtCursor(), OP_EXLOOP);
    EXPECT_FALSE(Shown(1, SEL_PART_FOCUSED));
    gMsgWndState = 2;
    Step();
    EXPECT_TRUE(Shown(1, SEL_PART_FOCUSED)) << "the pointer counts again once the window is back";

    Decide();
    EXPECT_EQ(DI(1), 1);
    EXPECT_EQ(seen_->choiceMasks[0], 0b011u);
    EXPECT_FALSE(Shown(1, SEL_PART_FOCUSED));
    EXPECT_TRUE(Shown(1, SEL_PART_PICTURE)) << "the choices stay on the screen after the pick";
    Step();
    EXPECT_EQ(DI(2), 3);
    Step();  // "SelEXEnd"
    for (uint32_t i = 0; i < 3; ++i)
        for (int k = 0; k < SEL_PARTS; ++k) EXPECT_FALSE(Shown(i, k));
    EXPECT_EQ(gSelection.count, 0);
    EXPECT_EQ(gSelObjCount.load(), 0u);
    EXPECT_EQ(gSelection.keyHold, 0u);
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_EQ(OpAtCursor(), OP_LOOP);
}

// "ReleaseCallStack" of the main process takes choices left on the screen away, with the
// selection state and the buttons' key hold.
TEST_F(SelectionTest, ReleaseCallStackRemovesTheChoicesOnTheScreen) {
    SeenBuilder b;
    b.Op(OP_EXSET).U32(0);
    Texts(b, {"一", "二"});
    b.Op(OP_EXSHOW).Int(1);
    b.Op(0x0A46);  // "ReleaseCallStack"
    PlaySel(b, 1);
    Step();
    Step();
    ASSERT_EQ(gSelObjCount.load(), 8u);
    EXPECT_EQ(gButtonSet.keyHold, 1u) << "the choices hold the buttons' keys";
    Step();
    EXPECT_EQ(gSelObjCount.load(), 0u);
    EXPECT_EQ(gSelection.count, 0);
    EXPECT_EQ(gButtonSet.keyHold, 0u);
    for (uint32_t i = 0; i < 2; ++i)
        for (int k = 0; k < SEL_PARTS; ++k) {
            EXPECT_FALSE(Shown(i, k));
            EXPECT_EQ(gScreen.objs[Obj(i, k)].shownRequested, 0);
        }
}

// Which pictures the choices get by "SelEXflgparm": 2 and 3 never the chosen ones, 4 and 5
// always; the pick marks the choice unless the flags are 1, 3 or 5.
TEST_F(SelectionTest, TheFlagsChooseTheExtendedPictures) {
    struct Case {
        uint8_t flags;
        int picture[2];     // of choice 0 (chosen before) and choice 1
        uint32_t after;     // the word after choice 1 is picked
    };
    const Case cases[] = {
        {0, {2, 0}, 0b11}, {1, {2, 0}, 0b01}, {2, {0, 0}, 0b11}, {3, {0, 0}, 0b01}, {4, {2, 2}, 0b11}, {5, {2, 2}, 0b01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        SeenBuilder b;
        b.Op(OP_FLAGS).Int(c.flags);
        b.Op(OP_EXSET).U32(0);
        Texts(b, {"一", "二"});
        b.Op(OP_EXLOOP).Var(ARG_DI, 1);
        b.Op(OP_EXEND);
        PlaySel(b, 1);
        seen_->choiceMasks[0] = 0b01;
        Step(2);
        EXPECT_EQ(ShownPicture(0), c.picture[0]);
        EXPECT_EQ(ShownPicture(1), c.picture[1]);
        Step();
        PointAt(1);
        Step();
        Decide();
        EXPECT_EQ(DI(1), 1);
        EXPECT_EQ(seen_->choiceMasks[0], c.after);
        Step();
    }
}

TEST_F(SelectionTest, PulsReSetChangesTheBitsAndPicturesOfTheChoicesShown) {
    SeenBuilder b;
    b.Op(OP_EXSET).U32(0);
    Texts(b, {"一", "二"});
    b.Op(OP_EXPULSRESET).Int(1).Int(0).Int(1).Int(1).Int(1).U8(ARG_LIST_END);
    PlaySel(b, 1);
    seen_->choiceMasks[0] = 0b10;
    Step();
    EXPECT_EQ(ShownPicture(0), 0);
    EXPECT_EQ(ShownPicture(1), 2);
    Step();
    EXPECT_EQ(seen_->choiceMasks[0], 0b1101u) << "bits of slots without a choice change too, up to the capacity";
    EXPECT_EQ(ShownPicture(0), 2);
    EXPECT_EQ(ShownPicture(0, SEL_PART_FOCUSED), 3);
    EXPECT_EQ(ShownPicture(1), 0);
    ASSERT_EQ(gBoxes.size(), 1u) << "the fifth value is beyond the four slots";
    EXPECT_EQ(gBoxes[0].text, Cp("選択肢の数がバッファサイズをオーバーしました"));
}

TEST_F(SelectionTest, AMissingReadValueIsReported) {
    SeenBuilder b;
    b.Op(OP_EXPULSSET).U32(0).Str(Cp("一")).Int(1).Str(Cp("二")).U8(ARG_LIST_END);
    PlaySel(b, 1);
    Step();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Cp("選択肢の既読変数が指定されていません"));
    EXPECT_EQ(gSelection.count, 2);
    EXPECT_EQ(OpAtCursor(), OP_LOOP);
}

// "SelectSelWnd" builds the slots of another record hidden, with its pictures.
TEST_F(SelectionTest, SelectSelWndBuildsTheOtherRecordsSlots) {
    SelWndDef& s = gSystemDat.selWnd[3];
    s = gSystemDat.selWnd[0];
    s.itemBackWidth = 64;
    s.itemSize[1] = 30;
    std::snprintf(s.itemImages[0], sizeof s.itemImages[0], "%s", "");
    SeenBuilder b;
    b.Op(OP_SELWND).Int(0x103);  // the low byte: record 3
    PlaySel(b, 0);
    Step();
    EXPECT_EQ(gEngineText.selWndNo, 3);
    EXPECT_EQ(Layer(Obj(2, SEL_PART_PANEL)).image.Width(), 64u);
    EXPECT_EQ(Layer(Obj(2, SEL_PART_PANEL)).image.Height(), 30u);
    EXPECT_EQ(SelectionPicture(0).Width(), PICTURE_W) << "an empty name gives a blank of the item size";
    EXPECT_EQ(ReadCgbMaskValue(SelectionPicture(0), 0, 0), 0);
    EXPECT_EQ(gScreen.objs[Obj(2, SEL_PART_PANEL)].shown, 0);
    // The loader of the engine finds no "p1" in the data folder: reported.
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_EQ(gBoxes[0].text, Cp("選択肢選択中枠画像の読み込みに失敗しました"));
}

}  // namespace
}  // namespace seltest
