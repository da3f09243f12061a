// The one lock type of the program: a recursive section that counts its enters.
// Lock order: gButtonLock before gObjLock before gPaintLock; gAudioLock, the presenter's
// lock and the image toolkit's lock come after them when taken together.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct CriticalLock {
    std::recursive_mutex section;
    std::atomic<uint32_t> depth{0};          // enters not yet matched by a leave
    std::atomic<std::thread::id> owner{};    // thread that holds the section, empty when free
};

void ConstructCriticalLock(CriticalLock* lock);
void EnterCriticalLock(CriticalLock* lock);
// Does nothing unless the calling thread holds the lock, so an unmatched leave is harmless
// (also while another thread holds it).
void LeaveCriticalLock(CriticalLock* lock);
// True when the calling thread holds the lock (for checks before cross-thread requests).
bool HoldsCriticalLock(const CriticalLock* lock);

extern CriticalLock gAudioLock;
extern CriticalLock gObjLock;
extern CriticalLock gPaintLock;
extern CriticalLock gButtonLock;

// Scoped enter and leave.
class CriticalLockGuard {
public:
    explicit CriticalLockGuard(CriticalLock& lock) : lock_(lock) { EnterCriticalLock(&lock_); }
    ~CriticalLockGuard() { LeaveCriticalLock(&lock_); }
    CriticalLockGuard(const CriticalLockGuard&) = delete;
    CriticalLockGuard& operator=(const CriticalLockGuard&) = delete;
private:
    CriticalLock& lock_;
};
