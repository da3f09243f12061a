// Helpers the command bodies share: the main-process wait byte, trace results, string
// variables, and the object and CG buffer numbers of the scene commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/Readers.h"
#include "script/ScriptContext.h"

bool IsMainProc(const ScriptContext& ctx);
// Sets or clears gMainProcWaiting; only for process 0.
void SetMainProcWaiting(const ScriptContext& ctx, bool waiting);
// Appends "  = %d" to the trace text (integer results of the variable commands).
void TraceResult(ScriptContext& ctx, int32_t value);
// Copies text into a string variable, cut to its STR_VAR_SIZE - 1 bytes.
void StoreStrVar(char* var, std::string_view text);

// An object or CG buffer number operand: the low 16 bits of an integer argument.
inline uint16_t ReadObjOrCgbNumber(ScriptContext& ctx) { return static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF); }

// Range checks of object and CG buffer numbers: false, after reporting
// "指定レイヤー番号「%d」が範囲外です" / "指定ＣＧバッファ番号「%d」が範囲外です" through the
// script error box, when the number is at or above its count.
bool CheckObjNumber(ScriptContext& ctx, uint16_t objNo);
bool CheckCgbNumber(ScriptContext& ctx, uint16_t cgbNo);
