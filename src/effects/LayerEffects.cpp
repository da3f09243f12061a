// The nine layer effect workers.
#include "effects/LayerEffects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/Shakes.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"

// ---------------------------------------------------------------------------------------
// Layer tracking and the shared helpers
// ---------------------------------------------------------------------------------------

void EffectLayerTrack::Choose(const ObjRecord& o) { state_ = o.layerB.image.HasImage() ? 1 : 0; }

void EffectLayerTrack::Follow(const ObjRecord& o) const {
    const bool incoming = o.layerB.image.HasImage();
    if (state_ == 1 && !incoming) state_ = 0;       // the composer made B current: it is A now
    else if (state_ == 0 && incoming) state_ = 2;   // a new look waits to replace A
}

ObjLayer& EffectLayerTrack::Layer(ObjRecord& o) {
    Follow(o);
    return state_ == 1 ? o.layerB : o.layerA;
}

const ObjLayer& EffectLayerTrack::Layer(const ObjRecord& o) const {
    Follow(o);
    return state_ == 1 ? o.layerB : o.layerA;
}

bool EffectLayerTrack::Replaced(const ObjRecord& o) const { return state_ == 2 && !o.layerB.image.HasImage(); }

ObjLayer& CurrentEffectLayer(ObjRecord& o) { return o.layerB.image.HasImage() ? o.layerB : o.layerA; }

RECT TurnRectCorner(const RECT& r, int32_t angleDeg, int32_t centerX, int32_t centerY) {
    // The angle is a float, its sine and cosine are taken in double: a quarter turn of a
    // corner 100 px right of the centre lands at (-100, -99), half a turn at (-199, 0).
    const float phi = -static_cast<float>(angleDeg) * static_cast<float>(std::numbers::pi) / 180.0f;
    const double c = std::cos(static_cast<double>(phi)), s = std::sin(static_cast<double>(phi));
    const double rx = static_cast<double>(r.left) - centerX, ry = static_cast<double>(r.top) - centerY;
    const double x = centerX + rx * c - ry * s;
    const double y = centerY + rx * s + ry * c;
    // Script values far out keep the rectangle within the scene's coordinate range.
    constexpr double LIMIT = OBJ_COORD_LIMIT;
    const double dx = std::trunc(x - r.left), dy = std::trunc(y - r.top);
    auto moved = [&](int32_t c, double d) { return static_cast<int32_t>(std::clamp(c + d, -LIMIT, LIMIT)); };
    return MakeRect(moved(r.left, dx), moved(r.top, dy), moved(r.right, dx), moved(r.bottom, dy));
}

namespace {

// The layer shows its unrotated image again.
void Unrotate(ObjLayer& l) {
    FreeCGImage(&l.image);
    l.image = l.baseImage;
    l.cgbNo = l.baseCgbNo;
    l.baseImage = CGImage{};
    l.baseCgbNo = -1;
}

}  // namespace

void RenderLayerSpin(ObjLayer& l, double theta) {
    if (l.image.HasImage()) AddObjLayerDirtyRect(l);
    if (theta != 0.0) {
        if (!l.baseImage.HasImage() && l.image.HasImage()) {
            l.baseImage = l.image;
            l.baseCgbNo = l.cgbNo;
            l.image = CGImage{};
            l.cgbNo = -2;
        }
        // Always from the unrotated image, so turns do not add up.
        if (l.baseImage.HasImage() && !RotateImage(l.baseImage, &l.image, static_cast<int32_t>(std::trunc(theta))))
            Unrotate(l);
    } else if (l.baseImage.HasImage()) {
        Unrotate(l);
    }
    l.spin = theta;
}

namespace {

// The stop counts of the objects, grown as objects are stopped (under gObjLock).
std::vector<uint32_t>& StopCounts() {
    static auto* counts = new std::vector<uint32_t>;
    return *counts;
}

}  // namespace

void StopObjLayerEffects(int32_t objNo) {
    if (objNo < 0) return;
    std::vector<uint32_t>& c = StopCounts();
    if (static_cast<size_t>(objNo) >= c.size()) c.resize(static_cast<size_t>(objNo) + 1, 0);
    ++c[static_cast<size_t>(objNo)];
}

