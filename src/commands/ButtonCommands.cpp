// Button commands: define and release buttons, the Up/Down chain, select and stop, the button
// stack, and whether decide keys act on the press or the release.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "commands/CommandBodies.h"
#include "common/CriticalLock.h"
#include "common/SystemDat.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptError.h"

namespace {

constexpr const char* BUTTON_OUT_OF_RANGE = "指定ボタン番号が範囲外です";
constexpr const char* CHAIN_TOO_LONG = "ボタンチェーンの登録数がボタンの数より多いです";
constexpr const char* BUTTON_STACK_EMPTY = "ボタンスタックにデータが無いのに「ButtonPop」が実行されました";

void ReportError(ScriptContext& ctx, const char* utf8) { ShowScriptError(ctx, Utf8ToCp932(utf8)); }

// The sign test comes first, so the cast never turns a negative number into a huge index. The size
// belongs to the current gButtonSet, which push and pop exchange, so the callers hold gButtonLock
// from this test until they have used the index.
bool InTable(int32_t n) { return n >= 0 && static_cast<size_t>(n) < gButtonSet.buttons.size(); }

void CopyLabel(char (&field)[BUTTON_LABEL_BYTES], const std::string& text) {
    // Zeroing the whole field first removes the rest of a longer earlier label and supplies the
    // terminator, since the copy below stops one byte short. A text of exactly BUTTON_LABEL_BYTES
    // bytes therefore loses its last byte, and an empty text leaves the field all zero.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The operands after the button's place: action, the three scripts and the origin value.
struct ButtonScripts {
    int32_t action = 0;
    int32_t decideSeen = BUTTON_NO_SEEN, focusSeen = BUTTON_NO_SEEN, leaveSeen = BUTTON_NO_SEEN;
    std::string decideLabel, focusLabel, leaveLabel;
    int32_t origin = 0;
};

// Each operand is read in a statement of its own because the reads advance through the script and
// must keep this order. After a failed read the result may be incomplete, so callers test
// ctx.fault before they use it.
ButtonScripts ReadButtonScripts(ScriptContext& ctx) {
    ButtonScripts s;
    s.action = ReadIntArg(ctx);
    s.decideSeen = ReadIntArg(ctx);
    s.decideLabel = ReadStrArg(ctx);
    s.focusSeen = ReadIntArg(ctx);
    s.focusLabel = ReadStrArg(ctx);
    s.leaveSeen = ReadIntArg(ctx);
    s.leaveLabel = ReadStrArg(ctx);
    s.origin = ReadIntArg(ctx);
    return s;
}

// Writes a definition into button n (kind 0 while the fields change), then its kind. Returns
// false when n lies outside the table.
bool DefineButton(ScriptContext& ctx, int32_t n, int32_t scriptProc, uint8_t kind, const RECT& rect, int32_t object,
                  const ButtonScripts& s) {
    CriticalLockGuard guard(gButtonLock);
    // The refusal is returned instead of reported here, so the caller shows the error after the
    // guard has released gButtonLock. Nothing has been written at this point.
    if (!InTable(n)) return false;
    ButtonRecord& b = gButtonSet.buttons[n];
    b.kind = BUTTON_KIND_NONE;
    b.scriptProc = static_cast<uint16_t>(scriptProc);
    // The record holds object numbers in 16 bits and the action in 8, so higher bits of the
    // script's values are dropped.
    b.object = static_cast<uint16_t>(object);
    b.rect = rect;
    b.action = static_cast<uint8_t>(s.action);
    b.decideSeen = s.decideSeen;
    CopyLabel(b.decideLabel, s.decideLabel);
    b.focusSeen = s.focusSeen;
    CopyLabel(b.focusLabel, s.focusLabel);
    b.leaveSeen = s.leaveSeen;
    CopyLabel(b.leaveLabel, s.leaveLabel);
    b.origin = s.origin;
    b.owner = ctx.proc;
    b.kind = kind;
    ++gButtonSet.definedCount;
    ResetButtonHitPosition();
    return true;
}

void BodySetButtonOrgData(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    int32_t value = ReadIntArg(ctx);
    // All operands are consumed before this test, and a failed read ends the command before the
    // button set is touched. The other bodies with operands keep the same order.
    if (ctx.fault) return;
    // The result is carried out of the locked block so that ReportError runs without gButtonLock
    // held.
    bool ok;
    {
        CriticalLockGuard guard(gButtonLock);
        ok = InTable(n);
        if (ok) gButtonSet.buttons[n].origin = value;
    }
    if (!ok) ReportError(ctx, BUTTON_OUT_OF_RANGE);
}

void BodySetButtonRect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    int32_t proc = ReadIntArg(ctx);
    RECT r;
    // The operands are the four edges, not a position with a width and height: 10, 20, 110, 60
    // describes an area 100 wide and 40 high.
    r.left = ReadIntArg(ctx);
    r.top = ReadIntArg(ctx);
    r.right = ReadIntArg(ctx);
    r.bottom = ReadIntArg(ctx);
    ButtonScripts s = ReadButtonScripts(ctx);
    if (ctx.fault) return;
    if (!DefineButton(ctx, n, proc, BUTTON_KIND_RECT, r, 0, s)) ReportError(ctx, BUTTON_OUT_OF_RANGE);
}

void BodySetButtonOBJ(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    int32_t proc = ReadIntArg(ctx);
    int32_t object = ReadIntArg(ctx);
    ButtonScripts s = ReadButtonScripts(ctx);
    if (ctx.fault) return;
    // An object button stores an empty rectangle, and its object number is cut to the low 16 bits:
    // -1 becomes 65535.
    if (!DefineButton(ctx, n, proc, BUTTON_KIND_OBJECT, RECT{}, object & 0xFFFF, s))
        ReportError(ctx, BUTTON_OUT_OF_RANGE);
}

void BodySetButtonChain(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    std::vector<uint32_t> list;
    // The whole list is read up to its end mark, also when it is too long.
    while (!ctx.fault && HasMoreArgs(ctx)) list.push_back(static_cast<uint32_t>(ReadIntArg(ctx)));
    if (ctx.fault) return;
    bool tooLong;
    {
        CriticalLockGuard guard(gButtonLock);
        ButtonSet& set = gButtonSet;
        // A list that is too long is cut, not rejected. With room for 4 entries and 6 operands,
        // the first 4 are stored, orderCount becomes 4, and the error follows once the lock is
        // free. An empty list gives orderCount 0, the same state as releasing the chain.
        tooLong = list.size() > set.order.size();
        const size_t n = std::min(list.size(), set.order.size());
        std::copy(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), set.order.begin());
        // Entries of an earlier, longer chain stay in the array behind the new ones; this count is
        // what marks where the valid part ends.
        set.orderCount = static_cast<uint32_t>(n);
    }
    WakeButtonThread();
    if (tooLong) ReportError(ctx, CHAIN_TOO_LONG);
}

