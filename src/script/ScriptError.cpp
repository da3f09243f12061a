// The script error box and the engine's message boxes.
#include "script/ScriptError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/CommandLog.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "common/ScriptHooks.h"

// Turns the engine's UTF-8 message texts into CP932 and shows them in boxes titled with the game
// name. Scenario errors go through ShowScriptError, which repeats its box on Retry and returns so
// that the script can go on; StopAtEndOfText uses the same box but then stops the engine.
std::string ToCp932(std::string_view utf8) { return Utf8ToCp932(utf8); }

std::string FormatCp932(const char* utf8Format, ...) {
    std::string format = Utf8ToCp932(utf8Format);
    va_list ap;
    va_start(ap, utf8Format);
    va_list ap2;
    va_copy(ap2, ap);
    // The first pass only measures. It uses up ap, so the second pass needs the copy. The extra
    // byte holds the NUL and is trimmed afterwards.
    int n = std::vsnprintf(nullptr, 0, format.c_str(), ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format.c_str(), ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::string GetGameTitle() {
    const char* t = gSystemDat.def.title;
    return std::string(t, strnlen(t, sizeof gSystemDat.def.title));
}

void ShowScriptError(ScriptContext& ctx, std::string_view cp932Text) {
    ShowMainWindowForBox();
    SendCursorRequest(WMC_SHOW_CURSOR);
    std::string caption = GetGameTitle();
    if (!gDebugMode.load()) {
        while (ScriptMessageBox(caption, cp932Text, MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY) {
        }
    } else {
        // The trace keeps at most 259 bytes, while the box shows the whole text.
        ctx.trace.errorText.assign(cp932Text.substr(0, 259));
        WriteDebugLog(ctx.trace, 1, ctx.proc);
        std::string text = ctx.trace.procText + "\r\n" + std::string(cp932Text);
        for (;;) {
            // Inside the loop, so each Retry copies the text again.
            if (gScriptHooks.copyDebugText) gScriptHooks.copyDebugText(cp932Text);
            if (ScriptMessageBox(caption, text, MB_RETRYCANCEL | MB_ICONERROR) != IDRETRY) break;
        }
    }
    SendCursorRequest(WMC_HIDE_CURSOR);
    // Read after the box has closed, so Escape counts only if it is still held then.
    bool escape = gScriptHooks.escapeHeld ? gScriptHooks.escapeHeld() : IsKeyHeld(27);
    if (escape) {
        gQuitMode.store(3);
        PostCloseToMainWindow();
    }
    HookClearInput();
}

void ShowEngineMessage(std::string_view cp932Text) {
    ScriptMessageBox(GetGameTitle(), cp932Text, MB_OK);
}

void StopAtEndOfText(ScriptContext& ctx) {
    ProcState* st = ctx.State();
    // A process without a frame is reported as seen0000.
    ShowScriptError(ctx, FormatCp932(script_text::END_OF_TEXT, st ? st->seenNo : 0));
    ctx.engine.stopped.store(1);
}
