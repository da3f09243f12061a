// The whole road with our own library: channels, the fader thread, the mixer thread and
// the silent sink in real time, checked through the WAV capture of what was mixed.
#include "SoundTestUtil.h"
#include "sound/AudioManager.h"
#include "sound/Mixer.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace testsounds;

namespace {

std::string gCapturePath;

bool InitializeWithCapture(uint32_t* result) {
    AudioOutputOptions o;
    o.silent = true;
    o.preferredRate = 48000;
    o.wavPath = gCapturePath;
    return SoundLibInitializeWith(o, result);
}

const SoundLibTable kCapturingLibrary = {
    SoundLibGetVersion, InitializeWithCapture, SoundLibUninitialize, SoundLibGetDeviceCaps,
    SoundLibCreateInstanceFromFile,
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Capture {
    int rate = 0;
    std::vector<int16_t> frames;  // interleaved stereo
};

Capture ReadCapture(const std::string& path) {
    Capture c;
    std::vector<uint8_t> b = ReadBytes(path);
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return c;
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le16(&b[20]), 1);   // PCM
    EXPECT_EQ(Le16(&b[22]), 2);   // stereo
    EXPECT_EQ(Le16(&b[34]), 16);  // bits
    c.rate = static_cast<int>(Le32(&b[24]));
    uint32_t dataBytes = Le32(&b[40]);
    EXPECT_EQ(Le32(&b[4]), 36 + dataBytes) << "header patched at close";
    EXPECT_EQ(dataBytes, b.size() - 44) << "header patched at close";
    c.frames.resize((b.size() - 44) / 2);
    std::memcpy(c.frames.data(), b.data() + 44, c.frames.size() * 2);
    return c;
}

// Start and end (in ms) of the part of the capture louder than floorRms, in 10 ms windows.
// A new sound starts at the fade floor until the fader's next pass reaches the mixer, which
// mixes up to a ring's length ahead of the output: the loud part may begin that much late,
// so lengths are measured above silence (AUDIBLE_RMS) and levels well inside the span.
constexpr double LOUD_RMS = 1000;
constexpr double AUDIBLE_RMS = 8;  // the tone at the fade floor (-48 dB) is about 46
struct LoudSpan {
    int startMs = -1, endMs = -1;
};
LoudSpan FindLoudSpan(const Capture& c, double floorRms = LOUD_RMS) {
    LoudSpan s;
    size_t window = static_cast<size_t>(c.rate / 100);
    size_t total = c.frames.size() / 2;
    for (size_t w = 0; w * window < total; ++w) {
        double rms = SideRms(c.frames, 0, w * window, std::min(total, (w + 1) * window + 0));
        if (rms > floorRms) {
            if (s.startMs < 0) s.startMs = static_cast<int>(w * 10);
            s.endMs = static_cast<int>((w + 1) * 10);
        }
    }
    return s;
}

bool WaitUntil(bool (*cond)(), int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        gCapturePath = std::string(ZARN_SOUND_DATA_DIR) + "/capture_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        ASSERT_TRUE(LoadSoundLibrary(&kCapturingLibrary));
        ASSERT_TRUE(StartSoundSystem(2, ZARN_SOUND_DATA_DIR));
        for (uint32_t c = 0; c < 2; ++c) {
            SetAudioFadeInTime(c, 0);
            SetAudioFadeOutTime(c, 0);
        }
    }
    void TearDown() override {
        StopSoundSystem();
        LoadSoundLibrary(GetBuiltinSoundLibrary());
    }
};

}  // namespace

