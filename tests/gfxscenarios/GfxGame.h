// Game folders for the graphics scenario tests: a small picture set written as PNGs by the
// test, encoded by zarntool in the three CG formats (in a scrambled archive and loose), a
// scenario compiled by the tool, and the player run as a child process.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

namespace gfx {

namespace fs = std::filesystem;

using zarntest::Child;
using zarntest::ReadAll;
using zarntest::StartChild;
using zarntest::WriteBytes;

// Standard output of the program is dropped, its standard error goes to errPath.
inline int RunChild(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const fs::path& errPath, int boundSeconds = 60) {
    return zarntest::RunChild(program, args, env, "/dev/null", errPath, boundSeconds);
}

// ---------------------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------------------

// A picture as seen: top row first, blue, green, red; alpha per pixel (empty = opaque).
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> alpha;
    void Set(uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
};

inline Picture MakePicture(uint32_t w, uint32_t h, bool withAlpha) {
    Picture p;
    p.width = w;
    p.height = h;
    p.bgr.assign(static_cast<size_t>(w) * h * 3, 0);
    if (withAlpha) p.alpha.assign(static_cast<size_t>(w) * h, 255);
    return p;
}

inline uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// An RGBA PNG of the picture with stored (uncompressed) deflate blocks: a writer of its own,
// so that the alpha the tool turns into masks does not pass through the program's encoder.
inline std::vector<uint8_t> EncodeRgbaPng(const Picture& pic) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < pic.height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < pic.width; ++x) {
            const size_t i = static_cast<size_t>(y) * pic.width + x;
            raw.push_back(pic.bgr[i * 3 + 2]);
            raw.push_back(pic.bgr[i * 3 + 1]);
            raw.push_back(pic.bgr[i * 3]);
            raw.push_back(pic.alpha.empty() ? 255 : pic.alpha[i]);
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (raw.empty()) break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int k = 3; k >= 0; --k) z.push_back(static_cast<uint8_t>(adler >> (8 * k)));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&out](const char* type, const std::vector<uint8_t>& data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = Crc32(body.data(), body.size());
        for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {pic.width, pic.height})
        for (int k = 3; k >= 0; --k) ihdr.push_back(static_cast<uint8_t>(v >> (8 * k)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// Opaque pictures go through the program's own PNG encoder, pictures with alpha through the
// RGBA writer above.
inline std::vector<uint8_t> EncodePicturePng(const Picture& pic) {
    if (!pic.alpha.empty()) return EncodeRgbaPng(pic);
    std::vector<uint8_t> png;
    EncodePngStream(pic.width, pic.height, pic.bgr.data(), static_cast<size_t>(pic.width) * 3, &png);
    return png;
}

// A decoded PNG as top-down rows without padding (empty when it does not decode).
inline std::vector<uint8_t> DecodePngTopDown(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h) {
    DecodedImage d;
    if (png.empty() || !DecodeImageStream(png.data(), png.size(), &d)) return {};
    *w = d.width;
    *h = d.height;
    std::vector<uint8_t> out(static_cast<size_t>(d.width) * d.height * 3);
    const uint32_t stride = 3 * d.width + (d.width & 3);
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * d.width * 3], &d.bgr[static_cast<size_t>(y) * stride], d.width * 3);
    return out;
}

}  // namespace gfx
