// SSSE3 and AVX2 twins of the scalar row kernels (BlendKernels.cpp), bit-exact to them.
//
// Pixels are 3 bytes, so a block of 16 pixels is 48 bytes: three 16-byte vectors. The
// per-pixel alpha is spread to the three bytes of its pixel with byte shuffles, and each
// byte moves as d + (((c - d) * a) >> 8), computed as (d * (256 - a) + c * a) >> 8 in
// 16-bit lanes (the same value; every term is non-negative and the sum stays below 65536).
// Alpha 255 selects the source byte. The outcome bits come from compares: an alpha of 0
// marks a skipped pixel, 255 an equal one, and a pixel of any other alpha is equal when
// all three of its bytes already match the source, else partial. The AVX2 kernel holds two
// such 16-pixel blocks, one per 128-bit lane, so every in-lane shuffle stays the same; its
// masked rows and its one-alpha rows below 255 work on 32 pixels in three plain 32-byte
// vectors instead (see there), gathering the outcome bits only until they are set.
//
// The rule blend's alphas come from a 256-byte table looked up with byte shuffles, and the
// smooth scale's rows are weighed in floats that hold every integer exactly (see SmoothRow).
// The colour-operation blends colour each block before or after the same move (see the
// colour section below for how each step stays exact).
#include "graphics/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/BlendSimdShared.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

#define ZARN_SSSE3 __attribute__((target("ssse3")))
#define ZARN_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

using namespace blendsimd;

// ---------------------------------------------------------------------------------------
// SSSE3
// ---------------------------------------------------------------------------------------

struct Masks128 {
    __m128i expand[3];
    __m128i pixelStart[3];
};

ZARN_SSSE3_INLINE Masks128 MakeMasks128() {
    Masks128 m;
    m.expand[0] = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    m.expand[1] = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    m.expand[2] = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const char F = static_cast<char>(0xFF);
    m.pixelStart[0] = _mm_setr_epi8(F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F);
    m.pixelStart[1] = _mm_setr_epi8(0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0);
    m.pixelStart[2] = _mm_setr_epi8(0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0);
    return m;
}

ZARN_SSSE3_INLINE __m128i Load128(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

ZARN_SSSE3_INLINE __m128i LerpBytes128(__m128i d, __m128i s, __m128i a) {
    const __m128i z = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i al = _mm_unpacklo_epi8(a, z), ah = _mm_unpackhi_epi8(a, z);
    const __m128i rl = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), _mm_sub_epi16(k256, al)),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(s, z), al)), 8);
    const __m128i rh = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), _mm_sub_epi16(k256, ah)),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(s, z), ah)), 8);
    const __m128i r = _mm_packus_epi16(rl, rh);
    const __m128i full = _mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(0xFF)));
    return _mm_or_si128(_mm_and_si128(full, s), _mm_andnot_si128(full, r));
}

struct Acc128 {
    __m128i skipped, full, partial, equalMid;
};

// One block of 16 pixels (three vectors d of the target, s of the source) with their 16
// alphas; r receives the moved target pixels.
ZARN_SSSE3_INLINE void BlendCore128(const __m128i d[3], const __m128i s[3], __m128i a, const Masks128& m, Acc128& acc,
                                    __m128i r[3]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    acc.skipped = _mm_or_si128(acc.skipped, _mm_cmpeq_epi8(a, zero));
    acc.full = _mm_or_si128(acc.full, _mm_cmpeq_epi8(a, ones));
    __m128i e[3], mid[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i ae = _mm_shuffle_epi8(a, m.expand[k]);
        e[k] = _mm_cmpeq_epi8(d[k], s[k]);
        mid[k] = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(ae, zero), _mm_cmpeq_epi8(ae, ones)), ones);
        acc.partial = _mm_or_si128(acc.partial, _mm_andnot_si128(e[k], mid[k]));
        r[k] = LerpBytes128(d[k], s[k], ae);
    }
    // A pixel is wholly equal when the byte at its start and the two after it are.
    const __m128i c0 = _mm_and_si128(_mm_and_si128(e[0], _mm_alignr_epi8(e[1], e[0], 1)), _mm_alignr_epi8(e[1], e[0], 2));
    const __m128i c1 = _mm_and_si128(_mm_and_si128(e[1], _mm_alignr_epi8(e[2], e[1], 1)), _mm_alignr_epi8(e[2], e[1], 2));
    const __m128i c2 = _mm_and_si128(_mm_and_si128(e[2], _mm_srli_si128(e[2], 1)), _mm_srli_si128(e[2], 2));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c0, mid[0]), m.pixelStart[0]));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c1, mid[1]), m.pixelStart[1]));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c2, mid[2]), m.pixelStart[2]));
}

// The loops of three are written out: left as loops, the compiler passes the vectors through
// memory.
ZARN_SSSE3_INLINE void Load3x128(const uint8_t* p, __m128i v[3]) {
    v[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    v[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
}

ZARN_SSSE3_INLINE void Store3x128(uint8_t* p, const __m128i v[3]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v[2]);
}

ZARN_SSSE3_INLINE void BlendBlock128(uint8_t* dst, const uint8_t* src, __m128i a, const Masks128& m, Acc128& acc) {
    __m128i d[3], s[3], r[3];
    Load3x128(dst, d);
    Load3x128(src, s);
    BlendCore128(d, s, a, m, acc, r);
    Store3x128(dst, r);
}

ZARN_SSSE3_INLINE uint32_t Outcomes128(const Acc128& acc) {
    uint32_t out = 0;
    if (_mm_movemask_epi8(acc.skipped)) out |= BLEND_OUT_SKIPPED;
    if (_mm_movemask_epi8(_mm_or_si128(acc.full, acc.equalMid))) out |= BLEND_OUT_EQUAL;
    if (_mm_movemask_epi8(acc.partial)) out |= BLEND_OUT_PARTIAL;
    return out;
}

ZARN_SSSE3_INLINE __m128i ScaleAlpha128(__m128i mask, uint32_t alphaMul) {
    if (alphaMul == 256) return mask;
    const __m128i z = _mm_setzero_si128();
    const __m128i mul = _mm_set1_epi16(static_cast<short>(alphaMul));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(mask, z), mul), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(mask, z), mul), 8);
    return _mm_packus_epi16(lo, hi);
}

ZARN_SSSE3 uint32_t BlendRowMaskedSsse3(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                        int count) {
    const Masks128 m = MakeMasks128();
    const __m128i z = _mm_setzero_si128();
    Acc128 acc{z, z, z, z};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = ScaleAlpha128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), alphaMul);
        BlendBlock128(dst + 3 * i, src + 3 * i, a, m, acc);
    }
    uint32_t out = Outcomes128(acc);
    if (i < count) out |= GetScalarBlendKernels().masked(dst + 3 * i, src + 3 * i, mask + i, alphaMul, count - i);
    return out;
}

ZARN_SSSE3 uint32_t BlendRowConstSsse3(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count) {
    if (count <= 0) return 0;
    if (alpha == 0) return BLEND_OUT_SKIPPED;
    const Masks128 m = MakeMasks128();
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi8(static_cast<char>(alpha));
    Acc128 acc{z, z, z, z};
    int i = 0;
    for (; i + 16 <= count; i += 16) BlendBlock128(dst + 3 * i, src + 3 * i, a, m, acc);
    uint32_t out = Outcomes128(acc);
    if (i < count) out |= GetScalarBlendKernels().constant(dst + 3 * i, src + 3 * i, alpha, count - i);
    return out;
}

// ---------------------------------------------------------------------------------------
// AVX2: lane 0 holds pixels 0-15 of a 32-pixel block, lane 1 pixels 16-31.
// ---------------------------------------------------------------------------------------

struct Masks256 {
    __m256i expand[3];
    __m256i pixelStart[3];
};

ZARN_AVX2_INLINE Masks256 MakeMasks256() {
    Masks256 m;
    const char F = static_cast<char>(0xFF);
    m.expand[0] = BothLanes(_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    m.expand[1] = BothLanes(_mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    m.expand[2] = BothLanes(_mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
    m.pixelStart[0] = BothLanes(_mm_setr_epi8(F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F));
    m.pixelStart[1] = BothLanes(_mm_setr_epi8(0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0));
    m.pixelStart[2] = BothLanes(_mm_setr_epi8(0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0, F, 0, 0));
    return m;
}

ZARN_AVX2_INLINE __m256i Load256(const void* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

struct Acc256 {
    __m256i skipped, full, partial, equalMid;
};

// Vector k of a block holds bytes 16k..16k+15 of pixels 0-15 in lane 0 and of pixels 16-31
// in lane 1.
ZARN_AVX2_INLINE void BlendCore256(const __m256i d[3], const __m256i s[3], __m256i a, const Masks256& m, Acc256& acc,
                                   __m256i r[3]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    acc.skipped = _mm256_or_si256(acc.skipped, _mm256_cmpeq_epi8(a, zero));
    acc.full = _mm256_or_si256(acc.full, _mm256_cmpeq_epi8(a, ones));
    __m256i e[3], mid[3];
    for (int k = 0; k < 3; ++k) {
        const __m256i ae = _mm256_shuffle_epi8(a, m.expand[k]);
        e[k] = _mm256_cmpeq_epi8(d[k], s[k]);
        mid[k] = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(ae, zero), _mm256_cmpeq_epi8(ae, ones)), ones);
        acc.partial = _mm256_or_si256(acc.partial, _mm256_andnot_si256(e[k], mid[k]));
        r[k] = LerpBytes256(d[k], s[k], ae);
    }
    const __m256i c0 = _mm256_and_si256(_mm256_and_si256(e[0], _mm256_alignr_epi8(e[1], e[0], 1)),
                                        _mm256_alignr_epi8(e[1], e[0], 2));
    const __m256i c1 = _mm256_and_si256(_mm256_and_si256(e[1], _mm256_alignr_epi8(e[2], e[1], 1)),
                                        _mm256_alignr_epi8(e[2], e[1], 2));
    const __m256i c2 = _mm256_and_si256(_mm256_and_si256(e[2], _mm256_srli_si256(e[2], 1)), _mm256_srli_si256(e[2], 2));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(_mm256_and_si256(c0, mid[0]), m.pixelStart[0]));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(_mm256_and_si256(c1, mid[1]), m.pixelStart[1]));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(_mm256_and_si256(c2, mid[2]), m.pixelStart[2]));
}

