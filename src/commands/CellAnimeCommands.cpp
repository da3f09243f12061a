// The cell animation commands: filling an object layer's cell table with CG buffers and waits,
// emptying it, showing its first cell, and starting or stopping the player
// (graphics/CellAnime.h); and "SetClickOBJ" and "SetKoeRepeatOBJ", which choose the objects of
// the message window's icons (text/Icons.h). Each reads all its operands first; range errors
// and empty buffers go through the script error box and end the command before anything
// changes.
#include <cstdint>
#include <thread>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "graphics/CellAnime.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "text/Icons.h"

namespace {

constexpr const char* CGB_EMPTY = "ＣＧバッファ「No.%d」空のバッファを参照しました";
constexpr const char* CELL_OUT_OF_RANGE = "アニメパターン番号「%d」が範囲外です";

// The layer whose table the commands use: layer A when only layer A has an image, else layer
// B (also when neither has one).
ObjLayer& TableLayer(ObjRecord& o) {
    return !o.layerB.image.HasImage() && o.layerA.image.HasImage() ? o.layerA : o.layerB;
}

bool CheckFilledCgb(ScriptContext& ctx, uint16_t b) {
    if (!CheckCgbNumber(ctx, b)) return false;
    bool filled;
    {
        CriticalLockGuard lock(gObjLock);
        filled = gScreen.cgbs[b].image.HasImage();
    }
    if (!filled) ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(b)));
    return filled;
}

AniCell MakeCell(int32_t buffer, int32_t wait, int32_t skip) {
    AniCell c;
    c.waitMs = static_cast<uint32_t>(wait);
    c.cgbNo = static_cast<uint16_t>(buffer & 0xFFFF);
    c.skipOnRepeat = static_cast<uint8_t>(skip & 0xFF);
    return c;
}

// "SetAniPat" (index < 0: append) and "SetAniPatEx". A cell beyond the table of 1000, or one
// more cell for a full table, is reported and not written.
void SetCell(ScriptContext& ctx, uint16_t n, int32_t index, const AniCell& cell) {
    if (!CheckObjNumber(ctx, n) || !CheckFilledCgb(ctx, cell.cgbNo)) return;
    int32_t refused = -1;
    {
        CriticalLockGuard lock(gObjLock);
        ObjLayer& l = TableLayer(gScreen.objs[n]);
        const int32_t at = index < 0 ? l.cellCount : index;
        if (at >= ANI_CELL_COUNT || l.cellCount >= ANI_CELL_COUNT) {
            refused = at;
        } else {
            l.cells.Edit(static_cast<size_t>(at)) = cell;
            ++l.cellCount;
        }
    }
    if (refused >= 0) ShowScriptError(ctx, FormatCp932(CELL_OUT_OF_RANGE, static_cast<int>(refused)));
}

void BodySetAniPat(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t buffer = ReadIntArg(ctx);
    const int32_t wait = ReadIntArg(ctx);
    const int32_t skip = ReadIntArg(ctx);
    if (ctx.fault) return;
    SetCell(ctx, n, -1, MakeCell(buffer, wait, skip));
}

void BodySetAniPatEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t index = ReadIntArg(ctx);
    const int32_t buffer = ReadIntArg(ctx);
    const int32_t wait = ReadIntArg(ctx);
    const int32_t skip = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (index < 0) {
        if (CheckObjNumber(ctx, n) && CheckFilledCgb(ctx, static_cast<uint16_t>(buffer & 0xFFFF)))
            ShowScriptError(ctx, FormatCp932(CELL_OUT_OF_RANGE, static_cast<int>(index)));
        return;
    }
    SetCell(ctx, n, index, MakeCell(buffer, wait, skip));
}

void BodyReleaseAniPat(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    ObjLayer& l = TableLayer(gScreen.objs[n]);
    l.aniPlayMode = 0;
    l.cellCount = 0;
    l.cell = 0;
    l.wrapped = 0;
}

// The layer shows the first cell's buffer (shared). Caller holds gObjLock.
void ShowFirstCell(ObjLayer& l, bool placeAtOrigin) {
    const AniCell c = GetAniCell(l, 0);
    l.cgbNo = static_cast<int16_t>(c.cgbNo);
    if (c.cgbNo < gScreen.cgbs.size()) LinkCGImage(&l.image, gScreen.cgbs[c.cgbNo].image);
    if (placeAtOrigin) {
        const auto w = static_cast<int32_t>(l.image.Width()), h = static_cast<int32_t>(l.image.Height());
        l.dest = MakeRect(0, 0, w, h);
        l.scr = MakeRect(0, 0, w, h);
    }
}

void BodyInitAni(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[n];
    ObjLayer& l = TableLayer(o);
    l.cell = 0;
    l.wrapped = 0;
    if (l.cellCount == 0) return;
    BeginSceneBatch();
    o.dirty = 1;
    const bool hadImage = l.image.HasImage();
    AddObjLayerDirtyRect(l);
    if (l.cgbNo < 0) FreeCGImage(&l.image);
    ShowFirstCell(l, &l == &o.layerB && !hadImage);
}

void BodySetAniPlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint8_t mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[n];
        BeginSceneBatch();
        o.dirty = 1;
        // Without any image the first cell's buffer is put into layer B.
        if (!o.layerA.image.HasImage() && !o.layerB.image.HasImage() && o.layerB.cellCount != 0)
            ShowFirstCell(o.layerB, true);
        ObjLayer& l = o.layerB.image.HasImage() ? o.layerB : o.layerA;
        if (l.aniPlayMode == 0 && mode != 0) {
            l.aniMoveMode = 0;
            l.aniPlayMode = mode;
            if (!StartAniPlayer(n)) l.aniPlayMode = 0;
        } else {
            l.aniPlayMode = mode;
            if (mode == 0) WakeCellPlayers();
        }
    }
    std::this_thread::yield();
}

// "SetClickOBJ": the click-wait icon's object, position mode and place (an object number
// outside the table is reported and nothing is stored).
void BodySetClickObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint8_t mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    const int32_t x = ReadIntArg(ctx);
    const int32_t y = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    SetClickObj(n, mode, x, y);
}

// "SetKoeRepeatOBJ": the voice-repeat icon's object and button (-1: none).
void BodySetKoeRepeatObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t n = ReadIntArg(ctx);
    const int32_t button = ReadIntArg(ctx);
    if (ctx.fault) return;
    SetKoeRepeatObj(static_cast<uint32_t>(n), static_cast<uint32_t>(button));
}

}  // namespace

void RegisterCellAnimeCommands(CommandBodyTable& t) {
    t.Attach(0x0D0C, BodySetAniPat);
    t.Attach(0x0D0D, BodySetAniPatEx);
    t.Attach(0x0D0E, BodyReleaseAniPat);
    t.Attach(0x0D0F, BodyInitAni);
    t.Attach(0x0D10, BodySetAniPlay);
    t.Attach(0x0E19, BodySetClickObj);
    t.Attach(0x0E26, BodySetKoeRepeatObj);
}
