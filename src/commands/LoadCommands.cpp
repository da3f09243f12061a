// Loading and releasing objects and CG buffers, copying images between them, and copying,
// moving and swapping whole objects. Every change is staged as a scene batch; the screen
// changes at the next commit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/SceneCommands.h"
#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/SystemDat.h"
#include "graphics/CgLoad.h"
#include "graphics/ImageTransform.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include "common/DataFiles.h"

namespace {

constexpr const char* IMAGE_LOAD_FAILED = "画像ファイルが読み込めません　『%s』";
constexpr const char* CGB_EMPTY = "ＣＧバッファ「No.%d」空のバッファを参照しました";
constexpr const char* CGB_EMPTY_OR_KIND = "ＣＧバッファ「No.%d」空のバッファ又は対応していない形式データを参照しました";
constexpr const char* OBJ_EMPTY_OR_KIND = "空のオブジェクト又は対応していない形式データを参照しました　『No:%s』";

void CopyName(char (&field)[260], const std::string& name) {
    const size_t n = std::min(name.size(), sizeof field - 1);
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
}

// The engine holds the start-up probe's answer of which groups live in archives.
ResolvedFile ResolveCg(ScriptContext& ctx, const std::string& file) {
    const bool inArchive = ctx.engine.groupInArchive[GROUP_CG] != 0;
    return ResolveDataPath(inArchive, gSystemDat.def.groupNames[GROUP_CG], file);
}

ObjLayer& CurrentLayer(ObjRecord& o) { return o.layerB.image.HasImage() ? o.layerB : o.layerA; }

// The new image of a layer is in place: the layer's state for it. The layer's rectangles span
// the whole picture: the stored pixels sit at the header's offsets inside it, and a source
// rectangle of only the stored size would cut off as many columns and rows as the offsets.
void FinishNewImage(ObjLayer* l) {
    const CGHeader& h = *l->image.header;
    ResetObjLayerForNewImage(l, static_cast<int32_t>(h.offsetX) + h.width, static_cast<int32_t>(h.offsetY) + h.height);
}

// ---------------------------------------------------------------------------------------
// Loading into objects and buffers
// ---------------------------------------------------------------------------------------

void BodyLoadObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const ResolvedFile rf = ResolveCg(ctx, file);
    bool loaded;
    {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        ObjRecord& o = gScreen.objs[n];
        o.dirty = 1;
        o.aniMoveHold = 0;
        ObjLayer* l = ChooseNewImageLayer(o);
        loaded = LoadCgFromFileAny(&l->image, rf.path, rf.offset, rf.size);
        if (loaded) {
            CopyName(l->aniMoveFile, file);
            l->cgbNo = -1;
            FinishNewImage(l);
        } else {
            ReleaseObjLayer(l);
        }
    }
    // Reported after gObjLock is left, so that the composer is not held while the box is open.
    if (!loaded) ShowScriptError(ctx, FormatCp932(IMAGE_LOAD_FAILED, file.c_str()));
}

void BodyLoadCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    const ResolvedFile rf = ResolveCg(ctx, file);
    if (!CheckCgbNumber(ctx, b)) return;
    bool loaded;
    {
        CriticalLockGuard lock(gObjLock);
        CGBRecord& cgb = gScreen.cgbs[b];
        if (cgb.image.HasImage()) RefreshCgbViewers(b);
        loaded = LoadCgFromFileAny(&cgb.image, rf.path, rf.offset, rf.size);
        if (loaded) CopyName(cgb.name, file);
        else if (!cgb.image.HasImage()) cgb.name[0] = '\0';
        RelinkCgbViewers(b);
    }
    if (!loaded) ShowScriptError(ctx, FormatCp932(IMAGE_LOAD_FAILED, file.c_str()));
}

// "CGBLink" (link = true) and "CGBCopy".
void LinkOrCopyCgb(ScriptContext& ctx, const CommandInfo& info, bool link) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n) || !CheckCgbNumber(ctx, b)) return;
    bool empty;
    {
        CriticalLockGuard lock(gObjLock);
        const CGBRecord& cgb = gScreen.cgbs[b];
        empty = !cgb.image.HasImage();
        if (!empty) {
            BeginSceneBatch();
            ObjRecord& o = gScreen.objs[n];
            o.dirty = 1;
            o.aniMoveHold = 0;
            ObjLayer* l = ChooseNewImageLayer(o);
            l->aniMoveSource = 0;
            if (link) {
                LinkCGImage(&l->image, cgb.image);
                l->cgbNo = static_cast<int16_t>(b);
                l->aniMoveFile[0] = '\0';
            } else {
                CloneCGImage(&l->image, cgb.image);
                if (cgb.name[0] != '\0') {
                    std::memcpy(l->aniMoveFile, cgb.name, sizeof l->aniMoveFile);
                    l->cgbNo = -1;
                } else {
                    l->aniMoveFile[0] = '\0';
                    l->cgbNo = -2;
                }
            }
            FinishNewImage(l);
        }
    }
    if (empty) ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(b)));
}

