// The status byte of the scaled and smooth blends with every kernel set against the scalar
// reference: an empty area (destination or source rectangle empty, outside its image, or
// outside the clip rectangle) draws nothing and leaves the status as the caller set it; a
// drawn area reports the same status and the same pixels with every kernel set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"
#include "graphics/CGImage.h"

namespace {

RECT R(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{l, t, r, b}; }

// The scalar set stands first on purpose: the comparison below takes the first drawn result as its
// reference, so this order makes the scalar kernels the reference. The getters for the wider
// instruction sets may return null, and a null one is left out of the list.
std::vector<const BlendKernels*> AllKernelSets() {
    std::vector<const BlendKernels*> sets = {&GetScalarBlendKernels()};
    for (const BlendKernels* k : {GetSsse3BlendKernels(), GetAvx2BlendKernels(), GetAvx512BlendKernels()})
        if (k != nullptr) sets.push_back(k);
    return sets;
}

// The first byte varies with the column, the second with the row and the third with both, so a
// sample taken from the wrong column or row shows as a different pixel. The values wrap at 256: in
// the 5 x 4 source the last mask byte is 40 * (4 + 3) = 280, stored as 24. The mask is written
// only where the image has one.
void Fill(CGImage* img, uint8_t seed) {
    for (uint32_t y = 0; y < img->Height(); ++y)
        for (uint32_t x = 0; x < img->Width(); ++x) {
            uint8_t* p = GetCgbPixelPtr(*img, int32_t(x), int32_t(y));
            p[0] = uint8_t(seed + 7 * x);
            p[1] = uint8_t(seed + 13 * y);
            p[2] = uint8_t(seed ^ (x * y));
            if (img->HasMask()) *GetCgbMaskPtr(*img, int32_t(x), int32_t(y)) = uint8_t(40 * (x + y));
        }
}

// The four scaled primitives, with and without colour operations.
using Scaled = bool (*)(CGImage*, const RECT&, const CGImage&, const RECT&, uint8_t, uint8_t*, const RECT*);
const int16_t kColor[COLOR_PARAMS] = {20, -30, 0, 5, 0, -5, 120, 100, 80};
// The lambdas capture nothing and so convert to the plain function pointer type, which gives four
// functions with different parameter lists one signature for the loops. Both Fx entries pass the
// same kColor, but the flag after it is false for BlendScaledFx and true for BlendScaledSmoothFx.
const struct {
    const char* name;
    Scaled draw;
} kPrimitives[] = {
    {"BlendScaled",
     [](CGImage* t, const RECT& d, const CGImage& s, const RECT& r, uint8_t a, uint8_t* st, const RECT* c) {
         return BlendScaled(t, d, s, r, a, nullptr, st, c);
     }},
    {"BlendScaledFx",
     [](CGImage* t, const RECT& d, const CGImage& s, const RECT& r, uint8_t a, uint8_t* st, const RECT* c) {
         return BlendScaledFx(t, d, s, r, a, kColor, false, nullptr, st, c);
     }},
    {"BlendScaledSmooth",
     [](CGImage* t, const RECT& d, const CGImage& s, const RECT& r, uint8_t a, uint8_t* st, const RECT* c) {
         return BlendScaledSmooth(t, d, s, r, a, nullptr, st, c);
     }},
    {"BlendScaledSmoothFx",
     [](CGImage* t, const RECT& d, const CGImage& s, const RECT& r, uint8_t a, uint8_t* st, const RECT* c) {
         return BlendScaledSmoothFx(t, d, s, r, a, kColor, true, nullptr, st, c);
     }},
};

// `clip` counts only when `clipped` is set; otherwise the test passes a null clip pointer. `empty`
// selects which expectations apply, so it must agree with the rectangles.
struct AreaCase {
    const char* what;
    RECT dest, src;
    bool clipped;
    RECT clip;
    bool empty;
};
// The rectangles are chosen for a 16 x 12 target and a 5 x 4 source, so changing either size can
// turn an empty case into a drawn one. In the last case the destination -3..19 by -2..12, cut by
// the target and by the clip 2..9 by 1..7, leaves 7 x 6 pixels to draw.
const AreaCase kAreas[] = {
    {"destination without width", R(3, 3, 3, 9), R(0, 0, 5, 4), false, {}, true},
    {"destination without height", R(3, 3, 9, 3), R(0, 0, 5, 4), false, {}, true},
    {"destination turned inside out", R(9, 9, 2, 2), R(0, 0, 5, 4), false, {}, true},
    {"destination beyond the target", R(40, 2, 60, 8), R(0, 0, 5, 4), false, {}, true},
    {"destination before the target", R(-30, -20, -2, -1), R(0, 0, 5, 4), false, {}, true},
    {"source without width", R(0, 0, 10, 10), R(2, 0, 2, 4), false, {}, true},
    {"source beyond the image", R(0, 0, 10, 10), R(20, 20, 30, 30), false, {}, true},
    {"clip beside the destination", R(0, 0, 10, 8), R(0, 0, 5, 4), true, R(12, 0, 20, 8), true},
    {"clip without area", R(0, 0, 10, 8), R(0, 0, 5, 4), true, R(4, 4, 4, 6), true},
    {"enlarged", R(1, 2, 15, 11), R(0, 0, 5, 4), false, {}, false},
    {"reduced", R(0, 0, 3, 2), R(0, 0, 5, 4), false, {}, false},
    {"enlarged and clipped", R(-3, -2, 19, 12), R(1, 1, 5, 4), true, R(2, 1, 9, 7), false},
};

TEST(BlendStatus, ScaledAndSmoothLeaveTheStatusForAnEmptyArea) {
    for (bool masked : {false, true}) {
        CGImage source;
        ASSERT_TRUE(CreateCGImage(&source, 5, 4, masked));
        Fill(&source, 90);
        for (const auto& prim : kPrimitives) {
            for (const AreaCase& c : kAreas) {
                // Both ends of the alpha range are included: even with alpha 0 a drawn area has to
                // report a status, while an empty area must not.
                for (uint8_t alpha : {uint8_t(0), uint8_t(128), uint8_t(255)}) {
                    SCOPED_TRACE(testing::Message() << prim.name << ", " << c.what << (masked ? ", masked" : "")
                                                    << ", alpha " << int(alpha));
                    // The reference lives outside the kernel loop but inside the alpha loop, so
                    // results are compared only between kernel sets that drew the same primitive,
                    // area and alpha.
                    CGImage reference;
                    uint8_t referenceStatus = 0;
                    for (const BlendKernels* k : AllKernelSets()) {
                        SCOPED_TRACE(k->name);
                        SetActiveBlendKernels(k);
                        CGImage target;
                        ASSERT_TRUE(CreateCGImage(&target, 16, 12, false));
                        // A fresh target with the same pattern for every kernel set keeps the
                        // result of one set from becoming the background of the next.
                        Fill(&target, 3);
                        CGImage before;
                        CloneCGImage(&before, target);
                        // 77 is a marker: still finding it after the call shows that the status
                        // was not written, and a drawn area must replace it.
                        uint8_t status = 77;
                        // The call succeeds for an empty area too; having nothing to draw is not
                        // an error, unlike the missing images in the next test.
                        EXPECT_TRUE(prim.draw(&target, c.dest, source, c.src, alpha, &status,
                                              c.clipped ? &c.clip : nullptr));
                        if (c.empty) {
                            EXPECT_EQ(status, 77);
                            // Whole rows are compared, not just the destination rectangle, so a
                            // stray write elsewhere in the target is also noticed.
                            EXPECT_EQ(std::memcmp(target.bits, before.bits, target.Stride() * 12), 0);
                            continue;
                        }
                        EXPECT_NE(status, 77);
                        EXPECT_NE(status, 3);
                        // The reference has no image until the first set has drawn, so that set
                        // only stores its pixels and status and the later ones are compared with
                        // them.
                        if (!reference.HasImage()) {
                            CloneCGImage(&reference, target);
                            referenceStatus = status;
                            continue;
                        }
                        EXPECT_EQ(status, referenceStatus);
                        EXPECT_EQ(std::memcmp(target.bits, reference.bits, target.Stride() * 12), 0);
                    }
                }
            }
        }
    }
    // The selection outlives the loop, so without this call the last set tried would stay selected
    // for tests that run afterwards.
    SetActiveBlendKernels(nullptr);
}

// An image that was never created makes the call return false, whichever side it is on, whereas an
// empty rectangle on real images returns true. Both calls share one status variable, so the single
// check at the end covers them together.
TEST(BlendStatus, EmptyTargetOrSourceIsRefusedWithoutTouchingTheStatus) {
    CGImage source, target, empty;
    ASSERT_TRUE(CreateCGImage(&source, 5, 4, false));
    ASSERT_TRUE(CreateCGImage(&target, 8, 8, false));
    for (const auto& prim : kPrimitives) {
        SCOPED_TRACE(prim.name);
        uint8_t status = 77;
        EXPECT_FALSE(prim.draw(&empty, R(0, 0, 4, 4), source, R(0, 0, 5, 4), 255, &status, nullptr));
        EXPECT_FALSE(prim.draw(&target, R(0, 0, 4, 4), empty, R(0, 0, 5, 4), 255, &status, nullptr));
        EXPECT_EQ(status, 77);
    }
}

}  // namespace
