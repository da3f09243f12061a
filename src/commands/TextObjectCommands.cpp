// Text and number objects: "TextOBJ", "TextCGB", "TextOBJEx", "TextCGBEx" draw a text into a
// new transparent picture, "NumOBJ" and "NumCGB" compose a number from a digit strip
// (text/TextObjects.h). Range errors and an empty strip end the command before anything
// changes; a character that does not fit is reported, once for each, after the drawing.
#include <cstdint>
#include <memory>
#include <string>

#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/SystemDat.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "text/EngineText.h"
#include "text/ScriptFonts.h"
#include "text/TextObjects.h"

namespace {

constexpr const char* CGB_EMPTY = "ＣＧバッファ「No.%d」空のバッファを参照しました";
constexpr const char* TEXT_OVERFLOW = "画像文字の溢れ　『%s』";

uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint16_t Low16(int32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

// Width, height, line rules (the operands every text form shares after its target).
void ReadPictureFrame(ScriptContext& ctx, TextPictureRequest* request) {
    request->width = Low16(ReadIntArg(ctx));
    request->height = Low16(ReadIntArg(ctx));
    request->lineRules = LowByte(ReadIntArg(ctx)) != 0;
}

ColorBGR ReadColour(ScriptContext& ctx) {
    ColorBGR c;
    c.r = LowByte(ReadIntArg(ctx));
    c.g = LowByte(ReadIntArg(ctx));
    c.b = LowByte(ReadIntArg(ctx));
    return c;
}

// "TextOBJ" and "TextCGB": the font of the command's own parameters, made before the target is
// tested and let go at the end of the command.
void ReadOwnFontText(ScriptContext& ctx, TextPictureRequest* request) {
    ReadPictureFrame(ctx, request);
    request->colour = ReadColour(ctx);
    FontDef def;
    def.height = ReadIntArg(ctx);
    def.width = ReadIntArg(ctx);
    def.weight = ReadIntArg(ctx);
    def.shadowX = ReadIntArg(ctx);
    def.shadowY = ReadIntArg(ctx);
    def.shadowPercent = LowByte(ReadIntArg(ctx));
    def.shadowColor = ReadColour(ctx);
    const std::string face = ReadStrArg(ctx);
    request->text = ReadStrArg(ctx);
    if (ctx.fault) return;
    std::shared_ptr<Font> font = CreateScriptFont(def.height, def.width, def.weight, face);
    request->linePitch = def.height > 0 || !font ? def.height : font->Metrics().height;
    request->font = MakeTextFont(def, std::move(font));
}

// "TextOBJEx" and "TextCGBEx": script font n (a number beyond the 50 records draws nothing).
void ReadScriptFontText(ScriptContext& ctx, TextPictureRequest* request) {
    ReadPictureFrame(ctx, request);
    const uint16_t fontNo = Low16(ReadIntArg(ctx));
    request->colour = ReadColour(ctx);
    ReadStrArg(ctx);
    request->text = ReadStrArg(ctx);
    if (ctx.fault) return;
    request->font = GetScriptTextFont(gEngineText.fonts, gSystemDat.def.fonts, fontNo);
    request->linePitch = fontNo < SYSTEMDAT_FONT_COUNT ? MessageLinePitch(gEngineText.fonts, gSystemDat.def.fonts, fontNo) : 0;
}

void ReportOverflow(ScriptContext& ctx, const TextPictureRequest& request, uint32_t overflow) {
    for (uint32_t i = 0; i < overflow; ++i) ShowScriptError(ctx, FormatCp932(TEXT_OVERFLOW, request.text.c_str()));
}

void TextIntoObj(ScriptContext& ctx, const CommandInfo& info, bool ownFont) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    TextPictureRequest request;
    if (ownFont) ReadOwnFontText(ctx, &request);
    else ReadScriptFontText(ctx, &request);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ReportOverflow(ctx, request, PutTextPictureIntoObj(n, request));
}

void TextIntoCgb(ScriptContext& ctx, const CommandInfo& info, bool ownFont) {
    TraceCommand(ctx, info.name);
    const uint16_t b = ReadObjOrCgbNumber(ctx);
    TextPictureRequest request;
    if (ownFont) ReadOwnFontText(ctx, &request);
    else ReadScriptFontText(ctx, &request);
    if (ctx.fault || !CheckCgbNumber(ctx, b)) return;
    ReportOverflow(ctx, request, PutTextPictureIntoCgb(b, request));
}

void BodyTextObj(ScriptContext& c, const CommandInfo& i) { TextIntoObj(c, i, true); }
void BodyTextCgb(ScriptContext& c, const CommandInfo& i) { TextIntoCgb(c, i, true); }
void BodyTextObjEx(ScriptContext& c, const CommandInfo& i) { TextIntoObj(c, i, false); }
void BodyTextCgbEx(ScriptContext& c, const CommandInfo& i) { TextIntoCgb(c, i, false); }

// "NumOBJ" (intoObj) and "NumCGB".
void NumberInto(ScriptContext& ctx, const CommandInfo& info, bool intoObj) {
    TraceCommand(ctx, info.name);
    const uint16_t target = ReadObjOrCgbNumber(ctx);
    const uint16_t strip = ReadObjOrCgbNumber(ctx);
    const uint8_t kind = LowByte(ReadIntArg(ctx));
    const uint8_t zeroFill = LowByte(ReadIntArg(ctx));
    const uint8_t digits = LowByte(ReadIntArg(ctx));
    const int32_t number = ReadIntArg(ctx);
    if (ctx.fault) return;
    if (intoObj ? !CheckObjNumber(ctx, target) : !CheckCgbNumber(ctx, target)) return;
    if (!CheckCgbNumber(ctx, strip)) return;
    bool empty;
    {
        CriticalLockGuard lock(gObjLock);
        empty = !gScreen.cgbs[strip].image.HasImage();
    }
    if (empty) {
        ShowScriptError(ctx, FormatCp932(CGB_EMPTY, static_cast<int>(strip)));
        return;
    }
    // A number with more digits than its cells leaves the target as it was.
    if (intoObj) PutNumberIntoObj(target, strip, kind, zeroFill, digits, number);
    else PutNumberIntoCgb(target, strip, kind, zeroFill, digits, number);
}

void BodyNumObj(ScriptContext& c, const CommandInfo& i) { NumberInto(c, i, true); }
void BodyNumCgb(ScriptContext& c, const CommandInfo& i) { NumberInto(c, i, false); }

}  // namespace

void RegisterTextObjectCommands(CommandBodyTable& t) {
    t.Attach(0x0D17, BodyTextObj);
    t.Attach(0x0D18, BodyTextCgb);
    t.Attach(0x0D19, BodyTextObjEx);
    t.Attach(0x0D1A, BodyTextCgbEx);
    t.Attach(0x0D1B, BodyNumObj);
    t.Attach(0x0D1C, BodyNumCgb);
}
