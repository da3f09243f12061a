// The resampler behind object transforms (DrawAffine): a 1280x720 picture scaled to 80% and
// turned by 30 degrees into a 1280x720 target, as an object rotated and scaled per frame would
// be, with each filter (nearest, bilinear, bicubic). The yardstick is pixman's affine transform
// of the same 24-bit picture with the same matrix and the matching filter (nearest, bilinear,
// and its separable convolution with a cubic kernel), drawn over the same bounding box.
// Goal: our resampler at most 1.5x pixman's time.
//
// pixman is opened at run time (libpixman-1.so.0), as in the compositor benchmark; without the
// library its rows are skipped. Each case runs five repetitions; the ratios use their medians.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "RatioMain.h"
#include "graphics/ImageTransform.h"

namespace {

// The picture and the target share this size, so one stride and one byte count serve both.
constexpr int W = 1280, H = 720;
// These give a destination rectangle of 1024 x 576 at (128, 72). Both benchmarks derive their
// geometry from these constants, so a change here keeps them comparable.
constexpr double kScale = 0.8, kAngle = 30.0;
// The destination rectangle: the picture scaled about the target's centre.
constexpr double DW = W * kScale, DH = H * kScale, DX = (W - DW) / 2, DY = (H - DH) / 2;

struct Picture {
    std::vector<uint8_t> bytes;
    int stride = 0;
};

// Two smooth gradients and one channel of noise, from a fixed seed so that each run resamples the
// same bytes.
Picture MakeSource() {
    Picture p;
    // Rows are rounded up to 4 bytes, as pixman needs. Here 1280 * 3 = 3840 is already a multiple
    // of 4, so no padding is added.
    p.stride = (W * 3 + 3) & ~3;
    p.bytes.resize(size_t(p.stride) * H);
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere; the
            // top byte is used because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            uint8_t* px = &p.bytes[size_t(y) * p.stride + size_t(x) * 3];
            px[0] = uint8_t(x * 255 / W);
            px[1] = uint8_t(y * 255 / H);
            px[2] = uint8_t(seed >> 24);
        }
    return p;
}

// Built once on the first call, which both benchmarks make before their timed loop, so its cost is
// not measured.
const Picture& Source() {
    static Picture p = MakeSource();
    return p;
}

// The bounding box of the turned destination rectangle inside the target (as DrawAffine's).
struct Box {
    int x0, y0, x1, y1;
};
// Turns the four corners about the centre and takes their extremes, rounded outwards and cut to
// the target. The half extents are 512 * 0.866 + 288 * 0.5 = 587.4 across and 512 * 0.5 + 288 *
// 0.866 = 505.4 down, so around (640, 360) the box is x 52 to 1228, and y is cut to 0 to 720.
Box TurnedBox() {
    const double rad = kAngle * 3.14159265358979323846 / 180.0, cs = std::cos(rad), sn = std::sin(rad);
    const double cx = DX + DW / 2, cy = DY + DH / 2;
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    for (double px : {DX, DX + DW})
        for (double py : {DY, DY + DH}) {
            const double qx = px - cx, qy = py - cy;
            const double tx = cx + qx * cs - qy * sn, ty = cy + qx * sn + qy * cs;
            bx0 = std::min(bx0, tx), by0 = std::min(by0, ty), bx1 = std::max(bx1, tx), by1 = std::max(by1, ty);
        }
    return {std::clamp(int(std::floor(bx0)), 0, W), std::clamp(int(std::floor(by0)), 0, H),
            std::min(W, int(std::ceil(bx1))), std::min(H, int(std::ceil(by1)))};
}

