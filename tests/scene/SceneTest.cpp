// Scene records: dirty rectangles, layer release and promotion, the commit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "graphics/CGImage.h"
#include "common/CriticalLock.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"

namespace {

class SceneTest : public testing::Test {
protected:
    void SetUp() override { InitSceneTables(320, 240, 8, 6, 2, 2, 5); }
    void TearDown() override { DestroyScreenState(); }
};

ObjLayer LayerWith(int w, int h, RECT dest, RECT scr, int offX = 0, int offY = 0, int marginX = 0, int marginY = 0,
                   double spin = 0.0) {
    ObjLayer l;
    CreateCGImage(&l.image, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    l.image.header->offsetX = static_cast<uint16_t>(offX);
    l.image.header->offsetY = static_cast<uint16_t>(offY);
    l.image.header->marginX = marginX;
    l.image.header->marginY = marginY;
    l.dest = dest;
    l.scr = scr;
    l.spin = spin;
    return l;
}

TEST_F(SceneTest, ObjDirtyRectCases) {
    struct Case {
        const char* name;
        ObjLayer layer;
        RECT expect;
        bool scaled;
    };
    const Case cases[] = {
        // Unscaled: the image at dest + offsets, grown by 1.
        {"offsets", LayerWith(100, 50, MakeRect(10, 20, 110, 70), MakeRect(0, 0, 100, 50), 4, 6),
         MakeRect(13, 25, 115, 77), false},
        // Scaled 100 -> 250 wide with marginX 7: the whole-number scale 250 / 100 = 2 times 7 =
        // 14 on each side, plus 1.
        {"scaled margins", LayerWith(100, 50, MakeRect(0, 0, 250, 50), MakeRect(0, 0, 100, 50), 0, 0, 7, 0),
         MakeRect(-15, -1, 265, 51), true},
        // Shrunk to half: the whole-number scale is 0, so no margin is left (only the 1).
        {"shrunk margins", LayerWith(100, 50, MakeRect(0, 0, 50, 25), MakeRect(0, 0, 100, 50), 0, 0, 7, 8),
         MakeRect(-1, -1, 51, 26), true},
        // Three times as high with marginY 5: 15 above and below.
        {"scaled vertically", LayerWith(40, 10, MakeRect(0, 0, 40, 30), MakeRect(0, 0, 40, 10), 0, 0, 0, 5),
         MakeRect(-1, -16, 41, 46), true},
        // A turned image may be narrower: negative margins widen as much as positive ones.
        {"negative margin", LayerWith(60, 60, MakeRect(5, 5, 65, 65), MakeRect(0, 0, 60, 60), 0, 0, -3, 0),
         MakeRect(1, 4, 69, 66), false},
        {"spin", LayerWith(10, 10, MakeRect(0, 0, 10, 10), MakeRect(0, 0, 10, 10), 0, 0, 0, 0, 45.0),
         MakeRect(-1, -1, 11, 11), true},
        {"zero source width", LayerWith(10, 10, MakeRect(0, 0, 20, 10), MakeRect(0, 0, 0, 10), 0, 0, 2, 0),
         MakeRect(-3, -1, 23, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r;
        EXPECT_EQ(GetObjDirtyRect(&r, c.layer), c.scaled);
        EXPECT_EQ(r, c.expect);
    }
    ObjLayer empty;
    RECT r{1, 1, 2, 2};
    EXPECT_FALSE(GetObjDirtyRect(&r, empty));
    EXPECT_TRUE(IsRectEmpty(r));
}

TEST_F(SceneTest, AddDirtyRectCases) {
    struct Step {
        RECT add;
        RECT dirtyAfter;
    };
    const Step steps[] = {
        {MakeRect(400, 10, 500, 20), RECT{}},             // outside the screen: ignored
        {MakeRect(10, 10, 10, 50), RECT{}},               // empty: ignored
        {MakeRect(-20, 5, 30, 40), MakeRect(-20, 5, 30, 40)},  // kept unclipped
        {MakeRect(300, 200, 400, 300), MakeRect(-20, 5, 400, 300)},
        {MakeRect(-100, -100, -50, -50), MakeRect(-20, 5, 400, 300)},
    };
    for (const Step& s : steps) {
        AddDirtyRect(s.add);
        EXPECT_EQ(gScreen.dirty, s.dirtyAfter);
    }
    ClearDirtyRect();
    EXPECT_TRUE(IsRectEmpty(gScreen.dirty));
}

TEST_F(SceneTest, ReleasingALinkedLayerKeepsTheBuffer) {
    CriticalLockGuard lock(gObjLock);
    CGBRecord& cgb = gScreen.cgbs[3];
    CreateCGImage(&cgb.image, 8, 8, false);
    ObjLayer& l = gScreen.objs[1].layerA;
    LinkCGImage(&l.image, cgb.image);
    l.cgbNo = 3;
    const uint8_t gen = l.generations[GEN_ALPHA];
    ReleaseObjLayer(&l);
    EXPECT_TRUE(cgb.image.HasImage());
    EXPECT_EQ(cgb.image.Width(), 8u);
    EXPECT_FALSE(l.image.HasImage());
    EXPECT_EQ(l.cgbNo, -1);
    EXPECT_EQ(l.generations[GEN_ALPHA], static_cast<uint8_t>(gen + 1));
}

TEST_F(SceneTest, PromoteMovesLayerAOnlyWhenLayerBIsEmpty) {
    CriticalLockGuard lock(gObjLock);
    ObjRecord& o = gScreen.objs[2];
    o.layerA = LayerWith(4, 4, MakeRect(0, 0, 4, 4), MakeRect(0, 0, 4, 4));
    const uint8_t* pixels = o.layerA.image.bits;
    PromoteObjLayer(2);
    EXPECT_FALSE(o.layerA.image.HasImage());
    ASSERT_TRUE(o.layerB.image.HasImage());
    EXPECT_EQ(o.layerB.image.bits, pixels);
    EXPECT_EQ(gScreen.dirty, MakeRect(-1, -1, 5, 5));
    // With an image in layer B nothing changes.
    o.layerA = LayerWith(2, 2, MakeRect(0, 0, 2, 2), MakeRect(0, 0, 2, 2));
    const uint8_t* pixelsA = o.layerA.image.bits;
    PromoteObjLayer(2);
    EXPECT_EQ(o.layerA.image.bits, pixelsA);
    EXPECT_EQ(o.layerB.image.bits, pixels);
}

TEST_F(SceneTest, CommitCopiesVisibilityAndCoversHiddenObjects) {
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[5].shown = 1;  // hidden by this batch
        gScreen.objs[5].shownRequested = 0;
        gScreen.objs[3].shownRequested = 1;
        gScreen.objs[4].progEfRestart = 1;
    }
    uint8_t pending = 0;
    CommitScene(true, &pending);
    EXPECT_EQ(gScreen.objs[5].shown, 0);
    EXPECT_EQ(gScreen.objs[5].shownBefore, 1);
    EXPECT_EQ(gScreen.objs[3].shown, 1);
    EXPECT_EQ(gScreen.objs[3].shownBefore, 0);
    EXPECT_EQ(gScreen.objs[4].progEfRestart, 0);
    EXPECT_EQ(gScreen.lastShownObj, 5);
    EXPECT_EQ(gScreen.batchOpen.load(), 1);
    EXPECT_EQ(gScreen.composeNow.load(), 1);
    EXPECT_EQ(gAnimGo.load(), 1);
    // Nothing shown at all: lastShownObj is 0.
    for (int i = 0; i < gScreen.objCount; ++i) static_cast<ObjState&>(gScreen.objs[i]) = ObjState{};
    CommitScene(true, &pending);
    EXPECT_EQ(gScreen.lastShownObj, 0);
}

// Runs WaitFrameIdle on a thread of its own and tells whether it returned within the bound. A
// wait that hangs is ended through the quit flag, so that the test fails instead of hanging.
bool WaitFrameIdleReturnsWithin(std::chrono::milliseconds bound,
                                std::function<void(std::future<void>& done)> meanwhile = {}) {
    std::future<void> done = std::async(std::launch::async, [] { WaitFrameIdle(); });
    if (meanwhile) meanwhile(done);
    const bool returned = done.wait_for(bound) == std::future_status::ready;
    if (!returned) {
        gQuit = 1;
        done.wait();
        gQuit = 0;
    }
    return returned;
}

TEST_F(SceneTest, WaitFrameIdleReturnsWhenNobodyWouldTakeTheFrame) {
    // A frame is requested, but it would never be taken: no render thread, composition held by
    // "DISPLock", or the program quitting.
    const struct {
        const char* name;
        uint8_t renderThread, suspended, quit;
    } cases[] = {
        {"no render thread", 0, 0, 0},
        {"composition held", 1, 1, 0},
        {"quitting", 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gScreen.composeNow = 1;
        gRenderThreadRunning = c.renderThread;
        gScreen.composeSuspended = c.suspended;
        gQuit = c.quit;
        EXPECT_TRUE(WaitFrameIdleReturnsWithin(std::chrono::seconds(5)));
        EXPECT_EQ(gScreen.composeNow.load(), 1);
    }
    gQuit = 0;
    gScreen.composeSuspended = 0;
    gRenderThreadRunning = 0;
}

TEST_F(SceneTest, WaitFrameIdleReturnsOnceTheFrameIsTaken) {
    gRenderThreadRunning = 1;  // as if a render thread ran; the test takes the frame itself
    gScreen.composeNow = 1;
    EXPECT_TRUE(WaitFrameIdleReturnsWithin(std::chrono::seconds(5), [](std::future<void>& done) {
        // The wait does not give up while the frame may still be taken.
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        EXPECT_TRUE(ComposeFrameNow());
    }));
    EXPECT_EQ(gScreen.composeNow.load(), 0);
    gRenderThreadRunning = 0;
}

TEST_F(SceneTest, ObjectRangesFromTheCounts) {
    EXPECT_TRUE(IsObjInRanges(0, 1));
    EXPECT_FALSE(IsObjInRanges(2, 1));
    EXPECT_TRUE(IsObjInRanges(2, 2));
    EXPECT_TRUE(IsObjInRanges(7, 4));
    EXPECT_FALSE(IsObjInRanges(7, 3));
    EXPECT_FALSE(IsObjInRanges(8, 7));
}

}  // namespace
