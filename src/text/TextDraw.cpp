// Text layout (line-break rules, hanging indent) and glyph drawing into pictures, the reveal of
// new characters, the fade of the old page and the full-width conversion.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/PreciseTimer.h"
#include "platform/Platform.h"
#include "text/TextLayer.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Character classes of the line-break rules, as CP932 codes (lead << 8 | trail, or the byte)
// ---------------------------------------------------------------------------------------------

struct KinsokuClasses {
    std::unordered_set<uint16_t> hangDouble;   // add 2 units to the run
    std::unordered_set<uint16_t> hangSingle;   // add 1 unit
    std::unordered_set<uint16_t> closers;      // stay with a run of 3 or 4
    std::unordered_set<uint16_t> alwaysStay;   // ＞ ≫
    std::unordered_set<uint16_t> openers;      // begin a hanging indent
};

uint16_t CodeOf(std::string_view cp932) {
    if (cp932.empty()) return 0;
    uint8_t b0 = uint8_t(cp932[0]);
    if (IsCp932LeadByte(b0) && cp932.size() >= 2 && cp932[1] != 0) return uint16_t((b0 << 8) | uint8_t(cp932[1]));
    return b0;
}

void AddDoubles(std::unordered_set<uint16_t>* set, const char* utf8) {
    std::string cp = Utf8ToCp932(utf8);
    for (size_t i = 0; i + 1 < cp.size();) {
        if (IsCp932LeadByte(uint8_t(cp[i]))) {
            set->insert(CodeOf(std::string_view(cp).substr(i, 2)));
            i += 2;
        } else {
            ++i;  // a character without a CP932 form came back as '?'
        }
    }
}

void AddSingles(std::unordered_set<uint16_t>* set, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) set->insert(b);
}

const KinsokuClasses& Classes() {
    static const KinsokuClasses classes = [] {
        KinsokuClasses k;
        AddDoubles(&k.hangDouble,
                   "。、！？：；」』）】｝］〉》”’〟～ー…‥・．，ぁぃぅぇぉっゃゅょゎァィゥェッォャュョヮヵヶ♪＞≫");
        AddSingles(&k.hangSingle, {0xDE, 0xDF, 0xA1, 0xA4, '!', '?', ':', ';', 0xA3, ')', ']', '>', '}', '\'', 0xB0,
                                   0xA5, '.', ',', 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAF, 0xAC, 0xAD, 0xAE, '"'});
        AddDoubles(&k.closers, "」』）】｝］〉》”’");
        AddDoubles(&k.alwaysStay, "＞≫");
        AddDoubles(&k.openers, "「『（【｛［〈《”’＜≪");
        AddSingles(&k.openers, {0xA2, '(', '[', '<', '{', '"', '\''});
        return k;
    }();
    return classes;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at s (of n characters); -1 when they are not there.
template <typename C>
int32_t ReadHex4(const C* s, size_t n) {
    if (n < 4) return -1;
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t u = uint32_t(s[i]) & (sizeof(C) == 1 ? 0xFFu : 0xFFFFu);
        if (u > 0x7F) return -1;
        int d = HexValue(char(u));
        if (d < 0) return -1;
        v = (v << 4) | d;
    }
    return v;
}

// The UTF-16 form of one CP932 character (code as CodeOf gives it), converted once per code.
char32_t WideOf(std::string_view one, uint16_t code) {
    static std::array<std::atomic<uint16_t>, 65536> known{};  // 0 = not converted yet
    uint16_t w = known[code].load(std::memory_order_relaxed);
    if (w == 0) {
        const std::u16string wide = Cp932ToUtf16(one);
        w = wide.empty() || wide[0] == 0 ? 0xFFFD : wide[0];
        known[code].store(w, std::memory_order_relaxed);
    }
    return w;
}

std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// ---------------------------------------------------------------------------------------------
// Pixel access into the target and the reveal mask (top-down coordinates, bounds checked)
// ---------------------------------------------------------------------------------------------

struct Surface {
    uint8_t* bits = nullptr;
    uint32_t width = 0, height = 0, stride = 0;
    uint8_t* mask = nullptr;       // the mask written: the reveal mask or the target's
    uint32_t maskWidth = 0, maskHeight = 0, maskStride = 0, maskStep = 1;

