// The vectorised kernels a running transition spends its frames in, against the scalar
// reference: the rule-alpha lookup on tables of every shape a wipe builds (and on tables
// that break the runs it shortcuts), the colour-operation row blend called with changing
// colour parameters row after row (each row must use its own), the one-alpha rows on targets
// partly equal to their source (the outcome bits), masked rows of whole blocks outside and
// inside a rule's edge, masked rows whose outcome bits hang on one pixel, and whole 1280 x 720
// frames of the rule wipe, the fade and the colour flash on random pictures, compared byte for byte with the
// status byte; and the coloured rule wipe's row kernels against the pixel rule (every weight by
// every byte, parameters at their clamps, every tail, outcome bits hanging on one pixel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "effects/KernelSets.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"

namespace {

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

// The colour parameters the coloured rule wipe gives a pixel of alpha a: weighed most at the
// middle of the rule's edge.
void WeighColour(uint32_t a, const int16_t* colour, int16_t weighted[COLOR_PARAMS]) {
    const int32_t wgt = a < 128 ? static_cast<int32_t>(a) : 255 - static_cast<int32_t>(a);
    for (int k = 0; k < 6; ++k) weighted[k] = static_cast<int16_t>(wgt * colour[k] / 128);
    for (int k = 6; k < 9; ++k) weighted[k] = static_cast<int16_t>(wgt * (colour[k] - 100) / 128 + 100);
}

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

// Every alpha on every pair of target and source byte: the one-alpha rows move each byte by
// weights chosen per alpha (below, at and above 128), each choice to give the reference's value.
TEST(TransitionKernels, ConstantRowsMoveEveryBytePairByEveryAlpha) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    constexpr int count = 65536 / 3 + 1;  // every (target, source) byte pair, and a few more
    std::vector<uint8_t> start(static_cast<size_t>(count) * 3), src(start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        start[i] = static_cast<uint8_t>(i >> 8);
        src[i] = static_cast<uint8_t>(i);
    }
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (uint32_t a = 1; a < 256; ++a) {
            std::vector<uint8_t> want = start, got = start;
            EXPECT_EQ(k->constant(got.data(), src.data(), a, count), ref.constant(want.data(), src.data(), a, count))
                << k->name << ", alpha " << a;
            EXPECT_EQ(got, want) << k->name << ", alpha " << a;
            want = start;
            got = start;
            EXPECT_EQ(k->fxConstant(got.data(), src.data(), a, tint, true, count),
                      ref.fxConstant(want.data(), src.data(), a, tint, true, count))
                << k->name << ", alpha " << a << ", colour after";
            EXPECT_EQ(got, want) << k->name << ", alpha " << a << ", colour after";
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

// The partial bit from one byte alone, at each place of a block: the target equals the source
// but for that byte.
TEST(TransitionKernels, ConstantRowsSeeEachLoneUnequalByte) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    std::mt19937 rng(14);
    const BlendKernels& ref = GetScalarBlendKernels();
    constexpr int count = 64;
    const std::vector<uint8_t> src = RandomBytes(rng, count * 3);
    for (const BlendKernels* k : SimdKernelSets())
        for (uint32_t a : {1u, 200u})
            for (size_t byte = 0; byte < src.size(); ++byte) {
                std::vector<uint8_t> start(src);
                start[byte] ^= 0x40;
                const std::string what =
                    std::string(k->name) + ", alpha " + std::to_string(a) + ", unequal byte " + std::to_string(byte);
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
// unequal, or unequal in one byte only) to its source among pixels of middle alphas. Each outcome bit then hangs on that
// pixel alone.
TEST(TransitionKernels, MaskedRowsSeeEachLonePixel) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    enum Alphas { ALL_MID, ZERO_BUT_ONE_MID, FULL_BUT_ONE_MID };
    enum Target { EQUAL_BUT_ONE, UNEQUAL_BUT_ONE, EQUAL_BUT_ONE_BYTE };
    const char* alphaNames[] = {"all middle", "0 but one middle", "255 but one middle"};
    const char* targetNames[] = {"equal but the pixel", "unequal but the pixel", "equal but one byte of the pixel"};
    std::mt19937 rng(23);
    const BlendKernels& ref = GetScalarBlendKernels();
    constexpr int count = 128;
    const std::vector<uint8_t> src = RandomBytes(rng, count * 3);
    for (const BlendKernels* k : SimdKernelSets())
        for (int alphas : {ALL_MID, ZERO_BUT_ONE_MID, FULL_BUT_ONE_MID})
            for (int target : {EQUAL_BUT_ONE, UNEQUAL_BUT_ONE, EQUAL_BUT_ONE_BYTE})
                for (int p = 0; p < count; ++p) {
                    std::vector<uint8_t> mask(count, alphas == ALL_MID ? 100 : alphas == ZERO_BUT_ONE_MID ? 0 : 255);
                    mask[static_cast<size_t>(p)] = 77;
                    std::vector<uint8_t> start(src);
                    for (size_t b = 0; b < start.size(); ++b)
                        if (target == EQUAL_BUT_ONE_BYTE ? b == static_cast<size_t>(3 * p + p % 3)
                                                         : (b / 3 == static_cast<size_t>(p)) == (target == EQUAL_BUT_ONE))
                            start[b] ^= 0x21;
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

// The row kernels over a base run against the copy of the run and the reference row in turn:
// random masks with runs of 0 and 255, whole blocks of 0 and of 255, one alpha from 0 to 255,
// colours with and without saturation, both orders, every length about the block sizes, and
// the base run being the target itself.
TEST(TransitionKernels, OverRowsEqualTheCopyThenTheRow) {
    const int16_t colours[][COLOR_PARAMS] = {
        {90, 40, -30, 0, 0, 0, 100, 100, 100},  // light
        {0, 0, 0, 60, -20, 255, 100, 100, 100}, // add
        {10, 0, 0, 0, 0, 0, 30, 160, 0},        // saturation and light
    };
    enum Mask { RANDOM_RUNS, ALL_ZERO, ALL_FULL };
    std::mt19937 rng(43);
    const BlendKernels& ref = GetScalarBlendKernels();
    int checked = 0;
    for (const BlendKernels* k : SimdKernelSets()) {
        if (k->maskedOver == nullptr) continue;
        ++checked;
        for (int count : {0, 1, 31, 32, 33, 63, 64, 65, 100, 129, 1283})
            for (bool sameBase : {false, true}) {
                const size_t n = static_cast<size_t>(count) * 3;
                const std::vector<uint8_t> src = RandomBytes(rng, n), base = RandomBytes(rng, n);
                const std::vector<uint8_t> start = sameBase ? base : RandomBytes(rng, n);
                const std::string where =
                    std::string(k->name) + ", count " + std::to_string(count) + (sameBase ? ", base is the target" : "");
                auto check = [&](const std::string& what, auto over, auto plain) {
                    std::vector<uint8_t> got = start, want = base;
                    const uint32_t gotOut = over(got.data(), sameBase ? got.data() : base.data());
                    const uint32_t wantOut = plain(want.data());
                    EXPECT_EQ(got, want) << where << ", " << what;
                    EXPECT_EQ(gotOut, wantOut) << where << ", " << what;
                };
                for (int m : {RANDOM_RUNS, ALL_ZERO, ALL_FULL})
                    for (uint32_t alphaMul : {256u, 200u}) {
                        std::vector<uint8_t> mask = RandomBytes(rng, static_cast<size_t>(count));
                        for (uint8_t& b : mask) b = m == ALL_ZERO ? 0 : m == ALL_FULL ? 255 : b < 64 ? 0 : b > 192 ? 255 : b;
                        check("mask " + std::to_string(m) + ", alphaMul " + std::to_string(alphaMul),
                              [&](uint8_t* d, const uint8_t* b) {
                                  return k->maskedOver(d, b, src.data(), mask.data(), alphaMul, count);
                              },
                              [&](uint8_t* d) { return ref.masked(d, src.data(), mask.data(), alphaMul, count); });
                    }
                for (uint32_t a : {0u, 1u, 128u, 254u, 255u}) {
                    check("alpha " + std::to_string(a),
                          [&](uint8_t* d, const uint8_t* b) { return k->constantOver(d, b, src.data(), a, count); },
                          [&](uint8_t* d) { return ref.constant(d, src.data(), a, count); });
                    for (size_t c = 0; c < std::size(colours); ++c)
                        for (bool after : {false, true})
                            check("alpha " + std::to_string(a) + ", colour " + std::to_string(c) +
                                      (after ? " after" : " before"),
                                  [&](uint8_t* d, const uint8_t* b) {
                                      return k->fxConstantOver(d, b, src.data(), a, colours[c], after, count);
                                  },
                                  [&](uint8_t* d) { return ref.fxConstant(d, src.data(), a, colours[c], after, count); });
                }
            }
    }
    if (checked == 0) GTEST_SKIP() << "no kernels with rows over a base";
}

// The rule wipe with colour operations against the pixel-by-pixel rule: each pixel moves by its
// rule alpha with the colour parameters weighed by that alpha (most at the middle of the
// edge), on a source with a mask (the alpha then scaled) and without.
TEST(TransitionKernels, ColouredRuleWipeWeighsTheColourByEachPixelsAlpha) {
    constexpr int W = 70, H = 9;
    std::mt19937 rng(47);
    const CGImage start = RandomFrame(rng, W, H);
    MskImage rule;
    ASSERT_TRUE(CreateMaskImage(&rule, W, H));
    for (int i = 0; i < W * H; ++i) rule.samples[i] = static_cast<uint8_t>(rng() >> 24);
    const int16_t colours[][COLOR_PARAMS] = {{90, 40, -30, 0, 0, 0, 100, 100, 100},
                                             {-200, 10, 255, 77, -120, 3, 180, 20, 0}};
    for (bool sourceMask : {false, true}) {
        CGImage scene;
        ASSERT_TRUE(CreateCGImage(&scene, W, H, sourceMask));
        const std::vector<uint8_t> bytes = RandomBytes(rng, static_cast<size_t>(scene.Stride()) * H);
        std::memcpy(scene.bits, bytes.data(), bytes.size());
        if (sourceMask)
            for (int i = 0; i < W * H; ++i) scene.mask[i] = static_cast<uint8_t>(rng() >> 24);
        for (const int16_t* colour : colours)
            for (bool after : {false, true})
                for (uint8_t progress : {uint8_t{60}, uint8_t{128}, uint8_t{200}}) {
                    CGImage want, got;
                    CloneCGImage(&want, start);
                    CloneCGImage(&got, start);
                    uint32_t outcomes = 0;
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            const uint8_t m = rule.samples[static_cast<size_t>(H - 1 - y) * W + x];
                            uint32_t a = GetRuleAlpha(16, progress, m);
                            if (sourceMask) a = (a * *GetCgbMaskPtr(scene, x, y)) >> 8;
                            if (a == 0) {
                                outcomes |= BLEND_OUT_SKIPPED;
                                continue;
                            }
                            int16_t weighted[COLOR_PARAMS];
                            WeighColour(a, colour, weighted);
                            outcomes |= BlendPixelFx(GetCgbPixelPtr(want, x, y), GetCgbPixelPtr(scene, x, y), a,
                                                     weighted, after);
                        }
                    uint8_t status = 9;
                    ASSERT_TRUE(BlendRuleFx(&got, 0, 0, scene, MakeRect(0, 0, W, H), rule, 0, 0, 16, progress, colour,
                                            after, &status));
                    const std::string what = std::string(sourceMask ? "masked source" : "plain source") +
                                             (after ? ", colour after" : ", colour before") + ", progress " +
                                             std::to_string(progress);
                    EXPECT_EQ(std::memcmp(got.bits, want.bits, static_cast<size_t>(got.Stride()) * H), 0) << what;
                    EXPECT_EQ(status, StatusFromOutcomes(outcomes)) << what;
                }
    }
}

// The blends over a base picture against the copy and the blend in turn, on every kernel set:
// areas whole, clipped to a band, off the picture, empty; a source with nothing in it; a
// colour and none; the rule wipe with and without colour. Pairs the copy refuses are refused
// and left alone; a base that is the target itself leaves the plain blend.
TEST(TransitionKernels, BlendsOverABaseEqualTheCopyThenTheBlend) {
    constexpr int W = 150, H = 40;
    std::mt19937 rng(41);
    const CGImage base = RandomFrame(rng, W, H);
    const CGImage start = RandomFrame(rng, W, H);
    const CGImage scene = RandomFrame(rng, W, H);
    const CGImage emptySource;
    MskImage rule;
    ASSERT_TRUE(CreateMaskImage(&rule, W, H));
    for (int i = 0; i < W * H; ++i) rule.samples[i] = static_cast<uint8_t>(rng() >> 24);
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    const struct {
        const char* what;
        RECT area;
    } areas[] = {{"whole", MakeRect(0, 0, W, H)},       {"band", MakeRect(13, 7, 141, 29)},
                 {"off the picture", MakeRect(-20, -5, 60, 90)}, {"outside", MakeRect(W + 5, 0, W + 50, H)},
                 {"empty", MakeRect(10, 10, 10, 20)}};
    std::vector<const BlendKernels*> sets = SimdKernelSets();
    sets.insert(sets.begin(), &GetScalarBlendKernels());
    for (const BlendKernels* k : sets) {
        SetActiveBlendKernels(k);
        for (const auto& a : areas)
            for (int kind = 0; kind < 4; ++kind)
                for (bool noSource : {false, true}) {
                    const CGImage& src = noSource ? emptySource : scene;
                    const int16_t* colour = kind % 2 == 0 ? NEUTRAL_COLOR : tint;
                    const std::string what = std::string(k->name) + ", " + a.what + (kind < 2 ? ", fade" : ", wipe") +
                                             (kind % 2 ? " coloured" : "") + (noSource ? ", empty source" : "");
                    CGImage want, got;
                    CloneCGImage(&want, start);
                    CloneCGImage(&got, start);
                    uint8_t wantStatus = 9, gotStatus = 9;
                    ASSERT_TRUE(CopyImageWhole(&want, base));
                    if (kind < 2) {
                        BlendAtFx(&want, a.area.left, a.area.top, src, a.area, 200, colour, true, nullptr, &wantStatus);
                        EXPECT_TRUE(BlendAtFxOver(&got, base, a.area.left, a.area.top, src, a.area, 200, colour, true,
                                                  &gotStatus))
                            << what;
                    } else {
                        BlendRuleFx(&want, a.area.left, a.area.top, src, a.area, rule, 0, 0, 16, 120, colour, true,
                                    &wantStatus);
                        EXPECT_TRUE(BlendRuleFxOver(&got, base, a.area.left, a.area.top, src, a.area, rule, 0, 0, 16,
                                                    120, colour, true, &gotStatus))
                            << what;
                    }
                    EXPECT_EQ(std::memcmp(got.bits, want.bits, static_cast<size_t>(got.Stride()) * H), 0) << what;
                    EXPECT_EQ(gotStatus, wantStatus) << what;
                }
    }
    SetActiveBlendKernels(nullptr);
    // Refused pairs: another size, a masked picture; nothing is drawn and the status stays.
    CGImage small = RandomFrame(rng, W - 1, H), masked;
    ASSERT_TRUE(CreateCGImage(&masked, W, H, true));
    for (const CGImage* other : {&small, &masked}) {
        CGImage got;
        CloneCGImage(&got, start);
        uint8_t status = 9;
        EXPECT_FALSE(BlendAtFxOver(&got, *other, 0, 0, scene, MakeRect(0, 0, W, H), 200, NEUTRAL_COLOR, true, &status));
        EXPECT_FALSE(BlendRuleFxOver(&got, *other, 0, 0, scene, MakeRect(0, 0, W, H), rule, 0, 0, 16, 120,
                                     NEUTRAL_COLOR, true, &status));
        EXPECT_EQ(std::memcmp(got.bits, start.bits, static_cast<size_t>(got.Stride()) * H), 0);
        EXPECT_EQ(status, 9);
    }
    // The target as its own base: the plain blend.
    CGImage want, got;
    CloneCGImage(&want, start);
    CloneCGImage(&got, start);
    uint8_t wantStatus = 9, gotStatus = 9;
    BlendAt(&want, 0, 0, scene, MakeRect(0, 0, W, H), 100, nullptr, &wantStatus);
    EXPECT_TRUE(BlendAtFxOver(&got, got, 0, 0, scene, MakeRect(0, 0, W, H), 100, NEUTRAL_COLOR, true, &gotStatus));
    EXPECT_EQ(std::memcmp(got.bits, want.bits, static_cast<size_t>(got.Stride()) * H), 0);
    EXPECT_EQ(gotStatus, wantStatus);
}

// The coloured rule wipe on every kernel set against the pixel-by-pixel rule, row by row over
// the runs the wipe treats apart (alphas 0 and 255 beside the edge's alphas): random and smooth
// rules, rows of 0 to 1283 pixels, colours of each kind (light, add, saturation, all three,
// light and add without saturation) in both orders, on its own target and over a base, on a
// source with a mask and without.
TEST(TransitionKernels, ColouredRuleWipeRowsMatchThePixelRule) {
    constexpr int W = 1290, H = 3, SRC_X = 2, DST_X = 3;
    std::mt19937 rng(53);
    const CGImage start = RandomFrame(rng, W, H);
    const CGImage base = RandomFrame(rng, W, H);
    MskImage noise, smooth;
    ASSERT_TRUE(CreateMaskImage(&noise, W, H));
    ASSERT_TRUE(CreateMaskImage(&smooth, W, H));
    for (int i = 0; i < W * H; ++i) {
        noise.samples[i] = static_cast<uint8_t>(rng() >> 24);
        smooth.samples[i] = static_cast<uint8_t>((i % W) * 255 / (W - 1));
    }
    CGImage plainScene = RandomFrame(rng, W, H), maskedScene;
    ASSERT_TRUE(CreateCGImage(&maskedScene, W, H, true));
    {
        const std::vector<uint8_t> bytes = RandomBytes(rng, static_cast<size_t>(maskedScene.Stride()) * H);
        std::memcpy(maskedScene.bits, bytes.data(), bytes.size());
        // Mostly opaque with a run of holes, so that the scaled alphas keep their runs of 0.
        for (int i = 0; i < W * H; ++i) maskedScene.mask[i] = i % 97 < 20 ? 0 : (i % 97 < 25 ? 128 : 255);
    }
    const struct {
        const char* what;
        int16_t params[COLOR_PARAMS];
    } colours[] = {
        {"light", {90, 40, -30, 0, 0, 0, 100, 100, 100}},
        {"add", {0, 0, 0, 60, -20, 255, 100, 100, 100}},
        {"saturation", {0, 0, 0, 0, 0, 0, 30, 160, 0}},
        {"all three", {-200, 10, 255, 77, -120, 3, 180, 20, 100}},
        {"light and add of both signs, beyond their ranges", {300, -32768, 32767, -258, 257, -32768, 100, 100, 100}},
    };
    const struct {
        const char* what;
        const MskImage* rule;
        uint32_t edge;
    } rules[] = {{"random rule", &noise, 32}, {"smooth rule", &smooth, 8}, {"smooth rule, hard edge", &smooth, 0}};
    std::vector<const BlendKernels*> sets = SimdKernelSets();
    sets.insert(sets.begin(), &GetScalarBlendKernels());
    for (const BlendKernels* k : sets) {
        SetActiveBlendKernels(k);
        for (const auto& r : rules)
            for (const auto& col : colours)
                for (bool after : {false, true})
                    for (bool sourceMask : {false, true})
                        for (bool overBase : {false, true})
                            for (uint8_t progress : {uint8_t{1}, uint8_t{100}, uint8_t{128}, uint8_t{230}})
                                for (int n : {0, 1, 7, 8, 9, 16, 17, 100, 1283}) {
                                    const CGImage& scene = sourceMask ? maskedScene : plainScene;
                                    CGImage want, got;
                                    CloneCGImage(&want, overBase ? base : start);
                                    CloneCGImage(&got, start);
                                    uint32_t outcomes = 0;
                                    for (int y = 0; y < H; ++y)
                                        for (int i = 0; i < n; ++i) {
                                            const int sx = SRC_X + i;
                                            const uint8_t m = r.rule->samples[static_cast<size_t>(H - 1 - y) * W + sx];
                                            uint32_t a = GetRuleAlpha(r.edge, progress, m);
                                            if (sourceMask) a = (a * *GetCgbMaskPtr(scene, sx, y)) >> 8;
                                            if (a == 0) {
                                                outcomes |= BLEND_OUT_SKIPPED;
                                                continue;
                                            }
                                            int16_t weighted[COLOR_PARAMS];
                                            WeighColour(a, col.params, weighted);
                                            outcomes |= BlendPixelFx(GetCgbPixelPtr(want, DST_X + i, y),
                                                                     GetCgbPixelPtr(scene, sx, y), a, weighted, after);
                                        }
                                    uint8_t status = 9;
                                    const RECT area = MakeRect(SRC_X, 0, SRC_X + n, H);
                                    if (overBase)
                                        ASSERT_TRUE(BlendRuleFxOver(&got, base, DST_X, 0, scene, area, *r.rule, 0, 0,
                                                                    r.edge, progress, col.params, after, &status));
                                    else
                                        ASSERT_TRUE(BlendRuleFx(&got, DST_X, 0, scene, area, *r.rule, 0, 0, r.edge,
                                                                progress, col.params, after, &status));
                                    const std::string what = std::string(k->name) + ", " + r.what + ", " + col.what +
                                                             (after ? " after" : " before") +
                                                             (sourceMask ? ", masked source" : "") +
                                                             (overBase ? ", over a base" : "") + ", progress " +
                                                             std::to_string(progress) + ", " + std::to_string(n) +
                                                             " pixels";
                                    ASSERT_EQ(std::memcmp(got.bits, want.bits, static_cast<size_t>(got.Stride()) * H), 0)
                                        << what;
                                    ASSERT_EQ(status, StatusFromOutcomes(outcomes)) << what;
                                }
    }
    SetActiveBlendKernels(nullptr);
}

// The pixel rule of the coloured rule wipe's rows: the run takes base's bytes, then pixel i
// moves by alpha[i] with the colour parameters weighed by it (alpha 0 skipped).
uint32_t ColourRuleRowByPixels(uint8_t* dst, const uint8_t* base, const uint8_t* src, const uint8_t* alpha,
                               const int16_t* colour, bool after, int count) {
    std::memmove(dst, base, 3 * static_cast<size_t>(count));
    uint32_t out = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t a = alpha[i];
        if (a == 0) {
            out |= BLEND_OUT_SKIPPED;
            continue;
        }
        int16_t weighted[COLOR_PARAMS];
        WeighColour(a, colour, weighted);
        out |= BlendPixelFx(dst + 3 * i, src + 3 * i, a, weighted, after);
    }
    return out;
}

// The coloured rule wipe's row kernels against the pixel rule: alphas of every kind a wipe
// gives (random bytes, a random rule's runs of 0 and 255 about scattered edge pixels, a smooth
// rule's ramp, a hard edge of 0 and 255 only, whole blocks of 0 and of 255 beside a block
// with one edge pixel), colour add, light and both with every sign and at and past their
// clamps, both orders, a base apart from the target and the target as its own base, and every
// run length to 130 pixels (every tail of the 32- and the 64-pixel blocks) and screen rows.
// Bytes past the run stay untouched.
TEST(TransitionKernels, RuleColourRowsMatchThePixelRule) {
    const struct {
        const char* what;
        int16_t params[COLOR_PARAMS];
    } colours[] = {
        {"light", {90, 40, -30, 0, 0, 0, 100, 100, 100}},
        {"add", {0, 0, 0, 60, -20, 255, 100, 100, 100}},
        {"light and add", {-200, 10, 255, 77, -120, 3, 100, 100, 100}},
        {"light and add, one channel each", {0, 0, 128, 0, -64, 0, 100, 100, 100}},
        {"light at 255 256 257", {255, -256, 257, 0, 0, 0, 100, 100, 100}},
        {"light at 258 259 and -258", {258, 259, -258, 0, 0, 0, 100, 100, 100}},
        {"light and add at the int16 ends", {32767, -32768, -32767, -32768, 32767, 1, 100, 100, 100}},
        {"add at 255 256 257 258", {0, 0, 0, 256, -257, 258, 100, 100, 100}},
        {"add at -255 and small", {0, 0, 0, -255, 1, -1, 100, 100, 100}},
        {"neutral", {0, 0, 0, 0, 0, 0, 100, 100, 100}},
    };
    uint8_t ruleTable[256];
    for (int m = 0; m < 256; ++m) ruleTable[m] = GetRuleAlpha(32, 128, static_cast<uint8_t>(m));
    enum Alphas { RANDOM_BYTES, RANDOM_RULE, SMOOTH_RULE, HARD_EDGE, WHOLE_BLOCKS, ALPHAS_END };
    const char* alphaNames[] = {"random bytes", "random rule", "smooth rule", "hard edge", "whole blocks"};
    std::vector<int> counts;
    for (int n = 0; n <= 130; ++n) counts.push_back(n);
    for (int n : {191, 192, 193, 1280, 1283}) counts.push_back(n);
    std::mt19937 rng(59);
    int checked = 0;
    for (const BlendKernels* k : SimdKernelSets()) {
        if (k->ruleColourOver == nullptr) continue;
        ++checked;
        for (int count : counts)
            for (int kind = 0; kind < ALPHAS_END; ++kind) {
                const size_t n = static_cast<size_t>(count);
                std::vector<uint8_t> alpha = RandomBytes(rng, n);
                for (size_t i = 0; i < n; ++i) {
                    uint8_t& a = alpha[i];
                    if (kind == RANDOM_RULE) a = ruleTable[a];
                    if (kind == SMOOTH_RULE) a = static_cast<uint8_t>(std::min<size_t>(255, i * 255 / 97));
                    if (kind == HARD_EDGE) a = a < 128 ? 0 : 255;
                    if (kind == WHOLE_BLOCKS) a = (i / 64) % 3 == 0 ? 0 : (i / 64) % 3 == 1 ? 255 : (i % 64 == 7 ? 99 : 255);
                }
                const std::vector<uint8_t> src = RandomBytes(rng, 3 * n), base = RandomBytes(rng, 3 * n + 8);
                for (const auto& col : colours)
                    for (bool after : {false, true})
                        for (bool ownBase : {false, true}) {
                            const std::string what = std::string(k->name) + ", " + alphaNames[kind] + ", " + col.what +
                                                     (after ? " after" : " before") +
                                                     (ownBase ? ", target as base" : "") + ", " + std::to_string(count) +
                                                     " pixels";
                            std::vector<uint8_t> want(3 * n + 8, 0xC3), got = ownBase ? base : want;
                            const uint32_t wantOut =
                                ColourRuleRowByPixels(want.data(), base.data(), src.data(), alpha.data(), col.params, after, count);
                            const uint32_t gotOut = k->ruleColourOver(got.data(), ownBase ? got.data() : base.data(),
                                                                      src.data(), alpha.data(), col.params, after, count);
                            if (ownBase) std::memcpy(want.data() + 3 * n, base.data() + 3 * n, 8);
                            ASSERT_EQ(got, want) << what;
                            ASSERT_EQ(gotOut, wantOut) << what;
                        }
            }
    }
    if (checked == 0) GTEST_SKIP() << "no coloured rule wipe row kernels";
}

// Every weight against every byte, for light and add values about each place where the
// weighed parameter clamps or its magnitude changes width: rows of 256 x 256 pixels whose
// alphas run through all 256 values for every source byte. With the target as the source the
// move leaves the source as it is, so the colouring sees every byte with every weight in
// both orders; a random target checks the move under it.
TEST(TransitionKernels, RuleColourRowsColourEveryByteByEveryWeight) {
    const int values[] = {1,   2,   63,  64,  127, 128, 129, 200, 255,  256,  257,   258,   259,   260,
                          300, 511, 512, 513, 1000, 16383, 16384, 32766, 32767, -32767, -32768, -1, -128, -255,
                          -256, -257, -258, -259};
    constexpr int N = 256 * 256;
    std::vector<uint8_t> alpha(N), src(3 * N);
    for (int i = 0; i < N; ++i) {
        alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 256);
        for (int c = 0; c < 3; ++c) src[3 * static_cast<size_t>(i) + c] = static_cast<uint8_t>(i / 256);
    }
    std::mt19937 rng(61);
    const std::vector<uint8_t> randomBase = RandomBytes(rng, 3 * N);
    int checked = 0;
    for (const BlendKernels* k : SimdKernelSets()) {
        if (k->ruleColourOver == nullptr) continue;
        ++checked;
        for (int v : values)
            for (bool light : {true, false}) {
                // The value in two channels and its negation (kept in int16) in the third.
                const int16_t p = static_cast<int16_t>(v), q = static_cast<int16_t>(v == -32768 ? 32767 : -v);
                int16_t colour[COLOR_PARAMS] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
                const int at = light ? 0 : 3;
                colour[at] = p;
                colour[at + 1] = q;
                colour[at + 2] = p;
                for (bool after : {false, true})
                    for (bool sourceAsBase : {true, false}) {
                        const std::vector<uint8_t>& base = sourceAsBase ? src : randomBase;
                        std::vector<uint8_t> want(3 * N), got(3 * N);
                        const uint32_t wantOut =
                            ColourRuleRowByPixels(want.data(), base.data(), src.data(), alpha.data(), colour, after, N);
                        const uint32_t gotOut =
                            k->ruleColourOver(got.data(), base.data(), src.data(), alpha.data(), colour, after, N);
                        const std::string what = std::string(k->name) + (light ? ", light " : ", add ") +
                                                 std::to_string(v) + (after ? " after" : " before") +
                                                 (sourceAsBase ? ", source as base" : ", random base");
                        ASSERT_EQ(gotOut, wantOut) << what;
                        for (int i = 0; i < N; ++i)
                            if (std::memcmp(got.data() + 3 * i, want.data() + 3 * i, 3) != 0) {
                                ADD_FAILURE() << what << ": alpha " << i % 256 << ", byte " << i / 256 << " gives "
                                              << int{got[3 * static_cast<size_t>(i)]} << " "
                                              << int{got[3 * static_cast<size_t>(i) + 1]} << " "
                                              << int{got[3 * static_cast<size_t>(i) + 2]} << ", wanted "
                                              << int{want[3 * static_cast<size_t>(i)]} << " "
                                              << int{want[3 * static_cast<size_t>(i) + 1]} << " "
                                              << int{want[3 * static_cast<size_t>(i) + 2]};
                                return;
                            }
                    }
            }
    }
    if (checked == 0) GTEST_SKIP() << "no coloured rule wipe row kernels";
}

// The outcome bits of rows of edge alphas only (1..254, so no pixel is taken whole) where one
// pixel alone is equal to the source it moves toward (the coloured source in the "before"
// order), or alone is not, at every place of the row: the equal and the partial bit hang on
// that one pixel.
TEST(TransitionKernels, RuleColourRowsSeeEachLonePixel) {
    const int16_t colours[][COLOR_PARAMS] = {{90, 40, -30, 0, 0, 0, 100, 100, 100},
                                             {0, 0, 0, 60, -20, 255, 100, 100, 100}};
    std::mt19937 rng(67);
    int checked = 0;
    for (const BlendKernels* k : SimdKernelSets()) {
        if (k->ruleColourOver == nullptr) continue;
        ++checked;
        for (int count : {1, 31, 32, 33, 63, 64, 65, 100, 200})
            for (const int16_t* colour : colours)
                for (bool after : {false, true}) {
                    const size_t n = static_cast<size_t>(count);
                    std::vector<uint8_t> alpha = RandomBytes(rng, n);
                    for (uint8_t& a : alpha) a = static_cast<uint8_t>(1 + a % 254);
                    const std::vector<uint8_t> src = RandomBytes(rng, 3 * n), noise = RandomBytes(rng, 3 * n);
                    // The bytes each pixel moves toward.
                    std::vector<uint8_t> toward = src;
                    if (!after)
                        for (size_t i = 0; i < n; ++i) {
                            int16_t weighted[COLOR_PARAMS];
                            WeighColour(alpha[i], colour, weighted);
                            ApplyPixelColor(toward.data() + 3 * i, weighted);
                        }
                    for (int lone = 0; lone < count; ++lone)
                        for (bool loneEqual : {true, false}) {
                            std::vector<uint8_t> base = loneEqual ? noise : toward;
                            std::memcpy(base.data() + 3 * lone, (loneEqual ? toward : noise).data() + 3 * lone, 3);
                            std::vector<uint8_t> want(3 * n), got(3 * n);
                            const uint32_t wantOut = ColourRuleRowByPixels(want.data(), base.data(), src.data(),
                                                                           alpha.data(), colour, after, count);
                            const uint32_t gotOut = k->ruleColourOver(got.data(), base.data(), src.data(), alpha.data(),
                                                                      colour, after, count);
                            const std::string what = std::string(k->name) + (after ? " after" : " before") + ", " +
                                                     std::to_string(count) + " pixels, pixel " + std::to_string(lone) +
                                                     (loneEqual ? " alone equal" : " alone unequal");
                            ASSERT_EQ(gotOut, wantOut) << what;
                            ASSERT_EQ(got, want) << what;
                        }
                }
    }
    if (checked == 0) GTEST_SKIP() << "no coloured rule wipe row kernels";
}

// The rule alphas of one row against the table lookup, with a guard byte on each side of the
// row that must stay as it was.
void ExpectRuleAlphas(const BlendKernels& k, const uint8_t* table, const std::vector<uint8_t>& rule, int count,
                      const std::string& what) {
    std::vector<uint8_t> want(static_cast<size_t>(count) + 2, 0xA5), got(want);
    for (int i = 0; i < count; ++i) want[static_cast<size_t>(i) + 1] = table[rule[static_cast<size_t>(i)]];
    k.ruleAlpha(got.data() + 1, rule.data(), table, count);
    EXPECT_EQ(got, want) << k.name << ", " << what << ", count " << count;
}

// Every edge at progress values from the start to the end: each table the wipe builds, its runs
// of 0 and 255 ending anywhere in a 16-entry sub-table. The samples hold every value, then
// random ones, over 1283 pixels (whole blocks and a tail).
TEST(TransitionKernels, RuleAlphaOfEveryEdgeAndProgress) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(61);
    std::vector<uint8_t> rule = RandomBytes(rng, 1283);
    for (int m = 0; m < 256; ++m) rule[static_cast<size_t>(m)] = static_cast<uint8_t>(m);
    uint8_t table[256];
    for (const BlendKernels* k : SimdKernelSets())
        for (uint32_t edge = 0; edge < 256; ++edge)
            for (int progress : {0, 1, 2, 64, 127, 128, 200, 254, 255}) {
                for (int m = 0; m < 256; ++m)
                    table[m] = GetRuleAlpha(edge, static_cast<uint8_t>(progress), static_cast<uint8_t>(m));
                ExpectRuleAlphas(*k, table, rule, 1283,
                                 "edge " + std::to_string(edge) + ", progress " + std::to_string(progress));
            }
}

