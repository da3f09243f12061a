// Scripted input of the harness (ZARN_INPUT=path): keys, mouse, wheel, typed text and system
// menu choices read from a file, one event a line, and put into the window's message queue at
// their times, so that they reach the main window procedure exactly as real events do.
//
// Line format (times in ms from the start of the message pump, the clock of ZARN_QUIT_MS;
// `#` starts a comment, except inside the text of a `text` line):
//   <ms> key <vk> down | <ms> key <vk> up | <ms> tap <vk>        (tap: up 50 ms after down)
//   <ms> move <x> <y>                                             (game coordinates)
//   <ms> click <x> <y> [left|right|middle]                        (move, press, release +50 ms)
//   <ms> press <x> <y> [button] | <ms> release <x> <y> [button]
//   <ms> wheel <notches>                                          (positive = away from the user)
//   <ms> text <UTF-8 text>                                        (typed while text input is on)
//   <ms> menu <id>                                                (a system menu item)
// <vk>: a decimal virtual-key code 1-254 or RETURN, SPACE, ESCAPE, TAB, SHIFT, CONTROL, MENU,
// UP, DOWN, LEFT, RIGHT, PRIOR, NEXT, HOME, END, INSERT, DELETE, BACK, A-Z, 0-9, F1-F12.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptedInputEvent {
    enum class Kind : uint8_t { KeyDown, KeyUp, Move, Press, Release, Wheel, Text, Menu };
    int64_t ms = 0;
    Kind kind = Kind::KeyDown;
    uint32_t code = 0;     // virtual-key code, mouse button code (1, 2, 4) or menu id
    int x = 0, y = 0;      // game coordinates (Move, Press, Release)
    int notches = 0;       // Wheel
    std::string text;      // Text, CP932
    int line = 0;          // source line
};

// Parses the whole file text. On a malformed line: false, and problem names the line
// ("line N: reason: the line").
bool ParseScriptedInput(std::string_view text, std::vector<ScriptedInputEvent>* events, std::string* problem);
// Reads and parses the file (InitPlatform, before the window): false with the problem.
bool LoadScriptedInput(const std::string& path, std::string* problem);
// The loaded events start to be queued, their times counted from origin (the pump's start);
// a second call starts them again from the new origin. StopScriptedInput ends the feeder.
void StartScriptedInput(std::chrono::steady_clock::time_point origin);
void StopScriptedInput();
// Game coordinates of a scripted position to the window's client coordinates (display modes
// install it; unset: the same numbers, as in the window at the game size).
void SetScriptedInputMapping(void (*gameToClient)(int* x, int* y));
// Queues the messages of one event now (the feeder does this at the event's time).
void PostScriptedInputEvent(const ScriptedInputEvent& ev);
