// The view of the game picture in the client area and the mapping both ways, in every display
// mode (scaled, never enlarged, bars at the sides or above and below, odd sizes); the choice of
// the real full screen's display mode; the stretched full screen from the menu and back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/BackEnds.h"
#include "platform/Present.h"
#include "shell/WindowWatch.h"
#include "window/WindowFixture.h"

namespace windowtest {
namespace {

// One client and game size with the view expected for it. barsAboveAndBelow is the expected return
// value; it is false for an exact fit, for bars at the sides and for a picture centred with bars
// all round.
struct ViewCase {
    const char* name;
    int clientW, clientH, gameW, gameH;
    bool neverEnlarge;
    int x, y, w, h;
    bool barsAboveAndBelow;
};

// The tighter side sets the scale, the other is rounded down and the picture is centred. For 1001
// x 601 the height limits: 601 * 640 / 480 gives width 801, and (1001 - 801) / 2 gives x 100. For
// 333 x 999 the width limits, giving height 249 and y 375. With neverEnlarge the scale stops at
// the game size, so 1000 x 800 holds 640 x 480 at 180, 160.
TEST(GameView, FitsTheClientKeepingTheAspect) {
    const ViewCase cases[] = {
        {"same size", 640, 480, 640, 480, false, 0, 0, 640, 480, false},
        {"twice, scaled", 1280, 960, 640, 480, false, 0, 0, 1280, 960, false},
        {"wider: bars at the sides", 1920, 1080, 640, 480, false, 240, 0, 1440, 1080, false},
        {"taller: bars above and below", 1280, 1024, 1280, 720, false, 0, 152, 1280, 720, true},
        {"16:9 exact, no rounding loss", 1920, 1080, 1280, 720, false, 0, 0, 1920, 1080, false},
        {"odd sizes", 1001, 601, 640, 480, false, 100, 0, 801, 601, false},
        {"odd sizes, narrow", 333, 999, 640, 480, false, 0, 375, 333, 249, true},
        {"software: larger client keeps the game size, centred", 1000, 800, 640, 480, true, 180, 160, 640, 480, false},
        {"software: smaller client shrinks", 320, 480, 640, 480, true, 0, 120, 320, 240, true},
        {"software: lower client shrinks", 800, 240, 640, 480, true, 240, 0, 320, 240, false},
        {"no game size: the whole client", 300, 200, 0, 0, false, 0, 0, 300, 200, false},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        int x = -1, y = -1, w = -1, h = -1;
        EXPECT_EQ(FitGameView(c.clientW, c.clientH, c.gameW, c.gameH, c.neverEnlarge, &x, &y, &w, &h),
                  c.barsAboveAndBelow);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// The view's offset is taken off first, then the rest is scaled and cut toward zero: 101 * 640 /
// 1280 gives 50. Positions in a bar are not clamped: (0 - 240) * 640 / 1440 gives -106, so a
// caller must expect positions outside the picture.
TEST_F(WindowTest, PositionsMapBetweenWindowAndGameThroughTheView) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    struct Case {
        const char* name;
        ViewRect view;
        int wx, wy;  // client position
        int gx, gy;  // its game position
    };
    const Case cases[] = {
        {"identity", {0, 0, 640, 480}, 17, 33, 17, 33},
        {"scaled twice", {0, 0, 1280, 960}, 101, 51, 50, 25},
        {"bars at the sides", {240, 0, 1440, 1080}, 240 + 1439, 1079, 639, 479},
        {"in the left bar: left of the picture", {240, 0, 1440, 1080}, 0, 0, -106, 0},
        {"bars above and below", {0, 152, 1280, 960}, 640, 152 + 480, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x = c.wx, y = c.wy;
        MapWindowToGame(c.view, &x, &y);
        EXPECT_EQ(x, c.gx);
        EXPECT_EQ(y, c.gy);
        x = c.gx;
        y = c.gy;
        MapGameToWindow(c.view, &x, &y);
        // The way back is compared with the formula, not with the client position, because
        // rounding loses part of it: client 101 becomes game 50, which becomes client 100.
        EXPECT_EQ(x, static_cast<int>(int64_t{c.gx} * c.view.width / 640) + c.view.x);
        EXPECT_EQ(y, static_cast<int>(int64_t{c.gy} * c.view.height / 480) + c.view.y);
    }
}

TEST_F(WindowTest, ClicksAreRecordedInGameCoordinatesOfTheWindowsView) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    SetMainWindowClientSize(1280, 960);  // a window twice the game size
    PumpAll();
    const ViewRect view = GetViewRect();
    EXPECT_EQ(view.width, 1280);
    EXPECT_EQ(view.height, 960);
    // At twice the game size, 200, 300 becomes 100, 150. The release lies two client pixels away,
    // one game pixel, which shows that press and release are stored apart.
    PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(200, 300));
    PostWindowMessage(WM_LBUTTONUP, 0, MakeLParam(202, 302));
    PumpAll();
    EXPECT_EQ(gPressPosX.load(), 100);
    EXPECT_EQ(gPressPosY.load(), 150);
    EXPECT_EQ(gReleasePosX.load(), 101);
    EXPECT_EQ(gReleasePosY.load(), 151);
}

// The largest mode of the desktop's aspect that is not larger than the game is taken, so 1300 x
// 740 gets 1280 x 720; a game below them all gets the smallest. A desktop size missing from the
// table is used as it is. Two desktops borrow another aspect: 1280 x 1024 uses 4:3 modes and 1280
// x 768 uses 16:10 modes.
TEST(FullScreenMode, PicksAStandardModeOfTheDesktopsAspect) {
    struct Case {
        const char* name;
        uint32_t gameW, gameH, desktopW, desktopH, w, h;
    };
    const Case cases[] = {
        {"16:9 game of a 16:9 mode", 1280, 720, 1920, 1080, 1280, 720},
        {"the last 16:9 mode not larger than the game", 1300, 740, 1920, 1080, 1280, 720},
        {"a small game: the smallest mode of the aspect", 320, 180, 1920, 1080, 1280, 720},
        {"5:4 desktop, a smaller 4:3 game", 1024, 768, 1280, 1024, 1024, 768},
        {"a desktop size not in the table", 1024, 768, 1000, 700, 1000, 700},
        {"a game as large as the desktop", 1920, 1080, 1920, 1080, 1920, 1080},
        {"a game larger than every mode not beyond the desktop", 4000, 3000, 1920, 1080, 1920, 1080},
        {"portrait desktop: the mode turned", 1280, 720, 1080, 1920, 720, 1280},
        {"1280x768 desktop, a smaller game: the 16:10 modes", 1152, 720, 1280, 768, 1152, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t w = 0, h = 0;
        PickFullscreenModeFor(c.gameW, c.gameH, c.desktopW, c.desktopH, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST_F(WindowTest, FullScreenFromTheMenuAndBackRaisesTheDisplayEvents) {
    // These Seen numbers only say that handlers exist. What gSystemEvent receives is the event's
    // own number, 252 or 253, not 5 or 6.
    gSystemDat.def.event252Seen = 5;
    gSystemDat.def.event253Seen = 6;
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_FULL_SCREEN));
    PumpAll();
    EXPECT_EQ(gStretched.load(), 1);
    EXPECT_TRUE(IsMainWindowFullScreen());
    EXPECT_EQ(gTopmost.load(), 1);
    EXPECT_EQ(gSystemEvent.load(), 252);
    EXPECT_TRUE(IsSystemMenuItemGreyed(IDM_FULL_SCREEN));
    EXPECT_TRUE(IsSystemMenuItemGreyed(IDM_WINDOW_SIZE_RESET));
    // Clears the first event, so that the 253 found below must come from the restore.
    gSystemEvent = 0;
    ASSERT_TRUE(ChooseSystemMenuItem(SC_RESTORE)) << "Restore leaves the stretched full screen";
    PumpAll();
    EXPECT_EQ(gStretched.load(), 0);
    EXPECT_FALSE(IsMainWindowFullScreen());
    EXPECT_EQ(gTopmost.load(), 0);
    EXPECT_EQ(gSystemEvent.load(), 253);
    EXPECT_FALSE(IsSystemMenuItemGreyed(IDM_FULL_SCREEN));
    int w = 0, h = 0;
    GetMainWindowClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// Only the event depends on a handler: the screen is stretched all the same, and gSystemEvent
// stays 0.
TEST_F(WindowTest, FullScreenWithoutHandlersRaisesNoEvent) {
    gSystemDat.def.event252Seen = SYSTEMDAT_NO_HANDLER;
    gSystemDat.def.event253Seen = SYSTEMDAT_NO_HANDLER;
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_FULL_SCREEN));
    PumpAll();
    EXPECT_EQ(gStretched.load(), 1);
    EXPECT_EQ(gSystemEvent.load(), 0);
}

TEST_F(WindowTest, WindowSizeResetPutsTheGameSizeBack) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    // This client is wider than the game's aspect, so the picture has bars at the sides. The x of
    // 0 checked below shows that the reset removes them.
    SetMainWindowClientSize(900, 500);
    PumpAll();
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_WINDOW_SIZE_RESET));
    PumpAll();
    int w = 0, h = 0;
    GetMainWindowClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const ViewRect v = GetViewRect();
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.width, 640);
}

