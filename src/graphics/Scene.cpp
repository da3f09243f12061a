// Scene records and the screen state: tables, layers, dirty rectangle, the scene commit.
#include "graphics/Scene.h"

#include <algorithm>
#include <cstring>

#include "common/CriticalLock.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/Blend.h"
#include "platform/Platform.h"
#include "platform/Present.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"
#include "common/DataFiles.h"

// Keeps the single screen state and moves scene changes towards a frame. InitSceneTables builds
// the object, CGB and mask tables and the screen pictures, and has to run before objects are used.
// Changes open a batch through BeginSceneBatch and widen the dirty rectangle; CommitScene then
// turns requested visibility into committed visibility and raises composeNow, which WaitFrameIdle
// watches until the frame is finished. The layer functions release, hand over or relink the
// pictures of an object's two layers, and gObjLock guards the table rebuild, the commit and the
// teardown.
ScreenState gScreen;
std::atomic<uint32_t> gFrameIntervalMs{16};
std::atomic<uint8_t> gRenderThreadRunning{0};
std::atomic<uint8_t> gAnimGo{0};
std::atomic<uint32_t> gEffectStartTime{0};
std::atomic<uint8_t> gScreenEffectStop{0};
// May stay null. CommitScene calls it as its last step, with gObjLock still held, so the hook runs
// inside the commit.
void (*gEffectBatchCommitHook)(uint32_t startMs) = nullptr;

// Finds the object a field belongs to from its address alone: with records of 1000 bytes, a field
// 2500 bytes into the table belongs to object 2. Fields outside the table, such as those of a
// record copied elsewhere, are ignored.
void ObjVisitByte::NoteObjByte(const void* field) {
    const ObjRecord* table = gScreen.objs.get();
    if (table == nullptr || gScreen.objCount <= 0) return;
    // Compared as integers because the field may lie outside the table, and the language gives no
    // order to pointers into unrelated objects.
    const uintptr_t p = reinterpret_cast<uintptr_t>(field), base = reinterpret_cast<uintptr_t>(table);
    if (p < base || p - base >= sizeof(ObjRecord) * static_cast<size_t>(gScreen.objCount)) return;
    const size_t i = (p - base) / sizeof(ObjRecord);
    // The flag keeps each object in the list once, however often its fields are noted. Entries are
    // appended in the order of the changes; CommitScene sorts them.
    if (i >= gScreen.visitListed.size() || gScreen.visitListed[i]) return;
    gScreen.visitListed[i] = 1;
    gScreen.visitList.push_back(static_cast<int32_t>(i));
}

