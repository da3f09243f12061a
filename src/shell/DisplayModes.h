// Display modes: where the game picture lies in the client area (the view) and the mapping of
// window and game coordinates both ways; the window, the stretched full screen that keeps the
// desktop's mode, and the real full screen that sets a display mode; the present hold; the
// window-size reset.
//
// Threads: the switches run on the thread that calls them (the main thread for menu items and
// messages, the script thread for commands); window work goes to the main thread through the
// platform layer. The view is kept under its own lock, so the input threads can map positions.
#pragma once

#include <atomic>
#include <cstdint>

struct ViewRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// One row of the standard full-screen modes: aspect code, width, height. Each group of a code
// starts with a row of 0 x 0.
struct DisplayModeRow {
    uint32_t aspect, width, height;
};
extern const DisplayModeRow kDisplayModeTable[39];

struct DisplayModeState {
    std::atomic<uint32_t> baseWidth{0}, baseHeight{0};  // the game size
    // 2 never switched, 1 while the real full screen has set a display mode, 0 after it.
    std::atomic<uint32_t> mode{2};
    // Whether it picks a standard mode of the table: gPickFullscreenMode (common/ShellGlobals.h).
};
extern DisplayModeState gDisplayMode;

extern std::atomic<uint8_t> gStretched;        // the stretched full screen is on
extern std::atomic<uint8_t> gTopmost;          // the window was made topmost for a full screen
extern std::atomic<uint8_t> gPresentHold;      // 0 none, 1 a size change, 2 a full-screen switch
extern std::atomic<uint32_t> gPresentHoldDeadline;  // gFrameTimer ms
extern std::atomic<uint8_t> gForceLandscape;   // kept for the menu item; Linux never turns a display
extern std::atomic<uint8_t> gPendingErase;

extern std::atomic<uint8_t> gDisplayChanged;
extern std::atomic<uint8_t> gTitleBarOpen;     // the stretched full screen's title bar is shown
// gRenderMode is not 0, as ApplyWindowFrameRules last saw it (for the threads off the main one).
extern std::atomic<uint8_t> gAcceleratedWindow;  // a display change came while maximised or minimised

// The stored game size (start-up).
void SetWindowModeInfo(uint32_t baseWidth, uint32_t baseHeight);
// The window's frame for the render mode: with the accelerated presenter the user may size it
// (the picture follows, and the window watch snaps it to the game's aspect), down to a client
// six caption buttons wide with the game's aspect; with the software presenter it keeps its size.
void ApplyWindowFrameRules();
// The smallest client the user may size the window to: six caption buttons wide (at most the
// game's width) with the game's aspect (kCaptionButtonWidth stands for the desktop's caption
// button width).
constexpr int kCaptionButtonWidth = 36;
void MinimumClientSize(int* width, int* height);
// WM_DISPLAYCHANGE: the display's size changed or the window moved to another display.
void HandleDisplayChange(int width, int height);

// The view in a client of clientW x clientH for the current render mode (scaled with the
// accelerated presenter, never enlarged with the software one); true when the bars are above
// and below.
bool FitAspectRect(int clientW, int clientH, ViewRect* view);
// The mappings of the view: game to client and client to game (truncating).
void MapGameToWindow(const ViewRect& view, int* x, int* y);
void MapWindowToGame(const ViewRect& view, int* x, int* y);
// The last client size and view (refreshed from the window by RefreshClientAndView).
ViewRect GetViewRect();
void GetClientRectSize(int* width, int* height);
void RefreshClientAndView();
// Fills the input queries' mappings with the view's.
void InstallDisplayModeQueries();

// The full-screen mode for a game on a desktop of the given size (pure) and on this desktop.
void PickFullscreenModeFor(uint32_t gameW, uint32_t gameH, uint32_t desktopW, uint32_t desktopH, uint32_t* w,
                           uint32_t* h);
void PickFullscreenMode(uint32_t gameW, uint32_t gameH, uint32_t* w, uint32_t* h);

// Real full screen on or off, the window sized to the game (SetDisplayModeSized) or only its
// style changed (SetDisplayMode).
void SetDisplayModeSized(bool on);
void SetDisplayMode(bool on);
// The stretched full screen on or off. Returns whether it changed.
bool SetStretchFullScreen(bool on);
// System menu item "Full Screen": the stretched full screen on, topmost, event 252.
void EnterStretchFullScreenFromMenu();
// The title bar of the stretched full screen on (only while stretched) or off; returns whether
// it changed. Main thread (the requests 3000 and 3001).
bool ShowStretchTitleBar(bool show);
// Leaving the stretched full screen by the user (the menu's Restore in its place): event 253.
void LeaveStretchFullScreen();
// System menu item "Window Size Reset": the window at the game size (or the largest that fits
// the work area with the game's aspect), centred. Not in a full screen.
void ResetWindowSize();
// Present hold: the picture is held back (black) until it ends or its deadline passes.
void StartPresentHold(uint8_t kind);
void EndPresentHold();
// At exit: the desktop's mode back when the real full screen changed it.
void DestroyDisplayMode();
