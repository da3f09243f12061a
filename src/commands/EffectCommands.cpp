// Effect commands: the screen effects (cross-fades, fades and flashes through a colour, rule
// wipes, zooms) that the next commit plays, the object effects (one object, every changed
// object, or a joined group put onto the screen by a fade or a wipe), and mask and effect
// control (mask slots, stopping effects, the transition mode, the running-effect queries).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "effects/LayerEffects.h"
#include "effects/ObjectEffects.h"
#include "effects/ScreenEffects.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

namespace {

constexpr const char* MSK_RANGE = "指定エフェクトマスク番号『%d』が範囲外です";
constexpr const char* MSK_SLOT_RANGE = "%s：　指定エフェクトマスク番号『%d』が範囲外です";
constexpr const char* MSK_LOAD_FAILED = "マスクファイルが読み込めません　『%s』";

// ---------------------------------------------------------------------------------------
// Screen effects
// ---------------------------------------------------------------------------------------

// The operands of a screen effect command, in reading order.
enum class ScreenArgs : uint8_t {
    Duration,        // int duration
    DurationColor,   // int duration, int x9 colour
    Mask,            // int mask, int duration, int x, int y, int edge
    MaskColor,       // as Mask, then int x9 colour
    MaskMove,        // int mask, int duration, int from x, from y, to x, to y, int edge, int easing
    MaskMoveColor,   // as MaskMove, then int x9 colour
    Zoom,            // int duration, int left, top, right, bottom, int easing
};

struct ScreenCommand {
    uint16_t code;           // the first opcode of the pair; the second is code + 1 (the "B" form)
    ScreenArgs args;
    ScreenEffectKind worker;
    uint8_t kind;            // the composer's kind
    bool zoomBack;           // "EFAllAlphaZoomBak": from the screen to the rectangle
};

constexpr ScreenCommand SCREEN_COMMANDS[] = {
    {0x0F01, ScreenArgs::Duration, ScreenEffectKind::Alpha, 1, false},
    {0x0F03, ScreenArgs::DurationColor, ScreenEffectKind::AlphaColor, 1, false},
    {0x0F05, ScreenArgs::DurationColor, ScreenEffectKind::ColorFlash, 1, false},
    {0x0F20, ScreenArgs::Mask, ScreenEffectKind::Alpha, 2, false},
    {0x0F22, ScreenArgs::MaskColor, ScreenEffectKind::Alpha, 3, false},
    {0x0F26, ScreenArgs::MaskMove, ScreenEffectKind::AlphaMskMove, 2, false},
    {0x0F28, ScreenArgs::MaskMove, ScreenEffectKind::MskMove, 2, false},
    {0x0F2A, ScreenArgs::MaskMoveColor, ScreenEffectKind::AlphaMskMove, 3, false},
    {0x0F2C, ScreenArgs::MaskMoveColor, ScreenEffectKind::MskMove, 3, false},
    {0x0F2E, ScreenArgs::Zoom, ScreenEffectKind::AlphaZoom, 4, false},
    {0x0F30, ScreenArgs::Zoom, ScreenEffectKind::AlphaZoom, 5, true},
};

const ScreenCommand* FindScreenCommand(uint16_t code) {
    for (const ScreenCommand& c : SCREEN_COMMANDS)
        if (code == c.code || code == c.code + 1) return &c;
    return nullptr;
}

void ReadColorArgs(ScriptContext& ctx, int16_t (&color)[COLOR_PARAMS]) {
    for (int16_t& c : color) c = static_cast<int16_t>(ReadIntArg(ctx) & 0xFFFF);
}

uint16_t ReadMaskNumber(ScriptContext& ctx) { return static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF); }

bool CheckMaskNumber(ScriptContext& ctx, uint16_t mask) {
    if (mask < gScreen.mskCount) return true;
    ShowScriptError(ctx, FormatCp932(MSK_RANGE, static_cast<int>(mask)));
    return false;
}

