// SSSE3 and AVX2 gathers of the nearest-sampled scale (BlendScaled): each target pixel of a
// row takes the source pixel (or mask byte) of its column, the same bytes as the reference
// loop in BlendPrimitives.cpp.
//
// Target pixels go in groups of 4. A group whose source pixels lie in order within 16 bytes
// of the row (a scale to 3/4 or larger) is one 16-byte load and one byte shuffle whose
// control comes from the columns: byte 3j + b of the group is byte 3 (col[j] - col[0]) + b of
// the window. A group within 32 bytes (a scale down to about 1/3) takes two windows, each
// shuffled to its own bytes (a control byte with its high bit set gives 0) and ORed.
// Any other group (columns out of order, a smaller scale, or windows that would pass the end
// of the row) fetches each pixel as the 4-byte word at its first byte and keeps the low 3
// bytes: the AVX2 rows gather 8 such words, the SSSE3 rows load them one by one. Near the end
// of the row the word would pass the row's last byte (rows need not be followed by more
// memory: the top row of a picture is the last of its block), so it is read up to 3 bytes
// earlier and shifted down by as many bytes: a word at byte o of a row of n bytes is read at
// o - k, k = max(0, o + 4 - n), and shifted right by 8k bits. Rows shorter than one word take
// the plain loop. The mask rows gather words the same way and keep their low bytes.
//
// The columns are the same for every row of a draw: the AVX2 row works out each block's kind,
// window offsets and shuffle control on the first row and keeps them in the columns' record
// (ScaledColumns::prepared), so the later rows only load and shuffle.
#include "graphics/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

#define ZARN_SSSE3 __attribute__((target("ssse3")))
#define ZARN_AVX2 __attribute__((target("avx2")))

inline void CopyPixel(uint8_t* d, const uint8_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// The word whose low byte is byte o of a row of n >= 4 bytes.
inline uint32_t WordAt(const uint8_t* row, int32_t n, int32_t o) {
    const int32_t k = o + 4 > n ? o + 4 - n : 0;
    uint32_t w;
    std::memcpy(&w, row + (o - k), 4);
    return w >> (8 * k);
}

// The control bytes of a group of 4 pixels: 3 (col[j] - col[0]) + b, from the column
// distances d (one a 32-bit element).
ZARN_SSSE3 inline __m128i GroupControl128(__m128i d) {
    const __m128i expand = _mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1);
    const __m128i inPixel = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0);
    const __m128i d3 = _mm_add_epi32(d, _mm_add_epi32(d, d));
    return _mm_add_epi8(_mm_shuffle_epi8(d3, expand), inPixel);
}

// Whether every distance is 0 .. most (SSSE3 has no unsigned 32-bit minimum: both ends compared).
ZARN_SSSE3 inline bool DistancesWithin128(__m128i d, int most) {
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(d, _mm_setzero_si128()), _mm_cmpgt_epi32(d, _mm_set1_epi32(most)));
    return _mm_movemask_epi8(outside) == 0;
}

}  // namespace

