// The CSV command log "Zarn_Log1.csv" of the debug configuration: one line per traced command
// and per script error, a per-process repeat filter and rotation into "Zarn_Log2.csv".
#pragma once

#include <cstdint>
#include <string>

// The command trace texts. Each script thread has its own (gTrace for the script thread,
// gSubProcTrace for the sub-process thread); the command log reads the one of its caller.
struct TraceState {
    std::string procText;     // "[Proc=%04d Seen%04d -MainProcSeen=%04d-]"
    std::string text;         // command name and appended texts (at most 99 bytes)
    std::string args;         // "; value" per outermost operand (at most 999 bytes)
    std::string pendingText;  // "}(%s) -%010d- " to log after the command line
    std::string errorText;    // the script error being reported (at most 259 bytes)
};

// isError 0: the command line of the trace (then its pending block end); nonzero: the error
// line of trace.errorText. Writes nothing outside debug mode or with the log off. Calls from
// both script threads are serialised.
void WriteDebugLog(TraceState& trace, int isError, uint16_t process);
// Shut-down: closes the file; later calls write nothing.
void CloseCommandLog();
// Back to program-start state (file closed, sequence 0, no remembered keys); tests.
void ResetCommandLog();
// Host path of "Zarn_Log1.csv" / "Zarn_Log2.csv" (in gDebugFolder).
std::string GetCommandLogPath(int generation);
