// The presented picture shifted by the screen shake: the composer publishes the screen picture
// moved by the picture offsets (gScreen.barX, barY, game pixels) whenever they are not 0, and
// once more unshifted when they come back to 0. The part the moved picture leaves uncovered
// shows the picture itself at rest (the tiled border) or the scene's background colour.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/CGImage.h"

// 1: the uncovered border shows the picture at rest ("Shake"); 0: the background colour
// ("ShakeBC"). Set by the screen shake at its start.
extern std::atomic<uint8_t> gShakeBorderTiled;

// The picture moved by (x, y) into out (made or re-made at the picture's size), with the
// border as above. False when the picture is empty.
bool MakeShakenPicture(CGImage* out, const CGImage& picture, int32_t x, int32_t y, bool tiled, const uint8_t bgr[3]);

// The composer's present while the picture is or was just shifted (gObjLock and gPaintLock
// held): publishes the whole shifted picture and returns true; false when nothing is shifted
// and the last published picture was at rest (the usual present of the changed part follows).
bool PresentShakenPicture();

// Test view (under gPaintLock): the last shifted picture published.
const CGImage& LastShakenPicture();