// Tables of a run of one value, a middle, and a run of another, the runs ending and starting
// on, just before and just after each kind of 16-entry boundary (the first entry, the middle,
// the last), rising and falling, with the two runs of the same value as well.
TEST(TransitionKernels, RuleAlphaOfRunsEndingAtEveryBoundary) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const int ends[] = {1, 2, 15, 16, 17, 31, 32, 33, 127, 128, 129, 239, 240, 241, 254, 255, 256};
    const struct {
        const char* what;
        uint8_t below, above;
    } runs[] = {{"rising", 0, 255}, {"falling", 200, 10}, {"same value", 0, 0}};
    std::mt19937 rng(67);
    std::vector<uint8_t> rule = RandomBytes(rng, 600);
    for (int m = 0; m < 256; ++m) rule[static_cast<size_t>(m)] = static_cast<uint8_t>(m);
    uint8_t table[256];
    for (const BlendKernels* k : SimdKernelSets())
        for (const auto& r : runs)
            for (int lowEnd : ends)          // entries 0 .. lowEnd - 1 are below
                for (int highStart : ends) {  // entries highStart .. 255 are above
                    if (highStart < lowEnd) continue;
                    for (int m = 0; m < 256; ++m) {
                        // The middle's values differ from both runs'.
                        const uint8_t middle = static_cast<uint8_t>(1 + (m * 7 + 3) % 9 + (r.below == 200 ? 20 : 0));
                        table[m] = m < lowEnd ? r.below : m >= highStart ? r.above : middle;
                    }
                    ExpectRuleAlphas(*k, table, rule, 600,
                                     std::string(r.what) + ", below until " + std::to_string(lowEnd) +
                                         ", above from " + std::to_string(highStart));
                }
}

