// Details of the SDL back end shared by the platform files (the presenter needs the window).
// Only files in src/platform/ include this.
#pragma once

#include <cstdint>

struct SDL_Window;

// The main window, or nullptr (headless, or before CreateMainWindow). Main thread only.
SDL_Window* GetMainSdlWindow();
// The virtual-key code of an SDL key code (SDL_Keycode), 0 when it has none.
uint32_t TranslateSdlKeycode(int32_t sdlKeycode);