uint32_t ObjLayerStopCount(int32_t objNo) {
    const std::vector<uint32_t>& c = StopCounts();
    return objNo >= 0 && static_cast<size_t>(objNo) < c.size() ? c[static_cast<size_t>(objNo)] : 0;
}

double EffectiveEfsSpeed(double efsSpeed) { return efsSpeed > 0.0 && std::isfinite(efsSpeed) ? efsSpeed : 1.0; }

namespace {

// ---------------------------------------------------------------------------------------
// Values over time
// ---------------------------------------------------------------------------------------

// A linear integer value from v0 to v1 over d ms: v0 + trunc(t (v1 - v0) / d), clamped at v1.
int32_t LinearAt(int32_t v0, int32_t v1, uint32_t t, uint32_t d) {
    if (d == 0 || t >= d) return v1;
    const double v = static_cast<double>(v0) +
                     std::trunc(static_cast<double>(t) * (static_cast<double>(v1) - v0) / static_cast<double>(d));
    return static_cast<int32_t>(v1 >= v0 ? std::min<double>(v, v1) : std::max<double>(v, v1));
}

// An eased angle in degrees, not truncated (the speeds of EasedCoord).
class EasedAngle {
public:
    void Begin(double a0, double a1, uint32_t durationMs, uint8_t easing) {
        a0_ = a0;
        a1_ = a1;
        duration_ = durationMs;
        k_ = 0;
        const double d = durationMs != 0 ? static_cast<double>(durationMs) : 1.0;
        const double v = (a1 - a0) / d;
        speed_ = easing == 1 ? 0.0 : easing == 2 ? 2.0 * v : v;
        accel_ = easing == 1 ? v / d : easing == 2 ? -v / d : 0.0;
    }
    double At(uint32_t t) {
        if (duration_ == 0) return a1_;
        while (accel_ != 0.0 && k_ < t && k_ < duration_) {
            speed_ += accel_;
            ++k_;
        }
        const double a = a0_ + static_cast<double>(t) * speed_;
        return a1_ >= a0_ ? std::min(a, a1_) : std::max(a, a1_);
    }

private:
    double a0_ = 0.0, a1_ = 0.0, speed_ = 0.0, accel_ = 0.0;
    uint32_t duration_ = 0, k_ = 0;
};

bool IsDestKind(LayerEffectKind k) {
    return k == LayerEffectKind::RectDest || k == LayerEffectKind::PosDest || k == LayerEffectKind::PosSpinDest;
}
bool IsScrKind(LayerEffectKind k) {
    return k == LayerEffectKind::RectScr || k == LayerEffectKind::PosScr || k == LayerEffectKind::PosSpinScr;
}
bool IsRectKind(LayerEffectKind k) { return IsDestKind(k) || IsScrKind(k); }

int GenerationOf(LayerEffectKind k) {
    switch (k) {
    case LayerEffectKind::Alpha: return GEN_ALPHA;
    case LayerEffectKind::Color: return GEN_COLOR;
    case LayerEffectKind::Spin: return GEN_SPIN;
    default: return IsDestKind(k) ? GEN_DEST : GEN_SCR;
    }
}

uint16_t& AnimatingCount(ObjLayer& l, LayerEffectKind k) {
    switch (k) {
    case LayerEffectKind::Alpha: return l.alphaAnimating;
    case LayerEffectKind::Color: return l.colorAnimating;
    case LayerEffectKind::Spin: return l.spinAnimating;
    default: return IsDestKind(k) ? l.destAnimating : l.scrAnimating;
    }
}

// Milliseconds at a speed factor: a small factor holds a long duration at the longest a u32
// keeps (a double past it does not fit).
uint32_t ScaledDurationMs(double ms, double speed) {
    return static_cast<uint32_t>(std::min(std::trunc(ms / speed), 4294967295.0));
}

template <typename T>
void Lower(T& count) {
    if (count > 0) --count;
}

// ---------------------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------------------

class LayerWorker final : public EffectWorker {
public:
    // Made under gObjLock by StartLayerEffect.
    LayerWorker(LayerEffectKind kind, int32_t objNo, const EffectStart& start)
        : EffectWorker(start), kind_(kind), objNo_(objNo) {
        track_.Choose(Obj());
        speed_ = EffectiveEfsSpeed(track_.Layer(Obj()).efsSpeed);
        stops_ = ObjLayerStopCount(objNo);
    }

