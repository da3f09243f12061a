// The render thread (composes and presents frames) and the frame ticker (turns pending
// changes into frame requests).
#pragma once

#include <cstdint>

void RunRenderThread();       // counted in gLiveThreads
void RunFrameTickerThread();  // not counted

// The ticker's time-out of gWindowPaintState, called on every turn while the state is not 0 with
// the milliseconds since a turn first saw it: a state of 2 (a repaint has ended) is cleared
// after more than 30 ms, any state after more than 100 ms.
void TimeOutWindowPaintState(uint32_t msSincePaint);
