// Text layers and the drawing of text into pictures.
//
// A TextLayer is the pen state of one text area (cursor, limits, line pitch, the line-break
// state, the reveal mask); it draws into a target picture it does not own. Coordinates are
// top-down (y = 0 the top row of the target). Texts are CP932 bytes; escapes are read on the raw
// bytes: "\U" or "\u" with four hexadecimal digits draws that UTF-16 character, "\R" or "\r"
// starts a new line, "\\" draws a backslash.
//
// Drawing a character (DrawTextChar):
//   - the cell is the character's integer advance cx by the font's cell height cy; its top is
//     cursorY + linePitch - cy (characters sit on the bottom of the line);
//   - the next pen is the last column of the cell, so consecutive characters overlap by one
//     pixel column, except the first one after a wrap, which advances by its full width;
//   - with the kinsoku flag a character whose right edge passes the limit less two widths of
//     "。" is classified: punctuation and small kana may hang past the limit (up to two
//     half-width units, and closing brackets up to four), anything else starts a new line at the
//     hanging indent (the width of an opening bracket that began the text);
//   - coverage a of the glyph gives: the shadow (offset copy, colour outright, mask set to
//     trunc(percent / 100 x a)), then the glyph (colour outright where the mask is at most a,
//     else blended by a), mask = max(mask, a); with the reveal mask on, the mask written is the
//     reveal mask and the target's mask receives it in three stages (ApplyTextReveal).
// Callers hold gObjLock while they draw into scene pictures; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/Rect.h"
#include "common/SystemDat.h"
#include "graphics/CGImage.h"
#include "platform/Font.h"

// Result codes of DrawTextChar and DrawUnicodeChar (DrawTextToCgb: 0, 2 or 3).
enum : uint8_t {
    TEXT_DRAWN = 0,
    TEXT_PITCH_SMALL = 1,   // drawn, but the line pitch is smaller than the character height
    TEXT_NO_IMAGE = 2,      // the target has no image (or there is no font): nothing done
    TEXT_OUTSIDE = 3,       // the cell leaves the layer: not drawn, the pen advances as if drawn
};

struct TextSize {
    int32_t cx = 0, cy = 0;
};

// A script font as the drawing uses it: the face with its size, and the shadow of its record.
struct TextFont {
    std::shared_ptr<Font> face;  // null = no font
    int32_t shadowX = 0, shadowY = 0;
    uint8_t shadowPercent = 0;   // 0 to 100
    ColorBGR shadowColor;
};
TextFont MakeTextFont(const FontDef& def, std::shared_ptr<Font> face);

struct TextLayer {
    bool setUp = false;          // the layer has a size (its drawing surfaces exist)
    RECT layerRect;              // 0, 0, width, height
    int32_t cursorX = 0, cursorY = 0;
    int32_t charRight = 0, charBottom = 0;
    int32_t linePitch = 0;
    int32_t leftLimit = 0, rightLimit = 0;
    uint32_t drawnCount = 0;     // characters since the last reset of the line-start state
    TextSize indent;             // hanging indent (only cx is used)
    uint8_t kinsokuRun = 0;
    uint8_t revealOn = 0;
    MskImage revealMask;         // exists exactly while revealOn and the layer is set up
    RECT revealNew, revealFading, revealFinishing;  // target coordinates; empty = none
    uint8_t shadowOn = 1;
};

// ---------------------------------------------------------------------------------------------
// The layer
// ---------------------------------------------------------------------------------------------
void ConstructTextLayer(TextLayer* layer);
void DestroyTextLayer(TextLayer* layer);
// New size; when setPitch, linePitch = pitch. Then ResetTextLayer without a target.
void SetupTextLayer(TextLayer* layer, int32_t width, int32_t height, int32_t pitch, bool setPitch);
// Limits 0 and the width, pen home, line-start state cleared; the target's mask and the reveal
// mask filled with 0. The reveal rectangles stay.
void ResetTextLayer(TextLayer* layer, CGImage* target);
void FreeTextLayer(TextLayer* layer);
void ResetTextLayerIndent(TextLayer* layer);
// cursorX = leftLimit + indent, cursorY += linePitch; the kinsoku run ends with the line.
void StartNewTextLine(TextLayer* layer);
void SetTextLayerLinePitch(TextLayer* layer, int32_t pitch);
void SetBakLogTextLimitLR(TextLayer* layer, int32_t left, int32_t right);
void SetBakLogTextPosX(TextLayer* layer, int32_t x);
void SetBakLogTextPosY(TextLayer* layer, int32_t y);
void SetBakLogShadow(TextLayer* layer, uint8_t on);
void GetTextPos(const TextLayer& layer, int32_t* x, int32_t* y);
void SetMsgWndPartVisible(TextLayer* layer, bool on);
bool HasPendingTextReveal(const TextLayer& layer);

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------
// Bytes of the character or escape at the start of text (6 for "\uXXXX", 2 for "\R", "\r",
// "\\" and a double-byte character, else 1; 0 for an empty text or a NUL).
size_t TextCharLength(std::string_view text);
// One character or escape (the text up to its first NUL; only its first character is drawn).
// out, when given, receives cursorX, cursorY, charRight, charBottom after the call (not for a
// new-line escape).
uint8_t DrawTextChar(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, bool drawOutside,
                     std::string_view text, RECT* out, bool kinsoku);
uint8_t DrawUnicodeChar(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, bool drawOutside,
                        char16_t ch, RECT* out, bool kinsoku);
// One line at the pen, not broken and not moving the pen (names, choices); "\U"/"\u" escapes
// are read, at most 999 characters. out receives the line's extent (zeroed first; set when
// drawn).
uint8_t DrawTextToCgb(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, std::string_view text,
                      TextSize* out);
// Moves the reveal pipeline: the finishing rectangle gets the reveal mask, the fading one a
// ramp from full opacity and becomes finishing, the new one a ramp from half opacity and
// becomes fading, all in one call. True when anything moved.
bool ApplyTextReveal(TextLayer* layer, CGImage* target);
// One step of the fade of the old page: true while it runs, false once it has ended (150 ms).
// Every mask byte of picture (the shown message text picture) is scaled by the level's growth
// since the last step. Each fade starts from level 0.
bool StepMsgWndTextFade(CGImage* picture);
// The full-width form of the character at source: 2 = a double-byte character copied, 1 = a
// half-width character converted (two bytes written), 0 = none (destination[0] = 0).
// destination has room for two bytes.
uint8_t ToFullWidthChar(std::string_view source, char* destination);

// The line-break classes, for the message commands and tests (CP932 bytes of one character).
bool IsKinsokuOpener(std::string_view cp932Char);