// Rows of every length from 0 to 1283 on a hard cut, a wipe's ramp, a wide ramp, a random table
// and one value: whole blocks, tails of each length, and nothing past the row touched.
TEST(TransitionKernels, RuleAlphaRowsOfEveryLength) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(71);
    const std::vector<uint8_t> noise = RandomBytes(rng, 256);
    const std::vector<uint8_t> rule = RandomBytes(rng, 1283);
    struct Table {
        std::string what;
        uint8_t t[256];
    };
    std::vector<Table> tables;
    for (uint32_t edge : {0u, 32u, 255u}) {
        Table t{"edge " + std::to_string(edge), {}};
        for (int m = 0; m < 256; ++m) t.t[m] = GetRuleAlpha(edge, 100, static_cast<uint8_t>(m));
        tables.push_back(t);
    }
    Table random{"random", {}}, one{"all 77", {}};
    for (int m = 0; m < 256; ++m) {
        random.t[m] = noise[static_cast<size_t>(m)];
        one.t[m] = 77;
    }
    tables.push_back(random);
    tables.push_back(one);
    for (const BlendKernels* k : SimdKernelSets())
        for (const Table& t : tables)
            for (int count = 0; count <= 1283; ++count) ExpectRuleAlphas(*k, t.t, rule, count, t.what);
}

