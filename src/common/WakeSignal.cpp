#include "common/WakeSignal.h"

#include <chrono>

void WakeSignal::Notify() {
    count_.fetch_add(1);
    if (waiters_.load() == 0) return;
    // A waiter holds the mutex from its check until it is inside the wait.
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

bool WakeSignal::WaitFor(uint64_t ticket, uint32_t boundMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiters_.fetch_add(1);
    const bool woken =
        cv_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return count_.load() != ticket; });
    waiters_.fetch_sub(1);
    return woken;
}

WakeSignal& ScriptWakeSignal() {
    static WakeSignal& signal = *new WakeSignal;  // never destroyed: threads may notify at exit
    return signal;
}

void WakeScriptThread() { ScriptWakeSignal().Notify(); }