// The same block with one alpha of 1..254 for every pixel: no pixel is skipped or taken whole,
// so every pixel is partial unless its bytes already match, and the weights are constants.
// The move is one multiply-add of each byte pair (s, d) by signed byte weights:
//   a < 128:  d + ((a * s - a * d) >> 8)            (the reference's d + (((s - d) * a) >> 8))
//   a = 128:  d + ((64 * s - 64 * d) >> 7)          (the same value; 128 is no signed byte)
//   a > 128:  s + ((b * d - b * s) >> 8), b = 256 - a
// the last the same value as well: d + floor((s - d)(256 - b) / 256) = d + (s - d) +
// floor(b (d - s) / 256). Each sum lies within +-127 * 255 (no saturation), the shifted
// value within -127..126 (a signed byte), and the byte add lands on the result in 0..255.
struct ConstWeights {
    int8_t onSource, onTarget;  // weights of s and of d
    int shift;
    bool fromSource;  // the sum is added to s (else to d)
};

inline ConstWeights MakeConstWeights(uint32_t alpha) {
    const int a = static_cast<int>(alpha);
    if (a < 128) return {static_cast<int8_t>(a), static_cast<int8_t>(-a), 8, false};
    if (a == 128) return {64, -64, 7, false};
    return {static_cast<int8_t>(a - 256), static_cast<int8_t>(256 - a), 8, true};
}

struct ConstAlpha256 {
    __m256i w;           // the weights of each (s, d) byte pair
    __m128i shift;
    __m256i fromSource;  // all bytes 0xFF when the sum is added to s
};

ZARN_AVX2_INLINE ConstAlpha256 MakeConstAlpha256(uint32_t alpha) {
    const ConstWeights c = MakeConstWeights(alpha);
    const short pair = static_cast<short>(static_cast<uint8_t>(c.onSource) | (static_cast<uint8_t>(c.onTarget) << 8));
    return {_mm256_set1_epi16(pair), _mm_cvtsi32_si128(c.shift), _mm256_set1_epi8(c.fromSource ? -1 : 0)};
}

ZARN_AVX2_INLINE __m256i LerpConst256(__m256i d, __m256i s, const ConstAlpha256& w) {
    const __m256i lo = _mm256_sra_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(s, d), w.w), w.shift);
    const __m256i hi = _mm256_sra_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(s, d), w.w), w.shift);
    return _mm256_add_epi8(_mm256_blendv_epi8(d, s, w.fromSource), _mm256_packs_epi16(lo, hi));
}

ZARN_AVX2_INLINE void BlendCoreConst256(const __m256i d[3], const __m256i s[3], const ConstAlpha256& w,
                                        const Masks256& m, Acc256& acc, __m256i r[3]) {
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    __m256i e[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = _mm256_cmpeq_epi8(d[k], s[k]);
        acc.partial = _mm256_or_si256(acc.partial, _mm256_andnot_si256(e[k], ones));
        r[k] = LerpConst256(d[k], s[k], w);
    }
    const __m256i c0 = _mm256_and_si256(_mm256_and_si256(e[0], _mm256_alignr_epi8(e[1], e[0], 1)),
                                        _mm256_alignr_epi8(e[1], e[0], 2));
    const __m256i c1 = _mm256_and_si256(_mm256_and_si256(e[1], _mm256_alignr_epi8(e[2], e[1], 1)),
                                        _mm256_alignr_epi8(e[2], e[1], 2));
    const __m256i c2 = _mm256_and_si256(_mm256_and_si256(e[2], _mm256_srli_si256(e[2], 1)), _mm256_srli_si256(e[2], 2));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(c0, m.pixelStart[0]));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(c1, m.pixelStart[1]));
    acc.equalMid = _mm256_or_si256(acc.equalMid, _mm256_and_si256(c2, m.pixelStart[2]));
}

ZARN_AVX2_INLINE void Load3x256(const uint8_t* p, __m256i v[3]) {
    v[0] = LoadPair(p, p + 48);
    v[1] = LoadPair(p + 16, p + 64);
    v[2] = LoadPair(p + 32, p + 80);
}

ZARN_AVX2_INLINE void Store3x256(uint8_t* p, const __m256i v[3]) {
    StorePair(p, p + 48, v[0]);
    StorePair(p + 16, p + 64, v[1]);
    StorePair(p + 32, p + 80, v[2]);
}

// The target's bytes read from base (dst itself for the plain rows).
ZARN_AVX2_INLINE void BlendBlock256(uint8_t* dst, const uint8_t* base, const uint8_t* src, __m256i a, const Masks256& m,
                                    Acc256& acc) {
    __m256i d[3], s[3], r[3];
    Load3x256(base, d);
    Load3x256(src, s);
    BlendCore256(d, s, a, m, acc, r);
    Store3x256(dst, r);
}

ZARN_AVX2_INLINE uint32_t Outcomes256(const Acc256& acc) {
    uint32_t out = 0;
    if (_mm256_movemask_epi8(acc.skipped)) out |= BLEND_OUT_SKIPPED;
    if (_mm256_movemask_epi8(_mm256_or_si256(acc.full, acc.equalMid))) out |= BLEND_OUT_EQUAL;
    if (_mm256_movemask_epi8(acc.partial)) out |= BLEND_OUT_PARTIAL;
    return out;
}

ZARN_AVX2_INLINE __m256i ScaleAlpha256(__m256i mask, uint32_t alphaMul) {
    if (alphaMul == 256) return mask;
    const __m256i z = _mm256_setzero_si256();
    const __m256i mul = _mm256_set1_epi16(static_cast<short>(alphaMul));
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(mask, z), mul), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(mask, z), mul), 8);
    return _mm256_packus_epi16(lo, hi);
}

// The rows over a base run (see BlendRowMaskedOverFn): every byte of the run is written, the
// target's bytes read from base; base == dst gives the plain rows.
ZARN_AVX2_INLINE void CopyBase256(uint8_t* dst, const uint8_t* base, size_t bytes) {
    if (base != dst) std::memcpy(dst, base, bytes);
}

// The masked row's outcome bits while they are gathered: pixels of alpha 0 and of 255 by
// pixel, and, by byte, whether every byte of a middle alpha matched its source byte (a zero
// byte of unmoved: a partial pixel); pixels of a middle alpha wholly equal to their source
// are looked for in general registers (exact) only in blocks that may hold one.
struct MaskedTrack256 {
    __m256i zero, full, unmoved;
    MaskedOutcomes exact;
};

ZARN_AVX2_INLINE uint32_t MaskedTrackBits(const MaskedTrack256& t) {
    return (_mm256_testz_si256(t.zero, t.zero) == 0 ? BLEND_OUT_SKIPPED : 0u) |
           (_mm256_testz_si256(t.full, t.full) == 0 || t.exact.equalMid != 0 ? BLEND_OUT_EQUAL : 0u) |
           (!AllOnes256(t.unmoved) || t.exact.partial != 0 ? BLEND_OUT_PARTIAL : 0u);
}

// One block of 32 pixels of the masked row, gathering the outcome bits not yet known (none
// once all three are): the skipped and the whole pixels while Gather (two ORs), the partial
// ones while NeedPartial, the equal pixels of middle alphas while NeedEqual.
template <bool Gather, bool NeedPartial, bool NeedEqual>
ZARN_AVX2_INLINE void MaskedOverBlock256(uint8_t* dst, const uint8_t* base, const uint8_t* src, __m256i a,
                                         const uint8_t* alphas, const Expand256& x, MaskedTrack256& t) {
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i zero = _mm256_cmpeq_epi8(a, _mm256_setzero_si256());
    const __m256i full = _mm256_cmpeq_epi8(a, ones);
    if constexpr (Gather) {
        t.zero = _mm256_or_si256(t.zero, zero);
        t.full = _mm256_or_si256(t.full, full);
    }
    // Blocks wholly outside or wholly inside a rule's moving edge: all skipped, or all taken
    // from the source (each pixel then equal).
    if (AllOnes256(zero)) {
        CopyBase256(dst, base, 96);
        return;
    }
    if (AllOnes256(full)) {
        std::memcpy(dst, src, 96);
        return;
    }
    const __m256i notMidPixels = _mm256_or_si256(zero, full);
    __m256i e[3], pairs = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m256i dv = Load256(base + 32 * k), sv = Load256(src + 32 * k);
        const __m256i ae = ExpandAlphas256(alphas, x, k);
        if constexpr (NeedPartial || NeedEqual) e[k] = _mm256_cmpeq_epi8(dv, sv);
        // A pixel wholly equal has two equal bytes in one 16-bit lane (its first two when it
        // starts at an even byte, else its last two): only blocks with such a lane (among
        // the bytes of middle alphas, when those are at hand) are looked at pixel by pixel.
        __m256i candidates = e[k];
        if constexpr (NeedPartial) {
            const __m256i notMid = _mm256_or_si256(_mm256_cmpeq_epi8(ae, _mm256_setzero_si256()),
                                                   _mm256_cmpeq_epi8(ae, ones));
            t.unmoved = _mm256_and_si256(t.unmoved, _mm256_or_si256(e[k], notMid));
            candidates = _mm256_andnot_si256(notMid, e[k]);
        }
        if constexpr (NeedEqual)
            pairs = _mm256_or_si256(pairs, _mm256_and_si256(candidates, _mm256_srli_epi16(candidates, 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * k), LerpDiff256(dv, sv, ae));
    }
    if constexpr (NeedEqual) {
        if (_mm256_testz_si256(pairs, pairs) == 0) {
            uint32_t eb[3];
            for (int k = 0; k < 3; ++k) eb[k] = static_cast<uint32_t>(_mm256_movemask_epi8(e[k]));
            AddMaskedOutcomes(t.exact, ~static_cast<uint32_t>(_mm256_movemask_epi8(notMidPixels)), eb);
        }
    }
}

// The 32 alphas of a block (a) and where the window loads find them: the mask itself for
// alphaMul 256, else scaled stores the scaled ones.
ZARN_AVX2_INLINE const uint8_t* BlockAlphas256(const uint8_t* mask, uint32_t alphaMul, uint8_t* scaled, __m256i& a) {
    a = Load256(mask);
    if (alphaMul == 256) return mask;
    a = ScaleAlpha256(a, alphaMul);
    _mm256_store_si256(reinterpret_cast<__m256i*>(scaled), a);
    return scaled;
}

