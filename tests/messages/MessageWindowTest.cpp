// The message window in process: its objects built from the record, shown and hidden by the
// window state, the speaker name with its colour, the panel colour and the cleared text.
#include "messages/MessageFixture.h"

#include "script/Readers.h"

namespace msgtest {
namespace {

constexpr uint16_t OP_NAME = 0x0E00, OP_MODE = 0x0E07, OP_SHOW = 0x0E08, OP_OBJSHOW = 0x0E09, OP_BGCOLOR = 0x0E15,
                   OP_CLEAR = 0x0E16, OP_CHECKSHOW = 0x0E29, OP_DISP = 0x0D00;
constexpr uint16_t OBJ_BACK = 1, OBJ_NAME_TEXT = 6;

const ObjRecord& Obj(uint16_t n) { return gScreen.objs[n]; }

const CGImage& Picture(uint16_t n) {
    const ObjRecord& o = Obj(n);
    return o.layerB.image.HasImage() ? o.layerB.image : o.layerA.image;
}

bool AnyInk(const CGImage& p) {
    for (uint32_t y = 0; y < p.Height(); ++y)
        for (uint32_t x = 0; x < p.Width(); ++x)
            if (ReadCgbMaskValue(p, static_cast<int32_t>(x), static_cast<int32_t>(y)) != 0) return true;
    return false;
}

class MessageWindowTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        gMsgWndState = 0;  // as a new engine has it
        std::snprintf(gSystemDat.def.speakerNames[0], 50, "%s", Cp("太郎").c_str());
        gSystemDat.def.speakerColors[0] = ColorBGR{1, 2, 3};
        std::snprintf(gSystemDat.def.speakerNames[1], 50, "%s", Cp("花子").c_str());
        gSystemDat.def.speakerColors[1] = ColorBGR{4, 5, 6};
    }
    static void Name(SeenBuilder& b, const char* utf8) { b.Op(OP_NAME).Scrambled(Utf8ToCp932(utf8)); }
};

TEST_F(MessageWindowTest, TheRecordBuildsThePanelAndTheTextPictures) {
    EXPECT_EQ(Picture(OBJ_BACK).Width(), 180u);
    EXPECT_EQ(Picture(OBJ_BACK).Height(), 60u);
    EXPECT_EQ(Obj(OBJ_BACK).layerB.dest.left, 0);
    EXPECT_EQ(Obj(OBJ_BACK).layerB.dest.top, 14);
    EXPECT_EQ(Picture(OBJ_TEXT).Width(), static_cast<uint32_t>(TEXT_W));
    EXPECT_EQ(Obj(OBJ_TEXT).layerB.dest.left, TEXT_X);
    EXPECT_EQ(Obj(OBJ_TEXT).layerB.dest.top, TEXT_Y);
    EXPECT_FALSE(AnyInk(Picture(OBJ_TEXT)));
    EXPECT_EQ(gScreen.msgShadowImage.Width(), static_cast<uint32_t>(TEXT_W));
    EXPECT_EQ(Picture(OBJ_NAME_TEXT).Width(), 64u);
    EXPECT_FALSE(Picture(2).HasImage()) << "no frame picture is named";
    EXPECT_EQ(Obj(OBJ_TEXT).shown, 0) << "nothing is shown before the scenario asks";
}

// "MsgWndShow": 0 hides (unless the mode cannot hide), 1 hides as the reader would, anything
// else shows; the change is staged and shown by "Disp".
TEST_F(MessageWindowTest, MsgWndShowStagesTheWindowForDisp) {
    struct Case {
        const char* what;
        int32_t mode, show;
        uint8_t state;
    };
    const Case cases[] = {
        {"shown", 1, 2, 2}, {"shown by any other value", 1, 7, 2}, {"hidden", 1, 0, 0},
        {"hidden as by the reader", 2, 1, 1}, {"mode 0 cannot hide", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gMsgWndState = c.show == 0 ? 2 : 0;  // a change either way
        SeenBuilder b;
        b.Op(OP_MODE).Int(c.mode);
        b.Op(OP_SHOW).Int(c.show);
        b.Op(OP_CHECKSHOW).Var(ARG_DI, 3);
        b.Op(OP_DISP);
        Play(b, 0);
        Step(3);
        EXPECT_EQ(gMsgWndState.load(), c.state);
        EXPECT_EQ(DI(3), c.state);
        EXPECT_EQ(gContinueProc.load(), 1) << "the change is staged";
        Step();
        const uint8_t shown = c.state == 2 ? 1 : 0;
        EXPECT_EQ(Obj(OBJ_TEXT).shown, shown);
        EXPECT_EQ(Obj(OBJ_BACK).shown, shown);
        EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 0) << "no name is set";
    }
}

