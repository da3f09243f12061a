// The millisecond clock behind every wait, animation, effect, frame and button timing.
// Two counting modes: polling the performance counter on each read (gTimerQueueMode 0), or
// counting in periodic callbacks on the timer thread (gTimerQueueMode 1). The game speed
// level multiplies every counted step by (1 + 0.5 x level) unless the timer is exempt.
// The performance counter comes from the platform clock, which tests can replace.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct PreciseTimerTick {
    std::atomic<uint8_t> exempt{0};    // 1 = the game speed does not apply
    std::atomic<double> speed{1.0};    // own speed factor of the scaled variant
    int64_t frequency = 0;
    int64_t lastTick = 0;              // counter value of the last counted step
    int64_t startTick = 0;             // counter value at start
};

struct PreciseTimer {
    std::atomic<uint32_t> count{0};        // integer ms counted since start or reset
    std::atomic<double> countScaled{0.0};  // ms counted by the scaled variant
    uint32_t period = 0;
    int64_t frequency = 0;
    int64_t base = 0;
    int64_t lastRead = 0;
    std::atomic<uint32_t> lastMs{0};
    std::atomic<bool> started{false};      // the timer is registered with the timer thread
    bool scaled = false;                   // started with StartTimerMsScaled
    PreciseTimerTick tick;
    void* queueTimer = nullptr;            // registration in the timer thread
    // Serialises the counting fields between readers (polling mode), the timer thread's
    // callback and reset; never held across anything but a few arithmetic steps.
    std::mutex countLock;
};

extern std::atomic<uint8_t> gTimerQueueMode;
// Stores gTimerQueueMode and wakes the timer thread, which runs no callback in polling mode.
void SetTimerQueueMode(uint8_t mode);
extern std::atomic<uint32_t> gGameSpeedLevel;   // 0 to 5
extern std::atomic<uint32_t> gTimerResolutionUsers;
extern std::atomic<uint32_t> gTimerResolutionMs;
extern std::atomic<uint32_t> gTimerInstances;   // live PreciseTimers

void ConstructPreciseTimer(PreciseTimer* timer);
void DestroyPreciseTimer(PreciseTimer* timer);
void StartTimerMs(PreciseTimer* timer, uint32_t period);
void StartTimerMsScaled(PreciseTimer* timer);
void StopTimer(PreciseTimer* timer);
void ResetTimer(PreciseTimer* timer);
uint32_t ReadTimerMs(PreciseTimer* timer);
double ReadTimerMsScaled(PreciseTimer* timer);
void SetTimerSpeed(PreciseTimer* timer, double speed);
void SetTimerSpeedExempt(PreciseTimer* timer, uint8_t exempt);
bool IsTimerStarted(const PreciseTimer* timer);
// The counting steps of the timer thread (they return at once in polling mode). The timer
// thread calls them every period; tests may call them directly.
void TickTimerMs(PreciseTimer* timer);
void TickTimerMsScaled(PreciseTimer* timer);
// True while the timer thread runs (it exists while a timer is started, and ends when the
// last timer is destroyed).
bool IsTimerThreadRunning();

// Timer resolution: bookkeeping only on Linux (sleeps are already fine-grained); the
// counters and results behave as on a system with a 1 ms minimum period.
void BeginTimerResolution();
bool SetTimerResolution(uint32_t ms);
void EndTimerResolution();

// Game speed factor of a level: 1 + 0.5 x level (level 0 = real time).
double GameSpeedFactor(uint32_t level);

// RAII owner for timers that live in objects and globals.
struct ScopedPreciseTimer {
    PreciseTimer timer;
    ScopedPreciseTimer() { ConstructPreciseTimer(&timer); }
    ~ScopedPreciseTimer() { DestroyPreciseTimer(&timer); }
    ScopedPreciseTimer(const ScopedPreciseTimer&) = delete;
    ScopedPreciseTimer& operator=(const ScopedPreciseTimer&) = delete;
    PreciseTimer* operator->() { return &timer; }
    PreciseTimer* get() { return &timer; }
};

extern ScopedPreciseTimer gLButtonTimer, gRButtonTimer, gMButtonTimer, gCursorSpeedTimer,
    gFrameTimer, gAniMoveTimer, gAnimTimer;
