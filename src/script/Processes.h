// Jumps, calls and returns, and starting, ending and locking processes.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/ScriptContext.h"

void ResetProcWaits(ProcState* state);

// Jumps of the context's process; a failure shows the error box, leaves the process without
// a Seen and stops the engine. The label jumps look the name up as it is: an empty name is a
// label like any other (and normally a missing one).
bool JumpToSeen(ScriptContext& ctx, uint16_t seen);
bool JumpToLabel(ScriptContext& ctx, uint16_t seen, std::string_view label);
// Jumps of another process; a failure shows the error box and leaves it without a Seen.
bool JumpProcToSeen(ScriptContext& ctx, uint16_t proc, uint16_t seen);
bool JumpProcToLabel(ScriptContext& ctx, uint16_t proc, uint16_t seen, std::string_view label);
// A jump by Seen and label where an empty label means the Seen's code start (the key table,
// the event handlers, the close label and the in-process jumps).
bool JumpProcToTarget(ScriptContext& ctx, uint16_t proc, uint16_t seen, std::string_view label, bool stopOnFailure);

// Deepest call stack of a process: a call beyond it is a runaway recursion.
constexpr size_t MAX_CALL_DEPTH = 10000;
// Before a scenario call ("Call", "FarCall", "FarCallLabel"): true when one more frame fits.
// Otherwise the script error box, the process's call stack is dropped and the process stops
// (process 0 stops the engine, as a failed jump does).
bool CallDepthAllows(ScriptContext& ctx);

// Suspends the current frame of proc on its stack and gives it a new empty frame.
void PushCall(ScriptEngine& engine, uint16_t proc, uint8_t kind);
// "return": false (and the box) when the stack is empty.
bool ReturnFromCall(ScriptContext& ctx);
// Drops every suspended frame of proc.
void ReleaseCallStack(ScriptEngine& engine, uint16_t proc);

// Starts sub process n (1-255) at the Seen or label; false with the error box otherwise.
// Starting the process that runs the command replaces it only after the command (the slot's
// old frame is kept alive until the dispatcher is done with it).
bool StartSubProc(ScriptContext& ctx, int32_t n, uint16_t seen, std::string_view label, bool withLabel);
// Ends sub process n (its slot becomes free); no effect on an empty slot.
void EndSubProc(ScriptEngine& engine, uint16_t n);

// Stops or resumes the counters of a whole process (frame and stack), as lock and close do.
void PauseProcCounters(ProcSlot& slot);
void ResumeProcCounters(ProcSlot& slot, bool resumeWaitCounter);

// Frames retired while their command still ran; freed by the dispatcher after the command.
void RetireProcState(std::unique_ptr<ProcState> state);
void FreeRetiredProcStates();
