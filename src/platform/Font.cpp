// The font service over FreeType and fontconfig, and the stub font of the layout tests.
#include "platform/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/Platform.h"

// ---------------------------------------------------------------------------------------------
// The shared cache of rasterised glyphs
// ---------------------------------------------------------------------------------------------

const GlyphCoverage& Font::Glyph(char32_t c) {
    // The lock is held across the lookup and LoadGlyph, so two threads asking for the same new
    // character cannot both rasterise it: the second waits and finds the entry. The mutex is not
    // recursive, so a LoadGlyph override must not call Glyph, Advance or Extent on its own font.
    std::lock_guard<std::mutex> guard(cacheLock_);
    auto it = cache_.find(c);
    if (it != cache_.end()) return *it->second;
    auto glyph = std::make_unique<GlyphCoverage>();
    LoadGlyph(c, glyph.get());
    // The reference is taken before the pointer is moved into the map. It outlives later
    // insertions because the map owns the glyph through a unique_ptr: a rehash moves pointers
    // about but not the glyph itself.
    const GlyphCoverage& ref = *glyph;
    cache_.emplace(c, std::move(glyph));
    return ref;
}

namespace {

// Calls fn for every character of a UTF-16 text (a valid surrogate pair is one character).
template <typename Fn>
void ForEachChar(std::u16string_view text, Fn fn) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits of the code point. For D842 DFB7 this is 0x10000 +
            // (0x42 << 10) + 0x3B7 = 0x20BB7, and the extra increment skips the low half. A
            // surrogate without its partner fails the test above and reaches fn with its own
            // value.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        fn(c);
    }
}

}  // namespace

// Advances come through the glyph cache, so measuring a text also rasterises each character not
// seen before, and a later drawing pass finds it ready. An empty text has width 0 but still the
// full cell height.
TextExtent Font::Extent(std::u16string_view text) {
    TextExtent e;
    e.cy = metrics_.height;
    ForEachChar(text, [&](char32_t c) { e.cx += Advance(c); });
    return e;
}

// ---------------------------------------------------------------------------------------------
// Stub font
// ---------------------------------------------------------------------------------------------

namespace {

// Draws each character as a filled box computed from the spec, so that expected coverage can be
// worked out by hand. LoadGlyph reads spec_ and writes its output argument, and spec_ is not
// changed after construction, so the class needs no lock of its own.
class StubFont final : public Font {
public:
    explicit StubFont(const StubFontSpec& spec) : spec_(spec) {
        // The height is raised to at least 1 first, because it is the upper bound of the ascent's
        // clamp and std::clamp requires a bound that is not below 0. Ascent and descent then add
        // up to the cell height.
        spec_.height = std::max(spec_.height, 1);
        spec_.ascent = std::clamp(spec_.ascent, 0, spec_.height);
        metrics_.height = spec_.height;
        metrics_.ascent = spec_.ascent;
        metrics_.descent = spec_.height - spec_.ascent;
        metrics_.emPixels = spec_.height;
        metrics_.aveCharWidth = spec_.halfAdvance;
        family_ = "stub";
    }

    uint64_t RasterizeUncached(std::u16string_view text) override {
        uint64_t sum = 0;
        ForEachChar(text, [&](char32_t c) {
            GlyphCoverage g;
            LoadGlyph(c, &g);
            for (uint8_t v : g.pixels) sum += v;
        });
        return sum;
    }

protected:
    void LoadGlyph(char32_t c, GlyphCoverage* out) override {
        const bool half = c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F);
        // The advance is set before the early returns below, so a blank, or a character whose box
        // is inset away to nothing, still takes up its width in a text; its bitmap stays empty.
        out->advance = std::max(half ? spec_.halfAdvance : spec_.fullAdvance, 0);
        if (c == 0x20 || c == 0x3000) return;
        // The inset is taken off both sides. With an advance of 16, a height of 16 and an inset of
        // 2 the box is 12 by 12 and covers columns and rows 2 to 13 of the cell.
        const int32_t w = out->advance - 2 * spec_.inset, h = spec_.height - 2 * spec_.inset;
        if (w <= 0 || h <= 0) return;
        out->left = spec_.inset;
        out->top = spec_.inset;
        out->width = w;
        out->height = h;
        out->pixels.assign(size_t(w) * size_t(h), spec_.fill);
        if (spec_.edge == 0) return;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // The ring overwrites the fill rather than adding to it. In a 12 by 12 box 44
                // pixels get `edge` and the inner 100 keep `fill`; a box one or two pixels wide is
                // all edge.
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) out->pixels[size_t(y) * size_t(w) + size_t(x)] = spec_.edge;
            }
        }
    }

