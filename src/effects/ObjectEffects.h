// Object effect workers: one object, or the head of a group of joined objects, puts its staged
// new look onto the screen through an alpha fade or a rule wipe while the rest of the screen
// stays. They drive the object's program-effect fields (progEfMode 1 alpha or 2 rule,
// progEfAlpha as the progress or threshold, progEfMsk, progEfMskX, progEfMskY, progEfEdge) and
// give them back (progEfMode 0) at their end. The object's effectGeneration is their generation
// and its effectCount their running count; a newer object effect on the same object ends the
// older one, which leaves progEfAlpha for the newer one to continue mirrored.
#pragma once

#include "effects/EffectProtocol.h"

enum class ObjectEffectKind : uint8_t {
    Alpha,         // RunEFObjAlphaThread: progEfAlpha as the progress
    AlphaMskMove,  // RunEFObjAlphaMskMoveThread: the progress and the mask position
    MskMove,       // RunEFObjMskMoveThread: the mask position, threshold 127
};

// Starts an object worker on object objNo (caller holds gObjLock and has opened the batch).
// start.mode is the put mode (1 alpha, 2 rule).
bool StartObjectEffect(ObjectEffectKind kind, int32_t objNo, const EffectStart& start);
