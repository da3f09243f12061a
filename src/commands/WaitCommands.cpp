// Wait and counter commands.
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/PreciseTimer.h"
#include "script/Readers.h"
#include "script/ScriptGlobals.h"
#include "script/ScriptThread.h"
#include "common/ScriptHooks.h"

namespace {

// Bits that InputEnds tests, combined into the ends argument of TimedWait and CountWait. With 0 no
// input cuts the wait short.
enum WaitEnds : uint8_t {
    END_SKIP = 1,       // skipping ends the wait
    END_DECIDE = 2,     // a decide pulse, debug auto-advance mode 3
    END_CLICK = 4,      // the engine's click flag
};

// Starts the frame's wait clock from zero. waitFlag tells later passes of the same command that
// the clock is already running; without it each pass would restart the clock and the time could
// not run out.
void BeginTimedWait(ProcState* st) {
    StopTimer(st->waitCounter.get());
    ResetTimer(st->waitCounter.get());
    StartTimerMs(st->waitCounter.get(), 1);
    st->waitFlag = 1;
}

// Looks only at the inputs named in ends. The click flag is read but not cleared here, so a caller
// that passes END_CLICK has to use up the click itself, as TimedWait does.
bool InputEnds(ScriptContext& ctx, uint8_t ends) {
    if ((ends & END_SKIP) && HookSkipping()) return true;
    if ((ends & END_DECIDE) && (HookDecidePulse() || HookAutoAdvanceMode() == 3)) return true;
    if ((ends & END_CLICK) && ctx.engine.clickFlag) return true;
    return false;
}

// One pass of a timed wait. It does not block: while time is left it rewinds, so the script runs
// the same command again and reads the argument anew. With 500 ms the first pass starts the clock
// and rewinds, later passes only compare, and the first one that reads 500 or more goes on.
void TimedWait(ScriptContext& ctx, const CommandInfo& info, uint8_t ends) {
    TraceCommand(ctx, info.name);
    int32_t ms = ReadIntArg(ctx);
    if (ctx.fault) return;
    ProcState* st = ctx.State();
    bool input = (ends & END_CLICK) != 0;
    if (!st->waitFlag) {
        BeginTimedWait(st);
        // Drops a click made before the wait began, which would otherwise end it on this very
        // pass.
        if (input) ctx.engine.clickFlag = 0;
    }
    // The comparison is signed, so a zero or negative ms is already met on the pass that started
    // the clock.
    bool done = static_cast<int64_t>(ReadTimerMs(st->waitCounter.get())) >= ms || InputEnds(ctx, ends);
    if (!done) {
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    SetMainProcWaiting(ctx, false);
    StopTimer(st->waitCounter.get());
    // Lets the next timed wait of this frame start its own clock instead of going on with this
    // one's elapsed time.
    st->waitFlag = 0;
    // Uses up the click that ended the wait, so that a following command does not take it for a
    // new one.
    if (input) ctx.engine.clickFlag = 0;
}

void BodyWait(ScriptContext& c, const CommandInfo& i) { TimedWait(c, i, END_SKIP); }
void BodyWaitNotSkip(ScriptContext& c, const CommandInfo& i) { TimedWait(c, i, 0); }
void BodyWaitInput(ScriptContext& c, const CommandInfo& i) { TimedWait(c, i, END_SKIP | END_DECIDE | END_CLICK); }
void BodyWaitInputNotSkip(ScriptContext& c, const CommandInfo& i) { TimedWait(c, i, END_DECIDE | END_CLICK); }

// Holds the script, with no time limit, until a decide pulse, a click, auto mode or, with
// skipEnds, skipping lets it go on. which selects the first-run flag: the two commands keep
// separate ones, but each flag is global and not part of a frame.
void StopInput(ScriptContext& ctx, const CommandInfo& info, int which, bool skipEnds) {
    TraceCommand(ctx, info.name);
    std::atomic<uint8_t>& firstRun = which == 0 ? gStopInputFirstRun : gStopInputNotSkipFirstRun;
    // Only the first pass clears the click. Clearing it on each pass would lose the click being
    // waited for.
    if (!firstRun.load()) {
        firstRun.store(1);
        ctx.engine.clickFlag = 0;
    }
    bool autoRuns = gScriptHooks.autoModeRunning && gScriptHooks.autoModeRunning();
    // Read once, before the state is armed below, so this pass decides on the old state. A pass
    // that finds AUTO_MODE_OFF arms auto mode and is not ended by it; a later pass ends when the
    // state has become AUTO_MODE_ADVANCE.
    uint8_t autoState = autoRuns && gScriptHooks.autoModeState ? gScriptHooks.autoModeState() : 0;
    if (autoRuns && autoState == AUTO_MODE_OFF && gScriptHooks.setAutoModeState) gScriptHooks.setAutoModeState(AUTO_MODE_ARMED);
    // Any debug auto-advance mode other than 0 ends this stop, while InputEnds accepts only mode
    // 3.
    bool done = HookDecidePulse() || (skipEnds && HookSkipping()) || (autoRuns && autoState == AUTO_MODE_ADVANCE) ||
                ctx.engine.clickFlag || HookAutoAdvanceMode() != 0;
    if (!done) {
        SetMainProcWaiting(ctx, true);
        // Marked only when the main process really depends on the player: neither auto mode nor
        // debug auto-advance is going to move it on.
        if (IsMainProc(ctx) && !autoRuns && HookAutoAdvanceMode() == 0) MarkMainProcInputWait();
        ctx.Rewind();
        return;
    }
    firstRun.store(0);
    ctx.engine.clickFlag = 0;
    // Back to off, so that the next stop arms auto mode afresh instead of meeting a leftover
    // AUTO_MODE_ADVANCE and passing at once.
    if (gScriptHooks.setAutoModeState) gScriptHooks.setAutoModeState(AUTO_MODE_OFF);
    SetMainProcWaiting(ctx, false);
}

void BodyStopInput(ScriptContext& c, const CommandInfo& i) { StopInput(c, i, 0, true); }
void BodyStopInputNotSkip(ScriptContext& c, const CommandInfo& i) { StopInput(c, i, 1, false); }

// Repeats itself until this process has no effects left. No input shortens it, unlike
// WaitEffectInput.
void BodyWaitEffect(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (HookProcEffectCount(ctx.proc) != 0) ctx.Rewind();
}

// Waits for the effects of this process, but input may end it early. Debug auto-advance counts
// only in mode 3, and a click flag is not looked at.
void WaitEffectInput(ScriptContext& ctx, const CommandInfo& info, bool skipEnds) {
    TraceCommand(ctx, info.name);
    bool done = HookProcEffectCount(ctx.proc) == 0 || HookDecidePulse() || (skipEnds && HookSkipping()) ||
                HookAutoAdvanceMode() == 3;
    if (!done) {
        ctx.Rewind();
        return;
    }
    // Reached on a normal end as well as an early one. The hook gets no process number, so the
    // call is not limited to the effects that were counted above.
    if (gScriptHooks.stopAllEffects) gScriptHooks.stopAllEffects();
}

void BodyDWaitEffectInput(ScriptContext& c, const CommandInfo& i) { WaitEffectInput(c, i, true); }
void BodyDWaitEffectInputNotSkip(ScriptContext& c, const CommandInfo& i) { WaitEffectInput(c, i, false); }

// Rewinds without a condition, so the script stays on this command. Process 0 also ends skipping
// on each pass, since nothing further would be skipped to.
void BodyLoop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ctx.Rewind();
    if (ctx.proc == 0 && gScriptHooks.endSkipping) gScriptHooks.endSkipping();
}

// ---------------------------------------------------------------------------
// Counters: the frame's second counter, or the engine's all-count timer.
// ---------------------------------------------------------------------------

struct Counter {
    PreciseTimer* timer = nullptr;
    uint8_t* flag = nullptr;
    explicit operator bool() const { return timer != nullptr; }
};

Counter FrameCounter(ProcState* st) { return st ? Counter{st->secondCounter.get(), &st->countFlag} : Counter{}; }
Counter AllCounter(ScriptEngine& e) { return Counter{e.allCountTimer.get(), &e.allCountFlag}; }

// The counter of process p's current frame; none for a number outside the table or an empty slot.
Counter ProcCounter(ScriptContext& ctx, int32_t p) {
    if (p < 0 || p >= SCRIPT_PROC_COUNT) return Counter{};
    return FrameCounter(ctx.engine.procs[p].current.get());
}

// Resets first, so starting a running counter takes it back to the beginning without starting its
// timer twice. A paused counter has a stopped timer and is started again here.
void CounterStart(Counter c) {
    ResetTimer(c.timer);
    if (!IsTimerStarted(c.timer)) StartTimerMsScaled(c.timer);
    *c.flag = 1;
}

void CounterStop(Counter c) {
    StopTimer(c.timer);
    *c.flag = 0;
}

// A positive v pauses, zero or less resumes. A stopped counter is left alone, so a resume cannot
// start one that was never started. Nothing is reset, so the count goes on from where it was
// paused.
void CounterPause(Counter c, int32_t v) {
    if (*c.flag == 0) return;
    if (v > 0) {
        StopTimer(c.timer);
        *c.flag = 2;
    } else {
        StartTimerMsScaled(c.timer);
        *c.flag = 1;
    }
}

void CounterSet(Counter c, double ms) {
    // Under the counting lock: a tick of the timer thread must not add to the old count after.
    std::lock_guard<std::mutex> lock(c.timer->countLock);
    c.timer->countScaled.store(ms);
}
// Drops the fraction: a count of 1999.9 reads as 1999.
int32_t CounterGet(Counter c) { return TruncToInt32(ReadTimerMsScaled(c.timer)); }
// n is in thousandths: 1000 is normal speed, 500 half and 2000 double.
void CounterSpeed(Counter c, int32_t n) { SetTimerSpeed(c.timer, static_cast<double>(n) / 1000.0); }

// Waits until the frame's counter reaches ms, unlike TimedWait, which measures from its own start.
// The counter is neither started nor reset here: after one start, waits for 1000 and then 2500 end
// 1500 counted ms apart. This lets a row of waits keep to one time line even when the commands
// between them take time.
void CountWait(ScriptContext& ctx, const CommandInfo& info, uint8_t ends, bool setOnEnd) {
    TraceCommand(ctx, info.name);
    // Taken as unsigned: -1 becomes 4294967295, a far target and not one already passed.
    uint32_t ms = static_cast<uint32_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    Counter c = FrameCounter(ctx.State());
    double t = ReadTimerMsScaled(c.timer);
    bool running = IsTimerStarted(c.timer);
    // A counter that is stopped or paused would never reach the target, so the wait ends at once
    // instead of hanging.
    if (running && static_cast<double>(ms) > t && !InputEnds(ctx, ends)) {
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    // After an early end the counter jumps to the target. If input ends a wait for 1000 at 400,
    // the count becomes 1000, and a following wait for 1500 still lasts 500. A count already past
    // the target is not turned back.
    if (setOnEnd && static_cast<double>(ms) > t) CounterSet(c, static_cast<double>(ms));
    SetMainProcWaiting(ctx, false);
}

void BodyCount(ScriptContext& c, const CommandInfo& i) { CountWait(c, i, END_SKIP, true); }
// The one variant that leaves the count untouched when it ends before the target, which without
// input happens only when the timer is not running.
void BodyCountNotSkip(ScriptContext& c, const CommandInfo& i) { CountWait(c, i, 0, false); }
void BodyCountInput(ScriptContext& c, const CommandInfo& i) { CountWait(c, i, END_SKIP | END_DECIDE, true); }
void BodyCountInputNotSkip(ScriptContext& c, const CommandInfo& i) { CountWait(c, i, END_DECIDE, true); }

void BodyCountStart(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CounterStart(FrameCounter(ctx.State()));
}
void BodyCountStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CounterStop(FrameCounter(ctx.State()));
}
void BodyGetCountTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    // After a fault the reference must not be written through, so this check comes before the
    // store.
    if (ctx.fault) return;
    *var = CounterGet(FrameCounter(ctx.State()));
}
void BodySetCountTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t ms = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterSet(FrameCounter(ctx.State()), ms);
}
void BodyCountPouse(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterPause(FrameCounter(ctx.State()), v);
}
void BodyCountPouseEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t p = ReadIntArg(ctx);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // A process number without a counter is ignored, but only after both arguments have been read.
    // The other Ex commands do the same.
    if (Counter c = ProcCounter(ctx, p)) CounterPause(c, v);
}
void BodyCountXspeed(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterSpeed(FrameCounter(ctx.State()), n);
}
void BodyCountXspeedEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t p = ReadIntArg(ctx);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (Counter c = ProcCounter(ctx, p)) CounterSpeed(c, n);
}
void BodyGetCountTimeEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t p = ReadIntArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    // Without such a counter the script's variable keeps its old value.
    if (Counter c = ProcCounter(ctx, p)) *var = CounterGet(c);
}
void BodySetCountTimeEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t p = ReadIntArg(ctx);
    int32_t ms = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (Counter c = ProcCounter(ctx, p)) CounterSet(c, ms);
}
void BodyAllCountStart(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CounterStart(AllCounter(ctx.engine));
}
void BodyAllCountStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    CounterStop(AllCounter(ctx.engine));
}
void BodyAllCountXspeed(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterSpeed(AllCounter(ctx.engine), n);
}
void BodyAllCountPouse(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterPause(AllCounter(ctx.engine), v);
}
void BodyGetAllCountTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    *var = CounterGet(AllCounter(ctx.engine));
}
void BodySetAllCountTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t ms = ReadIntArg(ctx);
    if (ctx.fault) return;
    CounterSet(AllCounter(ctx.engine), ms);
}

}  // namespace

