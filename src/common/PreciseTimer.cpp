// PreciseTimer: polling and timer-thread counting, game speed, timer resolution bookkeeping.
#include "common/PreciseTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/Platform.h"

std::atomic<uint8_t> gTimerQueueMode{0};
std::atomic<uint32_t> gGameSpeedLevel{0};
std::atomic<uint32_t> gTimerResolutionUsers{0};
std::atomic<uint32_t> gTimerResolutionMs{10};
std::atomic<uint32_t> gTimerInstances{0};

namespace {

// The smallest period the host grants; Linux sleeps are fine-grained, so 1 ms.
constexpr uint32_t kMinResolutionMs = 1;

// Milliseconds in a counter difference, without overflowing the 64-bit product.
int64_t CounterToMs(int64_t delta, int64_t frequency) {
    if (frequency <= 0) return 0;
    return (delta / frequency) * 1000 + (delta % frequency) * 1000 / frequency;
}

// Counter ticks in a whole number of milliseconds (the inverse of CounterToMs, rounded down).
int64_t MsToCounter(int64_t ms, int64_t frequency) {
    return (ms / 1000) * frequency + (ms % 1000) * frequency / 1000;
}

uint32_t ApplyGameSpeed(uint32_t step, uint8_t exempt) {
    uint32_t level = gGameSpeedLevel.load();
    if (exempt || level == 0) return step;
    return static_cast<uint32_t>(static_cast<double>(step) * GameSpeedFactor(level));
}

// The one timer thread: calls the tick of every started timer at its period. It runs while
// at least one timer is started and ends with the last one.
struct TimerRegistration {
    PreciseTimer* timer;
    uint32_t period;
    bool scaled;
    std::chrono::steady_clock::time_point due;
};

struct TimerThreadState {
    std::mutex mutex;                 // held while a callback runs, so removal waits for it
    std::condition_variable wake;
    std::vector<TimerRegistration*> timers;
    std::thread thread;
    uint64_t generation = 0;          // a thread runs while the generation it started with holds
};

// Never destroyed: timers may be destroyed during static destruction in any order.
TimerThreadState& TimerThread() {
    static TimerThreadState* state = new TimerThreadState;
    return *state;
}

void RunTimerThread(uint64_t generation) {
    TimerThreadState& st = TimerThread();
    std::unique_lock<std::mutex> lock(st.mutex);
    while (st.generation == generation) {
        if (st.timers.empty()) {
            st.wake.wait(lock);
            continue;
        }
        if (gTimerQueueMode.load() != 1) {
            // Polling mode: every callback would return at once, so none is run until the mode
            // (SetTimerQueueMode) or the list changes. The bound only re-checks a mode stored
            // directly; the first callback after it counts the time since the last read.
            st.wake.wait_for(lock, std::chrono::seconds(1));
            continue;
        }
        auto next = st.timers.front()->due;
        for (auto* r : st.timers) next = std::min(next, r->due);
        if (st.wake.wait_until(lock, next) == std::cv_status::no_timeout) continue;  // list changed
        auto now = std::chrono::steady_clock::now();
        for (auto* r : st.timers) {
            if (r->due > now) continue;
            if (r->scaled) TickTimerMsScaled(r->timer); else TickTimerMs(r->timer);
            r->due += std::chrono::milliseconds(r->period);
            if (r->due < now) r->due = now + std::chrono::milliseconds(r->period);  // fell behind
        }
    }
}

}  // namespace

void SetTimerQueueMode(uint8_t mode) {
    TimerThreadState& st = TimerThread();
    gTimerQueueMode.store(mode);
    std::lock_guard<std::mutex> lock(st.mutex);
    st.wake.notify_all();
}

