// Layout with the stub font (cell 16, full width 16, half width 8): pen positions, wrap points,
// the line-break rules, the hanging indent, the one-pixel overlap and the result codes.
#include "TextFixture.h"

namespace {

struct LayoutCase {
    const char* name;
    const char* text;        // UTF-8, converted to CP932
    bool kinsoku;
    int32_t width;           // layer width (= right limit); height 200, pitch 20
    std::vector<PenStep> pens;
};

// Width 100: w2 ("。") = 16, so the line-break band starts where a cell's last column passes
// 100 - 32 = 68. Four ordinary characters fit (0, 15, 30, 45); the fifth (last column 75)
// wraps.
const LayoutCase kCases[] = {
    {"pen positions overlap by one column", "あいう", false, 200, {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}}},
    {"half-width advances", "ab", false, 200, {{7, 0, 0}, {14, 0, 0}}},
    {"plain wrap at the right limit, first cell after a wrap advances fully", "あいうえ", false, 40,
     {{15, 0, 0}, {30, 0, 0}, {16, 20, 0}, {31, 20, 0}}},
    {"ordinary character in the band wraps", "あいうえお", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {16, 20, 0}}},
    {"one full stop hangs", "ああああ。", true, 100, {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}}},
    {"full stop and closing bracket hang (run of 4, bracket last)", "ああああ。」", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {90, 0, 0}}},
    {"closing bracket then full stop: the full stop wraps", "ああああ」。", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {16, 20, 0}}},
    {"two full stops: the second wraps", "ああああ。。", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {16, 20, 0}}},
    {"a closer at a line start is kept on the line before", "ああああ』", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}}},
    {"an opener at a line end goes to the next line", "ああああ「あ", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {16, 20, 0}, {31, 20, 0}}},
    {"greater-than signs always stay (and leave the layer)", "ああああ＞＞＞", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {90, 0, 0}, {105, 0, 3}}},
    {"half-width punctuation adds one unit each (the first is before the band)", "ああああ!!!!", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {67, 0, 0}, {74, 0, 0}, {81, 0, 0}, {8, 20, 0}}},
    {"a run longer than a line", "ああああーーーーーーーーーー", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {16, 20, 0}, {31, 20, 0}, {46, 20, 0},
      {61, 20, 0}, {76, 20, 0}, {16, 40, 0}, {31, 40, 0}, {46, 40, 0}, {61, 40, 0}}},
    {"hanging indent under the character after the bracket", "「ああああ", true, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {32, 20, 0}}},
    {"half-width opener indents by its own width", "(あああああ", true, 100,
     {{7, 0, 0}, {22, 0, 0}, {37, 0, 0}, {52, 0, 0}, {67, 0, 0}, {24, 20, 0}}},
    {"without kinsoku no indent", "「ああああああ", false, 100,
     {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {90, 0, 0}, {16, 20, 0}}},
    {"new-line escape starts the line at the indent", "「あ\\Rい", true, 200, {{15, 0, 0}, {30, 0, 0}, {16, 20, 0}, {31, 20, 0}}},
    {"lower-case new line, unicode and backslash escapes", "あ\\r\\u3042\\\\", false, 200,
     {{15, 0, 0}, {0, 20, 0}, {15, 20, 0}, {22, 20, 0}}},
    {"a lone backslash is a character", "\\x", false, 200, {{7, 0, 0}, {14, 0, 0}}},
};

TEST(LayoutTest, PenPositionsAndWrapPoints) {
    TextFont font = StubTextFont();
    for (const LayoutCase& c : kCases) {
        TextLayer layer = MakeLayer(c.width, 200, 20);
        CGImage target = MakeTarget(uint16_t(c.width + 40), 200);
        EXPECT_EQ(DrawAll(&layer, &target, font, Sj(c.text), c.kinsoku), c.pens) << c.name;
    }
}

TEST(LayoutTest, KinsokuRunEndsAtANewLine) {
    // Right limit 40: every cell is in the band (last column > 40 - 32). A full stop hangs
    // (run 2); after a new line a second full stop starts a run of its own and hangs again,
    // instead of making a run of 4 that would wrap it to a third line.
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(200, 200, 20);
    SetBakLogTextLimitLR(&layer, 0, 40);
    CGImage target = MakeTarget(200, 200);
    std::vector<PenStep> expected = {{15, 0, 0}, {0, 20, 0}, {15, 20, 0}};
    EXPECT_EQ(DrawAll(&layer, &target, font, Sj("。\\R。"), true), expected);
    EXPECT_EQ(layer.kinsokuRun, 2);
}

