// Loaders against hand-written byte fixtures, and their corrupt variants.
#include <gtest/gtest.h>

#include <cstring>

#include "Fixtures.h"
#include "common/KeyScheme.h"
#include "graphics/CgLoad.h"

namespace {

// 3 x 2 with mask. Runs: a repeat of 5 crossing the row end, a zero repeat, a zero literal,
// one literal pixel; mask: two literals then a repeat of 4.
std::vector<uint8_t> Cg00Fixture() {
    // The offsets 7 and 9 differ from each other and from the size, so a swapped field would show.
    // The head gives 44 + 12 * 2 = 68 pixel bytes and 6 mask bytes; the runs start at byte 80.
    Bytes b = Cg00Head(3, 2, true, 7, 9);
    // A run is a 16-bit count: below 0x8000 it repeats the one pixel that follows, while with the
    // top bit set the low bits count literal pixels. These five pixels fill row 0 and the first
    // two places of row 1.
    b.U16(5).Px(1, 2, 3);
    // A zero repeat still carries its pixel. The decoder has to step over those three bytes
    // without writing them, or it would take 9, 9 for the next count.
    b.U16(0).Px(9, 9, 9);
    b.U16(0x8000);
    b.U16(0x8001).Px(4, 5, 6);
    // The mask runs follow the pixel runs directly and use the same counts, with one byte per
    // sample: 2 literals + 4 repeats = 6 = 3 * 2.
    b.U16(0x8002).U8(10).U8(20);
    b.U16(4).U8(200);
    return b.v;
}

// Coordinates are screen positions with y = 0 at the top. A null pixel pointer makes the check
// fail rather than crash the test.
bool Px(const CGImage& img, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    const uint8_t* p = GetCgbPixelPtr(img, x, y);
    return p && p[0] == b && p[1] == g && p[2] == r;
}

}  // namespace

TEST(Cg00Loader, DecodesRunsAcrossRowEndsWithPaddingAndMask) {
    const std::vector<uint8_t> f = Cg00Fixture();
    CGImage img;
    ASSERT_TRUE(DecodeCg00(&img, f.data(), f.size()));
    ASSERT_TRUE(img.IsPlain());
    EXPECT_EQ(img.header->offsetX, 7);
    EXPECT_EQ(img.header->offsetY, 9);
    // Memory order with the bottom row first: 3 pixels of 3 bytes, then 3 padding bytes, so a row
    // takes 12. The padding has to be zero and takes nothing from the run that crosses it.
    const uint8_t rows[24] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0, 0, 1, 2, 3, 1, 2, 3, 4, 5, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(img.bits, rows, 24), 0);
    const uint8_t mask[6] = {10, 20, 200, 200, 200, 200};
    ASSERT_TRUE(img.HasMask());
    EXPECT_EQ(std::memcmp(img.mask, mask, 6), 0);
    EXPECT_TRUE(Px(img, 2, 0, 4, 5, 6));  // the last pixel is the top row's right end
    EXPECT_TRUE(Px(img, 0, 1, 1, 2, 3));
    // Screen row 1 of 2 is memory row 0, so x = 1 reads the second mask sample, 20.
    EXPECT_EQ(ReadCgbMaskValue(img, 1, 1), 20);
}

TEST(Cg00Loader, OpaqueImageWithoutMaskRuns) {
    // Without a mask the head stores 0 mask bytes, and the data ends after the pixel runs.
    Bytes b = Cg00Head(1, 1, false);
    b.U16(1).Px(5, 6, 7);
    CGImage img;
    ASSERT_TRUE(DecodeCg00(&img, b.v.data(), b.v.size()));
    EXPECT_FALSE(img.HasMask());
    EXPECT_TRUE(Px(img, 0, 0, 5, 6, 7));
}

