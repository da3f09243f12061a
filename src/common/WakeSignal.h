// An eventcount: a thread that has nothing to do takes a ticket, checks its condition, and
// blocks until a Notify after the ticket (or a time bound); whoever gives it work notifies.
// Taking the ticket before the check means a Notify between the check and the wait is not
// lost. Notify is cheap while nobody waits (two atomic operations).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class WakeSignal {
public:
    uint64_t Ticket() const { return count_.load(); }
    void Notify();
    // Blocks until a Notify after the ticket was taken, or boundMs passed. True when notified.
    bool WaitFor(uint64_t ticket, uint32_t boundMs);

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<uint32_t> waiters_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

// The script thread's wake-up: the script thread blocks on it while process 0 waits for
// input only (see PaceScriptPass); input, window messages to the script, the close request
// and quit call WakeScriptThread.
WakeSignal& ScriptWakeSignal();
void WakeScriptThread();