bool IsNeutralColor(const int16_t color[COLOR_PARAMS]) {
    for (int i = 0; i < COLOR_PARAMS; ++i)
        if (color[i] != NEUTRAL_COLOR[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Screen state
// ---------------------------------------------------------------------------------------

namespace {

bool AnswerBatchOpen() { return gScreen.batchOpen.load() != 0; }
bool AnswerFrameRequested() { return gScreen.composeNow.load() != 0; }

// Frees what the records hold before the records themselves go, because the timers are destroyed
// by explicit calls. Both callers hold gObjLock.
void ReleaseTables() {
    if (gScreen.objs) {
        for (int32_t i = 0; i < gScreen.objCount; ++i) {
            ReleaseObjLayer(&gScreen.objs[i].layerA);
            ReleaseObjLayer(&gScreen.objs[i].layerB);
            DestroyPreciseTimer(&gScreen.objs[i].progEfClock);
        }
        gScreen.objs.reset();
    }
    gScreen.cgbs.clear();
    gScreen.msks.clear();
    gScreen.objCount = gScreen.cgbCount = gScreen.mskCount = 0;
    gScreen.visitList.clear();
    gScreen.visitListed.clear();
    gScreen.tablesReady = false;
}

}  // namespace

// Runs once until DestroyScreenState clears the constructed flag, so InitSceneTables can call it
// on every rebuild without starting the frame timer again.
void ConstructScreenState() {
    if (gScreen.constructed) return;
    ConstructPreciseTimer(&gScreen.frameTimer);
    StartTimerMs(&gScreen.frameTimer, 1);
    SetTimerSpeedExempt(&gScreen.frameTimer, 1);
    for (CGImage& b : gScreen.backBuffers) FreeCGImage(&b);
    gScreen.screenImage = &gScreen.backBuffers[0];
    gScreen.sceneImage = &gScreen.backBuffers[1];
    gScreen.spareImage = &gScreen.backBuffers[2];
    FreeCGImage(&gScreen.snapshot);
    gScreen.dirty = gScreen.presented = RECT{};
    gScreen.batchOpen = 0;
    gScreen.frameOrdered = 0;
    gScreen.composeNow = 0;
    gScreen.redrawWanted = 0;
    std::memset(gScreen.backgroundColor, 0, sizeof gScreen.backgroundColor);
    gScreen.constructed = true;
}

// Takes the counts and range splits from gSystemDat, which has to be filled in before this call.
void InitSceneBuffers(uint32_t gameWidth, uint32_t gameHeight) {
    const SystemDef& d = gSystemDat.def;
    InitSceneTables(gameWidth, gameHeight, static_cast<int32_t>(d.objCount), static_cast<int32_t>(d.cgbCount),
                    static_cast<int32_t>(d.mskCount), static_cast<int32_t>(d.objRangeSplit1),
                    static_cast<int32_t>(d.objRangeSplit2));
}

// Can be called again to change the sizes: the old tables are released first, and negative counts
// become 0. The whole rebuild happens under gObjLock and ends by asking for a first frame.
void InitSceneTables(uint32_t gameWidth, uint32_t gameHeight, int32_t objCount, int32_t cgbCount, int32_t mskCount,
                     int32_t rangeB1, int32_t rangeB2) {
    ConstructScreenState();
    {
        CriticalLockGuard lock(gObjLock);
        ReleaseTables();
        objCount = std::max(0, objCount);
        cgbCount = std::max(0, cgbCount);
        mskCount = std::max(0, mskCount);
        gScreen.visitList.clear();
        gScreen.visitListed.assign(static_cast<size_t>(objCount), 0);
        gScreen.objs = std::make_unique<ObjRecord[]>(static_cast<size_t>(objCount));
        for (int32_t i = 0; i < objCount; ++i) ConstructPreciseTimer(&gScreen.objs[i].progEfClock);
        gScreen.cgbs.assign(static_cast<size_t>(cgbCount), CGBRecord{});
        gScreen.msks.assign(static_cast<size_t>(mskCount), MskRecord{});
        // Set only once the arrays exist. ReleaseTables left the count at 0, so until this point
        // NoteObjByte ignores every field, including those touched while the records are built.
        gScreen.objCount = objCount;
        gScreen.cgbCount = cgbCount;
        gScreen.mskCount = mskCount;
        gScreen.gameWidth = gameWidth;
        gScreen.gameHeight = gameHeight;
        gScreen.screenRect = MakeRect(0, 0, static_cast<int32_t>(gameWidth), static_cast<int32_t>(gameHeight));
        gScreen.barX = gScreen.barY = 0;
        // The second split is clamped from the first upwards, so the ranges never overlap or run
        // backwards. With 100 objects and splits 30 and 20, they become 0 to 30, an empty 30 to
        // 30, and 30 to 100, ends excluded.
        const int32_t b1 = std::clamp(rangeB1, 0, objCount);
        const int32_t b2 = std::clamp(rangeB2, b1, objCount);
        gScreen.objRanges[0] = {0, b1};
        gScreen.objRanges[1] = {b1, b2};
        gScreen.objRanges[2] = {b2, objCount};
        gScreen.screenImage = &gScreen.backBuffers[0];
        gScreen.sceneImage = &gScreen.backBuffers[1];
        gScreen.spareImage = &gScreen.backBuffers[2];
        for (CGImage& b : gScreen.backBuffers)
            CreateBlankImage(&b, static_cast<uint16_t>(gameWidth), static_cast<uint16_t>(gameHeight));
        CreateBlankImage(&gScreen.snapshot, static_cast<uint16_t>(gameWidth), static_cast<uint16_t>(gameHeight));
        FillCgbRect(gScreen.screenImage, gScreen.screenRect, gScreen.backgroundColor);
        FillCgbRect(gScreen.sceneImage, gScreen.screenRect, gScreen.backgroundColor);
        FillCgbRect(&gScreen.snapshot, gScreen.screenRect, gScreen.backgroundColor);
        gScreen.dirty = gScreen.presented = gScreen.transitionRect = RECT{};
        gScreen.transitionMode = 0;
        gScreen.effect = ScreenEffectState{};
        gScreen.lastShownObj = 0;
        gScreen.allEfMode = 1;
        gScreen.sceneComposed = 0;
        gScreen.tickerIntervalMs = 16;
        gScreen.composeSuspended = 0;
        gScreen.tablesReady = true;
        gScriptHooks.sceneBatchOpen = AnswerBatchOpen;
        gScriptHooks.frameRequested = AnswerFrameRequested;
        gScriptHooks.waitFrameIdle = WaitFrameIdle;
        gScreen.batchOpen = 0;
        gScreen.frameOrdered = 0;
        gScreen.redrawWanted = 0;
        gScreen.composeNow = 1;
        // The first frame presents the whole background.
        AddDirtyRect(gScreen.screenRect);
        ComposeFrameNow();
    }
}

// A second call does nothing. The frame timer is stopped before it is destroyed, and clearing the
// constructed flag at the end lets ConstructScreenState start afresh.
void DestroyScreenState() {
    if (!gScreen.constructed) return;
    {
        CriticalLockGuard lock(gObjLock);
        // Under the lock, so no frame is being drawn by them.
        StopComposeWorkers();
        ReleaseTables();
        for (CGImage& b : gScreen.backBuffers) FreeCGImage(&b);
        FreeCGImage(&gScreen.snapshot);
        FreeCGImage(&gScreen.msgShadowImage);
        FreeCGImage(&gScreen.nameShadowImage);
    }
    StopTimer(&gScreen.frameTimer);
    DestroyPreciseTimer(&gScreen.frameTimer);
    gScreen.constructed = false;
}

// Stores the bytes in the blue, green, red order of the pixels. Nothing is repainted here;
// InitSceneTables uses the colour when it fills the pictures.
void SetSceneBackgroundColor(uint8_t blue, uint8_t green, uint8_t red) {
    gScreen.backgroundColor[0] = blue;
    gScreen.backgroundColor[1] = green;
    gScreen.backgroundColor[2] = red;
    SetPresenterBackgroundColor(blue, green, red);  // the bars beside the picture in a wider window
}

// ---------------------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------------------

namespace {

// A base image exists beside the displayed one when the layer is spun, so dropping it also takes
// the spin back to 0. A layer without a displayed image is left alone.
void ForgetLayerImages(ObjLayer* layer, bool freeImages) {
    if (layer->image.HasImage()) {
        if (layer->baseImage.HasImage()) {
            // A shared image (baseCgbNo >= 0) is only forgotten; an own one is freed. With shared
            // blocks both amount to dropping this descriptor's reference.
            if (freeImages) FreeCGImage(&layer->baseImage);
            layer->baseCgbNo = -1;
            layer->spin = 0.0;
        }
        if (freeImages) FreeCGImage(&layer->image);
    }
}

void ResetPlayers(ObjLayer* layer) {
    layer->aniPlayMode = 0;
    layer->cell = 0;
    layer->cellCount = 0;
    layer->wrapped = 0;
    layer->aniMoveMode = 0;
    layer->aniMoveLooped = 0;
    layer->listIndex = 0;
    layer->listMode = 0;
    layer->listRepeats.Clear();
    layer->list.Clear();
}

void ResetTransformState(ObjLayer* layer) {
    std::fill(std::begin(layer->aniMoveTrans), std::end(layer->aniMoveTrans), 0);
    layer->aniMoveTransAngle = 0.0;
    layer->aniMoveInterpolation = 2;
    layer->aniMoveRefresh = 0;
    layer->frameReady = 0;
}

// Runs for empty layers too, so after a release cgbNo is -1 in every case and a search by buffer
// number cannot find the layer.
void EmptyLayerImageFields(ObjLayer* layer) {
    layer->cgbNo = -1;
    layer->baseCgbNo = -1;
    layer->aniMoveFile[0] = '\0';
    layer->image = CGImage{};
    layer->baseImage = CGImage{};
}

}  // namespace

// Empties a layer completely, players included. Releasing an already empty layer changes neither
// its generations nor its release count, so repeated calls count once.
void ReleaseObjLayer(ObjLayer* layer) {
    if (layer->image.HasImage()) {
        ForgetLayerImages(layer, true);
        // Numbers noted before the release no longer match, which tells work begun on the old
        // image apart from work on a later one. The counters are bytes and wrap from 255 to 0.
        for (uint8_t& g : layer->generations) ++g;
        layer->effectCount = 0;
        ++layer->releases;
        ResetPlayers(layer);
        ResetTransformState(layer);
    }
    EmptyLayerImageFields(layer);
}

// Swaps out the image but keeps playback: play modes, cell position and list stay as they are, and
// the GEN_PLAYER generation is not raised. Effects are dropped as in ReleaseObjLayer.
void ClearObjLayerImages(ObjLayer* layer) {
    if (layer->image.HasImage()) {
        ForgetLayerImages(layer, true);
        for (int k = 0; k < LAYER_GENERATION_KINDS; ++k)
            if (k != GEN_PLAYER && k != GEN_UNUSED) ++layer->generations[k];
        layer->effectCount = 0;
        ++layer->releases;
        ResetTransformState(layer);
    }
    EmptyLayerImageFields(layer);
}

// For a layer whose contents were just copied to another one. It resets the same state as
// ReleaseObjLayer but makes no FreeCGImage call, since the images now belong to the copy; only
// this descriptor lets go of them.
void DetachObjLayer(ObjLayer* layer) {
    if (layer->image.HasImage()) {
        if (layer->baseImage.HasImage()) {
            layer->baseCgbNo = -1;
            layer->spin = 0.0;
        }
        for (uint8_t& g : layer->generations) ++g;
        layer->effectCount = 0;
        ++layer->releases;
        ResetPlayers(layer);
        ResetTransformState(layer);
    }
    EmptyLayerImageFields(layer);
}

// Moves layer A into layer B, and only when B has no image, so a picture in B is never
// overwritten.
void PromoteObjLayer(int32_t objNo) {
    CriticalLockGuard lock(gObjLock);
    if (objNo < 0 || objNo >= gScreen.objCount) return;
    ObjRecord& o = gScreen.objs[objNo];
    if (!o.layerA.image.HasImage() || o.layerB.image.HasImage()) return;
    // Has to come before the detach: a layer without an image yields an empty rectangle, which
    // AddDirtyRect drops.
    AddObjLayerDirtyRect(o.layerA);
    ReleaseObjLayer(&o.layerB);
    o.layerB = o.layerA;
    DetachObjLayer(&o.layerA);
}

int32_t ScaledRotationMargin(int32_t margin, int32_t destSize, int32_t sourceSize) {
    if (sourceSize == 0) return margin;
    // The division drops the fraction: margin -25 with a destination of 250 and a source of 100
    // scales by 2 to -50, while a destination of 50 scales by 0 and leaves no margin. The clamp
    // leaves headroom for the rectangle arithmetic that follows.
    const int64_t scale = static_cast<int64_t>(destSize) / sourceSize;
    return static_cast<int32_t>(std::clamp<int64_t>(scale * margin, INT32_MIN / 4, INT32_MAX / 4));
}

// Computes the screen area a layer can touch and returns whether it is drawn scaled or spun. An
// empty layer gives an empty rectangle and false.
bool GetObjDirtyRect(RECT* out, const ObjLayer& layer) {
    if (!layer.image.HasImage()) {
        *out = RECT{};
        return false;
    }
    const CGHeader& h = *layer.image.header;
    const int32_t dw = RectWidth(layer.dest), dh = RectHeight(layer.dest);
    const int32_t sw = RectWidth(layer.scr), sh = RectHeight(layer.scr);
    bool scaled;
    RECT r;
    // Unscaled, the area is the stored picture itself, placed by its offsets. A destination at 10,
    // 20 with offsets 5 and 3 and a 60 x 40 picture gives 15, 23 to 75, 63, and the extra pixel at
    // the end makes it 14, 22 to 76, 64.
    if (dw == sw && dh == sh && layer.spin == 0.0) {
        r.left = layer.dest.left + h.offsetX;
        r.top = layer.dest.top + h.offsetY;
        r.right = r.left + h.width;
        r.bottom = r.top + h.height;
        scaled = false;
    } else {
        r = layer.dest;
        scaled = true;
    }
    // The rotation margins in screen pixels: the whole-number scale (dest width / source width,
    // integer division) times the margin, the margin itself for an empty source.
    const int32_t mx = ScaledRotationMargin(h.marginX, dw, sw);
    const int32_t my = ScaledRotationMargin(h.marginY, dh, sh);
    // Margins can be negative, as RotateImage gives -25 for a wide picture turned upright. The
    // absolute value makes the rectangle grow in either case.
    InflateRect(&r, std::abs(mx), std::abs(my));
    if (layer.image.IsStream()) InflateRect(&r, std::abs(h.gdipOffsetX), std::abs(h.gdipOffsetY));
    InflateRect(&r, 1, 1);
    *out = r;
    return scaled;
}

void AddDirtyRect(const RECT& r) {
    if (IsRectEmpty(r)) return;
    RECT inside;
    if (!IntersectRect(&inside, r, gScreen.screenRect)) return;
    // The intersection only tests whether the rectangle touches the screen. It is added unclipped,
    // so the dirty rectangle may reach past the screen edges.
    UnionRect(&gScreen.dirty, gScreen.dirty, r);
}

void ClearDirtyRect() { gScreen.dirty = RECT{}; }

void AddObjLayerDirtyRect(const ObjLayer& layer) {
    RECT r;
    GetObjDirtyRect(&r, layer);
    AddDirtyRect(r);
}

// Gives a layer the defaults for a picture of w x h. Images, buffer numbers and generations are
// not touched, so the caller sets those itself.
void ResetObjLayerForNewImage(ObjLayer* layer, int32_t w, int32_t h) {
    layer->aniMoveSource = 0;
    layer->dest = MakeRect(0, 0, w, h);
    layer->scr = MakeRect(0, 0, w, h);
    layer->alpha = 255;
    std::copy(std::begin(NEUTRAL_COLOR), std::end(NEUTRAL_COLOR), layer->color);
    layer->zoomMode = 0;
    layer->efsSpeed = 1.0;
    layer->efsPause = 0;
    layer->aniPlayMode = 0;
    layer->cellCount = 0;
    layer->wrapped = 0;
    layer->aniMoveMode = 0;
    layer->aniMoveFrame = 0;
    layer->aniMoveLooped = 0;
    layer->aniMoveSpeedAdd = 0;
    layer->aniMoveSpeed = 1.0;
    layer->aniMoveTrans[0] = 0;
    layer->aniMoveTrans[1] = 0;
    layer->aniMoveTrans[2] = w;
    layer->aniMoveTrans[3] = h;
    layer->aniMoveTransAngle = 0.0;
    layer->aniMoveInterpolation = 2;
    layer->aniMoveRefresh = 0;
    layer->frameReady = 0;
    // Each target is copied from the current value set above, so no animation is left with a
    // distance to cover.
    layer->destTarget = layer->dest;
    layer->scrTarget = layer->scr;
    layer->alphaTarget = layer->alpha;
    std::copy(std::begin(layer->color), std::end(layer->color), layer->colorTarget);
    std::copy(std::begin(layer->aniMoveTrans), std::end(layer->aniMoveTrans), layer->transTarget);
    layer->transAngleTarget = layer->aniMoveTransAngle;
    layer->destAnimating = layer->scrAnimating = layer->alphaAnimating = 0;
    layer->colorAnimating = layer->spinAnimating = layer->transAnimating = 0;
}

// The plain copy shares the pictures. Those of a numbered CGB buffer stay shared, while a layer's
// own pictures are cloned, so that drawing into one layer does not alter the other.
void CopyObjLayerDeep(ObjLayer* target, const ObjLayer& source) {
    *target = source;
    if (source.cgbNo < 0 && source.image.HasImage()) CloneCGImage(&target->image, source.image);
    if (source.baseCgbNo < 0 && source.baseImage.HasImage()) CloneCGImage(&target->baseImage, source.baseImage);
}

// Prepares the layers that show a buffer for its new contents; RelinkCgbViewers then attaches the
// picture. Pass a real buffer number: layers without an image carry -1 and would match it.
void RefreshCgbViewers(int32_t cgbNo) {
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        for (ObjLayer* layer : {&o.layerA, &o.layerB}) {
            if (layer->cgbNo != cgbNo) continue;
            BeginSceneBatch();
            o.dirty = 1;
            // Measured before the spin is cleared below, because GetObjDirtyRect picks its case by
            // the spin and would otherwise miss the area of the turned picture.
            if (layer->image.HasImage()) AddObjLayerDirtyRect(*layer);
            if (layer->baseImage.HasImage()) {
                FreeCGImage(&layer->baseImage);
                layer->baseCgbNo = -1;
                layer->spin = 0.0;
            }
        }
    }
}

void RelinkCgbViewers(int32_t cgbNo) {
    if (cgbNo < 0 || cgbNo >= gScreen.cgbCount) return;
    const CGImage& img = gScreen.cgbs[static_cast<size_t>(cgbNo)].image;
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        for (ObjLayer* layer : {&o.layerA, &o.layerB}) {
            if (layer->cgbNo != cgbNo) continue;
            if (img.HasImage()) {
                LinkCGImage(&layer->image, img);
            } else {
                // The buffer lost its image (a reload that failed after the old one was dropped):
                // the layer is released and a shown object hidden, as "ReleaseCGB" does, so that
                // a later image in the object does not appear without being shown again.
                if (o.shown) o.shownRequested = 0;
                ReleaseObjLayer(layer);
            }
        }
    }
}

// Bit k of the mask selects range k, and range ends are exclusive. With ranges 0 to 30, 30 to 50
// and 50 to 100, mask 5 accepts objects 29 and 50 but not 30.
bool IsObjInRanges(int32_t objNo, uint32_t rangeMask) {
    for (int k = 0; k < 3; ++k)
        if ((rangeMask & (1u << k)) && objNo >= gScreen.objRanges[k].first && objNo < gScreen.objRanges[k].end)
            return true;
    return false;
}

bool ObjHasImage(const ObjRecord& obj) { return obj.layerA.image.HasImage() || obj.layerB.image.HasImage(); }

// ---------------------------------------------------------------------------------------
// Frame pipeline: staging, commit, waiting
// ---------------------------------------------------------------------------------------

void BeginSceneBatch() {
    gScreen.batchOpen = 1;
    gScreen.composeNow = 0;
    gContinueProc = 1;
}

// Publishes the batch in one step under gObjLock. The caller's transition mode is used up and set
// to 0; a null pointer means no transition.
void CommitScene(bool restartProgEf, uint8_t* pendingTransitionMode) {
    CriticalLockGuard lock(gObjLock);
    gScreen.lastShownObj = 0;
    // Only the objects of the visit list can have anything to commit: every other object has
    // its requested and committed visibility 0 and no clock restart pending.
    std::vector<int32_t>& list = gScreen.visitList;
    // Sorted because lastShownObj takes the last match in the loop and must end as the highest
    // object number.
    std::sort(list.begin(), list.end());
    // Indexing up to a length taken beforehand stays valid even if NoteObjByte appends to the list
    // meanwhile, which could move its storage.
    const size_t listed = list.size();
    for (size_t k = 0; k < listed; ++k) {
        const int32_t i = list[k];
        ObjRecord& o = gScreen.objs[i];
        // shownBefore changes only together with shown. An object being hidden goes from shown 1
        // to shownBefore 1 and shown 0, and so still counts for lastShownObj below.
        if (o.shownRequested != o.shown) {
            o.shownBefore = o.shown;
            o.shown = o.shownRequested;
        }
        // Without restartProgEf the request stays pending and is served by a later commit that
        // asks for it.
        if (restartProgEf && o.progEfRestart) {
            o.progEfRestart = 0;
            ResetTimer(&o.progEfClock);
        }
        if (o.shown || o.shownBefore) gScreen.lastShownObj = i;
    }
    const uint8_t pending = pendingTransitionMode != nullptr ? *pendingTransitionMode : 0;
    // A scene without its screen pictures (a script machine run without a window) has nothing
    // to snapshot.
    if (pending != 0 && pending != 2 && gScreen.screenImage != nullptr && gScreen.sceneImage != nullptr) {
        // If a transition is still set, the scene picture is copied to the screen picture first,
        // so the snapshot starts from the composed scene.
        if (gScreen.transitionMode != 0) CopyImageWhole(gScreen.screenImage, *gScreen.sceneImage);
        CopyImageWhole(&gScreen.snapshot, *gScreen.screenImage);
    }
    gContinueProc = 0;
    gScreen.transitionMode = pending;
    gScreen.sceneComposed = 0;
    if (pendingTransitionMode != nullptr) *pendingTransitionMode = 0;
    // Truncated to 32 bits through 64 (as the effect workers read the clock): a double of 2^32 ms
    // or more does not fit a u32 directly.
    gEffectStartTime = static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get())));
    gAnimGo = 1;
    gScreen.batchOpen = 1;
    // Raised after the transition mode, the start time and gAnimGo, so a thread that sees the
    // request finds them already set.
    gScreen.composeNow = 1;
    if (gEffectBatchCommitHook != nullptr) gEffectBatchCommitHook(gEffectStartTime.load());
}

