// Scene commands: the commit of a batch ("Disp", "DispWait"), staged visibility
// ("ShowOBJ", "AllShowOBJ"), the composition hold ("DISPLock") and "GetShowOBJ".
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"

#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "common/ShellGlobals.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"

namespace {

// Commits and waits for the frame within a single run, with no rewind, unlike BodyDispWait.
void BodyDisp(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CommitScene(true, &gPendingTransitionMode);
    WaitFrameIdle();
}

// Waits by rewinding to its own start and returning, so the process runs it again on a later pass.
// dispWaitFlag carries over between these runs whether the commit has been made.
void BodyDispWait(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ProcState* st = ctx.State();
    if (st == nullptr) return;
    bool transitionRuns;
    {
        // The lock covers just the test and the batch flag; the rewind and the return happen after
        // it is released.
        CriticalLockGuard lock(gObjLock);
        transitionRuns = gScreen.allEfMode == 1 && gScreen.transitionMode != 0;
        // A transition of an earlier commit still runs: let its workers go on and try again.
        if (transitionRuns) gScreen.batchOpen = 0;
    }
    // dispWaitFlag is left as it is, so the next run still knows whether its commit is due or
    // done.
    if (transitionRuns) {
        ctx.Rewind();
        SetMainProcWaiting(ctx, true);
        return;
    }
    // The flag is set with the commit so that repeated runs do not commit again.
    if (st->dispWaitFlag == 0) {
        st->dispWaitFlag = 1;
        CommitScene(false, &gPendingTransitionMode);
    }
    // Effects of this process are still counted, so it goes round once more; the main process also
    // marks itself as waiting for them.
    if (HookProcEffectCount(ctx.proc) != 0) {
        ctx.Rewind();
        if (IsMainProc(ctx)) {
            gMainProcEffectWait = 1;
            SetMainProcWaiting(ctx, true);
        }
        return;
    }
    WaitFrameIdle();
    // Cleared for the next "DispWait" of this process, which would otherwise skip its commit.
    st->dispWaitFlag = 0;
    gMainProcEffectWait = 0;
    SetMainProcWaiting(ctx, false);
}

void BodyShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t show = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ShowObj(n, show != 0);
}

void BodyAllShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    const int32_t show = ReadIntArg(ctx);
    if (ctx.fault) return;
    ShowObjRanges(mask, show != 0);
}

void BodyDispLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // Only the low byte counts: 1 holds composition, while 0 and 256 both release it.
    gScreen.composeSuspended = (v & 0xFF) != 0 ? 1 : 0;
}

void BodyGetShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* result = ReadNumVarRef(ctx);
    // A refused number returns before the result is stored, so the variable keeps its value.
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    *result = IsObjShown(n) ? 1 : 0;
}

}  // namespace

void RegisterSceneCommands(CommandBodyTable& table) {
    table.Attach(0x0D00, BodyDisp);
    table.Attach(0x0D01, BodyDispWait);
    table.Attach(0x0D02, BodyShowObj);
    table.Attach(0x0D37, BodyAllShowObj);
    table.Attach(0x0D57, BodyDispLock);
    table.Attach(0x0D5A, BodyGetShowObj);
}
