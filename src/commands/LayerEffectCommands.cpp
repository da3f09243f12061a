// Layer effect commands: one property of an object's current layer (alpha, colour, the
// destination or source rectangle, its position, a circle, the rotation) moves over time, for
// one object or for every object of the selected ranges; and the speed factor and pause of an
// object's layer workers. Unlike the screen and object effects they run for any process; while
// skipping the main process gets the end value at once instead of a worker.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/ScriptHooks.h"
#include "effects/EffectProtocol.h"
#include "effects/LayerEffects.h"
#include "effects/Shakes.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"

namespace {

enum class LayerOp : uint8_t {
    Alpha,       // int alpha
    Color,       // int x9 colour
    Rect,        // int left, top, right, bottom, int easing
    RectOffset,  // int left, top, right, bottom offsets, int easing
    Pos,         // int x, y, int easing
    PosOffset,   // int x, y offsets, int easing
    Spin,        // int angle, int easing
    PosSpin,     // int angle, int centre x, centre y, int easing
};

struct LayerCommand {
    uint16_t code;
    LayerOp op;
    bool dest;    // the destination rectangle (else the source)
    bool range;   // the first operand is a range mask (else an object)
};

constexpr LayerCommand LAYER_COMMANDS[] = {
    {0x0F07, LayerOp::Alpha, false, false},     {0x0F08, LayerOp::Color, false, false},
    {0x0F09, LayerOp::Rect, true, false},       {0x0F0A, LayerOp::Rect, false, false},
    {0x0F0B, LayerOp::RectOffset, true, false}, {0x0F0C, LayerOp::RectOffset, false, false},
    {0x0F0D, LayerOp::Pos, true, false},        {0x0F0E, LayerOp::Pos, false, false},
    {0x0F0F, LayerOp::PosOffset, true, false},  {0x0F10, LayerOp::PosOffset, false, false},
    {0x0F11, LayerOp::Spin, false, false},      {0x0F12, LayerOp::PosSpin, true, false},
    {0x0F13, LayerOp::PosSpin, false, false},   {0x0F16, LayerOp::Color, false, true},
    {0x0F17, LayerOp::RectOffset, true, true},  {0x0F18, LayerOp::RectOffset, false, true},
    {0x0F19, LayerOp::PosOffset, true, true},   {0x0F1A, LayerOp::PosOffset, false, true},
};

const LayerCommand* FindLayerCommand(uint16_t code) {
    for (const LayerCommand& c : LAYER_COMMANDS)
        if (c.code == code) return &c;
    return nullptr;
}

// The operands after the object (or range mask), in reading order.
struct LayerRequest {
    const LayerCommand* cmd = nullptr;
    uint32_t durationMs = 0;
    uint8_t easing = 0;
    int32_t v[4] = {};
    int16_t color[COLOR_PARAMS] = {};
};

void ReadLayerRequest(ScriptContext& ctx, LayerRequest* q) {
    q->durationMs = static_cast<uint32_t>(ReadIntArg(ctx));
    int n = 0;
    switch (q->cmd->op) {
    case LayerOp::Alpha: n = 1; break;
    case LayerOp::Color:
        for (int16_t& c : q->color) c = static_cast<int16_t>(ReadIntArg(ctx) & 0xFFFF);
        return;
    case LayerOp::Rect:
    case LayerOp::RectOffset: n = 4; break;
    case LayerOp::Pos:
    case LayerOp::PosOffset: n = 2; break;
    case LayerOp::Spin: n = 1; break;
    case LayerOp::PosSpin: n = 3; break;
    }
    for (int i = 0; i < n; ++i) q->v[i] = ReadIntArg(ctx);
    if (q->cmd->op != LayerOp::Alpha) q->easing = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
}

// A coordinate from script values, kept within the scene's coordinate range (no overflow).
int32_t Coord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -OBJ_COORD_LIMIT, OBJ_COORD_LIMIT)); }

// The far edge of a moved rectangle that keeps its size (within the int range).
int32_t SizeFrom(int32_t edge, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{edge} + size, INT32_MIN, INT32_MAX));
}

// What one object gets: the worker and its hand-off, worked out from its current layer.
struct LayerPlan {
    LayerEffectKind worker;
    EffectArgs args;
    RECT rect{};   // the rectangle forms: the rectangle at the end
};

// The plan from the rectangle the command works from (cur: the destination or the source).
LayerPlan PlanFor(const LayerRequest& q, const RECT& cur) {
    LayerPlan p{};
    const bool dest = q.cmd->dest;
    const int32_t* v = q.v;
    switch (q.cmd->op) {
    case LayerOp::Alpha:
        p.worker = LayerEffectKind::Alpha;
        p.args.alphaTarget = static_cast<uint8_t>(v[0] & 0xFF);
        return p;
    case LayerOp::Color:
        p.worker = LayerEffectKind::Color;
        std::memcpy(p.args.color, q.color, sizeof p.args.color);
        return p;
    case LayerOp::Spin:
        p.worker = LayerEffectKind::Spin;
        p.args.spinAngle = v[0];
        return p;
    case LayerOp::Rect:
    case LayerOp::RectOffset: {
        const bool offset = q.cmd->op == LayerOp::RectOffset;
        p.rect = MakeRect(Coord(int64_t{offset ? cur.left : 0} + v[0]), Coord(int64_t{offset ? cur.top : 0} + v[1]),
                          Coord(int64_t{offset ? cur.right : 0} + v[2]), Coord(int64_t{offset ? cur.bottom : 0} + v[3]));
        // A rectangle of the same size only moves: the position worker keeps the size.
        const bool sameSize = RectWidth(p.rect) == RectWidth(cur) && RectHeight(p.rect) == RectHeight(cur);
        p.worker = sameSize ? (dest ? LayerEffectKind::PosDest : LayerEffectKind::PosScr)
                            : (dest ? LayerEffectKind::RectDest : LayerEffectKind::RectScr);
        break;
    }
    case LayerOp::Pos:
    case LayerOp::PosOffset: {
        const bool offset = q.cmd->op == LayerOp::PosOffset;
        const int32_t x = Coord(int64_t{offset ? cur.left : 0} + v[0]);
        const int32_t y = Coord(int64_t{offset ? cur.top : 0} + v[1]);
        p.rect = MakeRect(x, y, SizeFrom(x, RectWidth(cur)), SizeFrom(y, RectHeight(cur)));
        p.worker = dest ? LayerEffectKind::PosDest : LayerEffectKind::PosScr;
        break;
    }
    case LayerOp::PosSpin:
        p.worker = dest ? LayerEffectKind::PosSpinDest : LayerEffectKind::PosSpinScr;
        p.args.spinAngle = v[0];
        p.args.centerX = v[1];
        p.args.centerY = v[2];
        p.rect = TurnRectCorner(cur, v[0], v[1], v[2]);
        break;
    }
    (dest ? p.args.destTarget : p.args.scrTarget) = p.rect;
    return p;
}

