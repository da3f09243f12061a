// Byte builders for hand-written image fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& Str(const char* s) {
        v.insert(v.end(), s, s + std::strlen(s));
        return *this;
    }
    Bytes& U8(uint32_t x) {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& U16(uint32_t x) { return U8(x).U8(x >> 8); }
    Bytes& U32(uint32_t x) { return U16(x).U16(x >> 16); }
    Bytes& Px(uint8_t b, uint8_t g, uint8_t r) { return U8(b).U8(g).U8(r); }
    Bytes& Raw(const std::vector<uint8_t>& o) {
        v.insert(v.end(), o.begin(), o.end());
        return *this;
    }
    Bytes& Zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
};

// The 80 bytes in front of the runs of a "ZARNCG00" file.
inline Bytes Cg00Head(uint16_t w, uint16_t h, bool mask, uint16_t ox = 0, uint16_t oy = 0) {
    const uint32_t stride = 3 * w + (w & 3);
    Bytes b;
    b.Str("ZARNCG00").U16(ox).U16(oy).U16(w).U16(h).U32(0).U32(0).U32(44 + stride * h).U32(mask ? uint32_t(w) * h : 0).U32(0).U32(0);
    b.U32(40).U32(w).U32(h).U16(1).U16(24).U32(0).U32(stride * h).U32(0).U32(0).U32(0).U32(0);
    return b;
}

// A 24-bit BMP (bottom-up rows as BMP stores them) of w x h, pixels given top row first.
inline std::vector<uint8_t> MakeBmp(uint32_t w, uint32_t h, const std::vector<uint8_t>& bgrTopDown) {
    const uint32_t row = (w * 3 + 3) & ~3u;
    Bytes b;
    b.Str("BM").U32(54 + row * h).U32(0).U32(54);
    b.U32(40).U32(w).U32(h).U16(1).U16(24).U32(0).U32(row * h).U32(2835).U32(2835).U32(0).U32(0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t src = h - 1 - y;
        b.v.insert(b.v.end(), bgrTopDown.begin() + src * w * 3, bgrTopDown.begin() + (src + 1) * w * 3);
        b.Zeros(row - w * 3);
    }
    return b.v;
}

// A file in a fresh temporary folder of the test.
inline std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto dir = std::filesystem::temp_directory_path() / ("zarn_images_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}
