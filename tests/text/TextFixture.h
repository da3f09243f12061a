// Shared helpers of the text tests: CP932 strings, the stub font, targets and pen traces.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/CGImage.h"
#include "platform/Font.h"
#include "platform/Platform.h"
#include "text/TextLayer.h"

inline std::string Sj(const char* utf8) { return Utf8ToCp932(utf8); }

// The stub font of most tests: cell 16 (ascent 14), full width 16, half width 8.
inline TextFont StubTextFont(StubFontSpec spec = StubFontSpec{}) {
    TextFont f;
    f.face = OpenStubFont(spec);
    return f;
}

// A plain target with an 8-bit mask, all pixels 0.
inline CGImage MakeTarget(uint16_t w, uint16_t h, bool withMask = true) {
    CGImage image;
    CreateCGImage(&image, w, h, withMask);
    return image;
}

inline uint8_t MaskAt(const CGImage& image, int x, int y) { return ReadCgbMaskValue(image, x, y); }

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};
inline std::ostream& operator<<(std::ostream& os, const Bgr& c) {
    return os << "(" << int(c.b) << "," << int(c.g) << "," << int(c.r) << ")";
}
inline Bgr PixelAt(const CGImage& image, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(image, x, y);
    return p ? Bgr{p[0], p[1], p[2]} : Bgr{0, 0, 0};
}

struct PenStep {
    int32_t x, y;     // pen after the character
    uint8_t result;
};
inline bool operator==(const PenStep& a, const PenStep& b) { return a.x == b.x && a.y == b.y && a.result == b.result; }
inline std::ostream& operator<<(std::ostream& os, const PenStep& s) {
    return os << "{" << s.x << "," << s.y << "," << int(s.result) << "}";
}

// Draws a CP932 text character by character and returns the pen after each one.
inline std::vector<PenStep> DrawAll(TextLayer* layer, CGImage* target, const TextFont& font, const std::string& cp932,
                                    bool kinsoku, bool drawOutside = false) {
    std::vector<PenStep> steps;
    std::string_view rest(cp932);
    while (size_t n = TextCharLength(rest)) {
        uint8_t r = DrawTextChar(layer, target, font, ColorBGR{255, 255, 255}, drawOutside, rest.substr(0, n), nullptr,
                                 kinsoku);
        steps.push_back({layer->cursorX, layer->cursorY, r});
        rest.remove_prefix(n);
    }
    return steps;
}

inline TextLayer MakeLayer(int32_t w, int32_t h, int32_t pitch) {
    TextLayer layer;
    ConstructTextLayer(&layer);
    SetupTextLayer(&layer, w, h, pitch, true);
    return layer;
}