private:
    StubFontSpec spec_;
};

}  // namespace

std::shared_ptr<Font> OpenStubFont(const StubFontSpec& spec) { return std::make_shared<StubFont>(spec); }

// ---------------------------------------------------------------------------------------------
// FreeType and fontconfig
// ---------------------------------------------------------------------------------------------

namespace {

// Lives for the whole program (never destroyed, so a font released during static destruction
// still finds its library).
struct FontService {
    // It also guards the fields below. A glyph load may take it while holding the font's
    // cacheLock_ and rasterLock_, to open a fallback face, so code that holds it must not ask a
    // font for a glyph or drop the last reference to a FreeTypeFont, whose destructor locks it
    // again.
    std::mutex lock;  // FT_New_Face/FT_Done_Face and every fontconfig call
    bool initialised = false;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::string aliasPath;
    std::vector<std::string> yenFaces;  // UTF-8
};

FontService& Service() {
    static FontService* service = new FontService;
    return *service;
}

bool IsFile(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

std::string FindAliasFile() {
    const char* env = std::getenv("ZARN_FONT_CONF");
    // A set, non-empty variable decides alone: if its file cannot be read the result is empty, and
    // the places below are not tried.
    if (env && *env) return IsFile(env) ? std::string(env) : std::string();
    const std::string rel = "data/fonts/zarn-fonts.conf";
    char exe[4096];
    // readlink does not terminate its result, so one byte of the buffer is kept back for the zero
    // written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        // Cuts after the last slash and keeps it, so "/opt/app/bin/prog" gives "/opt/app/bin/" and
        // the relative path can be appended directly.
        dir.resize(dir.rfind('/') + 1);
        for (const std::string& candidate : {dir + rel, dir + "../" + rel}) {
            if (IsFile(candidate)) return candidate;
        }
    }
    // The source tree this file was built from.
    std::string self = __FILE__;
    const std::string tail = "src/platform/Font.cpp";
    // The source root is what remains of __FILE__ once the known tail is removed. The strict size
    // test demands a non-empty root, so a bare "src/platform/Font.cpp" does not count.
    if (self.size() > tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0) {
        std::string candidate = self.substr(0, self.size() - tail.size()) + rel;
        if (IsFile(candidate)) return candidate;
    }
    return {};
}

// At exit fontconfig lets go of its configuration and caches (the fonts keep only FreeType
// faces, which stay valid); later opens get stub fonts.
void ReleaseFontconfig() {
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.config) FcConfigDestroy(s.config);
    // With the pointer cleared and `initialised` still true, EnsureService answers false from now
    // on instead of loading a new configuration during exit.
    s.config = nullptr;
    FcFini();
}

// Under the service lock.
bool EnsureService(FontService& s) {
    if (s.initialised) return s.library != nullptr && s.config != nullptr;
    // Set before anything is tried, so a failed start is remembered rather than repeated at every
    // open, and the exit handler is registered once.
    s.initialised = true;
    std::atexit(ReleaseFontconfig);
    if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    s.config = FcInitLoadConfigAndFonts();
    std::string path = FindAliasFile();
    // The alias file is parsed on top of the system configuration, so its rules join those already
    // loaded. A parse failure is not fatal: the service keeps working with the system rules, and
    // aliasPath stays empty.
    if (s.config && !path.empty() &&
        FcConfigParseAndLoad(s.config, reinterpret_cast<const FcChar8*>(path.c_str()), FcFalse)) {
        s.aliasPath = path;
    }
    return s.library != nullptr && s.config != nullptr;
}

// The pattern of a face name with the game's rules: always Japanese, outline faces.
FcPattern* MakeFacePattern(FcConfig* config, const std::string& utf8Face, bool bold) {
    // The caller owns the returned pattern and must destroy it. An empty face name adds no family,
    // which leaves the choice to the configuration's rules and fontconfig's defaults.
    FcPattern* p = FcPatternCreate();
    if (!utf8Face.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Face.c_str()));
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(p, FC_OUTLINE, FcTrue);
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // The configuration's rules, aliases included, run before the defaults fill in the properties
    // that are still unset. In the other order the rules would see defaults as though the caller
    // had asked for them.
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// A face that may supply characters the primary one lacks. It is a plain record without a
// destructor: FreeTypeFont closes `face`, so a copy does not own a second handle.
struct FallbackFace {
    std::string file;
    int index = 0;
    FT_Face face = nullptr;  // opened on first use
    bool failed = false;
};

