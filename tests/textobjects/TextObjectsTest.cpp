// Text and number objects: numbers composed from a digit strip (a table of cases, each cell of
// the result told by its colour), "NumOBJ" and "NumCGB" into objects and buffers, and texts
// drawn into new transparent pictures with the stub font and with a real face.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "common/CriticalLock.h"
#include "common/SystemDat.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "platform/Font.h"
#include "script/BodyRunHarness.h"
#include "script/ScriptError.h"
#include "text/EngineText.h"
#include "text/TextObjects.h"

namespace {

// Checks number and text rendering at two levels. The first tests call RenderNumberImage directly
// on small synthetic strips whose blue values encode the cell index, so a result can be read back
// as a string. The fixture tests build script code, run it through the command bodies and then
// inspect gScreen: objects receive a picture in one of their two layers, buffers have theirs
// replaced. The fixture prepares the tables, strips and stub font before each test, and messages
// are collected in gBoxes, so an empty list means that no message was shown.
constexpr int OBJS = 8, CGBS = 5;
constexpr int CW = 3, CH = 2;   // the strip's cell
constexpr uint16_t OP_TEXTOBJ = 0x0D17, OP_TEXTCGB = 0x0D18, OP_TEXTOBJEX = 0x0D19, OP_TEXTCGBEX = 0x0D1A,
                   OP_NUMOBJ = 0x0D1B, OP_NUMCGB = 0x0D1C;

// A strip of `cells` cells CW x CH: every pixel of cell i has blue 10 (i + 1), mask 255 (or no
// mask), except that with holes its top-left pixel is masked out.
CGImage Strip(int cells, bool withMask, bool holes = false) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(cells * CW), CH, withMask);
    for (int x = 0; x < cells * CW; ++x)
        for (int y = 0; y < CH; ++y) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            // The index is stored as a multiple of ten so that Cells can undo it by division: cell
            // 0 gives 10, cell 9 gives 100, cell 11 gives 120. One byte is enough for strips of up
            // to 25 cells.
            p[0] = static_cast<uint8_t>(10 * (x / CW + 1));
            p[1] = 7;
            p[2] = 9;
            // Only the top-left pixel of a cell is ever masked out. Cells looks at the
            // bottom-right one, so a strip with holes still reads as filled there.
            if (withMask) *GetCgbMaskPtr(im, x, y) = (holes && x % CW == 0 && y == 0) ? 0 : 255;
        }
    return im;
}

// The strip cell each cell of a number picture shows ('.' empty, '0'-'9', '-' cell 10, '+' 11),
// read at the cell's bottom-right pixel.
std::string Cells(const CGImage& im) {
    std::string s;
    // Assumes cells of CW pixels; a remainder narrower than a cell at the right edge is ignored.
    for (int x = 0; x + CW <= static_cast<int>(im.Width()); x += CW) {
        const int px = x + CW - 1, py = CH - 1;
        // The mask is tested before the colour because an empty cell has no meaningful blue value
        // to decode.
        if (ReadCgbMaskValue(im, px, py) == 0) {
            s += '.';
            continue;
        }
        // Reverses the coding of Strip: blue 50 gives 50 / 10 - 1 = 4, shown as '4', and blue 110
        // gives cell 10, shown as '-'.
        const int cell = GetCgbPixelPtr(im, px, py)[0] / 10 - 1;
        s += cell < 10 ? static_cast<char>('0' + cell) : cell == 10 ? '-' : '+';
    }
    return s;
}

