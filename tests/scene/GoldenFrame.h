// Golden frames: a picture compared exactly with a PNG in tests/golden/. Re-record on purpose
// with ZARN_REGOLD=1 (the test then writes the PNG and passes); look at the new PNGs before
// committing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/CGImage.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

inline std::string GoldenPath(const std::string& name) {
    return std::string(ZARN_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// Top row first, 3 bytes per pixel, no padding.
inline std::vector<uint8_t> TopDownPixels(const CGImage& pic) {
    const uint32_t w = pic.Width(), h = pic.Height();
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 3; ++x)
            out[(static_cast<size_t>(y) * w * 3) + x] = pic.bits[static_cast<size_t>(h - 1 - y) * pic.Stride() + x];
    return out;
}

// Compares a picture (top row first, 3 bytes per pixel blue, green, red, no padding) with the
// golden PNG `name`; with ZARN_REGOLD=1 writes it instead. On a difference the actual picture is
// written beside the test's temporary files.
inline void ExpectGoldenPixels(const std::vector<uint8_t>& actual, uint32_t w, uint32_t h, const std::string& name) {
    ASSERT_EQ(actual.size(), static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePngStream(w, h, actual.data(), static_cast<size_t>(w) * 3, &png));
    const char* regold = std::getenv("ZARN_REGOLD");
    if (regold != nullptr && std::string(regold) == "1") {
        ASSERT_TRUE(WriteHostFileAtomic(GoldenPath(name), png.data(), png.size())) << GoldenPath(name);
        return;
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadHostFile(GoldenPath(name), &file)) << "missing golden " << GoldenPath(name)
                                                       << " (record with ZARN_REGOLD=1)";
    DecodedImage golden;
    ASSERT_TRUE(DecodeImageStream(file.data(), file.size(), &golden));
    ASSERT_EQ(golden.width, w);
    ASSERT_EQ(golden.height, h);
    const uint32_t stride = CgStride(w);
    size_t differing = 0;
    int firstX = -1, firstY = -1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                if (golden.bgr[static_cast<size_t>(y) * stride + 3 * x + k] != actual[(static_cast<size_t>(y) * w + x) * 3 + k]) {
                    if (differing++ == 0) {
                        firstX = static_cast<int>(x);
                        firstY = static_cast<int>(y);
                    }
                    break;
                }
    if (differing != 0) {
        const std::string out = testing::TempDir() + name + ".actual.png";
        WriteHostFileAtomic(out, png.data(), png.size());
        ADD_FAILURE() << name << ": " << differing << " pixels differ, first at (" << firstX << ", " << firstY
                      << "); actual frame written to " << out;
    }
}

inline void ExpectGoldenFrame(const CGImage& pic, const std::string& name) {
    ASSERT_TRUE(pic.HasImage());
    ExpectGoldenPixels(TopDownPixels(pic), pic.Width(), pic.Height(), name);
}
