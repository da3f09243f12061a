// The vectorised kernels a running transition spends its frames in, against the scalar
// reference: the rule-alpha lookup on tables of every shape a wipe builds (and on tables
// that break the runs it shortcuts), the colour-operation row blend called with changing
// colour parameters row after row (each row must use its own), the one-alpha rows on targets
// partly equal to their source (the outcome bits), masked rows of whole blocks outside and
// inside a rule's edge, masked rows whose outcome bits hang on one pixel, and whole 1280 x 720
// frames of the rule wipe, the fade and the colour flash on random pictures, compared byte for byte with the
// status byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"

namespace {

std::vector<const BlendKernels*> SimdKernelSets() {
    std::vector<const BlendKernels*> sets;
    for (const BlendKernels* k : {GetSsse3BlendKernels(), GetAvx2BlendKernels(), GetAvx512BlendKernels()})
        if (k != nullptr) sets.push_back(k);
    return sets;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng() >> 24);
    return v;
}

struct TableCase {
    std::string name;
    std::vector<uint8_t> table;
};

std::vector<TableCase> RuleTables() {
    std::vector<TableCase> cases;
    auto add = [&cases](const std::string& name, auto fill) {
        TableCase c{name, std::vector<uint8_t>(256)};
        for (int m = 0; m < 256; ++m) c.table[static_cast<size_t>(m)] = fill(m);
        cases.push_back(std::move(c));
    };
    // The tables the wipe itself builds: edges from a hard cut to a wide ramp, progress from
    // the start through the middle to the end.
    for (uint32_t edge : {0u, 1u, 8u, 32u, 255u})
        for (int progress : {0, 1, 64, 127, 128, 200, 254, 255})
            add("edge " + std::to_string(edge) + " progress " + std::to_string(progress), [=](int m) {
                return GetRuleAlpha(edge, static_cast<uint8_t>(progress), static_cast<uint8_t>(m));
            });
    std::mt19937 rng(99);
    const std::vector<uint8_t> noise = RandomBytes(rng, 256);
    add("random", [&](int m) { return noise[static_cast<size_t>(m)]; });
    add("all 0", [](int) { return uint8_t{0}; });
    add("all 255", [](int) { return uint8_t{255}; });
    add("all 77", [](int) { return uint8_t{77}; });
    add("identity", [](int m) { return static_cast<uint8_t>(m); });
    // Runs of one value beside runs of another: two runs of different values must not be
    // taken for one.
    add("sub-tables alternate 0 and 255", [](int m) { return static_cast<uint8_t>((m / 16) % 2 ? 255 : 0); });
    add("halves 0 and 255", [](int m) { return static_cast<uint8_t>(m < 128 ? 0 : 255); });
    add("one byte off in a run", [](int m) { return static_cast<uint8_t>(m == 200 ? 1 : 0); });
    add("last byte off", [](int m) { return static_cast<uint8_t>(m == 255 ? 9 : 255); });
    add("first byte off", [](int m) { return static_cast<uint8_t>(m == 0 ? 9 : 255); });
    add("uniform sub-tables of distinct values", [](int m) { return static_cast<uint8_t>(m / 16 * 3); });
    return cases;
}

const int kCounts[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 1280, 1283};

TEST(TransitionKernels, RuleAlphaMatchesTableLookup) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const std::vector<TableCase> tables = RuleTables();
    std::mt19937 rng(5);
    for (const BlendKernels* k : SimdKernelSets())
        for (size_t t = 0; t < tables.size(); ++t)
            for (int count : kCounts) {
                // Rule samples: random, and a smooth gradient as real rule masks are.
                for (int kind = 0; kind < 2; ++kind) {
                    std::vector<uint8_t> rule = RandomBytes(rng, static_cast<size_t>(count) + 1);
                    if (kind == 1)
                        for (int i = 0; i < count; ++i) rule[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 255 / 1283);
                    std::vector<uint8_t> want(static_cast<size_t>(count) + 1, 0xA5), got(want);
                    for (int i = 0; i < count; ++i) want[static_cast<size_t>(i)] = tables[t].table[rule[static_cast<size_t>(i)]];
                    k->ruleAlpha(got.data(), rule.data(), tables[t].table.data(), count);
                    EXPECT_EQ(got, want) << k->name << ", table " << tables[t].name << ", count " << count << ", samples "
                                         << (kind == 0 ? "random" : "gradient");
                }
            }
}