    uint8_t& GenerationByte() override {
        static uint8_t gone = 0;  // a table rebuilt under the worker: FamilyStop ends it
        return Valid() ? track_.Layer(Obj()).generations[GenerationOf(kind_)] : gone;
    }
    void AdjustTargetCount(int delta) override {
        if (!Valid()) return;
        uint32_t& c = Obj().effectCount;
        if (delta > 0) ++c;
        else Lower(c);
    }
    bool FamilyStop() const override {
        return !Valid() || Obj().efsFlag != 0 || ObjLayerStopCount(objNo_) != stops_ || track_.Replaced(Obj());
    }
    bool Paused() const override { return Valid() && !track_.Replaced(Obj()) && track_.Layer(Obj()).efsPause == 1; }

    void Start() override {
        if (!Valid() || track_.Replaced(Obj())) return;
        ObjLayer& l = track_.Layer(Obj());
        releases_ = l.releases;
        // The duration at the layer's speed when the worker was made.
        duration_ = ScaledDurationMs(static_cast<double>(start_.durationMs), speed_);
        const EffectArgs& a = start_.args;
        switch (kind_) {
        case LayerEffectKind::Alpha:
            l.alphaTarget = a.alphaTarget;
            break;
        case LayerEffectKind::Color:
            std::memcpy(l.colorTarget, a.color, sizeof l.colorTarget);
            break;
        case LayerEffectKind::RectScr:
        case LayerEffectKind::RectDest:
            target_ = IsDestKind(kind_) ? a.destTarget : a.scrTarget;
            break;
        case LayerEffectKind::PosScr:
        case LayerEffectKind::PosDest: {
            const RECT& t = IsDestKind(kind_) ? a.destTarget : a.scrTarget;
            target_ = MakeRect(t.left, t.top, t.left, t.top);
            target_ = PosTarget(Rect(l));
            break;
        }
        case LayerEffectKind::PosSpinScr:
        case LayerEffectKind::PosSpinDest:
            turnStart_ = Rect(l);
            target_ = TurnRectCorner(turnStart_, a.spinAngle, a.centerX, a.centerY);
            angle_ = 0;
            break;
        case LayerEffectKind::Spin:
            l.spinTarget = a.spinAngle;
            break;
        }
        if (IsRectKind(kind_)) (IsDestKind(kind_) ? l.destTarget : l.scrTarget) = target_;
        BeginValues(l, duration_);
        ++AnimatingCount(l, kind_);
        if (l.effectCount < 255) ++l.effectCount;
        raised_ = true;
    }

    bool Reached() const override {
        if (!Valid() || track_.Replaced(Obj())) return false;
        const ObjLayer& l = track_.Layer(Obj());
        switch (kind_) {
        case LayerEffectKind::Alpha: return l.alpha == start_.args.alphaTarget;
        case LayerEffectKind::Color: return std::memcmp(l.color, start_.args.color, sizeof l.color) == 0;
        case LayerEffectKind::PosSpinScr:
        case LayerEffectKind::PosSpinDest: return angle_ == start_.args.spinAngle;
        case LayerEffectKind::Spin: return l.spin == static_cast<double>(start_.args.spinAngle);
        // The position forms move the rectangle whatever size it has now (something else may
        // resize it on the way): the place is what they reach.
        case LayerEffectKind::PosScr:
        case LayerEffectKind::PosDest: return Rect(l).left == target_.left && Rect(l).top == target_.top;
        default: return Rect(l) == target_;
        }
    }