// Rows whose outcome bits but one are set in their first pixels, the last one hanging on a
// single pixel anywhere in the row: a pixel of alpha 0 among moving ones (skipped), one pixel
// of a middle alpha equal to its source, or of alpha 255, among moving and skipped ones
// (equal), one byte unequal among equal pixels of every kind of alpha (partial). A kernel
// that stops gathering the bits once it has them must not stop before.
TEST(TransitionKernels, MaskedRowsSetTheirLastOutcomeBitAnywhere) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    enum Late { SKIPPED, EQUAL_MIDDLE, EQUAL_FULL, PARTIAL };
    const char* lateNames[] = {"skipped", "equal at a middle alpha", "equal at 255", "partial"};
    std::mt19937 rng(73);
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (int late : {SKIPPED, EQUAL_MIDDLE, EQUAL_FULL, PARTIAL})
            for (int count : {160, 203}) {
                const std::vector<uint8_t> src = RandomBytes(rng, static_cast<size_t>(count) * 3);
                for (int p = 0; p < count; ++p) {
                    std::vector<uint8_t> mask(static_cast<size_t>(count)), start(src);
                    for (int i = 0; i < count; ++i) {
                        uint8_t& a = mask[static_cast<size_t>(i)];
                        a = static_cast<uint8_t>(rng() >> 24);
                        if (late == SKIPPED && a == 0) a = 1;                       // no pixel skipped
                        if ((late == EQUAL_MIDDLE || late == EQUAL_FULL) && a == 255) a = 0;  // none taken whole
                        if (late != PARTIAL)
                            for (int c = 0; c < 3; ++c) start[static_cast<size_t>(3 * i + c)] ^= 0x5A;  // none equal
                    }
                    const size_t at = static_cast<size_t>(p);
                    if (late == SKIPPED) mask[at] = 0;
                    if (late == EQUAL_MIDDLE) {
                        mask[at] = 99;
                        std::memcpy(&start[3 * at], &src[3 * at], 3);
                    }
                    if (late == EQUAL_FULL) mask[at] = 255;
                    if (late == PARTIAL) {
                        mask[at] = 99;
                        start[3 * at + at % 3] ^= 0x10;
                    }
                    const std::string what = std::string(k->name) + ", " + lateNames[late] + " at pixel " +
                                             std::to_string(p) + " of " + std::to_string(count);
                    std::vector<uint8_t> want = start, got = start;
                    EXPECT_EQ(k->masked(got.data(), src.data(), mask.data(), 256, count),
                              ref.masked(want.data(), src.data(), mask.data(), 256, count))
                        << what;
                    EXPECT_EQ(got, want) << what;
                }
            }
}

