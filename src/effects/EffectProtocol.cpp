// The effect worker protocol: start, commit epochs, steps, ends, counters and worker threads.
#include "effects/EffectProtocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "script/ScriptGlobals.h"

std::atomic<uint32_t> gRunningEffects{0};
std::atomic<uint32_t> gWaitingEffects{0};
std::atomic<uint32_t> gProcEffectCount[EFFECT_PROCS];
std::atomic<uint8_t> gScreenEffectActive{0};
std::atomic<uint32_t> gEffectTickMs{EFFECT_TICK_MS};
bool (*gEffectMsgInstantHook)() = nullptr;
bool (*gEffectSkipRequestHook)() = nullptr;
bool (*gEffectThreadCreateHook)() = nullptr;

// Private parts of a worker that the protocol reads and writes.
struct EffectProtocolAccess {
    static uint8_t& Generation(EffectWorker& w) { return w.generation_; }
    static uint32_t& StopEpoch(EffectWorker& w) { return w.stopEpoch_; }
    static uint32_t& T0(EffectWorker& w) { return w.t0_; }
    static uint32_t& PausedMs(EffectWorker& w) { return w.pausedMs_; }
    static uint32_t& LastStepMs(EffectWorker& w) { return w.lastStepMs_; }
    static bool& Counted(EffectWorker& w) { return w.counted_; }
};

