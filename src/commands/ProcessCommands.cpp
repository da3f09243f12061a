// Process commands: sub processes, locks, priority and in-process calls and jumps.
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/ShellGlobals.h"
#include "script/Processes.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"

namespace {

// Operands are read in script order and the fault flag is tested once after the last read, so a
// failed read starts nothing. The seen number keeps only its low 16 bits (65537 becomes 1), while
// n goes to StartSubProc unchecked.
void BodySubProcLabel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    int32_t seen = ReadIntArg(ctx);
    std::string label = ReadStrArg(ctx);
    if (ctx.fault) return;
    StartSubProc(ctx, n, static_cast<uint16_t>(seen), label, true);
}

void BodySubProc(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    int32_t seen = ReadIntArg(ctx);
    if (ctx.fault) return;
    StartSubProc(ctx, n, static_cast<uint16_t>(seen), {}, false);
}

// Ends the process that runs the command; process 0 gets an error instead and keeps running.
void BodyReleaseProc(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (ctx.proc == 0) {
        ShowScriptError(ctx, ToCp932(script_text::RELEASE_MAIN));
        return;
    }
    EndSubProc(ctx.engine, ctx.proc);
}

void BodyReleaseProcToNo(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Process 0 is refused here too, and the test must come before n indexes the process table.
    if (n < 1 || n >= SCRIPT_PROC_COUNT) {
        ShowScriptError(ctx, ToCp932(script_text::RELEASE_BAD));
        return;
    }
    ProcState* st = ctx.engine.procs[n].current.get();
    // A slot with no current state has nothing to end, so the command returns without an error.
    if (!st) return;
    // The wait is wound up while the state still exists: the hook runs first if one is set, then
    // both wait marks are cleared. st is a borrowed pointer and is not used after EndSubProc.
    if (st->dispWaitFlag) {
        if (gScriptHooks.waitFrameIdle) gScriptHooks.waitFrameIdle();
        st->dispWaitFlag = 0;
        gMainProcEffectWait.store(0);
    }
    EndSubProc(ctx.engine, static_cast<uint16_t>(n));
}

void BodyGetProcOrgData(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    // Taken after the operand is read and held to the end of the body, so the flag and the script
    // variable are both written under the lock.
    CriticalLockGuard guard(gObjLock);
    gContinueProc.store(1);
    *var = static_cast<int32_t>(ctx.State()->origin);
}

void BodyLockProc(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Waits while a batch is on its way to the screen. A batch still being staged (no frame
    // requested yet) is the running process's own: waiting for it would never end.
    if (HookSceneBatchOpen() && HookFrameRequested()) {
        // Rewinds before any operand is read, so the next pass starts the command from its
        // beginning.
        ctx.Rewind();
        return;
    }
    int32_t n = ReadIntArg(ctx);
    int32_t on = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (n < 0 || n >= SCRIPT_PROC_COUNT) {
        ShowScriptError(ctx, FormatCp932(script_text::PROC_OUT_OF_RANGE, n));
        return;
    }
    // Refused for unlocking as well as locking, since on is not looked at yet.
    if (n == ctx.proc) {
        ShowScriptError(ctx, FormatCp932(script_text::LOCK_SELF, n));
        return;
    }
    ProcSlot& slot = ctx.engine.procs[n];
    if (on != 0) {
        // The slot stores the locker's number: process 2 locking process 5 puts 2 in slot 5.
        // Because 0 is a valid process, the unlocked value is -1. Unlocking does not compare the
        // holder, so another process may release the lock.
        slot.lock.store(ctx.proc);
        PauseProcCounters(slot);
    } else {
        slot.lock.store(-1);
        ResumeProcCounters(slot, true);
    }
}

void BodyPriorityOn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // A count, not a switch: two calls need two BodyPriorityOff calls to get back to the start
    // value.
    gProcPriority.fetch_add(1);
}

void BodyPriorityOff(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t v = gProcPriority.load();
    // Lowers the count but stops at 0, where a plain subtraction would wrap. A failed exchange
    // reloads v: if it read 1 and another thread has since made it 0, the loop ends without a
    // change.
    while (v > 0 && !gProcPriority.compare_exchange_weak(v, v - 1)) {
    }
}

// Files a call or jump in the engine's single pending slot; the process switch itself does not
// happen here. While a request is still active the command rewinds, so the earlier one is not
// overwritten.
void SetPendingJump(ScriptContext& ctx, const CommandInfo& info, uint8_t kind, bool withLabel) {
    TraceCommand(ctx, info.name);
    PendingInProcJump& pj = ctx.engine.pendingJump;
    if (pj.active) {
        ctx.Rewind();
        return;
    }
    int32_t n = ReadIntArg(ctx);
    int32_t seen = ReadIntArg(ctx);
    // Read only for the label forms; the others have no such operand, and reading one would run
    // into what follows in the script.
    std::string label = withLabel ? ReadStrArg(ctx) : std::string();
    if (ctx.fault) return;
    pj.kind = kind;
    pj.proc = static_cast<uint16_t>(n);  // a number outside the table is dropped by the dispatcher
    pj.seen = static_cast<uint16_t>(seen);
    pj.label = label;
    // Set after the other fields, so the request is complete once it is marked active.
    pj.active = 1;
}

void BodyInProcCallLabel(ScriptContext& ctx, const CommandInfo& info) { SetPendingJump(ctx, info, PENDING_CALL, true); }
void BodyInProcCall(ScriptContext& ctx, const CommandInfo& info) { SetPendingJump(ctx, info, PENDING_CALL, false); }
void BodyInProcJumpLabel(ScriptContext& ctx, const CommandInfo& info) { SetPendingJump(ctx, info, PENDING_JUMP, true); }
void BodyInProcJump(ScriptContext& ctx, const CommandInfo& info) { SetPendingJump(ctx, info, PENDING_JUMP, false); }

}  // namespace

void RegisterProcessCommands(CommandBodyTable& t) {
    t.Attach(0x0A17, BodySubProcLabel);
    t.Attach(0x0A18, BodySubProc);
    t.Attach(0x0A19, BodyReleaseProc);
    t.Attach(0x0A1A, BodyReleaseProcToNo);
    t.Attach(0x0A1B, BodyGetProcOrgData);
    t.Attach(0x0A1C, BodyLockProc);
    t.Attach(0x0A1D, BodyPriorityOn);
    t.Attach(0x0A1E, BodyPriorityOff);
    // These two codes share their bodies, and so the same count, with 0x0A1D and 0x0A1E; an On
    // from one pair can be undone by an Off from the other.
    t.Attach(0x0A6F, BodyPriorityOn);
    t.Attach(0x0A70, BodyPriorityOff);
    t.Attach(0x0A75, BodyInProcCallLabel);
    t.Attach(0x0A76, BodyInProcCall);
    t.Attach(0x0A77, BodyInProcJumpLabel);
    t.Attach(0x0A78, BodyInProcJump);
}
