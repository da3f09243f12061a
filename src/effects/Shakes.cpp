// The object and screen shake workers.
#include "effects/Shakes.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "effects/LayerEffects.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "graphics/ShakePresent.h"

// ---------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------

ShakeKeys ShakeKeys::List(std::vector<ShakeKey> keys) {
    ShakeKeys k;
    k.list_ = std::move(keys);
    return k;
}

ShakeKeys ShakeKeys::Swings(int32_t ax, int32_t ix, int32_t ay, int32_t iy, int32_t length) {
    ShakeKeys k;
    k.swings_ = true;
    k.a_ = static_cast<int32_t>(2 * static_cast<int64_t>(ax));
    k.b_ = static_cast<int32_t>(2 * static_cast<int64_t>(ay));
    k.ix_ = static_cast<uint32_t>(ix);
    k.iy_ = static_cast<uint32_t>(iy);
    k.left_ = static_cast<uint32_t>(length);
    return k;
}

namespace {

// The next swing of one axis: the first to half the doubled amplitude, then between -A and +A.
int32_t Swing(int32_t a, uint8_t* phase) {
    switch (*phase) {
    case 0: *phase = 2; return a / 2;
    case 1: *phase = 2; return a;
    default: *phase = 1; return static_cast<int32_t>(-static_cast<int64_t>(a));
    }
}

}  // namespace

bool ShakeKeys::Next(ShakeKey* key) {
    if (!swings_) {
        if (next_ >= list_.size()) return false;
        *key = list_[next_++];
        return true;
    }
    // Each millisecond tick counts cx, cy and t up; an axis swings when its counter reaches its
    // interval. The ticks up to the next swing are counted at once.
    constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();
    while (left_ > 0) {
        const uint32_t sx = a_ != 0 ? (cx_ >= ix_ ? 1 : std::max<uint32_t>(1, ix_ - cx_)) : NEVER;
        const uint32_t sy = b_ != 0 ? (cy_ >= iy_ ? 1 : std::max<uint32_t>(1, iy_ - cy_)) : NEVER;
        const uint32_t k = std::min(sx, sy);
        if (k == NEVER || k > left_) {
            left_ = 0;
            return false;
        }
        left_ -= k;
        cx_ += k;
        cy_ += k;
        t_ += k;
        bool due = false;
        if (a_ != 0 && cx_ >= ix_) {
            x_ = Swing(a_, &phaseX_);
            cx_ = 0;
            due = true;
        }
        if (b_ != 0 && cy_ >= iy_) {
            y_ = Swing(b_, &phaseY_);
            cy_ = 0;
            due = true;
        }
        if (due) {
            *key = ShakeKey{t_, x_, y_};
            t_ = 0;
            return true;
        }
    }
    return false;
}

namespace {

// ---------------------------------------------------------------------------------------
// The walk along the keys
// ---------------------------------------------------------------------------------------

// The offsets at an elapsed time: each key is reached in a straight line from the previous
// key's offsets over its duration (at once for a duration of 0), and the next key starts when
// the duration is over, so a late step neither piles up lateness nor shortens a hold.
class ShakeMotion {
public:
    explicit ShakeMotion(ShakeKeys keys) : keys_(std::move(keys)) {}
    void Begin() {
        keyT0_ = 0;
        baseX_ = baseY_ = 0;
        x_ = y_ = 0;
        done_ = !NextKey();
    }
    bool Done() const { return done_; }
    void At(uint32_t elapsed) {
        while (!done_) {
            const uint32_t t = elapsed - keyT0_;
            if (elapsed < keyT0_) return;
            if (t >= key_.durationMs) {
                x_ = baseX_ = key_.x;
                y_ = baseY_ = key_.y;
                keyT0_ += key_.durationMs;
                done_ = !NextKey();
                continue;
            }
            x_ = Along(baseX_, key_.x, t, key_.durationMs);
            y_ = Along(baseY_, key_.y, t, key_.durationMs);
            return;
        }
    }
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }

private:
    // The next key, its offsets held to the coordinate range of a rectangle, so that the
    // offset rectangle and the walk between two keys stay within their integers.
    bool NextKey() {
        if (!keys_.Next(&key_)) return false;
        key_.x = std::clamp(key_.x, -OBJ_COORD_LIMIT, OBJ_COORD_LIMIT);
        key_.y = std::clamp(key_.y, -OBJ_COORD_LIMIT, OBJ_COORD_LIMIT);
        return true;
    }
    static int32_t Along(int32_t from, int32_t to, uint32_t t, uint32_t d) {
        return static_cast<int32_t>(from + (static_cast<int64_t>(to) - from) * t / d);
    }

