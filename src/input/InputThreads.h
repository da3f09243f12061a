// The input thread (key roles, decide pulse, skip request, key events, the cursor in game
// coordinates) and the button hit thread.
#pragma once

#include <cstdint>

#include "input/InputState.h"

struct ScriptEngine;
struct TraceState;

void RunInputThread();      // counted in gLiveThreads
void RunButtonHitThread();  // counted in gLiveThreads (input/Buttons.cpp)
// Any thread: something the input thread acts on changed (a press, a release, the cursor, the
// skip bytes, the window's activity, the quit). The thread ticks every millisecond while it
// has work and blocks otherwise.
void WakeInputThread();
// The quit: the input and auto-mode threads end their waits.
void WakeInputThreads();

// What one input cycle keeps from the one before.
struct InputCycleState {
    uint8_t handled[INPUT_KEY_COUNT] = {};   // the press has acted once
    uint8_t seenHeld[INPUT_KEY_COUNT] = {};  // the cycle saw the key held since it was idle
    bool ctrlAltDown = false;
    bool havePosition = false;
    int lastX = 0, lastY = 0;                // client position of the last cycle
    int64_t sumX = 0, sumY = 0;              // cursor movement of the measuring period
    uint32_t samples = 0;
    uint32_t cyclesSinceMove = 0;
};

// One cycle of the input thread: keys, skip, cursor, hold-off. Returns true while there is
// work for the next cycle (a key not idle, a held decide, the hold-off, skipping not yet
// following its request, the cursor still settling); false when the thread may block until
// woken. Tests call it directly on a driven clock.
bool RunInputCycle(InputCycleState& st);
// After a blocking wait: the measuring period of the cursor speed starts again (the idle time
// moved the cursor by nothing).
void ResumeInputCycles(InputCycleState& st);

// The dispatcher entry (under gButtonLock): at the start of a pass the decide pulse and the
// repeat states age.
void PollKeyRepeats(uint16_t proc, bool beginsPass);
// The whole dispatcher entry: the button decide and focus switch (input/Buttons.h), then the
// ageing above.
void PollKeysAndButtons(ScriptEngine& engine, uint16_t proc, TraceState& trace, bool beginsPass);

// Fills the input entries of gScriptHooks (skipping, decide pulse, key roles, clears, the
// dispatcher poll, auto mode).
void InstallInputHooks();
