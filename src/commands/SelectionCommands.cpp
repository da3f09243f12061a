// Selection commands: "SEL" (the whole selection in one command), the extended selection
// ("SelEXflgparm", "SelEXSet", "SelEXPulsSet", "SelEXPulsReSet", "D_SelEXShow", "SelEXLoop",
// "SelEXEnd"), the queries ("GetSelCount", "GetSelObjNo", "GetSelObjPos", "GetSelKidoku") and
// "SelectSelWnd".
//
// A selection that waits moves its cursor back to its own start and returns, so its process
// runs it again on a later pass; the focus follows the pointer and the Up and Down keys, and the
// decide pulse with a focus picks. Skipping ends on every pass of a waiting selection and starts
// again after the pick when skipping through selections is on.
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "commands/MessageCommands.h"
#include "common/CriticalLock.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "script/ScriptThread.h"
#include "text/MessageText.h"
#include "text/Selection.h"
#include "text/TextLayer.h"

namespace {

constexpr const char* UNCOMMITTED_CHANGES = "直前の描画変更を処理しないまま選択肢を表示しました";
constexpr const char* TOO_MANY_CHOICES = "選択肢の数がバッファサイズをオーバーしました";
constexpr const char* CHOICE_TEXT_OVERFLOW = "選択肢の文字が溢れました";
constexpr const char* READ_VALUE_MISSING = "選択肢の既読変数が指定されていません";
constexpr const char* PICTURE_LOAD_FAILED[4] = {
    "選択肢枠画像の読み込みに失敗しました",
    "選択肢選択中枠画像の読み込みに失敗しました",
    "選択肢枠画像(既読)の読み込みに失敗しました",
    "選択肢選択中枠画像(既読)の読み込みに失敗しました",
};
// The pause after the extended selection's frames.
constexpr uint32_t EXTENDED_PAUSE_MS = 10;
// Key presses are not recorded for a moment after choices appear.
constexpr int32_t CHOICE_INPUT_HOLDOFF_MS = 30;

// Skipping ends without the hold-off of a stopped skip, keeping "skip through selections".
void EndSkipForChoices() {
    gSkipping.store(0);
    gSkipKeyRequest.store(0);
    gSkipKeyLatch.store(0);
}

void ResumeSkipThroughSelections() {
    if (gSkipThroughSel.load() == 0) return;
    gSkipKeyRequest.store(1);
    gSkipping.store(1);
}

void ClearDecide() {
    gDecidePulse.store(0);
    gDecideFromKey.store(0);
    gDecideFromMouse.store(0);
}

// Does the pick set the choice's read bit (ShowsReadPictures of text/Selection.h: does a choice
// show the already-chosen pictures).
bool PickSetsReadBit(uint8_t flags) { return !(flags == 1 || flags == 3 || flags == 5); }

// The read word of the selection being shown: the selection point of its own Seen, or of the
// running process's Seen when none is remembered.
uint32_t* CurrentReadWord(ScriptContext& ctx) {
    SeenEntry* seen = gSelection.seenNo != 0xFFFF ? FindSeen(ctx.engine, gSelection.seenNo) : nullptr;
    if (seen == nullptr && ctx.State()) seen = ctx.State()->seen;
    return SelectionReadWord(seen, gSelection.readIndex);
}

// Reads the read-word index of a new selection; with "SelEXflgparm" 6 every choice counts as
// chosen before.
void ReadSelectionPoint(ScriptContext& ctx) {
    gSelection.readIndex = ReadU32(ctx);
    if (ctx.fault) return;
    gSelection.seenNo = ctx.State()->seenNo;
    if (uint32_t* word = CurrentReadWord(ctx); word && gSelection.flags == 6) *word = 0xFFFFFFFFu;
}

void Report(ScriptContext& ctx, const std::vector<const char*>& errors) {
    for (const char* e : errors) ShowScriptError(ctx, ToCp932(e));
}

// The choice texts of the list, in order (the list end read).
std::vector<std::string> ReadChoiceTexts(ScriptContext& ctx) {
    std::vector<std::string> texts;
    while (!ctx.fault && HasMoreArgs(ctx)) texts.push_back(ReadStrArg(ctx));
    return texts;
}

// Draws the texts into the next slots (those beyond the capacity are dropped, each reported).
void AddChoiceTexts(const std::vector<std::string>& texts, bool extended, std::vector<const char*>* errors) {
    for (const std::string& text : texts) {
        if (gSelection.count >= gSelection.capacity) {
            errors->push_back(TOO_MANY_CHOICES);
            continue;
        }
        if (AddChoiceText(gSystemDat, text, extended) == TEXT_OUTSIDE) errors->push_back(CHOICE_TEXT_OVERFLOW);
    }
}

// The result of a pick into the variable operand at pos (read again there, untraced).
void StoreAtVariable(ScriptContext& ctx, uint32_t pos, int32_t value) {
    ProcState* st = ctx.State();
    const uint32_t saved = st->cursor;
    st->cursor = pos;
    ++ctx.depth;
    int32_t* v = ReadNumVarRef(ctx);
    --ctx.depth;
    st->cursor = saved;
    if (!ctx.fault && v != nullptr) *v = value;
    TraceResult(ctx, value);
}

// Choices still on the screen from a selection that was left by a jump are hidden before new
// ones are built (caller holds gObjLock).
void DropOldChoices() {
    if (gSelection.count != 0) ShowChoiceObjectsNow(SEL_PART_PANEL, SEL_PARTS, false);
}

void WaitForInput(ScriptContext& ctx) {
    SetMainProcWaiting(ctx, true);
    if (IsMainProc(ctx)) MarkMainProcInputWait();
    ctx.Rewind();
}

// ---------------------------------------------------------------------------------------------
// "SEL"
// ---------------------------------------------------------------------------------------------

// The first run: the choices built, laid out and shown. False when the selection shows no
// choice (it then ends at once).
bool StartSel(ScriptContext& ctx) {
    SelectionState& s = gSelection;
    ProcState* st = ctx.State();
    s.selWaiting = false;
    s.commandPos = ctx.commandStart;
    ReadSelectionPoint(ctx);
    if (ctx.fault) return false;
    if (gContinueProc.load()) {
        ShowScriptError(ctx, ToCp932(UNCOMMITTED_CHANGES));
        CommitScene(true, &gPendingTransitionMode);
    }
    RaiseSelectionKeyHold();
    s.variablePos = st->cursor;
    ReadNumVarRef(ctx);
    const std::vector<std::string> texts = ReadChoiceTexts(ctx);
    if (ctx.fault) return false;
    s.afterPos = st->cursor;
    std::vector<const char*> errors;
    bool placed;
    {
        CriticalLockGuard lock(gObjLock);
        DropOldChoices();
        BeginChoices();
        AddChoiceTexts(texts, false, &errors);
        placed = PlaceChoices(gSystemDat, false, {});
        if (s.count != 0) RequestMessageFrame();
    }
    Report(ctx, errors);
    if (!placed) ShowScriptError(ctx, ToCp932(STRETCH_LIMIT_MESSAGE));
    if (s.count == 0) {
        LowerSelectionKeyHold();
        CriticalLockGuard lock(gObjLock);
        EndChoices();
        return false;
    }
    WaitFrameIdle();
    if (!HookSkipping() && IsMainProc(ctx)) gInputHoldoffMs.store(CHOICE_INPUT_HOLDOFF_MS);
    gMessage.waitState = MSG_WAIT_SELECT;
    s.selWaiting = true;
    return true;
}

// A waiting run: the focus, then the pick.
void WaitSel(ScriptContext& ctx) {
    SelectionState& s = gSelection;
    const uint8_t focus = NextChoiceFocus(s.focus);
    if (focus != s.focus) {
        {
            CriticalLockGuard lock(gObjLock);
            if (s.prevFocus != SEL_NO_FOCUS) ShowChoiceFocusPicture(s.prevFocus, false);
            if (focus != SEL_NO_FOCUS) ShowChoiceFocusPicture(focus, true);
            RequestMessageFrame();
        }
        s.focus = s.prevFocus = focus;
        WaitFrameIdle();
    }
    gSelectionWait.store(s.focus != SEL_NO_FOCUS ? 1 : 0);
    if (HookDecidePulse() && s.focus != SEL_NO_FOCUS) {
        const uint8_t picked = s.focus;
        StoreAtVariable(ctx, s.variablePos, picked);
        if (PickSetsReadBit(s.flags)) SetChoiceRead(CurrentReadWord(ctx), picked, true);
        {
            CriticalLockGuard lock(gObjLock);
            ShowChoiceObjectsNow(SEL_PART_PANEL, SEL_PART_FOCUSED, false);
            EndChoices();
            RequestMessageFrame();
        }
        WaitFrameIdle();
        // The press belongs to the choice, not to the message after it.
        if (!HookSkipping()) ClearDecide();
    }
    EndSkipForChoices();
    if (s.count != 0) {
        WaitForInput(ctx);
        return;
    }
    LowerSelectionKeyHold();
    s.focus = s.prevFocus = SEL_NO_FOCUS;
    s.selWaiting = false;
    ctx.State()->cursor = s.afterPos;
    gMessage.waitState = MSG_WAIT_NONE;
    SetMainProcWaiting(ctx, false);
    ResumeSkipThroughSelections();
}

void BodySel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ProcState* st = ctx.State();
    if (st == nullptr || st->seen == nullptr) return;
    const SelectionState& s = gSelection;
    const bool waiting = s.selWaiting && s.count != 0 && s.seenNo == st->seenNo && s.commandPos == ctx.commandStart;
    if (waiting) {
        WaitSel(ctx);
        return;
    }
    if (!StartSel(ctx)) return;
    EndSkipForChoices();
    WaitForInput(ctx);
}

