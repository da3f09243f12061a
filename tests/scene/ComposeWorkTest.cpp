// What a frame costs and what it keeps: rotation margins, pictures with header offsets, the
// object record's size and its lazily made tables, the composer's visit list, the banded
// frame (the same pixels on one thread and on several) and the paint-state time-out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <random>
#include <vector>

#include "common/CriticalLock.h"
#include "common/ShellGlobals.h"
#include "graphics/Blend.h"
#include "graphics/CGImage.h"
#include "graphics/RenderThreads.h"
#include "graphics/Scene.h"
#include "platform/Frame.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"

namespace {

using Bgr = std::array<uint8_t, 3>;
constexpr Bgr BACKGROUND = {40, 20, 10};

Bgr PixelAt(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

CGImage RandomPicture(std::mt19937& rng, int w, int h, bool mask) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask);
    for (size_t i = 0; i < static_cast<size_t>(im.Stride()) * h; ++i) im.bits[i] = static_cast<uint8_t>(rng());
    if (mask)
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            const uint32_t r = rng() % 4;
            im.mask[i] = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
        }
    return im;
}

class SceneFixture : public testing::Test {
protected:
    void Init(int w, int h, int objects) {
        ConstructScreenState();
        SetSceneBackgroundColor(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2]);
        InitSceneTables(static_cast<uint32_t>(w), static_cast<uint32_t>(h), objects, 2, 1, objects, objects);
    }
    void TearDown() override {
        SetComposeThreadCount(0);
        DestroyScreenState();
    }
    // The layer as "LoadOBJ" leaves it: the rectangles span the whole picture, offsets included.
    ObjLayer* Load(int obj, const CGImage& pic, int x, int y) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        ObjRecord& o = gScreen.objs[obj];
        o.dirty = 1;
        ObjLayer* l = ChooseNewImageLayer(o);
        CloneCGImage(&l->image, pic);
        const CGHeader& h = *l->image.header;
        ResetObjLayerForNewImage(l, h.offsetX + h.width, h.offsetY + h.height);
        OffsetRect(&l->dest, x, y);
        l->destTarget = l->dest;
        o.shownRequested = 1;
        return l;
    }
    void Disp() {
        uint8_t pending = 0;
        CommitScene(true, &pending);
        ASSERT_TRUE(ComposeFrameNow());
    }
    void Redraw() {
        {
            CriticalLockGuard lock(gObjLock);
            AddDirtyRect(gScreen.screenRect);
            gScreen.composeNow = 1;
        }
        ASSERT_TRUE(ComposeFrameNow());
    }
    std::vector<uint8_t> ScreenBytes() {
        const CGImage& s = *gScreen.screenImage;
        return std::vector<uint8_t>(s.bits, s.bits + static_cast<size_t>(s.Stride()) * s.Height());
    }
};

// ---- rotation margins ------------------------------------------------------------------

