// The global data file: a fixture written by hand from docs/formats.md, the round trip, the
// refusals that change nothing, the settings' bounds and the preference file it rewrites.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "common/DataFiles.h"
#include "common/Files.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "input/AutoMode.h"
#include "input/InputState.h"
#include "platform/SystemMenu.h"
#include "save/GlobalData.h"
#include "save/Prefs.h"
#include "script/EngineHarness.h"
#include "shell/SystemMenu.h"
#include "sound/AudioManager.h"
#include "text/EngineText.h"
#include "text/MessageText.h"

namespace {

namespace fs = std::filesystem;

// Little-endian bytes, written here independently of the player's writer.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& U32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); return *this; }
    Bytes& Text(const std::string& s, size_t n) {
        b.insert(b.end(), s.begin(), s.end());
        b.insert(b.end(), n - s.size(), 0);
        return *this;
    }
};

class GlobalDataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.dgCount = 2;
        gSystemDat.def.sgCount = 1;
        gSystemDat.def.voiceVolumeCount = 3;
        gSystemDat.def.formatId = 0x11223344;
        std::strcpy(gSystemDat.def.prefsFile, "prefs.bin");
        PrepareScriptEngine(&engine);
        SeenBuilder a, b, broken;
        a.SetCounts(3, 1);
        b.SetCounts(2, 2);
        Load(1, a);
        Load(2, b);
        gSaveFolder = dir.path().string();
        ResetSettings();
        BuildSystemMenu(false);  // the main window's menu, whose items the file ticks
    }
    void TearDown() override {
        ResetSettings();
        ResetSystemMenu({});
        gSaveFolder.clear();
        EngineTest::TearDown();
    }
    static void ResetSettings() {
        gFrameIntervalMs.store(16);
        SetEffectTickMs(3);
        gGameSpeedLevel.store(0);
        gTimerQueueMode.store(0);
        gMovieSpeedExempt.store(0);
        gHighPriority.store(0);
        gMsgWndMode.store(1);
        gSkipMode.store(0);
        gAudioManager.instanceOption.store(1);
        gTimerResolutionSetting.store(1);
        for (auto& s : gSelectCG) s.store(0);
        gPickFullscreenMode.store(1);
        gMessage.textSpeed = 0;
        gMessage.changeFade = 0;
        gMessage.kidokuSpeed = 0;
        gEngineText.msgPutFade = 0;
        gAutoVoiceWait.store(0);
    }
    std::string Path(const char* name) const { return (dir.path() / name).string(); }

    // The fixture: every field of the file for this game (2 DG, 1 SG, 3 voice volumes, Seens
    // with 3 + 2 messages and 1 + 2 selection points), with the two text fades' bytes given.
    static Bytes Fixture(const std::string& identity = "gTESTGAME", uint8_t changeFade = 1, uint8_t putFade = 1) {
        Bytes f;
        f.U8(2).U32(33).U32(7).U8(0).U8(1).U32(4).U8(1).U32(3).U32(1);  // settings
        f.U32(0x11223344).Text(identity, 260);
        f.U32(0xFFFFFFF6).U32(123456);                   // DG[0] = -10, DG[1]
        f.Text("kept", 250);                             // SG[0]
        f.U8(0).U8(1).U8(2).U8(1).U32(40).U8(changeFade).U8(putFade).U8(0).U8(1).U8(2);
        f.U8(90).U8(80).U8(70);                          // voice volumes
        for (uint8_t i = 0; i < 10; ++i) f.U8(i);        // selected CG table
        f.U8(1).U8(0).U8(1).U8(0).U8(1);                 // read flags: Seen 1 (3), Seen 2 (2)
        f.U32(0x5).U32(0x10).U32(0x300);                 // choice masks: Seen 1 (1), Seen 2 (2)
        return f;
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) { zarntest::WriteBytes(dir.path() / name, bytes); }

    zarntest::TempDir dir;
};