TEST(RenderNumberImage, CellsOfTheNumber) {
    struct Case {
        // The digits value does not include the sign. Kinds 1 and 2 get one extra cell for it, so
        // 5 digits of kind 1 make a picture of 6 cells. Without zero fill the sign stands directly
        // before the first digit and the empty cells come before it.
        uint8_t kind, zeroFill, digits;
        int32_t number;
        const char* cells;   // null: does not fit, no picture
    };
    const Case cases[] = {
        {0, 0, 5, 42, "...42"},
        {1, 0, 5, -42, "...-42"},
        {2, 1, 4, 7, "+0007"},
        {2, 0, 3, 0, "...0"},
        {0, 1, 3, 0, "000"},
        {0, 0, 1, 0, "0"},
        {1, 0, 3, 42, "..42"},       // kind 1 leaves the sign cell of a positive number empty
        {2, 0, 3, 42, ".+42"},
        {1, 1, 3, -5, "-005"},       // with zero fill the sign is the leftmost cell
        {2, 0, 3, -5, "..-5"},
        {2, 1, 3, 105, "+105"},
        {0, 0, 3, 999, "999"},
        {0, 0, 3, 1000, nullptr},
        {0, 0, 2, 100, nullptr},
        {1, 0, 2, -123, nullptr},    // a magnitude beyond the digits has no cell either
        {1, 0, 10, INT32_MIN, "-2147483648"},
        {0, 0, 0, 7, "7"},           // no digits counts as one
        {0, 0, 0, 12, nullptr},
        {0, 0, 12, 5, "...........5"},
    };
    for (const Case& c : cases) {
        CGImage out;
        // A strip of the kind's own number of cells.
        const CGImage s = Strip(c.kind == 0 ? 10 : c.kind == 1 ? 11 : 12, true);
        const bool made = RenderNumberImage(&out, s, c.kind, c.zeroFill, c.digits, c.number);
        const std::string what = "kind " + std::to_string(c.kind) + " fill " + std::to_string(c.zeroFill) + " digits " +
                                 std::to_string(c.digits) + " number " + std::to_string(c.number);
        if (c.cells == nullptr) {
            // A refused number must leave the output without any picture, not with a blank or
            // cut-off one.
            EXPECT_FALSE(made) << what;
            EXPECT_FALSE(out.HasImage()) << what;
            continue;
        }
        // A fatal check, since the lines below read pixels of the picture.
        ASSERT_TRUE(made) << what;
        EXPECT_EQ(out.Height(), static_cast<uint32_t>(CH));
        // The width is the cell count times CW: "...-42" has 6 characters, so 18 pixels.
        EXPECT_EQ(out.Width(), std::strlen(c.cells) * CW) << what;
        EXPECT_EQ(Cells(out), c.cells) << what;
    }
}

TEST(RenderNumberImage, StripPixelsAndMask) {
    struct Case {
        const char* what;
        bool mask, holes;
        uint8_t expectedMask;  // at the top-left pixel of the digit's cell
    };
    const Case cases[] = {
        {"strip without mask: opaque", false, false, 255},
        {"masked-out strip pixel stays transparent", true, true, 0},
        {"masked strip pixel copies its mask", true, false, 255},
    };
    for (const Case& c : cases) {
        CGImage out;
        // Kind 0 with 2 digits and the number 3 gives ".3": the empty cell covers x 0 to 2 and the
        // digit starts at x = CW. The result has a mask even when the strip has none, because the
        // empty cell needs it.
        ASSERT_TRUE(RenderNumberImage(&out, Strip(10, c.mask, c.holes), 0, 0, 2, 3)) << c.what;
        EXPECT_TRUE(out.HasMask()) << c.what;
        EXPECT_EQ(ReadCgbMaskValue(out, CW, 0), c.expectedMask) << c.what;
        EXPECT_EQ(ReadCgbMaskValue(out, 0, 0), 0) << c.what << ": the empty leading cell";
        if (c.expectedMask != 0) {
            // Strip cell 3 has blue 10 * (3 + 1) = 40. The colour is only compared where the pixel
            // is visible.
            EXPECT_EQ(GetCgbPixelPtr(out, CW, 0)[0], 40) << c.what;
        }
    }
}

