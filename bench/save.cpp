// Saving and loading a full local save, beside the floor of the same bytes written with one
// write, a flush and a rename, and read back with one read.
//
// The game: 1280 x 720, 24 objects each showing a picture of its own at the full screen size
// (stored whole in the save), 8 CG buffers holding generated pictures, 2,000 DI and 500 SI
// variables, and all 256 processes, each with a call stack of 4 frames.
//
//   BM_SaveGame     "LocalSaveCreate": capture, thumbnail, write (flushed and renamed)
//   BM_WriteFloor   the same bytes: one write, fsync, rename
//   BM_LoadGame     "LocalLoad": read, check, decode and replace the running game
//   BM_ReadFloor       the same file: one open, fstat and read of its whole size, into one
//                      buffer kept from run to run (never zeroed)
//   BM_ReadFloorFresh  the same, into a buffer made with new uint8_t[] each run (not zeroed:
//                      its pages are touched first by the read)
//
// Goals: save at most 1.5 x its floor, load at most 2 x its floor. Ratios are taken from the
// medians of repeated runs (--benchmark_repetitions).
//
// The load reads each picture straight into its new image, in memory that the pictures of the
// load before gave back (as a game's repeated loads do): BM_ReadFloor, whose buffer is kept,
// is the floor to hold it to. BM_ReadFloorFresh pays the page faults of fresh memory, as the
// load does under GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSeen.h"
#include "RatioMain.h"
#include "common/ShellGlobals.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "script/ScriptGlobals.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t W = 1280, H = 720;
constexpr int32_t OBJECTS = 24, BUFFERS = 8;

struct SaveGame {
    bench::BenchEngine e{2000};
    std::string folder, slot, floor;
    size_t bytes = 0;