WakeSignal& FrameOrderSignal() {
    static WakeSignal& signal = *new WakeSignal;  // never destroyed: threads may store at exit
    return signal;
}

WakeSignal& FrameIdleSignal() {
    static WakeSignal& signal = *new WakeSignal;  // never destroyed: threads may store at exit
    return signal;
}

WakeSignal& RedrawWishSignal() {
    static WakeSignal& signal = *new WakeSignal;
    return signal;
}

// May also return with the frame unfinished, on quit, suspension or a stopped render thread, so
// callers cannot take composeNow as 0 afterwards.
void WaitFrameIdle() {
    // Blocks until the frame's end stores composeNow 0; the quit, a suspension and the end of
    // the render thread do not tell this signal, so each wait is bounded.
    constexpr uint32_t kLookAgainMs = 5;
    while (gScreen.composeNow.load() != 0) {
        if (gQuit.load() || gScreen.composeSuspended.load() || !gRenderThreadRunning.load()) return;
        // The ticket is taken before composeNow is read again. If the frame ends between that read
        // and the wait, the ticket is already out of date and the signal is not missed.
        const uint64_t ticket = FrameIdleSignal().Ticket();
        if (gScreen.composeNow.load() == 0) break;
        FrameIdleSignal().WaitFor(ticket, kLookAgainMs);
    }
}

