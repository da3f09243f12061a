// The scenario's random generator: the C runtime's linear congruential generator
// (state = state x 214013 + 2531011, result = bits 16 to 30). Every thread has a state of its
// own that starts at 1: the script thread seeds its state when it constructs the engine; the
// sub-process thread, started anew for each blocking question, draws from the initial state.
#pragma once

#include <cstdint>

void SeedScriptRandom(uint32_t seed);  // the calling thread's state
int32_t NextScriptRandom();  // 0 to 32767
// "RAND": a value between a and b inclusive (in either order), without overflow for any range.
int32_t ScriptRandomRange(int32_t a, int32_t b);
