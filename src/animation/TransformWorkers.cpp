// The transform re-render workers.
#include "animation/TransformWorkers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "common/ShellGlobals.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"

namespace {

bool ValidObj(int32_t objNo) { return gScreen.objs && objNo >= 0 && objNo < gScreen.objCount; }

// Rectangle coordinates stay within the scene's limit (larger values saturate).
int32_t Coord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -OBJ_COORD_LIMIT, OBJ_COORD_LIMIT)); }

// A duration in milliseconds at a speed factor, within 32 bits.
uint32_t ScaledDuration(double ms, double speed) {
    return static_cast<uint32_t>(std::clamp(ms / speed, 0.0, 4294967295.0));
}

// The five animated values: x, y, width, height (ReSize: dest left, top, width, height) and
// the angle.
struct TransValues {
    int32_t v[4] = {0, 0, 0, 0};
    double angle = 0.0;
    bool operator==(const TransValues& o) const {
        return std::equal(std::begin(v), std::end(v), std::begin(o.v)) && angle == o.angle;
    }
};

// The targets as the layer can hold them (a resize's position within the scene's limit).
TransValues FromTargets(TransformWorkerKind kind, const TransformTargets& t) {
    TransValues r;
    r.v[0] = kind == TransformWorkerKind::ReSize ? Coord(t.x) : t.x;
    r.v[1] = kind == TransformWorkerKind::ReSize ? Coord(t.y) : t.y;
    r.v[2] = t.width;
    r.v[3] = t.height;
    r.angle = t.angle;
    return r;
}

TransValues CurrentValues(TransformWorkerKind kind, const ObjLayer& l) {
    TransValues r;
    std::copy(std::begin(l.aniMoveTrans), std::end(l.aniMoveTrans), r.v);
    if (kind == TransformWorkerKind::ReSize) {
        r.v[0] = l.dest.left;
        r.v[1] = l.dest.top;
    }
    r.angle = l.aniMoveTransAngle;
    return r;
}

void WriteValues(TransformWorkerKind kind, ObjLayer& l, const TransValues& t) {
    l.aniMoveTransAngle = t.angle;
    if (kind != TransformWorkerKind::ReSize) {
        std::copy(std::begin(t.v), std::end(t.v), l.aniMoveTrans);
        return;
    }
    l.aniMoveTrans[0] = 0;
    l.aniMoveTrans[1] = 0;
    l.aniMoveTrans[2] = t.v[2];
    l.aniMoveTrans[3] = t.v[3];
    // dest moves to (left, top) with its size.
    const int64_t w = int64_t{l.dest.right} - l.dest.left, h = int64_t{l.dest.bottom} - l.dest.top;
    l.dest = MakeRect(Coord(t.v[0]), Coord(t.v[1]), Coord(Coord(t.v[0]) + w), Coord(Coord(t.v[1]) + h));
}

// The layer's transform targets (as aniMoveTrans holds them at the end).
void SetTransTargets(TransformWorkerKind kind, ObjLayer& l, const TransValues& t) {
    std::copy(std::begin(t.v), std::end(t.v), l.transTarget);
    if (kind == TransformWorkerKind::ReSize) l.transTarget[0] = l.transTarget[1] = 0;
    l.transAngleTarget = t.angle;
}

// Draws the layer's picture from the source with the values (gObjLock held): in place (a box of
// the source's own size showing the rectangle x, y, width, height), or for ReSize the whole
// source over a box of width x height at (left, top). The drawing replaces the layer's image
// with one of its own; a drawing that fails leaves the image as it was. True when drawn.
bool DrawTransform(TransformWorkerKind kind, ObjLayer& l, CGImage& source, const TransValues& t, uint8_t quality) {
    if (!source.HasImage() || kind == TransformWorkerKind::AniMove) return false;
    // The corners a turn uncovers must be transparent: a picture without mask gets an opaque one.
    if (static_cast<int64_t>(t.angle) % 360 != 0 && source.IsStream() && !source.HasMask()) EnsureCgbMask(&source);
    const int32_t sw = static_cast<int32_t>(source.Width()), sh = static_cast<int32_t>(source.Height());
    CGImage turned;
    bool drawn;
    if (kind == TransformWorkerKind::ReSize) {
        drawn = RotateIntoCGBuffer(&turned, source, nullptr, nullptr, t.v[2], t.v[3], 0, 0, sw, sh, t.angle, quality);
    } else {
        drawn = RotateIntoCGBuffer(&turned, source, nullptr, nullptr, sw, sh, t.v[0], t.v[1], t.v[2], t.v[3], t.angle,
                                   quality);
    }
    if (!drawn) return false;
    FreeCGImage(&l.image);
    l.image = std::move(turned);
    l.cgbNo = -2;
    if (kind == TransformWorkerKind::ReSize) {
        l.scr = MakeRect(0, 0, t.v[2], t.v[3]);
        l.dest = MakeRect(l.dest.left, l.dest.top, Coord(int64_t{l.dest.left} + t.v[2]), Coord(int64_t{l.dest.top} + t.v[3]));
    }
    return true;
}

