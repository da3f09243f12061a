// The frame composer on small scenes built in-process, compared with golden frames, and the
// redraw-byte protocol with the real render thread and ticker.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "GoldenFrame.h"
#include "graphics/CGImage.h"
#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "common/ShellGlobals.h"
#include "graphics/Blend.h"
#include "graphics/RenderThreads.h"
#include "platform/Present.h"

namespace {

using Bgr = std::array<uint8_t, 3>;
// Three different values, so a swap of the colour bytes would be noticed.
constexpr Bgr BACKGROUND = {40, 20, 10};

Bgr PixelAt(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

// Blue encodes the column and green the row. At the 20 x 16 used here they reach 19 * 12 = 228 and
// 15 * 15 = 225, so no byte wraps and every pixel is unique; from 22 columns on, blue would
// repeat.
CGImage Gradient(int w, int h) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>(x * 12);
            p[1] = static_cast<uint8_t>(y * 15);
            p[2] = 200;
        }
    return im;
}

// An image with all three kinds of mask: opaque up to distance 4 from the centre, half up to 6,
// clear beyond. Squared distances are compared, so no root is needed. Corner (0, 0) of a size-16
// disc has 64 + 64 = 128 and is clear.
CGImage Disc(int size) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(size), static_cast<uint16_t>(size), true);
    const int c = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = 30;
            p[1] = static_cast<uint8_t>(120 + 8 * y);
            p[2] = 250;
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            *GetCgbMaskPtr(im, x, y) = d2 <= 16 ? 255 : d2 <= 36 ? 128 : 0;
        }
    return im;
}

CGImage Checker(int size) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(size), static_cast<uint16_t>(size), false);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            // Squares of 2 x 2 pixels. Pixels (1, 1) and (2, 2), which the tests sample, are both
            // black: 0 + 0 and 1 + 1 are even.
            const uint8_t v = ((x / 2 + y / 2) & 1) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
        }
    return im;
}

// The scene lives in the global gScreen, so it is built and destroyed around each test. Apart from
// the last test, no render thread runs: the test thread commits and composes by itself, which
// makes every frame deterministic.
class ComposeTest : public testing::Test {
protected:
    void SetUp() override {
        ConstructScreenState();
        SetSceneBackgroundColor(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2]);
        // The tables must be large enough for the highest entries used below: object 6, picture
        // buffer 1 and mask 1.
        InitSceneTables(64, 48, 8, 4, 2, 4, 6);
        pending_ = 0;
    }
    void TearDown() override { DestroyScreenState(); }

    // "LoadOBJ" of an in-memory picture, placed at (x, y) as "ObjPosDest" places it.
    void Load(int obj, const CGImage& pic, int x, int y) {
        // The scene gets its own copy, so the caller's picture stays available for comparison with
        // the screen.
        ASSERT_TRUE(LoadObjImage(obj, ImageCopyOf(pic), ""));
        SetObjDestPosition(obj, x, y);
    }
    void Show(int obj, bool show) { ASSERT_TRUE(ShowObj(obj, show)); }
    void Move(int obj, int x, int y) { SetObjDestPosition(obj, x, y); }
    // Commits the staged changes and composes at once on this thread. Afterwards both the order
    // and the batch must be closed, or the next change would join a batch that is already drawn.
    void Disp() {
        CommitScene(true, &pending_);
        ASSERT_TRUE(ComposeFrameNow());
        EXPECT_EQ(gScreen.composeNow.load(), 0);
        EXPECT_EQ(gScreen.batchOpen.load(), 0);
    }
    const CGImage& Screen() { return *gScreen.screenImage; }

    uint8_t pending_ = 0;
};

