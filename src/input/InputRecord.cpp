// Recording of keys, mouse buttons and the wheel (main thread, without a lock: single bytes).
#include "input/InputRecord.h"

#include <algorithm>
#include <cstdlib>

#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "input/InputState.h"
#include "input/InputThreads.h"
#include "platform/Platform.h"
#include "script/ScriptGlobals.h"

namespace {

bool RecordingAllowed() { return gInputHoldoffMs.load() <= 0 && gInputSuspended.load() == 0; }

// Index 0, 1, 2 of the per-button tables; -1 for a code that is no mouse button.
int ButtonIndex(uint32_t code) {
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

std::atomic<uint8_t>& ArmOf(int index) {
    return index == 0 ? gLButtonArm : index == 1 ? gRButtonArm : gMButtonArm;
}

PreciseTimer* TimerOf(int index) {
    return index == 0 ? gLButtonTimer.get() : index == 1 ? gRButtonTimer.get() : gMButtonTimer.get();
}

// The arm bytes of the other buttons that are 0 become 1.
void ReadyOtherArms(int index) {
    for (int i = 0; i < 3; ++i) {
        if (i == index) continue;
        uint8_t zero = 0;
        ArmOf(i).compare_exchange_strong(zero, 1);
    }
}

// Press and release positions: (32767, 32767) while mouse input is off.
void GamePosition(int x, int y, int32_t* gx, int32_t* gy) {
    if (!gMouseOn.load()) {
        *gx = MOUSE_NOWHERE;
        *gy = MOUSE_NOWHERE;
        return;
    }
    MapClientToGame(&x, &y);
    *gx = x;
    *gy = y;
}

}  // namespace

bool RecordKeyDown(uint32_t vk) {
    if (vk < INPUT_KEY_COUNT && RecordingAllowed()) {
        gKeyState[vk].store(KEY_HELD);
        gPressCancel.store(0);
        WakeInputThread();
    }
    if (gKeyState[VK_SHIFT].load() == KEY_HELD && gKeyState[VK_ESCAPE].load() == KEY_HELD) {
        gKeyState[VK_SHIFT].store(KEY_IDLE);
        gKeyState[VK_ESCAPE].store(KEY_IDLE);
        return true;
    }
    return false;
}

void RecordKeyUp(uint32_t vk) {
    if (vk >= INPUT_KEY_COUNT) return;
    uint8_t held = KEY_HELD;
    if (gKeyState[vk].compare_exchange_strong(held, gPressCancel.load() ? KEY_IDLE : KEY_RELEASED)) WakeInputThread();
}

void RecordButtonDown(uint32_t code, int x, int y) {
    const int index = ButtonIndex(code);
    if (index < 0) return;
    std::atomic<uint8_t>& arm = ArmOf(index);
    if (arm.load() == 0 || (index < 2 && gSkipNextClick.load())) {
        // The click that activated the window, or the one that closed the system menu.
        arm.store(1);
        gSkipNextClick.store(0);
        ReadyOtherArms(index);
        return;
    }
    const bool onButton = gInputQueries.cursorOnButton && gInputQueries.cursorOnButton();
    if (!(gKeyRole[code].load() != KEY_ROLE_NONE && onButton)) {
        gClickCount[index].fetch_add(1);
        PreciseTimer* timer = TimerOf(index);
        gClickInterval[index].store(ReadTimerMs(timer) + gSinceClickOffset[index].load());
        ResetTimer(timer);
        gSinceClickOffset[index].store(0);
    }
    if (RecordingAllowed()) {
        gKeyState[code].store(KEY_HELD);
        int32_t gx = 0, gy = 0;
        GamePosition(x, y, &gx, &gy);
        gPressPosX.store(gx);
        gPressPosY.store(gy);
        gMousePosX.store(gx);
        gMousePosY.store(gy);
        gMousePush.store(code);
        gPressCancel.store(0);
        WakeInputThread();
    }
    arm.store(2);
}

void RecordButtonUp(uint32_t code, int x, int y) {
    const int index = ButtonIndex(code);
    if (index < 0) return;
    std::atomic<uint8_t>& arm = ArmOf(index);
    if (arm.load() == 2 && gKeyState[code].load() == KEY_HELD) {
        if (gPressCancel.load()) {
            gKeyState[code].store(KEY_IDLE);
            gMousePush.store(0);
        } else {
            gKeyState[code].store(KEY_RELEASED);
            int32_t gx = 0, gy = 0;
            GamePosition(x, y, &gx, &gy);
            gReleasePosX.store(gx);
            gReleasePosY.store(gy);
            gMousePosX.store(gx);
            gMousePosY.store(gy);
            gMousePush.store(code);
        }
        WakeInputThread();
    }
    arm.store(1);
    ReadyOtherArms(index);
}

void RecordWheel(int delta, int x, int y) {
    if (gInputSuspended.load()) return;
    if (gMainProcEffectWait.load() && HookProcEffectCount(0) != 0) {
        gWheelCount.store(0);
        return;
    }
    gWheelPosX.store(x);
    gWheelPosY.store(y);
    // One count a notch; a message may carry several (a fast turn of the wheel).
    const int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
    if (delta < 0) gWheelCount.fetch_sub(notches);
    else gWheelCount.fetch_add(notches);
}

void RecordCursorMoved() { WakeInputThread(); }

void RecordActivate(bool active, bool clickActive) {
    if (active) {
        if (clickActive && gNcActivate.load() == 0) {
            gLButtonArm.store(0);
            gRButtonArm.store(0);
            gMButtonArm.store(0);
        }
        gNcActivate.store(0);
        gWindowActive.store(1);
        if (gHighPriority.load()) SetProcessHighPriority(true);
        WakeInputThread();
        return;
    }
    gNcActivate.store(0);
    gWindowActive.store(0);
    if (gHighPriority.load()) SetProcessHighPriority(false);
    bool decideOrSkipHeld = false;
    for (int k = 1; k < INPUT_KEY_COUNT; ++k) {
        const uint8_t role = gKeyRole[k].load();
        if (gKeyState[k].load() == KEY_HELD && (role == KEY_ROLE_DECIDE || role == KEY_ROLE_SKIP)) decideOrSkipHeld = true;
    }
    if (decideOrSkipHeld) {
        gDecideHold.store(0);
        gSkipKeyLatch.store(0);
        gSkipKeyRequest.store(0);
        // A pending key event goes with the keys; a pending close or display event stays.
        uint8_t ev = gSystemEvent.load();
        if (ev >= 1 && ev < INPUT_KEY_COUNT) gSystemEvent.compare_exchange_strong(ev, 0);
    }
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) {
        gKeyState[k].store(KEY_IDLE);
        gKeyRepeatState[k].store(0);
    }
    WakeInputThread();
}

void RecordNcButtonDown() {
    gNcActivate.store(1);
    if (gHighPriority.load()) SetProcessHighPriority(true);
}

void RecordMenuOpened() { gSysMenuOpen.store(1); }

void RecordMenuClosed(bool buttonDownInClient) {
    gSysMenuOpen.store(0);
    if (buttonDownInClient) gSkipNextClick.store(1);
}

void RecordMinimized() {
    gSkipKeyLatch.store(0);
    gSkipKeyRequest.store(0);
    gSkipping.store(0);
    WakeInputThread();
}