// ---------------------------------------------------------------------------------------------
// The extended selection
// ---------------------------------------------------------------------------------------------

void BodySelExFlgParm(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) gSelection.flags = static_cast<uint8_t>(v & 0xFF);
}

// A read value of "SelEXPulsSet" and "SelEXPulsReSet": positive sets, 0 clears, negative
// leaves the bit.
void ApplyReadValue(uint32_t* word, uint32_t choice, int32_t value) {
    if (value >= 0) SetChoiceRead(word, choice, value != 0);
}

// "SelEXSet" and "SelEXPulsSet" (withValues: each text followed by its read value).
void BuildExtendedSelection(ScriptContext& ctx, bool withValues) {
    SelectionState& s = gSelection;
    ReadSelectionPoint(ctx);
    if (ctx.fault) return;
    RaiseSelectionKeyHold();
    std::vector<std::string> texts;
    std::vector<const char*> errors;
    uint32_t* word = CurrentReadWord(ctx);
    while (!ctx.fault && HasMoreArgs(ctx)) {
        texts.push_back(ReadStrArg(ctx));
        if (!withValues) continue;
        if (!HasMoreArgs(ctx)) {
            errors.push_back(READ_VALUE_MISSING);
            break;
        }
        const int32_t value = ReadIntArg(ctx);
        if (texts.size() <= s.capacity) ApplyReadValue(word, static_cast<uint32_t>(texts.size() - 1), value);
    }
    if (ctx.fault) return;
    bool placed;
    {
        CriticalLockGuard lock(gObjLock);
        DropOldChoices();
        BeginChoices();
        AddChoiceTexts(texts, true, &errors);
        std::vector<bool> readPictures(s.count);
        for (uint32_t i = 0; i < s.count; ++i) readPictures[i] = ShowsReadPictures(s.flags, IsChoiceRead(word, i));
        placed = PlaceChoices(gSystemDat, true, readPictures);
        s.exLoopRunning = false;
        RequestMessageFrame();
    }
    Report(ctx, errors);
    if (!placed) ShowScriptError(ctx, ToCp932(STRETCH_LIMIT_MESSAGE));
    if (s.count == 0) LowerSelectionKeyHold();
    if (IsMainProc(ctx) && !HookSkipping()) gInputHoldoffMs.store(CHOICE_INPUT_HOLDOFF_MS);
    EndSkipForChoices();
    if (s.count != 0) gMessage.waitState = MSG_WAIT_SELECT;
    WaitFrameIdle();
    SleepMs(EXTENDED_PAUSE_MS);
}