ZARN_SSSE3 void ScaledPixelRowSsse3(uint8_t* pixels, const uint8_t* srcRow, ScaledColumns& columns) {
    const int32_t* col = columns.col;
    const int count = columns.count;
    const int32_t n = 3 * columns.srcWidth;
    int t = 0;
    if (n >= 4) {
        // Words b g r x -> 12 pixel bytes, then 4 bytes of slack.
        const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m128i fifteen = _mm_set1_epi8(15), sixteen = _mm_set1_epi8(16);
        for (; t + 4 <= count; t += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + t));
            const __m128i d = _mm_sub_epi32(c, _mm_shuffle_epi32(c, 0));
            const int32_t a = 3 * col[t];
            __m128i bytes;
            if (a + 16 <= n && DistancesWithin128(d, 4)) {
                bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + a)), GroupControl128(d));
            } else if (a + 32 <= n && DistancesWithin128(d, 9)) {
                const __m128i idx = GroupControl128(d);
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + a));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + a + 16));
                bytes = _mm_or_si128(_mm_shuffle_epi8(lo, _mm_or_si128(idx, _mm_cmpgt_epi8(idx, fifteen))),
                                     _mm_shuffle_epi8(hi, _mm_sub_epi8(idx, sixteen)));
            } else {
                const __m128i w = _mm_setr_epi32(static_cast<int>(WordAt(srcRow, n, 3 * col[t])),
                                                 static_cast<int>(WordAt(srcRow, n, 3 * col[t + 1])),
                                                 static_cast<int>(WordAt(srcRow, n, 3 * col[t + 2])),
                                                 static_cast<int>(WordAt(srcRow, n, 3 * col[t + 3])));
                bytes = _mm_shuffle_epi8(w, compact);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 3 * t), bytes);
        }
    }
    for (; t < count; ++t) CopyPixel(pixels + 3 * t, srcRow + 3 * static_cast<size_t>(col[t]));
}

ZARN_SSSE3 void ScaledMaskRowSsse3(uint8_t* mask, const uint8_t* maskRow, int32_t step, int32_t srcWidth,
                                   const int32_t* col, int count) {
    const int32_t n = step * srcWidth;
    int t = 0;
    if (n >= 4) {
        const __m128i low = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        for (; t + 4 <= count; t += 4) {
            const __m128i v = _mm_setr_epi32(static_cast<int>(WordAt(maskRow, n, step * col[t])),
                                             static_cast<int>(WordAt(maskRow, n, step * col[t + 1])),
                                             static_cast<int>(WordAt(maskRow, n, step * col[t + 2])),
                                             static_cast<int>(WordAt(maskRow, n, step * col[t + 3])));
            const int packed = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, low));
            std::memcpy(mask + t, &packed, 4);
        }
    }
    for (; t < count; ++t) mask[t] = maskRow[static_cast<size_t>(col[t]) * step];
}

namespace {

// The 8 words whose low bytes are bytes o of a row of n >= 4 bytes (limit = n - 4).
ZARN_AVX2 inline __m256i GatherWords256(const uint8_t* row, __m256i o, __m256i limit) {
    const __m256i k = _mm256_max_epi32(_mm256_sub_epi32(o, limit), _mm256_setzero_si256());
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), _mm256_sub_epi32(o, k), 1);
    return _mm256_srlv_epi32(w, _mm256_slli_epi32(k, 3));
}

}  // namespace

namespace {

// What the AVX2 row records of each block of 8 target pixels (two groups of 4, one a lane):
// how it is fetched, the byte offsets of its two windows and their shuffle control.
enum : int32_t { BLOCK_ONE_WINDOW = 0, BLOCK_TWO_WINDOWS = 1, BLOCK_GATHER = 2 };
struct ScaledBlock256 {
    int32_t kind;
    int32_t a, b;  // the first bytes of the groups' windows
    int32_t spare[5];
    uint8_t control[32];
};

ZARN_AVX2 void PrepareScaledBlocks256(ScaledColumns& columns) {
    const int32_t* col = columns.col;
    const int32_t n = 3 * columns.srcWidth;
    const int blocks = n >= 4 ? columns.count / 8 : 0;
    columns.prepared.resize(static_cast<size_t>(blocks) * sizeof(ScaledBlock256));
    const __m256i expand = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1));
    const __m256i inPixel = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0));
    const __m256i four = _mm256_set1_epi32(4), nine = _mm256_set1_epi32(9);
    for (int i = 0; i < blocks; ++i) {
        const int t = 8 * i;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + t));
        // Column distances within each group (unsigned: columns out of order come out large).
        const __m256i d = _mm256_sub_epi32(c, _mm256_shuffle_epi32(c, 0));
        ScaledBlock256 blk{};
        blk.a = 3 * col[t];
        blk.b = 3 * col[t + 4];
        const int32_t far = std::max(blk.a, blk.b);
        if (far + 16 <= n && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(d, four), d)) == -1)
            blk.kind = BLOCK_ONE_WINDOW;
        else if (far + 32 <= n && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(d, nine), d)) == -1)
            blk.kind = BLOCK_TWO_WINDOWS;
        else
            blk.kind = BLOCK_GATHER;
        const __m256i idx =
            _mm256_add_epi8(_mm256_shuffle_epi8(_mm256_add_epi32(d, _mm256_add_epi32(d, d)), expand), inPixel);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blk.control), idx);
        std::memcpy(columns.prepared.data() + static_cast<size_t>(i) * sizeof blk, &blk, sizeof blk);
    }
    columns.ready = true;
}

}  // namespace

