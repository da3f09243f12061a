// The coloured rule wipe's rows (BlendRowRuleColourOverFn) in AVX2 and AVX-512: each block is
// moved by the masked row's blend and coloured in registers, before the move (the source
// vectors) or after it (the moved vectors), by colour parameters weighed by each pixel's own
// alpha. Bit-exact to the scalar reference (BlendPixelFx with the weighed parameters).
//
// The weighing, per byte of the interleaved vectors: each pixel's weight wgt (0..127, the
// alpha's low seven bits after folding: min(a, 255 - a)) is doubled, spread to the three bytes
// of its pixel and placed in the high byte of a 16-bit lane, so the lane holds wgt << 9; with
// the magnitude P = |c| (at most 32768) of the byte's parameter, the high half of the unsigned
// product is floor(wgt * 512 * P / 65536) = floor(wgt * P / 128), the magnitude of the
// weighed parameter (C++ division truncates toward zero, so its sign is the parameter's own).
// The weighed value stays within +-32512 (it fits the int16 the reference stores).
//   Add: the magnitudes are packed to bytes with unsigned saturation (255 and beyond give the
// same clamped byte) and added to or subtracted from the byte with saturation, by the sign
// of the byte's parameter: ClampByte(v + add).
//   Light: the magnitude clamped to 256 (any light beyond +-256 clamps to the same byte; left
// out when every |light| is at most 258, as 127 * 258 / 128 < 256), the multiplier m = l for
// l >= 0 and l + 256 = 256 - magnitude below, then the one-alpha rows' form: x = c ^ up (up:
// 0xFF where l >= 0), floor(x * m / 256) as the high half of (x << 8) * m for the even bytes and
// for the odd ones as the high byte of x * m (below 65536; AVX-512) or the high half of
// (x & 0xFF00) * m shifted back (AVX2), and c & up added back.
// A weight of 0 gives neutral parameters, which leave a byte as it is: so every pixel of a
// block is coloured, with no choosing (alpha 0 and 255 have weight 0), and the steps are
// left out when all of their parameters are 0, as ApplyPixelColor leaves them out. Blocks
// whose alphas are all 0 or all 255 are copies of the base or of the source, and once a row
// holds an equal and a partial pixel the outcome bits are no longer worked out.
#include "graphics/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/BlendSimdShared.h"

#include <cstring>

