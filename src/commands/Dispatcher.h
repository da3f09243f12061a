// ExecScriptCommand: one command of one process, then the duties every command shares.
#pragma once

#include <cstdint>

#include "script/ScriptContext.h"

// process: 0 main process, 1-255 sub processes. trace: the calling thread's trace texts.
void ExecScriptCommand(ScriptEngine& engine, uint16_t process, TraceState& trace);
inline void ExecScriptCommand(ScriptEngine& engine, uint16_t process) { ExecScriptCommand(engine, process, gTrace); }

// Makes the script threads run commands through ExecScriptCommand.
void InstallCommandDispatcher();