void BodyReleaseButtonChain(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CriticalLockGuard guard(gButtonLock);
    gButtonSet.orderCount = 0;
}

void BodySelectButton(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    bool ok;
    {
        CriticalLockGuard guard(gButtonLock);
        // BUTTON_NONE is accepted as a request to clear the focus. For other numbers only the
        // table range is tested, not whether the button is defined.
        ok = n == BUTTON_NONE || InTable(n);
        // A number out of range also clears the focus before it is reported. prevFocus is left
        // alone, so the button that had the focus before can still be recognised.
        gButtonSet.focus = ok ? n : BUTTON_NONE;
    }
    WakeButtonThread();
    if (!ok) ReportError(ctx, BUTTON_OUT_OF_RANGE);
}

// "ReleaseButton" and "ReleaseButtonNoReset" (noReset: focus and previous focus -1, so no leave
// script follows, also after the range error).
void ReleaseButton(ScriptContext& ctx, const CommandInfo& info, bool noReset) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    bool ok;
    {
        CriticalLockGuard guard(gButtonLock);
        ButtonSet& set = gButtonSet;
        ok = InTable(n);
        // Only a defined button lowers the count, so releasing the same number twice subtracts
        // once.
        if (ok && set.buttons[n].kind != BUTTON_KIND_NONE) {
            set.buttons[n].kind = BUTTON_KIND_NONE;
            if (set.definedCount > 0) --set.definedCount;
            if (set.focus == n) {
                // prevFocus still names the button here, and that difference is what lets its
                // leave script follow. The noReset form below removes it by clearing both.
                set.focus = BUTTON_NONE;
                ResetButtonHitPosition();
            }
        }
        if (noReset) {
            set.focus = BUTTON_NONE;
            set.prevFocus = BUTTON_NONE;
        }
    }
    WakeButtonThread();
    if (!ok) ReportError(ctx, BUTTON_OUT_OF_RANGE);
}

// A CommandBody has no parameter for a flag, so each opcode gets a small wrapper that fixes
// noReset and shares the worker.
void BodyReleaseButton(ScriptContext& c, const CommandInfo& i) { ReleaseButton(c, i, false); }
void BodyReleaseButtonNoReset(ScriptContext& c, const CommandInfo& i) { ReleaseButton(c, i, true); }

void ReleaseButtonAll(ScriptContext& ctx, const CommandInfo& info, bool noReset) {
    TraceCommand(ctx, info.name);
    CriticalLockGuard guard(gButtonLock);
    ButtonSet& set = gButtonSet;
    // Clearing the kind is enough to undefine a button; the other fields stay until the next
    // definition overwrites them. The table keeps its size, and unlike the single release this
    // also empties the chain. The stopped flag and the stack are not touched.
    for (ButtonRecord& b : set.buttons) b.kind = BUTTON_KIND_NONE;
    set.definedCount = 0;
    set.orderCount = 0;
    set.focus = BUTTON_NONE;
    if (noReset) set.prevFocus = BUTTON_NONE;
    ResetButtonHitPosition();
}

void BodyReleaseButtonAll(ScriptContext& c, const CommandInfo& i) { ReleaseButtonAll(c, i, false); }
void BodyReleaseButtonAllNoReset(ScriptContext& c, const CommandInfo& i) { ReleaseButtonAll(c, i, true); }

