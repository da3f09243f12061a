// The key-input stack (see KeyInputStack.h).
#include "input/KeyInputStack.h"

std::vector<std::unique_ptr<KeyInputSnapshot>> gKeyInputStack;