namespace {

using namespace blendsimd;

// The parameters laid out by byte of a 64-pixel block (byte b is channel b % 3: blue, green,
// red; the parameters run red, green, blue). The 16-bit arrays are by lane j of a vector of
// 16-bit lanes: the even byte 2j and the odd byte 2j + 1. The AVX2 rows read the first 48
// bytes (one 16-pixel block a lane).
struct RuleColourPattern {
    bool add, light;
    bool lightClamps;  // some |light| above 258: a weighed light can then pass 256
    uint16_t lightEven[96], lightOdd[96];  // |light|
    uint16_t addEven[96], addOdd[96];      // |add|
    uint16_t lightNegEven[96], lightNegOdd[96];  // 256 where light < 0, else 0
    uint8_t lightUp[192];                  // 0xFF where light >= 0
    uint8_t addUp[192], addDown[192];      // 0xFF where add > 0 / add < 0
};

RuleColourPattern MakeRuleColourPattern(const int16_t* color) {
    RuleColourPattern p{};
    p.add = color[3] != 0 || color[4] != 0 || color[5] != 0;
    p.light = color[0] != 0 || color[1] != 0 || color[2] != 0;
    for (int c = 0; c < 3; ++c) p.lightClamps |= color[c] > 258 || color[c] < -258;
    for (int b = 0; b < 192; ++b) {
        const int par = 2 - b % 3;
        const int l = color[par], a = color[3 + par];
        const uint16_t lm = static_cast<uint16_t>(l < 0 ? -l : l), am = static_cast<uint16_t>(a < 0 ? -a : a);
        const int j = b / 2;
        (b % 2 == 0 ? p.lightEven : p.lightOdd)[j] = lm;
        (b % 2 == 0 ? p.addEven : p.addOdd)[j] = am;
        (b % 2 == 0 ? p.lightNegEven : p.lightNegOdd)[j] = static_cast<uint16_t>(l < 0 ? 256 : 0);
        p.lightUp[b] = static_cast<uint8_t>(l >= 0 ? 0xFF : 0);
        p.addUp[b] = static_cast<uint8_t>(a > 0 ? 0xFF : 0);
        p.addDown[b] = static_cast<uint8_t>(a < 0 ? 0xFF : 0);
    }
    return p;
}

// The pattern of the last parameters this thread used: the rows of a wipe's frames share them.
const RuleColourPattern& CachedRuleColourPattern(const int16_t* color) {
    return CachedPattern<RuleColourPattern, 6, MakeRuleColourPattern>(color);
}

// The light step of a row: none, light whose weighed values stay below 256 (every |light| up
// to 258: 127 * 258 / 128 < 256), or light that may need clamping to 256.
enum LightStep { NO_LIGHT = 0, LIGHT_IN_RANGE = 1, LIGHT_CLAMPED = 2 };

// ---------------------------------------------------------------------------------------
// AVX2: a 32-pixel block is three plain vectors (vector k: bytes 32k .. 32k + 31), as the
// masked rows lay them out: each vector's alphas come from a broadcast window of 16 alphas and
// one shuffle, and its bytes' weights from those alphas.
// ---------------------------------------------------------------------------------------

ZARN_AVX2_INLINE __m256i Load256(const void* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

struct RuleColour256 {
    Expand256 spread;   // the alphas of vector k's bytes from their window
    __m256i packOrder;  // the saturating pack's bytes back to lane order
    __m256i lightEven[3], lightOdd[3], lightNegEven[3], lightNegOdd[3], lightUp[3];
    __m256i addEven[3], addOdd[3], addUp[3], addDown[3];
};

ZARN_AVX2_INLINE RuleColour256 MakeRuleColour256(const RuleColourPattern& p) {
    RuleColour256 fx;
    fx.spread = LoadExpand256();
    fx.packOrder = BothLanes(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    // Vector k's 16-bit lanes are lanes 16k .. 16k + 15 of the block, its bytes 32k .. 32k + 31.
    for (int k = 0; k < 3; ++k) {
        fx.lightEven[k] = Load256(p.lightEven + 16 * k);
        fx.lightOdd[k] = Load256(p.lightOdd + 16 * k);
        fx.lightNegEven[k] = Load256(p.lightNegEven + 16 * k);
        fx.lightNegOdd[k] = Load256(p.lightNegOdd + 16 * k);
        fx.lightUp[k] = Load256(p.lightUp + 32 * k);
        fx.addEven[k] = Load256(p.addEven + 16 * k);
        fx.addOdd[k] = Load256(p.addOdd + 16 * k);
        fx.addUp[k] = Load256(p.addUp + 32 * k);
        fx.addDown[k] = Load256(p.addDown + 32 * k);
    }
    return fx;
}

// Colour add then light of one vector v by its bytes' weights (we, wo: wgt << 9 of the even
// and the odd bytes).
template <bool ADD, int LIGHT>
ZARN_AVX2_INLINE __m256i ColourByWeight256(__m256i v, __m256i we, __m256i wo, const RuleColour256& fx, int k) {
    if constexpr (ADD) {
        const __m256i me = _mm256_mulhi_epu16(we, fx.addEven[k]), mo = _mm256_mulhi_epu16(wo, fx.addOdd[k]);
        const __m256i mag = _mm256_shuffle_epi8(_mm256_packus_epi16(me, mo), fx.packOrder);
        v = _mm256_subs_epu8(_mm256_adds_epu8(v, _mm256_and_si256(mag, fx.addUp[k])), _mm256_and_si256(mag, fx.addDown[k]));
    }
    if constexpr (LIGHT != NO_LIGHT) {
        // The magnitude (clamped to 256), then |magnitude - 256| = 256 - magnitude where the
        // light is negative.
        __m256i even = _mm256_mulhi_epu16(we, fx.lightEven[k]), odd = _mm256_mulhi_epu16(wo, fx.lightOdd[k]);
        if constexpr (LIGHT == LIGHT_CLAMPED) {
            const __m256i c256 = _mm256_set1_epi16(256);
            even = _mm256_min_epu16(even, c256);
            odd = _mm256_min_epu16(odd, c256);
        }
        even = _mm256_abs_epi16(_mm256_sub_epi16(even, fx.lightNegEven[k]));
        odd = _mm256_abs_epi16(_mm256_sub_epi16(odd, fx.lightNegOdd[k]));
        const __m256i up = fx.lightUp[k];
        const __m256i x = _mm256_xor_si256(v, up);
        const __m256i e = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 8), even);
        const __m256i o = _mm256_mulhi_epu16(_mm256_and_si256(x, _mm256_set1_epi16(static_cast<short>(0xFF00))), odd);
        v = _mm256_add_epi8(_mm256_or_si256(e, _mm256_slli_epi16(o, 8)), _mm256_and_si256(v, up));
    }
    return v;
}

// The outcome bits while they are gathered: the per-pixel alpha masks (bit i: pixel i) and
// the pixels of middle alphas equal or not to their source, as the masked rows keep them.
struct Outcomes256 {
    uint32_t skipped = 0, full = 0;
    MaskedOutcomes exact;

