// Backlog commands: drawing a page read before into an object ("StartBakLog" ... "EndBakLog",
// "BakLogName", "BakLogText", the pen commands), replaying its voice ("BakLogKoe"), the ring's
// queries, "BakLogReset", "BakLogONOFF", the backlog's line pitch and shadow.
//
// The page is drawn into the backlog's own picture, which "EndBakLog" puts into the object's
// layer; no lock is held from one command to the next.
#include <string>

#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/SystemDat.h"
#include "graphics/Scene.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "text/Backlog.h"
#include "text/EngineText.h"
#include "text/MessageWindow.h"
#include "text/ScriptFonts.h"
#include "text/TextLayer.h"

namespace {

// A page drawing spans several commands and keeps its state in gBacklog. BodyStartBakLog stores
// the object, colours and font, creates the page picture and puts a blank one into the object's
// layer; the name, text and pen commands then work on the shared backlog text layer, and
// BodyEndBakLog moves the picture into the object and releases the rest. Texts are read again from
// the script data at the positions stored in the ring. The voice, query and setting commands also
// work with no drawing open.
constexpr const char* OBJ_OUT_OF_RANGE = "指定レイヤー番号「%d」が範囲外です";
constexpr const char* ALREADY_DRAWING = "StartBakLog:\u3000バックログ描画中に重複してバックログ描画命令を指定しました\u3000[ObjNo:%d]";
constexpr const char* ENTRY_OUT_OF_RANGE = "バックログ表示指定番号が範囲外の値です";
constexpr const char* DRAW_FAILED = "バックログ表示エラー\u3000『%s』";
constexpr const char* VOICE_FAILED = "BakLogKoe:\u3000音声の再生に失敗しました";
constexpr const char* NOT_DRAWING = "バックログ描画中以外で「%s」命令の使用は出来ません";
constexpr const char* RESET_WHILE_DRAWING = "バックログ描画中にバックログ初期化命令を使用しました";

// Takes red, green, blue as the script gives them and stores them in the reverse order of
// ColorBGR. Only the low byte of each counts, so 256 becomes 0.
ColorBGR Rgb(int32_t r, int32_t g, int32_t b) {
    return ColorBGR{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// The line pitch a backlog font height gives (a negative height is an em: its cell).
int32_t PitchOf(int32_t height, const std::shared_ptr<Font>& face) {
    // A height of 24 gives a pitch of 24. A height of -24 gives the cell height from the face's
    // metrics, or 24 if no face could be made.
    if (height >= 0) return height;
    return face ? face->Metrics().height : -height;
}

// False, after the error box, outside a page drawing.
bool CheckDrawing(ScriptContext& ctx, const CommandInfo& info) {
    if (BacklogDrawing()) return true;
    ShowScriptError(ctx, FormatCp932(NOT_DRAWING, std::string(info.name).c_str()));
    return false;
}

// Entry n of a drawing or voice command: null (after the error box for a number beyond the
// ring) when there is nothing to do.
const BacklogEntry* CheckedEntry(ScriptContext& ctx, int32_t n) {
    // The cast turns a negative number into a very large one (-1 becomes 4294967295), so one
    // comparison catches both ends. An entry within the ring but without a text gives null with no
    // error box.
    if (static_cast<uint32_t>(n) >= gBacklog.ring.size()) {
        ShowScriptError(ctx, ToCp932(ENTRY_OUT_OF_RANGE));
        return nullptr;
    }
    const BacklogEntry* e = BacklogEntryAt(n);
    return e != nullptr && e->textPos >= 0 ? e : nullptr;
}

// Draws a text character by character on the backlog layer into the page picture (outside the
// layer allowed, no kinsoku); a failed character is reported once for the text, and the
// drawing goes on.
void DrawBacklogText(ScriptContext& ctx, const std::string& text) {
    BacklogState& b = gBacklog;
    const TextFont font = MakeTextFont(b.font, b.face);
    uint8_t failed = 0;
    for (size_t at = 0; at < text.size();) {
        const std::string_view rest = std::string_view(text).substr(at);
        size_t n = TextCharLength(rest);
        // A length of 0 would keep the loop in place for ever, and a length past the end would
        // reach beyond the text. Either way the rest is taken as one last piece, which ends the
        // loop.
        if (n == 0 || n > rest.size()) n = rest.size();
        const uint8_t result = DrawTextChar(&BacklogLayer(), &b.page, font, b.colour, true, rest.substr(0, n), nullptr, false);
        // Keeps the first failure code; later characters are still drawn and can't overwrite it
        // with a success.
        if (failed == 0) failed = result;
        at += n;
    }
    if (failed != 0) ShowScriptError(ctx, FormatCp932(DRAW_FAILED, text.c_str()));
}

// A message text of the Seen at pos, with the placeholders as they are now (untraced).
std::string ReadTextAt(ScriptContext& ctx, const SeenEntry& seen, uint32_t pos) {
    std::string text;
    // The raised depth is what keeps the read out of the trace. It must be lowered again on the
    // way out, or later commands would run at the wrong depth.
    ++ctx.depth;
    ReadMessageTextAt(ctx, seen, &pos, &text, STR_ARG_SIZE);
    --ctx.depth;
    return text;
}

void BodyStartBakLog(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The arguments in order: object, width, height; text colour (3-5); font height, width and
    // weight (6-8); shadow offsets and percentage (9-11); shadow colour (12-14). All fifteen are
    // read before the first check.
    int32_t v[15];
    for (int32_t& x : v) x = ReadIntArg(ctx);
    if (ctx.fault) return;
    const int32_t objNo = v[0], width = v[1], height = v[2];
    if (objNo < 0 || objNo >= gScreen.objCount || !gScreen.tablesReady) {
        ShowScriptError(ctx, FormatCp932(OBJ_OUT_OF_RANGE, objNo));
        return;
    }
    BacklogState& b = gBacklog;
    // Refused before gBacklog is written to, so the drawing already open carries on unchanged.
    if (BacklogDrawing()) {
        ShowScriptError(ctx, FormatCp932(ALREADY_DRAWING, objNo));
        return;
    }
    b.obj = objNo;
    b.colour = Rgb(v[3], v[4], v[5]);
    // Starts from a default record, so fields the command doesn't supply don't linger from an
    // earlier page.
    b.font = FontDef{};
    b.font.height = v[6];
    b.font.width = v[7];
    b.font.weight = v[8];
    b.font.shadowX = v[9];
    b.font.shadowY = v[10];
    b.font.shadowPercent = static_cast<uint8_t>(v[11]);
    b.font.shadowColor = Rgb(v[12], v[13], v[14]);
    b.face = CreateScriptFont(b.font.height, b.font.width, b.font.weight, gEngineText.fonts.face);
    // TextPicture takes 16-bit sizes. Without this test a width of 65536 would be cut to 0. With a
    // size that doesn't fit, the page picture stays empty, but the drawing is still opened and
    // "EndBakLog" has to close it.
    const bool fits = width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF;
    b.page = fits ? TextPicture(static_cast<uint16_t>(width), static_cast<uint16_t>(height)) : CGImage{};
    {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        ObjRecord& o = gScreen.objs[objNo];
        o.dirty = 1;
        // Layer A is used only when the object's shown state has changed, layer B is empty and
        // layer A has a picture. In other cases it is layer B. The choice is stored because
        // "EndBakLog" must find the same layer again.
        b.layerB = (o.shown != o.shownBefore && !o.layerB.image.HasImage() && o.layerA.image.HasImage()) ? 0 : 1;
        ObjLayer& layer = b.layerB ? o.layerB : o.layerA;
        // The old area is marked for redraw first, while the layer still holds its previous
        // picture and rectangles.
        AddObjLayerDirtyRect(layer);
        ReleaseObjLayer(&layer);
        // Until the page is complete the layer shows a transparent picture of its size.
        CGImage blank = fits ? TextPicture(static_cast<uint16_t>(width), static_cast<uint16_t>(height)) : CGImage{};
        if (blank.HasImage()) {
            layer.image = std::move(blank);
            ResetObjLayerForNewImage(&layer, width, height);
            layer.cgbNo = -2;
            // These rectangles are set after the reset for the new image, so that they are what
            // remains. Source and destination have the same size and the targets equal the current
            // values: a 640 x 480 page covers 0,0 to 640,480 unscaled.
            layer.dest = MakeRect(0, 0, width, height);
            layer.destTarget = layer.dest;
            layer.scr = MakeRect(0, 0, width, height);
            layer.scrTarget = layer.scr;
        }
    }
    SetupTextLayer(&BacklogLayer(), width, height, PitchOf(b.font.height, b.face), true);
}

void BodyEndBakLog(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    BacklogState& b = gBacklog;
    // With no drawing open the command does nothing and shows no error, unlike the pen commands.
    if (!BacklogDrawing()) return;
    {
        CriticalLockGuard lock(gObjLock);
        // The object number is tested again because other commands may have run since
        // "StartBakLog".
        if (b.obj < gScreen.objCount) {
            ObjRecord& o = gScreen.objs[b.obj];
            ObjLayer& layer = b.layerB ? o.layerB : o.layerA;
            // The page replaces the blank, unless the scenario gave the layer another picture.
            if (b.page.HasImage() && layer.image.HasImage() && layer.image.Width() == b.page.Width() &&
                layer.image.Height() == b.page.Height()) {
                // The picture is moved, not copied. The sizes were compared first so that the
                // rectangles set up for the blank still fit.
                layer.image = std::move(b.page);
                o.dirty = 1;
                AddObjLayerDirtyRect(layer);
            }
        }
    }
    // Runs whether or not the page reached the object, so a drawing whose target has gone is
    // closed as well. Setting obj to -1 clears the target for the next "StartBakLog".
    FreeCGImage(&b.page);
    FreeTextLayer(&BacklogLayer());
    b.face.reset();
    b.obj = -1;
}

void BodyBakLogName(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    const BacklogEntry* e = CheckedEntry(ctx, n);
    // The entry is checked first, so a number beyond the ring is reported even with no drawing
    // open. A valid number outside a drawing is ignored silently.
    if (e == nullptr || !BacklogDrawing()) return;
    ResetTextLayerIndent(&BacklogLayer());
    const SeenEntry* seen = FindSeen(ctx.engine, e->seenNo);
    // A page without a name draws nothing, but the indent has already been reset by then.
    if (seen == nullptr || e->namePos < 0) return;
    DrawBacklogText(ctx, ReadTextAt(ctx, *seen, static_cast<uint32_t>(e->namePos)));
}

void BodyBakLogText(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    const BacklogEntry* e = CheckedEntry(ctx, n);
    if (e == nullptr || !BacklogDrawing()) return;
    ResetTextLayerIndent(&BacklogLayer());
    const SeenEntry* seen = FindSeen(ctx.engine, e->seenNo);
    if (seen == nullptr) return;
    // One page can consist of several message texts. They are drawn in the order returned, each
    // going on from where the pen was left.
    for (uint32_t pos : FindBacklogPageTexts(*seen, e->textPos)) DrawBacklogText(ctx, ReadTextAt(ctx, *seen, pos));
}

void BodyBakLogKoe(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t n = ReadIntArg(ctx);
    if (ctx.fault) return;
    const BacklogEntry* e = CheckedEntry(ctx, n);
    // Both a voice number and a stored file are needed. No drawing has to be open for a replay.
    if (e == nullptr || e->voiceNo == BACKLOG_NO_VOICE || !e->hasVoiceFile) return;
    ResetTextLayerIndent(&BacklogLayer());
    const std::string file = e->voiceFile;
    if (!ReplayBacklogVoice(ctx, e->voiceNo, file)) ShowScriptError(ctx, ToCp932(VOICE_FAILED));
}

void BodyBakLogTxtPosX(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t x = ReadIntArg(ctx);
    // The argument is read before the drawing check, so the script moves past it even when the
    // command is refused.
    if (ctx.fault || !CheckDrawing(ctx, info)) return;
    SetBakLogTextPosX(&BacklogLayer(), x);
}

void BodyBakLogTxtPosY(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t y = ReadIntArg(ctx);
    if (ctx.fault || !CheckDrawing(ctx, info)) return;
    SetBakLogTextPosY(&BacklogLayer(), y);
}

void BodyBakLogTxtLimitLR(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The two reads are separate declarators, which C++ evaluates from left to right, so left is
    // read first. As arguments of a single call their order would not be fixed.
    const int32_t left = ReadIntArg(ctx), right = ReadIntArg(ctx);
    if (ctx.fault || !CheckDrawing(ctx, info)) return;
    SetBakLogTextLimitLR(&BacklogLayer(), left, right);
}

void BodyBakLogNextLine(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    if (!CheckDrawing(ctx, info)) return;
    StartNewTextLine(&BacklogLayer());
}

void BodyBakLogGetTxtPos(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* x = ReadNumVarRef(ctx);
    int32_t* y = ReadNumVarRef(ctx);
    if (ctx.fault || x == nullptr || y == nullptr || !CheckDrawing(ctx, info)) return;
    GetTextPos(BacklogLayer(), x, y);
}

void BodyBakLogKazu(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    if (ctx.fault || v == nullptr) return;
    *v = static_cast<int32_t>(gBacklog.fill);
    TraceResult(ctx, *v);
}

// "BakLogChk", "BakLogNameChk", "BakLogKoeChk": 1 when entry n has a text and what test asks.
template <bool (*Test)(const BacklogEntry&)>
void EntryCheckBody(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t n = ReadIntArg(ctx);
    int32_t* v = ReadNumVarRef(ctx);
    if (ctx.fault || v == nullptr) return;
    const BacklogEntry* e = BacklogEntryAt(n);
    *v = e != nullptr && e->textPos >= 0 && Test(*e) ? 1 : 0;
    TraceResult(ctx, *v);
}
bool AnyEntry(const BacklogEntry&) { return true; }
bool HasName(const BacklogEntry& e) { return e.namePos >= 0; }
// Looks only at the voice number, while "BakLogKoe" also needs a stored file. A result of 1 is
// therefore no promise that something will play.
bool HasVoice(const BacklogEntry& e) { return e.voiceNo != BACKLOG_NO_VOICE; }

void BodyBakLogReset(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The ring is not emptied while a page is being drawn; the command is refused with an error
    // box and the entries stay.
    if (BacklogDrawing()) {
        ShowScriptError(ctx, ToCp932(RESET_WHILE_DRAWING));
        return;
    }
    EmptyBacklog();
}

void BodyBakLogKaigyouToFont(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    // Numbers outside the 50 font records leave the pitch as it is.
    if (ctx.fault || v < 0 || v >= SYSTEMDAT_FONT_COUNT) return;
    // The pitch is taken from a font record and cut to 16 bits, as in the pixel form below, where
    // -1 becomes 65535 and 65536 becomes 0. "StartBakLog" sets the layer up with a pitch from its
    // own font height, so a different one has to be set after it.
    SetTextLayerLinePitch(&BacklogLayer(), MessageLinePitch(gEngineText.fonts, gSystemDat.def.fonts, static_cast<uint32_t>(v)) & 0xFFFF);
}

void BodyBakLogKaigyouToPixel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) SetTextLayerLinePitch(&BacklogLayer(), v & 0xFFFF);
}

void BodyDBakLogShadow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) SetBakLogShadow(&BacklogLayer(), static_cast<uint8_t>(v & 0xFF));
}

