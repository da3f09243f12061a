// System events and pending jumps in the dispatcher's after-command duties: the close handler
// with its nested calls, closes dropped while it runs, the close question with the sub
// processes running behind it on their own thread, and in-process calls.
#include <atomic>
#include <chrono>
#include <thread>

#include "EngineHarness.h"
#include "common/PreciseTimer.h"

namespace {

constexpr uint16_t OP_CALL = 0x0A43, OP_RETURN = 0x0A47, OP_GOTO = 0x0A42, OP_LOOP = 0x0A51,
                   OP_COUNTSTART = 0x0A52, OP_ADD = 0x0B08, OP_INPROCCALL = 0x0A76;

void Inc(SeenBuilder& b, uint32_t di) { b.Op(OP_ADD).Var(1, di).Var(1, di).Int(1); }

double Count(ProcState* st) { return ReadTimerMsScaled(st->secondCounter.get()); }

TEST_F(EngineTest, CloseHandlerNestsCallsDropsClosesAndResumesTheCountersAtItsReturn) {
    SeenBuilder m;
    m.Op(OP_COUNTSTART).Op(OP_LOOP);
    SeenBuilder h;
    int sub = h.AddLabel("sub");
    h.Op(OP_CALL).U32(h.LabelRef(sub));
    Inc(h, 8);
    h.Op(OP_RETURN);
    h.PlaceLabel(sub);
    Inc(h, 7);
    h.Op(OP_RETURN);
    SeenBuilder fullScreen;
    Inc(fullScreen, 6);
    fullScreen.Op(OP_RETURN);
    Load(1, m);
    Load(9, h);
    Load(4, fullScreen);
    gSystemDat.def.closeSeen = 9;
    gSystemDat.def.event253Seen = 4;
    gSystemDat.def.event252Seen = SYSTEMDAT_NO_HANDLER;
    ASSERT_TRUE(Start(1));
    Step();  // CountStart
    clock_.Advance(10);
    EXPECT_EQ(Count(Main()), 10.0);
    gGameEndMode.store(1);
    gSystemEvent.store(255);
    Step();  // Loop, then the handler is called
    ProcSlot& slot = engine.procs[0];
    ASSERT_EQ(slot.stack.size(), 1u);
    EXPECT_EQ(slot.stack[0].kind, CALL_KIND_CLOSE_HANDLER);
    EXPECT_EQ(Main()->seenNo, 9);
    EXPECT_EQ(gEventHandlerDepth.load(), 1u);
    ProcState* interrupted = slot.stack[0].state.get();
    EXPECT_FALSE(IsTimerStarted(interrupted->secondCounter.get()));
    const double paused = Count(interrupted);
    EXPECT_EQ(paused, 10.0);

    struct Turn {
        uint8_t event;       // raised before the step
        size_t stackAfter;   // frames suspended after it
        uint16_t seenAfter;
    };
    const Turn turns[] = {
        {0, 2, 9},    // Call *sub
        {255, 2, 9},  // Inc DI7; the close is dropped
        {254, 1, 9},  // return from *sub; the question is not asked while the handler runs
        {253, 2, 4},  // Inc DI8; the full-screen event is handled, also inside the handler
        {252, 2, 4},  // Inc DI6; an event without handler is cleared
        {0, 1, 9},    // its return
    };
    for (const Turn& t : turns) {
        gSystemEvent.store(t.event);
        clock_.Advance(25);
        Step();
        EXPECT_EQ(gSystemEvent.load(), 0) << int(t.event);
        EXPECT_EQ(slot.stack.size(), t.stackAfter) << int(t.event);
        EXPECT_EQ(Main()->seenNo, t.seenAfter) << int(t.event);
        EXPECT_EQ(gEventHandlerDepth.load(), 1u) << int(t.event);
        EXPECT_EQ(Count(interrupted), paused) << int(t.event);
    }
    EXPECT_TRUE(gBoxes.empty());
    Step();  // the handler's own return
    EXPECT_TRUE(slot.stack.empty());
    EXPECT_EQ(Main()->seenNo, 1);
    EXPECT_EQ(gEventHandlerDepth.load(), 0u);
    EXPECT_EQ(gGameEndMode.load(), 0);
    EXPECT_EQ(DI(6), 1);
    EXPECT_EQ(DI(7), 1);
    EXPECT_EQ(DI(8), 1);
    clock_.Advance(10);
    EXPECT_EQ(Count(Main()), paused + 10.0);
    // The next close is offered again.
    gSystemEvent.store(255);
    Step();
    EXPECT_EQ(Main()->seenNo, 9);
    gGameEndMode.store(0);
}

std::vector<uint32_t> gCursorRequests;
int gClearKeys = 0, gClearInput = 0, gWatchCalls = 0, gCloses = 0;

TEST_F(EngineTest, CloseQuestionYesStopsAndNoResumesWithoutEndingSkipping) {
    SeenBuilder m;
    m.Op(OP_COUNTSTART).Op(OP_LOOP);
    Load(1, m);
    gScriptHooks.cursorRequest = [](uint32_t r) { gCursorRequests.push_back(r); };
    gScriptHooks.clearKeys = [] { ++gClearKeys; };
    gScriptHooks.clearInput = [] { ++gClearInput; };
    gScriptHooks.notifyWatch = [](uint16_t, uint16_t) { ++gWatchCalls; };
    gScriptHooks.postClose = [] { ++gCloses; };
    struct Case {
        uint8_t english;
        int answer;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {0, IDNO, "Test を終了しますか？"},
        {1, IDNO, "Would you like to exit \"Test\"?"},
        {1, IDYES, "Would you like to exit \"Test\"?"},
        {0, IDYES, "Test を終了しますか？"},
    };
    for (const Case& c : cases) {
        engine.stopped.store(0);
        engine.closePosted.store(0);
        gQuitMode.store(0);
        gSystemDat.def.english = c.english;
        ASSERT_TRUE(Start(1));
        Step();  // CountStart
        gBoxes.clear();
        gBoxAnswers = {c.answer};
        gCursorRequests.clear();
        gClearKeys = gClearInput = gWatchCalls = gCloses = 0;
        gSystemEvent.store(254);
        Step();
        ASSERT_EQ(gBoxes.size(), 1u) << c.text;
        EXPECT_EQ(gBoxes[0].text, Cp(c.text));
        EXPECT_EQ(gBoxes[0].caption, "Test");
        EXPECT_EQ(gBoxes[0].style & 0xF0F, static_cast<uint32_t>(MB_YESNO | MB_DEFBUTTON2));
        EXPECT_EQ(gSystemEvent.load(), 0);
        EXPECT_TRUE(engine.procs[0].stack.empty()) << c.text;
        if (c.answer == IDNO) {
            EXPECT_FALSE(engine.stopped.load()) << c.text;
            EXPECT_EQ(gCursorRequests, (std::vector<uint32_t>{WMC_SHOW_CURSOR, WMC_HIDE_CURSOR})) << c.text;
            EXPECT_EQ(gClearKeys, 1) << c.text;
            EXPECT_EQ(gClearInput, 0) << c.text;  // skipping goes on
            EXPECT_TRUE(IsTimerStarted(Main()->secondCounter.get())) << c.text;
            EXPECT_EQ(gWatchCalls, 1) << c.text;
        } else {
            EXPECT_TRUE(engine.stopped.load()) << c.text;
            EXPECT_EQ(gCursorRequests, std::vector<uint32_t>{WMC_SHOW_CURSOR}) << c.text;
            EXPECT_EQ(gClearKeys + gClearInput, 0) << c.text;
            EXPECT_EQ(gWatchCalls, 0) << c.text;  // the call ends at the answer
            EXPECT_EQ(gCloses, 0) << c.text;
            ExecScriptCommand(engine, 0);
            ExecScriptCommand(engine, 0);
            EXPECT_EQ(gCloses, 1) << c.text;  // posted once, quitting without a question
            EXPECT_EQ(gQuitMode.load(), 1) << c.text;
        }
    }
    gQuitMode.store(0);
}

std::atomic<int> gSubCommands{0};
std::atomic<int> gSubRunInBox{-1};
std::thread::id gScriptThreadId;

// While process 0 waits for the answer, the sub processes advance on their own thread; the
// thread has ended when the dispatcher call of process 0 returns.
TEST_F(EngineTest, SubProcessesRunOnTheirThreadWhileTheCloseQuestionWaits) {
    SetClock(nullptr);  // two threads: the real clock
    SeenBuilder m;
    m.Op(OP_LOOP);
    SeenBuilder s;
    int top = s.AddLabel("top");
    s.PlaceLabel(top);
    Inc(s, 3);
    s.Op(OP_GOTO).U32(s.LabelRef(top));
    Load(1, m);
    Load(2, s);
    ASSERT_TRUE(Start(1));
    {
        ScriptContext ctx(engine, 0, gTrace);
        ASSERT_TRUE(StartSubProc(ctx, 3, 2, {}, false));
        FreeRetiredProcStates();
    }
    gScriptThreadId = std::this_thread::get_id();
    gSubCommands.store(0);
    gScriptHooks.notifyWatch = [](uint16_t proc, uint16_t) {
        if (proc == 3 && std::this_thread::get_id() != gScriptThreadId) gSubCommands.fetch_add(1);
    };
    gScriptHooks.messageBox = [](std::string_view, std::string_view, uint32_t) {
        gSubRunInBox.store(gSubProcRun.load());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (gSubCommands.load() < 40 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return static_cast<int>(IDNO);
    };
    gSystemEvent.store(254);
    Step();
    EXPECT_EQ(gSubRunInBox.load(), 1);
    EXPECT_GE(gSubCommands.load(), 40);
    EXPECT_EQ(gSubProcRun.load(), 0);
    const int after = gSubCommands.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gSubCommands.load(), after);  // the thread has ended
    EXPECT_GE(DI(3), 20);  // every other command is the GOTO
    EXPECT_EQ(engine.procs[3].current->seenNo, 2);
    EXPECT_FALSE(engine.stopped.load());

    // Without sub processes no thread starts.
    EndSubProc(engine, 3);
    FreeRetiredProcStates();
    gSubCommands.store(40);
    gSystemEvent.store(254);
    Step();
    EXPECT_EQ(gSubRunInBox.load(), 0);
}

TEST_F(EngineTest, InProcessCallWaitsForEventsAndPriorityAndDropsTargetsThatNeverRun) {
    SeenBuilder m;
    m.Op(OP_INPROCCALL).Int(258).Int(3);  // no such process: dropped, not process 2
    m.Op(OP_INPROCCALL).Int(7).Int(3);    // an empty slot: dropped
    m.Op(OP_INPROCCALL).Int(2).Int(3);    // taken by process 2
    m.Op(OP_LOOP);
    SeenBuilder s;
    s.Op(OP_INPROCCALL).Int(0).Int(3);    // process 0 calls Seen 3 at its next boundary
    s.Op(OP_LOOP);
    SeenBuilder called;
    Inc(called, 9);
    called.Op(OP_RETURN);
    Load(1, m);
    Load(2, s);
    Load(3, called);
    ASSERT_TRUE(Start(1));
    {
        ScriptContext ctx(engine, 0, gTrace);
        ASSERT_TRUE(StartSubProc(ctx, 2, 2, {}, false));
        FreeRetiredProcStates();
    }
    Step(3);  // none of the three waits
    EXPECT_EQ(Main()->cursor - Main()->seen->codeStart, 36u);
    EXPECT_TRUE(engine.pendingJump.active);
    Step(1, 2);  // process 2 takes the call
    EXPECT_EQ(engine.procs[2].current->seenNo, 3);
    EXPECT_FALSE(engine.pendingJump.active);
    Step(2, 2);  // Inc, return
    EXPECT_EQ(DI(9), 1);

    Step(1, 2);  // InProcCall 0, 3
    ASSERT_TRUE(engine.pendingJump.active);
    gKeyJumpTable[5].proc = 7;  // a key event for another process is waiting
    gSystemEvent.store(5);
    Step(1, 0);
    EXPECT_EQ(Main()->seenNo, 1);
    gSystemEvent.store(0);
    gKeyJumpTable[5] = KeyJumpEntry{};
    gProcPriority.store(1);
    Step(1, 0);
    EXPECT_EQ(Main()->seenNo, 1);
    gProcPriority.store(0);
    Step(1, 0);
    EXPECT_EQ(Main()->seenNo, 3);
    EXPECT_EQ(engine.procs[0].stack.size(), 1u);
    Step(2, 0);
    EXPECT_EQ(DI(9), 2);
    EXPECT_EQ(Main()->seenNo, 1);
    EXPECT_TRUE(gBoxes.empty());
}

}  // namespace

