// The frame composer: gathers the dirty rectangle, composes the shown objects in index
// order into the screen picture (with the scene picture for layer swaps, program-effect
// groups and screen transitions), runs the screen effect and publishes the changed part to
// the presenter.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "graphics/Blend.h"
#include "graphics/CellAnime.h"
#include "graphics/ShakePresent.h"
#include "platform/Platform.h"
#include "platform/Present.h"

namespace {

bool HasImage(const ObjLayer& l) { return l.image.HasImage(); }

// A program effect or layer workers run on the object.
bool RunsEffect(const ObjRecord& o) { return o.progEfMode != 0 || o.layerA.effectCount != 0; }

const MskImage& MskOrEmpty(uint32_t no) {
    static const MskImage empty;
    if (no < static_cast<uint32_t>(gScreen.mskCount) && no < gScreen.msks.size()) return gScreen.msks[no].image;
    return empty;
}

// The drawing rectangles of a layer for this frame (drawDest, drawSrc): its dest and scr, or
// for a layer with a rotated copy the copy's rectangles.
void SetDrawRects(ObjLayer& l) {
    if (!HasImage(l)) return;
    if (!l.baseImage.HasImage()) {
        l.drawDest = l.dest;
        l.drawSrc = l.scr;
    } else {
        const CGHeader& h = *l.image.header;
        const int32_t dw = RectWidth(l.dest), dh = RectHeight(l.dest);
        const int32_t sw = RectWidth(l.scr), sh = RectHeight(l.scr);
        // The destination widens by the margins times the whole-number scale (as the dirty
        // rectangle does); the source widens by the margins of the turned image itself, in its
        // own pixels.
        const int32_t mx = ScaledRotationMargin(h.marginX, dw, sw);
        const int32_t my = ScaledRotationMargin(h.marginY, dh, sh);
        l.drawDest = l.dest;
        InflateRect(&l.drawDest, mx, my);
        l.drawSrc = MakeRect(l.scr.left, l.scr.top, l.scr.right + 2 * h.marginX, l.scr.bottom + 2 * h.marginY);
    }
    if (l.image.IsStream()) OffsetRect(&l.drawDest, -l.image.header->gdipOffsetX, -l.image.header->gdipOffsetY);
}

// What drawing a layer needs, taken from the layer when the draw is decided (the banded
// frame draws after the walk, which in such a frame moves and releases no layer).
struct LayerDraw {
    const CGImage* image = nullptr;
    RECT drawDest, drawSrc;
    int16_t color[COLOR_PARAMS];
    uint8_t zoomMode = 0;
    uint8_t alpha = 255;
    bool scaled = false;           // GetObjDirtyRect reported scaling or rotation
};

LayerDraw MakeLayerDraw(const ObjLayer& l) {
    LayerDraw d;
    d.image = &l.image;
    d.drawDest = l.drawDest;
    d.drawSrc = l.drawSrc;
    std::copy(std::begin(l.color), std::end(l.color), d.color);
    d.zoomMode = l.zoomMode;
    d.alpha = l.alpha;
    RECT cover;
    d.scaled = GetObjDirtyRect(&cover, l);
    return d;
}

// Draws a layer into a picture through its clip rectangles; returns the area drawn. Every
// target pixel depends only on its own position, so drawing the clip rectangles cut into row
// bands gives the same pixels as drawing them whole.
RECT DrawLayerNow(CGImage* picture, const LayerDraw& l, const RECT& clipDest, const RECT& clipSrc) {
    RECT drawn{};
    if (l.image == nullptr || !l.image->HasImage() || IsRectEmpty(clipDest)) return drawn;
    const CGImage& image = *l.image;
    const bool neutral = IsNeutralColor(l.color);
    if (!l.scaled) {
        if (!image.HasMask() && neutral && l.alpha == 255)
            CopyImageAt(picture, clipDest.left, clipDest.top, image, clipSrc, &drawn);
        else if (neutral)
            BlendAt(picture, clipDest.left, clipDest.top, image, clipSrc, l.alpha, &drawn, nullptr);
        else
            BlendAtFx(picture, clipDest.left, clipDest.top, image, clipSrc, l.alpha, l.color, false, &drawn, nullptr);
    } else {
        RECT out{};
        if (l.zoomMode == 1) {
            if (neutral)
                BlendScaledSmooth(picture, l.drawDest, image, l.drawSrc, l.alpha, &out, nullptr, &clipDest);
            else
                BlendScaledSmoothFx(picture, l.drawDest, image, l.drawSrc, l.alpha, l.color, false, &out, nullptr,
                                    &clipDest);
        } else {
            if (neutral)
                BlendScaled(picture, l.drawDest, image, l.drawSrc, l.alpha, &out, nullptr, &clipDest);
            else
                BlendScaledFx(picture, l.drawDest, image, l.drawSrc, l.alpha, l.color, false, &out, nullptr,
                              &clipDest);
        }
        IntersectRect(&drawn, out, clipDest);
    }
    return drawn;
}

// The banded frame: while it is planned, layer draws are recorded here instead of drawn.
struct DeferredDraw {
    CGImage* picture;
    LayerDraw layer;
    RECT clipDest, clipSrc;
};
bool gDeferDraws = false;
std::vector<DeferredDraw> gDeferredDraws;

RECT DrawLayer(CGImage* picture, const ObjLayer& l, const RECT& clipDest, const RECT& clipSrc) {
    if (!HasImage(l) || IsRectEmpty(clipDest)) return RECT{};
    if (gDeferDraws) {
        // Only frames whose walk never uses the drawn area are banded (no puts, no transition).
        gDeferredDraws.push_back({picture, MakeLayerDraw(l), clipDest, clipSrc});
        return RECT{};
    }
    const RECT drawn = DrawLayerNow(picture, MakeLayerDraw(l), clipDest, clipSrc);
    UnionRect(&gScreen.transitionRect, gScreen.transitionRect, drawn);
    return drawn;
}

RECT DrawLayerA(CGImage* picture, const ObjRecord& o) { return DrawLayer(picture, o.layerA, o.clipDestA, o.clipSrcA); }
RECT DrawLayerB(CGImage* picture, const ObjRecord& o) { return DrawLayer(picture, o.layerB, o.clipDestB, o.clipSrcB); }

// Layer B becomes current: A is released, B moved into A.
void MakeLayerBCurrent(ObjRecord& o) {
    ReleaseObjLayer(&o.layerA);
    o.layerA = o.layerB;
    o.clipDestA = o.clipDestB;
    o.clipSrcA = o.clipSrcB;
    o.layerB.image = CGImage{};
    o.layerB.baseImage = CGImage{};
    o.layerB.cgbNo = -1;
    o.layerB.baseCgbNo = -1;
    o.layerB.aniMoveFile[0] = '\0';
    o.layerB.effectCount = 0;
    // The cell table went with the layer: layer B keeps no stale table for the next cells.
    o.layerB.aniPlayMode = 0;
    o.layerB.cellCount = 0;
    o.layerB.cell = 0;
    o.layerB.wrapped = 0;
    o.layerB.cells.Clear();
}

void CopyArea(CGImage* target, const CGImage& source, const RECT& area) {
    if (!IsRectEmpty(area)) CopyImageRect(target, area.left, area.top, source, area);
}

void DissolveGroup(int32_t head, int32_t end) {
    for (int32_t m = head + 1; m < end; ++m) gScreen.objs[m].joinPrev = 0;
}

// Puts the group's scene picture onto the screen picture by the head's put mode.
void PutGroup(int32_t head, int32_t end) {
    ObjRecord& h = gScreen.objs[head];
    RECT area;
    UnionRect(&area, gScreen.groupRect, gScreen.groupOldRect);
    CGImage* screen = gScreen.screenImage;
    const CGImage& scene = *gScreen.sceneImage;
    uint8_t status = 3;
    switch (h.progEfMode) {
    case 0:
        CopyArea(screen, scene, area);
        for (int32_t m = head; m < end; ++m) gScreen.objs[m].shownBefore = gScreen.objs[m].shown;
        DissolveGroup(head, end);
        return;
    case 1:
        BlendAt(screen, area.left, area.top, scene, area, h.progEfAlpha, nullptr, &status);
        break;
    case 2:
        BlendRule(screen, area.left, area.top, scene, area, MskOrEmpty(h.progEfMsk), h.progEfMskX, h.progEfMskY,
                  h.progEfEdge, h.progEfAlpha, &status);
        break;
    case 10: {
        const MskImage& rule = MskOrEmpty(h.progEfMsk);
        if (rule.HasImage())
            BlendRule(screen, area.left, area.top, scene, area, rule, h.progEfMskX, h.progEfMskY, h.progEfEdge,
                      h.progEfAlpha, &status);
        else
            BlendAt(screen, area.left, area.top, scene, area, h.progEfAlpha, nullptr, &status);
        gScreen.putStatus = status;
        gScreen.presentNeeded = 1;
        return;
    }
    default:
        return;
    }
    gScreen.putStatus = status;
    if (status == 1 || status == 3) {
        h.progEfAlpha = 255;
        DissolveGroup(head, end);
    }
    gScreen.presentNeeded = 1;
}

void ComposeGroup(int32_t head, int32_t end) {
    const bool transition = gScreen.transitionMode != 0;
    const RECT& dirty = gScreen.dirty;
    bool hit = false, visible = false;
    // The part of each member's layers inside the dirty rectangle, and whether any member meets it.
    for (int32_t m = head; m < end; ++m) {
        ObjRecord& o = gScreen.objs[m];
        o.clipHit = 0;
        o.clipDestA = o.clipSrcA = o.clipDestB = o.clipSrcB = RECT{};
        if (o.shown || o.onScreen) {
            for (int k = 0; k < 2; ++k) {
                ObjLayer& l = k == 0 ? o.layerB : o.layerA;
                if (!HasImage(l)) continue;
                RECT cover, meet;
                const bool scaled = GetObjDirtyRect(&cover, l);
                if (!IntersectRect(&meet, cover, dirty)) continue;
                o.clipHit = 1;
                RECT& cd = k == 0 ? o.clipDestB : o.clipDestA;
                RECT& cs = k == 0 ? o.clipSrcB : o.clipSrcA;
                IntersectRect(&cd, dirty, l.drawDest);
                if (!scaled) {
                    cs = cd;
                    OffsetRect(&cs, l.drawSrc.left - l.drawDest.left, l.drawSrc.top - l.drawDest.top);
                }
            }
        }
        hit = hit || o.clipHit;
        if (o.shown || (o.onScreen && RunsEffect(o))) visible = true;
    }
    if (!hit) return;
    ObjRecord& h = gScreen.objs[head];
    const bool headEffect = RunsEffect(h);
    gScreen.groupRect = gScreen.groupOldRect = RECT{};
    if (!visible) {
        // Everything in the group was hidden: its area stays erased.
        for (int32_t m = head; m < end; ++m) {
            ObjRecord& o = gScreen.objs[m];
            if (!o.onScreen) continue;
            o.shownBefore = 0;
            o.onScreen = 0;
            if (transition) UnionRect(&gScreen.transitionRect, gScreen.transitionRect, o.clipDestA);
            if (HasImage(o.layerB)) MakeLayerBCurrent(o);
        }
    } else if (!transition && end - head >= 2) {
        // A program-effect group.
        CopyImageWhole(gScreen.sceneImage, *gScreen.screenImage);
        for (int32_t m = head; m < end; ++m) {
            ObjRecord& o = gScreen.objs[m];
            if (!o.clipHit) continue;
            o.onScreen = 1;
            if (HasImage(o.layerA) && !HasImage(o.layerB) && headEffect && o.shown) {
                if (o.shownBefore) {
                    CopyObjLayerDeep(&o.layerB, o.layerA);
                } else {
                    o.layerB = o.layerA;
                    o.layerA.image = CGImage{};
                    o.layerA.baseImage = CGImage{};
                }
                o.clipDestB = o.clipDestA;
                o.clipSrcB = o.clipSrcA;
            }
            if (HasImage(o.layerB) && o.shown) {
                RECT r;
                if (o.layerA.effectCount != 0 && h.progEfMode == 0) {
                    r = DrawLayerA(gScreen.sceneImage, o);
                    UnionRect(&gScreen.groupRect, gScreen.groupRect, r);
                }
                r = DrawLayerB(gScreen.sceneImage, o);
                UnionRect(&gScreen.groupRect, gScreen.groupRect, r);
            }
        }
        for (int32_t m = head; m < end; ++m) {
            ObjRecord& o = gScreen.objs[m];
            if (!o.clipHit || !HasImage(o.layerA)) continue;
            const RECT r = DrawLayerA(gScreen.screenImage, o);
            UnionRect(&gScreen.groupOldRect, gScreen.groupOldRect, r);
        }
        for (int32_t m = head; m < end; ++m) {
            ObjRecord& o = gScreen.objs[m];
            if (o.clipHit && HasImage(o.layerB) && !headEffect) MakeLayerBCurrent(o);
        }
        PutGroup(head, end);
    } else {
        // A single object, or any object during a transition.
        ObjRecord& o = h;
        o.onScreen = 1;
        bool movedAToB = false, putPending = false, aDrawn = false, bRan = false;
        if (!HasImage(o.layerB) && headEffect && o.shown && !o.shownBefore) {
            o.layerB = o.layerA;
            o.layerA.image = CGImage{};
            o.layerA.baseImage = CGImage{};
            o.clipDestB = o.clipDestA;
            o.clipSrcB = o.clipSrcA;
            o.clipDestA = o.clipSrcA = RECT{};
            movedAToB = true;
        }
        if (HasImage(o.layerB) && o.shown) {
            bRan = true;
            putPending = true;
            if (!transition) {
                RECT both;
                UnionRect(&both, o.clipDestA, o.clipDestB);
                CopyArea(gScreen.sceneImage, *gScreen.screenImage, both);
                UnionRect(&gScreen.groupRect, gScreen.groupRect, both);
            }
            if (o.layerA.effectCount != 0 && o.progEfMode == 0) {
                UnionRect(&gScreen.groupRect, gScreen.groupRect, DrawLayerA(gScreen.sceneImage, o));
                aDrawn = true;
            }
            UnionRect(&gScreen.groupRect, gScreen.groupRect, DrawLayerB(gScreen.sceneImage, o));
        }
        bool aDrawnInC = false;
        if (HasImage(o.layerA)) {
            if (transition) {
                if (o.shown && !bRan) DrawLayerA(gScreen.sceneImage, o);
            } else if (!aDrawn) {
                if (!o.shown) {
                    CopyArea(gScreen.sceneImage, *gScreen.screenImage, o.clipDestA);
                    UnionRect(&gScreen.groupRect, gScreen.groupRect, o.clipDestA);
                    putPending = true;
                }
                UnionRect(&gScreen.groupOldRect, gScreen.groupOldRect, DrawLayerA(gScreen.screenImage, o));
                aDrawnInC = true;
            }
        }
        if (!(!transition && aDrawnInC && !putPending)) {
            if ((HasImage(o.layerB) && !RunsEffect(o)) || movedAToB) MakeLayerBCurrent(o);
        }
        if (!transition && putPending) PutGroup(head, end);
    }
    // With no object effect left on it, the head's change of visibility is now drawn.
    if (h.effectCount == 0) h.shownBefore = h.shown;
}

// oldPicture: the picture the screen is to take before the effect draws (the snapshot), or
// null when the screen holds what the effect draws over. The fade and the rule wipes take it
// row by row as they blend (the "Over" blends: one pass, the rows still in cache); the other
// kinds copy it first.
void RunScreenEffect(const CGImage* oldPicture) {
    ScreenEffectState& e = gScreen.effect;
    CGImage* screen = gScreen.screenImage;
    CGImage* scene = gScreen.sceneImage;
    const RECT tr = gScreen.transitionRect;
    const bool neutral = IsNeutralColor(e.color);
    uint8_t status = 3;
    if (oldPicture != nullptr && (e.kind < 1 || e.kind > 3)) {
        CopyImageWhole(screen, *oldPicture);
        oldPicture = nullptr;
    }
    // A pair the "Over" blends refuse is one CopyImageWhole leaves alone as well.
    switch (e.kind) {
    case 0:
        CopyArea(screen, *scene, tr);
        break;
    case 1: {
        const bool drawn = oldPicture != nullptr && BlendAtFxOver(screen, *oldPicture, tr.left, tr.top, *scene, tr,
                                                                  e.progress, e.color, true, &status);
        if (!drawn && neutral)
            BlendAt(screen, tr.left, tr.top, *scene, tr, e.progress, nullptr, &status);
        else if (!drawn)
            BlendAtFx(screen, tr.left, tr.top, *scene, tr, e.progress, e.color, true, nullptr, &status);
        gScreen.putStatus = status;
        if ((status == 1 || status == 3) && neutral) gScreenEffectStop = 1;
        break;
    }
    case 2:
    case 3: {
        // The plain wipe draws without colour operations whatever the colour holds.
        const bool drawn = oldPicture != nullptr &&
                           BlendRuleFxOver(screen, *oldPicture, tr.left, tr.top, *scene, tr, MskOrEmpty(e.mskNo),
                                           e.mskX, e.mskY, e.edge, e.progress, e.kind == 2 ? NEUTRAL_COLOR : e.color,
                                           true, &status);
        if (!drawn && e.kind == 2)
            BlendRule(screen, tr.left, tr.top, *scene, tr, MskOrEmpty(e.mskNo), e.mskX, e.mskY, e.edge, e.progress,
                      &status);
        else if (!drawn)
            BlendRuleFx(screen, tr.left, tr.top, *scene, tr, MskOrEmpty(e.mskNo), e.mskX, e.mskY, e.edge, e.progress,
                        e.color, true, &status);
        gScreen.putStatus = status;
        if (status == 1 || status == 3) gScreenEffectStop = 1;
        break;
    }
    case 4: {
        const RECT whole = gScreen.screenRect;
        if (e.zoomRect == gScreen.screenRect) {
            if (neutral)
                BlendAt(screen, e.zoomRect.left, e.zoomRect.top, *scene, whole, e.progress, nullptr, &status);
            else
                BlendAtFx(screen, e.zoomRect.left, e.zoomRect.top, *scene, whole, e.progress, e.color, true, nullptr,
                          &status);
        } else if (neutral) {
            BlendScaled(screen, e.zoomRect, *scene, whole, e.progress, nullptr, &status, nullptr);
        } else {
            BlendScaledFx(screen, e.zoomRect, *scene, whole, e.progress, e.color, true, nullptr, &status, nullptr);
        }
        gScreen.putStatus = status;
        break;
    }
    case 5: {
        const RECT whole = gScreen.screenRect;
        CGImage* spare = gScreen.spareImage;
        CopyImageWhole(spare, *scene);
        const uint8_t a = static_cast<uint8_t>(255 - e.progress);
        if (e.zoomRect == gScreen.screenRect)
            BlendAt(spare, e.zoomRect.left, e.zoomRect.top, *screen, whole, a, nullptr, &status);
        else
            BlendScaled(spare, e.zoomRect, *screen, whole, a, nullptr, &status, nullptr);
        gScreen.putStatus = status;
        std::swap(gScreen.screenImage, gScreen.spareImage);
        break;
    }
    default:
        return;
    }
    gScreen.presentNeeded = 1;
}

void PresentDirtyPart() {
    // The screen shake: the whole picture, shifted.
    if (PresentShakenPicture()) return;
    RECT rect;
    if (gScreen.presentNeeded) {
        UnionRect(&gScreen.presented, gScreen.presented, gScreen.dirty);
        IntersectRect(&rect, gScreen.presented, gScreen.screenRect);
    } else {
        IntersectRect(&gScreen.dirty, gScreen.dirty, gScreen.screenRect);
        rect = gScreen.dirty;
        gScreen.presented = RECT{};
    }
    if (IsRectEmpty(rect)) return;
    const CGImage& pic = *gScreen.screenImage;
    if (!pic.HasImage()) return;
    PublishPresenterFrame(pic.bits, static_cast<int>(pic.Width()), static_cast<int>(pic.Height()),
                          static_cast<int>(pic.Stride()), rect.left, rect.top, rect.right, rect.bottom);
}

// An object that some frame must still visit: one of its visit bytes is set.
bool NeedsVisit(const ObjRecord& o) {
    return o.dirty || o.shown || o.shownRequested || o.shownBefore || o.onScreen || o.joinPrev || o.progEfRestart ||
           o.layerA.frameReady || o.layerB.frameReady;
}

// The parts of the table 0 .. n-1 a frame visits, in index order: every listed object with
// its whole group (back to its head, on while the following objects are joined), as ranges
// [first, end) that start at group heads. Every object outside them has all its visit bytes 0
// and is not joined to one that has any: the full walk would change nothing on it but the
// composer's scratch rectangles.
void GatherVisitRanges(int32_t n, std::vector<std::pair<int32_t, int32_t>>* ranges) {
    ranges->clear();
    std::vector<int32_t>& list = gScreen.visitList;
    std::sort(list.begin(), list.end());
    const ObjRecord* objs = gScreen.objs.get();
    for (const int32_t i : list) {
        int32_t first = i;
        while (first > 0 && objs[first].joinPrev) --first;
        if (first >= n) continue;
        int32_t end = std::min(i + 1, n);
        while (end < n && objs[end].joinPrev) ++end;
        if (!ranges->empty() && first <= ranges->back().second)
            ranges->back().second = std::max(ranges->back().second, end);
        else
            ranges->emplace_back(first, end);
    }
}

}  // namespace

