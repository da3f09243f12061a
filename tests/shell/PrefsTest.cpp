// The preference file that start-up reads before the window exists.
#include <gtest/gtest.h>

#include "graphics/Scene.h"
#include "save/Prefs.h"
#include "ShellTestUtil.h"

using namespace shelltest;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override { gFrameIntervalMs.store(16); }
    void TearDown() override { gFrameIntervalMs.store(16); }
    TempDir dir;
};

// Each file as bytes (render mode, u32 frame interval, u32 effect tick, little-endian).
TEST_F(PrefsTest, RenderModeAlwaysIntervalsOnlyFromAWholeFile) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool write;                  // false: no file
        uint8_t renderMode;
        uint32_t frameInterval;      // gFrameIntervalMs afterwards
        uint32_t effectTick;         // gPrefsValues.effectTickMs afterwards
    };
    const Case cases[] = {
        {"missing", {}, false, 1, 16, 3},
        {"one byte", {0}, true, 0, 16, 3},
        {"cut short", {2, 40, 0, 0, 0, 7}, true, 2, 16, 3},
        {"whole", {0, 40, 0, 0, 0, 7, 0, 0, 0}, true, 0, 40, 7},
        {"whole, large values", {1, 0x10, 0x27, 0, 0, 0, 1, 0, 0}, true, 1, 1000, 256},  // the interval held at 1000
    };
    for (const Case& c : cases) {
        gFrameIntervalMs.store(16);
        const fs::path p = dir / "prefs.bin";
        fs::remove(p);
        if (c.write) zarntest::WriteBytes(p, c.bytes);
        EXPECT_EQ(ReadPrefsFile(p.string()), c.renderMode) << c.name;
        EXPECT_EQ(gFrameIntervalMs.load(), c.frameInterval) << c.name;
        EXPECT_EQ(gPrefsValues.effectTickMs, c.effectTick) << c.name;
    }
}

TEST_F(PrefsTest, WritePrefsByteKeepsTheIntervalsOrCreatesOneByte) {
    const fs::path whole = dir / "whole.bin";
    zarntest::WriteBytes(whole, {1, 40, 0, 0, 0, 7, 0, 0, 0});
    ASSERT_TRUE(WritePrefsByte(whole.string(), 0));
    EXPECT_EQ(zarntest::ReadBytes(whole), (std::vector<uint8_t>{0, 40, 0, 0, 0, 7, 0, 0, 0}));
    const fs::path fresh = dir / "fresh.bin";
    ASSERT_TRUE(WritePrefsByte(fresh.string(), 2));
    EXPECT_EQ(zarntest::ReadBytes(fresh), std::vector<uint8_t>{2});
}

// The name of the game definition is CP932 and may hold sub folders; the path stays inside the
// save folder or is empty.
TEST_F(PrefsTest, FileNameWithSubFoldersStaysInsideTheSaveFolder) {
    const std::string save = "/games/x/save";
    struct Case {
        std::string cp932Name;
        std::string path;  // "" = nothing is read or written
    };
    const Case cases[] = {
        {"prefs.bin", save + "/prefs.bin"},
        {"conf\\prefs.bin", save + "/conf/prefs.bin"},
        {"conf/deeper\\prefs.bin", save + "/conf/deeper/prefs.bin"},
        {"conf\\\\.\\prefs.bin", save + "/conf/prefs.bin"},
        {"\x83\x5C.bin", save + "/" + Cp932ToUtf8("\x83\x5C") + ".bin"},  // 0x5C as a second byte
        {"", ""},
        {"..\\prefs.bin", ""},
        {"conf\\..\\..\\prefs.bin", ""},
        {"conf/../prefs.bin", ""},
        {"\\prefs.bin", ""},
        {"/etc/prefs.bin", ""},
        {"C:\\prefs.bin", ""},
        {"conf\\", ""},
        {".", ""},
        {"a\x01" "b", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PrefsFilePath(save, c.cp932Name), c.path) << c.cp932Name;
    EXPECT_EQ(Cp932ToUtf8("\x83\x5C"), "ソ");

    // Read through such a path.
    fs::create_directories(dir / "conf");
    zarntest::WriteBytes(dir / "conf" / "prefs.bin", {0, 40, 0, 0, 0, 7, 0, 0, 0});
    EXPECT_EQ(ReadPrefsFile(PrefsFilePath(dir.str(), "conf\\prefs.bin")), 0);
    EXPECT_EQ(gFrameIntervalMs.load(), 40u);
}

}  // namespace
