// The long-lived globals of the shell. The locks and the timers are defined here together so
// that they are constructed in this order and destroyed in the reverse order.
#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"

CriticalLock gAudioLock;
CriticalLock gObjLock;
CriticalLock gPaintLock;
CriticalLock gButtonLock;

ScopedPreciseTimer gLButtonTimer;
ScopedPreciseTimer gRButtonTimer;
ScopedPreciseTimer gMButtonTimer;
ScopedPreciseTimer gCursorSpeedTimer;
ScopedPreciseTimer gFrameTimer;
ScopedPreciseTimer gAniMoveTimer;
ScopedPreciseTimer gAnimTimer;

std::string gDataFolder;
std::string gSaveFolder;
std::atomic<uint8_t> gQuit{0};
std::atomic<uint32_t> gLiveThreads{0};
std::atomic<uint8_t> gQuitMode{0};
std::atomic<uint8_t> gSystemEvent{0};
std::atomic<uint8_t> gStartAborted{0};
std::atomic<uint8_t> gCloseToScript{1};
uint8_t gRenderMode = 1;
uint32_t gCpuCount = 1;
std::atomic<uint8_t> gSoundReady{0};
std::atomic<uint8_t> gDxUnavailable{0};
std::atomic<uint8_t> gHighPriority{1};
std::atomic<uint32_t> gTabletMode{0};
std::atomic<uint32_t> gMovieSpeedExempt{0};
std::atomic<uint8_t> gPickFullscreenMode{1};
std::atomic<uint8_t> gWindowState{0};
std::atomic<uint8_t> gGameEndMode{0};
std::atomic<uint8_t> gMainProcEffectWait{0};
std::atomic<uint32_t> gSaveBlocked{0};
std::atomic<uint8_t> gWindowPaintState{0};
