// The main window procedure: creation, the close protocol, destruction and the forced quit;
// the system menu and its keys; input recording; the sizes and full screens of the window;
// painting. The window-work requests of the text boxes, font list and movie join here with
// their subsystems.
#include "shell/MainWindow.h"

#include "common/CriticalLock.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "common/WakeSignal.h"
#include "input/InputRecord.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "platform/Present.h"
#include "platform/SystemMenu.h"
#include "shell/DisplayModes.h"
#include "shell/ShellThreads.h"
#include "shell/SystemMenu.h"
#include "shell/WindowWatch.h"

ShellWindowInfo gShellWindowInfo;
DestroyHook gOnMainWindowDestroy = nullptr;
int gCursorShowCount = 0;

namespace {

// Every way of destroying the window first stops and joins the workers, so none of them
// runs into the teardown that follows.
void DestroyWindowNow() {
    StopWorkerThreads();
    if (MainWindowExists()) DestroyMainWindow();
}

void HandleClose() {
    if (gStartAborted.load() || gCloseToScript.load() == 0) {
        DestroyWindowNow();
        return;
    }
    uint8_t ev = gSystemEvent.load();
    if (ev == 255 || ev == 254) {
        // A close is already pending: a second close ends the game at once.
        DestroyWindowNow();
        return;
    }
    if (gQuitMode.load() == 0) {
        // Offer the close to the scenario; the window stays.
        if (gWindowState.load() == 2 || IsMainWindowMinimized()) RestoreMainWindow();
        ShowMainWindow(true);
        uint8_t zero = 0;
        gGameEndMode.compare_exchange_strong(zero, 1);
        if (!gMainProcEffectWait.load()) gSystemEvent.store(gShellWindowInfo.closeHandlerMode == 1 ? 254 : 255);
        WakeScriptThread();
        return;
    }
    DestroyWindowNow();  // quit requested by the engine (1) or a confirmed forced quit (3)
}

void HandleDestroy() {
    if (IsSystemMenuOpen()) CloseSystemMenu(0);
    StopWorkerThreads();
    DestroyDisplayMode();
    if (gOnMainWindowDestroy) gOnMainWindowDestroy();
    PostQuitMessage(0);
}

// Start-up may still turn the accelerated presenter off after the window is made (when it cannot
// be created): the menu's render-mode items and the window's frame follow at the first message.
bool gSettingsPending = false;

void HandleCreate() {
    SetWindowModeInfo(gSystemDat.def.gameWidth, gSystemDat.def.gameHeight);
    InstallDisplayModeQueries();
    RefreshClientAndView();
    BuildSystemMenu(gShellWindowInfo.english);
    ApplyWindowFrameRules();
    gSettingsPending = true;
}

// Shift, Ctrl and Alt as the window procedure has seen them so far (the held table of the
// platform is ahead of it by what still waits in the queue).
bool gShiftDown = false, gControlDown = false, gAltDown = false;

void NoteModifier(uint32_t vk, bool down) {
    if (vk == VK_SHIFT) gShiftDown = down;
    else if (vk == VK_CONTROL) gControlDown = down;
    else if (vk == VK_MENU) gAltDown = down;
}

// Alt+Space, as on the desktop, and Shift+F10 (window managers often keep Alt+Space for their
// own menu) open the system menu.
bool OpensSystemMenu(uint32_t message, uint32_t vk) {
    if (vk == VK_SPACE && message == WM_SYSKEYDOWN && gAltDown) return true;
    return vk == VK_F10 && gShiftDown && !gAltDown && !gControlDown;
}

void HandleSize(uintptr_t kind) {
    const uint8_t before = gWindowState.load();
    if (kind == SIZE_MINIMIZED) {
        gWindowState.store(2);
        ClearKeyTables();
        RecordMinimized();
        return;
    }
    if (kind == SIZE_MAXIMIZED) {
        gWindowState.store(1);
    } else if (before != 0) {
        gWindowState.store(0);
        // Restored after a display change that came while maximised or minimised.
        if (gDisplayChanged.exchange(0)) RequestWindowRefit();
    }
    gPendingErase.store(1);
    RefreshClientAndView();
    gWindowPaintState.store(1);
    InvalidateMainWindow();
    NoteWindowSized();
}

// The picture drawn again into the window; a renderer that lost its textures makes them anew
// from the presenter's own copy of the picture.
void HandlePaint() {
    CriticalLockGuard paint(gPaintLock);
    gWindowPaintState.store(1);
    ServePresenter(true);
    uint8_t running = 1;
    gWindowPaintState.compare_exchange_strong(running, 2);
}

intptr_t HandleSysCommand(uintptr_t wParam, intptr_t lParam) {
    const uint32_t id = static_cast<uint32_t>(wParam);
    switch (id & 0xFFF0) {
    case SC_KEYMENU: return 0;  // F10 or Alt alone open no menu
    case SC_MINIMIZE:
        ShowStretchTitleBar(false);
        gWindowState.store(2);
        RecordMinimized();
        return DefaultWindowProc(WM_SYSCOMMAND, wParam, lParam);
    case SC_MAXIMIZE:
        gWindowState.store(1);
        return DefaultWindowProc(WM_SYSCOMMAND, wParam, lParam);
    case SC_RESTORE:
        // In the stretched full screen Restore leaves it, as the title bar's restore does.
        if (gStretched.load()) {
            LeaveStretchFullScreen();
            return 0;
        }
        gWindowState.store(0);
        return DefaultWindowProc(WM_SYSCOMMAND, wParam, lParam);
    case SC_CLOSE:
    case SC_MOVE:
    case SC_SIZE:
        return DefaultWindowProc(WM_SYSCOMMAND, wParam, lParam);
    default: break;
    }
    if (!HandleSystemMenuCommand(id)) return DefaultWindowProc(WM_SYSCOMMAND, wParam, lParam);
    return 0;
}

}  // namespace