// The angle at t ms of a leg of d ms from a0 to a1 with the easing (not truncated), clamped at
// a1: the same curve as the eased coordinates.
double AngleAt(double a0, double a1, uint32_t d, uint8_t easing, uint32_t t) {
    if (d == 0 || t >= d) return a1;
    const double f = static_cast<double>(t) / static_cast<double>(d);
    const double g = easing == 1 ? f * f : easing == 2 ? 2.0 * f - f * f : f;
    return a0 + (a1 - a0) * g;
}

class TransformWorker final : public EffectWorker {
public:
    TransformWorker(TransformWorkerKind kind, int32_t objNo, const EffectStart& start, const TransformTargets& t,
                    CGImage* source)
        : EffectWorker(start), kind_(kind), objNo_(objNo), targets_(FromTargets(kind, t)) {
        if (source != nullptr) source_ = std::move(*source);
        if (Valid()) state_ = Obj().layerB.image.HasImage() ? 1 : 0;
    }
    ~TransformWorker() override { FreeCGImage(&source_); }

    uint8_t& GenerationByte() override {
        static uint8_t gone = 0;  // a table rebuilt under the worker: FamilyStop ends it
        return Valid() ? Layer().generations[GEN_TRANSFORM] : gone;
    }
    void AdjustTargetCount(int delta) override {
        if (!Valid()) return;
        uint32_t& c = Obj().effectCount;
        if (delta > 0) ++c;
        else if (c > 0) --c;
    }
    bool FamilyStop() const override { return !Valid() || gone_ || Obj().efsFlag == 1; }
    bool Paused() const override { return Valid() && LayerConst().efsPause == 1; }
    uint32_t TickMs() const override { return kind_ == TransformWorkerKind::AniMove ? TRANS_ANIMOVE_TICK_MS : EffectTickMs(); }

    void Start() override {
        if (!Valid()) return;
        if (state_ == 0 && Obj().layerB.image.HasImage()) state_ = 2;
        ObjLayer& l = Layer();
        generation_ = l.generations[GEN_TRANSFORM];
        speed_ = SpeedOf(l);
        nextRenderMs_ = StartTimeMs();
        BeginLeg(CurrentValues(kind_, l), ScaledDuration(start_.durationMs, speed_), 0);
    }
    void OnStart() override {
        if (!Valid()) return;
        ObjLayer& l = Layer();
        ++l.effectCount;
        ++l.transAnimating;
        SetTransTargets(kind_, l, targets_);
    }

    bool Reached() const override { return Valid() && !gone_ && CurrentValues(kind_, LayerConst()) == targets_; }

    void Step(uint32_t elapsed) override {
        ObjLayer* l = Track();
        if (l == nullptr) {
            gone_ = true;  // the layer it moved was replaced: ends at the next step
            return;
        }
        if (SpeedOf(*l) != speed_) Rebase(*l, elapsed);
        const TransValues nv = ValuesAt(elapsed - legStartMs_);
        if (nv == CurrentValues(kind_, *l)) return;
        if (kind_ == TransformWorkerKind::AniMove) {
            if (!MayWriteScene()) return;
            WriteValues(kind_, *l, nv);
            l->aniMoveRefresh = 1;  // the player draws its frames with the new transform
            return;
        }
        // At most one drawing per interval and per composed frame.
        const uint32_t now = EffectNowMs();
        if (static_cast<int32_t>(now - nextRenderMs_) < 0 || Obj().dirty != 0 || !MayWriteScene()) return;
        AddObjLayerDirtyRect(*l);
        WriteValues(kind_, *l, nv);
        nextRenderMs_ = now + TRANS_RENDER_INTERVAL_MS;
        if (DrawTransform(kind_, *l, source_, nv, 1)) {
            Obj().dirty = 1;
            RequestRedraw();
        }
    }

    void JumpToEnd() override {
        if (!Valid() || gone_) return;
        WriteValues(kind_, Layer(), targets_);
        jumped_ = true;
    }

    void WriteEndState() override {
        if (!Valid() || gone_) return;
        ObjLayer& l = Layer();
        if (kind_ == TransformWorkerKind::AniMove) {
            if (!jumped_) return;
            l.aniMoveRefresh = 1;
            Obj().dirty = 1;
            RequestRedraw();
            return;
        }
        DrawFinal(l);
    }

