// Start-up of the platform layer: the headless harness settings, the choice of the back ends,
// termination signals and the clock.
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/ScriptedInput.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Replaced as a whole by ReadHarnessSettings at each InitPlatform, without a lock; a reference
// from GetHarnessSettings sees the new contents afterwards.
HarnessSettings gHarness;
// True only after OpenWindowBackEnd has succeeded, so ShutdownPlatform does nothing after a failed
// start.
std::atomic<bool> gPlatformOpen{false};
// The ZARN_QUIT_MS count starts here (main thread only).
std::chrono::steady_clock::time_point gQuitClockStart = std::chrono::steady_clock::now();
std::mutex gLogMutex;

class SteadyClock final : public Clock {
public:
    // Counts nanoseconds, which is why ReadFrequency gives 1000000000: a difference of 1500000
    // counts is 1.5 ms.
    int64_t ReadCounter() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    int64_t ReadFrequency() override { return 1000000000; }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock gSteadyClock;
// Never null: SetClock puts gSteadyClock back when given null, so GetClock can dereference it
// unchecked.
std::atomic<Clock*> gClock{&gSteadyClock};

// An unset variable and an empty one give the same result.
std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Folds A to Z only, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// False when ZARN_VIDEO names no back end.
bool ReadHarnessSettings() {
    // Filled locally and assigned at the end, so nothing from an earlier start survives into the
    // next one.
    HarnessSettings h;
    std::string headless = Trim(GetEnv("ZARN_HEADLESS"));
    const bool headlessAsked = !headless.empty() && headless != "0";
    const std::string video = Lower(Trim(GetEnv("ZARN_VIDEO")));
    bool known = true;
    if (video.empty()) {
        h.video = headlessAsked ? "headless" : "sdl";
    } else if (video == "sdl" || video == "headless") {
        h.video = video;
        // The contradiction is only logged: headless wins and start-up goes on, as known stays
        // true.
        if (headlessAsked && video != "headless") {
            WritePlatformLogLine("zarn: ZARN_HEADLESS=" + headless + " and ZARN_VIDEO=" + video +
                                 " disagree; running headless");
            h.video = "headless";
        }
    } else {
        WritePlatformLogLine("zarn: ZARN_VIDEO: unknown back end \"" + video + "\" (sdl or headless)");
        // A usable back end is still set, because InitPlatform calls ChooseBackEnds before it acts
        // on the false result.
        h.video = "headless";
        known = false;
    }
    h.headless = h.video == "headless";

    std::string answers = GetEnv("ZARN_MSGBOX");
    size_t pos = 0;
    // With "yes,,no" pos goes 0, 4, 5 and then 8, past the size of 7; the empty word in the middle
    // is dropped, giving yes and no.
    while (pos <= answers.size() && !answers.empty()) {
        size_t comma = answers.find(',', pos);
        if (comma == std::string::npos) comma = answers.size();
        std::string word = Trim(answers.substr(pos, comma - pos));
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (!word.empty()) {
            if (word != "ok" && word != "yes" && word != "no" && word != "retry" && word != "cancel") {
                WritePlatformLogLine("zarn: ZARN_MSGBOX: unknown answer \"" + word + "\" (the box takes its default)");
            }
            // An unknown word is stored too, so the answers after it keep their places in the
            // sequence.
            h.msgBoxAnswers.push_back(word);
        }
        pos = comma + 1;
    }

    std::string quit = Trim(GetEnv("ZARN_QUIT_MS"));
    if (!quit.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(quit.c_str(), &end, 10);
        // The whole text must be a number: "1500ms" stops at the m and is refused, as is -5. Zero
        // is accepted and makes the quit due at once.
        if (end && *end == '\0' && v >= 0) {
            h.quitMs = v;
        } else {
            WritePlatformLogLine("zarn: ZARN_QUIT_MS is not a number of milliseconds: " + quit);
        }
    }
    // The paths are taken untrimmed, since spaces can be part of a file name.
    h.framePngPath = GetEnv("ZARN_FRAME_PNG");
    h.inputScriptPath = GetEnv("ZARN_INPUT");
    h.audioWavPath = GetEnv("ZARN_AUDIO_WAV");
    gHarness = h;
    return known;
}

// Termination signals: the handler writes one byte into the pipe (nothing else is safe in a
// handler); the watcher thread, blocked on the pipe's other end, marks the request and wakes
// the pump, which quits as after a confirmed forced quit.
int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gTerminationRequested{false};
std::atomic<int> gTerminationSignal{0};

extern "C" void OnTerminationSignal(int signal) {
    // write may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void RunSignalWatchThread() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(gSignalPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of the pipe or a real error ends the thread.
        if (n <= 0) return;
        // The number is stored before the flag, so a thread that sees the flag set also finds the
        // signal; the pump is woken last, when both are in place.
        gTerminationSignal.store(byte);
        gTerminationRequested.store(true);
        WakePump();
    }
}

}  // namespace

