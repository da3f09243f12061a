// Whole-image transformations: affine drawing with interpolation into stream images
// (object transforms, the rotated copy commands), the fixed-point software rotation with
// rotation margins (object spin), and column stretching (message-window frames).
// All run on the calling thread under the caller's gObjLock; they take no toolkit lock.
#pragma once

#include <cstdint>

#include "graphics/CGImage.h"

// Interpolation index (a layer's aniMoveInterpolation or a command argument):
// 0 nearest, 1 default, 2 low quality (layers' default), 3 high quality, 4 bilinear,
// 5 bicubic, 6 high-quality bilinear, 7 high-quality bicubic, 8+ the default.
// Our resampler: 0 nearest; 1, 2, 4 bilinear; 3, 5, 6, 7 bicubic; 8+ bilinear.
enum class AffineFilter : uint8_t { Nearest, Bilinear, Bicubic };
AffineFilter GetAffineFilter(uint8_t interpolation);

// Draws the source rectangle (sx, sy, sw, sh) of one plane into the target rectangle
// (dx, dy, dw, dh), scaled and turned clockwise on screen by angle degrees about the destination
// rectangle's centre. Coordinates are picture coordinates (y down from the top). Plane pointers
// address bottom-up rows; step is bytes per sample (3 colour, 3 for a 24-bit mask, 1 for an
// 8-bit one), channels how many bytes of each sample are written (3 colour, 1 mask).
// Pixels whose centre maps outside the source rectangle are left unchanged.
struct ImagePlane {
    uint8_t* data;
    int32_t width, height;
    int32_t stride;      // bytes per memory row
    int32_t step;        // bytes per sample
    int32_t channels;    // bytes per sample written and interpolated
};
void DrawAffine(const ImagePlane& target, const ImagePlane& source, double sx, double sy, double sw, double sh,
                double dx, double dy, double dw, double dh, double angle, AffineFilter filter);

// Rotated and scaled copy: the target becomes a new stream image of the turned bounding size
// W x H (stored through outWidth / outHeight when not null). The source rectangle is drawn
// scaled to dw x dh, turned by angle about its centre and centred in the target. With a masked
// stream source the target has a mask (transparent outside the picture). False (target
// emptied) when the source is empty or the sizes are not usable.
bool RotateIntoCGBuffer(CGImage* target, const CGImage& source, int32_t* outWidth, int32_t* outHeight,
                        int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle,
                        uint8_t interpolation);
// Draw into an existing target (x, y, dw, dh) from the source rectangle, turned by angle about
// the destination centre: colour and, when both have masks, mask. False unless both are stream
// images (DrawRotatedWithMask) / the source is plain or blank (DrawRotatedPlain).
bool DrawRotatedWithMask(CGImage* target, const CGImage& source, int32_t x, int32_t y, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle, uint8_t interpolation);
bool DrawRotatedPlain(CGImage* target, const CGImage& source, int32_t x, int32_t y, int32_t dw, int32_t dh,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh, double angle, uint8_t interpolation);
// Software rotation (nearest neighbour, 10-bit fixed point) into a plain masked image with
// rotation margins. False when the source is empty or a blank image. Safe with target ==
// source.
bool RotateImage(const CGImage& source, CGImage* target, int32_t degrees);

// The message the caller reports through the script error box when StretchImageColumns fails.
extern const char* const STRETCH_LIMIT_MESSAGE;  // "ウインドウの引き延ばし限界値をオーバーしました"
// Copies source into target repeating column c n more times (n > 0) or dropping -n columns
// (n < 0) at c + n / 2 (centred) or c + n. Returns source width + n, or 0 when the target is
// narrower than that (or an image is empty); the caller then reports STRETCH_LIMIT_MESSAGE.
int32_t StretchImageColumns(CGImage* target, const CGImage& source, int32_t c, int32_t n, bool centred);