    SaveGame() {
        gSystemDat.def.siCount = 500;
        gSystemDat.def.buttonCount = 16;
        gSystemDat.def.backlogCount = 100;
        gSystemDat.def.channelCount = 0;
        PrepareScriptEngine(&e.engine);
        AddSeenImage(&e.engine, 1, "seen0001.sdt", bench::MakeSeenImage({}, std::vector<uint8_t>(64, 0)));
        folder = (fs::temp_directory_path() / ("zarn-bench-save-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder);
        gSaveFolder = folder;
        slot = folder + "/slot.sav";
        floor = folder + "/floor.sav";
        ConstructScreenState();
        InitSceneTables(W, H, OBJECTS + 8, BUFFERS, 4, 0, OBJECTS);
        for (uint32_t i = 0; i < gDI.size(); ++i) gDI[i] = int32_t(i * 7);
        for (int32_t b = 0; b < BUFFERS; ++b) {
            CreateCGImage(&gScreen.cgbs[size_t(b)].image, 256, 256, true);
            std::memset(gScreen.cgbs[size_t(b)].image.bits, b * 20, gScreen.cgbs[size_t(b)].image.info->sizeImage);
        }
        for (int32_t i = 0; i < OBJECTS; ++i) {
            ObjRecord& o = gScreen.objs[i];
            o.shown = o.shownRequested = 1;
            CreateCGImage(&o.layerA.image, W, H, false);
            std::memset(o.layerA.image.bits, i * 9 + 1, o.layerA.image.info->sizeImage);
            o.layerA.cgbNo = -2;
            o.layerA.dest = RECT{0, 0, int32_t(W), int32_t(H)};
            o.layerA.scr = o.layerA.dest;
        }
        SeenEntry* seen = FindSeen(e.engine, 1);
        auto frame = [seen] {
            std::unique_ptr<ProcState> p = NewProcState();
            p->seenNo = 1;
            p->seen = seen;
            p->cursor = seen ? seen->codeStart : 0;
            return p;
        };
        for (int p = 0; p < SCRIPT_PROC_COUNT; ++p) {
            ProcSlot& s = e.engine.procs[size_t(p)];
            if (!s.current) s.current = frame();
            for (int k = 0; k < 4; ++k) s.stack.push_back(CallFrame{frame(), 0});
        }
        UpdateLiveSubProcCount(e.engine);
        WriteLocalSave(e.engine, slot, 160, 90);
        bytes = size_t(GetHostFileSize(slot));
    }
    ~SaveGame() {
        DestroyScreenState();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

SaveGame& Game() {
    static SaveGame game;
    return game;
}

void BM_SaveGame(benchmark::State& state) {
    SaveGame& g = Game();
    for (auto _ : state) benchmark::DoNotOptimize(WriteLocalSave(g.e.engine, g.slot, 160, 90));
    state.counters["bytes"] = double(g.bytes);
}

void BM_WriteFloor(benchmark::State& state) {
    SaveGame& g = Game();
    std::vector<uint8_t> bytes;
    ReadHostFile(g.slot, &bytes);
    for (auto _ : state) benchmark::DoNotOptimize(WriteHostFileAtomic(g.floor, bytes.data(), bytes.size()));
    state.counters["bytes"] = double(bytes.size());
}

void BM_LoadGame(benchmark::State& state) {
    SaveGame& g = Game();
    for (auto _ : state) {
        LocalLoadReport report;
        if (LoadSaveFile(g.e.engine, g.slot, &report) != LocalLoadResult::Loaded) {
            state.SkipWithError(report.why.c_str());
            break;
        }
    }
    state.counters["bytes"] = double(g.bytes);
}

// One open, fstat and read of the whole file into *kept (of capacity bytes), or into a
// buffer made here with new uint8_t[] when kept is null. False unless every byte was read.
bool ReadWholeOnce(const std::string& path, std::unique_ptr<uint8_t[]>* kept, size_t capacity) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 0;
    const size_t size = ok ? size_t(st.st_size) : 0;
    std::unique_ptr<uint8_t[]> fresh;
    uint8_t* into = nullptr;
    if (ok && kept != nullptr && size <= capacity) {
        into = kept->get();
    } else if (ok) {
        fresh.reset(new uint8_t[size]);
        into = fresh.get();
    }
    ok = ok && ::read(fd, into, size) == ssize_t(size);
    benchmark::DoNotOptimize(into);
    ::close(fd);
    return ok;
}

void BM_ReadFloor(benchmark::State& state) {
    SaveGame& g = Game();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[g.bytes]);
    for (auto _ : state)
        if (!ReadWholeOnce(g.slot, &buffer, g.bytes)) {
            state.SkipWithError("the save cannot be read");
            break;
        }
    state.counters["bytes"] = double(g.bytes);
}

void BM_ReadFloorFresh(benchmark::State& state) {
    SaveGame& g = Game();
    for (auto _ : state)
        if (!ReadWholeOnce(g.slot, nullptr, 0)) {
            state.SkipWithError("the save cannot be read");
            break;
        }
    state.counters["bytes"] = double(g.bytes);
}

BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloorFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double ns = r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit);
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") median_[name] = ns;
            else if (r.run_type == Run::RT_Iteration && !median_.count(name)) last_[name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        auto get = [this](const char* n) {
            auto m = median_.find(n);
            if (m != median_.end()) return m->second;
            auto l = last_.find(n);
            return l != last_.end() ? l->second : 0.0;
        };
        std::printf("\nSave of %zu bytes. Ratios (medians; our time / floor time)\n", Game().bytes);
        const struct {
            const char *ours, *floor;
            double goal;
        } rows[] = {{"BM_SaveGame", "BM_WriteFloor", 1.5},
                    {"BM_LoadGame", "BM_ReadFloor", 2.0},
                    {"BM_LoadGame", "BM_ReadFloorFresh", 2.0}};
        for (const auto& row : rows) {
            const double a = get(row.ours), b = get(row.floor);
            if (a > 0 && b > 0)
                std::printf("  %-12s %8.2f ms / %-17s %8.2f ms = %6.3f goal <= %.1f\n", row.ours, a / 1e6, row.floor,
                            b / 1e6, a / b, row.goal);
        }
    }

private:
    std::map<std::string, double> median_, last_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
