// Window watch and title-bar hover: 10 ms loops until gQuit. Linux has no tablet mode, so
// the watch has no tablet switch to follow; the pending resize, the present-hold expiry and
// the hover band join these loops with the display modes.
#include "shell/WindowWatch.h"

#include "common/ShellGlobals.h"
#include "platform/Platform.h"

void RunWindowWatchThread() {
    LiveThreadScope live;
    while (!gQuit.load()) SleepMs(10);
}

void RunTitleBarHoverThread() {
    LiveThreadScope live;
    while (!gQuit.load()) SleepMs(10);
}