namespace {

// The started flag changes only here and in UnregisterTimer, under the thread's mutex, so
// that it always says whether the timer is registered, also when two threads start or stop
// the same timer at once (a second registration would outlive the timer).
void RegisterTimer(PreciseTimer* timer, uint32_t period, bool scaled) {
    TimerThreadState& st = TimerThread();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (timer->queueTimer) return;  // started meanwhile by another thread
    auto* r = new TimerRegistration{timer, std::max<uint32_t>(period, 1), scaled,
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<uint32_t>(period, 1))};
    st.timers.push_back(r);
    timer->queueTimer = r;
    timer->started.store(true);
    if (!st.thread.joinable()) {
        st.thread = std::thread(RunTimerThread, st.generation);
    }
    st.wake.notify_all();
}

void UnregisterTimer(PreciseTimer* timer) {
    TimerThreadState& st = TimerThread();
    std::thread ending;
    {
        // Taking the mutex waits for a callback that is running now.
        std::lock_guard<std::mutex> lock(st.mutex);
        auto* r = static_cast<TimerRegistration*>(timer->queueTimer);
        if (!r) return;  // stopped meanwhile by another thread
        timer->started.store(false);
        auto it = std::find(st.timers.begin(), st.timers.end(), r);
        if (it != st.timers.end()) st.timers.erase(it);
        delete r;
        timer->queueTimer = nullptr;
        if (st.timers.empty() && st.thread.joinable() && st.thread.get_id() != std::this_thread::get_id()) {
            ++st.generation;
            ending = std::move(st.thread);
        }
        st.wake.notify_all();
    }
    if (ending.joinable()) ending.join();
}

// Counts from now on (countLock held); the counts themselves are left alone.
void RestartTimerClock(PreciseTimer* timer) {
    timer->frequency = ReadPerformanceFrequency();
    timer->base = ReadPerformanceCounter();
    timer->lastRead = 0;
    timer->lastMs.store(0);
    timer->tick.frequency = timer->frequency;
    timer->tick.lastTick = timer->base;
    timer->tick.startTick = timer->base;
}

void StartTimer(PreciseTimer* timer, uint32_t period, bool scaled) {
    if (timer->started.load()) return;
    {
        std::lock_guard<std::mutex> lock(timer->countLock);
        timer->period = period;
        timer->scaled = scaled;
        RestartTimerClock(timer);
    }
    RegisterTimer(timer, period, scaled);
}

// Polling mode: count the time since the last counted step (see the header).
void PollTimer(PreciseTimer* timer) {
    if (!timer->started.load() || gTimerQueueMode.load() != 0) return;
    std::lock_guard<std::mutex> lock(timer->countLock);
    if (timer->frequency <= 0) return;
    int64_t now = ReadPerformanceCounter();
    timer->lastRead = now;
    uint32_t elapsed = static_cast<uint32_t>(CounterToMs(now - timer->base, timer->frequency));
    uint32_t step = elapsed - timer->lastMs.load();
    if (step > 1000) {
        // A gap of more than a second between two readings is not counted.
        timer->base = now;
        timer->lastMs.store(0);
        return;
    }
    if (step < timer->period) return;
    timer->lastMs.store(elapsed);
    step = ApplyGameSpeed(step, timer->tick.exempt.load());
    if (timer->scaled)
        timer->countScaled.store(timer->countScaled.load() + static_cast<double>(step) * timer->tick.speed.load());
    else
        timer->count.fetch_add(step);
    timer->tick.lastTick = now;
}

void TickTimer(PreciseTimer* timer, bool scaled) {
    if (gTimerQueueMode.load() != 1) return;
    std::lock_guard<std::mutex> lock(timer->countLock);
    PreciseTimerTick& t = timer->tick;
    if (t.frequency <= 0) return;
    int64_t now = ReadPerformanceCounter();
    if (now < t.lastTick) t.lastTick = now;
    int64_t real = CounterToMs(now - t.lastTick, t.frequency);
    if (real >= 1) {
        // Keep the part of a millisecond that was not counted for the next callback, so the
        // count does not drift with callback jitter.
        t.lastTick += MsToCounter(real, t.frequency);
    } else {
        t.lastTick = now;
    }
    uint32_t step = static_cast<uint32_t>(std::max<int64_t>(real, 1));
    step = ApplyGameSpeed(step, t.exempt.load());
    if (scaled)
        timer->countScaled.store(timer->countScaled.load() + static_cast<double>(step) * t.speed.load());
    else
        timer->count.fetch_add(step);
    if (now < t.startTick) {
        t.startTick = now;
        timer->lastMs.store(0);
    } else {
        timer->lastMs.store(static_cast<uint32_t>(CounterToMs(now - t.startTick, t.frequency)));
    }
}

}  // namespace

