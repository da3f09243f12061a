// The font service: faces by name, measured and rasterised the way the game's text drawing
// expects of the desktop (a measuring pass in integer cell geometry, an anti-aliased drawing
// pass). Built on FreeType and fontconfig; nothing above this layer sees either.
//
// Geometry of a font (the rules the text layout is written for):
//   - height > 0 is the cell (ascent + descent), height < 0 the em; 0 takes a 16-pixel cell;
//   - width 0 keeps the natural aspect, otherwise the measured advances are scaled so that the
//     average character width equals `width` (the drawn glyphs are not scaled: they are
//     centred in the scaled advance);
//   - weight 0 is 400; 600 and above draw bold (a bold face when one exists, else emboldened
//     outlines, which widen every advance by one pixel);
//   - a character's extent is its integer advance by the cell height; a string's extent is the
//     sum of the advances (no kerning, no shaping, no ligatures);
//   - glyphs are rasterised with grey anti-aliasing from unhinted outlines at the em size, the
//     baseline `ascent` pixels below the cell's top, horizontally centred in the advance;
//   - a character the face lacks is taken from the first fallback face that has it (the
//     fontconfig order for the name with lang=ja).
//
// Face names are CP932. The alias file data/fonts/zarn-fonts.conf (loaded at the first open)
// maps the desktop's Japanese face names to the installed IPA faces. A face reached through
// an alias is sized by its own line metrics (hhea), which for the IPA faces makes the cell one
// em, as the desktop's MS faces measure; a face found under its own name keeps its Windows
// metrics (OS/2 win ascent and descent).
//
// Fonts are shared: OpenFont returns a reference-counted font, and whoever draws with it keeps
// it alive, so replacing a font in a table never frees one that a text layer still uses.
// All functions may be called from any thread; a font serialises its own glyph loading.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FontMetrics {
    int32_t height = 0;          // cell height (tmHeight): ascent + descent
    int32_t ascent = 0;          // baseline below the cell's top
    int32_t descent = 0;
    int32_t internalLeading = 0; // height - em (rounded)
    int32_t aveCharWidth = 0;
    double emPixels = 0.0;       // em size the glyphs are drawn at
    int32_t weight = 400;
    bool bold = false;
};

// One rasterised character, placed relative to its cell: the cell's top-left is (0, 0), its
// columns 0..advance-1 and rows 0..height-1. The bitmap may reach outside the cell (the layout
// clips it where it keeps only the cell).
struct GlyphCoverage {
    int32_t advance = 0;         // integer advance (the measured width of the character)
    int32_t left = 0, top = 0;   // bitmap position in cell coordinates
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // width * height coverage bytes, rows top-down

    uint8_t At(int32_t x, int32_t y) const {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

struct TextExtent {
    int32_t cx = 0, cy = 0;
};

class Font {
public:
    virtual ~Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const FontMetrics& Metrics() const { return metrics_; }
    // The glyph of one character, rasterised once and kept for the font's life (the reference
    // stays valid while the font lives).
    const GlyphCoverage& Glyph(char32_t c);
    int32_t Advance(char32_t c) { return Glyph(c).advance; }
    // Sum of the advances by the cell height; surrogate pairs count as one character.
    TextExtent Extent(std::u16string_view text);
    // UTF-8 family name of the face that draws the font (the stub font: "stub").
    const std::string& FamilyName() const { return family_; }
    // True when the face was reached through an alias or a fallback, not by its own name.
    bool Substituted() const { return substituted_; }
    // Rasterises every character of text again without the cache (the benchmark's bare
    // rasteriser yardstick); returns the sum of all coverage bytes.
    virtual uint64_t RasterizeUncached(std::u16string_view text) = 0;

protected:
    Font() = default;
    virtual void LoadGlyph(char32_t c, GlyphCoverage* out) = 0;

    FontMetrics metrics_;
    std::string family_;
    bool substituted_ = false;

private:
    std::mutex cacheLock_;
    std::unordered_map<char32_t, std::unique_ptr<GlyphCoverage>> cache_;
};

// Opens a font; never null (a face that cannot be found falls back to the fontconfig default,
// and without any usable face a stub font of the requested cell stands in).
std::shared_ptr<Font> OpenFont(std::string_view cp932Face, int32_t height, int32_t width, int32_t weight);

// A font with box glyphs of known coverage, for exact layout tests. Characters below 0x80 and
// half-width katakana (U+FF61-U+FF9F) advance `halfAdvance`, every other one `fullAdvance`;
// U+0020 and U+3000 are blank. A glyph is the box of columns inset..advance-inset-1 and rows
// inset..height-inset-1, filled with `fill`; when `edge` is not 0 the outer ring of the box
// has coverage `edge` instead.
struct StubFontSpec {
    int32_t height = 16;
    int32_t ascent = 14;
    int32_t fullAdvance = 16;
    int32_t halfAdvance = 8;
    int32_t inset = 0;
    uint8_t fill = 255;
    uint8_t edge = 0;
};
std::shared_ptr<Font> OpenStubFont(const StubFontSpec& spec);

// Faces (CP932 names as the game gives them) that draw the backslash U+005C as the yen sign
// U+00A5, as the desktop's Japanese faces show it; for fonts opened afterwards. No face does
// unless asked.
void SetFaceDrawsBackslashAsYen(std::string_view cp932Face, bool on);

// The Japanese faces installed (fontconfig: lang=ja, scalable, monospaced or dual width),
// each its Japanese family name in CP932 of at most 31 bytes with at least one non-ASCII
// byte; sorted, without repeats.
std::vector<std::string> ListJapaneseFaces();

// The alias file the service loaded (host path), or empty when none was found. Looked for at
// $ZARN_FONT_CONF, then data/fonts/zarn-fonts.conf beside the program or one folder up, then
// in the source tree the program was built from.
std::string GetFontAliasFilePath();
// The family fontconfig picks for a face name (UTF-8), with the alias file applied; for tests
// and diagnostics.
std::string MatchFontFamily(std::string_view cp932Face);