TEST(RenderNumberImage, KindBeyondTwoUsesTheWholeStripAsOneCell) {
    CGImage out;
    // The strip is 6 pixels wide and counts as a single cell, so two digits and the sign take 18
    // pixels, with cells starting at x = 0, 6 and 12. Digit 1 would have to be read from x = 6 of
    // the strip, which is past its end.
    ASSERT_TRUE(RenderNumberImage(&out, Strip(2, true), 5, 0, 2, 10));
    // One cell as wide as the strip; a sign cell, then "1" and "0" of which only cell 0 exists.
    EXPECT_EQ(out.Width(), 3u * 2 * CW);
    EXPECT_EQ(ReadCgbMaskValue(out, 0, 0), 0) << "sign";
    EXPECT_EQ(ReadCgbMaskValue(out, 2 * CW, 0), 0) << "digit 1 lies outside the strip";
    EXPECT_EQ(ReadCgbMaskValue(out, 4 * CW, 0), 255) << "digit 0 is the strip";
}

TEST(RenderNumberImage, StripTooNarrowForItsCellsMakesNothing) {
    CGImage out;
    EXPECT_FALSE(RenderNumberImage(&out, Strip(3, true), 0, 0, 2, 5)) << "9 pixels for 10 cells";
    EXPECT_FALSE(out.HasImage());
}

// ---------------------------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------------------------

class TextObjectCommands : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        // The table sizes set the limits that the range tests rely on: object 8 and buffer 5 are
        // the first invalid numbers.
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = 1;
        gSystemDat.def.fonts[0].height = 16;
        gSystemDat.def.fonts[0].shadowX = 1;
        gSystemDat.def.fonts[0].shadowY = 1;
        gSystemDat.def.fonts[0].shadowPercent = 50;
        ConstructScreenState();
        InitSceneTables(64, 48, OBJS, CGBS, 1, 4, 6);
        gRenderThreadRunning = 0;
        ConstructEngineText(gSystemDat);
        // ConstructEngineText sets up gEngineText from the settings above, so the stub font goes
        // in after it. Its fixed glyph shapes let tests name exact pixels.
        gEngineText.fonts.fonts[0] = OpenStubFont(StubFontSpec{});
        CriticalLockGuard lock(gObjLock);
        // Buffer 1 holds a strip for kind 0, buffer 2 one long enough for both signs, and buffer 3
        // a single cell that is there to be replaced. Buffers 0 and 4 stay empty for the error
        // cases.
        gScreen.cgbs[1].image = Strip(10, true);
        std::strcpy(gScreen.cgbs[1].name, "digits");
        gScreen.cgbs[2].image = Strip(12, true);
        gScreen.cgbs[3].image = Strip(1, true);
        std::strcpy(gScreen.cgbs[3].name, "old");
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp.
        DestroyEngineText();
        DestroyScreenState();
        BodyRunTest::TearDown();
    }
    void Run(SeenBuilder& code) { RunThroughBodies(code, GetCommandBodyTable(), 200, false); }
    ObjRecord& Obj(int n) { return gScreen.objs[n]; }
    // "TextOBJEx" / "TextCGBEx" with script font 0 in colour (200, 100, 50).
    static void TextEx(SeenBuilder& b, uint16_t op, int target, int w, int h, int rules, const std::string& text,
                       int font = 0) {
        // The colour operands are red, green, blue, while pixels are stored blue first, so this
        // text reads back as 50, 100, 200.
        b.Op(op).Int(target).Int(w).Int(h).Int(rules).Int(font).Int(200).Int(100).Int(50).Str("").Str(text);
    }
    static int InkPixels(const CGImage& im) {
        // Any mask above 0 counts, so the half-transparent shadow is included.
        int n = 0;
        for (int y = 0; y < static_cast<int>(im.Height()); ++y)
            for (int x = 0; x < static_cast<int>(im.Width()); ++x)
                if (ReadCgbMaskValue(im, x, y) != 0) ++n;
        return n;
    }
};