ZARN_AVX2 uint32_t BlendRowMaskedOverAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* mask,
                                          uint32_t alphaMul, int count) {
    const Expand256 x = LoadExpand256();
    const __m256i z = _mm256_setzero_si256();
    MaskedTrack256 t{z, z, _mm256_set1_epi8(static_cast<char>(0xFF)), {}};
    int i = 0;
    // The partial and equal bits are gathered only until they are set (a row across a wipe's
    // edge sets them in its first blocks); the rest of the row then only moves.
    alignas(32) uint8_t scaled[32];
    // A run of blocks with the same bits to gather checks only the bit it waits for.
    while (i + 32 <= count) {
        const uint32_t known = MaskedTrackBits(t);
        if (known == (BLEND_OUT_SKIPPED | BLEND_OUT_EQUAL | BLEND_OUT_PARTIAL)) break;
        __m256i a;
        const uint8_t* alphas = BlockAlphas256(mask + i, alphaMul, scaled, a);
        if ((known & BLEND_OUT_PARTIAL) == 0) {
            if ((known & BLEND_OUT_EQUAL) == 0)
                MaskedOverBlock256<true, true, true>(dst + 3 * i, base + 3 * i, src + 3 * i, a, alphas, x, t);
            else
                MaskedOverBlock256<true, true, false>(dst + 3 * i, base + 3 * i, src + 3 * i, a, alphas, x, t);
            i += 32;
        } else if ((known & BLEND_OUT_EQUAL) == 0) {
            for (;;) {
                MaskedOverBlock256<true, false, true>(dst + 3 * i, base + 3 * i, src + 3 * i, a, alphas, x, t);
                i += 32;
                if (i + 32 > count || t.exact.equalMid != 0 || _mm256_testz_si256(t.full, t.full) == 0) break;
                alphas = BlockAlphas256(mask + i, alphaMul, scaled, a);
            }
        } else {
            for (;;) {
                MaskedOverBlock256<true, false, false>(dst + 3 * i, base + 3 * i, src + 3 * i, a, alphas, x, t);
                i += 32;
                if (i + 32 > count || _mm256_testz_si256(t.zero, t.zero) == 0) break;
                alphas = BlockAlphas256(mask + i, alphaMul, scaled, a);
            }
        }
    }
    for (; i + 32 <= count; i += 32) {
        __m256i a;
        const uint8_t* alphas = BlockAlphas256(mask + i, alphaMul, scaled, a);
        MaskedOverBlock256<false, false, false>(dst + 3 * i, base + 3 * i, src + 3 * i, a, alphas, x, t);
    }
    uint32_t out = MaskedTrackBits(t);
    if (i < count) {
        CopyBase256(dst + 3 * i, base + 3 * i, 3 * static_cast<size_t>(count - i));
        out |= BlendRowMaskedSsse3(dst + 3 * i, src + 3 * i, mask + i, alphaMul, count - i);
    }
    return out;
}

ZARN_AVX2 uint32_t BlendRowMaskedAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                      int count) {
    return BlendRowMaskedOverAvx2(dst, dst, src, mask, alphaMul, count);
}


// The one-alpha rows below 255 need no per-pixel alpha, so their 32-pixel blocks are three
// plain 32-byte vectors (bytes 0-95 in order), and the outcome bits come from the equal-byte
// masks in general registers: a pixel is equal when the bits of its three bytes are all set,
// read at the bit of its first byte; every pixel not equal moved part of the way.
ZARN_AVX2_INLINE void ConstOutcomes96(const uint32_t m[3], uint64_t& equal, uint32_t& partial) {
    const uint64_t lo = m[0] | (uint64_t{m[1]} << 32), hi = m[2];
    equal |= (lo & ((lo >> 1) | (hi << 63)) & ((lo >> 2) | (hi << 62)) & kStart0) |
             (hi & (hi >> 1) & (hi >> 2) & kStart1);
    partial |= ~(m[0] & m[1] & m[2]);
}

ZARN_AVX2_INLINE uint32_t ConstOutcomeBits(uint64_t equal, uint32_t partial) {
    return (equal != 0 ? BLEND_OUT_EQUAL : 0u) | (partial != 0 ? BLEND_OUT_PARTIAL : 0u);
}

// The one-alpha rows below 255 on plain vectors, with the colour add and light of
// ApplyPixelColor (saturation left alone) before or after the move, or with no colour. The
// loop is made for each choice of the weights' side (ConstWeights), the colour steps, their
// order, and whether the outcome bits are still gathered: they are until both are set (a
// row whose target is partly equal to its source sets both early), the rest of the row
// then only moves.
struct FxPattern;
// PLAIN_SMALL_LIGHT: every light parameter in -128..127, applied by byte multiply-adds.
enum : int { PLAIN_ADD = 1, PLAIN_LIGHT = 2, PLAIN_SMALL_LIGHT = 4 };

// The colour parameters of the plain vectors, by vector (see MakePlainColour256).
struct PlainColour256 {
    __m256i up[3], down[3], even[3], odd[3], lightUp[3];
};

template <int Colour>
ZARN_AVX2_INLINE PlainColour256 MakePlainColour256(const FxPattern* p);
template <int Colour>
ZARN_AVX2_INLINE __m256i ColorPlain256(__m256i v, const PlainColour256& c, int k);

template <bool FromSource, int Colour, bool After, bool Track>
ZARN_AVX2 int ConstPlainBlocksAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, __m256i w, __m128i shift,
                                   const PlainColour256& c, int blocks, uint64_t& equal, uint32_t& partial) {
    int b = 0;
    for (; b < blocks; ++b) {
        if (Track && equal != 0 && partial != 0) break;
        uint8_t* d = dst + 96 * b;
        const uint8_t* bp = base + 96 * b;
        const uint8_t* sp = src + 96 * b;
        uint32_t e[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m256i dv = Load256(bp + 32 * k);
            __m256i sv = Load256(sp + 32 * k);
            if constexpr (Colour != 0 && !After) sv = ColorPlain256<Colour>(sv, c, k);
            const __m256i lo = _mm256_sra_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(sv, dv), w), shift);
            const __m256i hi = _mm256_sra_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(sv, dv), w), shift);
            __m256i r = _mm256_add_epi8(FromSource ? sv : dv, _mm256_packs_epi16(lo, hi));
            if constexpr (Colour != 0 && After) r = ColorPlain256<Colour>(r, c, k);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * k), r);
            if constexpr (Track) e[k] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(dv, sv)));
        }
        if constexpr (Track) {
            // A pixel wholly equal has two equal bytes at an even byte and the one after it
            // (its first two when it starts at an even byte, else its last two): only blocks
            // with such a pair are looked at pixel by pixel.
            const uint64_t lo = e[0] | (uint64_t{e[1]} << 32), hi = e[2];
            partial |= ~(e[0] & e[1] & e[2]);
            if ((((lo & (lo >> 1)) | (hi & (hi >> 1))) & 0x5555555555555555ull) != 0) {
                uint32_t unused = 0;
                ConstOutcomes96(e, equal, unused);
            }
        }
    }
    return b;
}

template <bool FromSource, int Colour, bool After>
ZARN_AVX2 uint32_t ConstPlainRowsAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                      const FxPattern* p, int blocks) {
    const ConstWeights c = MakeConstWeights(alpha);
    const short pair = static_cast<short>(static_cast<uint8_t>(c.onSource) | (static_cast<uint8_t>(c.onTarget) << 8));
    const __m256i w = _mm256_set1_epi16(pair);
    const __m128i shift = _mm_cvtsi32_si128(c.shift);
    const PlainColour256 colours = MakePlainColour256<Colour>(p);
    uint64_t equal = 0;
    uint32_t partial = 0;
    const int tracked = ConstPlainBlocksAvx2<FromSource, Colour, After, true>(dst, base, src, w, shift, colours, blocks,
                                                                             equal, partial);
    ConstPlainBlocksAvx2<FromSource, Colour, After, false>(dst + 96 * tracked, base + 96 * tracked, src + 96 * tracked,
                                                           w, shift, colours, blocks - tracked, equal, partial);
    return ConstOutcomeBits(equal, partial);
}

using ConstPlainRowsFn = uint32_t (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const FxPattern*, int);

template <bool FromSource, int Colour>
constexpr ConstPlainRowsFn PickConstPlainRows(bool after) {
    return after ? ConstPlainRowsAvx2<FromSource, Colour, true> : ConstPlainRowsAvx2<FromSource, Colour, false>;
}

// blocks whole blocks of 32 pixels of one alpha of 1..254; p: the colour (null = none).
uint32_t ConstPlainRowAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha, const FxPattern* p,
                           bool after, int blocks);

ZARN_AVX2 uint32_t BlendRowConstOverAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                         int count) {
    if (count <= 0) return 0;
    if (alpha == 0) {
        CopyBase256(dst, base, 3 * static_cast<size_t>(count));
        return BLEND_OUT_SKIPPED;
    }
    const Masks256 m = MakeMasks256();
    const __m256i z = _mm256_setzero_si256();
    const __m256i a = _mm256_set1_epi8(static_cast<char>(alpha));
    Acc256 acc{z, z, z, z};
    int i = 0;
    uint32_t out = 0;
    if (alpha == 255) {
        for (; i + 32 <= count; i += 32) BlendBlock256(dst + 3 * i, base + 3 * i, src + 3 * i, a, m, acc);
        out = Outcomes256(acc);
    } else {
        i = 32 * (count / 32);
        out = ConstPlainRowAvx2(dst, base, src, alpha, nullptr, false, count / 32);
    }
    if (i < count) {
        CopyBase256(dst + 3 * i, base + 3 * i, 3 * static_cast<size_t>(count - i));
        out |= BlendRowConstSsse3(dst + 3 * i, src + 3 * i, alpha, count - i);
    }
    return out;
}

ZARN_AVX2 uint32_t BlendRowConstAvx2(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count) {
    return BlendRowConstOverAvx2(dst, dst, src, alpha, count);
}

// ---------------------------------------------------------------------------------------
// Colour operations (ApplyPixelColor) on whole blocks. Colour add and light work per byte on
// the interleaved vectors, with the parameters laid out in the same 3-byte pattern: add as a
// saturating byte add and subtract (parameters beyond +-255 clamp to the same result), light
// as c + ((x * l) >> 8), x = 255 - c (c ^ 255) for l >= 0, and for l < 0 as (c * (l + 256)) >> 8,
// the same value (c * l = c * (l + 256) - 256 c); l beyond +-256 clamps to the same result.
// Both products of a byte and a multiplier of 0..256 shifted right by 8 are the high half of
// the 16-bit product of the byte placed in the high byte of its lane, taken for the even and
// the odd bytes of a vector at once. Saturation needs the three channels of a
// pixel together: the block is split into blue, green and red planes, the mean taken as
// (r + g + b) * 21846 >> 16 (the integer third for every sum up to 765), and each channel
// worked in single precision with the reference's own operations (subtract, divide by 100,
// multiply, add the mean, truncate), so every rounding step is the same.
// ---------------------------------------------------------------------------------------

