// Auto mode: while it runs, a thread times the wait (and the voice plus an extra time) after a
// message or a click wait began, and the waiting command then takes the advance as a click.
//
// The state byte (AUTO_MODE_OFF ... AUTO_MODE_ADVANCE in common/ScriptHooks.h) has one writer
// per transition: the waits and "MSGWNDTEXT" arm it (0 -> 1), the thread starts the timing
// (1 -> 2), the waiting command that may be advanced takes the advance (2 -> 3, once the
// thread found the time passed) and ends it (-> 0). The thread never looks at the script
// process itself: the advance is only ever taken by one of the commands that may be advanced,
// so no other command can be advanced, and none early.
#pragma once

#include <atomic>
#include <cstdint>

struct AutoModeBlock {
    std::atomic<uint8_t> run{0};        // the thread shall run; "StopAutoMode" clears it
    std::atomic<uint32_t> waitMs{0};    // before an advance
    std::atomic<uint32_t> extraMs{0};   // after the voice fell silent (voice wait on)
    std::atomic<uint8_t> state{0};
    std::atomic<uint8_t> timePassed{0}; // the thread found the wait (and voice) over
};
extern AutoModeBlock gAutoMode;
extern std::atomic<uint8_t> gAutoModeRunning;  // an auto-mode thread exists
extern std::atomic<uint8_t> gAutoVoiceWait;    // also wait for the voice (1 at start)

// One 10 ms step of the thread. countMs is the thread's timer; returns true when the timer
// must start again at 0 (a new wait began, or the message window is hidden).
struct AutoModeTiming {
    uint32_t voiceSeenMs = 0;
};
bool StepAutoMode(AutoModeTiming& t, uint32_t countMs, bool voicePlaying);

// "StartAutoMode": starts the thread when none exists (true); false while an older one still
// exists (its run flag is then cleared; the command waits and tries again).
bool StartAutoModeThread();
// "StopAutoMode": the thread ends within 10 ms.
void StopAutoMode();
// The state as a command that may be advanced sees it: a timing state whose time has passed
// becomes the advance here.
uint8_t TakeAutoModeState();
void SetAutoModeState(uint8_t state);
// Blocks until no auto-mode thread exists or timeoutMs passed; true when none exists.
bool WaitForAutoModeEnd(int timeoutMs);
// Ends the waits of the thread (quit).
void WakeAutoModeThread();
// The thread procedure (counted in gLiveThreads).
void RunAutoModeThread();
