// Key, mouse, skip and auto-mode commands.
#include <cstring>
#include <memory>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "input/AutoMode.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "input/InputThreads.h"
#include "input/KeyInputStack.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "text/MessageText.h"

namespace {

// Lets scripts set what keys do, read and clear mouse data, and steer skipping and auto mode. The
// bodies mostly read their arguments, give up on ctx.fault before changing anything, and then load
// or store shared atomics. Work on the key tables as a whole is done under gButtonLock. A command
// that has to wait calls ctx.Rewind() and returns, so that it is run again later instead of
// blocking. Window changes are sent as requests to the main thread, and several commands wake the
// input thread after their stores.
constexpr const char* KEY_STACK_EMPTY = "割り込みキー設定スタックにデータが無いのに「KeyInputPop」が実行されました";
constexpr uint32_t WMC_CAPTURE = 9000, WMC_RELEASE = 9001;

// Without a main window the request is dropped silently; callers still update their own flags.
void SendWindowRequest(uint32_t id) {
    if (MainWindowExists()) SendMainThreadRequest(WM_COMMAND, id, 0);
}

// A key code of the registrations: inside the table, else ignored.
bool KeyInTable(int32_t key) { return key > 0 && key < INPUT_KEY_COUNT; }

// A key outside the table changes nothing and raises no error. The process that registers the key
// is kept with the target.
void RegisterKeyJump(ScriptContext& ctx, int32_t key, uint8_t role, int32_t seen, const std::string& label) {
    if (!KeyInTable(key)) return;
    gKeyRole[key].store(role);
    KeyJumpEntry& e = gKeyJumpTable[key];
    e.proc = ctx.proc;
    e.seen = static_cast<uint16_t>(seen);
    // The label field is zeroed first and at most its size less one is copied, so it always ends
    // in a zero byte. A longer label is cut, and a command without a label leaves the field empty.
    std::memset(e.label, 0, sizeof e.label);
    std::memcpy(e.label, label.data(), std::min(label.size(), sizeof e.label - 1));
}

// ---------------------------------------------------------------------------
// Key input
// ---------------------------------------------------------------------------

void BodySetKeyInput(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t key = ReadIntArg(ctx);
    int32_t role = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Key 0 is accepted here, unlike in KeyInTable. A key or role out of range is ignored, and the
    // key's jump entry is not touched.
    if (key >= 0 && key < INPUT_KEY_COUNT && role >= 0 && role <= 3) gKeyRole[key].store(static_cast<uint8_t>(role));
}

// withLabel must agree with the operands of the command in the script: a string not read, or read
// where there is none, would leave the cursor in the wrong place for the next command.
void KeyJumpCommand(ScriptContext& ctx, const CommandInfo& info, uint8_t role, bool withLabel) {
    TraceCommand(ctx, info.name);
    int32_t key = ReadIntArg(ctx);
    int32_t seen = ReadIntArg(ctx);
    std::string label = withLabel ? ReadStrArg(ctx) : std::string();
    if (ctx.fault) return;
    RegisterKeyJump(ctx, key, role, seen, label);
}

void BodySetKeyInputCallLabel(ScriptContext& c, const CommandInfo& i) { KeyJumpCommand(c, i, KEY_ROLE_CALL, true); }
void BodySetKeyInputCall(ScriptContext& c, const CommandInfo& i) { KeyJumpCommand(c, i, KEY_ROLE_CALL, false); }
void BodySetKeyInputJumpLabel(ScriptContext& c, const CommandInfo& i) { KeyJumpCommand(c, i, KEY_ROLE_JUMP, true); }
void BodySetKeyInputJump(ScriptContext& c, const CommandInfo& i) { KeyJumpCommand(c, i, KEY_ROLE_JUMP, false); }

void BodyInsKeySelect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Any value other than 0 is stored as 1.
    ctx.engine.keyButtonSwitch = v != 0 ? 1 : 0;
}