void AskForcedQuit() {
    ShowMainWindow(true);
    SendWindowMessage(WM_COMMAND, WMC_SHOW_CURSOR, 0);
    const std::string text = gShellWindowInfo.english ? std::string("Would you like to force exit?")
                                                      : Utf8ToCp932("強制終了しますか？");
    if (ShowMessageBox(gShellWindowInfo.titleCp932, text, static_cast<uint32_t>(MB_YESNO) | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        gQuitMode.store(3);
        PostWindowMessage(WM_CLOSE, 0, 0);
    } else {
        SendWindowMessage(WM_COMMAND, WMC_HIDE_CURSOR, 0);
    }
}

intptr_t MainWndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (gSettingsPending && message != WM_CREATE) {
        gSettingsPending = false;
        SyncSystemMenuChecks();
        ApplyWindowFrameRules();
    }
    switch (message) {
    case WM_CREATE:
        HandleCreate();
        return 0;
    case WM_CLOSE:
        HandleClose();
        return 0;
    case WM_DESTROY:
        HandleDestroy();
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        NoteModifier(static_cast<uint32_t>(wParam), true);
        if (OpensSystemMenu(message, static_cast<uint32_t>(wParam))) {
            OpenSystemMenu();
            return 0;
        }
        if (RecordKeyDown(static_cast<uint32_t>(wParam))) AskForcedQuit();
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        NoteModifier(static_cast<uint32_t>(wParam), false);
        RecordKeyUp(static_cast<uint32_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN: RecordButtonDown(1, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_RBUTTONDOWN: RecordButtonDown(2, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MBUTTONDOWN: RecordButtonDown(4, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_LBUTTONUP: RecordButtonUp(1, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_RBUTTONUP: RecordButtonUp(2, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MBUTTONUP: RecordButtonUp(4, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MOUSEMOVE:
        RecordCursorMoved();
        if (gStretched.load() || gTitleBarOpen.load()) NoteTitleBarHover();
        return 0;
    case WM_MOUSEWHEEL: RecordWheel(GetWheelDeltaWParam(wParam), GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_ACTIVATE: {
        const bool active = (wParam & 0xFFFF) != WA_INACTIVE;
        if (!active) gShiftDown = gControlDown = gAltDown = false;  // the keys were let go
        RecordActivate(active, (wParam & 0xFFFF) == WA_CLICKACTIVE);
        // A full screen keeps the window on top only while it is active.
        const bool topmost = active && (gStretched.load() != 0 || gDisplayMode.mode.load() == 1);
        if (topmost != (gTopmost.load() != 0)) {
            gTopmost.store(topmost ? 1 : 0);
            SetMainWindowTopmost(topmost);
        }
        return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        RecordNcButtonDown();
        return 0;
    case WM_INITMENUPOPUP:
        RecordMenuOpened();
        SyncSystemMenuChecks();  // settings the global data file or a command changed
        return 0;
    case WM_UNINITMENUPOPUP:
        RecordMenuClosed(IsMouseButtonDownInClient());
        return 0;
    case WM_SYSCOMMAND:
        return HandleSysCommand(wParam, lParam);
    case WM_SIZE:
        HandleSize(wParam);
        return 0;
    case WM_PAINT:
        HandlePaint();
        return 0;
    case WM_DISPLAYCHANGE:
        HandleDisplayChange(GetXLParam(lParam), GetYLParam(lParam));
        return 0;
    case WM_COMMAND:
        switch (wParam & 0xFFFF) {
        case WMC_HIDE_CURSOR: --gCursorShowCount; return 0;
        case WMC_SHOW_CURSOR: ++gCursorShowCount; return 0;
        case WMC_CAPTURE_MOUSE:
            if (gCaptureCount.load() == 0) SetMouseCapture(true);
            if (gCaptureCount.load() < 255) gCaptureCount.fetch_add(1);
            return 0;
        case WMC_RELEASE_MOUSE:
            if (gCaptureCount.load() > 0 && gCaptureCount.fetch_sub(1) == 1) SetMouseCapture(false);
            return 0;
        case WMC_SHOW_TITLE_BAR: ShowStretchTitleBar(true); return 0;
        case WMC_HIDE_TITLE_BAR: ShowStretchTitleBar(false); return 0;
        default: return 0;
        }
    default:
        return 0;
    }
}
