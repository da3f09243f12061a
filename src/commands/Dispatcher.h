// ExecScriptCommand: one command of one process, then the duties every command shares.
#pragma once

#include <cstdint>

#include "script/ScriptContext.h"

class CommandBodyTable;

// process: 0 main process, 1-255 sub processes. trace: the calling thread's trace texts.
void ExecScriptCommand(ScriptEngine& engine, uint16_t process, TraceState& trace);
inline void ExecScriptCommand(ScriptEngine& engine, uint16_t process) { ExecScriptCommand(engine, process, gTrace); }
// The same with another table of bodies (an empty table runs every command by its signature).
void ExecScriptCommandWith(const CommandBodyTable& bodies, ScriptEngine& engine, uint16_t process, TraceState& trace);

// Makes the script threads run commands through ExecScriptCommand.
void InstallCommandDispatcher();
