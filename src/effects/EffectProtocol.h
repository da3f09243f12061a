// The effect worker protocol: what every effect worker shares (screen, object and layer effects,
// shakes, and the transform and program-effect workers built on it).
//
// An effect moves one visual quantity of the scene from a start value to an end value over a
// duration: a command builds the worker with its parameters, the worker waits for the commit of
// its batch ("Disp", "DispWait", "MSGWNDTEXT", "SEL"), then steps every gEffectTickMs on the
// elapsed time of gAnimTimer, writes its value into the scene under gObjLock and asks for a
// redraw, and finally writes its end state.
//
// Writing a new family of workers:
//   1. Derive from EffectWorker. Every virtual is called with gObjLock held, from the worker's
//      own thread (or from the commit, for Start, and from StepEffectWorkers in tests).
//      - GenerationByte(): the byte of the target that a newer worker of the same target and
//        kind raises (screen: gScreen.effect.generation; object: effectGeneration; layer: the
//        kind's entry of generations). A worker whose byte changed ends without its end state.
//      - AdjustTargetCount(+1/-1): the target's running count (screen runningCount, object
//        effectCount, ...); called once at the start and once at the end.
//      - Start(): the family's start values (mirrored progress, easing, the fields written at the
//        start). elapsed 0 is the batch's start time.
//      - Reached(): the value is at its end (tested first in every step).
//      - Step(elapsedMs): computes the value; writes it only when MayWriteScene() and then calls
//        RequestRedraw() (and marks its object dirty).
//      - JumpToEnd(): the value jumps to its end (skip, "EffectEnd", the family's stop flags).
//      - WriteEndState(): the end state (sets composeNow 1 and redrawWanted 0 where it changes the
//        picture); only when the worker reached or jumped to its end.
//      Optional: FamilyStop() (ends where it is, e.g. "StopEffectLS"), Paused() (the step only
//      sleeps and the paused time does not count), EarlyEndFlag() (the screen's completion
//      report), OnEnd() (bookkeeping at every end, e.g. layer animating counts).
//   2. Fill an EffectStart (the hand-over: duration, process, mode, easing, EffectArgs) and call
//      StartEffectWorker under gObjLock after BeginSceneBatch(). The worker copies the record at
//      construction, so nothing is waited for and the next command may reuse its own record.
//
// Differences from a plain "one boolean barrier" design, on purpose:
//   - Batches are counted by commit epochs: a worker joins the batch that is open when it is
//     started and is released by the next commit, which stamps its start time with that commit's
//     time and runs its Start() under the same hold of gObjLock. A later effect command (of any
//     process) can neither strand it nor restamp its start time, and every worker released by a
//     commit has its start values before the first frame of the batch is composed.
//   - The composer waits for none of the workers waiting for a commit (gWaitingEffects counts
//     them; the composer does not read it): a worker's Start() runs inside the commit, before
//     the batch's first frame can be composed, and an effect that is never committed leaves the
//     screen composing.
//   - "EffectEnd" is a per-process stop epoch that a worker compares with the value it saw when it
//     was created; no later worker clears it, so it is never lost.
//   - A duration of 0 ends at the first step with the end state.
//   - gEffectTickMs is clamped to 1..35 ms wherever it is set or read.
//   - Counters saturate at 0; every flag shared between threads is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/Rect.h"

struct ObjRecord;

constexpr int EFFECT_PROCS = 256;
constexpr uint32_t EFFECT_TICK_MS = 3;
constexpr uint32_t EFFECT_TICK_MIN_MS = 1;
constexpr uint32_t EFFECT_TICK_MAX_MS = 35;

// Targets and start points of a new worker (each command writes the fields its worker reads).
struct EffectArgs {
    int16_t color[9] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
    int32_t spinAngle = 0;
    int32_t centerX = 0, centerY = 0;
    RECT destTarget{};
    RECT scrTarget{};
    uint16_t mskNo = 0;
    int32_t fromX = 0, fromY = 0;
    int32_t toX = 0, toY = 0;
    uint32_t edge = 0;
    RECT zoomFrom{}, zoomTo{};
    uint8_t alphaTarget = 0;
};

// What a command hands to its worker.
struct EffectStart {
    uint32_t durationMs = 0;
    uint16_t proc = 0;       // script process 0..255
    uint8_t mode = 0;        // screen: the kind; object: the put mode
    uint8_t easing = 0;      // 0 linear, 1 accelerating, 2 decelerating, other linear
    EffectArgs args;
};

