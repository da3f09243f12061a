// Writer -> loader round trips of every image format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Fixtures.h"
#include "common/KeyScheme.h"
#include "graphics/CgEncode.h"
#include "graphics/CgLoad.h"
#include "platform/ImageDecode.h"

namespace {

// w x h picture with long flat stretches (repeat runs) and noise (literal runs), alpha ramp.
EncodePicture TestPicture(uint32_t w, uint32_t h, bool alpha) {
    EncodePicture p;
    p.width = w;
    p.height = h;
    p.bgr.resize(size_t(w) * h * 3);
    // Rows are stored from the top without padding, so pixel (x, y) starts at (y * w + x) * 3.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p.bgr[(size_t(y) * w + x) * 3];
            // The left half is constant only within a row, because the third byte follows y. A
            // width of 257 gives stretches of 128 equal pixels, while a width of 1 has no flat
            // part, since 1 / 2 is 0.
            const bool flat = x < w / 2;
            q[0] = flat ? 40 : uint8_t(x * 31 + y * 7);
            q[1] = flat ? 80 : uint8_t(x * 3 + y * 101);
            q[2] = uint8_t(y);
        }
    if (alpha) {
        p.alpha.resize(size_t(w) * h);
        // The first third is zero and the rest climbs in steps of 5, wrapping at 256. For 3 x 5
        // pixels, entries 0 to 4 are 0 and entries 5 to 14 run from 25 to 70. Without alpha the
        // vector stays empty, which ExpectSamePicture takes as opaque.
        for (size_t i = 0; i < p.alpha.size(); ++i) p.alpha[i] = uint8_t(i < p.alpha.size() / 3 ? 0 : i * 5);
    }
    return p;
}

// The picture's pixel (x, y) (y from the top) equals the image's.
void ExpectSamePicture(const EncodePicture& p, const CGImage& img, bool mask) {
    // The sizes are checked first because the loops index both pictures by the expected size. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(img.Width(), p.width);
    ASSERT_EQ(img.Height(), p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* q = GetCgbPixelPtr(img, int(x), int(y));
            ASSERT_EQ(std::memcmp(q, &p.bgr[(size_t(y) * p.width + x) * 3], 3), 0) << x << "," << y;
            if (mask) {
                // A picture without alpha that is written with a mask must come back fully opaque.
                const uint8_t want = p.alpha.empty() ? 255 : p.alpha[size_t(y) * p.width + x];
                ASSERT_EQ(ReadCgbMaskValue(img, int(x), int(y)), want) << x << "," << y;
            }
        }
}

}  // namespace

TEST(CgWriters, Cg00RoundTripWithAndWithoutMask) {
    struct Case { uint32_t w, h; bool alpha, mask; };
    // Alpha and mask vary independently: 257 x 2 asks for a mask without having alpha and expects
    // 255 throughout, while 33 x 17 has alpha that must be dropped. The widths all differ, so the
    // width alone identifies a case in the trace.
    const Case cases[] = {{1, 1, false, false}, {3, 5, true, true}, {257, 2, false, true}, {33, 17, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const EncodePicture p = TestPicture(c.w, c.h, c.alpha);
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeCg00(p, c.mask, &file, 3, 4));
        CGImage img;
        ASSERT_TRUE(DecodeCg00(&img, file.data(), file.size()));
        EXPECT_EQ(img.HasMask(), c.mask);
        EXPECT_EQ(img.header->offsetX, 3);
        EXPECT_EQ(img.header->offsetY, 4);
        ExpectSamePicture(p, img, c.mask);
    }
    // A flat picture compresses into repeat runs of at most 32767.
    EncodePicture flat;
    flat.width = 300;
    flat.height = 300;
    flat.bgr.assign(300 * 300 * 3, 9);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeCg00(flat, false, &file));
    // A run takes 5 bytes, a two-byte count and one three-byte pixel, so the file is the 80-byte
    // head plus 15 bytes, 95 in all.
    EXPECT_EQ(file.size(), 80u + 3 * 5);  // 90000 pixels = 32767 + 32767 + 24466: three runs
    CGImage img;
    ASSERT_TRUE(DecodeCg00(&img, file.data(), file.size()));
    ExpectSamePicture(flat, img, false);
}

