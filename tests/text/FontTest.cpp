// The font service on the installed IPA faces: the alias file, the cell geometry of the
// substitutes, width and weight, fallback faces, the face list, and the script font table
// with its shared fonts.
#include <algorithm>

#include "TextFixture.h"
#include "text/ScriptFonts.h"

namespace {

TEST(FontTest, AliasFileMapsDesktopFacesToIpaFaces) {
    const std::string path = GetFontAliasFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("data/fonts/zarn-fonts.conf"), std::string::npos);
    struct Case { const char* face; const char* family; };
    const Case cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"}, {"ＭＳ 明朝", "IPAMincho"},
        {"MS Mincho", "IPAMincho"}, {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
        {"MS UI Gothic", "IPAPGothic"}, {"メイリオ", "IPAPGothic"}, {"ＭＳ Ｐ明朝", "IPAPMincho"},
        // An unknown face still gets a Japanese face (lang=ja is always asked for).
        {"NoSuchFace", "IPAGothic"},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchFontFamily(Sj(c.face)), c.family) << c.face;
}

TEST(FontTest, SubstituteCellMeasuresAsTheDesktopFace) {
    // The MS faces have a cell of one em: full width = cell, half width = half of it.
    for (int32_t height : {28, -28, 16, 25}) {
        SCOPED_TRACE(height);
        auto font = OpenFont(Sj("ＭＳ ゴシック"), height, 0, 400);
        const int32_t cell = height < 0 ? -height : height;
        EXPECT_EQ(font->FamilyName(), "IPAGothic");
        EXPECT_TRUE(font->Substituted());
        EXPECT_EQ(font->Metrics().height, cell);
        EXPECT_DOUBLE_EQ(font->Metrics().emPixels, double(cell));
        EXPECT_EQ(font->Advance(U'あ'), cell);
        EXPECT_EQ(font->Advance(U'漢'), cell);
        EXPECT_EQ(font->Advance(U'。'), cell);
        EXPECT_EQ(font->Advance(U'A'), (cell + 1) / 2);  // half an em, rounded
        TextExtent e = font->Extent(u"あいA");
        EXPECT_EQ(e.cx, cell * 2 + (cell + 1) / 2);
        EXPECT_EQ(e.cy, cell);
        EXPECT_EQ(font->Metrics().ascent + font->Metrics().descent, cell);
    }
    // Under its own name the face keeps its Windows metrics (a cell above one em).
    auto own = OpenFont(Sj("IPAGothic"), 28, 0, 400);
    EXPECT_FALSE(own->Substituted());
    EXPECT_EQ(own->Metrics().height, 28);
    EXPECT_LT(own->Metrics().emPixels, 27.0);
}

TEST(FontTest, WidthAndWeight) {
    auto narrow = OpenFont(Sj("ＭＳ ゴシック"), 28, 10, 400);
    EXPECT_EQ(narrow->Metrics().aveCharWidth, 10);
    EXPECT_EQ(narrow->Advance(U'あ'), 20);
    EXPECT_EQ(narrow->Advance(U'A'), 10);
    EXPECT_EQ(narrow->Metrics().height, 28);
    auto bold = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 700);
    EXPECT_TRUE(bold->Metrics().bold);
    EXPECT_EQ(bold->Advance(U'あ'), 29);  // emboldened outlines widen the advance by one pixel
    auto regular = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 0);
    EXPECT_EQ(regular->Metrics().weight, 400);
    // Emboldening adds ink.
    auto ink = [](const GlyphCoverage& g) {
        uint64_t s = 0;
        for (uint8_t v : g.pixels) s += v;
        return s;
    };
    EXPECT_GT(ink(bold->Glyph(U'漢')), ink(regular->Glyph(U'漢')) * 11 / 10);
}

TEST(FontTest, GreyCoverageInsideTheCell) {
    auto font = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 400);
    const GlyphCoverage& g = font->Glyph(U'あ');
    ASSERT_GT(g.width, 0);
    EXPECT_GE(g.left, 0);
    EXPECT_GE(g.top, 0);
    EXPECT_LE(g.left + g.width, 28);
    EXPECT_LE(g.top + g.height, 28);
    const bool grey = std::any_of(g.pixels.begin(), g.pixels.end(), [](uint8_t v) { return v > 0 && v < 255; });
    EXPECT_TRUE(grey);
    // Blanks draw nothing; the same glyph comes from the cache.
    EXPECT_EQ(font->Glyph(U'\u3000').width, 0);
    EXPECT_EQ(font->Advance(U'\u3000'), 28);
    EXPECT_EQ(&font->Glyph(U'あ'), &g);
}