// ---------------------------------------------------------------------------------------
// Object-level operations
// ---------------------------------------------------------------------------------------

ObjLayer* ChooseNewImageLayer(ObjRecord& o) {
    // The object's visibility has just changed and only A holds a picture: A itself is emptied and
    // reused, and B stays empty.
    if (o.shown != o.shownBefore && !o.layerB.image.HasImage() && o.layerA.image.HasImage()) {
        AddObjLayerDirtyRect(o.layerA);
        ReleaseObjLayer(&o.layerA);
        return &o.layerA;
    }
    if (o.layerB.image.HasImage()) AddObjLayerDirtyRect(o.layerB);
    if (!o.shownBefore) ReleaseObjLayer(&o.layerA);
    ReleaseObjLayer(&o.layerB);
    return &o.layerB;
}

namespace {

bool ValidObj(int32_t n) { return n >= 0 && n < gScreen.objCount; }

}  // namespace

uint8_t gPendingTransitionMode = 0;
AniMoveStartHook gAniMoveStartHook = nullptr;

// Starts the running movies of an object again from their files, layer B before layer A. Nothing
// happens unless some layer with an image has a file source and some layer is playing.
void RestartObjAniMove(int32_t objNo, bool onlyLayerB) {
    if (!ValidObj(objNo)) return;
    struct Start {
        int layer;
        std::string file;
    };
    // File names are copied under the lock and used after it is released, so path lookup and
    // player start do not hold up other users of the tables, and a layer may change meanwhile.
    std::vector<Start> starts;
    {
        CriticalLockGuard lock(gObjLock);
        const ObjRecord& o = gScreen.objs[objNo];
        bool fromFile = false, playing = false;
        for (const ObjLayer* l : {&o.layerA, &o.layerB}) {
            if (!l->image.HasImage()) continue;
            fromFile = fromFile || l->aniMoveSource == 1;
            playing = playing || l->aniMoveMode != 0;
        }
        if (!fromFile || !playing) return;
        if (o.layerB.image.HasImage() && o.layerB.aniMoveMode != 0) starts.push_back({1, o.layerB.aniMoveFile});
        if (!onlyLayerB && o.layerA.image.HasImage() && o.layerA.aniMoveMode != 0)
            starts.push_back({0, o.layerA.aniMoveFile});
    }
    for (const Start& s : starts) {
        const char* group = gSystemDat.def.groupNames[GROUP_ANIMOVE];
        const bool inArchive = gGroupInArchive[GROUP_ANIMOVE] != 0;
        const ResolvedFile rf = ResolveDataPath(inArchive, group, s.file);
        // The start returns once the player has taken its file: no wait after it.
        if (gAniMoveStartHook != nullptr) gAniMoveStartHook(objNo, s.layer, rf.path, rf.offset, rf.size);
    }
}