LayerPlan PlanFor(const LayerRequest& q, const ObjLayer& l) { return PlanFor(q, q.cmd->dest ? l.dest : l.scr); }

// The end value at once (skipping), on the layer the plan was made from (gObjLock held).
void ApplyPlan(const LayerRequest& q, const LayerPlan& p, ObjLayer& l) {
    switch (q.cmd->op) {
    case LayerOp::Alpha: l.alpha = p.args.alphaTarget; return;
    case LayerOp::Color: std::memcpy(l.color, p.args.color, sizeof l.color); return;
    case LayerOp::Spin: RenderLayerSpin(l, p.args.spinAngle); return;
    default:
        if (q.cmd->dest) {
            AddObjLayerDirtyRect(l);
            l.dest = p.rect;
        } else {
            l.scr = p.rect;
        }
        return;
    }
}

// The end value at once (skipping) on the current layer. A shaken object is put at rest first
// (the offsets and the circle start from there), and the destination's generation raised: the
// shake, or an older move, ends without writing it again.
void ApplyNow(const LayerRequest& q, int32_t objNo) {
    ObjRecord& o = gScreen.objs[objNo];
    if (q.cmd->dest) SettleObjShake(objNo);
    ObjLayer& l = CurrentEffectLayer(o);
    ApplyPlan(q, PlanFor(q, l), l);
    if (q.cmd->dest) ++l.generations[GEN_DEST];
}

void StartPlan(ScriptContext& ctx, const LayerRequest& q, int32_t objNo) {
    ObjRecord& o = gScreen.objs[objNo];
    const ObjLayer& l = CurrentEffectLayer(o);
    // A shaken object moves from its place at rest: the offsets and the circle start there (the
    // start puts it at rest once the worker is made).
    const LayerPlan p = PlanFor(q, q.cmd->dest ? ObjRestDest(objNo, l) : l.scr);
    EffectStart start;
    start.durationMs = q.durationMs;
    start.easing = q.easing;
    start.proc = ctx.proc;
    start.args = p.args;
    gAnimGo = 0;
    // A new worker is not stopped by an earlier "StopEffectLS" (a refused one leaves the flag).
    if (StartLayerEffect(p.worker, objNo, start)) o.efsFlag = 0;
}

void BodyLayerEffect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    LayerRequest q;
    q.cmd = FindLayerCommand(info.code);
    if (q.cmd == nullptr) return;
    const int32_t first = ReadIntArg(ctx);
    ReadLayerRequest(ctx, &q);
    if (ctx.fault) return;
    const uint16_t objNo = static_cast<uint16_t>(first & 0xFFFF);
    if (!q.cmd->range && !CheckObjNumber(ctx, objNo)) return;
    const bool skipNow = HookSkipping() && ctx.proc == 0;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    if (!q.cmd->range) {
        ObjRecord& o = gScreen.objs[objNo];
        if (skipNow) {
            ApplyNow(q, objNo);
            o.dirty = 1;
            return;
        }
        StartPlan(ctx, q, objNo);
        return;
    }
    const uint32_t mask = static_cast<uint32_t>(first);
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        if (!IsObjInRanges(i, mask)) continue;
        ObjRecord& o = gScreen.objs[i];
        const bool active = o.shown || o.shownRequested || o.shownBefore || ObjHasImage(o);
        if (skipNow) {
            if (active) o.dirty = 1;
            ApplyNow(q, i);
        } else if (active) {
            StartPlan(ctx, q, i);
        } else {
            // A hidden object without images: its layer B gets the value at once.
            ApplyPlan(q, PlanFor(q, o.layerB), o.layerB);
        }
    }
}

void BodyLayerSpeed(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t objNo = ReadObjOrCgbNumber(ctx);
    const int32_t value = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, objNo)) return;
    // The workers read both under gObjLock at their next step.
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[objNo];
    for (ObjLayer* l : {&o.layerA, &o.layerB}) {
        if (info.code == 0x0F4B) l->efsSpeed = static_cast<double>(value) / 1000.0;
        else l->efsPause = static_cast<uint8_t>(value & 0xFF);
    }
}

}  // namespace

void RegisterLayerEffectCommands(CommandBodyTable& t) {
    for (const LayerCommand& c : LAYER_COMMANDS) t.Attach(c.code, BodyLayerEffect);
    t.Attach(0x0F4B, BodyLayerSpeed);  // "EFSObjXspeed"
    t.Attach(0x0F4C, BodyLayerSpeed);  // "EFSObjPouse"
}
