// Layer effect workers: one property of one object's current layer moves over time while the
// composer draws the object as usual: alpha, the nine colour parameters, the destination or
// source rectangle (whole, or only its position), a move of the rectangle on a circle, and the
// rotation.
//
// A worker works on layer B when B holds an image, else on layer A, and follows the object
// when the composer makes B current (the tracking of EffectLayerTrack). It uses the entry of
// the layer's generations that belongs to its kind (a newer worker of the same kind ends it;
// the rectangle and circular moves of one rectangle share one), the object's effectCount as
// its running count, and the layer's efsSpeed (a speed factor; a change re-bases the rest of
// the way), efsPause (the worker keeps its place and its remaining time) and the object's
// efsFlag ("StopEffectLS": it ends where it is). While it runs the layer's animating count is
// raised and its target recorded (a save stores the target).
#pragma once

#include <cstdint>

#include "common/Rect.h"
#include "effects/EffectProtocol.h"

struct ObjLayer;
struct ObjRecord;

enum class LayerEffectKind : uint8_t {
    Alpha,        // RunEFSObjAlphaThread: alpha to alphaTarget, linear
    Color,        // RunEFSObjColorThread: the nine colour values to color, linear
    RectScr,      // RunEFSObjRectScrThread: scr to scrTarget, each edge eased
    RectDest,     // RunEFSObjRectDestThread: dest to destTarget, each edge eased
    PosScr,       // RunEFSObjPosScrThread: scr moved to the left and top of scrTarget, size kept
    PosDest,      // RunEFSObjPosDestThread: dest moved to the left and top of destTarget
    PosSpinScr,   // RunEFSObjPosSpinScrThread: scr moved on a circle by spinAngle about the centre
    PosSpinDest,  // RunEFSObjPosSpinDestThread: dest moved on a circle
    Spin,         // RunEFSObjSpinThread: spin to spinAngle, the image rendered turned
};

// Which layer of an object a layer worker (or an object shake) animates, followed across the
// composer's "make layer B current": state 0 works on A, 1 on B, 2 on A while B waits to
// replace it. All calls with gObjLock held.
class EffectLayerTrack {
public:
    // At the worker's creation: B when it holds an image, else A.
    void Choose(const ObjRecord& o);
    // The layer worked on now, after the tracking rule (B gone: 1 goes on with A; B arrived
    // while on A: 0 becomes 2).
    ObjLayer& Layer(ObjRecord& o);
    const ObjLayer& Layer(const ObjRecord& o) const;
    // The layer worked on was replaced by the incoming one: the worker ends without writing
    // and without touching either layer's counts.
    bool Replaced(const ObjRecord& o) const;

private:
    void Follow(const ObjRecord& o) const;
    mutable uint8_t state_ = 0;
};

// The layer a layer effect command reads and a skip applies to: B when it holds an image,
// else A.
ObjLayer& CurrentEffectLayer(ObjRecord& o);

// A rectangle moved by the turn of its top-left corner about (centerX, centerY) by angleDeg
// degrees (counter-clockwise on the screen for a positive angle): the angle in single
// precision, its sine and cosine in double, the move truncated toward zero.
RECT TurnRectCorner(const RECT& r, int32_t angleDeg, int32_t centerX, int32_t centerY);

// Shows the layer turned by theta degrees (gObjLock held): its rectangle is added to the dirty
// rectangle; a nonzero angle turns the unrotated image (kept in baseImage, cgbNo -2) by
// trunc(theta) into image; 0 gives the unrotated image back (cgbNo restored). spin = theta.
// When no rotated image can be made the layer shows its picture unrotated.
void RenderLayerSpin(ObjLayer& l, double theta);

// The speed factor a worker uses for a layer's efsSpeed: the factor itself when it is above 0,
// else 1 (a factor of 0 or below would never end).
double EffectiveEfsSpeed(double efsSpeed);

// "StopEffectLS" (gObjLock held): the object's layer workers and shakes running or waiting now
// end at their next step where they are. Unlike the object's efsFlag alone (which the next
// layer effect command clears before its worker starts), a new command right after it cannot
// take the stop back from the workers that were there.
void StopObjLayerEffects(int32_t objNo);
// The stop count of an object (gObjLock held): a worker made now ends when it has grown.
uint32_t ObjLayerStopCount(int32_t objNo);

// Starts a layer worker on object objNo (caller holds gObjLock and has opened the batch); the
// hand-off fields of start.args by kind: alphaTarget; color; scrTarget / destTarget (the
// position forms use its left and top); spinAngle, centerX, centerY. False for an object
// outside the table or when the worker's thread cannot be made. A move of the destination puts
// a shake of the object at rest once its worker is made.
bool StartLayerEffect(LayerEffectKind kind, int32_t objNo, const EffectStart& start);
