// The script threads, their passes and pacing.
#include "script/ScriptThread.h"

#include <memory>
#include <optional>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "platform/Platform.h"
#include "script/ScriptContext.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"

std::atomic<uint8_t> gSubProcRun{0};

namespace {

std::atomic<uint8_t> gMainProcInputWait{0};  // set by the pass's command, cleared by the pacing

bool Runnable(const ProcSlot& slot, uint16_t p, bool subOnly) {
    if (!slot.current) return false;
    int32_t lock = slot.lock.load();
    return lock == -1 || (p == 0 && !subOnly);
}

constexpr uint16_t OP_GAME_END = 0x0A01;
constexpr uint8_t EVENT_CLOSE_QUESTION = 254;

// Process 0 is about to block in a question ("GameEnd", or the close question that event 254
// asks in the command's after-command duties) while sub processes live.
bool MainProcAboutToAsk(ScriptEngine& engine) {
    if (engine.liveSubProcCount.load() == 0) return false;
    if (gSystemEvent.load() == EVENT_CLOSE_QUESTION) return true;
    const ProcState* st = engine.procs[0].current.get();
    if (!st || !st->seen) return false;
    const std::vector<uint8_t>& img = st->seen->image;
    if (static_cast<uint64_t>(st->cursor) + 2 > img.size()) return false;
    return (img[st->cursor] | (img[st->cursor + 1] << 8)) == OP_GAME_END;
}

// One process: a command, again while the batch waits for its frame or gContinueProc is set.
// Around a dispatcher call in which process 0 will block in a question, the sub-process thread
// runs processes 1-255; it is stopped and joined when the call (its after-command duties
// included) has returned.
void RunProcess(ScriptEngine& engine, uint16_t p, bool subOnly, TraceState& trace) {
    ProcSlot& slot = engine.procs[p];
    do {
        {
            std::optional<SubProcThreadScope> subProcs;
            if (p == 0 && !subOnly && MainProcAboutToAsk(engine)) subProcs.emplace(engine);
            gScriptHooks.execCommand(engine, p, trace);
        }
        if (gQuit.load() || engine.stopped.load() || !Runnable(slot, p, subOnly)) return;
    } while ((HookSceneBatchOpen() && !HookFrameRequested()) || gContinueProc.load());
}

void AffinityForScriptThread() {
    uint32_t n = gCpuCount;
    if (n < 2) return;
    uint64_t all = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
    uint64_t mask = n >= 4 ? (all & ~3ull) : (all & ~1ull);
    SetCurrentThreadAffinity(static_cast<uint32_t>(mask));
}

}  // namespace

uint32_t ReadPassClockMs() {
    if (IsTimerStarted(gFrameTimer.get())) return ReadTimerMs(gFrameTimer.get());
    int64_t f = ReadPerformanceFrequency();
    if (f <= 0) return 0;
    int64_t c = ReadPerformanceCounter();
    return static_cast<uint32_t>((c / f) * 1000 + (c % f) * 1000 / f);
}

void RunScriptPass(ScriptEngine& engine, bool subOnly) {
    TraceState& trace = subOnly ? gSubProcTrace : gTrace;
    for (uint16_t p = subOnly ? 1 : 0; p < SCRIPT_PROC_COUNT; ++p) {
        if (gQuit.load() || engine.stopped.load()) {
            // A stopped engine still needs its one dispatcher call to close the program.
            if (engine.stopped.load() && !subOnly) gScriptHooks.execCommand(engine, 0, trace);
            return;
        }
        if (p > 0 && engine.liveSubProcCount.load() == 0) return;
        ProcSlot& slot = engine.procs[p];
        if (!Runnable(slot, p, subOnly)) continue;
        RunProcess(engine, p, subOnly, trace);
        // Priority keeps the pass on this process while it can run.
        while (gProcPriority.load() > 0 && !gQuit.load() && !engine.stopped.load() && Runnable(slot, p, subOnly) &&
               (subOnly ? gSubProcRun.load() == 1 : true))
            RunProcess(engine, p, subOnly, trace);
    }
}

