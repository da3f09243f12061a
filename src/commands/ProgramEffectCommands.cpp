// Program-effect commands: an object or a group of objects switched into a program effect, put
// onto the screen through its own alpha or a mask; the setters, the alpha fade and the mask
// move, the wait on the effect's clock and the wait for its workers. The bodies read and check
// their operands and report errors outside gObjLock; animation/ProgramEffects makes the changes.
#include <array>
#include <cstdint>
#include <string>

#include "animation/ProgramEffects.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/ScriptHooks.h"
#include "graphics/Scene.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

namespace {

constexpr const char* NOT_PROG_EF = "「ProgSetMsk」 オブジェクト番号「%d」はプログラムエフェクトに設定されていません ";
constexpr const char* MSK_SLOT_RANGE = "%s：　指定エフェクトマスク番号『%d』が範囲外です";
constexpr const char* MASK_MOVE_NEEDS_DISP = "「ProgEFSetMskMove」の前に「Disp」が必要です";
constexpr const char* ALPHA_FADE_NEEDS_DISP = "「ProgEFSetAlphaFade」の前に「Disp」が必要です";
constexpr const char* COUNT_NEEDS_DISP = "「ProgEFCount」の前に「Disp」が必要です";


// The switch on counts in the skip lock when the main process made it.
void NoteSwitchOn(const ProgEfSwitch& s) {
    if (s.changed && s.proc == 0) gSkipLockCount.fetch_add(1);
}

// The waiting commands show their "Disp" message once per wait, not on every pass that finds
// them still waiting: the position of the command a process waits in.
struct WaitPlace {
    const SeenEntry* seen = nullptr;
    uint32_t cursor = 0;
    bool set = false;
};
std::array<WaitPlace, 256> gWaitPlaces;

bool IsRerun(ScriptContext& ctx) {
    const WaitPlace& w = gWaitPlaces[ctx.proc];
    const ProcState* st = ctx.State();
    return w.set && st != nullptr && w.seen == st->seen && w.cursor == ctx.commandStart;
}
void MarkWaiting(ScriptContext& ctx) {
    const ProcState* st = ctx.State();
    gWaitPlaces[ctx.proc] = {st != nullptr ? st->seen : nullptr, ctx.commandStart, true};
}
void ClearWaiting(ScriptContext& ctx) { gWaitPlaces[ctx.proc] = {}; }

// The head of the object's group, when its effect is on; else the message and -1. A head whose
// effect waits for its first commit first shows needsDisp (when given) and goes on.
int32_t OnHead(ScriptContext& ctx, uint16_t objNo, const char* needsDisp) {
    int32_t head;
    {
        CriticalLockGuard lock(gObjLock);
        head = FindProgEfHead(objNo);
    }
    const ProgEfState state = GetProgEfState(head);
    if (needsDisp != nullptr && state == ProgEfState::Restarting && !IsRerun(ctx))
        ShowScriptError(ctx, Utf8ToCp932(needsDisp));
    if (state == ProgEfState::Off) {
        ShowScriptError(ctx, FormatCp932(NOT_PROG_EF, static_cast<int>(head)));
        return -1;
    }
    return head;
}

void BodyProgEfOn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    NoteSwitchOn(SwitchProgEfOn(n, ctx.proc));
}

void BodyProgEfGroupOn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t a = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, a) || !CheckObjNumber(ctx, b)) return;
    NoteSwitchOn(SwitchProgEfGroupOn(a, b, ctx.proc));
}

void BodyProgEfOff(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const ProgEfSwitch s = SwitchProgEfOff(n);
    if (!s.changed) return;
    ReleaseProgramEffectSkipLock(s.proc);
    WaitFrameIdle();
}

