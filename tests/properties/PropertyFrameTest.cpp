// Property commands as the composer draws them: an object moved, scaled and alpha-blended over
// a backdrop, and a masked object cut by its source rectangle, smoothly scaled and lightened,
// compared with a golden frame and, pixel by pixel, with the blend formulas.
#include "properties/PropertyFixture.h"
#include "scene/GoldenFrame.h"

namespace props {
namespace {

using Bgr = std::vector<int>;

Bgr PixelOf(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

// A target channel moved toward c by alpha a.
int Toward(int d, int c, int a) { return d + (((c - d) * a) >> 8); }

// The backdrop: opaque vertical stripes over the whole 64 x 48 game.
CGImage Backdrop() {
    CGImage im;
    CreateCGImage(&im, 64, 48, false);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>((x / 4) % 2 ? 200 : 40);
            p[1] = static_cast<uint8_t>(3 * y);
            p[2] = 60;
        }
    return im;
}

// A masked disc of 12 x 12 with a soft rim.
CGImage Disc() {
    CGImage im;
    CreateCGImage(&im, 12, 12, true);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>(20 * x);
            p[1] = 90;
            p[2] = static_cast<uint8_t>(240 - 10 * y);
            const int d2 = (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11);
            *GetCgbMaskPtr(im, x, y) = d2 <= 64 ? 255 : d2 <= 121 ? 128 : 0;
        }
    return im;
}

using PropertyFrame = PropertyCommands;

TEST_F(PropertyFrame, MovedScaledAndBlendedObjects) {
    const CGImage backdrop = Backdrop();
    const CGImage pic = Picture(16, 12, false);
    const CGImage disc = Disc();
    ASSERT_TRUE(LoadObjImage(0, ImageCopyOf(backdrop), ""));
    ASSERT_TRUE(LoadObjImage(1, ImageCopyOf(pic), ""));
    ASSERT_TRUE(LoadObjImage(2, ImageCopyOf(disc), ""));
    SeenBuilder b;
    b.Op(0x0D1D).Int(1).Int(6).Int(5);               // ObjPosDest: moved to (6, 5)
    b.Op(0x0D21).Int(1).Int(32).Int(24);             // ObjSizDest: scaled to 32 x 24
    b.Op(0x0D2E).Int(1).Int(160);                    // ObjAlpha
    b.Op(0x0D27).Int(2).Int(40).Int(20).Int(62).Int(46);  // ObjRectDest
    b.Op(0x0D29).Int(2).Int(1).Int(1).Int(11).Int(12);    // ObjRectScr: a part of the disc
    b.Op(0x0D2D).Int(2).Int(1);                           // ObjZoomMode: smooth
    b.Op(0x0D31).Int(2).Int(80).Int(0).Int(-60);          // ObjLight
    for (int n = 0; n < 3; ++n) b.Op(0x0D02).Int(n).Int(1);  // ShowOBJ
    b.Op(0x0D00);                                            // Disp
    Run(b);
    EXPECT_TRUE(gBoxes.empty());
    ASSERT_TRUE(ComposeFrameNow());
    const CGImage& screen = *gScreen.screenImage;
    ExpectGoldenFrame(screen, "props_moved_scaled_blended");

    // The scaled object by the formulas: screen (6 + x, 5 + y) shows source (x / 2, y / 2) moved
    // over the backdrop by 160; outside its rectangle the backdrop is untouched.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            if ((x + 6 >= 40 && y + 5 >= 20)) continue;  // under the disc's rectangle
            const Bgr d = PixelOf(backdrop, 6 + x, 5 + y), c = PixelOf(pic, x / 2, y / 2);
            const Bgr want = {Toward(d[0], c[0], 160), Toward(d[1], c[1], 160), Toward(d[2], c[2], 160)};
            ASSERT_EQ(PixelOf(screen, 6 + x, 5 + y), want) << x << ", " << y;
        }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {38, 5}, {6, 4}, {6, 29}, {39, 47}})
        EXPECT_EQ(PixelOf(screen, x, y), PixelOf(backdrop, x, y)) << x << ", " << y;
}

}  // namespace
}  // namespace props
