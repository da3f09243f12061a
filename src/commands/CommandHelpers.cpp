// Helpers the command bodies share.
#include "commands/CommandHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/Scene.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"

namespace {

// Command bodies call these helpers once their operands are read; the range checks compare a
// number with the counts in gScreen, report a failure themselves and return false, so the caller
// only has to return.
constexpr const char* LAYER_RANGE = "指定レイヤー番号「%d」が範囲外です";
constexpr const char* CGB_RANGE = "指定ＣＧバッファ番号「%d」が範囲外です";

}  // namespace

bool IsMainProc(const ScriptContext& ctx) { return ctx.proc == 0; }

void SetMainProcWaiting(const ScriptContext& ctx, bool waiting) {
    // Written only when it changes: most jumps find it clear already.
    uint8_t v = waiting ? 1 : 0;
    if (ctx.proc == 0 && gMainProcWaiting.load() != v) gMainProcWaiting.store(v);
}

void TraceResult(ScriptContext& ctx, int32_t value) {
    if (!TraceOn()) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "  = %d", value);
    AppendTraceText(ctx, buf);
}

void StoreStrVar(char* var, std::string_view text) {
    size_t n = std::min(text.size(), STR_VAR_SIZE - 1);
    // memmove allows text to be a view into var itself; the terminator goes in last so that it
    // cannot overwrite source bytes still to be copied.
    std::memmove(var, text.data(), n);
    var[n] = 0;
}

bool CheckObjNumber(ScriptContext& ctx, uint16_t objNo) {
    // An operand of -1 arrives here as 65535 after the 16-bit mask, and the message shows that
    // number.
    if (objNo < gScreen.objCount) return true;
    ShowScriptError(ctx, FormatCp932(LAYER_RANGE, static_cast<int>(objNo)));
    return false;
}

bool CheckCgbNumber(ScriptContext& ctx, uint16_t cgbNo) {
    if (cgbNo < gScreen.cgbCount) return true;
    ShowScriptError(ctx, FormatCp932(CGB_RANGE, static_cast<int>(cgbNo)));
    return false;
}
