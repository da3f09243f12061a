// The key and input tables shared by the main window procedure (which records presses), the
// input thread (which turns them into decides, skip requests and key events), the dispatcher
// (which ages the decide pulse and the repeat states) and the key, mouse and skip commands.
//
// All tables are indexed by virtual-key code 0 to 145 (mouse buttons at 1 left, 2 right and
// 4 middle); entry 0 is not used. Every entry is a single atomic byte: the window procedure
// writes gKeyState without a lock, everyone else reads and writes under gButtonLock.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int INPUT_KEY_COUNT = 146;

// Key roles.
enum KeyRole : uint8_t {
    KEY_ROLE_NONE = 0, KEY_ROLE_DECIDE = 1, KEY_ROLE_SKIP = 2, KEY_ROLE_MSGWND_TOGGLE = 3,
    KEY_ROLE_CALL = 10, KEY_ROLE_JUMP = 11,
};
// gKeyState values.
enum : uint8_t { KEY_IDLE = 0, KEY_HELD = 1, KEY_RELEASED = 2 };
// The position that hits nothing.
constexpr int32_t MOUSE_NOWHERE = 32767;
constexpr int MOUSE_TRAIL_SIZE = 100;

extern std::atomic<uint8_t> gKeyState[INPUT_KEY_COUNT];        // 0 idle, 1 held, 2 pressed and released
extern std::atomic<uint8_t> gKeyRepeatState[INPUT_KEY_COUNT];  // 0 idle, 1 pressed, 2 seen, 3 waiting, 4 repeating
extern std::atomic<uint8_t> gKeyRole[INPUT_KEY_COUNT];

extern std::atomic<uint8_t> gDecidePulse;       // 1 from the input thread, aged to 2, then 0
extern std::atomic<uint8_t> gDecideFromMouse;
extern std::atomic<uint8_t> gDecideFromKey;
extern std::atomic<uint8_t> gDecideHold;        // 0 none, 1 a decide key (code 8 or above) held, 2 released while pending
extern std::atomic<uint32_t> gDecideRepeatDeadline;  // gFrameTimer ms; 0 = at once
extern std::atomic<uint8_t> gDecideOnRelease;   // "SetButtonUpDown": decide on the release

extern std::atomic<uint8_t> gSkipKeyRequest;
extern std::atomic<uint8_t> gSkipKeyLatch;
extern std::atomic<uint8_t> gSkipping;
extern std::atomic<uint8_t> gSkipForbidden;
extern std::atomic<uint32_t> gSkipLockCount;
// The skip lock a program effect switched on by process proc holds (only the main process's
// count): lowered, never below 0.
void ReleaseProgramEffectSkipLock(uint16_t proc);
extern std::atomic<uint8_t> gSkipThroughSel;
extern std::atomic<uint8_t> gSkipMode;

extern std::atomic<int32_t> gMousePosX, gMousePosY;       // game coordinates, +32767 = hits nothing
extern std::atomic<int32_t> gMouseTrailX[MOUSE_TRAIL_SIZE], gMouseTrailY[MOUSE_TRAIL_SIZE];
extern std::atomic<int32_t> gMouseTrailIndex;
extern std::atomic<int32_t> gMouseSpeedX, gMouseSpeedY;
extern std::atomic<uint8_t> gMouseOn;
extern std::atomic<uint8_t> gMouseCaptured;
extern std::atomic<int32_t> gInputHoldoffMs;              // no presses are recorded while above 0

// Written by the main window procedure.
extern std::atomic<uint8_t> gWindowActive;
extern std::atomic<uint8_t> gLButtonArm, gRButtonArm, gMButtonArm;  // 0 swallow next, 1 ready, 2 pressed
extern std::atomic<uint8_t> gNcActivate;
extern std::atomic<uint8_t> gSkipNextClick;
extern std::atomic<uint8_t> gSysMenuOpen;
extern std::atomic<uint32_t> gMousePush;                  // 1 left, 2 right, 4 middle, 0 none
extern std::atomic<int32_t> gPressPosX, gPressPosY, gReleasePosX, gReleasePosY;
extern std::atomic<uint32_t> gClickCount[3];               // left, right, middle
extern std::atomic<uint32_t> gClickInterval[3];
extern std::atomic<int32_t> gWheelPosX, gWheelPosY;        // client coordinates of the last notch
extern std::atomic<int32_t> gWheelCount;
extern std::atomic<uint8_t> gCaptureCount;
extern std::atomic<uint8_t> gPressCancel;                 // "ButtonInputOneLock": cancel at the release
// Time since the last click of left, right, middle = the button timer's ms plus this offset:
// 0 after a press, 86,400,000 after "MouseCheckBarrageReset".
extern std::atomic<uint32_t> gSinceClickOffset[3];

// The message window's state as the message window commands leave it (mode 0 cannot hide,
// 1 and 2 can; state 1 = hidden by the reader). Start values: mode 1, state 0.
extern std::atomic<uint8_t> gMsgWndMode;
extern std::atomic<uint8_t> gMsgWndState;

// What the input thread asks of the subsystems above it (buttons, selections, message window);
// each entry has a neutral answer when empty.
struct InputQueries {
    // A button focus chain exists with a focus (decide repeat is then off).
    bool (*buttonChainFocused)() = nullptr;
    // Choices are shown by a selection.
    bool (*choicesShown)() = nullptr;
    // The cursor is over a button (the button hit thread's hit flag).
    bool (*cursorOnButton)() = nullptr;
    // The button hit thread's last hit position is reset (a decide from the mouse).
    void (*resetButtonHit)() = nullptr;
    // Shows or hides the message window's objects for the new gMsgWndState (under gObjLock),
    // then waits for the frame. Empty: only the state byte changes.
    void (*applyMessageWindowToggle)(uint8_t newState) = nullptr;
    // The cursor position of the window (client coordinates) in game coordinates and back
    // (display modes). Empty: the same numbers.
    void (*mapWindowToGame)(int* x, int* y) = nullptr;
    void (*mapGameToWindow)(int* x, int* y) = nullptr;
    // The button that neither the hit test nor the Up/Down keys may focus (the voice-repeat
    // button while its icon is hidden), or -1. Empty: none.
    int32_t (*hiddenButton)() = nullptr;
};
extern InputQueries gInputQueries;

// The default roles: every key 0, then code 1 (left button) and 13 (Enter) decide, 17 (Ctrl) skip.
void SetDefaultKeyRoles();
// Every gKeyState and gKeyRepeatState of codes 1 to 145, the decide pulse and its origins.
void ClearKeyTables();
// Skipping stops: when it was on, presses are ignored for the next 30 ms; latch, request,
// skipping and skip-through-selections are cleared.
void StopSkipping();
// Everything a message box or script error clears: the key tables, the decide pulse and skip.
void ClearInputAfterBox();
// Puts every input table back to its start value (start-up, tests).
void ResetInputState();
// Game coordinates of a client position (gInputQueries.mapWindowToGame or the same numbers).
void MapClientToGame(int* x, int* y);
void MapGameToClient(int* x, int* y);
