// Row kernels of the software compositor: the per-pixel work of the blend primitives on
// one run of 24-bit BGR pixels. A scalar reference and SIMD twins (SSSE3, AVX2, AVX-512) chosen at
// run time; every twin gives the same bytes and the same outcome bits as the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Blend.h"

// Outcome bits of visited pixels, ORed over a run (mapped to the status byte by
// StatusFromOutcomes).
enum : uint32_t {
    BLEND_OUT_EQUAL = 1,    // the pixel now equals its source pixel
    BLEND_OUT_PARTIAL = 2,  // the pixel moved only part of the way
    BLEND_OUT_SKIPPED = 4,  // its alpha came out 0
};

// Status byte of a primitive from the ORed outcomes; 3 when nothing was visited.
inline uint8_t StatusFromOutcomes(uint32_t outcomes) {
    if (outcomes == 0) return 3;
    if (outcomes == BLEND_OUT_EQUAL) return 1;
    if (outcomes == BLEND_OUT_SKIPPED) return 0;
    return 2;
}

// Moves one pixel toward colour c by alpha a (1..255); returns its outcome bit.
inline uint32_t BlendPixelToward(uint8_t* d, const uint8_t* c, uint32_t a) {
    if (d[0] == c[0] && d[1] == c[1] && d[2] == c[2]) return BLEND_OUT_EQUAL;
    if (a == 255) {
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
        return BLEND_OUT_EQUAL;
    }
    const int ia = static_cast<int>(a);
    for (int k = 0; k < 3; ++k) {
        const int dv = d[k];
        d[k] = static_cast<uint8_t>(dv + (((c[k] - dv) * ia) >> 8));
    }
    return BLEND_OUT_PARTIAL;
}

// One pixel with colour operations (ApplyPixelColor): after = false colours a copy of the
// source pixel and moves toward it; true moves toward the source, then colours the target
// pixel in place. The outcome is that of the move.
inline uint32_t BlendPixelFx(uint8_t* d, const uint8_t* s, uint32_t a, const int16_t* color, bool after) {
    if (!after) {
        uint8_t c[3] = {s[0], s[1], s[2]};
        ApplyPixelColor(c, color);
        return BlendPixelToward(d, c, a);
    }
    const uint32_t out = BlendPixelToward(d, s, a);
    ApplyPixelColor(d, color);
    return out;
}

// dst, src: count pixels of 3 bytes. mask: count alpha bytes, one per pixel; the alpha of
// pixel i is (mask[i] * alphaMul) >> 8 (alphaMul 0..256; 256 takes mask[i] as it is).
using BlendRowMaskedFn = uint32_t (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                      uint32_t alphaMul, int count);
// The same with one alpha (1..255) for every pixel.
using BlendRowConstFn = uint32_t (*)(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count);

// The same runs with colour operations (color: the nine parameters of ApplyPixelColor, any
// values) by BlendPixelFx; pixels whose alpha is 0 are skipped and left alone in both orders.
using BlendRowFxMaskedFn = uint32_t (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                        const int16_t* color, bool after, int count);
using BlendRowFxConstFn = uint32_t (*)(uint8_t* dst, const uint8_t* src, uint32_t alpha, const int16_t* color,
                                       bool after, int count);

// The plain and the one-alpha run, and the one-alpha run with colour operations, drawn over
// a base run: the run first takes base's bytes (as a copy of 3 * count bytes from base to
// dst), then moves as above; base may be dst itself. One pass reads base, src (and mask) and
// writes dst.
using BlendRowMaskedOverFn = uint32_t (*)(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* mask,
                                          uint32_t alphaMul, int count);
using BlendRowConstOverFn = uint32_t (*)(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                         int count);
using BlendRowFxConstOverFn = uint32_t (*)(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                           const int16_t* color, bool after, int count);

// Rule alphas of one run: alpha[i] = table[rule[i]].
using RuleAlphaRowFn = void (*)(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int count);
// Alphas scaled by a mask run: alpha[i] = (alpha[i] * mask[i]) >> 8.
using ScaleAlphaRowFn = void (*)(uint8_t* alpha, const uint8_t* mask, int count);

// One target row of the smooth scale. Source rows are 4 floats a column (blue, green, red,
// mask) indexed by column; target pixel t samples column c = col[t] of them with
//   p = a0[c], right = a0[c + 1], lower = a1[c], lower-right = a1r[c + lowerOff]
// and the weights wa[t] = nx - i, wb[t] = i, nx[t] (each 4 equal floats a pixel) and y0 = ny - j,
// y1 = j, ny of its row. Each channel is the integer
//   (wa * (y0 * p + y1 * lower) + wb * (y0 * right + y1 * lower-right)) / (nx * ny)
// rounded down; the kernels run only while nx * ny < 65536, where every product and sum stays
// an exact float below 2^24 and one float division rounded toward zero gives the integer
// quotient. Out: pixels (3 bytes a pixel; 16 bytes of slack after the last), mask (one byte a
// pixel; null = not wanted).
struct SmoothRow {
    const float* a0;
    const float* a1;
    const float* a1r;
    int32_t lowerOff;
    const int32_t* col;
    const float* wa;
    const float* wb;
    const float* nx;
    float y0, y1, ny;
    uint8_t* pixels;
    uint8_t* mask;
    int count;
};
using SmoothRowFn = void (*)(const SmoothRow& row);