// The colour blend of rows whose colour parameters change from one row to the next: every
// row must be coloured by its own parameters, also when a row repeats an earlier row's.
TEST(TransitionKernels, FxRowsFollowEachRowsColour) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const int16_t colours[][COLOR_PARAMS] = {
        {90, 40, -30, 0, 0, 0, 100, 100, 100},     // the flash tint: light only
        {0, 0, 0, 60, -20, 255, 100, 100, 100},    // add only
        {0, 0, 0, 0, 0, 0, 30, 160, 0},            // saturation only
        {90, 40, -30, 0, 0, 0, 100, 100, 100},     // the tint again
        {90, 40, -31, 0, 0, 0, 100, 100, 100},     // one parameter apart
        {-256, 256, 0, -255, 255, 0, 200, 0, 100}, // extremes
        {-256, 256, 1, -255, 255, -1, 100, 100, 100},  // extremes of add and light alone
        {-300, 300, -1, 300, -300, 2, 100, 100, 100},  // beyond their ranges
        {0, 0, 0, 0, 0, 0, 100, 100, 100},         // neutral
    };
    const uint32_t alphas[] = {1, 128, 200, 254, 255};
    std::mt19937 rng(77);
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (bool after : {false, true})
            for (int count : {16, 33, 64, 1280}) {
                const std::vector<uint8_t> src = RandomBytes(rng, static_cast<size_t>(count) * 3);
                const std::vector<uint8_t> mask = RandomBytes(rng, static_cast<size_t>(count));
                for (size_t c = 0; c < std::size(colours); ++c)
                    for (uint32_t a : alphas) {
                        const std::string what = std::string(k->name) + (after ? " after" : " before") + ", count " +
                                                 std::to_string(count) + ", colour " + std::to_string(c) +
                                                 ", alpha " + std::to_string(a);
                        std::vector<uint8_t> dst = RandomBytes(rng, static_cast<size_t>(count) * 3), want(dst);
                        const uint32_t wantOut = ref.fxConstant(want.data(), src.data(), a, colours[c], after, count);
                        const uint32_t gotOut = k->fxConstant(dst.data(), src.data(), a, colours[c], after, count);
                        EXPECT_EQ(dst, want) << what;
                        EXPECT_EQ(gotOut, wantOut) << what;
                        std::vector<uint8_t> mdst = RandomBytes(rng, static_cast<size_t>(count) * 3), mwant(mdst);
                        const uint32_t mwantOut =
                            ref.fxMasked(mwant.data(), src.data(), mask.data(), a + 1, colours[c], after, count);
                        const uint32_t mgotOut =
                            k->fxMasked(mdst.data(), src.data(), mask.data(), a + 1, colours[c], after, count);
                        EXPECT_EQ(mdst, mwant) << what << " masked";
                        EXPECT_EQ(mgotOut, mwantOut) << what << " masked";
                    }
            }
}