void BodySelExSet(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    BuildExtendedSelection(ctx, false);
}

void BodySelExPulsSet(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    BuildExtendedSelection(ctx, true);
}

void BodySelExPulsReSet(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    SelectionState& s = gSelection;
    uint32_t* word = CurrentReadWord(ctx);
    bool tooMany = false, placed = true, changed = false;
    for (uint32_t i = 0; !ctx.fault && HasMoreArgs(ctx); ++i) {
        const int32_t value = ReadIntArg(ctx);
        if (ctx.fault) return;
        if (i >= s.capacity) {
            tooMany = true;
            continue;
        }
        ApplyReadValue(word, i, value);
        if (i >= s.count) continue;
        CriticalLockGuard lock(gObjLock);
        placed = RepictureChoice(gSystemDat, i, ShowsReadPictures(s.flags, IsChoiceRead(word, i))) && placed;
        RequestMessageFrame();
        changed = true;
    }
    if (tooMany) ShowScriptError(ctx, ToCp932(TOO_MANY_CHOICES));
    if (!placed) ShowScriptError(ctx, ToCp932(STRETCH_LIMIT_MESSAGE));
    if (changed) WaitFrameIdle();
}

void BodyDSelExShow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    StageChoiceObjects(v != 0);
}

// Moves the focused picture from the old focus to the new one at once.
void MoveExtendedFocus(uint8_t focus) {
    SelectionState& s = gSelection;
    if (focus == s.focus) return;
    {
        CriticalLockGuard lock(gObjLock);
        if (s.focus != SEL_NO_FOCUS) ShowChoiceFocusObject(s.focus, false);
        if (focus != SEL_NO_FOCUS) ShowChoiceFocusObject(focus, true);
        RequestMessageFrame();
    }
    s.focus = s.prevFocus = focus;
    WaitFrameIdle();
}