void BM_DrawAffine(benchmark::State& st) {
    const Picture& src = Source();
    Picture dst;
    dst.stride = src.stride;
    dst.bytes.assign(src.bytes.size(), 0);
    // The cast only satisfies the plane's pointer type: the picture is shared by later runs and
    // must stay unchanged.
    const ImagePlane s{const_cast<uint8_t*>(src.bytes.data()), W, H, src.stride, 3, 3};
    const ImagePlane d{dst.bytes.data(), W, H, dst.stride, 3, 3};
    // The argument picks the filter; the same number selects the pixman filter in BM_PixmanAffine
    // and the row label in PrintRatios.
    const AffineFilter f = static_cast<AffineFilter>(st.range(0));
    for (auto _ : st) {
        DrawAffine(d, s, 0, 0, W, H, DX, DY, DW, DH, kAngle, f);
        benchmark::DoNotOptimize(dst.bytes.data());
        benchmark::ClobberMemory();
    }
    // Counts the pixels of the whole target, not of the turned box; BM_PixmanAffine counts the
    // same way, so the rates compare.
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

// ---- pixman through dlopen (its public C interface) ----
struct pixman_image_t;
using pixman_fixed_t = int32_t;
// Row-major 16.16 fixed point. It is passed straight to the library, so the layout must match
// pixman's own.
struct pixman_transform_t {
    pixman_fixed_t matrix[3][3];
};
// Packs bits per pixel, channel order type, then the widths of alpha, red, green and blue. This
// and the constants below repeat pixman's header values, since that header is not included.
constexpr uint32_t PIXMAN_r8g8b8 = (24u << 24) | (2u << 16) | (0u << 12) | (8u << 8) | (8u << 4) | 8u;
constexpr int PIXMAN_OP_SRC = 1;
constexpr int PIXMAN_FILTER_NEAREST = 3, PIXMAN_FILTER_BILINEAR = 4, PIXMAN_FILTER_SEPARABLE_CONVOLUTION = 6;
constexpr int PIXMAN_KERNEL_IMPULSE = 0, PIXMAN_KERNEL_CUBIC = 3;

// dlsym returns untyped addresses, so the compiler cannot check these signatures; each must match
// the library's C declaration exactly.
struct Pixman {
    pixman_image_t* (*createBits)(uint32_t, int, int, uint32_t*, int) = nullptr;
    void (*composite)(int, pixman_image_t*, pixman_image_t*, pixman_image_t*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, int32_t) = nullptr;
    int (*setTransform)(pixman_image_t*, const pixman_transform_t*) = nullptr;
    int (*setFilter)(pixman_image_t*, int, const pixman_fixed_t*, int) = nullptr;
    pixman_fixed_t* (*createSeparable)(int*, pixman_fixed_t, pixman_fixed_t, int, int, int, int, int, int) = nullptr;
    int (*unref)(pixman_image_t*) = nullptr;
    Pixman() {
        void* lib = dlopen("libpixman-1.so.0", RTLD_NOW);
        // All pointers stay null here, which Ok() reports as the library being absent. On success
        // the handle is never closed, so the pointers remain valid until the process ends.
        if (!lib) return;
        createBits = reinterpret_cast<decltype(createBits)>(dlsym(lib, "pixman_image_create_bits"));
        composite = reinterpret_cast<decltype(composite)>(dlsym(lib, "pixman_image_composite32"));
        setTransform = reinterpret_cast<decltype(setTransform)>(dlsym(lib, "pixman_image_set_transform"));
        setFilter = reinterpret_cast<decltype(setFilter)>(dlsym(lib, "pixman_image_set_filter"));
        createSeparable = reinterpret_cast<decltype(createSeparable)>(
            dlsym(lib, "pixman_filter_create_separable_convolution"));
        unref = reinterpret_cast<decltype(unref)>(dlsym(lib, "pixman_image_unref"));
    }
    bool Ok() const { return createBits && composite && setTransform && setFilter && createSeparable && unref; }
};

const Pixman& P() {
    static Pixman p;
    return p;
}

// Rounds to the nearest 1/65536, so 1.25 becomes 81920. The error of a coefficient is at most half
// a step, about 0.01 pixel across 1280 columns.
pixman_fixed_t Fixed(double v) { return pixman_fixed_t(std::lround(v * 65536.0)); }

// Destination to source, as DrawAffine maps a target pixel centre back into the picture.
pixman_transform_t InverseTransform() {
    const double rad = kAngle * 3.14159265358979323846 / 180.0, cs = std::cos(rad), sn = std::sin(rad);
    const double cx = DX + DW / 2, cy = DY + DH / 2, kx = W / DW, ky = H / DH;
    pixman_transform_t t{};
    // The upper 2 x 2 part is the rotation by the opposite angle, then a scale by 1 / 0.8 = 1.25
    // on each axis.
    t.matrix[0][0] = Fixed(kx * cs);
    t.matrix[0][1] = Fixed(kx * sn);
    // The offset makes the target centre land on the picture centre: 1.0825 * 640 + 0.625 * 360 -
    // 277.82 = 640.
    t.matrix[0][2] = Fixed((cx - DX) * kx - kx * (cs * cx + sn * cy));
    t.matrix[1][0] = Fixed(-ky * sn);
    t.matrix[1][1] = Fixed(ky * cs);
    t.matrix[1][2] = Fixed((cy - DY) * ky - ky * (-sn * cx + cs * cy));
    t.matrix[2][2] = Fixed(1.0);
    return t;
}

void BM_PixmanAffine(benchmark::State& st) {
    const Pixman& px = P();
    if (!px.Ok()) {
        st.SkipWithError("libpixman-1.so.0 not found");
        return;
    }
    // A private copy, because pixman takes a writable pointer. The images use these vectors'
    // memory without owning it, so both vectors must outlive them.
    Picture src = Source();
    Picture dst;
    dst.stride = src.stride;
    dst.bytes.assign(src.bytes.size(), 0);
    pixman_image_t* s = px.createBits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(src.bytes.data()), src.stride);
    pixman_image_t* d = px.createBits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(dst.bytes.data()), dst.stride);
    const pixman_transform_t t = InverseTransform();
    // Set on the source only: pixman maps destination coordinates through it to find the source
    // sample.
    px.setTransform(s, &t);
    pixman_fixed_t* params = nullptr;
    switch (st.range(0)) {
        case 0: px.setFilter(s, PIXMAN_FILTER_NEAREST, nullptr, 0); break;
        case 1: px.setFilter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0); break;
        default: {
            int n = 0;
            // Cubic reconstruction with impulse sampling interpolates without widening the kernel
            // for the reduction. The last two arguments are subsample bits, giving 16 kernel
            // phases per axis.
            params = px.createSeparable(&n, Fixed(W / DW), Fixed(H / DH), PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC,
                                        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, 4, 4);
            px.setFilter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        }
    }
    const Box b = TurnedBox();
    for (auto _ : st) {
        // The source origin equals the destination origin, so the matrix receives true target
        // coordinates; with 0, 0 the picture would be shifted by the box's corner.
        px.composite(PIXMAN_OP_SRC, s, nullptr, d, b.x0, b.y0, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        benchmark::DoNotOptimize(dst.bytes.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
    px.unref(s);
    px.unref(d);
    // The separable kernel is allocated by pixman and belongs to the caller; for the other two
    // filters this is null, which free accepts.
    std::free(params);
}

BENCHMARK(BM_DrawAffine)->Arg(0)->Arg(1)->Arg(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanAffine)->Arg(0)->Arg(1)->Arg(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Collects the time of each repetition while the console output goes on as usual, then computes
// its own medians for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                // Aggregate rows are left out above, so a mean or deviation cannot enter the
                // median. Skipped pixman runs count as errors and leave no entry.
                std::string name = r.benchmark_name();
                // Repetitions add a suffix: "BM_DrawAffine/0/repeats:5" becomes "BM_DrawAffine/0",
                // the key PrintRatios builds. Without a suffix, find gives npos and the name stays
                // whole.
                name = name.substr(0, name.find("/repeats:"));
                // The adjusted time is in the run's own unit, so it is converted to nanoseconds;
                // PrintRatios divides by 1e6 to show milliseconds.
                times_[name].push_back(r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit));
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios of medians (our time / pixman's time of the same transform; goal at most 1.5)\n");
        const char* names[] = {"nearest", "bilinear", "bicubic"};
        for (int f = 0; f < 3; ++f) {
            const double ours = Median("BM_DrawAffine/" + std::to_string(f));
            const double base = Median("BM_PixmanAffine/" + std::to_string(f));
            // Median gives -1 for a case with no times, so a row needs both sides, for example
            // when a filter on the command line left one out.
            if (ours <= 0 || base <= 0) continue;
            std::printf("  %-9s ours %7.2f ms   pixman %7.2f ms   ratio %5.2f\n", names[f], ours / 1e6, base / 1e6,
                        ours / base);
        }
    }

private:
    // Sorts a copy, keeping the stored order. Five times give the third smallest; an even count
    // gives the mean of the middle two.
    double Median(const std::string& name) const {
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