void BodyCgbLink(ScriptContext& ctx, const CommandInfo& info) { LinkOrCopyCgb(ctx, info, true); }
void BodyCgbCopy(ScriptContext& ctx, const CommandInfo& info) { LinkOrCopyCgb(ctx, info, false); }

void BodyObjCopyToCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b) || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    CGBRecord& cgb = gScreen.cgbs[b];
    if (cgb.image.HasImage()) RefreshCgbViewers(b);
    ObjRecord& o = gScreen.objs[n];
    if (!ObjHasImage(o)) return;
    const ObjLayer& src = CurrentLayer(o);
    CloneCGImage(&cgb.image, src.image);
    std::memcpy(cgb.name, src.aniMoveFile, sizeof cgb.name);
    RelinkCgbViewers(b);
}

struct TurnArgs {
    int32_t width, height, left, top, right, bottom, angle, interpolation;
};

TurnArgs ReadTurnArgs(ScriptContext& ctx) {
    TurnArgs t;
    t.width = ReadIntArg(ctx);
    t.height = ReadIntArg(ctx);
    t.left = ReadIntArg(ctx);
    t.top = ReadIntArg(ctx);
    t.right = ReadIntArg(ctx);
    t.bottom = ReadIntArg(ctx);
    t.angle = ReadIntArg(ctx);
    t.interpolation = ReadIntArg(ctx);
    return t;
}

// right - left of scenario numbers, in 64 bits and kept inside an int (any two ints may come).
int32_t SpanOf(int32_t from, int32_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(to) - from, INT32_MIN, INT32_MAX));
}

// Steps 3 and 4 of the turned copies: the part of source, scaled and turned, into the buffer.
// False (the buffer emptied) when the sizes make no image the toolkit accepts.
bool TurnIntoCgb(CGBRecord& cgb, CGImage* source, const TurnArgs& t) {
    if (t.angle % 360 != 0 && !source->HasMask()) EnsureCgbMask(source);
    return RotateIntoCGBuffer(&cgb.image, *source, nullptr, nullptr, t.width, t.height, t.left, t.top,
                              SpanOf(t.left, t.right), SpanOf(t.top, t.bottom), static_cast<double>(t.angle),
                              static_cast<uint8_t>(t.interpolation & 0xFF));
}

void BodyObjCopyToCgbTurned(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const TurnArgs t = ReadTurnArgs(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b) || !CheckObjNumber(ctx, n)) return;
    bool noSource = false;
    {
        CriticalLockGuard lock(gObjLock);
        CGBRecord& cgb = gScreen.cgbs[b];
        RefreshCgbViewers(b);
        ObjRecord& o = gScreen.objs[n];
        ObjLayer* src = o.layerB.image.IsStream() ? &o.layerB : o.layerA.image.HasImage() ? &o.layerA : nullptr;
        if (src == nullptr) {
            noSource = true;
        } else {
            noSource = !TurnIntoCgb(cgb, &src->image, t);
            CopyName(cgb.name, src->image.name.empty() ? std::string(src->aniMoveFile) : src->image.name);
            src->aniMoveMode = 0;
            src->aniMoveFrame = 0;
            src->aniMoveLooped = 0;
            src->aniMoveSpeedAdd = 0;
            src->aniMoveSpeed = 1.0;
            src->aniMoveTrans[0] = t.left;
            src->aniMoveTrans[1] = t.top;
            src->aniMoveTrans[2] = t.right;
            src->aniMoveTrans[3] = t.bottom;
            src->aniMoveTransAngle = t.angle;
            src->aniMoveInterpolation = static_cast<uint8_t>(t.interpolation & 0xFF);
            src->aniMoveRefresh = 0;
            src->frameReady = 0;
            RelinkCgbViewers(b);
        }
    }
    if (noSource) ShowScriptError(ctx, FormatCp932(OBJ_EMPTY_OR_KIND, std::to_string(n).c_str()));
}

void BodyCgbCopyToCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t t = ReadObjOrCgbNumber(ctx);
    const uint16_t s = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, t) || !CheckCgbNumber(ctx, s)) return;
    bool empty;
    {
        CriticalLockGuard lock(gObjLock);
        CGBRecord& target = gScreen.cgbs[t];
        const CGBRecord& source = gScreen.cgbs[s];
        empty = !source.image.HasImage();
        if (!empty && t != s) {
            if (target.image.HasImage()) RefreshCgbViewers(t);
            CloneCGImage(&target.image, source.image);
            std::memcpy(target.name, source.name, sizeof target.name);
            RelinkCgbViewers(t);
        }
    }
    if (empty) ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(s)));
}

void BodyCgbCopyToCgbTurned(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t tn = ReadObjOrCgbNumber(ctx);
    const uint16_t sn = ReadObjOrCgbNumber(ctx);
    const TurnArgs t = ReadTurnArgs(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, tn) || !CheckCgbNumber(ctx, sn)) return;
    bool unusable;
    {
        CriticalLockGuard lock(gObjLock);
        CGBRecord& source = gScreen.cgbs[sn];
        unusable = !source.image.IsStream();
        if (!unusable) {
            CGBRecord& target = gScreen.cgbs[tn];
            RefreshCgbViewers(tn);
            const std::string name = source.name;
            unusable = !TurnIntoCgb(target, &source.image, t);
            CopyName(target.name, name);
            RelinkCgbViewers(tn);
            if (sn != tn) RelinkCgbViewers(sn);  // a mask added to the source is seen by its viewers
        }
    }
    if (unusable) ShowScriptError(ctx, FormatCp932(CGB_EMPTY_OR_KIND, static_cast<int>(sn)));
}

// ---------------------------------------------------------------------------------------
// Releasing
// ---------------------------------------------------------------------------------------

void ReleaseCgbSlot(int32_t b) {
    CGBRecord& cgb = gScreen.cgbs[static_cast<size_t>(b)];
    if (!cgb.image.HasImage()) return;
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        for (ObjLayer* l : {&o.layerA, &o.layerB}) {
            if (l->cgbNo != b) continue;
            if (o.shown) {
                BeginSceneBatch();
                o.dirty = 1;
                AddObjLayerDirtyRect(*l);
                o.shownRequested = 0;
            }
            ReleaseObjLayer(l);
        }
    }
    FreeCGImage(&cgb.image);
    cgb.name[0] = '\0';
}

void BodyReleaseCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b)) return;
    CriticalLockGuard lock(gObjLock);
    ReleaseCgbSlot(b);
}

void BodyReleaseCgbRange(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t a = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, a) || !CheckCgbNumber(ctx, b)) return;
    CriticalLockGuard lock(gObjLock);
    for (int32_t i = std::min(a, b); i < std::max(a, b); ++i) ReleaseCgbSlot(i);
}

void ReleaseObjSlot(int32_t n) {
    ObjRecord& o = gScreen.objs[n];
    if (o.shown) {
        BeginSceneBatch();
        o.dirty = 1;
        if (o.layerB.image.HasImage()) AddObjLayerDirtyRect(o.layerB);
        if (o.layerA.image.HasImage()) AddObjLayerDirtyRect(o.layerA);
        o.shownRequested = o.shown = o.shownBefore = o.onScreen = 0;
    }
    o.aniMoveHold = 0;
    ReleaseObjLayer(&o.layerA);
    ReleaseObjLayer(&o.layerB);
}

void BodyReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    CriticalLockGuard lock(gObjLock);
    ReleaseObjSlot(n);
}

void BodyAllReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i)
        if (IsObjInRanges(i, mask)) ReleaseObjSlot(i);
}

void BodyAllHideReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    for (int32_t i = 0; i < gScreen.objCount; ++i) {
        ObjRecord& o = gScreen.objs[i];
        if (!IsObjInRanges(i, mask) || o.shown) continue;
        o.shownRequested = o.shown = o.shownBefore = o.onScreen = o.aniMoveHold = 0;
        ReleaseObjLayer(&o.layerA);
        ReleaseObjLayer(&o.layerB);
    }
}

// ---------------------------------------------------------------------------------------
// Whole objects
// ---------------------------------------------------------------------------------------

enum class RecordOp { Copy, Move, Swap };

