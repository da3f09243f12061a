// What the script machine asks of subsystems that are built around it (scene, input, effects,
// sound, message windows). Each subsystem fills its entries at start-up; an empty entry keeps
// the neutral answer, so the machine runs alone (tests, the fuzz target, early builds).
#pragma once

#include <cstdint>
#include <string_view>

struct ScriptEngine;
struct TraceState;

struct ScriptHooks {
    // The dispatcher: runs one command of one process with the calling thread's trace texts
    // (the command table fills it; unset, the script threads run nothing).
    void (*execCommand)(ScriptEngine& engine, uint16_t proc, TraceState& trace) = nullptr;
    // Scene: a batch of changes is open / a frame is requested / a screen effect runs.
    bool (*sceneBatchOpen)() = nullptr;
    bool (*frameRequested)() = nullptr;
    bool (*screenEffectActive)() = nullptr;
    void (*waitFrameIdle)() = nullptr;
    // Effect workers: running in all, running for a process, ask every worker to finish.
    uint32_t (*runningEffects)() = nullptr;
    uint32_t (*procEffectCount)(uint16_t proc) = nullptr;
    void (*stopAllEffects)() = nullptr;
    // Input: skipping in effect, a decide pulse, the debug auto-advance mode, the key roles.
    bool (*skipping)() = nullptr;
    void (*endSkipping)() = nullptr;
    bool (*decidePulse)() = nullptr;
    uint8_t (*autoAdvanceMode)() = nullptr;
    uint8_t (*keyRole)(uint8_t key) = nullptr;
    // Clears the key tables, the decide pulse and the skip state (after a message box).
    void (*clearInput)() = nullptr;
    // Clears the key tables and the decide pulse with its origin bytes, but leaves skipping as
    // it is (the close question answered No). Unset: clearInput is used.
    void (*clearKeys)() = nullptr;
    // Selections, when a key or in-process call or jump interrupts a process: a call made while
    // the process waits in "SEL" releases one hold of the button keys; a jump also leaves the
    // "SelEXLoop" state of the engine.
    void (*releaseButtonKeyHold)() = nullptr;
    void (*clearSelExLoop)(ScriptEngine& engine) = nullptr;
    // Key repeat and button focus polling at the dispatcher entry (under gButtonLock).
    void (*pollKeysAndButtons)(ScriptEngine& engine, uint16_t proc, TraceState& trace, bool newPass) = nullptr;
    // Auto mode: running, and its state byte (AUTO_MODE_OFF ... AUTO_MODE_ADVANCE below).
    bool (*autoModeRunning)() = nullptr;
    uint8_t (*autoModeState)() = nullptr;
    void (*setAutoModeState)(uint8_t state) = nullptr;
    // Engine parts owned by other subsystems (text layers, frames, fonts, sound).
    void (*constructEngineParts)(ScriptEngine& engine) = nullptr;
    void (*destroyEngineParts)(ScriptEngine& engine) = nullptr;
    void (*stopSound)() = nullptr;
    // Debug watch window: notify after a command (may hold the thread in single step).
    void (*notifyWatch)(uint16_t proc, uint16_t seen) = nullptr;
    // Debug info windows: refreshed after every pass of the script thread.
    void (*refreshDebugWindows)() = nullptr;
    // Main window services.
    void (*showMainWindow)() = nullptr;
    void (*setWindowTitle)(std::string_view cp932) = nullptr;
    void (*postClose)() = nullptr;
    void (*cursorRequest)(uint32_t request) = nullptr;
    bool (*escapeHeld)() = nullptr;
    void (*copyDebugText)(std::string_view cp932) = nullptr;
    // Message boxes (caption and text CP932); nullptr = the platform's box.
    int (*messageBox)(std::string_view caption, std::string_view text, uint32_t style) = nullptr;
};

extern ScriptHooks gScriptHooks;

// Neutral-answer wrappers (the first three are asked around every command).
inline bool HookSceneBatchOpen() { return gScriptHooks.sceneBatchOpen && gScriptHooks.sceneBatchOpen(); }
inline bool HookFrameRequested() { return gScriptHooks.frameRequested && gScriptHooks.frameRequested(); }
inline bool HookScreenEffectActive() { return gScriptHooks.screenEffectActive && gScriptHooks.screenEffectActive(); }
uint32_t HookRunningEffects();
uint32_t HookProcEffectCount(uint16_t proc);
bool HookSkipping();
bool HookDecidePulse();
uint8_t HookAutoAdvanceMode();
void HookClearInput();
void HookClearKeys();
int ScriptMessageBox(std::string_view caption, std::string_view text, uint32_t style);
void ShowMainWindowForBox();
void PostCloseToMainWindow();
void SendCursorRequest(uint32_t request);

// The auto-mode state byte: off, armed by a new message or wait, timing, and the advance the
// auto-mode thread requests once the wait has passed (taken by the waits as a click).
constexpr uint8_t AUTO_MODE_OFF = 0;
constexpr uint8_t AUTO_MODE_ARMED = 1;
constexpr uint8_t AUTO_MODE_TIMING = 2;
constexpr uint8_t AUTO_MODE_ADVANCE = 3;

constexpr uint32_t WMC_HIDE_CURSOR = 9010;
constexpr uint32_t WMC_SHOW_CURSOR = 9011;
