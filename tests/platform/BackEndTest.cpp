// The choice of the back ends by name, the pump's waits (woken by posts, requests and the quit
// flag instead of polling), the presenter's pixel conversion and the WAV capture's header.
#include "platform/Platform.h"
#include "platform/AudioOutput.h"
#include "platform/Present.h"
#include "graphics/Scene.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace {

// Sets (or, with nullptr, removes) environment variables for one test and puts them back.
class ScopedEnv {
public:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old != nullptr, old != nullptr ? old : "");
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (std::get<1>(*it)) ::setenv(std::get<0>(*it).c_str(), std::get<2>(*it).c_str(), 1);
            else ::unsetenv(std::get<0>(*it).c_str());
        }
    }

private:
    std::vector<std::tuple<std::string, bool, std::string>> saved_;
};

TEST(BackEndChoice, ByNameAndByHeadlessFlag) {
    const struct {
        const char* headless;
        const char* video;
        const char* driver;  // SDL_VIDEODRIVER
        bool starts;
        const char* chosen;
    } cases[] = {
        {"1", nullptr, nullptr, true, "headless"},
        {nullptr, "headless", nullptr, true, "headless"},
        {nullptr, "HEADLESS", nullptr, true, "headless"},
        {"1", "sdl", nullptr, true, "headless"},  // they disagree: headless wins, with a warning
        {"0", "headless", nullptr, true, "headless"},
        {nullptr, "bogus", nullptr, false, "headless"},
        // No display: SDL would fall back to a driver that shows nothing, which is refused...
        {nullptr, "sdl", nullptr, false, "sdl"},
        {nullptr, nullptr, nullptr, false, "sdl"},
        // ... unless it is asked for by name.
        {nullptr, "sdl", "dummy", true, "sdl"},
        {nullptr, nullptr, "offscreen", true, "sdl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ZARN_HEADLESS=") + (c.headless ? c.headless : "(unset)") +
                     " ZARN_VIDEO=" + (c.video ? c.video : "(unset)") + " SDL_VIDEODRIVER=" + (c.driver ? c.driver : "(unset)"));
        ScopedEnv env;
        env.Set("ZARN_HEADLESS", c.headless);
        env.Set("ZARN_VIDEO", c.video);
        env.Set("SDL_VIDEODRIVER", c.driver);
        env.Set("DISPLAY", nullptr);
        env.Set("WAYLAND_DISPLAY", nullptr);
        testing::internal::CaptureStderr();
        const bool started = InitPlatform();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, c.starts) << said;
        EXPECT_EQ(GetHarnessSettings().video, c.chosen);
        EXPECT_EQ(IsHeadless(), std::string(c.chosen) == "headless");
        if (!c.starts && c.video != nullptr && std::string(c.video) == "bogus") {
            EXPECT_NE(said.find("ZARN_VIDEO"), std::string::npos) << said;
        } else if (!c.starts) {
            EXPECT_NE(said.find("zarn: "), std::string::npos) << said;
            EXPECT_NE(said.find("ZARN_HEADLESS=1"), std::string::npos) << said;
        }
        if (started) {
            // The window record exists in both back ends at the size asked for.
            ASSERT_TRUE(CreateMainWindow("choice", 32, 24));
            int w = 0, h = 0;
            GetMainWindowClientSize(&w, &h);
            EXPECT_EQ(w, 32);
            EXPECT_EQ(h, 24);
            DestroyMainWindow();
        }
        ShutdownPlatform();
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class PumpWait : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Set("ZARN_HEADLESS", "1");
        env_.Set("ZARN_VIDEO", nullptr);
        env_.Set("ZARN_QUIT_MS", nullptr);
        ASSERT_TRUE(InitPlatform());
    }
    void TearDown() override { ShutdownPlatform(); }
    ScopedEnv env_;
};

// The waits block (a long timeout) and end as soon as there is something to do; a wait that
// polled or lost the wake would end at its timeout and report nothing.
TEST_F(PumpWait, PostsRequestsAndTheQuitEndTheWaits) {
    constexpr int kLong = 60000;
    std::thread poster([] { PostWindowMessage(WM_USER + 5, 1, 2); });
    EXPECT_TRUE(WaitWindowMessage(kLong));
    poster.join();
    WindowMessage msg;
    ASSERT_TRUE(GetWindowMessage(&msg));
    EXPECT_EQ(msg.message, WM_USER + 5u);
    EXPECT_FALSE(WaitWindowMessage(0));

    // A request from a worker is served by the waiting main thread.
    bool ran = false;
    std::thread worker([&] { EXPECT_TRUE(RunOnMainThread([&] { ran = true; })); });
    while (!ran) WaitWindowMessage(kLong);
    worker.join();
    EXPECT_TRUE(ran);

    // Threads with nothing to do until the quit wake when it comes.
    std::thread idle([] { EXPECT_TRUE(WaitForPlatformQuitting(kLong)); });
    SetPlatformQuitting(true);
    idle.join();
    EXPECT_TRUE(WaitForPlatformQuitting(0));
}

