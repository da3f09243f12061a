// The SIMD paths of the rule blend, the smooth scale and the colour-operation blends against
// the scalar reference: the row kernels on random rows of every short width (the colour
// kernels also against a per-pixel loop of ApplyPixelColor and BlendPixelToward, with colour
// parameters of every kind and at their extremes), then whole primitives drawn once per
// kernel set on random pictures (odd widths, 8-bit and 24-bit masks, header offsets, rule
// masks placed off the picture, clip rectangles, spans at the limit of the float path),
// compared byte for byte with the status byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"

namespace {

// A getter that returns null is left out, so the list can be empty. Loops over it then check
// nothing, which is why several tests skip themselves in that case.
std::vector<const BlendKernels*> SimdKernelSets() {
    std::vector<const BlendKernels*> sets;
    for (const BlendKernels* k : {GetSsse3BlendKernels(), GetAvx2BlendKernels(), GetAvx512BlendKernels()})
        if (k != nullptr) sets.push_back(k);
    return sets;
}

// Mask bytes: 0 all transparent, 1 all opaque, else random with runs of 0 and 255.
uint8_t MaskByte(std::mt19937& rng, int kind) {
    if (kind == 0) return 0;
    if (kind == 1) return 255;
    // Each byte is drawn on its own: one in eight is forced to 0, one in eight to 255. Kinds 0 and
    // 1 take nothing from the generator, so changing a kind also shifts all the random values
    // after it.
    const int r = static_cast<int>(rng() % 8);
    return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

// The expected bytes come from plain loops written here, not from the scalar kernel set, so this
// test does not depend on that set being right.
TEST(BlendSimdMore, RowKernelsMatchScalar) {
    std::mt19937 rng(99);
    for (const BlendKernels* k : SimdKernelSets()) {
        SCOPED_TRACE(k->name);
        ASSERT_NE(k->ruleAlpha, nullptr);
        ASSERT_NE(k->scaleAlpha, nullptr);
        for (int iter = 0; iter < 600; ++iter) {
            // The first 68 rounds use the lengths 0 to 67, which covers the empty run and every
            // remainder a 16, 32 or 64-byte vector loop can leave. Later rounds go up to 299.
            const int n = iter < 68 ? iter : static_cast<int>(rng() % 300);
            const int kind = iter % 3;
            uint8_t table[256];
            // A random table has no order to it, so a lookup with a wrong index or in a wrong lane
            // is very likely to show.
            for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
            // Inputs at an odd address, as runs inside rows of odd widths are; one guard byte
            // after the output run.
            std::vector<uint8_t> rule(n + 1), mask(n + 1), alpha(n + 1, 0xAB), expect(n + 1, 0xAB);
            for (int i = 1; i <= n; ++i) {
                rule[i] = static_cast<uint8_t>(rng());
                mask[i] = MaskByte(rng, kind);
            }
            for (int i = 0; i < n; ++i) expect[i] = table[rule[i + 1]];
            // The output starts at index 0 while the inputs start at 1. Index n of alpha is the
            // guard byte, and comparing whole vectors checks it as well.
            k->ruleAlpha(alpha.data(), rule.data() + 1, table, n);
            ASSERT_EQ(alpha, expect) << "rule n=" << n;
            // scaleAlpha works in place on what ruleAlpha left. The product is shifted, not
            // divided by 255, so even an opaque mask lowers the value: 200 * 255 >> 8 is 199, and
            // 1 becomes 0.
            for (int i = 0; i < n; ++i) expect[i] = static_cast<uint8_t>((expect[i] * mask[i + 1]) >> 8);
            k->scaleAlpha(alpha.data(), mask.data() + 1, n);
            ASSERT_EQ(alpha, expect) << "scale n=" << n;
        }
    }
}

// Colour parameters of the kinds the kernels treat apart: each step alone, all three, a
// saturation set where only some channels leave 100, values at and beyond the points where
// light and colour add saturate, the extremes of int16_t, and the neutral set.
void RandomColor(std::mt19937& rng, int kind, int16_t c[COLOR_PARAMS]) {
    // Starting from the neutral set means that a kind changes just the entries it names. Entries 6
    // to 8 are the saturations, with 100 as their neutral value.
    std::copy(NEUTRAL_COLOR, NEUTRAL_COLOR + COLOR_PARAMS, c);
    // Both ends are included: pick(-60, 400) has a span of 461, so the remainder runs from 0 to
    // 460. The remainder is cast to int before lo is added, because the generator's values are
    // unsigned.
    auto pick = [&](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
    static const int16_t edges[] = {-32768, -32767, -1000, -257, -256, -255, -254, -1, 0, 1,
                                    99,     100,    101,   254,  255,  256,  257,  1000, 32767};
    // Kinds 0 to 5 have a case each; kind 6 falls to the default and keeps the neutral colour.
    switch (kind % 7) {
    case 0:
        for (int k = 0; k < 3; ++k) c[k] = pick(-300, 300);
        break;
    case 1:
        for (int k = 3; k < 6; ++k) c[k] = pick(-300, 300);
        break;
    case 2:
        for (int k = 6; k < 9; ++k) c[k] = pick(-60, 400);
        break;
    case 3:
        for (int k = 0; k < 6; ++k) c[k] = pick(-260, 260);
        for (int k = 6; k < 9; ++k) c[k] = pick(-100, 300);
        break;
    case 4:
        for (int k = 6; k < 9; ++k) c[k] = pick(0, 250);
        // One saturation goes back to 100 while the others are usually elsewhere, so a kernel may
        // not decide for all three channels from one of them. The next line adds a small step to
        // one of the first six entries.
        c[6 + rng() % 3] = 100;
        c[rng() % 6] = pick(-40, 40);
        break;
    case 5:
        // The entries are drawn independently, so both extremes of int16_t can meet in one colour,
        // where an intermediate sum kept in 16 bits would overflow.
        for (int k = 0; k < COLOR_PARAMS; ++k) c[k] = edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
        break;
    default:
        break;
    }
}

// The colour blend of one run written out from the per-pixel operations.
uint32_t ReferenceFxRow(uint8_t* d, const uint8_t* s, const uint8_t* mask, uint32_t alpha, const int16_t* color,
                        bool after, int n) {
    uint32_t out = 0;
    for (int i = 0; i < n; ++i, d += 3, s += 3) {
        // A multiplier of 256 passes the mask through unchanged (255 * 256 >> 8 is 255), while 255
        // turns a full mask into 254. A null mask means one constant alpha for the whole run.
        const uint32_t a = mask != nullptr ? (mask[i] * alpha) >> 8 : alpha;
        // A pixel whose alpha comes to 0 keeps its bytes and is not coloured either, even when the
        // colour step comes after the blend. It only adds the skipped flag. Mask 255 with
        // multiplier 1 already ends here, as 255 >> 8 is 0.
        if (a == 0) {
            out |= BLEND_OUT_SKIPPED;
            continue;
        }
        // With after set, the blended target pixel is coloured, so what was in the target is
        // coloured too. The flags come from the blend alone and are taken before that colouring.
        if (after) {
            out |= BlendPixelToward(d, s, a);
            ApplyPixelColor(d, color);
        } else {
            // The source is shared by all the kernels under test, so the colour goes onto a copy
            // of the pixel.
            uint8_t c[3] = {s[0], s[1], s[2]};
            ApplyPixelColor(c, color);
            out |= BlendPixelToward(d, c, a);
        }
    }
    return out;
}

// The scalar set is always present, so the test that uses this list checks something even on a
// machine without SIMD kernels. It also ties the scalar set to the per-pixel reference, and other
// tests then use that set as their own reference.
std::vector<const BlendKernels*> AllKernelSets() {
    std::vector<const BlendKernels*> sets = SimdKernelSets();
    sets.insert(sets.begin(), &GetScalarBlendKernels());
    return sets;
}

// Pixel bytes with extra 0s and 255s, where the colour steps clamp.
uint8_t PixelByte(std::mt19937& rng) {
    // One byte in ten is forced to 0 and one in ten to 255, beside those that come up by chance.
    const int r = static_cast<int>(rng() % 10);
    return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

TEST(BlendSimdMore, FxRowKernelsMatchReference) {
    std::mt19937 rng(4242);
    for (const BlendKernels* k : AllKernelSets()) {
        SCOPED_TRACE(k->name);
        ASSERT_NE(k->fxMasked, nullptr);
        ASSERT_NE(k->fxConstant, nullptr);
        for (int iter = 0; iter < 1400; ++iter) {
            // Lengths 0 to 69 come first, one each, then random ones up to 229 pixels, which is
            // 687 bytes.
            const int n = iter < 70 ? iter : static_cast<int>(rng() % 230);
            const bool after = iter % 2 == 1;
            // The order flips every round, the mask kind moves on every two and the colour kind
            // every six. Each colour kind therefore meets all six pairs of order and mask kind
            // before the next one starts.
            const int maskKind = (iter / 2) % 3;
            int16_t color[COLOR_PARAMS];
            RandomColor(rng, iter / 6, color);
            // The full multipliers 256 and 255, and the constant alphas 255 and 0, get rounds of
            // their own because random values would seldom hit them. The remaining constant alphas
            // lie between 1 and 255.
            const int pick = iter % 5;
            const uint32_t alphaMul = pick == 0 ? 256 : pick == 1 ? 255 : static_cast<uint32_t>(rng() % 257);
            const uint32_t alpha = pick == 1 ? 255 : pick == 2 ? 0 : 1 + static_cast<uint32_t>(rng() % 255);
            // Rows at an odd address with a guard byte after; some target pixels equal to the
            // source, some equal in one byte only.
            std::vector<uint8_t> src(3 * n + 2), dst(3 * n + 2), mask(n + 1);
            for (int i = 0; i < n; ++i) {
                // One pixel in six equals the source entirely. Another one in six is made equal in
                // its middle byte only, so a kernel that judges equality by single bytes instead
                // of whole pixels returns the wrong flags.
                const int same = static_cast<int>(rng() % 6);
                for (int b = 0; b < 3; ++b) {
                    src[1 + 3 * i + b] = PixelByte(rng);
                    dst[1 + 3 * i + b] = same == 0 || (same == 1 && b == 1) ? src[1 + 3 * i + b] : PixelByte(rng);
                }
                mask[1 + i] = MaskByte(rng, maskKind);
            }
            const std::string what = "n=" + std::to_string(n) + " iter=" + std::to_string(iter);
            // Both start as copies of dst, including the byte before and the byte after the row,
            // so a write that changes either of those fails the comparison.
            std::vector<uint8_t> expect = dst, got = dst;
            uint32_t want = ReferenceFxRow(expect.data() + 1, src.data() + 1, mask.data() + 1, alphaMul, color, after, n);
            uint32_t have = k->fxMasked(got.data() + 1, src.data() + 1, mask.data() + 1, alphaMul, color, after, n);
            ASSERT_EQ(got, expect) << "masked " << what;
            // The flags gathered over the run have to match as well as the pixels, since a kernel
            // can draw correctly and still report wrongly.
            ASSERT_EQ(have, want) << "masked " << what;
            // The masked calls have changed both rows, so the constant test needs fresh copies.
            expect = dst;
            got = dst;
            want = ReferenceFxRow(expect.data() + 1, src.data() + 1, nullptr, alpha, color, after, n);
            have = k->fxConstant(got.data() + 1, src.data() + 1, alpha, color, after, n);
            ASSERT_EQ(got, expect) << "constant alpha=" << alpha << " " << what;
            ASSERT_EQ(have, want) << "constant alpha=" << alpha << " " << what;
        }
    }
}

TEST(BlendSimdMore, FxKernelsColourEveryPairOfChannelValues) {
    // Every blue and green byte against a few red bytes, each colour drawn opaque
    // (the result is the coloured source itself) in both orders, with equal and random targets.
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    // These are chosen by hand to reach clamping at both ends, negative saturation, and rows where
    // one channel stays at the neutral 100 while its neighbours do not.
    const int16_t colors[][COLOR_PARAMS] = {
        {0, 0, 0, 0, 0, 0, 200, 200, 200},     // saturation pushing past 255
        {0, 0, 0, 0, 0, 0, 0, 0, 0},           // grey
        {0, 0, 0, 0, 0, 0, -70, 130, 333},     // each channel its own way, one negative
        {-90, 128, 255, 17, -33, 200, 100, 100, 100},
        {256, -256, 1, -255, 255, 0, 101, 99, 100},
        {-200, 60, 3, -20, 40, 1, 150, 20, 100},
    };
    // 65536 pixels of three bytes hold each pair of blue and green once. Pixel 0x1234 gets blue
    // 0x34 and green 0x12.
    std::vector<uint8_t> src(3 * 65536), target(3 * 65536);
    std::mt19937 rng(8);
    for (uint8_t& b : target) b = static_cast<uint8_t>(rng());
    // Seven red values, six colours and two orders give 84 runs of 65536 pixels for each kernel
    // set.
    for (const int red : {0, 1, 85, 128, 170, 254, 255}) {
        for (int i = 0; i < 65536; ++i) {
            src[3 * i] = static_cast<uint8_t>(i & 255);
            src[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            src[3 * i + 2] = static_cast<uint8_t>(red);
        }
        for (const auto& color : colors) {
            for (int after = 0; after < 2; ++after) {
                // When the colour comes after the blend, the target starts equal to the source, so
                // the blend leaves it alone and the colour acts on the known pixel values. In the
                // other order the random target is overwritten by the coloured source.
                const std::vector<uint8_t>& start = after ? src : target;
                std::vector<uint8_t> expect = start;
                // The scalar set serves as the reference here; FxRowKernelsMatchReference holds
                // that set to the per-pixel loop.
                const uint32_t want = GetScalarBlendKernels().fxConstant(expect.data(), src.data(), 255, color, after, 65536);
                for (const BlendKernels* k : SimdKernelSets()) {
                    std::vector<uint8_t> got = start;
                    ASSERT_EQ(k->fxConstant(got.data(), src.data(), 255, color, after, 65536), want)
                        << k->name << " red=" << red;
                    ASSERT_EQ(got, expect) << k->name << " red=" << red << " after=" << after;
                }
            }
        }
    }
}

// The creation checks are EXPECT and not ASSERT, because ASSERT returns without a value and cannot
// be used in a function that returns a picture.
CGImage RandomPicture(std::mt19937& rng, int w, int h, bool mask, bool stream, int maskKind) {
    CGImage im;
    if (stream)
        EXPECT_TRUE(CreateGdipCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask));
    else
        EXPECT_TRUE(CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask));
    // Rows are filled to their full stride, padding included. The mask bytes are written again
    // afterwards, so that maskKind decides them and not this fill.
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
    // The active set is global state that the primitives draw with, so it has to be chosen before
    // each call. The draw function runs once per set and must do the same each time: callers take
    // their random numbers before building the lambda, never inside it.
    SetActiveBlendKernels(&GetScalarBlendKernels());
    CGImage ref;
    CloneCGImage(&ref, target);
    // Both status bytes start at the same value, so a set that leaves the status unwritten where
    // the other writes it is noticed.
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
        // The comparison covers the whole stride, so a kernel that writes past the last pixel into
        // the row's padding fails too.
        ASSERT_EQ(std::memcmp(t.bits, ref.bits, static_cast<size_t>(t.Stride()) * t.Height()), 0)
            << k->name << " " << what;
    }
    // Clears the choice, so that the last SIMD set does not stay selected for the tests that
    // follow.
    SetActiveBlendKernels(nullptr);
}

TEST(BlendSimdMore, RuleBlendMatchesScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(2024);
    const int16_t tint[COLOR_PARAMS] = {-40, 30, 0, 20, 0, -10, 100, 60, 140};
    for (int iter = 0; iter < 260; ++iter) {
        // The width walks through 1 to 67 almost four times in 260 rounds. The option cycles below
        // have other periods, so a width meets different options each time round.
        const int w = 1 + iter % 67, h = 1 + static_cast<int>(rng() % 5);
        const int maskKind = iter % 3;
        const bool masked = iter % 4 != 0, stream = iter % 5 == 1;
        CGImage source = RandomPicture(rng, w, h, masked, stream, maskKind);
        source.header->offsetX = static_cast<uint16_t>(iter % 7 == 0 ? rng() % 5 : 0);
        source.header->offsetY = static_cast<uint16_t>(iter % 11 == 0 ? rng() % 3 : 0);
        CGImage target = RandomPicture(rng, w + static_cast<int>(rng() % 9), h + 2, false, false, 0);
        MskImage rule;
        // The rule mask can be smaller or larger than the picture, and its position runs from -20
        // to 19 and from -3 to 2, so parts of the picture may have no rule sample under them.
        const int mw = 1 + static_cast<int>(rng() % 80), mh = 1 + static_cast<int>(rng() % 6);
        ASSERT_TRUE(CreateMaskImage(&rule, static_cast<uint16_t>(mw), static_cast<uint16_t>(mh)));
        for (int i = 0; i < mw * mh; ++i) rule.samples[i] = MaskByte(rng, 2);
        MskImage noRule;
        // The remainder is made signed before the subtraction; left unsigned, 0 - 4 would wrap
        // round to a huge value. The result is -4 to 4 across and -1 to 1 down.
        const int32_t x = static_cast<int32_t>(rng() % 9) - 4, y = static_cast<int32_t>(rng() % 3) - 1;
        const int32_t maskX = static_cast<int32_t>(rng() % 40) - 20, maskY = static_cast<int32_t>(rng() % 6) - 3;
        const uint32_t edge = static_cast<uint32_t>(rng() % 40);
        // The two ends of the progress are forced in two rounds out of thirteen, as a random byte
        // would seldom hit them.
        const uint8_t progress = iter % 13 == 0 ? 0 : iter % 13 == 1 ? 255 : static_cast<uint8_t>(rng());
        // The source rectangle may start one column before the picture and end up to two columns
        // after it, so the clipping to the source is exercised as well.
        const RECT src = MakeRect(static_cast<int32_t>(rng() % 3) - 1, 0, w + static_cast<int32_t>(rng() % 3), h);
        const std::string what = "iter " + std::to_string(iter) + " w=" + std::to_string(w);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            // Every seventeenth round passes an image without samples as the rule. The coloured
            // variant below always gets the real one.
            return BlendRule(t, x, y, source, src, iter % 17 == 3 ? noRule : rule, maskX, maskY, edge, progress, st);
        }, what);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            return BlendRuleFx(t, x, y, source, src, rule, maskX, maskY, edge, progress, tint, iter % 2 == 0, st);
        }, what + " fx");
    }
}

