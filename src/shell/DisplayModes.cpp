// Display modes and full screen (see DisplayModes.h).
#include "shell/DisplayModes.h"

#include <algorithm>
#include <mutex>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "common/WakeSignal.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "platform/Present.h"
#include "platform/ScriptedInput.h"
#include "platform/SystemMenu.h"
#include "shell/MainWindow.h"
#include "shell/SystemMenu.h"
#include "shell/WindowWatch.h"

// Moves the game window between its normal state, a full-screen display mode (gDisplayMode.mode 1)
// and a stretched covering window (gStretched), and maps points between game and window. The
// switches end by calling RefreshClientAndView, which caches the client size and view that the
// mapping queries read. Menu state, topmost state and script events are handled around the stretch
// switch. The table is grouped by aspect code, each group opening with a 0 x 0 row and rising in
// size; PickFullscreenModeFor relies on that order.
const DisplayModeRow kDisplayModeTable[39] = {
    {1609, 0, 0},    {1609, 1280, 720},  {1609, 1366, 768},  {1609, 1600, 900},  {1609, 1920, 1080},
    {1609, 2048, 1152}, {1609, 2560, 1440}, {1609, 3840, 2160},
    {1610, 0, 0},    {1610, 1152, 720},  {1610, 1280, 800},  {1610, 1440, 900},  {1610, 1680, 1050},
    {1610, 1920, 1200}, {1610, 2560, 1600}, {1610, 2880, 1800}, {1610, 3840, 2400}, {1610, 7680, 4800},
    {259, 0, 0},     {259, 640, 480},    {259, 800, 600},    {259, 1024, 768},   {259, 1152, 864},
    {259, 1280, 960}, {259, 1400, 1050},  {259, 1600, 1200},  {259, 2048, 1536},  {259, 3200, 2400},
    {259, 6400, 4800},
    {194, 0, 0},     {194, 1152, 768},   {194, 1280, 854},   {194, 1440, 960},
    {324, 0, 0},     {324, 1280, 1024},  {324, 2560, 2048},  {324, 5120, 4096},
    {323, 0, 0},     {323, 1280, 768},
};

DisplayModeState gDisplayMode;
std::atomic<uint8_t> gStretched{0};
std::atomic<uint8_t> gTopmost{0};
std::atomic<uint8_t> gPresentHold{0};
std::atomic<uint32_t> gPresentHoldDeadline{0};
std::atomic<uint8_t> gForceLandscape{0};
std::atomic<uint8_t> gPendingErase{0};
std::atomic<uint8_t> gDisplayChanged{0};
std::atomic<uint8_t> gTitleBarOpen{0};
std::atomic<uint8_t> gAcceleratedWindow{0};

namespace {

// Guards gView and the client size, so a reader never gets a half-written rectangle.
std::mutex gViewLock;
ViewRect gView;
int gClientWidth = 0, gClientHeight = 0;

uint32_t GameWidth() {
    // A base size of 0 means none was set, and the size from gSystemDat serves. That may be 0 as
    // well, which is why the callers that divide by the game size test it first.
    const uint32_t w = gDisplayMode.baseWidth.load();
    return w != 0 ? w : gSystemDat.def.gameWidth;
}
uint32_t GameHeight() {
    const uint32_t h = gDisplayMode.baseHeight.load();
    return h != 0 ? h : gSystemDat.def.gameHeight;
}

void RaiseWindowEvent(uint8_t event, uint32_t handlerSeen) {
    if (handlerSeen == SYSTEMDAT_NO_HANDLER) return;
    // The event is stored before the wake-up, so the woken script thread finds it.
    gSystemEvent.store(event);
    WakeScriptThread();
}

// The work area with the frame taken off: the largest client that fits, and where it starts.
void WorkClientArea(int* x, int* y, int* w, int* h, int* fl, int* ft, int* fr, int* fb) {
    GetDisplayBounds(true, x, y, w, h);
    GetMainWindowFrameSize(fl, ft, fr, fb);
}

// The client of the game size with the frame, centred in the work area (shrunk with the
// game's aspect when it does not fit).
void SizeWindowToGameCentred() {
    int wx = 0, wy = 0, ww = 0, wh = 0, fl = 0, ft = 0, fr = 0, fb = 0;
    WorkClientArea(&wx, &wy, &ww, &wh, &fl, &ft, &fr, &fb);
    int cw = static_cast<int>(GameWidth()), ch = static_cast<int>(GameHeight());
    const int maxW = ww - fl - fr, maxH = wh - ft - fb;
    if (maxW > 0 && maxH > 0 && (cw > maxW || ch > maxH)) {
        int vx = 0, vy = 0;
        FitGameView(maxW, maxH, cw, ch, false, &vx, &vy, &cw, &ch);
    }
    if (cw <= 0 || ch <= 0) return;
    SetMainWindowClientSize(cw, ch);
    // The point is the client's corner, not the frame's. With a 1920 wide work area at 0, a 1280
    // client and 8 pixel borders, the frame starts at (1920 - 1296) / 2 = 312 and the client at
    // 320.
    if (ww > 0 && wh > 0) SetMainWindowPosition(wx + (ww - (cw + fl + fr)) / 2 + fl, wy + (wh - (ch + ft + fb)) / 2 + ft);
}

}  // namespace

