// Software rotation with rotation margins (object spin) and column stretching (message-window
// frames).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/ImageTransform.h"

// Turns pictures by an angle and widens or narrows them at one column, working on 24-bit pixels
// with a separate mask. RotateImage walks the pixels of a new picture and looks up the source
// pixel for each, while StretchImageColumns copies row by row into a target its caller has already
// sized. Both read transparency through SourceMaskAt, so a source without a mask counts as opaque.
const char* const STRETCH_LIMIT_MESSAGE = "\x83\x45\x83\x43\x83\x93\x83\x68\x83\x45\x82\xcc\x88\xf8\x82\xab"
                                          "\x89\x84\x82\xce\x82\xb5\x8c\xc0\x8a\x45\x92\x6c\x82\xf0\x83\x49"
                                          "\x81\x5b\x83\x6f\x81\x5b\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

namespace {

// Mask value of a source pixel at memory row r, column x: 8-bit or first byte of the 24-bit
// mask, 255 without mask.
inline uint8_t SourceMaskAt(const CGImage& s, uint32_t x, uint32_t r) {
    if (!s.HasMask()) return 255;
    return s.mask[size_t(r) * s.MaskStride() + size_t(x) * s.MaskStep()];
}

}  // namespace

bool RotateImage(const CGImage& source, CGImage* target, int32_t degrees) {
    if (!source.HasImage() || source.IsBlank()) return false;
    const float r = float(degrees) * 3.1415927f / 180.0f;
    const float sr = std::sin(r), cr = std::cos(r);
    const int32_t w = source.header->width, h = source.header->height;
    const float fw = float(w), fh = float(h);
    // The size is the bounding box of the turned picture: 100 x 50 at 90 degrees gives W = 50 and
    // H = 100. It is checked in 64 bits before being cut to 16.
    const int64_t W = int64_t(std::fabs(fh * sr) + std::fabs(fw * cr) + 0.5f);
    const int64_t H = int64_t(std::fabs(fh * cr) + std::fabs(fw * sr) + 0.5f);
    if (W <= 0 || H <= 0 || W > 65535 || H > 65535) return false;

    CGImage out;
    if (!CreateCGImage(&out, uint16_t(W), uint16_t(H), true)) return false;
    // Target pixels whose source position falls outside the picture are skipped below and so stay
    // transparent.
    FillImageAlpha(&out, 0);
    // Fixed point in 1/1024 units; the shift by 10 in the loop removes the scale and rounds down.
    const int32_t s = int32_t(sr * 1024.0f), c = int32_t(cr * 1024.0f);
    const int32_t ox = source.header->offsetX, oy = source.header->offsetY;
    const uint32_t srcStride = source.Stride(), dstStride = out.Stride();
    // Rows are walked in memory order (bottom-up), so on screen the picture turns clockwise.
    for (int32_t ty = 0; ty < int32_t(H); ++ty) {
        const int32_t v = ty - int32_t(H) / 2;
        uint8_t* drow = out.bits + size_t(ty) * dstStride;
        uint8_t* mrow = out.mask + size_t(ty) * uint32_t(W);
        for (int32_t tx = 0; tx < int32_t(W); ++tx) {
            const int32_t u = tx - int32_t(W) / 2;
            const int32_t sx = ((c * u - s * v) >> 10) + w / 2 - ox;
            const int32_t sy = ((c * v + s * u) >> 10) + h / 2 - oy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            const uint8_t* sp = source.bits + size_t(sy) * srcStride + size_t(sx) * 3;
            std::memcpy(drow + size_t(tx) * 3, sp, 3);
            mrow[tx] = SourceMaskAt(source, uint32_t(sx), uint32_t(sy));
        }
    }
    out.header->offsetX = 0;
    out.header->offsetY = 0;
    // Half the growth in size, less the old margin: 100 x 50 at 90 degrees with source margins of
    // 0 gives marginX 25 - 50 = -25 and marginY 50 - 25 = 25.
    out.header->marginX = int32_t(W) / 2 - w / 2 - source.header->marginX;
    out.header->marginY = int32_t(H) / 2 - h / 2 - source.header->marginY;
    *target = std::move(out);  // the source may be the target: replaced only now
    return true;
}

// The source must not share pixels with the target: widening writes ahead of the column being
// read.
int32_t StretchImageColumns(CGImage* target, const CGImage& source, int32_t c, int32_t n, bool centred) {
    if (!target->HasImage() || !source.HasImage()) return 0;
    const int32_t sw = int32_t(source.Width());
    const int32_t tw = int32_t(target->Width());
    // In 64 bits: the column and count come from the scenario and may be anything.
    const int64_t newWidth = int64_t(sw) + n;
    if (tw < newWidth || newWidth < 0) return 0;
    const uint32_t rows = std::min(target->Height(), source.Height());
    // Last column kept before the gap when n is negative. With 10 columns, c = 6 and n = -4 it is
    // 2, so columns 3 to 6 drop out; centred it is 4, and columns 5 to 8 do.
    const int64_t narrowAt = centred ? int64_t(c) + n / 2 : int64_t(c) + n;
    const bool targetMask = target->HasMask();
    auto put = [&](int32_t x, uint32_t r, const uint8_t* px, uint8_t m) {
        std::memcpy(target->bits + size_t(r) * target->Stride() + size_t(x) * 3, px, 3);
        if (targetMask) target->mask[size_t(r) * target->MaskStride() + size_t(x) * target->MaskStep()] = m;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        int32_t x = 0, s = 0;
        for (; x < tw && s < sw; ++x) {
            const uint8_t* px = source.bits + size_t(r) * source.Stride() + size_t(s) * 3;
            const uint8_t m = SourceMaskAt(source, uint32_t(s), r);
            put(x, r, px, m);
            ++s;
            // Column c is written once above and n more times here: c = 4 and n = 3 fill x = 4 to
            // 7, and source column 5 follows at x = 8.
            if (x == c && n >= 1) {
                for (int32_t k = 0; k < n && x + 1 < tw; ++k) put(++x, r, px, m);
            } else if (n < 0 && x == narrowAt) {
                s += -n;
            }
        }
        if (targetMask) {
            for (; x < tw; ++x) target->mask[size_t(r) * target->MaskStride() + size_t(x) * target->MaskStep()] = 0;
        }
    }
    return int32_t(newWidth);
}
