// Reading of the debug configuration.
#include <gtest/gtest.h>

#include "common/KeyScheme.h"
#include "debug/DebugConfig.h"
#include "ShellTestUtil.h"

using namespace shelltest;

namespace {

// Writes debug configurations into a temporary game folder, has ReadDebugConfig read them and
// checks the globals it fills. A test builds its ini text around plainKey, stores it with WriteIni
// and calls Read, which also captures standard error so that message boxes can be counted. The
// results live in process-wide globals, so TearDown resets them before the next test starts.
// Within one test, repeated reads share those globals, and the loops rely on each read replacing
// what the one before it left.
class DebugConfigTest : public ::testing::Test {
protected:
    void SetUp() override { InitHeadless(""); }
    void TearDown() override {
        ResetDebugConfig();
        ShutdownPlatform();
    }
    void WriteIni(const std::string& body) { WriteText(dir / "Zarn_Debug/Zarn_Debug.ini", body); }
    // The capture is closed before the result is returned, on failure too, because gtest allows
    // only one capture of standard error at a time and the loops call this again at once.
    bool Read(const std::string& debugArg = "", std::string* log = nullptr) {
        testing::internal::CaptureStderr();
        bool r = ReadDebugConfig(dir.str(), definitionKey, debugArg);
        std::string l = testing::internal::GetCapturedStderr();
        if (log) *log = l;
        return r;
    }
    TempDir dir;
    const std::string definitionKey = "open sesame";
    const std::string plainKey = EncodeDebugKey("open sesame");  // the ini's text
};

// A text log capacity of 0 tells a refused ini from an accepted one, since an accepted ini without
// TextLogMax gives 5.
void ExpectDefaults() {
    EXPECT_FALSE(gDebugMode.load());
    EXPECT_EQ(gStartSeen.load(), 0);
    EXPECT_EQ(gSoundDummyMode.load(), 0);
    EXPECT_EQ(gDebugLogSettings.enabled, 0);
    for (uint8_t k : gDebugHotKeys) EXPECT_EQ(k, 0);
    EXPECT_EQ(gTextLogMax.load(), 0u);
    for (const auto& l : gDebugDefines) EXPECT_EQ(l.count, 0);
}

TEST_F(DebugConfigTest, MissingIniOrWrongKeyKeepsEveryDefault) {
    // No ini has been written yet. The read fails, but the path it looked for is still left in
    // gDebugIniPath, in the default spelling.
    EXPECT_FALSE(Read());
    EXPECT_EQ(gDebugIniPath, dir.str() + "/Zarn_Debug/Zarn_Debug.ini");
    ExpectDefaults();
    // Each value here differs from its default, so a setting taken over before the key is checked
    // would show up in ExpectDefaults.
    const std::string rest = "DebugON=1\r\nSeenNo=12\r\nSoundDummyMode=9\r\nZarnDebugBT_ClipBoard=113\r\nTextLogMax=7\r\n"
                             "[DebugDefine_obj]\r\nOList_Kazu=1\r\nOList_0001=3:bg\r\n";
    std::string oneOff = plainKey;
    // Changes the first character whatever it is: 'A' becomes 'B', anything else becomes 'A'. The
    // length stays right and only the content is wrong.
    oneOff[0] = oneOff[0] == 'A' ? 'B' : 'A';
    // The unencoded definition key must fail as well, and so must the right text with one more
    // character: a matching beginning is not enough.
    for (const std::string& key : {oneOff, std::string(""), definitionKey, plainKey + "A"}) {
        WriteIni("[Debug]\r\nDebugKey=" + key + "\r\n" + rest);
        // The argument asks for scene 5, so ExpectDefaults also proves that a refused ini blocks
        // the start scene given from outside.
        EXPECT_FALSE(Read("Debug/5")) << key;
        ExpectDefaults();
    }
}

TEST_F(DebugConfigTest, AcceptedIniGivesItsValues) {
    // Section and key names are matched in any letter case, as the lower-case "debug" and
    // "debugkey" show.
    WriteIni("[debug]\r\ndebugkey=" + plainKey + "\r\nDebugON=1\r\nSeenNo=70012\r\nSoundDummyMode=265\r\n"
             "ZarnDebugBT_RepeatSE=112\r\nZarnDebugBT_TextSearchSkip=379\r\n"
             "ZarnLog=1\r\nZarnLogProcNo=5\r\nZarnLogFileSize=2048\r\nZarnLogProcOutputFlg03=0\r\nZarnLogProcOutputFlg255=0\r\n");
    WriteText(dir / "Zarn_Debug/Zarn_Log1.csv", "old lines");
    WriteText(dir / "Zarn_Debug/Zarn_Log2.csv", "older lines");
    EXPECT_TRUE(Read());
    EXPECT_TRUE(gDebugMode.load());
    // Numbers too large for their field keep their low bits: 70012 - 65536 = 4476 here, 265 - 256
    // = 9 for the sound mode and 379 - 256 = 123 for the hot key.
    EXPECT_EQ(gStartSeen.load(), 70012 & 0xFFFF);
    EXPECT_EQ(gSoundDummyMode.load(), 9);
    EXPECT_EQ(gDebugHotKeys[0], 112);
    EXPECT_EQ(gDebugHotKeys[8], 379 & 0xFF);
    EXPECT_EQ(gDebugLogSettings.enabled, 1);
    EXPECT_EQ(gDebugLogSettings.procNo, 5);
    EXPECT_EQ(gDebugLogSettings.fileSizeLimit, 2048u);
    EXPECT_EQ(gDebugLogSettings.procFlags[3], 0);
    // Flag 4 is not in the ini and keeps its default of 1; only flags set to 0 by name are off.
    EXPECT_EQ(gDebugLogSettings.procFlags[4], 1);
    EXPECT_EQ(gDebugLogSettings.procFlags[255], 0);
    EXPECT_EQ(gTextLogMax.load(), 5u);
    // Switching the log on starts afresh: the second file is removed and the first is emptied.
    EXPECT_FALSE(fs::exists(dir / "Zarn_Debug/Zarn_Log2.csv"));
    EXPECT_EQ(ReadAll(dir / "Zarn_Debug/Zarn_Log1.csv"), "");
}

TEST_F(DebugConfigTest, IniAndFolderAreFoundInAnyLetterCase) {
    WriteText(dir / "zarn_debug/ZARN_DEBUG.INI", "[Debug]\r\nDebugKey=" + plainKey + "\r\nDebugON=1\r\nZarnLog=1\r\n");
    EXPECT_TRUE(Read());
    EXPECT_TRUE(gDebugMode.load());
    EXPECT_EQ(gDebugIniPath, dir.str() + "/zarn_debug/ZARN_DEBUG.INI");
    // The log files go into the folder that is there.
    EXPECT_TRUE(fs::exists(dir / "zarn_debug/Zarn_Log1.csv"));
    // A log path built from the default spelling would have created a second folder beside the
    // existing one.
    EXPECT_FALSE(fs::exists(dir / "Zarn_Debug"));
}

TEST_F(DebugConfigTest, DebugOnOtherThanOneStillReadsTheRest) {
    // Only "1" switches debug mode on. Other values still count as an accepted ini, so Read
    // returns true and SeenNo applies.
    for (const char* on : {"0", "2", "x"}) {
        WriteIni(std::string("[Debug]\r\nDebugKey=") + plainKey + "\r\nDebugON=" + on +
                 "\r\nSeenNo=3\r\nZarnLogProcNo=9\r\nZarnLogProcOutputFlg01=0\r\n");
        EXPECT_TRUE(Read()) << on;
        EXPECT_FALSE(gDebugMode.load()) << on;
        EXPECT_EQ(gStartSeen.load(), 3) << on;
        // The log stays off, and its keys are not read.
        EXPECT_EQ(gDebugLogSettings.enabled, 0);
        EXPECT_EQ(gDebugLogSettings.procNo, -1);
        EXPECT_EQ(gDebugLogSettings.procFlags[1], 1);
    }
    EXPECT_FALSE(fs::exists(dir / "Zarn_Debug/Zarn_Log1.csv"));
}

TEST_F(DebugConfigTest, StartSeenArgumentBeatsSeenNo) {
    struct Case { const char* arg; uint16_t seen; };
    // The prefix must match exactly, so "debug/7" falls back to SeenNo. After it the leading
    // number counts: blanks before it are skipped, text behind it is ignored and no digits mean 0.
    // The result keeps 16 bits, so 70000 gives 4464 and -1 gives 65535.
    const Case cases[] = {
        {"", 40}, {"Debug/7", 7}, {"Debug/", 0}, {"Debug/12abc", 12}, {"Debug/ 9", 9},
        {"Debug/70000", 70000 & 0xFFFF}, {"debug/7", 40}, {"Debug/-1", 0xFFFF},
    };
    WriteIni("[Debug]\r\nDebugKey=" + plainKey + "\r\nSeenNo=40\r\n");
    for (const Case& c : cases) {
        EXPECT_TRUE(Read(c.arg));
        EXPECT_EQ(gStartSeen.load(), c.seen) << c.arg;
    }
}

TEST_F(DebugConfigTest, TextLogCapacityKeepsLowByteAtMostHundredAtLeastOne) {
    struct Case { const char* value; uint32_t capacity; };
    // The low byte is taken before the limits apply. 300 becomes 44, not 100, and 256 becomes 0
    // and is then raised to 1. A null value leaves the key out and gives the default of 5.
    const Case cases[] = {{nullptr, 5}, {"1", 1}, {"100", 100}, {"101", 100}, {"300", 44}, {"256", 1}, {"0", 1}};
    for (const Case& c : cases) {
        std::string ini = "[Debug]\r\nDebugKey=" + plainKey + "\r\n";
        if (c.value) ini += std::string("TextLogMax=") + c.value + "\r\n";
        WriteIni(ini);
        EXPECT_TRUE(Read());
        EXPECT_EQ(gTextLogMax.load(), c.capacity) << (c.value ? c.value : "default");
    }
}

TEST_F(DebugConfigTest, DebugDefineListsAndTheItemWithoutColon) {
    WriteIni("[Debug]\r\nDebugKey=" + plainKey + "\r\n"
             "[DebugDefine_obj]\r\nOList_Kazu=2\r\nOList_0001=3:background\r\nOList_0002=70001:a:b\r\n"
             "[DebugDefine_DI]\r\nFList_DI_Kazu=3\r\nFList_DI_0001=1:one\r\nFList_DI_0002=two\r\nFList_DI_0003=3:three\r\n"
             "[DebugDefine_SE]\r\nSEList_Kazu=2000000000\r\nSEList_0001=5:door\r\n"
             "[DebugDefine_BGSE]\r\nBGSEList_Kazu=-3\r\nBGSEList_0001=1:x\r\n"
             "[DebugDefine_BGM]\r\nBGMList_Kazu=1\r\nBGMList_0001=:nameless\r\n");
    std::string log;
    // Faulty lists do not make the read fail; they are reported in the log and emptied.
    EXPECT_TRUE(Read("", &log));
    const auto& obj = gDebugDefines[DEBUG_DEFINE_OBJ];
    ASSERT_EQ(obj.count, 2);
    // Stops the test here if entries are missing, since the lines below index them directly.
    ASSERT_EQ(obj.entries.size(), 2u);
    EXPECT_EQ(obj.entries[0].number, 3);
    EXPECT_EQ(obj.entries[0].name, "background");
    EXPECT_EQ(obj.entries[1].number, 70001 & 0xFFFF);
    EXPECT_EQ(obj.entries[1].name, "a:b");  // split at the first colon
    // An item without a colon: one box, that list emptied, the others read on.
    EXPECT_EQ(CountOf(log, "msgbox: Zarn | デバッグ情報登録エラー：FList_DI_0002"), 1) << log;
    EXPECT_EQ(gDebugDefines[DEBUG_DEFINE_DI].count, 0);
    EXPECT_TRUE(gDebugDefines[DEBUG_DEFINE_DI].entries.empty());
    // A count far beyond the items ends at the first missing one.
    EXPECT_EQ(CountOf(log, "デバッグ情報登録エラー：SEList_0002"), 1) << log;
    EXPECT_EQ(gDebugDefines[DEBUG_DEFINE_SE].count, 0);
    // A negative count gives an empty list without a message box.
    EXPECT_EQ(gDebugDefines[DEBUG_DEFINE_BGSE].count, 0);
    ASSERT_EQ(gDebugDefines[DEBUG_DEFINE_BGM].count, 1);
    // An empty number before the colon reads as 0 and the entry is kept.
    EXPECT_EQ(gDebugDefines[DEBUG_DEFINE_BGM].entries[0].number, 0);
    EXPECT_EQ(gDebugDefines[DEBUG_DEFINE_BGM].entries[0].name, "nameless");
    // Just the two boxes checked above, so the negative count and the empty number raised none.
    EXPECT_EQ(CountOf(log, "msgbox:"), 2) << log;
}

}  // namespace
