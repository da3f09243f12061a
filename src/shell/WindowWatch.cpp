// Window watch and title-bar hover. Linux has no tablet mode, so the watch has no tablet switch
// to follow. It finishes what the sizing messages only ask for: the aspect snap after a resize
// has settled and the end of a present hold at its deadline. It blocks until one of them is
// due or the quit comes. The stretched full screen has no title bar here (the system menu's
// Restore leaves it), so the hover thread has nothing to watch and waits for the quit.
#include "shell/WindowWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "platform/Platform.h"
#include "shell/DisplayModes.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex gWatchLock;
std::condition_variable gWatchWake;
bool gSnapWanted = false;
SteadyClock::time_point gSnapDue;
bool gHoldWatched = false;
bool gRefitWanted = false;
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

// Blocks until the quit; the quitting flag of the platform comes with gQuit.
void WaitForQuit() {
    while (!gQuit.load())
        if (WaitForPlatformQuitting(1000) && !gQuit.load()) SleepMs(10);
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
    WaitForQuit();
}