// Every field lands where the running game keeps it: the text settings in the message code's
// state (the fades taken as 0 or 1, as their commands store them), the option byte of item 1005
// in the byte the full screen reads, the check marks on the main window's menu.
TEST_F(GlobalDataTest, HandWrittenFileIsReadFieldByField) {
    Write("g.dat", Fixture("gTESTGAME", 5, 6).b);
    uint32_t fullScreen = 99;
    GlobalAudioSettings audio;
    std::string why;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, &audio, &why)) << why;
    EXPECT_EQ(fullScreen, 1u);
    EXPECT_EQ(gFrameIntervalMs.load(), 33u);
    EXPECT_EQ(EffectTickMs(), 7u);
    EXPECT_EQ(gAudioManager.instanceOption.load(), 0);
    EXPECT_EQ(gHighPriority.load(), 1);
    EXPECT_EQ(gTimerResolutionSetting.load(), 4u);
    EXPECT_EQ(gTimerQueueMode.load(), 1);
    EXPECT_EQ(gGameSpeedLevel.load(), 3u);
    EXPECT_EQ(gMovieSpeedExempt.load(), 1u);
    EXPECT_EQ(gDG[0], -10);
    EXPECT_EQ(gDG[1], 123456);
    EXPECT_STREQ(FindStrVar(STORE_SG, 0), "kept");
    EXPECT_EQ(gPickFullscreenMode.load(), 0);
    EXPECT_EQ(gMsgWndMode.load(), 2);
    EXPECT_EQ(gSkipMode.load(), 1);
    EXPECT_EQ(gMessage.textSpeed, 40);
    EXPECT_EQ(gMessage.changeFade, 1);
    EXPECT_EQ(gEngineText.msgPutFade, 1);
    EXPECT_EQ(audio.koeStopR, 0);
    EXPECT_EQ(gAutoVoiceWait.load(), 1);
    EXPECT_EQ(gMessage.kidokuSpeed, 2);
    EXPECT_EQ(audio.voiceVolumes, (std::vector<uint8_t>{90, 80, 70}));
    for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(gSelectCG[i].load(), i);
    EXPECT_EQ(engine.seens[0]->readFlags, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(engine.seens[1]->readFlags, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(engine.seens[0]->choiceMasks, (std::vector<uint32_t>{0x5}));
    EXPECT_EQ(engine.seens[1]->choiceMasks, (std::vector<uint32_t>{0x10, 0x300}));
    // Check marks: 1302 when the instance option is 0, 1301 when high priority is 0, 1303
    // unless the resolution is 1, 1310 with the queue mode, 1304 + level, 1320 when not exempt,
    // 1005 when the option byte is 0.
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_INSTANCE_OPTION_OFF));
    EXPECT_FALSE(IsSystemMenuItemChecked(MENU_ITEM_HIGH_PRIORITY_OFF));
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_TIMER_RESOLUTION));
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_TIMER_QUEUE));
    for (uint16_t item = 1304; item <= 1309; ++item) EXPECT_EQ(IsSystemMenuItemChecked(item), item == 1307) << item;
    EXPECT_FALSE(IsSystemMenuItemChecked(MENU_ITEM_MOVIE_SPEED));
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_OPTION));
    // The menu's own sync (when it opens) agrees with what the load ticked.
    SyncSystemMenuChecks();
    for (uint16_t item : {1005, 1301, 1302, 1303, 1304, 1307, 1310, 1320})
        EXPECT_EQ(IsSystemMenuItemChecked(item), item == 1005 || item == 1302 || item == 1303 || item == 1307 || item == 1310)
            << item;
}

TEST_F(GlobalDataTest, SavedFileIsTheHandWrittenLayoutAndReadsBackTheSame) {
    Write("g.dat", Fixture().b);
    uint32_t fullScreen = 0;
    GlobalAudioSettings audio;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, &audio));
    gRenderMode = 2;
    ASSERT_TRUE(SaveGlobalData(engine, Path("again.dat"), audio, static_cast<uint8_t>(fullScreen)));
    gRenderMode = 1;
    EXPECT_EQ(zarntest::ReadBytes(dir.path() / "again.dat"), Fixture().b);
    // Nothing but the file itself (and the preference file the new intervals wrote) is left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"again.dat", "g.dat", "prefs.bin"}));
}

