// Screen effect workers: the transition with which a whole new scene replaces the old picture
// (cross-fade, fade through a colour, colour flash with a cut, fixed and moving rule wipes, zoom).
//
// A screen worker drives gScreen.effect (kind, progress, colour, mask position, zoom rectangle);
// the composer blends the new scene over the old picture by it while gScreen.transitionMode is
// not 0, and the worker switches the transition off at its end. There is one ScreenEffectState,
// so a newer screen worker cuts the older one off (its generation), and the newer one continues
// mirrored from the progress the older one left.
#pragma once

#include "effects/EffectProtocol.h"

enum class ScreenEffectKind : uint8_t {
    Alpha,         // RunEFAllAlphaThread: progress (kinds 1, 2, 3)
    AlphaColor,    // RunEFAllAlphaCThread: progress and the colour there and back (kind 1)
    ColorFlash,    // RunEFAllColorThread: the colour there and back, the cut at half time (kind 1)
    AlphaMskMove,  // RunEFAllAlphaMskMoveThread: progress and the mask position (kinds 2, 3)
    MskMove,       // RunEFAllMskMoveThread: the mask position, threshold 127 (kinds 2, 3)
    AlphaZoom,     // RunEFAllAlphaZoomThread: progress and the zoom rectangle (kinds 4, 5)
};

// Starts a screen worker (caller holds gObjLock and has opened the batch). start.mode is the
// composer's kind (1 alpha, 2 rule, 3 rule with colour, 4 zoom, 5 reverse zoom).
bool StartScreenEffect(ScreenEffectKind kind, const EffectStart& start);
