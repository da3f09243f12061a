// The six screen effect workers.
#include "effects/ScreenEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/Scene.h"

namespace {

bool IsNeutralParam(int i, int16_t v) { return v == NEUTRAL_COLOR[i]; }

// One colour parameter of a fade through a colour at progress v (0..255) toward target t, from
// its previous value: there in the first half, back to neutral in the second.
int16_t ColorParamAt(int i, int16_t t, int16_t prev, uint32_t v) {
    const double dt = static_cast<double>(t);
    const double dv = static_cast<double>(v);
    if (i < 6) {
        if (v < 128) return static_cast<int16_t>(std::trunc(dt / 255.0 * (2.0 * dv)));
        const int32_t n = static_cast<int32_t>(std::trunc(dt - (2.0 * dv - 254.0) * dt / 255.0));
        // A value that would change sign on its way back has arrived at neutral. The side is
        // the target's: the value before may already be exactly 0 (or, after a long stall, not
        // yet written at all).
        if ((prev > 0 && n < 0) || (prev < 0 && n > 0) || (t > 0 && n < 0) || (t < 0 && n > 0)) return 0;
        return static_cast<int16_t>(n);
    }
    const double d = dt - 100.0;
    if (v < 128) return static_cast<int16_t>(std::trunc(d / 255.0 * (2.0 * dv) + 100.0));
    const int32_t n = static_cast<int32_t>(std::trunc(d - (2.0 * dv - 254.0) * d / 255.0 + 100.0));
    // Saturation never passes 100 on its way back (from the target's side; the value before may
    // already be exactly 100).
    if ((prev > 100 && n < 100) || (prev < 100 && n > 100) || (t > 100 && n < 100) || (t < 100 && n > 100))
        return 100;
    return static_cast<int16_t>(n);
}

class ScreenWorker final : public EffectWorker {
public:
    ScreenWorker(ScreenEffectKind kind, const EffectStart& start) : EffectWorker(start), kind_(kind) {}

    uint8_t& GenerationByte() override { return gScreen.effect.generation; }
    void AdjustTargetCount(int delta) override {
        uint32_t& c = gScreen.effect.runningCount;
        if (delta > 0) ++c;
        else if (c > 0) --c;
    }
    bool IsScreenWorker() const override { return true; }
    bool EarlyEndFlag() const override { return gScreenEffectStop.load() != 0; }

    void Start() override {
        ScreenEffectState& e = gScreen.effect;
        const EffectArgs& a = start_.args;
        const uint32_t d = start_.durationMs;
        switch (kind_) {
        case ScreenEffectKind::Alpha:
            std::memcpy(e.color, a.color, sizeof e.color);
            SetFixedMask(e, a);
            break;
        case ScreenEffectKind::AlphaColor:
            std::memcpy(e.colorTarget, a.color, sizeof e.colorTarget);
            SetFixedMask(e, a);
            break;
        case ScreenEffectKind::ColorFlash:
            std::memcpy(e.colorTarget, a.color, sizeof e.colorTarget);
            break;
        case ScreenEffectKind::AlphaMskMove:
        case ScreenEffectKind::MskMove:
            std::memcpy(e.color, a.color, sizeof e.color);
            e.mskNo = a.mskNo;
            e.edge = a.edge;
            e.mskX = a.fromX;
            e.mskY = a.fromY;
            x_.Begin(a.fromX, a.toX, d, start_.easing);
            y_.Begin(a.fromY, a.toY, d, start_.easing);
            break;
        case ScreenEffectKind::AlphaZoom:
            std::memcpy(e.color, a.color, sizeof e.color);
            SetFixedMask(e, a);
            e.zoomRect = a.zoomFrom;
            zl_.Begin(a.zoomFrom.left, a.zoomTo.left, d, start_.easing);
            zt_.Begin(a.zoomFrom.top, a.zoomTo.top, d, start_.easing);
            zr_.Begin(a.zoomFrom.right, a.zoomTo.right, d, start_.easing);
            zb_.Begin(a.zoomFrom.bottom, a.zoomTo.bottom, d, start_.easing);
            break;
        }
        e.kind = start_.mode;
        if (kind_ == ScreenEffectKind::MskMove) {
            e.progress = 127;
        } else if (kind_ == ScreenEffectKind::AlphaZoom) {
            e.progress = 0;
            s_ = 0;
        } else {
            s_ = MirroredStartProgress(e.progress);
            e.progress = static_cast<uint8_t>(s_);
        }
        last_ = s_;
        gScreenEffectStop = 0;
        gScreenEffectActive = 1;
    }

    bool Reached() const override {
        const ScreenEffectState& e = gScreen.effect;
        switch (kind_) {
        case ScreenEffectKind::MskMove:
            return x_.AtEnd(e.mskX) && y_.AtEnd(e.mskY);
        case ScreenEffectKind::ColorFlash:
            return e.progress == 255 && IsNeutralColor(e.color);
        default:
            return e.progress == 255;
        }
    }