    uint32_t Bits() const {
        return (skipped != 0 ? BLEND_OUT_SKIPPED : 0u) | (full != 0 || exact.equalMid != 0 ? BLEND_OUT_EQUAL : 0u) |
               (exact.partial != 0 ? BLEND_OUT_PARTIAL : 0u);
    }
};

constexpr uint32_t kAllOutcomes = BLEND_OUT_SKIPPED | BLEND_OUT_EQUAL | BLEND_OUT_PARTIAL;

// One 32-pixel block; valid: the pixels of the block that belong to the run (bit i: pixel i;
// the others have alpha 0). GATHER: the outcome bits are still being worked out.
template <bool AFTER, bool ADD, int LIGHT, bool GATHER>
ZARN_AVX2_INLINE void RuleColourBlock256(uint8_t* d, const uint8_t* b, const uint8_t* s, const uint8_t* alpha,
                                         uint32_t valid, const RuleColour256& fx, Outcomes256& o) {
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i zv = _mm256_setzero_si256();
    const __m256i a = Load256(alpha);
    const __m256i zeroV = _mm256_cmpeq_epi8(a, zv), fullV = _mm256_cmpeq_epi8(a, ones);
    uint32_t mid = 0;
    if constexpr (GATHER) {
        const uint32_t zero = static_cast<uint32_t>(_mm256_movemask_epi8(zeroV));
        const uint32_t full = static_cast<uint32_t>(_mm256_movemask_epi8(fullV));
        o.skipped |= zero & valid;
        o.full |= full;
        mid = ~(zero | full);
    }
    // Blocks wholly outside or wholly inside a rule's moving edge: all skipped, or all taken
    // from the source (weight 0: uncoloured).
    if (AllOnes256(zeroV)) {
        if (b != d) std::memcpy(d, b, 96);
        return;
    }
    if (AllOnes256(fullV)) {
        std::memcpy(d, s, 96);
        return;
    }
    const __m256i hiByte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    __m256i e[3], pairs = zv;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m256i dv = Load256(b + 32 * k);
        __m256i sv = Load256(s + 32 * k);
        const __m256i ae = ExpandAlphas256(alpha, fx.spread, k);
        // Doubled weights of the bytes: 2 * min(a, 255 - a), in the high bytes of the lanes.
        const __m256i w = _mm256_min_epu8(ae, _mm256_xor_si256(ae, ones));
        const __m256i ws = _mm256_add_epi8(w, w);
        const __m256i we = _mm256_slli_epi16(ws, 8), wo = _mm256_and_si256(ws, hiByte);
        if constexpr (!AFTER) sv = ColourByWeight256<ADD, LIGHT>(sv, we, wo, fx, k);
        __m256i r = LerpDiff256(dv, sv, ae);
        if constexpr (AFTER) r = ColourByWeight256<ADD, LIGHT>(r, we, wo, fx, k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * k), r);
        if constexpr (GATHER) {
            // A pixel wholly equal has two equal bytes of middle alphas in one 16-bit lane:
            // only blocks with such a lane are looked at pixel by pixel.
            e[k] = _mm256_cmpeq_epi8(dv, sv);
            const __m256i notMid = _mm256_or_si256(_mm256_cmpeq_epi8(ae, zv), _mm256_cmpeq_epi8(ae, ones));
            const __m256i candidates = _mm256_andnot_si256(notMid, e[k]);
            pairs = _mm256_or_si256(pairs, _mm256_and_si256(candidates, _mm256_srli_epi16(candidates, 8)));
        }
    }
    if constexpr (GATHER) {
        if (_mm256_testz_si256(pairs, pairs) == 0) {
            uint32_t eb[3];
            for (int k = 0; k < 3; ++k) eb[k] = static_cast<uint32_t>(_mm256_movemask_epi8(e[k]));
            AddMaskedOutcomes(o.exact, mid, eb);
        } else {
            o.exact.partial |= mid;
        }
    }
}

