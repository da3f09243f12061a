// Neutral answers for the hooks other subsystems have not filled.
#include "common/ScriptHooks.h"

#include "platform/Platform.h"

// Each entry starts as nullptr through its member initialiser, so the wrappers below work before a
// subsystem has filled anything.
ScriptHooks gScriptHooks;

uint32_t HookRunningEffects() { return gScriptHooks.runningEffects ? gScriptHooks.runningEffects() : 0; }
uint32_t HookProcEffectCount(uint16_t proc) {
    return gScriptHooks.procEffectCount ? gScriptHooks.procEffectCount(proc) : 0;
}
bool HookSkipping() { return gScriptHooks.skipping && gScriptHooks.skipping(); }
bool HookDecidePulse() { return gScriptHooks.decidePulse && gScriptHooks.decidePulse(); }
uint8_t HookAutoAdvanceMode() { return gScriptHooks.autoAdvanceMode ? gScriptHooks.autoAdvanceMode() : 0; }
void HookClearInput() {
    if (gScriptHooks.clearInput) gScriptHooks.clearInput();
}
// The fallback goes through HookClearInput and its own null test, so with neither entry filled the
// call does nothing.
void HookClearKeys() {
    if (gScriptHooks.clearKeys) gScriptHooks.clearKeys();
    else HookClearInput();
}

int ScriptMessageBox(std::string_view caption, std::string_view text, uint32_t style) {
    if (gScriptHooks.messageBox) return gScriptHooks.messageBox(caption, text, style);
    return ShowMessageBox(caption, text, style);
}

// A filled hook is called without asking whether the window exists; only the platform fallback
// tests that first.
void ShowMainWindowForBox() {
    if (gScriptHooks.showMainWindow) gScriptHooks.showMainWindow();
    else if (MainWindowExists()) ShowMainWindow(true);
}

void PostCloseToMainWindow() {
    if (gScriptHooks.postClose) gScriptHooks.postClose();
    else PostWindowMessage(WM_CLOSE, 0, 0);
}

// Without a hook the request travels as the first parameter of a WM_COMMAND, and it is dropped
// when there is no main window.
void SendCursorRequest(uint32_t request) {
    if (gScriptHooks.cursorRequest) gScriptHooks.cursorRequest(request);
    else if (MainWindowExists()) SendMainThreadRequest(WM_COMMAND, request, 0);
}