// One alpha for every pixel: the target rows already equal to the source whole, in every
// other pixel, or but for one byte, so that the equal and partial outcome bits are both read.
TEST(TransitionKernels, ConstantRowsReportEqualAndPartialPixels) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    enum Target { RANDOM, EQUAL, EVERY_OTHER_EQUAL, ONE_BYTE_OFF };
    const char* targetNames[] = {"random", "equal", "every other pixel equal", "one byte off"};
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    std::mt19937 rng(12);
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (int target : {RANDOM, EQUAL, EVERY_OTHER_EQUAL, ONE_BYTE_OFF})
            for (uint32_t a : {1u, 2u, 128u, 254u, 255u})
                for (int count : {32, 33, 64, 95, 1280, 1283}) {
                    const size_t n = static_cast<size_t>(count) * 3;
                    const std::vector<uint8_t> src = RandomBytes(rng, n);
                    std::vector<uint8_t> start = RandomBytes(rng, n);
                    if (target == EQUAL || target == ONE_BYTE_OFF) start = src;
                    if (target == EVERY_OTHER_EQUAL)
                        for (size_t i = 0; i < n; i += 6) std::memcpy(&start[i], &src[i], 3);
                    if (target == ONE_BYTE_OFF) start[n / 2] ^= 1;
                    const std::string what = std::string(k->name) + ", " + targetNames[target] + ", alpha " +
                                             std::to_string(a) + ", count " + std::to_string(count);
                    std::vector<uint8_t> want = start, got = start;
                    EXPECT_EQ(k->constant(got.data(), src.data(), a, count), ref.constant(want.data(), src.data(), a, count))
                        << what;
                    EXPECT_EQ(got, want) << what;
                    for (bool after : {false, true}) {
                        want = start;
                        got = start;
                        EXPECT_EQ(k->fxConstant(got.data(), src.data(), a, tint, after, count),
                                  ref.fxConstant(want.data(), src.data(), a, tint, after, count))
                            << what << (after ? ", colour after" : ", colour before");
                        EXPECT_EQ(got, want) << what << (after ? ", colour after" : ", colour before");
                    }
                }
}

// The equal bit from one pixel alone, at each place of a block: every other pixel of the
// target differs from the source in all three bytes.
TEST(TransitionKernels, ConstantRowsSeeEachLonePixelEqual) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    std::mt19937 rng(13);
    const BlendKernels& ref = GetScalarBlendKernels();
    constexpr int count = 64;
    const std::vector<uint8_t> src = RandomBytes(rng, count * 3);
    for (const BlendKernels* k : SimdKernelSets())
        for (uint32_t a : {1u, 200u})
            for (int p = 0; p < count; ++p) {
                std::vector<uint8_t> start(src);
                for (uint8_t& b : start) b ^= 0x5A;
                std::memcpy(&start[static_cast<size_t>(p) * 3], &src[static_cast<size_t>(p) * 3], 3);
                const std::string what =
                    std::string(k->name) + ", alpha " + std::to_string(a) + ", equal pixel " + std::to_string(p);
                std::vector<uint8_t> want = start, got = start;
                EXPECT_EQ(k->constant(got.data(), src.data(), a, count), ref.constant(want.data(), src.data(), a, count))
                    << what;
                EXPECT_EQ(got, want) << what;
                want = start;
                got = start;
                EXPECT_EQ(k->fxConstant(got.data(), src.data(), a, tint, true, count),
                          ref.fxConstant(want.data(), src.data(), a, tint, true, count))
                    << what << ", colour after";
                EXPECT_EQ(got, want) << what << ", colour after";
            }
}

