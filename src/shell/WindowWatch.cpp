// Window watch and title-bar hover. Linux has no tablet mode, so the watch has no tablet switch
// to follow. It finishes what the sizing messages only ask for: the aspect snap after a resize
// has settled, the refit after a display change and the end of a present hold at its deadline.
// It blocks until one of them is due or the quit comes. The hover thread shows the stretched
// full screen's title bar while the cursor is in the band at the top: it is woken by cursor
// moves and full-screen changes instead of looking every 10 ms.
#include "shell/WindowWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "platform/Platform.h"
#include "platform/SystemMenu.h"
#include "shell/DisplayModes.h"
#include "shell/MainWindow.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex gWatchLock;
std::condition_variable gWatchWake;
bool gSnapWanted = false;
SteadyClock::time_point gSnapDue;
bool gHoldWatched = false;
bool gRefitWanted = false;
bool gHoverPoked = false;
std::condition_variable gHoverWake;
SteadyClock::time_point gRefitDue;

// Main thread: the window in a plain state (not full screen, maximised or minimised) gets the
// client size of its view.
void SnapWindowNow() {
    if (gStretched.load() || gDisplayMode.mode.load() == 1 || IsMainWindowFullScreen() || IsMainWindowMinimized() ||
        IsMainWindowMaximized())
        return;
    int cw = 0, ch = 0;
    GetMainWindowClientSize(&cw, &ch);
    int w = cw, h = ch;
    SnapClientToView(cw, ch, &w, &h);
    if (w != cw || h != ch) SetMainWindowClientSize(w, h);
}


}  // namespace

void SnapClientToView(int clientW, int clientH, int* w, int* h) {
    ViewRect v;
    FitAspectRect(clientW, clientH, &v);
    *w = clientW;
    *h = clientH;
    if (v.width > 0 && v.height > 0) {
        *w = v.width;
        *h = v.height;
    }
}

void RequestWindowRefit() {
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        gRefitWanted = true;
        gRefitDue = SteadyClock::now() + std::chrono::milliseconds(kRefitDelayMs);
    }
    gWatchWake.notify_all();
}

void NoteWindowSized() {
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        gSnapWanted = true;
        gSnapDue = SteadyClock::now() + std::chrono::milliseconds(kSnapSettleMs);
    }
    gWatchWake.notify_all();
}

void NotePresentHoldStarted() {
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        gHoldWatched = true;
    }
    gWatchWake.notify_all();
}

void WakeWindowWatchThread() {
    { std::lock_guard<std::mutex> lock(gWatchLock); }
    gWatchWake.notify_all();
    gHoverWake.notify_all();
}

void NoteTitleBarHover() {
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        gHoverPoked = true;
    }
    gHoverWake.notify_all();
}

bool TitleBarWanted(bool stretched, uint8_t renderMode, int cursorX, int cursorY, int clientW) {
    return stretched && renderMode != 0 && cursorY >= 0 && cursorY < kTitleBarHeight && cursorX >= 0 && cursorX < clientW;
}

void RunWindowWatchThread() {
    LiveThreadScope live;
    std::unique_lock<std::mutex> lock(gWatchLock);
    while (!gQuit.load() && !IsPlatformQuitting()) {
        SteadyClock::time_point due = SteadyClock::now() + std::chrono::seconds(1);
        if (gSnapWanted) due = std::min(due, gSnapDue);
        if (gRefitWanted) due = std::min(due, gRefitDue);
        if (gHoldWatched) due = std::min(due, SteadyClock::now() + std::chrono::milliseconds(10));
        gWatchWake.wait_until(lock, due);
        if (gQuit.load() || IsPlatformQuitting()) break;
        if (gSnapWanted && SteadyClock::now() >= gSnapDue) {
            gSnapWanted = false;
            lock.unlock();
            RunOnMainThread(SnapWindowNow);
            lock.lock();
        }
        if (gRefitWanted && SteadyClock::now() >= gRefitDue) {
            gRefitWanted = false;
            lock.unlock();
            RunOnMainThread(ResetWindowSize);
            lock.lock();
        }
        if (gHoldWatched) {
            const uint32_t now = ReadTimerMs(gFrameTimer.get());
            if (gPresentHold.load() == 0) {
                gHoldWatched = false;
            } else if (static_cast<int32_t>(now - gPresentHoldDeadline.load()) >= 0) {
                gHoldWatched = false;
                lock.unlock();
                RunOnMainThread(EndPresentHold);
                lock.lock();
            }
        }
    }
}

void RunTitleBarHoverThread() {
    LiveThreadScope live;
    std::unique_lock<std::mutex> lock(gWatchLock);
    for (;;) {
        gHoverWake.wait(lock, [] { return gHoverPoked || gQuit.load() || IsPlatformQuitting(); });
        if (gQuit.load() || IsPlatformQuitting()) break;
        gHoverPoked = false;
        lock.unlock();
        int x = 0, y = 0, w = 0, h = 0;
        GetCursorClientPos(&x, &y);
        GetMainWindowClientSize(&w, &h);
        const bool want = TitleBarWanted(gStretched.load() != 0, gAcceleratedWindow.load(), x, y, w);
        if (want != (gTitleBarOpen.load() != 0))
            SendMainThreadRequest(WM_COMMAND, want ? WMC_SHOW_TITLE_BAR : WMC_HIDE_TITLE_BAR, 0);
        lock.lock();
    }
    lock.unlock();
    if (gTitleBarOpen.load()) SendMainThreadRequest(WM_COMMAND, WMC_HIDE_TITLE_BAR, 0);
}
