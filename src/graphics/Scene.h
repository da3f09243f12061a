// The scene: display objects (OBJ), CG buffers (CGB), masks (MSK) and the screen state
// `gScreen` with its back buffers, dirty rectangle and redraw bytes.
//
// Everything here is guarded by gObjLock, except the redraw bytes and the composition hold,
// which cross threads without a lock and are atomics.
//
// Frame pipeline in short (ComposeFrame in graphics/ComposeFrame.cpp):
//   - a command that stages a change: under gObjLock, BeginSceneBatch() (batchOpen 1,
//     composeNow 0, gContinueProc 1), marks the objects dirty or adds their old rectangles;
//   - "Disp" commits: shown = shownRequested, then batchOpen = composeNow = 1 and waits in
//     WaitFrameIdle() until the composer has taken the frame;
//   - a worker: under gObjLock, unless batchOpen && !frameOrdered, applies its step, marks its
//     object dirty and sets redrawWanted; at its end composeNow = 1, redrawWanted = 0;
//   - the frame ticker turns redrawWanted into an order (1, 1, 1, 0) when no batch is open;
//   - the composer takes a frame when composeNow is 1.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/PreciseTimer.h"
#include "common/Rect.h"
#include "common/WakeSignal.h"
#include "graphics/CGImage.h"


// One cell of a cell animation.
struct AniCell {
    uint32_t waitMs = 0;
    uint16_t cgbNo = 0;
    uint8_t skipOnRepeat = 0;  // 1 = left out once the sequence has wrapped
};

constexpr int ANI_CELL_COUNT = 1000;
constexpr int ANI_LIST_COUNT = 10;
constexpr int ANI_LIST_NAME_BYTES = 100;

// A fixed table of a layer that most layers never use (the cell table, the AniMove play list):
// its storage is made when an entry is first written. Until then every entry reads as its
// default (zero), as a fresh table would. Copies share the storage until one of them writes
// (so copying a layer costs nothing for its tables); all of it runs under gObjLock, like
// every other write to the scene. A save stores the table whole, defaults where none was made.
template <typename T, int N>
class LazyTable {
public:
    static constexpr int size() { return N; }
    const T& operator[](size_t i) const { return data_ ? (*data_)[i] : Default(); }
    // The entry for writing; makes the storage (or this copy's own) first.
    T& Edit(size_t i) {
        if (!data_)
            data_ = std::make_shared<Array>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<Array>(*data_);
        return (*data_)[i];
    }
    bool Made() const { return data_ != nullptr; }
    // Every entry back to its default, the storage dropped.
    void Clear() { data_.reset(); }

private:
    using Array = std::array<T, N>;
    static const T& Default() {
        static const T value{};
        return value;
    }
    std::shared_ptr<Array> data_;
};

using AniListName = std::array<char, ANI_LIST_NAME_BYTES>;

// A byte of an object record that decides whether a frame or a commit must visit the object
// (dirty, shown, shownRequested, shownBefore, onScreen, joinPrev, progEfRestart, the layers'
// frameReady). It reads and assigns as the plain byte it stands for; storing a value other
// than 0 into a record of the OBJ table enters the object into the visit list of gScreen, so
// a frame and "Disp" walk only the objects that can matter to them, not the whole table.
class ObjVisitByte {
public:
    ObjVisitByte() = default;
    ObjVisitByte(const ObjVisitByte& other) : value_(other.value_) {}
    ObjVisitByte& operator=(const ObjVisitByte& other) { return *this = other.value_; }
    ObjVisitByte& operator=(uint8_t v) {
        value_ = v;
        if (v != 0) NoteObjByte(this);
        return *this;
    }
    operator uint8_t() const { return value_; }

private:
    static void NoteObjByte(const void* field);
    uint8_t value_ = 0;
};
constexpr int LAYER_GENERATION_KINDS = 8;
// Indexes of ObjLayer::generations.
enum : int {
    GEN_ALPHA = 0, GEN_SCR = 1, GEN_DEST = 2, GEN_COLOR = 3, GEN_PLAYER = 4, GEN_UNUSED = 5, GEN_SPIN = 6,
    GEN_TRANSFORM = 7,
};

