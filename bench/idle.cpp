// The cost of an idle game: the player (headless, and in a window when Xvfb is installed) runs a
// scenario that waits in "StopInput", and the CPU time of all its threads over 10 s of that wait
// is reported in percent of one core, beside a program that only runs SDL's event wait
// (SDL_WaitEventTimeout) for the same time. Goal: the idle game under 2% of one core.
//
// The game is built with zarntool; the player and the tool are found beside this program's
// folder (build/bench/bench_idle -> build/zarn, build/zarntool). SDL is opened at run time
// (libSDL2-2.0.so.0) for the yardstick, which runs as this program itself with
// --sdl-wait-child. Each case is the median of three 10 s measurements whatever
// --benchmark_min_time says.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/VirtualDisplay.h"

// Each case launches a child process, waits until the child shows it has settled into its wait,
// and compares the CPU time the kernel has charged to it before and after a fixed stretch of wall
// time. The launch, the polling and the /proc reading are shared by the player cases and the SDL
// cases, which differ in command line, environment and readiness test. The medians gather in one
// map that main prints as a table after all benchmarks have run. The same executable also plays
// the SDL child, so main must pick that role before it touches the benchmark library.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMeasureSeconds = 10;
constexpr int kRuns = 3;

fs::path SelfPath() {
    // readlink does not terminate the string, so the path is built from the returned length; a
    // failed call gives an empty path.
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))) : fs::path();
}

fs::path BuildFolder() { return SelfPath().parent_path().parent_path(); }

// Starts args[0] with both output streams going to the file out, and returns its pid, or -1 on
// failure. posix_spawn does no PATH search, so args[0] must be a path. The caller has to reap the
// child.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& out) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        // ZARN_ settings inherited from the calling shell are dropped, so that only those in
        // extraEnv reach the child.
        if (std::strncmp(*e, "ZARN_", 5) == 0) continue;
        // The name keeps its '=', so an extra "DISPLAY=:5" replaces the inherited DISPLAY entry
        // but not one called DISPLAY_MODE.
        const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
        bool replaced = false;
        for (const std::string& o : extraEnv) replaced = replaced || o.rfind(name, 0) == 0;
        if (!replaced) envs.emplace_back(*e);
    }
    envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
    // The pointer arrays point into the strings of a and envs, so neither vector may change from
    // here until posix_spawn returns.
    std::vector<std::string> a = args;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: descriptor 1 must already be the output file
    // when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure, hence the
    // explicit -1.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// User plus system time of every thread of the process so far, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    // The second field is the program name in parentheses, which may itself hold spaces or ')'.
    // Searching for the last ')' and skipping two characters lands on field 3, the process state.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at 3 to match the numbering of the stat fields: 14 is user time and 15
    // system time, both in clock ticks. At 100 ticks a second, 150 and 50 ticks give 2.0 s.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Polls every 20 ms and returns false once the time is up. The predicate may have side effects,