void RebuildObjVisitList() {
    gScreen.visitList.clear();
    gScreen.visitListed.assign(static_cast<size_t>(std::max(0, gScreen.objCount)), 0);
    for (int32_t i = 0; i < gScreen.objCount; ++i)
        if (NeedsVisit(gScreen.objs[i])) {
            gScreen.visitListed[static_cast<size_t>(i)] = 1;
            gScreen.visitList.push_back(i);
        }
}

namespace {

// Drops from the visit list the objects the frame left idle.
void PruneVisitList() {
    std::vector<int32_t>& list = gScreen.visitList;
    size_t kept = 0;
    for (const int32_t i : list) {
        if (NeedsVisit(gScreen.objs[i]))
            list[kept++] = i;
        else
            gScreen.visitListed[static_cast<size_t>(i)] = 0;
    }
    list.resize(kept);
}

// ---- the banded frame --------------------------------------------------------------------

// Worker threads that compose row bands of a large frame beside the render thread. They block
// on a condition variable between frames; Run hands out the bands and returns when all are
// done, so the picture is complete (and every worker's writes are seen) before it returns.
class ComposeWorkers {
public:
    ~ComposeWorkers() { Stop(); }

    // Runs job(0) .. job(count - 1) on the workers and the calling thread.
    void Run(int threads, int count, const std::function<void(int)>& job) {
        if (static_cast<int>(threads_.size()) != threads - 1) {
            Stop();
            // A worker starts from the generation of its creation, so the frame handed out
            // next is seen as new however late the thread gets going.
            const uint64_t born = generation_;
            for (int i = 0; i + 1 < threads; ++i) threads_.emplace_back([this, born] { WorkerLoop(born); });
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            job_ = &job;
            jobCount_ = count;
            next_ = 0;
            busy_ = static_cast<int>(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        RunJobs();
        std::unique_lock<std::mutex> lk(mutex_);
        done_.wait(lk, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = false;
    }

private:
    void WorkerLoop(uint64_t seen) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(mutex_);
                wake_.wait(lk, [&] { return stop_ || generation_ != seen; });
                // A frame handed out before the stop is still done, so Run always returns.
                if (generation_ == seen) return;
                seen = generation_;
            }
            RunJobs();
            std::lock_guard<std::mutex> g(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    void RunJobs() {
        for (int i = next_.fetch_add(1); i < jobCount_; i = next_.fetch_add(1)) (*job_)(i);
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    int jobCount_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

ComposeWorkers& GetComposeWorkers() {
    static ComposeWorkers workers;
    return workers;
}

std::atomic<int> gComposeThreads{0};  // 0 = the default
std::atomic<uint64_t> gBandedFrames{0};

int DefaultComposeThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 4u));
}

// Frames smaller than this (dirty pixels times the pictures drawn over them) stay on one
// thread: handing out bands costs more than it saves.
constexpr int64_t BANDED_FRAME_MIN_WORK = 1 << 19;
constexpr int32_t BAND_MIN_ROWS = 16;
constexpr int32_t BAND_TARGET_BYTES = 256 * 1024;

bool IsJoinedToNext(int32_t i) { return i + 1 < gScreen.objCount && gScreen.objs[i + 1].joinPrev; }

// A frame whose object walk draws each layer straight into the screen picture and reads
// nothing back: no transition, and every object that can be hit is alone in its group, has no
// incoming layer and runs no effect. Its draws can be recorded and then made band by band.
bool IsPlainFrame(const std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t* drawn) {
    if (gScreen.transitionMode != 0) return false;
    *drawn = 0;
    for (const auto& [first, end] : ranges)
        for (int32_t i = first; i < end; ++i) {
            const ObjRecord& o = gScreen.objs[i];
            if (!o.shown && !o.onScreen) continue;
            if (o.joinPrev || IsJoinedToNext(i) || HasImage(o.layerB) || RunsEffect(o)) return false;
            if (o.shown && HasImage(o.layerA)) ++*drawn;
        }
    return true;
}

// The background fill of the dirty area c can be left out when the first object the walk can
// hit is shown alone, with an opaque unscaled current layer whose copy covers all of c: every
// pixel of c is then written by that copy before anything reads it (objects below it that are
// neither shown nor on the screen draw nothing).
bool IsCoveredByOpaqueLayer(const RECT& c, const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    if (IsRectEmpty(c) || gScreen.transitionMode != 0) return false;
    for (const auto& [first, end] : ranges)
        for (int32_t i = first; i < end; ++i) {
            const ObjRecord& o = gScreen.objs[i];
            if (!o.shown && !o.onScreen) continue;
            if (!o.shown || o.joinPrev || IsJoinedToNext(i) || HasImage(o.layerB) || RunsEffect(o)) return false;
            const ObjLayer& l = o.layerA;
            if (!HasImage(l) || l.image.HasMask() || l.alpha != 255 || !IsNeutralColor(l.color)) return false;
            RECT cover, meet;
            if (GetObjDirtyRect(&cover, l) || !IntersectRect(&meet, cover, gScreen.dirty)) return false;
            // Screen pixel p shows stored pixel p - drawDest + drawSrc - offset: the stored
            // pixels land on `stored`, and only inside drawDest.
            const CGHeader& h = *l.image.header;
            RECT stored = MakeRect(0, 0, static_cast<int32_t>(h.width), static_cast<int32_t>(h.height));
            OffsetRect(&stored, l.drawDest.left - l.drawSrc.left + h.offsetX, l.drawDest.top - l.drawSrc.top + h.offsetY);
            RECT inside;
            if (!IntersectRect(&inside, stored, l.drawDest)) return false;
            RECT both;
            IntersectRect(&both, inside, c);
            return both == c;
        }
    return false;
}

// The recorded draws made in row bands of c on the workers: each band is filled (unless
// `fill` is false) and gets every draw cut to its rows, in the recorded order.
// The bands are short enough for their rows of the screen picture to stay in a core's cache
// while every draw passes over them (about 256 KiB), and handed out one at a time to whichever
// thread is free.
void DrawBanded(const RECT& c, bool fill, int threads) {
    const int32_t rows = RectHeight(c);
    const int32_t bandRows = std::clamp<int32_t>(BAND_TARGET_BYTES / (3 * std::max<int32_t>(1, RectWidth(c))),
                                                 BAND_MIN_ROWS, 512);
    const int bands = static_cast<int>(
        std::max<int32_t>(std::min<int32_t>(threads, rows / BAND_MIN_ROWS), (rows + bandRows - 1) / bandRows));
    const std::function<void(int)> band = [&](int k) {
        const int32_t top = c.top + static_cast<int32_t>(static_cast<int64_t>(rows) * k / bands);
        const int32_t bottom = c.top + static_cast<int32_t>(static_cast<int64_t>(rows) * (k + 1) / bands);
        if (fill) FillCgbRect(gScreen.screenImage, MakeRect(c.left, top, c.right, bottom), gScreen.backgroundColor);
        for (const DeferredDraw& d : gDeferredDraws) {
            RECT cd = d.clipDest;
            cd.top = std::max(cd.top, top);
            cd.bottom = std::min(cd.bottom, bottom);
            if (IsRectEmpty(cd)) continue;
            RECT cs = d.clipSrc;
            cs.top += cd.top - d.clipDest.top;
            cs.bottom = cs.top + RectHeight(cd);
            DrawLayerNow(d.picture, d.layer, cd, cs);
        }
    };
    if (bands <= 1) {
        band(0);
    } else {
        GetComposeWorkers().Run(threads, bands, band);
        ++gBandedFrames;
    }
}

// One frame, with gObjLock and gPaintLock held: drawing rectangles, dirty gathering, taking the
// frame, the objects, the screen effect, presenting, and the composition time.
void ComposeLocked() {
    gScreen.redrawWanted = 0;
    const int32_t n = std::min(gScreen.lastShownObj + 1, gScreen.objCount);
    const uint32_t t0 = ReadTimerMs(gFrameTimer.get());
    static std::vector<std::pair<int32_t, int32_t>> ranges;  // the render thread's, under the locks
    GatherVisitRanges(n, &ranges);
    // A spin worker renders again once this frame has drawn its last picture. Its object is
    // listed (the rendering marks it dirty) even when the frame does not visit it: hidden above
    // the highest shown object, it would otherwise wait for good.
    for (const int32_t i : gScreen.visitList) {
        ObjRecord& o = gScreen.objs[i];
        o.layerA.spinRendered = 0;
        o.layerB.spinRendered = 0;
    }
    // Drawing rectangles, and the highest object still shown or just hidden.
    int32_t last = 0;
    for (const auto& [first, end] : ranges)
        for (int32_t i = first; i < end; ++i) {
            ObjRecord& o = gScreen.objs[i];
            if (o.shown || o.shownBefore) last = i;
            o.layerA.frameReady = 0;
            o.layerB.frameReady = 0;
            SetDrawRects(o.layerA);
            SetDrawRects(o.layerB);
        }
    gScreen.lastShownObj = last;
    const bool transition = gScreen.transitionMode != 0;
    const bool frozen = transition && gScreen.allEfMode == 1 && gScreen.sceneComposed == 1;
    // Dirty gathering: the old and new rectangles of the changed objects, and every scaled or
    // turned layer on the screen whole.
    if (!frozen) {
        for (const auto& [first, end] : ranges)
            for (int32_t i = first; i < end; ++i) {
                ObjRecord& o = gScreen.objs[i];
                if (!o.dirty && !transition) continue;
                const bool nextJoined = i + 1 < gScreen.objCount && gScreen.objs[i + 1].joinPrev;
                if (o.shown || o.onScreen || nextJoined) {
                    if (HasImage(o.layerB)) AddObjLayerDirtyRect(o.layerB);
                    if (HasImage(o.layerA)) AddObjLayerDirtyRect(o.layerA);
                }
                o.dirty = 0;
                for (int32_t m = i + 1; m < gScreen.objCount && gScreen.objs[m].joinPrev; ++m) {
                    ObjRecord& j = gScreen.objs[m];
                    if (HasImage(j.layerB)) AddObjLayerDirtyRect(j.layerB);
                    if (HasImage(j.layerA)) AddObjLayerDirtyRect(j.layerA);
                    j.dirty = 0;
                }
            }
        for (const auto& [first, end] : ranges)
            for (int32_t i = first; i < end; ++i) {
                ObjRecord& o = gScreen.objs[i];
                if (!o.shown && !o.onScreen) continue;
                for (const ObjLayer* l : {&o.layerB, &o.layerA}) {
                    RECT r;
                    if (GetObjDirtyRect(&r, *l)) AddDirtyRect(r);
                }
            }
    }
    // The frame is taken: the redraw bytes are cleared and the background filled.
    gScreen.frameOrdered = 0;
    gScreen.batchOpen = 0;
    gScreen.composeNow = 0;
    RECT c;
    IntersectRect(&c, gScreen.dirty, gScreen.screenRect);
    // A large plain frame is drawn in row bands on the workers: the walk below only records
    // its draws, and the fill is made with them, band by band.
    const int threads = GetComposeThreadCount();
    int32_t drawnLayers = 0;
    const bool banded = !frozen && threads > 1 && !IsRectEmpty(c) && RectHeight(c) >= 2 * BAND_MIN_ROWS &&
                        IsPlainFrame(ranges, &drawnLayers) &&
                        static_cast<int64_t>(RectWidth(c)) * RectHeight(c) * (1 + drawnLayers) >= BANDED_FRAME_MIN_WORK;
    const bool fill = !IsCoveredByOpaqueLayer(c, ranges);
    if (!transition) {
        if (fill && !banded) FillCgbRect(gScreen.screenImage, c, gScreen.backgroundColor);
    } else {
        if (!(gScreen.sceneComposed == 1 && gScreen.allEfMode == 1))
            FillCgbRect(gScreen.sceneImage, c, gScreen.backgroundColor);
    }
    // The old picture the transition draws over: the snapshot, taken by the screen effect below
    // (mode 2 draws over the screen as it stands). Nothing reads or writes the screen before it.
    const CGImage* oldPicture = transition && gScreen.transitionMode != 2 ? &gScreen.snapshot : nullptr;
    gScreen.presentNeeded = 0;
    // Objects, group by group.
    if (!frozen) {
        gScreen.sceneComposed = 1;
        // During a transition the whole changed area takes part, also where an object left
        // and nothing new is drawn (else its old look would stay on the screen).
        gScreen.transitionRect = transition ? c : RECT{};
        gDeferDraws = banded;
        gDeferredDraws.clear();
        for (const auto& [first, end] : ranges)
            for (int32_t i = first; i < end;) {
                int32_t groupEnd = i + 1;
                if (!transition)
                    while (groupEnd < n && gScreen.objs[groupEnd].joinPrev) ++groupEnd;
                ComposeGroup(i, groupEnd);
                i = groupEnd;
            }
        gDeferDraws = false;
        if (banded) DrawBanded(c, fill, threads);
        gDeferredDraws.clear();
    }
    PruneVisitList();
    // Screen effect.
    if (transition) RunScreenEffect(oldPicture);
    // Present.
    gScreen.framePresented = 1;
    PresentDirtyPart();
    // The dirty rectangle is spent; the composition time and its running average.
    ClearDirtyRect();
    gScreen.composeTimeMs = ReadTimerMs(gFrameTimer.get()) - t0;
    if (gScreen.effect.runningCount == 0 && gScreen.aniMoveFrameShown == 0) {
        ++gScreen.composeFrames;
        if (gScreen.composeFrames > 200) {
            gScreen.composeFrames = 0;
            gScreen.composeTimeSum = 0;
        } else if (gScreen.composeFrames > 100) {
            gScreen.composeTimeSum += gScreen.composeTimeMs;
            gScreen.composeTimeAvgMs = static_cast<uint32_t>(gScreen.composeTimeSum / (gScreen.composeFrames - 100));
        }
    }
    gScreen.aniMoveFrameShown = 0;
    // Cell players waiting for a hold or a staged batch to end look again.
    NotifyCellPlayersFrame();
}

bool ComposeWithLocks() {
    CriticalLockGuard obj(gObjLock);
    CriticalLockGuard paint(gPaintLock);
    if (!gScreen.tablesReady || gScreen.composeNow.load() == 0) return false;
    ComposeLocked();
    return true;
}

}  // namespace

void ComposeFrame(uint32_t idleWaitMs) {
    const uint64_t ticket = FrameOrderSignal().Ticket();
    if (gScreen.composeSuspended.load() || gScreen.composeNow.load() == 0) {
        FrameOrderSignal().WaitFor(ticket, std::max<uint32_t>(idleWaitMs, 1));
        return;
    }
    const uint32_t since = ReadTimerMs(&gScreen.frameTimer);
    const uint32_t interval = gFrameIntervalMs.load();
    if (since <= interval) {
        // The frame is ordered: sleep to the end of the frame interval.
        SleepMs(std::min<uint32_t>(interval + 1 - since, 1000));
        return;
    }
    ResetTimer(&gScreen.frameTimer);
    ComposeWithLocks();
    std::this_thread::yield();
}

bool ComposeFrameNow() { return ComposeWithLocks(); }

void SetComposeThreadCount(int threads) { gComposeThreads = std::clamp(threads, 0, 64); }

int GetComposeThreadCount() {
    const int n = gComposeThreads.load();
    return n > 0 ? n : DefaultComposeThreads();
}

void StopComposeWorkers() { GetComposeWorkers().Stop(); }

uint64_t GetBandedFrameCount() { return gBandedFrames.load(); }

void OrderFrameIfWanted() {
    CriticalLockGuard lock(gObjLock);
    if (gScreen.redrawWanted.load() && !gScreen.batchOpen.load() && !gScreen.composeNow.load()) {
        gScreen.frameOrdered = 1;
        gScreen.redrawWanted = 0;
        gScreen.batchOpen = 1;
        gScreen.composeNow = 1;
    }
}
