// The window watch thread and the title-bar hover thread of the stretched full screen.
#pragma once

void RunWindowWatchThread();    // counted in gLiveThreads
void RunTitleBarHoverThread();  // counted in gLiveThreads