TEST_F(TextObjectCommands, NumObjPutsTheNumberIntoTheObjectStaged) {
    SeenBuilder b;
    // The operands are target, strip buffer, kind, zero fill, digits and number. Buffer 2 has 12
    // cells in 36 pixels; split into the 11 cells of kind 1 that is still 3 whole pixels each, so
    // the longer strip works too.
    b.Op(OP_NUMOBJ).Int(2).Int(2).Int(1).Int(0).Int(5).Int(-42);
    Run(b);
    // The new picture waits in layer B, with the object marked dirty and the batch left open.
    const ObjLayer& l = Obj(2).layerB;
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_EQ(Cells(l.image), "...-42");
    // The value -2 marks a picture that belongs to the layer itself, where a layer showing a
    // buffer carries that buffer's number.
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(l.dest.right, 6 * CW);
    EXPECT_EQ(l.dest.bottom, CH);
    EXPECT_EQ(l.scr.right, 6 * CW);
    EXPECT_EQ(Obj(2).dirty, 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_NE(l.image.block, gScreen.cgbs[2].image.block);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TextObjectCommands, NumberThatDoesNotFitLeavesTheTargetAsItWas) {
    SeenBuilder first;
    first.Op(OP_NUMOBJ).Int(2).Int(1).Int(0).Int(0).Int(2).Int(42);
    Run(first);
    // The block address is kept so that a picture drawn anew with the same content would also be
    // noticed.
    const auto block = Obj(2).layerB.image.block;
    SeenBuilder b;
    b.Op(OP_NUMOBJ).Int(2).Int(1).Int(0).Int(0).Int(2).Int(420);
    b.Op(OP_NUMCGB).Int(3).Int(1).Int(0).Int(0).Int(2).Int(-420);
    Run(b);
    EXPECT_EQ(Obj(2).layerB.image.block, block);
    EXPECT_EQ(Cells(Obj(2).layerB.image), "42");
    // A number picture of 2 digits would be 6 pixels wide, so a width of one cell shows that the
    // buffer was not replaced.
    EXPECT_EQ(gScreen.cgbs[3].image.Width(), static_cast<uint32_t>(CW)) << "the old picture stays";
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TextObjectCommands, NumCgbReplacesTheBufferAndItsViewersFollow) {
    {
        CriticalLockGuard lock(gObjLock);
        // Makes object 4 a viewer of buffer 3 by hand: it shares the picture and carries the
        // buffer's number. The inner block gives the lock back before the command runs.
        LinkCGImage(&Obj(4).layerA.image, gScreen.cgbs[3].image);
        Obj(4).layerA.cgbNo = 3;
    }
    SeenBuilder b;
    b.Op(OP_NUMCGB).Int(3).Int(1).Int(0).Int(1).Int(3).Int(7);
    Run(b);
    EXPECT_EQ(Cells(gScreen.cgbs[3].image), "007");
    EXPECT_STREQ(gScreen.cgbs[3].name, "old") << "the buffer keeps its name";
    EXPECT_EQ(Obj(4).layerA.image.block, gScreen.cgbs[3].image.block) << "the viewer shows the new picture";
}

TEST_F(TextObjectCommands, NumberErrorsEndTheCommand) {
    struct Case {
        uint16_t op;
        int target, strip;
        const char* box;
    };
    const Case cases[] = {
        {OP_NUMOBJ, 8, 1, "指定レイヤー番号「8」が範囲外です"},
        {OP_NUMOBJ, 2, 5, "指定ＣＧバッファ番号「5」が範囲外です"},
        {OP_NUMOBJ, 2, 4, "ＣＧバッファ「No.4」空のバッファを参照しました"},
        {OP_NUMCGB, 5, 1, "指定ＣＧバッファ番号「5」が範囲外です"},
        {OP_NUMCGB, 0, 0, "ＣＧバッファ「No.0」空のバッファを参照しました"},
    };
    for (const Case& c : cases) {
        // Messages accumulate across runs, so the list is emptied to let each case expect exactly
        // one.
        gBoxes.clear();
        SeenBuilder b;
        b.Op(c.op).Int(c.target).Int(c.strip).Int(0).Int(0).Int(2).Int(5);
        Run(b);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Cp(c.box)}) << c.box;
        EXPECT_FALSE(Obj(2).layerB.image.HasImage());
        EXPECT_FALSE(gScreen.cgbs[0].image.HasImage());
    }
}

