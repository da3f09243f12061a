// Flow control: blocks, loops, gotos, calls, returns and jumps between Seens.
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "save/LocalLoad.h"
#include "script/Processes.h"
#include "script/Readers.h"
#include "script/ScriptGlobals.h"
#include "text/MessageText.h"
#include "text/Selection.h"

namespace {

// Carries out the script's control flow by moving the process's read cursor. The block commands
// hold code offsets, and the process's ifFlag takes the outcome of a condition from BodyIf to the
// else behind it. The calls share BeginCall, which pushes a frame, so whatever is needed from the
// caller has to be fetched before it. Bodies that read operands test ctx.fault before they move
// the cursor.
constexpr uint16_t OP_ELSE = 0x0A3E;
// Both values must stay equal to the codes attached in RegisterFlowCommands, since BodyBlockEnd
// compares the opener code held in the script with them.
constexpr uint16_t OP_WHILE = 0x0A3F;

uint32_t CodeStartOf(ScriptContext& ctx) {
    ProcState* st = ctx.State();
    return st && st->seen ? st->seen->codeStart : 0;
}

// For the trace only: code start 0x200 and offset 0x30 are shown as 0x230. A process without a
// Seen counts from 0.
int32_t BlockNumber(ScriptContext& ctx, uint32_t codeOffset) {
    return static_cast<int32_t>(static_cast<uint64_t>(CodeStartOf(ctx)) + codeOffset);
}

void SetIfFlag(ScriptContext& ctx, uint8_t v) {
    if (ProcState* st = ctx.State()) st->ifFlag = v;
}

// The flag is the reverse of the condition: 0 means the block is entered, 1 means it was passed
// over and an else may run.
void BodyIf(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t cond = EvalCondition(ctx);
    uint32_t end = ReadU32(ctx);
    AppendTraceNumber(ctx, static_cast<int32_t>(ctx.commandStart));
    if (ctx.fault) return;
    if (cond) {
        SetIfFlag(ctx, 0);
    } else {
        // For an else to run, this offset has to lie behind the block's own end command, because
        // BodyBlockEnd would put the flag back to 0.
        SetCursorToCode(ctx, end);
        SetIfFlag(ctx, 1);
        TraceBlockEnd(ctx, "if", static_cast<int32_t>(ctx.commandStart));
    }
}

void BodyElse(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t end = ReadU32(ctx);
    AppendTraceNumber(ctx, static_cast<int32_t>(ctx.commandStart));
    if (ctx.fault) return;
    // The flag stays 1 while the else block runs; BodyBlockEnd clears it. Any other value skips
    // the block.
    if (ctx.State()->ifFlag == 1) return;
    SetCursorToCode(ctx, end);
    SetIfFlag(ctx, 0);
    TraceBlockEnd(ctx, "else", static_cast<int32_t>(ctx.commandStart));
}

void BodyWhile(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t cond = EvalCondition(ctx);
    uint32_t end = ReadU32(ctx);
    AppendTraceNumber(ctx, static_cast<int32_t>(ctx.commandStart));
    if (ctx.fault) return;
    // A true condition just lets the cursor run on into the block. The repeat comes from
    // BodyBlockEnd, which sends the cursor back to the offset it holds.
    if (!cond) SetCursorToCode(ctx, end);
}

void BodyBreak(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t block = ReadU32(ctx);
    uint32_t end = ReadU32(ctx);
    AppendTraceNumber(ctx, BlockNumber(ctx, block));
    if (ctx.fault) return;
    SetCursorToCode(ctx, end);
    // A break out of an else block never reaches that block's end command, so the flag, still 1
    // there, has to be cleared here.
    SetIfFlag(ctx, 0);
}

void BodyContinue(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t start = ReadU32(ctx);
    AppendTraceNumber(ctx, BlockNumber(ctx, start));
    if (ctx.fault) return;
    SetCursorToCode(ctx, start);
    // Cleared for the same reason as in BodyBreak: the jump may leave an open else block.
    SetIfFlag(ctx, 0);
}

void BodyBlockEnd(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint16_t opener = ReadU16(ctx);
    uint32_t pos = ReadU32(ctx);
    AppendTraceText(ctx, opener == OP_WHILE ? "(while)" : opener == OP_ELSE ? "(else)" : "(if)");
    AppendTraceNumber(ctx, BlockNumber(ctx, pos));
    if (ctx.fault) return;
    // A finished if block leaves 0, which makes a following BodyElse skip its block. A while end
    // leaves the flag alone.
    if (opener == OP_WHILE) SetCursorToCode(ctx, pos);
    else SetIfFlag(ctx, 0);
}

void BodyGoto(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t off = ReadLabelTarget(ctx);
    if (ctx.fault) return;
    SetCursorToCode(ctx, off);
    SetIfFlag(ctx, 0);
    SetMainProcWaiting(ctx, false);
}

// The common start of the calls: the caller's wait counter stops and a new frame is pushed.
// False (the error shown, the process stopped) when the call stack is already at its bound.
bool BeginCall(ScriptContext& ctx) {
    // Checked before anything is changed, so a refused call leaves the caller's counter and
    // waiting state as they were.
    if (!CallDepthAllows(ctx)) return false;
    // Has to come before PushCall, while ctx.State() still gives the caller.
    StopTimer(ctx.State()->waitCounter.get());
    SetMainProcWaiting(ctx, false);
    PushCall(ctx.engine, ctx.proc, CALL_KIND_SCENARIO);
    return true;
}

void BodyCall(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t off = ReadLabelTarget(ctx);
    if (ctx.fault) return;
    // The Seen is copied out before the push and given to the new frame, because a near call stays
    // in the same Seen.
    ProcState* caller = ctx.State();
    uint16_t seenNo = caller->seenNo;
    SeenEntry* seen = caller->seen;
    if (!BeginCall(ctx)) return;
    ProcState* st = ctx.State();
    st->seenNo = seenNo;
    st->seen = seen;
    SetCursorToCode(ctx, off);
}

void BodyFarCallLabel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t seen = ReadIntArg(ctx);
    std::string label = ReadStrArg(ctx);
    // The arguments are read before BeginCall, so the caller's cursor already stands behind them
    // when the new frame is pushed.
    if (ctx.fault || !BeginCall(ctx)) return;
    JumpToLabel(ctx, static_cast<uint16_t>(seen), label);
}

