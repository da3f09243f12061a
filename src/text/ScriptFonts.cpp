// The script fonts of the game definition's font records.
#include "text/ScriptFonts.h"

#include "platform/Platform.h"

// Turns the game definition's font records into drawable fonts of one shared face and hands them
// out by record number. The face name is first cut to what a font can hold, then a build walks the
// records and replaces each slot's font and quality. Lookups pair a record with the font in the
// slot of the same number, so table and records must come from the same definition.
std::string LimitFontFaceName(std::string_view cp932Face) {
    size_t nul = cp932Face.find('\0');
    if (nul != std::string_view::npos) cp932Face = cp932Face.substr(0, nul);
    size_t end = 0;
    while (end < cp932Face.size()) {
        size_t len = IsCp932LeadByte(uint8_t(cp932Face[end])) ? 2 : 1;
        // Stops before a character that would not fit whole: after 30 single bytes a double-byte
        // character would reach 32, so the result stays at 30 bytes. A lead byte that ends the
        // input is dropped too.
        if (end + len > 31 || end + len > cp932Face.size()) break;
        end += len;
    }
    return std::string(cp932Face.substr(0, end));
}

uint8_t ScriptFontQuality(int32_t height) { return height < 25 ? FONT_QUALITY_PROOF : FONT_QUALITY_ANTIALIASED; }

std::shared_ptr<Font> CreateScriptFont(int32_t height, int32_t width, int32_t weight, std::string_view cp932Face) {
    return OpenFont(LimitFontFaceName(cp932Face), height, width, weight);
}

void RecreateScriptFont(std::shared_ptr<Font>* field, int32_t height, int32_t width, int32_t weight,
                        std::string_view cp932Face) {
    *field = CreateScriptFont(height, width, weight, cp932Face);
}

void BuildScriptFonts(ScriptFontTable* table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], std::string_view cp932Face) {
    table->face = LimitFontFaceName(cp932Face);
    for (int i = 0; i < SYSTEMDAT_FONT_COUNT; ++i) {
        const FontDef& r = records[i];
        // The slot is cleared, not skipped, because a rebuild works on a table that may still hold
        // a font there.
        if (r.height == 0) {
            table->fonts[size_t(i)].reset();
            table->quality[size_t(i)] = 0;
            continue;
        }
        RecreateScriptFont(&table->fonts[size_t(i)], r.height, r.width, r.weight, table->face);
        table->quality[size_t(i)] = ScriptFontQuality(r.height);
    }
}

void RebuildScriptFonts(ScriptFontTable* table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], std::string_view cp932Face) {
    BuildScriptFonts(table, records, cp932Face);
}

void FreeScriptFonts(ScriptFontTable* table) {
    for (auto& f : table->fonts) f.reset();
    table->quality.fill(0);
}

TextFont GetScriptTextFont(const ScriptFontTable& table, const FontDef (&records)[SYSTEMDAT_FONT_COUNT], uint32_t no) {
    if (no >= uint32_t(SYSTEMDAT_FONT_COUNT)) return TextFont{};
    return MakeTextFont(records[no], table.fonts[no]);
}