TEST(Cg00Loader, RejectsCorruptFiles) {
    const std::vector<uint8_t> good = Cg00Fixture();
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    // The fixture is 104 bytes. The cuts fall inside the head, one byte short of it, right before
    // the first run, after two of the first repeat's three colour bytes, after one byte of the
    // literal pixel, and before the last mask value.
    for (size_t cut : {size_t(10), size_t(79), size_t(80), size_t(84), size_t(95), good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    // Changes one byte of an otherwise valid file, so a refusal can be put down to that field
    // alone. The fields are little-endian, and the values used here fit in the low byte.
    auto patched = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> c = good;
        c[at] = v;
        return c;
    };
    cases.push_back({"magic", patched(7, '1')});
    // One more than the 68 bytes that a 3 x 2 picture needs. The stored size must match exactly,
    // not merely be large enough.
    cases.push_back({"pixel bytes", patched(24, 44 + 24 + 1)});
    cases.push_back({"mask bytes", patched(28, 5)});
    cases.push_back({"bitmap header size", patched(40, 44)});
    // The width is stored twice, at byte 12 and here in the bitmap header. 4 against 3 makes them
    // disagree.
    cases.push_back({"bitmap width", patched(44, 4)});
    cases.push_back({"zero width", [] {
                         Bytes b = Cg00Head(0, 2, false);
                         return b.v;
                     }()});
    // Byte 80 is the low byte of the first count, so the repeat becomes 7 in a picture of 6
    // pixels.
    cases.push_back({"repeat beyond the image", patched(80, 7)});
    cases.push_back({"literal beyond the image", [] {
                         Bytes b = Cg00Head(2, 1, false);
                         // Three literal pixels for a 2 x 1 picture. The bytes are all present, so
                         // it is the picture's end that must stop the run, not the file's.
                         b.U16(0x8003).Px(1, 1, 1).Px(2, 2, 2).Px(3, 3, 3);
                         return b.v;
                     }()});
    cases.push_back({"mask run beyond the mask", [] {
                         Bytes b = Cg00Head(2, 1, true);
                         // The pixel run fills the picture exactly; the mask run then asks for 3
                         // samples where 2 fit.
                         b.U16(2).Px(1, 1, 1).U16(3).U8(9);
                         return b.v;
                     }()});
    for (const Case& c : cases) {
        CGImage img;
        // The target starts with a picture so that the check after the call proves a failed decode
        // drops the old one, instead of passing on an image that was empty anyway.
        ASSERT_TRUE(CreateCGImage(&img, 2, 2, false));
        EXPECT_FALSE(DecodeCg00(&img, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(img.HasImage()) << c.what;
    }
}

TEST(MskLoader, DecodesRunsAndRejectsCorruptFiles) {
    Bytes b;
    // The head takes 14 bytes: 9 of magic, one extra byte, then width and height. The runs are 3
    // literals, a zero repeat whose value 99 must be skipped, and a repeat of 3, giving 6 samples.
    b.Str("ZARNMSK00").U8(0xEE).U16(3).U16(2).U16(0x8003).U8(1).U8(2).U8(3).U16(0).U8(99).U16(3).U8(50);
    MskImage m;
    ASSERT_TRUE(DecodeMsk(&m, b.v.data(), b.v.size()));
    EXPECT_EQ(m.Width(), 3u);
    EXPECT_EQ(m.Height(), 2u);
    EXPECT_EQ(m.head[9], 0xEE);  // the head is kept as stored
    const uint8_t s[6] = {1, 2, 3, 50, 50, 50};
    EXPECT_EQ(std::memcmp(m.samples, s, 6), 0);
    // Samples are stored bottom row first, so screen row 0 is the second stored row, the one
    // filled by the repeat.
    EXPECT_EQ(*GetMskPtr(m, 0, 0), 50);  // top row

    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(b.v.begin(), b.v.end() - 1),                     // truncated
        std::vector<uint8_t>(b.v.begin(), b.v.begin() + 13),                  // head cut
    };
    Bytes over;
    over.Str("ZARNMSK00").U8(0).U16(2).U16(1).U16(3).U8(1);  // run beyond the mask
    bad.push_back(over.v);
    Bytes magic = b;
    magic.v[8] = '1';
    bad.push_back(magic.v);
    for (const auto& v : bad) {
        MskImage k;
        EXPECT_FALSE(DecodeMsk(&k, v.data(), v.size()));
        EXPECT_FALSE(k.HasImage());
    }
}

namespace {

// 2 x 2 picture: top row red, green; bottom row blue, white.
const std::vector<uint8_t> kPic = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
// Grey mask picture of the same size: top row 10, 20; bottom row 30, 40.
const std::vector<uint8_t> kMaskPic = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};

// A stream file by hand: head, streams scrambled by the format's rule, head plain or scrambled.
std::vector<uint8_t> StreamFixture(const char* magic, bool scrambleHead, bool withMask) {
    std::vector<uint8_t> img = MakeBmp(2, 2, kPic), mask = withMask ? MakeBmp(2, 2, kMaskPic) : std::vector<uint8_t>{};
    // The two formats differ in how much of a stream is scrambled: with this flag the keystream
    // covers it all, otherwise just a prefix.
    const bool whole = std::strcmp(magic, "ZARNCG02") == 0;
    // Each stream is scrambled on its own, with its own length as a parameter, so the image and
    // mask cannot be joined first.
    ApplyImageStreamKeystream(img.data(), img.size(), uint32_t(img.size()), 0, whole);
    if (!mask.empty()) ApplyImageStreamKeystream(mask.data(), mask.size(), uint32_t(mask.size()), 0, whole);
    Bytes b;
    b.Str(magic).U32(uint32_t(img.size())).U32(uint32_t(mask.size())).Raw(img).Raw(mask);
    // This has to come last: the key depends on the finished file's size, and the stream lengths
    // must already be in the head.
    if (scrambleHead) ApplyImageHeadKeystream(b.v.data(), uint32_t(b.v.size()));
    return b.v;
}

}  // namespace

TEST(StreamLoader, PlainAndScrambledHeadsOfBothFormats) {
    for (const char* magic : {"ZARNCG01", "ZARNCG02"}) {
        for (bool scrambled : {false, true}) {
            SCOPED_TRACE(std::string(magic) + (scrambled ? " scrambled" : " plain"));
            const std::vector<uint8_t> f = StreamFixture(magic, scrambled, true);
            EXPECT_EQ(IsImageHeadPlain(f.data()), !scrambled);
            CGImage img;
            ASSERT_TRUE(LoadCgFromMemoryAny(&img, f.data(), f.size()));
            ASSERT_TRUE(img.IsStream());
            // Both formats end up with the same magic in the loaded header, so later code cannot
            // tell from it which one the file had.
            EXPECT_EQ(std::memcmp(img.header->magic, "ZARNCG02", 8), 0);
            EXPECT_EQ(img.Width(), 2u);
            // The stream's first row is memory row 0, which is the bottom row on screen.
            EXPECT_TRUE(Px(img, 0, 1, 0, 0, 255));
            EXPECT_TRUE(Px(img, 1, 1, 0, 255, 0));
            EXPECT_TRUE(Px(img, 0, 0, 255, 0, 0));
            ASSERT_TRUE(img.HasMask());
            // A stream image keeps its mask as 24-bit rows like the colours, not one byte per
            // pixel: 2 * 3 = 6, padded to 8, times 2 rows.
            EXPECT_EQ(img.header->maskBytes, 8u * 2);
            EXPECT_EQ(ReadCgbMaskValue(img, 1, 1), 20);
            EXPECT_EQ(ReadCgbMaskValue(img, 0, 0), 30);
        }
    }
}

TEST(StreamLoader, Cg01ScramblesOnlyThePrefixCg02TheWholeStream) {
    // 10 x 10 picture: its BMP stream is longer than the scrambled prefix of "ZARNCG01".
    std::vector<uint8_t> pic(300);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 13);
    const std::vector<uint8_t> bmp = MakeBmp(10, 10, pic);
    ASSERT_GT(bmp.size(), CG01_SCRAMBLED_PREFIX);
    auto build = [&](const char* magic, bool whole) {
        std::vector<uint8_t> s = bmp;
        // The key byte depends on the stream length and the position. Building the stream byte by
        // byte checks the loader against the rule itself rather than against the bulk keystream
        // routine.
        for (uint32_t i = 0; i < s.size(); ++i)
            if (whole || i < CG01_SCRAMBLED_PREFIX) s[i] ^= ImageKeyByte(uint32_t(s.size()), i);
        Bytes b;
        b.Str(magic).U32(uint32_t(s.size())).U32(0).Raw(s);
        return b.v;
    };
    // A refused load and a wrong picture both count as not read, since a stream unscrambled by the
    // wrong rule may still decode, with wrong pixels. The width is checked before pixels are
    // compared.
    auto readsPicture = [&](const std::vector<uint8_t>& f) {
        CGImage img;
        if (!LoadCgFromMemoryAny(&img, f.data(), f.size()) || img.Width() != 10) return false;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const uint8_t* p = GetCgbPixelPtr(img, x, 9 - y);  // stream row y is memory row y
                if (std::memcmp(p, &pic[(y * 10 + x) * 3], 3) != 0) return false;
            }
        return true;
    };
    EXPECT_TRUE(readsPicture(build("ZARNCG01", false)));
    EXPECT_TRUE(readsPicture(build("ZARNCG02", true)));
    EXPECT_FALSE(readsPicture(build("ZARNCG02", false)));  // a plain head does not change the rule
    // Here the loader stops at the prefix and leaves the tail scrambled.
    EXPECT_FALSE(readsPicture(build("ZARNCG01", true)));
}