namespace {

using Access = EffectProtocolAccess;
using WorkerPtr = std::shared_ptr<EffectWorker>;

// "EffectEnd" requests, one epoch per process.
std::atomic<uint32_t> gStopEpoch[EFFECT_PROCS];

// Start times of the last commits, by epoch.
constexpr size_t COMMIT_RING = 64;
struct CommitStamp {
    std::atomic<uint64_t> epoch{0};
    std::atomic<uint32_t> startMs{0};
};
CommitStamp gCommitRing[COMMIT_RING];
std::atomic<uint64_t> gCommitEpoch{0};

// Never destroyed: worker threads may still run while the program's statics are torn down.
struct EffectRegistry {
    // Under gObjLock.
    std::vector<WorkerPtr> waiting;   // created, waiting for the next commit, in creation order
    std::vector<WorkerPtr> running;   // released by a commit and not yet ended
    bool threads = true;
    // Wakes workers early (commit, stop requests, shut-down) and tells waiters of ends.
    std::mutex wakeMutex;
    uint32_t liveThreads = 0;         // worker threads not yet returned (under wakeMutex)
    std::condition_variable wake;
    std::condition_variable idle;
    std::atomic<uint64_t> wakeSeq{0};
    std::atomic<uint8_t> shuttingDown{0};
};

EffectRegistry& Registry() {
    static EffectRegistry* r = new EffectRegistry;
    return *r;
}

void WakeWorkers() {
    EffectRegistry& r = Registry();
    {
        std::lock_guard<std::mutex> lk(r.wakeMutex);
        r.wakeSeq.fetch_add(1);
    }
    r.wake.notify_all();
    r.idle.notify_all();
}

void DecrementSaturated(std::atomic<uint32_t>& c) {
    uint32_t v = c.load();
    while (v != 0 && !c.compare_exchange_weak(v, v - 1)) {
    }
}

// Tells the waiters of WaitEffectWorkersIdle; the mutex is passed through so that a waiter between
// its test and its wait cannot miss it.
void NotifyEnded() {
    EffectRegistry& r = Registry();
    { std::lock_guard<std::mutex> lk(r.wakeMutex); }
    r.idle.notify_all();
}

bool MsgInstant() { return gEffectMsgInstantHook != nullptr && gEffectMsgInstantHook(); }
bool SkipRequested() { return gEffectSkipRequestHook != nullptr && gEffectSkipRequestHook(); }

// The end of a running worker (gObjLock held).
void FinishWorker(EffectWorker& w, bool endState) {
    if (endState) w.WriteEndState();
    w.AdjustTargetCount(-1);
    w.OnEnd();
    if (Access::Counted(w)) {
        DecrementSaturated(gRunningEffects);
        DecrementSaturated(gProcEffectCount[w.Params().proc]);
    }
    w.endedWithEndState = endState ? 1 : 0;
    w.phase = EffectWorker::Phase::Ended;
    NotifyEnded();
}

// A waiting worker that will never run (its target has a newer worker, or shut-down).
void DropWaitingWorker(EffectWorker& w) {
    DecrementSaturated(gWaitingEffects);
    w.phase = EffectWorker::Phase::Ended;
    NotifyEnded();
}

void DropSupersededWaiting() {
    EffectRegistry& r = Registry();
    bool dropped = false;
    for (WorkerPtr& w : r.waiting) {
        if (w->GenerationByte() == Access::Generation(*w)) continue;
        DropWaitingWorker(*w);
        w.reset();
        dropped = true;
    }
    if (!dropped) return;
    r.waiting.erase(std::remove(r.waiting.begin(), r.waiting.end(), nullptr), r.waiting.end());
    WakeWorkers();
}

// One step of a running worker; true when it has ended.
bool StepWorker(EffectWorker& w) {
    CriticalLockGuard lock(gObjLock);
    if (w.phase.load() != EffectWorker::Phase::Running) return true;
    if (gQuit.load() || Registry().shuttingDown.load()) {
        FinishWorker(w, false);
        return true;
    }
    // End tests, in order: the value is at its end; a newer worker took the target; the
    // family's stop flags; a paused worker only keeps its clock.
    if (w.Reached()) {
        FinishWorker(w, true);
        return true;
    }
    if (w.GenerationByte() != Access::Generation(w) || w.FamilyStop()) {
        FinishWorker(w, false);
        return true;
    }
    const uint32_t now = EffectNowMs();
    uint32_t& last = Access::LastStepMs(w);
    if (w.Paused()) {
        Access::PausedMs(w) += now - last;
        last = now;
        return false;
    }
    last = now;
    const uint16_t proc = w.Params().proc;
    const bool early = (proc == 0 && (HookSkipping() || SkipRequested() || MsgInstant())) ||
                       gStopEpoch[proc].load() != Access::StopEpoch(w) || w.EarlyEndFlag() ||
                       w.Params().durationMs == 0;
    if (early) {
        w.JumpToEnd();
        FinishWorker(w, true);
        return true;
    }
    w.Step(now - Access::T0(w) - Access::PausedMs(w));
    return false;
}

void PlaceEffectThread() {
    const uint32_t mask = EffectAffinityMask(gCpuCount);
    if (mask != 0) SetCurrentThreadAffinity(mask);
}

// The thread of one worker: it is detached (nobody waits for it by its handle); its return is
// counted in liveThreads and gLiveThreads, the last thing it does.
void RunEffectWorkerThread(WorkerPtr w) {
    EffectRegistry& r = Registry();
    PlaceEffectThread();
    {
        // The commit wakes the batch; the bound only lets a worker notice the quit flag.
        std::unique_lock<std::mutex> lk(r.wakeMutex);
        while (w->phase.load() == EffectWorker::Phase::Waiting && !gQuit.load() && !r.shuttingDown.load())
            r.wake.wait_for(lk, std::chrono::milliseconds(50));
    }
    if (w->phase.load() == EffectWorker::Phase::Waiting) {
        CriticalLockGuard lock(gObjLock);
        if (w->phase.load() == EffectWorker::Phase::Waiting) {
            auto& q = r.waiting;
            q.erase(std::remove(q.begin(), q.end(), w), q.end());
            DropWaitingWorker(*w);
        }
    }
    while (w->phase.load() == EffectWorker::Phase::Running) {
        const uint64_t seq = r.wakeSeq.load();
        if (StepWorker(*w)) break;
        std::unique_lock<std::mutex> lk(r.wakeMutex);
        r.wake.wait_for(lk, std::chrono::milliseconds(w->TickMs()),
                        [&] { return r.wakeSeq.load() != seq || r.shuttingDown.load() != 0; });
    }
    {
        CriticalLockGuard lock(gObjLock);
        auto& q = r.running;
        q.erase(std::remove(q.begin(), q.end(), w), q.end());
    }
    w.reset();
    gLiveThreads.fetch_sub(1);
    // The registry is never destroyed, so this may still run while the program tears down.
    std::lock_guard<std::mutex> lk(r.wakeMutex);
    --r.liveThreads;
    r.idle.notify_all();
}

// A worker released to run from startMs (gObjLock held): counted, its start values taken.
void ReleaseWorker(const WorkerPtr& w, uint32_t startMs) {
    Access::T0(*w) = startMs;
    Access::LastStepMs(*w) = startMs;
    Access::PausedMs(*w) = 0;
    if (Access::Counted(*w)) {
        gRunningEffects.fetch_add(1);
        gProcEffectCount[w->Params().proc].fetch_add(1);
    }
    w->AdjustTargetCount(+1);
    w->Start();
    w->OnStart();
    w->phase = EffectWorker::Phase::Running;
    Registry().running.push_back(w);
}

// The new worker's generation and stop epoch (gObjLock held); drops the waiting workers it
// supersedes.
void ClaimTarget(EffectWorker& w) {
    uint8_t& g = w.GenerationByte();
    g = static_cast<uint8_t>(g + 1);
    Access::Generation(w) = g;
    Access::StopEpoch(w) = gStopEpoch[w.Params().proc].load();
    DropSupersededWaiting();
}

// The worker's thread (gObjLock held); false when it cannot be made.
bool SpawnWorkerThread(const WorkerPtr& worker) {
    EffectRegistry& r = Registry();
    gLiveThreads.fetch_add(1);
    {
        std::lock_guard<std::mutex> lk(r.wakeMutex);
        ++r.liveThreads;
    }
    try {
        std::thread(RunEffectWorkerThread, worker).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lk(r.wakeMutex);
            --r.liveThreads;
        }
        gLiveThreads.fetch_sub(1);
        return false;
    }
    return true;
}

