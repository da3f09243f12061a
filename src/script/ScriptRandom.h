// The scenario's random generator: the C runtime's linear congruential generator
// (state = state x 214013 + 2531011, result = bits 16 to 30). One state for both script
// threads, seeded when the engine is constructed.
#pragma once

#include <cstdint>

void SeedScriptRandom(uint32_t seed);
int32_t NextScriptRandom();  // 0 to 32767
// "RAND": a value between a and b inclusive (in either order), without overflow for any range.
int32_t ScriptRandomRange(int32_t a, int32_t b);
