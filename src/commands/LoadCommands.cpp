// Loading and releasing objects and CG buffers, copying images between them, and copying,
// moving and swapping whole objects. The bodies read and check their operands and report
// errors; the scene operations (graphics/SceneOps.h) stage the changes, and the screen changes
// at the next commit.
#include <cstdint>
#include <string>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/DataFiles.h"
#include "common/SystemDat.h"
#include "graphics/SceneOps.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

namespace {

// Each text goes through FormatCp932 with one argument, whose type must match its placeholder: the
// file name as a C string, a buffer number cast to int, or the object number already turned into
// text for the last one.
constexpr const char* IMAGE_LOAD_FAILED = "画像ファイルが読み込めません　『%s』";
constexpr const char* CGB_EMPTY = "ＣＧバッファ「No.%d」空のバッファを参照しました";
constexpr const char* CGB_EMPTY_OR_KIND = "ＣＧバッファ「No.%d」空のバッファ又は対応していない形式データを参照しました";
constexpr const char* OBJ_EMPTY_OR_KIND = "空のオブジェクト又は対応していない形式データを参照しました　『No:%s』";

// The engine holds the start-up probe's answer of which groups live in archives.
ResolvedFile ResolveCg(ScriptContext& ctx, const std::string& file) {
    // The flag picks the place where the CG group is looked for, and the group name and the flag
    // use the same index, so a change of group has to change both.
    const bool inArchive = ctx.engine.groupInArchive[GROUP_CG] != 0;
    return ResolveDataPath(inArchive, gSystemDat.def.groupNames[GROUP_CG], file);
}

// ---------------------------------------------------------------------------------------
// Loading into objects and buffers
// ---------------------------------------------------------------------------------------

void BodyLoadObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The operands are read before the first check, in the order the script holds them, and
    // ctx.fault is tested once after the last read. The later bodies keep this pattern; a return
    // between two reads would leave operands unread.
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    // Reported after gObjLock is left, so that the composer is not held while the box is open.
    if (!LoadObjImage(n, ImageFromFile(ResolveCg(ctx, file)), file))
        ShowScriptError(ctx, FormatCp932(IMAGE_LOAD_FAILED, file.c_str()));
}

// Works as the object load does, with a CG buffer as the target. The path is resolved before the
// buffer number is checked, but the image is read only once the number has passed.
void BodyLoadCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    if (ctx.fault) return;
    const ResolvedFile rf = ResolveCg(ctx, file);
    if (!CheckCgbNumber(ctx, b)) return;
    if (!LoadCgbImage(b, ImageFromFile(rf), file)) ShowScriptError(ctx, FormatCp932(IMAGE_LOAD_FAILED, file.c_str()));
}

// "CGBLink" (link = true) and "CGBCopy".
void LinkOrCopyCgb(ScriptContext& ctx, const CommandInfo& info, bool link) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n) || !CheckCgbNumber(ctx, b)) return;
    // The object is the target and the buffer the source in both forms. They share their operands,
    // checks and error, and differ only in the scene operation called. A failure names the buffer,
    // as the source is what was missing.
    const bool done = link ? LinkObjToCgb(n, b) : CopyCgbToObj(n, b);
    if (!done) ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(b)));
}

void BodyCgbLink(ScriptContext& ctx, const CommandInfo& info) { LinkOrCopyCgb(ctx, info, true); }
void BodyCgbCopy(ScriptContext& ctx, const CommandInfo& info) { LinkOrCopyCgb(ctx, info, false); }

// The operands come target first, so here the buffer is read before the object, the reverse of the
// link and copy commands above. Exchanging the two reads would still compile, since both numbers
// have the same type.
void BodyObjCopyToCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b) || !CheckObjNumber(ctx, n)) return;
    CopyObjToCgb(b, n);
}

// Reads the eight integers of a turned copy, one statement each, because the order of the reads is
// the order of the operands in the script. It tests nothing itself: the caller must look at
// ctx.fault before it uses the result.
TurnedCopy ReadTurnedCopy(ScriptContext& ctx) {
    TurnedCopy t;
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

void BodyObjCopyToCgbTurned(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    // The copy's parameters are read even when a number turns out to be out of range, since the
    // checks wait until the whole command has been read.
    const TurnedCopy t = ReadTurnedCopy(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b) || !CheckObjNumber(ctx, n)) return;
    if (!CopyObjToCgbTurned(b, n, t))
        ShowScriptError(ctx, FormatCp932(OBJ_EMPTY_OR_KIND, std::to_string(n).c_str()));
}

void BodyCgbCopyToCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t t = ReadObjOrCgbNumber(ctx);
    const uint16_t s = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, t) || !CheckCgbNumber(ctx, s)) return;
    if (!CopyCgbToCgb(t, s)) ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(s)));
}

void BodyCgbCopyToCgbTurned(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t tn = ReadObjOrCgbNumber(ctx);
    const uint16_t sn = ReadObjOrCgbNumber(ctx);
    const TurnedCopy t = ReadTurnedCopy(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, tn) || !CheckCgbNumber(ctx, sn)) return;
    // The error names the source buffer, not the target, and its text covers both reasons for a
    // refusal: an empty buffer or a kind of image that the turned copy does not take.
    if (!CopyCgbToCgbTurned(tn, sn, t)) ShowScriptError(ctx, FormatCp932(CGB_EMPTY_OR_KIND, static_cast<int>(sn)));
}

