// The compositor at 1280 x 720 (and whole 16-layer frames up to 3840 x 2160, on one thread and
// on several): each primitive and whole frames beside two yardsticks in the same run, memcpy of the bytes the operation reads (the memory-bandwidth floor) and pixman
// compositing the same pixels (r8g8b8 with an a8 mask, and x8r8g8b8 with an a8 mask). A table
// of ratios (our time / yardstick time) follows the benchmark output.
//
// pixman is opened at run time (libpixman-1.so.0), so this program needs no extra include
// or link flags; without the library the pixman rows are skipped.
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
#include "graphics/CGImage.h"
#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "graphics/Blend.h"
#include "graphics/BlendKernels.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int64_t PIXELS = int64_t{W} * H;

// ---- pixman through dlopen (PixmanDl.h) ----
using bench::GetPixman;
using bench::Pixman;
using bench::pixman_format_code_t;
using bench::pixman_image_t;
using bench::PIXMAN_a8;
using bench::PIXMAN_OP_OVER;
using bench::PIXMAN_r8g8b8;
using bench::PIXMAN_x8r8g8b8;

// ---- pictures -------------------------------------------------------------------------
std::mt19937 gRng(1234);

void FillRandom(uint8_t* p, size_t n) {
    uint64_t x = gRng() | (uint64_t{gRng()} << 32) | 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        p[i] = static_cast<uint8_t>(x >> 24);
    }
}

// A mask as pictures have them: a quarter transparent, half opaque, a quarter soft edge.
void FillMask(uint8_t* m, size_t n) {
    std::uniform_int_distribution<int> d(0, 255);
    for (size_t i = 0; i < n; ++i) {
        const size_t band = (i / 97) % 4;
        m[i] = band == 0 ? 0 : band == 3 ? static_cast<uint8_t>(d(gRng)) : 255;
    }
}

CGImage MakePicture(int w, int h, bool mask) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask);
    FillRandom(im.bits, static_cast<size_t>(im.Stride()) * h);
    if (mask) FillMask(im.mask, static_cast<size_t>(w) * h);
    return im;
}

struct Pictures {
    CGImage target = MakePicture(W, H, false);
    CGImage masked = MakePicture(W, H, true);
    CGImage opaque = MakePicture(W, H, false);
    CGImage small = MakePicture(W * 2 / 3, H * 2 / 3, true);
    MskImage rule;
    Pictures() {
        CreateMaskImage(&rule, W, H);
        FillRandom(rule.samples, PIXELS);
    }
};
Pictures& Pics() {
    static Pictures p;
    return p;
}

const RECT kScreen = MakeRect(0, 0, W, H);

// ---- our primitives -------------------------------------------------------------------
void BM_BlendAtMasked(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) BlendAt(&p.target, 0, 0, p.masked, kScreen, 255, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendAtMasked)->Unit(benchmark::kMicrosecond);

