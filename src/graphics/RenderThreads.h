// The render thread (composes and presents frames) and the frame ticker (turns pending
// changes into frame requests).
#pragma once

void RunRenderThread();       // counted in gLiveThreads
void RunFrameTickerThread();  // not counted
