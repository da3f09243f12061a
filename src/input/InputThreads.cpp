// The input and button hit threads. Until the key tables and the button hit test are filled in
// by the input code, neither has work: each waits for the quit, without waking.
#include "input/InputThreads.h"

#include "common/ShellGlobals.h"
#include "platform/Platform.h"

namespace {

// Blocks until gQuit (set together with the platform's quitting flag by the shut-down).
void WaitForQuit() {
    while (!gQuit.load())
        if (WaitForPlatformQuitting(1000) && !gQuit.load()) SleepMs(10);  // quitting ahead of gQuit: it follows at once
}

}  // namespace

void RunInputThread() {
    LiveThreadScope live;
    WaitForQuit();
}

void RunButtonHitThread() {
    LiveThreadScope live;
    WaitForQuit();
}
