// Layout and drawing of arbitrary CP932 text (escapes, lead bytes at the end, invalid pairs)
// with the stub font: the first bytes choose the layer, limits, pitch, font, shadow and flags.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "platform/Platform.h"
#include "text/TextLayer.h"

namespace {

int32_t Signed(uint8_t b, int32_t range) { return int32_t(b % (2 * range + 1)) - range; }

// Real faces are kept between runs (opening one costs more than a run).
std::shared_ptr<Font> RealFont(int32_t height, int32_t width, int32_t weight) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, std::shared_ptr<Font>> fonts;
    if (fonts.size() > 64) fonts.clear();  // bounds the glyph caches of a long run
    auto& f = fonts[{height, width, weight}];
    if (!f) f = OpenFont(Utf8ToCp932("ＭＳ ゴシック"), height, width, weight);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    StubFontSpec spec;
    spec.height = 1 + data[0] % 40;
    spec.ascent = data[1] % (spec.height + 1);
    spec.fullAdvance = data[2] % 48;
    spec.halfAdvance = data[3] % 24;
    spec.inset = Signed(data[4], 4);
    spec.fill = data[5];
    spec.edge = data[6] & 0x80 ? data[6] : 0;
    TextFont font;
    // Bit 5 of byte 11: a real face ("ＭＳ ゴシック") of a height from -48 to 48.
    font.face = data[11] & 0x20 ? RealFont(Signed(data[0], 48), data[2] % 40, data[3] & 1 ? 700 : 400)
                                : OpenStubFont(spec);
    font.shadowX = Signed(data[7], 6);
    font.shadowY = Signed(data[8], 6);
    font.shadowPercent = uint8_t(data[9] % 101);
    const int32_t width = 1 + data[10] % 120, height = 1 + (data[10] >> 1) % 90;
    const uint8_t flags = data[11];

    TextLayer layer;
    ConstructTextLayer(&layer);
    SetupTextLayer(&layer, width, height, Signed(flags, 30), true);
    if (flags & 0x01) SetMsgWndPartVisible(&layer, true);
    if (flags & 0x02) SetBakLogTextLimitLR(&layer, Signed(data[9], 20), width + Signed(data[8], 20));
    CGImage target;
    CreateCGImage(&target, uint16_t(width + (flags >> 4)), uint16_t(height + (flags >> 5)), (flags & 0x04) != 0);

    std::string_view text(reinterpret_cast<const char*>(data + 12), size - 12);
    std::string_view rest = text;
    RECT out;
    while (!rest.empty()) {
        const size_t n = TextCharLength(rest);
        if (n == 0) {  // a NUL ends one text; the next begins after it
            rest.remove_prefix(1);
            ResetTextLayerIndent(&layer);
            continue;
        }
        DrawTextChar(&layer, &target, font, ColorBGR{1, 2, 3}, (flags & 0x08) != 0, rest.substr(0, n), &out,
                     (flags & 0x10) != 0);
        rest.remove_prefix(n);
    }
    if (flags & 0x40) {
        // The same bytes as UTF-16 characters.
        for (size_t i = 12; i + 1 < size; i += 2) {
            const char16_t ch = char16_t(data[i] | (data[i + 1] << 8));
            DrawUnicodeChar(&layer, &target, font, ColorBGR{7, 8, 9}, (flags & 0x08) != 0, ch, &out, (flags & 0x10) != 0);
        }
    }
    while (HasPendingTextReveal(layer)) ApplyTextReveal(&layer, &target);
    TextSize lineSize;
    DrawTextToCgb(&layer, &target, font, ColorBGR{4, 5, 6}, text, &lineSize);
    char full[2];
    for (size_t i = 0; i < text.size(); ++i) ToFullWidthChar(text.substr(i), full);
    DestroyTextLayer(&layer);
    return 0;
}
