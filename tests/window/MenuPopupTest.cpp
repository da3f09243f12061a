// The system menu's popup in the SDL back end, over SDL's dummy video driver with the software
// presenter: while the menu is open it is drawn over the top-left of the picture, and once it
// is closed the picture comes back there. Skipped when the dummy driver is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/Platform.h"
#include "platform/Present.h"
#include "platform/SystemMenu.h"

namespace {

TEST(MenuPopup, IsDrawnOverThePictureWhileOpen) {
    ::unsetenv("ZARN_HEADLESS");
    ::setenv("ZARN_VIDEO", "sdl", 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!InitPlatform() || !CreateMainWindow("menu", 320, 240)) {
        ShutdownPlatform();
        ::unsetenv("ZARN_VIDEO");
        ::unsetenv("SDL_VIDEODRIVER");
        GTEST_SKIP() << "no dummy SDL video driver";
    }
    ASSERT_EQ(CreatePresenter(320, 240, 0), PresenterKind::Software);
    ResetSystemMenu({});
    SystemMenuItem item;
    item.id = 1003;
    item.textCp932 = "Window Size Reset";
    InsertSystemMenuItem(item);
    const size_t stride = 3 * 320;
    std::vector<uint8_t> picture(stride * 240, 0x20);  // a dark grey picture
    PublishPresenterFrame(picture.data(), 320, 240, static_cast<int>(stride), 0, 0, 320, 240);
    ServePresenter(true);
    uint32_t before = 0;
    ASSERT_TRUE(ReadPresenterOutputPixel(20, 20, &before));
    EXPECT_EQ(before, 0x202020u);
    OpenSystemMenu();
    ASSERT_TRUE(IsSystemMenuOpen());
    for (int i = 0; i < 3; ++i) PeekWindowMessage();  // the pump's turns draw the popup
    uint32_t open = 0;
    ASSERT_TRUE(ReadPresenterOutputPixel(20, 20, &open));
    EXPECT_NE(open, 0x202020u) << "the popup covers the picture's corner";
    uint32_t far = 0;
    ASSERT_TRUE(ReadPresenterOutputPixel(310, 230, &far));
    EXPECT_EQ(far, 0x202020u) << "the rest of the picture stays";
    CloseSystemMenu(0);
    for (int i = 0; i < 3; ++i) PeekWindowMessage();
    uint32_t closed = 0;
    ASSERT_TRUE(ReadPresenterOutputPixel(20, 20, &closed));
    EXPECT_EQ(closed, 0x202020u);
    DestroyPresenter();
    DestroyMainWindow();
    ShutdownPlatform();
    ::unsetenv("ZARN_VIDEO");
    ::unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