// Masked rows made of whole blocks of one kind, as a wipe through a smooth rule gives: blocks
// all 0, all 255, all 254, one pixel apart from the rest, random; scaled by alphaMul as well.
TEST(TransitionKernels, MaskedRowsOfWholeBlocks) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    enum Block { ZERO, FULL, NEARLY_FULL, FULL_BUT_ONE_ZERO, ZERO_BUT_ONE_FULL, RANDOM };
    const std::vector<std::vector<int>> rows = {
        {ZERO}, {FULL}, {NEARLY_FULL}, {FULL_BUT_ONE_ZERO}, {ZERO_BUT_ONE_FULL}, {RANDOM},
        {ZERO, FULL}, {FULL, ZERO, RANDOM, FULL}, {ZERO, ZERO, FULL_BUT_ONE_ZERO, FULL, ZERO_BUT_ONE_FULL},
        // The same kinds over 64 pixels, the widest kernels' block.
        {FULL, FULL, RANDOM}, {ZERO, ZERO, FULL, FULL, NEARLY_FULL, NEARLY_FULL}, {FULL, FULL_BUT_ONE_ZERO, ZERO, ZERO},
        {ZERO_BUT_ONE_FULL, ZERO, FULL, FULL, ZERO, ZERO},
    };
    std::mt19937 rng(17);
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (size_t r = 0; r < rows.size(); ++r)
            for (uint32_t alphaMul : {256u, 255u, 128u})
                for (int tail : {0, 5})
                    for (bool targetEqual : {false, true}) {
                        const int count = static_cast<int>(rows[r].size()) * 32 + tail;
                        std::vector<uint8_t> mask = RandomBytes(rng, static_cast<size_t>(count));
                        for (size_t b = 0; b < rows[r].size(); ++b) {
                            uint8_t* m = &mask[32 * b];
                            const int kind = rows[r][b];
                            if (kind == RANDOM) continue;
                            std::memset(m, kind == ZERO || kind == ZERO_BUT_ONE_FULL ? 0 : kind == NEARLY_FULL ? 254 : 255, 32);
                            if (kind == FULL_BUT_ONE_ZERO) m[rng() % 32] = 0;
                            if (kind == ZERO_BUT_ONE_FULL) m[rng() % 32] = 255;
                        }
                        const std::vector<uint8_t> src = RandomBytes(rng, static_cast<size_t>(count) * 3);
                        std::vector<uint8_t> want = targetEqual ? src : RandomBytes(rng, src.size()), got = want;
                        const std::string what = std::string(k->name) + ", row " + std::to_string(r) + ", alphaMul " +
                                                 std::to_string(alphaMul) + ", tail " + std::to_string(tail) +
                                                 (targetEqual ? ", target equal" : "");
                        EXPECT_EQ(k->masked(got.data(), src.data(), mask.data(), alphaMul, count),
                                  ref.masked(want.data(), src.data(), mask.data(), alphaMul, count))
                            << what;
                        EXPECT_EQ(got, want) << what;
                    }
}

// One pixel unlike the rest, at each place of a 64-pixel block (and of the block after it):
// its alpha alone between 0 and 255 among alphas of 0 or of 255, or alone equal (or alone
// unequal) to its source among pixels of middle alphas. Each outcome bit then hangs on that
// pixel alone.
TEST(TransitionKernels, MaskedRowsSeeEachLonePixel) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    enum Alphas { ALL_MID, ZERO_BUT_ONE_MID, FULL_BUT_ONE_MID };
    enum Target { EQUAL_BUT_ONE, UNEQUAL_BUT_ONE };
    const char* alphaNames[] = {"all middle", "0 but one middle", "255 but one middle"};
    const char* targetNames[] = {"equal but the pixel", "unequal but the pixel"};
    std::mt19937 rng(23);
    const BlendKernels& ref = GetScalarBlendKernels();
    constexpr int count = 128;
    const std::vector<uint8_t> src = RandomBytes(rng, count * 3);
    for (const BlendKernels* k : SimdKernelSets())
        for (int alphas : {ALL_MID, ZERO_BUT_ONE_MID, FULL_BUT_ONE_MID})
            for (int target : {EQUAL_BUT_ONE, UNEQUAL_BUT_ONE})
                for (int p = 0; p < count; ++p) {
                    std::vector<uint8_t> mask(count, alphas == ALL_MID ? 100 : alphas == ZERO_BUT_ONE_MID ? 0 : 255);
                    mask[static_cast<size_t>(p)] = 77;
                    std::vector<uint8_t> start(src);
                    for (size_t b = 0; b < start.size(); ++b)
                        if ((b / 3 == static_cast<size_t>(p)) == (target == EQUAL_BUT_ONE)) start[b] ^= 0x21;
                    const std::string what = std::string(k->name) + ", " + alphaNames[alphas] + ", " +
                                             targetNames[target] + ", pixel " + std::to_string(p);
                    std::vector<uint8_t> want = start, got = start;
                    EXPECT_EQ(k->masked(got.data(), src.data(), mask.data(), 256, count),
                              ref.masked(want.data(), src.data(), mask.data(), 256, count))
                        << what;
                    EXPECT_EQ(got, want) << what;
                }
}

