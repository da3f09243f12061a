// Transform re-render workers: an object's transform (the source rectangle x, y, width, height
// of its picture and the angle, or for the resize form its position, size and angle) moved over
// time to targets with an easing, the picture drawn again from its source as it moves.
//
// Four kinds, one worker per started effect, on the effect worker protocol as layer workers
// (they wait for the commit of their batch, follow the layer's speed factor and pause, end on
// skipping, "EffectEnd", "StopEffectLS" (efsFlag), a newer transform worker on the layer and the
// release of the layer):
//   AniMove   moves aniMoveTrans / aniMoveTransAngle of a layer that plays an AniMove and only
//             asks the player to draw its frames with them (aniMoveRefresh); steps every 20 ms.
//   FromFile  the picture of a stopped AniMove: its frame aniMoveFrame, decoded once.
//   File      the layer's CG file, decoded once; drawn in place (a box of the picture's own size).
//   ReSize    the layer's CG file drawn whole over a box of width x height at dest (left, top).
// The drawing workers draw with interpolation 1 while they move, at most once every
// TRANS_RENDER_INTERVAL_MS and only after the composer has taken the previous picture (the
// object's dirty byte cleared); the last picture is drawn with the layer's own interpolation.
// Every drawing is a new image of the layer's own (link -2): the picture of a CG buffer the
// layer showed is never drawn into.
//
// The source picture is decoded by the caller outside gObjLock and handed to the worker.
#pragma once

#include <cstdint>

#include "effects/EffectProtocol.h"
#include "graphics/CGImage.h"

constexpr uint32_t TRANS_RENDER_INTERVAL_MS = 18;
constexpr uint32_t TRANS_ANIMOVE_TICK_MS = 20;

enum class TransformWorkerKind : uint8_t { AniMove, FromFile, File, ReSize };

// Where the transform goes: x, y, width, height (ReSize: dest left, top and the box size) and
// the angle in degrees.
struct TransformTargets {
    int32_t x = 0, y = 0, width = 0, height = 0;
    double angle = 0.0;
};

// The working layer of an object for a transform effect: layer B when it has an image, else A.
// Caller holds gObjLock.
struct ObjLayer;
ObjLayer* TransformWorkingLayer(int32_t objNo);

// Starts a worker on the working layer of objNo (caller holds gObjLock and has staged the
// batch; the worker waits for its commit). source is the decoded picture (empty: the fields move
// but nothing is drawn); it is moved into the worker. False when the object is outside the
// table or no worker thread could be made.
bool StartTransformWorker(TransformWorkerKind kind, int32_t objNo, const EffectStart& start,
                          const TransformTargets& targets, CGImage* source);

// The end state at once (skipping): the fields set to the targets on the working layer, its
// rectangle added to the dirty rectangle; AniMove asks the player to draw again, the other kinds
// draw the source with the layer's interpolation (nothing when it is empty); the object dirty.
// Caller holds gObjLock.
void ApplyTransformTargets(TransformWorkerKind kind, int32_t objNo, const TransformTargets& targets,
                           const CGImage& source);
