// Shake commands: one object or the whole screen shakes along explicit keys ("ObjShake",
// "Shake", "ShakeBC") or along swings computed from amplitudes and intervals ("ObjShakeEx",
// "ShakeEx", "ShakeBCEx"). Each starts its worker for the next commit and returns at once.
#include <cstdint>
#include <utility>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/ScriptHooks.h"
#include "effects/EffectProtocol.h"
#include "effects/Shakes.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"

namespace {

constexpr uint16_t OP_OBJ_SHAKE = 0x0F14;
constexpr uint16_t OP_OBJ_SHAKE_EX = 0x0F15;
constexpr uint16_t OP_SHAKE = 0x0F3A;
constexpr uint16_t OP_SHAKE_BC = 0x0F3B;
constexpr uint16_t OP_SHAKE_EX = 0x0F3C;

// Under gObjLock: the batch, then the worker of the object or of the screen.
void StartShake(ScriptContext& ctx, int32_t objNo, ShakeKeys keys, bool tiled) {
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    EffectStart start;
    start.proc = ctx.proc;
    gAnimGo = 0;
    if (objNo < 0) {
        StartScreenShake(start, std::move(keys), tiled);
        return;
    }
    // A shake is a worker of the layer like the layer effects: an earlier "StopEffectLS" does
    // not stop it (a refused one leaves the flag).
    if (StartObjShake(objNo, start, std::move(keys))) gScreen.objs[objNo].efsFlag = 0;
}

// "ObjShake", "Shake", "ShakeBC": (duration, x, y) until the list ends.
void BodyShakeList(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const bool obj = info.code == OP_OBJ_SHAKE;
    const uint16_t objNo = obj ? ReadObjOrCgbNumber(ctx) : 0;
    std::vector<ShakeKey> keys;
    while (!ctx.fault && HasMoreArgs(ctx)) {
        ShakeKey k;
        k.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
        k.x = ReadIntArg(ctx);
        k.y = ReadIntArg(ctx);
        keys.push_back(k);
    }
    if (ctx.fault || (obj && !CheckObjNumber(ctx, objNo))) return;
    // The main process does not shake while skipping; sub-processes do.
    if (ctx.proc == 0 && HookSkipping()) return;
    StartShake(ctx, obj ? objNo : -1, ShakeKeys::List(std::move(keys)), info.code != OP_SHAKE_BC);
}

// "ObjShakeEx", "ShakeEx", "ShakeBCEx": ax, ix, ay, iy, length; only the main process, and not
// while skipping.
void BodyShakeSwings(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const bool obj = info.code == OP_OBJ_SHAKE_EX;
    const uint16_t objNo = obj ? ReadObjOrCgbNumber(ctx) : 0;
    int32_t v[5];
    for (int32_t& x : v) x = ReadIntArg(ctx);
    if (ctx.fault || (obj && !CheckObjNumber(ctx, objNo))) return;
    if (ctx.proc != 0 || HookSkipping()) return;
    StartShake(ctx, obj ? objNo : -1, ShakeKeys::Swings(v[0], v[1], v[2], v[3], v[4]), info.code != OP_SHAKE_EX + 1);
}

}  // namespace

void RegisterShakeCommands(CommandBodyTable& t) {
    t.Attach(OP_OBJ_SHAKE, BodyShakeList);
    t.Attach(OP_OBJ_SHAKE_EX, BodyShakeSwings);
    t.Attach(OP_SHAKE, BodyShakeList);
    t.Attach(OP_SHAKE_BC, BodyShakeList);
    t.Attach(OP_SHAKE_EX, BodyShakeSwings);
    t.Attach(OP_SHAKE_EX + 1, BodyShakeSwings);  // "ShakeBCEx"
}
