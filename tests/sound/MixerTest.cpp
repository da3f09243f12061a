// The mixer: volume curve, play once / repeat / endless loop without a gap, stop, smooth
// volume changes, resampling of a real file, and voices released while the mixer runs.
#include "SoundTestUtil.h"
#include "common/MemoryPcm.h"
#include "sound/Mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsounds;

namespace {

// A voice of a constant level for a given number of frames.
std::shared_ptr<MixVoice> ConstVoice(int rate, int frames, float value = 0.5f) {
    // A frame is two interleaved floats, so the vector holds twice the frame count; 4800 frames at
    // 48000 Hz are 9600 samples lasting a tenth of a second.
    auto v = std::make_shared<MixVoice>(
        std::make_unique<zarntest::MemoryPcmSource>(rate, std::vector<float>(2 * static_cast<size_t>(frames), value)));
    // Volume 100 maps to gain 1, so the tests can expect the source value itself in the output.
    v->SetVolume(100);
    return v;
}

// Renders blockCount blocks of 512 frames.
std::vector<float> RenderBlocks(Mixer& mixer, int blockCount) {
    std::vector<float> out(2 * 512 * static_cast<size_t>(blockCount));
    for (int b = 0; b < blockCount; ++b) mixer.RenderFloat(out.data() + 2 * 512 * b, 512);
    return out;
}

// Looks at the left sample only and takes exact zero as silence, so it suits constant voices but
// would miss the zero crossings of a tone.
size_t SoundingFrames(const std::vector<float>& out) {
    size_t n = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        if (out[i] != 0.0f) ++n;
    return n;
}

}  // namespace

// Each volume step below 100 is 0.6 dB: 90 gives -6 dB or 0.501, and 50 gives -30 dB or 0.0316.
// Volume 1 still sounds at -59.4 dB, while 0 and below are cut to exactly zero and values above
// 100 stay at gain 1.
TEST(SoundVolume, CurveIsDecibelLinearWithMuteAtZero) {
    struct Case {
        float volume;
        float gain;
    } cases[] = {
        {100, 1.0f}, {150, 1.0f}, {90, 0.501187f}, {50, 0.0316228f}, {20, 0.00398107f},
        {1, 0.00107152f}, {0, 0.0f}, {-5, 0.0f},
    };
    // The tolerance scales with the gain; the small constant keeps it above zero for the muted
    // rows.
    for (const Case& c : cases) EXPECT_NEAR(VolumeToGain(c.volume), c.gain, c.gain * 1e-4 + 1e-9) << c.volume;
    for (float v = 1; v <= 100; v += 1) EXPECT_LT(VolumeToGain(v - 1), VolumeToGain(v)) << v;
}

TEST(SoundMixer, RepeatCountPlaysTheSoundThatManyTimesMore) {
    struct Case {
        int32_t loops;
        size_t frames;
    } cases[] = {{0, 4800}, {1, 9600}, {3, 19200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loops);
        Mixer mixer(48000);
        auto v = ConstVoice(48000, 4800);
        v->Play(c.loops);
        mixer.Add(v);
        std::vector<float> out;
        int blocks = 0;
        // The block limit turns a voice that never ends into a failed check instead of a hang; the
        // longest case needs 38 blocks.
        while (v->IsPlaying() && blocks < 200) {
            std::vector<float> block = RenderBlocks(mixer, 1);
            out.insert(out.end(), block.begin(), block.end());
            ++blocks;
        }
        EXPECT_FALSE(v->IsPlaying());
        // For 4800 frames, nine blocks carry 4608 and the tenth carries the last 192, so ten
        // blocks are expected. A length that is an exact multiple of 512 would need one more block
        // to notice the end.
        EXPECT_EQ(SoundingFrames(out), c.frames);
        // Every frame of the sound is mixed before IsPlaying turns false.
        EXPECT_EQ(static_cast<size_t>(blocks), (c.frames + 511) / 512 + (c.frames % 512 == 0 ? 1 : 0));
    }
}

