// The SIMD paths of the rule blend and the smooth scale against the scalar reference: the
// row kernels on random rows of every short width, then whole primitives drawn once per
// kernel set on random pictures (odd widths, 8-bit and 24-bit masks, header offsets, rule
// masks placed off the picture, clip rectangles, spans at the limit of the float path),
// compared byte for byte with the status byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "common/CGImage.h"
#include "common/Scene.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"

namespace {

std::vector<const BlendKernels*> SimdKernelSets() {
    std::vector<const BlendKernels*> sets;
    for (const BlendKernels* k : {GetSsse3BlendKernels(), GetAvx2BlendKernels()})
        if (k != nullptr) sets.push_back(k);
    return sets;
}

// Mask bytes: 0 all transparent, 1 all opaque, else random with runs of 0 and 255.
uint8_t MaskByte(std::mt19937& rng, int kind) {
    if (kind == 0) return 0;
    if (kind == 1) return 255;
    const int r = static_cast<int>(rng() % 8);
    return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

TEST(BlendSimdMore, RowKernelsMatchScalar) {
    std::mt19937 rng(99);
    for (const BlendKernels* k : SimdKernelSets()) {
        SCOPED_TRACE(k->name);
        ASSERT_NE(k->ruleAlpha, nullptr);
        ASSERT_NE(k->scaleAlpha, nullptr);
        for (int iter = 0; iter < 600; ++iter) {
            const int n = iter < 68 ? iter : static_cast<int>(rng() % 300);
            const int kind = iter % 3;
            uint8_t table[256];
            for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
            // Inputs at an odd address, as runs inside rows of odd widths are; one guard byte
            // after the output run.
            std::vector<uint8_t> rule(n + 1), mask(n + 1), alpha(n + 1, 0xAB), expect(n + 1, 0xAB);
            for (int i = 1; i <= n; ++i) {
                rule[i] = static_cast<uint8_t>(rng());
                mask[i] = MaskByte(rng, kind);
            }
            for (int i = 0; i < n; ++i) expect[i] = table[rule[i + 1]];
            k->ruleAlpha(alpha.data(), rule.data() + 1, table, n);
            ASSERT_EQ(alpha, expect) << "rule n=" << n;
            for (int i = 0; i < n; ++i) expect[i] = static_cast<uint8_t>((expect[i] * mask[i + 1]) >> 8);
            k->scaleAlpha(alpha.data(), mask.data() + 1, n);
            ASSERT_EQ(alpha, expect) << "scale n=" << n;
        }
    }
}

CGImage RandomPicture(std::mt19937& rng, int w, int h, bool mask, bool stream, int maskKind) {
    CGImage im;
    if (stream)
        EXPECT_TRUE(CreateGdipCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask));
    else
        EXPECT_TRUE(CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask));
    for (size_t i = 0; i < static_cast<size_t>(im.Stride()) * h; ++i) im.bits[i] = static_cast<uint8_t>(rng());
    if (mask)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) *GetCgbMaskPtr(im, x, y) = MaskByte(rng, maskKind);
    return im;
}

// Draws once with the scalar kernels and once with each SIMD set on copies of the target;
// the pixels and the status byte must agree.
void ExpectSameEverywhere(const CGImage& target, const std::function<bool(CGImage*, uint8_t*)>& draw,
                          const std::string& what) {
    SetActiveBlendKernels(&GetScalarBlendKernels());
    CGImage ref;
    CloneCGImage(&ref, target);
    uint8_t refStatus = 99;
    const bool refOk = draw(&ref, &refStatus);
    for (const BlendKernels* k : SimdKernelSets()) {
        SetActiveBlendKernels(k);
        CGImage t;
        CloneCGImage(&t, target);
        uint8_t status = 99;
        const bool ok = draw(&t, &status);
        ASSERT_EQ(ok, refOk) << k->name << " " << what;
        ASSERT_EQ(status, refStatus) << k->name << " " << what;
        ASSERT_EQ(std::memcmp(t.bits, ref.bits, static_cast<size_t>(t.Stride()) * t.Height()), 0)
            << k->name << " " << what;
    }
    SetActiveBlendKernels(nullptr);
}

