// A page of Japanese text in the IPA Gothic face that stands in for "ＭＳ ゴシック" (28 px, shadow,
// hanging indent, hanging punctuation), drawn into a text picture and laid over a panel colour,
// compared with tests/golden/text_page.png (re-record with ZARN_REGOLD=1, then look at it).
#include <thread>

#include "TextFixture.h"
#include "scene/GoldenFrame.h"

namespace {

TEST(GoldenPageTest, IpaGothicPage) {
    constexpr uint16_t W = 480, H = 160;
    TextLayer layer = MakeLayer(W - 20, H - 10, 34);
    SetBakLogTextLimitLR(&layer, 0, W - 20);
    CGImage text = MakeTarget(W, H);
    TextFont font;
    font.face = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 400);
    font.shadowX = 2;
    font.shadowY = 2;
    font.shadowPercent = 70;
    const std::string page =
        Sj("「吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。」ABC 123\\R何でも薄暗い所で、");
    DrawAll(&layer, &text, font, page, true);
    // Over a panel of (40, 60, 120) (blue, green, red).
    std::vector<uint8_t> out(size_t(W) * H * 3);
    const uint8_t panel[3] = {120, 60, 40};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = GetCgbPixelPtr(text, x, y);
            const uint32_t m = MaskAt(text, x, y);
            for (int k = 0; k < 3; ++k) out[(size_t(y) * W + size_t(x)) * 3 + size_t(k)] = uint8_t((p[k] * m + panel[k] * (255 - m)) / 255);
        }
    }
    ExpectGoldenPixels(out, W, H, "text_page");
}

TEST(FontThreadsTest, GlyphsFromSeveralThreadsMatchOneThread) {
    auto font = OpenFont(Sj("ＭＳ 明朝"), 24, 0, 400);
    auto reference = OpenFont(Sj("ＭＳ 明朝"), 24, 0, 400);
    const std::u16string chars = u"吾輩は猫である名前はまだ無いどこで生れたかとんと見当がつかぬ何でも薄暗いじめじめした所";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < chars.size(); ++i) font->Glyph(chars[(i + size_t(t) * 7) % chars.size()]);
        });
    }
    for (std::thread& th : threads) th.join();
    for (char16_t c : chars) {
        EXPECT_EQ(font->Glyph(c).pixels, reference->Glyph(c).pixels);
        EXPECT_EQ(font->Glyph(c).advance, reference->Glyph(c).advance);
    }
}

}  // namespace
