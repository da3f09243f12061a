// Program effects: the switch on and off, the setters, and the alpha fade and mask move workers.
#include "animation/ProgramEffects.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "script/ScriptGlobals.h"

namespace {

// Keeps the alpha, mask and mask position of a program effect in the record of a head object,
// whose group is the run of following objects with joinPrev set. Switching on resets that state;
// afterwards direct setters change it at once, or a ProgEfWorker moves alpha or mask position
// there over time. Both work under gObjLock. The two generation counters let a direct alpha or
// position change end the running worker of that kind without touching the other. Changes mark the
// record dirty and ask for a frame through RequestProgEfFrame or the worker's own redraw calls.
constexpr int GEN_PROG_ALPHA = 0;
constexpr int GEN_PROG_MASK = 1;

bool ValidObj(int32_t objNo) { return gScreen.objs && objNo >= 0 && objNo < gScreen.objCount; }

// The worker of one kind on the head. Everything runs under gObjLock (the protocol's rule).
class ProgEfWorker final : public EffectWorker {
public:
    enum class Kind : uint8_t { AlphaFade, MaskMove };

    ProgEfWorker(Kind kind, int32_t head, const EffectStart& start, uint8_t alphaTarget, int32_t tx, int32_t ty)
        : EffectWorker(start), kind_(kind), head_(head), alphaTarget_(alphaTarget), tx_(tx), ty_(ty) {}

    // The byte is looked up again on every call, so no reference into a rebuilt object table has
    // to be kept here.
    uint8_t& GenerationByte() override {
        static uint8_t gone = 0;  // the table was rebuilt under the worker: FamilyStop ends it
        return Valid() ? Obj().progEfGenerations[kind_ == Kind::AlphaFade ? GEN_PROG_ALPHA : GEN_PROG_MASK] : gone;
    }
    // Only the sign of delta counts: a positive value adds one worker, anything else takes one
    // away, and the count stops at 0.
    void AdjustTargetCount(int delta) override {
        if (!Valid()) return;
        int32_t& c = Obj().progEfWorkers;
        if (delta > 0) ++c;
        else if (c > 0) --c;
    }
    bool FamilyStop() const override { return !Valid(); }
    uint32_t TickMs() const override { return PROG_EF_TICK_MS; }

    // The change begins at the values the record holds now, so a fade or move started halfway
    // through another continues from the picture shown.
    void Start() override {
        if (!Valid()) return;
        const ObjRecord& o = Obj();
        if (kind_ == Kind::AlphaFade) {
            a0_ = o.progEfAlpha;
            // A duration of 0 counts as 1 ms, which avoids a division by zero and covers the whole
            // distance in the first millisecond.
            const double d = start_.durationMs != 0 ? static_cast<double>(start_.durationMs) : 1.0;
            rate_ = (static_cast<double>(alphaTarget_) - static_cast<double>(a0_)) / d;
        } else {
            x_.Begin(o.progEfMskX, tx_, start_.durationMs, start_.easing);
            y_.Begin(o.progEfMskY, ty_, start_.durationMs, start_.easing);
        }
    }

    // Judged by the record, not by elapsed time. A head that is no longer valid never counts as
    // reached; FamilyStop handles that case.
    bool Reached() const override {
        if (!Valid()) return false;
        const ObjRecord& o = Obj();
        if (kind_ == Kind::AlphaFade) return o.progEfAlpha == alphaTarget_;
        return o.progEfMskX == tx_ && o.progEfMskY == ty_;
    }

    void Step(uint32_t elapsed) override {
        ObjRecord& o = Obj();
        if (kind_ == Kind::AlphaFade) {
            // Computed from the starting alpha each time, so rounding does not add up. From 0 to
            // 200 in 400 ms the rate is 0.5: at 101 ms 50.5 becomes 50, and at 500 ms 250 is cut
            // to 200 below.
            const double v = std::trunc(static_cast<double>(elapsed) * rate_) + a0_;
            // The low byte of the value decides whether anything changed, as with every
            // progress byte; the value is clamped at the target on the side of the fade.
            const int64_t iv = static_cast<int64_t>(std::clamp(v, -65536.0, 65536.0));
            if ((iv & 0xFF) == o.progEfAlpha || !MayWriteScene()) return;
            const int64_t t = alphaTarget_;
            o.progEfAlpha = static_cast<uint8_t>(rate_ > 0 ? std::min(iv, t) : std::max(iv, t));
        } else {
            const int32_t nx = x_.At(elapsed), ny = y_.At(elapsed);
            // A tick that moves neither coordinate returns before asking for write permission, and
            // so causes no redraw.
            if ((nx == o.progEfMskX && ny == o.progEfMskY) || !MayWriteScene()) return;
            o.progEfMskX = nx;
            o.progEfMskY = ny;
        }
        o.dirty = 1;
        RequestRedraw();
    }