// Byte shuffles between the three vectors of a 16-pixel block (b g r b g r ...) and three
// planes of 16 bytes: gather[c][k] takes from vector k the bytes of channel c, scatter[k][c]
// takes from plane c the bytes of vector k (0x80: none).
struct PlaneShuffles {
    uint8_t gather[3][3][16];
    uint8_t scatter[3][3][16];
};

constexpr PlaneShuffles MakePlaneShuffles() {
    PlaneShuffles t{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int o = 3 * j + c;  // channel c of pixel j
                t.gather[c][k][j] = static_cast<uint8_t>(o / 16 == k ? o % 16 : 0x80);
                const int q = 16 * k + j;  // byte j of vector k
                t.scatter[k][c][j] = static_cast<uint8_t>(q % 3 == c ? q / 3 : 0x80);
            }
    return t;
}

constexpr PlaneShuffles kPlaneShuffles = MakePlaneShuffles();

// The colour parameters of one run laid out by byte of a 16-pixel block (byte b is channel
// b % 3: blue, green, red; the parameters run red, green, blue).
struct FxPattern {
    bool saturate, add, light;  // each step skipped as ApplyPixelColor skips it
    float sat[3];               // by plane: blue, green, red
    // Each pattern covers 64 pixels (the AVX-512 rows); the narrower kernels read the first 16.
    uint8_t up[192], down[192];  // colour add above 0 / below 0
    // Light clamped to -256..256 as the 16-bit multiplier m of each byte, for the even and
    // the odd bytes of a vector (lane j: bytes 2j and 2j + 1): l where l >= 0, l + 256 below;
    // up: 0xFF where l >= 0.
    uint16_t lightEven[96], lightOdd[96];
    uint8_t up8[192];
};

FxPattern MakeFxPattern(const int16_t* color) {
    FxPattern p{};
    p.saturate = !(color[6] == 100 && color[7] == 100 && color[8] == 100);
    p.add = color[3] != 0 || color[4] != 0 || color[5] != 0;
    p.light = color[0] != 0 || color[1] != 0 || color[2] != 0;
    for (int c = 0; c < 3; ++c) p.sat[c] = static_cast<float>(color[6 + 2 - c]);
    for (int b = 0; b < 192; ++b) {
        const int par = 2 - b % 3;
        const int add = std::clamp<int>(color[3 + par], -255, 255);
        p.up[b] = static_cast<uint8_t>(add > 0 ? add : 0);
        p.down[b] = static_cast<uint8_t>(add < 0 ? -add : 0);
        const int l = std::clamp<int>(color[par], -256, 256);
        (b % 2 == 0 ? p.lightEven : p.lightOdd)[b / 2] = static_cast<uint16_t>(l >= 0 ? l : l + 256);
        p.up8[b] = static_cast<uint8_t>(l >= 0 ? 0xFF : 0);
    }
    return p;
}

// The pattern of the last colour parameters this thread used: a frame's rows share them.
const FxPattern& CachedFxPattern(const int16_t* color) {
    return CachedPattern<FxPattern, COLOR_PARAMS, MakeFxPattern>(color);
}

struct Fx128 {
    bool saturate, add, light;
    __m128 sat[3];
    __m128i up[3], down[3];
    __m128i lightEven[3], lightOdd[3], lightUp[3];  // by vector
    __m128i gather[3][3], scatter[3][3];
};

ZARN_SSSE3_INLINE Fx128 MakeFx128(const int16_t* color) {
    const FxPattern& p = CachedFxPattern(color);
    Fx128 fx;
    fx.saturate = p.saturate;
    fx.add = p.add;
    fx.light = p.light;
    for (int k = 0; k < 3; ++k) {
        fx.sat[k] = _mm_set1_ps(p.sat[k]);
        fx.up[k] = Load128(p.up + 16 * k);
        fx.down[k] = Load128(p.down + 16 * k);
        fx.lightEven[k] = Load128(p.lightEven + 8 * k);
        fx.lightOdd[k] = Load128(p.lightOdd + 8 * k);
        fx.lightUp[k] = Load128(p.up8 + 16 * k);
        for (int c = 0; c < 3; ++c) {
            fx.gather[k][c] = Load128(kPlaneShuffles.gather[k][c]);
            fx.scatter[k][c] = Load128(kPlaneShuffles.scatter[k][c]);
        }
    }
    return fx;
}

ZARN_SSSE3_INLINE __m128i Max32x128(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Saturation of 16 pixels held as planes of blue, green and red bytes.
ZARN_SSSE3_INLINE void SaturatePlanes128(__m128i p[3], const Fx128& fx) {
    const __m128i z = _mm_setzero_si128();
    const __m128 hundred = _mm_set1_ps(100.0f);
    const __m128i k255 = _mm_set1_epi32(255);
    __m128i half[3][2];
    for (int h = 0; h < 2; ++h) {
        __m128i c[3], d[3];
        for (int k = 0; k < 3; ++k) c[k] = h == 0 ? _mm_unpacklo_epi8(p[k], z) : _mm_unpackhi_epi8(p[k], z);
        const __m128i m = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(c[0], c[1]), c[2]), _mm_set1_epi16(21846));
        for (int k = 0; k < 3; ++k) d[k] = _mm_sub_epi16(c[k], m);
        __m128i q[3][2];
        for (int g = 0; g < 2; ++g) {
            const __m128 mf = _mm_cvtepi32_ps(g == 0 ? _mm_unpacklo_epi16(m, z) : _mm_unpackhi_epi16(m, z));
            __m128i o[3];
            for (int k = 0; k < 3; ++k) {
                const __m128i wide = g == 0 ? _mm_unpacklo_epi16(d[k], d[k]) : _mm_unpackhi_epi16(d[k], d[k]);
                const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(_mm_srai_epi32(wide, 16)), hundred);
                o[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, fx.sat[k]), mf));
            }
            __m128i excess = _mm_sub_epi32(Max32x128(Max32x128(o[0], o[1]), o[2]), k255);
            excess = _mm_and_si128(excess, _mm_cmpgt_epi32(excess, z));
            for (int k = 0; k < 3; ++k) q[k][g] = _mm_sub_epi32(o[k], excess);
        }
        for (int k = 0; k < 3; ++k) half[k][h] = _mm_packs_epi32(q[k][0], q[k][1]);
    }
    // Negative results become 0 in the unsigned pack; none is above 255 after the lowering.
    for (int k = 0; k < 3; ++k) p[k] = _mm_packus_epi16(half[k][0], half[k][1]);
}

ZARN_SSSE3_INLINE __m128i Light128(__m128i c, __m128i even, __m128i odd, __m128i up) {
    const __m128i x = _mm_xor_si128(c, up);
    const __m128i hiByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i e = _mm_mulhi_epu16(_mm_slli_epi16(x, 8), even);
    const __m128i o = _mm_mulhi_epu16(_mm_and_si128(x, hiByte), odd);
    return _mm_add_epi8(_mm_or_si128(e, _mm_slli_epi16(o, 8)), _mm_and_si128(c, up));
}

// Saturation, colour add, light on the three vectors of a block.
ZARN_SSSE3_INLINE void ColorBlock128(__m128i v[3], const Fx128& fx) {
    if (fx.saturate) {
        __m128i p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], fx.gather[c][0]), _mm_shuffle_epi8(v[1], fx.gather[c][1])),
                                _mm_shuffle_epi8(v[2], fx.gather[c][2]));
        SaturatePlanes128(p, fx);
        for (int k = 0; k < 3; ++k)
            v[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p[0], fx.scatter[k][0]), _mm_shuffle_epi8(p[1], fx.scatter[k][1])),
                                _mm_shuffle_epi8(p[2], fx.scatter[k][2]));
    }
    if (fx.add)
        for (int k = 0; k < 3; ++k) v[k] = _mm_subs_epu8(_mm_adds_epu8(v[k], fx.up[k]), fx.down[k]);
    if (fx.light) {
        for (int k = 0; k < 3; ++k) v[k] = Light128(v[k], fx.lightEven[k], fx.lightOdd[k], fx.lightUp[k]);
    }
}

// One block of 16 pixels with colour operations; pixels of alpha 0 keep their bytes.
ZARN_SSSE3_INLINE void FxBlock128(uint8_t* dst, const uint8_t* src, __m128i a, const Masks128& m, const Fx128& fx,
                                  bool after, Acc128& acc) {
    __m128i d[3], s[3], r[3];
    Load3x128(dst, d);
    Load3x128(src, s);
    if (!after) {
        ColorBlock128(s, fx);
        BlendCore128(d, s, a, m, acc, r);
    } else {
        BlendCore128(d, s, a, m, acc, r);
        __m128i c[3] = {r[0], r[1], r[2]};
        ColorBlock128(c, fx);
        const __m128i skip = _mm_cmpeq_epi8(a, _mm_setzero_si128());
        for (int k = 0; k < 3; ++k) {
            const __m128i sk = _mm_shuffle_epi8(skip, m.expand[k]);
            r[k] = _mm_or_si128(_mm_and_si128(sk, r[k]), _mm_andnot_si128(sk, c[k]));
        }
    }
    Store3x128(dst, r);
}

ZARN_SSSE3 uint32_t BlendRowFxMaskedSsse3(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                          const int16_t* color, bool after, int count) {
    if (count < 16) return GetScalarBlendKernels().fxMasked(dst, src, mask, alphaMul, color, after, count);
    const Masks128 m = MakeMasks128();
    const Fx128 fx = MakeFx128(color);
    const __m128i z = _mm_setzero_si128();
    Acc128 acc{z, z, z, z};
    int i = 0;
    for (; i + 16 <= count; i += 16)
        FxBlock128(dst + 3 * i, src + 3 * i, ScaleAlpha128(Load128(mask + i), alphaMul), m, fx, after, acc);
    uint32_t out = Outcomes128(acc);
    if (i < count)
        out |= GetScalarBlendKernels().fxMasked(dst + 3 * i, src + 3 * i, mask + i, alphaMul, color, after, count - i);
    return out;
}

ZARN_SSSE3 uint32_t BlendRowFxConstSsse3(uint8_t* dst, const uint8_t* src, uint32_t alpha, const int16_t* color,
                                         bool after, int count) {
    if (count <= 0) return 0;
    if (alpha == 0) return BLEND_OUT_SKIPPED;
    if (count < 16) return GetScalarBlendKernels().fxConstant(dst, src, alpha, color, after, count);
    const Masks128 m = MakeMasks128();
    const Fx128 fx = MakeFx128(color);
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi8(static_cast<char>(alpha));
    Acc128 acc{z, z, z, z};
    int i = 0;
    for (; i + 16 <= count; i += 16) FxBlock128(dst + 3 * i, src + 3 * i, a, m, fx, after, acc);
    uint32_t out = Outcomes128(acc);
    if (i < count) out |= GetScalarBlendKernels().fxConstant(dst + 3 * i, src + 3 * i, alpha, color, after, count - i);
    return out;
}