void BodyScreenEffect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const ScreenCommand* cmd = FindScreenCommand(info.code);
    if (cmd == nullptr) return;
    EffectStart start;
    EffectArgs& a = start.args;
    bool masked = false;
    switch (cmd->args) {
    case ScreenArgs::Duration:
    case ScreenArgs::DurationColor:
        start.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
        if (cmd->args == ScreenArgs::DurationColor) ReadColorArgs(ctx, a.color);
        break;
    case ScreenArgs::Mask:
    case ScreenArgs::MaskColor:
        masked = true;
        a.mskNo = ReadMaskNumber(ctx);
        start.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
        a.toX = ReadIntArg(ctx);
        a.toY = ReadIntArg(ctx);
        a.edge = static_cast<uint32_t>(ReadIntArg(ctx));
        if (cmd->args == ScreenArgs::MaskColor) ReadColorArgs(ctx, a.color);
        break;
    case ScreenArgs::MaskMove:
    case ScreenArgs::MaskMoveColor:
        masked = true;
        a.mskNo = ReadMaskNumber(ctx);
        start.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
        a.fromX = ReadIntArg(ctx);
        a.fromY = ReadIntArg(ctx);
        a.toX = ReadIntArg(ctx);
        a.toY = ReadIntArg(ctx);
        a.edge = static_cast<uint32_t>(ReadIntArg(ctx));
        start.easing = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
        if (cmd->args == ScreenArgs::MaskMoveColor) ReadColorArgs(ctx, a.color);
        break;
    case ScreenArgs::Zoom: {
        start.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
        RECT r;
        r.left = ReadIntArg(ctx);
        r.top = ReadIntArg(ctx);
        r.right = ReadIntArg(ctx);
        r.bottom = ReadIntArg(ctx);
        start.easing = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
        a.zoomFrom = cmd->zoomBack ? gScreen.screenRect : r;
        a.zoomTo = cmd->zoomBack ? r : gScreen.screenRect;
        break;
    }
    }
    if (ctx.fault) return;
    // The mask test reports also while skipping and in sub-processes.
    if (masked && !CheckMaskNumber(ctx, a.mskNo)) return;
    // Screen effects play only for the main process and never while skipping: the commit then
    // shows the new scene at once.
    if (HookSkipping() || ctx.proc != 0) return;
    start.proc = 0;
    start.mode = cmd->kind;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    gAnimGo = 0;
    // An effect that could not be started leaves the pending mode as it was: the commit then
    // shows the new scene at once (or plays the effect staged before), and no transition is
    // switched on that no worker would switch off.
    if (StartScreenEffect(cmd->worker, start)) gPendingTransitionMode = info.code == cmd->code ? 1 : 2;
}

// ---------------------------------------------------------------------------------------
// Object effects
// ---------------------------------------------------------------------------------------

enum class ObjTargets : uint8_t { One, Changed, Group };
enum class ObjArgs : uint8_t { Alpha, Mask, MaskMove };

struct ObjectCommand {
    uint16_t code;
    ObjTargets targets;
    ObjArgs args;
    ObjectEffectKind worker;
};

constexpr ObjectCommand OBJECT_COMMANDS[] = {
    {0x0F00, ObjTargets::One, ObjArgs::Alpha, ObjectEffectKind::Alpha},
    {0x0F1F, ObjTargets::One, ObjArgs::Mask, ObjectEffectKind::Alpha},
    {0x0F24, ObjTargets::One, ObjArgs::MaskMove, ObjectEffectKind::AlphaMskMove},
    {0x0F25, ObjTargets::One, ObjArgs::MaskMove, ObjectEffectKind::MskMove},
    {0x0F32, ObjTargets::Changed, ObjArgs::Alpha, ObjectEffectKind::Alpha},
    {0x0F33, ObjTargets::Changed, ObjArgs::Mask, ObjectEffectKind::Alpha},
    {0x0F34, ObjTargets::Changed, ObjArgs::MaskMove, ObjectEffectKind::AlphaMskMove},
    {0x0F35, ObjTargets::Changed, ObjArgs::MaskMove, ObjectEffectKind::MskMove},
    {0x0F36, ObjTargets::Group, ObjArgs::Alpha, ObjectEffectKind::Alpha},
    {0x0F37, ObjTargets::Group, ObjArgs::Mask, ObjectEffectKind::Alpha},
    {0x0F38, ObjTargets::Group, ObjArgs::MaskMove, ObjectEffectKind::AlphaMskMove},
    {0x0F39, ObjTargets::Group, ObjArgs::MaskMove, ObjectEffectKind::MskMove},
};

const ObjectCommand* FindObjectCommand(uint16_t code) {
    for (const ObjectCommand& c : OBJECT_COMMANDS)
        if (code == c.code) return &c;
    return nullptr;
}