template <bool AFTER, bool ADD, int LIGHT>
ZARN_AVX2 uint32_t RuleColourRow256(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* alpha,
                                    const RuleColour256& fx, int count) {
    Outcomes256 o;
    int i = 0;
    // The outcome bits are gathered only until all are set; the rest of the row only moves.
    for (; i + 32 <= count && o.Bits() != kAllOutcomes; i += 32)
        RuleColourBlock256<AFTER, ADD, LIGHT, true>(dst + 3 * i, base + 3 * i, src + 3 * i, alpha + i, 0xFFFFFFFFu,
                                                    fx, o);
    for (; i + 32 <= count; i += 32)
        RuleColourBlock256<AFTER, ADD, LIGHT, false>(dst + 3 * i, base + 3 * i, src + 3 * i, alpha + i, 0xFFFFFFFFu,
                                                     fx, o);
    if (i < count) {
        // The last pixels as a block of their own in scratch bytes, the pixels past the run
        // given alpha 0.
        const int n = count - i;
        const size_t bytes = 3 * static_cast<size_t>(n);
        alignas(32) uint8_t d[96] = {}, s[96] = {}, a[32] = {};
        std::memcpy(d, base + 3 * i, bytes);
        std::memcpy(s, src + 3 * i, bytes);
        std::memcpy(a, alpha + i, static_cast<size_t>(n));
        RuleColourBlock256<AFTER, ADD, LIGHT, true>(d, d, s, a, (uint32_t{1} << n) - 1, fx, o);
        std::memcpy(dst + 3 * i, d, bytes);
    }
    return o.Bits();
}

template <bool AFTER>
ZARN_AVX2 uint32_t RuleColourRowBySteps256(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                           const uint8_t* alpha, const RuleColourPattern& p, int count) {
    const RuleColour256 fx = MakeRuleColour256(p);
    const int light = !p.light ? NO_LIGHT : p.lightClamps ? LIGHT_CLAMPED : LIGHT_IN_RANGE;
    if (p.add) {
        if (light == LIGHT_CLAMPED) return RuleColourRow256<AFTER, true, LIGHT_CLAMPED>(dst, base, src, alpha, fx, count);
        if (light == LIGHT_IN_RANGE) return RuleColourRow256<AFTER, true, LIGHT_IN_RANGE>(dst, base, src, alpha, fx, count);
        return RuleColourRow256<AFTER, true, NO_LIGHT>(dst, base, src, alpha, fx, count);
    }
    if (light == LIGHT_CLAMPED) return RuleColourRow256<AFTER, false, LIGHT_CLAMPED>(dst, base, src, alpha, fx, count);
    if (light == LIGHT_IN_RANGE) return RuleColourRow256<AFTER, false, LIGHT_IN_RANGE>(dst, base, src, alpha, fx, count);
    return RuleColourRow256<AFTER, false, NO_LIGHT>(dst, base, src, alpha, fx, count);
}

}  // namespace