// AVX2: the same with two blocks, one per lane (every shuffle and unpack stays in its lane,
// and each pack undoes its unpack, so the pixels keep their places).
struct Fx256 {
    bool saturate, add, light;
    __m256 sat[3];
    __m256i up[3], down[3];
    __m256i lightEven[3], lightOdd[3], lightUp[3];
    __m256i gather[3][3], scatter[3][3];
};

ZARN_AVX2_INLINE Fx256 MakeFx256(const int16_t* color) {
    const FxPattern& p = CachedFxPattern(color);
    Fx256 fx;
    fx.saturate = p.saturate;
    fx.add = p.add;
    fx.light = p.light;
    for (int k = 0; k < 3; ++k) {
        fx.sat[k] = _mm256_set1_ps(p.sat[k]);
        fx.up[k] = BothLanes(Load128(p.up + 16 * k));
        fx.down[k] = BothLanes(Load128(p.down + 16 * k));
        fx.lightEven[k] = BothLanes(Load128(p.lightEven + 8 * k));
        fx.lightOdd[k] = BothLanes(Load128(p.lightOdd + 8 * k));
        fx.lightUp[k] = BothLanes(Load128(p.up8 + 16 * k));
        for (int c = 0; c < 3; ++c) {
            fx.gather[k][c] = BothLanes(Load128(kPlaneShuffles.gather[k][c]));
            fx.scatter[k][c] = BothLanes(Load128(kPlaneShuffles.scatter[k][c]));
        }
    }
    return fx;
}

ZARN_AVX2_INLINE void SaturatePlanes256(__m256i p[3], const Fx256& fx) {
    const __m256i z = _mm256_setzero_si256();
    const __m256 hundred = _mm256_set1_ps(100.0f);
    const __m256i k255 = _mm256_set1_epi32(255);
    __m256i half[3][2];
    for (int h = 0; h < 2; ++h) {
        __m256i c[3], d[3];
        for (int k = 0; k < 3; ++k) c[k] = h == 0 ? _mm256_unpacklo_epi8(p[k], z) : _mm256_unpackhi_epi8(p[k], z);
        const __m256i m =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(c[0], c[1]), c[2]), _mm256_set1_epi16(21846));
        for (int k = 0; k < 3; ++k) d[k] = _mm256_sub_epi16(c[k], m);
        __m256i q[3][2];
        for (int g = 0; g < 2; ++g) {
            const __m256 mf = _mm256_cvtepi32_ps(g == 0 ? _mm256_unpacklo_epi16(m, z) : _mm256_unpackhi_epi16(m, z));
            __m256i o[3];
            for (int k = 0; k < 3; ++k) {
                const __m256i wide = g == 0 ? _mm256_unpacklo_epi16(d[k], d[k]) : _mm256_unpackhi_epi16(d[k], d[k]);
                const __m256 t = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(wide, 16)), hundred);
                o[k] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(t, fx.sat[k]), mf));
            }
            __m256i excess = _mm256_sub_epi32(_mm256_max_epi32(_mm256_max_epi32(o[0], o[1]), o[2]), k255);
            excess = _mm256_max_epi32(excess, z);
            for (int k = 0; k < 3; ++k) q[k][g] = _mm256_sub_epi32(o[k], excess);
        }
        for (int k = 0; k < 3; ++k) half[k][h] = _mm256_packs_epi32(q[k][0], q[k][1]);
    }
    for (int k = 0; k < 3; ++k) p[k] = _mm256_packus_epi16(half[k][0], half[k][1]);
}

ZARN_AVX2_INLINE __m256i Light256(__m256i c, __m256i even, __m256i odd, __m256i up) {
    const __m256i x = _mm256_xor_si256(c, up);
    const __m256i hiByte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i e = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 8), even);
    const __m256i o = _mm256_mulhi_epu16(_mm256_and_si256(x, hiByte), odd);
    return _mm256_add_epi8(_mm256_or_si256(e, _mm256_slli_epi16(o, 8)), _mm256_and_si256(c, up));
}

ZARN_AVX2_INLINE __m256i Gather3x256(const __m256i v[3], const __m256i sh[3]) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v[0], sh[0]), _mm256_shuffle_epi8(v[1], sh[1])),
                           _mm256_shuffle_epi8(v[2], sh[2]));
}

ZARN_AVX2_INLINE void ColorBlock256(__m256i v[3], const Fx256& fx) {
    if (fx.saturate) {
        __m256i p[3];
        for (int c = 0; c < 3; ++c) p[c] = Gather3x256(v, fx.gather[c]);
        SaturatePlanes256(p, fx);
        for (int k = 0; k < 3; ++k) v[k] = Gather3x256(p, fx.scatter[k]);
    }
    if (fx.add)
        for (int k = 0; k < 3; ++k) v[k] = _mm256_subs_epu8(_mm256_adds_epu8(v[k], fx.up[k]), fx.down[k]);
    if (fx.light) {
        for (int k = 0; k < 3; ++k) v[k] = Light256(v[k], fx.lightEven[k], fx.lightOdd[k], fx.lightUp[k]);
    }
}

ZARN_AVX2_INLINE void FxBlock256(uint8_t* dst, const uint8_t* base, const uint8_t* src, __m256i a, const Masks256& m,
                                 const Fx256& fx, bool after, Acc256& acc) {
    __m256i d[3], s[3], r[3];
    Load3x256(base, d);
    Load3x256(src, s);
    if (!after) {
        ColorBlock256(s, fx);
        BlendCore256(d, s, a, m, acc, r);
    } else {
        BlendCore256(d, s, a, m, acc, r);
        __m256i c[3] = {r[0], r[1], r[2]};
        ColorBlock256(c, fx);
        const __m256i skip = _mm256_cmpeq_epi8(a, _mm256_setzero_si256());
        for (int k = 0; k < 3; ++k) r[k] = _mm256_blendv_epi8(c[k], r[k], _mm256_shuffle_epi8(skip, m.expand[k]));
    }
    Store3x256(dst, r);
}

ZARN_AVX2 uint32_t BlendRowFxMaskedAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                        const int16_t* color, bool after, int count) {
    if (count < 32) return BlendRowFxMaskedSsse3(dst, src, mask, alphaMul, color, after, count);
    const Masks256 m = MakeMasks256();
    const Fx256 fx = MakeFx256(color);
    const __m256i z = _mm256_setzero_si256();
    Acc256 acc{z, z, z, z};
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = ScaleAlpha256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i)), alphaMul);
        FxBlock256(dst + 3 * i, dst + 3 * i, src + 3 * i, a, m, fx, after, acc);
    }
    uint32_t out = Outcomes256(acc);
    if (i < count) out |= BlendRowFxMaskedSsse3(dst + 3 * i, src + 3 * i, mask + i, alphaMul, color, after, count - i);
    return out;
}

// Colour add and light on plain vectors (vector k: bytes 32k .. 32k + 31 of a 32-pixel block),
// for the one-alpha rows below 255 without saturation. With light parameters l of -128..127
// (PLAIN_SMALL_LIGHT) the light c + ((x * l) >> 8), x = 255 - c for l >= 0 and c below (the
// reference's two cases), is one byte multiply-add for the even and one for the odd bytes:
// l fits a signed byte (it is the low byte of the multiplier m, l or l + 256), the products
// stay within a 16-bit lane, and their high bytes, floor(x * l / 256) mod 256, are added to c.
template <int Colour>
ZARN_AVX2_INLINE PlainColour256 MakePlainColour256(const FxPattern* p) {
    PlainColour256 c{};
    for (int k = 0; k < 3; ++k) {
        if constexpr ((Colour & PLAIN_ADD) != 0) {
            c.up[k] = Load256(p->up + 32 * k);
            c.down[k] = Load256(p->down + 32 * k);
        }
        if constexpr ((Colour & PLAIN_LIGHT) != 0) {
            c.lightUp[k] = Load256(p->up8 + 32 * k);
            c.even[k] = Load256(p->lightEven + 16 * k);
            c.odd[k] = Load256(p->lightOdd + 16 * k);
            if constexpr ((Colour & PLAIN_SMALL_LIGHT) != 0) {
                // Signed byte weights: the even bytes' in the low byte of each 16-bit lane,
                // the odd bytes' in the high byte.
                c.even[k] = _mm256_and_si256(c.even[k], _mm256_set1_epi16(0x00FF));
                c.odd[k] = _mm256_slli_epi16(c.odd[k], 8);
            }
        }
    }
    return c;
}

template <int Colour>
ZARN_AVX2_INLINE __m256i ColorPlain256(__m256i v, const PlainColour256& c, int k) {
    if constexpr ((Colour & PLAIN_ADD) != 0) v = _mm256_subs_epu8(_mm256_adds_epu8(v, c.up[k]), c.down[k]);
    if constexpr ((Colour & PLAIN_SMALL_LIGHT) != 0) {
        const __m256i x = _mm256_xor_si256(v, c.lightUp[k]);
        const __m256i even = _mm256_maddubs_epi16(x, c.even[k]), odd = _mm256_maddubs_epi16(x, c.odd[k]);
        v = _mm256_add_epi8(v, _mm256_or_si256(_mm256_srli_epi16(even, 8),
                                               _mm256_and_si256(odd, _mm256_set1_epi16(static_cast<short>(0xFF00)))));
    } else if constexpr ((Colour & PLAIN_LIGHT) != 0) {
        v = Light256(v, c.even[k], c.odd[k], c.lightUp[k]);
    }
    return v;
}

// Whether every light parameter of the pattern lies in -128..127: its three channels are
// bytes 0, 1, 2 (m = l for l >= 0, l + 256 below).
inline bool SmallLight(const FxPattern& p) {
    const uint16_t m[3] = {p.lightEven[0], p.lightOdd[0], p.lightEven[1]};
    for (int b = 0; b < 3; ++b)
        if (p.up8[b] != 0 ? m[b] > 127 : m[b] < 128) return false;
    return true;
}

