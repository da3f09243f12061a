// The vectorised blend kernel sets this processor has, for tests that hold each against the
// scalar reference, and random bytes to feed them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/BlendKernels.h"

inline std::vector<const BlendKernels*> SimdKernelSets() {
    std::vector<const BlendKernels*> sets;
    for (const BlendKernels* k : {GetSsse3BlendKernels(), GetAvx2BlendKernels(), GetAvx512BlendKernels()})
        if (k != nullptr) sets.push_back(k);
    return sets;
}

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng() >> 24);
    return v;
}
