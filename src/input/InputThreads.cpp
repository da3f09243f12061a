// The input thread: every millisecond while there is work, the recorded presses become the
// decide pulse, the skip request, the message-window toggle and key events by each key's role;
// the cursor is followed in game coordinates with its trail and speed. With nothing to do the
// thread blocks until a press, a cursor move or a change of the skip bytes wakes it.
#include "input/InputThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "common/SystemDat.h"
#include "input/Buttons.h"
#include "platform/Platform.h"
#include "script/ScriptGlobals.h"

namespace {

constexpr uint32_t WMC_RELEASE_MOUSE_REQUEST = 9001;
constexpr uint32_t CURSOR_SETTLE_CYCLES = MOUSE_TRAIL_SIZE;

std::mutex& gWakeMutex = *new std::mutex;
std::condition_variable& gWakeCv = *new std::condition_variable;
bool gWakePending = false;

bool IsMouseCode(int k) { return k == 1 || k == 2 || k == 4; }

void SetDecidePulse(int k) {
    gDecidePulse.store(1);
    if (IsMouseCode(k)) {
        gDecideFromMouse.store(1);
        if (gInputQueries.resetButtonHit) gInputQueries.resetButtonHit();
    } else {
        gDecideFromKey.store(1);
    }
}

void ClearDecidePulse() {
    gDecidePulse.store(0);
    gDecideFromMouse.store(0);
    gDecideFromKey.store(0);
}

void ToggleMessageWindow() {
    const uint8_t old = gMsgWndState.load();
    const uint8_t next = old == 1 ? 2 : (gMsgWndMode.load() != 0 ? 1 : 2);
    gMsgWndState.store(next);
    if (gInputQueries.applyMessageWindowToggle) gInputQueries.applyMessageWindowToggle(next);
}

void RaiseKeyEvent(int k) {
    gSystemEvent.store(static_cast<uint8_t>(k));
    gKeyState[k].store(KEY_IDLE);
    gKeyRepeatState[k].store(0);
    ClearDecidePulse();
}

bool DecideRepeatBlocked() {
    return (gInputQueries.buttonChainFocused && gInputQueries.buttonChainFocused()) ||
           (gInputQueries.choicesShown && gInputQueries.choicesShown());
}

// The actions of a held key (the press). Returns false when the key's event took its state.
bool ActOnPress(InputCycleState& st, int k, uint8_t role, uint32_t now, bool* decideHeld) {
    if (k >= 8 && role == KEY_ROLE_DECIDE) *decideHeld = true;
    uint8_t zero = 0;
    gKeyRepeatState[k].compare_exchange_strong(zero, 1);
    if (role == KEY_ROLE_SKIP && !gSkipForbidden.load() && !gSkipKeyLatch.load() && !st.handled[k]) {
        st.handled[k] = 1;
        gSkipKeyLatch.store(1);
        gSkipKeyRequest.store(1);
    }
    if (gDecideOnRelease.load()) return true;
    if (st.handled[k]) return true;
    switch (role) {
    case KEY_ROLE_DECIDE: {
        const uint32_t factor = gGameSpeedLevel.load() + 1;
        gDecideRepeatDeadline.store(gDecideHold.load() == 0 ? now + 800 * factor : 0);
        st.handled[k] = 1;
        SetDecidePulse(k);
        break;
    }
    case KEY_ROLE_MSGWND_TOGGLE:
        if (gMsgWndState.load() != 0 && !HookSceneBatchOpen()) {
            st.handled[k] = 1;
            gSkipKeyRequest.store(0);
            ToggleMessageWindow();
        }
        break;
    case KEY_ROLE_CALL:
    case KEY_ROLE_JUMP:
        st.handled[k] = 1;
        RaiseKeyEvent(k);
        return false;
    default:
        break;
    }
    return true;
}

void ActOnRelease(InputCycleState& st, int k, uint8_t role) {
    const bool onRelease = gDecideOnRelease.load() != 0;
    if (role == KEY_ROLE_DECIDE && onRelease) SetDecidePulse(k);
    if (role == KEY_ROLE_SKIP) {
        gSkipKeyLatch.store(0);
        gSkipKeyRequest.store(0);
    }
    if (onRelease && role == KEY_ROLE_MSGWND_TOGGLE && gMsgWndState.load() != 0 && !HookSceneBatchOpen())
        ToggleMessageWindow();
    if (onRelease && (role == KEY_ROLE_CALL || role == KEY_ROLE_JUMP)) {
        st.handled[k] = 1;
        RaiseKeyEvent(k);
    }
}

void RunKeySteps(InputCycleState& st) {
    CriticalLockGuard guard(gButtonLock);
    const uint8_t rightRole = gKeyRole[2].load();
    const bool readerHid = gMsgWndMode.load() == 1 && gMsgWndState.load() == 1;
    if (readerHid) gKeyRole[2].store(KEY_ROLE_MSGWND_TOGGLE);
    const uint32_t now = ReadTimerMs(gFrameTimer.get());
    bool decideHeld = false;
    for (int k = 1; k < INPUT_KEY_COUNT; ++k) {
        const uint8_t state = gKeyState[k].load();
        if (state == KEY_IDLE) {
            // A key whose event took its state stays handled while the host still holds it:
            // its auto-repeat raises no second event.
            const uint8_t idleRole = gKeyRole[k].load();
            if (!((idleRole == KEY_ROLE_CALL || idleRole == KEY_ROLE_JUMP) && IsKeyHeld(static_cast<uint32_t>(k))))
                st.handled[k] = 0;
            st.seenHeld[k] = 0;
            continue;
        }
        const uint8_t role = gKeyRole[k].load();
        if (k >= 8 && role == KEY_ROLE_DECIDE && now > gDecideRepeatDeadline.load() && !DecideRepeatBlocked())
            st.handled[k] = 0;
        if (readerHid && gEventHandlerDepth.load() == 0 && role != KEY_ROLE_MSGWND_TOGGLE) {
            if (state == KEY_RELEASED) gKeyState[k].store(KEY_IDLE);
            continue;
        }
        if ((k == VK_UP || k == VK_DOWN) && !st.seenHeld[k]) NoteNavigationPress(k);  // the button chain
        if (state == KEY_HELD) {
            st.seenHeld[k] = 1;
            ActOnPress(st, k, role, now, &decideHeld);
            continue;
        }
        // Released. A press and its release that both came between two cycles still act as
        // a press first, so that a short tap is never lost.
        if (!st.seenHeld[k] && !ActOnPress(st, k, role, now, &decideHeld)) continue;
        ActOnRelease(st, k, role);
        gKeyState[k].store(KEY_IDLE);
        if (k == VK_UP || k == VK_DOWN) WakeButtonThread();  // its repeat ends
        // The press is over: the next one acts again, even when it comes before a cycle has
        // seen the key idle (the thread may have slept in between).
        st.handled[k] = 0;
        st.seenHeld[k] = 0;
    }
    if (decideHeld) gDecideHold.store(1);
    else {
        uint8_t one = 1;
        gDecideHold.compare_exchange_strong(one, 2);
    }
    if (readerHid) gKeyRole[2].store(rightRole);
    if (gContinueProc.load() == 0 && (gSkipLockCount.load() == 0 || gSkipKeyRequest.load()))
        gSkipping.store(gSkipKeyRequest.load());
}

// Cursor: speed, trail and gMousePos.
void RunCursorSteps(InputCycleState& st) {
    int x = 0, y = 0;
    GetCursorClientPos(&x, &y);
    if (!st.havePosition) {
        st.lastX = x;
        st.lastY = y;
        st.havePosition = true;
    }
    const int dx = std::abs(x - st.lastX), dy = std::abs(y - st.lastY);
    st.cyclesSinceMove = (dx || dy) ? 0 : st.cyclesSinceMove + (st.cyclesSinceMove < CURSOR_SETTLE_CYCLES ? 1 : 0);
    st.sumX += dx;
    st.sumY += dy;
    ++st.samples;
    st.lastX = x;
    st.lastY = y;
    if (ReadTimerMs(gCursorSpeedTimer.get()) >= 500) {
        ResetTimer(gCursorSpeedTimer.get());
        gMouseSpeedX.store(static_cast<int32_t>(st.sumX / st.samples));
        gMouseSpeedY.store(static_cast<int32_t>(st.sumY / st.samples));
        st.sumX = st.sumY = 0;
        st.samples = 0;
    }
    MapClientToGame(&x, &y);
    const int32_t index = (gMouseTrailIndex.load() + 1) % MOUSE_TRAIL_SIZE;
    gMouseTrailX[index].store(x);
    gMouseTrailY[index].store(y);
    gMouseTrailIndex.store(index);

    const bool inside = x >= 0 && y >= 0 && x <= static_cast<int>(gSystemDat.def.gameWidth) &&
                        y <= static_cast<int>(gSystemDat.def.gameHeight);
    bool release = false;
    if (!gWindowActive.load()) {
        x += MOUSE_NOWHERE;
        y += MOUSE_NOWHERE;
    } else if (gMouseCaptured.load()) {
    } else if (gMouseOn.load()) {
        if (!inside) {
            x += MOUSE_NOWHERE;
            y += MOUSE_NOWHERE;
            for (int k : {1, 2, 4}) {
                uint8_t held = KEY_HELD;
                gKeyState[k].compare_exchange_strong(held, KEY_IDLE);
            }
            release = gCaptureCount.load() > 0;
        }
    } else {
        x += MOUSE_NOWHERE;
        y += MOUSE_NOWHERE;
        release = gCaptureCount.load() > 0 && !inside;
    }
    const bool moved = gMousePosX.exchange(x) != x;
    if (gMousePosY.exchange(y) != y || moved) WakeButtonThread();
    if (release) SendMainThreadRequest(WM_COMMAND, WMC_RELEASE_MOUSE_REQUEST, 0);
}

}  // namespace

