// The render thread (composes frames in a loop) and the frame ticker (turns pending worker
// changes into frame orders every half frame period).
#include <algorithm>

#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/RenderThreads.h"
#include "platform/Platform.h"

void RunRenderThread() {
    LiveThreadScope live;
    SetCurrentThreadPriority(ThreadPriority::TimeCritical);
    gRenderThreadRunning = 1;
    uint32_t t = ReadTimerMs(gFrameTimer.get());
    while (!gQuit.load()) {
        // The periodic full redraw of the stretched screen (at most every 51 ms), staged under
        // gObjLock so that it never marks a half-staged batch or tears the dirty rectangle.
        if (gSystemDat.def.stretchBarOff == 1 && gRenderMode == 1) {
            const uint32_t now = ReadTimerMs(gFrameTimer.get());
            if (now - t > 50) {
                t = now;
                CriticalLockGuard lock(gObjLock);
                if (gScreen.tablesReady && !gScreen.batchOpen.load() && !gScreen.composeNow.load()) {
                    AddDirtyRect(gScreen.screenRect);
                    gScreen.batchOpen = 1;
                    gScreen.composeNow = 1;
                }
            }
        }
        ComposeFrame();
    }
    gRenderThreadRunning = 0;
}

void TimeOutWindowPaintState(uint32_t msSinceTick) {
    if (msSinceTick > 100) {
        gWindowPaintState = 0;
    } else if (msSinceTick > 30) {
        uint8_t ended = 2;
        gWindowPaintState.compare_exchange_strong(ended, 0);
    }
}

void RunFrameTickerThread() {
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    const uint32_t cpus = std::min<uint32_t>(GetProcessorCount(), 32);
    const uint32_t all = cpus >= 32 ? ~0u : (1u << cpus) - 1u;
    if (cpus >= 4)
        SetCurrentThreadAffinity(all & ~3u);
    else if (cpus >= 2)
        SetCurrentThreadAffinity(all & ~1u);
    uint32_t t = static_cast<uint32_t>(ReadTimerMsScaled(gAnimTimer.get()));
    while (!gQuit.load()) {
        SleepMs(1);
        const uint32_t period = std::max(gScreen.tickerIntervalMs.load(), gFrameIntervalMs.load());
        const uint32_t now = static_cast<uint32_t>(ReadTimerMsScaled(gAnimTimer.get()));
        if (now - t > period / 2) {
            t = now;
            if (gScreen.tablesReady) OrderFrameIfWanted();
        } else {
            TimeOutWindowPaintState(now - t);
        }
    }
}