void SetWindowModeInfo(uint32_t baseWidth, uint32_t baseHeight) {
    gDisplayMode.baseWidth.store(baseWidth);
    gDisplayMode.baseHeight.store(baseHeight);
}

void MinimumClientSize(int* width, int* height) {
    // The height follows the game's aspect: a minimum width of 320 for a 1280 x 720 game gives 720
    // * 320 / 1280 = 180. With no game width the minimum is a square.
    const int64_t gw = GameWidth(), gh = GameHeight();
    // Never above the game size: a small game's window stays at its own size.
    *width = static_cast<int>(std::min<int64_t>(6 * kCaptionButtonWidth, gw > 0 ? gw : 6 * kCaptionButtonWidth));
    *height = gw > 0 ? static_cast<int>(gh * *width / gw) : *width;
}

void ApplyWindowFrameRules() {
    gAcceleratedWindow.store(gRenderMode != 0 ? 1 : 0);
    int w = 0, h = 0;
    MinimumClientSize(&w, &h);
    SetMainWindowMinimumSize(w, h);
    // Depends on gStretched and the display mode, so those must hold their new values before this
    // runs.
    SetMainWindowResizable(gRenderMode != 0 && !gStretched.load() && gDisplayMode.mode.load() != 1);
}

void HandleDisplayChange(int width, int height) {
    (void)width;
    (void)height;
    if (gStretched.load()) {
        // The covering window follows the display's new size.
        SetMainWindowFullScreen(false);
        SetMainWindowFullScreen(true);
        RefreshClientAndView();
        return;
    }
    // In the full-screen display mode the window is left as it is.
    if (gDisplayMode.mode.load() == 1) return;
    // A maximized or minimized window is not refitted now; the change is only noted in
    // gDisplayChanged.
    if (IsMainWindowMaximized() || IsMainWindowMinimized()) {
        gDisplayChanged.store(1);
        return;
    }
    // A normal window is fitted to the new work area once the display has settled.
    RequestWindowRefit();
}

bool FitAspectRect(int clientW, int clientH, ViewRect* view) {
    int x = 0, y = 0, w = 0, h = 0;
    const bool bars = FitGameView(clientW, clientH, static_cast<int>(GameWidth()), static_cast<int>(GameHeight()),
                                  gRenderMode == 0, &x, &y, &w, &h);
    *view = ViewRect{x, y, w, h};
    return bars;
}

void MapGameToWindow(const ViewRect& view, int* x, int* y) {
    const int64_t gw = GameWidth(), gh = GameHeight();
    // Without a game size or a view the point stays unchanged, which also avoids a division by
    // zero in the inverse. Example: a 1280 x 720 game in a 1440 x 810 view at (0, 135) maps (640,
    // 360) to (720, 405 + 135 = 540).
    if (gw == 0 || gh == 0 || view.width <= 0 || view.height <= 0) return;
    *x = static_cast<int>(int64_t{*x} * view.width / gw) + view.x;
    *y = static_cast<int>(int64_t{*y} * view.height / gh) + view.y;
}

// The inverse of MapGameToWindow: in its example (720, 540) comes back as (640, 360). Points in
// the bars are not clamped, so window y 100 gives 720 * -35 / 810 = -31, and callers must expect
// values outside the game.
void MapWindowToGame(const ViewRect& view, int* x, int* y) {
    const int64_t gw = GameWidth(), gh = GameHeight();
    if (gw == 0 || gh == 0 || view.width <= 0 || view.height <= 0) return;
    *x = static_cast<int>(gw * (*x - view.x) / view.width);
    *y = static_cast<int>(gh * (*y - view.y) / view.height);
}

ViewRect GetViewRect() {
    std::lock_guard<std::mutex> lock(gViewLock);
    return gView;
}

void GetClientRectSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(gViewLock);
    *width = gClientWidth;
    *height = gClientHeight;
}

// Call this after anything that changes the client size, or mouse points are mapped with the old
// view. The new values are worked out before the lock is taken and then stored together.
void RefreshClientAndView() {
    int w = 0, h = 0;
    GetMainWindowClientSize(&w, &h);
    ViewRect v;
    FitAspectRect(w, h, &v);
    std::lock_guard<std::mutex> lock(gViewLock);
    gClientWidth = w;
    gClientHeight = h;
    gView = v;
}