void BodyObjectEffect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const ObjectCommand* cmd = FindObjectCommand(info.code);
    if (cmd == nullptr) return;
    uint16_t first = 0, last = 0;
    if (cmd->targets != ObjTargets::Changed) first = ReadObjOrCgbNumber(ctx);
    if (cmd->targets == ObjTargets::Group) last = ReadObjOrCgbNumber(ctx);
    EffectStart start;
    EffectArgs& a = start.args;
    if (cmd->args != ObjArgs::Alpha) a.mskNo = ReadMaskNumber(ctx);
    start.durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
    if (cmd->args == ObjArgs::Mask) {
        a.toX = ReadIntArg(ctx);
        a.toY = ReadIntArg(ctx);
        a.edge = static_cast<uint32_t>(ReadIntArg(ctx));
    } else if (cmd->args == ObjArgs::MaskMove) {
        a.fromX = ReadIntArg(ctx);
        a.fromY = ReadIntArg(ctx);
        a.toX = ReadIntArg(ctx);
        a.toY = ReadIntArg(ctx);
        a.edge = static_cast<uint32_t>(ReadIntArg(ctx));
        start.easing = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    }
    if (ctx.fault) return;
    // The range tests report also while skipping and in sub-processes.
    if (cmd->targets != ObjTargets::Changed && !CheckObjNumber(ctx, first)) return;
    if (cmd->targets == ObjTargets::Group && !CheckObjNumber(ctx, last)) return;
    if (cmd->args != ObjArgs::Alpha && !CheckMaskNumber(ctx, a.mskNo)) return;
    // Like the screen effects, only for the main process and never while skipping.
    if (HookSkipping() || ctx.proc != 0) return;
    start.proc = 0;
    start.mode = cmd->args == ObjArgs::Alpha ? 1 : 2;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    gAnimGo = 0;
    switch (cmd->targets) {
    case ObjTargets::One:
        StartObjectEffect(cmd->worker, first, start);
        break;
    case ObjTargets::Changed:
        for (int32_t i = 0; i < gScreen.objCount; ++i)
            if (gScreen.objs[i].dirty == 1) StartObjectEffect(cmd->worker, i, start);
        break;
    case ObjTargets::Group: {
        if (first > last) std::swap(first, last);
        bool changed = false;
        for (int32_t i = first; i <= last; ++i) changed = changed || gScreen.objs[i].dirty == 1;
        if (changed) gScreen.objs[first].dirty = 1;
        gScreen.objs[first].joinPrev = 0;
        for (int32_t i = first + 1; i <= last; ++i) gScreen.objs[i].joinPrev = 1;
        StartObjectEffect(cmd->worker, first, start);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// Mask and effect control
// ---------------------------------------------------------------------------------------

void BodyStopEffectLS(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    // The workers read the flag under gObjLock.
    CriticalLockGuard lock(gObjLock);
    gScreen.objs[n].efsFlag = 1;
    StopObjLayerEffects(n);
}

void BodyEffectEnd(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    StopAllEffects();
}

bool CheckMaskSlot(ScriptContext& ctx, const CommandInfo& info, uint16_t mask) {
    if (mask < gScreen.mskCount) return true;
    ShowScriptError(ctx, FormatCp932(MSK_SLOT_RANGE, std::string(info.name).c_str(), static_cast<int>(mask)));
    return false;
}

void BodyLoadMsk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t m = ReadMaskNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault || !CheckMaskSlot(ctx, info, m)) return;
    std::string slotName;
    {
        CriticalLockGuard lock(gObjLock);
        MskRecord& slot = gScreen.msks[m];
        if (file == slot.name) return;  // already loaded
        const size_t len = std::min(file.size(), sizeof slot.name - 1);
        std::memcpy(slot.name, file.data(), len);
        slot.name[len] = '\0';
        slotName = slot.name;
    }
    // The file is read outside the lock; the composer may be wiping through the old mask
    // until the new one replaces it under the lock.
    const bool inArchive = ctx.engine.groupInArchive[GROUP_MSK] != 0;
    const ResolvedFile rf = ResolveDataPath(inArchive, gSystemDat.def.groupNames[GROUP_MSK], slotName);
    MskImage loaded;
    const bool ok = !rf.path.empty() && LoadMskFromFileRange(&loaded, rf.path, rf.offset, rf.size);
    {
        CriticalLockGuard lock(gObjLock);
        MskRecord& slot = gScreen.msks[m];
        if (ok) slot.image = std::move(loaded);
        else FreeMsk(&slot.image);
    }
    if (!ok) ShowScriptError(ctx, FormatCp932(MSK_LOAD_FAILED, slotName.c_str()));
}

void BodyReleaseMsk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t m = ReadMaskNumber(ctx);
    if (ctx.fault || !CheckMaskSlot(ctx, info, m)) return;
    CriticalLockGuard lock(gObjLock);
    MskRecord& slot = gScreen.msks[m];
    FreeMsk(&slot.image);
    slot.name[0] = '\0';
}

void BodyAllEfMode(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t mode = ReadIntArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    gScreen.allEfMode = (mode & 0xFF) != 0 ? 1 : 0;
}

void BodyIsEffect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* result = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *result = static_cast<int32_t>(ProcEffectCount(ctx.proc));
}

void BodyIsEffectAll(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* result = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *result = static_cast<int32_t>(RunningEffectCount());
}

}  // namespace

void RegisterEffectCommands(CommandBodyTable& t) {
    for (const ScreenCommand& c : SCREEN_COMMANDS) {
        t.Attach(c.code, BodyScreenEffect);
        t.Attach(static_cast<uint16_t>(c.code + 1), BodyScreenEffect);
    }
    for (const ObjectCommand& c : OBJECT_COMMANDS) t.Attach(c.code, BodyObjectEffect);
    t.Attach(0x0F1B, BodyStopEffectLS);
    t.Attach(0x0F1C, BodyEffectEnd);
    t.Attach(0x0F1D, BodyLoadMsk);
    t.Attach(0x0F1E, BodyReleaseMsk);
    t.Attach(0x0F48, BodyAllEfMode);
    t.Attach(0x0F49, BodyIsEffect);
    t.Attach(0x0F4A, BodyIsEffectAll);
}