// The one-alpha rows, plain and with colour in both orders, on long rows whose pixels are all
// unequal but one equal pixel, or all equal but one byte, anywhere in the row (equal to the
// source as the row compares it: coloured first when the colour comes before the move).
TEST(TransitionKernels, ConstantRowsSetTheirLastOutcomeBitAnywhere) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const struct {
        const char* what;
        int16_t params[COLOR_PARAMS];
        bool after;
    } kinds[] = {
        {"no colour", {0, 0, 0, 0, 0, 0, 100, 100, 100}, true},
        {"light after", {90, 40, -30, 0, 0, 0, 100, 100, 100}, true},
        {"light before", {90, 40, -30, 0, 0, 0, 100, 100, 100}, false},
        {"add and light after", {-20, 70, 0, 60, -20, 255, 100, 100, 100}, true},
        {"add before", {0, 0, 0, 60, -20, 255, 100, 100, 100}, false},
    };
    std::mt19937 rng(79);
    const BlendKernels& ref = GetScalarBlendKernels();
    constexpr int count = 203;
    const std::vector<uint8_t> src = RandomBytes(rng, count * 3);
    for (const BlendKernels* k : SimdKernelSets())
        for (const auto& kind : kinds) {
            std::vector<uint8_t> compared(src);  // what the row compares the target with
            if (!kind.after)
                for (int i = 0; i < count; ++i) ApplyPixelColor(&compared[static_cast<size_t>(3 * i)], kind.params);
            for (bool equalPixel : {true, false})
                for (uint32_t a : {3u, 128u, 201u})
                    for (int p = 0; p < count; ++p) {
                        std::vector<uint8_t> start(compared);
                        const size_t at = static_cast<size_t>(p);
                        if (equalPixel) {
                            for (uint8_t& b : start) b ^= 0x5A;
                            std::memcpy(&start[3 * at], &compared[3 * at], 3);
                        } else {
                            start[3 * at + (at + 1) % 3] ^= 0x04;
                        }
                        const std::string what = std::string(k->name) + ", " + kind.what +
                                                 (equalPixel ? ", equal pixel " : ", unequal byte in pixel ") +
                                                 std::to_string(p) + ", alpha " + std::to_string(a);
                        std::vector<uint8_t> want = start, got = start;
                        if (kind.what == std::string("no colour")) {
                            EXPECT_EQ(k->constant(got.data(), src.data(), a, count),
                                      ref.constant(want.data(), src.data(), a, count))
                                << what;
                        } else {
                            EXPECT_EQ(k->fxConstant(got.data(), src.data(), a, kind.params, kind.after, count),
                                      ref.fxConstant(want.data(), src.data(), a, kind.params, kind.after, count))
                                << what;
                        }
                        EXPECT_EQ(got, want) << what;
                    }
        }
}

