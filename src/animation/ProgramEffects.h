// Program effects: one object, or a group of consecutive objects joined to it, composed into a
// picture of its own and put onto the screen through its own alpha, or as a rule blend through
// a mask at a mask position with an edge width. The scenario switches the effect on and off,
// sets the mask, its position and the alpha directly, or lets a worker fade the alpha or move
// the mask over time.
//
// The fields are the head's (the object reached by going down while joinPrev is 1):
// progEfMode 10 while on, progEfAlpha, progEfMsk (PROG_EF_NO_MASK = plain alpha blend),
// progEfMskX/Y, progEfEdge, progEfClock (restarted at 0 by the first commit after the switch
// on), progEfRestart, progEfWorkers and the two generation bytes of the workers.
//
// The two workers run on the effect worker protocol but start at once from the time of their
// command (no commit is waited for) and are not counted among the running effects; they step
// every millisecond. A newer change of the same kind (a setter, another timed change, the
// switch off) ends the older worker through its generation byte; skipping in the main process,
// the message shown at once and "EffectEnd" finish it at its target.
//
// Every function takes gObjLock itself (the caller must not hold it); an object number outside
// the table makes it do nothing and report the failure.
#pragma once

#include <cstdint>

#include "graphics/Scene.h"  // PROG_EF_ON

constexpr uint16_t PROG_EF_NO_MASK = 65535;
// Milliseconds between two steps of the program-effect workers.
constexpr uint32_t PROG_EF_TICK_MS = 1;

// The head of the group the object belongs to (caller holds gObjLock; a valid number).
int32_t FindProgEfHead(int32_t objNo);

// What the switch on and off did to the program-wide counts (the caller keeps the skip lock).
struct ProgEfSwitch {
    bool changed = false;  // false: already on (on) or not on (off); nothing was changed
    uint16_t proc = 0;     // the process that switched the effect on
};

// Switches the effect of objNo on (as head of its group): on, invisible (alpha 0, no mask,
// position 0, 0, edge 0), the clock started, the restart pending until the next commit, and
// gSaveBlocked, gProgEFActive and the process's effect count raised. An effect that is already
// on is left as it is and nothing is counted again.
ProgEfSwitch SwitchProgEfOn(int32_t objNo, uint16_t proc);
// "ProgEFGroupON": the objects from the lower number up to the higher become one group (the
// lower is the head), then its effect is switched on.
ProgEfSwitch SwitchProgEfGroupOn(int32_t a, int32_t b, uint16_t proc);
// "ProgEFOFF": the effect of the group objNo belongs to is switched off (a member given stands
// for its head), its workers end, the group is dissolved and one frame is requested (the caller
// waits for it); the counts raised by the switch on drop. An effect that is not on changes
// nothing.
ProgEfSwitch SwitchProgEfOff(int32_t objNo);

// The result of the head tests of the other commands.
enum class ProgEfState : uint8_t {
    Off,        // the head's effect is not on
    Restarting, // on, and no commit since the switch on
    On,
};
ProgEfState GetProgEfState(int32_t head);

// The direct setters on the head ("ProgEFSetMsk", "ProgEFSetMskPos", "ProgEFSetAlpha"): the
// value set (a mask position or alpha also ends the worker of its kind), the head marked dirty
// and a frame requested, unless no commit has followed the switch on (then the change waits for
// it). True when a frame was requested (the caller waits for it).
bool SetProgEfMask(int32_t head, uint16_t mask, uint32_t edge);
bool SetProgEfMaskPos(int32_t head, int32_t x, int32_t y);
bool SetProgEfAlpha(int32_t head, uint8_t alpha);

// The timed changes on the head: a worker moves the value from where it is to the target over
// durationMs from now (easing 0 linear, 1 accelerating, 2 decelerating; the alpha fade is
// linear). With finishNow (skipping in the main process, or a duration of 0) the target is set
// at once, the worker of the kind ends and a frame is requested. True when the target was set
// at once (finishNow, or no worker thread could be made): the caller then waits for the frame.
bool StartProgEfAlphaFade(int32_t head, uint32_t durationMs, uint8_t target, uint16_t proc, bool finishNow);
bool StartProgEfMaskMove(int32_t head, uint32_t durationMs, int32_t x, int32_t y, uint8_t easing, uint16_t proc,
                         bool finishNow);

// The head's clock in milliseconds, and whether it runs; SetProgEfClock sets its count (skip).
bool ReadProgEfClock(int32_t head, uint32_t* ms);
void SetProgEfClock(int32_t head, uint32_t ms);
// Program-effect workers running on the head.
int32_t ProgEfWorkerCount(int32_t head);

// The frame request of the switch off and the setters (caller holds gObjLock): the batch byte
// set, the frame interval counted as passed, and composeNow when compose is true.
void RequestProgEfFrame(bool compose);
