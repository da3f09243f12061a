// Lookups that grow with the game: listing the Seen archive (100,000 entries) beside reading its
// index alone; a jump by label name in a Seen of 10,000 labels and a jump by Seen number among
// 10,000 Seens, each beside the same jump in a game of one label or one Seen. A table of ratios
// (medians of the repetitions) follows the benchmark output.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSeen.h"
#include "RatioMain.h"
#include "commands/Dispatcher.h"
#include "common/ArchiveFormat.h"
#include "common/DataFiles.h"
#include "common/KeyScheme.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "script/Processes.h"
#include "script/ScriptEngine.h"

namespace {

namespace fs = std::filesystem;

using bench::BenchEngine;
constexpr int kRepetitions = 5;

// A Seen with the given number of labels (all at code offset 0) and a one-command code.
std::vector<uint8_t> MakeSeen(int labels) {
    std::vector<std::string> names;
    char name[32];
    for (int i = 0; i < labels; ++i) {
        std::snprintf(name, sizeof name, "label%05d", i);
        names.push_back(name);
    }
    return bench::MakeSeenImage(names, {0x51, 0x0A});  // "Loop"
}

// A jump by name to the last label of a Seen with range(0) labels.
void BM_JumpToLabel(benchmark::State& state) {
    BenchEngine be(16);
    const int labels = static_cast<int>(state.range(0));
    AddSeenImage(&be.engine, 1, "seen0001.sdt", MakeSeen(labels));
    char last[32];
    std::snprintf(last, sizeof last, "label%05d", labels - 1);
    ScriptContext ctx(be.engine, 0, gTrace);
    for (auto _ : state) benchmark::DoNotOptimize(JumpToLabel(ctx, 1, last));
    if (be.engine.stopped.load()) state.SkipWithError("the jump failed");
}
BENCHMARK(BM_JumpToLabel)->Arg(1)->Arg(10000)->Repetitions(kRepetitions);

// A jump to the last of range(0) loaded Seens.
void BM_JumpToSeen(benchmark::State& state) {
    BenchEngine be(16);
    const int seens = static_cast<int>(state.range(0));
    const std::vector<uint8_t> image = MakeSeen(1);
    for (int i = 0; i < seens; ++i) AddSeenImage(&be.engine, static_cast<uint16_t>(i + 1), "seen.sdt", image);
    ScriptContext ctx(be.engine, 0, gTrace);
    const uint16_t lastSeen = static_cast<uint16_t>(seens);
    for (auto _ : state) benchmark::DoNotOptimize(JumpToSeen(ctx, lastSeen));
    if (be.engine.stopped.load()) state.SkipWithError("the jump failed");
}
BENCHMARK(BM_JumpToSeen)->Arg(1)->Arg(10000)->Repetitions(kRepetitions);

// A folder holding "seen.dat" with 100,000 small entries (the group's archive).
struct SeenArchive {
    fs::path dir;
    std::string path;
    SeenArchive() {
        dir = fs::temp_directory_path() / ("zarn_bench_lookups_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<ArchiveSourceEntry> entries(100000);
        char name[32];
        for (size_t i = 0; i < entries.size(); ++i) {
            std::snprintf(name, sizeof name, "seen%06zu.sdt", i);
            entries[i].name = name;
            entries[i].bytes = {1, 2, 3, 4};
        }
        std::vector<uint8_t> bytes;
        std::string error;
        BuildArchive(entries, true, gKeyCode, &bytes, &error);
        path = (dir / "seen.dat").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        gDataFolder = dir.string();
    }
    ~SeenArchive() { fs::remove_all(dir); }
};

SeenArchive& GetSeenArchive() {
    static SeenArchive archive;
    return archive;
}

void BM_ListSeenArchive(benchmark::State& state) {
    SeenArchive& a = GetSeenArchive();
    std::vector<ArchiveListEntry> list;
    for (auto _ : state) benchmark::DoNotOptimize(FindInArchivesAnyExt("seen", &list, "sdt", true));
    if (list.size() != 100000) state.SkipWithError("the listing lost entries");
    (void)a;
}
BENCHMARK(BM_ListSeenArchive)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// The yardstick: reading and checking the same index, without listing it.
void BM_ReadSeenArchiveIndex(benchmark::State& state) {
    SeenArchive& a = GetSeenArchive();
    ArchiveIndex index;
    for (auto _ : state) benchmark::DoNotOptimize(ReadArchiveIndex(a.path, gKeyCode, &index, nullptr));
    if (index.entries.size() != 100000) state.SkipWithError("the index lost entries");
}
BENCHMARK(BM_ReadSeenArchiveIndex)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// ---- the ratio table --------------------------------------------------------------------
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ns_[r.run_name.str()] = r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios of medians (our time / yardstick time)\n");
        const struct {
            const char* ours;
            const char* base;
        } rows[] = {
            {"BM_ListSeenArchive/repeats:5", "BM_ReadSeenArchiveIndex/repeats:5"},
            {"BM_JumpToLabel/10000/repeats:5", "BM_JumpToLabel/1/repeats:5"},
            {"BM_JumpToSeen/10000/repeats:5", "BM_JumpToSeen/1/repeats:5"},
        };
        for (const auto& row : rows) {
            auto a = ns_.find(row.ours), b = ns_.find(row.base);
            if (a == ns_.end() || b == ns_.end() || b->second <= 0) continue;
            std::printf("  %-32s / %-36s = %8.2f\n", row.ours, row.base, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