TEST(StreamLoader, RejectsCorruptFiles) {
    const std::vector<uint8_t> good = StreamFixture("ZARNCG01", false, true);
    // Overwrites a little-endian field of the plain head: the image stream length is at 8, the
    // mask stream length at 12, and the streams start at 16.
    auto withU32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> c = good;
        for (int i = 0; i < 4; ++i) c[at + i] = uint8_t(v >> (8 * i));
        return c;
    };
    std::vector<uint8_t> otherSizeMask = [] {
        // Both streams decode by themselves, so the refusal has to come from comparing 1 x 2 with
        // 2 x 2.
        std::vector<uint8_t> img = MakeBmp(2, 2, kPic), mask = MakeBmp(1, 2, {1, 1, 1, 2, 2, 2});
        ApplyImageStreamKeystream(img.data(), img.size(), uint32_t(img.size()), 0, false);
        ApplyImageStreamKeystream(mask.data(), mask.size(), uint32_t(mask.size()), 0, false);
        Bytes b;
        b.Str("ZARNCG01").U32(uint32_t(img.size())).U32(uint32_t(mask.size())).Raw(img).Raw(mask);
        return b.v;
    }();
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"truncated head", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"truncated mask stream", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"image stream beyond the file", withU32(8, 0x7FFFFFF0)},
        {"mask stream beyond the file", withU32(12, 0xFFFFFFFF)},
        {"empty image stream", withU32(8, 0)},
        {"mask of another size", otherSizeMask},
        {"garbage stream", [&] {
             std::vector<uint8_t> c = good;
             // These are the first 24 bytes of the image stream, covering the BMP signature and
             // part of its header. The lengths in the head still fit, so the failure comes from
             // decoding.
             for (size_t i = 16; i < 40; ++i) c[i] ^= 0x55;
             return c;
         }()},
    };
    for (const Case& c : cases) {
        CGImage img;
        EXPECT_FALSE(DecodeGdipCg(&img, c.bytes.data(), c.bytes.size(), uint32_t(c.bytes.size()))) << c.what;
        EXPECT_FALSE(img.HasImage()) << c.what;
    }
}