// The two primitives share one source, target and colour per round. That works because
// ExpectSameEverywhere draws only into clones of the target.
TEST(BlendSimdMore, FxPrimitivesMatchScalar) {
    // BlendAtFx and BlendScaledFx on random pictures with random colour parameters, both orders.
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(31);
    for (int iter = 0; iter < 140; ++iter) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 6);
        const bool masked = iter % 4 != 0, stream = iter % 5 == 2;
        CGImage source = RandomPicture(rng, w, h, masked, stream, iter % 3);
        source.header->offsetX = static_cast<uint16_t>(iter % 7 == 0 ? rng() % 4 : 0);
        CGImage target = RandomPicture(rng, w + static_cast<int>(rng() % 40), h + 3, false, false, 0);
        int16_t color[COLOR_PARAMS];
        RandomColor(rng, iter, color);
        const bool after = iter % 2 == 0;
        const uint8_t alpha = iter % 6 == 0 ? 255 : iter % 6 == 1 ? 0 : static_cast<uint8_t>(rng());
        const int32_t x = static_cast<int32_t>(rng() % 9) - 4, y = static_cast<int32_t>(rng() % 3) - 1;
        const RECT src = MakeRect(0, 0, w, h);
        // The destination is 1 to 2 * w + 40 pixels wide, so a round may shrink or stretch the
        // picture, and it is always two rows taller than the source.
        const RECT dest = MakeRect(x, y, x + 1 + static_cast<int32_t>(rng() % (2 * w + 40)), y + h + 2);
        // The bottom of 99 lies below every target here (at most 9 rows), so only the columns are
        // cut. On a target one pixel wide the right edge becomes -1 and the rectangle holds no
        // column at all.
        const RECT clip = MakeRect(static_cast<int32_t>(rng() % 5), 0, static_cast<int32_t>(target.Width()) - 2, 99);
        const std::string what = "iter " + std::to_string(iter);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            return BlendAtFx(t, x, y, source, src, alpha, color, after, nullptr, st);
        }, what + " at");
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            return BlendScaledFx(t, dest, source, src, alpha, color, after, nullptr, st, iter % 3 == 0 ? &clip : nullptr);
        }, what + " scaled");
    }
}