// Colour parameters: light r, g, b (-255..255, 0 = unchanged); colour add r, g, b (0 =
// unchanged); saturation r, g, b in percent (100 = unchanged).
constexpr int COLOR_PARAMS = 9;
inline constexpr int16_t NEUTRAL_COLOR[COLOR_PARAMS] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
bool IsNeutralColor(const int16_t color[COLOR_PARAMS]);

// An object's image layer (layer A current, layer B incoming).
// The put mode of an object whose program effect is switched on.
constexpr uint8_t PROG_EF_ON = 10;

struct ObjLayer {
    // Cell animation.
    uint8_t aniPlayMode = 0;
    uint16_t cell = 0;
    LazyTable<AniCell, ANI_CELL_COUNT> cells;
    uint16_t cellCount = 0;
    uint8_t wrapped = 0;
    // AniMove player.
    uint8_t aniMoveMode = 0;           // 0 stopped, 1 once, 2 loop
    uint32_t aniMoveFrame = 0;
    uint8_t aniMoveLooped = 0;
    int32_t aniMoveSpeedAdd = 0;
    double aniMoveSpeed = 1.0;
    int32_t aniMoveTrans[4] = {0, 0, 0, 0};
    double aniMoveTransAngle = 0.0;
    uint8_t aniMoveInterpolation = 2;
    uint16_t aniMoveRefresh = 0;
    ObjVisitByte frameReady;
    LazyTable<uint32_t, ANI_LIST_COUNT> listRepeats;  // AniMove play list: repeat counts
    LazyTable<AniListName, ANI_LIST_COUNT> list;      // and file names
    uint8_t listIndex = 0;
    uint8_t listMode = 0;
    char aniMoveFile[260] = {};        // the CG file that loaded the image, or the AniMove file
    uint8_t aniMoveSource = 0;         // 1 = the image comes from an AniMove file
    // Images. A CGImage copy is a link to the same pixels (see CGImage.h).
    CGImage baseImage;                 // unrotated copy while a transform or spin applies
    CGImage image;                     // displayed image; HasImage() = the layer has an image
    int16_t cgbNo = -1;                // >= 0: image shows that CG buffer; -1 own (file); -2 own (generated)
    int16_t baseCgbNo = -1;
    RECT dest;                         // destination on the screen
    RECT scr;                          // source rectangle in the image
    uint8_t zoomMode = 0;              // 0 nearest, 1 smooth
    uint8_t alpha = 255;
    double spin = 0.0;                 // degrees
    int16_t color[COLOR_PARAMS] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
    // Effect targets of the layer workers.
    uint16_t destAnimating = 0;
    uint16_t scrAnimating = 0;
    uint16_t alphaAnimating = 0;
    uint16_t colorAnimating = 0;
    uint16_t spinAnimating = 0;
    uint16_t transAnimating = 0;
    RECT destTarget;
    RECT scrTarget;
    uint8_t alphaTarget = 0;
    int16_t colorTarget[COLOR_PARAMS] = {};
    double spinTarget = 0.0;
    int32_t transTarget[4] = {0, 0, 0, 0};
    double transAngleTarget = 0.0;
    uint8_t effectCount = 0;           // layer workers running
    uint8_t generations[LAYER_GENERATION_KINDS] = {};
    uint32_t releases = 0;             // raised by every release of the layer's images: a worker made
                                       // before leaves the counts of the new picture alone
    double efsSpeed = 1.0;
    uint8_t efsPause = 0;
    // Composer scratch.
    RECT drawDest;
    RECT drawSrc;
    uint8_t spinRendered = 0;
};

// Every field of an object except its program-effect clock (record copies and swaps move
// these; each record keeps its own clock).
struct ObjState {
    ObjVisitByte dirty;
    ObjVisitByte shown;
    ObjVisitByte shownRequested;
    ObjVisitByte shownBefore;
    ObjVisitByte onScreen;
    ObjVisitByte joinPrev;
    uint8_t aniMoveHold = 0;
    ObjLayer layerA;
    ObjLayer layerB;
    uint8_t progEfMode = 0;            // 0 copy, 1 alpha, 2 rule, PROG_EF_ON (10) program effect
    uint8_t progEfAlpha = 255;
    uint16_t progEfMsk = 0;
    int32_t progEfMskX = 0, progEfMskY = 0;
    uint32_t progEfEdge = 0;
    uint32_t effectCount = 0;          // object-effect workers running
    uint8_t effectGeneration = 0;
    uint8_t efsFlag = 0;
    uint8_t progEfGenerations[2] = {};  // [0] alpha fade, [1] mask move
    int32_t progEfWorkers = 0;         // program-effect workers running on the object
    uint16_t progEfProc = 0;           // the process that switched the program effect on
    ObjVisitByte progEfRestart;
    // Composer scratch.
    uint8_t clipHit = 0;
    RECT clipSrcB, clipDestB, clipSrcA, clipDestA;
};