// The snapped size is that of the fitted view, so the bars disappear: a 1000 x 480 client holds a
// 640 x 480 picture and shrinks to it. In render mode 0 the view never grows past the base size,
// which brings 1280 x 960 down to 640 x 480.
TEST(AspectSnap, ASizedClientTakesItsViewsSize) {
    struct Case {
        const char* name;
        uint8_t renderMode;
        int cw, ch, w, h;
    };
    const Case cases[] = {
        {"wider than the aspect", 1, 1000, 480, 640, 480},
        {"taller than the aspect", 1, 640, 700, 640, 480},
        {"already the aspect", 1, 1280, 960, 1280, 960},
        {"software: never beyond the game size", 0, 1280, 960, 640, 480},
    };
    const uint8_t saved = gRenderMode;
    gDisplayMode.baseWidth = 640;
    gDisplayMode.baseHeight = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRenderMode = c.renderMode;
        int w = 0, h = 0;
        SnapClientToView(c.cw, c.ch, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    gRenderMode = saved;
}

}  // namespace
}  // namespace windowtest

namespace windowtest {
namespace {

// The minimum keeps the game's aspect, 216 * 480 / 640 being 162, and is reported even for a
// window that cannot be sized. A 64 x 48 game lies below it, so its own size becomes the limit.
TEST_F(WindowTest, OnlyTheAcceleratedPresentersWindowMayBeSizedAndNotBelowItsMinimum) {
    struct Case {
        const char* name;
        uint8_t renderMode;
        int gameW, gameH;
        bool resizable;
        int minW, minH;
    };
    const Case cases[] = {
        {"accelerated", 1, 640, 480, true, 216, 162},
        {"software", 0, 640, 480, false, 216, 162},
        {"a game smaller than the minimum keeps its size", 1, 64, 48, true, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRenderMode = c.renderMode;
        ASSERT_NO_FATAL_FAILURE(OpenWindow(false, c.gameW, c.gameH));
        EXPECT_EQ(ReadWindowState().resizable, c.resizable);
        int w = 0, h = 0;
        MinimumClientSize(&w, &h);
        EXPECT_EQ(w, c.minW);
        EXPECT_EQ(h, c.minH);
        CloseWindow();
    }
}

// An activation by click normally swallows the press that caused it. Here that press fell on the
// frame, so the following press in the client is a new click and has to reach the key state. The
// order of the three messages is what is tested.
TEST_F(WindowTest, APressOnTheFrameKeepsTheActivationFromSwallowingTheNextClick) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    PostWindowMessage(WM_NCLBUTTONDOWN, 0, 0);
    PostWindowMessage(WM_ACTIVATE, WA_CLICKACTIVE, 0);
    PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    PumpAll();
    EXPECT_EQ(gKeyState[1].load(), KEY_HELD);
}

// The window watch on its own thread: a resized window takes its view's size once the size has
// settled, and a display change refits a normal window to the game size after half a second.
TEST_F(WindowTest, TheWatchSnapsAResizedWindowAndRefitsItAfterADisplayChange) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    gQuit = 0;
    std::thread watch(RunWindowWatchThread);
    // The watch acts in its own time, so the size is polled while this thread keeps pumping the
    // window's messages. The ten seconds only limit a failing run; success returns at the first
    // match.
    auto waitForSize = [this](int w, int h) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int cw = 0, ch = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            WaitWindowMessage(50);
            PumpAll();
            GetMainWindowClientSize(&cw, &ch);
            if (cw == w && ch == h) return true;
        }
        ADD_FAILURE() << "the window stayed " << cw << " x " << ch;
        return false;
    };
    SetMainWindowClientSize(1000, 480);  // wider than the aspect: bars at the sides
    EXPECT_TRUE(waitForSize(640, 480));
    // This size already has the game's aspect, so snapping would leave it alone. The return to 640
    // x 480 can then only come from the display change.
    SetMainWindowClientSize(320, 240);
    PumpAll();
    PostWindowMessage(WM_DISPLAYCHANGE, 24, MakeLParam(640, 480));
    EXPECT_TRUE(waitForSize(640, 480)) << "the refit gives the game size back";
    // The flag is set before the wake, so the woken thread finds it and ends; waking first could
    // let it go back to waiting and delay the join. The flag is cleared afterwards for later
    // tests.
    gQuit = 1;
    WakeWindowWatchThread();
    watch.join();
    gQuit = 0;
}

}  // namespace
}  // namespace windowtest

