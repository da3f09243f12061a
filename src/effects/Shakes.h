// Shake workers: an object's destination rectangle, or the whole presented picture, moves along
// a list of keys and comes back to rest at the end.
//
// A key asks for the offsets (x, y) from the rest position after its duration, reached in a
// straight line from the previous key's offsets (the first from (0, 0)); a key of duration 0
// is there at once, and a key that repeats the previous offsets holds them for its duration.
// The keys are the list a command read ("ObjShake", "Shake", "ShakeBC") or the swings computed
// from amplitudes and intervals ("ObjShakeEx", "ShakeEx", "ShakeBCEx"), made one at a time as
// the worker reaches them, so a long shake costs no memory.
//
// The object shake uses the destination generation of the object's current layer (a newer
// shake or move of the rectangle ends it), raises the layer's destination-animating count with
// the rest rectangle as the target (a save stores the unshaken position), stops on the object's
// efsFlag, and puts the object back at rest at every end but a newer shake's (which keeps the
// same rest position; a newer move of the rectangle starts from the place at rest) and one
// after something else wrote the rectangle (a new picture loaded into the layer). It counts
// itself in the layer's effectCount, so the composer keeps a new picture waiting in layer B
// while it runs. The screen shake has a generation of its own (a screen transition is not cut
// off by it): it writes the picture offsets gScreen.barX and barY, which the composer
// applies when it presents (graphics/ShakePresent.h), and sets them back to 0 at its end.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Rect.h"
#include "effects/EffectProtocol.h"

struct ObjLayer;

struct ShakeKey {
    uint32_t durationMs = 0;
    int32_t x = 0, y = 0;
};

// The keys of a shake: an explicit list, or the swings of the Ex forms.
class ShakeKeys {
public:
    static ShakeKeys List(std::vector<ShakeKey> keys);
    // Swings of ax and ay pixels every ix and iy ms, for length ms: the first to (ax, ay), then
    // between -2 a and +2 a; an amplitude of 0 leaves its axis at rest.
    static ShakeKeys Swings(int32_t ax, int32_t ix, int32_t ay, int32_t iy, int32_t length);

    // The next key; false when there is none left.
    bool Next(ShakeKey* key);

private:
    bool swings_ = false;
    std::vector<ShakeKey> list_;
    size_t next_ = 0;
    // The swing generator.
    int32_t a_ = 0, b_ = 0;          // twice the amplitudes
    uint32_t ix_ = 0, iy_ = 0;
    uint32_t left_ = 0;              // ticks of 1 ms still to run
    uint32_t cx_ = 0, cy_ = 0, t_ = 0;
    uint8_t phaseX_ = 0, phaseY_ = 0;
    int32_t x_ = 0, y_ = 0;
};

// Starts an object shake on objNo (caller holds gObjLock and has opened the batch); its worker
// is the ObjShakeWorker kind (RunObjShakeThread) of the one effect worker thread.
bool StartObjShake(int32_t objNo, const EffectStart& start, ShakeKeys keys);
// A newer worker has been made for objNo's destination rectangle, or a skipped move writes it
// now (caller holds gObjLock): a running shake of the object that still owns the rectangle
// puts it back at rest now, so that the newer worker starts from the place at rest, not a
// displaced one. The shake ends at its next step (the newer worker's generation) without
// moving it again.
void SettleObjShake(int32_t objNo);
// The destination rectangle layer l of objNo has at rest (gObjLock held): the rest position of
// a running shake that moves it now, else l.dest. A target worked out from it before the worker
// is made is the one a settled shake leaves.
RECT ObjRestDest(int32_t objNo, const ObjLayer& l);
// Starts a screen shake (the ScreenShakeWorker kind, RunShakeThread); tiled: the uncovered
// border shows the picture at rest ("Shake"), else the background colour ("ShakeBC").
bool StartScreenShake(const EffectStart& start, ShakeKeys keys, bool tiled);
// Ends every screen shake at its next step with the picture at rest (gObjLock held): for the
// load of a save, which raises the generations of every other worker of the scene.
void EndScreenShakes();