CGImage RandomFrame(std::mt19937& rng, int w, int h) {
    CGImage im;
    EXPECT_TRUE(CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false));
    const std::vector<uint8_t> bytes = RandomBytes(rng, static_cast<size_t>(im.Stride()) * h);
    std::memcpy(im.bits, bytes.data(), bytes.size());
    return im;
}

// Whole frames at the game's screen size: the rule wipe through a random rule and through a
// smooth one, the fade and the colour flash, each at the start, the middle and near the end.
TEST(TransitionKernels, FullScreenFramesMatchScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    constexpr int W = 1280, H = 720;
    std::mt19937 rng(31);
    const CGImage screen = RandomFrame(rng, W, H);
    const CGImage scene = RandomFrame(rng, W, H);
    MskImage noise, gradient;
    ASSERT_TRUE(CreateMaskImage(&noise, W, H));
    ASSERT_TRUE(CreateMaskImage(&gradient, W, H));
    for (int i = 0; i < W * H; ++i) {
        noise.samples[i] = static_cast<uint8_t>(rng() >> 24);
        gradient.samples[i] = static_cast<uint8_t>((i % W) * 255 / (W - 1));
    }
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    const RECT whole = MakeRect(0, 0, W, H);
    struct Frame {
        const char* what;
        std::function<bool(CGImage*, uint8_t*, uint8_t)> draw;
    };
    const Frame frames[] = {
        {"wipe, random rule",
         [&](CGImage* t, uint8_t* st, uint8_t p) { return BlendRule(t, 0, 0, scene, whole, noise, 0, 0, 32, p, st); }},
        {"wipe, smooth rule",
         [&](CGImage* t, uint8_t* st, uint8_t p) { return BlendRule(t, 0, 0, scene, whole, gradient, 0, 0, 8, p, st); }},
        {"fade", [&](CGImage* t, uint8_t* st, uint8_t p) { return BlendAt(t, 0, 0, scene, whole, p, nullptr, st); }},
        {"flash", [&](CGImage* t, uint8_t* st, uint8_t p) {
             return BlendAtFx(t, 0, 0, scene, whole, p, tint, true, nullptr, st);
         }},
    };
    for (const Frame& f : frames)
        for (uint8_t progress : {uint8_t{1}, uint8_t{128}, uint8_t{250}}) {
            CGImage want;
            CloneCGImage(&want, screen);
            uint8_t wantStatus = 9;
            SetActiveBlendKernels(&GetScalarBlendKernels());
            ASSERT_TRUE(f.draw(&want, &wantStatus, progress));
            for (const BlendKernels* k : SimdKernelSets()) {
                CGImage got;
                CloneCGImage(&got, screen);
                uint8_t gotStatus = 9;
                SetActiveBlendKernels(k);
                ASSERT_TRUE(f.draw(&got, &gotStatus, progress));
                const size_t n = static_cast<size_t>(got.Stride()) * H;
                EXPECT_EQ(std::memcmp(got.bits, want.bits, n), 0) << f.what << ", " << k->name << ", progress "
                                                                  << int{progress};
                EXPECT_EQ(gotStatus, wantStatus) << f.what << ", " << k->name << ", progress " << int{progress};
            }
            SetActiveBlendKernels(nullptr);
        }
}

}  // namespace