struct ObjRecord : ObjState {
    PreciseTimer progEfClock;          // constructed and destroyed with the table
};

struct CGBRecord {
    char name[260] = {};
    CGImage image;
};

struct MskRecord {
    char name[260] = {};
    MskImage image;
};

struct ScreenEffectState {
    uint8_t kind = 0;                  // 0 cut, 1 alpha, 2 rule, 3 rule with colour, 4 zoom, 5 reverse zoom
    RECT zoomRect;
    uint8_t progress = 255;
    int16_t color[COLOR_PARAMS] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
    uint16_t mskNo = 0;
    int32_t mskX = 0, mskY = 0;
    uint32_t edge = 0;
    int16_t colorTarget[COLOR_PARAMS] = {};
    uint32_t runningCount = 0;
    uint8_t generation = 0;
};

struct ObjRange {
    int32_t first = 0;
    int32_t end = 0;                   // excluded
};

// The render thread blocks on FrameOrderSignal while no frame is ordered or composition is
// held; the frame ticker on RedrawWishSignal while no redraw is wished.
WakeSignal& FrameOrderSignal();
// Told whenever composeNow becomes 0: WaitFrameIdle blocks on it.
WakeSignal& FrameIdleSignal();
WakeSignal& RedrawWishSignal();

// A redraw byte: an atomic byte whose stores (of a nonzero value, or of any value with
// everyStore) notify the signal of the thread waiting for it, so every writer wakes it.
class SignalledByte {
public:
    SignalledByte(uint8_t v, WakeSignal& (*signal)(), bool everyStore = false,
                  WakeSignal& (*zeroSignal)() = nullptr)
        : value_(v), signal_(signal), zeroSignal_(zeroSignal), everyStore_(everyStore) {}
    uint8_t load() const { return value_.load(); }
    operator uint8_t() const { return value_.load(); }
    void store(uint8_t v) {
        value_.store(v);
        if (v != 0 || everyStore_) signal_().Notify();
        if (v == 0 && zeroSignal_ != nullptr) zeroSignal_().Notify();
    }
    uint8_t operator=(uint8_t v) {
        store(v);
        return v;
    }
    SignalledByte(const SignalledByte&) = delete;
    SignalledByte& operator=(const SignalledByte&) = delete;

private:
    std::atomic<uint8_t> value_;
    WakeSignal& (*signal_)();
    WakeSignal& (*zeroSignal_)();  // also told of every store of 0 (the waits for the frame's end)
    bool everyStore_;
};