TEST(BlendSimdMore, RuleBlendMatchesScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(2024);
    const int16_t tint[COLOR_PARAMS] = {-40, 30, 0, 20, 0, -10, 100, 60, 140};
    for (int iter = 0; iter < 260; ++iter) {
        const int w = 1 + iter % 67, h = 1 + static_cast<int>(rng() % 5);
        const int maskKind = iter % 3;
        const bool masked = iter % 4 != 0, stream = iter % 5 == 1;
        CGImage source = RandomPicture(rng, w, h, masked, stream, maskKind);
        source.header->offsetX = static_cast<uint16_t>(iter % 7 == 0 ? rng() % 5 : 0);
        source.header->offsetY = static_cast<uint16_t>(iter % 11 == 0 ? rng() % 3 : 0);
        CGImage target = RandomPicture(rng, w + static_cast<int>(rng() % 9), h + 2, false, false, 0);
        MskImage rule;
        const int mw = 1 + static_cast<int>(rng() % 80), mh = 1 + static_cast<int>(rng() % 6);
        ASSERT_TRUE(CreateMaskImage(&rule, static_cast<uint16_t>(mw), static_cast<uint16_t>(mh)));
        for (int i = 0; i < mw * mh; ++i) rule.samples[i] = MaskByte(rng, 2);
        MskImage noRule;
        const int32_t x = static_cast<int32_t>(rng() % 9) - 4, y = static_cast<int32_t>(rng() % 3) - 1;
        const int32_t maskX = static_cast<int32_t>(rng() % 40) - 20, maskY = static_cast<int32_t>(rng() % 6) - 3;
        const uint32_t edge = static_cast<uint32_t>(rng() % 40);
        const uint8_t progress = iter % 13 == 0 ? 0 : iter % 13 == 1 ? 255 : static_cast<uint8_t>(rng());
        const RECT src = MakeRect(static_cast<int32_t>(rng() % 3) - 1, 0, w + static_cast<int32_t>(rng() % 3), h);
        const std::string what = "iter " + std::to_string(iter) + " w=" + std::to_string(w);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            return BlendRule(t, x, y, source, src, iter % 17 == 3 ? noRule : rule, maskX, maskY, edge, progress, st);
        }, what);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            return BlendRuleFx(t, x, y, source, src, rule, maskX, maskY, edge, progress, tint, iter % 2 == 0, st);
        }, what + " fx");
    }
}

struct SmoothCase {
    int sw, sh;
    RECT src, dest;
    bool clip;
};

TEST(BlendSimdMore, SmoothScaleMatchesScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(77);
    std::vector<SmoothCase> cases = {
        // Spans at the float path's limit (255 x 257 = 65535) and one past it (the reference loop).
        {2, 2, MakeRect(0, 0, 2, 2), MakeRect(0, 0, 510, 514), false},
        {2, 1, MakeRect(0, 0, 2, 1), MakeRect(-3, 0, 600, 300), false},
        // Shrinking: many source pixels draw nothing.
        {67, 41, MakeRect(0, 0, 67, 41), MakeRect(2, 1, 19, 13), false},
    };
    for (int iter = 0; iter < 220; ++iter) {
        SmoothCase c;
        c.sw = 1 + static_cast<int>(rng() % 40);
        c.sh = 1 + static_cast<int>(rng() % 12);
        const int32_t l = static_cast<int32_t>(rng() % 5) - 2, t = static_cast<int32_t>(rng() % 3) - 1;
        c.src = MakeRect(l, t, l + 1 + static_cast<int32_t>(rng() % (c.sw + 2)),
                         t + 1 + static_cast<int32_t>(rng() % (c.sh + 1)));
        const int32_t dl = static_cast<int32_t>(rng() % 11) - 5, dt = static_cast<int32_t>(rng() % 5) - 2;
        c.dest = MakeRect(dl, dt, dl + 1 + static_cast<int32_t>(rng() % 67), dt + 1 + static_cast<int32_t>(rng() % 30));
        c.clip = iter % 3 == 0;
        cases.push_back(c);
    }
    for (size_t n = 0; n < cases.size(); ++n) {
        const SmoothCase& c = cases[n];
        const int maskKind = static_cast<int>(n % 3);
        const bool masked = n % 4 != 1, stream = n % 6 == 2;
        CGImage source = RandomPicture(rng, c.sw, c.sh, masked, stream, maskKind);
        if (n % 9 == 4) source.header->offsetX = 1;
        const int tw = std::max<int>(1, c.dest.right - 2 + static_cast<int>(rng() % 5));
        const int th = std::max<int>(1, c.dest.bottom - 1 + static_cast<int>(rng() % 3));
        CGImage target = RandomPicture(rng, tw, th, false, false, 0);
        const RECT clip = MakeRect(static_cast<int32_t>(rng() % 7), static_cast<int32_t>(rng() % 3),
                                   tw - static_cast<int32_t>(rng() % 7), th - static_cast<int32_t>(rng() % 3));
        const uint8_t alpha = n % 5 == 0 ? 255 : n % 5 == 1 ? 0 : static_cast<uint8_t>(rng());
        const std::string what = "case " + std::to_string(n);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            RECT out;
            return BlendScaledSmooth(t, c.dest, source, c.src, alpha, &out, st, c.clip ? &clip : nullptr);
        }, what);
    }
}

TEST(BlendSimdMore, SmoothScaleOfEqualPicturesReportsEqual) {
    // A picture scaled onto its own scaled copy changes nothing: every twin says "equal".
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(5);
    CGImage source = RandomPicture(rng, 23, 9, false, false, 0);
    CGImage target = RandomPicture(rng, 61, 29, false, false, 0);
    const RECT dest = MakeRect(0, 0, 61, 29), src = MakeRect(0, 0, 23, 9);
    SetActiveBlendKernels(&GetScalarBlendKernels());
    ASSERT_TRUE(BlendScaledSmooth(&target, dest, source, src, 255, nullptr, nullptr, nullptr));
    ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
        return BlendScaledSmooth(t, dest, source, src, 140, nullptr, st, nullptr);
    }, "equal");
    uint8_t status = 99;
    ASSERT_TRUE(BlendScaledSmooth(&target, dest, source, src, 140, nullptr, &status, nullptr));
    EXPECT_EQ(status, 1);
}

}  // namespace
