// Cursor files written by hand byte by byte (an icon directory of cursor entries, each a
// device-independent bitmap with its AND mask), for the cursor decoder's tests and for the
// tests that need a cursor file in a game folder.
#pragma once

#include <cstdint>
#include <vector>

namespace cursorbytes {

inline void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// BITMAPINFOHEADER of a cursor image (the height counts the colour rows and the mask rows).
inline std::vector<uint8_t> DibHeader(int w, int h, int bpp, uint32_t coloursUsed = 0) {
    std::vector<uint8_t> b;
    Put32(&b, 40);
    Put32(&b, static_cast<uint32_t>(w));
    Put32(&b, static_cast<uint32_t>(2 * h));
    Put16(&b, 1);
    Put16(&b, static_cast<uint32_t>(bpp));
    for (int i = 0; i < 4; ++i) Put32(&b, 0);  // compression, size, resolutions
    Put32(&b, coloursUsed);
    Put32(&b, 0);
    return b;
}

struct Entry {
    int w, h, hotX, hotY;
    std::vector<uint8_t> image;
};

inline std::vector<uint8_t> CursorFile(const std::vector<Entry>& entries, uint16_t type = 2) {
    std::vector<uint8_t> b;
    Put16(&b, 0);
    Put16(&b, type);
    Put16(&b, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const Entry& e : entries) {
        b.push_back(static_cast<uint8_t>(e.w == 256 ? 0 : e.w));
        b.push_back(static_cast<uint8_t>(e.h == 256 ? 0 : e.h));
        b.push_back(0);
        b.push_back(0);
        Put16(&b, static_cast<uint32_t>(e.hotX));
        Put16(&b, static_cast<uint32_t>(e.hotY));
        Put32(&b, static_cast<uint32_t>(e.image.size()));
        Put32(&b, offset);
        offset += static_cast<uint32_t>(e.image.size());
    }
    for (const Entry& e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
    return b;
}

// 2 x 2, 32 bits: bottom row first (blue, green, red, alpha), then an AND mask of 2 rows.
inline std::vector<uint8_t> Argb2x2() {
    std::vector<uint8_t> b = DibHeader(2, 2, 32);
    const uint8_t rows[16] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80,   // bottom: opaque, half
                              0x70, 0x80, 0x90, 0x00, 0xA0, 0xB0, 0xC0, 0xFF};  // top: clear, opaque
    b.insert(b.end(), rows, rows + 16);
    for (int i = 0; i < 8; ++i) b.push_back(0xFF);  // the mask does not count with an alpha channel
    return b;
}

}  // namespace cursorbytes
