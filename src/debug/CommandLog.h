// The CSV command log "Zarn_Log1.csv" of the debug configuration: one line per traced command
// and per script error, a per-process repeat filter and rotation into "Zarn_Log2.csv".
#pragma once

#include <cstdint>
#include <string>

struct TraceState;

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