uint32_t ConstPlainRowAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha, const FxPattern* p,
                           bool after, int blocks) {
    // By weight side, then colour steps: none, add, light, add and light, and the last two
    // with small light parameters.
    static constexpr ConstPlainRowsFn kRows[2][6][2] = {
        {{PickConstPlainRows<false, 0>(false), PickConstPlainRows<false, 0>(true)},
         {PickConstPlainRows<false, 1>(false), PickConstPlainRows<false, 1>(true)},
         {PickConstPlainRows<false, 2>(false), PickConstPlainRows<false, 2>(true)},
         {PickConstPlainRows<false, 3>(false), PickConstPlainRows<false, 3>(true)},
         {PickConstPlainRows<false, 6>(false), PickConstPlainRows<false, 6>(true)},
         {PickConstPlainRows<false, 7>(false), PickConstPlainRows<false, 7>(true)}},
        {{PickConstPlainRows<true, 0>(false), PickConstPlainRows<true, 0>(true)},
         {PickConstPlainRows<true, 1>(false), PickConstPlainRows<true, 1>(true)},
         {PickConstPlainRows<true, 2>(false), PickConstPlainRows<true, 2>(true)},
         {PickConstPlainRows<true, 3>(false), PickConstPlainRows<true, 3>(true)},
         {PickConstPlainRows<true, 6>(false), PickConstPlainRows<true, 6>(true)},
         {PickConstPlainRows<true, 7>(false), PickConstPlainRows<true, 7>(true)}},
    };
    if (blocks <= 0) return 0;
    int colour = p == nullptr ? 0 : (p->add ? PLAIN_ADD : 0) | (p->light ? PLAIN_LIGHT : 0);
    if ((colour & PLAIN_LIGHT) != 0 && SmallLight(*p)) colour += 2;  // 2 -> 4, 3 -> 5: the rows of 6 and 7
    return kRows[MakeConstWeights(alpha).fromSource][colour][after](dst, base, src, alpha, p, blocks);
}

ZARN_AVX2 uint32_t BlendRowFxConstOverAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                           const int16_t* color, bool after, int count) {
    if (count <= 0) return 0;
    if (alpha == 0 || count < 32) {
        CopyBase256(dst, base, 3 * static_cast<size_t>(count));
        return BlendRowFxConstSsse3(dst, src, alpha, color, after, count);
    }
    if (alpha != 255 && !CachedFxPattern(color).saturate) {
        // No pixel of the run is skipped: each is coloured with no choosing, on plain vectors
        // as the plain one-alpha rows.
        const int i = 32 * (count / 32);
        uint32_t out = ConstPlainRowAvx2(dst, base, src, alpha, &CachedFxPattern(color), after, count / 32);
        if (i < count) {
            CopyBase256(dst + 3 * i, base + 3 * i, 3 * static_cast<size_t>(count - i));
            out |= BlendRowFxConstSsse3(dst + 3 * i, src + 3 * i, alpha, color, after, count - i);
        }
        return out;
    }
    const Masks256 m = MakeMasks256();
    const Fx256 fx = MakeFx256(color);
    const __m256i z = _mm256_setzero_si256();
    const __m256i a = _mm256_set1_epi8(static_cast<char>(alpha));
    Acc256 acc{z, z, z, z};
    int i = 0;
    if (alpha == 255) {
        for (; i + 32 <= count; i += 32) FxBlock256(dst + 3 * i, base + 3 * i, src + 3 * i, a, m, fx, after, acc);
    } else {
        // No pixel of the run is skipped: each is coloured with no choosing.
        const ConstAlpha256 w = MakeConstAlpha256(alpha);
        for (; i + 32 <= count; i += 32) {
            __m256i d[3], s[3], r[3];
            Load3x256(base + 3 * i, d);
            Load3x256(src + 3 * i, s);
            if (!after) ColorBlock256(s, fx);
            BlendCoreConst256(d, s, w, m, acc, r);
            if (after) ColorBlock256(r, fx);
            Store3x256(dst + 3 * i, r);
        }
    }
    uint32_t out = Outcomes256(acc);
    if (i < count) {
        CopyBase256(dst + 3 * i, base + 3 * i, 3 * static_cast<size_t>(count - i));
        out |= BlendRowFxConstSsse3(dst + 3 * i, src + 3 * i, alpha, color, after, count - i);
    }
    return out;
}

ZARN_AVX2 uint32_t BlendRowFxConstAvx2(uint8_t* dst, const uint8_t* src, uint32_t alpha, const int16_t* color,
                                       bool after, int count) {
    return BlendRowFxConstOverAvx2(dst, dst, src, alpha, color, after, count);
}

// ---------------------------------------------------------------------------------------
// Rule alphas: a 256-byte table looked up 16 entries at a time, the high nibble of each
// sample choosing which of the 16 sub-tables its low nibble indexes.
// ---------------------------------------------------------------------------------------

ZARN_SSSE3 void RuleAlphaRowSsse3(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int count) {
    __m128i t[16];
    for (int h = 0; h < 16; ++h) t[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rule + i));
        const __m128i lo = _mm_and_si128(m, low4);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(m, 4), low4);
        __m128i r = _mm_setzero_si128();
        for (int h = 0; h < 16; ++h)
            r = _mm_or_si128(r, _mm_and_si128(_mm_shuffle_epi8(t[h], lo), _mm_cmpeq_epi8(hi, _mm_set1_epi8(static_cast<char>(h)))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), r);
    }
    for (; i < count; ++i) alpha[i] = table[rule[i]];
}

ZARN_SSSE3 void ScaleAlphaRowSsse3(uint8_t* alpha, const uint8_t* mask, int count) {
    const __m128i z = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(m, z)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(m, z)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < count; ++i) alpha[i] = static_cast<uint8_t>((alpha[i] * mask[i]) >> 8);
}

// AVX2: a table is a run of table[0], a middle, and a run of table[255] (a wipe's table: 0s,
// a ramp, 255s). Only n sub-tables of 16 entries from entry first on are looked up, as few as
// hold the last entry of the run of table[0], the middle and the first entry of the run of
// table[255]: the samples are moved down by first, s = min(sat(m - first), 16 * n - 1), so that
// a sample below the middle takes entry first and one above it entry first + 16 * n - 1, both
// entries of the runs. Each of the n sub-tables is looked up by the low nibble of s, and its
// high nibble picks among the n results in a tree of byte blends, one bit a level (a 16-bit
// shift brings the bit to the top of its byte; the bits shifted in from the byte below land in
// the low bits, which blendv does not read). A random table takes all 16; a wipe of edge 32 four.
struct RuleSpan {
    int first;  // the first entry looked up
    int count;  // how many sub-tables of 16 entries from it, 1..16
};

ZARN_AVX2_INLINE uint64_t EqualBits256(const uint8_t* table, __m256i v, int q) {
    const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(table + 64 * q), v)));
    const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(table + 64 * q + 32), v)));
    return lo | (uint64_t{hi} << 32);
}

ZARN_AVX2_INLINE RuleSpan FindRuleSpan(const uint8_t* table) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(table[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(table[255]));
    uint64_t lead[4], trail[4];
    for (int q = 0; q < 4; ++q) {
        lead[q] = ~EqualBits256(table, first, q);
        trail[q] = ~EqualBits256(table, last, q);
    }
    int runEnd = 256;  // entries 0 .. runEnd - 1 equal table[0]
    for (int q = 0; q < 4; ++q)
        if (lead[q] != 0) {
            runEnd = 64 * q + __builtin_ctzll(lead[q]);
            break;
        }
    if (runEnd == 256) return {240, 1};  // one value
    int runStart = 0;  // entries runStart .. 255 equal table[255]
    for (int q = 3; q >= 0; --q)
        if (trail[q] != 0) {
            runStart = 64 * q + 64 - __builtin_clzll(trail[q]);
            break;
        }
    const int n = (runStart - runEnd + 2 + 15) / 16;  // entries runEnd - 1 .. runStart
    return {std::min(runEnd - 1, 256 - 16 * n), n};
}

// Sub-tables J << L .. ((J + 1) << L) - 1 of the N looked up; a branch wholly past the last
// is left out, the samples that would take it being clamped below it.
template <int N, int L, int J>
ZARN_AVX2_INLINE __m256i RuleNode256(const __m256i* t, __m256i lo, const __m256i* sel) {
    if constexpr (L == 0) {
        return _mm256_shuffle_epi8(t[J], lo);
    } else if constexpr (((2 * J + 1) << (L - 1)) >= N) {
        return RuleNode256<N, L - 1, 2 * J>(t, lo, sel);
    } else {
        return _mm256_blendv_epi8(RuleNode256<N, L - 1, 2 * J>(t, lo, sel), RuleNode256<N, L - 1, 2 * J + 1>(t, lo, sel),
                                  sel[L - 1]);
    }
}

constexpr int RuleTreeDepth(int n) { return n <= 1 ? 0 : 1 + RuleTreeDepth((n + 1) / 2); }

// Whole blocks of 32 samples.
template <int N>
ZARN_AVX2 void RuleAlphaBlocksAvx2(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int first, int blocks) {
    __m256i t[N];
    for (int h = 0; h < N; ++h) t[h] = BothLanes(Load128(table + first + 16 * h));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i top = _mm256_set1_epi8(static_cast<char>(16 * N - 1));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    for (int b = 0; b < blocks; ++b) {
        const __m256i m = Load256(rule + 32 * b);
        __m256i s = m;
        if constexpr (N < 16) s = _mm256_min_epu8(_mm256_subs_epu8(m, down), top);
        const __m256i sel[4] = {_mm256_slli_epi16(s, 3), _mm256_slli_epi16(s, 2), _mm256_slli_epi16(s, 1), s};
        // Below 128 the shuffle reads the low nibble alone (bit 7 clear).
        const __m256i lo = N <= 8 ? s : _mm256_and_si256(s, low4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + 32 * b), RuleNode256<N, RuleTreeDepth(N), 0>(t, lo, sel));
    }
}

template <int... N>
ZARN_AVX2_INLINE void RuleAlphaBlocksBySpan(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, RuleSpan span,
                                            int blocks, std::integer_sequence<int, N...>) {
    ((span.count == N + 1 ? RuleAlphaBlocksAvx2<N + 1>(alpha, rule, table, span.first, blocks) : void()), ...);
}

ZARN_AVX2 void RuleAlphaRowAvx2(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int count) {
    if (count <= 0) return;
    const RuleSpan span = FindRuleSpan(table);
    const int blocks = count / 32;
    RuleAlphaBlocksBySpan(alpha, rule, table, span, blocks, std::make_integer_sequence<int, 16>());
    const int i = 32 * blocks;
    if (i < count) {
        // The last samples through a block on the stack: no byte past the run is read or written.
        alignas(32) uint8_t in[32] = {}, out[32];
        std::memcpy(in, rule + i, static_cast<size_t>(count - i));
        RuleAlphaBlocksBySpan(out, in, table, span, 1, std::make_integer_sequence<int, 16>());
        std::memcpy(alpha + i, out, static_cast<size_t>(count - i));
    }
}

