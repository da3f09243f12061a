// Pieces the vectorised blend kernels share (BlendSimd.cpp, BlendRuleColourSimd.cpp): the
// target attributes, the AVX2 lane-pair loads and stores and the per-byte move, and the bit
// work on compare masks that finds the pixels whose three bytes are all equal. Include after
// <immintrin.h>, on x86 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The block helpers are inlined into their row loops (left out of line, every block would pass
// its vectors through memory).
#define ZARN_AVX2 __attribute__((target("avx2")))
#define ZARN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define ZARN_AVX512_INLINE \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,ssse3,bmi2"), always_inline)) inline
#define ZARN_AVX512_BMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,ssse3,bmi2")))

namespace blendsimd {

ZARN_AVX2_INLINE __m256i BothLanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }

ZARN_AVX2_INLINE bool AllOnes256(__m256i v) { return _mm256_testc_si256(v, _mm256_set1_epi8(static_cast<char>(0xFF))) != 0; }

ZARN_AVX2_INLINE __m256i LoadPair(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

ZARN_AVX2_INLINE void StorePair(uint8_t* lo, uint8_t* hi, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(v, 1));
}

// d + (((s - d) * a) >> 8) per byte, as (d * (256 - a) + s * a) >> 8 in 16-bit lanes; alpha 255
// takes the source byte.
ZARN_AVX2_INLINE __m256i LerpBytes256(__m256i d, __m256i s, __m256i a) {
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

// Bit j of word k set when byte 64k + j of a run of pixels starts a pixel.
constexpr uint64_t PixelStartBits(int k) {
    uint64_t m = 0;
    for (int j = 0; j < 64; ++j)
        if ((64 * k + j) % 3 == 0) m |= uint64_t{1} << j;
    return m;
}
constexpr uint64_t kStart0 = PixelStartBits(0), kStart1 = PixelStartBits(1), kStart2 = PixelStartBits(2);

// Bit 3i set for each bit i of a byte: pixel bits spread to the first bytes of their pixels.
struct SpreadTable {
    uint32_t bits[256];
};

constexpr SpreadTable MakeSpreadTable() {
    SpreadTable t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) t.bits[b] |= 1u << (3 * i);
    return t;
}

constexpr SpreadTable kSpread = MakeSpreadTable();

// Pixels whose first byte lies in words 0, 1, 2 of a 64-pixel block: 0-21, 22-42, 43-63.
constexpr int kStartPixel1 = 22, kStartPixel2 = 43;

// The masked rows' outcome bits on compare masks in general registers: the per-pixel middle
// alphas (bit i: pixel i of a 32-pixel block) and the equal-byte masks of the block's three
// plain vectors (bit j of word k: byte 32k + j). A pixel is equal when the bits of its three
// bytes are all set, read at the bit of its first byte (as ConstOutcomes96); the pixel bits
// are spread to those first bytes (pixel p at byte 3p: pixels 0-21 in the low 64 bytes,
// 22-31 in the last 32).
struct MaskedOutcomes {
    uint64_t equalMid = 0, partial = 0;
};

ZARN_AVX2_INLINE void AddMaskedOutcomes(MaskedOutcomes& o, uint32_t mid, const uint32_t e[3]) {
    const uint64_t lo = e[0] | (uint64_t{e[1]} << 32), hi = e[2];
    const uint64_t equalLo = lo & ((lo >> 1) | (hi << 63)) & ((lo >> 2) | (hi << 62)) & kStart0;
    const uint64_t equalHi = hi & (hi >> 1) & (hi >> 2) & kStart1;
    const uint64_t s2 = kSpread.bits[(mid >> 16) & 0xFF];
    const uint64_t midLo = kSpread.bits[mid & 0xFF] | (uint64_t{kSpread.bits[(mid >> 8) & 0xFF]} << 24) | (s2 << 48);
    const uint64_t midHi = (s2 >> 16) | (uint64_t{kSpread.bits[mid >> 24]} << 8);
    o.equalMid |= (equalLo & midLo) | (equalHi & midHi);
    o.partial |= (~equalLo & midLo) | (~equalHi & midHi);
}

