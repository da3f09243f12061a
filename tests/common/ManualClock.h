// A clock whose milliseconds move only when the test says so (the platform's injectable clock).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"

namespace zarntest {

class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startMs) : now_(startMs) {}
    int64_t ReadCounter() override { return now_.load(); }
    int64_t ReadFrequency() override { return 1000; }
    void Sleep(uint32_t) override {}
    void Advance(int64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<int64_t> now_;
};

}  // namespace zarntest
