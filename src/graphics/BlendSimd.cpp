// SSSE3 and AVX2 twins of the scalar row kernels (BlendKernels.cpp), bit-exact to them.
//
// Pixels are 3 bytes, so a block of 16 pixels is 48 bytes: three 16-byte vectors. The
// per-pixel alpha is spread to the three bytes of its pixel with byte shuffles, and each
// byte moves as d + (((c - d) * a) >> 8), computed as (d * (256 - a) + c * a) >> 8 in
// 16-bit lanes (the same value; every term is non-negative and the sum stays below 65536).
// Alpha 255 selects the source byte. The outcome bits come from compares: an alpha of 0
// marks a skipped pixel, 255 an equal one, and a pixel of any other alpha is equal when
// all three of its bytes already match the source, else partial. The AVX2 kernel holds two
// such 16-pixel blocks, one per 128-bit lane, so every in-lane shuffle stays the same.
//
// The rule blend's alphas come from a 256-byte table looked up with byte shuffles, and the
// smooth scale's rows are weighed in floats that hold every integer exactly (see SmoothRow).
#include "graphics/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

namespace {

#define ZARN_SSSE3 __attribute__((target("ssse3")))
#define ZARN_AVX2 __attribute__((target("avx2")))

// ---------------------------------------------------------------------------------------
// SSSE3
// ---------------------------------------------------------------------------------------

struct Masks128 {
    __m128i expand[3];
    __m128i pixelStart[3];
};

ZARN_SSSE3 inline Masks128 MakeMasks128() {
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

ZARN_SSSE3 inline __m128i LerpBytes128(__m128i d, __m128i s, __m128i a) {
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

// One block of 16 pixels with their 16 alphas.
ZARN_SSSE3 inline void BlendBlock128(uint8_t* dst, const uint8_t* src, __m128i a, const Masks128& m, Acc128& acc) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    acc.skipped = _mm_or_si128(acc.skipped, _mm_cmpeq_epi8(a, zero));
    acc.full = _mm_or_si128(acc.full, _mm_cmpeq_epi8(a, ones));
    __m128i d[3], s[3], e[3], mid[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 16 * k));
        s[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        const __m128i ae = _mm_shuffle_epi8(a, m.expand[k]);
        e[k] = _mm_cmpeq_epi8(d[k], s[k]);
        mid[k] = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(ae, zero), _mm_cmpeq_epi8(ae, ones)), ones);
        acc.partial = _mm_or_si128(acc.partial, _mm_andnot_si128(e[k], mid[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), LerpBytes128(d[k], s[k], ae));
    }
    // A pixel is wholly equal when the byte at its start and the two after it are.
    const __m128i c0 = _mm_and_si128(_mm_and_si128(e[0], _mm_alignr_epi8(e[1], e[0], 1)), _mm_alignr_epi8(e[1], e[0], 2));
    const __m128i c1 = _mm_and_si128(_mm_and_si128(e[1], _mm_alignr_epi8(e[2], e[1], 1)), _mm_alignr_epi8(e[2], e[1], 2));
    const __m128i c2 = _mm_and_si128(_mm_and_si128(e[2], _mm_srli_si128(e[2], 1)), _mm_srli_si128(e[2], 2));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c0, mid[0]), m.pixelStart[0]));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c1, mid[1]), m.pixelStart[1]));
    acc.equalMid = _mm_or_si128(acc.equalMid, _mm_and_si128(_mm_and_si128(c2, mid[2]), m.pixelStart[2]));
}

ZARN_SSSE3 inline uint32_t Outcomes128(const Acc128& acc) {
    uint32_t out = 0;
    if (_mm_movemask_epi8(acc.skipped)) out |= BLEND_OUT_SKIPPED;
    if (_mm_movemask_epi8(_mm_or_si128(acc.full, acc.equalMid))) out |= BLEND_OUT_EQUAL;
    if (_mm_movemask_epi8(acc.partial)) out |= BLEND_OUT_PARTIAL;
    return out;
}

ZARN_SSSE3 inline __m128i ScaleAlpha128(__m128i mask, uint32_t alphaMul) {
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

ZARN_AVX2 inline __m256i BothLanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }

ZARN_AVX2 inline Masks256 MakeMasks256() {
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

ZARN_AVX2 inline __m256i LoadPair(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

ZARN_AVX2 inline void StorePair(uint8_t* lo, uint8_t* hi, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(v, 1));
}

ZARN_AVX2 inline __m256i LerpBytes256(__m256i d, __m256i s, __m256i a) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i k256 = _mm256_set1_epi16(256);
    const __m256i al = _mm256_unpacklo_epi8(a, z), ah = _mm256_unpackhi_epi8(a, z);
    const __m256i rl = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_sub_epi16(k256, al)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), al)), 8);
    const __m256i rh = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_sub_epi16(k256, ah)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), ah)), 8);
    const __m256i r = _mm256_packus_epi16(rl, rh);
    const __m256i full = _mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(0xFF)));
    return _mm256_blendv_epi8(r, s, full);
}

struct Acc256 {
    __m256i skipped, full, partial, equalMid;
};