struct SmoothCase {
    int sw, sh;
    RECT src, dest;
    // Says only whether a clip rectangle is passed; the rectangle is made later, when the size of
    // the target is known.
    bool clip;
};

TEST(BlendSimdMore, SmoothScaleMatchesScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(77);
    // The second case stretches 2 columns to 603 and 1 row to 300, so a source pixel covers about
    // 301 by 300, well above 65535.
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
        // The rectangle may start up to two columns and one row outside the source and may be
        // wider or taller than it, so it can overhang on either side.
        const int32_t l = static_cast<int32_t>(rng() % 5) - 2, t = static_cast<int32_t>(rng() % 3) - 1;
        c.src = MakeRect(l, t, l + 1 + static_cast<int32_t>(rng() % (c.sw + 2)),
                         t + 1 + static_cast<int32_t>(rng() % (c.sh + 1)));
        const int32_t dl = static_cast<int32_t>(rng() % 11) - 5, dt = static_cast<int32_t>(rng() % 5) - 2;
        c.dest = MakeRect(dl, dt, dl + 1 + static_cast<int32_t>(rng() % 67), dt + 1 + static_cast<int32_t>(rng() % 30));
        c.clip = iter % 3 == 0;
        cases.push_back(c);
    }
    // Mask kind, mask presence, picture form, offset, alpha and order all follow from the index
    // with different periods. Inserting a case in the list therefore changes the options of all
    // the cases after it.
    for (size_t n = 0; n < cases.size(); ++n) {
        const SmoothCase& c = cases[n];
        const int maskKind = static_cast<int>(n % 3);
        const bool masked = n % 4 != 1, stream = n % 6 == 2;
        CGImage source = RandomPicture(rng, c.sw, c.sh, masked, stream, maskKind);
        if (n % 9 == 4) source.header->offsetX = 1;
        // The target ends from two columns before to two columns after the destination, so some
        // cases are cut at the right edge. A destination wholly left of the target, such as one
        // with right = -4, would give a negative size, which the maximum raises to 1.
        const int tw = std::max<int>(1, c.dest.right - 2 + static_cast<int>(rng() % 5));
        const int th = std::max<int>(1, c.dest.bottom - 1 + static_cast<int>(rng() % 3));
        CGImage target = RandomPicture(rng, tw, th, false, false, 0);
        // The rectangle is made for every case, used or not, so the clip flag does not shift the
        // random values that follow. Its right edge may fall left of its left edge on a narrow
        // target.
        const RECT clip = MakeRect(static_cast<int32_t>(rng() % 7), static_cast<int32_t>(rng() % 3),
                                   tw - static_cast<int32_t>(rng() % 7), th - static_cast<int32_t>(rng() % 3));
        const uint8_t alpha = n % 5 == 0 ? 255 : n % 5 == 1 ? 0 : static_cast<uint8_t>(rng());
        const std::string what = "case " + std::to_string(n);
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            RECT out;
            return BlendScaledSmooth(t, c.dest, source, c.src, alpha, &out, st, c.clip ? &clip : nullptr);
        }, what);
        int16_t color[COLOR_PARAMS];
        // The index also picks the kind of colour, so the seven kinds come round in turn over the
        // same pictures as the plain blend.
        RandomColor(rng, static_cast<int>(n), color);
        const bool after = n % 2 == 1;
        ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
            RECT out;
            return BlendScaledSmoothFx(t, c.dest, source, c.src, alpha, color, after, &out, st, c.clip ? &clip : nullptr);
        }, what + " fx");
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
    // An opaque draw of an unmasked source over the whole target makes the target the exact scaled
    // copy. The scalar kernels are selected first so that this starting picture comes from the
    // reference.
    ASSERT_TRUE(BlendScaledSmooth(&target, dest, source, src, 255, nullptr, nullptr, nullptr));
    // At alpha 140 each pixel is blended toward a value it already has, so no byte may move,
    // whatever the rounding.
    ExpectSameEverywhere(target, [&](CGImage* t, uint8_t* st) {
        return BlendScaledSmooth(t, dest, source, src, 140, nullptr, st, nullptr);
    }, "equal");
    // The helper only shows that the sets agree with each other. This last draw, made after the
    // helper has cleared its choice of kernels, pins the status itself to 1.
    uint8_t status = 99;
    ASSERT_TRUE(BlendScaledSmooth(&target, dest, source, src, 140, nullptr, &status, nullptr));
    EXPECT_EQ(status, 1);
}

}  // namespace
