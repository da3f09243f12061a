// The one table of script commands: opcode, name exactly as the scenario language writes it,
// family and operand signature. The dispatcher, the trace and log names, the scenario
// compiler and the table test are all derived from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Operand signature letters, one per operand in reading order:
//   i  int        tagged integer argument (tags 0-7), ReadIntArg
//   n  ivar       numeric variable reference (tags 1-3, 5-7), ReadNumVarRef
//   s  svar       string variable reference (tags 9-11, 13-15), ReadStrVarRef
//   t  str        string argument (tags 8-11, 13-15), ReadStrArg
//   x  int|str    any tagged argument, ReadIntOrStrArg
//   v  var ref    any variable reference with its store, ReadVarRefArg ("SetInsStrNo")
//   l  label      untagged u32 label reference, ReadLabelTarget
//   m  msg        message text, ReadMessageText
//   c  cond       condition stream, EvalCondition
//   e  expr       expression stream, EvalArithExpr
//   u  u32        untagged u32 (block offsets and positions, the read-flag index of "R" and
//                 "NoWaitR", the read-word index of "SEL", the source line of "MSGWNDTEXT")
//   w  u16        untagged u16 (the opener of "}", the fixed tag 0x1111 of "MSGWNDTEXT", "R"
//                 and "NoWaitR")
//   (  ...  )     a repeated group: repeated while HasMoreArgs, the list closed by the byte 0xFF;
//                 groups are never nested and always come last in a signature
// An empty signature means no operands. 0xFFFF is the defined no-op "Nop" (no operands).
enum class CommandFamily : uint8_t {
    F01Debug = 1, F02HostLaunch, F03SaveLoad, F04Backlog, F05Audio, F06Video, F07System,
    F08SkipAuto, F09KeyInput, F10Processes, F11Buttons, F12TextBoxes, F13Mouse, F14Flow,
    F15Waits, F16Counters, F17Variables, F18Objects, F19MessageWindow, F20Effects, F21End,
};

struct CommandInfo {
    uint16_t code;
    std::string_view name;
    CommandFamily family;
    std::string_view signature;
};

// Every command, in opcode order.
std::span<const CommandInfo> GetCommandTable();
// nullptr for an opcode that names no command.
const CommandInfo* FindCommandByCode(uint16_t code);
// Commands whose names are shared by two codes ("SetKeyInputJump", "OBJCopyToCGB",
// "CGBCopyToCGB", "SetKaigyouToFont", "SetKaigyouToPixel") are found by their lower code.
const CommandInfo* FindCommandByName(std::string_view name);