TEST(RotationMargin, WholeNumberScaleTimesTheMargin) {
    const struct {
        int32_t margin, dest, source, want;
    } cases[] = {
        {7, 250, 100, 14},   // 250 / 100 = 2, times 7 (not 7 * 250 / 100 = 17)
        {7, 100, 100, 7},
        {7, 50, 100, 0},     // shrunk: the whole-number scale is 0
        {7, 300, 100, 21},
        {7, 250, 0, 7},      // empty source: the margin itself
        {-3, 60, 60, -3},
        {5, -250, 100, -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaledRotationMargin(c.margin, c.dest, c.source), c.want)
            << c.margin << " " << c.dest << " / " << c.source;
}

TEST(RotationMargin, DirtyRectOfAScaledLayerWidensByTheScaledMarginPlusOne) {
    ObjLayer l;
    CreateCGImage(&l.image, 100, 50, false);
    l.image.header->marginX = 7;
    l.image.header->marginY = 4;
    l.dest = MakeRect(0, 0, 250, 50);
    l.scr = MakeRect(0, 0, 100, 50);
    RECT r;
    EXPECT_TRUE(GetObjDirtyRect(&r, l));
    // 14 + 1 on each side horizontally, 4 + 1 vertically (scale 1).
    EXPECT_EQ(r, MakeRect(-15, -5, 265, 55));
}

class MarginFrame : public SceneFixture {};

TEST_F(MarginFrame, TurnedLayerDrawsIntoTheDestinationWidenedByTheScaledMargin) {
    Init(320, 200, 4);
    std::mt19937 rng(5);
    const CGImage turned = RandomPicture(rng, 114, 50, true);  // 100 wide turned, margin 7
    ObjLayer* l = Load(0, turned, 0, 0);
    {
        CriticalLockGuard lock(gObjLock);
        l->image.header->marginX = 7;
        CloneCGImage(&l->baseImage, turned);
        l->scr = MakeRect(0, 0, 100, 50);
        l->dest = MakeRect(30, 20, 280, 70);  // 100 -> 250 wide
    }
    Disp();
    CriticalLockGuard lock(gObjLock);
    const ObjLayer& a = gScreen.objs[0].layerA;
    ASSERT_TRUE(a.image.HasImage());
    EXPECT_EQ(a.drawDest, MakeRect(16, 20, 294, 70));
    // The source widens by the margins of the turned image itself, in its own pixels.
    EXPECT_EQ(a.drawSrc, MakeRect(0, 0, 114, 50));
}

// ---- pictures with header offsets --------------------------------------------------------

class OffsetFrame : public SceneFixture {};

// The stored pixels sit at the header's offsets inside the picture. The layer's rectangles
// span offset + size, and the opaque copy applies the offsets as the blends do: every stored
// pixel is shown, at dest + offset, whether the picture has a mask or not. (Rectangles of the
// stored size alone, with a copy that ignores the offsets, would cut off the last offsetX
// columns and offsetY rows of a masked picture and shift an opaque one by the offsets.)
TEST_F(OffsetFrame, EveryStoredPixelLandsAtDestPlusOffset) {
    Init(96, 64, 4);
    std::mt19937 rng(9);
    CGImage opaque = RandomPicture(rng, 10, 8, false);
    CGImage masked = RandomPicture(rng, 10, 8, true);
    FillImageAlpha(&masked, 255);
    for (CGImage* p : {&opaque, &masked}) {
        p->header->offsetX = 4;
        p->header->offsetY = 6;
    }
    ObjLayer* lo = Load(0, opaque, 20, 10);
    ObjLayer* lm = Load(1, masked, 60, 30);
    EXPECT_EQ(lo->scr, MakeRect(0, 0, 14, 14));
    EXPECT_EQ(lm->dest, MakeRect(60, 30, 74, 44));
    Disp();
    const CGImage& s = *gScreen.screenImage;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(PixelAt(s, 20 + 4 + x, 10 + 6 + y), PixelAt(opaque, x, y)) << x << "," << y;
            // Mask 255 at alpha 255 moves the background 254/256 of the way.
            const Bgr m = PixelAt(masked, x, y), got = PixelAt(s, 60 + 4 + x, 30 + 6 + y);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(got[c], BACKGROUND[c] + (((m[c] - BACKGROUND[c]) * 254) >> 8)) << x << "," << y;
        }
    // The offset area in front of the stored pixels is transparent.
    EXPECT_EQ(PixelAt(s, 20 + 3, 10 + 6), BACKGROUND);
    EXPECT_EQ(PixelAt(s, 20 + 4, 10 + 5), BACKGROUND);
    EXPECT_EQ(PixelAt(s, 60 + 3, 30 + 6), BACKGROUND);
    EXPECT_EQ(PixelAt(s, 20 + 14, 10 + 13), BACKGROUND);
}

// ---- the object record ------------------------------------------------------------------

// 65535 objects in well under 150 MiB: the cell tables and the AniMove play lists are made
// only when an entry is written.
TEST(ObjRecordSize, AFullTableStaysSmall) {
    EXPECT_LE(sizeof(ObjRecord) * 65535, size_t{150} << 20);
    EXPECT_LE(sizeof(ObjLayer), 1024u);
}

TEST(ObjRecordSize, TablesAreMadeWhenWrittenAndCopiesKeepTheirOwn) {
    ObjLayer a;
    EXPECT_FALSE(a.cells.Made());
    EXPECT_FALSE(a.list.Made());
    EXPECT_EQ(a.cells[999].waitMs, 0u);
    EXPECT_EQ(a.list[9][0], '\0');
    EXPECT_EQ(a.listRepeats[9], 0u);
    a.cells.Edit(999).waitMs = 40;
    a.cells.Edit(3).cgbNo = 7;
    std::strcpy(a.list.Edit(2).data(), "walk.anm");
    a.listRepeats.Edit(2) = 3;
    EXPECT_TRUE(a.cells.Made());
    ObjLayer b = a;
    b.cells.Edit(999).waitMs = 80;
    b.list.Edit(2)[0] = 'r';
    EXPECT_EQ(a.cells[999].waitMs, 40u);
    EXPECT_EQ(b.cells[999].waitMs, 80u);
    EXPECT_EQ(b.cells[3].cgbNo, 7);
    EXPECT_STREQ(a.list[2].data(), "walk.anm");
    EXPECT_STREQ(b.list[2].data(), "ralk.anm");
    // Releasing a layer with an image empties its play list, and keeps the cell table's entries.
    CreateCGImage(&a.image, 4, 4, false);
    a.cellCount = 2;
    ReleaseObjLayer(&a);
    EXPECT_FALSE(a.list.Made());
    EXPECT_EQ(a.listRepeats[2], 0u);
    EXPECT_EQ(a.cellCount, 0);
    EXPECT_EQ(b.listRepeats[2], 3u);
}

