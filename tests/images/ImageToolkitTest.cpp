/*
 * Checks the byte layout and ownership of image blocks: a 40-byte head, then pixels and an
 * optional mask, stored bottom row first and addressed through accessors that take picture
 * coordinates. Blocks are built by the create functions, read back through pointers and head
 * fields, then cloned, linked, given a mask or rebuilt from raw bytes. A clone owns a block of its
 * own, while a link shares one, so the order of clone, reload and release decides which descriptor
 * still sees which pixels. Expected values are computed by hand from width, height and stride.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/CGImage.h"

TEST(ImageToolkit, StrideAndPlainBlockSizes) {
    // Stride is three bytes per pixel rounded up to a multiple of 4: width 5 gives 15, so 16. A
    // plain block counts 44 bytes on top of stride times height, while its mask is unpadded, one
    // byte per pixel: 5 x 2 gives 44 + 32 and 10.
    struct Case { uint16_t w, h; bool mask; uint32_t stride, pixelBytes, maskBytes; };
    const Case cases[] = {
        {1, 2, false, 4, 44 + 8, 0}, {2, 1, true, 8, 44 + 8, 2}, {3, 3, true, 12, 44 + 36, 9},
        {4, 1, false, 12, 44 + 12, 0}, {5, 2, true, 16, 44 + 32, 10},
    };
    for (const Case& c : cases) {
        CGImage img;
        ASSERT_TRUE(CreateCGImage(&img, c.w, c.h, c.mask));
        EXPECT_EQ(img.Stride(), c.stride) << c.w;
        EXPECT_EQ(img.header->pixelBytes, c.pixelBytes) << c.w;
        EXPECT_EQ(img.header->maskBytes, c.maskBytes) << c.w;
        EXPECT_EQ(GetPlainBlockBytes(img), 40u + c.pixelBytes + c.maskBytes);
        // Pixels start after the 40-byte head and the 40-byte bitmap info. As pixelBytes counts
        // 44, four bytes lie between the last row and the mask: for 5 x 2 the rows end at 112 and
        // the mask starts at 116.
        EXPECT_EQ(img.bits, reinterpret_cast<uint8_t*>(img.header) + 80);
        if (c.mask) {
            EXPECT_EQ(img.mask, reinterpret_cast<uint8_t*>(img.header) + 40 + c.pixelBytes);
        }
        EXPECT_EQ(std::memcmp(img.header->magic, "ZARNCG00", 8), 0);
        EXPECT_EQ(img.info->size, 40u);
        EXPECT_EQ(img.info->bitCount, 24);
    }
}

TEST(ImageToolkit, StreamImageMaskIsStrideTimesHeight) {
    CGImage img;
    ASSERT_TRUE(CreateGdipCGImage(&img, 5, 3, true));
    EXPECT_TRUE(img.IsStream());
    EXPECT_EQ(std::memcmp(img.header->magic, "ZARNCG02", 8), 0);
    // Unlike the plain kind, no 44 bytes are added here, and the mask has the same padded 16-byte
    // rows as the pixels.
    EXPECT_EQ(img.header->pixelBytes, 16u * 3);
    EXPECT_EQ(img.header->maskBytes, 16u * 3);
    *GetCgbMaskPtr(img, 4, 0) = 77;  // top row = last memory row, x = 4 at byte 12
    EXPECT_EQ(img.mask[2 * 16 + 12], 77);
    EXPECT_EQ(ReadCgbMaskValue(img, 4, 0), 77);
}

TEST(ImageToolkit, AccessorsUsePictureRowsAndRejectOutside) {
    CGImage img;
    ASSERT_TRUE(CreateCGImage(&img, 3, 2, true));
    EXPECT_EQ(GetCgbPixelPtr(img, 0, 0), img.bits + 12);  // top row is memory row 1
    // The bottom picture row is memory row 0, so only x counts: 2 * 3 = 6.
    EXPECT_EQ(GetCgbPixelPtr(img, 2, 1), img.bits + 6);
    EXPECT_EQ(GetCgbPixelPtr(img, -1, 0), nullptr);
    EXPECT_EQ(GetCgbPixelPtr(img, 3, 0), nullptr);
    EXPECT_EQ(GetCgbPixelPtr(img, 0, 2), nullptr);
    // A plain mask has rows of exactly the width: memory row 1 starts at 3, plus x = 1 gives 4.
    EXPECT_EQ(GetCgbMaskPtr(img, 1, 0), img.mask + 4);
    // Starts nonzero so that the 0 written by the refused read shows.
    uint8_t v = 9;
    EXPECT_EQ(ReadCgbMask(img, &v, 0, -1), nullptr);
    EXPECT_EQ(v, 0);

    CGImage opaque;
    ASSERT_TRUE(CreateCGImage(&opaque, 3, 2, false));
    EXPECT_EQ(GetCgbMaskPtr(opaque, 0, 0), nullptr);
    EXPECT_FALSE(FillImageAlpha(&opaque, 1));

    MskImage m;
    ASSERT_TRUE(CreateMaskImage(&m, 100, 50));
    for (uint32_t i = 0; i < 100u * 50; ++i) m.samples[i] = uint8_t(i * 7);
    EXPECT_EQ(ReadMskClamped(m, -5, 1000), m.samples[0]);          // (0, 49): bottom row
    EXPECT_EQ(ReadMskClamped(m, 200, -3), m.samples[49 * 100 + 99]);  // (99, 0): top row
    EXPECT_EQ(GetMskPtr(m, 0, 49), m.samples);
    EXPECT_EQ(GetMskPtr(m, 100, 0), nullptr);
    MskImage empty;
    // Without samples there is nothing to clamp to, and the answer is 255.
    EXPECT_EQ(ReadMskClamped(empty, 0, 0), 255);
}

TEST(ImageToolkit, CloneIsIndependentAndKeepsKindAndName) {
    for (int kind = 0; kind < 3; ++kind) {
        CGImage a;
        const bool made = kind == 0   ? CreateCGImage(&a, 4, 4, true)
                          : kind == 1 ? CreateGdipCGImage(&a, 4, 4, true)
                                      : CreateBlankImage(&a, 4, 4);
        ASSERT_TRUE(made);
        a.name = "a.cg";
        a.header->offsetX = 3;
        GetCgbPixelPtr(a, 1, 1)[0] = 50;
        CGImage b;
        CloneCGImage(&b, a);
        EXPECT_EQ(b.Kind(), a.Kind());
        EXPECT_EQ(b.name, "a.cg");
        EXPECT_EQ(b.header->offsetX, 3);
        EXPECT_NE(b.bits, a.bits);
        // Written after the clone: a shared block would make b read 60 instead of 50.
        GetCgbPixelPtr(a, 1, 1)[0] = 60;
        EXPECT_EQ(GetCgbPixelPtr(b, 1, 1)[0], 50);
        if (kind != 2) {
            *GetCgbMaskPtr(a, 0, 0) = 1;
            // A new mask starts at 0, and the later write to a must not reach b.
            EXPECT_EQ(ReadCgbMaskValue(b, 0, 0), 0);
        }
    }
    CGImage empty, target;
    ASSERT_TRUE(CreateCGImage(&target, 2, 2, false));
    // Cloning an empty image empties the target instead of leaving its old picture.
    CloneCGImage(&target, empty);
    EXPECT_FALSE(target.HasImage());
}

// A layer that shows a buffer keeps valid pixels through release, reload and copies onto the
// buffer it shows (run under AddressSanitizer, a dangling pointer fails here).
TEST(ImageToolkit, LinkedImageOutlivesReleaseReloadAndSelfCopy) {
    CGImage buffer, layer;
    ASSERT_TRUE(CreateCGImage(&buffer, 8, 8, true));
    GetCgbPixelPtr(buffer, 0, 0)[2] = 11;
    LinkCGImage(&layer, buffer);
    EXPECT_EQ(layer.bits, buffer.bits);

    // Copy of the layer's image onto the buffer it shows, then onto itself.
    CloneCGImage(&buffer, layer);
    // The copy gives buffer a new block, so the two descriptors part here although they shared one
    // before.
    EXPECT_NE(buffer.bits, layer.bits);
    EXPECT_EQ(GetCgbPixelPtr(buffer, 0, 0)[2], 11);
    CloneCGImage(&buffer, buffer);
    EXPECT_EQ(GetCgbPixelPtr(buffer, 0, 0)[2], 11);

    // Reload: the layer keeps the old pixels until it is linked again.
    ASSERT_TRUE(CreateGdipCGImage(&buffer, 2, 2, false));
    EXPECT_EQ(layer.Width(), 8u);
    EXPECT_EQ(GetCgbPixelPtr(layer, 0, 0)[2], 11);
    LinkCGImage(&layer, buffer);
    EXPECT_EQ(layer.Width(), 2u);

    // Release of the buffer: the layer still reads valid memory.
    FreeCGImage(&buffer);
    EXPECT_FALSE(buffer.HasImage());
    // A write as well as a read, since the layer is now the last holder of the block.
    GetCgbPixelPtr(layer, 1, 1)[0] = 5;
    EXPECT_EQ(GetCgbPixelPtr(layer, 1, 1)[0], 5);
    FreeCGImage(&layer);
    FreeCGImage(&layer);  // an empty descriptor stays empty
    EXPECT_FALSE(layer.HasImage());
    EXPECT_EQ(layer.bits, nullptr);
}

TEST(ImageToolkit, EnsureMaskDetachesASharedBlock) {
    CGImage buffer, layer;
    ASSERT_TRUE(CreateGdipCGImage(&buffer, 3, 3, false));
    GetCgbPixelPtr(buffer, 2, 2)[1] = 42;
    LinkCGImage(&layer, buffer);
    // Adding a mask changes the head and the block size, so buffer must move to a block of its
    // own; the new mask starts at 255 and the pixels come along.
    ASSERT_TRUE(EnsureCgbMask(&buffer));
    EXPECT_EQ(ReadCgbMaskValue(buffer, 1, 1), 255);
    EXPECT_EQ(buffer.header->maskBytes, 12u * 3);
    EXPECT_EQ(GetCgbPixelPtr(buffer, 2, 2)[1], 42);
    EXPECT_FALSE(layer.HasMask());  // the other link's head and pointers still agree
    EXPECT_EQ(layer.header->maskBytes, 0u);

    CGImage plain;
    ASSERT_TRUE(CreateCGImage(&plain, 3, 3, false));
    // A plain image without a mask is refused one.
    EXPECT_FALSE(EnsureCgbMask(&plain));
}

TEST(ImageToolkit, AttachRawPlainBlockChecksItsSizes) {
    CGImage src;
    ASSERT_TRUE(CreateCGImage(&src, 5, 3, true));
    // The last column of the bottom row, which a wrong stride or row order would misplace.
    GetCgbPixelPtr(src, 4, 2)[0] = 99;
    *GetCgbMaskPtr(src, 4, 2) = 98;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(src.header);
    const size_t n = GetPlainBlockBytes(src);
    // Head, pixels and mask are contiguous, so one copy takes it all: 40 + 92 + 15 = 147 bytes.
    std::vector<uint8_t> block(raw, raw + n);

    CGImage img;
    ASSERT_TRUE(AttachCg00Raw(&img, block.data(), block.size()));
    EXPECT_EQ(GetCgbPixelPtr(img, 4, 2)[0], 99);
    EXPECT_EQ(ReadCgbMaskValue(img, 4, 2), 98);

    // Each case spoils one thing in a good block. Offset 7 turns the plain magic into the stream
    // one, 24 and 28 are the low bytes of the two sizes (92 and 15 here), and 44 is the width in
    // the bitmap info. The truncated case rewrites the same 'Z' and only shortens the size.
    struct Bad { const char* what; size_t offset; uint8_t value; size_t size; };
    const Bad bad[] = {
        {"truncated", 0, 'Z', n - 1},
        {"magic", 7, '2', n},
        {"pixel bytes", 24, 0x7F, n},
        {"mask bytes", 28, 14, n},
        {"bitmap width", 44, 6, n},
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> c = block;
        c[b.offset] = b.value;
        // The target holds a picture before each attempt, which proves that a failed attach
        // empties it.
        ASSERT_TRUE(CreateCGImage(&img, 1, 1, false));
        EXPECT_FALSE(AttachCg00Raw(&img, c.data(), b.size)) << b.what;
        EXPECT_FALSE(img.HasImage()) << b.what;
    }
}

TEST(ImageToolkit, AttachRawStreamImage) {
    CGImage src;
    ASSERT_TRUE(CreateGdipCGImage(&src, 3, 2, true));
    GetCgbPixelPtr(src, 0, 0)[0] = 7;
    *GetCgbMaskPtr(src, 0, 0) = 8;
    CGImage img;
    // A stream image comes in three pieces, each length checked against the head: 3 x 2 has
    // 12-byte rows, so 24 bytes for pixels and 24 for the mask.
    ASSERT_TRUE(AttachGdipCgRaw(&img, reinterpret_cast<uint8_t*>(src.header), src.bits, src.header->pixelBytes,
                                src.mask, src.header->maskBytes));
    EXPECT_TRUE(img.IsStream());
    EXPECT_EQ(GetCgbPixelPtr(img, 0, 0)[0], 7);
    EXPECT_EQ(ReadCgbMaskValue(img, 0, 0), 8);
    // 23 pixel bytes disagree with the head's 24; the image attached above is dropped too.
    EXPECT_FALSE(AttachGdipCgRaw(&img, reinterpret_cast<uint8_t*>(src.header), src.bits, src.header->pixelBytes - 1,
                                 src.mask, src.header->maskBytes));
    EXPECT_FALSE(img.HasImage());
}