void InstallDisplayModeQueries() {
    // The view is fetched at each call, so the mapping follows later size changes without
    // installing the queries again.
    gInputQueries.mapWindowToGame = [](int* x, int* y) { MapWindowToGame(GetViewRect(), x, y); };
    gInputQueries.mapGameToWindow = [](int* x, int* y) { MapGameToWindow(GetViewRect(), x, y); };
    SetScriptedInputMapping([](int* x, int* y) { MapGameToWindow(GetViewRect(), x, y); });
}

void PickFullscreenModeFor(uint32_t gameW, uint32_t gameH, uint32_t desktopW, uint32_t desktopH, uint32_t* w,
                           uint32_t* h) {
    // The table holds landscape sizes, so the desktop is looked up by its longer and shorter side;
    // a 1080 x 1920 desktop finds the 1920 x 1080 row.
    const uint32_t lng = std::max(desktopW, desktopH), shrt = std::min(desktopW, desktopH);
    const DisplayModeRow* found = nullptr;
    for (const DisplayModeRow& row : kDisplayModeTable)
        if (row.width != 0 && row.width == lng && row.height == shrt) {
            found = &row;
            break;
        }
    // A desktop size that is not in the table is kept as it is.
    if (found == nullptr) {
        *w = desktopW;
        *h = desktopH;
        return;
    }
    uint32_t code = found->aspect;
    if (gameW < found->width || gameH < found->height) {
        // These two desktops borrow another group when the game is smaller on either side. A 1024
        // x 768 game on 1280 x 1024 searches group 259 and gets exactly 1024 x 768, where group
        // 324 would give 1280 x 1024.
        if (lng == 1280 && shrt == 1024) code = 259;
        else if (lng == 1280 && shrt == 768) code = 1610;
    }
    const DisplayModeRow* candidate = nullptr;
    const DisplayModeRow* last = nullptr;
    bool stopped = false;
    // Takes the last row of the group that exceeds neither the game nor the desktop. On a 1920 x
    // 1080 desktop a 1280 x 720 game passes the 1280 x 720 row and stops at 1366 x 768, so 1280 x
    // 720 is chosen. An 800 x 600 game stops at 1280 x 720 with only the 0 x 0 row passed, and
    // takes 1280 x 720.
    for (const DisplayModeRow& row : kDisplayModeTable) {
        if (row.aspect != code) continue;
        last = &row;
        if (row.width > gameW || row.height > gameH || row.width > lng || row.height > shrt) {
            // Nothing but the group's 0 x 0 row passed: the smallest mode of the group serves.
            if (candidate == nullptr || candidate->width == 0) candidate = &row;
            stopped = true;
            break;
        }
        candidate = &row;
    }
    if (!stopped) candidate = last;
    uint32_t cw = candidate ? candidate->width : desktopW, ch = candidate ? candidate->height : desktopH;
    // Turns the landscape result back for a portrait desktop: 1280 x 720 becomes 720 x 1280.
    if (desktopW <= desktopH) std::swap(cw, ch);
    *w = cw;
    *h = ch;
}

void PickFullscreenMode(uint32_t gameW, uint32_t gameH, uint32_t* w, uint32_t* h) {
    int dw = 0, dh = 0;
    GetDesktopDisplaySize(&dw, &dh);
    // Negative sizes become 0, since as unsigned values they would turn huge. A 0 x 0 desktop
    // matches no row and comes back as 0 x 0.
    PickFullscreenModeFor(gameW, gameH, static_cast<uint32_t>(std::max(dw, 0)), static_cast<uint32_t>(std::max(dh, 0)),
                          w, h);
}

namespace {

// sized says whether the window is also placed: at the origin when switching on, at the centred
// game size when switching off. Asking for the state already held does nothing.
void SwitchDisplayMode(bool on, bool sized) {
    if (on) {
        if (gDisplayMode.mode.load() == 1) return;
        uint32_t w = GameWidth(), h = GameHeight();
        if (gPickFullscreenMode.load()) PickFullscreenMode(GameWidth(), GameHeight(), &w, &h);
        // A display without that mode: the full screen keeps the desktop's mode.
        if (!SetMainWindowExclusiveFullScreen(true, static_cast<int>(w), static_cast<int>(h)))
            SetMainWindowFullScreen(true);
        gDisplayMode.mode.store(1);
        if (sized) SetMainWindowPosition(0, 0);
        ShowMainWindow(true);
    } else {
        if (gDisplayMode.mode.load() == 0) return;
        // Mode 2 keeps its value and skips the restore; only the sizing and the refresh follow.
        if (gDisplayMode.mode.load() != 2) {
            SetMainWindowExclusiveFullScreen(false, 0, 0);
            // Both kinds are ended, because switching on may have fallen back to the desktop's
            // mode.
            SetMainWindowFullScreen(false);
            gDisplayMode.mode.store(0);
        }
        if (sized) SizeWindowToGameCentred();
    }
    RefreshClientAndView();
    InvalidateMainWindow();
}

}  // namespace

