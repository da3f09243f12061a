// The scene and loading command families (bodies in SceneCommands.cpp and LoadCommands.cpp).
#pragma once

#include <cstdint>

#include "commands/CommandBodies.h"
#include "script/Readers.h"

void RegisterSceneCommands(CommandBodyTable& table);
void RegisterLoadCommands(CommandBodyTable& table);

// An object or CG buffer number operand: the low 16 bits of an integer argument.
inline uint16_t ReadObjOrCgbNumber(ScriptContext& ctx) { return static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF); }

// Range checks of object and CG buffer numbers (the low 16 bits of an argument): false, after
// reporting "指定レイヤー番号「%d」が範囲外です" / "指定ＣＧバッファ番号「%d」が範囲外です"
// through the script error box, when the number is at or above its count.
bool CheckObjNumber(ScriptContext& ctx, uint16_t objNo);
bool CheckCgbNumber(ScriptContext& ctx, uint16_t cgbNo);