// Draws with one primary face and up to eight fallbacks. Open must succeed before any glyph is
// requested, since the drawing methods use primary_ unchecked. A FreeType face has a single glyph
// slot and is not safe for use by two threads at once, so everything that loads glyphs holds
// rasterLock_.
class FreeTypeFont final : public Font {
public:
    FreeTypeFont() = default;
    ~FreeTypeFont() override {
        FontService& s = Service();
        // FT_Done_Face alters the library's list of faces, which all fonts share, hence the
        // service lock rather than the font's own.
        std::lock_guard<std::mutex> guard(s.lock);
        if (primary_) FT_Done_Face(primary_);
        for (FallbackFace& f : fallbacks_) {
            if (f.face) FT_Done_Face(f.face);
        }
    }

    bool Open(const std::string& utf8Face, int32_t height, int32_t width, int32_t weight);

    uint64_t RasterizeUncached(std::u16string_view text) override {
        std::lock_guard<std::mutex> guard(rasterLock_);
        uint64_t sum = 0;
        ForEachChar(text, [&](char32_t c) {
            // The same substitution and face choice as in LoadGlyph, but without the advance, the
            // centring shift and the emboldening, so the sum for a bold or width-scaled font can
            // differ from that of its cached glyphs. A character that fails to load or render adds
            // nothing.
            c = Drawn(c);
            FT_Face face = FaceFor(c);
            FT_UInt gi = FT_Get_Char_Index(face, c);
            if (FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
            const FT_Bitmap& b = face->glyph->bitmap;
            for (unsigned r = 0; r < b.rows; ++r) {
                const uint8_t* row = b.buffer + ptrdiff_t(r) * b.pitch;
                for (unsigned x = 0; x < b.width; ++x) sum += row[x];
            }
        });
        return sum;
    }

protected:
    void LoadGlyph(char32_t c, GlyphCoverage* out) override {
        std::lock_guard<std::mutex> guard(rasterLock_);
        c = Drawn(c);
        FT_Face face = FaceFor(c);
        FT_UInt gi = FT_Get_Char_Index(face, c);
        FT_Fixed units = 0;
        // FT_LOAD_NO_SCALE yields the advance in font design units, free of the rounding to whole
        // pixels that a scaled load may apply. With 2048 units per em, 1024 units at an em of 16
        // pixels become 8.0 pixels.
        if (FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &units) != 0) units = 0;
        const double upem = face->units_per_EM ? face->units_per_EM : 1000.0;
        const double designAdvance = double(units) * metrics_.emPixels / upem;  // unscaled, unhinted
        out->advance = std::max<int32_t>(0, int32_t(std::lround(designAdvance * xScale_)) + (syntheticBold_ ? 1 : 0));
        if (c < 0x21 || c == 0x3000) return;  // blanks and control characters draw nothing
        if (FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
        // Moves the outline by half the difference between measured and natural advance, in 1/64
        // pixel. A natural 16 pixels measured as 20 gives a shift of 128, two pixels to the right;
        // a narrowed advance gives a negative shift.
        FT_Pos shift = FT_Pos(std::lround((out->advance - designAdvance) * 0.5 * 64.0));
        if (syntheticBold_) {
            // The thickening is 1/24 of the em but at least one pixel, in the horizontal direction
            // alone. Half of it comes off the shift to keep the glyph centred: at an em of 16 with
            // no width scaling, the extra pixel of advance gives a shift of 32, the strength is
            // 64, and the final shift is 0.
            FT_Pos strength = std::max<FT_Pos>(64, FT_Pos(std::lround(metrics_.emPixels * 64.0 / 24.0)));
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            shift -= strength / 2;
        }
        FT_Outline_Translate(&slot->outline, shift, 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.rows == 0 || b.width == 0) return;
        out->left = slot->bitmap_left;
        // bitmap_top counts upwards from the baseline while the cell counts down from its top.
        // With an ascent of 14 and a bitmap_top of 12, the bitmap starts at row 2.
        out->top = metrics_.ascent - slot->bitmap_top;
        out->width = int32_t(b.width);
        out->height = int32_t(b.rows);
        out->pixels.resize(size_t(b.width) * b.rows);
        // Coverage is brought to 0..255 whatever number of grey levels the bitmap reports; with 17
        // levels, a value of 8 becomes 8 * 255 / 16 = 127.
        const int levels = b.num_grays > 1 ? b.num_grays - 1 : 255;
        for (unsigned r = 0; r < b.rows; ++r) {
            const uint8_t* row = b.pitch >= 0 ? b.buffer + ptrdiff_t(r) * b.pitch
                                               : b.buffer + ptrdiff_t(b.rows - 1 - r) * -b.pitch;
            uint8_t* dst = out->pixels.data() + size_t(r) * b.width;
            if (levels == 255) {
                std::memcpy(dst, row, b.width);
            } else {
                for (unsigned x = 0; x < b.width; ++x) dst[x] = uint8_t(row[x] * 255 / levels);
            }
        }
    }

private:
    // The face that draws c: the primary one, else the first fallback that has it, else the
    // primary (its missing-glyph box). Under rasterLock_.
    char32_t Drawn(char32_t c) const { return yenForBackslash_ && c == 0x5C ? 0xA5 : c; }

    // Tries the fallbacks in the order Open stored them and opens each at its first use, so a font
    // whose primary face has every character asked for opens no other file. Control characters
    // stay with the primary face, which saves a search through all fallbacks for something that is
    // not drawn.
    FT_Face FaceFor(char32_t c) {
        if (FT_Get_Char_Index(primary_, c) != 0 || c < 0x20) return primary_;
        for (FallbackFace& f : fallbacks_) {
            if (f.failed) continue;
            if (!f.face) {
                FontService& s = Service();
                std::lock_guard<std::mutex> guard(s.lock);
                if (FT_New_Face(s.library, f.file.c_str(), f.index, &f.face) != 0) {
                    f.face = nullptr;
                    // The mark keeps a file that cannot be opened from being tried again for every
                    // missing character.
                    f.failed = true;
                    continue;
                }
                // A fallback is set to the primary face's em, so mixed characters match in size.
                // Its own vertical metrics are not used: all glyphs sit on the primary font's
                // baseline.
                FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(metrics_.emPixels * 64.0)), 72, 72);
            }
            if (FT_Get_Char_Index(f.face, c) != 0) return f.face;
        }
        return primary_;
    }

    FT_Face primary_ = nullptr;
    std::vector<FallbackFace> fallbacks_;
    double xScale_ = 1.0;
    bool syntheticBold_ = false;
    bool yenForBackslash_ = false;
    std::mutex rasterLock_;
};

