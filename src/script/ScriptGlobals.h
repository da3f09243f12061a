// Flags shared by the script threads, the dispatcher and the threads that feed them.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> gContinueProc;       // run the same process again at once
extern std::atomic<uint32_t> gProcPriority;      // "ProcPriorityON" nesting
extern std::atomic<uint16_t> gMainProcSeen;      // Seen of process 0 at the last fetch
extern std::atomic<uint8_t> gMainProcWaiting;    // process 0 is inside a timed wait
extern std::atomic<uint8_t> gMainProcClickWait;  // process 0 waits for a click ("R")
extern std::atomic<uint32_t> gEventHandlerDepth; // close handlers running
extern std::atomic<uint8_t> gInsCallLock;        // "LoadInsCallLock": no key handling
extern std::atomic<uint8_t> gInputSuspended;     // set by a local load, cleared by "return"
extern std::atomic<uint32_t> gProgEFActive;      // program effects switched on
extern std::atomic<uint16_t> gLastPolledProc;
extern std::atomic<uint32_t> gKeyRepeatStamp;
extern std::atomic<uint8_t> gSubProcRun;         // 1 running, 2 asked to stop, 0 ended
extern std::atomic<uint8_t> gSelectionWait;
// The first-run bytes of "StopInput" and "StopInputNotSkip": one each for the whole engine,
// whichever process waits in the command.
extern std::atomic<uint8_t> gStopInputFirstRun;
extern std::atomic<uint8_t> gStopInputNotSkipFirstRun;

// One entry of the key jump table (keys 1 to 145), filled by the key-input commands.
struct KeyJumpEntry {
    uint16_t proc = 0;
    uint16_t seen = 0;
    char label[260] = {};
};
constexpr int KEY_CODE_COUNT = 146;
extern KeyJumpEntry gKeyJumpTable[KEY_CODE_COUNT];
