// Helpers shared by the sound tests.
#pragma once

#include "TestSounds.h"
#include "common/Files.h"
#include "platform/VorbisDecoder.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

inline std::string SoundDataPath(const std::string& name) { return std::string(ZARN_SOUND_DATA_DIR) + "/" + name; }

using zarntest::ReadBytes;

// Decodes at most maxFrames stereo frames.
inline std::vector<float> DecodeAll(PcmSource& src, size_t maxFrames = 10 * 48000) {
    std::vector<float> out;
    std::vector<float> buf(2 * 1024);
    while (out.size() / 2 < maxFrames) {
        int n = src.Read(buf.data(), 1024);
        if (n <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
    }
    return out;
}

// Root mean square of one side (0 left, 1 right) of interleaved frames [begin, end).
template <typename T>
double SideRms(const std::vector<T>& frames, int side, size_t begin, size_t end) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = begin; i < end && 2 * i + 1 < frames.size(); ++i, ++n) {
        double x = static_cast<double>(frames[2 * i + side]);
        sum += x * x;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Sign changes of one side, a measure of its pitch.
template <typename T>
int ZeroCrossings(const std::vector<T>& frames, int side, size_t begin, size_t end) {
    int count = 0;
    bool havePrev = false, prevNeg = false;
    for (size_t i = begin; i < end && 2 * i + 1 < frames.size(); ++i) {
        double x = static_cast<double>(frames[2 * i + side]);
        if (x == 0) continue;
        bool neg = x < 0;
        if (havePrev && neg != prevNeg) ++count;
        prevNeg = neg;
        havePrev = true;
    }
    return count;
}