TEST_F(ComposeTest, ShowMoveHide) {
    const CGImage a = Gradient(20, 16), b = Disc(16);
    Load(0, a, 4, 4);
    Load(1, b, 20, 10);
    Show(0, true);
    Show(1, true);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_show");
    EXPECT_EQ(PixelAt(Screen(), 5, 5), PixelAt(a, 1, 1));
    EXPECT_EQ(PixelAt(Screen(), 0, 0), BACKGROUND);
    // The disc is drawn above the gradient, but its mask is 0 here, so the gradient shows through:
    // 20 - 4 = 16 and 10 - 4 = 6.
    EXPECT_EQ(PixelAt(Screen(), 20, 10), PixelAt(a, 16, 6));  // the disc's corner is transparent
    // The new image became current at the frame.
    EXPECT_TRUE(gScreen.objs[0].layerA.image.HasImage());
    EXPECT_FALSE(gScreen.objs[0].layerB.image.HasImage());
    EXPECT_EQ(gScreen.objs[0].onScreen, 1);

    Move(0, 40, 28);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_move");
    // The area the object left must be redrawn as well as the area it moved to.
    EXPECT_EQ(PixelAt(Screen(), 5, 5), BACKGROUND);
    EXPECT_EQ(PixelAt(Screen(), 41, 29), PixelAt(a, 1, 1));

    Show(1, false);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_hide");
    EXPECT_EQ(gScreen.objs[1].onScreen, 0);
    // This is the disc's opaque centre, 20 + 8 and 10 + 8, and the gradient has moved away from
    // it, so only the background can remain.
    EXPECT_EQ(PixelAt(Screen(), 28, 18), BACKGROUND);

    // A "Disp" with nothing changed takes the frame and presents nothing.
    const uint64_t presented = GetPresentedFrameCount();
    Disp();
    EXPECT_EQ(GetPresentedFrameCount(), presented);
}

TEST_F(ComposeTest, CopySwapRelease) {
    const CGImage a = Gradient(20, 16), c = Checker(8);
    Load(0, a, 2, 2);
    Load(3, c, 16, 12);
    Show(0, true);
    Show(3, true);
    Disp();
    EXPECT_EQ(PixelAt(Screen(), 17, 13), PixelAt(c, 1, 1));  // object 3 above object 0
    // The destination comes first. Object 5 is never shown explicitly, so its visible state has to
    // come with the copy.
    CopyObj(5, 0);
    // The copy owns its pixels.
    EXPECT_NE(gScreen.objs[5].layerA.image.bits, gScreen.objs[0].layerA.image.bits);
    Move(5, 40, 30);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_copy");
    EXPECT_EQ(PixelAt(Screen(), 41, 31), PixelAt(a, 1, 1));
    EXPECT_EQ(PixelAt(Screen(), 3, 3), PixelAt(a, 1, 1));
    // The swap takes position along with the picture: the gradient stays at (2, 2) but is now
    // object 3, so it covers the checker. Releasing object 3 then removes the gradient, not the
    // checker.
    SwapObjs(0, 3);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_swap");
    EXPECT_EQ(PixelAt(Screen(), 17, 13), PixelAt(a, 15, 11));  // now the gradient is on top
    ReleaseObj(3);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_release");
    EXPECT_EQ(PixelAt(Screen(), 3, 3), BACKGROUND);
    EXPECT_EQ(PixelAt(Screen(), 17, 13), PixelAt(c, 1, 1));
    MoveObj(6, 5);
    // Unlike a copy, a move leaves its source object without an image.
    EXPECT_FALSE(ObjHasImage(gScreen.objs[5]));
    Show(6, true);
    Disp();
    EXPECT_EQ(PixelAt(Screen(), 41, 31), PixelAt(a, 1, 1));
}

TEST_F(ComposeTest, CgBufferLinkFollowsTheBuffer) {
    const CGImage a = Gradient(20, 16), c = Checker(8);
    ASSERT_TRUE(LoadCgbImage(1, ImageCopyOf(a), ""));
    ASSERT_TRUE(LinkObjToCgb(2, 1));
    SetObjDestPosition(2, 10, 10);
    Show(2, true);
    Disp();
    // A linked object shares the buffer's pixels, where CopyObj makes its own. Loading the buffer
    // again therefore changes the object without a new link.
    EXPECT_EQ(gScreen.objs[2].layerA.image.bits, gScreen.cgbs[1].image.bits);
    EXPECT_EQ(PixelAt(Screen(), 11, 11), PixelAt(a, 1, 1));
    ASSERT_TRUE(LoadCgbImage(1, ImageCopyOf(c), ""));
    Disp();
    ExpectGoldenFrame(Screen(), "scene_cgb_relinked");
    EXPECT_EQ(PixelAt(Screen(), 11, 11), PixelAt(c, 1, 1));
    // The gradient reached this point and the smaller checker does not, so the old, larger area
    // must have been cleared.
    EXPECT_EQ(PixelAt(Screen(), 25, 20), BACKGROUND);
}

