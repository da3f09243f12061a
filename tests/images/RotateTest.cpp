// Rotation geometry, the affine draw against small goldens, and column stretching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/CGImage.h"
#include "graphics/ImageTransform.h"

namespace {

// w x h image whose picture's top-left 10 x 10 pixels are red and the rest grey.
void MarkedImage(CGImage* img, uint16_t w, uint16_t h, bool stream, bool mask) {
    if (stream)
        CreateGdipCGImage(img, w, h, mask);
    else
        CreateCGImage(img, w, h, mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = GetCgbPixelPtr(*img, x, y);
            const bool red = x < 10 && y < 10;
            p[0] = red ? 0 : 128;
            p[1] = red ? 0 : 128;
            p[2] = red ? 255 : 128;
            if (mask) *GetCgbMaskPtr(*img, x, y) = 255;
        }
}

bool IsRed(const CGImage& img, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(img, x, y);
    return p && p[0] == 0 && p[2] == 255;
}

}  // namespace

TEST(RotateImage, QuarterTurnSizesMarginsAndClockwiseDirection) {
    CGImage src, out;
    MarkedImage(&src, 100, 50, false, false);
    ASSERT_TRUE(RotateImage(src, &out, 90));
    EXPECT_TRUE(out.IsPlain());
    EXPECT_EQ(out.Width(), 50u);
    EXPECT_EQ(out.Height(), 100u);
    EXPECT_EQ(out.header->marginX, -25);
    EXPECT_EQ(out.header->marginY, 25);
    EXPECT_TRUE(IsRed(out, 48, 1));   // the picture's top-left corner turned to the top right
    EXPECT_FALSE(IsRed(out, 1, 1));
    EXPECT_EQ(ReadCgbMaskValue(out, 25, 50), 255);

    // Rotating into itself.
    ASSERT_TRUE(RotateImage(out, &out, 90));
    EXPECT_EQ(out.Width(), 100u);
    EXPECT_TRUE(IsRed(out, 98, 48));  // two quarter turns: bottom right
}

TEST(RotateImage, MaskAndRefusals) {
    CGImage src, out;
    MarkedImage(&src, 40, 40, true, true);
    *GetCgbMaskPtr(src, 20, 20) = 77;
    ASSERT_TRUE(RotateImage(src, &out, 45));
    EXPECT_EQ(out.Width(), 57u);
    EXPECT_EQ(ReadCgbMaskValue(out, 0, 0), 0);    // corners outside the turned picture
    EXPECT_EQ(ReadCgbMaskValue(out, 56, 56), 0);
    EXPECT_EQ(ReadCgbMaskValue(out, 28, 10), 255);
    ASSERT_TRUE(RotateImage(src, &out, 0));
    EXPECT_EQ(ReadCgbMaskValue(out, 20, 20), 77);  // the 24-bit mask's first byte is taken

    CGImage blank, empty;
    CreateBlankImage(&blank, 4, 4);
    EXPECT_FALSE(RotateImage(blank, &out, 10));
    EXPECT_FALSE(RotateImage(empty, &out, 10));
    EXPECT_TRUE(out.HasImage());  // a refused rotation leaves the target alone
}