    void OnEnd() override {
        if (Valid() && !gone_) {
            ObjLayer& l = Layer();
            // Stopped where it was ("StopEffectLS"): that picture drawn with the layer's own
            // interpolation, unless a newer worker or a release took the layer over.
            if (!finalDrawn_ && kind_ != TransformWorkerKind::AniMove && !gQuit.load() &&
                l.generations[GEN_TRANSFORM] == generation_ && l.image.HasImage())
                DrawFinal(l);
            if (l.transAnimating > 0) --l.transAnimating;
            if (l.effectCount > 0) --l.effectCount;
        }
        FreeCGImage(&source_);
    }

private:
    bool Valid() const { return ValidObj(objNo_); }
    ObjRecord& Obj() const { return gScreen.objs[objNo_]; }
    static double SpeedOf(const ObjLayer& l) { return l.efsSpeed > 0.0 ? l.efsSpeed : 1.0; }

    // The layer worked on. A worker on layer B follows it into layer A when the composer has
    // made B current.
    ObjLayer& Layer() {
        ObjRecord& o = Obj();
        if (state_ == 1 && !o.layerB.image.HasImage()) state_ = 0;
        return state_ == 1 ? o.layerB : o.layerA;
    }
    const ObjLayer& LayerConst() const { return state_ == 1 ? Obj().layerB : Obj().layerA; }
    // The layer before a write; null when the layer A it moved while B waited has been replaced.
    ObjLayer* Track() {
        ObjRecord& o = Obj();
        const bool bHas = o.layerB.image.HasImage();
        if (!bHas && state_ == 2) return nullptr;
        if (bHas && state_ == 0) state_ = 2;
        return &Layer();
    }

    void BeginLeg(const TransValues& from, uint32_t durationMs, uint32_t legStart) {
        for (int i = 0; i < 4; ++i) coords_[i].Begin(from.v[i], targets_.v[i], durationMs, start_.easing);
        angle0_ = from.angle;
        legMs_ = durationMs;
        legStartMs_ = legStart;
    }
    TransValues ValuesAt(uint32_t t) {
        TransValues r;
        for (int i = 0; i < 4; ++i) r.v[i] = coords_[i].At(t);
        r.angle = AngleAt(angle0_, targets_.angle, legMs_, start_.easing, t);
        return r;
    }
    // The layer's speed factor changed: the time used so far counts at the old speed, the rest
    // of the handed duration runs at the new one, from where the values are now.
    void Rebase(const ObjLayer& l, uint32_t elapsed) {
        usedMs_ += static_cast<double>(elapsed - legStartMs_) * speed_;
        speed_ = SpeedOf(l);
        const double rest = std::max(0.0, static_cast<double>(start_.durationMs) - usedMs_);
        BeginLeg(CurrentValues(kind_, l), ScaledDuration(rest, speed_), elapsed);
    }

    void DrawFinal(ObjLayer& l) {
        finalDrawn_ = true;
        if (!source_.HasImage()) return;
        AddObjLayerDirtyRect(l);
        if (DrawTransform(kind_, l, source_, CurrentValues(kind_, l), l.aniMoveInterpolation)) {
            Obj().dirty = 1;
            RequestRedraw();
        }
    }

    TransformWorkerKind kind_;
    int32_t objNo_;
    TransValues targets_;
    CGImage source_;
    int state_ = 0;  // 0 on layer A, 1 on layer B, 2 on layer A while B holds an image
    uint8_t generation_ = 0;
    double speed_ = 1.0;
    double usedMs_ = 0.0;  // handed milliseconds used before the current leg
    EasedCoord coords_[4];
    double angle0_ = 0.0;
    uint32_t legMs_ = 0, legStartMs_ = 0;
    uint32_t nextRenderMs_ = 0;
    bool jumped_ = false, finalDrawn_ = false, gone_ = false;
};

}  // namespace

ObjLayer* TransformWorkingLayer(int32_t objNo) {
    if (!ValidObj(objNo)) return nullptr;
    ObjRecord& o = gScreen.objs[objNo];
    return o.layerB.image.HasImage() ? &o.layerB : &o.layerA;
}

bool StartTransformWorker(TransformWorkerKind kind, int32_t objNo, const EffectStart& start,
                          const TransformTargets& targets, CGImage* source) {
    if (!ValidObj(objNo)) return false;
    return StartEffectWorker(std::make_shared<TransformWorker>(kind, objNo, start, targets, source));
}

void ApplyTransformTargets(TransformWorkerKind kind, int32_t objNo, const TransformTargets& targets,
                           const CGImage& source) {
    ObjLayer* l = TransformWorkingLayer(objNo);
    if (l == nullptr) return;
    AddObjLayerDirtyRect(*l);
    const TransValues t = FromTargets(kind, targets);
    WriteValues(kind, *l, t);
    SetTransTargets(kind, *l, t);
    if (kind == TransformWorkerKind::AniMove) {
        l->aniMoveRefresh = 1;
    } else {
        CGImage picture = source;  // a link: the mask a turn needs goes to a copy of its own
        DrawTransform(kind, *l, picture, t, l->aniMoveInterpolation);
    }
    gScreen.objs[objNo].dirty = 1;
}
