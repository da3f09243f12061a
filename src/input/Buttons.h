// Buttons: clickable areas the scenario defines, rectangle buttons and object buttons (a
// display object whose mask decides which pixels can be hit). The button hit thread tests them
// against the cursor and keeps the focused button; Up and Down move the focus along the chain.
// At the start of every pass the dispatcher calls SwitchButtonFocusProcess, which turns a
// decide on the focused button into a call or jump of the button's owner process and starts
// the leave and focus scripts of buttons as sub processes.
//
// The table, the chain, the focus and the button stack are guarded by gButtonLock (taken
// before gObjLock: the object hit test takes gObjLock inside it). The table lives until the
// program ends; "ButtonPush" and "ButtonPop" swap whole sets under the lock, so a holder of
// gButtonLock never sees a set go away.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/Rect.h"

struct ScriptEngine;
struct TraceState;

enum : uint8_t { BUTTON_KIND_NONE = 0, BUTTON_KIND_OBJECT = 1, BUTTON_KIND_RECT = 2 };
enum : uint8_t { BUTTON_DECIDE_JUMP = 0, BUTTON_DECIDE_CALL = 1 };
constexpr int32_t BUTTON_NO_SEEN = -1;
constexpr int32_t BUTTON_NONE = -1;
constexpr size_t BUTTON_LABEL_BYTES = 260;

struct ButtonRecord {
    uint16_t owner = 0;           // process that defined it; only this process takes its decide
    uint8_t kind = BUTTON_KIND_NONE;
    uint16_t scriptProc = 0;      // sub process (1-255) of the focus and leave scripts
    uint16_t object = 0;          // display object of an object button
    RECT rect{};                  // rectangle button, game coordinates, right and bottom exclusive
    uint8_t action = BUTTON_DECIDE_JUMP;
    int32_t decideSeen = BUTTON_NO_SEEN;
    char decideLabel[BUTTON_LABEL_BYTES] = {};  // empty = the Seen's code start (all three)
    int32_t focusSeen = BUTTON_NO_SEEN;
    char focusLabel[BUTTON_LABEL_BYTES] = {};
    int32_t leaveSeen = BUTTON_NO_SEEN;
    char leaveLabel[BUTTON_LABEL_BYTES] = {};
    int32_t origin = 0;           // the origin value of the focus and leave scripts
};

// One button set: what the button stack saves and a local save stores.
struct ButtonSet {
    uint8_t stopped = 0;          // "StopButton": no hit testing
    uint32_t definedCount = 0;    // raised by every definition, lowered by every release
    std::vector<ButtonRecord> buttons;  // the button count of the game definition
    std::vector<uint32_t> order;        // the chain storage (the button count)
    uint32_t orderCount = 0;            // entries of the chain
    int32_t focus = BUTTON_NONE;
    int32_t prevFocus = BUTTON_NONE;    // the focus at the last focus switch
    uint32_t keyHold = 0;               // above 0: Up, Down and keyboard decides do nothing
};

// The current set and the button stack (top = back), under gButtonLock.
extern ButtonSet gButtonSet;
extern std::vector<ButtonSet> gButtonStack;
// The last hit test found a button (the window procedure does not count clicks on buttons).
extern std::atomic<uint8_t> gButtonHit;
// Set by a local load ("LoadInsCallLock" and the load itself) until the scenario returns from
// the load ("LoadToReturn"): the hit thread leaves the buttons alone.
extern std::atomic<uint8_t> gButtonLoadHold;
// The engine's key-focus byte: the last focus script was started for a button of the chain.
extern std::atomic<uint8_t> gButtonKeyFocus;

// A new empty set of n buttons (kind 0, the three Seens -1, the chain entries 0).
ButtonSet MakeButtonSet(uint32_t count);
// The table at start-up (and in tests): a new empty set of n buttons, the stack emptied, the
// hit state cleared.
void ConstructButtonTable(uint32_t count);
// "SystemReset": count, chain and focus cleared, every button kind 0 (the records stay).
void ResetButtons();

// The last hit position: the next hit test runs even when the cursor did not move (a decide
// from the mouse, a changed table, the voice-repeat icon shown or hidden). Any thread.
void ResetButtonHitPosition();
// The button-key hold ("SEL" raises it while its choices wait; lowering stops at 0).
void RaiseButtonKeyHold();
void LowerButtonKeyHold();
void ClearButtonKeyHold();

// Queries of the input thread and the message commands.
// A chain exists and a button has the focus (the decide key does not repeat then).
bool ButtonChainFocused();
bool CursorOnButton();

// The hit test of one game point over the current set (caller holds gButtonLock): the button
// that takes the focus, or -1. skipButton (-1 none) is never hit.
int32_t HitTestButtons(int32_t x, int32_t y, int32_t skipButton);

// The Up and Down keys for the chain: the input thread notes every new press of code 38 or 40
// (so a tap shorter than a hit cycle still steps) and wakes the hit thread on releases.
void NoteNavigationPress(int key);

// One cycle of the hit thread at time now (ms of gFrameTimer). Returns the ms until the next
// cycle is due (a repeat step, a gate that may open), or -1 when the thread may block until
// woken. Tests call it directly on a driven clock.
struct ButtonCycleState {
    uint32_t navPresses[2] = {};   // the press counts last seen, Up and Down
    uint32_t lastStepMs = 0;
    bool stepped = false;          // a step was made since the key went down
    bool repeatArmed = false;      // the repeat delay has passed: a step every 30 ms
    uint32_t repeatDueMs = 0;      // when the repeat delay ends
    int heldKey = 0;               // 38 or 40 while one of them is held, else 0
};
int32_t RunButtonHitCycle(ButtonCycleState& st, uint32_t nowMs);
// Any thread: something the hit thread acts on changed (cursor, table, keys, quit).
void WakeButtonThread();
void RunButtonHitThread();  // counted in gLiveThreads

// The dispatcher entry (under gButtonLock): a decide on the focused button, and at the first
// call of a pass (newPass 0 in the desktop's sense: beginsPass true) the leave and focus scripts.
void SwitchButtonFocusProcess(ScriptEngine& engine, uint16_t proc, TraceState& trace, bool beginsPass);

// The button blocks of a local save: 32 bytes of state, then count x 824-byte records and
// count x u32 chain entries (little-endian). Caller holds gButtonLock.
constexpr size_t BUTTON_SAVE_HEAD = 32;
constexpr size_t BUTTON_SAVE_RECORD = 824;
std::vector<uint8_t> EncodeButtonSet(const ButtonSet& set);
// False (and the set untouched) when the block does not have the size of count buttons. The
// focus becomes -1.
bool DecodeButtonSet(const std::vector<uint8_t>& block, uint32_t count, ButtonSet* set);
// The whole button block of a local save: the stack (bottom first) and the current set.
void CaptureButtonBlocks(std::vector<std::vector<uint8_t>>* stack, std::vector<uint8_t>* current);
// Replaces the stack and the current set from those blocks, for the table's button count.
// False, with nothing changed, when any block has another size. The focus becomes -1 and the
// hit test runs again.
bool RestoreButtonBlocks(const std::vector<std::vector<uint8_t>>& stack, const std::vector<uint8_t>& current);