    void JumpToEnd() override {
        if (!Valid()) return;
        ObjRecord& o = Obj();
        if (kind_ == Kind::AlphaFade) {
            o.progEfAlpha = alphaTarget_;
        } else {
            o.progEfMskX = tx_;
            o.progEfMskY = ty_;
        }
        // WriteEndState relies on this mark to tell a jump from a normal arrival; the jump itself
        // requests no frame.
        jumped_ = true;
    }

    // Only a jump to the target changes the picture at the end; a fade that arrived has drawn
    // its last value already.
    void WriteEndState() override {
        if (!jumped_ || !Valid()) return;
        Obj().dirty = 1;
        gScreen.composeNow = 1;
        gScreen.redrawWanted = 0;
    }

private:
    bool Valid() const { return ValidObj(head_); }
    ObjRecord& Obj() const { return gScreen.objs[head_]; }

    Kind kind_;
    int32_t head_;
    uint8_t alphaTarget_;
    int32_t tx_, ty_;
    uint8_t a0_ = 0;
    double rate_ = 0.0;
    EasedCoord x_, y_;
    bool jumped_ = false;
};

// Switches the effect of a head on (gObjLock held).
ProgEfSwitch SwitchOnLocked(int32_t head, uint16_t proc) {
    ObjRecord& o = gScreen.objs[head];
    // A second switch-on returns the stored proc and changes nothing, so the running effect keeps
    // its settings and the counters below are not raised twice.
    if (o.progEfMode == PROG_EF_ON) return {false, o.progEfProc};
    o.progEfMode = PROG_EF_ON;
    o.progEfAlpha = 0;
    o.progEfMsk = PROG_EF_NO_MASK;
    o.progEfMskX = 0;
    o.progEfMskY = 0;
    o.progEfEdge = 0;
    // While this is set, GetProgEfState reports Restarting and the direct setters store their
    // values without asking for a compose.
    o.progEfRestart = 1;
    ++o.effectCount;
    // The proc indexes gProcEffectCount below, so a value outside the table falls back to 0.
    o.progEfProc = proc < EFFECT_PROCS ? proc : 0;
    if (!IsTimerStarted(&o.progEfClock)) StartTimerMs(&o.progEfClock, 1);
    gSaveBlocked.fetch_add(1);
    gProgEFActive.fetch_add(1);
    gProcEffectCount[o.progEfProc].fetch_add(1);
    return {true, o.progEfProc};
}

// The end state of a timed change applied at once (gObjLock held).
void FinishNowLocked(int32_t head, int kindGen) {
    ObjRecord& o = gScreen.objs[head];
    // Raising the generation retires a worker of this kind; the byte wraps from 255 to 0. The
    // caller writes the target values afterwards, still under the same lock.
    o.progEfGenerations[kindGen] = static_cast<uint8_t>(o.progEfGenerations[kindGen] + 1);
    o.dirty = 1;
    RequestProgEfFrame(true);
}

}  // namespace

// Walks back over joined objects; objNo must be a valid index. With joinPrev set on 4 and 5 but
// not on 3, object 5 gives 3. Object 0 is its own head whatever its mark.
int32_t FindProgEfHead(int32_t objNo) {
    while (objNo > 0 && gScreen.objs[objNo].joinPrev) --objNo;
    return objNo;
}

void RequestProgEfFrame(bool compose) {
    gScreen.batchOpen = 1;
    // The frame interval counts as passed, so the composer takes the frame at once.
    gScreen.frameTimer.count.store(1000);
    // Passing false also clears a compose request that was already pending.
    gScreen.composeNow = compose ? 1 : 0;
}

ProgEfSwitch SwitchProgEfOn(int32_t objNo, uint16_t proc) {
    if (!ValidObj(objNo)) return {};
    CriticalLockGuard lock(gObjLock);
    return SwitchOnLocked(objNo, proc);
}

ProgEfSwitch SwitchProgEfGroupOn(int32_t a, int32_t b, uint16_t proc) {
    if (!ValidObj(a) || !ValidObj(b)) return {};
    CriticalLockGuard lock(gObjLock);
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    // The lowest object becomes the head, so it must not stay joined to the object before it. For
    // a = 5 and b = 3, object 3 is cleared and 4 and 5 are joined.
    gScreen.objs[lo].joinPrev = 0;
    for (int32_t i = lo + 1; i <= hi; ++i) gScreen.objs[i].joinPrev = 1;
    return SwitchOnLocked(lo, proc);
}

ProgEfSwitch SwitchProgEfOff(int32_t objNo) {
    if (!ValidObj(objNo)) return {};
    CriticalLockGuard lock(gObjLock);
    // Any member of a group may be named; the whole group is switched off through its head.
    const int32_t head = FindProgEfHead(objNo);
    ObjRecord& h = gScreen.objs[head];
    if (h.progEfMode != PROG_EF_ON) return {false, h.progEfProc};
    GiveBackProgramEffect(h);
    h.progEfMode = 0;
    h.progEfAlpha = 255;
    h.dirty = 1;
    // Each member is released from the group as it is passed, and the run ends at the first object
    // without joinPrev, which belongs to no part of this group.
    for (int32_t m = head + 1; m < gScreen.objCount && gScreen.objs[m].joinPrev; ++m) {
        ObjRecord& o = gScreen.objs[m];
        o.joinPrev = 0;
        o.progEfMode = 0;
        o.progEfAlpha = 255;
        o.dirty = 1;
    }
    RequestProgEfFrame(true);
    return {true, h.progEfProc};
}