// ---- the visit list -----------------------------------------------------------------------

class VisitFrame : public SceneFixture {};

TEST_F(VisitFrame, AFrameVisitsOnlyTheObjectsThatCanMatter) {
    Init(64, 48, 65535);
    std::mt19937 rng(3);
    const CGImage pic = RandomPicture(rng, 8, 8, false);
    Load(65534, pic, 10, 10);
    Load(3, pic, 30, 20);
    Disp();
    EXPECT_EQ(gScreen.lastShownObj, 65534);
    {
        CriticalLockGuard lock(gObjLock);
        std::vector<int32_t> listed = gScreen.visitList;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<int32_t>{3, 65534}));
    }
    EXPECT_EQ(PixelAt(*gScreen.screenImage, 10, 10), PixelAt(pic, 0, 0));
    EXPECT_EQ(PixelAt(*gScreen.screenImage, 37, 27), PixelAt(pic, 7, 7));
    // Hiding one: the frame erases it, and the idle object leaves the list.
    {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gScreen.objs[3].dirty = 1;
        gScreen.objs[3].shownRequested = 0;
    }
    Disp();
    EXPECT_EQ(PixelAt(*gScreen.screenImage, 30, 20), BACKGROUND);
    // An object marked dirty while hidden joins the list; the next frame finds it idle.
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[100].dirty = 1;
        EXPECT_EQ(gScreen.visitList.size(), 2u);
    }
    Redraw();
    {
        CriticalLockGuard lock(gObjLock);
        EXPECT_EQ(gScreen.visitList, (std::vector<int32_t>{65534}));
        EXPECT_EQ(gScreen.objs[100].dirty, 0);
        // "Disp" commits what was requested anywhere in the table, from the list alone.
        gScreen.objs[40000].shownRequested = 1;
        gScreen.objs[50000].progEfRestart = 1;
    }
    Disp();
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(gScreen.objs[40000].shown, 1);
    EXPECT_EQ(gScreen.objs[50000].progEfRestart, 0);
    EXPECT_EQ(gScreen.lastShownObj, 65534);
    // A record filled behind the bytes' back (as a loader copying stored bytes would) is found
    // again by a rebuild of the list.
    std::memset(static_cast<void*>(&gScreen.objs[7].shownRequested), 1, 1);
    RebuildObjVisitList();
    std::vector<int32_t> listed = gScreen.visitList;
    EXPECT_EQ(listed, (std::vector<int32_t>{7, 40000, 65534}));
}

// ---- the banded frame -----------------------------------------------------------------------

class BandedFrame : public SceneFixture {};