TEST(RotateIntoCGBuffer, SizesCentringAndScaling) {
    CGImage src, out;
    MarkedImage(&src, 100, 50, true, true);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(RotateIntoCGBuffer(&out, src, &w, &h, 200, 100, 0, 0, 100, 50, 0.0, 0));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_TRUE(out.IsStream());
    EXPECT_TRUE(IsRed(out, 19, 19));  // scaled by 2, nearest
    EXPECT_FALSE(IsRed(out, 20, 20));
    EXPECT_EQ(ReadCgbMaskValue(out, 199, 99), 255);

    ASSERT_TRUE(RotateIntoCGBuffer(&out, src, &w, &h, 200, 100, 0, 0, 100, 50, 90.0, 0));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 200);
    // The turned picture fills the target: every corner and the centre are drawn.
    for (auto [x, y] : {std::pair{1, 1}, {98, 1}, {1, 198}, {98, 198}, {50, 100}})
        EXPECT_EQ(ReadCgbMaskValue(out, x, y), 255) << x << "," << y;
    EXPECT_TRUE(IsRed(out, 95, 5));  // clockwise: top left went to the top right
    EXPECT_FALSE(IsRed(out, 5, 5));

    // A quarter-degree angle is no turn (whole degrees decide); 45 degrees leaves corners clear.
    ASSERT_TRUE(RotateIntoCGBuffer(&out, src, &w, &h, 100, 100, 0, 0, 100, 50, 45.0, 4));
    EXPECT_EQ(w, 141);
    EXPECT_EQ(ReadCgbMaskValue(out, 0, 0), 0);
    EXPECT_EQ(ReadCgbMaskValue(out, 70, 70), 255);

    // A plain source: the target gets a mask when turned, so its corners are transparent.
    CGImage plain;
    MarkedImage(&plain, 50, 50, false, false);
    ASSERT_TRUE(RotateIntoCGBuffer(&out, plain, nullptr, nullptr, 50, 50, 0, 0, 50, 50, 30.0, 2));
    ASSERT_TRUE(out.HasMask());
    EXPECT_EQ(ReadCgbMaskValue(out, 0, 0), 0);
    ASSERT_TRUE(RotateIntoCGBuffer(&out, plain, nullptr, nullptr, 50, 50, 0, 0, 50, 50, 0.0, 2));
    EXPECT_FALSE(out.HasMask());

    // The source linked to the target, and an empty source.
    LinkCGImage(&out, src);
    ASSERT_TRUE(RotateIntoCGBuffer(&out, out, &w, &h, 100, 50, 0, 0, 100, 50, 180.0, 0));
    EXPECT_TRUE(IsRed(out, 95, 45));
    CGImage empty;
    EXPECT_FALSE(RotateIntoCGBuffer(&out, empty, &w, &h, 10, 10, 0, 0, 10, 10, 0.0, 0));
    EXPECT_TRUE(out.HasImage());
}

TEST(DrawAffine, InterpolationGoldens) {
    // 2 x 1 source [0, 255] widened to 4 x 1.
    uint8_t src[4] = {0, 255, 0, 0};
    ImagePlane s{src, 2, 1, 4, 1, 1};
    struct Case { AffineFilter f; uint8_t want[4]; };
    const Case cases[] = {
        {AffineFilter::Nearest, {0, 0, 255, 255}},
        {AffineFilter::Bilinear, {0, 64, 191, 255}},
        {AffineFilter::Bicubic, {0, 52, 203, 255}},
    };
    for (const Case& c : cases) {
        uint8_t dst[4] = {9, 9, 9, 9};
        ImagePlane d{dst, 4, 1, 4, 1, 1};
        DrawAffine(d, s, 0, 0, 2, 1, 0, 0, 4, 1, 0.0, c.f);
        EXPECT_EQ(std::memcmp(dst, c.want, 4), 0) << int(c.f) << ": " << int(dst[0]) << " " << int(dst[1]) << " "
                                                  << int(dst[2]) << " " << int(dst[3]);
    }
    EXPECT_EQ(GetAffineFilter(0), AffineFilter::Nearest);
    EXPECT_EQ(GetAffineFilter(2), AffineFilter::Bilinear);
    EXPECT_EQ(GetAffineFilter(7), AffineFilter::Bicubic);
    EXPECT_EQ(GetAffineFilter(200), AffineFilter::Bilinear);
}

