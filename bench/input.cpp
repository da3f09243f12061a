// Input latency: the player runs in this process (headless) on a scenario that loops on
// "WaitInput"; a thread of the benchmark posts a key press (Enter) into the window's message
// queue, the way the platform's events come, and times how long it takes until the scenario
// runs the command after the wait (through MainWndProc, the input thread's decide pulse, the
// script thread's wake-up and the dispatcher). 1000 presses; the median and the 99th percentile
// are printed beside the frame interval (16 ms, the frame ticker's). Goal: median under 2 ms.
//
// The game is built with zarntool, found beside this program's folder (build/bench/bench_input
// -> build/zarntool).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "platform/Platform.h"
#include "script/ScriptEngine.h"
#include "shell/ZarnMain.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int kPresses = 1000;
constexpr double kFrameIntervalMs = 16.0;

fs::path BuildFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().parent_path() : fs::path();
}

// The scenario counts its ended waits in DI[0]; the short wait lets the decide pulse age.
bool BuildGame(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src" / "game.desc")
        << "[system]\ntitle = \"InputBench\"\ngameCode = INPBENCH\nkeyString = \"input bench key\"\n"
           "gameWidth = 64\ngameHeight = 48\nsaveSubFolder = save\n"
           "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
           "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
           "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
           "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
           "groupNames = seen, cg, msk, bgm, koe, se, anm\n";
    std::ofstream(dir / "src" / "s0.zsc") << "seen 0\nDI[0] = 0\n*loop\nWaitInput 600000\nDI[0] = DI[0] + 1\nWait 5\nGOTO *loop\n";
    std::ofstream(dir / "src" / "manifest.txt") << "sysdat game.desc\nseens seen s0.zsc\nloose seen\n";
    return zarntest::RunChild((BuildFolder() / "zarntool").string(),
                              {"game", (dir / "src" / "manifest.txt").string(), (dir / "game").string()}, {},
                              dir / "tool.out", dir / "tool.out") == 0;
}

// What the script thread reports after every command: the count of ended waits.
std::mutex gMutex;
std::condition_variable gCountChanged;
int32_t gSeenCount = -1;
clock_type::time_point gSeenAt;

void OnCommandDone(uint16_t proc, uint16_t) {
    if (proc != 0 || gDI.empty()) return;
    const int32_t count = gDI[0];
    std::lock_guard<std::mutex> lock(gMutex);
    if (count != gSeenCount) {
        gSeenCount = count;
        gSeenAt = clock_type::now();
        gCountChanged.notify_all();
    }
}

std::vector<double> gLatencyMs;

// Presses Enter kPresses times, each once the scenario waits again; then quits the player.
void Drive() {
    auto waitCount = [](int32_t want, int seconds) {
        std::unique_lock<std::mutex> lock(gMutex);
        return gCountChanged.wait_for(lock, std::chrono::seconds(seconds), [&] { return gSeenCount == want; });
    };
    if (waitCount(0, 60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scenario is in its wait
        for (int i = 1; i <= kPresses; ++i) {
            const auto sent = clock_type::now();
            PostWindowMessage(WM_KEYDOWN, VK_RETURN, 1);
            if (!waitCount(i, 10)) break;
            clock_type::time_point seen;
            {
                std::lock_guard<std::mutex> lock(gMutex);
                seen = gSeenAt;
            }
            gLatencyMs.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
            PostWindowMessage(WM_KEYUP, VK_RETURN, static_cast<intptr_t>(0xC0000001u));
            // Back in the wait (after "Wait 5"), at a time that does not follow the ticks.
            std::this_thread::sleep_for(std::chrono::microseconds(12000 + (i * 7919) % 5000));
        }
    }
    gQuitMode.store(3);
    PostWindowMessage(WM_CLOSE, 0, 0);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void BM_KeyPressToEndOfWaitInput(benchmark::State& st) {
    const fs::path dir = fs::temp_directory_path() / ("zarn_bench_input_" + std::to_string(getpid()));
    for (auto _ : st) {
        if (!BuildGame(dir)) {
            st.SkipWithError("zarntool failed");
            return;
        }
        fs::create_directories(dir / "run");
        setenv("ZARN_HEADLESS", "1", 1);
        setenv("ZARN_QUIT_MS", "120000", 1);  // a bound, should the drive stop short
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        gScriptHooks.notifyWatch = OnCommandDone;
        std::thread driver(Drive);
        std::string folder = (dir / "game").string();
        std::string self = "zarn";
        char* argv[] = {self.data(), folder.data(), nullptr};
        RunZarnMain(2, argv);
        driver.join();
    }
    fs::remove_all(dir);
    if (gLatencyMs.size() != static_cast<size_t>(kPresses)) {
        st.SkipWithError("the scenario did not take every press");
        return;
    }
    st.counters["median_ms"] = Percentile(gLatencyMs, 0.5);
    st.counters["p99_ms"] = Percentile(gLatencyMs, 0.99);
}
BENCHMARK(BM_KeyPressToEndOfWaitInput)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (!gLatencyMs.empty()) {
        const double median = Percentile(gLatencyMs, 0.5), p99 = Percentile(gLatencyMs, 0.99);
        std::printf("\nKey press to the command after \"WaitInput\", %zu presses (headless)\n", gLatencyMs.size());
        std::printf("  median %7.3f ms  = %.3f of a frame interval (%.0f ms)   (goal under 2 ms)\n", median,
                    median / kFrameIntervalMs, kFrameIntervalMs);
        std::printf("  p99    %7.3f ms  = %.3f of a frame interval\n", p99, p99 / kFrameIntervalMs);
        std::printf("  min    %7.3f ms   max %7.3f ms\n", Percentile(gLatencyMs, 0.0), Percentile(gLatencyMs, 1.0));
    }
    benchmark::Shutdown();
    return 0;
}
