// The input entries of the hook seam and the dispatcher entry's key repeat ageing.
#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "input/AutoMode.h"
#include "input/Buttons.h"
#include "input/InputThreads.h"
#include "script/ScriptGlobals.h"

void PollKeyRepeats(uint16_t proc, bool beginsPass) {
    if (!beginsPass) return;
    if (gDecideHold.load() == 2 && gDecidePulse.load() != 1) gDecideHold.store(0);
    const uint8_t pulse = gDecidePulse.load();
    if (pulse == 1) {
        gDecidePulse.store(2);
    } else if (pulse == 2) {
        gDecidePulse.store(0);
        gDecideFromMouse.store(0);
        gDecideFromKey.store(0);
    }
    const uint32_t level = gGameSpeedLevel.load();
    const uint32_t delay = level > 0 ? 300 * (level + 1) : 300;
    const uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get())));
    for (int k = 1; k < INPUT_KEY_COUNT; ++k) {
        const uint8_t r = gKeyRepeatState[k].load();
        if (r == 0) continue;
        if (gKeyState[k].load() == KEY_IDLE && r >= 2) {
            gKeyRepeatState[k].store(0);
            gKeyRepeatStamp.store(0);
        } else if (r == 3) {
            if (now - gKeyRepeatStamp.load() > delay) gKeyRepeatState[k].store(4);
        } else if (r == 2) {
            gKeyRepeatState[k].store(3);
        } else if (r == 1) {
            gKeyRepeatState[k].store(2);
            gKeyRepeatStamp.store(now);
        }
    }
}

void PollKeysAndButtons(ScriptEngine& engine, uint16_t proc, TraceState& trace, bool beginsPass) {
    SwitchButtonFocusProcess(engine, proc, trace, beginsPass);
    PollKeyRepeats(proc, beginsPass);
}

void InstallInputHooks() {
    ConstructButtonTable(gSystemDat.def.buttonCount);
    gInputQueries.buttonChainFocused = ButtonChainFocused;
    gInputQueries.cursorOnButton = CursorOnButton;
    gInputQueries.resetButtonHit = ResetButtonHitPosition;
    gScriptHooks.releaseButtonKeyHold = LowerButtonKeyHold;
    gScriptHooks.skipping = [] { return gSkipping.load() != 0; };
    gScriptHooks.endSkipping = StopSkipping;
    gScriptHooks.decidePulse = [] { return gDecidePulse.load() != 0; };
    gScriptHooks.keyRole = [](uint8_t key) -> uint8_t { return key < INPUT_KEY_COUNT ? gKeyRole[key].load() : 0; };
    gScriptHooks.clearInput = ClearInputAfterBox;
    gScriptHooks.clearKeys = [] {
        for (int k = 0; k < INPUT_KEY_COUNT; ++k) {
            gKeyState[k].store(KEY_IDLE);
            gKeyRepeatState[k].store(0);
        }
        gDecidePulse.store(0);
        gDecideFromMouse.store(0);
        gDecideFromKey.store(0);
    };
    gScriptHooks.pollKeysAndButtons = PollKeysAndButtons;
    gScriptHooks.autoModeRunning = [] { return gAutoModeRunning.load() != 0; };
    gScriptHooks.autoModeState = TakeAutoModeState;
    gScriptHooks.setAutoModeState = SetAutoModeState;
}

void WakeInputThreads() {
    WakeInputThread();
    WakeButtonThread();
    WakeAutoModeThread();
}