// such as reaping a child, and is not called again after it has returned true.
bool WaitFor(const std::function<bool()>& ready, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Measures a started child for kMeasureSeconds once ready() holds, then ends it with SIGTERM.
// Percent of one core, or -1.
double MeasureChild(pid_t pid, const std::function<bool()>& ready) {
    if (pid <= 0) return -1;
    double pct = -1;
    // The wait also ends when the child has exited, so a failed start does not use up the 60 s;
    // the second ready() tells the two outcomes apart.
    if (WaitFor([&] { return ready() || waitpid(pid, nullptr, WNOHANG) != 0; }, 60) && ready()) {
        const double before = ProcessCpuSeconds(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double after = ProcessCpuSeconds(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A failed reading is -1 and leaves the result at -1. Otherwise 0.12 s of CPU time over
        // 10.0 s of wall time gives 1.2. The measured wall time is the divisor because the sleep
        // may overrun.
        if (before >= 0 && after >= before) pct = 100.0 * (after - before) / wall;
    }
    kill(pid, SIGTERM);
    int status = 0;
    // A child still running 20 s after SIGTERM is killed, and the blocking waitpid then collects
    // it before the next run starts.
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return pct;
}

// A scratch folder with the idle game.
struct IdleGame {
    fs::path dir, game;
    // True only when zarntool ran and exited with 0; RunPlayer skips its case otherwise.
    bool ok = false;

    IdleGame() {
        dir = fs::temp_directory_path() / ("zarn_bench_idle_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "run");
        game = dir / "game";
        // The stream is a temporary, so the file is closed at the end of the statement; all three
        // sources are complete on disk before zarntool starts.
        std::ofstream(dir / "src" / "game.desc")
            << "[system]\ntitle = \"IdleBench\"\ngameCode = IDLEBNCH\nkeyString = \"idle key\"\n"
               "gameWidth = 640\ngameHeight = 480\nsaveSubFolder = save\n"
               "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
               "objCount = 8\nobjRangeSplit1 = 4\nobjRangeSplit2 = 6\nmskCount = 2\ncgbCount = 4\n"
               "buttonCount = 4\ntextBoxCount = 2\nbacklogCount = 10\nchannelCount = 4\nobjSelFirst = 6\n"
               "objSelEnd = 8\nevent252Seen = none\nevent253Seen = none\n"
               "groupNames = seen, cg, msk, bgm, koe, se, anm\n";
        // The jump back to the label makes the scenario wait again if a wait ever ends.
        std::ofstream(dir / "src" / "s0.zsc") << "seen 0\n*idle\nStopInput\nGOTO *idle\n";
        std::ofstream(dir / "src" / "manifest.txt")
            << "sysdat game.desc\nseens seen s0.zsc\nloose seen\ndebugini DebugON=1 ZarnLog=1\n";
        const pid_t tool = Spawn({(BuildFolder() / "zarntool").string(), "game", (dir / "src" / "manifest.txt").string(),
                                  game.string()},
                                 {}, dir / "tool.out");
        // The starting value 1 does not count as a normal exit, so ok stays false if waitpid fails
        // to fill it in.
        int status = 1;
        if (tool > 0) waitpid(tool, &status, 0);
        ok = tool > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) std::fprintf(stderr, "bench_idle: zarntool failed (see %s)\n", (dir / "tool.out").c_str());
    }
    ~IdleGame() { fs::remove_all(dir); }

    // Rereads the whole log at each poll. A log that does not exist yet reads as empty and gives
    // false.
    bool Waiting() const {
        std::ifstream f(game / "Zarn_Debug" / "Zarn_Log1.csv", std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(f)), {});
        return log.find("StopInput") != std::string::npos;
    }
};

IdleGame& Game() {
    // Built on first use and shared by both player cases, so zarntool runs at most once; the
    // folder goes when the program exits normally.
    static IdleGame game;
    return game;
}

// The windowed cases' display (empty name without Xvfb).
zarntest::VirtualXDisplay& Display() {
    static zarntest::VirtualXDisplay display;
    return display;
}

// Results by case name, written by Report and read by main. A case that was skipped or not
// measured has no entry.
std::map<std::string, double> gPercent;

// The median of the runs of one case; -1 when a run could not be measured.
double Median(std::vector<double> v) {
    for (double x : v)
        if (x < 0) return -1;
    std::sort(v.begin(), v.end());
    // With three runs this is the middle one: 1.4, 0.9 and 1.1 sort to 0.9, 1.1, 1.4 and give 1.1.
    return v.empty() ? -1 : v[v.size() / 2];
}

void Report(benchmark::State& st, const std::string& name, double pct) {
    if (pct < 0) {
        st.SkipWithError("could not be measured");
        return;
    }
    st.counters["cpu_pct_of_core"] = pct;
    gPercent[name] = pct;
}

// The result is the counter set by Report; the time the benchmark library prints also covers
// starting and stopping the player.
void RunPlayer(benchmark::State& st, bool windowed) {
    for (auto _ : st) {
        IdleGame& game = Game();
        if (!game.ok) {
            st.SkipWithError("no game");
            return;
        }
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (game.dir / "run").string(),
                                        "XDG_DATA_HOME=" + (game.dir / "data").string()};
        if (windowed) {
            if (Display().Name().empty()) {
                st.SkipWithError("no Xvfb");
                return;
            }
            // The software renderer and the dummy audio driver let the windowed case run without a
            // graphics card or a sound device.
            env.insert(env.end(), {"DISPLAY=" + Display().Name(), "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"});
        } else {
            env.push_back("ZARN_HEADLESS=1");
        }
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run) {
            // A log left by the previous run already contains "StopInput" and would start the
            // measurement while the player is still loading.
            fs::remove(game.game / "Zarn_Debug" / "Zarn_Log1.csv");
            const pid_t pid =
                Spawn({(BuildFolder() / "zarn").string(), game.game.string()}, env, game.dir / "player.out");
            runs.push_back(MeasureChild(pid, [&] { return game.Waiting(); }));
        }
        Report(st, windowed ? "window" : "headless", Median(runs));
    }
}

