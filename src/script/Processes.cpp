// Jumps, calls, returns and the starting and ending of processes.
#include "script/Processes.h"

#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/DebugConfig.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"

namespace {

// Moves processes through the script: a jump re-aims a slot's current state, a call pushes that
// state onto the slot's stack and puts a new one in its place, and a return moves the innermost
// one back. States taken out of a slot are parked in this list instead of being destroyed, so
// pointers to them stay valid until FreeRetiredProcStates runs. The list is per thread, so it must
// be emptied on the thread that filled it.
thread_local std::vector<std::unique_ptr<ProcState>> tRetired;

void SetDebugTitle(uint16_t seen, int32_t line) {
    if (!gDebugMode.load() || !gScriptHooks.setWindowTitle) return;
    std::string title = GetGameTitle();
    char buf[400];
    if (line < 0) std::snprintf(buf, sizeof buf, "%s  [Seen%04d]", title.c_str(), seen);
    else std::snprintf(buf, sizeof buf, "%s  [Seen%04d (%d)]", title.c_str(), seen, line);
    gScriptHooks.setWindowTitle(buf);
}

}  // namespace

void RetireProcState(std::unique_ptr<ProcState> state) {
    if (state) tRetired.push_back(std::move(state));
}

void FreeRetiredProcStates() { tRetired.clear(); }

// Flags and timers are cleared together, because ResumeProcCounters and ReturnFromCall restart
// timers by the flags: one left set would revive a wait from before the jump.
void ResetProcWaits(ProcState* st) {
    st->ifFlag = 0;
    st->waitFlag = 0;
    st->countFlag = 0;
    st->dispWaitFlag = 0;
    StopTimer(st->waitCounter.get());
    StopTimer(st->secondCounter.get());
}

namespace {

// byLabel: the label is looked up in the Seen's table (an empty name too); otherwise the jump
// goes to the Seen's code start.
bool JumpProc(ScriptContext& ctx, uint16_t proc, uint16_t seen, std::string_view label, bool byLabel,
              bool stopOnFailure) {
    ScriptEngine& engine = ctx.engine;
    ProcState* st = engine.procs[proc].current.get();
    if (!st) return false;
    SeenEntry* entry = FindSeen(engine, seen);
    uint32_t offset = 0;
    bool ok = entry != nullptr;
    if (!ok) {
        ShowScriptError(ctx, FormatCp932(script_text::SEEN_NOT_FOUND, seen));
    } else if (byLabel && !FindSeenLabel(*entry, label, &offset)) {
        std::string name(label);
        ShowScriptError(ctx, FormatCp932(script_text::LABEL_NOT_FOUND, seen, name.c_str()));
        ok = false;
    }
    st = engine.procs[proc].current.get();  // the box does not change it, but stay safe
    if (!st) return false;
    // Set even when the lookup failed, so the state names the Seen that was asked for while its
    // seen pointer is null.
    st->seenNo = seen;
    if (!ok) {
        st->seen = nullptr;
        // Jumps of the running process stop the whole engine on failure; those aimed at a process
        // by number through JumpProcToSeen or JumpProcToLabel only leave that process without a
        // Seen.
        if (stopOnFailure) engine.stopped.store(1);
        return false;
    }
    st->seen = entry;
    // The label offset counts from the code start. The sum is made in 64 bits so it cannot wrap,
    // then held at the Seen's end: start 100 plus offset 50 in a Seen of 120 bytes gives 120.
    st->cursor = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(entry->codeStart) + offset, entry->Size()));
    ResetProcWaits(st);
    if (proc == 0 && gDebugMode.load()) {
        st->debugLine = -1;
        SetDebugTitle(seen, -1);
    }
    return true;
}

}  // namespace

bool JumpProcToTarget(ScriptContext& ctx, uint16_t proc, uint16_t seen, std::string_view label, bool stopOnFailure) {
    // An empty label means the code start here, whereas JumpToLabel and JumpProcToLabel look the
    // empty name up.
    return JumpProc(ctx, proc, seen, label, !label.empty(), stopOnFailure);
}

bool JumpToSeen(ScriptContext& ctx, uint16_t seen) { return JumpProc(ctx, ctx.proc, seen, {}, false, true); }
bool JumpToLabel(ScriptContext& ctx, uint16_t seen, std::string_view label) {
    return JumpProc(ctx, ctx.proc, seen, label, true, true);
}
bool JumpProcToSeen(ScriptContext& ctx, uint16_t proc, uint16_t seen) { return JumpProc(ctx, proc, seen, {}, false, false); }
bool JumpProcToLabel(ScriptContext& ctx, uint16_t proc, uint16_t seen, std::string_view label) {
    return JumpProc(ctx, proc, seen, label, true, false);
}