double GameSpeedFactor(uint32_t level) { return 1.0 + 0.5 * static_cast<double>(level); }

void ConstructPreciseTimer(PreciseTimer* timer) {
    timer->count.store(0);
    timer->countScaled.store(0.0);
    timer->period = 0;
    timer->frequency = 0;
    timer->base = 0;
    timer->lastRead = 0;
    timer->lastMs.store(0);
    timer->started.store(false);
    timer->scaled = false;
    timer->tick.exempt.store(0);
    timer->tick.speed.store(1.0);
    timer->tick.frequency = 0;
    timer->tick.lastTick = 0;
    timer->tick.startTick = 0;
    timer->queueTimer = nullptr;
    gTimerInstances.fetch_add(1);
}

void DestroyPreciseTimer(PreciseTimer* timer) {
    StopTimer(timer);
    gTimerInstances.fetch_sub(1);
}

void StartTimerMs(PreciseTimer* timer, uint32_t period) { StartTimer(timer, period, false); }
void StartTimerMsScaled(PreciseTimer* timer) { StartTimer(timer, 1, true); }

void StopTimer(PreciseTimer* timer) {
    if (!timer->started.load()) return;
    UnregisterTimer(timer);
}

void ResetTimer(PreciseTimer* timer) {
    std::lock_guard<std::mutex> lock(timer->countLock);
    timer->count.store(0);
    timer->countScaled.store(0.0);
    timer->tick.speed.store(1.0);
    RestartTimerClock(timer);
}

uint32_t ReadTimerMs(PreciseTimer* timer) {
    PollTimer(timer);
    return timer->count.load();
}

double ReadTimerMsScaled(PreciseTimer* timer) {
    PollTimer(timer);
    return timer->countScaled.load();
}

void SetTimerSpeed(PreciseTimer* timer, double speed) { timer->tick.speed.store(speed); }
void SetTimerSpeedExempt(PreciseTimer* timer, uint8_t exempt) { timer->tick.exempt.store(exempt); }
bool IsTimerStarted(const PreciseTimer* timer) { return timer->started.load(); }

void TickTimerMs(PreciseTimer* timer) { TickTimer(timer, false); }
void TickTimerMsScaled(PreciseTimer* timer) { TickTimer(timer, true); }

bool IsTimerThreadRunning() {
    TimerThreadState& st = TimerThread();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.thread.joinable();
}

// Timer resolution: the host has no global timer period, so only the counters are kept.
namespace { std::mutex gResolutionMutex; }

void BeginTimerResolution() {
    std::lock_guard<std::mutex> lock(gResolutionMutex);
    if (gTimerResolutionUsers.load() == 0) gTimerResolutionMs.store(kMinResolutionMs);
    gTimerResolutionUsers.fetch_add(1);
}

bool SetTimerResolution(uint32_t ms) {
    std::lock_guard<std::mutex> lock(gResolutionMutex);
    if (gTimerResolutionUsers.load() == 0) return false;
    gTimerResolutionMs.store(std::max(ms, kMinResolutionMs));
    return true;
}

void EndTimerResolution() {
    std::lock_guard<std::mutex> lock(gResolutionMutex);
    if (gTimerResolutionUsers.load() == 0) return;
    if (gTimerResolutionUsers.fetch_sub(1) == 1) gTimerResolutionMs.store(10);
}