TEST(CgWriters, StreamFormatsRoundTrip) {
    for (int format : {1, 2}) {
        for (bool plainHead : {false, true}) {
            for (bool mask : {false, true}) {
                SCOPED_TRACE(testing::Message() << format << plainHead << mask);
                // The picture has alpha in every combination, so the rounds without a mask also
                // check that it is left out of the file.
                const EncodePicture p = TestPicture(37, 21, true);
                std::vector<uint8_t> file;
                ASSERT_TRUE(EncodeCgStreamFile(p, format, mask, plainHead, &file));
                EXPECT_EQ(IsImageHeadPlain(file.data()), plainHead);
                CGImage img;
                // The loader is not told the format or the kind of head; it has to find both from
                // the bytes.
                ASSERT_TRUE(LoadCgFromMemoryAny(&img, file.data(), file.size()));
                EXPECT_TRUE(img.IsStream());
                EXPECT_EQ(img.HasMask(), mask);
                ExpectSamePicture(p, img, mask);
            }
        }
    }
}

TEST(CgWriters, StreamScramblingCoversPrefixOrWholeStream) {
    EncodePicture p = TestPicture(64, 64, false);
    uint32_t seed = 1;
    // The generator starts from a fixed seed and relies on unsigned wrap-around, so every run gets
    // the same noise. Noise hardly compresses, which keeps the stream of these 12288 bytes well
    // beyond the scrambled prefix.
    for (uint8_t& b : p.bgr) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);  // noise: a long stream
    std::vector<uint8_t> png;
    std::vector<uint8_t> flipped(p.bgr.size());
    // Reverses the row order, 192 bytes being 64 pixels of 3 bytes. Only stream bytes are compared
    // below, so the orientation does not affect the result.
    for (uint32_t y = 0; y < 64; ++y) std::memcpy(&flipped[y * 192], &p.bgr[(63 - y) * 192], 192);
    ASSERT_TRUE(EncodePngStream(64, 64, flipped.data(), 192, &png));
    ASSERT_GT(png.size(), 2u * CG01_SCRAMBLED_PREFIX);
    std::vector<uint8_t> cg01, cg02;
    // Both files are built from the same PNG bytes, so any difference from `png` after the head
    // comes from the scrambling.
    ASSERT_TRUE(AssembleCgStreamFile(1, png, {}, true, &cg01));
    ASSERT_TRUE(AssembleCgStreamFile(2, png, {}, true, &cg02));
    // Counts the stream bytes in [from, to) that differ from the PNG. The stream starts after the
    // 16-byte head, hence the shift of the file index.
    auto changed = [&](const std::vector<uint8_t>& f, size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i) n += f[16 + i] != png[i];
        return n;
    };
    // Scrambling can leave a byte at its old value by chance, so the scrambled parts are checked
    // against a lower limit; only the untouched part can be held to an exact count of 0.
    EXPECT_GT(changed(cg01, 0, CG01_SCRAMBLED_PREFIX), 200u);
    EXPECT_EQ(changed(cg01, CG01_SCRAMBLED_PREFIX, png.size()), 0u);
    EXPECT_GT(changed(cg02, CG01_SCRAMBLED_PREFIX, png.size()), (png.size() - CG01_SCRAMBLED_PREFIX) / 2);
}