// PushCall does not check the depth itself, so this has to be asked before it. A stack already
// holding MAX_CALL_DEPTH frames is refused.
bool CallDepthAllows(ScriptContext& ctx) {
    ProcSlot& slot = ctx.Slot();
    if (slot.stack.size() < MAX_CALL_DEPTH) return true;
    ProcState* st = slot.current.get();
    ShowScriptError(ctx, FormatCp932(script_text::CALL_TOO_DEEP, static_cast<unsigned>(MAX_CALL_DEPTH),
                                     st ? st->seenNo : 0));
    // The runaway frames go at once; the process stops where it is.
    ReleaseCallStack(ctx.engine, ctx.proc);
    if (ProcState* cur = slot.current.get()) cur->seen = nullptr;
    if (ctx.proc == 0) ctx.engine.stopped.store(1);
    return false;
}

void PushCall(ScriptEngine& engine, uint16_t proc, uint8_t kind) {
    ProcSlot& slot = engine.procs[proc];
    CallFrame frame;
    // The caller's state object only changes owner, so pointers to it stay valid but no longer
    // name the slot's current state. The new state has no target until a jump gives it one.
    frame.state = std::move(slot.current);
    frame.kind = kind;
    slot.stack.push_back(std::move(frame));
    slot.current = NewProcState();
}

bool ReturnFromCall(ScriptContext& ctx) {
    ProcSlot& slot = ctx.Slot();
    if (slot.stack.empty()) {
        ShowEngineMessage(ToCp932(script_text::RETURN_UNKNOWN));
        gInputSuspended.store(0);
        return false;
    }
    if (slot.stack.back().kind == CALL_KIND_CLOSE_HANDLER) {
        // Counters paused for the close handler run again; paused ones (flag 2) stay paused.
        for (CallFrame& f : slot.stack)
            if (f.state && f.state->countFlag == 1) StartTimerMsScaled(f.state->secondCounter.get());
        if (ctx.proc == 0) {
            // The close was declined: the window may offer the next close to the scenario.
            gEventHandlerDepth.store(0);
            gGameEndMode.store(0);
        }
    }
    // Retired first, since the assignment below would otherwise destroy the state that the
    // returning command may still be using.
    RetireProcState(std::move(slot.current));
    slot.current = std::move(slot.stack.back().state);
    slot.stack.pop_back();
    if (!slot.current) slot.current = NewProcState();
    ProcState* st = slot.current.get();
    // PauseProcCounters leaves the wait counters of stacked frames alone, and a wait that was
    // pending at the call goes on from here.
    if (st->waitFlag) StartTimerMs(st->waitCounter.get(), 1);
    if (ctx.proc == 0) {
        gMainProcWaiting.store(0);
        SetDebugTitle(st->seenNo, st->debugLine);
    }
    gInputSuspended.store(0);
    return true;
}

void ReleaseCallStack(ScriptEngine& engine, uint16_t proc) {
    ProcSlot& slot = engine.procs[proc];
    for (CallFrame& f : slot.stack) RetireProcState(std::move(f.state));
    slot.stack.clear();
}

bool StartSubProc(ScriptContext& ctx, int32_t n, uint16_t seen, std::string_view label, bool withLabel) {
    if (n < 1 || n >= SCRIPT_PROC_COUNT) {
        ShowScriptError(ctx, ToCp932(script_text::SUBPROC_BAD));
        return false;
    }
    ScriptEngine& engine = ctx.engine;
    ProcSlot& slot = engine.procs[n];
    // The old run is cleared before the target is looked up, so a failed start does not bring it
    // back: the slot keeps a new state without a Seen.
    ReleaseCallStack(engine, static_cast<uint16_t>(n));
    RetireProcState(std::move(slot.current));
    slot.current = NewProcState();
    UpdateLiveSubProcCount(engine);
    if (withLabel) return JumpProcToLabel(ctx, static_cast<uint16_t>(n), seen, label);
    return JumpProcToSeen(ctx, static_cast<uint16_t>(n), seen);
}

void EndSubProc(ScriptEngine& engine, uint16_t n) {
    if (n < 1 || n >= SCRIPT_PROC_COUNT) return;
    ProcSlot& slot = engine.procs[n];
    if (!slot.current) return;
    // Stopped explicitly, because a retired state lives on until the list is emptied.
    StopTimer(slot.current->waitCounter.get());
    StopTimer(slot.current->secondCounter.get());
    ReleaseCallStack(engine, n);
    RetireProcState(std::move(slot.current));
    UpdateLiveSubProcCount(engine);
}

// The flags stay as they are; ResumeProcCounters reads them to know which timers to restart.
void PauseProcCounters(ProcSlot& slot) {
    if (ProcState* st = slot.current.get()) {
        StopTimer(st->waitCounter.get());
        StopTimer(st->secondCounter.get());
    }
    for (CallFrame& f : slot.stack)
        if (f.state) StopTimer(f.state->secondCounter.get());
}

void ResumeProcCounters(ProcSlot& slot, bool resumeWaitCounter) {
    if (ProcState* st = slot.current.get()) {
        if (resumeWaitCounter && st->waitFlag) StartTimerMs(st->waitCounter.get(), 1);
        // Only flag 1 restarts the counter, so one paused with flag 2 stays paused.
        if (st->countFlag == 1) StartTimerMsScaled(st->secondCounter.get());
    }
    for (CallFrame& f : slot.stack)
        if (f.state && f.state->countFlag == 1) StartTimerMsScaled(f.state->secondCounter.get());
}
