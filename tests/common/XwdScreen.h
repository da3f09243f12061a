// Screenshots of a virtual X server taken with xwd: the XWD file read into rows of pixels, and
// the place where a frame appears exactly in it. Header only, like the rest of tests/common.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zarntest {

inline uint32_t BigEndian32(const std::string& b, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) | static_cast<uint8_t>(b[at + 3]);
}

// A screenshot as top-down rows of blue, green, red.
struct Screen {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads an XWD file (ZPixmap, true colour, 24 or 32 bits per pixel): the header's fields are
// big-endian 32-bit words; pixels are in the header's byte order and split by its masks.
inline bool ReadXwd(const std::string& file, Screen* out) {
    if (file.size() < 100) return false;
    uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = BigEndian32(file, 4 * static_cast<size_t>(i));
    const uint32_t headerSize = h[0], format = h[2], width = h[4], height = h[5], byteOrder = h[7];
    const uint32_t bitsPerPixel = h[11], bytesPerLine = h[12], masks[3] = {h[16], h[15], h[14]}, colours = h[19];
    if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0) return false;
    const size_t bpp = bitsPerPixel / 8;
    const size_t start = static_cast<size_t>(headerSize) + 12 * static_cast<size_t>(colours);
    if (bytesPerLine < width * bpp || start + static_cast<size_t>(bytesPerLine) * height > file.size()) return false;
    out->width = width;
    out->height = height;
    out->bgr.assign(static_cast<size_t>(width) * height * 3, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + start + static_cast<size_t>(y) * bytesPerLine + x * bpp;
            uint32_t v = 0;
            for (size_t k = 0; k < bpp; ++k) v |= static_cast<uint32_t>(p[byteOrder == 0 ? k : bpp - 1 - k]) << (8 * k);
            for (int c = 0; c < 3; ++c) {
                uint32_t m = masks[c], s = 0;
                if (m == 0) continue;
                while (((m >> s) & 1) == 0) ++s;
                out->bgr[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>((v & m) >> s);
            }
        }
    return true;
}

// Where the frame (top-down rows, w x h) appears exactly in the screen; false when nowhere.
// Candidates come from the frame's first pixel that is not black.
inline bool FindFrame(const Screen& s, const std::vector<uint8_t>& frame, uint32_t w, uint32_t h, uint32_t* fx, uint32_t* fy) {
    size_t key = 0;
    while (key < static_cast<size_t>(w) * h && frame[key * 3] == 0 && frame[key * 3 + 1] == 0 && frame[key * 3 + 2] == 0) ++key;
    if (key == static_cast<size_t>(w) * h || s.width < w || s.height < h) return false;
    const uint32_t kx = static_cast<uint32_t>(key % w), ky = static_cast<uint32_t>(key / w);
    for (uint32_t y = ky; y + (h - ky) <= s.height; ++y)
        for (uint32_t x = kx; x + (w - kx) <= s.width; ++x) {
            if (std::memcmp(s.At(x, y), &frame[key * 3], 3) != 0) continue;
            const uint32_t ox = x - kx, oy = y - ky;
            bool same = true;
            for (uint32_t r = 0; r < h && same; ++r) same = std::memcmp(s.At(ox, oy + r), &frame[static_cast<size_t>(r) * w * 3], w * 3) == 0;
            if (same) {
                *fx = ox;
                *fy = oy;
                return true;
            }
        }
    return false;
}


}  // namespace zarntest