void PaceScriptPass(PassPacer& pacer) {
    bool fast = HookSkipping() || HookRunningEffects() > 0;
    bool waiting = gMainProcWaiting.load() == 1 || gMainProcClickWait.load() == 1;
    uint32_t now = ReadPassClockMs();
    bool sleep = fast ? waiting : ((waiting && static_cast<int32_t>(now - pacer.deadline) < 0) || pacer.counter > 300);
    if (sleep) {
        // Until the deadline; bounded, so a clock that does not run cannot hold the thread.
        for (int i = 0; i < 20 && static_cast<int32_t>(ReadPassClockMs() - pacer.deadline) < 0 && !gQuit.load(); ++i)
            SleepMs(1);
        gMainProcClickWait.store(0);
        pacer.counter = 0;
        now = ReadPassClockMs();
    }
    if (pacer.counter == 0) pacer.deadline = now + (fast ? 10 : 1);
    ++pacer.counter;
}

void MarkMainProcInputWait() { gMainProcInputWait.store(1); }

bool PaceMainScriptPass(PassPacer& pacer, const ScriptEngine& engine, uint64_t wakeTicket, uint32_t boundMs) {
    const bool inputWait = gMainProcInputWait.exchange(0) == 1;
    const bool fast = HookSkipping() || HookRunningEffects() > 0;
    if (!inputWait || fast || gMainProcWaiting.load() != 1 || engine.liveSubProcCount.load() != 0 || gQuit.load() ||
        engine.stopped.load()) {
        PaceScriptPass(pacer);
        return false;
    }
    ScriptWakeSignal().WaitFor(wakeTicket, boundMs);
    // As after the pass's sleep: a new 1 ms pass begins.
    gMainProcClickWait.store(0);
    pacer.counter = 1;
    pacer.deadline = ReadPassClockMs() + 1;
    return true;
}

void RunSubProcThread(ScriptEngine* engine) {
    LiveThreadScope live;
    PassPacer pacer;
    pacer.deadline = ReadPassClockMs();
    while (!gQuit.load() && gSubProcRun.load() == 1) {
        RunScriptPass(*engine, true);
        PaceScriptPass(pacer);
    }
    gSubProcRun.store(0);
}

SubProcThreadScope::SubProcThreadScope(ScriptEngine& engine) {
    // Only the script thread starts it; when it already runs, the outer scope owns it.
    if (gSubProcRun.load() != 0 || engine.liveSubProcCount.load() == 0 || gQuit.load()) return;
    gSubProcRun.store(1);
    try {
        thread_ = std::thread(RunSubProcThread, &engine);
    } catch (...) {
        gSubProcRun.store(0);  // the question runs anyway; the sub processes wait for it
    }
}

SubProcThreadScope::~SubProcThreadScope() {
    if (!thread_.joinable()) return;
    gSubProcRun.store(2);
    thread_.join();
    gSubProcRun.store(0);
}

void RunScriptThread() {
    LiveThreadScope live;  // left after the engine is destroyed, so shut-down waits for it
    AffinityForScriptThread();
    auto engine = std::make_unique<ScriptEngine>();
    ConstructScriptEngine(engine.get());
    while (!gEngineReady.load() && !gQuit.load()) SleepMs(1);
    for (int i = 0; i < 500 && !gQuit.load(); ++i) SleepMs(1);
    PassPacer pacer;
    pacer.deadline = ReadPassClockMs();
    while (!gQuit.load()) {
        // Taken before the pass: a wake-up during the pass ends the block after it at once.
        const uint64_t wakeTicket = ScriptWakeSignal().Ticket();
        RunScriptPass(*engine, false);
        if (gScriptHooks.refreshDebugWindows) gScriptHooks.refreshDebugWindows();
        PaceMainScriptPass(pacer, *engine, wakeTicket);
    }
    while (gScriptHooks.autoModeRunning && gScriptHooks.autoModeRunning()) SleepMs(1);
    DestroyScriptEngine(engine.get());
    engine.reset();
}
