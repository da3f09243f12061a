// The mixer of the sound library: every playing sound is a MixVoice, shared between its
// instance handle (script, fader and main threads, under gAudioLock) and the mixer thread.
// The handle side only writes atomics; decoding, resampling and mixing happen on the
// mixer thread, which drops a voice once its handle has been released.
#pragma once

#include "platform/VorbisDecoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The 0..100 volume scale of the channels as an amplitude factor. One curve, linear in
// decibels: 100 is 0 dB and every step down is 0.6 dB quieter, so 20 (the level every
// sound starts from and every fade falls to before its last jump) is -48 dB, nearly
// silent; 0 and below are mute; above 100 counts as 100.
constexpr float VOLUME_DB_PER_STEP = 0.6f;
float VolumeToGain(float volume);

struct MixVoice {
    explicit MixVoice(std::unique_ptr<PcmSource> pcm) : source(std::move(pcm)) {}

    // Handle side (any thread).
    void Play(int32_t loopCount);  // -1 endless, 0 once, n > 0 once and then n repeats
    void Stop();
    void SetVolume(float volume) { gain.store(VolumeToGain(volume)); }
    bool IsPlaying() const { return (playState.load() & 1) != 0; }
    void Release() { released.store(true); }

    std::unique_ptr<PcmSource> source;     // read by the mixer thread only, once queued
    std::atomic<uint64_t> playState{0};    // play generation x 2 + playing bit
    std::atomic<int32_t> loops{0};
    std::atomic<float> gain{0.0f};
    std::atomic<bool> released{false};
    std::atomic<bool> queued{false};

    // Mixer thread only.
    uint64_t seenGeneration = 0;
    bool active = false;
    bool fresh = true;           // nothing read from the source yet
    bool ended = false;          // the source gave its last frame, the tail is queued
    float currentGain = 0.0f;
    int32_t loopsLeft = 0;
    int64_t framesSinceRewind = 0;
    uint64_t step = 1ull << 32;  // source frames per output frame, 32.32 fixed point
    uint32_t frac = 0;           // position between inPos and the next frame, 0.32 fixed point
    std::vector<float> in;       // decoded stereo frames
    size_t inPos = 0, inLen = 0;
};

class Mixer {
public:
    explicit Mixer(int outputRate);
    int OutputRate() const { return rate_; }

    // Any thread: the voice takes part in mixing from the next block on.
    void Add(const std::shared_ptr<MixVoice>& voice);

    // Mixer thread: mixes the next frames into out (interleaved stereo).
    void Render(int16_t* out, int frames);
    void RenderFloat(float* out, int frames);

    size_t VoiceCount();  // voices still held (including pending ones)

private:
    // Fills out with the voice's next frames at the output rate; returns how many, fewer
    // than frames when the sound ended.
    int Produce(MixVoice& v, float* out, int frames);
    bool Refill(MixVoice& v);
    // Mixes into out (filled with silence first); false, with out untouched, when no voice is
    // held (the output is silence).
    bool MixFloat(float* out, int frames);

    int rate_;
    std::mutex pendingMutex_;
    std::vector<std::shared_ptr<MixVoice>> pending_;
    std::vector<std::shared_ptr<MixVoice>> voices_;
    std::vector<float> accum_, scratch_;
    std::atomic<size_t> held_{0};  // voices_.size() as seen from other threads
};