ZARN_AVX2 void ScaleAlphaRowAvx2(uint8_t* alpha, const uint8_t* mask, int count) {
    const __m256i z = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + i));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(m, z)), 8);
        const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(m, z)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + i), _mm256_packus_epi16(lo, hi));
    }
    if (i < count) ScaleAlphaRowSsse3(alpha + i, mask + i, count - i);
}

// ---------------------------------------------------------------------------------------
// Smooth scale rows: one pixel's four channels in one 4-float group; the quotient is
// truncated to int32, packed to bytes, and the bytes split into the 3-byte pixel row and
// the mask row.
// ---------------------------------------------------------------------------------------

ZARN_SSSE3_INLINE __m128 SmoothPixel128(const SmoothRow& r, int t, __m128 y0, __m128 y1, __m128 ny) {
    const int c = r.col[t];
    const __m128 p = _mm_loadu_ps(r.a0 + 4 * c), pr = _mm_loadu_ps(r.a0 + 4 * c + 4);
    const __m128 pl = _mm_loadu_ps(r.a1 + 4 * c), plr = _mm_loadu_ps(r.a1r + 4 * (c + r.lowerOff));
    const __m128 upper = _mm_add_ps(_mm_mul_ps(y0, p), _mm_mul_ps(y1, pl));
    const __m128 right = _mm_add_ps(_mm_mul_ps(y0, pr), _mm_mul_ps(y1, plr));
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r.wa + 4 * t), upper), _mm_mul_ps(_mm_loadu_ps(r.wb + 4 * t), right));
    return _mm_div_ps(sum, _mm_mul_ps(_mm_loadu_ps(r.nx + 4 * t), ny));
}

ZARN_SSSE3 void SmoothRowSsse3(const SmoothRow& r) {
    const __m128 y0 = _mm_set1_ps(r.y0), y1 = _mm_set1_ps(r.y1), ny = _mm_set1_ps(r.ny);
    // b0 g0 r0 m0 b1 ... -> b0 g0 r0 b1 g1 r1 b2 g2 r2 b3 g3 r3 m0 m1 m2 m3
    const __m128i split = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    int t = 0;
    for (; t + 4 <= r.count; t += 4) {
        const __m128i q0 = _mm_cvttps_epi32(SmoothPixel128(r, t, y0, y1, ny));
        const __m128i q1 = _mm_cvttps_epi32(SmoothPixel128(r, t + 1, y0, y1, ny));
        const __m128i q2 = _mm_cvttps_epi32(SmoothPixel128(r, t + 2, y0, y1, ny));
        const __m128i q3 = _mm_cvttps_epi32(SmoothPixel128(r, t + 3, y0, y1, ny));
        const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)), split);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.pixels + 3 * t), bytes);
        if (r.mask != nullptr) {
            const int m = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 12));
            std::memcpy(r.mask + t, &m, 4);
        }
    }
    for (; t < r.count; ++t) {
        const __m128i q = _mm_cvttps_epi32(SmoothPixel128(r, t, y0, y1, ny));
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
        r.pixels[3 * t] = static_cast<uint8_t>(v);
        r.pixels[3 * t + 1] = static_cast<uint8_t>(v >> 8);
        r.pixels[3 * t + 2] = static_cast<uint8_t>(v >> 16);
        if (r.mask != nullptr) r.mask[t] = static_cast<uint8_t>(v >> 24);
    }
}

ZARN_AVX2_INLINE __m256 LoadPairPs(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Pixels t and t + 1, one per lane.
ZARN_AVX2_INLINE __m256i SmoothPair256(const SmoothRow& r, int t, __m256 y0, __m256 y1, __m256 ny) {
    const int c0 = r.col[t], c1 = r.col[t + 1];
    const __m256 p = LoadPairPs(r.a0 + 4 * c0, r.a0 + 4 * c1);
    const __m256 pr = LoadPairPs(r.a0 + 4 * c0 + 4, r.a0 + 4 * c1 + 4);
    const __m256 pl = LoadPairPs(r.a1 + 4 * c0, r.a1 + 4 * c1);
    const __m256 plr = LoadPairPs(r.a1r + 4 * (c0 + r.lowerOff), r.a1r + 4 * (c1 + r.lowerOff));
    const __m256 upper = _mm256_add_ps(_mm256_mul_ps(y0, p), _mm256_mul_ps(y1, pl));
    const __m256 right = _mm256_add_ps(_mm256_mul_ps(y0, pr), _mm256_mul_ps(y1, plr));
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(r.wa + 4 * t), upper),
                                     _mm256_mul_ps(_mm256_loadu_ps(r.wb + 4 * t), right));
    return _mm256_cvttps_epi32(_mm256_div_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(r.nx + 4 * t), ny)));
}

ZARN_AVX2 void SmoothRowAvx2(const SmoothRow& r) {
    const __m256 y0 = _mm256_set1_ps(r.y0), y1 = _mm256_set1_ps(r.y1), ny = _mm256_set1_ps(r.ny);
    const __m256i split = BothLanes(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int t = 0;
    for (; t + 8 <= r.count; t += 8) {
        const __m256i q0 = SmoothPair256(r, t, y0, y1, ny);      // pixels 0 | 1
        const __m256i q1 = SmoothPair256(r, t + 2, y0, y1, ny);  // 2 | 3
        const __m256i q2 = SmoothPair256(r, t + 4, y0, y1, ny);  // 4 | 5
        const __m256i q3 = SmoothPair256(r, t + 6, y0, y1, ny);  // 6 | 7
        // Lanes hold pixels 0 2 4 6 | 1 3 5 7 after packing; the permute puts them in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(packed, order), split);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.pixels + 3 * t), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.pixels + 3 * t + 12), _mm256_extracti128_si256(bytes, 1));
        if (r.mask != nullptr) {
            const int m0 = _mm256_extract_epi32(bytes, 3), m1 = _mm256_extract_epi32(bytes, 7);
            std::memcpy(r.mask + t, &m0, 4);
            std::memcpy(r.mask + t + 4, &m1, 4);
        }
    }
    if (t < r.count) {
        SmoothRow rest = r;
        rest.col += t;
        rest.wa += 4 * t;
        rest.wb += 4 * t;
        rest.nx += 4 * t;
        rest.pixels += 3 * t;
        if (rest.mask != nullptr) rest.mask += t;
        rest.count -= t;
        SmoothRowSsse3(rest);
    }
}

// ---------------------------------------------------------------------------------------
// AVX-512 (with the byte permutes of VBMI): the rule alphas by a whole-table lookup, 64
// samples at a time. Each two-table byte permute looks up 128 entries by the low seven bits
// of a sample, and the top bit chooses between the lower and the upper half of the table.
// The rest of the set is the AVX2 kernels.
// ---------------------------------------------------------------------------------------

#define ZARN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,ssse3")))

ZARN_AVX512 void RuleAlphaRowAvx512(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int count) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i m = _mm512_loadu_si512(rule + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, m, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, m, t3);
        _mm512_storeu_si512(alpha + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(m), lower, upper));
    }
    if (i < count) {
        // The last samples by a masked load and store: no byte past the run is read or written.
        const __mmask64 tail = (uint64_t{1} << (count - i)) - 1;
        const __m512i m = _mm512_maskz_loadu_epi8(tail, rule + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, m, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, m, t3);
        _mm512_mask_storeu_epi8(alpha + i, tail, _mm512_mask_blend_epi8(_mm512_movepi8_mask(m), lower, upper));
    }
}

// The rows of the AVX-512 set: a block is 64 pixels in three plain 64-byte vectors (no lane
// pairing: the byte permute spreads each alpha to its pixel's three bytes across the whole
// vector). Compares give 64-bit masks, one bit a byte, and the outcome bits are worked out
// on them in general registers: a pixel is equal when the bits of its three bytes are all
// set, read at the bit of its first byte (pixel starts: bytes 0, 3, 6, ... of the 192).
struct Expand512 {
    __m512i idx[3];  // byte j of vector k takes the alpha of pixel (64k + j) / 3
};

ZARN_AVX512_INLINE Expand512 MakeExpand512() {
    alignas(64) uint8_t t[3][64];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) t[k][j] = static_cast<uint8_t>((64 * k + j) / 3);
    Expand512 e;
    for (int k = 0; k < 3; ++k) e.idx[k] = _mm512_load_si512(t[k]);
    return e;
}

// d + (((s - d) * a) >> 8) for per-byte weights: a and 256 - a in 16-bit lanes.
ZARN_AVX512_INLINE __m512i LerpWeights512(__m512i d, __m512i s, __m512i al, __m512i ah, __m512i il, __m512i ih) {
    const __m512i z = _mm512_setzero_si512();
    const __m512i lo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, z), il),
                                                          _mm512_mullo_epi16(_mm512_unpacklo_epi8(s, z), al)),
                                         8);
    const __m512i hi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, z), ih),
                                                          _mm512_mullo_epi16(_mm512_unpackhi_epi8(s, z), ah)),
                                         8);
    return _mm512_packus_epi16(lo, hi);
}

ZARN_AVX512_INLINE __m512i ScaleAlpha512(__m512i mask, uint32_t alphaMul) {
    if (alphaMul == 256) return mask;
    const __m512i z = _mm512_setzero_si512();
    const __m512i mul = _mm512_set1_epi16(static_cast<short>(alphaMul));
    const __m512i lo = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(mask, z), mul), 8);
    const __m512i hi = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(mask, z), mul), 8);
    return _mm512_packus_epi16(lo, hi);
}

ZARN_AVX512_INLINE uint32_t OutcomeBits(uint64_t skipped, uint64_t equal, uint64_t partial) {
    return (skipped != 0 ? BLEND_OUT_SKIPPED : 0u) | (equal != 0 ? BLEND_OUT_EQUAL : 0u) |
           (partial != 0 ? BLEND_OUT_PARTIAL : 0u);
}

