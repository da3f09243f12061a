// Writers of the image file formats (used by zarntool and by the tests): "ZARNCG00",
// "ZARNCG01"/"ZARNCG02" (PNG streams), "ZARNMSK00" and AniMove files.
#pragma once

#include <cstdint>
#include <vector>

// A picture as it is seen: top row first, 3 bytes per pixel (blue, green, red) without row
// padding, and optionally alpha (width * height bytes, top row first) that becomes the mask.
struct EncodePicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> alpha;
};

// Run-length codes shared by the formats: 16-bit counts; top bit set = (count & 0x7FFF)
// literal values follow; clear = one value follows, repeated count times. Values are `unit`
// bytes wide (3 for pixels, 1 for mask samples).
void AppendRuns(std::vector<uint8_t>* out, const uint8_t* values, uint32_t count, uint32_t unit);

// "ZARNCG00" with the picture's alpha as mask when withMask (opaque 255 when the picture has
// no alpha). False for an empty picture or one beyond 65535 pixels a side.
bool EncodeCg00(const EncodePicture& picture, bool withMask, std::vector<uint8_t>* out, uint16_t offsetX = 0,
                uint16_t offsetY = 0);
// "ZARNCG01" (format 1) or "ZARNCG02" (format 2) from ready image and mask streams (mask
// empty = none): streams scrambled by the format's rule, the head scrambled (keyed by the
// final file size) unless plainHead.
bool AssembleCgStreamFile(int format, const std::vector<uint8_t>& imageStream, const std::vector<uint8_t>& maskStream,
                          bool plainHead, std::vector<uint8_t>* out);
// The same with PNG streams of the picture (stored upside down, as the format wants) and,
// when withMask, a grey PNG of its alpha.
bool EncodeCgStreamFile(const EncodePicture& picture, int format, bool withMask, bool plainHead,
                        std::vector<uint8_t>* out);
// "ZARNMSK00" from width * height samples, top row first.
bool EncodeMsk(uint32_t width, uint32_t height, const uint8_t* samples, std::vector<uint8_t>* out);

struct AniMoveFrameSource {
    std::vector<uint8_t> file;   // a complete "ZARNCG00"/"ZARNCG01"/"ZARNCG02" file
    uint32_t displayMs = 100;
};
// AniMove file: frames stored one after another in order. False without frames or when the
// loop frame lies outside them.
bool EncodeAniMove(const std::vector<AniMoveFrameSource>& frames, uint32_t loopFrame, std::vector<uint8_t>* out);