    uint8_t* Pixel(int32_t x, int32_t y) const {
        if (uint32_t(x) >= width || uint32_t(y) >= height) return nullptr;
        return bits + size_t(height - 1 - uint32_t(y)) * stride + size_t(x) * 3;
    }
    uint8_t* Mask(int32_t x, int32_t y) const {
        if (!mask || uint32_t(x) >= maskWidth || uint32_t(y) >= maskHeight) return nullptr;
        return mask + size_t(maskHeight - 1 - uint32_t(y)) * maskStride + size_t(x) * maskStep;
    }
};

void SetTargetMask(Surface* s, const CGImage& target) {
    if (!target.HasMask()) return;
    s->mask = target.mask;
    s->maskWidth = target.Width();
    s->maskHeight = target.Height();
    s->maskStride = target.MaskStride();
    s->maskStep = target.MaskStep();
}

void SetRevealMask(Surface* s, const MskImage& reveal) {
    if (!reveal.HasImage()) return;
    s->mask = reveal.samples;
    s->maskWidth = reveal.Width();
    s->maskHeight = reveal.Height();
    s->maskStride = reveal.Width();
    s->maskStep = 1;
}

Surface SurfaceFor(const TextLayer& layer, const CGImage& target) {
    Surface s;
    s.bits = target.bits;
    s.width = target.Width();
    s.height = target.Height();
    s.stride = target.Stride();
    if (layer.revealOn) SetRevealMask(&s, layer.revealMask);
    else SetTargetMask(&s, target);
    return s;
}

bool ShadowDrawn(const TextLayer& layer, const TextFont& font) {
    return layer.shadowOn && font.shadowPercent != 0 && (font.shadowX != 0 || font.shadowY != 0);
}

// Writes the coverage of columns c0..c1-1 and rows r0..r1-1 at (originX + c, originY + r): the
// shadow pixel first, then the glyph pixel. Coverage (c, r) is
// cov[(r - covTop) * covStride + (c - covLeft)].
struct CoverageRows {
    const uint8_t* cov;
    int32_t covStride, covLeft, covTop;
    uint8_t At(int32_t c, int32_t r) const { return cov[size_t(r - covTop) * size_t(covStride) + size_t(c - covLeft)]; }
};

inline void WriteGlyphPixel(uint8_t* p, uint8_t* m, uint8_t a, const int32_t col[3]) {
    // A target without a mask is opaque: its pixels are blended, its mask not written.
    const uint8_t mv = m ? *m : 255;
    if (p) {
        if (mv <= a || a == 255) {
            p[0] = uint8_t(col[0]);
            p[1] = uint8_t(col[1]);
            p[2] = uint8_t(col[2]);
        } else {
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] + (((col[k] - int32_t(p[k])) * int32_t(a)) >> 8));
        }
    }
    if (m) *m = std::max(mv, a);
}

