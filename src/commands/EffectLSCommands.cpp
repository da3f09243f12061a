// EffectLS commands: an object's transform (the source rectangle and angle of its picture, or
// for the resize form its position, size and angle) moved over a duration by a transform
// re-render worker that starts with the batch's commit; while the main process skips, the end
// state at once.
#include <algorithm>
#include <cstdint>
#include <string>

#include "animation/TransformWorkers.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"

namespace {

struct EffectLSArgs {
    uint16_t objNo = 0;
    int32_t durationMs = 0;
    TransformTargets targets;
    uint8_t quality = 0;
    uint8_t easing = 0;
};

EffectLSArgs ReadEffectLSArgs(ScriptContext& ctx) {
    EffectLSArgs a;
    a.objNo = ReadObjOrCgbNumber(ctx);
    a.durationMs = ReadIntArg(ctx);
    a.targets.x = ReadIntArg(ctx);
    a.targets.y = ReadIntArg(ctx);
    a.targets.width = ReadIntArg(ctx);
    a.targets.height = ReadIntArg(ctx);
    a.targets.angle = ReadIntArg(ctx);
    a.quality = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    a.easing = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    return a;
}

// Which worker an "EffectLS_Trans" gets, from the object's layers: a playing AniMove, a stopped
// AniMove picture, or any other picture (or none).
TransformWorkerKind ClassifyTrans(const ObjRecord& o) {
    const ObjLayer* layers[2] = {&o.layerA, &o.layerB};
    bool aniMove = false, plays = false;
    for (const ObjLayer* l : layers) {
        if (!l->image.HasImage()) continue;
        aniMove = aniMove || l->aniMoveSource == 1;
        plays = plays || l->aniMoveMode != 0;
    }
    if (aniMove && plays) return TransformWorkerKind::AniMove;
    return aniMove ? TransformWorkerKind::FromFile : TransformWorkerKind::File;
}

// The working layer's source picture, decoded outside gObjLock: frame aniMoveFrame of its
// AniMove file, or its CG file. Empty when it has none or it cannot be read.
CGImage DecodeSource(TransformWorkerKind kind, const std::string& file, uint32_t frame) {
    CGImage picture;
    if (kind == TransformWorkerKind::AniMove || file.empty()) return picture;
    const int group = kind == TransformWorkerKind::FromFile ? GROUP_ANIMOVE : GROUP_CG;
    const ResolvedFile rf = ResolveDataPath(gGroupInArchive[group] != 0, gSystemDat.def.groupNames[group], file);
    if (rf.path.empty()) return picture;
    const bool ok = kind == TransformWorkerKind::FromFile ? LoadAniMoveFrame(&picture, rf.path, rf.offset, rf.size, frame)
                                                          : LoadCgFromFileAny(&picture, rf.path, rf.offset, rf.size);
    if (!ok) FreeCGImage(&picture);
    return picture;
}

// The three commands: fixed is the worker of "EffectLS_AniMoveTrans" and "EffectLS_TransReSize";
// null for "EffectLS_Trans", which picks it from the object.
void RunEffectLS(ScriptContext& ctx, const CommandInfo& info, const TransformWorkerKind* fixed, bool clampSize) {
    TraceCommand(ctx, info.name);
    EffectLSArgs a = ReadEffectLSArgs(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, a.objNo)) return;
    if (clampSize) {
        a.targets.width = std::max(a.targets.width, 1);
        a.targets.height = std::max(a.targets.height, 1);
    }
    TransformWorkerKind kind;
    std::string file;
    uint32_t frame = 0;
    {
        CriticalLockGuard lock(gObjLock);
        const ObjRecord& o = gScreen.objs[a.objNo];
        kind = fixed != nullptr ? *fixed : ClassifyTrans(o);
        const ObjLayer* l = TransformWorkingLayer(a.objNo);
        file = l->aniMoveFile;
        frame = l->aniMoveFrame;
    }
    CGImage source = DecodeSource(kind, file, frame);
    const bool now = IsMainProc(ctx) && HookSkipping();
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    TransformWorkingLayer(a.objNo)->aniMoveInterpolation = a.quality;
    if (now) {
        ApplyTransformTargets(kind, a.objNo, a.targets, source);
        FreeCGImage(&source);
        return;
    }
    EffectStart start;
    start.durationMs = static_cast<uint32_t>(std::max(a.durationMs, 0));
    start.easing = a.easing;
    start.proc = ctx.proc;
    gScreen.objs[a.objNo].efsFlag = 0;
    gAnimGo = 0;
    StartTransformWorker(kind, a.objNo, start, a.targets, &source);
    FreeCGImage(&source);
}

void BodyEffectLSTrans(ScriptContext& ctx, const CommandInfo& info) { RunEffectLS(ctx, info, nullptr, true); }

void BodyEffectLSAniMoveTrans(ScriptContext& ctx, const CommandInfo& info) {
    constexpr TransformWorkerKind kind = TransformWorkerKind::AniMove;
    RunEffectLS(ctx, info, &kind, false);
}

void BodyEffectLSTransReSize(ScriptContext& ctx, const CommandInfo& info) {
    constexpr TransformWorkerKind kind = TransformWorkerKind::ReSize;
    RunEffectLS(ctx, info, &kind, true);
}

}  // namespace

void RegisterEffectLSCommands(CommandBodyTable& t) {
    t.Attach(0x0F4D, BodyEffectLSAniMoveTrans);
    t.Attach(0x0F4E, BodyEffectLSTrans);
    t.Attach(0x0F4F, BodyEffectLSTransReSize);
}
