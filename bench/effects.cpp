// One frame of each running screen transition at 1280 x 720, composed by the frame composer as
// the game does (the old picture taken from the snapshot row by row as the new scene is blended
// over it by the effect's progress): the fade, the rule wipe through a mask, and the colour
// flash. Each runs on the vectorised blend kernels and on their scalar reference, beside memcpy
// of the bytes the frame reads and writes (the memory-bandwidth floor), and beside pixman doing
// the nearest equivalent frame (a whole snapshot copy, then an OVER of the new picture: through a solid
// mask of the progress for the fade, through an a8 mask of rule alphas for the wipe; pixman is
// opened at run time, PixmanDl.h, and its rows are skipped without it). After the benchmark output a table gives
// the ratios of the medians of the repeated runs, and the processor time a 1 s fade at 60
// frames per second takes, in percent of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PixmanDl.h"
#include "RatioMain.h"
#include "common/CriticalLock.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int64_t PIXELS = int64_t{W} * H;
constexpr int REPEATS = 7;

void FillRandom(uint8_t* p, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng() >> 24);
}

enum Effect : int64_t { FADE = 0, WIPE = 1, FLASH = 2 };

// A transition in progress: the old picture in the snapshot, a new full-screen picture in
// object 0, the scene composed once (with "AllEFMode" 1 the frames that follow only blend).
void SetUpTransition() {
    static bool done = false;
    if (done) return;
    done = true;
    ConstructScreenState();
    InitSceneTables(W, H, 4, 1, 1, 2, 3);
    CGImage next;
    CreateCGImage(&next, W, H, false);
    FillRandom(next.bits, static_cast<size_t>(next.Stride()) * H, 7);
    {
        CriticalLockGuard lock(gObjLock);
        FillRandom(gScreen.screenImage->bits, static_cast<size_t>(gScreen.screenImage->Stride()) * H, 3);
        MskImage& rule = gScreen.msks[0].image;
        CreateMaskImage(&rule, W, H);
        FillRandom(rule.samples, static_cast<size_t>(PIXELS), 11);
        BeginSceneBatch();
        ObjRecord& o = gScreen.objs[0];
        o.dirty = 1;
        ObjLayer* l = ChooseNewImageLayer(o);
        CloneCGImage(&l->image, next);
        ResetObjLayerForNewImage(l, W, H);
        o.shownRequested = 1;
        gPendingTransitionMode = 1;
    }
    CommitScene(false, &gPendingTransitionMode);
    ComposeFrameNow();
}

// One composed frame of the effect at a progress that moves every frame.
void ComposeEffectFrame(Effect e, uint32_t frame) {
    {
        CriticalLockGuard lock(gObjLock);
        ScreenEffectState& s = gScreen.effect;
        s.kind = e == WIPE ? 2 : 1;
        s.progress = static_cast<uint8_t>(1 + frame % 253);
        s.mskNo = 0;
        s.edge = 32;
        static const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
        std::memcpy(s.color, e == FLASH ? tint : NEUTRAL_COLOR, sizeof s.color);
        gScreen.transitionMode = 1;
        gScreen.composeNow = 1;
    }
    ComposeFrameNow();
}

// Bytes a frame reads and writes per pixel: the old picture read from the snapshot (3), the new
// one from the scene (3), the screen written (3), and the rule sample of the wipe (1). Each
// screen row is copied from the snapshot just before the blend reads it back, so the row
// comes back from the first-level cache and is written to memory once. Not counted: the copy
// the frame's publishing makes for the presenter (without a window, the kept last frame: 3 + 3
// more), which is no part of the effect; the floor is the stricter for it. (pixman's frame, a
// whole copy then the OVER, moves 6 bytes a pixel more; its rows count the same bytes as ours.)
int64_t TrafficPerPixel(Effect e) { return e == WIPE ? 10 : 9; }

void BM_EffectFrame(benchmark::State& st) {
    SetUpTransition();
    const Effect e = static_cast<Effect>(st.range(0));
    const bool scalar = st.range(1) != 0;
    if (scalar) SetActiveBlendKernels(&GetScalarBlendKernels());
    uint32_t frame = 0;
    for (auto _ : st) ComposeEffectFrame(e, frame++);
    if (scalar) SetActiveBlendKernels(nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * TrafficPerPixel(e));
}
BENCHMARK(BM_EffectFrame)
    ->ArgsProduct({{FADE, WIPE, FLASH}, {0, 1}})
    ->Repetitions(REPEATS)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// memcpy of as many bytes as the frame moves (half read, half written).
