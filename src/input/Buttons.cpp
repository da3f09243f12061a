// Buttons: the table, the hit thread, the focus switch at the dispatcher entry and the save
// blocks of the button sets.
#include "input/Buttons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "script/Processes.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"

// Decides which button has the focus and starts the scripts that follow from it. The hit thread
// runs RunButtonHitCycle, which sets the focus from the cursor, or from the Up and Down keys while
// the cursor is still, and wakes the script thread. SwitchButtonFocusProcess then acts on it: it
// takes a pending decide first and, at the start of a pass, runs the leave and focus scripts and
// moves prevFocus up to focus. The table is shared under gButtonLock, and ObjectHit takes gObjLock
// inside it, so the two must not be taken in the opposite order.
ButtonSet gButtonSet;
std::vector<ButtonSet> gButtonStack;
std::atomic<uint8_t> gButtonHit{0};
std::atomic<uint8_t> gButtonLoadHold{0};
std::atomic<uint8_t> gButtonKeyFocus{0};

namespace {

constexpr const char* SCRIPT_PROC_BAD =
    "ボタン表示切り替え処理：メインプロセス又は存在しないプロセス番号ですサブプロセス作成に失敗しました";
constexpr int KEY_UP = 38, KEY_DOWN = 40;
// A gate that closes the hit test for a while (a screen effect, a selection, the system menu)
// is looked at again after this long; nothing else wakes the thread when it opens.
constexpr int32_t GATE_RECHECK_MS = 16;
constexpr uint32_t NAV_STEP_MS = 30;

// The last hit position (32767 = none): the cursor did not move while it equals gMousePos.
std::atomic<int32_t> gLastHitX{MOUSE_NOWHERE}, gLastHitY{MOUSE_NOWHERE};
// New presses of Up and Down, counted by the input thread.
std::atomic<uint32_t> gNavPressCount[2];
// A focus script that waits until the leave script before it, on the same sub process, has
// ended (-1 none). Under gButtonLock.
int32_t gPendingFocusScript = BUTTON_NONE;

// Created on first use and not freed, so that a thread still running at exit can use it.
WakeSignal& ButtonWake() {
    static WakeSignal* signal = new WakeSignal;
    return *signal;
}

// Bounded by both orderCount and the vector's size, so a count that is too large cannot read past
// the end. For a number listed twice the first place is given, and *index is left alone when the
// button is not found.
bool InChain(const ButtonSet& set, int32_t button, uint32_t* index) {
    if (button < 0) return false;
    const uint32_t n = std::min<uint32_t>(set.orderCount, static_cast<uint32_t>(set.order.size()));
    for (uint32_t i = 0; i < n; ++i) {
        if (set.order[i] == static_cast<uint32_t>(button)) {
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

int32_t HiddenButton() { return gInputQueries.hiddenButton ? gInputQueries.hiddenButton() : BUTTON_NONE; }

// The object button test under gObjLock: the layer that shows the object's image, the point
// inside its destination, the source point inside the stored pixels and a mask value of 1 or
// more there (255 for an image without mask).
bool ObjectHit(uint16_t objNo, int32_t x, int32_t y) {
    CriticalLockGuard guard(gObjLock);
    if (!gScreen.objs || objNo >= gScreen.objCount) return false;
    const ObjRecord& obj = gScreen.objs[objNo];
    // Layer B is tested only when layer A has no image.
    const ObjLayer& layer = obj.layerA.image.HasImage() ? obj.layerA : obj.layerB;
    const CGImage& image = layer.image;
    if (!image.HasImage()) return false;
    const RECT& d = layer.dest;
    const RECT& s = layer.scr;
    if (x < d.left || x >= d.right || y < d.top || y >= d.bottom) return false;
    // The test above rules out an empty destination, so neither division is by 0. For a
    // destination 200 wide starting at 100 and a source from 0 to 100, rx is 0.5; x = 150 gives
    // 25, and an offsetX of 5 makes it column 20 of the stored pixels.
    const double rx = double(s.right - s.left) / double(d.right - d.left);
    const double ry = double(s.bottom - s.top) / double(d.bottom - d.top);
    const double fx = s.left + double(x - d.left) * rx - image.header->offsetX;
    const double fy = s.top + double(y - d.top) * ry - image.header->offsetY;
    // Converting a double outside the int32_t range is undefined, so such values are turned away
    // first. Written as a negated test, it turns away NaN too.
    if (!(fx > -2147483648.0 && fx < 2147483647.0 && fy > -2147483648.0 && fy < 2147483647.0)) return false;
    // Truncation goes toward 0, so -0.5 still counts as column 0 while -1 is outside.
    const int32_t sx = static_cast<int32_t>(std::trunc(fx));
    const int32_t sy = static_cast<int32_t>(std::trunc(fy));
    if (sx < 0 || sy < 0 || static_cast<uint32_t>(sx) >= image.Width() || static_cast<uint32_t>(sy) >= image.Height())
        return false;
    if (!image.HasMask()) return true;
    return ReadCgbMaskValue(image, sx, sy) >= 1;
}

// Starts a focus or leave script of a button on its sub process (caller holds gButtonLock).
// False when the sub process number is outside 1-255 (the caller reports it).
bool StartButtonScript(ScriptContext& ctx, const ButtonRecord& b, int32_t seen, const char* label) {
    // Must come before scriptProc is used as an index into procs; process 0 is excluded as well.
    if (b.scriptProc < 1 || b.scriptProc >= SCRIPT_PROC_COUNT) return false;
    // A label that fills its whole field has no terminator, hence the bounded length.
    const std::string name(label, strnlen(label, BUTTON_LABEL_BYTES));
    StartSubProc(ctx, b.scriptProc, static_cast<uint16_t>(seen), name, !name.empty());
    if (ProcState* st = ctx.engine.procs[b.scriptProc].current.get()) st->origin = static_cast<uint32_t>(b.origin);
    return true;
}

// The pointer leads into the vector, so it must be looked up again once gButtonLock has been
// released or the set replaced.
const ButtonRecord* RecordAt(const ButtonSet& set, int32_t n) {
    return n >= 0 && static_cast<size_t>(n) < set.buttons.size() ? &set.buttons[n] : nullptr;
}

// The error box of a bad script process, shown without gButtonLock (the box waits for the
// main thread, which must not wait for the lock meanwhile).
void ReportScriptProc(ScriptContext& ctx) {
    // The set may change while the lock is released. SwitchFocusScripts therefore keeps newFocus
    // as a number and looks its record up after this call. The lock is taken again at the end
    // because the caller's guard still expects to release it.
    LeaveCriticalLock(&gButtonLock);
    ShowScriptError(ctx, Utf8ToCp932(SCRIPT_PROC_BAD));
    EnterCriticalLock(&gButtonLock);
}

// The decide on the focused button of this process.
void TakeButtonDecide(ScriptContext& ctx) {
    ButtonSet& set = gButtonSet;
    if (!gDecidePulse.load()) return;
    // The returns from here until the pulse is cleared leave it set, so the decide can still be
    // taken by the process that owns the button or by a later call.
    const ButtonRecord* b = RecordAt(set, set.focus);
    if (!b || b->owner != ctx.proc) return;
    // A decide by mouse needs no more than the focus. One by key also needs keyHold at 0 and the
    // button of the last focus switch to be in the chain.
    if (!gDecideFromMouse.load() && (set.keyHold != 0 || !InChain(set, set.prevFocus, nullptr))) return;
    if (HookSceneBatchOpen() || b->decideSeen == BUTTON_NO_SEEN) return;
    ProcSlot& slot = ctx.Slot();
    ProcState* st = slot.current.get();
    if (!st) return;
    gSkipKeyLatch.store(0);
    gSkipping.store(0);
    gSkipKeyRequest.store(0);
    gSkipThroughSel.store(0);
    gDecidePulse.store(0);
    gDecideFromMouse.store(0);
    gDecideFromKey.store(0);
    // BUTTON_NO_SEEN was ruled out above, so the narrowing does not turn that marker into a scene
    // number.
    const uint16_t seen = static_cast<uint16_t>(b->decideSeen);
    const std::string label(b->decideLabel, strnlen(b->decideLabel, BUTTON_LABEL_BYTES));
    // A call stops only the wait counter and leaves the flags of the calling frame as they are. A
    // plain jump gives up the current wait, so it stops both counters and clears both flags.
    if (b->action == BUTTON_DECIDE_CALL) {
        StopTimer(st->waitCounter.get());
        PushCall(ctx.engine, ctx.proc, CALL_KIND_SCENARIO);
        // The new frame starts where the caller stands until the jump moves it.
        slot.current->seenNo = slot.stack.back().state->seenNo;
        slot.current->seen = slot.stack.back().state->seen;
        slot.current->cursor = slot.stack.back().state->cursor;
    } else {
        StopTimer(st->waitCounter.get());
        StopTimer(st->secondCounter.get());
        st->waitFlag = 0;
        st->countFlag = 0;
    }
    if (ctx.proc == 0) gMainProcWaiting.store(0);
    JumpProcToTarget(ctx, ctx.proc, seen, label, true);
}

// The leave script of the previous focus, then the focus script of the new one. When both run
// on the same sub process, the focus script waits until the leave script has ended (its slot
// is free again), so that neither is lost.
void SwitchFocusScripts(ScriptContext& ctx) {
    ButtonSet& set = gButtonSet;
    // Nothing is lost by leaving here: focus and prevFocus still differ, so a later pass makes the
    // switch.
    if (HookSceneBatchOpen()) return;
    if (gPendingFocusScript != BUTTON_NONE) {
        const ButtonRecord* b = RecordAt(set, gPendingFocusScript);
        // The number is compared with the current focus because passes may go by while the leave
        // script runs, and the user can move on meanwhile.
        if (gPendingFocusScript != set.focus || !b) {
            gPendingFocusScript = BUTTON_NONE;  // the focus moved on before it could start
        } else if (!ctx.engine.procs[b->scriptProc].current) {
            gPendingFocusScript = BUTTON_NONE;
            gButtonKeyFocus.store(InChain(set, set.prevFocus, nullptr) ? 1 : 0);
            StartButtonScript(ctx, *b, b->focusSeen, b->focusLabel);
        }
    }
    if (set.focus == set.prevFocus) return;
    // Say the focus goes from button 1 to button 3 and both scripts use process 5. The leave
    // script of 1 starts, 3 is noted as pending and prevFocus becomes 3. Later passes start the
    // focus script of 3 once process 5 has no current state, or drop it if the focus is no longer
    // 3.
    const int32_t newFocus = set.focus;
    int32_t leaveProc = -1;
    if (const ButtonRecord* old = RecordAt(set, set.prevFocus); old && old->leaveSeen != BUTTON_NO_SEEN) {
        if (StartButtonScript(ctx, *old, old->leaveSeen, old->leaveLabel)) leaveProc = old->scriptProc;
        else ReportScriptProc(ctx);
    }
    // Read through gButtonSet again, as the error box may have let the table change.
    if (const ButtonRecord* b = RecordAt(gButtonSet, newFocus); b && b->focusSeen != BUTTON_NO_SEEN) {
        if (b->scriptProc < 1 || b->scriptProc >= SCRIPT_PROC_COUNT) {
            ReportScriptProc(ctx);
        } else if (b->scriptProc == leaveProc) {
            gPendingFocusScript = newFocus;
        } else {
            gButtonKeyFocus.store(InChain(gButtonSet, gButtonSet.prevFocus, nullptr) ? 1 : 0);
            StartButtonScript(ctx, *b, b->focusSeen, b->focusLabel);
        }
    }
    // Set last, since the steps above still need the old focus. It is set even when a script could
    // not be started, so the same error is not reported on each pass.
    gButtonSet.prevFocus = newFocus;
}

// One step of the focus along the chain (Up: back, Down: forward, wrapping).
void StepFocus(ButtonSet& set, bool up) {
    const uint32_t n = std::min<uint32_t>(set.orderCount, static_cast<uint32_t>(set.order.size()));
    if (n == 0) return;
    uint32_t at = 0;
    int64_t index = -1;
    // Without a focus in the chain, the step goes on from the last switched focus. If neither is
    // in the chain, Up begins at the last entry and Down at the first.
    if (InChain(set, set.focus, &at) || InChain(set, set.prevFocus, &at)) index = at;
    const int32_t hidden = HiddenButton();
    // At most n tries, so a chain holding nothing but the hidden button ends the loop as well. In
    // a chain of 4, Up from index 0 gives (0 + 4 - 1) % 4 = 3 and Down from 3 gives 0.
    for (uint32_t tries = 0; tries < n; ++tries) {
        if (index < 0) index = up ? n - 1 : 0;
        else index = up ? (index + n - 1) % n : (index + 1) % n;
        if (hidden < 0 || set.order[index] != static_cast<uint32_t>(hidden)) break;
    }
    // The order entry may come from a save block and is not checked there, so it is compared with
    // the table size before use. Only the hidden button is skipped in the loop; an entry without a
    // defined button clears the focus.
    const uint32_t b = set.order[index];
    set.focus = b < set.buttons.size() && set.buttons[b].kind != BUTTON_KIND_NONE && static_cast<int32_t>(b) != hidden
                    ? static_cast<int32_t>(b)
                    : BUTTON_NONE;
}

// The Up and Down keys (cursor still, chain not empty): a new press steps at once, a held key
// steps again after the repeat delay and from then on every 30 ms. Returns the ms until the
// next step is due, or -1.
int32_t NavigateChain(ButtonCycleState& st, ButtonSet& set, uint32_t now) {
    // Comparing counts instead of key states catches a key pressed and released between two
    // cycles. Several presses in that time make one step, because consume takes them all.
    const uint32_t presses[2] = {gNavPressCount[0].load(), gNavPressCount[1].load()};
    const bool newPress[2] = {presses[0] != st.navPresses[0], presses[1] != st.navPresses[1]};
    const bool held[2] = {gKeyState[KEY_UP].load() == KEY_HELD, gKeyState[KEY_DOWN].load() == KEY_HELD};
    auto consume = [&] {
        st.navPresses[0] = presses[0];
        st.navPresses[1] = presses[1];
    };
    if (!newPress[0] && !newPress[1] && !held[0] && !held[1]) {
        st.heldKey = 0;
        st.repeatArmed = false;
        return -1;
    }
    // The presses are marked as seen so that they do not move the focus later, when the hold ends.
    if (set.orderCount == 0 || set.keyHold != 0) {
        consume();
        return -1;  // the release wakes the thread again
    }
    // Unsigned subtraction stays right when the timer wraps: now = 5 and a last step at 4294967291
    // give 10.
    const uint32_t sinceStep = now - st.lastStepMs;
    const uint32_t level = gGameSpeedLevel.load();
    if (newPress[0] || newPress[1]) {
        // A press that comes too soon is not consumed, only put off. With 12 ms since the last
        // step the result is 31 - 12 = 19, and the next cycle finds the press still new.
        if (st.stepped && sinceStep <= NAV_STEP_MS) return static_cast<int32_t>(NAV_STEP_MS + 1 - sinceStep);
        // Up wins when both keys are newly pressed, and the press of Down is dropped with it.
        const bool up = newPress[0];
        consume();
        StepFocus(set, up);
        st.lastStepMs = now;
        st.stepped = true;
        st.heldKey = up ? KEY_UP : KEY_DOWN;
        st.repeatArmed = false;
        // The delay before repeating grows with the speed level: 300 ms at level 0, 900 ms at
        // level 2.
        st.repeatDueMs = now + 300 * (level + 1);
        WakeScriptThread();
        return static_cast<int32_t>(st.repeatDueMs - now);
    }
    const bool up = held[0];
    const int key = up ? KEY_UP : KEY_DOWN;
    if (st.heldKey != key) {
        // Held since before a press was counted (the other key was let go): the delay starts now.
        st.heldKey = key;
        st.repeatArmed = false;
        st.repeatDueMs = now + 300 * (level + 1);
    }
    if (!st.repeatArmed) {
        // The signed difference keeps the comparison right across a timer wrap, which a plain now
        // < repeatDueMs would not.
        if (static_cast<int32_t>(st.repeatDueMs - now) > 0) return static_cast<int32_t>(st.repeatDueMs - now);
        st.repeatArmed = true;
    }
    if (st.stepped && sinceStep <= NAV_STEP_MS) return static_cast<int32_t>(NAV_STEP_MS + 1 - sinceStep);
    StepFocus(set, up);
    st.lastStepMs = now;
    st.stepped = true;
    WakeScriptThread();
    return static_cast<int32_t>(NAV_STEP_MS + 1);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened before its shift, because a value of 128 or more shifted by 24 would
// reach the sign bit of an int.
uint32_t GetLE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Offsets of a 824-byte record (the fields in order, naturally aligned).
enum : size_t {
    // REC_KIND and REC_ACTION hold one byte each, and the gaps behind them are padding. Each label
    // has 260 bytes of room, as in 292 - 32, and a label size above that would overwrite the next
    // field. These offsets are the saved layout, so changing one makes existing blocks decode
    // wrongly.
    REC_OWNER = 0, REC_KIND = 2, REC_SCRIPT_PROC = 4, REC_OBJECT = 6, REC_RECT = 8, REC_ACTION = 24,
    REC_DECIDE_SEEN = 28, REC_DECIDE_LABEL = 32, REC_FOCUS_SEEN = 292, REC_FOCUS_LABEL = 296,
    REC_LEAVE_SEEN = 556, REC_LEAVE_LABEL = 560, REC_ORIGIN = 820,
};
static_assert(REC_ORIGIN + 4 == BUTTON_SAVE_RECORD, "a button record is 824 bytes");

}  // namespace

// ---------------------------------------------------------------------------
// The table and its state
// ---------------------------------------------------------------------------

ButtonSet MakeButtonSet(uint32_t count) {
    ButtonSet set;
    set.buttons.assign(count, ButtonRecord{});
    set.order.assign(count, 0);
    return set;
}

void ConstructButtonTable(uint32_t count) {
    CriticalLockGuard guard(gButtonLock);
    gButtonSet = MakeButtonSet(count);
    gButtonStack.clear();
    gPendingFocusScript = BUTTON_NONE;
    gNavPressCount[0].store(0);
    gNavPressCount[1].store(0);
    gButtonHit.store(0);
    gButtonLoadHold.store(0);
    gButtonKeyFocus.store(0);
    ResetButtonHitPosition();
}

// The records lose only their kind, which is enough to keep them out of the hit test. The table
// size, stopped, keyHold and the stacked sets stay as they are.
void ResetButtons() {
    CriticalLockGuard guard(gButtonLock);
    for (ButtonRecord& b : gButtonSet.buttons) b.kind = BUTTON_KIND_NONE;
    gButtonSet.definedCount = 0;
    gButtonSet.orderCount = 0;
    gButtonSet.focus = BUTTON_NONE;
    gButtonSet.prevFocus = BUTTON_NONE;
    gPendingFocusScript = BUTTON_NONE;
    ResetButtonHitPosition();
}

// Forgetting the position makes the next open cycle treat the cursor as moved, so a button that
// appears under a still mouse is found. Anything that changes which buttons can be hit needs this.
void ResetButtonHitPosition() {
    gLastHitX.store(MOUSE_NOWHERE);
    gLastHitY.store(MOUSE_NOWHERE);
    WakeButtonThread();
}

// A counter, so that holds can nest: after two raises, one lower still leaves the keys blocked.
// LowerButtonKeyHold stops at 0 and does not wrap.
void RaiseButtonKeyHold() {
    CriticalLockGuard guard(gButtonLock);
    ++gButtonSet.keyHold;
}

void LowerButtonKeyHold() {
    CriticalLockGuard guard(gButtonLock);
    if (gButtonSet.keyHold > 0) --gButtonSet.keyHold;
    WakeButtonThread();
}

void ClearButtonKeyHold() {
    CriticalLockGuard guard(gButtonLock);
    gButtonSet.keyHold = 0;
    WakeButtonThread();
}

bool ButtonChainFocused() {
    CriticalLockGuard guard(gButtonLock);
    return gButtonSet.orderCount != 0 && gButtonSet.focus != BUTTON_NONE;
}

bool CursorOnButton() { return gButtonHit.load() != 0; }

// RunButtonHitCycle holds gButtonLock around this. Among rectangles the last hit wins, among
// object buttons the highest object number, and a later rectangle replaces either. With button 2
// on object 40, button 5 on object 10 and a rectangle as button 7, all under the cursor, 2 is hit,
// 5 is not tested and 7 gets the focus.
int32_t HitTestButtons(int32_t x, int32_t y, int32_t skipButton) {
    const ButtonSet& set = gButtonSet;
    int32_t focus = BUTTON_NONE;
    int32_t highestObj = -1;  // so object 0 can be hit
    for (size_t i = 0; i < set.buttons.size(); ++i) {
        if (static_cast<int32_t>(i) == skipButton) continue;
        const ButtonRecord& b = set.buttons[i];
        if (b.kind == BUTTON_KIND_RECT) {
            if (x >= b.rect.left && x < b.rect.right && y >= b.rect.top && y < b.rect.bottom)
                focus = static_cast<int32_t>(i);
        } else if (b.kind == BUTTON_KIND_OBJECT && static_cast<int32_t>(b.object) > highestObj) {
            if (ObjectHit(b.object, x, y)) {
                focus = static_cast<int32_t>(i);
                highestObj = b.object;
            }
        }
    }
    return focus;
}

void NoteNavigationPress(int key) {
    if (key == KEY_UP) gNavPressCount[0].fetch_add(1);
    else if (key == KEY_DOWN) gNavPressCount[1].fetch_add(1);
    WakeButtonThread();
}

// ---------------------------------------------------------------------------
// The hit thread
// ---------------------------------------------------------------------------

int32_t RunButtonHitCycle(ButtonCycleState& st, uint32_t now) {
    // This gate freezes the buttons: focus, hit flag and press counts keep their values. The gate
    // below clears them instead.
    if (HookScreenEffectActive() || gButtonLoadHold.load()) {
        CriticalLockGuard guard(gButtonLock);
        return gButtonSet.definedCount != 0 ? GATE_RECHECK_MS : -1;
    }
    CriticalLockGuard guard(gButtonLock);
    ButtonSet& set = gButtonSet;
    const bool readerHid = gMsgWndMode.load() == 1 && gMsgWndState.load() == 1 && gEventHandlerDepth.load() == 0;
    if (gSelectionWait.load() || gProgEFActive.load() || gSysMenuOpen.load() || set.definedCount == 0 || readerHid) {
        // Woken only if there was a focus to lose; otherwise each recheck every 16 ms would wake
        // the script thread for nothing.
        if (set.focus != BUTTON_NONE) WakeScriptThread();
        set.focus = BUTTON_NONE;
        gLastHitX.store(MOUSE_NOWHERE);
        gLastHitY.store(MOUSE_NOWHERE);
        gButtonHit.store(0);
        // Presses made while the gate is closed count as seen, so they do not step the focus once
        // it opens.
        st.navPresses[0] = gNavPressCount[0].load();
        st.navPresses[1] = gNavPressCount[1].load();
        return set.definedCount != 0 ? GATE_RECHECK_MS : -1;
    }
    // A stopped set keeps its focus and asks for no recheck, so whoever starts it again has to
    // wake this thread.
    if (set.stopped) {
        st.navPresses[0] = gNavPressCount[0].load();
        st.navPresses[1] = gNavPressCount[1].load();
        return -1;
    }
    const int32_t x = gMousePosX.load(), y = gMousePosY.load();
    // A moved cursor goes before the keys. The keys can move the focus off the button under the
    // mouse, and it stays there until the mouse moves or the hit position is reset.
    if (x == gLastHitX.load() && y == gLastHitY.load()) return NavigateChain(st, set, now);
    gLastHitX.store(x);
    gLastHitY.store(y);
    const int32_t before = set.focus;
    set.focus = HitTestButtons(x, y, HiddenButton());
    gButtonHit.store(set.focus != BUTTON_NONE ? 1 : 0);
    if (set.focus != before) WakeScriptThread();
    // Held Up or Down keys go on at the next cycle, with the cursor still.
    return gKeyState[KEY_UP].load() == KEY_HELD || gKeyState[KEY_DOWN].load() == KEY_HELD ? 1 : -1;
}

void WakeButtonThread() { ButtonWake().Notify(); }

void RunButtonHitThread() {
    LiveThreadScope live;
    ButtonCycleState st;
    while (!gQuit.load() && !IsPlatformQuitting()) {
        // Taken before the cycle so that a wake arriving while the cycle runs is not slept
        // through.
        const uint64_t ticket = ButtonWake().Ticket();
        const int32_t due = RunButtonHitCycle(st, ReadTimerMs(gFrameTimer.get()));
        if (gQuit.load()) break;
        // Blocks until woken or the next step is due (the 1 s bound only looks at the quit).
        ButtonWake().WaitFor(ticket, due < 0 ? 1000 : static_cast<uint32_t>(std::max(due, 1)));
    }
}

// ---------------------------------------------------------------------------
// The dispatcher entry
// ---------------------------------------------------------------------------

void SwitchButtonFocusProcess(ScriptEngine& engine, uint16_t proc, TraceState& trace, bool beginsPass) {
    CriticalLockGuard guard(gButtonLock);
    ScriptContext ctx(engine, proc, trace);
    // The decide comes before the switch because it tests prevFocus, which SwitchFocusScripts
    // overwrites.
    TakeButtonDecide(ctx);
    if (beginsPass) SwitchFocusScripts(ctx);
}

// ---------------------------------------------------------------------------
// Save blocks
// ---------------------------------------------------------------------------

std::vector<uint8_t> EncodeButtonSet(const ButtonSet& set) {
    const size_t count = set.buttons.size();
    // The block is the head, then the records, then one 4-byte chain entry per button: for 2
    // buttons, the head plus 1648 plus 8 bytes. It is zero-filled, so the head bytes from 12 to 19
    // and the padding in the records stay 0.
    std::vector<uint8_t> out(BUTTON_SAVE_HEAD + count * (BUTTON_SAVE_RECORD + 4), 0);
    uint8_t* p = out.data();
    PutLE32(p + 0, set.stopped);
    PutLE32(p + 4, set.definedCount);
    PutLE32(p + 8, set.orderCount);
    PutLE32(p + 20, static_cast<uint32_t>(set.focus));
    PutLE32(p + 24, static_cast<uint32_t>(set.prevFocus));
    PutLE32(p + 28, set.keyHold);
    for (size_t i = 0; i < count; ++i) {
        const ButtonRecord& b = set.buttons[i];
        uint8_t* r = p + BUTTON_SAVE_HEAD + i * BUTTON_SAVE_RECORD;
        PutLE16(r + REC_OWNER, b.owner);
        r[REC_KIND] = b.kind;
        PutLE16(r + REC_SCRIPT_PROC, b.scriptProc);
        PutLE16(r + REC_OBJECT, b.object);
        PutLE32(r + REC_RECT, static_cast<uint32_t>(b.rect.left));
        PutLE32(r + REC_RECT + 4, static_cast<uint32_t>(b.rect.top));
        PutLE32(r + REC_RECT + 8, static_cast<uint32_t>(b.rect.right));
        PutLE32(r + REC_RECT + 12, static_cast<uint32_t>(b.rect.bottom));
        r[REC_ACTION] = b.action;
        PutLE32(r + REC_DECIDE_SEEN, static_cast<uint32_t>(b.decideSeen));
        std::memcpy(r + REC_DECIDE_LABEL, b.decideLabel, BUTTON_LABEL_BYTES);
        PutLE32(r + REC_FOCUS_SEEN, static_cast<uint32_t>(b.focusSeen));
        std::memcpy(r + REC_FOCUS_LABEL, b.focusLabel, BUTTON_LABEL_BYTES);
        PutLE32(r + REC_LEAVE_SEEN, static_cast<uint32_t>(b.leaveSeen));
        std::memcpy(r + REC_LEAVE_LABEL, b.leaveLabel, BUTTON_LABEL_BYTES);
        PutLE32(r + REC_ORIGIN, static_cast<uint32_t>(b.origin));
    }
    uint8_t* chain = p + BUTTON_SAVE_HEAD + count * BUTTON_SAVE_RECORD;
    for (size_t i = 0; i < count; ++i) PutLE32(chain + 4 * i, i < set.order.size() ? set.order[i] : 0);
    return out;
}

bool DecodeButtonSet(const std::vector<uint8_t>& block, uint32_t count, ButtonSet* set) {
    // The exact size is needed, as the fixed offsets below are read without further checks. On
    // failure *set is not touched.
    if (block.size() != BUTTON_SAVE_HEAD + size_t(count) * (BUTTON_SAVE_RECORD + 4)) return false;
    const uint8_t* p = block.data();
    ButtonSet s = MakeButtonSet(count);
    s.stopped = GetLE32(p + 0) != 0 ? 1 : 0;
    s.definedCount = GetLE32(p + 4);
    // Limited to the table size, since order has just count entries.
    s.orderCount = std::min(GetLE32(p + 8), count);
    // The saved focus is not restored; the hit test finds it anew. If that is the button in
    // prevFocus, the two are equal and its focus script is not started a second time.
    s.focus = BUTTON_NONE;
    const int32_t prev = static_cast<int32_t>(GetLE32(p + 24));
    s.prevFocus = prev >= 0 && static_cast<uint32_t>(prev) < count ? prev : BUTTON_NONE;
    s.keyHold = GetLE32(p + 28);
    for (uint32_t i = 0; i < count; ++i) {
        ButtonRecord& b = s.buttons[i];
        const uint8_t* r = p + BUTTON_SAVE_HEAD + size_t(i) * BUTTON_SAVE_RECORD;
        b.owner = GetLE16(r + REC_OWNER);
        b.kind = r[REC_KIND] <= BUTTON_KIND_RECT ? r[REC_KIND] : uint8_t(BUTTON_KIND_NONE);
        b.scriptProc = GetLE16(r + REC_SCRIPT_PROC);
        b.object = GetLE16(r + REC_OBJECT);
        b.rect.left = static_cast<int32_t>(GetLE32(r + REC_RECT));
        b.rect.top = static_cast<int32_t>(GetLE32(r + REC_RECT + 4));
        b.rect.right = static_cast<int32_t>(GetLE32(r + REC_RECT + 8));
        b.rect.bottom = static_cast<int32_t>(GetLE32(r + REC_RECT + 12));
        b.action = r[REC_ACTION];
        b.decideSeen = static_cast<int32_t>(GetLE32(r + REC_DECIDE_SEEN));
        std::memcpy(b.decideLabel, r + REC_DECIDE_LABEL, BUTTON_LABEL_BYTES);
        // The bytes come from a save, so a terminator is forced at the end of each label.
        b.decideLabel[BUTTON_LABEL_BYTES - 1] = 0;
        b.focusSeen = static_cast<int32_t>(GetLE32(r + REC_FOCUS_SEEN));
        std::memcpy(b.focusLabel, r + REC_FOCUS_LABEL, BUTTON_LABEL_BYTES);
        b.focusLabel[BUTTON_LABEL_BYTES - 1] = 0;
        b.leaveSeen = static_cast<int32_t>(GetLE32(r + REC_LEAVE_SEEN));
        std::memcpy(b.leaveLabel, r + REC_LEAVE_LABEL, BUTTON_LABEL_BYTES);
        b.leaveLabel[BUTTON_LABEL_BYTES - 1] = 0;
        b.origin = static_cast<int32_t>(GetLE32(r + REC_ORIGIN));
    }
    const uint8_t* chain = p + BUTTON_SAVE_HEAD + size_t(count) * BUTTON_SAVE_RECORD;
    for (uint32_t i = 0; i < count; ++i) s.order[i] = GetLE32(chain + 4 * size_t(i));
    *set = std::move(s);
    return true;
}

void CaptureButtonBlocks(std::vector<std::vector<uint8_t>>* stack, std::vector<uint8_t>* current) {
    // One lock covers the stack and the current set, so both blocks show the same moment.
    CriticalLockGuard guard(gButtonLock);
    stack->clear();
    for (const ButtonSet& set : gButtonStack) stack->push_back(EncodeButtonSet(set));
    *current = EncodeButtonSet(gButtonSet);
}

bool RestoreButtonBlocks(const std::vector<std::vector<uint8_t>>& stack, const std::vector<uint8_t>& current) {
    CriticalLockGuard guard(gButtonLock);
    // The blocks must fit the table as it is now; a save made with another button count is
    // refused.
    const uint32_t count = static_cast<uint32_t>(gButtonSet.buttons.size());
    ButtonSet set;
    std::vector<ButtonSet> sets(stack.size());
    for (size_t i = 0; i < stack.size(); ++i)
        if (!DecodeButtonSet(stack[i], count, &sets[i])) return false;
    if (!DecodeButtonSet(current, count, &set)) return false;
    // Reached only after every block has decoded, so a bad one leaves the live sets unchanged.
    gButtonStack = std::move(sets);
    gButtonSet = std::move(set);
    // The pending number belonged to the replaced set and could name a different button in the new
    // one.
    gPendingFocusScript = BUTTON_NONE;
    gButtonHit.store(0);
    ResetButtonHitPosition();
    return true;
}
