// Message text on the fake clock: pacing by the text speed, the waits of "R" and "PAUSE", the
// already-read flags with their fast display, skipping of read text, and the text settings.
#include "messages/MessageFixture.h"

#include "script/Readers.h"
#include "script/ScriptGlobals.h"
#include "text/ReadFlags.h"

namespace msgtest {
namespace {

// The stub's full-width cell is 16 wide and characters overlap by one column: character k
// covers text columns 15k to 15k + 15.
constexpr int Cell(int k) { return 15 * k; }

TEST_F(MessageTest, CharactersAppearAtTheTextSpeedOfTheScriptClock) {
    gMessage.textSpeed = 20;
    SeenBuilder b;
    Message(b, "あいう");
    const uint32_t rAt = b.Here();
    PageEnd(b, 0);
    Play(b, 1);

    Step();  // the first character comes at once
    EXPECT_EQ(Drawn(), Cp("あ"));
    EXPECT_TRUE(InkIn(Cell(0), Cell(0) + 15));
    EXPECT_FALSE(InkIn(Cell(1) + 1, TEXT_W));
    EXPECT_EQ(Cursor(), 0u) << "the message runs again on the next pass";

    clock_.Advance(19);
    Step();
    EXPECT_EQ(Drawn(), Cp("あ")) << "one period has not passed";
    clock_.Advance(1);
    Step();
    EXPECT_EQ(Drawn(), Cp("あい"));
    // Several periods between two passes still let one character through per pass.
    clock_.Advance(100);
    Step();
    EXPECT_EQ(Drawn(), Cp("あいう"));
    EXPECT_TRUE(InkIn(Cell(2), Cell(2) + 15));
    Step();
    EXPECT_EQ(Cursor(), rAt) << "the message ends once its text is out";
    // The click icon's place: just after the last character, in screen coordinates.
    EXPECT_EQ(gMessage.lastCharRect.left, TEXT_X + Cell(3));
    EXPECT_EQ(gMessage.lastCharRect.top, TEXT_Y);
    EXPECT_EQ(gMessage.lastCharRect.bottom, TEXT_Y + 16);
}

TEST_F(MessageTest, SpeedZeroDrawsTheWholeMessageInOnePass) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あいうえお");
    PageEnd(b, 0);
    Play(b, 1);
    Step();
    EXPECT_EQ(Drawn(), Cp("あいうえお"));
    EXPECT_TRUE(InkIn(Cell(4), Cell(4) + 15));
}

TEST_F(MessageTest, RWaitsForAClickAndMarksTheMessageRead) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あい");
    const uint32_t rAt = b.Here();
    PageEnd(b, 0);
    const uint32_t after = b.Here();
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(Cursor(), rAt) << "R waits";
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_R);
    EXPECT_EQ(gMainProcWaiting.load(), 1);
    EXPECT_FALSE(IsMessageRead(seen_, 0));

    gDecidePulse = 1;
    gDecideFromMouse = 1;
    Step();
    EXPECT_EQ(Cursor(), after);
    EXPECT_TRUE(IsMessageRead(seen_, 0));
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_NONE);
    EXPECT_EQ(gMessage.newPage, 1);
    EXPECT_EQ(gDecidePulse.load(), 0) << "the click is used up";
    EXPECT_EQ(gDecideFromMouse.load(), 0);
    EXPECT_EQ(gMainProcWaiting.load(), 0);
}

TEST_F(MessageTest, TheClickFlagEndsTheWaitButOnlyOnceRHasStarted) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あ");
    const uint32_t rAt = b.Here();
    PageEnd(b, 0);
    const uint32_t after = b.Here();
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    engine.clickFlag = 1;  // an old click: R's first run drops it
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Cursor(), rAt);
    engine.clickFlag = 1;  // "Click" from another process
    Step();
    EXPECT_EQ(Cursor(), after);
    EXPECT_EQ(engine.clickFlag, 0);
}