void BodyKeyInputPush(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Held over both copies and the reset, so that other holders of the lock see either the old
    // set of keys or the default one. The saved set comes back with BodyKeyInputPop.
    CriticalLockGuard guard(gButtonLock);
    auto snap = std::make_unique<KeyInputSnapshot>();
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) snap->roles[k] = gKeyRole[k].load();
    // The size comes from the snapshot's array, so it must match gKeyJumpTable, and the entries
    // must stay plain data that can be copied byte by byte.
    std::memcpy(snap->jumps, gKeyJumpTable, sizeof snap->jumps);
    gKeyInputStack.push_back(std::move(snap));
    SetDefaultKeyRoles();
}

void BodyKeyInputPop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Declared outside the lock's scope because it is tested after it: still null means that the
    // stack was empty, in which case roles and jumps are left as they are.
    std::unique_ptr<KeyInputSnapshot> top;
    {
        CriticalLockGuard guard(gButtonLock);
        if (!gKeyInputStack.empty()) {
            top = std::move(gKeyInputStack.back());
            gKeyInputStack.pop_back();
            for (int k = 0; k < INPUT_KEY_COUNT; ++k) gKeyRole[k].store(top->roles[k]);
            std::memcpy(gKeyJumpTable, top->jumps, sizeof top->jumps);
        }
    }
    // The error box is shown with no lock held.
    if (!top) ShowScriptError(ctx, Utf8ToCp932(KEY_STACK_EMPTY));
}

void BodyReleaseKeyInputStack(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The stack is a vector of the commands' own; the input thread never reads it.
    CriticalLockGuard guard(gButtonLock);
    // The saved sets are thrown away without being restored; the roles now in force go on.
    gKeyInputStack.clear();
}

void BodyGetKey(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t key = ReadIntArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    // Only the low byte counts, so 269 asks for key 13. A code past the end of the table is
    // answered with 0.
    const uint32_t k = static_cast<uint32_t>(key) & 0xFF;
    // The script gets a coarser state than the table holds: 1 and 2 both give 1, 3 gives 2, 4
    // gives 3, and the rest give 0.
    const uint8_t r = k < INPUT_KEY_COUNT ? gKeyRepeatState[k].load() : 0;
    *var = r == 1 || r == 2 ? 1 : r == 3 ? 2 : r == 4 ? 3 : 0;
}

void BodyReleaseKeyInputAll(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CriticalLockGuard guard(gButtonLock);
    // The stack is not touched, so a later BodyKeyInputPop still brings back a saved set.
    SetDefaultKeyRoles();
}

void BodyLoadInsCallLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    gInsCallLock.store(1);
    gButtonLoadHold.store(1);
}

void BodyClearKeyPushDT(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The key tables and the pending system event are cleared under one hold of the lock, so no
    // other holder sees one cleared without the other.
    CriticalLockGuard guard(gButtonLock);
    ClearKeyTables();
    gSystemEvent.store(0);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

void BodyMouseOnOff(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t on = ReadIntArg(ctx);
    if (ctx.fault) return;
    // The request goes out only when the stored state changes; a second 0 in a row sends nothing.
    if ((on & 0xFF) == 0 && gMouseOn.load()) {
        gMouseOn.store(0);
        SendCursorRequest(WMC_HIDE_CURSOR);
    } else if (on != 0 && !gMouseOn.load()) {
        gMouseOn.store(1);
        SendCursorRequest(WMC_SHOW_CURSOR);
    }
    WakeInputThread();
}

void BodyMousePos(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t x = ReadIntArg(ctx);
    int32_t y = ReadIntArg(ctx);
    if (ctx.fault) return;
    // The point is stored in game coordinates just as given, without a range check, and even when
    // there is no window to move the cursor in.
    gMousePosX.store(x);
    gMousePosY.store(y);
    // The cursor follows to the game point in the window (a scripted or real move after it
    // goes on from there).
    int cx = x, cy = y;
    // Works on copies, because the mapping overwrites its arguments and the stored game point must
    // not change.
    MapGameToClient(&cx, &cy);
    if (MainWindowExists()) WarpMouseCursor(cx, cy);
    WakeInputThread();
}

void BodySetMouseCursor(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    SetWindowCursorFromFile(gDataFolder, file);
}

void BodyGetMouseWheel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    // Reading does not reset the count; it goes on until BodyResetWheelCount.
    if (ctx.fault) return;
    *var = gWheelCount.load();
}

void BodyGetMouseWheelEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* x = ReadNumVarRef(ctx);
    int32_t* y = ReadNumVarRef(ctx);
    int32_t* n = ReadNumVarRef(ctx);
    // All three references are read before the first write, so a fault leaves every variable of
    // the script unchanged.
    if (ctx.fault) return;
    *x = gWheelPosX.load();
    *y = gWheelPosY.load();
    *n = gWheelCount.load();
}

void BodyResetWheelCount(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    gWheelCount.store(0);
}

// The numbers 1, 2 and 4 serve both as key index and as result bit: keys 1 and 4 held together
// give 5. States other than KEY_HELD do not count.
int32_t HeldButtons() {
    return (gKeyState[1].load() == KEY_HELD ? 1 : 0) | (gKeyState[2].load() == KEY_HELD ? 2 : 0) |
           (gKeyState[4].load() == KEY_HELD ? 4 : 0);
}

void MouseData(ScriptContext& ctx, const CommandInfo& info, bool wait) {
    TraceCommand(ctx, info.name);
    int32_t* buttons = ReadNumVarRef(ctx);
    int32_t* x = ReadNumVarRef(ctx);
    int32_t* y = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    // Sampled once, so the value that ends the wait is the value stored. A second reading could
    // already be 0.
    const int32_t held = HeldButtons();
    // The variables are left unwritten while waiting, and the arguments are read afresh on each
    // new run.
    if (wait && held == 0) {
        ctx.Rewind();
        return;
    }
    *buttons = held;
    *x = gMousePosX.load();
    *y = gMousePosY.load();
}

void BodyGetMouseInputDT(ScriptContext& c, const CommandInfo& i) { MouseData(c, i, true); }
void BodyGetMouseDT(ScriptContext& c, const CommandInfo& i) { MouseData(c, i, false); }

void BodyGetMousePushDT(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* vars[5];
    for (auto& v : vars) v = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    // Taken once, so that the test for no press, the reported button and the held test all speak
    // of the same press.
    const uint32_t push = gMousePush.load();
    // With no press recorded, the button is 0 and all four coordinates are MOUSE_NOWHERE.
    if (push == 0) {
        *vars[0] = 0;
        for (int i = 1; i < 5; ++i) *vars[i] = MOUSE_NOWHERE;
        return;
    }
    *vars[0] = static_cast<int32_t>(push);
    *vars[1] = gPressPosX.load();
    *vars[2] = gPressPosY.load();
    // A button still down has no release point yet, so -1 is given for both coordinates. The range
    // test must stand first, because push is used as the index.
    const bool stillHeld = push < INPUT_KEY_COUNT && gKeyState[push].load() == KEY_HELD;
    *vars[3] = stillHeld ? -1 : gReleasePosX.load();
    *vars[4] = stillHeld ? -1 : gReleasePosY.load();
}

void BodyClearMousePushDT(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Puts back the state that BodyGetMousePushDT reports as no press. That command clears nothing
    // itself, so a press can be read repeatedly until it is cleared.
    gMousePush.store(0);
    gPressPosX.store(MOUSE_NOWHERE);
    gPressPosY.store(MOUSE_NOWHERE);
    gReleasePosX.store(MOUSE_NOWHERE);
    gReleasePosY.store(MOUSE_NOWHERE);
}

