// Compositor primitives: pixel cases with the status byte, rectangle rules, and the SIMD
// kernels against the scalar reference on random rows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"

namespace {

using Bgr = std::array<uint8_t, 3>;

// maskValue counts only when mask is true; without a mask plane it is dropped. Creation is checked
// with EXPECT_TRUE because ASSERT_TRUE needs a function that returns void, so a failed creation is
// recorded and the fill still runs.
CGImage MakeImage(int w, int h, bool mask, Bgr fill, uint8_t maskValue = 255) {
    CGImage im;
    EXPECT_TRUE(CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::memcpy(GetCgbPixelPtr(im, x, y), fill.data(), 3);
            if (mask) *GetCgbMaskPtr(im, x, y) = maskValue;
        }
    return im;
}

// Returns a copy of the three bytes in storage order, blue first, so results compare with == and
// stay valid after the image changes.
Bgr PixelAt(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

// Writes the three colour bytes only; a mask plane, if the image has one, keeps its value.
void SetPixel(CGImage& im, int x, int y, Bgr c) { std::memcpy(GetCgbPixelPtr(im, x, y), c.data(), 3); }

// mask has an effect only with masked set, because MakeImage ignores it otherwise. The 0 in the
// unmasked rows below therefore does not mean transparent.
struct PixelCase {
    const char* name;
    Bgr target, source;
    bool masked;
    uint8_t mask, alpha;
    Bgr expected;
    uint8_t status;
};

// The status sums up the pixels: 0 when all were skipped, 1 when all end equal to the source, 2
// for a partial move or a mixture. Being equal counts whatever the strength, so alpha 3 over an
// equal pixel still reports 1.
TEST(BlendAt, PixelCases) {
    // With a mask the strength fits (mask * alpha) >> 8: 128 and 128 give 64, and (255 * 64) >> 8
    // = 63. Without a mask, alpha 255 is an exact copy, while mask 255 at alpha 255 stops at 253
    // and so reports 2.
    const PixelCase cases[] = {
        // Mask 255 at alpha 255 gives a = 254: 0 moves toward 255 by (255 * 254) >> 8 = 253.
        {"mask255-alpha255", {0, 0, 0}, {255, 255, 255}, true, 255, 255, {253, 253, 253}, 2},
        {"opaque copy", {1, 2, 3}, {200, 100, 50}, false, 0, 255, {200, 100, 50}, 1},
        {"half toward white", {0, 0, 0}, {255, 255, 255}, false, 0, 128, {127, 127, 127}, 2},
        // (101 - 200) * 128 = -12672; >> 8 rounds toward minus infinity: -50.
        {"arithmetic shift", {200, 200, 200}, {101, 101, 101}, false, 0, 128, {150, 150, 150}, 2},
        {"already equal", {7, 8, 9}, {7, 8, 9}, false, 0, 3, {7, 8, 9}, 1},
        {"equal through mask", {7, 8, 9}, {7, 8, 9}, true, 40, 255, {7, 8, 9}, 1},
        {"mask 0 skips", {7, 8, 9}, {255, 0, 0}, true, 0, 255, {7, 8, 9}, 0},
        {"alpha 0 skips", {7, 8, 9}, {255, 0, 0}, false, 0, 0, {7, 8, 9}, 0},
        {"masked alpha 0 skips", {7, 8, 9}, {255, 0, 0}, true, 255, 0, {7, 8, 9}, 0},
        {"mask and alpha", {0, 0, 0}, {255, 255, 255}, true, 128, 128, {63, 63, 63}, 2},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGImage t = MakeImage(2, 2, false, c.target);
        CGImage s = MakeImage(2, 2, c.masked, c.source, c.mask);
        // 99 is a value no case expects, so a call that leaves the status unwritten fails the
        // comparison.
        uint8_t status = 99;
        RECT out;
        ASSERT_TRUE(BlendAt(&t, 0, 0, s, MakeRect(0, 0, 2, 2), c.alpha, &out, &status));
        // The images are uniform, so one pixel stands for the area; the last one is taken so that
        // a blend stopping short of the corner shows up.
        EXPECT_EQ(PixelAt(t, 1, 1), c.expected);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, MakeRect(0, 0, 2, 2));
    }
}

// Status 2 is reached here in two ways: a pixel that moved only part of the way, and a mixture of
// equal and skipped pixels in which nothing changed at all.
TEST(BlendAt, MixedOutcomesAndEmptyArea) {
    CGImage t = MakeImage(2, 1, false, {0, 0, 0});
    CGImage s = MakeImage(2, 1, true, {9, 9, 9});
    *GetCgbMaskPtr(s, 1, 0) = 0;  // one pixel skipped, the other moves part of the way
    uint8_t status = 99;
    // The first pixel has strength (255 * 200) >> 8 = 199 and moves from 0 to (9 * 199) >> 8 = 6,
    // short of the source's 9. The null rectangle pointer shows that this output is optional.
    BlendAt(&t, 0, 0, s, MakeRect(0, 0, 2, 1), 200, nullptr, &status);
    EXPECT_EQ(status, 2);
    // One pixel equal, one skipped: neither "all equal" nor "all skipped".
    CGImage t2 = MakeImage(2, 1, false, {9, 9, 9});
    BlendAt(&t2, 0, 0, s, MakeRect(0, 0, 2, 1), 255, nullptr, &status);
    EXPECT_EQ(status, 2);
    // Column 5 lies outside the two-column target, so no pixel is visited and the status is 3,
    // distinct from the 0 of pixels visited but skipped.
    BlendAt(&t2, 5, 0, s, MakeRect(0, 0, 2, 1), 255, nullptr, &status);
    EXPECT_EQ(status, 3);
    CGImage empty;
    // An image that was never created makes the call return false, whether it is the source or the
    // target. Clipping everything away is a different matter and has its own status.
    EXPECT_FALSE(BlendAt(&t2, 0, 0, empty, MakeRect(0, 0, 2, 1), 255, nullptr, &status));
    EXPECT_FALSE(BlendAt(&empty, 0, 0, s, MakeRect(0, 0, 2, 1), 255, nullptr, &status));
}

TEST(BlendAt, ClipsAndOffsets) {
    // Each source pixel stores its own column in blue and its row in green, so a pixel read from
    // the target tells which source pixel landed there. The constant 7 sets it apart from the
    // white target.
    CGImage s = MakeImage(30, 4, false, {0, 0, 0});
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 4; ++y) SetPixel(s, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
    {
        // Left of the target: the source from column 10 lands at column 0.
        CGImage t = MakeImage(40, 4, false, {255, 255, 255});
        RECT out;
        BlendAt(&t, -10, 0, s, MakeRect(0, 0, 30, 4), 255, &out, nullptr);
        // The reported rectangle is in target coordinates, with right and bottom exclusive. Ten of
        // the 30 columns fall off the left, so 20 remain and target column 19 holds source column
        // 29.
        EXPECT_EQ(out, MakeRect(0, 0, 20, 4));
        EXPECT_EQ(PixelAt(t, 0, 2), (Bgr{10, 2, 7}));
        EXPECT_EQ(PixelAt(t, 19, 3), (Bgr{29, 3, 7}));
        EXPECT_EQ(PixelAt(t, 20, 3), (Bgr{255, 255, 255}));
    }
    {
        // Stored pixels at offset 20 of the picture: stored column 0 at target column 120.
        CGImage t = MakeImage(160, 8, false, {255, 255, 255});
        // With an offset, the source rectangle counts in the whole picture, not in the stored
        // pixels. The stored 30 x 4 block covers columns 20-50 and rows 2-6 of it; placed at 100
        // it gives 120-150 and 2-6.
        s.header->offsetX = 20;
        s.header->offsetY = 2;
        RECT out;
        BlendAt(&t, 100, 0, s, MakeRect(0, 0, 60, 8), 255, &out, nullptr);
        EXPECT_EQ(out, MakeRect(120, 2, 150, 6));
        EXPECT_EQ(PixelAt(t, 120, 2), (Bgr{0, 0, 7}));
        EXPECT_EQ(PixelAt(t, 119, 2), (Bgr{255, 255, 255}));
        // The opaque copy of the composer follows the same rules.
        CGImage t2 = MakeImage(160, 8, false, {255, 255, 255});
        RECT out2;
        CopyImageAt(&t2, 100, 0, s, MakeRect(0, 0, 60, 8), &out2);
        EXPECT_EQ(out2, out);
        // The whole buffer is compared, so the two functions must also agree on which pixels they
        // leave white.
        EXPECT_EQ(std::memcmp(t.bits, t2.bits, t.Stride() * 8), 0);
        // The source is shared by the blocks of this test, so the offset has to be cleared before
        // the next one counts from stored column 0 again.
        s.header->offsetX = s.header->offsetY = 0;
    }
    {
        // Past the right and bottom edges.
        CGImage t = MakeImage(8, 3, false, {255, 255, 255});
        RECT out;
        BlendAt(&t, 5, 1, s, MakeRect(0, 0, 30, 4), 255, &out, nullptr);
        // Only 8 - 5 = 3 columns and 3 - 1 = 2 rows fit. The last target pixel (7, 2) then shows
        // source pixel (2, 1).
        EXPECT_EQ(out, MakeRect(5, 1, 8, 3));
        EXPECT_EQ(PixelAt(t, 7, 2), (Bgr{2, 1, 7}));
    }
}

// The nine parameters are three groups of three: light first, then the amount added, then
// saturation in percent. Each group runs red, green, blue, while the pixels are stored blue first,
// so parameter 0 acts on the third byte.
TEST(ColourOperations, Cases) {
    struct Case {
        const char* name;
        Bgr in;
        // Signed 16-bit values, because light and added colour can be negative and can exceed 255,
        // as in the rows with -128, 300 and 400.
        int16_t color[COLOR_PARAMS];
        Bgr out;
    };
    // Positive light moves a channel toward 255 and negative light toward 0: 100 at +128 gives 100
    // + ((155 * 128) >> 8) = 177. In the order case, lighting before adding would give 16 + 50 =
    // 66 instead of 41.
    const Case cases[] = {
        // (r, g, b) = (250, 100, 100) at 200%: 350, 50, 50 lowered by 95 -> 255, -45, -45 -> 0.
        {"saturation 200", {100, 100, 250}, {0, 0, 0, 0, 0, 0, 200, 200, 200}, {0, 0, 255}},
        {"saturation 0 gives grey", {30, 60, 90}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {60, 60, 60}},
        // Single precision: (30 - 60) / 100 * 100 + 60 comes out just below 30.
        {"saturation per channel", {30, 60, 90}, {0, 0, 0, 0, 0, 0, 100, 50, 100}, {29, 60, 90}},
        {"light toward black", {200, 200, 200}, {-128, -128, -128, 0, 0, 0, 100, 100, 100}, {100, 100, 100}},
        {"light toward white", {100, 100, 100}, {128, 0, 0, 0, 0, 0, 100, 100, 100}, {100, 100, 177}},
        {"light beyond range stays in range", {100, 100, 100}, {0, 0, 400, 0, 0, 0, 100, 100, 100}, {255, 100, 100}},
        {"colour add clamps", {250, 5, 100}, {0, 0, 0, 300, -20, 10, 100, 100, 100}, {255, 0, 255}},
        // Red 100: saturation 0 -> 33, add 50 -> 83, light -128 -> 83 + (-10624 >> 8) = 41.
        {"order: saturation, add, light", {0, 0, 100}, {-128, 0, 0, 50, 0, 0, 0, 100, 100}, {0, 0, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ApplyPixelColor works in place, so the constant case is copied into a scratch pixel
        // first.
        uint8_t px[3] = {c.in[0], c.in[1], c.in[2]};
        ApplyPixelColor(px, c.color);
        EXPECT_EQ((Bgr{px[0], px[1], px[2]}), c.out);
    }
}

// Source and target are both black, so any red comes from the light: 0 + ((255 * 255) >> 8) = 254.
// Lighting before the half move halves it to 127; lighting after the move leaves all 254.
TEST(BlendAtFx, AfterFlagOrdersMoveAndColour) {
    const int16_t light[COLOR_PARAMS] = {255, 0, 0, 0, 0, 0, 100, 100, 100};
    CGImage s = MakeImage(1, 1, false, {0, 0, 0});
    // After 0: the source copy is lit (red 254), then the target moves half way: 127.
    CGImage t = MakeImage(1, 1, false, {0, 0, 0});
    uint8_t status = 99;
    BlendAtFx(&t, 0, 0, s, MakeRect(0, 0, 1, 1), 128, light, false, nullptr, &status);
    EXPECT_EQ(PixelAt(t, 0, 0), (Bgr{0, 0, 127}));
    EXPECT_EQ(status, 2);
    // After 1: the move finds the pixel equal (outcome 1), then lights the target: 254.
    CGImage t2 = MakeImage(1, 1, false, {0, 0, 0});
    BlendAtFx(&t2, 0, 0, s, MakeRect(0, 0, 1, 1), 128, light, true, nullptr, &status);
    EXPECT_EQ(PixelAt(t2, 0, 0), (Bgr{0, 0, 254}));
    // The status describes the move alone, not the colouring that follows. It also needs the
    // source to be black still: had the first call lit it in place, this move would run from 0 to
    // 127 and report 2.
    EXPECT_EQ(status, 1);
}

// At edge 0 the expected values are 2p - 255 + m held to 0-255. With an edge they fit k * a -
// 127.5 * (k - 1), where k = 1 + e / 10, so a wider edge steepens the slope around the middle.
TEST(BlendRule, RuleValues) {
    struct Case {
        uint32_t edge;
        uint8_t p, m, alpha;
    };
    // For e = 10, m = 100: a = 101 and 202 - 127.5 = 74.5, cut to 74. For e = 5: 151.5 - 63.75 =
    // 87.75, cut to 87, where an integer division would have made k = 1 and the result 101.
    const Case cases[] = {
        {0, 128, 0, 1},   {0, 128, 100, 101}, {0, 128, 254, 255}, {0, 128, 255, 255},
        {0, 0, 255, 0},   {0, 255, 0, 255},   {0, 255, 255, 255},
        // e = 10: k = 2, v = trunc(2 a - 127.5) with a = 2p - 255 + m.
        {10, 128, 100, 74}, {10, 128, 60, 0}, {10, 128, 200, 255},
        // e = 5: k = 1.5 (the division is done in real numbers).
        {5, 128, 100, 87},
    };
    for (const Case& c : cases) {
        // The casts to int make the message print numbers; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "e=" << c.edge << " p=" << int(c.p) << " m=" << int(c.m));
        EXPECT_EQ(GetRuleAlpha(c.edge, c.p, c.m), c.alpha);
    }
}

// The rule mask is narrower than the drawn area, so the test covers the clamping at both of its
// ends as well as the strength taken from each sample.
TEST(BlendRule, DrawsThroughTheRuleMask) {
    MskImage rule;
    ASSERT_TRUE(CreateMaskImage(&rule, 4, 1));
    const uint8_t samples[4] = {0, 100, 200, 255};
    for (int x = 0; x < 4; ++x) *GetMskPtr(rule, x, 0) = samples[x];
    CGImage s = MakeImage(6, 1, false, {255, 255, 255});
    CGImage t = MakeImage(6, 1, false, {0, 0, 0});
    uint8_t status = 99;
    // Mask placed at x = 1: target column 0 reads the clamped sample at 0, column 5 at 3.
    BlendRule(&t, 0, 0, s, MakeRect(0, 0, 6, 1), rule, 1, 0, 0, 128, &status);
    // Sample 100 gives strength 101 and (255 * 101) >> 8 = 100. Sample 255 gives full strength,
    // which is an exact copy, so 255 is expected here and not 254.
    const uint8_t expect[6] = {0, 0, 100, 200, 255, 255};  // alpha m + 1, then (255 * a) >> 8
    for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(t, x, 0)[0], expect[x]) << x;
    EXPECT_EQ(status, 2);
    CGImage t2 = MakeImage(6, 1, false, {0, 0, 0});
    // At progress 0 the strength 2 * 0 - 255 + m is never above 0, so every pixel is skipped. At
    // 255 it is at least 255 for every sample, so the same target then becomes a plain copy with
    // status 1.
    BlendRule(&t2, 0, 0, s, MakeRect(0, 0, 6, 1), rule, 0, 0, 0, 0, &status);
    EXPECT_EQ(status, 0);
    BlendRule(&t2, 0, 0, s, MakeRect(0, 0, 6, 1), rule, 0, 0, 0, 255, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(PixelAt(t2, 0, 0), (Bgr{255, 255, 255}));
}

// The single rule sample is 255 and is clamped over both columns, so the rule gives full strength
// everywhere and any difference between the two pixels comes from the source's own mask.
TEST(BlendRule, TransparentSourcePixelsStayTransparent) {
    MskImage rule;
    ASSERT_TRUE(CreateMaskImage(&rule, 1, 1));
    *GetMskPtr(rule, 0, 0) = 255;
    CGImage s = MakeImage(2, 1, true, {255, 255, 255}, 0);
    *GetCgbMaskPtr(s, 1, 0) = 255;
    CGImage t = MakeImage(2, 1, false, {0, 0, 0});
    uint8_t status = 99;
    BlendRule(&t, 0, 0, s, MakeRect(0, 0, 2, 1), rule, 0, 0, 0, 255, &status);
    EXPECT_EQ(PixelAt(t, 0, 0), (Bgr{0, 0, 0}));        // mask 0: nothing drawn
    EXPECT_EQ(PixelAt(t, 1, 0), (Bgr{253, 253, 253}));  // mask 255: as BlendAt at 255
}

// The strength of the colour operation follows the rule's alpha: low at the start, greatest near
// the half-way point and 0 once the source is fully in. A finished area thus carries no tint.
TEST(BlendRuleFx, ColourWeighsMostAtTheEdge) {
    MskImage rule;
    ASSERT_TRUE(CreateMaskImage(&rule, 3, 1));
    *GetMskPtr(rule, 0, 0) = 0;    // p = 128: alpha 1 -> weight 1
    *GetMskPtr(rule, 1, 0) = 126;  // alpha 127 -> weight 127
    *GetMskPtr(rule, 2, 0) = 255;  // alpha 255 -> weight 0
    // Only red is added to, and source and target are black, so the third byte holds nothing but
    // the weighted colour.
    const int16_t add[COLOR_PARAMS] = {0, 0, 0, 100, 0, 0, 100, 100, 100};
    CGImage s = MakeImage(3, 1, false, {0, 0, 0});
    CGImage t = MakeImage(3, 1, false, {0, 0, 0});
    BlendRuleFx(&t, 0, 0, s, MakeRect(0, 0, 3, 1), rule, 0, 0, 0, 128, add, true, nullptr);
    EXPECT_EQ(PixelAt(t, 0, 0)[2], 0);    // 1 * 100 / 128 = 0
    EXPECT_EQ(PixelAt(t, 1, 0)[2], 99);   // 127 * 100 / 128 = 99
    EXPECT_EQ(PixelAt(t, 2, 0)[2], 0);
}

// Enlarging 2 x 2 to 4 x 4 repeats each source pixel in a 2 x 2 block. Four distinct blue values
// show which source pixel was taken, and the destination starts at column 1 to separate target
// columns from destination columns.
TEST(BlendScaled, NearestSampling) {
    CGImage s = MakeImage(2, 2, false, {0, 0, 0});
    SetPixel(s, 0, 0, {10, 0, 0});
    SetPixel(s, 1, 0, {20, 0, 0});
    SetPixel(s, 0, 1, {30, 0, 0});
    SetPixel(s, 1, 1, {40, 0, 0});
    CGImage t = MakeImage(6, 4, false, {255, 255, 255});
    RECT out;
    uint8_t status = 99;
    ASSERT_TRUE(BlendScaled(&t, MakeRect(1, 0, 5, 4), s, MakeRect(0, 0, 2, 2), 255, &out, &status, nullptr));
    EXPECT_EQ(out, MakeRect(1, 0, 5, 4));
    EXPECT_EQ(status, 1);
    const uint8_t expect[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(t, 1 + x, y)[0], expect[y][x]) << x << "," << y;
    EXPECT_EQ(PixelAt(t, 0, 0)[0], 255);
    // The clip rectangle limits the drawing; outside pixels are not counted.
    CGImage t2 = MakeImage(6, 4, false, {255, 255, 255});
    // Sampling is still worked out from the full destination rectangle: target (2, 1) is its
    // column 1 and row 1, which falls on source pixel (0, 0), so 10 is expected. Stretching the
    // source into the clip would be another picture.
    const RECT clip = MakeRect(2, 1, 3, 2);
    BlendScaled(&t2, MakeRect(1, 0, 5, 4), s, MakeRect(0, 0, 2, 2), 255, &out, &status, &clip);
    EXPECT_EQ(PixelAt(t2, 2, 1)[0], 10);
    EXPECT_EQ(PixelAt(t2, 1, 1)[0], 255);
    EXPECT_EQ(PixelAt(t2, 3, 1)[0], 255);
    // Down-scaling 4 -> 2 steps two source columns per target column.
    CGImage wide = MakeImage(4, 1, false, {0, 0, 0});
    for (int x = 0; x < 4; ++x) SetPixel(wide, x, 0, {static_cast<uint8_t>(x), 0, 0});
    CGImage t3 = MakeImage(2, 1, false, {255, 255, 255});
    // Target column 1 reads source column 1 * 4 / 2 = 2. All three optional pointers are null
    // here.
    BlendScaled(&t3, MakeRect(0, 0, 2, 1), wide, MakeRect(0, 0, 4, 1), 255, nullptr, nullptr, nullptr);
    EXPECT_EQ(PixelAt(t3, 0, 0)[0], 0);
    EXPECT_EQ(PixelAt(t3, 1, 0)[0], 2);
}

// These rectangles may be empty, inverted or far outside the images, and the calls still return
// true. Unlike BlendAt, which reports 3 when nothing is visited, the scaled blends do not touch
// the status for an empty area.
TEST(BlendScaled, DegenerateAndOutsideRectangles) {
    CGImage s = MakeImage(4, 4, true, {1, 2, 3});
    CGImage t = MakeImage(8, 8, false, {0, 0, 0});
    uint8_t status = 99;
    RECT out;
    // An empty area draws nothing and leaves the status as it was.
    for (const RECT& dest : {MakeRect(0, 0, 0, 4), MakeRect(3, 3, 3, 8), MakeRect(2, 2, 1, 1)}) {
        // Reset for each rectangle, so that a status written by an earlier round cannot hide or
        // cause a failure.
        status = 99;
        EXPECT_TRUE(BlendScaled(&t, dest, s, MakeRect(0, 0, 4, 4), 255, &out, &status, nullptr));
        EXPECT_EQ(status, 99);
        EXPECT_TRUE(BlendScaledSmooth(&t, dest, s, MakeRect(0, 0, 4, 4), 255, &out, &status, nullptr));
        EXPECT_EQ(status, 99);
    }
    EXPECT_TRUE(BlendScaled(&t, MakeRect(0, 0, 8, 8), s, MakeRect(0, 0, 0, 4), 255, &out, &status, nullptr));
    EXPECT_EQ(status, 99);
    // A source rectangle far beyond the image and a destination beyond the target read and
    // write nothing outside them (checked by the address sanitizer).
    EXPECT_TRUE(BlendScaled(&t, MakeRect(-20, -20, 30, 30), s, MakeRect(-7, -3, 19, 13), 255, &out, &status, nullptr));
    EXPECT_TRUE(BlendScaledSmooth(&t, MakeRect(-20, -20, 30, 30), s, MakeRect(-7, -3, 19, 13), 255, &out, &status,
                                  nullptr));
    EXPECT_TRUE(BlendScaled(&t, MakeRect(5, 5, 400, 9), s, MakeRect(0, 0, 4, 4), 255, &out, &status, nullptr));
}

// Enlarging by two puts one interpolated value between the two source pixels. The odd value 101
// shows the rounding: half of it is 50.5 and 50 is expected.
TEST(BlendScaledSmooth, InterpolatesTowardNeighbours) {
    CGImage s = MakeImage(2, 1, false, {0, 0, 0});
    SetPixel(s, 0, 0, {0, 0, 0});
    SetPixel(s, 1, 0, {101, 0, 0});
    CGImage t = MakeImage(4, 1, false, {255, 255, 255});
    BlendScaledSmooth(&t, MakeRect(0, 0, 4, 1), s, MakeRect(0, 0, 2, 1), 255, nullptr, nullptr, nullptr);
    // Pixel 0 spans target 0-1: itself, then half way to its right neighbour (50); pixel 1
    // has no right neighbour and repeats itself.
    const uint8_t expect[4] = {0, 50, 101, 101};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(t, x, 0)[0], expect[x]) << x;
}

// The checks build on each other: the copied 9s in the target serve as the picture for the whole
// copy and as the untouched neighbour of the filled rectangle, so the order of the calls matters.
TEST(CopyAndFill, Cases) {
    CGImage s = MakeImage(4, 4, false, {9, 9, 9});
    CGImage t = MakeImage(6, 6, false, {0, 0, 0});
    // A rectangle larger than the source copies only what the source has.
    EXPECT_TRUE(CopyImageRect(&t, 1, 1, s, MakeRect(-2, 0, 50, 50)));
    // Source column -2 belongs at target column 1, so source column 0 lands at column 3 and
    // columns 1-2 stay black. Rows 1-4 take the four source rows, and row 5 has none.
    EXPECT_EQ(PixelAt(t, 3, 1), (Bgr{9, 9, 9}));
    EXPECT_EQ(PixelAt(t, 2, 1), (Bgr{0, 0, 0}));
    EXPECT_EQ(PixelAt(t, 5, 4), (Bgr{9, 9, 9}));
    EXPECT_EQ(PixelAt(t, 5, 5), (Bgr{0, 0, 0}));

    CGImage masked = MakeImage(6, 6, true, {1, 1, 1});
    CGImage other = MakeImage(6, 6, false, {2, 2, 2});
    // The sizes match, yet one image has a mask and the other does not, so the whole copy is
    // refused and the target keeps its pixels.
    EXPECT_FALSE(CopyImageWhole(&other, masked));
    EXPECT_EQ(PixelAt(other, 0, 0), (Bgr{2, 2, 2}));
    EXPECT_FALSE(CopyImageWhole(&other, s));  // sizes differ
    EXPECT_TRUE(CopyImageWhole(&other, t));
    EXPECT_EQ(PixelAt(other, 3, 1), (Bgr{9, 9, 9}));

    const uint8_t red[3] = {0, 0, 255};
    // Clipped to the target, the rectangle leaves columns 4-5 and rows 0-1. Column 3 keeps the 9
    // of the earlier copy.
    EXPECT_TRUE(FillCgbRect(&t, MakeRect(4, -3, 40, 2), red));
    EXPECT_EQ(PixelAt(t, 5, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelAt(t, 5, 1), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelAt(t, 3, 1), (Bgr{9, 9, 9}));
    CGImage empty;
    EXPECT_FALSE(FillCgbRect(&empty, MakeRect(0, 0, 1, 1), red));
}

// ---------------------------------------------------------------------------------------
// SIMD twins against the scalar reference.
// ---------------------------------------------------------------------------------------

struct RowSet {
    std::vector<uint8_t> dst, src, mask;
};

// dst and src hold three bytes per pixel and mask one. The extra byte gives even an empty row real
// storage, and a kernel that alters it in dst makes the later comparison fail.
RowSet RandomRows(std::mt19937& rng, int n) {
    RowSet r;
    r.dst.resize(3 * static_cast<size_t>(n) + 1);
    r.src.resize(3 * static_cast<size_t>(n) + 1);
    r.mask.resize(static_cast<size_t>(n) + 1);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    for (int i = 0; i < n; ++i) {
        // Two kinds in ten make the pixel equal to the source. Kind 2 matches in the first and
        // third byte only, which catches a kernel that decides equality per byte instead of per
        // pixel.
        const int kind = pick(rng);
        for (int k = 0; k < 3; ++k) {
            r.src[3 * i + k] = static_cast<uint8_t>(byte(rng));
            // Some pixels equal to the source, some equal in one or two bytes only.
            r.dst[3 * i + k] = kind < 2 ? r.src[3 * i + k] : (kind == 2 && k != 1 ? r.src[3 * i + k] : static_cast<uint8_t>(byte(rng)));
        }
        const int mk = pick(rng);
        // The values 0 and 255 are given extra weight, since a uniform draw would rarely hit the
        // skipped and the full-strength pixels.
        r.mask[i] = mk == 0 ? 0 : mk == 1 ? 255 : static_cast<uint8_t>(byte(rng));
    }
    return r;
}

// Runs the same input through both kernel sets and demands identical pixels and an identical
// outcome word. The fixed seed repeats the same sequence, so a failing length and alpha can be
// reproduced.
void CompareKernels(const BlendKernels& simd) {
    const BlendKernels& ref = GetScalarBlendKernels();
    std::mt19937 rng(12345);
    // Lengths from 0 to 140 pixels cover empty rows, rows shorter than one vector, and full
    // vectors followed by a remainder.
    std::uniform_int_distribution<int> len(0, 140), alphaPick(0, 256);
    for (int iter = 0; iter < 3000; ++iter) {
        const int n = len(rng);
        RowSet a = RandomRows(rng, n);
        // The kernels write into dst, so the twin is copied before the first call.
        RowSet b = a;
        const int choice = iter % 4;
        // Half the rounds use the end values 256 and 255, the other half a random one, 0 included.
        const uint32_t alpha = choice == 0 ? 256 : choice == 1 ? 255 : static_cast<uint32_t>(alphaPick(rng));
        const uint32_t oa = ref.masked(a.dst.data(), a.src.data(), a.mask.data(), alpha, n);
        const uint32_t ob = simd.masked(b.dst.data(), b.src.data(), b.mask.data(), alpha, n);
        ASSERT_EQ(a.dst, b.dst) << simd.name << " masked n=" << n << " alpha=" << alpha;
        ASSERT_EQ(oa, ob) << simd.name << " masked n=" << n << " alpha=" << alpha;
        RowSet c = RandomRows(rng, n);
        RowSet d = c;
        // The masked kernel is also driven with 256, the constant one with 255 at most.
        const uint32_t ca = std::min<uint32_t>(alpha, 255);
        const uint32_t oc = ref.constant(c.dst.data(), c.src.data(), ca, n);
        const uint32_t od = simd.constant(d.dst.data(), d.src.data(), ca, n);
        ASSERT_EQ(c.dst, d.dst) << simd.name << " constant n=" << n << " alpha=" << ca;
        ASSERT_EQ(oc, od) << simd.name << " constant n=" << n << " alpha=" << ca;
    }
    // Whole rows of one outcome, so that each bit is seen alone.
    for (uint8_t m : {uint8_t{0}, uint8_t{255}, uint8_t{77}}) {
        RowSet a = RandomRows(rng, 96);
        std::fill(a.mask.begin(), a.mask.end(), m);
        RowSet b = a;
        EXPECT_EQ(ref.masked(a.dst.data(), a.src.data(), a.mask.data(), 256, 96),
                  simd.masked(b.dst.data(), b.src.data(), b.mask.data(), 256, 96));
        EXPECT_EQ(a.dst, b.dst);
    }
    // Every pixel already equals its source, so the expected outcome is known in advance. Both
    // kernels are held to it, which would expose a mistake they share.
    RowSet same = RandomRows(rng, 64);
    same.dst = same.src;
    RowSet same2 = same;
    EXPECT_EQ(simd.constant(same.dst.data(), same.src.data(), 100, 64), BLEND_OUT_EQUAL);
    EXPECT_EQ(ref.constant(same2.dst.data(), same2.src.data(), 100, 64), BLEND_OUT_EQUAL);
}

// The getter can return null, and the test is then skipped instead of failed, so the suite also
// runs where the instructions are missing. The other two twins work the same way.
TEST(BlendKernels, Ssse3MatchesScalar) {
    const BlendKernels* k = GetSsse3BlendKernels();
    if (k == nullptr) GTEST_SKIP() << "no SSSE3";
    CompareKernels(*k);
}

TEST(BlendKernels, Avx2MatchesScalar) {
    const BlendKernels* k = GetAvx2BlendKernels();
    if (k == nullptr) GTEST_SKIP() << "no AVX2";
    CompareKernels(*k);
}

TEST(BlendKernels, Avx512MatchesScalar) {
    const BlendKernels* k = GetAvx512BlendKernels();
    if (k == nullptr) GTEST_SKIP() << "no AVX-512 with VBMI";
    CompareKernels(*k);
}

// The width 77 leaves a remainder after whole vectors, and random masks mix skipped, partial and
// strong pixels within a row.
TEST(BlendKernels, PrimitivesAgreeWhateverTheKernels) {
    // A whole masked blend through the primitives with each kernel set gives the same image.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    CGImage s;
    CreateCGImage(&s, 77, 13, true);
    for (uint32_t i = 0; i < s.Stride() * 13; ++i) s.bits[i] = static_cast<uint8_t>(byte(rng));
    for (uint32_t i = 0; i < 77 * 13; ++i) s.mask[i] = static_cast<uint8_t>(byte(rng));
    std::vector<std::vector<uint8_t>> results;
    // The scalar set comes first and its pointer is never null, so results[0] is the reference. If
    // no SIMD set is present there is one result and nothing to compare.
    for (const BlendKernels* k : {&GetScalarBlendKernels(), GetSsse3BlendKernels(), GetAvx2BlendKernels(), GetAvx512BlendKernels()}) {
        if (k == nullptr) continue;
        SetActiveBlendKernels(k);
        CGImage t = MakeImage(90, 20, false, {50, 100, 150});
        BlendAt(&t, 5, 3, s, MakeRect(0, 0, 77, 13), 200, nullptr, nullptr);
        // Drawn over the result of the first blend, so a difference in either call can reach the
        // final image.
        BlendScaled(&t, MakeRect(0, 0, 90, 20), s, MakeRect(3, 2, 50, 11), 180, nullptr, nullptr, nullptr);
        results.emplace_back(t.bits, t.bits + t.Stride() * 20);
    }
    // The chosen kernels are state that outlives this test, so the override is given up before
    // other tests run.
    SetActiveBlendKernels(nullptr);
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[0], results[i]);
}

}  // namespace