// A refused file changes no setting, variable or mark, and gives no full-screen byte.
TEST_F(GlobalDataTest, RefusedFilesChangeNothing) {
    const std::vector<uint8_t> whole = Fixture().b;
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"another game", Fixture("gOTHERGAME").b},
        {"a local save's identity", Fixture("lTESTGAME").b},
        {"one byte too long", whole},
    };
    cases[2].bytes.push_back(0);
    // Cut at every field boundary of the head and of the blocks after it, and one byte short.
    for (size_t cut : {2u, 9u, 24u, 28u, 100u, 288u, 292u, 296u, 546u, 556u, 559u, 569u, 574u, 578u,
                       static_cast<unsigned>(whole.size() - 1)}) {
        cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(whole.begin(), whole.begin() + cut)});
    }
    // No terminating zero in the identity field.
    Case noZero{"identity without its zero", whole};
    for (size_t i = 28 + 9; i < 28 + 260; ++i) noZero.bytes[i] = 'x';
    cases.push_back(noZero);

    for (const Case& c : cases) {
        ResetSettings();
        gDG[0] = 5;
        std::strcpy(FindStrVar(STORE_SG, 0), "old");
        engine.seens[0]->readFlags = {0, 0, 0};
        Write("bad.dat", c.bytes);
        uint32_t fullScreen = 42;
        GlobalAudioSettings audio;
        audio.koeStopR = 1;
        std::string why;
        EXPECT_FALSE(LoadGlobalData(engine, Path("bad.dat"), &fullScreen, &audio, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_EQ(fullScreen, 42u) << c.name;
        EXPECT_EQ(gFrameIntervalMs.load(), 16u) << c.name;
        EXPECT_EQ(EffectTickMs(), 3u) << c.name;
        EXPECT_EQ(gGameSpeedLevel.load(), 0u) << c.name;
        EXPECT_EQ(gTimerQueueMode.load(), 0) << c.name;
        EXPECT_EQ(gAudioManager.instanceOption.load(), 1) << c.name;
        EXPECT_EQ(gDG[0], 5) << c.name;
        EXPECT_STREQ(FindStrVar(STORE_SG, 0), "old") << c.name;
        EXPECT_EQ(engine.seens[0]->readFlags, (std::vector<uint8_t>{0, 0, 0})) << c.name;
        EXPECT_EQ(audio.koeStopR, 1) << c.name;
        EXPECT_FALSE(fs::exists(dir.path() / "prefs.bin")) << c.name;
    }
}

TEST_F(GlobalDataTest, MissingAndOneByteFilesReadAsSuccessWithoutChange) {
    Write("one.dat", {7});
    for (const char* name : {"none.dat", "one.dat"}) {
        gDG[0] = 5;
        uint32_t fullScreen = 42;
        EXPECT_TRUE(LoadGlobalData(engine, Path(name), &fullScreen, nullptr)) << name;
        EXPECT_EQ(fullScreen, 42u) << name;
        EXPECT_EQ(gDG[0], 5) << name;
    }
    // A name that leaves the save folder is refused.
    uint32_t fullScreen = 0;
    EXPECT_FALSE(LoadGlobalData(engine, SaveFolderFilePath(gSaveFolder, "..\\g.dat"), &fullScreen, nullptr));
    EXPECT_FALSE(SaveGlobalData(engine, SaveFolderFilePath(gSaveFolder, "..\\g.dat"), {}, 0));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "g.dat"));
}

// Speed levels above 5 are held at 5; intervals, ticks and resolutions of 0 are not taken; a
// string variable without its zero ends inside its 250 bytes.
TEST_F(GlobalDataTest, SettingsOutOfBoundsAreHeldOrRefused) {
    Bytes f = Fixture();
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f.b[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
    put32(1, 0);             // frame interval
    put32(5, 0);             // effect tick
    put32(11, 0);            // timer resolution
    put32(16, 1000);         // speed level
    for (size_t i = 296; i < 296 + 250; ++i) f.b[i] = 'z';  // SG[0] without a zero
    gFrameIntervalMs.store(20);
    SetEffectTickMs(4);
    gTimerResolutionSetting.store(2);
    Write("g.dat", f.b);
    uint32_t fullScreen = 0;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, nullptr));
    EXPECT_EQ(gFrameIntervalMs.load(), 20u);
    EXPECT_EQ(EffectTickMs(), 4u);
    EXPECT_EQ(gTimerResolutionSetting.load(), 2u);
    EXPECT_EQ(gGameSpeedLevel.load(), GAME_SPEED_LEVEL_MAX);
    for (uint16_t item = 1304; item <= 1309; ++item) EXPECT_EQ(IsSystemMenuItemChecked(item), item == 1309) << item;
    EXPECT_EQ(std::strlen(FindStrVar(STORE_SG, 0)), STR_VAR_SIZE - 1);
    // The intervals did not change: the preference file is not written.
    EXPECT_FALSE(fs::exists(dir.path() / "prefs.bin"));
}