void BodyMouseHide(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t on = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Acts only on a change of gMouseOn. If the cursor was already hidden by BodyMouseOnOff, a 0
    // here does not capture the mouse either.
    if (on == 0 && gMouseOn.load()) {
        gMouseOn.store(0);
        gMouseCaptured.store(1);
        SendWindowRequest(WMC_CAPTURE);
        SendCursorRequest(WMC_HIDE_CURSOR);
    } else if (on != 0 && !gMouseOn.load()) {
        // Showing undoes both halves of hiding: the capture is released as well as the cursor
        // brought back.
        SendWindowRequest(WMC_RELEASE);
        gMouseOn.store(1);
        gMouseCaptured.store(0);
        SendCursorRequest(WMC_SHOW_CURSOR);
    }
    WakeInputThread();
}

// Every index but 0 and 1 gives the middle button's timer, so callers must check the range first.
// The pointer is only borrowed; the globals keep ownership.
PreciseTimer* ButtonTimer(int index) {
    return index == 0 ? gLButtonTimer.get() : index == 1 ? gRButtonTimer.get() : gMButtonTimer.get();
}

void BodyMouseCheckBarrage(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t button = ReadIntArg(ctx);
    int32_t ms = ReadIntArg(ctx);
    int32_t n = ReadIntArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    // Tested after all arguments are read, so the cursor is behind them in any case. A button
    // outside 1 to 3 leaves the variable as it was.
    if (ctx.fault || button < 1 || button > 3) return;
    const int index = button - 1;
    // The time since the last click is the timer's reading plus a stored offset. It is compared
    // with ms as a signed number, so a negative ms always ends in 0.
    const uint64_t since = static_cast<uint64_t>(ReadTimerMs(ButtonTimer(index))) + gSinceClickOffset[index].load();
    const uint32_t interval = gClickInterval[index].load();
    // A rate against 0 clicks has no value: 0 like a button not clicked.
    if (static_cast<int64_t>(since) < static_cast<int64_t>(ms) && interval > 0 && n != 0) {
        // Clicks per second as a percentage of n: an interval of 125 ms is 8 clicks a second, and
        // against n = 10 that gives 80. The fraction is dropped, so 100 ms against n = 3 gives
        // 333.
        const float rate = (1000.0f / static_cast<float>(interval)) * (100.0f / static_cast<float>(n));
        *var = rate >= 2147483520.0f ? INT32_MAX : rate <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(rate);
    } else {
        *var = 0;
    }
}

void BodyMouseCheckBarrageReset(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    for (int i = 0; i < 3; ++i) {
        ResetTimer(ButtonTimer(i));
        // With this offset the time since the last click starts out at 86400000, so a window of,
        // say, 1000 ms fails at once and the rate is 0. The zero interval gives the same answer
        // for any larger window.
        gSinceClickOffset[i].store(86400000);
        gClickInterval[i].store(0);
    }
}

void BodyMouseCheckDistance(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* dx = ReadNumVarRef(ctx);
    int32_t* dy = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *dx = gMouseSpeedX.load();
    *dy = gMouseSpeedY.load();
}

void BodyMouseCapture(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t on = ReadIntArg(ctx);
    if (ctx.fault) return;
    // The request is sent on each call, without looking at the present state, and gMouseOn is left
    // alone, so capture can be changed without hiding the cursor.
    if (on == 0) {
        SendWindowRequest(WMC_RELEASE);
        gMouseCaptured.store(0);
    } else {
        SendWindowRequest(WMC_CAPTURE);
        gMouseCaptured.store(1);
    }
    WakeInputThread();
}

