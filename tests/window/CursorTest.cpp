// Cursor files written by hand byte by byte: a 32-bit image with its alpha, a 1-bit image with
// its palette and AND mask, the largest of several entries, and every kind of broken file; the
// window's cursor from a file of the game folder ("SetMouseCursor").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/CursorBytes.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"

namespace {

using namespace cursorbytes;

// 3 x 2, 1 bit: palette black and white; top row white black white, bottom row black white
// black; the AND mask clears the top row's last pixel.
std::vector<uint8_t> Mono3x2() {
    // Header, palette of four-byte entries, colour rows and mask rows follow each other. Rows run
    // bottom up and are padded to 4 bytes, with the leftmost pixel in the highest bit, so 0x40
    // reads 010 and 0xA0 reads 101.
    std::vector<uint8_t> b = DibHeader(3, 2, 1);
    const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    b.insert(b.end(), palette, palette + 8);
    const uint8_t colour[8] = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};  // bottom 010, top 101
    b.insert(b.end(), colour, colour + 8);
    const uint8_t mask[8] = {0x00, 0, 0, 0, 0x20, 0, 0, 0};    // bottom none, top 001
    b.insert(b.end(), mask, mask + 8);
    return b;
}

// The pixels carry alphas 0x00, 0xFF, 0xFF and 0x80, and each must come through unchanged. The
// fully clear pixel also keeps its colour bytes, unlike one cleared by the AND mask of a 1-bit
// image.
TEST(CursorFile, ThirtyTwoBitImageKeepsItsAlphaAndHotSpot) {
    const std::vector<uint8_t> f = CursorFile({{2, 2, 1, 0, Argb2x2()}});
    CursorImage c;
    std::string problem;
    ASSERT_TRUE(DecodeCursorFile(f.data(), f.size(), &c, &problem)) << problem;
    EXPECT_EQ(c.width, 2);
    EXPECT_EQ(c.height, 2);
    EXPECT_EQ(c.hotX, 1);
    EXPECT_EQ(c.hotY, 0);
    const std::vector<uint32_t> want = {0x00908070u, 0xFFC0B0A0u, 0xFF302010u, 0x80605040u};  // top row first
    EXPECT_EQ(c.argb, want);
}

TEST(CursorFile, OneBitImageTakesItsPaletteAndMask) {
    const std::vector<uint8_t> f = CursorFile({{3, 2, 0, 0, Mono3x2()}});
    CursorImage c;
    std::string problem;
    ASSERT_TRUE(DecodeCursorFile(f.data(), f.size(), &c, &problem)) << problem;
    // The palette's fourth bytes are 0, yet visible pixels need alpha 0xFF, so the opacity comes
    // from the mask. The masked pixel is white in the colour rows but must become 0, colour
    // included.
    const std::vector<uint32_t> want = {0xFFFFFFFFu, 0xFF000000u, 0x00000000u,   // top: white black (cleared)
                                        0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};  // bottom
    EXPECT_EQ(c.argb, want);
}

// The larger image, 6 pixels against 4, stands second, so taking the first entry would fail. The
// hot spot has to come from the same entry as the image.
TEST(CursorFile, TheLargestEntryIsTaken) {
    const std::vector<uint8_t> f = CursorFile({{2, 2, 0, 0, Argb2x2()}, {3, 2, 2, 1, Mono3x2()}});
    CursorImage c;
    std::string problem;
    ASSERT_TRUE(DecodeCursorFile(f.data(), f.size(), &c, &problem)) << problem;
    EXPECT_EQ(c.width, 3);
    EXPECT_EQ(c.hotX, 2);
    EXPECT_EQ(c.hotY, 1);
}