ZARN_AVX2 uint32_t BlendRowRuleColourOverAvx2(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                              const uint8_t* alpha, const int16_t* color, bool after, int count) {
    if (count <= 0) return 0;
    const RuleColourPattern& p = CachedRuleColourPattern(color);
    return after ? RuleColourRowBySteps256<true>(dst, base, src, alpha, p, count)
                 : RuleColourRowBySteps256<false>(dst, base, src, alpha, p, count);
}

namespace {

// ---------------------------------------------------------------------------------------
// AVX-512: a block is 64 pixels in three plain 64-byte vectors; the byte permute spreads each
// pixel's alpha and weight to its three bytes across the whole vector, and the outcome bits
// are worked out on 64-bit compare masks (one bit a byte) as the masked AVX-512 rows do.
// ---------------------------------------------------------------------------------------

// The byte permute (the zero-masking form: the plain one leaves an undefined pass-through that
// the compiler warns of).
ZARN_AVX512_INLINE __m512i Permute512(__m512i idx, __m512i v) { return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, idx, v); }

struct RuleColour512 {
    __m512i expand[3];  // byte j of vector k takes the byte of pixel (64k + j) / 3
    __m512i expandEvenHigh[3];  // byte 2i + 1 of vector k takes the byte of pixel (64k + 2i) / 3
    __m512i pairLo[3], pairHi[3];  // the move's weight pairs (0 - a, a) in byte unpack order
    __m512i packOrder;
    __m512i lightEven[3], lightOdd[3], lightUp[3], addEven[3], addOdd[3];
    __m512i lightUpBiased[3];  // lightUp ^ 0x80
    __mmask32 lightNegEven[3], lightNegOdd[3];
    __mmask64 addUp[3], addDown[3];
};

// idx: byte j of vector k takes pixel (64k + j) / 3; evenHigh: byte j takes the pixel of byte
// j - 1 (used on the odd bytes, each the high byte of a 16-bit lane over an even byte).
struct ExpandTable512 {
    alignas(64) uint8_t idx[3][64];
    alignas(64) uint8_t evenHigh[3][64];
    // The move's weight pairs of vector k, in the order of the byte unpacks of its low (pairLo)
    // and high (pairHi) halves: 64 + p (0 - a of pixel p, the second table) then p (a).
    alignas(64) uint8_t pairLo[3][64], pairHi[3][64];
};

constexpr ExpandTable512 MakeExpandTable512() {
    ExpandTable512 t{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
            t.idx[k][j] = static_cast<uint8_t>((64 * k + j) / 3);
            t.evenHigh[k][j] = static_cast<uint8_t>((64 * k + (j | 1) - 1) / 3);
            const int lane = j / 16, i = (j % 16) / 2, second = j % 2 == 0 ? 64 : 0;
            t.pairLo[k][j] = static_cast<uint8_t>(second + (64 * k + 16 * lane + i) / 3);
            t.pairHi[k][j] = static_cast<uint8_t>(second + (64 * k + 16 * lane + 8 + i) / 3);
        }
    return t;
}

constexpr ExpandTable512 kExpand512 = MakeExpandTable512();