// d + (((s - d) * a) >> 8) with one multiply a 16-bit lane: the low 16 bits of the product
// hold floor(product / 256) mod 256 in their high byte, and the byte add of it to d wraps to
// the result, which lies in 0..255. The even and the odd bytes of a vector are worked in
// their own 16-bit lanes, masked and shifted in place (no byte shuffles: those share two
// ports with the block's alpha shuffles, loads and stores); the even products' high bytes
// are shifted down, the odd ones' kept. Alpha 255 selects the source byte.
ZARN_AVX2_INLINE __m256i LerpDiff256(__m256i d, __m256i s, __m256i a) {
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const __m256i even = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(s, lowByte), _mm256_and_si256(d, lowByte)),
                                            _mm256_and_si256(a, lowByte));
    const __m256i odd = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8)),
                                           _mm256_srli_epi16(a, 8));
    const __m256i moved = _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_andnot_si256(lowByte, odd));
    const __m256i r = _mm256_add_epi8(d, moved);
    return _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(0xFF))));
}

// The masked rows' blocks are three plain vectors (vector k: bytes 32k .. 32k + 31 of the
// block's 32 pixels). Both lanes of vector k take the same window of 16 alphas, loaded into
// both at once (a broadcast load, no shuffle), pixels 0-15, 8-23 and 16-31 for the three
// vectors (lane 0 of vector 0 needs pixels 0-5, lane 1 pixels 5-10; vector 1: 10-15 and 16-21;
// vector 2: 21-26 and 26-31); a byte shuffle spreads each alpha in its lane to the three
// bytes of its pixel.
constexpr int kAlphaWindow[3] = {0, 8, 16};

struct AlphaSpread {
    uint8_t index[3][32];
};

constexpr AlphaSpread MakeAlphaSpread() {
    AlphaSpread x{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 32; ++j) x.index[k][j] = static_cast<uint8_t>((32 * k + j) / 3 - kAlphaWindow[k]);
    return x;
}

constexpr AlphaSpread kAlphaSpread = MakeAlphaSpread();

struct Expand256 {
    __m256i spread[3];
};

ZARN_AVX2_INLINE Expand256 LoadExpand256() {
    Expand256 x;
    for (int k = 0; k < 3; ++k) x.spread[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kAlphaSpread.index[k]));
    return x;
}

// The alphas of vector k's bytes from the block's 32 alphas at alphas.
ZARN_AVX2_INLINE __m256i ExpandAlphas256(const uint8_t* alphas, const Expand256& x, int k) {
    return _mm256_shuffle_epi8(BothLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alphas + kAlphaWindow[k]))), x.spread[k]);
}

// Equal-byte masks of a 64-pixel block (bit j of word k: byte 64k + j) to pixel-start bits of
// the pixels whose three bytes all match.
ZARN_AVX512_INLINE void EqualPixelStarts(uint64_t e0, uint64_t e1, uint64_t e2, uint64_t x[3]) {
    x[0] = e0 & ((e0 >> 1) | (e1 << 63)) & ((e0 >> 2) | (e1 << 62)) & kStart0;
    x[1] = e1 & ((e1 >> 1) | (e2 << 63)) & ((e1 >> 2) | (e2 << 62)) & kStart1;
    x[2] = e2 & (e2 >> 1) & (e2 >> 2) & kStart2;
}

// The same as one bit a pixel (bit p: pixel p equal).
ZARN_AVX512_INLINE uint64_t EqualPixels(uint64_t e0, uint64_t e1, uint64_t e2) {
    uint64_t x[3];
    EqualPixelStarts(e0, e1, e2, x);
    return _pext_u64(x[0], kStart0) | (_pext_u64(x[1], kStart1) << kStartPixel1) |
           (_pext_u64(x[2], kStart2) << kStartPixel2);
}

// The pattern Make builds from the first N colour parameters, kept per thread for the last
// parameters it was asked for: the rows of a frame, and the frames of an effect, share them.
template <typename Pattern, size_t N, Pattern (*Make)(const int16_t*)>
const Pattern& CachedPattern(const int16_t* color) {
    struct Cache {
        bool valid = false;
        int16_t color[N];
        Pattern pattern;
    };
    thread_local Cache cache;
    if (!cache.valid || std::memcmp(cache.color, color, sizeof cache.color) != 0) {
        cache.pattern = Make(color);
        std::memcpy(cache.color, color, sizeof cache.color);
        cache.valid = true;
    }
    return cache.pattern;
}

}  // namespace blendsimd