TEST_F(MessageTest, AClickDuringTheRevealFinishesTheMessageAndRWaitsForANewOne) {
    gMessage.textSpeed = 20;
    SeenBuilder b;
    Message(b, "あいうえ");
    const uint32_t rAt = b.Here();
    PageEnd(b, 0);
    Play(b, 1);
    Step();
    EXPECT_EQ(Drawn(), Cp("あ"));
    gDecidePulse = 1;
    Step();
    EXPECT_EQ(Drawn(), Cp("あいうえ")) << "the rest at once";
    Step();
    EXPECT_EQ(Cursor(), rAt);
    EXPECT_EQ(gDecidePulse.load(), 0) << "the end of the message clears the pulse";
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Cursor(), rAt) << "R still waits";
}

TEST_F(MessageTest, ASecondPageStartsOnAClearedPicture) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あいうえお");
    PageEnd(b, 0);
    Message(b, "か");
    PageEnd(b, 1);
    Play(b, 2);
    ASSERT_TRUE(RunTo(OP_R));
    Step();
    gDecidePulse = 1;
    Step();
    ASSERT_TRUE(RunTo(OP_R, 10));
    EXPECT_EQ(Drawn(), Cp("か"));
    EXPECT_TRUE(InkIn(Cell(0), Cell(0) + 15));
    EXPECT_FALSE(InkIn(Cell(1) + 1, TEXT_W)) << "the old page is gone";
}

TEST_F(MessageTest, PauseWaitsInsideThePageAndTheNextMessageGoesOn) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あ");
    const uint32_t pauseAt = b.Here();
    b.Op(OP_PAUSE);
    Message(b, "い");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_PAUSE));
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Cursor(), pauseAt);
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_PAUSE);
    gDecidePulse = 1;
    ASSERT_TRUE(RunTo(OP_R, 10));
    EXPECT_EQ(Drawn(), Cp("あい")) << "same page";
    EXPECT_TRUE(InkIn(Cell(1), Cell(1) + 15));
}

TEST_F(MessageTest, NoWaitRMarksTheMessageAndStartsANewPage) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あ");
    PageEnd(b, 0, OP_NOWAITR);
    const uint32_t after = b.Here();
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_NOWAITR));
    for (int i = 0; i < 4 && Cursor() != after; ++i) Step();
    EXPECT_EQ(Cursor(), after);
    EXPECT_TRUE(IsMessageRead(seen_, 0));
    EXPECT_EQ(gMessage.newPage, 1);
}