TEST(FileLoaders, LooseFilesArchiveRangesAndNames) {
    const std::vector<uint8_t> cg00 = Cg00Fixture();
    const std::vector<uint8_t> cg02 = StreamFixture("ZARNCG02", true, false);
    const std::string loose00 = WriteTempFile("pic00.cg", cg00);
    const std::string loose02 = WriteTempFile("pic02.cg", cg02);
    // An archive-like file: 5 bytes of something, the stream image, then the CG00 image.
    Bytes arc;
    arc.Str("xxxxx").Raw(cg02).Raw(cg00);
    const std::string pack = WriteTempFile("pack.dat", arc.v);

    CGImage img;
    // An offset and size of 0 mean the whole file. The name kept is the file name without its
    // folder.
    ASSERT_TRUE(LoadCgFromFileAny(&img, loose00, 0, 0));
    EXPECT_EQ(img.name, "pic00.cg");
    ASSERT_TRUE(LoadCgFromFileAny(&img, loose02, 0, 0));  // scrambled head keyed by the file size
    EXPECT_TRUE(img.IsStream());
    EXPECT_EQ(img.name, "pic02.cg");
    // The head was scrambled with the entry's own size, so the loader must use the range size as
    // the key here, not the size of the pack.
    ASSERT_TRUE(LoadCgFromFileAny(&img, pack, 5, cg02.size()));
    EXPECT_TRUE(img.IsStream());
    EXPECT_EQ(img.name, "");
    ASSERT_TRUE(LoadCgFromFileAny(&img, pack, 5 + cg02.size(), cg00.size()));
    EXPECT_TRUE(img.IsPlain());
    EXPECT_TRUE(Px(img, 2, 0, 4, 5, 6));

    // Not opened, unknown magic: false and the image untouched; a range beyond the file fails.
    EXPECT_FALSE(LoadCgFromFileAny(&img, loose00 + ".missing", 0, 0));
    EXPECT_FALSE(LoadCgFromFileAny(&img, pack, 0, 5));
    EXPECT_TRUE(img.IsPlain());
    // One byte past the end of the pack. Unlike the two failures above, this one empties the
    // target.
    EXPECT_FALSE(LoadCgFromFileAny(&img, pack, 5 + cg02.size(), cg00.size() + 1));
    EXPECT_FALSE(img.HasImage());

    Bytes msk;
    msk.Str("ZARNMSK00").U8(0).U16(1).U16(1).U16(1).U8(7);
    const std::string mskPath = WriteTempFile("rule.msk", msk.v);
    MskImage m;
    ASSERT_TRUE(LoadMskFromFileRange(&m, mskPath, 0, 0));
    // A mask keeps the path as passed in, folder included, where an image keeps just the file
    // name.
    EXPECT_EQ(m.name, mskPath);
    EXPECT_EQ(m.samples[0], 7);
}

