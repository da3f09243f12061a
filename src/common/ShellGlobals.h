// State of the application shell that every thread reads. Flags crossing threads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern std::string gDataFolder;     // program folder (host path, UTF-8, slashes, no trailing slash)
extern std::string gSaveFolder;     // save, global data and preference files (host path)
extern std::atomic<uint8_t> gQuit;           // every worker thread loops until it is set
extern std::atomic<uint32_t> gLiveThreads;   // running counted worker threads
extern std::atomic<uint8_t> gQuitMode;       // 0 offer close to scenario, 1 quit by engine, 3 forced quit
extern std::atomic<uint8_t> gSystemEvent;    // 1-145 key events, 252-255 window events
extern std::atomic<uint8_t> gStartAborted;
extern std::atomic<uint8_t> gCloseToScript;
extern uint8_t gRenderMode;                  // 0 software, 1 accelerated exact texture, 2 power-of-two texture
extern uint32_t gCpuCount;
extern std::atomic<uint8_t> gSoundReady;
extern std::atomic<uint8_t> gDxUnavailable;  // the accelerated presenter could not be created
extern std::atomic<uint8_t> gHighPriority;   // raise the process priority while the window is active
extern std::atomic<uint32_t> gTabletMode;    // always 0 on Linux (no tablet mode)
extern std::atomic<uint32_t> gMovieSpeedExempt;   // 1 = gAniMoveTimer ignores the game speed
// 1: the real full screen takes a standard mode of the display mode table; 0: the game size.
// System menu item 1005 toggles it (ticked when 0) and the global data file keeps it.
extern std::atomic<uint8_t> gPickFullscreenMode;
extern std::atomic<uint8_t> gWindowState;    // 0 normal, 1 maximised, 2 minimised
extern std::atomic<uint8_t> gGameEndMode;    // set by the close protocol and "GameEnd"
extern std::atomic<uint8_t> gMainProcEffectWait;  // the main process waits in "DispWait" for effects
// Saving and loading refuse while it is not 0 (program effects switched on, open entry boxes ...).
extern std::atomic<uint32_t> gSaveBlocked;
// The window's paint state: 1 while a repaint or a presenter recovery runs, 2 after it; the
// frame ticker times it out (TimeOutWindowPaintState in graphics/RenderThreads.h).
extern std::atomic<uint8_t> gWindowPaintState;

// Counted worker threads enter and leave gLiveThreads with this guard.
struct LiveThreadScope {
    LiveThreadScope() { gLiveThreads.fetch_add(1); }
    ~LiveThreadScope() { gLiveThreads.fetch_sub(1); }
};
