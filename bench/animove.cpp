// AniMove playback of 1280 x 720 frames at 60 frames per second, in each stored frame format
// ("ZARNCG00", "ZARNCG01", "ZARNCG02"): the processor time of one second of playback (the
// player's thread: the process's time less the time of the stand-in composer below) in percent
// of one core, and the frames that came late (skipped), beside the bare decode time of the
// same frames at 60 per second. A stand-in composer takes each frame the player puts, every
// 16 ms as the render thread's frame interval does. Medians of repeated runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "RatioMain.h"
#include "animation/AniMovePlayer.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/CgEncode.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"

namespace {

// Builds the encoded frames, the animation files and a small scene once, then times them in two
// benchmarks. The playback benchmark starts the player on object 0 and acts as the composer
// itself, sharing the object's layer with the player under gObjLock; the decode benchmark loads
// the same encoded frames from memory with no player. Results reach the reporter as run times and
// counters, filed under the full benchmark name. The table is printed from those samples after the
// last run, so its lookups depend on how the benchmarks are registered.
constexpr int REPEATS = 3;
constexpr uint32_t W = 1280, H = 720;
constexpr int FRAMES = 30;
const char* const FORMAT_NAMES[3] = {"ZARNCG00", "ZARNCG01 (PNG)", "ZARNCG02 (PNG, mask)"};

// Frame i: bands that move with i beside a gradient, so that no two frames are alike.
EncodePicture FramePicture(int i) {
    // Flat bands 160 pixels wide move 16 pixels to the left with each frame: the first one covers
    // x 0 to 159 in frame 0 and 0 to 143 in frame 1. The left half is opaque; on the right the
    // alpha is the low byte of x, so it starts at 128 (640 mod 256), wraps to 0 at x = 768 and so
    // on.
    EncodePicture p;
    p.width = W;
    p.height = H;
    p.bgr.resize(size_t(W) * H * 3);
    p.alpha.resize(size_t(W) * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint8_t* q = &p.bgr[(size_t(y) * W + x) * 3];
            const bool flat = ((x + 16 * i) / 160) % 2 == 0;
            q[0] = flat ? 30 : uint8_t(x + y + i);
            q[1] = flat ? 60 : uint8_t(x * 3);
            q[2] = flat ? uint8_t(90 + i) : uint8_t(y * 5);
            p.alpha[size_t(y) * W + x] = x < 640 ? 255 : uint8_t(x);
        }
    return p;
}

// What the benchmarks share; frameFiles is indexed by format, then by frame number.
struct Files {
    std::string folder;
    std::vector<std::vector<uint8_t>> frameFiles[3];  // the encoded frames, by format
};

// Both benchmarks call this first. The static initializer runs once per process, and the object is
// never freed, so references to it stay valid to the end.
Files& Prepared() {
    static Files* f = [] {
        auto* files = new Files;
        files->folder = (std::filesystem::temp_directory_path() / "zarn_bench_animove").string();
        std::filesystem::create_directories(files->folder + "/anm");
        for (int format = 0; format < 3; ++format) {
            std::vector<AniMoveFrameSource> frames(FRAMES);
            for (int i = 0; i < FRAMES; ++i) {
                const EncodePicture p = FramePicture(i);
                if (format == 0) EncodeCg00(p, true, &frames[i].file);
                else EncodeCgStreamFile(p, format, format == 2, false, &frames[i].file);
                frames[i].displayMs = i % 3 == 2 ? 16 : 17;  // 50 ms every 3 frames: 60 per second
                // A copy of the bytes that go into the .anm file, so the bare decode works on the
                // same data as the playback.
                files->frameFiles[format].push_back(frames[i].file);
            }
            std::vector<uint8_t> anm;
            EncodeAniMove(frames, 0, &anm);
            // BM_AniMovePlay builds the same names, f0.anm to f2.anm, and looks them up in the
            // "anm" group.
            const std::string path = files->folder + "/anm/f" + std::to_string(format) + ".anm";
            WriteHostFileAtomic(path, anm.data(), anm.size());
        }
        // The scene: one object of the game size.
        SetClock(nullptr);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        StartTimerMsScaled(gAniMoveTimer.get());
        gSystemDat.def.objCount = 2;
        gSystemDat.def.cgbCount = 1;
        gSystemDat.def.mskCount = 1;
        std::strcpy(gSystemDat.def.groupNames[GROUP_ANIMOVE], "anm");
        gDataFolder = files->folder;
        gCpuCount = std::min<uint32_t>(std::max<uint32_t>(GetProcessorCount(), 1), 32);
        ConstructScreenState();
        InitSceneTables(W, H, 2, 1, 1, 1, 2);
        InstallEffectHooks();
        InstallAniMovePlayers(nullptr);
        return files;
    }();
    return *f;
}

double CpuSeconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One second of looping playback of the format's file on object 0.
void BM_AniMovePlay(benchmark::State& st) {
    const int format = static_cast<int>(st.range(0));
    // Needed before ResolveDataPath and gScreen are used: the data folder, the group name and the
    // scene tables are set in there.
    Files& files = Prepared();
    const std::string name = "f" + std::to_string(format) + ".anm";
    const ResolvedFile rf = ResolveDataPath(false, "anm", name);
    double cpuPercent = 0, late = 0, shown = 0;
    for (auto _ : st) {
        {
            // The lock covers the whole set-up of the layer and is released at the end of this
            // block, before the player starts.
            CriticalLockGuard lock(gObjLock);
            ObjLayer& l = gScreen.objs[0].layerB;
            ReleaseObjLayer(&l);
            LoadAniMoveFrame(&l.image, rf.path, rf.offset, rf.size, 0);
            ResetObjLayerForNewImage(&l, W, H);
            l.aniMoveSource = 1;
            std::strcpy(l.aniMoveFile, name.c_str());
            l.aniMoveMode = 2;
            gAnimGo = 1;
        }
        StartAniMovePlayer(0, 1, rf.path, rf.offset, rf.size);
        // Both clocks are read after the set-up, so loading the first frame is not counted.
        const double p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        int frames = 0, skipped = 0;
        uint32_t last = 0;
        // 63 ticks of 16 ms make 1008 ms. Each deadline is counted from start, so a late wake-up
        // does not push back the ticks after it.
        for (int tick = 1; tick <= 63; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(16 * tick));
            CriticalLockGuard lock(gObjLock);
            ObjLayer& l = gScreen.objs[0].layerB;
            // No new frame since the last tick. Leaving the loop body also releases the lock, so
            // it is not held during the sleep.
            if (l.frameReady == 0) continue;
            l.frameReady = 0;
            const uint32_t f = l.aniMoveFrame;
            // The distance from the last frame taken, round the loop of 30. From 29 to 0 it is (0
            // + 30 - 29) % 30 = 1, nothing skipped; from 29 to 1 it is 2, one frame skipped.
            // Adding FRAMES first keeps the unsigned subtraction from going below zero.
            const uint32_t step = (f + FRAMES - last) % FRAMES;
            // The first frame taken has no predecessor, so last means nothing until frames is
            // above 0.
            if (frames > 0 && step > 1) skipped += static_cast<int>(step) - 1;
            last = f;
            ++frames;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The process clock counts all threads and the thread clock only this one. With 0.40 s for
        // the process and 0.05 s here, 0.35 s remain, which over 1.008 s of wall time is 34.7
        // percent.
        const double player = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0);
        {
            // The mode is cleared under the lock, and the lock is released before the players are
            // woken and shut down.
            CriticalLockGuard lock(gObjLock);
            gScreen.objs[0].layerB.aniMoveMode = 0;
        }
        WakeAniMovePlayers();
        ShutDownAniMovePlayers(5000);
        cpuPercent = 100.0 * player / wall;
        late = skipped;
        shown = frames;
    }
    st.counters["cpu_percent"] = cpuPercent;
    st.counters["late_frames"] = late;
    st.counters["frames"] = shown;
}
// Iterations, Repetitions and UseRealTime each add a part to the run's name, as in
// BM_AniMovePlay/0/iterations:1/repeats:3/real_time. PrintRatios and Median spell these parts out,
// so a change here must be made there too.
BENCHMARK(BM_AniMovePlay)->DenseRange(0, 2)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare decode of the same frames, one per iteration.
void BM_BareDecode(benchmark::State& st) {
    const int format = static_cast<int>(st.range(0));
    Files& files = Prepared();
    CGImage img;
    size_t i = 0;
    for (auto _ : st) {
        // Goes through the 30 frames in turn and starts again, so the time is an average over
        // different pictures.
        const std::vector<uint8_t>& f = files.frameFiles[format][i++ % FRAMES];
        LoadCgFromMemoryAny(&img, f.data(), f.size());
        benchmark::DoNotOptimize(img.bits);
    }
    FreeCGImage(&img);
}
BENCHMARK(BM_BareDecode)->DenseRange(0, 2)->Repetitions(REPEATS)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the ratio table --------------------------------------------------------------------
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Repetitions also produce aggregate runs such as mean and median; taking them in
            // would mix them with the single measurements.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            Sample& s = samples_[r.benchmark_name()];
            s.ns.push_back(r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit));
            for (const auto& [k, c] : r.counters) s.counters[k].push_back(c.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nAniMove playback of %ux%u frames at 60 frames/s, medians of %d runs\n", W, H, REPEATS);
        for (int f = 0; f < 3; ++f) {
            const std::string arg = "/" + std::to_string(f);
            const double cpu = Median("BM_AniMovePlay" + arg + "/iterations:1", "cpu_percent");
            const double late = Median("BM_AniMovePlay" + arg + "/iterations:1", "late_frames");
            const double decodeNs = Median("BM_BareDecode" + arg, "");
            if (decodeNs <= 0) continue;
            // Sixty decodes a second as a share of one core: 2 ms a frame is 120 ms a second, or
            // 12 percent.
            const double decodePercent = 60.0 * decodeNs / 1e9 * 100.0;
            std::printf("  %-22s player %5.1f%% of one core, %3.0f late frames/s   bare decode %5.1f%%   "
                        "player / decode %4.2f%s\n",
                        FORMAT_NAMES[f], cpu, late, decodePercent, decodePercent > 0 ? cpu / decodePercent : 0.0,
                        f == 1 ? "   (goal: no late frame)" : "");
        }
    }

private:
    struct Sample {
        std::vector<double> ns;
        std::map<std::string, std::vector<double>> counters;
    };
    // An empty counter name asks for the run times in nanoseconds. An unknown run or counter gives
    // 0, which makes PrintRatios leave out a format whose decode was not run, for example because
    // of a benchmark filter.
    double Median(const std::string& run, const std::string& counter) const {
        auto it = samples_.find(run + "/repeats:" + std::to_string(REPEATS) + "/real_time");
        if (it == samples_.end()) return 0.0;
        std::vector<double> v;
        if (counter.empty()) {
            v = it->second.ns;
        } else {
            auto c = it->second.counters.find(counter);
            if (c == it->second.counters.end()) return 0.0;
            v = c->second;
        }
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        // With three values this is the one at index 1; with four it is the mean of those at 1 and
        // 2.
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, Sample> samples_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