void BM_MemcpyTraffic(benchmark::State& st) {
    const size_t n = static_cast<size_t>(PIXELS * st.range(0) / 2);
    std::vector<uint8_t> a(n, 1), b(n, 2);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(n) * 2);
}
BENCHMARK(BM_MemcpyTraffic)->Arg(TrafficPerPixel(FADE))->Arg(TrafficPerPixel(WIPE))->Repetitions(REPEATS)->Unit(benchmark::kMicrosecond)->UseRealTime();

// pixman's frame: the old picture copied over the screen, then the new one put OVER it through
// a constant alpha (the fade, a solid mask) or a per-pixel one (the wipe, an a8 mask holding
// rule alphas). Pictures r8g8b8 as ours (3 bytes a pixel), and x8r8g8b8, the format pixman's
// fast paths are written for.
void BM_PixmanFrame(benchmark::State& st) {
    bench::Pixman& px = bench::GetPixman();
    if (!px.ok) {
        st.SkipWithError("libpixman-1.so.0 not found");
        return;
    }
    const Effect e = static_cast<Effect>(st.range(0));
    const int bpp = static_cast<int>(st.range(1));
    const bench::pixman_format_code_t format = bpp == 4 ? bench::PIXMAN_x8r8g8b8 : bench::PIXMAN_r8g8b8;
    const size_t bytes = static_cast<size_t>(PIXELS) * bpp;
    std::vector<uint32_t> oldBits(bytes / 4), newBits(bytes / 4), screenBits(bytes / 4),
        maskBits(static_cast<size_t>(PIXELS) / 4);
    FillRandom(reinterpret_cast<uint8_t*>(oldBits.data()), bytes, 3);
    FillRandom(reinterpret_cast<uint8_t*>(newBits.data()), bytes, 7);
    FillRandom(reinterpret_cast<uint8_t*>(maskBits.data()), static_cast<size_t>(PIXELS), 11);
    bench::pixman_image_t* next = px.createBits(format, W, H, newBits.data(), W * bpp);
    bench::pixman_image_t* screen = px.createBits(format, W, H, screenBits.data(), W * bpp);
    bench::pixman_image_t* rule = px.createBits(bench::PIXMAN_a8, W, H, maskBits.data(), W);
    uint32_t frame = 0;
    for (auto _ : st) {
        std::memcpy(screenBits.data(), oldBits.data(), bytes);
        bench::pixman_image_t* mask = rule;
        if (e == FADE) {
            const uint16_t a = static_cast<uint16_t>((1 + frame % 253) * 257);
            const bench::PixmanColor c{0, 0, 0, a};
            mask = px.createSolidFill(&c);
        }
        px.composite(bench::PIXMAN_OP_OVER, next, mask, screen, 0, 0, 0, 0, 0, 0, W, H);
        if (mask != rule) px.unref(mask);
        benchmark::DoNotOptimize(screenBits.data());
        ++frame;
    }
    st.SetBytesProcessed(st.iterations() * PIXELS * TrafficPerPixel(e));
    px.unref(next);
    px.unref(screen);
    px.unref(rule);
}
BENCHMARK(BM_PixmanFrame)->ArgsProduct({{FADE, WIPE}, {3, 4}})->Repetitions(REPEATS)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- zoom, reverse zoom, moving and coloured rule wipes ---------------------------------
// The other screen effects, on the same transition: the rule wipe through a rule twice the
// screen's width whose offset slides every frame, the rule wipe with colour operations through
// the random rule (the edge's pixels scattered over every block) and through a smooth one (a
// left-to-right ramp of rule values, as real wipe masks are, so the edge is one band), the
// zoom of the new picture into a rectangle (half and 3/4 of the screen, centred, and 3/2 of it,
// clipped by the screen's edges) and the reverse zoom (the old picture shrinking into the
// rectangle over the new one). Each beside its scalar reference and memcpy of the bytes its
// frame reads and writes.

enum MoreEffect : int64_t {
    MOVING_WIPE = 0,
    COLOUR_WIPE = 1,
    ZOOM_HALF = 2,
    ZOOM_THREE_QUARTERS = 3,
    ZOOM_THREE_HALVES = 4,
    REVERSE_ZOOM_HALF = 5,
    REVERSE_ZOOM_THREE_QUARTERS = 6,
    COLOUR_WIPE_SMOOTH = 7,
    MORE_EFFECT_END = 8,
};

constexpr int MOVING_RULE_SLOT = 1, SMOOTH_RULE_SLOT = 2;

// The zoom rectangle of a zoom row: the screen scaled by num / den about its centre.
RECT ZoomRect(MoreEffect e) {
    int num = 1, den = 2;
    if (e == ZOOM_THREE_QUARTERS || e == REVERSE_ZOOM_THREE_QUARTERS) num = 3, den = 4;
    if (e == ZOOM_THREE_HALVES) num = 3, den = 2;
    const int w = W * num / den, h = H * num / den;
    return MakeRect((W - w) / 2, (H - h) / 2, (W - w) / 2 + w, (H - h) / 2 + h);
}

