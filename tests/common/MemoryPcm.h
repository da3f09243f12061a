// A sound held in memory as interleaved stereo float frames, for the mixer tests and benchmark.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/VorbisDecoder.h"

namespace zarntest {

class MemoryPcmSource final : public PcmSource {
public:
    MemoryPcmSource(int rate, std::vector<float> stereo) : rate_(rate), pcm_(std::move(stereo)) {}
    int SampleRate() const override { return rate_; }
    int Read(float* out, int maxFrames) override {
        const int n = std::min(maxFrames, static_cast<int>(pcm_.size() / 2) - pos_);
        std::copy(pcm_.begin() + 2 * pos_, pcm_.begin() + 2 * (pos_ + n), out);
        pos_ += n;
        return n;
    }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }

private:
    int rate_;
    std::vector<float> pcm_;
    int pos_ = 0;
};

}  // namespace zarntest
