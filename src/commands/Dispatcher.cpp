// The command dispatcher: entry polling, fetch, dispatch and the after-command duties.
#include "commands/Dispatcher.h"

#include <cstring>
#include <mutex>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/CommandLog.h"
#include "platform/Platform.h"
#include "script/Processes.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"
#include "script/ScriptThread.h"

// ---------------------------------------------------------------------------
// The after-command duties
// ---------------------------------------------------------------------------

namespace {

constexpr uint16_t OP_SEL = 0x0E02;

std::string LabelText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The call (role 10) or jump (role 11) of a key or in-process jump, then the jump itself.
void TakeKeyOrPendingJump(ScriptContext& ctx, uint8_t role, uint16_t seen, const std::string& label) {
    ProcSlot& slot = ctx.Slot();
    ProcState* st = slot.current.get();
    if (!st) return;
    if (role == PENDING_CALL) {
        StopTimer(st->waitCounter.get());
        if (st->seen && st->cursor + 2 <= st->seen->Size() && gScriptHooks.releaseButtonKeyHold) {
            const uint8_t* at = st->seen->image.data() + st->cursor;
            if ((at[0] | (at[1] << 8)) == OP_SEL) gScriptHooks.releaseButtonKeyHold();
        }
        gSelectionWait.store(0);
        PushCall(ctx.engine, ctx.proc, CALL_KIND_SCENARIO);
        // The new frame starts in the caller's Seen until the jump sets it.
        slot.current->seenNo = slot.stack.back().state->seenNo;
        slot.current->seen = slot.stack.back().state->seen;
        slot.current->cursor = slot.stack.back().state->cursor;
    } else {
        StopTimer(st->waitCounter.get());
        StopTimer(st->secondCounter.get());
        st->waitFlag = 0;
        st->countFlag = 0;
        gSelectionWait.store(0);
        if (gScriptHooks.clearSelExLoop) gScriptHooks.clearSelExLoop(ctx.engine);
    }
    SetMainProcWaiting(ctx, false);
    JumpProcToTarget(ctx, ctx.proc, seen, label, true);
}

// Restarts what a close event paused: the current frame's counters and the second counters of
// the frames that were on the stack before the event's own push (pushed = 1 for event 255).
void ResumeAfterCloseEvent(ProcSlot& slot, size_t pushed) {
    if (ProcState* st = slot.current.get()) {
        if (st->waitFlag) StartTimerMs(st->waitCounter.get(), 1);
        if (st->countFlag == 1) StartTimerMsScaled(st->secondCounter.get());
    }
    size_t n = slot.stack.size() >= pushed ? slot.stack.size() - pushed : 0;
    for (size_t i = 0; i < n; ++i) {
        ProcState* f = slot.stack[i].state.get();
        if (f && f->countFlag == 1) StartTimerMsScaled(f->secondCounter.get());
    }
}

// The close question. Returns true when the user confirmed (the engine is then stopped).
bool AskCloseQuestion(ScriptContext& ctx) {
    std::string title = GetGameTitle();
    std::string text = IsEnglish() ? FormatCp932(script_text::EXIT_QUESTION_EN, title.c_str())
                                   : FormatCp932(script_text::EXIT_QUESTION, title.c_str());
    ShowMainWindowForBox();
    SendCursorRequest(WMC_SHOW_CURSOR);
    int answer;
    {
        // Sub processes run on behind the question.
        SubProcThreadScope subProcs(ctx.engine);
        answer = ScriptMessageBox(title, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    }
    if (answer == IDYES) {
        ctx.engine.stopped.store(1);
        return true;
    }
    SendCursorRequest(WMC_HIDE_CURSOR);
    SleepMs(100);
    HookClearKeys();
    return false;
}

enum class EventOutcome { None, Handled, Stopped };

// System events and pending jumps; runs with gButtonLock held except around the question.
EventOutcome HandleEventsAndJumps(ScriptContext& ctx) {
    ScriptEngine& engine = ctx.engine;
    ProcSlot& slot = ctx.Slot();
    uint8_t ev = gSystemEvent.load();
    if (ev >= 1 && ev < KEY_CODE_COUNT) {
        const KeyJumpEntry& entry = gKeyJumpTable[ev];
        if (entry.proc != ctx.proc || !slot.current) return EventOutcome::None;
        uint8_t role = gScriptHooks.keyRole ? gScriptHooks.keyRole(ev) : 0;
        if (role == PENDING_CALL || role == PENDING_JUMP)
            TakeKeyOrPendingJump(ctx, role, entry.seen, LabelText(entry.label, sizeof entry.label));
        gSystemEvent.store(0);
        return EventOutcome::Handled;
    }
    if (ev >= KEY_CODE_COUNT) {
        if (ctx.proc != 0 || !slot.current) return EventOutcome::None;
        const SystemDef& d = gSystemDat.def;
        if (ev == 255 || ev == 254) {
            if (gEventHandlerDepth.load() != 0) {
                gSystemEvent.store(0);  // a close met while the handler runs is dropped
                return EventOutcome::Handled;
            }
            gSystemEvent.store(0);
            PauseProcCounters(slot);
            if (ev == 255) {
                gEventHandlerDepth.fetch_add(1);
                PushCall(engine, 0, CALL_KIND_CLOSE_HANDLER);
                JumpProcToTarget(ctx, 0, d.closeSeen, LabelText(d.closeLabel, sizeof d.closeLabel), true);
                ResumeAfterCloseEvent(slot, 1);
            } else {
                LeaveCriticalLock(&gButtonLock);
                bool yes = AskCloseQuestion(ctx);
                EnterCriticalLock(&gButtonLock);
                if (yes) return EventOutcome::Stopped;
                ResumeAfterCloseEvent(slot, 0);
            }
            return EventOutcome::Handled;
        }
        if (ev == 253 || ev == 252) {
            uint32_t seen = ev == 253 ? d.event253Seen : d.event252Seen;
            const char* label = ev == 253 ? d.event253Label : d.event252Label;
            gSystemEvent.store(0);
            if (seen != SYSTEMDAT_NO_HANDLER) {
                PushCall(engine, 0, CALL_KIND_SCENARIO);
                JumpProcToTarget(ctx, 0, static_cast<uint16_t>(seen), LabelText(label, 260), true);
            }
            return EventOutcome::Handled;
        }
        gSystemEvent.store(0);
        return EventOutcome::Handled;
    }
    PendingInProcJump& pj = engine.pendingJump;
    // Aimed at no process or at an empty slot: nobody would take it, and it would hold every
    // later in-process command, so it is dropped.
    if (pj.active && (pj.proc >= SCRIPT_PROC_COUNT || !engine.procs[pj.proc].current)) pj.active = 0;
    if (pj.active && pj.proc == ctx.proc && slot.current) {
        pj.active = 0;
        TakeKeyOrPendingJump(ctx, pj.kind, pj.seen, pj.label);
        return EventOutcome::Handled;
    }
    return EventOutcome::None;
}

bool EventsAllowed(const ScriptEngine& engine) {
    return gProgEFActive.load() == 0 && gInsCallLock.load() == 0 && engine.keyButtonSwitch &&
           !HookScreenEffectActive() && gProcPriority.load() == 0 && !HookSceneBatchOpen();
}

}  // namespace

// ---------------------------------------------------------------------------
// ExecScriptCommand
// ---------------------------------------------------------------------------

void ExecScriptCommand(ScriptEngine& engine, uint16_t process, TraceState& trace) {
    ExecScriptCommandWith(GetCommandBodyTable(), engine, process, trace);
}

void ExecScriptCommandWith(const CommandBodyTable& bodies, ScriptEngine& engine, uint16_t process, TraceState& trace) {
    // Plain facts for readers on other threads; no other memory is published through them.
    engine.currentProc.store(process, std::memory_order_relaxed);
    if (engine.stopped.load()) {
        if (!engine.closePosted.exchange(1)) {
            gQuitMode.store(1);
            PostCloseToMainWindow();
        }
        return;
    }
    if (gProcPriority.load() == 0 && !HookSceneBatchOpen() && !HookScreenEffectActive() && engine.keyButtonSwitch &&
        gInsCallLock.load() == 0) {
        CriticalLockGuard guard(gButtonLock);
        bool newPass = process <= gLastPolledProc.load() && gProcPriority.load() == 0;
        if (gScriptHooks.pollKeysAndButtons) gScriptHooks.pollKeysAndButtons(engine, process, trace, newPass);
        gLastPolledProc.store(process, std::memory_order_relaxed);  // read and written under gButtonLock
    }
    if (engine.stopped.load()) return;

    ScriptContext ctx(engine, process, trace);
    ProcSlot& slot = engine.procs[process];
    ProcState* st = slot.current.get();
    if (slot.lock.load() == -1 && st && st->seen && st->cursor < st->seen->Size()) {
        ctx.commandStart = st->cursor;
        ctx.opcode = ReadU16(ctx);
        if (ProcState* main = engine.procs[0].current.get()) {
            if (gMainProcSeen.load(std::memory_order_relaxed) != main->seenNo)
                gMainProcSeen.store(main->seenNo, std::memory_order_relaxed);
        }
        if (!ctx.fault) {
            const CommandInfo* info = FindCommandByCode(ctx.opcode);
            if (info) {
                CommandBody body = bodies.Find(ctx.opcode);
                if (body) body(ctx, *info);
                else RunGenericCommand(ctx, *info);
            }
        }
    }

    // The duties after the command, in order. The log line.
    WriteDebugLog(trace, 0, process);
    // Key and in-process jumps, system events.
    if (!ctx.fault && !engine.stopped.load() && slot.current && EventsAllowed(engine)) {
        CriticalLockGuard guard(gButtonLock);
        if (gProcPriority.load() == 0 && !HookSceneBatchOpen()) {
            if (HandleEventsAndJumps(ctx) == EventOutcome::Stopped) {
                FreeRetiredProcStates();
                return;
            }
        }
    }
    // The debug watch window.
    st = slot.current.get();
    if (st && st->seen && gScriptHooks.notifyWatch) gScriptHooks.notifyWatch(process, st->seenNo);
    // The end of the code.
    st = slot.current.get();
    if (st && st->seen && !engine.stopped.load() && (ctx.fault || st->cursor >= st->seen->Size())) StopAtEndOfText(ctx);
    FreeRetiredProcStates();
}

void InstallCommandDispatcher() {
    gScriptHooks.execCommand = [](ScriptEngine& engine, uint16_t proc, TraceState& trace) {
        ExecScriptCommand(engine, proc, trace);
    };
}
