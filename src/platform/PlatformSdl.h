// Details of the SDL back end shared by the platform files (the presenter needs the window).
// Only files in src/platform/ include this.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

// The main window, or nullptr (headless, or before CreateMainWindow). Main thread only.
SDL_Window* GetMainSdlWindow();
// The virtual-key code of an SDL key code (SDL_Keycode), 0 when it has none.
uint32_t TranslateSdlKeycode(int32_t sdlKeycode);
// The virtual-key code of an SDL key event: by its scancode (SDL_Scancode), letters by its key
// code (SDL_Keycode); keys the scancode table lacks fall back to the key code. 0 when none.
uint32_t TranslateSdlKey(int32_t scancode, int32_t keycode);

// Main thread: called by the pump with every SDL event before it is translated (the
// presenter watches SDL_RENDER_TARGETS_RESET and SDL_RENDER_DEVICE_RESET). nullptr = none.
using SdlEventWatcher = void (*)(const SDL_Event& event);
void SetSdlEventWatcher(SdlEventWatcher watcher);

// The system menu's popup (SystemMenuSdl.cpp), main thread. TakesEvent: the menu is open and
// the event is its input (not the game's); every event while it is open asks for frames.
struct SDL_Renderer;
bool SystemMenuSdlTakesEvent(const SDL_Event& event);
void ShowSystemMenuSdl(bool open);
void ShowTitleBarSdl(bool show);
// Whether the open or just closed menu wants the window drawn again (counts one frame down).
bool SystemMenuSdlWantsFrame();
// Draws the open menu with the renderer, over what it holds.
void DrawSystemMenuSdl(SDL_Renderer* renderer);
// A choice or dismissal made while drawing: the menu closes (called by the pump).
void ServeSystemMenuSdlChoice();
// The window goes: ImGui lets it go.
void ReleaseSystemMenuSdl();
