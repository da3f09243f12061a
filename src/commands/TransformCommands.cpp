// Transform and AniMove frame commands: a cropped, scaled and turned picture from a CG file, a
// CG buffer, another object or an AniMove frame put into an object, an object's own picture
// drawn again from its file, and single AniMove frames. The bodies read and check their
// operands and report errors outside gObjLock; the scene operations (graphics/SceneOps.h) make
// the changes.
#include <cstdint>
#include <string>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/DataFiles.h"
#include "common/SystemDat.h"
#include "graphics/CgLoad.h"
#include "graphics/SceneOps.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

namespace {

// The placeholders must agree in order and type with what the callers pass to FormatCp932: a
// buffer number goes in as %d, an object number as text for %s.
constexpr const char* IMAGE_LOAD_FAILED = "画像ファイルが読み込めません　『%s』";
constexpr const char* CGB_EMPTY_OR_KIND = "ＣＧバッファ「No.%d」空のバッファ又は対応していない形式データを参照しました";
constexpr const char* OBJ_EMPTY_OR_KIND = "空のオブジェクト又は対応していない形式データを参照しました　『No:%s』";
constexpr const char* ANIMOVE_FRAME_FAILED = "アニメデータファイルor指定フレームが読み込めません　『%s』(Frame:%d)";

// The archive flag comes from the engine and the group name from the system data, so group must
// mean the same entry in both tables.
ResolvedFile ResolveIn(ScriptContext& ctx, int group, const std::string& file) {
    return ResolveDataPath(ctx.engine.groupInArchive[group] != 0, gSystemDat.def.groupNames[group], file);
}

// Frame n of an AniMove file as an image source.
ImageSource AniMoveFrameOf(const ResolvedFile& file, uint32_t frame) {
    // The capture copies path, offset and size, so the source does not refer back to the
    // ResolvedFile. Nothing is read here: the frame is loaded when the source is called, and its
    // result goes back to that caller.
    return [path = file.path, offset = file.offset, size = file.size, frame](CGImage* into) {
        return LoadAniMoveFrame(into, path, offset, size, frame);
    };
}

// Keeps the low 8 bits, so 256 becomes 0 and -1 becomes 255.
uint8_t Quality(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Box width, box height, left, top, right, bottom, angle, quality (the copy convention).
ImageTurn ReadEdgesTurn(ScriptContext& ctx) {
    // Reading into named variables fixes the operand order. As arguments of TurnFromEdges, the
    // calls could run in any order and mix up the operands.
    const int32_t w = ReadIntArg(ctx), h = ReadIntArg(ctx);
    const int32_t l = ReadIntArg(ctx), t = ReadIntArg(ctx), r = ReadIntArg(ctx), b = ReadIntArg(ctx);
    const int32_t angle = ReadIntArg(ctx);
    const int32_t q = ReadIntArg(ctx);
    return TurnFromEdges(w, h, l, t, r, b, angle, Quality(q));
}

// Box width, box height, x, y, width, height, angle, quality (the sized-source convention).
ImageTurn ReadSizedTurn(ScriptContext& ctx) {
    // The region is stored as position and size with no conversion. After the two box operands,
    // 10, 20, 50, 40 mean a region 50 wide and 40 high at (10, 20); ReadEdgesTurn would take the
    // same 50 and 40 as right and bottom edges.
    ImageTurn t;
    t.boxWidth = ReadIntArg(ctx);
    t.boxHeight = ReadIntArg(ctx);
    t.x = ReadIntArg(ctx);
    t.y = ReadIntArg(ctx);
    t.width = ReadIntArg(ctx);
    t.height = ReadIntArg(ctx);
    t.angle = ReadIntArg(ctx);
    t.quality = Quality(ReadIntArg(ctx));
    return t;
}

void BodyObjTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t x = ReadIntArg(ctx), y = ReadIntArg(ctx), w = ReadIntArg(ctx), h = ReadIntArg(ctx);
    const int32_t angle = ReadIntArg(ctx);
    const int32_t q = ReadIntArg(ctx);
    // The fault test stands first, so a number from a failed read is not checked. The operands are
    // all read by then, even when the object number is refused.
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    RetransformObj(n, x, y, w, h, angle, Quality(q));
}

// Takes no position operands, unlike BodyObjTrans: only the new size, the angle and the quality.
void BodyObjTransReSize(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t w = ReadIntArg(ctx), h = ReadIntArg(ctx);
    const int32_t angle = ReadIntArg(ctx);
    const int32_t q = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ResizeObjImage(n, w, h, angle, Quality(q));
}

void BodyLoadObjTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const ImageTurn turn = ReadEdgesTurn(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    // The name is resolved only after the object number has passed, so a refused command looks up
    // no file.
    const ResolvedFile rf = ResolveIn(ctx, GROUP_CG, file);
    // The last argument carries the name as the script gave it, not the resolved path. Its second
    // field is 0 for a CG file and 1 for an AniMove file, where the third field holds the frame.
    if (!LoadObjImageTurned(n, ImageFromFile(rf), &turn, {file, 0, 0}))
        ShowScriptError(ctx, FormatCp932(IMAGE_LOAD_FAILED, file.c_str()));
}

void BodyCgbCopyTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    const ImageTurn turn = ReadEdgesTurn(ctx);
    // The checks run from left to right and stop at the first failure, so the buffer number is not
    // looked at when the object number is bad.
    if (ctx.fault || !CheckObjNumber(ctx, n) || !CheckCgbNumber(ctx, b)) return;
    if (!CopyCgbToObjImageTurned(n, b, turn)) ShowScriptError(ctx, FormatCp932(CGB_EMPTY_OR_KIND, static_cast<int>(b)));
}

