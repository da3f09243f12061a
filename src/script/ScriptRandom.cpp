// The scenario's random generator.
#include "script/ScriptRandom.h"

#include <atomic>

namespace {
std::atomic<uint32_t> gRandomState{1};
}

void SeedScriptRandom(uint32_t seed) { gRandomState.store(seed); }

int32_t NextScriptRandom() {
    uint32_t s = gRandomState.load();
    uint32_t n;
    do {
        n = s * 214013u + 2531011u;
    } while (!gRandomState.compare_exchange_weak(s, n));
    return static_cast<int32_t>((n >> 16) & 0x7FFF);
}

int32_t ScriptRandomRange(int32_t a, int32_t b) {
    int64_t lo = a < b ? a : b;
    int64_t hi = a < b ? b : a;
    // The draw of the original: r mod (hi - lo + 3) + lo, again when it lands on lo or hi + 2,
    // the result one less. The modulus is taken in 64 bits, so the widest ranges neither divide
    // by zero nor loop for ever.
    uint64_t span = static_cast<uint64_t>(hi - lo) + 3;
    for (int tries = 0;; ++tries) {
        uint32_t c = static_cast<uint32_t>(NextScriptRandom() % 16);
        uint32_t mask = ~0u << c;
        uint32_t r1 = static_cast<uint32_t>(NextScriptRandom());
        uint32_t r2 = static_cast<uint32_t>(NextScriptRandom());
        uint32_t r = ((r1 << c) & mask) | (r2 & ~mask);
        int64_t v = static_cast<int64_t>(r % span) + lo;
        if (v != lo && v != hi + 2) return static_cast<int32_t>(v - 1);
        if (tries > 64) return static_cast<int32_t>(lo);  // unreachable in practice
    }
}