void StopButton(ScriptContext& ctx, const CommandInfo& info, bool noReset) {
    TraceCommand(ctx, info.name);
    int32_t on = ReadIntArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard guard(gButtonLock);
    // Any nonzero operand is stored as 1. The focus is cleared both when stopping and when
    // resuming, while the button definitions and the chain remain.
    gButtonSet.stopped = on != 0 ? 1 : 0;
    gButtonSet.focus = BUTTON_NONE;
    if (noReset) gButtonSet.prevFocus = BUTTON_NONE;
    ResetButtonHitPosition();
}

void BodyStopButton(ScriptContext& c, const CommandInfo& i) { StopButton(c, i, false); }
void BodyStopButtonNoReset(ScriptContext& c, const CommandInfo& i) { StopButton(c, i, true); }

// The leave script of the previous focus before the set changes hands (caller holds
// gButtonLock). Returns the focus as it was.
int32_t LeaveFocusForStack(ScriptContext& ctx) {
    const int32_t focus = gButtonSet.focus;
    // The test is on prevFocus, the button whose leave script is due. With focus 3 and prevFocus
    // 2, focus is cleared so the switch goes from 2 to none, and 3 is returned for the caller to
    // keep. Without a prevFocus no script is started and focus stays as it is.
    if (gButtonSet.prevFocus != BUTTON_NONE) {
        gButtonSet.focus = BUTTON_NONE;
        SwitchButtonFocusProcess(ctx.engine, ctx.proc, ctx.trace, true);
    }
    return focus;
}

void BodyButtonPush(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CriticalLockGuard guard(gButtonLock);
    // This must come before the exchange, because the leave step works on gButtonSet, which still
    // has to be the outgoing set.
    const int32_t focus = LeaveFocusForStack(ctx);
    // The new set has as many buttons as the old one, so the same numbers stay valid after the
    // push. Only the stopped flag is carried over.
    ButtonSet fresh = MakeButtonSet(static_cast<uint32_t>(gButtonSet.buttons.size()));
    fresh.stopped = gButtonSet.stopped;
    ButtonSet saved = std::exchange(gButtonSet, std::move(fresh));
    // The pushed set comes back with its focus; its focus script runs again after the pop.
    saved.focus = focus;
    // With focus 3 the saved pair is 3 and BUTTON_NONE, so after the pop the focus counts as newly
    // gained.
    saved.prevFocus = BUTTON_NONE;
    gButtonStack.push_back(std::move(saved));
    ResetButtonHitPosition();
}

void BodyButtonPop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    bool empty;
    {
        CriticalLockGuard guard(gButtonLock);
        // The returned focus is dropped, since the outgoing set is not saved anywhere.
        LeaveFocusForStack(ctx);
        for (ButtonRecord& b : gButtonSet.buttons) b.kind = BUTTON_KIND_NONE;
        gButtonSet.definedCount = 0;
        // With an empty stack the current set stays in place, but its buttons are already
        // undefined by then; the error is shown after the lock is released.
        empty = gButtonStack.empty();
        if (!empty) {
            // The set pushed last comes back first. It is moved out before pop_back destroys the
            // emptied element.
            gButtonSet = std::move(gButtonStack.back());
            gButtonStack.pop_back();
        }
    }
    WakeButtonThread();
    if (empty) ReportError(ctx, BUTTON_STACK_EMPTY);
}

void BodyReleaseButtonStack(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CriticalLockGuard guard(gButtonLock);
    // The set in use is not affected; a later pop finds the stack empty and reports it.
    gButtonStack.clear();
}

void BodySetButtonUpDown(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Only the low byte is kept, so 1 stores 1 and 256 stores 0. The value is stored without
    // taking gButtonLock.
    gDecideOnRelease.store(static_cast<uint8_t>(v & 0xFF));
}

void BodyButtonInputOneLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    gPressCancel.store(1);
}

}  // namespace

// Each opcode may appear once across all families, since Attach refuses a second body for the same
// code.
void RegisterButtonCommands(CommandBodyTable& t) {
    t.Attach(0x0A1F, BodySetButtonOrgData);
    t.Attach(0x0A20, BodySetButtonRect);
    t.Attach(0x0A21, BodySetButtonOBJ);
    t.Attach(0x0A22, BodySetButtonChain);
    t.Attach(0x0A23, BodyReleaseButtonChain);
    t.Attach(0x0A24, BodySelectButton);
    t.Attach(0x0A25, BodyReleaseButton);
    t.Attach(0x0A26, BodyReleaseButtonAll);
    t.Attach(0x0A27, BodyStopButton);
    t.Attach(0x0A28, BodyButtonPush);
    t.Attach(0x0A29, BodyButtonPop);
    t.Attach(0x0A2A, BodyReleaseButtonStack);
    t.Attach(0x0A69, BodySetButtonUpDown);
    t.Attach(0x0A79, BodyButtonInputOneLock);
    t.Attach(0x0A83, BodyStopButtonNoReset);
    t.Attach(0x0A84, BodyReleaseButtonNoReset);
    t.Attach(0x0A85, BodyReleaseButtonAllNoReset);
}
