// CriticalLock and the four global locks.
#include "common/CriticalLock.h"

void ConstructCriticalLock(CriticalLock* lock) {
    lock->depth.store(0);
    lock->owner.store(std::thread::id{});
}

void EnterCriticalLock(CriticalLock* lock) {
    lock->section.lock();
    if (lock->depth.load(std::memory_order_relaxed) == 0)
        lock->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lock->depth.fetch_add(1, std::memory_order_relaxed);
}

void LeaveCriticalLock(CriticalLock* lock) {
    // Only the holder may leave: a leave without a matching enter, on this thread or while
    // another thread holds the section, changes nothing. Only the holder writes the owner, so
    // relaxed order is enough: a thread reads its own id only while it holds the section.
    if (lock->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    if (lock->depth.load(std::memory_order_relaxed) == 0) return;
    if (lock->depth.fetch_sub(1, std::memory_order_relaxed) == 1)
        lock->owner.store(std::thread::id{}, std::memory_order_relaxed);
    lock->section.unlock();
}

bool HoldsCriticalLock(const CriticalLock* lock) {
    return lock->owner.load() == std::this_thread::get_id() && lock->depth.load() > 0;
}