ZARN_AVX2 inline void BlendBlock256(uint8_t* dst, const uint8_t* src, __m256i a, const Masks256& m, Acc256& acc) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    acc.skipped = _mm256_or_si256(acc.skipped, _mm256_cmpeq_epi8(a, zero));
    acc.full = _mm256_or_si256(acc.full, _mm256_cmpeq_epi8(a, ones));
    __m256i e[3], mid[3];
    for (int k = 0; k < 3; ++k) {
        const __m256i d = LoadPair(dst + 16 * k, dst + 48 + 16 * k);
        const __m256i s = LoadPair(src + 16 * k, src + 48 + 16 * k);
        const __m256i ae = _mm256_shuffle_epi8(a, m.expand[k]);
        e[k] = _mm256_cmpeq_epi8(d, s);
        mid[k] = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(ae, zero), _mm256_cmpeq_epi8(ae, ones)), ones);
        acc.partial = _mm256_or_si256(acc.partial, _mm256_andnot_si256(e[k], mid[k]));
        StorePair(dst + 16 * k, dst + 48 + 16 * k, LerpBytes256(d, s, ae));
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

ZARN_AVX2 inline uint32_t Outcomes256(const Acc256& acc) {
    uint32_t out = 0;
    if (_mm256_movemask_epi8(acc.skipped)) out |= BLEND_OUT_SKIPPED;
    if (_mm256_movemask_epi8(_mm256_or_si256(acc.full, acc.equalMid))) out |= BLEND_OUT_EQUAL;
    if (_mm256_movemask_epi8(acc.partial)) out |= BLEND_OUT_PARTIAL;
    return out;
}

ZARN_AVX2 inline __m256i ScaleAlpha256(__m256i mask, uint32_t alphaMul) {
    if (alphaMul == 256) return mask;
    const __m256i z = _mm256_setzero_si256();
    const __m256i mul = _mm256_set1_epi16(static_cast<short>(alphaMul));
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(mask, z), mul), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(mask, z), mul), 8);
    return _mm256_packus_epi16(lo, hi);
}

ZARN_AVX2 uint32_t BlendRowMaskedAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                      int count) {
    const Masks256 m = MakeMasks256();
    const __m256i z = _mm256_setzero_si256();
    Acc256 acc{z, z, z, z};
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = ScaleAlpha256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i)), alphaMul);
        BlendBlock256(dst + 3 * i, src + 3 * i, a, m, acc);
    }
    uint32_t out = Outcomes256(acc);
    if (i < count) out |= BlendRowMaskedSsse3(dst + 3 * i, src + 3 * i, mask + i, alphaMul, count - i);
    return out;
}

ZARN_AVX2 uint32_t BlendRowConstAvx2(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count) {
    if (count <= 0) return 0;
    if (alpha == 0) return BLEND_OUT_SKIPPED;
    const Masks256 m = MakeMasks256();
    const __m256i z = _mm256_setzero_si256();
    const __m256i a = _mm256_set1_epi8(static_cast<char>(alpha));
    Acc256 acc{z, z, z, z};
    int i = 0;
    for (; i + 32 <= count; i += 32) BlendBlock256(dst + 3 * i, src + 3 * i, a, m, acc);
    uint32_t out = Outcomes256(acc);
    if (i < count) out |= BlendRowConstSsse3(dst + 3 * i, src + 3 * i, alpha, count - i);
    return out;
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

ZARN_AVX2 void RuleAlphaRowAvx2(uint8_t* alpha, const uint8_t* rule, const uint8_t* table, int count) {
    __m256i t[16];
    for (int h = 0; h < 16; ++h) t[h] = BothLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rule + i));
        const __m256i lo = _mm256_and_si256(m, low4);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(m, 4), low4);
        __m256i r = _mm256_setzero_si256();
        for (int h = 0; h < 16; ++h)
            r = _mm256_or_si256(r, _mm256_and_si256(_mm256_shuffle_epi8(t[h], lo),
                                                    _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(h)))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + i), r);
    }
    if (i < count) RuleAlphaRowSsse3(alpha + i, rule + i, table, count - i);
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

ZARN_SSSE3 inline __m128 SmoothPixel128(const SmoothRow& r, int t, __m128 y0, __m128 y1, __m128 ny) {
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

ZARN_AVX2 inline __m256 LoadPairPs(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Pixels t and t + 1, one per lane.
ZARN_AVX2 inline __m256i SmoothPair256(const SmoothRow& r, int t, __m256 y0, __m256 y1, __m256 ny) {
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

const BlendKernels kSsse3Kernels{"ssse3", BlendRowMaskedSsse3, BlendRowConstSsse3, RuleAlphaRowSsse3, ScaleAlphaRowSsse3,
                                 SmoothRowSsse3};
const BlendKernels kAvx2Kernels{"avx2", BlendRowMaskedAvx2, BlendRowConstAvx2, RuleAlphaRowAvx2, ScaleAlphaRowAvx2,
                                SmoothRowAvx2};

}  // namespace

const BlendKernels* GetSsse3BlendKernels() {
    return __builtin_cpu_supports("ssse3") ? &kSsse3Kernels : nullptr;
}

const BlendKernels* GetAvx2BlendKernels() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3") ? &kAvx2Kernels : nullptr;
}

#else

const BlendKernels* GetSsse3BlendKernels() { return nullptr; }
const BlendKernels* GetAvx2BlendKernels() { return nullptr; }

#endif