void BodyMouseCheckMovePoint(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t clear = ReadIntArg(ctx);
    int32_t x = ReadIntArg(ctx);
    int32_t y = ReadIntArg(ctx);
    int32_t* q[4];
    for (auto& v : q) v = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    for (int i = 0; i < MOUSE_TRAIL_SIZE; ++i) {
        const int32_t px = gMouseTrailX[i].load(), py = gMouseTrailY[i].load();
        // An unused slot of the trail holds MOUSE_NOWHERE and must be passed over, or it would be
        // compared like a real point.
        if (px == MOUSE_NOWHERE || py == MOUSE_NOWHERE) continue;
        // The flags are only ever set to 1, so a script that wants a fresh answer has to zero its
        // variables first. Against the point 100, 100 a trail point 120, 90 sets the third flag. A
        // point level with x or y sets none.
        if (px > x && py > y) *q[0] = 1;
        if (px < x && py > y) *q[1] = 1;
        if (px > x && py < y) *q[2] = 1;
        if (px < x && py < y) *q[3] = 1;
    }
    // Done after the test, so this call still sees the old trail and the next one starts with an
    // empty one.
    if (clear != 0) {
        for (int i = 0; i < MOUSE_TRAIL_SIZE; ++i) {
            gMouseTrailX[i].store(MOUSE_NOWHERE);
            gMouseTrailY[i].store(MOUSE_NOWHERE);
        }
        gMouseTrailIndex.store(0);
    }
}

void BodyMouseCheckClickCount(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t button = ReadIntArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    // As in BodyMouseCheckBarrage, a button outside 1 to 3 leaves the variable unwritten.
    if (ctx.fault || button < 1 || button > 3) return;
    *var = static_cast<int32_t>(gClickCount[button - 1].load());
}

void BodyMouseCheckClickCountReset(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // There is no button argument: the counts are all reset together.
    for (auto& c : gClickCount) c.store(0);
}

// ---------------------------------------------------------------------------
// Skip and auto mode
// ---------------------------------------------------------------------------

void BodySetSkip(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t allow = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Allowing takes effect at once, even while skip locks are held; only forbidding has to wait
    // for them.
    if (allow != 0) {
        gSkipForbidden.store(0);
        return;
    }
    // The command is repeated until the last lock is gone, which holds this script process at the
    // command.
    if (gSkipLockCount.load() > 0) {
        ctx.Rewind();
        return;
    }
    // The ban is set before the skip is stopped, so a SkipStart that tests it in between is
    // already refused.
    gSkipForbidden.store(1);
    StopSkipping();
}

void BodySetSkipMode(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    gSkipMode.store(v != 0 ? 1 : 0);
}

void SkipStart(ScriptContext& ctx, const CommandInfo& info, bool throughSel) {
    TraceCommand(ctx, info.name);
    // A refused start is silent and leaves all flags and key states as they were.
    if (gSkipForbidden.load()) return;
    gSkipKeyRequest.store(1);
    gSkipping.store(1);
    gSkipThroughSel.store(throughSel ? 1 : 0);
    // With every key set to idle, BodyGetKey and HeldButtons report nothing pressed until new
    // states are stored.
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) {
        gKeyState[k].store(KEY_IDLE);
        gKeyRepeatState[k].store(0);
    }
    WakeInputThread();
}

void BodySkipStart(ScriptContext& c, const CommandInfo& i) { SkipStart(c, i, false); }
void BodySkipStartSEL(ScriptContext& c, const CommandInfo& i) { SkipStart(c, i, true); }

void BodySkipStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Waits for the skip locks in the same way as forbidding does in BodySetSkip.
    if (gSkipLockCount.load() > 0) {
        ctx.Rewind();
        return;
    }
    StopSkipping();
}

void BodySkipReleaseLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (v != 0) {
        // The locks are counted, so two calls with a value other than 0 need two calls with 0
        // before a waiting stop goes on.
        gSkipLockCount.fetch_add(1);
    } else {
        // Never below 0: a wrapped count would hold "SetSkip" 0 and "SkipStop" for ever.
        uint32_t n = gSkipLockCount.load();
        // A failed exchange loads the current count into n, so the test against 0 is made again on
        // the new value. A count of 1 becomes 0, and at 0 the loop ends without a write.
        while (n > 0 && !gSkipLockCount.compare_exchange_weak(n, n - 1)) {
        }
    }
    WakeInputThread();
}

