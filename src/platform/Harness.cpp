// Start-up of the platform layer, the headless harness settings and the clock.
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

HarnessSettings gHarness;
std::atomic<bool> gPlatformOpen{false};
// The ZARN_QUIT_MS count starts here (main thread only).
std::chrono::steady_clock::time_point gQuitClockStart = std::chrono::steady_clock::now();
std::mutex gLogMutex;

class SteadyClock final : public Clock {
public:
    int64_t ReadCounter() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    int64_t ReadFrequency() override { return 1000000000; }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock gSteadyClock;
std::atomic<Clock*> gClock{&gSteadyClock};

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

void ReadHarnessSettings() {
    HarnessSettings h;
    std::string headless = Trim(GetEnv("ZARN_HEADLESS"));
    h.headless = !headless.empty() && headless != "0";

    std::string answers = GetEnv("ZARN_MSGBOX");
    size_t pos = 0;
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
            h.msgBoxAnswers.push_back(word);
        }
        pos = comma + 1;
    }

    std::string quit = Trim(GetEnv("ZARN_QUIT_MS"));
    if (!quit.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(quit.c_str(), &end, 10);
        if (end && *end == '\0' && v >= 0) {
            h.quitMs = v;
        } else {
            WritePlatformLogLine("zarn: ZARN_QUIT_MS is not a number of milliseconds: " + quit);
        }
    }
    h.framePngPath = GetEnv("ZARN_FRAME_PNG");
    h.inputScriptPath = GetEnv("ZARN_INPUT");
    h.audioWavPath = GetEnv("ZARN_AUDIO_WAV");
    gHarness = h;
}

}  // namespace

void WritePlatformLogLine(std::string_view line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::string out(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

bool InitPlatform() {
    if (gPlatformOpen.load()) ShutdownPlatform();
    ReadHarnessSettings();
    ResetMessageBoxAnswers();
    SetMainThreadToCurrent();
    SetPlatformQuitting(false);
    gQuitClockStart = std::chrono::steady_clock::now();
    if (!OpenWindowBackEnd(gHarness.headless)) return false;
    gPlatformOpen.store(true);
    return true;
}

void ShutdownPlatform() {
    if (!gPlatformOpen.exchange(false)) return;
    SetPlatformQuitting(true);
    CloseWindowBackEnd();
}

const HarnessSettings& GetHarnessSettings() { return gHarness; }
bool IsHeadless() { return gHarness.headless; }

void StartHarnessQuitClock() { gQuitClockStart = std::chrono::steady_clock::now(); }

bool HarnessQuitDue() {
    if (gHarness.quitMs < 0) return false;
    auto elapsed = std::chrono::steady_clock::now() - gQuitClockStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= gHarness.quitMs;
}

Clock& GetClock() { return *gClock.load(); }
void SetClock(Clock* clock) { gClock.store(clock ? clock : &gSteadyClock); }
int64_t ReadPerformanceCounter() { return GetClock().ReadCounter(); }
int64_t ReadPerformanceFrequency() { return GetClock().ReadFrequency(); }
void SleepMs(uint32_t ms) { GetClock().Sleep(ms); }
uint64_t ReadWallClockSeconds() { return static_cast<uint64_t>(std::time(nullptr)); }
