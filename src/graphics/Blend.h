// The software compositor's primitives on 24-bit CGImages (3 bytes blue, green, red, rows
// bottom-up). Each draws a rectangle of a source image into a target image, moving every
// target pixel toward its source pixel by a per-pixel alpha:
//   a = (mask * alpha) >> 8 with a mask (so mask 255 at alpha 255 gives 254), else alpha;
//   a = 0 skips the pixel; a pixel already equal to its source stays; a = 255 copies;
//   else each channel d becomes d + (((c - d) * a) >> 8) (arithmetic shift).
// Rectangles are in picture coordinates (y = 0 the top row), right and bottom exclusive.
//
// The optional status byte reports: 1 every visited pixel now equals its source, 0 every
// visited pixel was skipped, 2 anything else, 3 nothing visited (empty clipped area). The
// scaled and smooth primitives leave the status untouched when they visit nothing.
// Every blend returns false (drawing nothing) when the target or the source is empty.
// No primitive takes a lock: the caller holds gObjLock (and gPaintLock in the composer).
#pragma once

#include <cstdint>

#include "graphics/CGImage.h"
#include "graphics/Scene.h"

// Colour operations on one pixel (stored blue, green, red); parameters in the order red,
// green, blue. Light: l < 0 moves toward black by (c * l) >> 8, l > 0 toward white by
// ((255 - c) * l) >> 8. Colour add: clamp(c + d). Saturation: the distance of each channel
// from the mean (r + g + b) / 3 scaled by s percent in single precision, then all three
// lowered together when one exceeds 255, and negatives made 0.
void AdjustPixelLight(uint8_t* pixel, const int16_t light[3]);
void AddPixelColor(uint8_t* pixel, const int16_t add[3]);
void AdjustPixelSaturation(uint8_t* pixel, const int16_t saturation[3]);
void CopyPixelSaturation(uint8_t* target, const uint8_t* source, const int16_t saturation[3]);
// Saturation, then colour add, then light, each skipped when neutral.
void ApplyPixelColor(uint8_t* pixel, const int16_t color[COLOR_PARAMS]);

// Unscaled: the source rectangle's pixels (shifted by the header offsets: the stored pixels
// sit at offsetX, offsetY of the picture) drawn at (x, y). outRect = the target area drawn.
// after = false: colour operations on the source pixel before the move (objects); true: the
// move, then colour operations on the target pixel (screen effects).
bool BlendAtFx(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, uint8_t alpha,
               const int16_t color[COLOR_PARAMS], bool after, RECT* outRect, uint8_t* status);
bool BlendAt(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, uint8_t alpha,
             RECT* outRect, uint8_t* status);

// Scaled with nearest sampling from srcRect into dest; clip (target coordinates, may be
// null) limits the pixels drawn.
bool BlendScaledFx(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                   const int16_t color[COLOR_PARAMS], bool after, RECT* outRect, uint8_t* status, const RECT* clip);
bool BlendScaled(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                 RECT* outRect, uint8_t* status, const RECT* clip);
// Scaled smoothly: each source pixel fills the span of target pixels it covers, interpolating
// toward its right, lower and lower-right neighbours.
bool BlendScaledSmoothFx(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect,
                         uint8_t alpha, const int16_t color[COLOR_PARAMS], bool after, RECT* outRect,
                         uint8_t* status, const RECT* clip);
bool BlendScaledSmooth(CGImage* target, const RECT& dest, const CGImage& source, const RECT& srcRect, uint8_t alpha,
                       RECT* outRect, uint8_t* status, const RECT* clip);

// Rule blend: the alpha of each pixel comes from the rule mask placed at (maskX, maskY) of
// the source picture, the progress p (0..255) and the edge e: with k = 1 + e / 10, the raw
// value a = 2p - 255 + m becomes v = trunc(k * a - (255 k - 255) / 2); v > 255 draws at 255,
// v <= 0 skips. A source mask scales the resulting alpha as in BlendAt.
bool BlendRuleFx(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect,
                 const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge, uint8_t progress,
                 const int16_t color[COLOR_PARAMS], bool after, uint8_t* status);
bool BlendRule(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect,
               const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge, uint8_t progress, uint8_t* status);
// The rule alpha of a rule sample m (0 = skipped), as the rule blends use it.
uint8_t GetRuleAlpha(uint32_t edge, uint8_t progress, uint8_t m);

// BlendAtFx and BlendRuleFx drawn over a base picture: the target first takes every pixel of
// base, as CopyImageWhole(target, base) would, then the blend moves it; the target and the
// status end as the copy and the blend in turn leave them (also when the blend draws
// nothing or refuses its source). Each row is copied just before the blend reads it, while
// it is still in cache. False, with nothing done, when CopyImageWhole would refuse the pair.
bool BlendAtFxOver(CGImage* target, const CGImage& base, int32_t x, int32_t y, const CGImage& source,
                   const RECT& srcRect, uint8_t alpha, const int16_t color[COLOR_PARAMS], bool after, uint8_t* status);
bool BlendRuleFxOver(CGImage* target, const CGImage& base, int32_t x, int32_t y, const CGImage& source,
                     const RECT& srcRect, const MskImage& rule, int32_t maskX, int32_t maskY, uint32_t edge,
                     uint8_t progress, const int16_t color[COLOR_PARAMS], bool after, uint8_t* status);

// Opaque row copy of srcRect (no alpha, mask or offsets) to (x, y), clipped against both
// images. False only when an image is empty.
bool CopyImageRect(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect);
// Opaque copy with the rectangle rules of BlendAt (header offsets applied): the composer's
// path for unscaled opaque layers, so they land where BlendAt would draw them.
bool CopyImageAt(CGImage* target, int32_t x, int32_t y, const CGImage& source, const RECT& srcRect, RECT* outRect);
// Whole pixel buffer; false when either image is empty or has a mask, or the sizes differ.
bool CopyImageWhole(CGImage* target, const CGImage& source);
// Fills the rectangle clipped to the image; false only for an empty image.
bool FillCgbRect(CGImage* image, const RECT& rect, const uint8_t bgr[3]);