    ShakeKeys keys_;
    ShakeKey key_;
    uint32_t keyT0_ = 0;
    int32_t baseX_ = 0, baseY_ = 0, x_ = 0, y_ = 0;
    bool done_ = true;
};

// A shake lasts as long as its keys: it has no duration of its own (one of 0 would end it at
// its first step).
constexpr uint32_t SHAKE_NO_DURATION = 0xFFFFFFFFu;
// Shakes step every millisecond (a shake's keys are short: a swing may last a few ms).
constexpr uint32_t SHAKE_TICK_MS = 1;

// The finished picture is composed next, or after the batch that commands are staging.
void ComposeAtRest() {
    if (MayWriteScene()) {
        gScreen.composeNow = 1;
        gScreen.redrawWanted = 0;
    } else {
        RequestRedraw();
    }
}

// ---------------------------------------------------------------------------------------
// Object shake
// ---------------------------------------------------------------------------------------

class ObjShakeWorker;

// The rest rectangles of the running object shakes (under gObjLock): a newer shake of the
// same object rests where the older one would have.
struct ShakeRest {
    int32_t objNo;
    ObjShakeWorker* owner;
    RECT rest;
};
std::vector<ShakeRest>& Rests() {
    static auto* r = new std::vector<ShakeRest>;
    return *r;
}

class ObjShakeWorker final : public EffectWorker {
public:
    ObjShakeWorker(int32_t objNo, const EffectStart& start, ShakeKeys keys)
        : EffectWorker(start), objNo_(objNo), motion_(std::move(keys)) {
        start_.durationMs = SHAKE_NO_DURATION;
        track_.Choose(Obj());
        stops_ = ObjLayerStopCount(objNo);
    }

    uint8_t& GenerationByte() override {
        static uint8_t gone = 0;
        return Valid() ? track_.Layer(Obj()).generations[GEN_DEST] : gone;
    }
    void AdjustTargetCount(int delta) override {
        if (!Valid()) return;
        uint32_t& c = Obj().effectCount;
        if (delta > 0) ++c;
        else if (c > 0) --c;
    }
    bool FamilyStop() const override {
        return !Valid() || Obj().efsFlag != 0 || ObjLayerStopCount(objNo_) != stops_ || track_.Replaced(Obj());
    }

    void Start() override {
        if (!Valid() || track_.Replaced(Obj())) return;
        ObjLayer& l = track_.Layer(Obj());
        releases_ = l.releases;
        rest_ = l.dest;
        written_ = l.dest;
        auto& rests = Rests();
        for (const ShakeRest& r : rests)
            if (r.objNo == objNo_) rest_ = r.rest;
        std::erase_if(rests, [this](const ShakeRest& r) { return r.objNo == objNo_; });
        rests.push_back({objNo_, this, rest_});
        ++l.destAnimating;
        l.destTarget = rest_;
        if (l.effectCount < 255) ++l.effectCount;
        raised_ = true;
        motion_.Begin();
    }
    bool Reached() const override { return motion_.Done(); }
    uint32_t TickMs() const override { return SHAKE_TICK_MS; }

    void Step(uint32_t elapsed) override {
        // Still stepping: the move it was put at rest for never took the rectangle.
        settled_ = false;
        motion_.At(elapsed);
        ObjRecord& o = Obj();
        ObjLayer& l = track_.Layer(o);
        RECT r = rest_;
        OffsetRect(&r, motion_.X(), motion_.Y());
        if (r == l.dest) written_ = r;
        if (r == l.dest || !MayWriteScene() || track_.Replaced(o)) return;
        AddObjLayerDirtyRect(l);
        l.dest = r;
        written_ = r;
        o.dirty = 1;
        RequestRedraw();
    }
    void JumpToEnd() override {}
    void WriteEndState() override {}

    // Back at rest at every end but a newer shake's (which rests at the same place), one
    // already put at rest for a newer move, and one whose rectangle something else has written
    // since (a new picture loaded into the layer keeps its own). A layer released under the
    // shake has its counts set back already: those there now belong to the new picture.
    void OnEnd() override {
        auto& rests = Rests();
        std::erase_if(rests, [this](const ShakeRest& r) { return r.owner == this; });
        if (!raised_ || !Valid() || track_.Replaced(Obj())) return;
        ObjRecord& o = Obj();
        ObjLayer& l = track_.Layer(o);
        if (l.releases != releases_) return;
        if (l.destAnimating > 0) --l.destAnimating;
        if (l.effectCount > 0) --l.effectCount;
        const bool newerShake =
            std::any_of(rests.begin(), rests.end(), [this](const ShakeRest& r) { return r.objNo == objNo_; });
        if (settled_ || newerShake || !OwnsRect(l)) return;
        PutAtRest(o, l);
        ComposeAtRest();
    }

