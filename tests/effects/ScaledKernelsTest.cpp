// The zoom's nearest-sampled scale on the vectorised gathers, against the scalar reference:
// the row gathers on columns of every shape a scale makes (shrinking, enlarging, the last
// column of the row) and on columns out of order, with source rows that end at a page no
// read may pass; and whole BlendScaled / BlendScaledFx draws on random pictures into
// rectangles inside the screen, over its edges, of odd sizes and 1 pixel wide or high, with
// and without source masks, compared byte for byte with the status byte and the drawn area.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/KernelSets.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"

namespace {

// Bytes placed so that the first byte after them, and the last byte before them, lie on pages
// that may not be read: a read past either end of a row faults.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t n) : n_(n) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t inner = (n + page_ - 1) / page_ * page_;
        size_ = inner + 2 * page_;
        void* m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        if (base_ != nullptr) mprotect(base_ + page_, inner, PROT_READ | PROT_WRITE);
        tail_ = base_ == nullptr ? nullptr : base_ + page_ + inner - n;  // ends at the upper guard
        head_ = base_ == nullptr ? nullptr : base_ + page_;               // starts at the lower guard
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    bool ok() const { return base_ != nullptr; }
    // The n bytes placed at the upper guard (at = true) or at the lower one.
    uint8_t* Place(const std::vector<uint8_t>& bytes, bool atEnd) {
        uint8_t* p = atEnd ? tail_ : head_;
        std::memcpy(p, bytes.data(), n_);
        return p;
    }

private:
    size_t n_, page_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* tail_ = nullptr;
    uint8_t* head_ = nullptr;
};

// Source columns as the scale steps them: count target pixels from source column first at
// srcPerTarget source pixels each, clamped into the row.
std::vector<int32_t> StepColumns(int count, int32_t first, double srcPerTarget, int32_t width) {
    std::vector<int32_t> cols(static_cast<size_t>(count));
    int32_t c = first;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        cols[static_cast<size_t>(i)] = std::clamp(c, 0, width - 1);
        const double next = sum + srcPerTarget;
        c += static_cast<int32_t>(next) - static_cast<int32_t>(sum);
        sum = next;
    }
    return cols;
}

struct ColumnCase {
    std::string name;
    int32_t width;  // source row pixels
    std::vector<int32_t> cols;
};

std::vector<ColumnCase> ColumnCases() {
    std::vector<ColumnCase> cases;
    std::mt19937 rng(41);
    // Scales from a strong enlargement to a strong shrink, each starting at the row's first
    // column and ending at its last (the windows near the end of the row).
    for (int32_t width : {1, 2, 5, 6, 11, 16, 17, 33, 1280, 1283})
        for (double s : {0.25, 0.5, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 10.0 / 3.0, 4.0, 7.0}) {
            const int count = std::max(1, static_cast<int>(width / s));
            cases.push_back({"width " + std::to_string(width) + " scale " + std::to_string(s), width,
                             StepColumns(count, 0, s, width)});
            // Starting part way, as a clipped rectangle does, and running into the clamp at the end.
            cases.push_back({"width " + std::to_string(width) + " scale " + std::to_string(s) + " from the middle",
                             width, StepColumns(count + 9, width / 2, s, width)});
        }
    for (int count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 640, 1283}) {
        ColumnCase c{"random columns, count " + std::to_string(count), 97, {}};
        for (int i = 0; i < count; ++i) c.cols.push_back(static_cast<int32_t>(rng() % 97));
        cases.push_back(c);
        ColumnCase last{"all the last column, count " + std::to_string(count), 97,
                        std::vector<int32_t>(static_cast<size_t>(count), 96)};
        cases.push_back(last);
        ColumnCase down{"descending, count " + std::to_string(count), 1280, {}};
        for (int i = 0; i < count; ++i) down.cols.push_back(1279 - i % 1280);
        cases.push_back(down);
    }
    // Groups whose spread sits just inside and just outside each window.
    for (int32_t step : {4, 5, 9, 10}) {
        ColumnCase c{"group spread " + std::to_string(step), 1280, {}};
        for (int i = 0; i < 64; ++i) c.cols.push_back(i / 4 * 40 + (i % 4 == 3 ? step : i % 4));
        cases.push_back(c);
    }
    return cases;
}

