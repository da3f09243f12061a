// The files of the debug configuration's command log: they stay inside the game folder and
// are never written through a link.
#include <gtest/gtest.h>

#include "common/KeyScheme.h"
#include "debug/DebugConfig.h"
#include "ShellTestUtil.h"

using namespace shelltest;

namespace {

class DebugFilesTest : public ::testing::Test {
protected:
    void SetUp() override { InitHeadless(""); }
    void TearDown() override {
        ResetDebugConfig();
        ShutdownPlatform();
    }
    std::string Ini() const { return "[Debug]\r\nDebugKey=" + EncodeDebugKey("open sesame") + "\r\nDebugON=1\r\nZarnLog=1\r\n"; }
    bool Read(std::string* log) {
        testing::internal::CaptureStderr();
        bool r = ReadDebugConfig((dir / "game").string(), "open sesame", "");
        *log = testing::internal::GetCapturedStderr();
        return r;
    }
    TempDir dir;
};

// Links named like the two log files: the new log replaces its link and the old one's link
// goes, and neither file they point to is touched.
TEST_F(DebugFilesTest, LogFilesThatAreLinksAreReplacedNotFollowed) {
    WriteText(dir / "game/Zarn_Debug/Zarn_Debug.ini", Ini());
    WriteText(dir / "outside1.txt", "first");
    WriteText(dir / "outside2.txt", "second");
    fs::create_symlink(dir / "outside1.txt", dir / "game/Zarn_Debug/Zarn_Log1.csv");
    fs::create_symlink(dir / "outside2.txt", dir / "game/Zarn_Debug/Zarn_Log2.csv");
    std::string log;
    ASSERT_TRUE(Read(&log));
    EXPECT_EQ(gDebugLogSettings.enabled, 1);
    EXPECT_EQ(ReadAll(dir / "outside1.txt"), "first");
    EXPECT_EQ(ReadAll(dir / "outside2.txt"), "second");
    EXPECT_FALSE(fs::is_symlink(dir / "game/Zarn_Debug/Zarn_Log1.csv"));
    EXPECT_TRUE(fs::is_regular_file(dir / "game/Zarn_Debug/Zarn_Log1.csv"));
    EXPECT_EQ(ReadAll(dir / "game/Zarn_Debug/Zarn_Log1.csv"), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "game/Zarn_Debug/Zarn_Log2.csv")));
}

// A debug folder that leads out of the game folder: the ini is still read, but the log stays
// off, with a line on standard error, and the folder it leads to is not touched.
TEST_F(DebugFilesTest, DebugFolderLinkedOutOfTheGameKeepsTheLogOff) {
    struct Case {
        const char* name;
        const char* target;  // where game/Zarn_Debug leads
        bool logOn;
    };
    const Case cases[] = {
        {"link out of the game", "elsewhere", false},
        {"link to a folder of the game", "game/tools/debug", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "game");
        fs::remove_all(dir / "elsewhere");
        const fs::path target = dir / c.target;
        WriteText(target / "Zarn_Debug.ini", Ini());
        WriteText(target / "Zarn_Log1.csv", "old lines");
        WriteText(target / "Zarn_Log2.csv", "older lines");
        fs::create_directories(dir / "game");
        fs::create_directory_symlink(target, dir / "game/Zarn_Debug");
        std::string log;
        ASSERT_TRUE(Read(&log));
        EXPECT_TRUE(gDebugMode.load());
        EXPECT_EQ(gDebugLogSettings.enabled, c.logOn ? 1 : 0);
        EXPECT_EQ(ReadAll(target / "Zarn_Log1.csv"), c.logOn ? "" : "old lines");
        EXPECT_EQ(fs::exists(target / "Zarn_Log2.csv"), !c.logOn);
        EXPECT_EQ(log.find("outside the game folder") != std::string::npos, !c.logOn) << log;
    }
}

}  // namespace