void SetDisplayModeSized(bool on) { SwitchDisplayMode(on, true); }
void SetDisplayMode(bool on) { SwitchDisplayMode(on, false); }

bool SetStretchFullScreen(bool on) {
    // False tells the caller that nothing changed.
    if ((gStretched.load() != 0) == on) return false;
    if (on) {
        SetMainWindowFullScreen(true);
        gStretched.store(1);
        SetMainWindowResizable(false);
    } else {
        SetMainWindowFullScreen(false);
        gStretched.store(0);
        SetMainWindowClientSize(static_cast<int>(GameWidth()), static_cast<int>(GameHeight()));
        // Comes after gStretched is cleared, since the rules would otherwise still refuse
        // resizing.
        ApplyWindowFrameRules();
    }
    RefreshClientAndView();
    InvalidateMainWindow();
    NoteTitleBarHover();
    return true;
}

void EnterStretchFullScreenFromMenu() {
    SetSystemMenuItemGreyed(IDM_FULL_SCREEN, true);
    StartPresentHold(2);
    SetStretchFullScreen(true);
    // Read back after the switch, so that the topmost state and the menu follow what was reached.
    // The full-screen item stays grey while stretched.
    const bool stretched = gStretched.load() != 0;
    SetMainWindowTopmost(stretched);
    gTopmost.store(stretched ? 1 : 0);
    SetSystemMenuItemGreyed(IDM_WINDOW_SIZE_RESET, stretched);
    EndPresentHold();
    if (!stretched) SetSystemMenuItemGreyed(IDM_FULL_SCREEN, false);
    // Raised last, so the script's handler starts once the window has its new state and the hold
    // is over.
    RaiseWindowEvent(252, gSystemDat.def.event252Seen);
}

bool ShowStretchTitleBar(bool show) {
    if (show == (gTitleBarOpen.load() != 0)) return false;
    // Opening needs a stretched window and a non-zero gRenderMode; closing has no such condition,
    // so an open bar can be removed in any state.
    if (show && (!gStretched.load() || gRenderMode == 0)) return false;
    ShowTitleBar(show, gShellWindowInfo.titleCp932);
    gTitleBarOpen.store(show ? 1 : 0);
    return true;
}

void LeaveStretchFullScreen() {
    if (!gStretched.load()) return;
    // The title bar belongs to the stretched state, so it is closed before that state ends.
    ShowStretchTitleBar(false);
    SetSystemMenuItemGreyed(IDM_FULL_SCREEN, gRenderMode == 0);
    StartPresentHold(2);
    SetStretchFullScreen(false);
    SetMainWindowTopmost(false);
    gTopmost.store(0);
    SetSystemMenuItemGreyed(IDM_WINDOW_SIZE_RESET, false);
    EndPresentHold();
    RaiseWindowEvent(253, gSystemDat.def.event253Seen);
}

void ResetWindowSize() {
    if (gDisplayMode.mode.load() == 1 || (gRenderMode != 0 && gStretched.load())) return;
    // Restored first, so that the game size is applied to a normal window and not to a minimized
    // or maximized one.
    if (IsMainWindowMinimized() || IsMainWindowMaximized()) RestoreMainWindow();
    gWindowState.store(0);
    SizeWindowToGameCentred();
    RefreshClientAndView();
    gPendingErase.store(1);
    InvalidateMainWindow();
}

void StartPresentHold(uint8_t kind) {
    // The deadline is stored before the kind, so a thread that sees the hold also sees its new
    // deadline. Started at timer value 1000, it lies at 1300.
    gPresentHoldDeadline.store(ReadTimerMs(gFrameTimer.get()) + 300);
    gPresentHold.store(kind);
    SetPresenterHold(true);
    NotePresentHoldStarted();
}

void EndPresentHold() {
    // The exchange lets just one of several callers release the presenter; with no hold active
    // nothing is redrawn.
    if (gPresentHold.exchange(0) == 0) return;
    SetPresenterHold(false);
    InvalidateMainWindow();
}

void DestroyDisplayMode() {
    // Only the full-screen display mode has to be given back here. Clearing the mode makes a
    // second call do nothing.
    if (gDisplayMode.mode.load() == 1) {
        SetMainWindowExclusiveFullScreen(false, 0, 0);
        gDisplayMode.mode.store(0);
    }
}
