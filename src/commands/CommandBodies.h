// The command-body registry. Each command family registers its bodies explicitly (called from
// BuildCommandBodyTable, no static registration); an opcode of the command table without a
// body reads and traces its operands from its signature and does nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandTable.h"
#include "script/ScriptContext.h"

// A body is called after the opcode was fetched (ctx.commandStart = its position, cursor
// behind the opcode). Its first action is TraceCommand(ctx, info.name).
using CommandBody = void (*)(ScriptContext& ctx, const CommandInfo& info);

class CommandBodyTable {
public:
    // Registers a body for an opcode; name must be the table's name of that opcode (checked:
    // a mismatch is kept in Mismatches() and the body is not registered).
    void Register(uint16_t code, std::string_view name, CommandBody body);
    CommandBody Find(uint16_t code) const { return bodies_[code]; }
    const std::vector<std::string>& Mismatches() const { return mismatches_; }
    size_t Count() const;

private:
    std::array<CommandBody, 65536> bodies_{};
    std::vector<std::string> mismatches_;
};

// The table with every family's bodies, built once on first use.
const CommandBodyTable& GetCommandBodyTable();

void RegisterFlowCommands(CommandBodyTable& table);
void RegisterDebugCommands(CommandBodyTable& table);
void RegisterProcessCommands(CommandBodyTable& table);
void RegisterWaitCommands(CommandBodyTable& table);
void RegisterVariableCommands(CommandBodyTable& table);

// Reads and traces the operands of a command from its signature letters (the generic body).
void ReadOperandsBySignature(ScriptContext& ctx, std::string_view signature);
void RunGenericCommand(ScriptContext& ctx, const CommandInfo& info);

// Helpers for bodies.
bool IsMainProc(const ScriptContext& ctx);
void SetMainProcWaiting(const ScriptContext& ctx, bool waiting);  // only for process 0
// Appends "  = %d" to the trace text (integer results of the variable commands).
void TraceResult(ScriptContext& ctx, int32_t value);
// Copies text into a string variable, cut to its STR_VAR_SIZE - 1 bytes.
void StoreStrVar(char* var, std::string_view text);
