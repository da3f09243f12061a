// Glyph pixels with the stub font: shadow and blend rules, the three-stage reveal, one-line
// drawing, the old-page fade and the full-width conversion.
#include <atomic>

#include "TextFixture.h"
#include "common/PreciseTimer.h"

namespace {

void FillPixels(CGImage* image, Bgr c) {
    for (uint32_t y = 0; y < image->Height(); ++y) {
        for (uint32_t x = 0; x < image->Width(); ++x) {
            uint8_t* p = GetCgbPixelPtr(*image, int32_t(x), int32_t(y));
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

TEST(DrawTest, ShadowThenGlyphPerPixel) {
    StubFontSpec spec;
    spec.fill = 200;
    TextFont font = StubTextFont(spec);
    font.shadowPercent = 50;
    font.shadowColor = ColorBGR{1, 2, 3};
    const ColorBGR ink{100, 110, 120};
    const Bgr glyph{100, 110, 120}, shadow{1, 2, 3};
    struct Case {
        int32_t sx, sy;
        int x, y;
        Bgr colour;
        uint8_t mask;
    };
    const Case cases[] = {
        // Positive offsets: the glyph covers its own shadow, the strip right and below stays.
        {1, 1, 5, 5, glyph, 200}, {1, 1, 0, 0, glyph, 200}, {1, 1, 16, 5, shadow, 100}, {1, 1, 5, 16, shadow, 100},
        {1, 1, 16, 16, shadow, 100}, {1, 1, 17, 5, Bgr{0, 0, 0}, 0},
        // Negative offsets: each shadow pixel is written after the glyph pixel above and left of
        // it, so the shadow overwrites the glyph except on the last row and column.
        {-1, -1, 5, 5, shadow, 100}, {-1, -1, 15, 15, glyph, 200}, {-1, -1, 15, 5, glyph, 200},
        {-1, -1, 5, 15, glyph, 200},
    };
    for (const Case& c : cases) {
        font.shadowX = c.sx;
        font.shadowY = c.sy;
        TextLayer layer = MakeLayer(60, 40, 16);
        CGImage target = MakeTarget(60, 40);
        DrawTextChar(&layer, &target, font, ink, false, Sj("あ"), nullptr, false);
        EXPECT_EQ(PixelAt(target, c.x, c.y), c.colour) << c.sx << " at " << c.x << "," << c.y;
        EXPECT_EQ(MaskAt(target, c.x, c.y), c.mask) << c.sx << " at " << c.x << "," << c.y;
    }
    // The layer's shadow switch turns it off.
    font.shadowX = font.shadowY = 1;
    TextLayer layer = MakeLayer(60, 40, 16);
    SetBakLogShadow(&layer, 0);
    CGImage target = MakeTarget(60, 40);
    DrawTextChar(&layer, &target, font, ink, false, Sj("あ"), nullptr, false);
    EXPECT_EQ(MaskAt(target, 16, 16), 0);
}

TEST(DrawTest, GlyphBlendRules) {
    struct Case {
        const char* what;
        uint8_t fill;       // coverage a
        bool withMask;
        uint8_t maskBefore;
        Bgr before;
        ColorBGR ink;
        Bgr after;
        uint8_t maskAfter;
    };
    const Case cases[] = {
        {"mask above coverage blends", 128, true, 255, {10, 20, 30}, {210, 120, 30}, {110, 70, 30}, 255},
        {"blend toward a darker ink shifts arithmetically", 100, true, 255, {200, 200, 200}, {100, 100, 100},
         {160, 160, 160}, 255},
        {"mask at most the coverage takes the ink", 128, true, 128, {10, 20, 30}, {210, 120, 30}, {210, 120, 30}, 128},
        {"mask below the coverage takes the ink and rises", 128, true, 50, {10, 20, 30}, {210, 120, 30},
         {210, 120, 30}, 128},
        {"full coverage takes the ink", 255, true, 255, {10, 20, 30}, {210, 120, 30}, {210, 120, 30}, 255},
        {"a target without mask is opaque: blended", 100, false, 0, {200, 200, 200}, {100, 100, 100},
         {160, 160, 160}, 0},
    };
    for (const Case& c : cases) {
        StubFontSpec spec;
        spec.fill = c.fill;
        TextFont font = StubTextFont(spec);
        TextLayer layer = MakeLayer(40, 40, 16);
        CGImage target = MakeTarget(40, 40, c.withMask);
        FillPixels(&target, c.before);
        if (c.withMask) FillImageAlpha(&target, c.maskBefore);
        DrawTextChar(&layer, &target, font, c.ink, false, Sj("あ"), nullptr, false);
        EXPECT_EQ(PixelAt(target, 4, 4), c.after) << c.what;
        EXPECT_EQ(MaskAt(target, 4, 4), c.maskAfter) << c.what;
        EXPECT_EQ(PixelAt(target, 20, 4), c.before) << c.what;  // outside the cell
    }
}

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer = MakeLayer(100, 40, 20);
        SetMsgWndPartVisible(&layer, true);
        target = MakeTarget(100, 40);
    }
    void Draw(const char* utf8) { DrawTextChar(&layer, &target, font, ColorBGR{255, 255, 255}, false, Sj(utf8), nullptr, false); }
    // Mask bytes of row 10 (inside every cell: top 4, bottom 20) at the given columns.
    std::vector<int> Row(std::initializer_list<int> columns) {
        std::vector<int> v;
        for (int x : columns) v.push_back(MaskAt(target, x, 10));
        return v;
    }
    TextFont font = StubTextFont();
    TextLayer layer;
    CGImage target;
};

TEST_F(RevealTest, MaskAfterEachStage) {
    ASSERT_TRUE(layer.revealMask.HasImage());
    // Width 16: step 128 / 16 = 8. A new cell ramps from 128: (128 - 8c) * 255 >> 8.
    Draw("あ");
    EXPECT_EQ(Row({0, 1, 15, 16}), (std::vector<int>{127, 119, 7, 0}));
    EXPECT_EQ(GetMskPtr(layer.revealMask, 5, 10)[0], 255);  // the final coverage waits in the reveal mask
    EXPECT_EQ(MaskAt(target, 5, 3), 0);
    // The second character: the first ramps from 255, the second (from column 15) from 128.
    Draw("あ");
    EXPECT_EQ(Row({0, 1, 14, 15, 16, 30, 31}), (std::vector<int>{254, 246, 142, 127, 119, 7, 0}));
    // No new character: the first is finished, the second ramps from 255.
    EXPECT_TRUE(ApplyTextReveal(&layer, &target));
    EXPECT_EQ(Row({0, 14, 15, 16, 30}), (std::vector<int>{255, 255, 254, 246, 134}));
    EXPECT_TRUE(HasPendingTextReveal(layer));
    EXPECT_TRUE(ApplyTextReveal(&layer, &target));
    EXPECT_EQ(Row({0, 15, 16, 30, 31}), (std::vector<int>{255, 255, 255, 255, 0}));
    EXPECT_FALSE(HasPendingTextReveal(layer));
    EXPECT_FALSE(ApplyTextReveal(&layer, &target));
}

TEST_F(RevealTest, EveryCharacterIsRevealed) {
    Draw("あ");
    Draw("い");
    Draw("う");
    Draw("え");
    while (HasPendingTextReveal(layer)) ApplyTextReveal(&layer, &target);
    for (int x = 0; x <= 60; ++x) {
        for (int y = 4; y < 20; ++y) ASSERT_EQ(MaskAt(target, x, y), 255) << x << "," << y;
    }
}

TEST_F(RevealTest, ShadowStripIsRevealedWithItsCell) {
    font.shadowX = 2;
    font.shadowY = 2;
    font.shadowPercent = 50;
    Draw("あ");
    while (HasPendingTextReveal(layer)) ApplyTextReveal(&layer, &target);
    EXPECT_EQ(MaskAt(target, 17, 10), 127);  // right of the last cell
    EXPECT_EQ(MaskAt(target, 5, 21), 127);   // below it
    EXPECT_EQ(MaskAt(target, 5, 10), 255);
}

TEST_F(RevealTest, NothingWithoutRevealMask) {
    SetMsgWndPartVisible(&layer, false);
    layer.revealNew = MakeRect(0, 0, 10, 10);
    EXPECT_FALSE(ApplyTextReveal(&layer, &target));
    Draw("あ");
    EXPECT_EQ(MaskAt(target, 5, 10), 255);  // coverage straight into the target's mask
}

TEST(DrawLineTest, OneLineAtThePen) {
    StubFontSpec spec;
    spec.fill = 128;
    TextFont font = StubTextFont(spec);
    TextLayer layer = MakeLayer(100, 30, 0);
    SetBakLogTextPosX(&layer, 2);
    CGImage target = MakeTarget(100, 30);
    TextSize size;
    EXPECT_EQ(DrawTextToCgb(&layer, &target, font, ColorBGR{7, 8, 9}, Sj("あいう"), &size), TEXT_DRAWN);
    EXPECT_EQ(size.cx, 48);
    EXPECT_EQ(size.cy, 16);
    EXPECT_EQ(layer.cursorX, 2);  // the pen does not move
    EXPECT_EQ(layer.charRight, 50);
    EXPECT_EQ(layer.charBottom, 16);
    // Characters at 0, 15, 30 of the line: overlapping ink is combined, 128 over 128 = 192.
    EXPECT_EQ(MaskAt(target, 2 + 5, 5), 128);
    EXPECT_EQ(MaskAt(target, 2 + 15, 5), 192);
    EXPECT_EQ(MaskAt(target, 2 + 45, 5), 128);
    EXPECT_EQ(MaskAt(target, 2 + 46, 5), 0);
    EXPECT_EQ(MaskAt(target, 2 + 5, 16), 0);  // no pitch offset: rows 0-15
    EXPECT_EQ(PixelAt(target, 2 + 5, 5), (Bgr{7, 8, 9}));
}

TEST(DrawLineTest, EscapesWidthAndResults) {
    TextFont font = StubTextFont();
    CGImage target = MakeTarget(100, 30);
    {
        TextLayer layer = MakeLayer(100, 30, 0);
        TextSize size;
        EXPECT_EQ(DrawTextToCgb(&layer, &target, font, ColorBGR{}, Sj("\\u3042a"), &size), TEXT_DRAWN);
        EXPECT_EQ(size.cx, 24);
    }
    {
        // A name wider than its layer is not drawn at all.
        TextLayer layer = MakeLayer(40, 30, 0);
        CGImage t = MakeTarget(100, 30);
        TextSize size{5, 5};
        EXPECT_EQ(DrawTextToCgb(&layer, &t, font, ColorBGR{}, Sj("あいう"), &size), TEXT_OUTSIDE);
        EXPECT_EQ(size.cx, 0);
        EXPECT_EQ(MaskAt(t, 3, 3), 0);
        CGImage empty;
        EXPECT_EQ(DrawTextToCgb(&layer, &empty, font, ColorBGR{}, Sj("あ"), &size), TEXT_NO_IMAGE);
    }
}

TEST(FullWidthTest, Conversions) {
    struct Case {
        const char* source;
        uint8_t result;
        uint16_t code;  // written bytes, 0 = destination[0] is 0
    };
    const Case cases[] = {
        {"A", 1, 0x8260}, {"z", 1, 0x829A}, {"0", 1, 0x824F}, {" ", 1, 0x8140}, {"\\", 1, 0x818F},
        {"\"", 1, 0x818D}, {"'", 1, 0x8166}, {"-", 1, 0x817C}, {"~", 1, 0x8160}, {"!", 1, 0x8149},
        {"\xB1", 1, 0x8341},  // ｱ ア
        {"\xA6", 1, 0x8392},  // ｦ ヲ
        {"\xDD", 1, 0x8393},  // ﾝ ン
        {"\xDE", 1, 0x814A},  // ﾞ ゛
        {"\xDF", 1, 0x814B},  // ﾟ ゜
        {"\xA1", 1, 0x8142},  // ｡ 。
        {"\xA2", 1, 0x8175},  // ｢ 「
        {"\xB0", 1, 0x815B},  // ｰ ー
        {"\x82\xA0", 2, 0x82A0},
        {"\x01", 0, 0}, {"\x7F", 0, 0}, {"\xA0", 0, 0}, {"\x80", 0, 0}, {"\x82", 0, 0},
    };
    for (const Case& c : cases) {
        char out[2] = {'x', 'x'};
        EXPECT_EQ(ToFullWidthChar(c.source, out), c.result) << c.source;
        if (c.code) EXPECT_EQ((uint8_t(out[0]) << 8) | uint8_t(out[1]), c.code) << c.source;
        else EXPECT_EQ(out[0], 0) << c.source;
    }
    // Every printable ASCII character and every half-width katakana has a form: 158.
    int forms = 0;
    for (int b = 0; b < 256; ++b) {
        char in[2] = {char(b), 0}, out[2];
        if (!IsCp932LeadByte(uint8_t(b)) && ToFullWidthChar(std::string_view(in, 1), out) == 1) ++forms;
    }
    EXPECT_EQ(forms, 158);
}

class FakeFadeClock : public Clock {
public:
    int64_t ReadCounter() override { return now.load(); }
    int64_t ReadFrequency() override { return 1000; }
    void Sleep(uint32_t ms) override { now += ms; }
    std::atomic<int64_t> now{5000};
};

TEST(FadeTest, EachFadeStartsFromLevelZero) {
    FakeFadeClock clock;
    SetClock(&clock);
    gTimerQueueMode.store(0);
    gGameSpeedLevel.store(0);
    CGImage picture = MakeTarget(4, 4);
    FillImageAlpha(&picture, 200);
    for (int fade = 0; fade < 2; ++fade) {
        SCOPED_TRACE(fade);
        const uint8_t before = MaskAt(picture, 1, 1);
        EXPECT_TRUE(StepMsgWndTextFade(&picture));  // starts: level 0, nothing changes
        EXPECT_EQ(MaskAt(picture, 1, 1), before);
        clock.now += 10;                             // level 17: factor 255 - 17 = 238
        EXPECT_TRUE(StepMsgWndTextFade(&picture));
        EXPECT_EQ(MaskAt(picture, 1, 1), (before * 238) >> 8);
        EXPECT_TRUE(StepMsgWndTextFade(&picture));   // same level: unchanged
        EXPECT_EQ(MaskAt(picture, 1, 1), (before * 238) >> 8);
        clock.now += 140;
        EXPECT_FALSE(StepMsgWndTextFade(&picture));  // 150 ms: ended
    }
    SetClock(nullptr);
}

}  // namespace