// The frame ticker composes a frame only once the interval has passed: a damaged file's huge
// interval would stop the drawing for good, so both files' intervals are held to 1000 ms, and
// 0 (a ticker that never rests) is not taken.
TEST_F(GlobalDataTest, FrameIntervalsFromEitherFileAreHeldToTheirRange) {
    struct Case {
        uint32_t stored;
        uint32_t taken;  // gFrameIntervalMs afterwards (it was 20)
    };
    const Case cases[] = {{0, 20}, {1, 1}, {33, 33}, {1000, 1000}, {1001, 1000}, {0x7FFFFFFF, 1000}, {0xFFFFFFFF, 1000}};
    for (const Case& c : cases) {
        std::vector<uint8_t> prefs = {1, 0, 0, 0, 0, 3, 0, 0, 0};
        for (int i = 0; i < 4; ++i) prefs[1 + i] = static_cast<uint8_t>(c.stored >> (8 * i));
        Write("read.bin", prefs);
        gFrameIntervalMs.store(20);
        ReadPrefsFile(Path("read.bin"));
        EXPECT_EQ(gFrameIntervalMs.load(), c.taken) << "preference file, " << c.stored;

        Bytes g = Fixture();
        for (int i = 0; i < 4; ++i) g.b[1 + i] = static_cast<uint8_t>(c.stored >> (8 * i));
        Write("g.dat", g.b);
        gFrameIntervalMs.store(20);
        uint32_t fullScreen = 0;
        ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, nullptr)) << c.stored;
        EXPECT_EQ(gFrameIntervalMs.load(), c.taken) << "global data file, " << c.stored;
    }
}

// New intervals from the global data file go into the preference file, keeping its render
// mode, so that the next start-up paces its frames the same way before any script runs.
TEST_F(GlobalDataTest, ChangedIntervalsRewriteThePreferenceFile) {
    Write("prefs.bin", {0});
    Write("g.dat", Fixture().b);
    uint32_t fullScreen = 0;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, nullptr));
    EXPECT_EQ(zarntest::ReadBytes(dir.path() / "prefs.bin"), (std::vector<uint8_t>{0, 33, 0, 0, 0, 7, 0, 0, 0}));
    gFrameIntervalMs.store(16);
    EXPECT_EQ(ReadPrefsFile(Path("prefs.bin")), 0);
    EXPECT_EQ(gFrameIntervalMs.load(), 33u);
    EXPECT_EQ(gPrefsValues.effectTickMs, 7u);
    // Without a preference file the render mode byte is the default 1.
    fs::remove(dir.path() / "prefs.bin");
    ASSERT_TRUE(WritePrefsSettings(Path("prefs.bin"), 40, 2));
    EXPECT_EQ(zarntest::ReadBytes(dir.path() / "prefs.bin"), (std::vector<uint8_t>{1, 40, 0, 0, 0, 2, 0, 0, 0}));
}