// Counters and flags (read without a lock; changed under gObjLock).
extern std::atomic<uint32_t> gRunningEffects;                  // past the commit, not yet ended
extern std::atomic<uint32_t> gWaitingEffects;                  // created, waiting for a commit
extern std::atomic<uint32_t> gProcEffectCount[EFFECT_PROCS];   // running, per process
extern std::atomic<uint8_t> gScreenEffectActive;               // a screen worker runs its steps
extern std::atomic<uint32_t> gEffectTickMs;                    // ms between two steps

// The message of process 0 is shown at once (set by the message text subsystem through the
// shell; null = never). Ends process 0's effects like skipping.
extern bool (*gEffectMsgInstantHook)();
// The skip request of the input (the skip key held; filled by the shell; null = never). Ends
// process 0's effects like skipping.
extern bool (*gEffectSkipRequestHook)();

// The counts a switched-on program effect of this head holds (its object's effect count,
// gSaveBlocked, gProgEFActive and its process's effect count) are given back and its clock
// and workers stopped, as its switching off does; the caller sets the put mode (gObjLock
// held). Also for an object effect that takes the head over, so that saving is not refused
// and the process's effect waits do not wait for good.
void GiveBackProgramEffect(ObjRecord& head);
// Called (gObjLock held) after an object effect has taken over a switched-on program effect of
// process proc, for what the input keeps of it (the skip lock; filled by the shell; null =
// nothing).
extern void (*gProgramEffectTakenOverHook)(uint16_t proc);

// Sets gEffectTickMs, clamped to EFFECT_TICK_MIN_MS..EFFECT_TICK_MAX_MS (the system menu, the
// preference and global data files).
void SetEffectTickMs(uint32_t ms);
uint32_t EffectTickMs();

// The processors of a worker thread for cpuCount processors: with 4 or more all but 0 and 1,
// with 2 or 3 all but 0; 0 (left alone) with one.
uint32_t EffectAffinityMask(uint32_t cpuCount);

// Milliseconds of gAnimTimer, truncated to 32 bits: the time of every effect.
uint32_t EffectNowMs();

// ---------------------------------------------------------------------------------------
// Easing of moving coordinates
// ---------------------------------------------------------------------------------------
// One coordinate from c0 to c1 over durationMs with easing 0 (constant speed), 1 (accelerating:
// from 0, c0 + d (t/D)^2) or 2 (decelerating: from twice the speed, c0 + d (2t/D - (t/D)^2)).
// The speed grows by the acceleration once per whole millisecond of elapsed time (up to D), and
// the value is clamped at c1 in the direction of the move.
class EasedCoord {
public:
    void Begin(int32_t c0, int32_t c1, uint32_t durationMs, uint8_t easing);
    // Advances the speed to elapsedMs and returns the coordinate there.
    int32_t At(uint32_t elapsedMs);
    int32_t End() const { return c1_; }
    bool AtEnd(int32_t c) const { return c == c1_; }

private:
    int32_t c0_ = 0, c1_ = 0;
    double speed_ = 0.0, accel_ = 0.0;
    uint32_t k_ = 0, duration_ = 0;
};

// Progress byte p (0..255, 255 complete) of the progress workers: the start value mirrors an
// effect that was cut off (p 255: 0; else 255 - p), and v = trunc(elapsed x 255 / D) + s.
uint8_t MirroredStartProgress(uint8_t p);
uint32_t ProgressAt(uint32_t elapsedMs, uint32_t durationMs, uint32_t start);

// ---------------------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------------------
class EffectWorker {
public:
    explicit EffectWorker(const EffectStart& start);
    virtual ~EffectWorker() = default;
    EffectWorker(const EffectWorker&) = delete;
    EffectWorker& operator=(const EffectWorker&) = delete;

    virtual uint8_t& GenerationByte() = 0;
    virtual void AdjustTargetCount(int delta) = 0;
    virtual void Start() = 0;
    virtual bool Reached() const = 0;
    virtual void Step(uint32_t elapsedMs) = 0;
    virtual void JumpToEnd() = 0;
    virtual void WriteEndState() = 0;
    virtual bool FamilyStop() const { return false; }
    virtual bool Paused() const { return false; }
    virtual bool EarlyEndFlag() const { return false; }
    virtual void OnStart() {}
    virtual void OnEnd() {}
    virtual bool IsScreenWorker() const { return false; }
    // Milliseconds between two steps on the worker's own thread (gEffectTickMs unless the family
    // steps at its own pace).
    virtual uint32_t TickMs() const;