// The software presenter over SDL's dummy driver: in a window wider than the game, the bars
// beside the picture take the scene's background colour, and the picture is drawn between them.
TEST(SoftwarePresenter, BarsTakeTheSceneBackgroundColour) {
    ScopedEnv env;
    env.Set("ZARN_HEADLESS", nullptr);
    env.Set("ZARN_VIDEO", "sdl");
    env.Set("SDL_VIDEODRIVER", "dummy");
    if (!InitPlatform() || !CreateMainWindow("bars", 64, 48)) {
        ShutdownPlatform();
        GTEST_SKIP() << "no dummy SDL video driver";
    }
    ASSERT_EQ(CreatePresenter(64, 48, 0), PresenterKind::Software);
    SetSceneBackgroundColor(0x30, 0x20, 0x10);  // blue, green, red
    EXPECT_EQ(GetPresenterBackgroundColor(), 0x102030u);
    SetMainWindowClientSize(128, 48);
    const size_t stride = 3 * 64;
    std::vector<uint8_t> picture(stride * 48);
    for (size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = 0xC0;  // blue
        picture[i + 1] = 0x80;
        picture[i + 2] = 0x40;
    }
    PublishPresenterFrame(picture.data(), 64, 48, static_cast<int>(stride), 0, 0, 64, 48);
    ServePresenter(true);
    uint32_t left = 0, middle = 0, right = 0;
    ASSERT_TRUE(ReadPresenterOutputPixel(5, 20, &left));
    ASSERT_TRUE(ReadPresenterOutputPixel(64, 20, &middle));
    ASSERT_TRUE(ReadPresenterOutputPixel(125, 20, &right));
    EXPECT_EQ(left, 0x102030u);
    EXPECT_EQ(right, 0x102030u);
    EXPECT_EQ(middle, 0x4080C0u);
    SetSceneBackgroundColor(0, 0, 0);
    DestroyPresenter();
    DestroyMainWindow();
    ShutdownPlatform();
}

// The player ignores SIGXFSZ (a write past the file-size limit fails instead of ending it);
// a program it starts gets the default action back.
TEST(SdlLaunch, StartedProgramsGetTheDefaultFileSizeSignal) {
    ScopedEnv env;
    env.Set("ZARN_HEADLESS", nullptr);
    env.Set("ZARN_VIDEO", "sdl");
    env.Set("SDL_VIDEODRIVER", "dummy");
    if (!InitPlatform()) {
        ShutdownPlatform();
        GTEST_SKIP() << "no dummy SDL video driver";
    }
    TempFolder dir;
    const std::string out = dir / "status";
    auto old = signal(SIGXFSZ, SIG_IGN);
    ASSERT_TRUE(LaunchHostProgram({"sh", "-c", "grep SigIgn /proc/self/status > " + out + ".part && mv " + out + ".part " + out}));
    signal(SIGXFSZ, old);
    std::string status;
    for (int i = 0; i < 3000 && status.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = ReadFile(out);
    }
    ShutdownPlatform();
    ASSERT_NE(status.find("SigIgn:"), std::string::npos) << status;
    const unsigned long long ignored = std::stoull(status.substr(status.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << status;
}

TEST(PresenterConversion, VectorRowsEqualThePlainOnes) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> src(3 * 1300 + 64);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (size_t offset : {0u, 1u, 3u, 7u}) {
        for (size_t pixels : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 1280u}) {
            std::vector<uint32_t> fast(pixels + 2, 0xDEADBEEF), plain(pixels + 2, 0xDEADBEEF);
            ConvertBgrRowToXrgb(src.data() + offset, fast.data() + 1, pixels);
            ConvertBgrRowToXrgbScalar(src.data() + offset, plain.data() + 1, pixels);
            EXPECT_EQ(fast, plain) << pixels << " pixels from byte " << offset;
        }
    }
    // Blue in the lowest byte, the fourth byte 0.
    const uint8_t bgr[3] = {0x11, 0x22, 0x33};
    uint32_t texel = 0xFFFFFFFF;
    ConvertBgrRowToXrgbScalar(bgr, &texel, 1);
    EXPECT_EQ(texel, 0x00332211u);
}

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The header counts what the file holds: while the capture runs (after each flush), after a
// write that the file system refuses part of, and at the end.
TEST(WavCapture, HeaderStaysTrueToTheFile) {
    TempFolder dir;
    const std::string path = dir / "capture.wav";
    AudioOutputOptions o;
    o.silent = true;
    o.preferredRate = 8000;  // flushes every 2000 frames
    o.wavPath = path;
    ASSERT_TRUE(OpenAudioOutput(o));
    std::vector<int16_t> block(2 * 500, 7);
    size_t written = 0;
    while (written < 2600) {
        const size_t n = WriteAudioOutput(block.data(), 500);
        written += n;
        if (n == 0) WaitAudioOutputSpace(500, 1000);
    }
    std::string file = ReadFile(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    EXPECT_GE(Le32(file, 40), 2000u * 4) << "the capture's header was not updated at its flush";
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    CloseAudioOutput();
    file = ReadFile(path);
    EXPECT_EQ(Le32(file, 40), written * 4);
    EXPECT_EQ(file.size(), 44 + written * 4);
}

TEST(WavCapture, AFailedWriteKeepsATrueHeaderAndWarnsOnce) {
    TempFolder dir;
    const std::string path = dir / "short.wav";
    AudioOutputOptions o;
    o.silent = true;
    o.preferredRate = 8000;
    o.wavPath = path;
    // The file may grow to 44 + 9999 bytes: the second flush is cut short, inside a frame.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 44 + 9999;
    auto oldXfsz = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(OpenAudioOutput(o));
    std::vector<int16_t> block(2 * 500, 9);
    size_t written = 0;
    while (written < 4500) {
        const size_t n = WriteAudioOutput(block.data(), 500);
        written += n;
        if (n == 0) WaitAudioOutputSpace(500, 1000);
    }
    CloseAudioOutput();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldXfsz);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string file = ReadFile(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
    EXPECT_EQ(Le32(file, 40) % 4, 0u);
    EXPECT_EQ(Le32(file, 40), 9996u);  // the whole frames that fit
    const size_t first = said.find("could not be written");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("could not be written", first + 1), std::string::npos) << said;
}

}  // namespace