// ---------------------------------------------------------------------------------------
// Releasing
// ---------------------------------------------------------------------------------------

void BodyReleaseCgb(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, b)) return;
    ReleaseCgb(b);
}

// Both ends must be valid buffer numbers before anything is released. They are passed on in the
// order they were read, also when the first is the larger one.
void BodyReleaseCgbRange(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t a = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckCgbNumber(ctx, a) || !CheckCgbNumber(ctx, b)) return;
    ReleaseCgbRange(a, b);
}

void BodyReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ReleaseObj(n);
}

void BodyAllReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The operand is a bit mask, not a number: the cast keeps the bits of a negative value, so -1
    // becomes 0xFFFFFFFF with all 32 bits set. That is why no object number check follows, only
    // the test for a failed read.
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    ReleaseObjRanges(mask);
}

// Takes the same mask as the command above; the difference lies wholly in the scene operation,
// which is given the hidden objects of the ranges to release.
void BodyAllHideReleaseObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    ReleaseHiddenObjRanges(mask);
}

// ---------------------------------------------------------------------------------------
// Whole objects
// ---------------------------------------------------------------------------------------

// "CopyOBJ", "MoveOBJ" and "ChengeOBJ": two object numbers, then the record operation.
void ObjRecordCommand(ScriptContext& ctx, const CommandInfo& info, void (*operation)(int32_t, int32_t)) {
    TraceCommand(ctx, info.name);
    const uint16_t a = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    // With a == b the command ends without an error, so the operation can rely on two checked and
    // different numbers. A new operation passed to this function gets the same promise.
    if (ctx.fault || !CheckObjNumber(ctx, a) || !CheckObjNumber(ctx, b) || a == b) return;
    operation(a, b);
}

void BodyCopyObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, CopyObj); }
void BodyMoveObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, MoveObj); }
void BodyChengeObj(ScriptContext& ctx, const CommandInfo& info) { ObjRecordCommand(ctx, info, SwapObjs); }

void BodyBakToObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    // Only the low byte of the operand counts: 256 gives 0 and 257 gives 1. The form for whole
    // ranges below cuts the value in the same way.
    const uint8_t keep = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    BackUpObjLayer(n, keep);
}

void BodyAllBakToObj(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint32_t mask = static_cast<uint32_t>(ReadIntArg(ctx));
    const uint8_t keep = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    if (ctx.fault) return;
    BackUpObjLayerRanges(mask, keep);
}

// ---------------------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------------------

void ObjFileName(ScriptContext& ctx, const CommandInfo& info, bool cutExtension) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    // The variable is resolved before the object number is checked, as it is an operand like the
    // others. When the check fails nothing is stored and the variable keeps its old text.
    char* var = ReadStrVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    std::string name = GetObjFileName(n);
    if (cutExtension) {
        // The cut is made at the last dot: "bg.01.png" gives "bg.01". A name without a dot, or
        // with its only dot in front as in ".png", gives an empty string and not the name itself.
        const size_t dot = name.rfind('.');
        name = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(0, dot);
    }
    StoreStrVar(var, name);
}

void BodyGetObjFileName(ScriptContext& ctx, const CommandInfo& info) { ObjFileName(ctx, info, false); }
void BodyGetObjFileNameEx(ScriptContext& ctx, const CommandInfo& info) { ObjFileName(ctx, info, true); }

}  // namespace

// Ties each command code to its body. The small wrappers above exist because the table takes
// functions with just the context and the command info, so a fixed choice such as link or copy has
// to be bound in a function of its own.
void RegisterLoadCommands(CommandBodyTable& table) {
    table.Attach(0x0D08, BodyLoadObj);
    table.Attach(0x0D03, BodyLoadCgb);
    table.Attach(0x0D09, BodyCgbLink);
    table.Attach(0x0D0A, BodyCgbCopy);
    table.Attach(0x0D04, BodyObjCopyToCgb);
    table.Attach(0x0D4C, BodyObjCopyToCgbTurned);
    table.Attach(0x0D05, BodyCgbCopyToCgb);
    table.Attach(0x0D4D, BodyCgbCopyToCgbTurned);
    table.Attach(0x0D06, BodyReleaseCgb);
    table.Attach(0x0D07, BodyReleaseCgbRange);
    table.Attach(0x0D0B, BodyReleaseObj);
    table.Attach(0x0D54, BodyAllReleaseObj);
    table.Attach(0x0D61, BodyAllHideReleaseObj);
    table.Attach(0x0D33, BodyCopyObj);
    table.Attach(0x0D34, BodyMoveObj);
    table.Attach(0x0D35, BodyChengeObj);
    table.Attach(0x0D36, BodyBakToObj);
    table.Attach(0x0D45, BodyAllBakToObj);
    table.Attach(0x0D59, BodyGetObjFileName);
    table.Attach(0x0D5E, BodyGetObjFileNameEx);
}