struct ScreenState {
    RECT transitionRect;               // union of what the current frame drew
    RECT groupOldRect, groupRect;      // composer scratch
    uint8_t putStatus = 0;
    RECT dirty;                        // the dirty rectangle (game coordinates)
    RECT presented;                    // union presented while a screen effect ran
    uint8_t presentNeeded = 0;
    uint8_t framePresented = 0;
    CGImage* screenImage = nullptr;    // the screen picture (what is presented)
    CGImage* sceneImage = nullptr;     // composition target of the new scene
    CGImage* spareImage = nullptr;     // swapped with screenImage by the reverse zoom
    CGImage backBuffers[3];            // storage behind the three pointers
    CGImage snapshot;                  // the screen copied by "Disp" before a transition
    uint32_t gameWidth = 0, gameHeight = 0;
    RECT screenRect;
    int32_t barX = 0, barY = 0;
    int32_t objCount = 0;
    int32_t cgbCount = 0;
    int32_t mskCount = 0;
    int32_t lastShownObj = 0;
    // The redraw bytes.
    std::atomic<uint8_t> batchOpen{0};
    std::atomic<uint8_t> frameOrdered{0};
    SignalledByte composeNow{1, FrameOrderSignal, false, FrameIdleSignal};
    SignalledByte redrawWanted{0, RedrawWishSignal};
    uint8_t transitionMode = 0;        // 0 none, 1 from the snapshot, 2 accumulating
    ScreenEffectState effect;
    uint8_t allEfMode = 1;
    uint8_t sceneComposed = 0;
    std::atomic<uint32_t> tickerIntervalMs{16};
    PreciseTimer frameTimer;
    SignalledByte composeSuspended{0, FrameOrderSignal, true};  // "DISPLock"
    std::vector<CGBRecord> cgbs;
    std::unique_ptr<ObjRecord[]> objs;
    std::vector<MskRecord> msks;
    CGImage msgShadowImage;            // text shadows of the message and name windows
    CGImage nameShadowImage;
    uint8_t backgroundColor[3] = {0, 0, 0};  // blue, green, red
    ObjRange objRanges[3];
    uint32_t composeTimeMs = 0, composeTimeAvgMs = 0;
    uint8_t aniMoveFrameShown = 0;
    // Bookkeeping of this implementation.
    bool constructed = false;
    bool tablesReady = false;
    uint32_t composeFrames = 0;        // frames counted for the running average
    uint64_t composeTimeSum = 0;
    // The visit list: the objects of which a visit byte (ObjVisitByte) became nonzero since
    // the composer last found them idle, each once (visitListed marks them). Every object with
    // a nonzero visit byte is in it; the composer drops the idle ones after each frame.
    std::vector<int32_t> visitList;
    std::vector<uint8_t> visitListed;
};

// Lists every object of the table with a nonzero visit byte anew (caller holds gObjLock): for
// code that fills records other than by assigning their fields (a loader copying a stored
// record into place), after it has done so.
void RebuildObjVisitList();

extern ScreenState gScreen;

// Frame pacing and effect counters the composer reads.
extern std::atomic<uint32_t> gFrameIntervalMs;   // minimum ms between frames (16)
extern std::atomic<uint8_t> gRenderThreadRunning; // the render thread is in its loop

// ---------------------------------------------------------------------------------------
// Screen state and tables
// ---------------------------------------------------------------------------------------
void ConstructScreenState();
// Allocates the tables from gSystemDat's counts and the back buffers of the game size, fills
// them with the background colour and composes the first frame.
void InitSceneBuffers(uint32_t gameWidth, uint32_t gameHeight);
// The same with explicit counts and object range bounds (b1, b2) (tests, tools).
void InitSceneTables(uint32_t gameWidth, uint32_t gameHeight, int32_t objCount, int32_t cgbCount, int32_t mskCount,
                     int32_t rangeB1, int32_t rangeB2);
void DestroyScreenState();
void SetSceneBackgroundColor(uint8_t blue, uint8_t green, uint8_t red);

// ---------------------------------------------------------------------------------------
// Layers and objects (caller holds gObjLock)
// ---------------------------------------------------------------------------------------
void ReleaseObjLayer(ObjLayer* layer);
// As ReleaseObjLayer, keeping the cell animation, the play list and the players running.
void ClearObjLayerImages(ObjLayer* layer);
// As ReleaseObjLayer but frees no image (the images were moved elsewhere).
void DetachObjLayer(ObjLayer* layer);
// Moves layer A into layer B when A has an image and B has none (before a property change).
void PromoteObjLayer(int32_t objNo);
// The screen rectangle a layer covers; empty and false without image. True when the layer
// is scaled or rotated (drawn whole every frame).
bool GetObjDirtyRect(RECT* out, const ObjLayer& layer);
// A rotation margin in screen pixels for a layer drawn destSize wide from sourceSize: the
// margin times destSize / sourceSize in integer division (100 to 250 wide with margin 7 gives
// 14), the margin itself when sourceSize is 0.
int32_t ScaledRotationMargin(int32_t margin, int32_t destSize, int32_t sourceSize);
void AddDirtyRect(const RECT& r);
void ClearDirtyRect();
void AddObjLayerDirtyRect(const ObjLayer& layer);  // GetObjDirtyRect + AddDirtyRect
// The layer state after a new image of w x h pixels (LoadOBJ, CGBLink, CGBCopy ...).
void ResetObjLayerForNewImage(ObjLayer* layer, int32_t w, int32_t h);
// Copies a layer with its own copies of the images (links to CG buffers stay links).
void CopyObjLayerDeep(ObjLayer* target, const ObjLayer& source);
// After a CG buffer's image was replaced: every layer showing it is staged, marked dirty,
// its rectangle added, its rotated copy dropped (RefreshCgbViewers, before the change) and
// then re-linked to the new image (RelinkCgbViewers, after it).
void RefreshCgbViewers(int32_t cgbNo);
void RelinkCgbViewers(int32_t cgbNo);
bool IsObjInRanges(int32_t objNo, uint32_t rangeMask);
bool ObjHasImage(const ObjRecord& obj);

