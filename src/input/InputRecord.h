// Recording of keys, mouse buttons and the wheel by the main window procedure (main thread):
// the arm bytes that swallow the click that activated the window, the hold-off after skipping,
// press and release positions in game coordinates, click counts and intervals.
#pragma once

#include <cstdint>

// WM_KEYDOWN of virtual-key code vk. True when Shift and Escape are both held now: both are
// cleared and the caller asks the forced-quit question.
bool RecordKeyDown(uint32_t vk);
void RecordKeyUp(uint32_t vk);
// Mouse buttons by code: 1 left, 2 right, 4 middle; x, y in client coordinates.
void RecordButtonDown(uint32_t code, int x, int y);
void RecordButtonUp(uint32_t code, int x, int y);
// One WM_MOUSEWHEEL: delta in WHEEL_DELTA units (negative toward the user), cursor in client
// coordinates.
void RecordWheel(int delta, int x, int y);
void RecordCursorMoved();
// WM_ACTIVATE: active 0 = deactivated; clickActive = activated by a click in the client area.
void RecordActivate(bool active, bool clickActive);
// A press on the frame (non-client area).
void RecordNcButtonDown();
// The system menu opened; closed, with the left or right button down inside the client area.
void RecordMenuOpened();
void RecordMenuClosed(bool buttonDownInClient);
// The window was minimised: the skip states are cleared.
void RecordMinimized();
