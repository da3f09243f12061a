// The key scheme against fixed values worked out from the formulas in docs/formats.md.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/KeyScheme.h"

namespace {

TEST(KeyScheme, KeyStringCorrectionRotatesLastThenFirstByte) {
    struct Case { std::string stored, gameCode, corrected; };
    const Case cases[] = {
        // G = 8: last byte rotated left by 1 + 8 % 7 = 2, first byte by 1 + 8 % 5 = 4.
        {"\x14" "B" "\xD0", "ZARNDEMO", "ABC"},
        // One byte: both rotations hit it (2 + 4 = 6 bits left).
        {"\x05", "ZARNDEMO", "A"},
        // G = 0: rotations by 1 and 1.
        {"\xA0" "\xA1", "", "AC"},
        // Rotation keeps 0xFF, and never produces a NUL.
        {"\xFF", "x", "\xFF"},
        {"", "ZARNDEMO", ""},
    };
    for (const Case& c : cases) {
        char key[260] = {};
        std::memcpy(key, c.stored.data(), c.stored.size());
        char code[260] = {};
        std::memcpy(code, c.gameCode.data(), c.gameCode.size());
        CorrectKeyString(key, code);
        EXPECT_EQ(std::string(key), c.corrected) << c.gameCode;
        UncorrectKeyString(key, code);
        EXPECT_EQ(std::string(key), c.stored) << c.gameCode;
    }
}

TEST(KeyScheme, KeyCodeSumsTheGameCodeCyclically) {
    EXPECT_EQ(FormKeyCode(""), 0u);
    EXPECT_EQ(FormKeyCode("ABCDE"), 0x44434286u);  // byte 0 = 'A' + 'E'
    EXPECT_EQ(FormKeyCode("\xFF\x01\x01\x01\x02"), 0x01010101u);  // each byte wraps mod 256
}

TEST(KeyScheme, SeenKeyEncodingIsWhatTheLoaderUndoes) {
    // Key "ABC", game code of 8 bytes, file of 0x1234 bytes: +0x34 each, +8 on the first, +1
    // (8 % 7) on the last.
    const std::vector<uint8_t> expect = {0x41 + 0x34 + 8, 0x42 + 0x34, 0x43 + 0x34 + 1, 0};
    EXPECT_EQ(EncodeSeenKey("ABC", 8, 0x1234), expect);

    std::vector<uint8_t> image(0x1234, 0x77);
    std::copy(expect.begin(), expect.end(), image.begin() + 100);
    std::vector<uint8_t> copy = image;
    EXPECT_TRUE(CheckSeenKey(image.data(), image.size(), 100, "ABC", 8));
    EXPECT_EQ(image[100], 'A') << "the image keeps the transformed key";

    // Same bytes in a file one byte longer: the key no longer matches.
    copy.push_back(0);
    EXPECT_FALSE(CheckSeenKey(copy.data(), copy.size(), 100, "ABC", 8));
    // Another game code length.
    copy = std::vector<uint8_t>(image.size(), 0);
    std::copy(expect.begin(), expect.end(), copy.begin() + 100);
    EXPECT_FALSE(CheckSeenKey(copy.data(), copy.size(), 100, "ABC", 9));
    // A key that runs past the image end is refused without touching the image.
    std::vector<uint8_t> shortImage = {expect[0], expect[1], expect[2]};
    std::vector<uint8_t> before = shortImage;
    EXPECT_FALSE(CheckSeenKey(shortImage.data(), shortImage.size(), 0, "ABC", 8));
    EXPECT_EQ(shortImage, before);
    EXPECT_FALSE(CheckSeenKey(shortImage.data(), shortImage.size(), 0xFFFFFFFF, "ABC", 8));
    // The stored key must end with a NUL after its N bytes.
    std::vector<uint8_t> noNul = EncodeSeenKey("AB", 3, 6);
    noNul.back() = 'x';
    noNul.resize(6, 0);
    EXPECT_FALSE(CheckSeenKey(noNul.data(), noNul.size(), 0, "AB", 3));
}

TEST(KeyScheme, DebugKeyIsTwoLettersPerByte) {
    // 'A' ^ 0x5A = 0x1B: low nibble 11 = 'L', high nibble 1 = 'B'.
    EXPECT_EQ(EncodeDebugKey("A"), "LB");
    EXPECT_EQ(TransformDebugKey("LB"), "A");
    EXPECT_EQ(TransformDebugKey(""), "");
    const std::string any = "\x01\xFF key \x83\x5C";
    EXPECT_EQ(TransformDebugKey(EncodeDebugKey(any)), any);
    for (const char* bad : {"L", "LBX", "lb", "LQ", "L B"})
        EXPECT_NE(TransformDebugKey(bad).find('\0'), std::string::npos) << bad;
}

// Fixed values of the archive scramble and the image keystreams, worked out once from the
// formulas in docs/formats.md (and agreeing with this implementation when they were written).
TEST(KeyScheme, ArchiveScrambleValueDependsOnNameAndKeyCode) {
    const struct {
        const char* name;
        uint32_t keyCode, value;
    } cases[] = {
        {"a.bmp", 0x12345678u, 0x7B616BF4u},
        {"", 0u, 0x81189521u},  // no name byte: 0x811C9DC5 ^ (0x811C9DC5 >> 13)
        {"a.bmp", 1u, 0xEBB97B0Fu},
        {"b.bmp", 1u, 0x02E80157u},
        {"\x83\x5C.cg", 0xFFFFFFFFu, 0x9920B220u},  // bytes above 0x7F count unsigned
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveScrambleValue(c.name, c.keyCode), c.value) << c.name;
}

TEST(KeyScheme, ImageKeystreams) {
    // ImageKeyByte(length, index) for index 0, 1, 255 and 256.
    const struct {
        uint32_t length;
        uint8_t keys[4];
    } streams[] = {
        {0u, {0x00, 0xE6, 0xFB, 0x9E}},
        {1u, {0x35, 0x79, 0xD0, 0xDE}},
        {300u, {0x13, 0x82, 0xD1, 0x2D}},
        {0xFFFFFFFFu, {0x41, 0x03, 0xF4, 0x97}},
    };
    for (const auto& s : streams) {
        const uint32_t indexes[] = {0, 1, 255, 256};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(ImageKeyByte(s.length, indexes[k]), s.keys[k]) << s.length << " at " << indexes[k];
    }
    // The head keystream of a file of 1000 bytes: odd bytes, keyed by 1000 ^ 0x5A4E4843.
    const uint8_t head1000[16] = {0x41, 0x05, 0x11, 0x95, 0xD5, 0x13, 0x43, 0x39,
                                  0x19, 0x6B, 0xCF, 0x47, 0x47, 0x81, 0xBD, 0x19};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ImageHeadKeyByte(1000, i), head1000[i]) << i;