TEST(CursorFile, BrokenFilesAreRefusedWithAReason) {
    std::vector<uint8_t> good = CursorFile({{2, 2, 0, 0, Argb2x2()}});
    std::vector<uint8_t> cut = good;
    // The directory stays whole and still gives the image its full length, which now runs past the
    // end of the file.
    cut.resize(good.size() - 20);
    std::vector<uint8_t> farOffset = good;
    // The directory header takes 6 bytes and the offset field starts 12 bytes into the entry, so
    // 0xFF here puts the image's start at 255 or beyond.
    farOffset[18] = 0xFF;  // the entry's offset's third byte
    std::vector<uint8_t> sixteen = Argb2x2();
    sixteen[14] = 16;
    std::vector<uint8_t> outsidePalette = DibHeader(2, 1, 4, 2);  // two colours, a pixel names 3
    for (int i = 0; i < 8; ++i) outsidePalette.push_back(0);
    // At 4 bits a pixel, 0x03 is colour 0 followed by colour 3, while the palette ends at index 1.
    // The last four bytes are the mask row.
    outsidePalette.insert(outsidePalette.end(), {0x03, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> dir = good;
    // Leaves the 6-byte header, which promises one entry, and 4 of that entry's 16 bytes.
    dir.resize(10);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "not a cursor file"},
        {"an icon, not a cursor", CursorFile({{2, 2, 0, 0, Argb2x2()}}, 1), "not a cursor file"},
        {"no image", CursorFile({}), "holds no image"},
        {"directory cut short", dir, "directory is cut short"},
        {"image cut short", cut, "outside the file"},
        {"offset beyond the file", farOffset, "outside the file"},
        {"size differs from the entry", CursorFile({{4, 4, 0, 0, Argb2x2()}}), "disagrees with its entry"},
        {"16 bits a pixel", CursorFile({{2, 2, 0, 0, sixteen}}), "unknown bit depth"},
        {"colour outside the palette", CursorFile({{2, 1, 0, 0, outsidePalette}}), "outside the palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorImage out;
        std::string problem;
        EXPECT_FALSE(DecodeCursorFile(c.bytes.data(), c.bytes.size(), &out, &problem));
        // The reason is compared too, since a file refused by some other check would otherwise
        // pass for the case meant.
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

TEST(WindowCursor, ComesFromAFileOfTheGameFolderAndBackToTheArrow) {
    ::setenv("ZARN_HEADLESS", "1", 1);
    ASSERT_TRUE(InitPlatform());
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zarn_cursor_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Cur");
    const std::vector<uint8_t> f = CursorFile({{3, 2, 0, 0, Mono3x2()}});
    std::ofstream(dir / "Cur" / "hand.cur", std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                                   static_cast<std::streamsize>(f.size()));
    std::ofstream(dir / "Cur" / "bad.cur") << "not a cursor";
    int w = -1, h = -1;
    // The file on disk is Cur/hand.cur: the lookup ignores case and takes a backslash as
    // separator, while the name is kept as given.
    EXPECT_TRUE(SetWindowCursorFromFile(dir.string(), "cur\\HAND.CUR")) << "found as the data files are";
    GetWindowCursorSize(&w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(GetWindowCursorFile(), "cur\\HAND.CUR");
    EXPECT_FALSE(SetWindowCursorFromFile(dir.string(), "cur\\bad.cur"));
    // The width was 3 before the failed call, so 0 shows that a failure drops the earlier cursor
    // instead of leaving it in place.
    GetWindowCursorSize(&w, &h);
    EXPECT_EQ(w, 0) << "a file that is no cursor keeps the arrow";
    EXPECT_FALSE(SetWindowCursorFromFile(dir.string(), "cur\\missing.cur"));
    // Sets a file's cursor again, so that the empty name below has something to remove. That call
    // returns false, as no file's cursor is in use after it.
    EXPECT_TRUE(SetWindowCursorFromFile(dir.string(), "cur\\hand.cur"));
    EXPECT_FALSE(SetWindowCursorFromFile(dir.string(), ""));
    GetWindowCursorSize(&w, &h);
    EXPECT_EQ(w, 0) << "an empty name gives the arrow";
    EXPECT_EQ(GetWindowCursorFile(), "");
    std::filesystem::remove_all(dir);
    ShutdownPlatform();
}

}  // namespace