void BodyFarCall(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t seen = ReadIntArg(ctx);
    if (ctx.fault || !BeginCall(ctx)) return;
    // The number is cut to 16 bits: 65537 becomes Seen 1.
    JumpToSeen(ctx, static_cast<uint16_t>(seen));
}

void BodyReleaseCallStack(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ProcState* st = ctx.State();
    // The counters are stopped through st before the stack is released, and st is not used after
    // that.
    StopTimer(st->waitCounter.get());
    StopTimer(st->secondCounter.get());
    ReleaseCallStack(ctx.engine, ctx.proc);
    SetMainProcWaiting(ctx, false);
    // Choices left on the screen by the main process go: hidden and shown so, with the
    // selection state and the buttons' key hold back to nothing.
    if (ctx.proc == 0 && gSelObjCount.load() != 0) {
        {
            CriticalLockGuard lock(gObjLock);
            ClearSelectionObjects();
            RequestMessageFrame();
        }
        // The inner scope has let gObjLock go by now; waiting with it held could block a frame
        // that needs the lock.
        WaitFrameIdle();
        ClearButtonKeyHold();
    }
}

// Leaving the frame that ran a local load lets the load's locks go, whichever return leaves it.
void BodyReturn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Asked before the return, since it concerns the frame that the return is about to leave.
    const bool leavesLoad = ReturnLeavesLoadFrame(ctx.engine, ctx.proc);
    if (ReturnFromCall(ctx) && leavesLoad) ReleaseLoadLocks(ctx.engine);
}

void BodyLoadToReturn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ReturnFromCall(ctx);
    // Unlike BodyReturn, this lets the locks go whatever frame is left and whether or not the
    // return succeeds.
    ReleaseLoadLocks(ctx.engine);
}

void BodyJump(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t seen = ReadIntArg(ctx);
    if (ctx.fault) return;
    JumpToSeen(ctx, static_cast<uint16_t>(seen));
    SetMainProcWaiting(ctx, false);
}

void BodyJumpLabel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t seen = ReadIntArg(ctx);
    std::string label = ReadStrArg(ctx);
    if (ctx.fault) return;
    JumpToLabel(ctx, static_cast<uint16_t>(seen), label);
    // The jump may leave an open block, whose flag must not reach the code at the label.
    SetIfFlag(ctx, 0);
    SetMainProcWaiting(ctx, false);
}

}  // namespace

void RegisterFlowCommands(CommandBodyTable& t) {
    t.Attach(0x0A3D, BodyIf);
    t.Attach(0x0A3E, BodyElse);
    t.Attach(0x0A3F, BodyWhile);
    t.Attach(0x0A40, BodyBreak);
    t.Attach(0x0A41, BodyContinue);
    t.Attach(0x0A42, BodyGoto);
    t.Attach(0x0A43, BodyCall);
    t.Attach(0x0A44, BodyFarCallLabel);
    t.Attach(0x0A45, BodyFarCall);
    t.Attach(0x0A46, BodyReleaseCallStack);
    t.Attach(0x0A47, BodyReturn);
    t.Attach(0x0A48, BodyJump);
    t.Attach(0x0A49, BodyJumpLabel);
    t.Attach(0x0A80, BodyLoadToReturn);
    // One code closes all block kinds; the opener operand tells them apart.
    t.Attach(0xFFFE, BodyBlockEnd);
}