    void Step(uint32_t elapsed) override {
        ObjRecord& o = Obj();
        ObjLayer& l = track_.Layer(o);
        // A new speed factor: what is left of the handed duration runs at it, from here.
        const double speed = EffectiveEfsSpeed(l.efsSpeed);
        if (speed != speed_) {
            usedMs_ += static_cast<double>(elapsed - base_) * speed_;
            const double left = std::max(0.0, static_cast<double>(start_.durationMs) - usedMs_);
            speed_ = speed;
            base_ = elapsed;
            BeginValues(l, ScaledDurationMs(left, speed));
        }
        const uint32_t t = elapsed - base_;
        const EffectArgs& a = start_.args;
        switch (kind_) {
        case LayerEffectKind::Alpha: {
            const int32_t v = LinearAt(alpha0_, a.alphaTarget, t, span_);
            if (static_cast<uint8_t>(v) == l.alpha || !MayWrite(o)) return;
            l.alpha = static_cast<uint8_t>(v);
            break;
        }
        case LayerEffectKind::Color: {
            int16_t c[COLOR_PARAMS];
            for (int i = 0; i < COLOR_PARAMS; ++i) c[i] = static_cast<int16_t>(LinearAt(color0_[i], a.color[i], t, span_));
            if (std::memcmp(c, l.color, sizeof c) == 0 || !MayWrite(o)) return;
            std::memcpy(l.color, c, sizeof c);
            break;
        }
        case LayerEffectKind::RectScr:
        case LayerEffectKind::RectDest: {
            const RECT r = MakeRect(edges_[0].At(t), edges_[1].At(t), edges_[2].At(t), edges_[3].At(t));
            if (!WriteRect(o, l, r)) return;
            break;
        }
        case LayerEffectKind::PosScr:
        case LayerEffectKind::PosDest: {
            const RECT& cur = Rect(l);
            // The recorded target keeps the size the rectangle has now.
            KeepPosTarget(l);
            const int32_t x = edges_[0].At(t), y = edges_[1].At(t);
            const RECT r = MakeRect(x, y, FarEdge(x, RectWidth(cur)), FarEdge(y, RectHeight(cur)));
            if (!WriteRect(o, l, r)) return;
            break;
        }
        case LayerEffectKind::PosSpinScr:
        case LayerEffectKind::PosSpinDest: {
            const int32_t angle = edges_[0].At(t);
            if (angle == angle_) return;
            // Sine and cosine only when the whole-degree angle changes. On a small circle
            // several angles give the same rectangle: the angle still counts as written (the
            // end test looks at it).
            const RECT r = TurnRectCorner(turnStart_, angle, a.centerX, a.centerY);
            if (r == Rect(l)) {
                angle_ = angle;
                return;
            }
            if (!WriteRect(o, l, r)) return;
            angle_ = angle;
            break;
        }
        case LayerEffectKind::Spin: {
            const double theta = spin_.At(t);
            // At most one rendering per composed frame: the composer clears spinRendered.
            if (theta == l.spin || l.spinRendered != 0 || !MayWrite(o)) return;
            RenderLayerSpin(l, theta);
            l.spinRendered = 1;
            break;
        }
        }
        o.dirty = 1;
        RequestRedraw();
    }

    void JumpToEnd() override {
        if (!Valid() || track_.Replaced(Obj())) return;
        ObjRecord& o = Obj();
        ObjLayer& l = track_.Layer(o);
        const EffectArgs& a = start_.args;
        switch (kind_) {
        case LayerEffectKind::Alpha: l.alpha = a.alphaTarget; break;
        case LayerEffectKind::Color: std::memcpy(l.color, a.color, sizeof l.color); break;
        case LayerEffectKind::Spin: RenderLayerSpin(l, a.spinAngle); break;
        default:
            if (IsDestKind(kind_)) AddObjLayerDirtyRect(l);
            if (kind_ == LayerEffectKind::PosScr || kind_ == LayerEffectKind::PosDest) KeepPosTarget(l);
            Rect(l) = target_;
            if (kind_ == LayerEffectKind::PosSpinScr || kind_ == LayerEffectKind::PosSpinDest) angle_ = a.spinAngle;
            break;
        }
        o.dirty = 1;
        jumped_ = true;
    }

    // A worker that reached its target has written it in its last step; one that jumped there
    // has the finished picture composed next.
    void WriteEndState() override {
        if (!jumped_) return;
        gScreen.composeNow = 1;
        gScreen.redrawWanted = 0;
    }

    // A layer released under the worker has its counts set back already: those there now
    // belong to the workers of the new picture.
    void OnEnd() override {
        if (!raised_ || !Valid() || track_.Replaced(Obj())) return;
        ObjLayer& l = track_.Layer(Obj());
        if (l.releases != releases_) return;
        Lower(AnimatingCount(l, kind_));
        Lower(l.effectCount);
    }

private:
    bool Valid() const { return gScreen.objs && objNo_ >= 0 && objNo_ < gScreen.objCount; }
    ObjRecord& Obj() const { return gScreen.objs[objNo_]; }
    RECT& Rect(ObjLayer& l) const { return IsDestKind(kind_) ? l.dest : l.scr; }
    const RECT& Rect(const ObjLayer& l) const { return IsDestKind(kind_) ? l.dest : l.scr; }

