// The command-body registry and the generic body of a command without one of its own.
#include "commands/CommandBodies.h"

#include <cstdio>

#include "script/Readers.h"

// ---------------------------------------------------------------------------
// The body registry
// ---------------------------------------------------------------------------

void CommandBodyTable::Attach(uint16_t code, CommandBody body) {
    // The longer message takes 23 characters plus the terminator, as a 16-bit code never needs
    // more than four hex digits, so 48 bytes are enough.
    char buf[48];
    if (FindCommandByCode(code) == nullptr) {
        std::snprintf(buf, sizeof buf, "0x%04X names no command", code);
        mismatches_.push_back(buf);
        return;
    }
    // The first body attached wins. A second one for the same code is only noted in mismatches_,
    // and registration goes on, so one pass collects every conflict.
    if (bodies_[code] != nullptr) {
        std::snprintf(buf, sizeof buf, "0x%04X has two bodies", code);
        mismatches_.push_back(buf);
        return;
    }
    bodies_[code] = body;
}

// Walks all 65536 slots on each call. The "Nop" body counts like the others.
size_t CommandBodyTable::Count() const {
    size_t n = 0;
    for (auto b : bodies_)
        if (b) ++n;
    return n;
}

namespace {

void RunNothing(ScriptContext&, const CommandInfo&) {}

}  // namespace

const CommandBodyTable& GetCommandBodyTable() {
    // The initialiser of a local static runs once, even when several threads make the first call
    // together. The table is allocated on the heap, as its array has 65536 pointers, and is never
    // deleted, so references to it stay valid until the program ends. Callers get it as const and
    // cannot attach more bodies.
    static CommandBodyTable* table = [] {
        auto* t = new CommandBodyTable;
        RegisterDebugCommands(*t);
        RegisterFlowCommands(*t);
        RegisterProcessCommands(*t);
        RegisterWaitCommands(*t);
        RegisterVariableCommands(*t);
        RegisterAudioCommands(*t);
        RegisterSceneCommands(*t);
        RegisterLoadCommands(*t);
        RegisterEffectCommands(*t);
        RegisterLayerEffectCommands(*t);
        RegisterShakeCommands(*t);
        RegisterMessageCommands(*t);
        RegisterSelectionCommands(*t);
        RegisterBacklogCommands(*t);
        RegisterInputCommands(*t);
        RegisterPropertyCommands(*t);
        RegisterTransformCommands(*t);
        RegisterEffectLSCommands(*t);
        RegisterProgramEffectCommands(*t);
        RegisterAniMoveCommands(*t);
        RegisterSaveCommands(*t);
        RegisterCellAnimeCommands(*t);
        RegisterTextObjectCommands(*t);
        RegisterButtonCommands(*t);
        t->Attach(0xFFFF, RunNothing);  // "Nop": defined, but runs and traces nothing
        return t;
    }();
    return *table;
}

// ---------------------------------------------------------------------------
// Generic operand reading
// ---------------------------------------------------------------------------

namespace {

// The values read are thrown away; what counts is that each reader moves the cursor past its
// operand. The position is passed by pointer so that it advances across the loop, and a fault ends
// the reading at once, also inside nested groups.
void ReadSignature(ScriptContext& ctx, std::string_view sig, size_t* i, bool inGroup) {
    while (*i < sig.size() && !ctx.fault) {
        char c = sig[(*i)++];
        switch (c) {
            case 'i': ReadIntArg(ctx); break;
            case 'n': ReadNumVarRef(ctx); break;
            case 's': ReadStrVarRef(ctx); break;
            case 't': ReadStrArg(ctx); break;
            case 'x': {
                int32_t v;
                std::string s;
                ReadIntOrStrArg(ctx, &v, &s);
                break;
            }
            case 'v': {
                uint8_t store;
                uint32_t index;
                ReadVarRefArg(ctx, &store, &index);
                break;
            }
            case 'l': ReadLabelTarget(ctx); break;
            case 'm': {
                std::string text;
                ReadMessageText(ctx, &text, STR_ARG_SIZE);
                break;
            }
            case 'c': EvalCondition(ctx); break;
            case 'e': EvalArithExpr(ctx); break;
            case 'u': ReadU32(ctx); break;
            case 'w': ReadU16(ctx); break;
            case '(': {
                size_t groupStart = *i;
                size_t groupEnd = groupStart;
                int level = 1;
                // Finds the bracket that closes this group, counting nested ones. For "i(s(i)t)"
                // the group starts at 2, the level goes to 2 at the inner bracket and back to 0 at
                // index 7, so groupEnd is 8.
                while (groupEnd < sig.size() && level > 0) {
                    if (sig[groupEnd] == '(') ++level;
                    if (sig[groupEnd] == ')') --level;
                    ++groupEnd;
                }
                // At most as many groups as bytes remain: each group reads at least one byte.
                while (!ctx.fault && HasMoreArgs(ctx)) {
                    // Each repetition starts again at the group's first letter, with its own
                    // index, so *i stays unchanged until the whole group is done.
                    size_t j = groupStart;
                    uint32_t before = ctx.State() ? ctx.State()->cursor : 0;
                    // The signature is cut just before the closing bracket but keeps its
                    // beginning, so j remains an index into the same text. In the example above
                    // the recursion sees "i(s(i)t" and starts at 2.
                    ReadSignature(ctx, sig.substr(0, groupEnd - 1), &j, true);
                    // A repetition that consumed nothing would repeat forever, because HasMoreArgs
                    // would see the same position again.
                    if (ctx.State() && ctx.State()->cursor == before) break;
                }
                *i = groupEnd;
                break;
            }
            case ')':
                if (inGroup) return;
                break;
            // A letter without a case is skipped and reads nothing.
            default: break;
        }
    }
}

}  // namespace

void ReadOperandsBySignature(ScriptContext& ctx, std::string_view signature) {
    size_t i = 0;
    ReadSignature(ctx, signature, &i, false);
}

void RunGenericCommand(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ReadOperandsBySignature(ctx, info.signature);
}
