// The presenters: texture sizes of the render modes, and the headless path that keeps the
// last published frame (what ZARN_FRAME_PNG writes) equal to the screen picture.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GoldenFrame.h"
#include "graphics/CGImage.h"
#include "platform/Frame.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"
#include "platform/Present.h"

namespace {

TEST(Presenter, PowerOfTwoTextureSides) {
    const struct {
        int w, h, side;
    } cases[] = {{1280, 720, 2048}, {800, 600, 1024}, {128, 16, 128}, {129, 16, 256}, {4096, 4096, 4096},
                 {5000, 100, 0}};
    for (const auto& c : cases) EXPECT_EQ(GetPowerOfTwoTextureSide(c.w, c.h), c.side) << c.w << "x" << c.h;
}

TEST(Presenter, HeadlessKeepsThePublishedPicture) {
    DestroyPresenter();
    ClearLastFrame();
    CGImage pic;
    ASSERT_TRUE(CreateBlankImage(&pic, 7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint8_t* p = GetCgbPixelPtr(pic, x, y);
            p[0] = static_cast<uint8_t>(10 * x);
            p[1] = static_cast<uint8_t>(40 * y);
            p[2] = 99;
        }
    PublishPresenterFrame(pic.bits, 7, 5, static_cast<int>(pic.Stride()), 1, 1, 3, 3);
    const std::string path = testing::TempDir() + "zarn_present_test_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(WriteLastFramePng(path, 7, 5));
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadHostFile(path, &file));
    DecodedImage png;
    ASSERT_TRUE(DecodeImageStream(file.data(), file.size(), &png));
    ASSERT_EQ(png.width, 7u);
    ASSERT_EQ(png.height, 5u);
    // The PNG's first row is the picture's top row.
    const std::vector<uint8_t> top = TopDownPixels(pic);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 21; ++x) EXPECT_EQ(png.bgr[y * CgStride(7) + x], top[y * 21 + x]) << x << "," << y;
}

// The accelerated presenter over SDL's dummy video driver and software renderer (no
// display or GL needed): its texture is scaled smoothly from the first one made on, not only
// after the renderer has lost it.
TEST(Presenter, AcceleratedTextureScalesSmoothly) {
    const char* saved = std::getenv("ZARN_HEADLESS");
    const std::string savedHeadless = saved != nullptr ? saved : "";
    ::unsetenv("ZARN_HEADLESS");
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    const bool open = InitPlatform() && CreateMainWindow("present", 64, 48);
    if (!open) {
        ShutdownPlatform();
    } else {
        ASSERT_EQ(CreatePresenter(64, 48, 1), PresenterKind::Accelerated);
        EXPECT_TRUE(IsPresenterTextureSmooth());
        NotifyPresenterReset();
        ServePresenter(true);
        EXPECT_TRUE(IsPresenterTextureSmooth());
        DestroyPresenter();
        DestroyMainWindow();
        ShutdownPlatform();
    }
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_RENDER_DRIVER");
    if (saved != nullptr) ::setenv("ZARN_HEADLESS", savedHeadless.c_str(), 1);
    if (!open) GTEST_SKIP() << "no dummy SDL video driver";
}

}  // namespace