ZARN_AVX512_INLINE RuleColour512 MakeRuleColour512(const RuleColourPattern& p) {
    RuleColour512 fx;
    for (int k = 0; k < 3; ++k) {
        fx.expand[k] = _mm512_load_si512(kExpand512.idx[k]);
        fx.expandEvenHigh[k] = _mm512_load_si512(kExpand512.evenHigh[k]);
        fx.pairLo[k] = _mm512_load_si512(kExpand512.pairLo[k]);
        fx.pairHi[k] = _mm512_load_si512(kExpand512.pairHi[k]);
        fx.lightEven[k] = _mm512_loadu_si512(p.lightEven + 32 * k);
        fx.lightOdd[k] = _mm512_loadu_si512(p.lightOdd + 32 * k);
        fx.lightUp[k] = _mm512_loadu_si512(p.lightUp + 64 * k);
        fx.lightUpBiased[k] = _mm512_xor_si512(fx.lightUp[k], _mm512_set1_epi8(static_cast<char>(0x80)));
        fx.addEven[k] = _mm512_loadu_si512(p.addEven + 32 * k);
        fx.addOdd[k] = _mm512_loadu_si512(p.addOdd + 32 * k);
        const __m512i negEven = _mm512_loadu_si512(p.lightNegEven + 32 * k);
        const __m512i negOdd = _mm512_loadu_si512(p.lightNegOdd + 32 * k);
        fx.lightNegEven[k] = _mm512_test_epi16_mask(negEven, negEven);
        fx.lightNegOdd[k] = _mm512_test_epi16_mask(negOdd, negOdd);
        fx.addUp[k] = _mm512_movepi8_mask(_mm512_loadu_si512(p.addUp + 64 * k));
        fx.addDown[k] = _mm512_movepi8_mask(_mm512_loadu_si512(p.addDown + 64 * k));
    }
    fx.packOrder = _mm512_maskz_broadcast_i32x4(~__mmask16{0},
                                                _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    return fx;
}

// The move works on bytes taken 128 lower (b ^ 0x80), so the colour step takes its bytes in
// that form or plain (IN_BIASED) and gives them back in either (OUT_BIASED): the light's last
// add and its xor fold the bias into operations it does anyway.
template <bool ADD, int LIGHT, bool IN_BIASED, bool OUT_BIASED>
ZARN_AVX512_INLINE __m512i ColourByWeight512(__m512i v, __m512i we, __m512i wo, const RuleColour512& fx, int k) {
    static_assert(IN_BIASED != OUT_BIASED, "the colour step either takes or gives the bias");
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    bool biased = IN_BIASED;
    if constexpr (ADD) {
        if (biased) v = _mm512_xor_si512(v, bias);
        biased = false;
        const __m512i me = _mm512_mulhi_epu16(we, fx.addEven[k]), mo = _mm512_mulhi_epu16(wo, fx.addOdd[k]);
        const __m512i mag = _mm512_shuffle_epi8(_mm512_packus_epi16(me, mo), fx.packOrder);
        v = _mm512_mask_adds_epu8(v, fx.addUp[k], v, mag);
        v = _mm512_mask_subs_epu8(v, fx.addDown[k], v, mag);
    }
    if constexpr (LIGHT != NO_LIGHT) {
        const __m512i c256 = _mm512_set1_epi16(256);
        __m512i even = _mm512_mulhi_epu16(we, fx.lightEven[k]), odd = _mm512_mulhi_epu16(wo, fx.lightOdd[k]);
        if constexpr (LIGHT == LIGHT_CLAMPED) {
            even = _mm512_min_epu16(even, c256);
            odd = _mm512_min_epu16(odd, c256);
        }
        even = _mm512_mask_sub_epi16(even, fx.lightNegEven[k], c256, even);
        odd = _mm512_mask_sub_epi16(odd, fx.lightNegOdd[k], c256, odd);
        // The odd bytes' product x * m stays below 65536: its high byte is floor(x * m / 256).
        // x = c ^ up, the bytes' own part c & up added back (0x80 added to it is its xor).
        const __m512i up = fx.lightUp[k];
        const __m512i x = _mm512_xor_si512(v, biased ? fx.lightUpBiased[k] : up);
        const __m512i e = _mm512_mulhi_epu16(_mm512_slli_epi16(x, 8), even);
        const __m512i o = _mm512_mullo_epi16(_mm512_srli_epi16(x, 8), odd);
        const __m512i eo = _mm512_ternarylogic_epi32(e, o, _mm512_set1_epi16(static_cast<short>(0xFF00)), 0xF8);  // e | (o & c)
        __m512i own;
        if (biased)
            own = _mm512_ternarylogic_epi32(v, up, bias, 0x48);  // (v ^ b) & up
        else
            own = OUT_BIASED ? _mm512_ternarylogic_epi32(v, up, bias, 0x6A)   // (v & up) ^ b
                             : _mm512_and_si512(v, up);
        return _mm512_add_epi8(eo, own);
    }
    return biased != OUT_BIASED ? _mm512_xor_si512(v, bias) : v;
}

// Byte j of lane L of the packed result: the high byte of word j of lane L of lo (j < 8) or of
// word j - 8 of hi.
ZARN_AVX512_INLINE __m512i HighBytesOrder() {
    alignas(64) static const uint8_t order[64] = {
        1,  3,  5,  7,  9,  11, 13, 15, 65, 67, 69, 71, 73, 75, 77, 79, 17, 19, 21, 23, 25, 27,
        29, 31, 81, 83, 85, 87, 89, 91, 93, 95, 33, 35, 37, 39, 41, 43, 45, 47, 97, 99, 101, 103,
        105, 107, 109, 111, 49, 51, 53, 55, 57, 59, 61, 63, 113, 115, 117, 119, 121, 123, 125, 127};
    return _mm512_load_si512(order);
}

// d + (((s - d) * a) >> 8) = floor((d * (256 - a) + s * a) / 256) by one multiply-add of each
// byte pair: the weights 256 - a (as the byte 0 - a) and a unsigned, the bytes taken 128 lower
// (ds, ss: d ^ 0x80, s ^ 0x80) as signed bytes, so the sum lies within -128 * 256 .. 127 * 256
// (no saturation) and its high byte (the sum over 256, rounded down) is the result 128 lower,
// as a signed byte, which is what this returns; one byte permute gathers the high bytes of
// both halves in order. Alpha 0 (weights 0, 0) keeps d, 255 takes s. The weight pairs (wlo,
// whi) come from the pixels' alphas by one two-table permute each, in the unpacks' order; a is
// the alphas spread to the bytes.
ZARN_AVX512_INLINE __m512i LerpBiased512(__m512i ds, __m512i ss, __m512i a, __m512i wlo, __m512i whi) {
    const __m512i lo = _mm512_maddubs_epi16(wlo, _mm512_unpacklo_epi8(ds, ss));
    const __m512i hi = _mm512_maddubs_epi16(whi, _mm512_unpackhi_epi8(ds, ss));
    const __m512i r = _mm512_permutex2var_epi8(lo, HighBytesOrder(), hi);
    return _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(r, _mm512_testn_epi8_mask(a, a), ds),
                                _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8(static_cast<char>(0xFF))), ss);
}

