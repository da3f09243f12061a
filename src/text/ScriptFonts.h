// The script fonts: one font per record of the game definition's 50 font records, all of one
// face, rebuilt when the scenario changes the face ("SetFontTypeFace").
//
// The fonts live in their own table beside the records (the records keep the file's layout).
// Fonts are reference counted: a rebuild replaces the table's references, and a text layer or
// a temporary font that still draws with an old font keeps it alive until it lets go.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/SystemDat.h"
#include "platform/Font.h"
#include "text/TextLayer.h"

// The rendering quality a font is made with (recorded; the drawing is always anti-aliased).
enum : uint8_t { FONT_QUALITY_PROOF = 2, FONT_QUALITY_ANTIALIASED = 4 };

// A face name as a font can hold it: at most 31 bytes, never ending inside a double-byte
// character.
std::string LimitFontFaceName(std::string_view cp932Face);

std::shared_ptr<Font> CreateScriptFont(int32_t height, int32_t width, int32_t weight, std::string_view cp932Face);
// Replaces the font in field with a new one made the same way.
void RecreateScriptFont(std::shared_ptr<Font>* field, int32_t height, int32_t width, int32_t weight,
                        std::string_view cp932Face);
// Below 25 pixels PROOF, from 25 ANTIALIASED (negative heights count as below).
uint8_t ScriptFontQuality(int32_t height);

struct ScriptFontTable {
    std::string face;  // CP932, at most 31 bytes
    std::array<std::shared_ptr<Font>, SYSTEMDAT_FONT_COUNT> fonts;
    std::array<uint8_t, SYSTEMDAT_FONT_COUNT> quality{};
};

// A font for every record whose height is not 0, all of face.
void BuildScriptFonts(ScriptFontTable* table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], std::string_view cp932Face);
// The same with a new face (records of height 0 stay without a font).
void RebuildScriptFonts(ScriptFontTable* table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], std::string_view cp932Face);
void FreeScriptFonts(ScriptFontTable* table);
// Record `no` with its font, for the drawing calls; an index outside the table or a record
// without a font gives a font without face (the drawing then does nothing).
TextFont GetScriptTextFont(const ScriptFontTable& table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], uint32_t no);