void WritePlatformLogLine(std::string_view line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    // The line and its newline go out in one write under the lock, so lines from several threads
    // don't mix.
    std::string out(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

bool InitPlatform() {
    // A repeated start closes the running platform first.
    if (gPlatformOpen.load()) ShutdownPlatform();
    const bool known = ReadHarnessSettings();
    ChooseBackEnds(gHarness.video, !gHarness.msgBoxAnswers.empty());
    if (!known) return false;
    if (!gHarness.inputScriptPath.empty()) {
        std::string problem;
        if (!LoadScriptedInput(gHarness.inputScriptPath, &problem)) {
            WritePlatformLogLine("zarn: ZARN_INPUT: " + problem);
            return false;
        }
    }
    ResetMessageBoxAnswers();
    SetMainThreadToCurrent();
    SetPlatformQuitting(false);
    gQuitClockStart = std::chrono::steady_clock::now();
    if (!OpenWindowBackEnd()) {
        // Falls back to headless, so a failed window back end does not stay chosen.
        ChooseBackEnds("headless", true);
        return false;
    }
    gPlatformOpen.store(true);
    return true;
}

void ShutdownPlatform() {
    // The exchange lets just one caller through, even when two threads shut down together.
    if (!gPlatformOpen.exchange(false)) return;
    SetPlatformQuitting(true);
    StopScriptedInput();
    CloseWindowBackEnd();
    ChooseBackEnds("headless", true);
}

void InstallTerminationSignals() {
    static std::once_flag once;
    // Runs once per process, even if it fails; later platform restarts keep the same pipe, thread
    // and handlers.
    std::call_once(once, [] {
        if (pipe2(gSignalPipe, O_CLOEXEC) != 0) {
            WritePlatformLogLine("zarn: termination signals keep their default action (no pipe)");
            return;
        }
        // A full pipe only means a quit is already on its way.
        fcntl(gSignalPipe[1], F_SETFL, fcntl(gSignalPipe[1], F_GETFL) | O_NONBLOCK);
        try {
            // The reader starts before the handlers are installed: if it can't start, the signals
            // still have their default action instead of filling a pipe nobody reads.
            std::thread(RunSignalWatchThread).detach();
        } catch (const std::exception&) {
            WritePlatformLogLine("zarn: termination signals keep their default action (no thread)");
            return;
        }
        struct sigaction sa {};
        sa.sa_handler = OnTerminationSignal;
        sigemptyset(&sa.sa_mask);
        // A second signal while the first one's shut-down runs ends the process at once.
        sa.sa_flags = SA_RESTART | SA_RESETHAND;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
        // A capture past the file-size limit is a failed write (reported), not the end of the program.
        signal(SIGXFSZ, SIG_IGN);
    });
}

// Once set, the request is not cleared, not even by a new InitPlatform.
bool TerminationRequested() { return gTerminationRequested.load(); }

const HarnessSettings& GetHarnessSettings() { return gHarness; }
bool IsHeadless() { return gHarness.headless; }

void StartHarnessQuitClock() {
    // Restarts the count begun in InitPlatform, so time spent between the two calls is not charged
    // to ZARN_QUIT_MS.
    gQuitClockStart = std::chrono::steady_clock::now();
    StartScriptedInput(gQuitClockStart);  // scripted input keeps the same clock
}

bool HarnessQuitDue() { return HarnessQuitDueInMs() == 0; }

// Gives -1 for no limit, 0 when due, otherwise the time left: with a limit of 1500 and 400 ms
// gone, 1100. Elapsed time is rounded down, so 0 never comes early.
int64_t HarnessQuitDueInMs() {
    if (gHarness.quitMs < 0) return -1;
    auto elapsed = std::chrono::steady_clock::now() - gQuitClockStart;
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms >= gHarness.quitMs ? 0 : gHarness.quitMs - ms;
}

Clock& GetClock() { return *gClock.load(); }
// The clock is not owned and must outlive its use here. Counter values taken before a change can't
// be compared with later ones.
void SetClock(Clock* clock) { gClock.store(clock ? clock : &gSteadyClock); }
int64_t ReadPerformanceCounter() { return GetClock().ReadCounter(); }
int64_t ReadPerformanceFrequency() { return GetClock().ReadFrequency(); }
void SleepMs(uint32_t ms) { GetClock().Sleep(ms); }
// Reads the system time directly, so a clock given to SetClock has no effect on it.
uint64_t ReadWallClockSeconds() { return static_cast<uint64_t>(std::time(nullptr)); }
