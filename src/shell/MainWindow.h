// The main window procedure (start-up and quit part: WM_CREATE, WM_CLOSE, WM_DESTROY, the
// forced quit and the cursor requests).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

intptr_t MainWndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Main-thread requests of worker threads (WM_COMMAND ids).
enum : uint32_t {
    WMC_CLOSE_TEXT_BOX = 1000, WMC_OPEN_TEXT_BOX = 1001, WMC_OPEN_TEXT_BOX_EX = 1002,
    WMC_CLOSE_FONT_BOX = 1010, WMC_OPEN_FONT_BOX = 1011,
    WMC_PLAY_VIDEO = 2000, WMC_CLOSE_VIDEO = 2001,
    WMC_SHOW_TITLE_BAR = 3000, WMC_HIDE_TITLE_BAR = 3001,
    WMC_CAPTURE_MOUSE = 9000, WMC_RELEASE_MOUSE = 9001,
    WMC_HIDE_CURSOR = 9010, WMC_SHOW_CURSOR = 9011,
};

// Asks "強制終了しますか？" (main thread); Yes sets gQuitMode 3 and posts WM_CLOSE.
void AskForcedQuit();
// The game state the window procedure needs (set by start-up).
struct ShellWindowInfo {
    std::string titleCp932;
    bool english = false;
    uint8_t closeHandlerMode = 0;
};
extern ShellWindowInfo gShellWindowInfo;
// Called by WM_DESTROY after the workers have stopped (timer resolution, title guard, ...).
using DestroyHook = void (*)();
extern DestroyHook gOnMainWindowDestroy;
// Cursor visibility as the requests 9010/9011 left it (the host cursor follows when the
// platform offers it).
extern int gCursorShowCount;