ZARN_AVX2 void ScaledPixelRowAvx2(uint8_t* pixels, const uint8_t* srcRow, ScaledColumns& columns) {
    if (!columns.ready) PrepareScaledBlocks256(columns);
    const int32_t* col = columns.col;
    const int count = columns.count;
    const int32_t n = 3 * columns.srcWidth;
    const int blocks = static_cast<int>(columns.prepared.size() / sizeof(ScaledBlock256));
    const uint8_t* prepared = columns.prepared.data();
    const __m256i limit = _mm256_set1_epi32(n - 4);
    // Per lane 12 pixel bytes and 4 spare; then the two lanes' 12 bytes side by side (24 bytes,
    // and 8 of slack the next block overwrites).
    const __m256i compact =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i fifteen = _mm256_set1_epi8(15), sixteen = _mm256_set1_epi8(16);
    for (int i = 0; i < blocks; ++i) {
        const uint8_t* rec = prepared + static_cast<size_t>(i) * sizeof(ScaledBlock256);
        int32_t head[3];
        std::memcpy(head, rec, sizeof head);
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rec + offsetof(ScaledBlock256, control)));
        const uint8_t* wa = srcRow + head[1];
        const uint8_t* wb = srcRow + head[2];
        __m256i bytes;
        if (head[0] == BLOCK_ONE_WINDOW) {
            bytes = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wb), reinterpret_cast<const __m128i*>(wa)), idx);
        } else if (head[0] == BLOCK_TWO_WINDOWS) {
            const __m256i lo = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wb), reinterpret_cast<const __m128i*>(wa));
            const __m256i hi =
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wb + 16), reinterpret_cast<const __m128i*>(wa + 16));
            bytes = _mm256_or_si256(_mm256_shuffle_epi8(lo, _mm256_or_si256(idx, _mm256_cmpgt_epi8(idx, fifteen))),
                                    _mm256_shuffle_epi8(hi, _mm256_sub_epi8(idx, sixteen)));
        } else {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + 8 * i));
            bytes = _mm256_shuffle_epi8(GatherWords256(srcRow, _mm256_add_epi32(c, _mm256_add_epi32(c, c)), limit), compact);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 24 * static_cast<size_t>(i)),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    for (int t = 8 * blocks; t < count; ++t) CopyPixel(pixels + 3 * t, srcRow + 3 * static_cast<size_t>(col[t]));
}

ZARN_AVX2 void ScaledMaskRowAvx2(uint8_t* mask, const uint8_t* maskRow, int32_t step, int32_t srcWidth,
                                 const int32_t* col, int count) {
    const int32_t n = step * srcWidth;
    int t = 0;
    if (n >= 4) {
        const __m256i limit = _mm256_set1_epi32(n - 4);
        const __m256i s = _mm256_set1_epi32(step);
        const __m256i low = _mm256_broadcastsi128_si256(
            _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 2, 3, 5, 6, 7);
        for (; t + 8 <= count; t += 8) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + t));
            const __m256i w = GatherWords256(maskRow, _mm256_mullo_epi32(c, s), limit);
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w, low), order);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + t), _mm256_castsi256_si128(bytes));
        }
    }
    for (; t < count; ++t) mask[t] = maskRow[static_cast<size_t>(col[t]) * step];
}

#endif