// Read text with "TxtKidokuSpeed" on is shown at once on the second pass; the read-flag index
// of the next "R" decides, and one at or beyond the message count counts as unread.
TEST_F(MessageTest, ReadTextIsShownAtOnceOnASecondPass) {
    struct Case {
        const char* what;
        uint32_t index;
        uint32_t messageCount;
        bool shownAtOnce;
    };
    const Case cases[] = {
        {"read", 0, 1, true},
        {"index beyond the message count", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMessageState(gSystemDat);
        gMessage.textSpeed = 20;
        gMessage.kidokuSpeed = 1;
        SeenBuilder b;
        Message(b, "あいう");
        PageEnd(b, c.index);
        Play(b, c.messageCount);
        // First pass: paced; the click marks it read.
        Step();
        EXPECT_EQ(Drawn(), Cp("あ"));
        gDecidePulse = 1;
        ASSERT_TRUE(RunTo(OP_R));
        for (int i = 0; i < 4; ++i) Step();
        gDecidePulse = 1;
        ASSERT_TRUE(RunTo(OP_LOOP, 5));
        // Second pass over the same message.
        ASSERT_TRUE(Start(1));
        Step();
        EXPECT_EQ(Drawn(), c.shownAtOnce ? Cp("あいう") : Cp("あ"));
    }
}

// Skipping passes "R" at once; with the skip mode limited to read text it stops at the first
// unread "R", which then waits.
TEST_F(MessageTest, SkipPassesReadTextOnly) {
    struct Case {
        const char* what;
        uint8_t skipMode;
        bool stopsAtUnread;
    };
    const Case cases[] = {{"all text", 0, false}, {"read text only", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMessageState(gSystemDat);
        gMessage.textSpeed = 20;
        SeenBuilder b;
        Message(b, "あいう");
        PageEnd(b, 0);
        Message(b, "かきく");
        const uint32_t unreadAt = b.Here();
        PageEnd(b, 1);
        const uint32_t loopAt = b.Here();
        Play(b, 2);
        seen_->readFlags[0] = 1;
        gSkipMode = c.skipMode;
        gSkipping = 1;
        gSkipKeyRequest = 1;
        // Each message is drawn whole in its first pass while skipping.
        Step();
        EXPECT_EQ(Drawn(), Cp("あいう"));
        for (int i = 0; i < 12 && Cursor() != loopAt; ++i) Step();
        if (c.stopsAtUnread) {
            EXPECT_EQ(Cursor(), unreadAt);
            EXPECT_EQ(gSkipping.load(), 0) << "skipping stopped";
            EXPECT_EQ(gSkipKeyRequest.load(), 0);
            EXPECT_EQ(gMessage.waitState, MSG_WAIT_R);
            EXPECT_FALSE(IsMessageRead(seen_, 1));
        } else {
            EXPECT_EQ(Cursor(), loopAt);
            EXPECT_TRUE(IsMessageRead(seen_, 1)) << "skipped text counts as read";
        }
        EXPECT_EQ(Drawn(), Cp("かきく"));
        gSkipping = 0;
        gSkipKeyRequest = 0;
        gSkipMode = 0;
    }
}

TEST_F(MessageTest, AMessageInAHiddenWindowIsFinishedAtOnce) {
    gMessage.textSpeed = 20;
    SeenBuilder b;
    Message(b, "あいう");
    PageEnd(b, 0);
    Play(b, 1);
    gMsgWndState = 0;
    Step();
    EXPECT_EQ(Drawn(), Cp("あいう"));
}

// A sub process has no reveal clock: its first character comes at once and the rest only once
// the message is finished at once (here by a click).
TEST_F(MessageTest, AMessageOfASubProcessWaitsForAClickAfterItsFirstCharacter) {
    gMessage.textSpeed = 20;
    SeenBuilder b;
    b.Op(OP_LOOP);
    Play(b, 0);
    SeenBuilder s;
    Message(s, "あいう");
    const uint32_t rAt = s.Here();
    PageEnd(s, 0);
    s.Op(OP_LOOP);
    s.SetCounts(1, 0);
    ASSERT_NE(Load(2, s), nullptr);
    engine.procs[1].current = NewProcState();
    {
        ScriptContext ctx(engine, 1, gTrace);
        ASSERT_TRUE(JumpToSeen(ctx, 2));
    }
    UpdateLiveSubProcCount(engine);
    ProcState* sub = engine.procs[1].current.get();
    Step(1, 1);
    EXPECT_EQ(Drawn(), Cp("あ"));
    clock_.Advance(100);
    Step(3, 1);
    EXPECT_EQ(Drawn(), Cp("あ")) << "no clock lets the next character through";
    gDecidePulse = 1;
    Step(1, 1);
    EXPECT_EQ(Drawn(), Cp("あいう"));
    Step(1, 1);
    EXPECT_EQ(sub->cursor - sub->seen->codeStart, rAt);
}

// With the reveal mask on ("SetTxtPutFade"), characters fade in through three stages; a message
// finished at once has its stages drained by "R" before it waits.
TEST_F(MessageTest, RDrainsTheRevealOfAMessageFinishedAtOnce) {
    gEngineText.msgPutFade = 1;
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あいう");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    ASSERT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].revealOn, 1);
    const CGImage& p = TextPicture();
    auto fullCoverage = [&](int x0) {
        for (int y = 0; y < 16; ++y)
            for (int x = x0 + 1; x < x0 + 14; ++x)
                if (ReadCgbMaskValue(p, x, y) == 255) return true;
        return false;
    };
    EXPECT_FALSE(fullCoverage(Cell(2))) << "the last character is still fading in";
    EXPECT_TRUE(MessageRevealPending());
    for (int i = 0; i < 6; ++i) Step();
    EXPECT_FALSE(MessageRevealPending());
    EXPECT_TRUE(fullCoverage(Cell(2)));
    EXPECT_EQ(gMessage.waitState, MSG_WAIT_R);
}

TEST_F(MessageTest, CheckMsgWaitAndClickThroughTheirCommands) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    Message(b, "あ");
    const uint32_t rAt = b.Here();
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_EQ(Cursor(), rAt);

    // Process 1 reads the wait into DI 5 and clicks.
    SeenBuilder s;
    s.Op(0x0E27).Var(ARG_DI, 5);  // CheckMsgWait DI[5]
    s.Op(0x0E28);            // Click
    s.Op(OP_LOOP);
    ASSERT_NE(Load(2, s), nullptr);
    engine.procs[1].current = NewProcState();
    {
        ScriptContext ctx(engine, 1, gTrace);
        ASSERT_TRUE(JumpToSeen(ctx, 2));
    }
    UpdateLiveSubProcCount(engine);
    Step(2, 1);
    EXPECT_EQ(DI(5), MSG_WAIT_R);
    EXPECT_EQ(engine.clickFlag, 1);
    Step();
    EXPECT_NE(Cursor(), rAt) << "the click let R go";
}

TEST_F(MessageTest, TextSettingsTakeTheirOperandsAsTheScenarioGivesThem) {
    SeenBuilder b;
    b.Op(0x0E12).Int(10).Int(20).Int(30);     // TxtColorLock 10, 20, 30
    b.Op(0x0E12).Int(300).Int(0).Int(0);      // out of range: off
    b.Op(0x0E17).Int(256);                    // SetTxtChengeFade 256: low byte 0
    b.Op(0x0E13).Int(1).Int(2).Int(3);        // TxtColorON
    b.Op(0x0E11).Int(9).Int(8).Int(7);        // TxtDefaultColor
    b.Op(0x0E14);                             // TxtColorOFF
    b.Op(0x0E10).Int(35);                     // SetTextSpeed
    b.Op(0x0E0F).Int(0x10014);                // SetKaigyouToPixel (low 16 bits)
    Play(b, 0);
    Step();
    EXPECT_EQ(gMessage.colorLock, 1);
    EXPECT_EQ(gMessage.lockedColor.r, 10);
    EXPECT_EQ(gMessage.lockedColor.b, 30);
    Step();
    EXPECT_EQ(gMessage.colorLock, 0);
    Step();
    EXPECT_EQ(gMessage.changeFade, 0);
    Step();
    EXPECT_EQ(gMessage.colorOn, 1);
    EXPECT_EQ(gMessage.currentColor.r, 1);
    EXPECT_EQ(gMessage.currentColor.b, 3);
    Step(2);
    EXPECT_EQ(gMessage.colorOn, 0);
    EXPECT_EQ(gMessage.currentColor.r, 220) << "back to the saved colour, the default one of the definition";
    EXPECT_EQ(gMessage.defaultColor.r, 9);
    Step(2);
    EXPECT_EQ(gMessage.textSpeed, 35);
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].linePitch, 20);
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE2].linePitch, 20);
}

