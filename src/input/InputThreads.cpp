// The input and button hit threads: 1 ms loops until gQuit. The key tables and the button
// hit test are filled in by the input code.
#include "input/InputThreads.h"

#include "common/ShellGlobals.h"
#include "platform/Platform.h"

void RunInputThread() {
    LiveThreadScope live;
    while (!gQuit.load()) SleepMs(1);
}

void RunButtonHitThread() {
    LiveThreadScope live;
    while (!gQuit.load()) SleepMs(1);
}
