// Window watch and title-bar hover. Linux has no tablet mode, so the watch has no tablet switch
// to follow; until the pending resize, the present-hold expiry and the hover band join these
// threads with the display modes, neither has work: each waits for the quit, without waking.
#include "shell/WindowWatch.h"

#include "common/ShellGlobals.h"
#include "platform/Platform.h"

namespace {

// Blocks until gQuit (set together with the platform's quitting flag by the shut-down).
void WaitForQuit() {
    while (!gQuit.load())
        if (WaitForPlatformQuitting(1000) && !gQuit.load()) SleepMs(10);  // quitting ahead of gQuit: it follows at once
}

}  // namespace

void RunWindowWatchThread() {
    LiveThreadScope live;
    WaitForQuit();
}

void RunTitleBarHoverThread() {
    LiveThreadScope live;
    WaitForQuit();
}