    // A newer move takes the rectangle (its worker has been made): the object is at rest from
    // now on.
    void Settle() {
        if (settled_ || !raised_ || !Valid() || track_.Replaced(Obj())) return;
        ObjRecord& o = Obj();
        ObjLayer& l = track_.Layer(o);
        if (!OwnsRect(l)) return;
        if (PutAtRest(o, l)) RequestRedraw();
        settled_ = true;
    }

    // The rectangle of layer l at rest, when the shake moves it now.
    bool RestOf(const ObjLayer& l, RECT* rest) {
        if (settled_ || !raised_ || !Valid() || track_.Replaced(Obj())) return false;
        if (&track_.Layer(Obj()) != &l || !OwnsRect(l)) return false;
        *rest = rest_;
        return true;
    }

private:
    bool Valid() const { return gScreen.objs && objNo_ >= 0 && objNo_ < gScreen.objCount; }
    ObjRecord& Obj() const { return gScreen.objs[objNo_]; }

    // The layer's rectangle is still the one the shake last wrote, on the same picture.
    bool OwnsRect(const ObjLayer& l) const { return l.releases == releases_ && l.dest == written_; }

    bool PutAtRest(ObjRecord& o, ObjLayer& l) {
        if (l.dest == rest_) return false;
        AddObjLayerDirtyRect(l);
        l.dest = rest_;
        o.dirty = 1;
        return true;
    }

    int32_t objNo_;
    EffectLayerTrack track_;
    ShakeMotion motion_;
    RECT rest_{};
    RECT written_{};         // the rectangle it last wrote (or found at its start)
    uint32_t releases_ = 0;  // the layer's release count at the start
    uint32_t stops_ = 0;
    bool raised_ = false;
    bool settled_ = false;   // put at rest for a newer move; it ends without moving again
};

// ---------------------------------------------------------------------------------------
// Screen shake
// ---------------------------------------------------------------------------------------

uint8_t gScreenShakeGeneration = 0;   // under gObjLock
uint32_t gScreenShakesRunning = 0;

class ScreenShakeWorker final : public EffectWorker {
public:
    ScreenShakeWorker(const EffectStart& start, ShakeKeys keys, bool tiled)
        : EffectWorker(start), motion_(std::move(keys)), tiled_(tiled) {
        start_.durationMs = SHAKE_NO_DURATION;
    }

    uint8_t& GenerationByte() override { return gScreenShakeGeneration; }
    void AdjustTargetCount(int delta) override {
        if (delta > 0) ++gScreenShakesRunning;
        else if (gScreenShakesRunning > 0) --gScreenShakesRunning;
    }
    void Start() override {
        generation_ = gScreenShakeGeneration;
        gShakeBorderTiled = tiled_ ? 1 : 0;
        motion_.Begin();
    }
    bool Reached() const override { return motion_.Done(); }
    uint32_t TickMs() const override { return SHAKE_TICK_MS; }
    void Step(uint32_t elapsed) override {
        motion_.At(elapsed);
        if (motion_.X() == gScreen.barX && motion_.Y() == gScreen.barY) return;
        gScreen.barX = motion_.X();
        gScreen.barY = motion_.Y();
        RequestRedraw();
    }
    void JumpToEnd() override {}
    void WriteEndState() override {}
    void OnEnd() override {
        if (gScreenShakeGeneration != generation_) return;  // the newer shake goes on from here
        const bool moved = gScreen.barX != 0 || gScreen.barY != 0;
        gScreen.barX = gScreen.barY = 0;
        if (moved) ComposeAtRest();
    }

private:
    ShakeMotion motion_;
    bool tiled_;
    uint8_t generation_ = 0;
};

}  // namespace

bool StartObjShake(int32_t objNo, const EffectStart& start, ShakeKeys keys) {
    if (!gScreen.objs || objNo < 0 || objNo >= gScreen.objCount) return false;
    return StartEffectWorker(std::make_shared<ObjShakeWorker>(objNo, start, std::move(keys)));
}

void SettleObjShake(int32_t objNo) {
    for (const ShakeRest& r : Rests())
        if (r.objNo == objNo) r.owner->Settle();
}

RECT ObjRestDest(int32_t objNo, const ObjLayer& l) {
    RECT rest = l.dest;
    for (const ShakeRest& r : Rests())
        if (r.objNo == objNo && r.owner->RestOf(l, &rest)) break;
    return rest;
}

bool StartScreenShake(const EffectStart& start, ShakeKeys keys, bool tiled) {
    return StartEffectWorker(std::make_shared<ScreenShakeWorker>(start, std::move(keys), tiled));
}

void EndScreenShakes() {
    ++gScreenShakeGeneration;
    if (gScreen.barX != 0 || gScreen.barY != 0) {
        gScreen.barX = gScreen.barY = 0;
        RequestRedraw();
    }
}