// The one-alpha rows with light parameters at the ends of a signed byte and just past them
// (-129, -128, 127, 128), alone, mixed with others and with colour add, in both orders, on
// every pair of target and source byte: rows whose light fits byte weights take other steps
// than rows whose light does not, and both must give the reference's bytes.
TEST(TransitionKernels, ConstantRowsWithLightAtTheEndsOfAByte) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    const int16_t colours[][COLOR_PARAMS] = {
        {127, -128, 0, 0, 0, 0, 100, 100, 100},   {-128, 127, 1, 0, 0, 0, 100, 100, 100},
        {128, 0, 0, 0, 0, 0, 100, 100, 100},      {0, -129, 5, 0, 0, 0, 100, 100, 100},
        {127, 127, 127, 0, 0, 0, 100, 100, 100},  {-128, -128, -128, 0, 0, 0, 100, 100, 100},
        {-1, 1, 0, 0, 0, 0, 100, 100, 100},       {127, -128, 3, 40, -40, 0, 100, 100, 100},
        {128, -128, 3, 40, -40, 0, 100, 100, 100},
    };
    constexpr int count = 65536 / 3 + 1;  // every (target, source) byte pair, and a few more
    std::vector<uint8_t> start(static_cast<size_t>(count) * 3), src(start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        start[i] = static_cast<uint8_t>(i >> 8);
        src[i] = static_cast<uint8_t>(i);
    }
    const BlendKernels& ref = GetScalarBlendKernels();
    for (const BlendKernels* k : SimdKernelSets())
        for (size_t c = 0; c < std::size(colours); ++c)
            for (bool after : {false, true})
                for (uint32_t a : {1u, 100u, 128u, 200u, 254u}) {
                    const std::string what = std::string(k->name) + ", colour " + std::to_string(c) +
                                             (after ? " after" : " before") + ", alpha " + std::to_string(a);
                    std::vector<uint8_t> want = start, got = start;
                    EXPECT_EQ(k->fxConstant(got.data(), src.data(), a, colours[c], after, count),
                              ref.fxConstant(want.data(), src.data(), a, colours[c], after, count))
                        << what;
                    EXPECT_EQ(got, want) << what;
                }
}

}  // namespace
