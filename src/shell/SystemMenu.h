// The items of the main window's system menu and what choosing each does. The menu itself (its
// list, open state and drawing) is the platform layer's (platform/SystemMenu.h); this fills it
// when the window is made and answers its WM_SYSCOMMAND ids.
#pragma once

#include <cstdint>

enum : uint32_t {
    IDM_FORCE_LANDSCAPE = 1002,
    IDM_WINDOW_SIZE_RESET = 1003,
    IDM_PICK_FULLSCREEN_MODE = 1005,
    IDM_DIRECTX_OFF = 1006,
    IDM_FULL_SCREEN = 1007,
    IDM_DRAWING_OPTIMIZATION_OFF = 1009,
    IDM_EFFECT_TICK = 1300,
    IDM_CPU_PRIORITY_OFF = 1301,
    IDM_SOUND_INSTANCE_OPTION = 1302,
    IDM_TIMER_RESOLUTION = 1303,
    IDM_GAME_SPEED_0 = 1304,  // 1305 to 1309: levels 1 to 5
    IDM_WINDOWS_TIMER = 1310,
    IDM_GAME_SPEED_MOVIE = 1320,
};

// WM_CREATE: the standard items' texts (English with english) and this program's items before
// Close, checked and greyed from the current settings; then the debug block when one is given.
void BuildSystemMenu(bool english);
// The check states again from the settings (after the global data file or start-up set them).
void SyncSystemMenuChecks();
// WM_SYSCOMMAND of an id of this menu (or of the debug block). False: not one of them; the
// window procedure passes it on.
bool HandleSystemMenuCommand(uint32_t id);

// The debug block (debug mode only): inserts its items after this program's ones, and takes
// its ids first. Both empty until the debug menu fills them.
extern void (*gDebugMenuBlock)();
extern bool (*gDebugMenuCommand)(uint32_t id);