TEST(ScaledKernels, PixelRowsMatchReference) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(7);
    for (const ColumnCase& c : ColumnCases()) {
        const size_t n = 3 * static_cast<size_t>(c.width);
        const std::vector<uint8_t> row = RandomBytes(rng, n);
        GuardedBytes guarded(n);
        ASSERT_TRUE(guarded.ok());
        const int count = static_cast<int>(c.cols.size());
        std::vector<uint8_t> want(3 * c.cols.size());
        for (int t = 0; t < count; ++t) std::memcpy(&want[3 * static_cast<size_t>(t)], &row[3 * static_cast<size_t>(c.cols[t])], 3);
        for (const BlendKernels* k : SimdKernelSets())
            for (bool atEnd : {true, false}) {
                const uint8_t* src = guarded.Place(row, atEnd);
                // 16 bytes of slack the kernel may write, then bytes it must leave alone.
                std::vector<uint8_t> got(want.size() + 16 + 8, 0xA5);
                ScaledColumns columns;
                columns.col = c.cols.data();
                columns.count = count;
                columns.srcWidth = c.width;
                // Twice, the second time on what the first row prepared.
                k->scaledPixels(got.data(), src, columns);
                std::vector<uint8_t> again(got.size(), 0x5A);
                k->scaledPixels(again.data(), src, columns);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), again.begin()))
                    << k->name << ", " << c.name << ", the second row";
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                    << k->name << ", " << c.name << (atEnd ? ", row at the upper guard" : ", row at the lower guard");
                EXPECT_TRUE(std::all_of(got.end() - 8, got.end(), [](uint8_t b) { return b == 0xA5; }))
                    << k->name << ", " << c.name << ": wrote past its slack";
            }
    }
}

TEST(ScaledKernels, MaskRowsMatchReference) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(8);
    for (const ColumnCase& c : ColumnCases())
        for (int32_t step : {1, 3}) {
            const size_t n = static_cast<size_t>(step) * c.width;
            const std::vector<uint8_t> row = RandomBytes(rng, n);
            GuardedBytes guarded(n);
            ASSERT_TRUE(guarded.ok());
            const int count = static_cast<int>(c.cols.size());
            std::vector<uint8_t> want(c.cols.size());
            for (int t = 0; t < count; ++t) want[static_cast<size_t>(t)] = row[static_cast<size_t>(c.cols[t]) * step];
            for (const BlendKernels* k : SimdKernelSets())
                for (bool atEnd : {true, false}) {
                    std::vector<uint8_t> got(want.size() + 8, 0xA5);
                    k->scaledMask(got.data(), guarded.Place(row, atEnd), step, c.width, c.cols.data(), count);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                        << k->name << ", " << c.name << ", step " << step;
                    EXPECT_TRUE(std::all_of(got.end() - 8, got.end(), [](uint8_t b) { return b == 0xA5; }))
                        << k->name << ", " << c.name << ", step " << step << ": wrote past the row";
                }
        }
}

enum SourceMask { NO_MASK, PLAIN_MASK, STREAM_MASK };

CGImage RandomPicture(std::mt19937& rng, int w, int h, SourceMask mask) {
    CGImage im;
    if (mask == STREAM_MASK)
        EXPECT_TRUE(CreateGdipCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), true));
    else
        EXPECT_TRUE(CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask == PLAIN_MASK));
    const std::vector<uint8_t> bytes = RandomBytes(rng, static_cast<size_t>(im.Stride()) * h);
    std::memcpy(im.bits, bytes.data(), bytes.size());
    if (im.HasMask()) {
        const size_t mn = static_cast<size_t>(im.MaskStride()) * h;
        const std::vector<uint8_t> m = RandomBytes(rng, mn);
        std::memcpy(im.mask, m.data(), mn);
    }
    return im;
}

struct DrawCase {
    const char* what;
    int targetW, targetH;
    int sourceW, sourceH;
    RECT dest;     // target rectangle
    RECT src;      // source rectangle (picture coordinates)
    bool clipped;  // drawn through a clip rectangle inside the target
};

// Draws on the game's screen size and on odd ones: the zoom's centred rectangles, rectangles
// over each edge and over all of them, odd and 1-pixel sizes, parts of the source.
std::vector<DrawCase> DrawCases() {
    const RECT screen = MakeRect(0, 0, 1280, 720);
    return {
        {"half, centred", 1280, 720, 1280, 720, MakeRect(320, 180, 960, 540), screen, false},
        {"3/4, centred", 1280, 720, 1280, 720, MakeRect(160, 90, 1120, 630), screen, false},
        {"3/2, over every edge", 1280, 720, 1280, 720, MakeRect(-320, -180, 1600, 900), screen, false},
        {"whole screen", 1280, 720, 1280, 720, screen, screen, false},
        {"touching the left and top edges", 1280, 720, 1280, 720, MakeRect(0, 0, 853, 480), screen, false},
        {"touching the right and bottom edges", 1280, 720, 1280, 720, MakeRect(427, 240, 1280, 720), screen, false},
        {"over the right edge", 1280, 720, 1280, 720, MakeRect(700, 100, 1500, 600), screen, false},
        {"over the left edge", 1280, 720, 1280, 720, MakeRect(-500, 100, 300, 600), screen, false},
        {"over the top edge, clipped", 1280, 720, 1280, 720, MakeRect(100, -300, 1100, 400), screen, true},
        {"1 pixel wide", 1280, 720, 1280, 720, MakeRect(640, 0, 641, 720), screen, false},
        {"1 pixel high", 1280, 720, 1280, 720, MakeRect(0, 360, 1280, 361), screen, false},
        {"1 pixel", 1280, 720, 1280, 720, MakeRect(1279, 719, 1280, 720), screen, false},
        {"odd sizes, shrinking", 333, 197, 517, 301, MakeRect(3, 5, 290, 180), MakeRect(0, 0, 517, 301), false},
        {"odd sizes, enlarging", 333, 197, 61, 37, MakeRect(-7, -3, 331, 196), MakeRect(0, 0, 61, 37), false},
        {"odd sizes, part of the source", 333, 197, 517, 301, MakeRect(11, 0, 333, 197), MakeRect(101, 37, 499, 300),
         true},
        {"source 1 pixel wide", 333, 197, 1, 37, MakeRect(10, 10, 300, 190), MakeRect(0, 0, 1, 37), false},
        {"source 2 pixels wide", 333, 197, 2, 5, MakeRect(0, 0, 333, 197), MakeRect(0, 0, 2, 5), false},
        {"source 7 pixels wide, shrinking to 3", 333, 197, 7, 9, MakeRect(50, 50, 53, 59), MakeRect(0, 0, 7, 9), false},
    };
}