namespace {

// AniMove entry: frame 0 a CG00 file, frame 1 a scrambled CG02 file (keyed by the frame size).
std::vector<uint8_t> AniMoveFixture(uint32_t loop = 1) {
    const std::vector<uint8_t> f0 = Cg00Fixture(), f1 = StreamFixture("ZARNCG02", true, true);
    Bytes b;
    // The head holds the table size in bytes (2 entries of 12), the frame count and the loop
    // frame. An entry holds offset, size and display time.
    b.U32(24).U32(2).U32(loop);
    b.U32(0).U32(uint32_t(f0.size())).U32(100);
    // Offsets count from the end of the table, so frame 1 starts where frame 0 ends.
    b.U32(uint32_t(f0.size())).U32(uint32_t(f1.size())).U32(250);
    b.Raw(f0).Raw(f1);
    return b.v;
}

}  // namespace

TEST(AniMoveLoader, FramesFromFilesAndMemory) {
    const std::vector<uint8_t> a = AniMoveFixture();
    Bytes wrapped;
    // Bytes before and after the entry show that offsets are taken from the entry's start and not
    // from the file's.
    wrapped.Str("0123456789").Raw(a).Str("tail");
    const std::string path = WriteTempFile("walk.anm", wrapped.v);

    AniMoveHeader hd;
    ASSERT_TRUE(ReadAniMoveHeader(path, 10, a.size(), &hd));
    EXPECT_EQ(hd.frameCount, 2u);
    EXPECT_EQ(hd.loopFrame, 1u);
    // The data start is a position in the file, with the entry's offset of 10 already added.
    EXPECT_EQ(hd.dataStart, 10u + 12 + 24);
    EXPECT_EQ(hd.table[1].displayMs, 250u);

    CGImage img;
    ASSERT_TRUE(LoadAniMoveFrame(&img, path, 10, a.size(), 0));
    EXPECT_TRUE(img.IsPlain());
    uint32_t last = 0;
    ASSERT_TRUE(LoadAniMoveLastFrame(&img, path, 10, a.size(), &last));
    EXPECT_EQ(last, 1u);
    EXPECT_TRUE(img.IsStream());
    // With two frames, index 2 is the first one out of range, and the refusal drops the frame
    // loaded before.
    EXPECT_FALSE(LoadAniMoveFrame(&img, path, 10, a.size(), 2));
    EXPECT_FALSE(img.HasImage());
    ASSERT_TRUE(LoadAniMoveFrameFromMemory(&img, a.data(), a.size(), 1));
    EXPECT_TRUE(img.IsStream());
}