void BodyStartAutoMode(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t wait = ReadIntArg(ctx);
    int32_t extra = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Both times are stored before the thread is started, so it finds them in place. If the start
    // fails, the command is rewound and a later run stores them again.
    gAutoMode.waitMs.store(static_cast<uint32_t>(wait));
    gAutoMode.extraMs.store(static_cast<uint32_t>(extra));
    if (!StartAutoModeThread()) ctx.Rewind();
}

void BodyStopAutoMode(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    StopAutoMode();
}

void BodyAutoModeVoiceWait(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Only the low byte is kept, so 256 is stored as 0.
    gAutoVoiceWait.store(static_cast<uint8_t>(v & 0xFF));
}

// Gives the request flag that SkipStart raises, not gSkipping.
void BodyCheckSkip(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *var = gSkipKeyRequest.load();
}

void BodySetTextAllShow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    gMessage.showAll = 1;
}

}  // namespace

void RegisterInputCommands(CommandBodyTable& t) {
    t.Attach(0x0A0E, BodySetKeyInput);
    // Forms with and without a label need codes of their own, since KeyJumpCommand is told by its
    // caller, not by the operands, whether a string follows.
    t.Attach(0x0A0F, BodySetKeyInputCallLabel);
    t.Attach(0x0A10, BodySetKeyInputCall);
    t.Attach(0x0A11, BodySetKeyInputJumpLabel);
    t.Attach(0x0A12, BodySetKeyInputJump);
    t.Attach(0x0A13, BodyInsKeySelect);
    t.Attach(0x0A14, BodyKeyInputPush);
    t.Attach(0x0A15, BodyKeyInputPop);
    t.Attach(0x0A16, BodyReleaseKeyInputStack);
    t.Attach(0x0A35, BodyGetKey);
    t.Attach(0x0A71, BodyReleaseKeyInputAll);
    t.Attach(0x0A7F, BodyLoadInsCallLock);
    t.Attach(0x0A82, BodyClearKeyPushDT);

    t.Attach(0x0A30, BodyMouseOnOff);
    t.Attach(0x0A31, BodyMousePos);
    t.Attach(0x0A32, BodySetMouseCursor);
    t.Attach(0x0A36, BodyGetMouseWheel);
    t.Attach(0x0A37, BodyGetMouseWheelEx);
    t.Attach(0x0A38, BodyResetWheelCount);
    t.Attach(0x0A39, BodyGetMouseInputDT);
    t.Attach(0x0A3A, BodyGetMouseDT);
    t.Attach(0x0A3B, BodyGetMousePushDT);
    t.Attach(0x0A3C, BodyClearMousePushDT);
    t.Attach(0x0A68, BodyMouseHide);
    t.Attach(0x0A6A, BodyMouseCheckBarrage);
    t.Attach(0x0A6B, BodyMouseCheckBarrageReset);
    t.Attach(0x0A6C, BodyMouseCheckDistance);
    t.Attach(0x0A6D, BodyMouseCapture);
    t.Attach(0x0A6E, BodyMouseCheckMovePoint);
    t.Attach(0x0A72, BodyMouseCheckClickCount);
    t.Attach(0x0A73, BodyMouseCheckClickCountReset);

    t.Attach(0x0A05, BodySetSkip);
    t.Attach(0x0A07, BodySetSkipMode);
    t.Attach(0x0A08, BodySkipStart);
    t.Attach(0x0A09, BodySkipStartSEL);
    t.Attach(0x0A0A, BodySkipStop);
    t.Attach(0x0A0B, BodySkipReleaseLock);
    t.Attach(0x0A33, BodyStartAutoMode);
    t.Attach(0x0A34, BodyStopAutoMode);
    t.Attach(0x0A74, BodyAutoModeVoiceWait);
    t.Attach(0x0A7A, BodyCheckSkip);
    t.Attach(0x0A7E, BodySetTextAllShow);
}
