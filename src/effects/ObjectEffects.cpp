// The three object effect workers.
#include "effects/ObjectEffects.h"

#include <algorithm>

#include "graphics/Scene.h"

namespace {

// Runs a timed change of one object's program-effect fields as an effect worker. Start loads those
// fields, Step moves the progress, the mask position or both with elapsed time, and Reached
// compares the fields themselves with the end values. WriteEndState then sets the mode to 0 and
// asks for a composed frame. The worker keeps the object's index, not a pointer, and looks the
// record up in gScreen on each use.
class ObjectWorker final : public EffectWorker {
public:
    ObjectWorker(ObjectEffectKind kind, int32_t objNo, const EffectStart& start)
        : EffectWorker(start), kind_(kind), objNo_(objNo) {}

    uint8_t& GenerationByte() override {
        static uint8_t gone = 0;  // a table rebuilt under the worker: FamilyStop ends it
        return Valid() ? Obj().effectGeneration : gone;
    }
    void AdjustTargetCount(int delta) override {
        if (!Valid()) return;
        // Lowering stops at 0, because an unsigned count would wrap to 4294967295.
        uint32_t& c = Obj().effectCount;
        if (delta > 0) ++c;
        else if (c > 0) --c;
    }
    bool FamilyStop() const override { return !Valid(); }

    void Start() override {
        if (!Valid()) return;
        ObjRecord& o = Obj();
        const EffectArgs& a = start_.args;
        o.progEfMsk = a.mskNo;
        o.progEfEdge = a.edge;
        // A plain fade keeps its mask at the end position and never begins x_ and y_, so only the
        // moving kinds may read them.
        if (kind_ == ObjectEffectKind::Alpha) {
            o.progEfMskX = a.toX;
            o.progEfMskY = a.toY;
        } else {
            o.progEfMskX = a.fromX;
            o.progEfMskY = a.fromY;
            x_.Begin(a.fromX, a.toX, start_.durationMs, start_.easing);
            y_.Begin(a.fromY, a.toY, start_.durationMs, start_.easing);
        }
        // Must be tested before progEfMode is overwritten below, or the running program effect
        // would no longer be recognised.
        if (o.progEfMode == PROG_EF_ON) {
            // The object effect takes the place of the switched-on program effect: its counts go.
            GiveBackProgramEffect(o);
            if (gProgramEffectTakenOverHook) gProgramEffectTakenOverHook(o.progEfProc);
        }
        o.progEfMode = start_.mode;
        if (kind_ == ObjectEffectKind::MskMove) {
            o.progEfAlpha = 127;
        } else {
            s_ = MirroredStartProgress(o.progEfAlpha);
            o.progEfAlpha = static_cast<uint8_t>(s_);
        }
    }

    bool Reached() const override {
        if (!Valid()) return false;
        const ObjRecord& o = Obj();
        if (kind_ == ObjectEffectKind::MskMove) return x_.AtEnd(o.progEfMskX) && y_.AtEnd(o.progEfMskY);
        return o.progEfAlpha == 255;
    }

    void Step(uint32_t elapsed) override {
        ObjRecord& o = Obj();
        if (kind_ == ObjectEffectKind::MskMove) {
            const int32_t nx = x_.At(elapsed), ny = y_.At(elapsed);
            if ((nx == o.progEfMskX && ny == o.progEfMskY) || !MayWriteScene()) return;
            o.progEfMskX = nx;
            o.progEfMskY = ny;
        } else {
            const uint32_t v = ProgressAt(elapsed, start_.durationMs, s_);
            // An unchanged progress byte skips the whole step, so in AlphaMskMove the mask moves
            // only together with the progress.
            if ((v & 0xFF) == o.progEfAlpha || !MayWriteScene()) return;
            if (kind_ == ObjectEffectKind::AlphaMskMove) {
                o.progEfMskX = x_.At(elapsed);
                o.progEfMskY = y_.At(elapsed);
            }
            // Capped because the byte would turn 256 into 0, while Reached waits for exactly 255.
            o.progEfAlpha = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
        o.dirty = 1;
        RequestRedraw();
    }

    void JumpToEnd() override {
        if (!Valid()) return;
        ObjRecord& o = Obj();
        o.progEfAlpha = 255;
        if (kind_ == ObjectEffectKind::MskMove) {
            o.progEfMskX = x_.End();
            o.progEfMskY = y_.End();
        }
    }

    void WriteEndState() override {
        if (!Valid()) return;
        ObjRecord& o = Obj();
        o.progEfMode = 0;
        // A mask move that ran its full way still holds the 127 from Start; the fades reach their
        // end only at 255.
        if (kind_ == ObjectEffectKind::MskMove) o.progEfAlpha = 255;
        o.dirty = 1;
        gScreen.composeNow = 1;
        gScreen.redrawWanted = 0;
    }

private:
    // Obj() indexes without a check, so this has to hold first.
    bool Valid() const { return gScreen.objs && objNo_ >= 0 && objNo_ < gScreen.objCount; }
    ObjRecord& Obj() const { return gScreen.objs[objNo_]; }

    ObjectEffectKind kind_;
    int32_t objNo_;
    uint32_t s_ = 0;
    EasedCoord x_, y_;
};

}  // namespace

bool StartObjectEffect(ObjectEffectKind kind, int32_t objNo, const EffectStart& start) {
    if (!gScreen.objs || objNo < 0 || objNo >= gScreen.objCount) return false;
    return StartEffectWorker(std::make_shared<ObjectWorker>(kind, objNo, start));
}
