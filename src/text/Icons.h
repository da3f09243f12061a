// The click-wait and voice-repeat icons: two ordinary display objects that the message window
// shows while "R" or "PAUSE" waits for the reader (the click icon, at a fixed place or right
// after the last character) and while "R" waits on a message with a voice (the voice-repeat
// icon). Their pictures come from the object's cell table: showing an icon starts its cell
// animation again from the first cell, hiding it stops the animation.
//
// The icon's working layer is layer B when it has a picture, else layer A when that has one,
// else layer B. The functions here are called on the script thread without gObjLock; they take
// it for their changes and wait for the frame after leaving it.
#pragma once

#include <atomic>
#include <cstdint>

// Click icon positions (gClickObjMode).
enum : uint8_t { CLICK_ICON_NONE = 0, CLICK_ICON_FIXED = 1, CLICK_ICON_AFTER_TEXT = 2 };
// The states of SetClickObjState and SetKoeRepeatObjState.
enum : uint8_t { ICON_END_OF_WAIT = 0, ICON_SHOW = 1, ICON_HIDE_NOW = 2 };
constexpr uint32_t ICON_NONE = 0xFFFFFFFFu;

// The icons' state (saved with a game; read by the input thread's window toggle).
extern std::atomic<uint16_t> gClickObj;
extern std::atomic<uint8_t> gClickObjMode;
extern std::atomic<uint8_t> gClickObjShown;     // 1 while a wait shows the icon
extern std::atomic<int32_t> gClickObjX, gClickObjY;  // the fixed place, or the offset from the text end
extern std::atomic<uint32_t> gKoeRepeatObj;     // ICON_NONE = no voice-repeat icon
extern std::atomic<uint32_t> gKoeRepeatButton;  // its button; ICON_NONE = none
extern std::atomic<uint8_t> gKoeRepeatShown;

// Back to the state of a new program: no icons.
void ResetIconState();

// The click icon: ICON_SHOW while a wait begins (only with a position mode, while no redraw is
// open and the message window is shown), ICON_END_OF_WAIT at the end of the wait, ICON_HIDE_NOW
// to hide it at the next commit (the reset commands).
void SetClickObjState(uint8_t state);
// The voice-repeat icon, the same states; only while both its object and its button are set.
void SetKoeRepeatObjState(uint8_t state);

// "SetClickOBJ": the icon's object, position mode and place; the object's layer gets the
// picture of its first cell when it has none (false: the object number is outside the table,
// nothing stored). "SetKoeRepeatOBJ": the voice-repeat icon's object and button.
bool SetClickObj(uint16_t objNo, uint8_t mode, int32_t x, int32_t y);
void SetKoeRepeatObj(uint32_t objNo, uint32_t button);
// The voice-repeat button while its icon is hidden (the buttons leave it alone then), else -1.
int32_t HiddenKoeRepeatButton();