    // A scrambled head never reads as plain, whatever the keying size.
    for (uint32_t size = 0; size < 5000; ++size) {
        uint8_t head[16] = {'Z', 'A', 'R', 'N', 'C', 'G', '0', '1', 1, 2, 3, 4, 5, 6, 7, 8};
        ApplyImageHeadKeystream(head, size);
        ASSERT_FALSE(IsImageHeadPlain(head)) << size;
        ApplyImageHeadKeystream(head, size);
        ASSERT_TRUE(IsImageHeadPlain(head));
    }

    // A stream of 1000 bytes: its first key bytes and those around the end of the "ZARNCG01"
    // prefix. "ZARNCG01" scrambles only the prefix, "ZARNCG02" everything; chunked use gives
    // the same as one call.
    const uint8_t stream1000[16] = {0xC4, 0x68, 0xCE, 0x49, 0xFD, 0x7A, 0x08, 0x0D,
                                    0x48, 0x3B, 0x52, 0x0A, 0xEC, 0xEB, 0x60, 0x73};
    const uint8_t stream1000At255[4] = {0xAB, 0x14, 0xA3, 0xFF};  // indexes 255 to 258
    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> cg01 = plain, cg02 = plain, cg02Chunked = plain;
    ApplyImageStreamKeystream(cg01.data(), cg01.size(), 1000, 0, false);
    ApplyImageStreamKeystream(cg02.data(), cg02.size(), 1000, 0, true);
    ApplyImageStreamKeystream(cg02Chunked.data(), 400, 1000, 0, true);
    ApplyImageStreamKeystream(cg02Chunked.data() + 400, 600, 1000, 400, true);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(cg02[i] ^ plain[i], stream1000[i]) << i;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(cg02[255 + i] ^ plain[255 + i], stream1000At255[i]) << 255 + i;
    EXPECT_EQ(cg02Chunked, cg02);
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(cg01[i], i < CG01_SCRAMBLED_PREFIX ? cg02[i] : plain[i]) << i;
        ASSERT_EQ(cg02[i] ^ plain[i], ImageKeyByte(1000, static_cast<uint32_t>(i))) << i;
    }
    EXPECT_EQ(CG01_SCRAMBLED_PREFIX, 256u);
}

}  // namespace
