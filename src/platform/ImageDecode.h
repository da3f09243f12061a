// Decoding (and, for the tools and tests, PNG encoding) of image streams held in memory (PNG, JPEG, BMP, GIF and the other formats the
// image library reads) into 24-bit BGR rows in the program's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // 24-bit pixels, bytes blue, green, red; row stride 3 * width + (width & 3) (padding 0).
    // Rows in the stream's order: rows[0] is the stream's first row. The program uses them as
    // bottom-up rows, so the stream's first row is the bottom row on screen.
    std::vector<uint8_t> bgr;
    // Alpha per pixel (width * height, same row order, no padding) when the stream has an alpha
    // channel or a transparent colour; empty otherwise. Colours are not premultiplied.
    std::vector<uint8_t> alpha;
};

// Largest picture accepted (both sides fit the 16-bit image header; the area bounds memory).
constexpr uint32_t DECODE_MAX_SIDE = 65535;
constexpr uint64_t DECODE_MAX_PIXELS = 64ull * 1024 * 1024;

// False for data no decoder recognises, a corrupt stream, or a picture beyond the limits.
// Every picture size the stream declares is checked before the decoder runs (for GIF the
// size of every image in it, which may exceed the logical screen). Thread-safe (decodes are
// serialised inside).
bool DecodeImageStream(const uint8_t* data, size_t size, DecodedImage* out);

// What the first bytes of an image stream say about the whole stream, so that a reader can
// refuse it before reading it all.
enum class StreamProbe {
    Refused,   // not a format the decoder takes, or a picture beyond the limits
    NeedMore,  // the picture size lies beyond the bytes given (only when they are a prefix)
    Bounded,   // *maxBytes: the largest stream a picture of the declared size can make
};
// data, size: the first bytes of the stream (complete = they are the whole stream). The bound
// is generous (16 bytes a pixel, 64 a row and 1 MiB of other chunks and segments): a stream
// larger than it is refused unread.
StreamProbe ProbeImageStreamBound(const uint8_t* data, size_t size, bool complete, uint64_t* maxBytes);
// The bound for a declared width x height.
uint64_t GetImageStreamByteBound(uint64_t width, uint64_t height);

// Encodes 24-bit BGR rows as a PNG stream: rows[0] (at bgr) becomes the stream's first row;
// stride = bytes per row in the input. False for an empty or oversized picture.
bool EncodePngStream(uint32_t width, uint32_t height, const uint8_t* bgr, size_t stride, std::vector<uint8_t>* out);