void BodyProgEfSetMsk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t mask = ReadIntArg(ctx);
    const int32_t edge = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    // -1 is "no mask"; any other number must name a mask slot.
    if (mask != -1 && (mask < 0 || mask >= gScreen.mskCount)) {
        ShowScriptError(ctx, FormatCp932(MSK_SLOT_RANGE, std::string(info.name).c_str(), static_cast<int>(mask)));
        return;
    }
    const int32_t head = OnHead(ctx, n, nullptr);
    if (head < 0) return;
    const uint16_t slot = mask == -1 ? PROG_EF_NO_MASK : static_cast<uint16_t>(mask);
    if (SetProgEfMask(head, slot, static_cast<uint32_t>(edge))) WaitFrameIdle();
}

void BodyProgEfSetMskPos(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t x = ReadIntArg(ctx);
    const int32_t y = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, nullptr);
    if (head >= 0 && SetProgEfMaskPos(head, x, y)) WaitFrameIdle();
}

void BodyProgEfSetAlpha(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t alpha = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, nullptr);
    if (head >= 0 && SetProgEfAlpha(head, static_cast<uint8_t>(alpha & 0xFF))) WaitFrameIdle();
}

// Skipping in the main process, or no time to move in: the target at once.
bool FinishesNow(const ScriptContext& ctx, int32_t durationMs) {
    return (IsMainProc(ctx) && HookSkipping()) || durationMs <= 0;
}

void BodyProgEfSetMskMove(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t ms = ReadIntArg(ctx);
    const int32_t x = ReadIntArg(ctx);
    const int32_t y = ReadIntArg(ctx);
    const int32_t easing = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, MASK_MOVE_NEEDS_DISP);
    if (head < 0) return;
    if (StartProgEfMaskMove(head, static_cast<uint32_t>(ms), x, y, static_cast<uint8_t>(easing & 0xFF), ctx.proc,
                            FinishesNow(ctx, ms)))
        WaitFrameIdle();
}

void BodyProgEfSetAlphaFade(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t ms = ReadIntArg(ctx);
    const int32_t alpha = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, ALPHA_FADE_NEEDS_DISP);
    if (head < 0) return;
    if (StartProgEfAlphaFade(head, static_cast<uint32_t>(ms), static_cast<uint8_t>(alpha & 0xFF), ctx.proc,
                             FinishesNow(ctx, ms)))
        WaitFrameIdle();
}

void BodyProgEfCount(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t ms = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, COUNT_NEEDS_DISP);
    if (head < 0) {
        ClearWaiting(ctx);
        return;
    }
    const bool main = IsMainProc(ctx);
    const bool skipping = main && HookSkipping();
    uint32_t now = 0;
    const bool runs = ReadProgEfClock(head, &now);
    if (runs && static_cast<int64_t>(now) < ms && main && !skipping) {
        MarkWaiting(ctx);
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    // A sub process goes on at once; skipping sets the clock to the time waited for.
    if (skipping) SetProgEfClock(head, static_cast<uint32_t>(ms));
    ClearWaiting(ctx);
    SetMainProcWaiting(ctx, false);
}

void BodyProgEfWait(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const int32_t head = OnHead(ctx, n, COUNT_NEEDS_DISP);
    if (head < 0) {
        ClearWaiting(ctx);
        return;
    }
    if (ProgEfWorkerCount(head) > 0) {
        MarkWaiting(ctx);
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    ClearWaiting(ctx);
    SetMainProcWaiting(ctx, false);
}

}  // namespace

void RegisterProgramEffectCommands(CommandBodyTable& t) {
    t.Attach(0x0F3E, BodyProgEfOn);
    t.Attach(0x0F3F, BodyProgEfGroupOn);
    t.Attach(0x0F40, BodyProgEfOff);
    t.Attach(0x0F41, BodyProgEfSetMsk);
    t.Attach(0x0F42, BodyProgEfSetMskPos);
    t.Attach(0x0F43, BodyProgEfSetAlpha);
    t.Attach(0x0F44, BodyProgEfSetMskMove);
    t.Attach(0x0F45, BodyProgEfSetAlphaFade);
    t.Attach(0x0F46, BodyProgEfCount);
    t.Attach(0x0F47, BodyProgEfWait);
}