// Family names compare as fontconfig compares them: ASCII case and blanks ignored.
bool SameFamilyName(std::string_view a, std::string_view b) {
    // Yields the next non-blank byte in lower case, or -1 at the end, so trailing blanks do not
    // matter either: "MS Gothic " equals "msgothic". Bytes outside ASCII are compared as they are.
    auto next = [](std::string_view s, size_t* i) -> int {
        while (*i < s.size() && s[*i] == ' ') ++*i;
        if (*i >= s.size()) return -1;
        unsigned char c = static_cast<unsigned char>(s[(*i)++]);
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    };
    size_t i = 0, j = 0;
    for (;;) {
        int x = next(a, &i), y = next(b, &j);
        if (x != y) return false;
        if (x < 0) return true;
    }
}

// Copies the n-th value, because the string belongs to the pattern and dies with it. False means
// there is no such value, which is how callers end their loops over n; `out` is then left
// unchanged.
bool GetPatternString(FcPattern* p, const char* object, int n, std::string* out) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return false;
    *out = reinterpret_cast<const char*>(s);
    return true;
}

bool FreeTypeFont::Open(const std::string& utf8Face, int32_t height, int32_t width, int32_t weight) {
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!EnsureService(s)) return false;
    if (weight <= 0) weight = 400;
    const bool bold = weight >= 600;
    // Compares the name asked for, not that of the face found, so an aliased name can have the yen
    // sign while the face behind it keeps its backslash under its own name. The answer is stored
    // in the font, so later changes to the list do not reach it.
    for (const std::string& yen : s.yenFaces) yenForBackslash_ = yenForBackslash_ || SameFamilyName(yen, utf8Face);
    FcPattern* pattern = MakeFacePattern(s.config, utf8Face, bold);
    FcResult result = FcResultNoMatch;
    // Returns the candidates from best to worst. The FcTrue argument trims those that add no
    // characters beyond the ones before them, which keeps the fallback list useful despite its
    // limit of eight.
    FcFontSet* set = FcFontSort(s.config, pattern, FcTrue, nullptr, &result);
    bool ok = false;
    if (set && set->nfont > 0) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = FcFontRenderPrepare(s.config, pattern, set->fonts[i]);
            if (!font) continue;
            std::string file;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            if (GetPatternString(font, FC_FILE, 0, &file)) {
                // The first file FreeType can open becomes the primary face, and those after it
                // become fallbacks. A better match that fails to open is skipped, so a damaged
                // file does not make the open fail while another is usable.
                if (!primary_) {
                    if (FT_New_Face(s.library, file.c_str(), index, &primary_) == 0) {
                        GetPatternString(font, FC_FAMILY, 0, &family_);
                        substituted_ = true;
                        std::string name;
                        // A face may carry several family names, for instance an English and a
                        // Japanese one, and a match with any of them counts as its own name. An
                        // empty request matches none and leaves the font marked as substituted.
                        for (int k = 0; GetPatternString(font, FC_FAMILY, k, &name); ++k) {
                            if (!utf8Face.empty() && SameFamilyName(name, utf8Face)) {
                                substituted_ = false;
                            }
                        }
                        int faceWeight = FC_WEIGHT_REGULAR;
                        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &faceWeight);  // the face's own weight
                        // Outlines are thickened when bold was asked for and the face found is
                        // lighter than demibold; a face that is already heavy is not thickened
                        // again.
                        syntheticBold_ = bold && faceWeight < FC_WEIGHT_DEMIBOLD;
                    } else {
                        primary_ = nullptr;
                    }
                } else {
                    FallbackFace f;
                    f.file = file;
                    f.index = index;
                    fallbacks_.push_back(std::move(f));
                }
            }
            FcPatternDestroy(font);
            if (fallbacks_.size() >= 8) break;
        }
        ok = primary_ != nullptr;
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    if (!ok) return false;

    // Vertical metrics: the face's Windows metrics under its own name, its line metrics when
    // it stands in for another face.
    const double upem = primary_->units_per_EM ? primary_->units_per_EM : 1000.0;
    // Works in design units with both values counted as positive distances from the baseline,
    // hence the sign changes for the line metrics, whose descender is normally negative. The
    // choice affects size: for a positive height, a larger sum means a smaller em in the same
    // cell.
    double asc = 0, desc = 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(primary_, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(primary_, FT_SFNT_HHEA));
    if (!substituted_ && os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    } else if (hhea && hhea->Ascender - hhea->Descender > 0) {
        asc = hhea->Ascender;
        desc = -hhea->Descender;
    } else {
        asc = primary_->ascender;
        desc = -primary_->descender;
    }
    if (asc + desc <= 0) {
        asc = upem * 0.88;
        desc = upem * 0.12;
    }
    if (height == 0) height = 16;
    height = std::clamp(height, -2000, 2000);
    // A positive height fixes the cell and derives the em, a negative one the reverse. With asc
    // 1000, desc 250 and 1000 units per em, 20 gives an em of 16, ascent 16 and descent 4; -20
    // gives an em of 20, ascent 20, descent 5 and a cell of 25. The descent is the remainder in
    // the first case, so rounding cannot change the requested height.
    if (height > 0) {
        metrics_.height = height;
        metrics_.emPixels = height * upem / (asc + desc);
        metrics_.ascent = std::clamp(int32_t(std::lround(height * asc / (asc + desc))), 0, height);
        metrics_.descent = height - metrics_.ascent;
    } else {
        metrics_.emPixels = -height;
        metrics_.ascent = int32_t(std::lround(metrics_.emPixels * asc / upem));
        metrics_.descent = int32_t(std::lround(metrics_.emPixels * desc / upem));
        metrics_.height = metrics_.ascent + metrics_.descent;
    }
    metrics_.internalLeading = metrics_.height - int32_t(std::lround(metrics_.emPixels));
    // Half an em stands in for the average width when the face's own figure is missing or the face
    // is a substitute. If it comes to 8 pixels and the caller asks for a width of 10, xScale_ is
    // 1.25 and a 16-pixel advance is measured as 20.
    double natural = metrics_.emPixels * 0.5;
    if (!substituted_ && os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
        natural = os2->xAvgCharWidth * metrics_.emPixels / upem;
    }
    width = std::clamp(width, 0, 2000);
    if (width > 0 && natural > 0) {
        xScale_ = width / natural;
        metrics_.aveCharWidth = width;
    } else {
        metrics_.aveCharWidth = std::max<int32_t>(1, int32_t(std::lround(natural)));
    }
    metrics_.weight = weight;
    metrics_.bold = bold;
    // Done last because the em is known only now. At 72 dpi a point equals a pixel, so the size is
    // the em in 1/64 pixel, and the fraction of an em such as 14.5 survives.
    FT_Set_Char_Size(primary_, 0, FT_F26Dot6(std::lround(metrics_.emPixels * 64.0)), 72, 72);
    return true;
}

