// The explicit context of one running command: which process runs, its trace, the operand
// reader nesting and where the command began. Readers, command bodies and the jump operations
// take it instead of an engine-wide "current process", so the two script threads never share
// per-command state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "debug/CommandLog.h"
#include "script/ScriptEngine.h"

extern std::atomic<bool> gDebugMode;


extern TraceState gTrace;
extern TraceState gSubProcTrace;

struct ScriptContext {
    ScriptEngine& engine;
    uint16_t proc;
    TraceState& trace;
    uint32_t commandStart = 0;  // cursor of the command's opcode
    uint16_t opcode = 0;
    uint32_t depth = 0;         // operand reader nesting
    bool fault = false;         // a read ran past the end of the Seen image

    ScriptContext(ScriptEngine& e, uint16_t p, TraceState& t) : engine(e), proc(p), trace(t) {}

    ProcSlot& Slot() { return engine.procs[proc]; }
    ProcState* State() { return engine.procs[proc].current.get(); }
    // Moves the cursor back to the command's start: the command runs again on the next call.
    void Rewind() {
        if (ProcState* s = State()) s->cursor = commandStart;
    }
};

// True when commands are traced (debug mode). Callers test it before they format any trace
// text, so a command outside debug mode builds no strings. The mode is fixed before any
// script thread starts.
inline bool TraceOn() { return gDebugMode.load(std::memory_order_relaxed); }

// Trace functions: nothing happens unless gDebugMode is on.
void TraceCommand(ScriptContext& ctx, std::string_view name);
void AppendTraceNumber(ScriptContext& ctx, int32_t n);
void TraceBlockEnd(ScriptContext& ctx, std::string_view kind, int32_t n);
void AppendTraceText(ScriptContext& ctx, std::string_view text);
void AppendTraceArg(ScriptContext& ctx, std::string_view text);  // "; text" (outermost reader)
// The position text of the last traced command of either thread (for the clipboard copy).
std::string GetLastTraceProcText();
void ResetTraceStates();  // tests
