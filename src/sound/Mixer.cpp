#include "sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t DECODE_FRAMES = 4096;  // decoded frames held per voice
constexpr int DECLICK_FRAMES = 128;     // a stopped sound fades to silence over this many frames

}  // namespace

float VolumeToGain(float volume) {
    if (!(volume > 0.0f)) return 0.0f;  // also catches NaN
    if (volume >= 100.0f) return 1.0f;
    return std::pow(10.0f, (volume - 100.0f) * VOLUME_DB_PER_STEP / 20.0f);
}

void MixVoice::Play(int32_t loopCount) {
    if (released.load()) return;
    loops.store(loopCount);
    uint64_t s = playState.load();
    while (!playState.compare_exchange_weak(s, (((s >> 1) + 1) << 1) | 1)) {
    }
}

void MixVoice::Stop() {
    uint64_t s = playState.load();
    while ((s & 1) && !playState.compare_exchange_weak(s, s & ~uint64_t{1})) {
    }
}

Mixer::Mixer(int outputRate) : rate_(outputRate > 0 ? outputRate : 48000) {}

void Mixer::Add(const std::shared_ptr<MixVoice>& voice) {
    if (voice->queued.exchange(true)) return;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(voice);
}

size_t Mixer::VoiceCount() {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return pending_.size() + held_.load();
}

bool Mixer::Refill(MixVoice& v) {
    size_t keepFrom = std::min(v.inPos, v.inLen);
    if (keepFrom) {
        std::memmove(v.in.data(), v.in.data() + 2 * keepFrom, (v.inLen - keepFrom) * 2 * sizeof(float));
        v.inLen -= keepFrom;
        v.inPos -= keepFrom;
    }
    if (v.ended) return v.inPos + 1 < v.inLen;
    const size_t cap = v.in.size() / 2 - 1;  // one frame stays free for the silent tail
    while (v.inLen < cap) {
        v.fresh = false;
        int got = v.source->Read(v.in.data() + 2 * v.inLen, static_cast<int>(cap - v.inLen));
        if (got > 0) {
            v.inLen += static_cast<size_t>(got);
            v.framesSinceRewind += got;
            continue;
        }
        // End of the source: loop back without a gap, or finish with one silent frame so
        // that the last frame is interpolated toward silence. A source that gives nothing
        // after a rewind ends too, so an empty loop cannot spin.
        if (v.loopsLeft != 0 && v.framesSinceRewind > 0 && v.source->Rewind()) {
            if (v.loopsLeft > 0) --v.loopsLeft;
            v.framesSinceRewind = 0;
            continue;
        }
        v.in[2 * v.inLen] = v.in[2 * v.inLen + 1] = 0.0f;
        ++v.inLen;
        v.ended = true;
        break;
    }
    return v.inPos + 1 < v.inLen;
}

int Mixer::Produce(MixVoice& v, float* out, int frames) {
    int produced = 0;
    while (produced < frames) {
        if (v.inPos + 1 >= v.inLen && !Refill(v)) break;
        const float* in = v.in.data();
        if (v.step == (1ull << 32) && v.frac == 0) {
            size_t n = std::min<size_t>(v.inLen - 1 - v.inPos, static_cast<size_t>(frames - produced));
            std::memcpy(out + 2 * produced, in + 2 * v.inPos, n * 2 * sizeof(float));
            v.inPos += n;
            produced += static_cast<int>(n);
            continue;
        }
        size_t pos = v.inPos;
        uint32_t frac = v.frac;
        const uint64_t step = v.step;
        const size_t last = v.inLen - 1;
        constexpr float FRAC_SCALE = 1.0f / 4294967296.0f;
        while (produced < frames && pos < last) {
            const float* a = in + 2 * pos;
            float f = static_cast<float>(frac) * FRAC_SCALE;
            out[2 * produced] = a[0] + (a[2] - a[0]) * f;
            out[2 * produced + 1] = a[1] + (a[3] - a[1]) * f;
            ++produced;
            uint64_t next = static_cast<uint64_t>(frac) + step;
            pos += static_cast<size_t>(next >> 32);
            frac = static_cast<uint32_t>(next);
        }
        v.inPos = pos;
        v.frac = frac;
    }
    return produced;
}