template <bool AFTER, bool ADD, int LIGHT>
ZARN_AVX512_BMI uint32_t RuleColourRow512(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* alpha,
                                          const RuleColour512& fx, int count, int* done) {
    const __m512i ones = _mm512_set1_epi8(static_cast<char>(0xFF));
    constexpr __mmask64 kOddBytes = 0xAAAAAAAAAAAAAAAAull;
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    uint64_t skipped = 0, equal = 0, partial = 0;
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i a = _mm512_loadu_si512(alpha + i);
        const uint64_t zero = _mm512_testn_epi8_mask(a, a);
        const uint64_t full = _mm512_cmpeq_epi8_mask(a, ones);
        skipped |= zero;
        equal |= full;
        uint8_t* d = dst + 3 * i;
        const uint8_t* b = base + 3 * i;
        const uint8_t* s = src + 3 * i;
        if (zero == ~uint64_t{0}) {
            if (b != d) std::memcpy(d, b, 192);
            continue;
        }
        if (full == ~uint64_t{0}) {
            std::memcpy(d, s, 192);
            continue;
        }
        const uint64_t mid = ~(zero | full);
        const __m512i w = _mm512_min_epu8(a, _mm512_xor_si512(a, ones));
        const __m512i w2 = _mm512_add_epi8(w, w);
        const __m512i ia = _mm512_sub_epi8(_mm512_setzero_si512(), a);
        // Once the row has an equal and a partial pixel, no later pixel changes its outcome bits.
        const bool outcomes = equal == 0 || partial == 0;
        uint64_t e[3] = {0, 0, 0};
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m512i ds = _mm512_xor_si512(_mm512_loadu_si512(b + 64 * k), bias);
            const __m512i sv = _mm512_loadu_si512(s + 64 * k);
            // The doubled weights of the even and the odd bytes placed straight in the high
            // bytes of the 16-bit lanes by the permute (the low bytes zeroed).
            const __m512i we = _mm512_maskz_permutexvar_epi8(kOddBytes, fx.expandEvenHigh[k], w2);
            const __m512i wo = _mm512_maskz_permutexvar_epi8(kOddBytes, fx.expand[k], w2);
            const __m512i ss = mid != 0 && !AFTER ? ColourByWeight512<ADD, LIGHT, false, true>(sv, we, wo, fx, k)
                                                  : _mm512_xor_si512(sv, bias);
            const __m512i rb = LerpBiased512(ds, ss, Permute512(fx.expand[k], a),
                                             _mm512_permutex2var_epi8(a, fx.pairLo[k], ia),
                                             _mm512_permutex2var_epi8(a, fx.pairHi[k], ia));
            const __m512i r = mid != 0 && AFTER ? ColourByWeight512<ADD, LIGHT, true, false>(rb, we, wo, fx, k)
                                                : _mm512_xor_si512(rb, bias);
            _mm512_storeu_si512(d + 64 * k, r);
            if (outcomes) e[k] = _mm512_cmpeq_epi8_mask(ds, ss);
        }
        if (outcomes) {
            const uint64_t eq = EqualPixels(e[0], e[1], e[2]);
            equal |= eq & mid;
            partial |= ~eq & mid;
        }
    }
    *done = i;
    return (skipped != 0 ? BLEND_OUT_SKIPPED : 0u) | (equal != 0 ? BLEND_OUT_EQUAL : 0u) |
           (partial != 0 ? BLEND_OUT_PARTIAL : 0u);
}