// One second of tone from inside the packed file, then silence; the channel stops playing
// by itself once the sound has been mixed.
TEST_F(SoundOutput, PackedToneIsHeardForItsLengthThenSilence) {
    const uint32_t size = static_cast<uint32_t>(ReadBytes(SoundDataPath(TONE_STEREO)).size());
    ASSERT_TRUE(PlayAudioChannelRange(0, "BGM\\tone", PACK, PACK_HEAD, size, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return !IsAudioChannelPlaying(0); }, 10000)) << "the sound never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopSoundSystem();

    Capture c = ReadCapture(gCapturePath);
    ASSERT_EQ(c.rate, 48000);
    LoudSpan s = FindLoudSpan(c, AUDIBLE_RMS);
    ASSERT_GE(s.startMs, 0) << "nothing was heard";
    EXPECT_NEAR(s.endMs - s.startMs, 1000, 30);
    double loud = SideRms(c.frames, 0, static_cast<size_t>(s.startMs + 250) * 48, static_cast<size_t>(s.endMs - 100) * 48);
    EXPECT_NEAR(loud, 32767 * TONE_AMPLITUDE / std::sqrt(2.0), 32767 * 0.03);
    size_t total = c.frames.size() / 2;
    EXPECT_GE(total, static_cast<size_t>(s.endMs + 200) * 48) << "the capture runs on after the sound";
    EXPECT_LT(SideRms(c.frames, 0, static_cast<size_t>(s.endMs + 10) * 48, total), 1.0) << "silence after the end";
    EXPECT_NEAR(ZeroCrossings(c.frames, 0, static_cast<size_t>(s.startMs) * 48, static_cast<size_t>(s.endMs) * 48), 880,
                20);
}

// An endless loop plays until it is stopped, then the capture is silent; the channel
// volume reaches the mix on the curve of the library.
TEST_F(SoundOutput, EndlessLoopPlaysUntilStoppedAtItsVolume) {
    SetAudioRepeat(1, -1);
    SetAudioChannelVolume(1, 90);
    ASSERT_TRUE(PlayAudioChannel(1, TONE_MONO, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // more than two loops
    EXPECT_TRUE(IsAudioChannelPlaying(1));
    ASSERT_TRUE(StopAudioChannel(1, 0));
    ASSERT_TRUE(WaitUntil([] { return !IsAudioChannelPlaying(1); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopSoundSystem();

    Capture c = ReadCapture(gCapturePath);
    LoudSpan s = FindLoudSpan(c);
    ASSERT_GE(s.startMs, 0);
    EXPECT_GT(s.endMs - s.startMs, 1100) << "the loop went on past the end of the file";
    EXPECT_LT(s.endMs - s.startMs, 2500);
    // No gap at the loop seams: every 10 ms window of the span is loud.
    const size_t window = 480;
    for (size_t w = static_cast<size_t>(s.startMs) / 10 + 1; w < static_cast<size_t>(s.endMs) / 10 - 1; ++w)
        ASSERT_GT(SideRms(c.frames, 0, w * window, (w + 1) * window), 1000) << "gap at " << w * 10 << " ms";
    double loud = SideRms(c.frames, 0, static_cast<size_t>(s.startMs + 100) * 48, static_cast<size_t>(s.endMs - 100) * 48);
    EXPECT_NEAR(loud, 32767 * TONE_AMPLITUDE / std::sqrt(2.0) * VolumeToGain(90), 32767 * 0.02);
    size_t total = c.frames.size() / 2;
    EXPECT_LT(SideRms(c.frames, 0, static_cast<size_t>(s.endMs + 10) * 48, total), 1.0);
}

TEST_F(SoundOutput, BadFilesAreRefusedWithoutDisturbingTheMix) {
    EXPECT_FALSE(PlayAudioChannel(0, NOT_OGG, 0, 0));
    EXPECT_FALSE(PlayAudioChannelRange(0, nullptr, PACK, 0, PACK_HEAD, 0, 0)) << "noise is no sound";
    EXPECT_FALSE(PlayAudioChannelRange(0, nullptr, PACK, 1u << 30, 100, 0, 0)) << "range outside the file";
    EXPECT_FALSE(IsAudioChannelPlaying(0));
    ASSERT_TRUE(PlayAudioChannel(0, BLIP, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return !IsAudioChannelPlaying(0); }, 5000)) << "a 15 ms sound ends and is released";
}

// With nothing to play the fader thread sleeps until an operation gives it work, and a
// sound played after that is still stepped and released.
TEST_F(SoundOutput, FaderSleepsWhileSilentAndWakesForTheNextSound) {
    ASSERT_TRUE(PlayAudioChannel(0, BLIP, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return !IsAudioChannelPlaying(0); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t before = GetAudioFaderPassCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(GetAudioFaderPassCount() - before, 1u) << "the fader steps while every channel is empty";

    SetAudioChannelVolume(1, 80);  // a level change with no sound wakes it, then it sleeps again
    ASSERT_TRUE(PlayAudioChannel(0, BLIP, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return !IsAudioChannelPlaying(0); }, 5000)) << "the sound after the sleep never ended";
    EXPECT_GT(GetAudioFaderPassCount(), before);
}
