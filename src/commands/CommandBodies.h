// The command bodies and the registry that attaches them to the command table. Each command
// family attaches its bodies explicitly by opcode (called from GetCommandBodyTable, no static
// registration); the name, family and operand signature are the table's. An opcode of the
// command table without a body reads and traces its operands from its signature and does
// nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandTable.h"
#include "script/ScriptContext.h"

// A body is called after the opcode was fetched (ctx.commandStart = its position, cursor
// behind the opcode). Its first action is TraceCommand(ctx, info.name); then it reads its
// operands in the order of info.signature (tests/commandtable checks every body for that).
using CommandBody = void (*)(ScriptContext& ctx, const CommandInfo& info);

class CommandBodyTable {
public:
    // Attaches a body to the table entry of an opcode. An opcode that names no command, or one
    // that already has a body, is kept in Mismatches() and the body is not attached.
    void Attach(uint16_t code, CommandBody body);
    CommandBody Find(uint16_t code) const { return bodies_[code]; }
    const std::vector<std::string>& Mismatches() const { return mismatches_; }
    size_t Count() const;

private:
    std::array<CommandBody, 65536> bodies_{};
    std::vector<std::string> mismatches_;
};

// The table with every family's bodies, built once on first use.
const CommandBodyTable& GetCommandBodyTable();

// The families, one source file each.
void RegisterDebugCommands(CommandBodyTable& table);
void RegisterFlowCommands(CommandBodyTable& table);
void RegisterProcessCommands(CommandBodyTable& table);
void RegisterWaitCommands(CommandBodyTable& table);
void RegisterVariableCommands(CommandBodyTable& table);
void RegisterAudioCommands(CommandBodyTable& table);
void RegisterSceneCommands(CommandBodyTable& table);
void RegisterLoadCommands(CommandBodyTable& table);
void RegisterEffectCommands(CommandBodyTable& table);
void RegisterLayerEffectCommands(CommandBodyTable& table);
void RegisterShakeCommands(CommandBodyTable& table);
void RegisterMessageCommands(CommandBodyTable& table);
void RegisterSelectionCommands(CommandBodyTable& table);
void RegisterBacklogCommands(CommandBodyTable& table);
void RegisterInputCommands(CommandBodyTable& table);
void RegisterPropertyCommands(CommandBodyTable& table);
void RegisterTransformCommands(CommandBodyTable& table);
void RegisterEffectLSCommands(CommandBodyTable& table);
void RegisterProgramEffectCommands(CommandBodyTable& table);
void RegisterAniMoveCommands(CommandBodyTable& table);
void RegisterSaveCommands(CommandBodyTable& table);
void RegisterCellAnimeCommands(CommandBodyTable& table);
void RegisterTextObjectCommands(CommandBodyTable& table);
void RegisterButtonCommands(CommandBodyTable& table);

// Reads and traces the operands of a command from its signature letters.
void ReadOperandsBySignature(ScriptContext& ctx, std::string_view signature);
// The body of a command that has none of its own: the trace, then its operands as declared.
void RunGenericCommand(ScriptContext& ctx, const CommandInfo& info);