TEST_F(ComposeTest, TwoObjectGroupPutWithAlpha) {
    const CGImage b = Disc(16), c = Checker(8);
    Load(0, Gradient(20, 16), 0, 0);
    Load(1, b, 10, 10);
    Load(2, c, 14, 14);
    {
        // Object fields written directly are shared with the frame composition, so the lock is
        // held; its scope closes before Disp.
        CriticalLockGuard lock(gObjLock);
        // Joins object 2 to object 1, so both are composed into one picture and the effect set on
        // object 1 applies to the pair.
        gScreen.objs[2].joinPrev = 1;
        gScreen.objs[1].progEfMode = 1;
        gScreen.objs[1].progEfAlpha = 128;
    }
    Show(0, true);
    Show(1, true);
    Show(2, true);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_group_alpha");
    EXPECT_EQ(gScreen.putStatus, 2);
    // The group's picture is put at half strength over what lay beneath.
    const Bgr below = BACKGROUND, top = PixelAt(c, 2, 2);
    const Bgr got = PixelAt(Screen(), 16, 16);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(below[k] + (((top[k] - below[k]) * 128) >> 8)));
    // At full strength the put completes and the group dissolves.
    {
        CriticalLockGuard lock(gObjLock);
        // The fields are changed without a scene call, so the batch is opened by hand and the
        // object marked dirty for the frame to take up the new alpha.
        BeginSceneBatch();
        gScreen.objs[1].progEfAlpha = 255;
        gScreen.objs[1].dirty = 1;
    }
    Disp();
    EXPECT_EQ(gScreen.putStatus, 1);
    EXPECT_EQ(gScreen.objs[2].joinPrev, 0);
    EXPECT_EQ(PixelAt(Screen(), 16, 16), top);
}

TEST_F(ComposeTest, ScaledLayers) {
    const CGImage a = Gradient(20, 16);
    Load(0, a, 0, 0);
    Load(1, a, 0, 0);
    {
        CriticalLockGuard lock(gObjLock);
        // A loaded image waits in layerB until the frame makes it current, so its destination is
        // set there, between the load and Disp.
        gScreen.objs[0].layerB.dest = MakeRect(0, 0, 40, 32);
        gScreen.objs[1].layerB.dest = MakeRect(40, 4, 64, 44);
        gScreen.objs[1].layerB.zoomMode = 1;
    }
    Show(0, true);
    Show(1, true);
    Disp();
    ExpectGoldenFrame(Screen(), "scene_scaled");
    // Object 0 is drawn at twice its size, so (3, 5) halves to source pixel (1, 2). Object 1, with
    // its uneven factors and zoomMode 1, is covered by the golden frame alone.
    EXPECT_EQ(PixelAt(Screen(), 3, 5), PixelAt(a, 1, 2));
}

TEST_F(ComposeTest, ScreenTransitions) {
    const CGImage a = Gradient(20, 16), c = Checker(8);
    Load(0, a, 4, 4);
    Show(0, true);
    Disp();
    // An alpha transition half way: the snapshot (old picture) blended with the new scene.
    Load(0, c, 10, 8);
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.effect.kind = 1;
        gScreen.effect.progress = 128;
    }
    pending_ = 1;
    Disp();
    ExpectGoldenFrame(Screen(), "scene_transition_alpha");
    EXPECT_EQ(gScreen.sceneComposed, 1);
    // The old pixel is (12, 15, 200) and the new scene has only background here, as the checker
    // starts at (10, 8). Half way this gives (26, 17, 105).
    const Bgr old = PixelAt(a, 1, 1), neu = BACKGROUND, got = PixelAt(Screen(), 5, 5);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(old[k] + (((neu[k] - old[k]) * 128) >> 8)));
    // The next frame of the same transition starts again from the snapshot; at 255 it is the
    // new scene and the effect reports completion.
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.effect.progress = 255;
        // Orders a frame directly instead of committing, because this is a further step of the
        // running transition and not a new one.
        gScreen.composeNow = 1;
    }
    // Cleared first, so the 1 found afterwards can only come from this frame.
    gScreenEffectStop = 0;
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(gScreenEffectStop.load(), 1);
    EXPECT_EQ(PixelAt(Screen(), 5, 5), BACKGROUND);
    EXPECT_EQ(PixelAt(Screen(), 11, 9), PixelAt(c, 1, 1));
    // A rule transition through a mask that runs left to right.
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.transitionMode = 0;
        MskImage& m = gScreen.msks[1].image;
        CreateMaskImage(&m, 64, 1);
        // Falls from 255 on the left to 255 - 4 * 63 = 3 on the right, so the byte never wraps.
        for (int x = 0; x < 64; ++x) *GetMskPtr(m, x, 0) = static_cast<uint8_t>(255 - 4 * x);
        gScreen.effect.kind = 2;
        gScreen.effect.mskNo = 1;
        gScreen.effect.progress = 96;
    }
    Load(0, a, 30, 20);
    pending_ = 1;
    Disp();
    ExpectGoldenFrame(Screen(), "scene_transition_rule");
}

