// The windowed presenter's conversion of a whole 1280 x 720 frame (24-bit BGR bottom-up rows of
// the screen picture into the 32-bit texels the renderer takes) beside memcpy of the texels'
// bytes, the memory-bandwidth floor, and beside the plain per-pixel loop. The ratio table uses
// the medians of the repetitions. Goal: the conversion within 1.5 x memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RatioMain.h"
#include "platform/Present.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr size_t kStride = 3 * W + (W & 3);

struct Pictures {
    std::vector<uint8_t> bgr = std::vector<uint8_t>(kStride * H);
    std::vector<uint32_t> texels = std::vector<uint32_t>(static_cast<size_t>(W) * H);
    std::vector<uint32_t> copy = std::vector<uint32_t>(static_cast<size_t>(W) * H);
    Pictures() {
        std::mt19937 rng(7);
        for (auto& b : bgr) b = static_cast<uint8_t>(rng());
        for (auto& t : copy) t = rng();
    }
};

Pictures& P() {
    static Pictures p;
    return p;
}

// Row y from the top is row H - 1 - y of the bottom-up picture, as the presenter reads it.
template <typename Convert>
void ConvertFrame(Convert convert) {
    Pictures& p = P();
    for (int y = 0; y < H; ++y)
        convert(p.bgr.data() + static_cast<size_t>(H - 1 - y) * kStride, p.texels.data() + static_cast<size_t>(y) * W,
                static_cast<size_t>(W));
}

void BM_PresenterConversion(benchmark::State& st) {
    for (auto _ : st) {
        ConvertFrame(ConvertBgrRowToXrgb);
        benchmark::DoNotOptimize(P().texels.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(W) * H * 4);
}

void BM_PresenterConversionScalar(benchmark::State& st) {
    for (auto _ : st) {
        ConvertFrame(ConvertBgrRowToXrgbScalar);
        benchmark::DoNotOptimize(P().texels.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(W) * H * 4);
}

void BM_MemcpyTexels(benchmark::State& st) {
    Pictures& p = P();
    for (auto _ : st) {
        std::memcpy(p.texels.data(), p.copy.data(), p.texels.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(p.texels.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(W) * H * 4);
}

BENCHMARK(BM_PresenterConversion)->Repetitions(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresenterConversionScalar)->Repetitions(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyTexels)->Repetitions(7)->Unit(benchmark::kMicrosecond);

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ns_[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios of medians (our time / yardstick time)\n");
        const struct {
            const char* ours;
            const char* base;
            const char* goal;
        } rows[] = {{"BM_PresenterConversion", "BM_MemcpyTexels", "goal <= 1.5"},
                    {"BM_PresenterConversionScalar", "BM_MemcpyTexels", ""},
                    {"BM_PresenterConversion", "BM_PresenterConversionScalar", ""}};
        for (const auto& row : rows) {
            auto a = ns_.find(row.ours), b = ns_.find(row.base);
            if (a == ns_.end() || b == ns_.end() || b->second <= 0) continue;
            std::printf("  %-30s / %-30s = %6.2f %s\n", row.ours, row.base, a->second / b->second, row.goal);
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<MedianReporter>(argc, argv); }
