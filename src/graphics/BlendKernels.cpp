// Scalar reference row kernels and the run-time choice of kernels.
#include "graphics/BlendKernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each pixel's alpha is its mask byte scaled by alphaMul: mask 255 with alphaMul 128 gives 32640
// >> 8 = 127. Only alphaMul 256 lets mask 255 stay 255 and copy the source exactly; 255 gives 254.
uint32_t BlendRowMaskedScalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul, int count) {
    uint32_t out = 0;
    for (int i = 0; i < count; ++i, dst += 3, src += 3) {
        const uint32_t a = (mask[i] * alphaMul) >> 8;
        // BlendPixelToward takes alphas from 1 and would report 0 as equal or partial, so a zero
        // is recorded here as skipped.
        if (a == 0) {
            out |= BLEND_OUT_SKIPPED;
            continue;
        }
        out |= BlendPixelToward(dst, src, a);
    }
    return out;
}

uint32_t BlendRowConstScalar(uint8_t* dst, const uint8_t* src, uint32_t alpha, int count) {
    uint32_t out = 0;
    // Tested before alpha: an empty run must return 0 (nothing visited, status 3), not the skipped
    // bit (status 0).
    if (count <= 0) return 0;
    if (alpha == 0) return BLEND_OUT_SKIPPED;
    for (int i = 0; i < count; ++i, dst += 3, src += 3) out |= BlendPixelToward(dst, src, alpha);
    return out;
}

uint32_t BlendRowFxMaskedScalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t alphaMul,
                                const int16_t* color, bool after, int count) {
    uint32_t out = 0;
    for (int i = 0; i < count; ++i, dst += 3, src += 3) {
        const uint32_t a = (mask[i] * alphaMul) >> 8;
        // With after set, BlendPixelFx colours the target whatever the alpha, so a pixel of alpha
        // 0 must not reach it.
        if (a == 0) {
            out |= BLEND_OUT_SKIPPED;
            continue;
        }
        out |= BlendPixelFx(dst, src, a, color, after);
    }
    return out;
}

uint32_t BlendRowFxConstScalar(uint8_t* dst, const uint8_t* src, uint32_t alpha, const int16_t* color, bool after,
                               int count) {
    uint32_t out = 0;
    if (count <= 0) return 0;
    if (alpha == 0) return BLEND_OUT_SKIPPED;
    for (int i = 0; i < count; ++i, dst += 3, src += 3) out |= BlendPixelFx(dst, src, alpha, color, after);
    return out;
}

// Positional, so the order must follow the struct; the members after fxConstantOver take their
// null defaults.
const BlendKernels kScalarKernels{"scalar", BlendRowMaskedScalar, BlendRowConstScalar, nullptr, nullptr, nullptr,
                                  BlendRowFxMaskedScalar, BlendRowFxConstScalar, nullptr, nullptr, nullptr};

// Null until the first request; the choice then stays, whatever happens to the environment
// variable later.
std::atomic<const BlendKernels*> gChosenKernels{nullptr};

const BlendKernels* ChooseKernels() {
    const char* want = std::getenv("ZARN_BLEND_KERNELS");
    // An unknown name, or a set the processor lacks, falls through to the automatic order below:
    // "avx512" on an AVX2 processor ends with the AVX2 set.
    if (want != nullptr) {
        if (std::strcmp(want, "scalar") == 0) return &kScalarKernels;
        if (std::strcmp(want, "ssse3") == 0 && GetSsse3BlendKernels() != nullptr) return GetSsse3BlendKernels();
        if (std::strcmp(want, "avx2") == 0 && GetAvx2BlendKernels() != nullptr) return GetAvx2BlendKernels();
        if (std::strcmp(want, "avx512") == 0 && GetAvx512BlendKernels() != nullptr) return GetAvx512BlendKernels();
    }
    if (const BlendKernels* k = GetAvx512BlendKernels()) return k;
    if (const BlendKernels* k = GetAvx2BlendKernels()) return k;
    if (const BlendKernels* k = GetSsse3BlendKernels()) return k;
    return &kScalarKernels;
}

}  // namespace

const BlendKernels& GetScalarBlendKernels() { return kScalarKernels; }

const BlendKernels& GetActiveBlendKernels() {
    const BlendKernels* k = gChosenKernels.load(std::memory_order_acquire);
    if (k == nullptr) {
        k = ChooseKernels();
        gChosenKernels.store(k, std::memory_order_release);
    }
    return *k;
}

// Null chooses again at once, reading the environment variable anew. Only the pointer is kept, so
// a set passed in must outlive its use.
void SetActiveBlendKernels(const BlendKernels* kernels) {
    gChosenKernels.store(kernels != nullptr ? kernels : ChooseKernels(), std::memory_order_release);
}
