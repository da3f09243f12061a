// Ogg Vorbis decoding for the sound library. A sound is a whole file or a byte range of
// one (an entry of a packed archive); the decoder never reads outside that range.
// Decoded audio is handed out as interleaved stereo floats at the stream's own rate
// (mono is doubled, channels beyond the first two are dropped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A pull source of stereo frames, the unit the mixer works on.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual int SampleRate() const = 0;
    // Fills up to maxFrames stereo frames (2 floats each) and returns how many were
    // written; 0 means the end of the sound (a decode error also ends it).
    virtual int Read(float* stereo, int maxFrames) = 0;
    // Back to the first frame, for loops and replays. False when the source cannot seek.
    virtual bool Rewind() = 0;
};

// Opens the bytes [offset, offset + size) of a file; offset 0 and size 0 mean the whole
// file. Null (with a reason in *error when given) when the file is missing, the range
// lies outside the file, or the bytes are not an Ogg Vorbis stream we can play.
std::unique_ptr<PcmSource> OpenVorbisFile(const std::string& hostPath, uint64_t offset, uint64_t size,
                                          std::string* error = nullptr);
// The same over a copy of bytes held in memory.
std::unique_ptr<PcmSource> OpenVorbisMemory(const uint8_t* data, size_t size, std::string* error = nullptr);
