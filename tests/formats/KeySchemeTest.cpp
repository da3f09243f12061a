// The key scheme against values worked out by hand from the formulas in docs/formats.md.
#include <gtest/gtest.h>

#include <cstring>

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

// The archive scramble value written out from its formula.
uint32_t HandScramble(const std::string& name, uint32_t keyCode) {
    uint32_t h = keyCode ^ 0x811C9DC5u;
    for (unsigned char c : name) h = (h ^ c) * 0x01000193u;
    return h ^ (h >> 13);
}

TEST(KeyScheme, ArchiveScrambleValueDependsOnNameAndKeyCode) {
    EXPECT_EQ(ArchiveScrambleValue("a.bmp", 0x12345678), HandScramble("a.bmp", 0x12345678));
    EXPECT_EQ(ArchiveScrambleValue("", 0), HandScramble("", 0));
    EXPECT_NE(ArchiveScrambleValue("a.bmp", 1), ArchiveScrambleValue("a.bmp", 2));
    EXPECT_NE(ArchiveScrambleValue("a.bmp", 1), ArchiveScrambleValue("b.bmp", 1));
}

uint8_t HandImageKey(uint32_t length, uint32_t index) {
    uint32_t x = length * 0x9E3779B1u + index * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return static_cast<uint8_t>(x);
}

TEST(KeyScheme, ImageKeystreams) {
    for (uint32_t len : {0u, 1u, 300u, 0xFFFFFFFFu})
        for (uint32_t i : {0u, 1u, 255u, 256u})
            EXPECT_EQ(ImageKeyByte(len, i), HandImageKey(len, i));
    EXPECT_EQ(ImageHeadKeyByte(1000, 3), HandImageKey(1000 ^ 0x5A4E4843u, 3) | 1);

    // A scrambled head never reads as plain, whatever the keying size.
    for (uint32_t size = 0; size < 5000; ++size) {
        uint8_t head[16] = {'Z', 'A', 'R', 'N', 'C', 'G', '0', '1', 1, 2, 3, 4, 5, 6, 7, 8};
        ApplyImageHeadKeystream(head, size);
        ASSERT_FALSE(IsImageHeadPlain(head)) << size;
        ApplyImageHeadKeystream(head, size);
        ASSERT_TRUE(IsImageHeadPlain(head));
    }

    // "ZARNCG01" scrambles only the prefix; "ZARNCG02" everything. Chunked use gives the same.
    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> cg01 = plain, cg02 = plain;
    ApplyImageStreamKeystream(cg01.data(), cg01.size(), 1000, 0, false);
    ApplyImageStreamKeystream(cg02.data(), 400, 1000, 0, true);
    ApplyImageStreamKeystream(cg02.data() + 400, 600, 1000, 400, true);
    for (size_t i = 0; i < plain.size(); ++i) {
        uint8_t k = HandImageKey(1000, static_cast<uint32_t>(i));
        ASSERT_EQ(cg01[i], i < CG01_SCRAMBLED_PREFIX ? (plain[i] ^ k) : plain[i]) << i;
        ASSERT_EQ(cg02[i], plain[i] ^ k) << i;
    }
}

}  // namespace
