// Scene commands: the commit of a batch ("Disp", "DispWait"), staged visibility
// ("ShowOBJ", "AllShowOBJ"), the composition hold ("DISPLock") and "GetShowOBJ".
#include "commands/SceneCommands.h"

#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"

namespace {

constexpr const char* LAYER_RANGE = "指定レイヤー番号「%d」が範囲外です";
constexpr const char* CGB_RANGE = "指定ＣＧバッファ番号「%d」が範囲外です";

void BodyDisp(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CommitScene(true, &gPendingTransitionMode);
    WaitFrameIdle();
}

void BodyDispWait(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ProcState* st = ctx.State();
    if (st == nullptr) return;
    bool transitionRuns;
    {
        CriticalLockGuard lock(gObjLock);
        transitionRuns = gScreen.allEfMode == 1 && gScreen.transitionMode != 0;
        // A transition of an earlier commit still runs: let its workers go on and try again.
        if (transitionRuns) gScreen.batchOpen = 0;
    }
    if (transitionRuns) {
        ctx.Rewind();
        SetMainProcWaiting(ctx, true);
        return;
    }
    if (st->dispWaitFlag == 0) {
        st->dispWaitFlag = 1;
        CommitScene(false, &gPendingTransitionMode);
    }
    if (HookProcEffectCount(ctx.proc) != 0) {
        ctx.Rewind();
        if (IsMainProc(ctx)) {
            gMainProcEffectWait = 1;
            SetMainProcWaiting(ctx, true);
        }
        return;
    }
    WaitFrameIdle();
    st->dispWaitFlag = 0;
    gMainProcEffectWait = 0;
    SetMainProcWaiting(ctx, false);
}

void BodyShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t show = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[n];
    if (!ObjHasImage(o)) return;
    BeginSceneBatch();
    o.dirty = 1;
    o.shownRequested = show != 0 ? 1 : 0;
}

void BodyAllShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    const int32_t show = ReadIntArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        if (!IsObjInRanges(i, mask) || !ObjHasImage(o)) continue;
        o.dirty = 1;
        o.shownRequested = show != 0 ? 1 : 0;
    }
}

void BodyDispLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    gScreen.composeSuspended = (v & 0xFF) != 0 ? 1 : 0;
}

void BodyGetShowObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* result = ReadNumVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[n];
    const int32_t v = ObjHasImage(o) && (o.shown || o.shownRequested || o.shownBefore) ? 1 : 0;
    *result = v;
}

}  // namespace

bool CheckObjNumber(ScriptContext& ctx, uint16_t objNo) {
    if (objNo < gScreen.objCount) return true;
    ShowScriptError(ctx, FormatCp932(LAYER_RANGE, static_cast<int>(objNo)));
    return false;
}

bool CheckCgbNumber(ScriptContext& ctx, uint16_t cgbNo) {
    if (cgbNo < gScreen.cgbCount) return true;
    ShowScriptError(ctx, FormatCp932(CGB_RANGE, static_cast<int>(cgbNo)));
    return false;
}

void RegisterSceneCommands(CommandBodyTable& table) {
    table.Register(0x0D00, "Disp", BodyDisp);
    table.Register(0x0D01, "DispWait", BodyDispWait);
    table.Register(0x0D02, "ShowOBJ", BodyShowObj);
    table.Register(0x0D37, "AllShowOBJ", BodyAllShowObj);
    table.Register(0x0D57, "DISPLock", BodyDispLock);
    table.Register(0x0D5A, "GetShowOBJ", BodyGetShowObj);
}