TEST(LayoutTest, UnicodeCharactersWrapAtTheLimitLessOneFullStop) {
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(100, 200, 20);
    CGImage target = MakeTarget(100, 200);
    // Last columns 15, 30, 45, 60, 75; the sixth (90) passes 100 - 16 and wraps, even a full stop.
    std::vector<PenStep> pens;
    for (char16_t ch : std::u16string(u"ああああああ。")) {
        uint8_t r = DrawUnicodeChar(&layer, &target, font, ColorBGR{}, false, ch, nullptr, true);
        pens.push_back({layer.cursorX, layer.cursorY, r});
    }
    std::vector<PenStep> expected = {{15, 0, 0}, {30, 0, 0}, {45, 0, 0}, {60, 0, 0}, {75, 0, 0}, {16, 20, 0}, {31, 20, 0}};
    EXPECT_EQ(pens, expected);
}

TEST(LayoutTest, OutRectangleAndLeftLimit) {
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(200, 100, 20);
    SetBakLogTextLimitLR(&layer, 10, 50);
    SetBakLogTextPosX(&layer, 10);
    CGImage target = MakeTarget(200, 100);
    RECT out{};
    const std::string text = Sj("あいう");
    std::string_view rest(text);
    std::vector<RECT> outs;
    while (size_t n = TextCharLength(rest)) {
        DrawTextChar(&layer, &target, font, ColorBGR{}, false, rest.substr(0, n), &out, false);
        outs.push_back(out);
        rest.remove_prefix(n);
    }
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0], MakeRect(25, 0, 25, 16));
    EXPECT_EQ(outs[1], MakeRect(40, 0, 40, 16));
    // Last column 55 > 50: wraps to the left limit with the full width.
    EXPECT_EQ(outs[2], MakeRect(26, 20, 26, 36));
}

TEST(LayoutTest, ResultCodes) {
    TextFont font = StubTextFont();
    const std::string a = Sj("あ");
    {
        // Pitch smaller than the character: drawn, result 1.
        TextLayer layer = MakeLayer(100, 100, 10);
        CGImage target = MakeTarget(100, 100);
        EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{9, 9, 9}, false, a, nullptr, false), TEXT_PITCH_SMALL);
        EXPECT_EQ(MaskAt(target, 0, 0), 255);
    }
    {
        // No image: nothing done, the pen stays, the out rectangle is still filled.
        TextLayer layer = MakeLayer(100, 100, 20);
        SetBakLogTextPosX(&layer, 5);
        CGImage empty;
        RECT out{1, 1, 1, 1};
        EXPECT_EQ(DrawTextChar(&layer, &empty, font, ColorBGR{}, false, a, &out, false), TEXT_NO_IMAGE);
        EXPECT_EQ(layer.cursorX, 5);
        EXPECT_EQ(out, MakeRect(5, 0, 0, 0));
        // A font record without font draws nothing either.
        CGImage target = MakeTarget(100, 100);
        EXPECT_EQ(DrawTextChar(&layer, &target, TextFont{}, ColorBGR{}, false, a, nullptr, false), TEXT_NO_IMAGE);
    }
    {
        // Below the layer: result 3, not drawn, the pen advances.
        TextLayer layer = MakeLayer(100, 30, 20);
        CGImage target = MakeTarget(100, 60);
        SetBakLogTextPosY(&layer, 20);
        EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{}, false, a, nullptr, false), TEXT_OUTSIDE);
        EXPECT_EQ(layer.cursorX, 15);
        EXPECT_EQ(MaskAt(target, 3, 30), 0);
        // Asked to draw outside: drawn.
        EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{}, true, a, nullptr, false), TEXT_DRAWN);
        EXPECT_EQ(MaskAt(target, 20, 29), 255);
    }
}

TEST(LayoutTest, OutsideTestUsesTheLinePitch) {
    // Pitch 24 above the cell height 16: the second line's cell reaches row 48 of a 40-row
    // layer although cursorY + 16 = 40 fits.
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(100, 40, 24);
    CGImage target = MakeTarget(100, 60);
    const std::string a = Sj("あ");
    EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{}, false, a, nullptr, false), TEXT_DRAWN);
    StartNewTextLine(&layer);
    EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{}, false, a, nullptr, false), TEXT_OUTSIDE);
    EXPECT_EQ(MaskAt(target, 3, 45), 0);
}

TEST(LayoutTest, CellsSitOnTheBottomOfTheLine) {
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(100, 100, 24);
    CGImage target = MakeTarget(100, 100);
    DrawTextChar(&layer, &target, font, ColorBGR{}, false, Sj("あ"), nullptr, false);
    // Top = 0 + 24 - 16 = 8.
    EXPECT_EQ(MaskAt(target, 0, 7), 0);
    EXPECT_EQ(MaskAt(target, 0, 8), 255);
    EXPECT_EQ(MaskAt(target, 0, 23), 255);
    EXPECT_EQ(MaskAt(target, 0, 24), 0);
}