// Ties command numbers to the bodies above, which are local to this file and reached only through
// the table. The numbers do not follow one pattern: for the all-count timer, speed (0x0A63) comes
// between start and stop.
void RegisterWaitCommands(CommandBodyTable& t) {
    t.Attach(0x0A4A, BodyWait);
    t.Attach(0x0A4B, BodyWaitNotSkip);
    t.Attach(0x0A4C, BodyWaitInput);
    t.Attach(0x0A4D, BodyWaitInputNotSkip);
    t.Attach(0x0A4E, BodyStopInput);
    t.Attach(0x0A4F, BodyStopInputNotSkip);
    t.Attach(0x0A50, BodyWaitEffect);
    t.Attach(0x0A51, BodyLoop);
    t.Attach(0x0A7C, BodyDWaitEffectInput);
    t.Attach(0x0A7D, BodyDWaitEffectInputNotSkip);
    t.Attach(0x0A52, BodyCountStart);
    t.Attach(0x0A53, BodyCountStop);
    t.Attach(0x0A54, BodyCount);
    t.Attach(0x0A55, BodyCountNotSkip);
    t.Attach(0x0A56, BodyCountInput);
    t.Attach(0x0A57, BodyCountInputNotSkip);
    t.Attach(0x0A58, BodyGetCountTime);
    t.Attach(0x0A59, BodySetCountTime);
    t.Attach(0x0A5C, BodyCountPouse);
    t.Attach(0x0A5D, BodyCountPouseEx);
    t.Attach(0x0A5E, BodyCountXspeed);
    t.Attach(0x0A5F, BodyCountXspeedEx);
    t.Attach(0x0A60, BodyGetCountTimeEx);
    t.Attach(0x0A61, BodySetCountTimeEx);
    t.Attach(0x0A62, BodyAllCountStart);
    t.Attach(0x0A63, BodyAllCountXspeed);
    t.Attach(0x0A64, BodyAllCountStop);
    t.Attach(0x0A65, BodyAllCountPouse);
    t.Attach(0x0A66, BodyGetAllCountTime);
    t.Attach(0x0A67, BodySetAllCountTime);
}