// Under the service lock.
bool FullWidthIsEm(FT_Library library, const std::string& file, int index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
    FT_Fixed units = 0;
    const FT_UInt gi = FT_Get_Char_Index(face, 0x3042);
    const bool ok = gi != 0 && FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &units) == 0 && units == face->units_per_EM;
    FT_Done_Face(face);
    return ok;
}

}  // namespace

std::shared_ptr<Font> OpenFont(std::string_view cp932Face, int32_t height, int32_t width, int32_t weight) {
    auto font = std::make_shared<FreeTypeFont>();
    if (font->Open(Cp932ToUtf8(cp932Face), height, width, weight)) return font;
    // The stub keeps the size asked for, taking a negative height as the cell height. For -20 it
    // has a cell of 20, an ascent of 17 and advances of 20 and 10. Width and weight have no effect
    // on it.
    StubFontSpec spec;
    spec.height = height > 0 ? height : height < 0 ? -height : 16;
    spec.ascent = spec.height * 7 / 8;
    spec.fullAdvance = spec.height;
    spec.halfAdvance = spec.height / 2;
    return OpenStubFont(spec);
}

std::vector<std::string> ListJapaneseFaces() {
    std::set<std::string> names;
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!EnsureService(s)) return {};
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fs = FcFontList(s.config, p, os);
    for (int i = 0; fs && i < fs->nfont; ++i) {
        FcPattern* font = fs->fonts[i];
        int spacing = FC_PROPORTIONAL;
        // A face that does not state its spacing is passed over, not taken as proportional or
        // fixed.
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) continue;
        if (spacing != FC_MONO && spacing != FC_DUAL) continue;
        std::string lang, family;
        // Family names and their languages are parallel lists, so the name at the index where the
        // language is "ja" is the Japanese one. A face without such a name is left out.
        for (int k = 0; GetPatternString(font, FC_FAMILYLANG, k, &lang); ++k) {
            if (lang == "ja" && GetPatternString(font, FC_FAMILY, k, &family)) break;
            family.clear();
        }
        if (family.empty()) continue;
        // A dual-width face qualifies only when its full-width characters are one em wide.
        std::string file;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (!GetPatternString(font, FC_FILE, 0, &file) || !FullWidthIsEm(s.library, file, index)) continue;
        // The limits apply to the converted name, where a kanji or kana usually takes two bytes. A
        // name with a question mark is dropped, and the cast to uint8_t below is needed because
        // char may be signed.
        std::string cp932 = Utf8ToCp932(family);
        if (cp932.empty() || cp932.size() > 31 || cp932.find('?') != std::string::npos) continue;
        bool japanese = std::any_of(cp932.begin(), cp932.end(), [](char ch) { return uint8_t(ch) >= 0x80; });
        if (japanese) names.insert(cp932);
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return {names.begin(), names.end()};
}

void SetFaceDrawsBackslashAsYen(std::string_view cp932Face, bool on) {
    const std::string face = Cp932ToUtf8(cp932Face);
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& v = s.yenFaces;
    // Earlier entries for the name go first, whatever their case or spacing, so switching a face
    // on twice leaves one entry and switching it off removes it entirely.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const std::string& f) { return SameFamilyName(f, face); }), v.end());
    if (on) v.push_back(face);
}

std::string GetFontAliasFilePath() {
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    // Starts the service if no font has been opened yet, so the answer does not depend on call
    // order. The result can be ignored, as aliasPath is simply empty when nothing was loaded.
    EnsureService(s);
    return s.aliasPath;
}

std::string MatchFontFamily(std::string_view cp932Face) {
    FontService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!EnsureService(s)) return {};
    // Asks for the regular weight and the single best match without opening its file. Open goes on
    // to the next candidate when FreeType rejects one, so the face it ends up with can differ from
    // this answer.
    FcPattern* pattern = MakeFacePattern(s.config, Cp932ToUtf8(cp932Face), false);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(s.config, pattern, &result);
    std::string family;
    if (match) {
        GetPatternString(match, FC_FAMILY, 0, &family);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}
