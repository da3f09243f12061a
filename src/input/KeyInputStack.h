// The key-input stack of "KeyInputPush" and "KeyInputPop": each entry keeps the key roles and
// the key jump table as they stood at the push. The commands change it, a save stores it and a
// load puts it back; every reader and writer holds gButtonLock (the input thread never reads it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "input/InputState.h"
#include "script/ScriptGlobals.h"

struct KeyInputSnapshot {
    uint8_t roles[INPUT_KEY_COUNT] = {};
    KeyJumpEntry jumps[KEY_CODE_COUNT];
};

extern std::vector<std::unique_ptr<KeyInputSnapshot>> gKeyInputStack;  // under gButtonLock