// A worker's redraw request must not push out a half-staged scene. While a batch is open no frame
// is ordered; once Disp has closed it, the same request opens a batch, orders the frame and is
// used up.
TEST_F(ComposeTest, WorkerChangesWaitForTheOpenBatch) {
    Load(0, Gradient(20, 16), 4, 4);  // a batch is being staged
    gScreen.redrawWanted = 1;
    OrderFrameIfWanted();
    EXPECT_EQ(gScreen.frameOrdered.load(), 0);
    EXPECT_EQ(gScreen.composeNow.load(), 0);
    Show(0, true);
    Disp();
    gScreen.redrawWanted = 1;
    OrderFrameIfWanted();
    EXPECT_EQ(gScreen.frameOrdered.load(), 1);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    EXPECT_EQ(gScreen.redrawWanted.load(), 0);
    ASSERT_TRUE(ComposeFrameNow());
    EXPECT_EQ(gScreen.frameOrdered.load(), 0);
}

TEST_F(ComposeTest, RenderThreadTakesTheFrame) {
    // Cleared before the threads start, since a value left at 1 would tell them to end.
    gQuit = 0;
    if (!IsTimerStarted(gAnimTimer.get())) StartTimerMsScaled(gAnimTimer.get());
    if (!IsTimerStarted(gFrameTimer.get())) StartTimerMs(gFrameTimer.get(), 1);
    std::thread render(RunRenderThread);
    std::thread ticker(RunFrameTickerThread);
    // One deadline serves both polling loops, so a stuck thread makes the test fail instead of
    // hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gRenderThreadRunning.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Load(0, Gradient(20, 16), 4, 4);
    Show(0, true);
    CommitScene(true, &pending_);
    // The render thread takes this frame, so the test waits for it and does not compose by itself.
    WaitFrameIdle();
    EXPECT_EQ(gScreen.composeNow.load(), 0);
    {
        CriticalLockGuard lock(gObjLock);  // the frame is composed under the lock
        EXPECT_EQ(PixelAt(Screen(), 5, 5), (Bgr{12, 15, 200}));
    }
    // A worker's change reaches the screen through the ticker's order.
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[0].layerA.alpha = 0;
        gScreen.objs[0].dirty = 1;
        gScreen.redrawWanted = 1;
    }
    while (std::chrono::steady_clock::now() < until) {
        {
            // The lock is taken anew for each look and released before the sleep; holding it
            // throughout would keep the render thread from composing the awaited frame.
            CriticalLockGuard lock(gObjLock);
            if (PixelAt(Screen(), 5, 5) == BACKGROUND) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        CriticalLockGuard lock(gObjLock);
        EXPECT_EQ(PixelAt(Screen(), 5, 5), BACKGROUND);
    }
    // "Disp" while composition is held does not wait for ever.
    gScreen.composeSuspended = 1;
    Show(0, false);
    CommitScene(true, &pending_);
    WaitFrameIdle();
    // The order is still pending, which shows that the wait returned because composition was held
    // and not because a frame was drawn.
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    gScreen.composeSuspended = 0;
    // Set before the joins, which would otherwise wait for loops that never end. It is cleared
    // again afterwards because it is global.
    gQuit = 1;
    render.join();
    ticker.join();
    gQuit = 0;
    EXPECT_EQ(gRenderThreadRunning.load(), 0);
}

}  // namespace
