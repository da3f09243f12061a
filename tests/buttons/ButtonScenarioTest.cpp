// Buttons in scenarios run in the test process through the real dispatcher: a decide on the
// focused button jumps or calls for its owner process only, focus and leave scripts run as sub
// processes (the leave script before the next focus script, also on one shared process), the
// button commands' releases, stops, stack and range errors, and the save blocks.
#include "buttons/ButtonFixture.h"

namespace buttontest {
namespace {

// Each scenario test plays a short script text, moves the pointer or raises a decide, steps the
// script processes, and then reads what the script left in DI[], which message boxes appeared, and
// the shared button set under gButtonLock. Definitions have to run before the pointer is moved,
// and the pointer has to focus a button before a decide can reach it. Tests that loop over cases
// call TearDown and SetUp themselves, so no focus, stack or DI[] value carries over from the case
// before. The save block tests skip the scripts and work on button sets and their encoded bytes
// directly.
class ButtonScenario : public ButtonTest {};

// ---------------------------------------------------------------------------
// Decides
// ---------------------------------------------------------------------------

TEST_F(ButtonScenario, ADecideOnTheFocusedButtonJumpsOrCalls) {
    // DI[0] tells the outcomes apart: a jump adds 1 and then 9 and leaves 10, a call adds 1 and
    // returns, and 0 means the decide script never ran.
    struct Case {
        const char* name;
        int action;          // 0 jump, 1 call
        bool chain;          // the button is in the Up/Down chain
        bool fromMouse;
        bool keyHold;        // a selection holds the button keys
        int32_t wantDI0;     // what the decide script left
        bool wantStackEmpty; // the call has returned
    };
    const Case cases[] = {
        {"a click jumps", 0, false, true, false, 10, true},
        {"a click calls and returns", 1, false, true, false, 1, true},
        {"a key decides a button of the chain", 0, true, false, false, 10, true},
        {"a key does nothing for a button outside the chain", 0, false, false, false, 0, true},
        {"a key does nothing while the button keys are held", 0, true, false, true, 0, true},
        {"a click works while the button keys are held", 0, true, true, true, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for this test, so the first round tears that state
        // down before building its own.
        TearDown();
        SetUp();
        // Operands in order: button, script process, left, top, right, bottom, action, then a
        // scene and a label each for decide, focus and leave, and last the origin value. A scene
        // of -1 goes with an empty label and starts no script here.
        Play(std::string("SetButtonRect 0, 5, 10, 10, 20, 20, ") + std::to_string(c.action) +
             ", 1, \"pressed\", -1, \"\", -1, \"\", 0\n" + (c.chain ? "SetButtonChain 0\n" : "") +
             "Loop\n"
             "*pressed\n"
             "DI[0] = DI[0] + 1\n" +
             (c.action == 1 ? "return\n" : "DI[0] = DI[0] + 9\nLoop\n"));
        Passes(3);
        PointAt(15, 15);
        ASSERT_EQ(Focus(), 0);
        Passes(2);  // the focus switch: the previous focus becomes 0
        if (c.keyHold) RaiseButtonKeyHold();
        Decide(c.fromMouse);
        Passes(4);
        EXPECT_EQ(DI(0), c.wantDI0);
        EXPECT_EQ(engine.procs[0].stack.empty(), c.wantStackEmpty);
        // The decide pulse is checked just for the cases where the button acts; what becomes of a
        // decide that no button takes is left open here.
        if (c.wantDI0 != 0) {
            EXPECT_EQ(gDecidePulse.load(), 0) << "the button took the decide";
        }
        EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? "" : BoxTexts()[0]);
        ClearButtonKeyHold();
    }
}

TEST_F(ButtonScenario, ADecideIsTakenOnlyByTheProcessThatDefinedTheButton) {
    // Process 2 runs the definition and so owns the button. The 5 in SetButtonRect names the
    // process for focus and leave scripts and gives process 5 no claim on the decide.
    Play("SubProcLabel 2, 1, \"define\"\n"
         "Loop\n"
         "*define\n"
         "SetButtonRect 0, 5, 10, 10, 20, 20, 0, 1, \"pressed\", -1, \"\", -1, \"\", 0\n"
         "Loop\n"
         "*pressed\n"
         "DI[0] = 5\n"
         "Loop\n");
    Passes(4);
    PointAt(15, 15);
    Passes(1);
    Decide(true);
    // Process 0 runs first in the pass and leaves the decide to process 2.
    Step(1, 0);
    // The pulse must outlast process 0's turn, because the owner comes later in the pass; if
    // process 0 consumed it, the button would miss the click.
    EXPECT_NE(gDecidePulse.load(), 0);
    EXPECT_EQ(DI(0), 0);
    Step(2, 2);
    EXPECT_EQ(DI(0), 5);
    EXPECT_EQ(gDecidePulse.load(), 0);
}

TEST_F(ButtonScenario, ADecideEndsSkipping) {
    Play("SetButtonRect 0, 5, 10, 10, 20, 20, 0, 1, \"pressed\", -1, \"\", -1, \"\", 0\n"
         "Loop\n"
         "*pressed\n"
         "DI[0] = 1\n"
         "Loop\n");
    Passes(2);
    PointAt(15, 15);
    // All three skip flags start at 1, so the zeros below can only come from the decide, which
    // clears them within the single step.
    gSkipping = 1;
    gSkipKeyRequest = 1;
    gSkipThroughSel = 1;
    Decide(true);
    Step(1);
    EXPECT_EQ(gSkipping.load(), 0);
    EXPECT_EQ(gSkipKeyRequest.load(), 0);
    EXPECT_EQ(gSkipThroughSel.load(), 0);
}

// ---------------------------------------------------------------------------
// Focus and leave scripts
// ---------------------------------------------------------------------------

// Two buttons side by side; each script appends its digit to DI[1]: focus 0 = 1, leave 0 = 2,
// focus 1 = 3, leave 1 = 4.
std::string FocusScenario(int procOfButton1, const std::string& tail = "") {
    // Multiplying by ten before adding a digit records the order of the scripts as well as their
    // number: 1, then 2, then 3 reads 123. ReleaseProc ends each script's sub process. The tail
    // stands before Loop, so process 0 runs it after both definitions.
    return "SetButtonRect 0, 3, 0, 0, 10, 10, 0, -1, \"\", 1, \"f0\", 1, \"l0\", 70\n"
           "SetButtonRect 1, " +
           std::to_string(procOfButton1) +
           ", 10, 0, 20, 10, 0, -1, \"\", 1, \"f1\", 1, \"l1\", 71\n" + tail +
           "Loop\n"
           "*f0\nDI[1] = DI[1] * 10 + 1\nReleaseProc\n"
           "*l0\nDI[1] = DI[1] * 10 + 2\nReleaseProc\n"
           "*f1\nDI[1] = DI[1] * 10 + 3\nReleaseProc\n"
           "*l1\nDI[1] = DI[1] * 10 + 4\nReleaseProc\n";
}

TEST_F(ButtonScenario, TheLeaveScriptRunsBeforeTheNextFocusScript) {
    // With 3, button 0's leave script and button 1's focus script compete for one process, so the
    // focus script must wait until the leave script is done. With 4 they could overlap, and the
    // order has to hold all the same.
    for (int proc : {3, 4}) {  // the same sub process as button 0's, or one of its own
        SCOPED_TRACE(proc == 3 ? "one shared sub process" : "two sub processes");
        TearDown();
        SetUp();
        Play(FocusScenario(proc));
        Passes(3);
        PointAt(5, 5);
        Step(1, 0);  // the pass start
        ASSERT_TRUE(engine.procs[3].current);
        EXPECT_EQ(engine.procs[3].current->origin, 70u) << "the focus script gets the button's origin value";
        Passes(6);
        EXPECT_EQ(DI(1), 1);
        PointAt(15, 5);
        Passes(10);
        EXPECT_EQ(DI(1), 123) << "leave 0, then focus 1";
        // This point lies outside both rectangles, so focus is lost without a new button gaining
        // it, and just leave 1 runs: 123 * 10 + 4 = 1234.
        PointAt(40, 40);
        Passes(6);
        EXPECT_EQ(DI(1), 1234);
        EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? "" : BoxTexts()[0]);
    }
}

TEST_F(ButtonScenario, ReleasingOrStoppingTheFocusedButtonRunsItsLeaveScriptUnlessNoReset) {
    struct Case {
        const char* command;
        int32_t wantDI1;
    };
    // A result of 12 means focus 0 and then leave 0 ran; 1 means the leave script was left out, as
    // the NoReset forms require.
    const Case cases[] = {
        {"ReleaseButton 0", 12},
        {"ReleaseButtonNoReset 0", 1},
        {"ReleaseButtonAll", 12},
        {"ReleaseButtonAllNoReset", 1},
        {"StopButton 1", 12},
        {"StopButtonNoReset 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TearDown();
        SetUp();
        // Process 0 waits for DI[2] before the command (the test sets it).
        Play(FocusScenario(4, "*wait\nif (DI[2] == 0) { GOTO *wait }\n" + std::string(c.command) + "\n"));
        Passes(3);
        PointAt(5, 5);
        Passes(6);
        ASSERT_EQ(DI(1), 1);
        // Ends the script's wait loop, so the command runs only once the focus script has finished
        // and written its 1.
        gDI[2] = 1;
        Passes(10);
        EXPECT_EQ(DI(1), c.wantDI1);
        // The pointer still rests at (5, 5), inside button 0's rectangle, so the focus must stay
        // cleared after the command. This holds for the NoReset forms too, which leave out the
        // script but not the loss of focus.
        EXPECT_EQ(Focus(), -1);
    }
}

TEST_F(ButtonScenario, AScriptProcessOutsideTheSubProcessesIsReported) {
    // Process 0 is the main process and 256 does not exist. Both are accepted when the button is
    // defined and refused only when its focus script should start.
    Play("SetButtonRect 0, 0, 0, 0, 10, 10, 0, -1, \"\", 1, \"f\", -1, \"\", 0\n"
         "SetButtonRect 1, 256, 10, 0, 20, 10, 0, -1, \"\", 1, \"f\", -1, \"\", 0\n"
         "Loop\n"
         "*f\nDI[0] = 1\nReleaseProc\n");
    Passes(3);
    const std::string text = "ボタン表示切り替え処理：メインプロセス又は存在しないプロセス番号ですサブプロセス作成に失敗しました";
    PointAt(5, 5);
    Passes(2);
    PointAt(15, 5);
    Passes(2);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{text, text}));
    EXPECT_EQ(DI(0), 0) << "no script started";
    // The failing path has to give the button lock back, or other threads that need the button
    // table would be shut out.
    EXPECT_FALSE(HoldsCriticalLock(&gButtonLock));
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

TEST_F(ButtonScenario, PushThenPopRestoresTableChainAndFocus) {
    // DI[0] marks the progress: 1 once the push is done, 2 once the pop is done. The loops below
    // stop at these values to look at the set between the two commands.
    Play("SetButtonRect 2, 3, 0, 0, 10, 10, 0, -1, \"\", -1, \"\", -1, \"\", 0\n"
         "SetButtonChain 2\n"
         "SelectButton 2\n"
         "ButtonPush\n"
         "DI[0] = 1\n"
         "ButtonPop\n"
         "DI[0] = 2\n"
         "Loop\n");
    while (DI(0) == 0 && !engine.stopped) Step();
    {
        // The inner scope ends the guard before the script is stepped on to ButtonPop, so the test
        // does not hold the lock while the command works.
        CriticalLockGuard guard(gButtonLock);
        EXPECT_EQ(gButtonSet.definedCount, 0u);
        EXPECT_EQ(gButtonSet.orderCount, 0u);
        EXPECT_EQ(gButtonSet.buttons[2].kind, BUTTON_KIND_NONE);
        EXPECT_EQ(gButtonSet.buttons[2].decideSeen, BUTTON_NO_SEEN);
        EXPECT_EQ(gButtonSet.focus, -1);
        EXPECT_EQ(gButtonStack.size(), 1u);
    }
    while (DI(0) == 1 && !engine.stopped) Step();
    CriticalLockGuard guard(gButtonLock);
    EXPECT_EQ(gButtonSet.definedCount, 1u);
    EXPECT_EQ(gButtonSet.orderCount, 1u);
    EXPECT_EQ(gButtonSet.order[0], 2u);
    EXPECT_EQ(gButtonSet.buttons[2].kind, BUTTON_KIND_RECT);
    // A pop brings the focus back, unlike a set restored from a save block, which comes back with
    // focus -1.
    EXPECT_EQ(gButtonSet.focus, 2);
    EXPECT_TRUE(gButtonStack.empty());
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ButtonScenario, BadNumbersAndListsGetTheirMessagesAndChangeNothing) {
    const std::string outOfRange = "指定ボタン番号が範囲外です";
    struct Case {
        const char* line;
        std::string box;
    };
    // Numbers just past the table and negative ones are both refused. The chain case lists nine
    // numbers, which is more than the chain can hold.
    const Case cases[] = {
        {"SetButtonRect 8, 3, 0, 0, 10, 10, 0, 1, \"x\", -1, \"\", -1, \"\", 0", outOfRange},
        {"SetButtonRect -1, 3, 0, 0, 10, 10, 0, 1, \"x\", -1, \"\", -1, \"\", 0", outOfRange},
        {"SetButtonOBJ 8, 3, 1, 0, 1, \"x\", -1, \"\", -1, \"\", 0", outOfRange},
        {"SetButtonOrgData 8, 5", outOfRange},
        {"SelectButton 8", outOfRange},
        {"SelectButton -2", outOfRange},
        {"ReleaseButton 8", outOfRange},
        {"ReleaseButtonNoReset -1", outOfRange},
        {"SetButtonChain 0, 1, 2, 3, 4, 5, 6, 7, 0", "ボタンチェーンの登録数がボタンの数より多いです"},
        {"ButtonPop", "ボタンスタックにデータが無いのに「ButtonPop」が実行されました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        // The command after the bad one still runs: its operands were all read.
        Play(std::string(c.line) + "\nDI[0] = 1\nLoop\n");
        Step(3);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(DI(0), 1);
        CriticalLockGuard guard(gButtonLock);
        EXPECT_EQ(gButtonSet.focus, -1);
        // The chain command is the exception to changing nothing: the entries before the overflow
        // stay, so orderCount ends at BUTTONS. The other commands must leave the set without a
        // definition.
        if (std::string(c.line).rfind("SetButtonChain", 0) == 0) {
            EXPECT_EQ(gButtonSet.orderCount, BUTTONS) << "the chain keeps what fits";
        } else {
            EXPECT_EQ(gButtonSet.definedCount, 0u);
        }
    }
}

TEST_F(ButtonScenario, DefinitionsCountAndTheOwnerIsTheRunningProcess) {
    // Nearly every operand has its own value, so a swapped pair would show in the record. Button 1
    // is defined twice on purpose; with button 3 that makes a definedCount of 3 for two distinct
    // buttons.
    Play("SetButtonRect 1, 7, 1, 2, 3, 4, 1, 5, \"dec\", 6, \"foc\", 7, \"lea\", 99\n"
         "SetButtonRect 1, 7, 1, 2, 3, 4, 1, 5, \"dec\", 6, \"foc\", 7, \"lea\", 99\n"
         "SetButtonOBJ 3, 9, 65538, 0, -1, \"\", -1, \"\", -1, \"\", 4\n"
         "SetButtonOrgData 3, 44\n"
         "SetButtonUpDown 257\n"
         "ButtonInputOneLock\n"
         "Loop\n");
    Step(6);
    CriticalLockGuard guard(gButtonLock);
    EXPECT_EQ(gButtonSet.definedCount, 3u) << "a redefinition counts again";
    const ButtonRecord& r = gButtonSet.buttons[1];
    EXPECT_EQ(r.kind, BUTTON_KIND_RECT);
    // The owner is process 0, which ran the command, while the operand 7 ends up in scriptProc.
    // The two fields must not be mixed up.
    EXPECT_EQ(r.owner, 0);
    EXPECT_EQ(r.scriptProc, 7);
    EXPECT_EQ(r.rect.left, 1);
    EXPECT_EQ(r.rect.bottom, 4);
    EXPECT_EQ(r.action, BUTTON_DECIDE_CALL);
    EXPECT_EQ(r.decideSeen, 5);
    EXPECT_STREQ(r.decideLabel, "dec");
    EXPECT_STREQ(r.focusLabel, "foc");
    EXPECT_STREQ(r.leaveLabel, "lea");
    EXPECT_EQ(r.origin, 99);
    const ButtonRecord& o = gButtonSet.buttons[3];
    EXPECT_EQ(o.kind, BUTTON_KIND_OBJECT);
    // 65538 is 0x10002, so its low 16 bits are 2. In the same way 257, which is 0x101, has the low
    // byte 1 for SetButtonUpDown below.
    EXPECT_EQ(o.object, 2) << "the low 16 bits of the object number";
    EXPECT_EQ(o.origin, 44);
    EXPECT_EQ(gDecideOnRelease.load(), 1) << "the low byte";
    EXPECT_EQ(gPressCancel.load(), 1);
}

TEST_F(ButtonScenario, TheLocalLoadHoldKeepsTheButtonsUntilTheLoadReturns) {
    // The scenario code a load calls sets the lock and returns with "LoadToReturn".
    Play("SetButtonRect 0, 3, 0, 0, 10, 10, 0, -1, \"\", -1, \"\", -1, \"\", 0\n"
         "Call *loaded\n"
         "DI[0] = 2\n"
         "Loop\n"
         "*loaded\n"
         "LoadInsCallLock\n"
         "DI[0] = 1\n"
         "*wait\n"
         "if (DI[2] == 0) { GOTO *wait }\n"
         "LoadToReturn\n");
    // Four steps cover the definition, the call, LoadInsCallLock and the assignment, which leaves
    // the script in its wait loop with the hold set.
    Step(4);
    ASSERT_EQ(DI(0), 1);
    EXPECT_EQ(gButtonLoadHold.load(), 1);
    EXPECT_GT(PointAt(5, 5), 0) << "looked at again later";
    EXPECT_EQ(Focus(), -1) << "held by the load";
    gDI[2] = 1;
    while (DI(0) == 1 && !engine.stopped) Step();
    EXPECT_EQ(DI(0), 2);
    EXPECT_EQ(gButtonLoadHold.load(), 0);
    // The pointer has not moved since the hold, yet button 0 now gets the focus: the hold delays a
    // focus change and does not discard it.
    Cycle();
    EXPECT_EQ(Focus(), 0);
}

// ---------------------------------------------------------------------------
// Save blocks
// ---------------------------------------------------------------------------

TEST(ButtonSaveBlock, RecordsKeepTheirPlacesAndComeBack) {
    // Record 2 is the one filled in, so the offsets checked below also prove the size of the
    // records before it.
    ButtonSet set = MakeButtonSet(3);
    set.stopped = 1;
    set.definedCount = 2;
    set.orderCount = 2;
    set.order = {2, 0, 0};
    set.focus = 2;
    set.prevFocus = 0;
    set.keyHold = 1;
    ButtonRecord& b = set.buttons[2];
    b.owner = 0x0102;
    b.kind = BUTTON_KIND_RECT;
    b.scriptProc = 9;
    b.object = 0x0304;
    b.rect = RECT{-1, 2, 30, 40};
    b.action = BUTTON_DECIDE_CALL;
    b.decideSeen = 12;
    std::strcpy(b.decideLabel, "decide");
    b.focusSeen = -1;
    std::strcpy(b.focusLabel, "focus");
    b.leaveSeen = 13;
    std::strcpy(b.leaveLabel, "leave");
    b.origin = -7;
    const std::vector<uint8_t> block = EncodeButtonSet(set);
    // The block has a 32-byte header, then 824 bytes for each button and 4 for each chain entry,
    // hence 828 per button. For three buttons that is 2516 bytes.
    ASSERT_EQ(block.size(), 32u + 3 * 828);
    // Reads four bytes with the lowest first. The top byte is widened to unsigned before the
    // shift, because a value such as 0xFF shifted by 24 does not fit a signed int.
    auto le32 = [&](size_t at) {
        return block[at] | (block[at + 1] << 8) | (block[at + 2] << 16) | (uint32_t(block[at + 3]) << 24);
    };
    EXPECT_EQ(le32(0), 1u);
    EXPECT_EQ(le32(4), 2u);
    EXPECT_EQ(le32(8), 2u);
    EXPECT_EQ(le32(20), 2u);
    EXPECT_EQ(le32(24), 0u);
    EXPECT_EQ(le32(28), 1u);
    // Record 2 starts at 32 + 2 * 824 = 1680. Inside a record each label takes 260 bytes behind
    // its 4-byte scene: the decide label at 32 ends at 292, where the focus scene begins.
    const size_t r = 32 + 2 * 824;
    EXPECT_EQ(block[r + 0], 0x02);
    EXPECT_EQ(block[r + 1], 0x01);
    EXPECT_EQ(block[r + 2], BUTTON_KIND_RECT);
    EXPECT_EQ(block[r + 4], 9);
    EXPECT_EQ(block[r + 6], 0x04);
    EXPECT_EQ(le32(r + 8), 0xFFFFFFFFu);
    EXPECT_EQ(le32(r + 20), 40u);
    EXPECT_EQ(block[r + 24], 1);
    EXPECT_EQ(le32(r + 28), 12u);
    EXPECT_EQ(block[r + 32], 'd');
    EXPECT_EQ(le32(r + 292), 0xFFFFFFFFu);
    EXPECT_EQ(block[r + 296], 'f');
    EXPECT_EQ(le32(r + 556), 13u);
    EXPECT_EQ(block[r + 560], 'l');
    EXPECT_EQ(le32(r + 820), static_cast<uint32_t>(-7));
    EXPECT_EQ(le32(32 + 3 * 824), 2u) << "the chain follows the records";

    ButtonSet back;
    ASSERT_TRUE(DecodeButtonSet(block, 3, &back));
    // The block does hold the focus, at offset 20, but decoding ignores it. The previous focus is
    // taken over as long as it lies in the table.
    EXPECT_EQ(back.focus, -1) << "a restored set has no focus";
    EXPECT_EQ(back.prevFocus, 0);
    EXPECT_EQ(back.stopped, 1);
    EXPECT_EQ(back.keyHold, 1u);
    EXPECT_EQ(back.orderCount, 2u);
    EXPECT_EQ(back.order, (std::vector<uint32_t>{2, 0, 0}));
    EXPECT_EQ(back.buttons[2].rect.left, -1);
    EXPECT_EQ(back.buttons[2].origin, -7);
    EXPECT_STREQ(back.buttons[2].leaveLabel, "leave");
    EXPECT_EQ(EncodeButtonSet(back).size(), block.size());

    ButtonSet untouched = MakeButtonSet(1);
    // A block that does not match the expected button count is refused as a whole, and the target
    // keeps its single button.
    EXPECT_FALSE(DecodeButtonSet(block, 4, &untouched)) << "a block of another button count";
    EXPECT_EQ(untouched.buttons.size(), 1u);
    std::vector<uint8_t> wild = block;
    // Bad single fields do not fail the decode; each is brought into range instead. The chain
    // count 200 becomes 3, kind 7 becomes none, and the previous focus 9 becomes -1.
    wild[8] = 200;                      // a chain count beyond the table
    wild[32 + 2] = 7;                   // an unknown kind
    wild[24] = 9;                       // a previous focus beyond the table
    ASSERT_TRUE(DecodeButtonSet(wild, 3, &back));
    EXPECT_EQ(back.orderCount, 3u);
    EXPECT_EQ(back.buttons[0].kind, BUTTON_KIND_NONE);
    EXPECT_EQ(back.prevFocus, -1);
}

TEST_F(ButtonScenario, TheSaveBlocksRestoreStackAndSetOrNothing) {
    {
        CriticalLockGuard guard(gButtonLock);
        gButtonSet.buttons[4].kind = BUTTON_KIND_RECT;
        gButtonSet.definedCount = 1;
        gButtonSet.focus = 4;
        gButtonStack.push_back(MakeButtonSet(BUTTONS));
        gButtonStack.back().orderCount = 1;
    }
    std::vector<std::vector<uint8_t>> stack;
    std::vector<uint8_t> current;
    CaptureButtonBlocks(&stack, &current);
    ASSERT_EQ(stack.size(), 1u);
    // Builds the table and stack anew and empty, so whatever is found after the restore must have
    // come from the blocks.
    ConstructButtonTable(BUTTONS);
    // A stack entry of another size: nothing changes.
    std::vector<std::vector<uint8_t>> bad = stack;
    bad[0].pop_back();
    // The current block is intact here, but it must not be applied either when a stack entry is
    // one byte short. Otherwise set and stack would come from different states.
    EXPECT_FALSE(RestoreButtonBlocks(bad, current));
    {
        CriticalLockGuard guard(gButtonLock);
        EXPECT_TRUE(gButtonStack.empty());
        EXPECT_EQ(gButtonSet.definedCount, 0u);
    }
    ASSERT_TRUE(RestoreButtonBlocks(stack, current));
    CriticalLockGuard guard(gButtonLock);
    EXPECT_EQ(gButtonSet.definedCount, 1u);
    EXPECT_EQ(gButtonSet.buttons[4].kind, BUTTON_KIND_RECT);
    EXPECT_EQ(gButtonSet.focus, -1);
    ASSERT_EQ(gButtonStack.size(), 1u);
    EXPECT_EQ(gButtonStack[0].orderCount, 1u);
}

}  // namespace
}  // namespace buttontest