void BlendCoverage(const TextLayer& layer, CGImage* target, const TextFont& font, ColorBGR colour, int32_t originX,
                   int32_t originY, int32_t c0, int32_t c1, int32_t r0, int32_t r1, const CoverageRows& coverage) {
    if (c0 >= c1 || r0 >= r1) return;
    const Surface s = SurfaceFor(layer, *target);
    const bool shadow = ShadowDrawn(layer, font);
    std::array<uint8_t, 256> shadowLevel{};
    if (shadow) {
        for (int a = 0; a < 256; ++a) shadowLevel[size_t(a)] = uint8_t(double(font.shadowPercent) / 100.0 * a);
    }
    const int32_t sx = shadow ? font.shadowX : 0, sy = shadow ? font.shadowY : 0;
    const ColorBGR sc = font.shadowColor;
    const int32_t col[3] = {colour.b, colour.g, colour.r};
    // The region touched, shadow included.
    const int64_t x0 = int64_t(originX) + c0 + std::min(0, sx), x1 = int64_t(originX) + c1 + std::max(0, sx);
    const int64_t y0 = int64_t(originY) + r0 + std::min(0, sy), y1 = int64_t(originY) + r1 + std::max(0, sy);
    const bool inside = s.mask && x0 >= 0 && y0 >= 0 && x1 <= int64_t(s.width) && y1 <= int64_t(s.height) &&
                        x1 <= int64_t(s.maskWidth) && y1 <= int64_t(s.maskHeight);
    if (inside) {
        // Everything inside the target and the mask: row addresses without per-pixel checks.
        const ptrdiff_t step = ptrdiff_t(s.maskStep);
        for (int32_t r = r0; r < r1; ++r) {
            const int32_t y = originY + r;
            const uint8_t* cov = coverage.cov + size_t(r - coverage.covTop) * size_t(coverage.covStride);
            const int32_t covLeft = coverage.covLeft;
            uint8_t* prow = s.bits + size_t(s.height - 1 - uint32_t(y)) * s.stride;
            uint8_t* mrow = s.mask + size_t(s.maskHeight - 1 - uint32_t(y)) * s.maskStride;
            uint8_t* psrow = s.bits + size_t(s.height - 1 - uint32_t(y + sy)) * s.stride;
            uint8_t* msrow = s.mask + size_t(s.maskHeight - 1 - uint32_t(y + sy)) * s.maskStride;
            for (int32_t c = c0; c < c1; ++c) {
                const uint8_t a = cov[c - covLeft];
                if (a == 0) continue;
                const int32_t x = originX + c;
                if (shadow) {
                    uint8_t* p = psrow + ptrdiff_t(x + sx) * 3;
                    p[0] = sc.b;
                    p[1] = sc.g;
                    p[2] = sc.r;
                    msrow[ptrdiff_t(x + sx) * step] = shadowLevel[a];
                }
                WriteGlyphPixel(prow + ptrdiff_t(x) * 3, mrow + ptrdiff_t(x) * step, a, col);
            }
        }
        return;
    }
    for (int32_t r = r0; r < r1; ++r) {
        const int32_t y = originY + r;
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t a = coverage.At(c, r);
            if (a == 0) continue;
            const int32_t x = originX + c;
            if (shadow) {
                if (uint8_t* p = s.Pixel(x + sx, y + sy)) {
                    p[0] = sc.b;
                    p[1] = sc.g;
                    p[2] = sc.r;
                }
                if (uint8_t* m = s.Mask(x + sx, y + sy)) *m = shadowLevel[a];
            }
            WriteGlyphPixel(s.Pixel(x, y), s.Mask(x, y), a, col);
        }
    }
}

void FillOut(const TextLayer& layer, RECT* out) {
    if (out) *out = MakeRect(layer.cursorX, layer.cursorY, layer.charRight, layer.charBottom);
}