// The reader's window key (through the input's query) hides and shows the window at once,
// the name objects only while a name may show.
TEST_F(MessageWindowTest, TheWindowKeyHidesAndShowsTheWindowAtOnce) {
    ASSERT_NE(gInputQueries.applyMessageWindowToggle, nullptr);
    gMessage.textSpeed = 0;
    SeenBuilder b;
    b.Op(OP_SHOW).Int(2);
    b.Op(OP_DISP);
    Message(b, "あ");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    ASSERT_EQ(Obj(OBJ_TEXT).shown, 1);
    gMsgWndState = 1;
    gInputQueries.applyMessageWindowToggle(1);
    EXPECT_EQ(Obj(OBJ_TEXT).shown, 0);
    EXPECT_EQ(Obj(OBJ_TEXT).shownRequested, 0);
    EXPECT_EQ(Obj(OBJ_BACK).shown, 0);
    EXPECT_EQ(gScreen.composeNow.load(), 1) << "a frame is asked for";
    gMsgWndState = 2;
    gInputQueries.applyMessageWindowToggle(2);
    EXPECT_EQ(Obj(OBJ_TEXT).shown, 1);
    EXPECT_EQ(Obj(OBJ_BACK).shown, 1);
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 0) << "no name on this page";
}

TEST_F(MessageWindowTest, MsgWndObjShowHidesTheWindowObjectsInAShownWindow) {
    SeenBuilder b;
    b.Op(OP_SHOW).Int(2);
    b.Op(OP_OBJSHOW).Int(0);
    b.Op(OP_DISP);
    Play(b, 0);
    Step(3);
    EXPECT_EQ(gMsgWndState.load(), 2);
    EXPECT_EQ(Obj(OBJ_TEXT).shown, 0);
    EXPECT_EQ(Obj(OBJ_BACK).shown, 0);
}

// A listed speaker gives the page its colour; the name objects appear with the page's first
// message while the window is shown, and the colour returns to the default at "R".
TEST_F(MessageWindowTest, ASpeakerNameShowsWithThePageInItsColour) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    b.Op(OP_SHOW).Int(2);
    b.Op(OP_DISP);
    Name(b, "花子");
    Message(b, "あ");
    PageEnd(b, 0);
    Message(b, "い");
    PageEnd(b, 1);
    Play(b, 2);
    Step(3);
    EXPECT_EQ(gMessage.nameShown, 2);
    EXPECT_EQ(gMessage.currentColor.b, 4);
    EXPECT_EQ(gMessage.nameColor.r, 6);
    EXPECT_TRUE(AnyInk(Picture(OBJ_NAME_TEXT)));
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 0) << "not before the page";
    ASSERT_TRUE(RunTo(OP_R));
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 1) << "with the page";
    EXPECT_EQ(gMessage.nameWndShown, 1);
    // The text of the page is drawn in the speaker's colour.
    const CGImage& text = Picture(OBJ_TEXT);
    bool speakerInk = false;
    for (int y = 0; y < 16 && !speakerInk; ++y)
        for (int x = 0; x < 15 && !speakerInk; ++x)
            if (ReadCgbMaskValue(text, x, y) == 255) {
                const uint8_t* p = GetCgbPixelPtr(text, x, y);
                speakerInk = p[0] == 4 && p[1] == 5 && p[2] == 6;
            }
    EXPECT_TRUE(speakerInk);
    Step();
    gDecidePulse = 1;
    Step();
    EXPECT_EQ(gMessage.currentColor.r, 220) << "the default colour again";
    EXPECT_EQ(gMessage.nameShown, 0);
    ASSERT_TRUE(RunTo(OP_R, 5));
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 0) << "a page without a name hides the name";
    EXPECT_EQ(gMessage.nameWndShown, 0);
}

TEST_F(MessageWindowTest, ANameSetWhileTheWindowIsHiddenStaysHidden) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Name(b, "誰か");  // not a listed speaker: the current colour
    Message(b, "あ");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    EXPECT_EQ(gMessage.nameShown, 1);
    EXPECT_EQ(gMessage.nameColor.r, 220);
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 0);
    EXPECT_EQ(gMessage.nameWndShown, 1) << "may show once the window is shown";
}