TEST(LayoutTest, OnePixelOverlapAndFirstCellAfterAWrap) {
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(40, 100, 20);
    CGImage target = MakeTarget(60, 100);
    const std::string a = Sj("あ");
    DrawTextChar(&layer, &target, font, ColorBGR{0, 0, 200}, false, a, nullptr, false);   // red, columns 0-15
    DrawTextChar(&layer, &target, font, ColorBGR{200, 0, 0}, false, a, nullptr, false);   // blue, columns 15-30
    EXPECT_EQ(PixelAt(target, 14, 5), (Bgr{0, 0, 200}));
    EXPECT_EQ(PixelAt(target, 15, 5), (Bgr{200, 0, 0}));  // the shared column
    EXPECT_EQ(PixelAt(target, 30, 5), (Bgr{200, 0, 0}));
    DrawTextChar(&layer, &target, font, ColorBGR{0, 200, 0}, false, a, nullptr, false);   // wraps: 0-15, row 20
    DrawTextChar(&layer, &target, font, ColorBGR{0, 0, 200}, false, a, nullptr, false);   // 16-31
    EXPECT_EQ(PixelAt(target, 15, 25), (Bgr{0, 200, 0}));
    EXPECT_EQ(PixelAt(target, 16, 25), (Bgr{0, 0, 200}));
}

TEST(LayoutTest, NoReadPastTheWorkSurface) {
    // A 16-pixel cell on a 10 x 10 layer drawn outside: only what the layer-sized work surface
    // holds is copied.
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(10, 10, 16);
    SetBakLogTextLimitLR(&layer, 0, 100);  // no wrap
    CGImage target = MakeTarget(40, 40);
    EXPECT_EQ(DrawTextChar(&layer, &target, font, ColorBGR{}, true, Sj("あ"), nullptr, false), TEXT_DRAWN);
    EXPECT_EQ(MaskAt(target, 9, 9), 255);
    EXPECT_EQ(MaskAt(target, 10, 5), 0);
    EXPECT_EQ(MaskAt(target, 5, 10), 0);
}

TEST(LayoutTest, TextCharLength) {
    struct Case { const char* text; size_t length; };
    const Case cases[] = {
        {"", 0}, {"a", 1}, {"\\u3042x", 6}, {"\\U30FB", 6}, {"\\u30G0", 1}, {"\\u30", 1}, {"\\R", 2},
        {"\\r", 2}, {"\\\\", 2}, {"\\n", 1}, {"\x82\xA0", 2}, {"\x82", 1}, {"\xB1", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(TextCharLength(c.text), c.length) << c.text;
}

TEST(LayoutTest, LayerStateAndPitchZero) {
    TextFont font = StubTextFont();
    TextLayer layer;
    ConstructTextLayer(&layer);
    EXPECT_EQ(layer.shadowOn, 1);
    // Never set up: asking for the reveal mask does nothing.
    SetMsgWndPartVisible(&layer, true);
    EXPECT_EQ(layer.revealOn, 0);
    SetupTextLayer(&layer, 120, 50, 0, true);
    EXPECT_EQ(layer.rightLimit, 120);
    DrawTextChar(&layer, nullptr, font, ColorBGR{}, false, Sj("「"), nullptr, true);
    StartNewTextLine(&layer);
    EXPECT_EQ(layer.cursorY, 0);  // pitch 0 never moves down
    // Reset without a target only moves the pen and clears the reveal mask; the reveal
    // rectangles stay.
    SetMsgWndPartVisible(&layer, true);
    layer.revealFading = MakeRect(1, 2, 3, 4);
    SetBakLogTextPosX(&layer, 30);
    ResetTextLayer(&layer, nullptr);
    EXPECT_EQ(layer.cursorX, 0);
    EXPECT_EQ(layer.revealFading, MakeRect(1, 2, 3, 4));
    EXPECT_TRUE(HasPendingTextReveal(layer));
    SetMsgWndPartVisible(&layer, false);
    EXPECT_FALSE(layer.revealMask.HasImage());
    EXPECT_FALSE(HasPendingTextReveal(layer));
    DestroyTextLayer(&layer);
}

TEST(LayoutTest, ResetClearsTheTargetMaskAndTheLineStartState) {
    TextFont font = StubTextFont();
    TextLayer layer = MakeLayer(100, 60, 20);
    CGImage target = MakeTarget(100, 60);
    DrawAll(&layer, &target, font, Sj("「ああ"), true);
    EXPECT_EQ(layer.indent.cx, 16);
    EXPECT_EQ(MaskAt(target, 2, 5), 255);
    ResetTextLayer(&layer, &target);
    EXPECT_EQ(MaskAt(target, 2, 5), 0);
    EXPECT_EQ(layer.indent.cx, 0);
    EXPECT_EQ(layer.drawnCount, 0u);
    DrawAll(&layer, &target, font, Sj("ああ"), true);
    ResetTextLayerIndent(&layer);
    EXPECT_EQ(layer.cursorX, 30);  // the pen stays
    EXPECT_EQ(layer.drawnCount, 0u);
}

}  // namespace
