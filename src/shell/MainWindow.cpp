// The main window procedure: creation, the close protocol, destruction and the forced quit.
// The system menu, input recording, painting and the window-work requests of the text
// boxes, font list, movie and title bar join here with their subsystems.
#include "shell/MainWindow.h"

#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "input/InputRecord.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "shell/ShellThreads.h"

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
    StopWorkerThreads();
    if (gOnMainWindowDestroy) gOnMainWindowDestroy();
    PostQuitMessage(0);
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
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_CLOSE:
        HandleClose();
        return 0;
    case WM_DESTROY:
        HandleDestroy();
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (RecordKeyDown(static_cast<uint32_t>(wParam))) AskForcedQuit();
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        RecordKeyUp(static_cast<uint32_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN: RecordButtonDown(1, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_RBUTTONDOWN: RecordButtonDown(2, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MBUTTONDOWN: RecordButtonDown(4, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_LBUTTONUP: RecordButtonUp(1, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_RBUTTONUP: RecordButtonUp(2, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MBUTTONUP: RecordButtonUp(4, GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_MOUSEMOVE: RecordCursorMoved(); return 0;
    case WM_MOUSEWHEEL: RecordWheel(GetWheelDeltaWParam(wParam), GetXLParam(lParam), GetYLParam(lParam)); return 0;
    case WM_ACTIVATE:
        RecordActivate((wParam & 0xFFFF) != WA_INACTIVE, (wParam & 0xFFFF) == WA_CLICKACTIVE);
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
        default: return 0;
        }
    default:
        return 0;
    }
}
