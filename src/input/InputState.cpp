// The key and input tables and the clears that several subsystems share.
#include "input/InputState.h"

#include "input/InputThreads.h"

std::atomic<uint8_t> gKeyState[INPUT_KEY_COUNT];
std::atomic<uint8_t> gKeyRepeatState[INPUT_KEY_COUNT];
std::atomic<uint8_t> gKeyRole[INPUT_KEY_COUNT];

std::atomic<uint8_t> gDecidePulse{0};
std::atomic<uint8_t> gDecideFromMouse{0};
std::atomic<uint8_t> gDecideFromKey{0};
std::atomic<uint8_t> gDecideHold{0};
std::atomic<uint32_t> gDecideRepeatDeadline{0};
std::atomic<uint8_t> gDecideOnRelease{0};

std::atomic<uint8_t> gSkipKeyRequest{0};
std::atomic<uint8_t> gSkipKeyLatch{0};
std::atomic<uint8_t> gSkipping{0};
std::atomic<uint8_t> gSkipForbidden{0};
std::atomic<uint32_t> gSkipLockCount{0};

void ReleaseProgramEffectSkipLock(uint16_t proc) {
    if (proc != 0) return;
    uint32_t v = gSkipLockCount.load();
    while (v != 0 && !gSkipLockCount.compare_exchange_weak(v, v - 1)) {
    }
}
std::atomic<uint8_t> gSkipThroughSel{0};
std::atomic<uint8_t> gSkipMode{0};

std::atomic<int32_t> gMousePosX{MOUSE_NOWHERE}, gMousePosY{MOUSE_NOWHERE};
std::atomic<int32_t> gMouseTrailX[MOUSE_TRAIL_SIZE], gMouseTrailY[MOUSE_TRAIL_SIZE];
std::atomic<int32_t> gMouseTrailIndex{0};
std::atomic<int32_t> gMouseSpeedX{0}, gMouseSpeedY{0};
std::atomic<uint8_t> gMouseOn{1};
std::atomic<uint8_t> gMouseCaptured{0};
std::atomic<int32_t> gInputHoldoffMs{0};

std::atomic<uint8_t> gWindowActive{1};
std::atomic<uint8_t> gLButtonArm{1}, gRButtonArm{1}, gMButtonArm{1};
std::atomic<uint8_t> gNcActivate{0};
std::atomic<uint8_t> gSkipNextClick{0};
std::atomic<uint8_t> gSysMenuOpen{0};
std::atomic<uint32_t> gMousePush{0};
std::atomic<int32_t> gPressPosX{MOUSE_NOWHERE}, gPressPosY{MOUSE_NOWHERE};
std::atomic<int32_t> gReleasePosX{MOUSE_NOWHERE}, gReleasePosY{MOUSE_NOWHERE};
std::atomic<uint32_t> gClickCount[3];
std::atomic<uint32_t> gClickInterval[3];
std::atomic<int32_t> gWheelPosX{0}, gWheelPosY{0};
std::atomic<int32_t> gWheelCount{0};
std::atomic<uint8_t> gCaptureCount{0};
std::atomic<uint8_t> gPressCancel{0};
std::atomic<uint32_t> gSinceClickOffset[3];

std::atomic<uint8_t> gMsgWndMode{1};
std::atomic<uint8_t> gMsgWndState{0};

InputQueries gInputQueries;

namespace {

struct StartRoles {
    StartRoles() {
        SetDefaultKeyRoles();
        for (int i = 0; i < MOUSE_TRAIL_SIZE; ++i) {
            gMouseTrailX[i].store(MOUSE_NOWHERE);
            gMouseTrailY[i].store(MOUSE_NOWHERE);
        }
    }
} gStartRoles;

}  // namespace

void SetDefaultKeyRoles() {
    for (auto& r : gKeyRole) r.store(KEY_ROLE_NONE);
    gKeyRole[1].store(KEY_ROLE_DECIDE);
    gKeyRole[13].store(KEY_ROLE_DECIDE);
    gKeyRole[17].store(KEY_ROLE_SKIP);
}

void ClearKeyTables() {
    for (int k = 1; k < INPUT_KEY_COUNT; ++k) {
        gKeyState[k].store(KEY_IDLE);
        gKeyRepeatState[k].store(0);
    }
    gDecidePulse.store(0);
    gDecideFromMouse.store(0);
    gDecideFromKey.store(0);
}

void StopSkipping() {
    if (gSkipping.load()) gInputHoldoffMs.store(30);
    gSkipKeyLatch.store(0);
    gSkipKeyRequest.store(0);
    gSkipping.store(0);
    gSkipThroughSel.store(0);
    WakeInputThread();
}

void ClearInputAfterBox() {
    ClearKeyTables();
    gSkipping.store(0);
    gSkipKeyRequest.store(0);
    gSkipKeyLatch.store(0);
    gSkipThroughSel.store(0);
    WakeInputThread();
}

void ResetInputState() {
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) {
        gKeyState[k].store(KEY_IDLE);
        gKeyRepeatState[k].store(0);
    }
    SetDefaultKeyRoles();
    gDecidePulse = 0;
    gDecideFromMouse = 0;
    gDecideFromKey = 0;
    gDecideHold = 0;
    gDecideRepeatDeadline = 0;
    gDecideOnRelease = 0;
    gSkipKeyRequest = 0;
    gSkipKeyLatch = 0;
    gSkipping = 0;
    gSkipForbidden = 0;
    gSkipLockCount = 0;
    gSkipThroughSel = 0;
    gSkipMode = 0;
    gMousePosX = MOUSE_NOWHERE;
    gMousePosY = MOUSE_NOWHERE;
    for (int i = 0; i < MOUSE_TRAIL_SIZE; ++i) {
        gMouseTrailX[i] = MOUSE_NOWHERE;
        gMouseTrailY[i] = MOUSE_NOWHERE;
    }
    gMouseTrailIndex = 0;
    gMouseSpeedX = 0;
    gMouseSpeedY = 0;
    gMouseOn = 1;
    gMouseCaptured = 0;
    gInputHoldoffMs = 0;
    gWindowActive = 1;
    gLButtonArm = 1;
    gRButtonArm = 1;
    gMButtonArm = 1;
    gNcActivate = 0;
    gSkipNextClick = 0;
    gSysMenuOpen = 0;
    gMousePush = 0;
    gPressPosX = gPressPosY = gReleasePosX = gReleasePosY = MOUSE_NOWHERE;
    for (int i = 0; i < 3; ++i) {
        gClickCount[i] = 0;
        gClickInterval[i] = 0;
        gSinceClickOffset[i] = 0;
    }
    gWheelPosX = gWheelPosY = 0;
    gWheelCount = 0;
    gCaptureCount = 0;
    gPressCancel = 0;
    gMsgWndMode = 1;
    gMsgWndState = 0;
}

void MapGameToClient(int* x, int* y) {
    if (gInputQueries.mapGameToWindow) gInputQueries.mapGameToWindow(x, y);
}

void MapClientToGame(int* x, int* y) {
    if (gInputQueries.mapWindowToGame) gInputQueries.mapWindowToGame(x, y);
}