TEST_F(TextObjectCommands, TextPictureIsTransparentWhereNothingIsDrawn) {
    SeenBuilder b;
    TextEx(b, OP_TEXTOBJEX, 2, 64, 20, 0, Cp("あ"));
    Run(b);
    const ObjLayer& l = Obj(2).layerB;
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_EQ(l.image.Width(), 64u);
    EXPECT_EQ(l.image.Height(), 20u);
    EXPECT_EQ(l.cgbNo, -2);
    EXPECT_EQ(l.dest.right, 64);
    EXPECT_EQ(l.dest.bottom, 20);
    // The stub's full-width glyph fills its 16 x 16 cell; the shadow one pixel right and down.
    EXPECT_EQ(ReadCgbMaskValue(l.image, 0, 0), 255);
    // The glyph covers 0 to 15 and its shadow 1 to 16, so only the shadow reaches (16, 16). Half
    // of 255, rounded down, is 127.
    EXPECT_EQ(ReadCgbMaskValue(l.image, 16, 16), 127) << "shadow at 50 percent";
    EXPECT_EQ(ReadCgbMaskValue(l.image, 40, 5), 0);
    // Row 18 lies below the shadow's last row, 16, so the picture is still transparent there.
    EXPECT_EQ(ReadCgbMaskValue(l.image, 5, 18), 0);
    const uint8_t* p = GetCgbPixelPtr(l.image, 3, 3);
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 200);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TextObjectCommands, TextUnitsAndLineBreaks) {
    struct Case {
        const char* what;
        std::string text;
        int inkRows;     // rows of 16-pixel lines with ink (0, 1 or 2)
    };
    const Case cases[] = {
        {"a new line only", "\\R", 0},
        {"two lines", Cp("あ") + "\\r" + Cp("い"), 2},
        {"escaped character", "\\u3042", 1},
        {"backslash", "\\\\", 1},
        {"lone backslash before another byte", "\\q", 1},
    };
    for (const Case& c : cases) {
        gBoxes.clear();
        SeenBuilder b;
        TextEx(b, OP_TEXTCGBEX, 0, 64, 40, 0, c.text);
        Run(b);
        const CGImage& im = gScreen.cgbs[0].image;
        ASSERT_TRUE(im.HasImage()) << c.what;
        int rows = 0;
        for (int line = 0; line < 2; ++line) {
            bool ink = false;
            for (int y = line * 16; y < line * 16 + 16 && !ink; ++y)
                for (int x = 0; x < 64 && !ink; ++x) ink = ReadCgbMaskValue(im, x, y) == 255;
            rows += ink ? 1 : 0;
        }
        EXPECT_EQ(rows, c.inkRows) << c.what;
        EXPECT_TRUE(BoxTexts().empty()) << c.what;
    }
}

TEST_F(TextObjectCommands, EveryCharacterThatDoesNotFitIsReportedAndDrawingGoesOn) {
    // 40 x 16: two full-width characters fit on the line; the third and fourth go to a second
    // line that the picture has no room for.
    const std::string text = Cp("あいうえ");
    SeenBuilder b;
    TextEx(b, OP_TEXTOBJEX, 3, 40, 16, 0, text);
    Run(b);
    const std::string box = FormatCp932("画像文字の溢れ　『%s』", text.c_str());
    // Two characters of 16 pixels use 32 of the 40, and a third would end at 48. Each character
    // without room gives its own message, and each message quotes the whole text, hence two equal
    // boxes.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{box, box}));
    ASSERT_TRUE(Obj(3).layerB.image.HasImage());
    EXPECT_GT(InkPixels(Obj(3).layerB.image), 0) << "the characters that fit are drawn";
}

