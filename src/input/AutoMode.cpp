// The auto-mode thread and the state byte's transitions.
#include "input/AutoMode.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "sound/AudioManager.h"

// Times how long a message has been waiting and offers the advance to the command that waits. The
// thread polls StepAutoMode about every 10 ms, which moves an armed state to timing and keeps
// timePassed up to date. TakeAutoModeState then turns a finished timing into the advance on the
// caller's side. The flags are atomics, while gAutoMutex and gAutoCv serve only for sleeping,
// waking and waiting for the thread's end.
AutoModeBlock gAutoMode;
std::atomic<uint8_t> gAutoModeRunning{0};
std::atomic<uint8_t> gAutoVoiceWait{1};

namespace {

// Allocated and not freed, because the detached thread may still use them while static objects are
// destroyed.
std::mutex& gAutoMutex = *new std::mutex;
std::condition_variable& gAutoCv = *new std::condition_variable;
bool gAutoWake = false;

bool ShouldEnd() { return gQuit.load() || IsPlatformQuitting() || gAutoMode.run.load() == 0; }

}  // namespace

bool StepAutoMode(AutoModeTiming& t, uint32_t countMs, bool voicePlaying) {
    if (gMsgWndState.load() == 1) {
        // The message window is hidden: the wait starts again once it is shown.
        t.voiceSeenMs = 0;
        gAutoMode.timePassed.store(0);
        return true;
    }
    uint8_t state = gAutoMode.state.load();
    if (state == AUTO_MODE_ARMED) {
        t.voiceSeenMs = 0;
        gAutoMode.timePassed.store(0);
        // The exchange succeeds only if the state is still armed, so a state set meanwhile by
        // another thread is not overwritten.
        gAutoMode.state.compare_exchange_strong(state, AUTO_MODE_TIMING);
        return true;
    }
    if (state == AUTO_MODE_TIMING) {
        const bool voiceWait = gAutoVoiceWait.load() != 0;
        if (voiceWait && voicePlaying) t.voiceSeenMs = countMs;
        // With waitMs 2000, extraMs 500 and a voice last heard at 1800, the time has passed from
        // 2301 on. The sum is made in 64 bits so that a large extraMs cannot wrap it.
        const bool passed = countMs > gAutoMode.waitMs.load() &&
                            (!voiceWait || static_cast<uint64_t>(countMs) > static_cast<uint64_t>(t.voiceSeenMs) + gAutoMode.extraMs.load());
        gAutoMode.timePassed.store(passed ? 1 : 0);
    }
    return false;
}

uint8_t TakeAutoModeState() {
    uint8_t state = gAutoMode.state.load();
    if (state == AUTO_MODE_TIMING && gAutoMode.timePassed.load() && gAutoModeRunning.load() &&
        gAutoMode.state.compare_exchange_strong(state, AUTO_MODE_ADVANCE))
        return AUTO_MODE_ADVANCE;
    return state;
}

void SetAutoModeState(uint8_t state) {
    if (state == AUTO_MODE_OFF || state == AUTO_MODE_ARMED) gAutoMode.timePassed.store(0);
    gAutoMode.state.store(state);
    WakeAutoModeThread();
}

void WakeAutoModeThread() {
    {
        std::lock_guard<std::mutex> lock(gAutoMutex);
        gAutoWake = true;
    }
    gAutoCv.notify_all();
}

void StopAutoMode() {
    gAutoMode.run.store(0);
    WakeAutoModeThread();
}

bool StartAutoModeThread() {
    if (gAutoModeRunning.load()) {
        StopAutoMode();
        return false;
    }
    // These are set before the thread exists, since it would end at once if it found run at 0.
    // When its creation throws, they are taken back.
    gAutoMode.run.store(1);
    gAutoMode.state.store(AUTO_MODE_ARMED);
    gAutoMode.timePassed.store(0);
    gAutoModeRunning.store(1);
    try {
        std::thread(RunAutoModeThread).detach();
    } catch (const std::exception&) {
        gAutoModeRunning.store(0);
        gAutoMode.run.store(0);
        gAutoMode.state.store(AUTO_MODE_OFF);
    }
    return true;
}

void RunAutoModeThread() {
    LiveThreadScope live;
    ScopedPreciseTimer timer;
    StartTimerMs(timer.get(), 1);
    AutoModeTiming timing;
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!ShouldEnd()) {
        const uint16_t voice = gSystemDat.def.voiceChannel;
        const bool voicePlaying = gAutoVoiceWait.load() && IsAudioChannelPlaying(voice);
        if (StepAutoMode(timing, ReadTimerMs(timer.get()), voicePlaying)) ResetTimer(timer.get());
        const uint8_t state = gAutoMode.state.load();
        std::unique_lock<std::mutex> lock(gAutoMutex);
        if (state == AUTO_MODE_ARMED || state == AUTO_MODE_TIMING) {
            next += std::chrono::milliseconds(10);
            // After a late step the schedule restarts from now instead of running the missed steps
            // in a burst.
            if (next < clock::now()) next = clock::now();
            // A plain wake does not cut a timing step short; only an end does.
            gAutoCv.wait_until(lock, next, [] { return gAutoWake && ShouldEnd(); });
        } else {
            // Off or advance pending: nothing to time until a wait arms the state again.
            gAutoCv.wait_for(lock, std::chrono::seconds(1), [] { return gAutoWake; });
            next = clock::now();
        }
        gAutoWake = false;
    }
    StopTimer(timer.get());
    gAutoMode.state.store(AUTO_MODE_OFF);
    gAutoMode.timePassed.store(0);
    gAutoMode.run.store(0);
    {
        // Cleared under the mutex so that WaitForAutoModeEnd cannot miss the notify between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(gAutoMutex);
        gAutoModeRunning.store(0);
    }
    gAutoCv.notify_all();
}

bool WaitForAutoModeEnd(int timeoutMs) {
    std::unique_lock<std::mutex> lock(gAutoMutex);
    return gAutoCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return gAutoModeRunning.load() == 0; });
}