// ---------------------------------------------------------------------------------------
// Frame pipeline
// ---------------------------------------------------------------------------------------
// A staging command (caller holds gObjLock): batchOpen = 1, composeNow = 0, gContinueProc = 1.
void BeginSceneBatch();
// The scene commit of "Disp" (restartProgEf = the program-effect restarts of "Disp"), up to
// the frame request; does not wait. Takes gObjLock itself.
void CommitScene(bool restartProgEf, uint8_t* pendingTransitionMode);
// Sleeps 1 ms at a time while composeNow is 1; returns early at quit, while composition is
// held ("DISPLock") or when no render thread runs (nobody would take the frame).
void WaitFrameIdle();
// Composes and presents one frame when one is due (the render thread's loop body). Else
// sleeps to the end of the frame interval when a frame is ordered, or blocks until a frame
// order or the end of the hold comes (at most idleWaitMs).
void ComposeFrame(uint32_t idleWaitMs);
// One frame now, ignoring the frame interval (start-up, tests). Returns whether it composed.
bool ComposeFrameNow();
// The ticker's order (caller need not hold gObjLock; it takes it).
void OrderFrameIfWanted();
// Threads that compose a large frame in row bands (the render thread and its workers); 1 =
// the render thread alone, 0 = the default (the processors, at most 4). The pixels are the
// same whatever the count.
void SetComposeThreadCount(int threads);
int GetComposeThreadCount();
// Ends the band workers (they are started by the first banded frame).
void StopComposeWorkers();
// Test view: frames drawn in bands on more than one thread so far.
uint64_t GetBandedFrameCount();

// Start barrier and counters shared with the effect and animation workers.
extern std::atomic<uint8_t> gAnimGo;             // 0 = new workers wait; commits set 1
extern std::atomic<uint32_t> gEffectStartTime;   // common start time of a batch (gAnimTimer ms)
extern std::atomic<uint8_t> gScreenEffectStop;   // the composer saw the screen effect complete
// Called by CommitScene under gObjLock with the batch's start time: the effect workers waiting
// for this commit start (set by the effects library; null = none).
extern void (*gEffectBatchCommitHook)(uint32_t startMs);

// ---------------------------------------------------------------------------------------
// Object-level operations of the loading commands (caller holds gObjLock and has staged)
// ---------------------------------------------------------------------------------------
// The layer a new image goes to: layer A replaced in place while a committed visibility
// change is not yet drawn and only layer A holds an image; else layer B (layer A released
// unless the object was shown before, layer B released). Old rectangles are added.
ObjLayer* ChooseNewImageLayer(ObjRecord& obj);
// The whole-record operations ("CopyOBJ", "MoveOBJ", "ChengeOBJ") are in graphics/SceneOps.h.

// The screen transition announced by a screen-effect command for the next commit (1 the
// first form, 2 the "B" form); the commit moves it into transitionMode. Script thread only.
extern uint8_t gPendingTransitionMode;

// Starts an AniMove player for a layer of an object (0 = layer A, 1 = layer B) from a
// resolved file (the AniMove start hand-off); set by the AniMove player's code, null = none.
using AniMoveStartHook = void (*)(int32_t objNo, int layer, const std::string& path, uint64_t offset, uint32_t size);
extern AniMoveStartHook gAniMoveStartHook;
// After "CopyOBJ", "MoveOBJ", "ChengeOBJ" and "BakToOBJ": restarts the AniMove players of an
// object whose layers came from AniMove files (call without gObjLock). onlyLayerB: "BakToOBJ".
void RestartObjAniMove(int32_t objNo, bool onlyLayerB);