// The worker's thread, or nothing to make with manual stepping (gObjLock held); false when it
// cannot be made (or the test seam says so).
bool MakeWorkerThread(const WorkerPtr& worker) {
    if (gEffectThreadCreateHook != nullptr && !gEffectThreadCreateHook()) return false;
    return !Registry().threads || SpawnWorkerThread(worker);
}

}  // namespace

uint32_t EffectAffinityMask(uint32_t cpuCount) {
    const uint32_t n = std::min<uint32_t>(cpuCount, 32);
    if (n < 2) return 0;
    const uint64_t all = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
    return static_cast<uint32_t>(n >= 4 ? (all & ~3ull) : (all & ~1ull));
}

void SetEffectTickMs(uint32_t ms) { gEffectTickMs = std::clamp(ms, EFFECT_TICK_MIN_MS, EFFECT_TICK_MAX_MS); }
uint32_t EffectTickMs() { return std::clamp(gEffectTickMs.load(), EFFECT_TICK_MIN_MS, EFFECT_TICK_MAX_MS); }

uint32_t EffectNowMs() { return static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get()))); }

// ---------------------------------------------------------------------------------------
// Easing and progress
// ---------------------------------------------------------------------------------------

void EasedCoord::Begin(int32_t c0, int32_t c1, uint32_t durationMs, uint8_t easing) {
    c0_ = c0;
    c1_ = c1;
    duration_ = durationMs;
    k_ = 0;
    const double d = durationMs != 0 ? static_cast<double>(durationMs) : 1.0;
    const double v = (static_cast<double>(c1) - static_cast<double>(c0)) / d;
    if (easing == 1) {
        speed_ = 0.0;
        accel_ = v / d;
    } else if (easing == 2) {
        speed_ = 2.0 * v;
        accel_ = -v / d;
    } else {
        speed_ = v;
        accel_ = 0.0;
    }
}

int32_t EasedCoord::At(uint32_t elapsedMs) {
    if (duration_ == 0) return c1_;
    if (accel_ != 0.0) {
        while (k_ < elapsedMs && k_ < duration_) {
            speed_ += accel_;
            ++k_;
        }
    }
    const double moved = static_cast<double>(elapsedMs) * speed_;
    double c = static_cast<double>(c0_) + std::trunc(moved);
    // Clamped at the end in the direction of the move.
    if (c1_ >= c0_) c = std::min(c, static_cast<double>(c1_));
    else c = std::max(c, static_cast<double>(c1_));
    return static_cast<int32_t>(c);
}

