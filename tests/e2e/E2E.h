// Helpers of the end-to-end tests: child processes (python3 writers, zarntool, the headless
// player), a scratch folder per test, and readers of what the player leaves behind (the last
// frame, the command log, the sound capture).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

namespace e2e {

namespace fs = std::filesystem;

using zarntest::ReadAll;
using zarntest::WriteText;

// Runs program with args; ZARN_* variables of our own environment are dropped, env is added.
// Standard output and error both go to outPath. Returns the exit status, or -1 when the
// program could not start, died of a signal or outlived boundSeconds (then it is killed).
inline int RunChild(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const fs::path& outPath, int boundSeconds = 90) {
    return zarntest::RunChild(program, args, env, outPath, outPath, boundSeconds);
}

// A decoded frame PNG: rows top first, 3 bytes per pixel (blue, green, red), no padding.
struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline bool ReadFramePng(const fs::path& p, Frame* out) {
    const std::string bytes = ReadAll(p);
    DecodedImage img;
    if (bytes.empty() || !DecodeImageStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &img))
        return false;
    out->width = img.width;
    out->height = img.height;
    out->bgr.resize(static_cast<size_t>(img.width) * img.height * 3);
    const size_t stride = 3 * static_cast<size_t>(img.width) + (img.width & 3);
    for (uint32_t y = 0; y < img.height; ++y)
        std::memcpy(&out->bgr[static_cast<size_t>(y) * img.width * 3], &img.bgr[y * stride], img.width * 3);
    return true;
}

// The command log's lines (UTF-8), each without its sequence number.
inline std::vector<std::string> ReadCommandLog(const fs::path& game) {
    const std::string log = Cp932ToUtf8(ReadAll(game / "Zarn_Debug" / "Zarn_Log1.csv"));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t e = log.find("\r\n", at);
        if (e == std::string::npos) e = log.size();
        const std::string line = log.substr(at, e - at);
        const size_t comma = line.find(',');
        lines.push_back(comma == std::string::npos ? line : line.substr(comma + 1));
        at = e + 2;
    }
    return lines;
}

// A 16-bit PCM WAV file as interleaved samples.
struct Capture {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
    double Seconds() const { return channels && rate ? static_cast<double>(samples.size()) / channels / rate : 0; }
};

inline bool ReadWav(const fs::path& p, Capture* out) {
    const std::string b = ReadAll(p);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &b[at], 4); return v; };
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, &b[at], 2); return v; };
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= b.size()) {
        const uint32_t n = u32(at + 4);
        if (b.compare(at, 4, "fmt ") == 0 && at + 8 + 16 <= b.size()) {
            out->channels = u16(at + 10);
            out->rate = static_cast<int>(u32(at + 12));
            bits = u16(at + 22);
        } else if (b.compare(at, 4, "data") == 0) {
            const size_t len = std::min<size_t>(n, b.size() - at - 8) / 2;
            out->samples.resize(len);
            std::memcpy(out->samples.data(), &b[at + 8], len * 2);
        }
        at += 8 + n + (n & 1);
    }
    return bits == 16 && out->channels > 0 && out->rate > 0;
}

// Loudness (RMS over all channels, 0..1) and pitch (zero crossings of the first channel per
// second / 2) of the capture between two times.
struct Window {
    double rms = 0, hz = 0;
};

inline Window Measure(const Capture& c, double from, double to) {
    Window w;
    const size_t ch = static_cast<size_t>(c.channels);
    const size_t frames = c.samples.size() / ch;
    const size_t a = std::min(frames, static_cast<size_t>(std::max(0.0, from) * c.rate));
    const size_t e = std::min(frames, static_cast<size_t>(std::max(0.0, to) * c.rate));
    if (e <= a) return w;
    double sum = 0;
    int crossings = 0;
    bool prevNeg = false, have = false;
    for (size_t i = a; i < e; ++i) {
        for (size_t k = 0; k < ch; ++k) {
            const double x = c.samples[i * ch + k] / 32768.0;
            sum += x * x;
        }
        const int16_t s = c.samples[i * ch];
        if (s == 0) continue;
        if (have && (s < 0) != prevNeg) ++crossings;
        prevNeg = s < 0;
        have = true;
    }
    w.rms = std::sqrt(sum / static_cast<double>((e - a) * ch));
    w.hz = crossings / 2.0 / (static_cast<double>(e - a) / c.rate);
    return w;
}

// A scratch folder per test: tool and player runs, python writers.
class E2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parameterised test names hold '/': the folder stays one level deep.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("zarn_e2e_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path Path(const std::string& rel) const { return dir_ / rel; }

    // Runs one of the independent writers (tests/independent); a failure ends the test (by an
    // exception, so that the helpers can be called from anywhere in a test).
    void Python(const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> a = {std::string(ZARN_INDEPENDENT_DIR) + "/" + script};
        a.insert(a.end(), args.begin(), args.end());
        // no __pycache__ beside the writers in the source tree
        Expect(RunChild(ZARN_PYTHON, a, {"PYTHONDONTWRITEBYTECODE=1"}, dir_ / "python.out"), script, dir_ / "python.out");
    }
    void Tool(const std::vector<std::string>& args) {
        Expect(RunChild(ZARN_TOOL_PATH, args, {}, dir_ / "tool.out"), "zarntool " + args.at(0), dir_ / "tool.out");
    }
    void Expect(int rc, const std::string& what, const fs::path& out) {
        if (rc == 0) return;
        throw std::runtime_error(what + " failed with " + std::to_string(rc) + ":\n" + ReadAll(out));
    }
    // How long the format and picture games play: the script starts half a second after the
    // engine is ready, and a loaded machine (CI runs every test at once) can take as long again
    // before the scenario stands where the test looks.
    static constexpr int kPlayMs = 2500;
    // Plays a game headless until ZARN_QUIT_MS; the frame goes to framePng (when not empty).
    // Returns the exit status; the player's output is in output_.
    int Play(const fs::path& game, int quitMs, const fs::path& framePng = {}, const std::vector<std::string>& more = {}) {
        std::vector<std::string> env = {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=" + std::to_string(quitMs),
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                        "XDG_DATA_HOME=" + (dir_ / "data").string()};
        if (!framePng.empty()) env.push_back("ZARN_FRAME_PNG=" + framePng.string());
        env.insert(env.end(), more.begin(), more.end());
        const int rc = RunChild(ZARN_PLAYER_PATH, {game.string()}, env, dir_ / "player.out");
        output_ = ReadAll(dir_ / "player.out");
        return rc;
    }
    // The message box lines the last run wrote.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = output_.find("msgbox:", at)) != std::string::npos) {
            const size_t e = output_.find('\n', at);
            out.push_back(output_.substr(at, e == std::string::npos ? std::string::npos : e - at));
            at = e == std::string::npos ? output_.size() : e;
        }
        return out;
    }

    fs::path dir_;
    std::string output_;
};

}  // namespace e2e
