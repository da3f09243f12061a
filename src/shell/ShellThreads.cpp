// Worker thread bookkeeping and the bounded, joining shut-down.
#include "shell/ShellThreads.h"
#include "shell/WindowWatch.h"

#include "input/InputThreads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"

namespace {

// Starts named threads, keeps them in gWorkers and ends them again. A stop raises the quit flag,
// wakes the sleepers, then serves main-thread requests until the threads report done or the bound
// passes. The lambda around a worker's procedure sets done as its last step, so joining a done
// worker hardly waits. Workers that miss the bound stay listed and set gStuck, which makes later
// stops return without waiting until ResetWorkerThreads clears it.
struct WorkerThread {
    std::string name;
    std::thread thread;
    std::atomic<bool> done{false};
};

std::mutex gWorkersMutex;
std::vector<std::unique_ptr<WorkerThread>> gWorkers;
std::atomic<bool> gStuck{false};

bool AllDone() {
    std::lock_guard<std::mutex> lock(gWorkersMutex);
    for (auto& w : gWorkers)
        if (!w->done.load()) return false;
    return true;
}

}  // namespace

bool StartWorkerThread(const char* name, void (*proc)()) {
    auto w = std::make_unique<WorkerThread>();
    w->name = name;
    // Stays valid when w moves into the list: only the owning pointer moves, and an entry is
    // erased only after its thread was joined.
    WorkerThread* raw = w.get();
    try {
        w->thread = std::thread([raw, proc] {
            // The thread's name, as tools (top -H, gdb, /proc) show it: at most 15 bytes.
            pthread_setname_np(pthread_self(), raw->name.substr(0, 15).c_str());
            proc();
            raw->done.store(true);
        });
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(gWorkersMutex);
    gWorkers.push_back(std::move(w));
    return true;
}

void StopWorkerThreads(uint32_t boundMs) {
    // Set before the wakes, so that a thread they rouse already finds it.
    gQuit.store(1);
    SetPlatformQuitting(true);
    WakeInputThreads();
    WakeScriptThread();
    WakeWindowWatchThread();
    FrameOrderSignal().Notify();
    RedrawWishSignal().Notify();
    // A thread already found stuck by an earlier call will not end now: do not wait again.
    if (gStuck.load()) return;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    bool captionShown = false;
    for (;;) {
        // A worker may be waiting for window work on this thread; unserved, it could not reach its
        // end.
        ServeMainThreadRequests();
        bool finished = AllDone() && gLiveThreads.load() == 0;
        if (finished) break;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        if (elapsed >= 100 && !captionShown && MainWindowExists()) {
            SetMainWindowTitle(Utf8ToCp932("システム終了中しばらくお待ちください..."));
            captionShown = true;
        }
        // Tested after serving and checking, so even a bound of 0 gets one full pass.
        if (elapsed >= boundMs) break;
        // Requests end the wait at once; the threads' ends are looked for every millisecond.
        WaitMainThreadRequest(1);
    }
    std::lock_guard<std::mutex> lock(gWorkersMutex);
    for (auto it = gWorkers.begin(); it != gWorkers.end();) {
        WorkerThread& w = **it;
        // Read anew, so a worker that finished after the last check is still joined. Erasing it
        // unjoined would end the process, as std::thread demands.
        if (w.done.load()) {
            if (w.thread.joinable()) w.thread.join();
            it = gWorkers.erase(it);
        } else {
            // Left running: the process ends without tearing down what it may still use.
            std::fprintf(stderr, "zarn: thread %s did not end within %u ms\n", w.name.c_str(), boundMs);
            gStuck.store(true);
            ++it;
        }
    }
    // Reached with all listed workers joined but, say, gLiveThreads at 2: those have no entry
    // here, so only their number is reported.
    if (gLiveThreads.load() != 0 && !gStuck.load()) {
        std::fprintf(stderr, "zarn: %u counted threads did not end within %u ms\n", gLiveThreads.load(), boundMs);
        gStuck.store(true);
    }
}

bool ShellThreadsStuck() { return gStuck.load(); }

int RunningWorkerThreads() {
    std::lock_guard<std::mutex> lock(gWorkersMutex);
    int n = 0;
    for (auto& w : gWorkers)
        if (!w->done.load()) ++n;
    return n;
}

void ResetWorkerThreads() {
    std::lock_guard<std::mutex> lock(gWorkersMutex);
    for (auto it = gWorkers.begin(); it != gWorkers.end();) {
        if ((*it)->done.load()) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = gWorkers.erase(it);
        } else {
            ++it;
        }
    }
    // Cleared even if running workers remain listed; the next stop waits for them again.
    gStuck.store(false);
}
