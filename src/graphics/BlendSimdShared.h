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
