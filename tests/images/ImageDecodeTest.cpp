// The stream decoder under the stream formats: formats, row order, alpha and size limits.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "platform/ImageDecode.h"

TEST(ImageDecode, BmpGifAndPngRowsAndAlpha) {
    DecodedImage out;
    // BMP: 3 x 2, top row first in the picture; rows come out in picture order with padding.
    const std::vector<uint8_t> bmp = MakeBmp(3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    ASSERT_TRUE(DecodeImageStream(bmp.data(), bmp.size(), &out));
    EXPECT_EQ(out.width, 3u);
    ASSERT_EQ(out.bgr.size(), 24u);
    EXPECT_EQ(out.bgr[0], 1);
    EXPECT_EQ(out.bgr[12], 10);
    EXPECT_TRUE(out.alpha.empty());

    // GIF: 1 x 1, palette entry 0 = red, no transparency.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,
                                      0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    ASSERT_TRUE(DecodeImageStream(gif.data(), gif.size(), &out));
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.bgr[0], 0);
    EXPECT_EQ(out.bgr[2], 255);
    EXPECT_TRUE(out.alpha.empty());
    // The same with a graphic control block making entry 0 transparent: alpha 0.
    std::vector<uint8_t> clear = gif;
    const std::vector<uint8_t> gce = {0x21, 0xF9, 4, 1, 0, 0, 0, 0};
    clear.insert(clear.begin() + 19, gce.begin(), gce.end());
    ASSERT_TRUE(DecodeImageStream(clear.data(), clear.size(), &out));
    ASSERT_EQ(out.alpha.size(), 1u);
    EXPECT_EQ(out.alpha[0], 0);

    // PNG written by the encoder: exact, and rows in stream order.
    const std::vector<uint8_t> rows = {9, 8, 7, 0, 0, 0, 1, 2, 3, 4, 5, 6};  // 2 x 2, no padding
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePngStream(2, 2, rows.data(), 6, &png));
    ASSERT_TRUE(DecodeImageStream(png.data(), png.size(), &out));
    EXPECT_EQ(std::vector<uint8_t>(out.bgr.begin(), out.bgr.begin() + 6), std::vector<uint8_t>(rows.begin(), rows.begin() + 6));
    EXPECT_EQ(std::vector<uint8_t>(out.bgr.begin() + 8, out.bgr.begin() + 14), std::vector<uint8_t>(rows.begin() + 6, rows.end()));
}

TEST(ImageDecode, RefusesUnknownTruncatedAndOversizedStreams) {
    DecodedImage out;
    std::vector<uint8_t> png;
    const uint8_t px[3] = {1, 2, 3};
    ASSERT_TRUE(EncodePngStream(1, 1, px, 3, &png));
    std::vector<uint8_t> huge = png;  // IHDR width 70000: beyond the 16-bit image header
    huge[16] = 0;
    huge[17] = 0x01;
    huge[18] = 0x11;
    huge[19] = 0x70;
    Bytes bigBmp;
    bigBmp.Str("BM").U32(0).U32(0).U32(54).U32(40).U32(60000).U32(60000).U16(1).U16(24).Zeros(24);
    const std::vector<std::vector<uint8_t>> bad = {
        {}, {'B', 'M'}, std::vector<uint8_t>(png.begin(), png.begin() + 40), huge, bigBmp.v,
        {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 0, 1, 0, 24, 0},  // TGA: not taken
        {0xFF, 0xD8, 0xFF, 0xD9},  // JPEG without a frame
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(DecodeImageStream(b.data(), b.size(), &out)) << b.size();
        EXPECT_EQ(out.width, 0u);
    }
}