// The default colour takes effect at the next "R": the page's text keeps the colour it began in.
TEST_F(MessageTest, TheDefaultColourReturnsAtR) {
    gMessage.textSpeed = 0;
    SeenBuilder b;
    b.Op(0x0E13).Int(1).Int(2).Int(3);  // TxtColorON
    b.Op(0x0E14);                       // TxtColorOFF: back to the saved colour
    b.Op(0x0E11).Int(9).Int(8).Int(7);  // TxtDefaultColor
    Message(b, "あ");
    PageEnd(b, 0);
    Play(b, 1);
    ASSERT_TRUE(RunTo(OP_R));
    EXPECT_EQ(gMessage.currentColor.r, 220);
    gDecidePulse = 1;
    ASSERT_TRUE(RunTo(OP_LOOP, 5));
    EXPECT_EQ(gMessage.currentColor.r, 9);
    EXPECT_EQ(gMessage.savedColor.b, 7);
}

TEST_F(MessageTest, TxtShadowSwapsThePicturesOnceForTwoCalls) {
    SeenBuilder b;
    b.Op(0x0E1A).Int(0);
    b.Op(0x0E1A).Int(0);
    b.Op(0x0E1A).Int(1);
    Play(b, 0);
    const uint8_t* shown = TextPicture().bits;
    const uint8_t* spare = gScreen.msgShadowImage.bits;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(spare, nullptr);
    Step();
    EXPECT_EQ(TextPicture().bits, spare);
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].shadowOn, 0);
    Step();
    EXPECT_EQ(TextPicture().bits, spare) << "the same value again changes nothing";
    Step();
    EXPECT_EQ(TextPicture().bits, shown);
    EXPECT_EQ(gEngineText.layers[TEXT_LAYER_MESSAGE].shadowOn, 1);
}