    void Step(uint32_t elapsed) override {
        ScreenEffectState& e = gScreen.effect;
        const uint32_t d = start_.durationMs;
        switch (kind_) {
        case ScreenEffectKind::Alpha: {
            const uint32_t v = ProgressAt(elapsed, d, s_);
            if ((v & 0xFF) == e.progress || !MayWriteScene()) return;
            e.progress = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
            RequestRedraw();
            return;
        }
        case ScreenEffectKind::AlphaColor:
        case ScreenEffectKind::ColorFlash: {
            const uint32_t v = std::min<uint32_t>(ProgressAt(elapsed, d, s_), 255);
            const bool flash = kind_ == ScreenEffectKind::ColorFlash;
            const uint8_t p = flash ? (v < 128 ? 1 : 255) : static_cast<uint8_t>(v);
            // The fade writes when its progress byte changes, the flash when v does (its byte
            // only says which picture shows). A flash at v 255 with a tint still on the screen
            // writes too: one that starts there (mirrored from progress 0, over the colour of a
            // cut-off tinted wipe) would otherwise never change v and never end.
            const bool tintLeft = flash && v == 255 && !IsNeutralColor(e.color);
            const uint32_t seen = flash ? last_ : e.progress;
            if ((v == seen && !tintLeft) || !MayWriteScene()) return;
            last_ = v;
            for (int i = 0; i < COLOR_PARAMS; ++i) {
                const int16_t t = e.colorTarget[i];
                if (IsNeutralParam(i, t)) continue;
                e.color[i] = ColorParamAt(i, t, e.color[i], v);
            }
            // The flash is over only when its tint is gone: at its end every parameter is
            // neutral, also one that an earlier, cut-off effect left tinted.
            if (flash && v == 255) std::memcpy(e.color, NEUTRAL_COLOR, sizeof e.color);
            e.progress = p;
            RequestRedraw();
            return;
        }
        case ScreenEffectKind::AlphaMskMove: {
            const uint32_t v = ProgressAt(elapsed, d, s_);
            if ((v & 0xFF) == e.progress || !MayWriteScene()) return;
            e.mskX = x_.At(elapsed);
            e.mskY = y_.At(elapsed);
            e.progress = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
            RequestRedraw();
            return;
        }
        case ScreenEffectKind::MskMove: {
            const int32_t nx = x_.At(elapsed), ny = y_.At(elapsed);
            if ((nx == e.mskX && ny == e.mskY) || !MayWriteScene()) return;
            e.mskX = nx;
            e.mskY = ny;
            RequestRedraw();
            return;
        }
        case ScreenEffectKind::AlphaZoom: {
            const uint32_t v = ProgressAt(elapsed, d, 0);
            if ((v & 0xFF) == e.progress || !MayWriteScene()) return;
            e.zoomRect = MakeRect(zl_.At(elapsed), zt_.At(elapsed), zr_.At(elapsed), zb_.At(elapsed));
            e.progress = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
            RequestRedraw();
            return;
        }
        }
    }

    void JumpToEnd() override {
        ScreenEffectState& e = gScreen.effect;
        e.progress = 255;
        if (kind_ == ScreenEffectKind::MskMove) {
            e.mskX = x_.End();
            e.mskY = y_.End();
        }
        if (kind_ == ScreenEffectKind::ColorFlash) std::memcpy(e.color, NEUTRAL_COLOR, sizeof e.color);
    }

    void WriteEndState() override {
        ScreenEffectState& e = gScreen.effect;
        gScreen.transitionMode = 0;
        e.kind = 0;
        std::memcpy(e.color, NEUTRAL_COLOR, sizeof e.color);
        e.progress = 255;
        AddDirtyRect(gScreen.screenRect);
        gScreen.composeNow = 1;
        gScreen.redrawWanted = 0;
    }

    // The flag says whether any screen worker still runs (a cut-off worker may end after the
    // newer one has started).
    void OnEnd() override { gScreenEffectActive = gScreen.effect.runningCount != 0 ? 1 : 0; }

private:
    static void SetFixedMask(ScreenEffectState& e, const EffectArgs& a) {
        e.mskNo = a.mskNo;
        e.mskX = a.toX;
        e.mskY = a.toY;
        e.edge = a.edge;
    }

    ScreenEffectKind kind_;
    uint32_t s_ = 0;
    uint32_t last_ = 0;
    EasedCoord x_, y_, zl_, zt_, zr_, zb_;
};

}  // namespace

bool StartScreenEffect(ScreenEffectKind kind, const EffectStart& start) {
    return StartEffectWorker(std::make_shared<ScreenWorker>(kind, start));
}
