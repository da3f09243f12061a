// Image sizes at and past the limits: every constructor, the turned copies and the software
// rotation compute their byte counts in 64 bits and refuse areas over CG_MAX_PIXELS (64 Mi
// pixels) instead of allocating a block too small for the pixels they then write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "graphics/CGImage.h"
#include "graphics/ImageTransform.h"

namespace {

struct SizeCase {
    uint32_t width, height;
    bool allowed;
};
// 40000 x 40000 once overflowed the 32-bit pixel byte count (4.8e9 bytes wrapped to 505 MB).
const SizeCase kSizes[] = {
    {1, 1, true},
    {8192, 8192, true},        // exactly 64 Mi pixels
    {65535, 1024, true},       // the widest at the limit
    {8192, 8193, false},       // one row past
    {65535, 1025, false},
    {40000, 40000, false},
    {65535, 65535, false},
    {0, 10, false},
    {10, 0, false},
};

TEST(ImageSizeLimit, ConstructorsAllocateWhatTheyWriteOrRefuse) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(CgSizeAllowed(c.width, c.height), c.allowed);
        const uint16_t w = uint16_t(c.width), h = uint16_t(c.height);
        const uint64_t rows = CgPixelBytes(w, h);
        {
            CGImage img;
            ASSERT_EQ(CreateCGImage(&img, w, h, true), c.allowed);
            EXPECT_EQ(img.HasImage(), c.allowed);
            if (c.allowed) {
                EXPECT_EQ(img.header->pixelBytes, 44 + rows);
                EXPECT_EQ(img.header->maskBytes, uint64_t(w) * h);
                EXPECT_EQ(img.info->sizeImage, rows);
                EXPECT_EQ(img.block->size, 84 + rows + uint64_t(w) * h);
                // The far corners lie inside the block (the address sanitizer checks it).
                GetCgbPixelPtr(img, w - 1, 0)[2] = 1;
                *GetCgbMaskPtr(img, w - 1, 0) = 1;
            }
        }
        {
            CGImage img;
            ASSERT_EQ(CreateGdipCGImage(&img, w, h, true), c.allowed);
            if (c.allowed) {
                EXPECT_EQ(img.header->pixelBytes, rows);
                EXPECT_EQ(img.header->maskBytes, rows);
                EXPECT_EQ(img.block->pair.colourBytes, rows);
                EXPECT_EQ(img.block->pair.maskBytes, rows);
                GetCgbPixelPtr(img, w - 1, 0)[2] = 1;
                *GetCgbMaskPtr(img, w - 1, 0) = 1;
            }
        }
        {
            CGImage img;
            ASSERT_EQ(CreateBlankImage(&img, w, h), c.allowed);
            if (c.allowed) {
                EXPECT_EQ(img.block->pair.colourBytes, rows);
            }
        }
        {
            MskImage m;
            const bool maskAllowed = uint64_t(w) * h <= CG_MAX_PIXELS;
            ASSERT_EQ(CreateMaskImage(&m, w, h), maskAllowed);
            EXPECT_EQ(m.HasImage(), maskAllowed);
            if (maskAllowed) {
                EXPECT_EQ(m.size, 14 + uint64_t(w) * h);
            }
        }
    }
}

TEST(ImageSizeLimit, RefusedConstructionEmptiesTheTarget) {
    CGImage img;
    ASSERT_TRUE(CreateGdipCGImage(&img, 4, 4, false));
    img.name = "old.cg";
    EXPECT_FALSE(CreateGdipCGImage(&img, 40000, 40000, false));
    EXPECT_FALSE(img.HasImage());
    EXPECT_TRUE(img.name.empty());
}

// A 12 x 10 source drawn into destinations at and past the limit, as the turned copy
// commands do.
TEST(ImageSizeLimit, TurnedCopiesAtAndPastTheLimit) {
    struct TurnCase {
        int32_t dw, dh, angle;
        bool drawn;
        int32_t w, h;  // the target's size when drawn
    };
    const TurnCase cases[] = {
        {8192, 8192, 0, true, 8192, 8192},
        {100, 400, 90, true, 400, 100},
        {8192, 8193, 0, false, 0, 0},
        {40000, 40000, 0, false, 0, 0},
        {65535, 65535, 0, false, 0, 0},
        {65536, 1, 0, false, 0, 0},
        {6000, 6000, 45, false, 0, 0},   // turned bounding box 8485 x 8485
        {-20, 10, 0, false, 0, 0},
        {INT32_MAX, INT32_MAX, 30, false, 0, 0},
    };
    for (bool stream : {false, true}) {
        CGImage source;
        if (stream) {
            ASSERT_TRUE(CreateGdipCGImage(&source, 12, 10, true));
            FillImageAlpha(&source, 255);
        } else {
            ASSERT_TRUE(CreateCGImage(&source, 12, 10, false));
        }
        std::memset(source.bits, 77, source.Stride() * 10);
        for (const TurnCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (stream ? "stream " : "plain ") << c.dw << " x " << c.dh << " at "
                                            << c.angle);
            CGImage target;
            ASSERT_TRUE(CreateGdipCGImage(&target, 2, 2, false));
            int32_t w = -1, h = -1;
            EXPECT_EQ(RotateIntoCGBuffer(&target, source, &w, &h, c.dw, c.dh, 0, 0, 12, 10, c.angle, 0), c.drawn);
            EXPECT_EQ(target.HasImage(), c.drawn);
            if (!c.drawn) continue;
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            ASSERT_EQ(target.Width(), uint32_t(c.w));
            ASSERT_EQ(target.Height(), uint32_t(c.h));
            EXPECT_EQ(target.block->pair.colourBytes, CgPixelBytes(c.w, c.h));
            // The last row's last pixel is drawn, inside the block.
            EXPECT_EQ(GetCgbPixelPtr(target, c.w - 1, c.h - 1)[0], 77);
            EXPECT_EQ(GetCgbPixelPtr(target, 0, 0)[0], 77);
        }
    }
}

TEST(ImageSizeLimit, SoftwareRotationPastTheLimitIsRefused) {
    // 6000 x 6000 turned by 45 degrees would need 8485 x 8485 pixels.
    CGImage big;
    ASSERT_TRUE(CreateCGImage(&big, 6000, 6000, false));
    CGImage turned;
    ASSERT_TRUE(CreateCGImage(&turned, 3, 3, false));
    EXPECT_FALSE(RotateImage(big, &turned, 45));
    EXPECT_EQ(turned.Width(), 3u);  // left as it was
}

}  // namespace
