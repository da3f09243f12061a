// The script threads: RunScriptThread owns the engine and runs the passes over the processes;
// RunSubProcThread runs processes 1 to 255 while process 0 blocks in a question: the script
// thread starts it before a dispatcher call of process 0 when sub processes live and either
// the close question is due (gSystemEvent 254) or the next command is "GameEnd". While process
// 0 waits for input alone the script thread blocks until woken (common/WakeSignal.h).
#pragma once

#include <cstdint>
#include <thread>

#include "script/ScriptEngine.h"

// Thread procedure started by the shell: constructs the engine on this thread, runs passes
// until gQuit, destroys the engine, and only then leaves gLiveThreads.
void RunScriptThread();
void RunSubProcThread(ScriptEngine* engine);

// Pacing state of one thread.
struct PassPacer {
    uint32_t deadline = 0;
    uint32_t counter = 0;
};

// One pass over the processes (the main thread's: process 0, then 1-255 while sub processes
// live; subOnly: the sub-process thread's pass over 1-255).
void RunScriptPass(ScriptEngine& engine, bool subOnly);
void PaceScriptPass(PassPacer& pacer);
uint32_t ReadPassClockMs();

// Called by a command of process 0 that waits and whose wait only input can end (a decide
// pulse, a skip, a key event: "StopInput" with neither auto mode nor the debug auto-advance).
// Holds for the pass in which it is called.
void MarkMainProcInputWait();
// The longest the script thread blocks in such a wait without a wake-up.
constexpr uint32_t SCRIPT_INPUT_WAIT_BOUND_MS = 100;
// The script thread's pacing after a pass that began at wakeTicket (ScriptWakeSignal): while
// process 0 waits for input alone, no sub process lives and nothing runs fast, it blocks on
// the script wake-up (WakeScriptThread) for at most SCRIPT_INPUT_WAIT_BOUND_MS instead of the
// 1 ms pass; else as PaceScriptPass. True when it blocked. (boundMs: tests.)
bool PaceMainScriptPass(PassPacer& pacer, const ScriptEngine& engine, uint64_t wakeTicket,
                        uint32_t boundMs = SCRIPT_INPUT_WAIT_BOUND_MS);

// Runs the sub-process thread for the lifetime of the scope when sub processes live (around a
// dispatcher call in which process 0 blocks in a question); the destructor asks it to stop and
// joins it. A scope made while the thread already runs leaves it to the scope that started it.
class SubProcThreadScope {
public:
    explicit SubProcThreadScope(ScriptEngine& engine);
    ~SubProcThreadScope();
    SubProcThreadScope(const SubProcThreadScope&) = delete;
    SubProcThreadScope& operator=(const SubProcThreadScope&) = delete;

private:
    std::thread thread_;
};