void BodyObjTransCopy(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t target = ReadObjOrCgbNumber(ctx);
    const uint16_t source = ReadObjOrCgbNumber(ctx);
    const ImageTurn turn = ReadEdgesTurn(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, target) || !CheckObjNumber(ctx, source)) return;
    // A failure is reported with the source number, since the message is about the object copied
    // from. The string from to_string lives until the end of the statement, so its c_str() stays
    // valid while the message is formatted.
    if (!CopyObjToObjTurned(target, source, turn))
        ShowScriptError(ctx, FormatCp932(OBJ_EMPTY_OR_KIND, std::to_string(source).c_str()));
}

// "LoadOBJAniFrame" (turn null) and the two transformed forms.
void LoadAniFrame(ScriptContext& ctx, uint16_t n, const std::string& file, int32_t frame, const ImageTurn* turn) {
    // The three callers read their operands and leave the fault test to this line, so it must stay
    // ahead of the first use of file and frame.
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    const ResolvedFile rf = ResolveIn(ctx, GROUP_ANIMOVE, file);
    // A negative frame turns into a large unsigned one, -1 into 4294967295, while the error
    // message below still prints the signed number from the script.
    const auto f = static_cast<uint32_t>(frame);
    if (!LoadObjImageTurned(n, AniMoveFrameOf(rf, f), turn, {file, 1, f}))
        ShowScriptError(ctx, FormatCp932(ANIMOVE_FRAME_FAILED, file.c_str(), static_cast<int>(frame)));
}

void BodyLoadObjAniFrame(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const int32_t frame = ReadIntArg(ctx);
    LoadAniFrame(ctx, n, file, frame, nullptr);
}

void BodyLoadObjAniFrameTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const int32_t frame = ReadIntArg(ctx);
    const ImageTurn turn = ReadEdgesTurn(ctx);
    LoadAniFrame(ctx, n, file, frame, &turn);
}

void BodyLoadObjAniFrameTransEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const int32_t frame = ReadIntArg(ctx);
    // This sized-source reader is the only difference from BodyLoadObjAniFrameTrans; both forms
    // take eight turn operands, so a mix-up would go unnoticed by count.
    const ImageTurn turn = ReadSizedTurn(ctx);
    LoadAniFrame(ctx, n, file, frame, &turn);
}

}  // namespace

// Each body reads the operand layout of its own code, so code and body must be changed together.
// The three AniMove forms do not have consecutive codes.
void RegisterTransformCommands(CommandBodyTable& t) {
    t.Attach(0x0D58, BodyObjTrans);
    t.Attach(0x0D5C, BodyObjTransReSize);
    t.Attach(0x0D4A, BodyLoadObjTrans);
    t.Attach(0x0D4B, BodyCgbCopyTrans);
    t.Attach(0x0D4E, BodyObjTransCopy);
    t.Attach(0x0D49, BodyLoadObjAniFrame);
    t.Attach(0x0D4F, BodyLoadObjAniFrameTrans);
    t.Attach(0x0D50, BodyLoadObjAniFrameTransEx);
}