TEST(SoundMixer, EndlessLoopHasNoGapAcrossTheSeam) {
    Mixer mixer(48000);
    auto v = ConstVoice(44100, 1000);  // resampled, so the seams fall between output frames
    v->Play(-1);
    mixer.Add(v);
    std::vector<float> out = RenderBlocks(mixer, 100);  // about 50 loops
    // The check starts after the first block, once the level is steady; a gap at a seam would show
    // as a sample away from 0.5.
    for (size_t i = 2 * 512; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.5f) << "sample " << i;
    EXPECT_TRUE(v->IsPlaying());

    v->Stop();
    EXPECT_FALSE(v->IsPlaying());
    std::vector<float> after = RenderBlocks(mixer, 2);
    // IsPlaying turns false at once, but the output is given 128 frames to reach silence.
    for (size_t i = 2 * 128; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << "silent after the stop";
}

TEST(SoundMixer, PlayAgainStartsFromTheFirstFrame) {
    Mixer mixer(48000);
    auto v = ConstVoice(48000, 3000);
    v->Play(0);
    mixer.Add(v);
    EXPECT_EQ(SoundingFrames(RenderBlocks(mixer, 10)), 3000u);
    EXPECT_FALSE(v->IsPlaying());
    // The voice is not added a second time: one that has finished but was not released must still
    // be mixed after another Play.
    v->Play(0);
    EXPECT_TRUE(v->IsPlaying());
    EXPECT_EQ(SoundingFrames(RenderBlocks(mixer, 10)), 3000u);
}

TEST(SoundMixer, VolumeChangeRampsWithoutAStep) {
    Mixer mixer(48000);
    auto v = ConstVoice(48000, 48000);
    v->Play(0);
    mixer.Add(v);
    RenderBlocks(mixer, 2);
    v->SetVolume(20);
    std::vector<float> out = RenderBlocks(mixer, 2);
    float largestStep = 0;
    // The level falls by about 0.498, which over 512 frames is roughly 0.00097 per frame, below
    // the limit of 0.00195. A sudden change, or a ramp squeezed into 128 frames, would exceed it.
    for (size_t i = 2; i < out.size(); i += 2) largestStep = std::max(largestStep, std::abs(out[i] - out[i - 2]));
    EXPECT_LT(largestStep, 0.5f / 256) << "the change is spread over the block";
    EXPECT_NEAR(out[2 * 511], 0.5f * VolumeToGain(20), 1e-4);
    EXPECT_NEAR(out.back(), 0.5f * VolumeToGain(20), 1e-6);
}

TEST(SoundMixer, RealFileIsResampledToTheOutputRateAtItsPitch) {
    auto src = OpenVorbisFile(SoundDataPath(TONE_STEREO), 0, 0);
    ASSERT_TRUE(src);
    Mixer mixer(48000);
    auto v = std::make_shared<MixVoice>(std::move(src));
    v->SetVolume(100);
    v->Play(0);
    mixer.Add(v);
    std::vector<float> out = RenderBlocks(mixer, 100);
    EXPECT_FALSE(v->IsPlaying());
    size_t last = 0;
    // Either side counts as sound, because one tone can cross zero while the other does not.
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (out[2 * i] != 0.0f || out[2 * i + 1] != 0.0f) last = i;
    EXPECT_NEAR(static_cast<double>(last), 48000.0, 3.0);
    EXPECT_NEAR(ZeroCrossings(out, 0, 0, 48000), 880, 6);
    EXPECT_NEAR(ZeroCrossings(out, 1, 0, 48000), 1320, 6);
    EXPECT_NEAR(SideRms(out, 0, 2000, 46000), TONE_AMPLITUDE / std::sqrt(2.0), 0.02);
}

TEST(SoundMixer, ReleasedVoicesAreDroppedWhileTheMixerRuns) {
    Mixer mixer(48000);
    std::atomic<bool> run{true};
    std::thread mixing([&] {
        std::vector<int16_t> block(2 * 256);
        while (run.load()) mixer.Render(block.data(), 256);
    });
    for (int i = 0; i < 300; ++i) {
        auto v = ConstVoice(44100, 20000);
        // Voices such as number 0 loop endlessly and are never stopped, so Release alone has to
        // get them dropped.
        v->Play(i % 3 == 0 ? -1 : 0);
        mixer.Add(v);
        if (i % 2) v->Stop();
        v->Release();  // the handle lets go at once; the mixer holds the rest
    }
    auto unplayed = ConstVoice(44100, 100);
    mixer.Add(unplayed);
    unplayed->Release();
    // Mixing goes on during this wait, which is limited to 5000 sleeps so that a voice left behind
    // fails the count below.
    for (int wait = 0; wait < 5000 && mixer.VoiceCount() != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run = false;
    // The thread uses the mixer and the flag by reference, so it must be joined before they go out
    // of scope.
    mixing.join();
    EXPECT_EQ(mixer.VoiceCount(), 0u);
}

TEST(SoundMixer, LoudMixIsClippedNotWrapped) {
    Mixer mixer(48000);
    std::vector<std::shared_ptr<MixVoice>> voices;
    for (int i = 0; i < 4; ++i) {
        voices.push_back(ConstVoice(48000, 48000, 0.9f));
        voices.back()->Play(0);
        mixer.Add(voices.back());
    }
    std::vector<int16_t> out(2 * 512);
    mixer.Render(out.data(), 512);
    // The second call overwrites the first block, so only settled output is checked. Four voices
    // at 0.9 add up to 3.6, far beyond the 16-bit range, and must stay at 32767.
    mixer.Render(out.data(), 512);
    for (int16_t s : out) ASSERT_EQ(s, 32767);
}
