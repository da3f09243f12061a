#include "platform/Frame.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

bool DecodeFile(const std::string& path, DecodedImage* out) {
    std::vector<uint8_t> bytes;
    return ReadHostFile(path, &bytes) && DecodeImageStream(bytes.data(), bytes.size(), out);
}

const uint8_t* PixelAt(const DecodedImage& img, uint32_t x, uint32_t streamRow) {
    size_t stride = 3 * img.width + (img.width & 3);
    return img.bgr.data() + streamRow * stride + 3 * x;
}

TEST(LastFrame, PngHasTheGameSizeTopRowFirstAndBlackWithoutPixels) {
    TempFolder dir;
    ClearLastFrame();
    DecodedImage img;
    ASSERT_TRUE(WriteLastFramePng(dir / "none.png", 4, 3));
    ASSERT_TRUE(DecodeFile(dir / "none.png", &img));
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(PixelAt(img, 3, 2)[0] | PixelAt(img, 3, 2)[1] | PixelAt(img, 3, 2)[2], 0);

    // A 2 x 2 frame, bottom-up BGR rows with 2 bytes of padding: the bottom row blue, the top
    // row red; the picture is wider and taller than the frame.
    const uint8_t frame[] = {255, 0, 0, 255, 0, 0, 9, 9,
                             0, 0, 255, 0, 0, 255, 9, 9};
    StoreLastFrame(frame, 2, 2, 8);
    ASSERT_TRUE(WriteLastFramePng(dir / "f.png", 3, 3));
    ASSERT_TRUE(DecodeFile(dir / "f.png", &img));
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 3u);
    const uint8_t* top = PixelAt(img, 1, 0);  // first stream row = top of the picture
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[0], 0);
    const uint8_t* second = PixelAt(img, 0, 1);
    EXPECT_EQ(second[0], 255);
    EXPECT_EQ(second[2], 0);
    const uint8_t* outside = PixelAt(img, 2, 0);
    EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
    const uint8_t* below = PixelAt(img, 0, 2);
    EXPECT_EQ(below[0] | below[1] | below[2], 0);
    ClearLastFrame();
}

}  // namespace