TEST_F(MessageTest, SetInsStrNoTakesStringVariablesOnly) {
    SeenBuilder b;
    b.Op(0x0E03).Int(2).Var(ARG_SG, 4);  // SetInsStrNo 2, SG[4]
    b.Op(0x0E03).Int(3).Var(ARG_DI, 1);  // a numeric variable: error box
    Play(b, 0);
    Step(2);
    EXPECT_EQ(engine.placeholders[2].kind, 1);
    EXPECT_EQ(engine.placeholders[2].index, 4u);
    EXPECT_EQ(engine.placeholders[3].index, 0u);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text.find(Cp("「SetInsStrNo()」でエラー")) != std::string::npos, true);
}

}  // namespace
}  // namespace msgtest

namespace msgtest {
namespace {

// The error boxes of a message: pending screen changes (then committed and shown), a line pitch
// below the font's height, and text that leaves the window (the rest is not drawn).
TEST_F(MessageTest, AMessageReportsWhatWentWrongAndRunsOn) {
    struct Case {
        const char* what;
        void (*before)(SeenBuilder&);
        const char* text;
        const char* box;
    };
    const Case cases[] = {
        {"pending screen changes", [](SeenBuilder& b) { b.Op(0x0E08).Int(2); }, "あ",
         "直前の描画変更を処理しないままテキストを表示しました"},
        {"pitch below the font height", [](SeenBuilder& b) { b.Op(0x0E0F).Int(10); }, "あ",
         "メッセージウインドウの改行幅指定にエラーがあります"},
        // 160 px wide, 3 lines of 16: ten characters a line, the 31st leaves the window.
        {"text leaves the window", [](SeenBuilder&) {},
         "あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこさしす", "メッセージウインドウの文字が溢れました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMessageState(gSystemDat);
        gEngineText.layers[TEXT_LAYER_MESSAGE].linePitch = 16;
        gEngineText.layers[TEXT_LAYER_MESSAGE2].linePitch = 16;
        gMsgWndState = 0;
        gBoxes.clear();
        gMessage.textSpeed = 0;
        SeenBuilder b;
        c.before(b);
        Message(b, c.text);
        const uint32_t rAt = b.Here();
        PageEnd(b, 0);
        Play(b, 1);
        if (OpAtCursor() != OP_MSGWNDTEXT) Step();
        if (std::string(c.what) == "pending screen changes") gMsgWndState = 2;
        ASSERT_TRUE(RunTo(OP_R, 6));
        EXPECT_EQ(Cursor(), rAt);
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_NE(gBoxes[0].text.find(Cp(c.box)), std::string::npos) << Cp932ToUtf8(gBoxes[0].text);
        if (std::string(c.what) == "pending screen changes") {
            EXPECT_EQ(gScreen.objs[OBJ_TEXT].shown, 1) << "the staged window is shown with the message";
            EXPECT_EQ(gContinueProc.load(), 0);
        }
    }
}

// "SetTxtChengeFade": the old page fades out over 150 ms of the script clock before the new
// page starts.
TEST_F(MessageTest, TheOldPageFadesOutBeforeANewPage) {
    gMessage.textSpeed = 0;
    gMessage.changeFade = 1;
    SeenBuilder b;
    Message(b, "あいう");
    PageEnd(b, 0);
    const uint32_t page2 = b.Here();
    Message(b, "か");
    PageEnd(b, 1);
    Play(b, 2);
    // The first page fades its empty picture out too.
    Step();
    EXPECT_EQ(Cursor(), 0u);
    clock_.Advance(160);
    ASSERT_TRUE(RunTo(OP_R));
    Step();
    gDecidePulse = 1;
    Step();
    ASSERT_EQ(Cursor(), page2);
    EXPECT_TRUE(InkIn(Cell(2), Cell(2) + 15));
    Step();
    EXPECT_EQ(Cursor(), page2) << "fading";
    EXPECT_TRUE(InkIn(Cell(2), Cell(2) + 15));
    clock_.Advance(80);
    Step();
    EXPECT_EQ(Cursor(), page2);
    clock_.Advance(80);
    Step();  // the fade has ended: the page is reset and the new message starts
    EXPECT_EQ(Drawn(), Cp("か"));
    EXPECT_FALSE(InkIn(Cell(1) + 1, TEXT_W)) << "the old page is gone";
}

}  // namespace
}  // namespace msgtest