TEST(ScaledKernels, ScaledDrawsMatchScalar) {
    if (SimdKernelSets().empty()) GTEST_SKIP() << "no SIMD kernels";
    std::mt19937 rng(23);
    const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
    for (const DrawCase& c : DrawCases())
        for (SourceMask mask : {NO_MASK, PLAIN_MASK, STREAM_MASK}) {
            const CGImage target = RandomPicture(rng, c.targetW, c.targetH, NO_MASK);
            const CGImage source = RandomPicture(rng, c.sourceW, c.sourceH, mask);
            const RECT clip = MakeRect(c.targetW / 5, c.targetH / 7, c.targetW - c.targetW / 3, c.targetH - 2);
            for (uint8_t alpha : {uint8_t{0}, uint8_t{1}, uint8_t{128}, uint8_t{255}})
                for (int colour = 0; colour < 3; ++colour) {  // none, then the tint before and after the move
                    auto draw = [&](CGImage* t, RECT* out, uint8_t* st) {
                        const RECT* cl = c.clipped ? &clip : nullptr;
                        if (colour == 0) return BlendScaled(t, c.dest, source, c.src, alpha, out, st, cl);
                        return BlendScaledFx(t, c.dest, source, c.src, alpha, tint, colour == 2, out, st, cl);
                    };
                    const std::string what = std::string(c.what) + ", mask " + std::to_string(mask) + ", alpha " +
                                             std::to_string(alpha) + ", colour " + std::to_string(colour);
                    CGImage want;
                    CloneCGImage(&want, target);
                    RECT wantOut{};
                    uint8_t wantStatus = 9;
                    SetActiveBlendKernels(&GetScalarBlendKernels());
                    ASSERT_TRUE(draw(&want, &wantOut, &wantStatus)) << what;
                    for (const BlendKernels* k : SimdKernelSets()) {
                        CGImage got;
                        CloneCGImage(&got, target);
                        RECT gotOut{};
                        uint8_t gotStatus = 9;
                        SetActiveBlendKernels(k);
                        ASSERT_TRUE(draw(&got, &gotOut, &gotStatus)) << what;
                        const size_t n = static_cast<size_t>(got.Stride()) * c.targetH;
                        EXPECT_EQ(std::memcmp(got.bits, want.bits, n), 0) << what << ", " << k->name;
                        EXPECT_EQ(gotStatus, wantStatus) << what << ", " << k->name;
                        EXPECT_TRUE(gotOut == wantOut) << what << ", " << k->name;
                    }
                    SetActiveBlendKernels(nullptr);
                }
        }
}

// An enlarging scale draws several target rows from one source row, gathered once: each row
// drawn alone (through a clip rectangle of that row) gives the same bytes as the whole draw.
TEST(ScaledKernels, RowsFromOneSourceRowMatchRowsDrawnAlone) {
    std::mt19937 rng(29);
    std::vector<const BlendKernels*> sets = SimdKernelSets();
    sets.push_back(&GetScalarBlendKernels());
    for (SourceMask mask : {NO_MASK, PLAIN_MASK})
        for (const BlendKernels* k : sets) {
            SetActiveBlendKernels(k);
            const CGImage target = RandomPicture(rng, 97, 61, NO_MASK);
            const CGImage source = RandomPicture(rng, 23, 13, mask);
            const RECT dest = MakeRect(-5, -4, 100, 66), src = MakeRect(0, 0, 23, 13);
            CGImage whole, rows;
            CloneCGImage(&whole, target);
            CloneCGImage(&rows, target);
            ASSERT_TRUE(BlendScaled(&whole, dest, source, src, 200, nullptr, nullptr, nullptr));
            for (int y = 0; y < 61; ++y) {
                const RECT one = MakeRect(0, y, 97, y + 1);
                ASSERT_TRUE(BlendScaled(&rows, dest, source, src, 200, nullptr, nullptr, &one));
            }
            EXPECT_EQ(std::memcmp(whole.bits, rows.bits, static_cast<size_t>(whole.Stride()) * 61), 0)
                << k->name << ", mask " << mask;
        }
    SetActiveBlendKernels(nullptr);
}

}  // namespace