// Draws one character at the layer's cursor: the indent of an opening bracket at the start, the
// cell's size, the line break (by the line-break rules when kinsoku is on), the outside test,
// the glyph blended into target and the reveal of its cell. code is the CP932 code the
// line-break rules look at
// (0 for a character given as UTF-16); unicodeRules selects the simpler rules of
// DrawUnicodeChar (no indent test, wrap at the limit less one "。").
uint8_t DrawCharCore(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, bool drawOutside,
                     char32_t ch, uint16_t code, bool unicodeRules, RECT* out, bool kinsoku) {
    if (!target || !target->HasImage() || !font.face) {
        FillOut(*layer, out);
        return TEXT_NO_IMAGE;
    }
    Font& face = *font.face;
    const KinsokuClasses& k = Classes();
    if (!unicodeRules && kinsoku && layer->drawnCount == 0 && k.openers.count(code)) {
        layer->indent.cx = face.Advance(ch);
    }
    const GlyphCoverage& glyph = face.Glyph(ch);
    const int32_t cx = glyph.advance;
    const int32_t cy = face.Metrics().height;
    layer->charRight = layer->cursorX + cx - 1;
    layer->charBottom = layer->cursorY + cy;

    bool wrap = false;
    if (kinsoku) {
        const int32_t w2 = face.Advance(U'\u3002');
        if (unicodeRules) {
            wrap = layer->charRight > layer->rightLimit - w2;
        } else if (layer->charRight > layer->rightLimit - 2 * w2) {
            if (code > 0xFF && k.hangDouble.count(code)) layer->kinsokuRun = uint8_t(layer->kinsokuRun + 2);
            else if (code <= 0xFF && k.hangSingle.count(code)) layer->kinsokuRun = uint8_t(layer->kinsokuRun + 1);
            else layer->kinsokuRun = 0;
            const uint8_t run = layer->kinsokuRun;
            const bool stay = ((run == 3 || run == 4) && k.closers.count(code)) || k.alwaysStay.count(code) ||
                              run == 1 || run == 2;
            wrap = !stay;
        }
        if (wrap) {
            layer->cursorX = layer->leftLimit + layer->indent.cx;
            layer->kinsokuRun = 0;
        }
    } else if (layer->charRight > layer->rightLimit) {
        wrap = true;
        layer->cursorX = layer->leftLimit;
    }
    if (wrap) {
        layer->charRight = layer->cursorX + cx;
        layer->cursorY += layer->linePitch;
        layer->charBottom += layer->linePitch;
    }

    uint8_t result = layer->linePitch < cy ? TEXT_PITCH_SMALL : TEXT_DRAWN;
    // The cell is drawn down to cursorY + linePitch, so a pitch above the character height
    // counts too.
    const int32_t drawnBottom = std::max(layer->charBottom, layer->cursorY + layer->linePitch);
    if (!drawOutside && (drawnBottom > layer->layerRect.bottom || layer->charRight > layer->layerRect.right)) {
        result = TEXT_OUTSIDE;
    } else {
        const int32_t top = layer->cursorY + layer->linePitch - cy;
        // Only the cell is kept, and only what the layer-sized work surface could hold.
        const int32_t workW = layer->setUp ? layer->layerRect.right : 0;
        const int32_t workH = layer->setUp ? layer->layerRect.bottom : 0;
        const int32_t c0 = std::max(0, glyph.left), c1 = std::min({cx, workW, glyph.left + glyph.width});
        const int32_t r0 = std::max(0, glyph.top), r1 = std::min({cy, workH, glyph.top + glyph.height});
        BlendCoverage(*layer, target, font, colour, layer->cursorX, top, c0, c1, r0, r1,
                      CoverageRows{glyph.pixels.data(), glyph.width, glyph.left, glyph.top});
        if (layer->revealOn) {
            RECT cell = MakeRect(layer->cursorX, top, layer->cursorX + cx, top + cy);
            if (ShadowDrawn(*layer, font)) {
                // The shadow strip is revealed together with its cell.
                RECT shadowCell = cell;
                OffsetRect(&shadowCell, font.shadowX, font.shadowY);
                UnionRect(&cell, cell, shadowCell);
            }
            layer->revealNew = cell;
            ApplyTextReveal(layer, target);
        }
    }
    layer->cursorX = layer->charRight;
    layer->drawnCount += 1;
    FillOut(*layer, out);
    return result;
}

// The target mask in rect gets reveal x ramp: per row from the rect's left column, v starts at
// `start` and falls by 128 / width per column; start < 0 copies the reveal mask as it is.
void RevealRect(const TextLayer& layer, CGImage* target, const RECT& rect, double start) {
    if (IsRectEmpty(rect) || !target || !target->HasImage()) return;
    Surface t;
    SetTargetMask(&t, *target);
    if (!t.mask) return;
    Surface reveal;
    SetRevealMask(&reveal, layer.revealMask);
    const int32_t w = RectWidth(rect);
    const double step = double(128 / w);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        double v = start;
        for (int32_t x = rect.left; x < rect.right; ++x, v -= step) {
            uint8_t* dst = t.Mask(x, y);
            if (!dst) continue;
            const uint8_t* src = reveal.Mask(x, y);
            const uint32_t value = src ? *src : 0;
            *dst = start < 0 ? uint8_t(value) : uint8_t(((uint32_t(int32_t(v)) & 255u) * value) >> 8);
        }
    }
}

}  // namespace

