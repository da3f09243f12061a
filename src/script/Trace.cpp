// The command trace: name, block numbers and arguments of the running command.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "debug/DebugConfig.h"
#include "script/ScriptContext.h"

// Builds a text record of the running command while TraceOn() holds. TraceCommand has to come
// first for a command: it starts text and args afresh, and the append calls then add to them up to
// fixed limits. Script passes write to gTrace or gSubProcTrace depending on their thread, while
// gLastProcText is written through either and is therefore kept under a lock.
TraceState gTrace;
TraceState gSubProcTrace;

namespace {

constexpr size_t TRACE_TEXT_MAX = 99;
constexpr size_t TRACE_ARGS_MAX = 999;

std::mutex gLastProcTextLock;
std::string gLastProcText;

void AppendCut(std::string& s, std::string_view add, size_t max) {
    // Without this check max - s.size() could wrap to a huge count. With 95 characters held and a
    // limit of 99, four more are taken.
    if (s.size() >= max) return;
    s.append(add.substr(0, max - s.size()));
}

uint16_t SeenOf(const ProcSlot& slot) {
    const ProcState* st = slot.current.get();
    return st ? st->seenNo : 0;
}

}  // namespace

void TraceCommand(ScriptContext& ctx, std::string_view name) {
    if (!TraceOn()) return;
    TraceState& t = ctx.trace;
    t.text.assign(name.substr(0, TRACE_TEXT_MAX));
    char buf[100];
    std::snprintf(buf, sizeof buf, "[Proc=%04d Seen%04d -MainProcSeen=%04d-]", ctx.proc,
                  SeenOf(ctx.engine.procs[ctx.proc]), SeenOf(ctx.engine.procs[0]));
    t.procText = buf;
    t.args.clear();
    std::lock_guard<std::mutex> lock(gLastProcTextLock);
    gLastProcText = t.procText;
}

void AppendTraceNumber(ScriptContext& ctx, int32_t n) {
    if (!TraceOn()) return;
    char buf[32];
    // Padded to ten places, so 42 gives " -0000000042- ".
    std::snprintf(buf, sizeof buf, " -%010d- ", n);
    AppendCut(ctx.trace.text, buf, TRACE_TEXT_MAX);
    ctx.trace.pendingText.clear();
}

void TraceBlockEnd(ScriptContext& ctx, std::string_view kind, int32_t n) {
    if (!TraceOn()) return;
    char buf[100];
    // kind need not end in a zero byte, so its length is passed along, capped at 60 to fit buf.
    // The result waits in pendingText, which the next AppendTraceNumber empties.
    std::snprintf(buf, sizeof buf, "}(%.*s) -%010d- ", static_cast<int>(std::min<size_t>(kind.size(), 60)), kind.data(), n);
    ctx.trace.pendingText = buf;
}

void AppendTraceText(ScriptContext& ctx, std::string_view text) {
    if (!TraceOn()) return;
    AppendCut(ctx.trace.text, text, TRACE_TEXT_MAX);
}

void AppendTraceArg(ScriptContext& ctx, std::string_view text) {
    if (!TraceOn()) return;
    AppendCut(ctx.trace.args, "; ", TRACE_ARGS_MAX);
    AppendCut(ctx.trace.args, text, TRACE_ARGS_MAX);
}

std::string GetLastTraceProcText() {
    std::lock_guard<std::mutex> lock(gLastProcTextLock);
    return gLastProcText;
}

void ResetTraceStates() {
    gTrace = TraceState{};
    gSubProcTrace = TraceState{};
    std::lock_guard<std::mutex> lock(gLastProcTextLock);
    gLastProcText.clear();
}