    // The far edge of a rectangle that keeps its size (within the int range).
    static int32_t FarEdge(int32_t edge, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{edge} + size, INT32_MIN, INT32_MAX));
    }
    // The end rectangle of a position form for a rectangle of cur's size.
    RECT PosTarget(const RECT& cur) const {
        return MakeRect(target_.left, target_.top, FarEdge(target_.left, RectWidth(cur)),
                        FarEdge(target_.top, RectHeight(cur)));
    }
    // The end rectangle, and the layer's recorded target, follow a resize made on the way.
    void KeepPosTarget(ObjLayer& l) {
        target_ = PosTarget(Rect(l));
        (IsDestKind(kind_) ? l.destTarget : l.scrTarget) = target_;
    }

    // The lock rule of every write, and the layer still there.
    bool MayWrite(const ObjRecord& o) const { return MayWriteScene() && !track_.Replaced(o); }

    bool WriteRect(ObjRecord& o, ObjLayer& l, const RECT& r) {
        RECT& cur = Rect(l);
        if (r == cur || !MayWrite(o)) return false;
        if (IsDestKind(kind_)) AddObjLayerDirtyRect(l);
        cur = r;
        return true;
    }

    // Start values from the layer's current ones, over span ms (the start and every re-base).
    void BeginValues(const ObjLayer& l, uint32_t span) {
        span_ = span;
        const uint8_t e = start_.easing;
        const EffectArgs& a = start_.args;
        switch (kind_) {
        case LayerEffectKind::Alpha: alpha0_ = l.alpha; break;
        case LayerEffectKind::Color: std::memcpy(color0_, l.color, sizeof color0_); break;
        case LayerEffectKind::RectScr:
        case LayerEffectKind::RectDest: {
            const RECT& r = Rect(l);
            edges_[0].Begin(r.left, target_.left, span, e);
            edges_[1].Begin(r.top, target_.top, span, e);
            edges_[2].Begin(r.right, target_.right, span, e);
            edges_[3].Begin(r.bottom, target_.bottom, span, e);
            break;
        }
        case LayerEffectKind::PosScr:
        case LayerEffectKind::PosDest: {
            const RECT& r = Rect(l);
            edges_[0].Begin(r.left, target_.left, span, e);
            edges_[1].Begin(r.top, target_.top, span, e);
            break;
        }
        case LayerEffectKind::PosSpinScr:
        case LayerEffectKind::PosSpinDest: edges_[0].Begin(angle_, a.spinAngle, span, e); break;
        case LayerEffectKind::Spin: spin_.Begin(l.spin, a.spinAngle, span, e); break;
        }
    }

    LayerEffectKind kind_;
    int32_t objNo_;
    EffectLayerTrack track_;
    double speed_ = 1.0;      // the factor the worker runs at
    double usedMs_ = 0.0;     // handed milliseconds used before the last re-base
    uint32_t base_ = 0;       // elapsed time of the last re-base
    uint32_t duration_ = 0;
    uint32_t span_ = 0;       // the duration of the way from the last (re-)base
    int32_t alpha0_ = 0;
    int16_t color0_[COLOR_PARAMS] = {};
    RECT target_{};
    RECT turnStart_{};
    int32_t angle_ = 0;       // the whole-degree angle last written by the circular moves
    EasedCoord edges_[4];
    EasedAngle spin_;
    uint32_t stops_ = 0;      // the object's stop count when the worker was made
    uint32_t releases_ = 0;   // the layer's release count at the start
    bool raised_ = false;
    bool jumped_ = false;
};

}  // namespace

bool StartLayerEffect(LayerEffectKind kind, int32_t objNo, const EffectStart& start) {
    if (!gScreen.objs || objNo < 0 || objNo >= gScreen.objCount) return false;
    if (!StartEffectWorker(std::make_shared<LayerWorker>(kind, objNo, start))) return false;
    // A move of the destination ends a shake of the object: it starts from the place at rest
    // (a refused one leaves the shake alone).
    if (IsDestKind(kind)) SettleObjShake(objNo);
    return true;
}