TEST(CgWriters, MskAndAniMoveRoundTrip) {
    std::vector<uint8_t> samples(7 * 3);
    // Ten zeros form a repeat run that crosses from the first row of 7 into the second; the
    // remaining samples, 110 to 220 in steps of 11, are all different.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i < 10 ? 0 : i * 11);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeMsk(7, 3, samples.data(), &file));
    MskImage m;
    ASSERT_TRUE(DecodeMsk(&m, file.data(), file.size()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(*GetMskPtr(m, x, y), samples[y * 7 + x]);

    const EncodePicture a = TestPicture(5, 4, true), b = TestPicture(9, 2, false);
    std::vector<AniMoveFrameSource> frames(3);
    // The frames mix three formats, two picture sizes and both mask settings, so the container has
    // to keep each frame's file independent of its neighbours.
    ASSERT_TRUE(EncodeCg00(a, true, &frames[0].file));
    ASSERT_TRUE(EncodeCgStreamFile(b, 2, false, false, &frames[1].file));
    ASSERT_TRUE(EncodeCgStreamFile(a, 1, true, false, &frames[2].file));
    frames[1].displayMs = 40;
    ASSERT_TRUE(EncodeAniMove(frames, 1, &file));
    // With three frames the loop frame may be 0 to 2, so 3 is refused. The file is then encoded
    // again, so that the checks below do not depend on what the refused call left in it.
    EXPECT_FALSE(EncodeAniMove(frames, 3, &file));
    ASSERT_TRUE(EncodeAniMove(frames, 1, &file));
    AniMoveHeader hd;
    ASSERT_TRUE(ParseAniMoveHeader(file.data(), file.size(), &hd));
    EXPECT_EQ(hd.frameCount, 3u);
    EXPECT_EQ(hd.loopFrame, 1u);
    EXPECT_EQ(hd.table[1].displayMs, 40u);
    // One image object receives all three frames, so each load must also replace the size and mask
    // of the one before.
    CGImage img;
    ASSERT_TRUE(LoadAniMoveFrameFromMemory(&img, file.data(), file.size(), 0));
    ExpectSamePicture(a, img, true);
    ASSERT_TRUE(LoadAniMoveFrameFromMemory(&img, file.data(), file.size(), 1));
    ExpectSamePicture(b, img, false);
    ASSERT_TRUE(LoadAniMoveFrameFromMemory(&img, file.data(), file.size(), 2));
    ExpectSamePicture(a, img, true);
}

// The tool's commands write files that the loaders read.
TEST(CgWriters, ToolCommandsWriteLoadableFiles) {
    const EncodePicture p = TestPicture(6, 5, true);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePngStream(6, 5, p.bgr.data(), 18, &png));
    const std::string in = WriteTempFile("in.png", png);
    const std::string out = in + ".cg";
    EncodePicture opaque = p;  // the input PNG has no alpha: masks come out opaque
    opaque.alpha.clear();
    // Each round overwrites `out`. After the loop it holds the "02" file, which the animove
    // command below takes as its second input.
    for (const char* fmt : {"00", "01", "02"}) {
        const std::string cmd = std::string(ZARN_TOOL_PATH) + " cg " + fmt + " " + in + " " + out;
        // The exit code is asserted before loading; otherwise a failed command could go unnoticed
        // while the previous round's file loads.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        CGImage img;
        ASSERT_TRUE(LoadCgFromFileAny(&img, out, 0, 0)) << fmt;
        ExpectSamePicture(opaque, img, false);
    }
    const std::string msk = in + ".msk";
    ASSERT_EQ(std::system((std::string(ZARN_TOOL_PATH) + " msk " + in + " " + msk).c_str()), 0);
    MskImage m;
    ASSERT_TRUE(LoadMskFromFileRange(&m, msk, 0, 0));
    // Byte 3 begins the second pixel of the top row. Column 1 lies in the flat half (1 < 3), so
    // the expected sample is 40.
    EXPECT_EQ(*GetMskPtr(m, 1, 0), p.bgr[3]);  // the blue byte of the picture
    const std::string anm = in + ".anm";
    const std::string cmd = std::string(ZARN_TOOL_PATH) + " animove 02 " + anm + " 0 " + in + ":30 " + out + ":70 --mask";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    AniMoveHeader hd;
    ASSERT_TRUE(ReadAniMoveHeader(anm, 0, 0, &hd));
    EXPECT_EQ(hd.frameCount, 2u);
    EXPECT_EQ(hd.table[1].displayMs, 70u);
    CGImage img;
    ASSERT_TRUE(LoadAniMoveFrame(&img, anm, 0, 0, 0));
    // The input has no alpha, but --mask was given, so the frame must carry a mask of 255
    // everywhere.
    ExpectSamePicture(opaque, img, true);
}