TEST_F(MessageWindowTest, ANameWiderThanItsLayerIsNotDrawn) {
    SeenBuilder b;
    Name(b, "とても長い名前");  // 7 x 16 px in a 64 px layer
    Play(b, 0);
    Step();
    EXPECT_FALSE(AnyInk(Picture(OBJ_NAME_TEXT)));
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].text.find(Cp("メッセージウインドウキャラ名の文字が溢れました")), std::string::npos);
}

TEST_F(MessageWindowTest, MsgWndBgColorRepaintsThePanel) {
    SeenBuilder b;
    b.Op(OP_BGCOLOR).Int(10).Int(20).Int(30).Int(128);
    Play(b, 0);
    Step();
    const uint8_t* p = GetCgbPixelPtr(Picture(OBJ_BACK), 5, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(Obj(OBJ_BACK).layerB.alpha, 128);
}

// "MsgWndFrameReColor" paints the frames flat (the name frame here: the record names no frame
// picture, so only the name frame's blank exists).
TEST_F(MessageWindowTest, MsgWndFrameReColorPaintsTheFramesFlat) {
    gSystemDat.msgWnd[0].nameFrameWidth = 30;
    gSystemDat.msgWnd[0].nameHeight = 12;
    SeenBuilder b;
    b.Op(0x0E0A).Int(0);  // SelectMsgWnd 0: builds the name frame's blank
    b.Op(0x0E24).Int(40).Int(50).Int(60).Int(99);
    Play(b, 0);
    Step(2);
    const CGImage& frame = Picture(5);
    ASSERT_EQ(frame.Width(), 30u);
    const uint8_t* p = GetCgbPixelPtr(frame, 29, 11);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 60);
    EXPECT_EQ(p[2], 40);
    EXPECT_EQ(Obj(5).layerB.alpha, 99);
    EXPECT_FALSE(Picture(2).HasImage()) << "the message frame has no picture to paint";
}

// "SelectMsgWnd" builds the window of another record: the objects move to its places and the
// message layers take its text size; the current name is drawn again into the new picture.
TEST_F(MessageWindowTest, SelectMsgWndRebuildsTheWindowOfAnotherRecord) {
    MsgWndDef& w1 = gSystemDat.msgWnd[1];
    w1 = gSystemDat.msgWnd[0];
    w1.textPos[0] = 30;
    w1.textPos[1] = 40;
    gMsgWndState = 2;
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Name(b, "太郎");
    Message(b, "あいう");
    b.Op(0x0E0A).Int(1);  // the same text size elsewhere: the name is drawn again
    b.Op(0x0E0A).Int(2);  // record 2 has no text area: the layers follow its size
    Play(b, 0);
    ASSERT_TRUE(RunTo(0x0E0A));
    ASSERT_TRUE(AnyInk(Picture(OBJ_NAME_TEXT)));
    Step();
    EXPECT_EQ(gEngineText.msgWndNo, 1);
    EXPECT_EQ(Obj(OBJ_TEXT).layerB.dest.left, 30);
    EXPECT_EQ(Obj(OBJ_TEXT).layerB.dest.top, 40);
    EXPECT_FALSE(AnyInk(Picture(OBJ_TEXT))) << "a new, empty text picture";
    EXPECT_TRUE(AnyInk(Picture(OBJ_NAME_TEXT))) << "the name again";
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shown, 1) << "shown at once in a shown window";
    Step();
    EXPECT_EQ(gEngineText.msgWndNo, 2);
    EXPECT_FALSE(Picture(OBJ_TEXT).HasImage());
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].layerRect.right, 0);
}

TEST_F(MessageWindowTest, MsgTxtClearEmptiesTheTextAndTheName) {
    gMessage.textSpeed = 0;
    gMsgWndState = 2;
    SeenBuilder b;
    Name(b, "太郎");
    Message(b, "あいう");
    b.Op(OP_CLEAR);
    Play(b, 0);
    ASSERT_TRUE(RunTo(OP_CLEAR));
    EXPECT_TRUE(AnyInk(Picture(OBJ_TEXT)));
    Step();
    EXPECT_FALSE(AnyInk(Picture(OBJ_TEXT)));
    EXPECT_EQ(gMessage.name, "");
    EXPECT_EQ(gMessage.nameShown, 0);
    EXPECT_EQ(Obj(OBJ_NAME_TEXT).shownRequested, 0);
    EXPECT_EQ(gMessage.pageText, "");
    // The next message draws from the start of the cleared picture.
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].cursorX, 0);
}

}  // namespace
}  // namespace msgtest