TEST(FontTest, MissingGlyphsComeFromFallbackFaces) {
    auto font = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 400);
    // Armenian: not in the IPA faces; a private-use character is in no face (missing box).
    const GlyphCoverage& armenian = font->Glyph(U'\u0531');
    const GlyphCoverage& missing = font->Glyph(U'\uE000');
    ASSERT_GT(armenian.width, 0);
    EXPECT_NE(armenian.pixels, missing.pixels);
    EXPECT_GT(font->Advance(U'\u0531'), 0);
}

TEST(FontTest, BackslashAsYenPerFace) {
    SetFaceDrawsBackslashAsYen(Sj("ＭＳ ゴシック"), true);
    auto yen = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 400);
    auto plain = OpenFont(Sj("MS Gothic"), 28, 0, 400);  // another name: not asked for
    SetFaceDrawsBackslashAsYen(Sj("ＭＳ ゴシック"), false);
    auto again = OpenFont(Sj("ＭＳ ゴシック"), 28, 0, 400);
    EXPECT_EQ(yen->Glyph(U'\\').pixels, yen->Glyph(U'\u00A5').pixels);
    EXPECT_NE(plain->Glyph(U'\\').pixels, plain->Glyph(U'\u00A5').pixels);
    EXPECT_NE(again->Glyph(U'\\').pixels, again->Glyph(U'\u00A5').pixels);
}

TEST(FontTest, JapaneseFaceList) {
    std::vector<std::string> faces = ListJapaneseFaces();
    EXPECT_NE(std::find(faces.begin(), faces.end(), Sj("IPAゴシック")), faces.end());
    EXPECT_NE(std::find(faces.begin(), faces.end(), Sj("IPA明朝")), faces.end());
    for (const std::string& f : faces) {
        EXPECT_LE(f.size(), 31u);
        EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](char c) { return uint8_t(c) >= 0x80; })) << f;
    }
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
}

TEST(ScriptFontTest, TableSharesFontsAcrossARebuild) {
    FontDef records[SYSTEMDAT_FONT_COUNT];
    records[0].height = 24;
    records[3].height = 28;
    records[3].shadowX = 2;
    records[3].shadowPercent = 60;
    ScriptFontTable table;
    BuildScriptFonts(&table, records, Sj("ＭＳ ゴシック"));
    EXPECT_TRUE(table.fonts[0] && table.fonts[3]);
    EXPECT_FALSE(table.fonts[1]);
    EXPECT_EQ(table.quality[0], FONT_QUALITY_PROOF);
    EXPECT_EQ(table.quality[3], FONT_QUALITY_ANTIALIASED);
    TextFont held = GetScriptTextFont(table, records, 3);
    EXPECT_EQ(held.shadowX, 2);
    EXPECT_EQ(held.shadowPercent, 60);
    std::weak_ptr<Font> old = table.fonts[3];
    RebuildScriptFonts(&table, records, Sj("ＭＳ 明朝"));
    EXPECT_EQ(table.fonts[3]->FamilyName(), "IPAMincho");
    EXPECT_FALSE(table.fonts[1]);
    // A layer still drawing with the old font keeps it.
    ASSERT_FALSE(old.expired());
    TextLayer layer = MakeLayer(100, 40, 28);
    CGImage target = MakeTarget(100, 40);
    EXPECT_EQ(DrawTextChar(&layer, &target, held, ColorBGR{}, false, Sj("あ"), nullptr, false), TEXT_DRAWN);
    held = TextFont{};
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(GetScriptTextFont(table, records, 50).face);
    EXPECT_FALSE(GetScriptTextFont(table, records, 1).face);
    FreeScriptFonts(&table);
}

TEST(ScriptFontTest, QualityAndFaceNameLimit) {
    EXPECT_EQ(ScriptFontQuality(24), FONT_QUALITY_PROOF);
    EXPECT_EQ(ScriptFontQuality(25), FONT_QUALITY_ANTIALIASED);
    EXPECT_EQ(ScriptFontQuality(-40), FONT_QUALITY_PROOF);
    EXPECT_EQ(LimitFontFaceName(std::string(40, 'a')), std::string(31, 'a'));
    // 15 double-byte characters are 30 bytes; the 16th would end past 31 and is left out.
    std::string jp = Sj("ああああああああああああああああ");
    EXPECT_EQ(LimitFontFaceName(jp).size(), 30u);
    EXPECT_EQ(LimitFontFaceName("a" + jp).size(), 31u);
}

}  // namespace