// Many kinds of layers over a large dirty area, composed on one thread and on several: the
// pictures agree byte for byte, frame after frame (moves, hides, a fresh load).
TEST_F(BandedFrame, SeveralThreadsGiveTheSamePixelsAsOne) {
    const int W = 640, H = 480;
    std::vector<std::vector<uint8_t>> frames[2];
    for (int run = 0; run < 2; ++run) {
        Init(W, H, 24);
        SetComposeThreadCount(run == 0 ? 1 : 4);
        std::mt19937 rng(77);
        for (int i = 0; i < 12; ++i) {
            const int w = 60 + static_cast<int>(rng() % 500), h = 40 + static_cast<int>(rng() % 400);
            CGImage pic = RandomPicture(rng, w, h, i % 3 != 0);
            if (i % 4 == 1) {
                pic.header->offsetX = static_cast<uint16_t>(rng() % 9);
                pic.header->offsetY = static_cast<uint16_t>(rng() % 9);
            }
            ObjLayer* l = Load(i, pic, static_cast<int>(rng() % 300) - 60, static_cast<int>(rng() % 200) - 40);
            CriticalLockGuard lock(gObjLock);
            if (i % 5 == 2) l->alpha = 150;
            if (i % 6 == 3) {
                const int16_t tint[COLOR_PARAMS] = {-40, 30, 60, 10, -20, 5, 80, 120, 100};
                std::copy(std::begin(tint), std::end(tint), l->color);
            }
            if (i % 4 == 3) {
                l->dest.right = l->dest.left + w * 3 / 2;
                l->dest.bottom = l->dest.top + h * 5 / 4;
                l->zoomMode = static_cast<uint8_t>(i % 8 == 7);
            }
        }
        const uint64_t banded = GetBandedFrameCount();
        Disp();
        frames[run].push_back(ScreenBytes());
        Redraw();
        frames[run].push_back(ScreenBytes());
        if (run == 1) {
            EXPECT_GT(GetBandedFrameCount(), banded);
        }
        for (int step = 0; step < 3; ++step) {
            {
                CriticalLockGuard lock(gObjLock);
                BeginSceneBatch();
                ObjRecord& o = gScreen.objs[step * 3];
                o.dirty = 1;
                if (step == 1) o.shownRequested = 0;
                else OffsetRect(&o.layerA.dest, 17, -9);
            }
            if (step == 2) Load(20, RandomPicture(rng, W, H / 2, true), 0, H / 3);
            Disp();
            frames[run].push_back(ScreenBytes());
        }
        DestroyScreenState();
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t f = 0; f < frames[0].size(); ++f) EXPECT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f;
}

// An opaque picture that covers the whole dirty area stands in for the background fill; what
// shows is the picture and what is drawn over it, on one thread and on several.
TEST_F(BandedFrame, AnOpaqueCoverReplacesTheBackgroundFill) {
    for (const int threads : {1, 4}) {
        Init(640, 480, 4);
        SetComposeThreadCount(threads);
        std::mt19937 rng(12);
        const CGImage back = RandomPicture(rng, 700, 500, false);
        const CGImage sprite = RandomPicture(rng, 100, 100, true);
        Load(0, back, -30, -10);
        Load(1, sprite, 200, 100);
        Disp();
        const uint64_t banded = GetBandedFrameCount();
        const CGImage& s = *gScreen.screenImage;
        EXPECT_EQ(PixelAt(s, 0, 0), PixelAt(back, 30, 10));
        EXPECT_EQ(PixelAt(s, 639, 479), PixelAt(back, 669, 489));
        std::vector<uint8_t> first = ScreenBytes();
        Redraw();
        EXPECT_TRUE(ScreenBytes() == first);
        if (threads > 1) {
            EXPECT_GT(GetBandedFrameCount(), banded);
        }
        DestroyScreenState();
    }
}

// ---- the kept last frame ----------------------------------------------------------------------

// The headless presenter keeps only the published rectangle of each frame: the rest of the
// kept frame stays as the frames before left it (as a window would show it); a frame of
// another size replaces it whole.
TEST(LastFrame, OnlyThePublishedRectangleIsStored) {
    const int w = 4, h = 3, stride = static_cast<int>(CgStride(w));
    std::vector<uint8_t> a(static_cast<size_t>(stride) * h, 10), b(a.size(), 200);
    ClearLastFrame();
    StoreLastFrame(a.data(), w, h, stride);
    StoreLastFrameRect(b.data(), w, h, stride, 1, 1, 3, 2);  // columns 1-2 of the middle row
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zarn_lastframe_" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(WriteLastFramePng(path, w, h));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    DecodedImage d;
    ASSERT_TRUE(DecodeImageStream(png.data(), png.size(), &d));
    ASSERT_EQ(d.width, 4u);
    const uint32_t dstride = CgStride(d.width);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = y == 1 && x >= 1 && x < 3;
            EXPECT_EQ(d.bgr[static_cast<size_t>(y) * dstride + 3 * x], inside ? 200 : 10) << x << "," << y;
        }
    ClearLastFrame();
}

// ---- the paint state -------------------------------------------------------------------------

TEST(WindowPaintState, TheTickerTimesItOut) {
    const struct {
        uint8_t state;
        uint32_t ms;
        uint8_t want;
    } cases[] = {
        {2, 30, 2}, {2, 31, 0}, {1, 31, 1}, {1, 100, 1}, {1, 101, 0}, {2, 101, 0}, {0, 5, 0},
    };
    for (const auto& c : cases) {
        gWindowPaintState = c.state;
        TimeOutWindowPaintState(c.ms);
        EXPECT_EQ(gWindowPaintState.load(), c.want) << int(c.state) << " after " << c.ms << " ms";
    }
    gWindowPaintState = 0;
}

}  // namespace
