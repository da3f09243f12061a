// The render thread (composes frames in a loop) and the frame ticker (turns pending worker
// changes into frame orders every half frame period). Both block while they have nothing to do.
#include <algorithm>

#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/RenderThreads.h"
#include "platform/Platform.h"

namespace {

// The longest a thread here blocks without a wake (every writer of the bytes it waits for, and
// the quit, wake it at once).
constexpr uint32_t RENDER_IDLE_BOUND_MS = 100;
constexpr uint32_t TICKER_IDLE_BOUND_MS = 100;

}  // namespace

void RunRenderThread() {
    LiveThreadScope live;
    SetCurrentThreadPriority(ThreadPriority::TimeCritical);
    gRenderThreadRunning = 1;
    uint32_t t = ReadTimerMs(gFrameTimer.get());
    while (!gQuit.load()) {
        // With nothing ordered the composer blocks until an order comes; the bound is the next
        // periodic redraw, or a safety bound (quit and every order wake it at once).
        uint32_t idleWaitMs = RENDER_IDLE_BOUND_MS;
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
            const uint32_t since = ReadTimerMs(gFrameTimer.get()) - t;
            idleWaitMs = since > 50 ? 1 : 51 - since;
        }
        ComposeFrame(idleWaitMs);
    }
    gRenderThreadRunning = 0;
}

void TimeOutWindowPaintState(uint32_t msSincePaint) {
    if (msSincePaint > 100) {
        gWindowPaintState = 0;
    } else if (msSincePaint > 30) {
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
    uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get())));
    // A paint state is timed from the turn that first saw it (the half-period tick restarts
    // too often for its 30 and 100 ms to pass).
    bool paintSeen = false;
    uint32_t paintSeenAt = 0;
    while (!gQuit.load()) {
        // Every millisecond while a redraw is wished or a paint state is to time out; else
        // blocked until a redraw is wished (every store of redrawWanted 1 wakes it).
        const uint64_t ticket = RedrawWishSignal().Ticket();
        if (gScreen.redrawWanted.load() == 0 && gWindowPaintState.load() == 0)
            RedrawWishSignal().WaitFor(ticket, TICKER_IDLE_BOUND_MS);
        else
            SleepMs(1);
        if (gQuit.load()) break;
        const uint32_t period = std::max(gScreen.tickerIntervalMs.load(), gFrameIntervalMs.load());
        const uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get())));
        if (gWindowPaintState.load() == 0) {
            paintSeen = false;
        } else {
            if (!paintSeen) paintSeenAt = now;
            paintSeen = true;
            TimeOutWindowPaintState(now - paintSeenAt);
        }
        if (now - t > period / 2) {
            t = now;
            if (gScreen.tablesReady) OrderFrameIfWanted();
        }
    }
}