size_t TextCharLength(std::string_view text) {
    text = UpToNul(text);
    if (text.empty()) return 0;
    if (text[0] == '\\' && text.size() >= 2) {
        if ((text[1] == 'U' || text[1] == 'u') && ReadHex4(text.data() + 2, text.size() - 2) >= 0) return 6;
        if (text[1] == 'R' || text[1] == 'r' || text[1] == '\\') return 2;
    }
    return IsCp932LeadByte(uint8_t(text[0])) && text.size() >= 2 ? 2 : 1;
}

bool IsKinsokuOpener(std::string_view cp932Char) { return Classes().openers.count(CodeOf(cp932Char)) != 0; }

uint8_t DrawTextChar(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, bool drawOutside,
                     std::string_view text, RECT* out, bool kinsoku) {
    text = UpToNul(text);
    if (text.empty()) return TEXT_DRAWN;
    if (text[0] == '\\' && text.size() >= 2) {
        if (text[1] == 'U' || text[1] == 'u') {
            int32_t code = ReadHex4(text.data() + 2, text.size() - 2);
            if (code >= 0) return DrawUnicodeChar(layer, target, font, colour, drawOutside, char16_t(code), out, kinsoku);
        } else if (text[1] == 'R' || text[1] == 'r') {
            StartNewTextLine(layer);
            return TEXT_DRAWN;
        } else if (text[1] == '\\') {
            return DrawUnicodeChar(layer, target, font, colour, drawOutside, u'\\', out, kinsoku);
        }
    }
    const size_t bytes = TextCharLength(text) == 2 && IsCp932LeadByte(uint8_t(text[0])) ? 2 : 1;
    const std::string_view one = text.substr(0, bytes);
    const uint16_t code = CodeOf(one);
    return DrawCharCore(layer, target, font, colour, drawOutside, WideOf(one, code), code, false, out, kinsoku);
}

uint8_t DrawUnicodeChar(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, bool drawOutside,
                        char16_t ch, RECT* out, bool kinsoku) {
    return DrawCharCore(layer, target, font, colour, drawOutside, ch, 0, true, out, kinsoku);
}

uint8_t DrawTextToCgb(TextLayer* layer, CGImage* target, const TextFont& font, ColorBGR colour, std::string_view text,
                      TextSize* out) {
    if (out) *out = TextSize{};
    if (!target || !target->HasImage() || !font.face) return TEXT_NO_IMAGE;
    Font& face = *font.face;
    std::u16string wide = Cp932ToUtf16(UpToNul(text));
    if (wide.size() > 999) wide.resize(999);
    std::u16string chars;
    chars.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == u'\\' && i + 1 < wide.size() && (wide[i + 1] == u'U' || wide[i + 1] == u'u')) {
            int32_t code = ReadHex4(wide.data() + i + 2, wide.size() - i - 2);
            if (code >= 0) {
                chars.push_back(char16_t(code));
                i += 5;
                continue;
            }
        }
        chars.push_back(wide[i]);
    }
    const TextExtent extent = face.Extent(chars);
    layer->charRight = layer->cursorX + extent.cx;
    layer->charBottom = layer->cursorY + extent.cy;
    if (layer->charRight > layer->layerRect.right || layer->charBottom > layer->layerRect.bottom) return TEXT_OUTSIDE;

    // The line's coverage: each character centred in its advance, the next one starting at the
    // last column of the one before, overlapping ink combined as one drawing over another.
    const int32_t width = extent.cx, height = extent.cy;
    std::vector<uint8_t> line(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    int32_t x = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        const GlyphCoverage& g = face.Glyph(chars[i]);
        const int32_t c0 = std::max(0, x + g.left), c1 = std::min(width, x + g.left + g.width);
        const int32_t r0 = std::max(0, g.top), r1 = std::min(height, g.top + g.height);
        for (int32_t r = r0; r < r1; ++r) {
            const uint8_t* src = g.pixels.data() + size_t(r - g.top) * size_t(g.width);
            const int32_t srcLeft = x + g.left;
            uint8_t* dst = line.data() + size_t(r) * size_t(width);
            for (int32_t c = c0; c < c1; ++c) {
                const uint32_t a = src[c - srcLeft];
                if (a) dst[c] = uint8_t(a + (dst[c] * (255u - a) + 127u) / 255u);
            }
        }
        x += g.advance - 1;
    }
    BlendCoverage(*layer, target, font, colour, layer->cursorX, layer->cursorY, 0, width, 0, height,
                  CoverageRows{line.data(), width, 0, 0});
    if (out) *out = TextSize{width, height};
    return TEXT_DRAWN;
}