// The loop frame matters only to a looping play: a file whose loop frame is at or past its
// frame count loads whole, and a loop goes back to frame 0.
TEST(AniMoveLoader, LoopFrameOutsideTheTableLoadsAndLoopsFromTheStart) {
    // 2 equals the frame count and is the first value out of range; the last one would wrap to 0
    // if 1 were added to it in 32 bits.
    for (uint32_t stored : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stored);
        const std::vector<uint8_t> a = AniMoveFixture(stored);
        const uint32_t loop = stored < 2 ? stored : 0;
        AniMoveHeader hd;
        ASSERT_TRUE(ParseAniMoveHeader(a.data(), a.size(), &hd));
        // The stored value stays readable beside the corrected one.
        EXPECT_EQ(hd.storedLoopFrame, stored);
        EXPECT_EQ(hd.loopFrame, loop);
        const std::string path = WriteTempFile("loop.anm", a);
        ASSERT_TRUE(ReadAniMoveHeader(path, 0, 0, &hd));
        EXPECT_EQ(hd.loopFrame, loop);
        ASSERT_LT(hd.loopFrame, hd.frameCount);
        CGImage img;
        EXPECT_TRUE(LoadAniMoveFrame(&img, path, 0, 0, 0));
        EXPECT_TRUE(LoadAniMoveFrame(&img, path, 0, 0, hd.loopFrame));
        uint32_t last = 0;
        EXPECT_TRUE(LoadAniMoveLastFrame(&img, path, 0, 0, &last));
        EXPECT_EQ(last, 1u);
    }
}

TEST(AniMoveLoader, RejectsCorruptTables) {
    const std::vector<uint8_t> good = AniMoveFixture();
    auto withU32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> c = good;
        for (int i = 0; i < 4; ++i) c[at + i] = uint8_t(v >> (8 * i));
        return c;
    };
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    // Entry 1 starts at byte 24, with its offset there and its size at 28. For the offset
    // 0xFFFFFFF0, adding the 156-byte size in 32 bits would wrap to 140 and look valid, so the
    // range check needs wider arithmetic. The cut at 30 ends inside entry 1.
    const Case cases[] = {
        {"table smaller than its entries", withU32(0, 12)},
        {"table beyond the file", withU32(0, 0x7FFFFFF0)},
        {"frame count beyond the file", withU32(4, 0x10000000)},
        {"no frames", withU32(4, 0)},
        {"frame beyond the file", withU32(12 + 12 + 4, 0x100000)},
        {"frame offset beyond the file", withU32(12 + 12, 0xFFFFFFF0)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
    };
    for (const Case& c : cases) {
        AniMoveHeader hd;
        EXPECT_FALSE(ParseAniMoveHeader(c.bytes.data(), c.bytes.size(), &hd)) << c.what;
        const std::string path = WriteTempFile("bad.anm", c.bytes);
        EXPECT_FALSE(ReadAniMoveHeader(path, 0, 0, &hd)) << c.what;
        CGImage img;
        // Frame 0 is intact in the cases that damage just entry 1, yet it must not load: the whole
        // table is checked before a frame is read.
        EXPECT_FALSE(LoadAniMoveFrame(&img, path, 0, 0, 0)) << c.what;
    }
    // A larger table than its entries is read (the frames start after it).
    std::vector<uint8_t> wide = good;
    wide[0] = 36;
    // Twelve filler bytes go in after the two entries, at 12 + 24 = 36. The entries need no change
    // because their offsets count from the table's end, now at 48.
    wide.insert(wide.begin() + 36, 12, 0xCC);
    AniMoveHeader hd;
    ASSERT_TRUE(ParseAniMoveHeader(wide.data(), wide.size(), &hd));
    CGImage img;
    EXPECT_TRUE(LoadAniMoveFrameFromMemory(&img, wide.data(), wide.size(), 1));
}
