// The already-read flags of the messages: one byte per "R" / "NoWaitR" of a Seen, kept in the
// Seen's entry (SeenEntry::readFlags, sized by its message count when it is loaded). This is
// the one place they live: the message commands test and set them here, and the global data
// file reads and writes the same vectors.
#pragma once

#include <cstdint>

#include "script/ScriptEngine.h"

// An index at or beyond the Seen's message count (or no Seen) counts as unread.
inline bool IsMessageRead(const SeenEntry* seen, uint32_t index) {
    return seen != nullptr && index < seen->messageCount && index < seen->readFlags.size() && seen->readFlags[index] != 0;
}

// Sets the read byte; an index at or beyond the message count sets nothing.
inline void MarkMessageRead(SeenEntry* seen, uint32_t index) {
    if (seen != nullptr && index < seen->messageCount && index < seen->readFlags.size()) seen->readFlags[index] = 1;
}