bool ApplyTextReveal(TextLayer* layer, CGImage* target) {
    if (!layer->revealOn) return false;
    bool moved = false;
    // Every stage moves in the same call, so the next character's new rectangle never
    // overwrites one that has not moved on yet.
    if (!IsRectEmpty(layer->revealFinishing)) {
        RevealRect(*layer, target, layer->revealFinishing, -1.0);
        layer->revealFinishing = RECT{};
        moved = true;
    }
    if (!IsRectEmpty(layer->revealFading)) {
        RevealRect(*layer, target, layer->revealFading, 255.0);
        layer->revealFinishing = layer->revealFading;
        layer->revealFading = RECT{};
        moved = true;
    }
    if (!IsRectEmpty(layer->revealNew)) {
        RevealRect(*layer, target, layer->revealNew, 128.0);
        layer->revealFading = layer->revealNew;
        layer->revealNew = RECT{};
        moved = true;
    }
    return moved;
}

bool StepMsgWndTextFade(CGImage* picture) {
    static ScopedPreciseTimer timer;
    static uint8_t storedLevel = 0;
    if (!IsTimerStarted(timer.get())) {
        StartTimerMs(timer.get(), 1);
        ResetTimer(timer.get());
        storedLevel = 0;  // each fade starts from nothing faded
    }
    const uint32_t elapsed = ReadTimerMs(timer.get());
    if (elapsed >= 150) {
        StopTimer(timer.get());
        return false;
    }
    const uint8_t level = uint8_t(uint32_t(double(elapsed) * 1.7));
    if (level == storedLevel) return true;
    const uint32_t factor = uint8_t(storedLevel - level - 1);
    storedLevel = level;
    if (picture && picture->HasMask()) {
        uint8_t* m = picture->mask;
        const size_t n = picture->header->maskBytes;
        for (size_t i = 0; i < n; ++i) m[i] = uint8_t((m[i] * factor) >> 8);
    }
    return true;
}

uint8_t ToFullWidthChar(std::string_view source, char* destination) {
    destination[0] = 0;
    if (source.empty()) return 0;
    const uint8_t b = uint8_t(source[0]);
    if (IsCp932LeadByte(b)) {
        if (source.size() < 2 || source[1] == 0) return 0;  // a lead byte without its second byte
        destination[0] = source[0];
        destination[1] = source[1];
        return 2;
    }
    // Full-width forms of 0x20-0x7E and 0xA1-0xDF, built once from their UTF-16 forms.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        std::u16string forms;
        for (char16_t c = 0x20; c <= 0x7E; ++c) forms.push_back(c == 0x20 ? u'\u3000' : char16_t(0xFF00 + (c - 0x20)));
        forms[size_t('"' - 0x20)] = u'\u2033';   // ″
        forms[size_t('\'' - 0x20)] = u'\u2019';  // ’
        forms[size_t('\\' - 0x20)] = u'\uFFE5';  // ￥
        forms[size_t('-' - 0x20)] = u'\uFF0D';   // －
        forms[size_t('~' - 0x20)] = u'\uFF5E';   // ～
        forms += u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
        for (size_t i = 0; i < forms.size(); ++i) {
            const uint8_t byte = i < 95 ? uint8_t(0x20 + i) : uint8_t(0xA1 + (i - 95));
            const std::string cp = Utf16ToCp932(forms.substr(i, 1));
            if (cp.size() == 2 && IsCp932LeadByte(uint8_t(cp[0]))) t[byte] = uint16_t((uint8_t(cp[0]) << 8) | uint8_t(cp[1]));
        }
        return t;
    }();
    const uint16_t code = table[b];
    if (code == 0) return 0;
    destination[0] = char(code >> 8);
    destination[1] = char(code & 0xFF);
    return 1;
}
