// The silent sink, the headless sound device: a thread that drains the ring at the pace of the
// real clock, as a device would, waking every 20 ms to its next deadline.
#include "platform/AudioOutputInternal.h"
#include "platform/BackEnds.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct AudioDeviceBackEnd::SinkThread {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    int rate = 48000;
};

bool AudioDeviceBackEnd::Open(int* rate) {
    sink_ = std::make_shared<SinkThread>();
    sink_->rate = *rate > 0 ? *rate : 48000;
    *rate = sink_->rate;
    return true;
}

void AudioDeviceBackEnd::Start() {
    if (!sink_ || sink_->thread.joinable()) return;
    std::shared_ptr<SinkThread> sink = sink_;
    sink->thread = std::thread([sink] {
        pthread_setname_np(pthread_self(), "AudioSink");
        using Clock = std::chrono::steady_clock;
        constexpr auto STEP = std::chrono::milliseconds(20);  // the period of a device of 1024 frames
        const auto start = Clock::now();
        auto next = start + STEP;
        uint64_t consumed = 0;
        std::unique_lock<std::mutex> lock(sink->mutex);
        while (!sink->stop.wait_until(lock, next, [&] { return sink->stopping; })) {
            const auto now = Clock::now();
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
            const uint64_t due = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(sink->rate) / 1000000u;
            if (due > consumed) {
                DrainAudioRing(nullptr, static_cast<size_t>(due - consumed));
                consumed = due;
            }
            next += STEP;
            if (next < now) next = now + STEP;  // a late wake does not bring a burst of catch-up steps
        }
    });
}

void AudioDeviceBackEnd::Close() {
    if (!sink_) return;
    {
        std::lock_guard<std::mutex> lock(sink_->mutex);
        sink_->stopping = true;
    }
    sink_->stop.notify_all();
    if (sink_->thread.joinable()) sink_->thread.join();
    sink_.reset();
}