uint8_t MirroredStartProgress(uint8_t p) { return p == 255 ? 0 : static_cast<uint8_t>(255 - p); }

uint32_t ProgressAt(uint32_t elapsedMs, uint32_t durationMs, uint32_t start) {
    if (durationMs == 0) return 255;
    const double rate = 255.0 / static_cast<double>(durationMs);
    const double v = std::trunc(static_cast<double>(elapsedMs) * rate);
    // Far past the end the value only has to stay at or above 255.
    return (v >= 65536.0 ? 65536u : static_cast<uint32_t>(v)) + start;
}

// ---------------------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------------------

EffectWorker::EffectWorker(const EffectStart& start) : start_(start) {
    if (start_.proc >= EFFECT_PROCS) start_.proc = 0;
}

uint32_t EffectWorker::TickMs() const { return EffectTickMs(); }

bool MayWriteScene() { return !(gScreen.batchOpen.load() == 1 && gScreen.frameOrdered.load() == 0); }
void RequestRedraw() { gScreen.redrawWanted = 1; }

bool StartEffectWorker(std::shared_ptr<EffectWorker> worker) {
    if (!worker) return false;
    EffectRegistry& r = Registry();
    CriticalLockGuard lock(gObjLock);
    // The thread first: when it cannot be made nothing has changed yet, and the older worker
    // of the target and those waiting for it go on. The new thread only waits for the commit
    // and cannot take gObjLock before the target is claimed here.
    if (!MakeWorkerThread(worker)) return false;
    ClaimTarget(*worker);
    gWaitingEffects.fetch_add(1);
    r.waiting.push_back(worker);
    return true;
}

bool StartEffectWorkerNow(std::shared_ptr<EffectWorker> worker, uint32_t startMs, bool counted) {
    if (!worker) return false;
    CriticalLockGuard lock(gObjLock);
    // As above: the thread waits until the worker is released below.
    if (!MakeWorkerThread(worker)) return false;
    ClaimTarget(*worker);
    Access::Counted(*worker) = counted;
    ReleaseWorker(worker, startMs);
    WakeWorkers();
    return true;
}

void CommitEffectBatch(uint32_t startMs) {
    EffectRegistry& r = Registry();
    CriticalLockGuard lock(gObjLock);
    const uint64_t epoch = gCommitEpoch.load() + 1;
    CommitStamp& stamp = gCommitRing[epoch % COMMIT_RING];
    stamp.startMs.store(startMs);
    stamp.epoch.store(epoch);
    gCommitEpoch.store(epoch);
    std::vector<WorkerPtr> batch;
    batch.swap(r.waiting);
    for (WorkerPtr& w : batch) {
        DecrementSaturated(gWaitingEffects);
        if (w->GenerationByte() != Access::Generation(*w)) {
            w->phase = EffectWorker::Phase::Ended;
            continue;
        }
        ReleaseWorker(w, startMs);
    }
    WakeWorkers();
}

uint64_t EffectCommitEpoch() { return gCommitEpoch.load(); }

bool EffectCommitStartMs(uint64_t epoch, uint32_t* startMs) {
    const CommitStamp& s = gCommitRing[epoch % COMMIT_RING];
    if (s.epoch.load() != epoch) return false;
    const uint32_t ms = s.startMs.load();
    if (s.epoch.load() != epoch) return false;
    *startMs = ms;
    return true;
}

bool WaitEffectCommitAfter(uint64_t epoch, uint32_t* startMs, uint32_t boundMs) {
    EffectRegistry& r = Registry();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::unique_lock<std::mutex> lk(r.wakeMutex);
    while (gCommitEpoch.load() <= epoch) {
        if (gQuit.load() || r.shuttingDown.load()) return false;
        // The quit flag has no wake-up of its own: look at it at least every 50 ms.
        const auto next = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (r.wake.wait_until(lk, next) == std::cv_status::timeout && std::chrono::steady_clock::now() >= until &&
            gCommitEpoch.load() <= epoch)
            return false;
    }
    lk.unlock();
    // The next commit's stamp, unless so many commits followed that its place in the ring was
    // taken: then the latest start time.
    if (!EffectCommitStartMs(epoch + 1, startMs) && !EffectCommitStartMs(gCommitEpoch.load(), startMs))
        *startMs = gEffectStartTime.load();
    return true;
}