// The columns of one nearest-sampled scale, the same for all its rows: target pixel t takes
// source column col[t] (t < count; every col[t] in 0 .. srcWidth - 1). prepared and ready
// belong to the pixel kernel, which records there what it works out from the columns on the
// first row it is given (ready = false for new columns).
struct ScaledColumns {
    const int32_t* col = nullptr;
    int count = 0;
    int32_t srcWidth = 0;
    std::vector<uint8_t> prepared;
    bool ready = false;
};
// One row of the nearest-sampled scale: pixel t of the row is source pixel col[t] of the
// source row srcRow (3 bytes a pixel, srcWidth pixels). Out: pixels (3 bytes a pixel; 16
// bytes of slack after the last). The mask twin takes the byte at col[t] * step of a mask row
// of srcWidth * step bytes (step 1 or 3).
using ScaledPixelRowFn = void (*)(uint8_t* pixels, const uint8_t* srcRow, ScaledColumns& columns);
using ScaledMaskRowFn = void (*)(uint8_t* mask, const uint8_t* maskRow, int32_t step, int32_t srcWidth,
                                 const int32_t* col, int count);

// One row of the coloured rule wipe over a base run: the run first takes base's bytes (base
// may be dst), then pixel i moves as BlendPixelFx(d, s, alpha[i], weighted, after), alpha 0
// skipped, with the colour parameters weighed by the pixel's alpha: wgt = a < 128 ? a :
// 255 - a, light and add wgt * color[k] / 128 (C++ division). color holds all nine
// parameters and leaves the saturation alone (100, 100, 100); the kernels do not handle it.
using BlendRowRuleColourOverFn = uint32_t (*)(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                              const uint8_t* alpha, const int16_t* color, bool after, int count);

struct BlendKernels {
    const char* name;
    BlendRowMaskedFn masked;
    BlendRowConstFn constant;
    // Null in the scalar set: the primitives then take their reference loops.
    RuleAlphaRowFn ruleAlpha;
    ScaleAlphaRowFn scaleAlpha;
    SmoothRowFn smoothRow;
    BlendRowFxMaskedFn fxMasked;
    BlendRowFxConstFn fxConstant;
    // Null in the sets without them: the primitives then copy the run and take the rows above.
    BlendRowMaskedOverFn maskedOver;
    BlendRowConstOverFn constantOver;
    BlendRowFxConstOverFn fxConstantOver;
    // Null in the scalar set (the scaled blend's reference loops), in BlendScaledSimd.cpp.
    ScaledPixelRowFn scaledPixels = nullptr;
    ScaledMaskRowFn scaledMask = nullptr;
    // Null in the scalar and SSSE3 sets (the coloured rule wipe's channel maps), in
    // BlendRuleColourSimd.cpp.
    BlendRowRuleColourOverFn ruleColourOver = nullptr;
};

const BlendKernels& GetScalarBlendKernels();
// The scaled blend's gathers of each instruction set (BlendScaledSimd.cpp).
void ScaledPixelRowSsse3(uint8_t* pixels, const uint8_t* srcRow, ScaledColumns& columns);
void ScaledMaskRowSsse3(uint8_t* mask, const uint8_t* maskRow, int32_t step, int32_t srcWidth, const int32_t* col,
                        int count);
void ScaledPixelRowAvx2(uint8_t* pixels, const uint8_t* srcRow, ScaledColumns& columns);
void ScaledMaskRowAvx2(uint8_t* mask, const uint8_t* maskRow, int32_t step, int32_t srcWidth, const int32_t* col,
                       int count);
// The coloured rule wipe's rows (BlendRuleColourSimd.cpp).
uint32_t BlendRowRuleColourOverAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* alpha,
                                    const int16_t* color, bool after, int count);
uint32_t BlendRowRuleColourOverAvx512(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* alpha,
                                      const int16_t* color, bool after, int count);
// Null when the processor lacks the instruction set.
const BlendKernels* GetSsse3BlendKernels();
const BlendKernels* GetAvx2BlendKernels();
// AVX-512 with the byte permutes (VBMI); its rows not written for it are the AVX2 ones.
const BlendKernels* GetAvx512BlendKernels();
// The kernels the primitives use: the widest the processor has, unless ZARN_BLEND_KERNELS
// names another ("scalar", "ssse3", "avx2", "avx512") or SetActiveBlendKernels chose one.
const BlendKernels& GetActiveBlendKernels();
void SetActiveBlendKernels(const BlendKernels* kernels);  // null = automatic choice
