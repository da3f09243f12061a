// Debug commands: the debug-only block, the debug message box and the system mode number.
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/SystemDat.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "common/ScriptHooks.h"

namespace {

// Runs the scenario's debug block and message box, which test gDebugMode each time they execute,
// and stores the system mode number whatever the mode. Each body reads its operands first and
// gives up on ctx.fault before acting.
void BodyDebugIf(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    uint32_t end = ReadU32(ctx);
    AppendTraceNumber(ctx, static_cast<int32_t>(ctx.commandStart));
    if (ctx.fault) return;
    if (gDebugMode.load()) {
        ctx.State()->ifFlag = 0;
    } else {
        // With debug mode off the cursor moves straight to end, so the commands inside the block
        // are not fetched.
        SetCursorToCode(ctx, end);
        ctx.State()->ifFlag = 1;
        TraceBlockEnd(ctx, "DebugIF", static_cast<int32_t>(ctx.commandStart));
    }
}

void BodyDebugMessage(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    std::string text = ReadStrArg(ctx);
    // The mode is tested after the read: an unread string would be fetched as the next opcode.
    if (ctx.fault || !gDebugMode.load()) return;
    if (gScriptHooks.copyDebugText) gScriptHooks.copyDebugText({});
    ShowMainWindowForBox();
    SendCursorRequest(WMC_SHOW_CURSOR);
    ScriptMessageBox("DebugMessage", text, MB_OK);
    SendCursorRequest(WMC_HIDE_CURSOR);
    HookClearInput();
}

void BodyGetSysModeNo(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    // After a fault var may not point at a variable, so nothing is stored.
    if (ctx.fault) return;
    *var = static_cast<int32_t>(gSystemDat.def.sysModeNo);
}

}  // namespace

void RegisterDebugCommands(CommandBodyTable& t) {
    t.Attach(0x0001, BodyDebugIf);
    t.Attach(0x0002, BodyDebugMessage);
    t.Attach(0x0004, BodyGetSysModeNo);
}