namespace {

uint8_t gRole = 0;
int gReleasedHolds = 0, gSelExCleared = 0;

// A key event goes to the process registered for the key: a call suspends the frame where it
// stands (here at a waiting "SEL"), a jump replaces its position, other roles only clear it.
TEST_F(EngineTest, KeyEventsCallOrJumpOnlyInTheirOwnProcess) {
    SeenBuilder m;
    int sel = m.AddLabel("sel");
    m.Op(OP_GOTO).U32(m.LabelRef(sel));
    m.PlaceLabel(sel);
    m.Op(0x0E02).U32(0).Var(1, 0).Str("a").U8(0xFF);  // SEL
    SeenBuilder target;
    target.Op(OP_LOOP);
    Load(1, m);
    Load(3, target);
    gScriptHooks.keyRole = [](uint8_t) { return gRole; };
    gScriptHooks.releaseButtonKeyHold = [] { ++gReleasedHolds; };
    gScriptHooks.clearSelExLoop = [](ScriptEngine&) { ++gSelExCleared; };
    struct Case {
        uint8_t role;
        uint16_t owner;
        size_t stackAfter;
        uint16_t seenAfter;
        int holds, selEx;
    };
    const Case cases[] = {
        {10, 0, 1, 3, 1, 0},  // call
        {11, 0, 0, 3, 0, 1},  // jump
        {4, 0, 0, 1, 0, 0},   // a role without a jump: only cleared
        {10, 3, 1, 3, 1, 0},  // owned by process 3: process 0 leaves it pending
    };
    for (const Case& c : cases) {
        engine.procs[0].stack.clear();
        ASSERT_TRUE(Start(1));
        ScriptContext ctx(engine, 0, gTrace);
        if (c.owner != 0) {
            ASSERT_TRUE(StartSubProc(ctx, c.owner, 1, {}, false));
        }
        FreeRetiredProcStates();
        gRole = c.role;
        gReleasedHolds = gSelExCleared = 0;
        gKeyJumpTable[5] = KeyJumpEntry{};
        gKeyJumpTable[5].proc = c.owner;
        gKeyJumpTable[5].seen = 3;
        gMainProcWaiting.store(1);
        gSystemEvent.store(5);
        Step();  // GOTO: the frame stands at the SEL
        if (c.owner != 0) {
            EXPECT_EQ(gSystemEvent.load(), 5);
            EXPECT_EQ(Main()->seenNo, 1);
            Step(1, c.owner);
        }
        ProcSlot& slot = engine.procs[c.owner];
        EXPECT_EQ(gSystemEvent.load(), 0) << int(c.role);
        EXPECT_EQ(slot.stack.size(), c.stackAfter) << int(c.role);
        EXPECT_EQ(slot.current->seenNo, c.seenAfter) << int(c.role);
        EXPECT_EQ(gReleasedHolds, c.holds) << int(c.role);
        EXPECT_EQ(gSelExCleared, c.selEx) << int(c.role);
        if (c.stackAfter == 1) {
            const ProcState* caller = slot.stack[0].state.get();
            EXPECT_EQ(caller->seenNo, 1);
            EXPECT_EQ(caller->cursor, caller->seen->codeStart + 6);  // the SEL resumes after the call
        }
        if (c.owner == 0 && c.role >= 10) {
            EXPECT_EQ(gMainProcWaiting.load(), 0) << int(c.role);
        }
        if (c.owner != 0) EndSubProc(engine, c.owner);
        FreeRetiredProcStates();
    }
    gKeyJumpTable[5] = KeyJumpEntry{};
    EXPECT_TRUE(gBoxes.empty());
}

}  // namespace