bool IsZoom(MoreEffect e) { return e >= ZOOM_HALF && e <= REVERSE_ZOOM_THREE_QUARTERS; }
bool IsReverseZoom(MoreEffect e) { return e == REVERSE_ZOOM_HALF || e == REVERSE_ZOOM_THREE_QUARTERS; }

// Bytes one frame reads and writes:
//   the wipes: the rule blend over the snapshot (snapshot and scene read, screen written, one
//     rule sample: 10; the old picture is read as the rows blend, not copied first);
//   the zoom: the snapshot copy (3 + 3 a pixel), then per target pixel of the clipped rectangle the screen read and written (6), and
//     each source pixel sampled read once (3; a rectangle larger than the screen samples
//     fewer source pixels than it draws);
//   the reverse zoom: the new picture copied whole into the spare (6 a pixel), then the zoom
//     of the old picture into it.
// As for the rows above, the count leaves out the present's copy of the finished picture
// (3 + 3 a pixel here, without a window), which the timed frame also makes.
int64_t MoreEffectBytes(MoreEffect e) {
    if (!IsZoom(e)) return 10 * PIXELS;
    int64_t bytes = 6 * PIXELS;
    RECT drawn;
    const RECT r = ZoomRect(e);
    IntersectRect(&drawn, r, MakeRect(0, 0, W, H));
    const int64_t dw = RectWidth(drawn), dh = RectHeight(drawn);
    const int64_t sampled = std::min<int64_t>(dw, dw * W / RectWidth(r)) * std::min<int64_t>(dh, dh * H / RectHeight(r));
    bytes += 6 * dw * dh + 3 * sampled;
    if (IsReverseZoom(e)) bytes += 6 * PIXELS;
    return bytes;
}

// A rule of twice the screen's width in a second mask slot, for the moving wipe, and a smooth
// rule of the screen's size in a third (rule value x * 255 / (W - 1) at column x).
void SetUpMovingRule() {
    SetUpTransition();
    static bool done = false;
    if (done) return;
    done = true;
    CriticalLockGuard lock(gObjLock);
    if (gScreen.msks.size() <= SMOOTH_RULE_SLOT) gScreen.msks.resize(SMOOTH_RULE_SLOT + 1);
    gScreen.mskCount = std::max<int32_t>(gScreen.mskCount, SMOOTH_RULE_SLOT + 1);
    MskImage& rule = gScreen.msks[MOVING_RULE_SLOT].image;
    CreateMaskImage(&rule, 2 * W, H);
    FillRandom(rule.samples, static_cast<size_t>(2 * PIXELS), 13);
    MskImage& smooth = gScreen.msks[SMOOTH_RULE_SLOT].image;
    CreateMaskImage(&smooth, W, H);
    for (int64_t i = 0; i < PIXELS; ++i) smooth.samples[i] = static_cast<uint8_t>(i % W * 255 / (W - 1));
}

void ComposeMoreEffectFrame(MoreEffect e, uint32_t frame) {
    {
        CriticalLockGuard lock(gObjLock);
        ScreenEffectState& s = gScreen.effect;
        s.progress = static_cast<uint8_t>(1 + frame % 253);
        s.mskNo = 0;
        s.mskX = 0;
        s.mskY = 0;
        s.edge = 32;
        std::memcpy(s.color, NEUTRAL_COLOR, sizeof s.color);
        s.zoomRect = gScreen.screenRect;
        switch (e) {
        case MOVING_WIPE:
            s.kind = 2;
            s.mskNo = MOVING_RULE_SLOT;
            s.mskX = -static_cast<int32_t>(frame * 7 % W);  // slides left 7 pixels a frame
            break;
        case COLOUR_WIPE:
        case COLOUR_WIPE_SMOOTH: {
            static const int16_t tint[COLOR_PARAMS] = {90, 40, -30, 0, 0, 0, 100, 100, 100};
            s.kind = 3;
            if (e == COLOUR_WIPE_SMOOTH) s.mskNo = SMOOTH_RULE_SLOT;
            std::memcpy(s.color, tint, sizeof s.color);
            break;
        }
        default:
            s.kind = IsReverseZoom(e) ? 5 : 4;
            s.zoomRect = ZoomRect(e);
            break;
        }
        gScreen.transitionMode = 1;
        gScreen.composeNow = 1;
    }
    ComposeFrameNow();
}