    const EffectStart& Params() const { return start_; }
    uint32_t StartTimeMs() const { return t0_; }

    // Bookkeeping of the protocol (effects library only).
    enum class Phase : uint8_t { Waiting, Running, Ended };
    std::atomic<Phase> phase{Phase::Waiting};
    std::atomic<uint8_t> endedWithEndState{0};

protected:
    EffectStart start_;

private:
    friend struct EffectProtocolAccess;
    uint8_t generation_ = 0;
    uint32_t stopEpoch_ = 0;
    uint32_t t0_ = 0;
    uint32_t pausedMs_ = 0;
    uint32_t lastStepMs_ = 0;
    bool counted_ = true;  // in gRunningEffects and gProcEffectCount while running
};

// The lock rule of every write: nothing changes while commands stage a batch and no frame has
// been ordered yet (caller holds gObjLock).
bool MayWriteScene();
// redrawWanted = 1 (after a write).
void RequestRedraw();

// Starts a worker (caller holds gObjLock and has opened the batch with BeginSceneBatch): raises
// the target's generation, which ends the older worker of the target, and waits for the next
// commit. Returns false (and drops the worker) when its thread cannot be created; nothing has
// changed then (the older worker of the target goes on).
bool StartEffectWorker(std::shared_ptr<EffectWorker> worker);

// Starts a worker that runs at once, without waiting for a commit, from startMs (the program
// effects): its generation is raised and its Start() runs now (caller holds gObjLock). counted
// false keeps it out of gRunningEffects and gProcEffectCount ("IsEffect", "DispWait"). Returns
// false (and drops the worker, changing nothing) when its thread cannot be created.
bool StartEffectWorkerNow(std::shared_ptr<EffectWorker> worker, uint32_t startMs, bool counted);

// The commit of a batch (called by CommitScene under gObjLock with the batch's start time):
// every waiting worker whose generation still holds starts at startMs.
void CommitEffectBatch(uint32_t startMs);
// Commits counted so far, and the start time of commit number `epoch` (1 = the first); for
// animation players that wait for the commit of the batch they were created in: take
// EffectCommitEpoch() under gObjLock when created, then wait until it has grown.
uint64_t EffectCommitEpoch();
bool EffectCommitStartMs(uint64_t epoch, uint32_t* startMs);
// Blocks until a commit after `epoch` has happened (true, with that next commit's start time,
// or the latest one's when many have passed since), or until the quit flag, a shut-down or
// boundMs of real time (false). Call without gObjLock.
bool WaitEffectCommitAfter(uint64_t epoch, uint32_t* startMs, uint32_t boundMs);

// "EffectEnd": every running and waiting worker of every process ends at its next step with its
// end state.
void StopAllEffects();
// A newer stop request of one process (the same as "EffectEnd" for that process).
void StopProcEffects(uint16_t proc);

// Running workers of a process ("IsEffect", "DispWait") and of all ("IsEffectALL").
uint32_t ProcEffectCount(uint16_t proc);
uint32_t RunningEffectCount();

// Threads: by default each worker runs on its own thread (the game). Tests may switch to manual
// stepping before starting workers: StepEffectWorkers then runs one step of every running
// worker, in creation order, at the current EffectNowMs(). Returns the workers still running.
void SetEffectWorkerThreads(bool threads);
// Tests: asked each time a worker's thread is to be made (also with manual stepping, where none
// is made); false stands for a thread that cannot be made. Null: threads are made as usual.
extern bool (*gEffectThreadCreateHook)();
size_t StepEffectWorkers();
// Ends every worker at once without its end state (quit, tests) and waits for their threads to
// return (bounded).
void ShutDownEffectWorkers();
// Waits (blocking, bounded by boundMs of real time) until no worker is running or waiting;
// returns whether that happened. Tests only.
bool WaitEffectWorkersIdle(uint32_t boundMs);
// The same until at most n workers run (those waiting for a commit not counted).
bool WaitRunningEffectsAtMost(uint32_t n, uint32_t boundMs);

// Fills the effect entries of gScriptHooks and the commit hook of the scene.
void InstallEffectHooks();