void BodyBakLogOnOff(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    // Only the low byte is stored, so 256 counts as 0. Entries already in the ring are not touched
    // here.
    if (!ctx.fault) gBacklog.on = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

// The three check opcodes share EntryCheckBody and differ only in the test, so a change to that
// template affects 0x070B to 0x070D together.
void RegisterBacklogCommands(CommandBodyTable& t) {
    t.Attach(0x0700, BodyStartBakLog);
    t.Attach(0x0701, BodyEndBakLog);
    t.Attach(0x0702, BodyBakLogName);
    t.Attach(0x0703, BodyBakLogText);
    t.Attach(0x0704, BodyBakLogKoe);
    t.Attach(0x0705, BodyBakLogTxtPosX);
    t.Attach(0x0706, BodyBakLogTxtPosY);
    t.Attach(0x0707, BodyBakLogTxtLimitLR);
    t.Attach(0x0708, BodyBakLogNextLine);
    t.Attach(0x0709, BodyBakLogGetTxtPos);
    t.Attach(0x070A, BodyBakLogKazu);
    t.Attach(0x070B, EntryCheckBody<AnyEntry>);
    t.Attach(0x070C, EntryCheckBody<HasName>);
    t.Attach(0x070D, EntryCheckBody<HasVoice>);
    t.Attach(0x070E, BodyBakLogReset);
    t.Attach(0x070F, BodyBakLogKaigyouToFont);
    t.Attach(0x0710, BodyBakLogKaigyouToPixel);
    t.Attach(0x0711, BodyDBakLogShadow);
    t.Attach(0x0712, BodyBakLogOnOff);
}