// The target's bytes are read from base (dst itself for the plain rows), as in the AVX2 rows.
ZARN_AVX512_BMI uint32_t BlendRowMaskedOverAvx512(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                                  const uint8_t* mask, uint32_t alphaMul, int count) {
    const Expand512 ex = MakeExpand512();
    const __m512i z = _mm512_setzero_si512();
    const __m512i ones = _mm512_set1_epi8(static_cast<char>(0xFF));
    const __m512i k256 = _mm512_set1_epi16(256);
    uint64_t skipped = 0, equal = 0, partial = 0;
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i a = ScaleAlpha512(_mm512_loadu_si512(mask + i), alphaMul);
        const uint64_t zero = _mm512_testn_epi8_mask(a, a);
        const uint64_t full = _mm512_cmpeq_epi8_mask(a, ones);
        skipped |= zero;
        equal |= full;
        uint8_t* d = dst + 3 * i;
        const uint8_t* b = base + 3 * i;
        const uint8_t* s = src + 3 * i;
        // Blocks wholly outside or wholly inside a rule's moving edge.
        if (zero == ~uint64_t{0}) {
            CopyBase256(d, b, 192);
            continue;
        }
        if (full == ~uint64_t{0}) {
            std::memcpy(d, s, 192);
            continue;
        }
        uint64_t e[3];
        #pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m512i dv = _mm512_loadu_si512(b + 64 * k), sv = _mm512_loadu_si512(s + 64 * k);
            const __m512i ae = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, ex.idx[k], a);  // (maskz: no undefined pass-through)
            const __m512i al = _mm512_unpacklo_epi8(ae, z), ah = _mm512_unpackhi_epi8(ae, z);
            const __m512i r = LerpWeights512(dv, sv, al, ah, _mm512_sub_epi16(k256, al), _mm512_sub_epi16(k256, ah));
            // Alpha 255 takes the source byte; alpha 0 gives d back from the blend as it is.
            _mm512_storeu_si512(d + 64 * k, _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(ae, ones), r, sv));
            e[k] = _mm512_cmpeq_epi8_mask(dv, sv);
        }
        const uint64_t mid = ~(zero | full);
        const uint64_t eq = EqualPixels(e[0], e[1], e[2]);
        equal |= eq & mid;
        partial |= ~eq & mid;
    }
    uint32_t out = OutcomeBits(skipped, equal, partial);
    if (i < count) out |= BlendRowMaskedOverAvx2(dst + 3 * i, base + 3 * i, src + 3 * i, mask + i, alphaMul, count - i);
    return out;
}

ZARN_AVX512_BMI uint32_t BlendRowMaskedAvx512(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                              int count) {
    return BlendRowMaskedOverAvx512(dst, dst, src, mask, alphaMul, count);
}

// One alpha of 1..254: every pixel moves part of the way unless its bytes already match. The
// move is the multiply-add of byte pairs of the AVX2 rows (ConstWeights).
struct ConstRow512 {
    __m512i w;
    __m128i shift;
    __mmask64 fromSource;
};

ZARN_AVX512_INLINE ConstRow512 MakeConstRow512(uint32_t alpha) {
    const ConstWeights c = MakeConstWeights(alpha);
    const short pair = static_cast<short>(static_cast<uint8_t>(c.onSource) | (static_cast<uint8_t>(c.onTarget) << 8));
    return {_mm512_set1_epi16(pair), _mm_cvtsi32_si128(c.shift), c.fromSource ? ~__mmask64{0} : __mmask64{0}};
}

ZARN_AVX512_INLINE __m512i LerpConst512(__m512i d, __m512i s, const ConstRow512& w) {
    const __m512i lo = _mm512_sra_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(s, d), w.w), w.shift);
    const __m512i hi = _mm512_sra_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(s, d), w.w), w.shift);
    return _mm512_add_epi8(_mm512_mask_mov_epi8(d, w.fromSource, s), _mm512_packs_epi16(lo, hi));
}

ZARN_AVX512_INLINE void ConstOutcomes512(const uint64_t e[3], uint64_t& equal, uint64_t& partial) {
    partial |= ~(e[0] & e[1] & e[2]);
    uint64_t x[3];
    EqualPixelStarts(e[0], e[1], e[2], x);
    equal |= x[0] | x[1] | x[2];
}

ZARN_AVX512_BMI uint32_t BlendRowConstOverAvx512(uint8_t* dst, const uint8_t* base, const uint8_t* src, uint32_t alpha,
                                                 int count) {
    if (count <= 0) return 0;
    if (alpha == 0 || alpha == 255 || count < 64) return BlendRowConstOverAvx2(dst, base, src, alpha, count);
    const ConstRow512 w = MakeConstRow512(alpha);
    uint64_t equal = 0, partial = 0;
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        uint8_t* d = dst + 3 * i;
        const uint8_t* b = base + 3 * i;
        const uint8_t* s = src + 3 * i;
        uint64_t e[3];
        #pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m512i dv = _mm512_loadu_si512(b + 64 * k), sv = _mm512_loadu_si512(s + 64 * k);
            _mm512_storeu_si512(d + 64 * k, LerpConst512(dv, sv, w));
            e[k] = _mm512_cmpeq_epi8_mask(dv, sv);
        }
        ConstOutcomes512(e, equal, partial);
    }
    uint32_t out = OutcomeBits(0, equal, partial);
    if (i < count) out |= BlendRowConstOverAvx2(dst + 3 * i, base + 3 * i, src + 3 * i, alpha, count - i);
    return out;
}

ZARN_AVX512_BMI uint32_t BlendRowConstAvx512(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count) {
    return BlendRowConstOverAvx512(dst, dst, src, alpha, count);
}

// Colour add and light on the three vectors of a 64-pixel block (saturation is left to the
// AVX2 rows).
struct Fx512 {
    bool add, light;
    __m512i up[3], down[3], lightEven[3], lightOdd[3], lightUp[3];
};

ZARN_AVX512_INLINE Fx512 MakeFx512(const FxPattern& p) {
    Fx512 fx;
    fx.add = p.add;
    fx.light = p.light;
    for (int k = 0; k < 3; ++k) {
        fx.up[k] = _mm512_loadu_si512(p.up + 64 * k);
        fx.down[k] = _mm512_loadu_si512(p.down + 64 * k);
        fx.lightEven[k] = _mm512_loadu_si512(p.lightEven + 32 * k);
        fx.lightOdd[k] = _mm512_loadu_si512(p.lightOdd + 32 * k);
        fx.lightUp[k] = _mm512_loadu_si512(p.up8 + 64 * k);
    }
    return fx;
}

ZARN_AVX512_INLINE __m512i Light512(__m512i c, __m512i even, __m512i odd, __m512i up) {
    const __m512i x = _mm512_xor_si512(c, up);
    const __m512i hiByte = _mm512_set1_epi16(static_cast<short>(0xFF00));
    const __m512i e = _mm512_mulhi_epu16(_mm512_slli_epi16(x, 8), even);
    const __m512i o = _mm512_mulhi_epu16(_mm512_and_si512(x, hiByte), odd);
    return _mm512_add_epi8(_mm512_or_si512(e, _mm512_slli_epi16(o, 8)), _mm512_and_si512(c, up));
}

ZARN_AVX512_INLINE __m512i ColorVector512(__m512i v, const Fx512& fx, int k) {
    if (fx.add) v = _mm512_subs_epu8(_mm512_adds_epu8(v, fx.up[k]), fx.down[k]);
    if (fx.light) v = Light512(v, fx.lightEven[k], fx.lightOdd[k], fx.lightUp[k]);
    return v;
}

ZARN_AVX512_BMI uint32_t BlendRowFxConstOverAvx512(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                                   uint32_t alpha, const int16_t* color, bool after, int count) {
    if (count <= 0) return 0;
    const FxPattern& p = CachedFxPattern(color);
    if (alpha == 0 || p.saturate || alpha == 255 || count < 64)
        return BlendRowFxConstOverAvx2(dst, base, src, alpha, color, after, count);
    const Fx512 fx = MakeFx512(p);
    const ConstRow512 w = MakeConstRow512(alpha);
    uint64_t equal = 0, partial = 0;
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        uint8_t* d = dst + 3 * i;
        const uint8_t* b = base + 3 * i;
        const uint8_t* s = src + 3 * i;
        uint64_t e[3];
        #pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m512i dv = _mm512_loadu_si512(b + 64 * k);
            __m512i sv = _mm512_loadu_si512(s + 64 * k);
            if (!after) sv = ColorVector512(sv, fx, k);
            __m512i r = LerpConst512(dv, sv, w);
            if (after) r = ColorVector512(r, fx, k);
            _mm512_storeu_si512(d + 64 * k, r);
            e[k] = _mm512_cmpeq_epi8_mask(dv, sv);
        }
        ConstOutcomes512(e, equal, partial);
    }
    uint32_t out = OutcomeBits(0, equal, partial);
    if (i < count) out |= BlendRowFxConstOverAvx2(dst + 3 * i, base + 3 * i, src + 3 * i, alpha, color, after, count - i);
    return out;
}

ZARN_AVX512_BMI uint32_t BlendRowFxConstAvx512(uint8_t* dst, const uint8_t* src, uint32_t alpha, const int16_t* color,
                                               bool after, int count) {
    return BlendRowFxConstOverAvx512(dst, dst, src, alpha, color, after, count);
}

const BlendKernels kSsse3Kernels{"ssse3",           BlendRowMaskedSsse3,  BlendRowConstSsse3,
                                 RuleAlphaRowSsse3, ScaleAlphaRowSsse3,   SmoothRowSsse3,
                                 BlendRowFxMaskedSsse3, BlendRowFxConstSsse3, nullptr, nullptr, nullptr,
                                 ScaledPixelRowSsse3, ScaledMaskRowSsse3, nullptr};
const BlendKernels kAvx2Kernels{"avx2",           BlendRowMaskedAvx2,  BlendRowConstAvx2,
                                RuleAlphaRowAvx2, ScaleAlphaRowAvx2,   SmoothRowAvx2,
                                BlendRowFxMaskedAvx2, BlendRowFxConstAvx2, BlendRowMaskedOverAvx2,
                                BlendRowConstOverAvx2, BlendRowFxConstOverAvx2,
                                ScaledPixelRowAvx2, ScaledMaskRowAvx2, BlendRowRuleColourOverAvx2};
const BlendKernels kAvx512Kernels{"avx512",           BlendRowMaskedAvx512,     BlendRowConstAvx512,
                                  RuleAlphaRowAvx512, ScaleAlphaRowAvx2,        SmoothRowAvx2,
                                  BlendRowFxMaskedAvx2, BlendRowFxConstAvx512, BlendRowMaskedOverAvx512,
                                  BlendRowConstOverAvx512, BlendRowFxConstOverAvx512,
                                  ScaledPixelRowAvx2, ScaledMaskRowAvx2, BlendRowRuleColourOverAvx512};

}  // namespace

const BlendKernels* GetSsse3BlendKernels() {
    return __builtin_cpu_supports("ssse3") ? &kSsse3Kernels : nullptr;
}

const BlendKernels* GetAvx2BlendKernels() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3") ? &kAvx2Kernels : nullptr;
}

const BlendKernels* GetAvx512BlendKernels() {
    return GetAvx2BlendKernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2")
               ? &kAvx512Kernels
               : nullptr;
}

#else

const BlendKernels* GetSsse3BlendKernels() { return nullptr; }
const BlendKernels* GetAvx2BlendKernels() { return nullptr; }
const BlendKernels* GetAvx512BlendKernels() { return nullptr; }

#endif