void BM_MoreEffectFrame(benchmark::State& st) {
    SetUpMovingRule();
    const MoreEffect e = static_cast<MoreEffect>(st.range(0));
    const bool scalar = st.range(1) != 0;
    if (scalar) SetActiveBlendKernels(&GetScalarBlendKernels());
    uint32_t frame = 0;
    for (auto _ : st) ComposeMoreEffectFrame(e, frame++);
    if (scalar) SetActiveBlendKernels(nullptr);
    st.SetBytesProcessed(st.iterations() * MoreEffectBytes(e));
}
BENCHMARK(BM_MoreEffectFrame)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int64_t e = 0; e < MORE_EFFECT_END; ++e)
            for (int64_t scalar : {0, 1}) b->Args({e, scalar});
    })
    ->Repetitions(REPEATS)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// memcpy of a frame's bytes (half read, half written).
void BM_MemcpyFrameBytes(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0) / 2);
    std::vector<uint8_t> a(n, 1), b(n, 2);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(n) * 2);
}
BENCHMARK(BM_MemcpyFrameBytes)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int64_t e = 0; e < MORE_EFFECT_END; ++e) b->Arg(MoreEffectBytes(static_cast<MoreEffect>(e)));
    })
    ->Repetitions(REPEATS)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The table section of these rows; median(name) gives the median of a run in nanoseconds.
template <class Median>
void PrintMoreEffectRatios(const Median& median) {
    const char* names[] = {"moving wipe", "colour wipe", "zoom 1/2",    "zoom 3/4",
                           "zoom 3/2",    "reverse 1/2", "reverse 3/4", "colour smooth"};
    std::printf("\nMore screen-effect frames (bytes a pixel: what the frame reads and writes, over the memcpy floor)\n");
    for (int64_t e = 0; e < MORE_EFFECT_END; ++e) {
        const MoreEffect m = static_cast<MoreEffect>(e);
        const std::string args = "/" + std::to_string(e);
        const double simd = median("BM_MoreEffectFrame" + args + "/0");
        const double plain = median("BM_MoreEffectFrame" + args + "/1");
        const int64_t bytes = MoreEffectBytes(m);
        const double floor = median("BM_MemcpyFrameBytes/" + std::to_string(bytes));
        if (simd <= 0 || plain <= 0 || floor <= 0) continue;
        std::printf("  %-13s %8.1f us   / scalar kernels %5.2f   / memcpy floor %5.2f (goal <= 3) of %5.2f bytes a pixel\n",
                    names[e], simd / 1e3, simd / plain, simd / floor, static_cast<double>(bytes) / PIXELS);
    }
}

// ---- the ratio table --------------------------------------------------------------------
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()].push_back(r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        auto median = [this](const std::string& run) {
            auto it = times_.find(run + "/repeats:" + std::to_string(REPEATS) + "/real_time");
            if (it == times_.end() || it->second.empty()) return 0.0;
            std::vector<double> v = it->second;
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        };
        std::printf("\nScreen-effect frames at %dx%d, medians of %d runs (below 1 = faster than the yardstick)\n", W, H,
                    REPEATS);
        const char* names[] = {"fade", "rule wipe", "colour flash"};
        for (int e = FADE; e <= FLASH; ++e) {
            const std::string args = "/" + std::to_string(e);
            const double simd = median("BM_EffectFrame" + args + "/0");
            const double plain = median("BM_EffectFrame" + args + "/1");
            const double floor = median("BM_MemcpyTraffic/" + std::to_string(TrafficPerPixel(static_cast<Effect>(e))));
            if (simd <= 0 || plain <= 0 || floor <= 0) continue;
            std::printf("  %-12s %8.1f us   / scalar kernels %5.2f   / memcpy floor %5.2f (goal <= 3)", names[e],
                        simd / 1e3, simd / plain, simd / floor);
            if (e != FLASH) {
                std::printf("\n  %-12s %8s      / pixman %s OVER: r8g8b8 ", "", "", e == FADE ? "constant-alpha" : "a8-mask");
                for (int bpp : {3, 4}) {
                    const double pixman = median("BM_PixmanFrame/" + std::to_string(e) + "/" + std::to_string(bpp));
                    if (bpp == 4) std::printf(", x8r8g8b8 ");
                    if (pixman > 0) std::printf("%5.2f", simd / pixman);
                    else std::printf("(not run)");
                }
            }
            std::printf("\n");
        }
        const double fade = median("BM_EffectFrame/0/0");
        if (fade > 0)
            std::printf("  a 1 s fade at 60 frames/s: %.1f%% of one core (goal < 25%%)\n", 60.0 * fade / 1e9 * 100.0);
        std::printf("  blend kernels: %s\n", GetActiveBlendKernels().name);
        PrintMoreEffectRatios(median);
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
