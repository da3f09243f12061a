// The window watch thread and the title-bar hover thread of the stretched full screen.
#pragma once

#include <cstdint>

void RunWindowWatchThread();    // counted in gLiveThreads
void RunTitleBarHoverThread();  // counted in gLiveThreads

// Main thread, after a WM_SIZE: once the size has settled (no further change for
// kSnapSettleMs), a normal window is resized so that its client area equals the view, and the
// bars beside the picture go. The window manager sizes the window freely while the user
// drags; the game's aspect comes back when the drag ends.
void NoteWindowSized();
// Any thread: half a second from now (a display change settling) the window is fitted to the
// work area as the window size reset does.
void RequestWindowRefit();
constexpr int kRefitDelayMs = 500;
// Any thread: the cursor moved or the stretched full screen changed; the hover thread looks
// whether the title bar is to be shown.
void NoteTitleBarHover();
// Whether the title bar is wanted: stretched, with the accelerated presenter, the cursor in the
// band across the top of the client area (client coordinates).
bool TitleBarWanted(bool stretched, uint8_t renderMode, int cursorX, int cursorY, int clientW);
// Any thread: ends the watch's wait (the shut-down, after setting gQuit).
void WakeWindowWatchThread();
// Any thread: a present hold was started; the watch ends it at its deadline.
void NotePresentHoldStarted();
// The client size the snap gives a normal window of clientW x clientH: the view's size
// (FitAspectRect), or the client itself when it is already the view.
void SnapClientToView(int clientW, int clientH, int* w, int* h);
constexpr int kSnapSettleMs = 250;