// The settings as the game keeps them (the text commands' state, the auto mode's voice wait,
// the bytes system menu items 1302, 1303 and 1005 change) are what the file holds, and a load
// puts them back there.
TEST_F(GlobalDataTest, LiveSettingsGoIntoTheFileAndComeBack) {
    constexpr size_t A = 288 + 4 * 2 + 250;  // the option byte of item 1005
    struct Field {
        const char* name;
        size_t at;        // offset in the file
        uint32_t stored;  // the value written there (u8, or u32 for the text speed and the resolution)
        std::function<void()> setLive;
        std::function<uint32_t()> live;
        bool wide;
    };
    const std::vector<Field> fields = {
        {"text speed", A + 4, 70, [] { gMessage.textSpeed = 70; }, [] { return static_cast<uint32_t>(gMessage.textSpeed); }, true},
        {"text change fade", A + 8, 1, [] { gMessage.changeFade = 1; }, [] { return uint32_t{gMessage.changeFade}; }, false},
        {"text put fade", A + 9, 1, [] { gEngineText.msgPutFade = 1; }, [] { return uint32_t{gEngineText.msgPutFade}; }, false},
        {"auto-mode voice wait", A + 11, 1, [] { gAutoVoiceWait.store(1); }, [] { return uint32_t{gAutoVoiceWait.load()}; }, false},
        {"read-text speed", A + 12, 3, [] { gMessage.kidokuSpeed = 3; }, [] { return uint32_t{gMessage.kidokuSpeed}; }, false},
        {"option byte of item 1005", A, 0, [] { gPickFullscreenMode.store(0); }, [] { return uint32_t{gPickFullscreenMode.load()}; }, false},
        {"instance option", 9, 0, [] { gAudioManager.instanceOption.store(0); },
         [] { return uint32_t{gAudioManager.instanceOption.load()}; }, false},
        {"timer resolution", 11, 10, [] { gTimerResolutionSetting.store(10); }, [] { return gTimerResolutionSetting.load(); }, true},
    };
    for (const Field& f : fields) f.setLive();
    ASSERT_TRUE(SaveGlobalData(engine, Path("g.dat"), {}, 0));
    const std::vector<uint8_t> bytes = zarntest::ReadBytes(dir.path() / "g.dat");
    ASSERT_EQ(bytes.size(), CurrentGlobalDataLayout(engine).FileSize());
    for (const Field& f : fields) {
        uint32_t v = bytes[f.at];
        if (f.wide) v |= bytes[f.at + 1] << 8 | bytes[f.at + 2] << 16 | static_cast<uint32_t>(bytes[f.at + 3]) << 24;
        EXPECT_EQ(v, f.stored) << f.name;
    }
    ResetSettings();
    SyncSystemMenuChecks();
    uint32_t fullScreen = 0;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, nullptr));
    for (const Field& f : fields) EXPECT_EQ(f.live(), f.stored) << f.name;
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_OPTION));
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_INSTANCE_OPTION_OFF));
    EXPECT_TRUE(IsSystemMenuItemChecked(MENU_ITEM_TIMER_RESOLUTION));
}

// The running game's read marks and variables go out and come back through a second engine
// state: what the message code marks is what the next run finds.
TEST_F(GlobalDataTest, ReadMarksAndVariablesSurviveASaveAndALoad) {
    engine.seens[0]->readFlags = {1, 1, 0};
    engine.seens[1]->choiceMasks = {0xFFFFFFFF, 2};
    gDG[1] = 77;
    std::strcpy(FindStrVar(STORE_SG, 0), "name");
    GlobalAudioSettings audio{0, {10, 20, 30}};
    ASSERT_TRUE(SaveGlobalData(engine, Path("g.dat"), audio, 0));
    EXPECT_EQ(fs::file_size(dir.path() / "g.dat"), CurrentGlobalDataLayout(engine).FileSize());
    engine.seens[0]->readFlags = {0, 0, 0};
    engine.seens[1]->choiceMasks = {0, 0};
    gDG[1] = 0;
    std::strcpy(FindStrVar(STORE_SG, 0), "");
    GlobalAudioSettings back;
    uint32_t fullScreen = 5;
    ASSERT_TRUE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, &back));
    EXPECT_EQ(fullScreen, 0u);
    EXPECT_EQ(engine.seens[0]->readFlags, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(engine.seens[1]->choiceMasks, (std::vector<uint32_t>{0xFFFFFFFF, 2}));
    EXPECT_EQ(gDG[1], 77);
    EXPECT_STREQ(FindStrVar(STORE_SG, 0), "name");
    EXPECT_EQ(back.koeStopR, 0);
    EXPECT_EQ(back.voiceVolumes, (std::vector<uint8_t>{10, 20, 30}));
    // A game with one more Seen no longer fits the file: refused, the marks stay.
    SeenBuilder c;
    c.SetCounts(1, 0);
    Load(3, c);
    engine.seens[0]->readFlags = {0, 0, 0};
    EXPECT_FALSE(LoadGlobalData(engine, Path("g.dat"), &fullScreen, &back));
    EXPECT_EQ(engine.seens[0]->readFlags, (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
