// Flags shared by the script threads, the dispatcher and the threads that feed them.
#include "script/ScriptGlobals.h"

std::atomic<uint8_t> gContinueProc{0};
std::atomic<uint32_t> gProcPriority{0};
std::atomic<uint16_t> gMainProcSeen{0};
std::atomic<uint8_t> gMainProcWaiting{0};
std::atomic<uint8_t> gMainProcClickWait{0};
std::atomic<uint32_t> gEventHandlerDepth{0};
std::atomic<uint8_t> gInsCallLock{0};
std::atomic<uint8_t> gInputSuspended{0};
std::atomic<uint32_t> gProgEFActive{0};
std::atomic<uint16_t> gLastPolledProc{0};
std::atomic<uint32_t> gKeyRepeatStamp{0};
std::atomic<uint8_t> gSelectionWait{0};
std::atomic<uint8_t> gStopInputFirstRun{0};
std::atomic<uint8_t> gStopInputNotSkipFirstRun{0};
KeyJumpEntry gKeyJumpTable[KEY_CODE_COUNT];
