// Operand readers and the expression and condition evaluators. Each reads at the cursor of the
// context's process and advances it. Every read is checked against the Seen image: a read past
// its end yields zeros and sets ctx.fault, which the dispatcher turns into the end-of-data stop.
#pragma once

#include <cstdint>
#include <string>

#include "script/ScriptContext.h"

enum ArgTag : uint8_t {
    ARG_INT = 0, ARG_DI = 1, ARG_DG = 2, ARG_DT = 3, ARG_DI_X = 5, ARG_DG_X = 6, ARG_DT_X = 7,
    ARG_STR = 8, ARG_SI = 9, ARG_SG = 10, ARG_ST = 11, ARG_SI_X = 13, ARG_SG_X = 14, ARG_ST_X = 15,
    ARG_LIST_END = 0xFF,
};

// Deepest nesting of indexes, expressions and conditions a Seen may use.
constexpr uint32_t MAX_OPERAND_NESTING = 64;

// Raw, untraced reads (block operands, opcodes).
uint8_t ReadU8(ScriptContext& ctx);
uint16_t ReadU16(ScriptContext& ctx);
uint32_t ReadU32(ScriptContext& ctx);
uint8_t PeekU8(ScriptContext& ctx);  // 0xFF at the image end

int32_t ReadIntArg(ScriptContext& ctx);
// The element addressed by a numeric variable reference; a scratch element (value 0) when
// the tag is no numeric variable or the index lies outside the store (reported).
int32_t* ReadNumVarRef(ScriptContext& ctx);
// The STR_VAR_SIZE-byte element of a string variable reference, or a scratch element.
char* ReadStrVarRef(ScriptContext& ctx);
// A string argument (literal unscrambled, or a variable's text), cut at STR_ARG_SIZE - 1 bytes.
std::string ReadStrArg(ScriptContext& ctx);
// 0 = integer (value in *value), 1 = string (text in *text).
int ReadIntOrStrArg(ScriptContext& ctx, int32_t* value, std::string* text);
// 1 numeric (store 0-2), 2 string (store 3-5), 0 no variable.
int ReadVarRefArg(ScriptContext& ctx, uint8_t* store, uint32_t* index);
// Label offset from the code start; the code size (the end) when the reference is invalid.
uint32_t ReadLabelTarget(ScriptContext& ctx);
bool HasMoreArgs(ScriptContext& ctx);
// Message text with placeholders expanded, at most limit - 1 bytes; the whole stored text is
// consumed in any case. Returns the length.
size_t ReadMessageText(ScriptContext& ctx, std::string* out, size_t limit);
size_t ReadMessageTextAt(ScriptContext& ctx, const SeenEntry& seen, uint32_t* cursor, std::string* out, size_t limit);
double EvalArithExpr(ScriptContext& ctx);
int32_t EvalCondition(ScriptContext& ctx);

// Truncation toward zero of a double to int32, defined for every value (NaN and values out of
// range give INT32_MIN, as the x86 conversion does).
int32_t TruncToInt32(double v);

// Cursor helpers: set the cursor to code start + offset, kept inside the image (an offset
// outside the code lands on its end, which the end-of-code check reports).
void SetCursorToCode(ScriptContext& ctx, uint32_t offset);
uint32_t CodeSize(const SeenEntry& seen);