void ObjRecordCommand(ScriptContext& ctx, const CommandInfo& info, RecordOp op) {
    TraceCommand(ctx, info.name);
    const uint16_t a = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, a) || !CheckObjNumber(ctx, b) || a == b) return;
    {
        CriticalLockGuard lock(gObjLock);
        gAnimGo = 0;
        BeginSceneBatch();
        if (op == RecordOp::Copy) CopyObjRecord(a, b);
        else if (op == RecordOp::Move) MoveObjRecord(a, b);
        else SwapObjRecords(a, b);
    }
    RestartObjAniMove(a, false);
    if (op == RecordOp::Swap) RestartObjAniMove(b, false);
}

void BodyCopyObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, RecordOp::Copy); }
void BodyMoveObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, RecordOp::Move); }
void BodyChengeObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, RecordOp::Swap); }

// An object qualifies when layer A has an image and, with keep, layer B has none.
bool CanBackUpLayer(const ObjRecord& o, uint8_t keep) {
    return o.layerA.image.HasImage() && !(keep != 0 && o.layerB.image.HasImage());
}

// Layer B becomes a copy of layer A, for an object that qualifies.
void BackUpLayer(ObjRecord& o) {
    o.dirty = 1;
    ReleaseObjLayer(&o.layerB);
    CopyObjLayerDeep(&o.layerB, o.layerA);
    o.layerB.effectCount = 0;
}

void BodyBakToObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint8_t keep = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    bool copied;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[n];
        copied = CanBackUpLayer(o, keep);
        if (copied) {
            gAnimGo = 0;
            BeginSceneBatch();
            BackUpLayer(o);
        }
    }
    if (copied) RestartObjAniMove(n, true);
}

void BodyAllBakToObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    const uint8_t keep = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (int32_t i = 0; i < gScreen.objCount; ++i)
        if (IsObjInRanges(i, mask) && CanBackUpLayer(gScreen.objs[i], keep)) BackUpLayer(gScreen.objs[i]);
}

// ---------------------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------------------

void ObjFileName(ScriptContext& ctx, const CommandInfo& info, bool cutExtension) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    char* var = ReadStrVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    std::string name;
    {
        CriticalLockGuard lock(gObjLock);
        name = CurrentLayer(gScreen.objs[n]).aniMoveFile;
    }
    if (cutExtension) {
        const size_t dot = name.rfind('.');
        name = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(0, dot);
    }
    StoreStrVar(var, name);
}

void BodyGetObjFileName(ScriptContext& ctx, const CommandInfo& info) { ObjFileName(ctx, info, false); }
void BodyGetObjFileNameEx(ScriptContext& ctx, const CommandInfo& info) { ObjFileName(ctx, info, true); }

}  // namespace

void RegisterLoadCommands(CommandBodyTable& table) {
    table.Register(0x0D08, "LoadOBJ", BodyLoadObj);
    table.Register(0x0D03, "LoadCGB", BodyLoadCgb);
    table.Register(0x0D09, "CGBLink", BodyCgbLink);
    table.Register(0x0D0A, "CGBCopy", BodyCgbCopy);
    table.Register(0x0D04, "OBJCopyToCGB", BodyObjCopyToCgb);
    table.Register(0x0D4C, "OBJCopyToCGB", BodyObjCopyToCgbTurned);
    table.Register(0x0D05, "CGBCopyToCGB", BodyCgbCopyToCgb);
    table.Register(0x0D4D, "CGBCopyToCGB", BodyCgbCopyToCgbTurned);
    table.Register(0x0D06, "ReleaseCGB", BodyReleaseCgb);
    table.Register(0x0D07, "ReleaseCGBRange", BodyReleaseCgbRange);
    table.Register(0x0D0B, "ReleaseOBJ", BodyReleaseObj);
    table.Register(0x0D54, "AllReleaseOBJ", BodyAllReleaseObj);
    table.Register(0x0D61, "AllHideReleaseOBJ", BodyAllHideReleaseObj);
    table.Register(0x0D33, "CopyOBJ", BodyCopyObj);
    table.Register(0x0D34, "MoveOBJ", BodyMoveObj);
    table.Register(0x0D35, "ChengeOBJ", BodyChengeObj);
    table.Register(0x0D36, "BakToOBJ", BodyBakToObj);
    table.Register(0x0D45, "AllBakToOBJ", BodyAllBakToObj);
    table.Register(0x0D59, "GetObjFileName", BodyGetObjFileName);
    table.Register(0x0D5E, "GetObjFileNameEx", BodyGetObjFileNameEx);
}
