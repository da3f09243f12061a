// The script machine: loaded Seens, the variable stores, the process table with its call
// stacks, and the engine object that owns them.
//
// Two script threads can run commands on one engine at the same time (the main script thread
// and the sub-process thread while process 0 blocks in a question). Everything that belongs to
// one running command therefore travels in a ScriptContext (process number, trace, operand
// nesting, the command's start) instead of living in the engine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/PreciseTimer.h"

constexpr uint16_t SCRIPT_PROC_COUNT = 256;
constexpr uint32_t MSG_PLACEHOLDER_COUNT = 26;
constexpr size_t STR_VAR_SIZE = 250;      // bytes of one string variable, NUL included
constexpr size_t STR_ARG_SIZE = 260;      // bytes of a string operand, NUL included
constexpr uint32_t SEEN_HEADER_SIZE = 20; // five u32 fields; the label table follows

// ---------------------------------------------------------------------------
// Variable stores
// ---------------------------------------------------------------------------

enum VarStore : uint8_t { STORE_DI, STORE_DG, STORE_DT, STORE_SI, STORE_SG, STORE_ST };

extern std::vector<int32_t> gDI, gDG, gDT;  // one int32 per variable
extern std::vector<char> gSI, gSG, gST;     // STR_VAR_SIZE bytes per variable, NUL-terminated

void AllocateVariableStores(uint32_t di, uint32_t dg, uint32_t dt, uint32_t si, uint32_t sg, uint32_t st);
void FreeVariableStores();
uint32_t GetVarCount(uint8_t store);
// nullptr when the store is not of that kind or the index lies outside it.
int32_t* FindIntVar(uint8_t store, uint32_t index);
char* FindStrVar(uint8_t store, uint32_t index);
const char* GetVarStoreName(uint8_t store);  // "DI" ... "ST"

// ---------------------------------------------------------------------------
// Seens
// ---------------------------------------------------------------------------

// Lets the label index be searched with a string_view.
struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct SeenEntry {
    uint16_t number = 0;
    std::string name;              // loose file name or archive inner name (CP932 as listed)
    std::vector<uint8_t> image;    // the whole file; empty = the Seen could not be read
    bool loaded = false;           // image present and the key test passed
    uint32_t codeStart = 0;
    uint32_t messageCount = 0;
    uint32_t choiceCount = 0;
    uint32_t labelCount = 0;
    uint32_t keyOffset = 0;
    std::vector<uint8_t> readFlags;     // one per message ("R")
    std::vector<uint32_t> choiceMasks;  // one per selection point
    // Decoded label name -> offset from the code start, built once the key test has passed;
    // a name that occurs twice keeps its first offset. A broken entry ends the table there.
    std::unordered_map<std::string, uint32_t, TransparentStringHash, std::equal_to<>> labelIndex;

    uint32_t Size() const { return static_cast<uint32_t>(image.size()); }
};

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

struct ProcState {
    uint16_t seenNo = 0;
    SeenEntry* seen = nullptr;   // nullptr after a failed jump: the process fetches nothing
    uint32_t cursor = 0;         // byte offset of the next command in the Seen image
    int32_t debugLine = -1;
    uint8_t ifFlag = 0;
    uint8_t waitFlag = 0;
    ScopedPreciseTimer waitCounter;
    uint8_t countFlag = 0;       // 0 stopped, 1 running, 2 paused
    ScopedPreciseTimer secondCounter;
    uint8_t dispWaitFlag = 0;
    uint32_t savedWaitMs = 0;
    double savedCount = 0.0;
    double savedSpeed = 1.0;
    uint32_t origin = 0;
    uint64_t serial = 0;         // set by NewProcState, never the same twice in a run (0 = none)
};

enum CallKind : uint8_t { CALL_KIND_SCENARIO = 0, CALL_KIND_CLOSE_HANDLER = 1 };

struct CallFrame {
    std::unique_ptr<ProcState> state;  // the caller's suspended frame
    uint8_t kind = CALL_KIND_SCENARIO;
};

struct ProcSlot {
    std::unique_ptr<ProcState> current;  // none = the slot is free
    std::vector<CallFrame> stack;        // suspended frames, oldest first (back = head)
    std::atomic<int32_t> lock{-1};       // -1 runnable, else the locking process
};

struct PlaceholderSlot {
    uint8_t kind = 0;   // 0 SI, 1 SG, 2 ST
    uint32_t index = 0;
};