TEST_F(TextObjectCommands, TextCgbReplacesTheBufferPictureKeepingItsName) {
    SeenBuilder b;
    TextEx(b, OP_TEXTCGBEX, 3, 64, 16, 1, Cp("字"));
    Run(b);
    EXPECT_EQ(gScreen.cgbs[3].image.Width(), 64u);
    EXPECT_STREQ(gScreen.cgbs[3].name, "old");
    EXPECT_GT(InkPixels(gScreen.cgbs[3].image), 0);
}

TEST_F(TextObjectCommands, FontNumberBeyondTheRecordsMakesAnEmptyPicture) {
    SeenBuilder b;
    TextEx(b, OP_TEXTOBJEX, 2, 30, 16, 0, Cp("字"), 50);
    Run(b);
    // Unlike a bad target number, an unknown font does not end the command: the picture is made in
    // the requested size with nothing drawn in it and no message appears.
    ASSERT_TRUE(Obj(2).layerB.image.HasImage());
    EXPECT_EQ(InkPixels(Obj(2).layerB.image), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TextObjectCommands, TextErrorsEndTheCommand) {
    SeenBuilder b;
    TextEx(b, OP_TEXTOBJEX, 9, 30, 16, 0, "A");
    TextEx(b, OP_TEXTCGBEX, 6, 30, 16, 0, "A");
    Run(b);
    // Both messages arrive from one run, which shows that an error ends its own command but not
    // the script.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Cp("指定レイヤー番号「9」が範囲外です"),
                                                    Cp("指定ＣＧバッファ番号「6」が範囲外です")}));
}

TEST_F(TextObjectCommands, TextGoesToLayerAWhileItsVisibilityChangeIsNotDrawnYet) {
    {
        CriticalLockGuard lock(gObjLock);
        LinkCGImage(&Obj(2).layerA.image, gScreen.cgbs[1].image);
        Obj(2).layerA.cgbNo = 1;
        // Shown now but not before means that the change of visibility has not been composed yet.
        // In this state the text replaces the picture of layer A directly and layer B stays empty.
        Obj(2).shown = 1;
        Obj(2).shownBefore = 0;
    }
    SeenBuilder b;
    TextEx(b, OP_TEXTOBJEX, 2, 30, 16, 0, "A");
    Run(b);
    EXPECT_EQ(Obj(2).layerA.image.Width(), 30u);
    // The layer was linked to buffer 1; after the command it has a picture of its own.
    EXPECT_EQ(Obj(2).layerA.cgbNo, -2);
    EXPECT_FALSE(Obj(2).layerB.image.HasImage());
}

TEST_F(TextObjectCommands, OwnFontOfTheCommandDrawsWithARealFace) {
    SeenBuilder b;
    b.Op(OP_TEXTOBJ).Int(2).Int(80).Int(30).Int(0);
    b.Int(255).Int(255).Int(255);                  // text colour
    b.Int(24).Int(0).Int(700);                     // font height, width, weight
    b.Int(2).Int(2).Int(100).Int(0).Int(0).Int(0); // shadow
    b.Str(Cp("ＭＳ ゴシック")).Str(Cp("文字"));
    Run(b);
    const ObjLayer& l = Obj(2).layerB;
    ASSERT_TRUE(l.image.HasImage());
    EXPECT_EQ(l.image.Width(), 80u);
    int white = 0, shadow = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            // Partly transparent pixels are skipped, so smoothed glyph edges do not enter either
            // count.
            if (ReadCgbMaskValue(l.image, x, y) != 255) continue;
            const uint8_t* p = GetCgbPixelPtr(l.image, x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++shadow;
        }
    // The limits are deliberately loose, because the exact shapes depend on the face that the
    // system supplies.
    EXPECT_GT(white, 40) << "the glyphs";
    EXPECT_GT(shadow, 10) << "the black shadow beside them";
    EXPECT_EQ(ReadCgbMaskValue(l.image, 79, 29), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

}  // namespace