void Mixer::RenderFloat(float* out, int frames) {
    if (frames <= 0) return;
    if (!MixFloat(out, frames)) std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
}

bool Mixer::MixFloat(float* out, int frames) {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        for (auto& p : pending_) voices_.push_back(std::move(p));
        pending_.clear();
        held_ = voices_.size();
    }
    // No voice held: silence, and out is left alone.
    if (voices_.empty()) return false;
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    if (scratch_.size() < 2 * static_cast<size_t>(frames)) scratch_.resize(2 * static_cast<size_t>(frames));

    for (auto& vp : voices_) {
        MixVoice& v = *vp;
        uint64_t state = v.playState.load();
        uint64_t generation = state >> 1;
        bool playing = (state & 1) != 0;
        if (generation != v.seenGeneration) {
            // A (new) Play: start from the first frame.
            v.seenGeneration = generation;
            bool ok = v.source != nullptr;
            if (ok && !v.fresh) ok = v.source->Rewind();
            if (v.in.empty()) v.in.resize(2 * (DECODE_FRAMES + 1));
            v.inPos = v.inLen = 0;
            v.frac = 0;
            v.ended = false;
            v.framesSinceRewind = 0;
            v.loopsLeft = v.loops.load();
            v.currentGain = 0.0f;
            v.step = ok ? (static_cast<uint64_t>(v.source->SampleRate()) << 32) / static_cast<uint64_t>(rate_)
                        : (1ull << 32);
            v.active = ok;
            if (!ok) {
                uint64_t expect = (generation << 1) | 1;
                v.playState.compare_exchange_strong(expect, generation << 1);
            }
        }
        if (!v.active) continue;

        bool stopping = !playing || v.released.load();
        int want = stopping ? std::min(frames, DECLICK_FRAMES) : frames;
        int n = Produce(v, scratch_.data(), want);
        float target = stopping ? 0.0f : v.gain.load();
        float g = v.currentGain;
        float dg = n > 0 ? (target - g) / static_cast<float>(n) : 0.0f;
        const float* s = scratch_.data();
        for (int i = 0; i < n; ++i) {
            g += dg;
            out[2 * i] += s[2 * i] * g;
            out[2 * i + 1] += s[2 * i + 1] * g;
        }
        v.currentGain = target;
        if (stopping) {
            v.active = false;
        } else if (n < frames) {
            // The last frame is mixed: the sound no longer plays, unless a new Play came.
            v.active = false;
            uint64_t expect = (generation << 1) | 1;
            v.playState.compare_exchange_strong(expect, generation << 1);
        }
    }
    // Voices whose handles are gone and that are silent now are dropped; the last
    // reference may be here, so the decoder is freed on this thread.
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [](const std::shared_ptr<MixVoice>& v) { return v->released.load() && !v->active; }),
                  voices_.end());
    held_ = voices_.size();
    return true;
}

void Mixer::Render(int16_t* out, int frames) {
    if (frames <= 0) return;
    if (accum_.size() < 2 * static_cast<size_t>(frames)) accum_.resize(2 * static_cast<size_t>(frames));
    if (!MixFloat(accum_.data(), frames)) {
        // Nothing plays: the sink is handed silence without mixing or converting.
        std::memset(out, 0, 2 * static_cast<size_t>(frames) * sizeof(int16_t));
        return;
    }
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) {
        float x = accum_[i] * 32767.0f;
        x = x > 32767.0f ? 32767.0f : (x < -32768.0f ? -32768.0f : x);
        out[i] = static_cast<int16_t>(std::lrintf(x));
    }
}