void BodySelExLoop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    SelectionState& s = gSelection;
    if (s.count == 0) {
        s.exLoopRunning = false;
        return;
    }
    if (!s.exLoopRunning) {
        s.exLoopRunning = true;
        s.focus = s.prevFocus = SEL_NO_FOCUS;
        s.pointerKnown = false;
        {
            CriticalLockGuard lock(gObjLock);
            ShowChoiceObjectsNow(SEL_PART_PANEL, SEL_PART_FOCUSED, true);
            ShowChoiceObjectsNow(SEL_PART_FOCUSED, SEL_PARTS, false);
            RequestMessageFrame();
        }
        WaitFrameIdle();
    }
    if (gMsgWndState.load() == 1) {
        // Hidden by the reader: no focus until the window is back.
        MoveExtendedFocus(SEL_NO_FOCUS);
        s.pointerKnown = false;
    } else {
        MoveExtendedFocus(NextChoiceFocus(s.focus));
        if (HookDecidePulse() && s.focus != SEL_NO_FOCUS) {
            const uint8_t picked = s.focus;
            s.exLoopRunning = false;
            if (var != nullptr) *var = picked;
            TraceResult(ctx, picked);
            if (PickSetsReadBit(s.flags)) SetChoiceRead(CurrentReadWord(ctx), picked, true);
            MoveExtendedFocus(SEL_NO_FOCUS);
            SleepMs(EXTENDED_PAUSE_MS);
            if (!HookSkipping()) ClearDecide();
            EndSkipForChoices();
            gSelectionWait.store(0);
            SetMainProcWaiting(ctx, false);
            return;
        }
    }
    gSelectionWait.store(s.focus != SEL_NO_FOCUS ? 1 : 0);
    EndSkipForChoices();
    WaitForInput(ctx);
}

void BodySelExEnd(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    SelectionState& s = gSelection;
    if (s.count == 0) return;
    {
        CriticalLockGuard lock(gObjLock);
        ShowChoiceObjectsNow(SEL_PART_PANEL, SEL_PARTS, false);
        RequestMessageFrame();
    }
    WaitFrameIdle();
    LowerSelectionKeyHold();
    {
        CriticalLockGuard lock(gObjLock);
        EndChoices();
    }
    s.exLoopRunning = false;
    s.seenNo = 0xFFFF;
    gMessage.waitState = MSG_WAIT_NONE;
    ResumeSkipThroughSelections();
}

// ---------------------------------------------------------------------------------------------
// Queries and the window
// ---------------------------------------------------------------------------------------------