// The unturned nearest draw (worked out per row and column) against the per-pixel mapping:
// target pixel centre -> destination rectangle -> source position, floor, clamped into the
// source rectangle; pixels whose centre lies outside the destination stay as they were.
TEST(DrawAffine, UnturnedNearestMatchesThePerPixelMapping) {
    struct Case {
        double sx, sy, sw, sh, dx, dy, dw, dh;
    };
    const Case cases[] = {
        {0, 0, 7, 5, 0, 0, 7, 5},           {0, 0, 7, 5, 3, 2, 21, 10},    {2, 1, 3, 3, -4, -3, 30, 20},
        {0, 0, 7, 5, 1.5, 0.25, 2.5, 3.75}, {1, 1, 100, 100, 2, 2, 9, 9},  {-3, -2, 5, 4, 0, 0, 17, 13},
        {0, 0, 7, 5, 10, 10, 40, 40},
    };
    uint8_t src[5 * 24];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = uint8_t(i * 37 + 11);
    const ImagePlane s{src, 7, 5, 24, 3, 3};
    for (const Case& c : cases) {
        uint8_t got[16 * 48], want[16 * 48];
        std::memset(got, 9, sizeof got);
        std::memset(want, 9, sizeof want);
        const ImagePlane t{got, 15, 16, 48, 3, 3};
        DrawAffine(t, s, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, 0.0, AffineFilter::Nearest);
        const int32_t x0 = std::max(0, int32_t(std::floor(c.sx))), y0 = std::max(0, int32_t(std::floor(c.sy)));
        const int32_t x1 = std::min(7, int32_t(std::ceil(c.sx + c.sw))), y1 = std::min(5, int32_t(std::ceil(c.sy + c.sh)));
        for (int32_t Y = 0; Y < 16; ++Y)
            for (int32_t X = 0; X < 15; ++X) {
                const double ux = X + 0.5, uy = Y + 0.5;
                if (ux < c.dx || uy < c.dy || ux >= c.dx + c.dw || uy >= c.dy + c.dh) continue;
                const int32_t ix = std::clamp(int32_t(std::floor(c.sx + (ux - c.dx) * (c.sw / c.dw))), x0, x1 - 1);
                const int32_t iy = std::clamp(int32_t(std::floor(c.sy + (uy - c.dy) * (c.sh / c.dh))), y0, y1 - 1);
                std::memcpy(want + (15 - Y) * 48 + X * 3, src + (4 - iy) * 24 + ix * 3, 3);
            }
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << c.sx << " " << c.sy << " " << c.dx << " " << c.dy;
    }
}

TEST(StretchImageColumns, RepeatsOrDropsColumns) {
    CGImage src;
    CreateCGImage(&src, 20, 2, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x) {
            GetCgbPixelPtr(src, x, y)[0] = uint8_t(x);
            *GetCgbMaskPtr(src, x, y) = uint8_t(100 + x);
        }
    struct Case { int c, n; bool centred; int targetWidth, result; std::vector<std::pair<int, int>> columns; };
    const Case cases[] = {
        {5, 10, false, 30, 30, {{4, 4}, {5, 5}, {15, 5}, {16, 6}, {29, 19}}},
        {10, -4, false, 20, 16, {{6, 6}, {7, 11}, {15, 19}, {16, -1}}},
        {10, -4, true, 20, 16, {{8, 8}, {9, 13}, {15, 19}}},
        {5, 10, false, 25, 0, {}},
        // Counts and columns of any size (they come from the scenario) are no overflow.
        {5, INT32_MAX, false, 30, 0, {}},
        {INT32_MIN, -4, false, 20, 16, {{0, 0}, {15, 15}}},
    };
    for (const Case& c : cases) {
        CGImage dst;
        CreateCGImage(&dst, uint16_t(c.targetWidth), 2, true);
        FillImageAlpha(&dst, 7);
        EXPECT_EQ(StretchImageColumns(&dst, src, c.c, c.n, c.centred), c.result) << c.n;
        for (auto [x, from] : c.columns) {
            for (int y = 0; y < 2; ++y) {
                if (from < 0) {
                    EXPECT_EQ(ReadCgbMaskValue(dst, x, y), 0) << x;
                } else {
                    EXPECT_EQ(GetCgbPixelPtr(dst, x, y)[0], from) << c.n << " column " << x;
                    EXPECT_EQ(ReadCgbMaskValue(dst, x, y), 100 + from) << x;
                }
            }
        }
    }
    EXPECT_NE(std::string(STRETCH_LIMIT_MESSAGE), "");
}