// The object is judged by its own mode with no search for its head, so callers pass the head of a
// group.
ProgEfState GetProgEfState(int32_t head) {
    if (!ValidObj(head)) return ProgEfState::Off;
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[head];
    if (o.progEfMode != PROG_EF_ON) return ProgEfState::Off;
    return o.progEfRestart ? ProgEfState::Restarting : ProgEfState::On;
}

namespace {

// The end of a direct setter (gObjLock held): true when a frame was requested.
bool FinishSetter(ObjRecord& o) {
    o.dirty = 1;
    // During a restart the values are stored and the record is marked, but composeNow is set to 0
    // and the caller gets false.
    const bool compose = o.progEfRestart == 0;
    RequestProgEfFrame(compose);
    return compose;
}

}  // namespace

// No generation is raised, because no worker writes the mask or its edge; a running fade or move
// carries on with the new mask.
bool SetProgEfMask(int32_t head, uint16_t mask, uint32_t edge) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[head];
    o.progEfMsk = mask;
    o.progEfEdge = edge;
    return FinishSetter(o);
}

bool SetProgEfMaskPos(int32_t head, int32_t x, int32_t y) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[head];
    // Without this, a running mask move would overwrite the new position at its next step. An
    // alpha fade has its own counter and continues.
    o.progEfGenerations[GEN_PROG_MASK] = static_cast<uint8_t>(o.progEfGenerations[GEN_PROG_MASK] + 1);
    o.progEfMskX = x;
    o.progEfMskY = y;
    return FinishSetter(o);
}

bool SetProgEfAlpha(int32_t head, uint8_t alpha) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[head];
    // Ends a running fade, which would otherwise replace this value at its next step.
    o.progEfGenerations[GEN_PROG_ALPHA] = static_cast<uint8_t>(o.progEfGenerations[GEN_PROG_ALPHA] + 1);
    o.progEfAlpha = alpha;
    return FinishSetter(o);
}

namespace {

// A timed change on the head (gObjLock held): its worker from now, or the target at once with
// the worker of the kind ended and a frame requested (true).
bool StartTimedChange(ProgEfWorker::Kind kind, int32_t head, const EffectStart& s, uint8_t alpha, int32_t x,
                      int32_t y, bool finishNow) {
    // A worker that cannot be started is handled like finishNow: the target is applied at once.
    // False therefore means that the change is now running.
    if (!finishNow &&
        StartEffectWorkerNow(std::make_shared<ProgEfWorker>(kind, head, s, alpha, x, y), EffectNowMs(), false))
        return false;
    ObjRecord& o = gScreen.objs[head];
    if (kind == ProgEfWorker::Kind::AlphaFade) {
        FinishNowLocked(head, GEN_PROG_ALPHA);
        o.progEfAlpha = alpha;
    } else {
        FinishNowLocked(head, GEN_PROG_MASK);
        o.progEfMskX = x;
        o.progEfMskY = y;
    }
    return true;
}

}  // namespace

// The easing of the start record is left alone, as the fade is linear. False is returned both for
// an invalid head and for a fade that has started.
bool StartProgEfAlphaFade(int32_t head, uint32_t durationMs, uint8_t target, uint16_t proc, bool finishNow) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    EffectStart s;
    s.durationMs = durationMs;
    s.proc = proc;
    return StartTimedChange(ProgEfWorker::Kind::AlphaFade, head, s, target, 0, 0, finishNow);
}

bool StartProgEfMaskMove(int32_t head, uint32_t durationMs, int32_t x, int32_t y, uint8_t easing, uint16_t proc,
                         bool finishNow) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    EffectStart s;
    s.durationMs = durationMs;
    s.proc = proc;
    s.easing = easing;
    return StartTimedChange(ProgEfWorker::Kind::MaskMove, head, s, 0, x, y, finishNow);
}

// For an invalid head ms is left unwritten. Otherwise it receives the reading even if the clock is
// not started, which the result tells.
bool ReadProgEfClock(int32_t head, uint32_t* ms) {
    if (!ValidObj(head)) return false;
    CriticalLockGuard lock(gObjLock);
    PreciseTimer* t = &gScreen.objs[head].progEfClock;
    *ms = ReadTimerMs(t);
    return IsTimerStarted(t);
}

void SetProgEfClock(int32_t head, uint32_t ms) {
    if (!ValidObj(head)) return;
    CriticalLockGuard lock(gObjLock);
    // Only the count is replaced; a clock that is not running is not started by this.
    gScreen.objs[head].progEfClock.count.store(ms);
}

// Fades and mask moves share this one count.
int32_t ProgEfWorkerCount(int32_t head) {
    if (!ValidObj(head)) return 0;
    CriticalLockGuard lock(gObjLock);
    return gScreen.objs[head].progEfWorkers;
}