void BodyGetSelCount(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    if (ctx.fault || v == nullptr) return;
    *v = gSelection.count;
    TraceResult(ctx, *v);
}

void BodyGetSelObjNo(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    const int32_t choice = ReadIntArg(ctx);
    const int32_t part = ReadIntArg(ctx);
    if (ctx.fault || v == nullptr) return;
    *v = static_cast<int32_t>(static_cast<int64_t>(gSystemDat.def.objSelFirst) + int64_t{SEL_PARTS} * choice + part);
    TraceResult(ctx, *v);
}

void BodyGetSelObjPos(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* x = ReadNumVarRef(ctx);
    int32_t* y = ReadNumVarRef(ctx);
    const int32_t choice = ReadIntArg(ctx);
    const int32_t part = ReadIntArg(ctx);
    if (ctx.fault || x == nullptr || y == nullptr) return;
    RECT dest{};
    {
        CriticalLockGuard lock(gObjLock);
        const int32_t o = choice >= 0 ? ChoiceObjNo(static_cast<uint32_t>(choice), part) : -1;
        if (o >= 0) {
            const ObjRecord& r = gScreen.objs[o];
            dest = (r.layerA.image.HasImage() && !r.layerB.image.HasImage()) ? r.layerA.dest : r.layerB.dest;
        }
    }
    *x = dest.left;
    *y = dest.top;
}

void BodyGetSelKidoku(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    const int32_t choice = ReadIntArg(ctx);
    if (ctx.fault || v == nullptr) return;
    *v = choice >= 0 && IsChoiceRead(CurrentReadWord(ctx), static_cast<uint32_t>(choice)) ? 1 : 0;
    TraceResult(ctx, *v);
}

void BodySelectSelWnd(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    const uint16_t n = static_cast<uint16_t>(v & 0xFF);
    if (n >= SYSTEMDAT_SELWND_COUNT) return;  // the definition has 20 records
    SelectSelectionWindow(&ctx, ctx.engine, n);
}

}  // namespace

void SelectSelectionWindow(ScriptContext* ctx, ScriptEngine& engine, uint16_t n) {
    bool failed[4] = {};
    {
        CriticalLockGuard lock(gObjLock);
        BuildSelectionWindow(gSystemDat, n, MessageCgLoader(engine), ctx != nullptr, failed);
    }
    for (int i = 0; i < 4; ++i) {
        if (!failed[i]) continue;
        if (ctx) ShowScriptError(*ctx, ToCp932(PICTURE_LOAD_FAILED[i]));
        else ShowEngineMessage(ToCp932(PICTURE_LOAD_FAILED[i]));
    }
}

void ConstructSelectionParts(ScriptEngine&) {
    ResetSelectionState(gSystemDat);
    gInputQueries.choicesShown = [] { return gSelObjCount.load() != 0; };
    gScriptHooks.releaseButtonKeyHold = LowerSelectionKeyHold;
    gScriptHooks.clearSelExLoop = [](ScriptEngine&) { gSelection.exLoopRunning = false; };
}

void DestroySelectionParts() {
    gInputQueries.choicesShown = nullptr;
    gScriptHooks.releaseButtonKeyHold = LowerButtonKeyHold;
    gScriptHooks.clearSelExLoop = nullptr;
    gSelObjCount.store(0);
}

void RegisterSelectionCommands(CommandBodyTable& t) {
    t.Attach(0x0E02, BodySel);
    t.Attach(0x0E0B, BodySelectSelWnd);
    t.Attach(0x0E1B, BodySelExFlgParm);
    t.Attach(0x0E1C, BodySelExSet);
    t.Attach(0x0E1D, BodySelExLoop);
    t.Attach(0x0E1E, BodySelExEnd);
    t.Attach(0x0E1F, BodyDSelExShow);
    t.Attach(0x0E20, BodyGetSelCount);
    t.Attach(0x0E21, BodyGetSelObjNo);
    t.Attach(0x0E22, BodyGetSelObjPos);
    t.Attach(0x0E23, BodyGetSelKidoku);
    t.Attach(0x0E2A, BodySelExPulsSet);
    t.Attach(0x0E2B, BodySelExPulsReSet);
}