namespace windowtest {
namespace {

// All conditions must hold together: stretched, render mode 1, and a cursor inside the client's
// width and the band. Both ranges exclude their end, so x 640 and y kTitleBarHeight are outside.
TEST(TitleBar, IsWantedWhileTheCursorIsInTheBandOfAStretchedAcceleratedScreen) {
    struct Case {
        const char* name;
        bool stretched;
        uint8_t renderMode;
        int x, y;
        bool wanted;
    };
    const Case cases[] = {
        {"in the band", true, 1, 100, 0, true},
        {"its last row", true, 1, 100, kTitleBarHeight - 1, true},
        {"below it", true, 1, 100, kTitleBarHeight, false},
        {"left of the client", true, 1, -1, 5, false},
        {"right of the client", true, 1, 640, 5, false},
        {"in a window", false, 1, 100, 5, false},
        {"software presenter", true, 0, 100, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TitleBarWanted(c.stretched, c.renderMode, c.x, c.y, 640), c.wanted);
    }
}

// The hover thread on its own thread: the bar comes with the cursor in the band, goes when it
// leaves, and goes with the stretched full screen.
TEST_F(WindowTest, TheHoverThreadShowsTheTitleBarInTheBandOfTheStretchedScreen) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    gQuit = 0;
    std::thread hover(RunTitleBarHoverThread);
    // Returns as soon as the bar is in the state asked for, at once if it already is, and
    // otherwise pumps until the deadline. The final comparison makes a timeout come back as false.
    auto waitFor = [this](bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && IsTitleBarShown() != shown) {
            WaitWindowMessage(20);
            PumpAll();
        }
        return IsTitleBarShown() == shown;
    };
    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(100, 5));
    PumpAll();
    EXPECT_TRUE(waitFor(false)) << "no bar in a window";
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_FULL_SCREEN));
    PumpAll();
    ASSERT_EQ(gStretched.load(), 1);
    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(100, 5));
    PumpAll();
    EXPECT_TRUE(waitFor(true));
    EXPECT_EQ(GetTitleBarText(), "window test");
    EXPECT_EQ(gTitleBarOpen.load(), 1);
    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(100, 200));
    PumpAll();
    EXPECT_TRUE(waitFor(false));
    // Brings the bar back with the cursor resting in the band, so that the restore below has a
    // visible bar to hide and the cursor's position gives no reason to hide it.
    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(100, 5));
    PumpAll();
    ASSERT_TRUE(waitFor(true));
    PostWindowMessage(WM_SYSCOMMAND, SC_RESTORE, 0);  // the bar's Restore
    PumpAll();
    EXPECT_EQ(gStretched.load(), 0);
    // Checked without waitFor: the bar must be gone once the restore has been pumped, not at some
    // later turn of the hover thread.
    EXPECT_FALSE(IsTitleBarShown()) << "leaving the full screen hides the bar";
    gQuit = 1;
    WakeWindowWatchThread();
    hover.join();
    gQuit = 0;
}

}  // namespace
}  // namespace windowtest