void WakeInputThread() {
    {
        std::lock_guard<std::mutex> lock(gWakeMutex);
        gWakePending = true;
    }
    gWakeCv.notify_all();
}

bool RunInputCycle(InputCycleState& st) {
    const bool ctrlAlt = IsKeyHeld(VK_CONTROL) && IsKeyHeld(VK_MENU);
    if (ctrlAlt && !st.ctrlAltDown) {
        for (int k : {17, 18}) {
            uint8_t held = KEY_HELD;
            gKeyState[k].compare_exchange_strong(held, KEY_RELEASED);
        }
    }
    st.ctrlAltDown = ctrlAlt;
    if (HookScreenEffectActive() || gInsCallLock.load()) {
        if (gDecideRepeatDeadline.load() != 0) {
            CriticalLockGuard guard(gButtonLock);
            for (int k = 0; k < INPUT_KEY_COUNT; ++k) st.handled[k] = 1;
            ClearKeyTables();
        }
    } else {
        RunKeySteps(st);
    }
    RunCursorSteps(st);
    int32_t holdoff = gInputHoldoffMs.load();
    while (holdoff > 0 && !gInputHoldoffMs.compare_exchange_weak(holdoff, holdoff - 1)) {
    }

    for (int k = 1; k < INPUT_KEY_COUNT; ++k)
        if (gKeyState[k].load() != KEY_IDLE) return true;
    return gDecideHold.load() == 1 || gInputHoldoffMs.load() > 0 || gSkipping.load() != gSkipKeyRequest.load() ||
           st.sumX != 0 || st.sumY != 0 || gMouseSpeedX.load() != 0 || gMouseSpeedY.load() != 0 ||
           st.cyclesSinceMove < CURSOR_SETTLE_CYCLES;
}

void ResumeInputCycles(InputCycleState& st) {
    ResetTimer(gCursorSpeedTimer.get());
    st.sumX = st.sumY = 0;
    st.samples = 0;
}

void RunInputThread() {
    LiveThreadScope live;
    InputCycleState st;
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!gQuit.load() && !IsPlatformQuitting()) {
        const bool work = RunInputCycle(st);
        WakeScriptThread();  // a pulse, a skip or a key event of the cycle may end a script wait
        std::unique_lock<std::mutex> lock(gWakeMutex);
        if (work) {
            // The next tick; a wake (a new press) starts it at once.
            next += std::chrono::milliseconds(1);
            const auto now = clock::now();
            if (next < now) next = now;
            gWakeCv.wait_until(lock, next, [] { return gWakePending; });
            gWakePending = false;
        } else {
            // Nothing to do: blocks until woken (the safety timeout only re-checks the quit).
            gWakeCv.wait_for(lock, std::chrono::seconds(1), [] { return gWakePending; });
            gWakePending = false;
            lock.unlock();
            ResumeInputCycles(st);
            next = clock::now();
        }
    }
}
