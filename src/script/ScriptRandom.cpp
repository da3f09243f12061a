// The scenario's random generator.
#include "script/ScriptRandom.h"

namespace {
// Each thread draws from its own state, which starts at the generator's initial value 1.
thread_local uint32_t tRandomState = 1;
}  // namespace

void SeedScriptRandom(uint32_t seed) { tRandomState = seed; }

int32_t NextScriptRandom() {
    tRandomState = tRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((tRandomState >> 16) & 0x7FFF);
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