void StopAllEffects() {
    for (auto& e : gStopEpoch) e.fetch_add(1);
    WakeWorkers();
}

void StopProcEffects(uint16_t proc) {
    if (proc >= EFFECT_PROCS) return;
    gStopEpoch[proc].fetch_add(1);
    WakeWorkers();
}

uint32_t ProcEffectCount(uint16_t proc) { return proc < EFFECT_PROCS ? gProcEffectCount[proc].load() : 0; }
uint32_t RunningEffectCount() { return gRunningEffects.load(); }

void SetEffectWorkerThreads(bool threads) {
    CriticalLockGuard lock(gObjLock);
    Registry().threads = threads;
}

size_t StepEffectWorkers() {
    EffectRegistry& r = Registry();
    std::vector<WorkerPtr> list;
    {
        CriticalLockGuard lock(gObjLock);
        if (r.threads) return r.running.size();
        list = r.running;
    }
    for (WorkerPtr& w : list) StepWorker(*w);
    CriticalLockGuard lock(gObjLock);
    auto& q = r.running;
    q.erase(std::remove_if(q.begin(), q.end(), [](const WorkerPtr& w) { return w->phase.load() == EffectWorker::Phase::Ended; }),
            q.end());
    return q.size();
}

void ShutDownEffectWorkers() {
    EffectRegistry& r = Registry();
    r.shuttingDown = 1;
    WakeWorkers();
    {
        // Every thread notices the request at its next wake-up; the bound only keeps a stuck
        // thread from holding the caller for ever.
        std::unique_lock<std::mutex> lk(r.wakeMutex);
        r.idle.wait_for(lk, std::chrono::seconds(10), [&r] { return r.liveThreads == 0; });
    }
    {
        CriticalLockGuard lock(gObjLock);
        for (WorkerPtr& w : r.waiting) DropWaitingWorker(*w);
        r.waiting.clear();
        for (WorkerPtr& w : r.running)
            if (w->phase.load() == EffectWorker::Phase::Running) FinishWorker(*w, false);
        r.running.clear();
    }
    r.shuttingDown = 0;
    NotifyEnded();
}

bool WaitEffectWorkersIdle(uint32_t boundMs) {
    EffectRegistry& r = Registry();
    std::unique_lock<std::mutex> lk(r.wakeMutex);
    const bool idle = r.idle.wait_for(lk, std::chrono::milliseconds(boundMs), [] {
        return gRunningEffects.load() == 0 && gWaitingEffects.load() == 0;
    });
    return idle;
}

bool WaitRunningEffectsAtMost(uint32_t n, uint32_t boundMs) {
    EffectRegistry& r = Registry();
    std::unique_lock<std::mutex> lk(r.wakeMutex);
    return r.idle.wait_for(lk, std::chrono::milliseconds(boundMs), [n] { return gRunningEffects.load() <= n; });
}

void InstallEffectHooks() {
    gScriptHooks.runningEffects = RunningEffectCount;
    gScriptHooks.procEffectCount = ProcEffectCount;
    gScriptHooks.stopAllEffects = StopAllEffects;
    gScriptHooks.screenEffectActive = [] { return gScreenEffectActive.load() != 0; };
    gEffectBatchCommitHook = CommitEffectBatch;
}

namespace {

void LowerSaturated(std::atomic<uint32_t>& c) {
    uint32_t v = c.load();
    while (v != 0 && !c.compare_exchange_weak(v, v - 1)) {
    }
}

}  // namespace

void (*gProgramEffectTakenOverHook)(uint16_t proc) = nullptr;

void GiveBackProgramEffect(ObjRecord& h) {
    if (h.progEfMode != PROG_EF_ON) return;
    StopTimer(&h.progEfClock);
    if (h.effectCount > 0) --h.effectCount;
    for (uint8_t& g : h.progEfGenerations) g = static_cast<uint8_t>(g + 1);
    h.progEfRestart = 0;
    LowerSaturated(gSaveBlocked);
    LowerSaturated(gProgEFActive);
    LowerSaturated(gProcEffectCount[h.progEfProc < EFFECT_PROCS ? h.progEfProc : 0]);
}