void RunSdlWait(benchmark::State& st, bool video) {
    for (auto _ : st) {
        std::vector<std::string> env;
        if (video) {
            if (Display().Name().empty()) {
                st.SkipWithError("no Xvfb");
                return;
            }
            env.push_back("DISPLAY=" + Display().Name());
        }
        const fs::path ready = fs::temp_directory_path() / ("zarn_bench_sdl_" + std::to_string(getpid()));
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run) {
            // The marker of the previous run must go first, or the new child would count as ready
            // before SDL is initialised.
            fs::remove(ready);
            const pid_t pid = Spawn({SelfPath().string(), "--sdl-wait-child", video ? "video" : "events", ready.string()},
                                    env, "/dev/null");
            runs.push_back(MeasureChild(pid, [&] { return fs::exists(ready); }));
        }
        Report(st, video ? "sdl-video" : "sdl-events", Median(runs));
        fs::remove(ready);
    }
}

void BM_IdleGameHeadless(benchmark::State& st) { RunPlayer(st, false); }
void BM_SdlEventWaitOnly(benchmark::State& st) { RunSdlWait(st, false); }
void BM_IdleGameWindow(benchmark::State& st) { RunPlayer(st, true); }
void BM_SdlEventWaitWindow(benchmark::State& st) { RunSdlWait(st, true); }
// A fixed count of one keeps the library from repeating a case to fill its minimum time; one pass
// already measures for 3 x 10 s.
BENCHMARK(BM_IdleGameHeadless)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SdlEventWaitOnly)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleGameWindow)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SdlEventWaitWindow)->Iterations(1)->Unit(benchmark::kSecond);

// The yardstick: SDL's event wait and nothing else (with a window on the display for "video",
// so that SDL waits on the display connection as the player does).
int RunSdlWaitChild(const std::string& mode, const std::string& readyPath) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW);
    // Any early return here comes before the ready file is written, so the parent sees the child
    // exit and the case counts as not measured.
    if (sdl == nullptr) return 3;
    using InitFn = int (*)(uint32_t);
    using WaitFn = int (*)(void*, int);
    using CreateWindowFn = void* (*)(const char*, int, int, int, int, uint32_t);
    using QuitFn = void (*)();
    auto init = reinterpret_cast<InitFn>(dlsym(sdl, "SDL_Init"));
    auto wait = reinterpret_cast<WaitFn>(dlsym(sdl, "SDL_WaitEventTimeout"));
    auto createWindow = reinterpret_cast<CreateWindowFn>(dlsym(sdl, "SDL_CreateWindow"));
    auto quit = reinterpret_cast<QuitFn>(dlsym(sdl, "SDL_Quit"));
    if (!init || !wait || !createWindow || !quit) return 3;
    constexpr uint32_t SDL_INIT_VIDEO = 0x20, SDL_INIT_EVENTS = 0x4000, SDL_WINDOW_SHOWN = 0x4;
    if (init(mode == "video" ? SDL_INIT_VIDEO | SDL_INIT_EVENTS : SDL_INIT_EVENTS) != 0) return 4;
    if (mode == "video" && createWindow("idle", 0x2FFF0000, 0x2FFF0000, 640, 480, SDL_WINDOW_SHOWN) == nullptr) return 4;
    // Written only after SDL and the window are up, which keeps their start-up cost out of the
    // measured stretch.
    std::ofstream(readyPath) << "ready\n";
    alignas(8) unsigned char event[64];
    // The limit of 40 s outlasts the 10 s measurement, yet ends the child by itself if the parent
    // never signals it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kMeasureSeconds + 30);
    constexpr uint32_t SDL_QUIT_EVENT = 0x100;  // SDL turns SIGTERM into it
    while (std::chrono::steady_clock::now() < end) {
        uint32_t type = 0;
        // The event type is the first 32 bits of an SDL event. On a timeout type stays 0 and the
        // loop goes round, so the end time is checked about once a second.
        if (wait(event, 1000) == 1) std::memcpy(&type, event, sizeof type);
        if (type == SDL_QUIT_EVENT) break;
    }
    quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--sdl-wait-child") return RunSdlWaitChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nIdle cost, median of %d runs of %d s, percent of one core (all threads)\n", kRuns, kMeasureSeconds);
    // Pairs each player case with its yardstick; the strings must match the names passed to
    // Report.
    const struct {
        const char* ours;
        const char* base;
    } rows[] = {{"headless", "sdl-events"}, {"window", "sdl-video"}};
    for (const auto& r : rows) {
        auto a = gPercent.find(r.ours), b = gPercent.find(r.base);
        // A missing player result drops the whole row, a missing yardstick only the second half of
        // it.
        if (a == gPercent.end()) continue;
        std::printf("  idle game, %-8s %6.2f %%   (goal under 2 %%)", r.ours, a->second);
        if (b != gPercent.end()) std::printf("   SDL event wait only (%s) %6.2f %%", r.base, b->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