enum PendingJumpKind : uint8_t { PENDING_CALL = 10, PENDING_JUMP = 11 };

struct PendingInProcJump {
    uint8_t active = 0;
    uint8_t kind = 0;
    uint16_t proc = 0;
    uint16_t seen = 0;
    std::string label;  // empty = the Seen's code start
};

// ---------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------

struct ScriptEngine {
    ScriptEngine() = default;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    std::atomic<uint8_t> stopped{0};
    std::atomic<uint8_t> closePosted{0};    // the once-only close of a stopped engine
    std::vector<std::unique_ptr<SeenEntry>> seens;  // load order
    std::unordered_map<uint16_t, SeenEntry*> seenByNumber;  // first entry of each number
    std::array<PlaceholderSlot, MSG_PLACEHOLDER_COUNT> placeholders{};
    std::string seenFolder;   // host path of the loose Seens
    std::string dataFolder;   // host path of the data folder
    std::array<uint8_t, 7> groupInArchive{};
    ScopedPreciseTimer allCountTimer;
    uint8_t allCountFlag = 0;
    PendingInProcJump pendingJump;
    uint8_t keyButtonSwitch = 1;  // key and button handling between commands
    uint8_t clickFlag = 0;
    std::atomic<uint16_t> currentProc{0};  // last process entered (informational only)
    std::string tempSavePath;
    // The serial number of process 0's frame that ran a local load (0 none): the load's locks
    // hold until that frame is left. A number, not an address: a frame destroyed without a
    // return (a "ReleaseCallStack" under it) never matches a later one.
    uint64_t loadLockFrame = 0;
    std::array<ProcSlot, SCRIPT_PROC_COUNT> procs;
    std::atomic<uint16_t> liveSubProcCount{0};  // occupied sub-process slots
    uint32_t destroyPauseMs = 500;  // pause after stopping the sound at destruction
};

// Construction loads every Seen (from the data files named by gSystemDat), allocates the
// stores and starts process 0 at gStartSeen. It never fails as a call: a failure leaves the
// engine stopped.
void ConstructScriptEngine(ScriptEngine* engine);
void DestroyScriptEngine(ScriptEngine* engine);

// The parts of construction, also used by tests and the fuzz target.
void PrepareScriptEngine(ScriptEngine* engine);  // stores from gSystemDat, slots, slot 0 frame
// Adds a Seen from its file bytes: header and key test. Returns the entry (also when the key
// test failed: then it keeps no image, the engine is stopped and the key message was shown).
SeenEntry* AddSeenImage(ScriptEngine* engine, uint16_t number, std::string_view name, std::vector<uint8_t> image);
// Loads every Seen of the game (archive group or loose files). False when nothing could be
// loaded in loose mode or a key test failed; the engine is then stopped.
bool LoadAllSeens(ScriptEngine* engine);

// Checks the header fields of an image; false when they point outside it.
bool ParseSeenHeader(SeenEntry* seen);
// The key test on an image: transforms the stored key in place and compares it with the key
// of the game definition.
bool TestSeenKey(std::vector<uint8_t>& image, uint32_t keyOffset, std::string_view definitionKey,
                 std::string_view gameCode);

// The first entry listed with that number, when it is loaded (a later entry of the same
// number is never reached).
SeenEntry* FindSeen(ScriptEngine& engine, uint16_t number);
// Drops every Seen and the index by number.
void ClearSeens(ScriptEngine& engine);
// Offset of a label from the code start, found by its decoded name; false when missing.
bool FindSeenLabel(const SeenEntry& seen, std::string_view name, uint32_t* offset);
// The value of the four characters after "seen" in a file name (0 when they are no digits).
uint16_t ParseSeenNumber(std::string_view fileName);

void ConstructProcState(ProcState* state);
void DestroyProcState(ProcState* state);
// A new empty frame (timers built, no Seen).
std::unique_ptr<ProcState> NewProcState();
// Frees the call stack and the current frame of a slot; the slot becomes free.
void ClearProcSlot(ProcSlot& slot);
// Number of occupied sub-process slots, recounted (the live count is kept equal to it).
uint16_t CountLiveSubProcs(const ScriptEngine& engine);
void UpdateLiveSubProcCount(ScriptEngine& engine);

extern std::atomic<uint8_t> gEngineReady;
