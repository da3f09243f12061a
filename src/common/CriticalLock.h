// The one lock type of the program: a recursive section that counts its enters.
// Lock order: gButtonLock before gObjLock before gPaintLock; gAudioLock, the presenter's
// lock and the image toolkit's lock come after them when taken together.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct CriticalLock {
    std::recursive_mutex section;
    std::atomic<uint32_t> depth{0};  // enters not yet matched by a leave
};

void ConstructCriticalLock(CriticalLock* lock);
void EnterCriticalLock(CriticalLock* lock);
// Does nothing when depth is 0, so an unmatched leave is harmless.
void LeaveCriticalLock(CriticalLock* lock);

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
