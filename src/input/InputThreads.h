// The input thread (key state, key roles, cursor) and the button hit thread.
#pragma once

void RunInputThread();      // counted in gLiveThreads
void RunButtonHitThread();  // counted in gLiveThreads