void BM_BlendAtMaskedScalar(benchmark::State& st) {
    Pictures& p = Pics();
    SetActiveBlendKernels(&GetScalarBlendKernels());
    for (auto _ : st) BlendAt(&p.target, 0, 0, p.masked, kScreen, 255, nullptr, nullptr);
    SetActiveBlendKernels(nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendAtMaskedScalar)->Unit(benchmark::kMicrosecond);

// A masked object with colour operations: arg 0 light and colour add with the colour before
// the move, 1 the same after the move (screen effects), 2 saturation as well (before).
const int16_t* FxTint(int64_t kind) {
    static const int16_t lightAdd[COLOR_PARAMS] = {-60, 40, 90, 25, -30, 0, 100, 100, 100};
    static const int16_t withSaturation[COLOR_PARAMS] = {-60, 40, 90, 25, -30, 0, 40, 120, 100};
    return kind == 2 ? withSaturation : lightAdd;
}

void BlendAtFxMaskedRows(benchmark::State& st) {
    Pictures& p = Pics();
    const int16_t* tint = FxTint(st.range(0));
    const bool after = st.range(0) == 1;
    for (auto _ : st) BlendAtFx(&p.target, 0, 0, p.masked, kScreen, 255, tint, after, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}

void BM_BlendAtFxMasked(benchmark::State& st) { BlendAtFxMaskedRows(st); }
BENCHMARK(BM_BlendAtFxMasked)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BlendAtFxMaskedScalar(benchmark::State& st) {
    SetActiveBlendKernels(&GetScalarBlendKernels());
    BlendAtFxMaskedRows(st);
    SetActiveBlendKernels(nullptr);
}
BENCHMARK(BM_BlendAtFxMaskedScalar)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BlendAtMaskedAlpha(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) BlendAt(&p.target, 0, 0, p.masked, kScreen, 160, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendAtMaskedAlpha)->Unit(benchmark::kMicrosecond);

void BM_BlendAtAlpha(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) BlendAt(&p.target, 0, 0, p.opaque, kScreen, 160, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 3);
}
BENCHMARK(BM_BlendAtAlpha)->Unit(benchmark::kMicrosecond);

void BM_BlendScaled(benchmark::State& st) {
    Pictures& p = Pics();
    const RECT src = MakeRect(0, 0, static_cast<int32_t>(p.small.Width()), static_cast<int32_t>(p.small.Height()));
    for (auto _ : st) BlendScaled(&p.target, kScreen, p.small, src, 255, nullptr, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendScaled)->Unit(benchmark::kMicrosecond);

void BM_BlendScaledSmooth(benchmark::State& st) {
    Pictures& p = Pics();
    const RECT src = MakeRect(0, 0, static_cast<int32_t>(p.small.Width()), static_cast<int32_t>(p.small.Height()));
    for (auto _ : st) BlendScaledSmooth(&p.target, kScreen, p.small, src, 255, nullptr, nullptr, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendScaledSmooth)->Unit(benchmark::kMicrosecond);

void BM_BlendScaledSmoothScalar(benchmark::State& st) {
    Pictures& p = Pics();
    const RECT src = MakeRect(0, 0, static_cast<int32_t>(p.small.Width()), static_cast<int32_t>(p.small.Height()));
    SetActiveBlendKernels(&GetScalarBlendKernels());
    for (auto _ : st) BlendScaledSmooth(&p.target, kScreen, p.small, src, 255, nullptr, nullptr, nullptr);
    SetActiveBlendKernels(nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendScaledSmoothScalar)->Unit(benchmark::kMicrosecond);

void BM_BlendRule(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) BlendRule(&p.target, 0, 0, p.opaque, kScreen, p.rule, 0, 0, 20, 128, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendRule)->Unit(benchmark::kMicrosecond);

void BM_BlendRuleScalar(benchmark::State& st) {
    Pictures& p = Pics();
    SetActiveBlendKernels(&GetScalarBlendKernels());
    for (auto _ : st) BlendRule(&p.target, 0, 0, p.opaque, kScreen, p.rule, 0, 0, 20, 128, nullptr);
    SetActiveBlendKernels(nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 4);
}
BENCHMARK(BM_BlendRuleScalar)->Unit(benchmark::kMicrosecond);

// A masked picture through the rule: the rule alpha scaled by the picture's mask.
void BM_BlendRuleMasked(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) BlendRule(&p.target, 0, 0, p.masked, kScreen, p.rule, 0, 0, 20, 128, nullptr);
    st.SetBytesProcessed(st.iterations() * PIXELS * 5);
}
BENCHMARK(BM_BlendRuleMasked)->Unit(benchmark::kMicrosecond);

void BM_CopyImageRect(benchmark::State& st) {
    Pictures& p = Pics();
    for (auto _ : st) CopyImageRect(&p.target, 0, 0, p.opaque, kScreen);
    st.SetBytesProcessed(st.iterations() * PIXELS * 3);
}
BENCHMARK(BM_CopyImageRect)->Unit(benchmark::kMicrosecond);

// ---- whole frames: N full-screen masked objects, the whole screen dirty ---------------
// Shows n full-screen objects on a w x h screen (setImage(l, i) puts the picture of object i into
// its new layer l), commits the scene, then composes the whole screen once per iteration.
template <class SetImage>
void ComposeWholeScreens(benchmark::State& st, int n, int w, int h, SetImage setImage) {
    InitSceneTables(static_cast<uint32_t>(w), static_cast<uint32_t>(h), n + 1, 1, 1, n + 1, n + 1);
    {
        CriticalLockGuard lock(gObjLock);
        for (int i = 0; i < n; ++i) {
            ObjRecord& o = gScreen.objs[i];
            ObjLayer* l = ChooseNewImageLayer(o);
            setImage(l, i);
            ResetObjLayerForNewImage(l, w, h);
            o.shownRequested = 1;
            o.dirty = 1;
        }
    }
    CommitScene(true, nullptr);
    ComposeFrameNow();
    for (auto _ : st) {
        {
            CriticalLockGuard lock(gObjLock);
            AddDirtyRect(gScreen.screenRect);
            gScreen.composeNow = 1;
        }
        ComposeFrameNow();
    }
}

void BM_ComposeFrame(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    ConstructScreenState();
    ComposeWholeScreens(st, n, W, H, [](ObjLayer* l, int) { CloneCGImage(&l->image, Pics().masked); });
    st.SetBytesProcessed(st.iterations() * PIXELS * 4 * n);
    DestroyScreenState();
}
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// ---- 16 full-screen masked layers at three screen sizes, on one thread and on several --
// Args: screen width (16:9), compose threads (1 = the render thread alone).
constexpr int FRAME_LAYERS = 16;

int HeightOf(int width) { return width * 9 / 16; }

// The 16 pictures of one screen size, made once (each a different random picture).
const std::vector<CGImage>& FramePictures(int w) {
    static std::map<int, std::vector<CGImage>> made;
    std::vector<CGImage>& pics = made[w];
    if (pics.empty())
        for (int i = 0; i < FRAME_LAYERS; ++i) pics.push_back(MakePicture(w, HeightOf(w), true));
    return pics;
}

void BM_ComposeFrameSized(benchmark::State& st) {
    const int w = static_cast<int>(st.range(0)), h = HeightOf(w);
    const int threads = static_cast<int>(st.range(1));
    SetComposeThreadCount(threads);
    ConstructScreenState();
    ComposeWholeScreens(st, FRAME_LAYERS, w, h,
                        [w](ObjLayer* l, int i) { l->image = FramePictures(w)[static_cast<size_t>(i)]; });
    st.SetBytesProcessed(st.iterations() * int64_t{w} * h * 4 * FRAME_LAYERS);
    st.counters["threads"] = GetComposeThreadCount();
    DestroyScreenState();
    SetComposeThreadCount(0);
}
BENCHMARK(BM_ComposeFrameSized)
    ->ArgsProduct({{1280, 1920, 3840}, {1, 4}})
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick of those frames: memcpy of the bytes the 16 masked layers read (pixels and
// mask, 4 bytes a pixel), one layer's worth copied 16 times on one thread.
void BM_MemcpyFrame(benchmark::State& st) {
    const int w = static_cast<int>(st.range(0)), h = HeightOf(w);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : st) {
        for (int i = 0; i < FRAME_LAYERS; ++i) std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(bytes) * FRAME_LAYERS);
}
BENCHMARK(BM_MemcpyFrame)->Arg(1280)->Arg(1920)->Arg(3840)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a game with 65535 objects -------------------------------------------------------------
// Making the tables (the start-up cost of the object count) and their size.
void BM_SceneTables65535(benchmark::State& st) {
    ConstructScreenState();
    for (auto _ : st) InitSceneTables(W, H, 65535, 1, 1, 65535, 65535);
    st.counters["table_MiB"] = static_cast<double>(sizeof(ObjRecord)) * 65535 / (1 << 20);
    DestroyScreenState();
}
BENCHMARK(BM_SceneTables65535)->Unit(benchmark::kMillisecond);

// A frame with object 65534 shown and nothing dirty costs what it draws (nothing), not a walk
// over the table.
void BM_IdleFrameHighObject(benchmark::State& st) {
    ConstructScreenState();
    InitSceneTables(W, H, 65535, 1, 1, 65535, 65535);
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[65534];
        ObjLayer* l = ChooseNewImageLayer(o);
        l->image = MakePicture(64, 64, true);
        ResetObjLayerForNewImage(l, 64, 64);
        o.shownRequested = 1;
        o.dirty = 1;
    }
    CommitScene(true, nullptr);
    ComposeFrameNow();
    for (auto _ : st) {
        gScreen.composeNow = 1;
        ComposeFrameNow();
    }
    DestroyScreenState();
}
BENCHMARK(BM_IdleFrameHighObject)->Unit(benchmark::kMicrosecond);

// ---- yardsticks -----------------------------------------------------------------------
// memcpy of the bytes a masked full-screen blend reads (pixels and mask, 4 bytes a pixel),
// times the number of layers.
void BM_Memcpy(benchmark::State& st) {
    const size_t bytes = static_cast<size_t>(PIXELS) * 4;
    static std::vector<uint8_t> from(bytes * 16), to(bytes * 16);
    const size_t total = bytes * static_cast<size_t>(st.range(0));
    for (auto _ : st) {
        std::memcpy(to.data(), from.data(), total);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// memcpy of a 24-bit picture (the bytes CopyImageRect moves).
void BM_MemcpyPicture(benchmark::State& st) {
    static std::vector<uint8_t> from(static_cast<size_t>(PIXELS) * 3), to(static_cast<size_t>(PIXELS) * 3);
    for (auto _ : st) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * PIXELS * 3);
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMicrosecond);

// pixman OVER of a colour picture through an a8 mask onto a picture of the same format,
// repeated layers times (the same pixels as the masked blend).
void PixmanOver(benchmark::State& st, pixman_format_code_t format, int bytesPerPixel) {
    Pixman& px = GetPixman();
    if (!px.ok) {
        st.SkipWithError("libpixman-1.so.0 not found");
        return;
    }
    const int stride = W * bytesPerPixel;
    static std::vector<uint32_t> srcBits, dstBits, maskBits;
    srcBits.assign(static_cast<size_t>(stride) * H / 4 + 1, 0);
    dstBits.assign(srcBits.size(), 0);
    maskBits.assign(static_cast<size_t>(W) * H / 4 + 1, 0);
    FillRandom(reinterpret_cast<uint8_t*>(srcBits.data()), static_cast<size_t>(stride) * H);
    FillRandom(reinterpret_cast<uint8_t*>(dstBits.data()), static_cast<size_t>(stride) * H);
    FillMask(reinterpret_cast<uint8_t*>(maskBits.data()), PIXELS);
    pixman_image_t* src = px.createBits(format, W, H, srcBits.data(), stride);
    pixman_image_t* dst = px.createBits(format, W, H, dstBits.data(), stride);
    pixman_image_t* mask = px.createBits(PIXMAN_a8, W, H, maskBits.data(), W);
    const int layers = static_cast<int>(st.range(0));
    for (auto _ : st)
        for (int i = 0; i < layers; ++i) px.composite(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
    st.SetBytesProcessed(st.iterations() * PIXELS * (bytesPerPixel + 1) * layers);
    px.unref(src);
    px.unref(dst);
    px.unref(mask);
}

void BM_PixmanR8G8B8(benchmark::State& st) { PixmanOver(st, PIXMAN_r8g8b8, 3); }
BENCHMARK(BM_PixmanR8G8B8)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_PixmanX8R8G8B8(benchmark::State& st) { PixmanOver(st, PIXMAN_x8r8g8b8, 4); }
BENCHMARK(BM_PixmanX8R8G8B8)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// ---- the ratio table --------------------------------------------------------------------
// Each row compares the medians of the repeated runs (--benchmark_repetitions, or the
// repetitions a benchmark asks for), never the last repetition alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()].push_back(r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        for (auto& [name, list] : times_) {
            std::sort(list.begin(), list.end());
            const size_t n = list.size();
            ns_[name] = n % 2 == 1 ? list[n / 2] : (list[n / 2 - 1] + list[n / 2]) / 2;
        }
        ConsoleReporter::Finalize();
    }
    void PrintRatios() const {
        std::printf("\nRatios (our time / yardstick time; below 1 = faster than the yardstick)\n");
        const struct {
            const char* ours;
            const char* base;
            const char* goal;
        } rows[] = {
            {"BM_BlendAtMasked", "BM_PixmanR8G8B8/1", "<= 0.8"},
            {"BM_BlendAtMasked", "BM_Memcpy/1", "<= 3"},
            {"BM_BlendAtMasked", "BM_PixmanX8R8G8B8/1", ""},
            {"BM_BlendAtMaskedScalar", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendAtMaskedAlpha", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendAtFxMasked/0", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendAtFxMasked/0", "BM_BlendAtFxMaskedScalar/0", ""},
            {"BM_BlendAtFxMasked/1", "BM_BlendAtFxMaskedScalar/1", ""},
            {"BM_BlendAtFxMasked/2", "BM_BlendAtFxMaskedScalar/2", ""},
            {"BM_BlendAtAlpha", "BM_MemcpyPicture", ""},
            {"BM_BlendScaled", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendScaledSmooth", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendScaledSmoothScalar", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendRule", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendRuleScalar", "BM_PixmanR8G8B8/1", ""},
            {"BM_BlendRuleMasked", "BM_PixmanR8G8B8/1", ""},
            {"BM_CopyImageRect", "BM_MemcpyPicture", ""},
            {"BM_ComposeFrame/1", "BM_PixmanR8G8B8/1", ""},
            {"BM_ComposeFrame/1", "BM_Memcpy/1", ""},
            {"BM_ComposeFrame/4", "BM_PixmanR8G8B8/4", ""},
            {"BM_ComposeFrame/4", "BM_Memcpy/4", ""},
            {"BM_ComposeFrame/16", "BM_PixmanR8G8B8/16", ""},
            {"BM_ComposeFrame/16", "BM_Memcpy/16", ""},
            {"BM_ComposeFrame/16", "BM_PixmanX8R8G8B8/16", ""},
            {"BM_ComposeFrameSized/1280/1/repeats:5/real_time", "BM_MemcpyFrame/1280/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/1280/4/repeats:5/real_time", "BM_MemcpyFrame/1280/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/1920/1/repeats:5/real_time", "BM_MemcpyFrame/1920/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/1920/4/repeats:5/real_time", "BM_MemcpyFrame/1920/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/3840/1/repeats:5/real_time", "BM_MemcpyFrame/3840/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/3840/4/repeats:5/real_time", "BM_MemcpyFrame/3840/repeats:5/real_time", ""},
            {"BM_ComposeFrameSized/3840/4/repeats:5/real_time", "BM_ComposeFrameSized/3840/1/repeats:5/real_time", ""},
        };
        for (const auto& row : rows) {
            auto a = ns_.find(row.ours), b = ns_.find(row.base);
            if (a == ns_.end() || b == ns_.end() || b->second <= 0) continue;
            std::printf("  %-44s / %-40s = %6.2f %s%s\n", row.ours, row.base, a->second / b->second,
                        row.goal[0] ? "goal " : "", row.goal);
        }
        // Absolute medians of the 16-layer frames (the goal: 3840 x 2160 under 16 ms).
        for (const int w : {1280, 1920, 3840})
            for (const int t : {1, 4}) {
                const std::string name =
                    "BM_ComposeFrameSized/" + std::to_string(w) + "/" + std::to_string(t) + "/repeats:5/real_time";
                auto it = ns_.find(name);
                if (it != ns_.end())
                    std::printf("  16 layers %4dx%-4d on %d thread%s: %7.2f ms median%s\n", w, HeightOf(w), t,
                                t == 1 ? " " : "s", it->second / 1e6, w == 3840 ? "  (goal < 16 ms)" : "");
            }
        std::printf("  blend kernels: %s\n", GetActiveBlendKernels().name);
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