template <bool AFTER>
ZARN_AVX512_BMI uint32_t RuleColourRowBySteps512(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                                 const uint8_t* alpha, const RuleColourPattern& p, int count,
                                                 int* done) {
    const RuleColour512 fx = MakeRuleColour512(p);
    const int light = !p.light ? NO_LIGHT : p.lightClamps ? LIGHT_CLAMPED : LIGHT_IN_RANGE;
    if (p.add) {
        if (light == LIGHT_CLAMPED) return RuleColourRow512<AFTER, true, LIGHT_CLAMPED>(dst, base, src, alpha, fx, count, done);
        if (light == LIGHT_IN_RANGE) return RuleColourRow512<AFTER, true, LIGHT_IN_RANGE>(dst, base, src, alpha, fx, count, done);
        return RuleColourRow512<AFTER, true, NO_LIGHT>(dst, base, src, alpha, fx, count, done);
    }
    if (light == LIGHT_CLAMPED) return RuleColourRow512<AFTER, false, LIGHT_CLAMPED>(dst, base, src, alpha, fx, count, done);
    if (light == LIGHT_IN_RANGE) return RuleColourRow512<AFTER, false, LIGHT_IN_RANGE>(dst, base, src, alpha, fx, count, done);
    return RuleColourRow512<AFTER, false, NO_LIGHT>(dst, base, src, alpha, fx, count, done);
}

}  // namespace

ZARN_AVX512_BMI uint32_t BlendRowRuleColourOverAvx512(uint8_t* dst, const uint8_t* base, const uint8_t* src,
                                                      const uint8_t* alpha, const int16_t* color, bool after,
                                                      int count) {
    if (count <= 0) return 0;
    const RuleColourPattern& p = CachedRuleColourPattern(color);
    int i = 0;
    uint32_t out = after ? RuleColourRowBySteps512<true>(dst, base, src, alpha, p, count, &i)
                         : RuleColourRowBySteps512<false>(dst, base, src, alpha, p, count, &i);
    if (i < count)
        out |= BlendRowRuleColourOverAvx2(dst + 3 * i, base + 3 * i, src + 3 * i, alpha + i, color, after, count - i);
    return out;
}

#endif
