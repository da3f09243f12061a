// The system menu items whose settings the global data and preference files keep, chosen
// through the real window procedure (headless): each choice changes the setting the files are
// written from, the menu's check follows the setting when it opens, and the effect-tick item
// rewrites the preference file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/Files.h"
#include "common/PreciseTimer.h"
#include "graphics/Scene.h"
#include "save/GlobalData.h"
#include "save/Prefs.h"
#include "sound/AudioManager.h"
#include "window/WindowFixture.h"

namespace {

class GlobalMenuTest : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        gAudioManager.instanceOption.store(1);
        gTimerResolutionSetting.store(1);
        gPickFullscreenMode.store(1);
        gFrameIntervalMs.store(16);
        SetEffectTickMs(3);
        savedSaveFolder_ = gSaveFolder;
        gSaveFolder = dir_.str();
    }
    void TearDown() override {
        gAudioManager.instanceOption.store(1);
        gTimerResolutionSetting.store(1);
        SetTimerResolution(1);
        gPickFullscreenMode.store(1);
        gFrameIntervalMs.store(16);
        SetEffectTickMs(3);
        gSaveFolder = savedSaveFolder_;
        WindowTest::TearDown();
    }
    void Choose(uint32_t id) {
        SendWindowMessage(WM_SYSCOMMAND, id, 0);
        PumpAll();
    }
    // Opens and closes the menu: WM_INITMENUPOPUP syncs the checks with the settings.
    void OpenAndCloseMenu() {
        OpenSystemMenu();
        PumpAll();
        CloseSystemMenu(0);
        PumpAll();
    }

    zarntest::TempDir dir_;
    std::string savedSaveFolder_;
};

struct SettingItem {
    uint32_t id;
    std::function<uint32_t()> setting;  // the value the global data file is written from
    uint32_t first, second;             // the setting after one choice, and after the next
    bool checkedFirst;                  // the item's check after the first choice
};

const std::vector<SettingItem>& SettingItems() {
    static const std::vector<SettingItem> items = {
        {IDM_SOUND_INSTANCE_OPTION, [] { return uint32_t{gAudioManager.instanceOption.load()}; }, 0, 1, true},
        {IDM_TIMER_RESOLUTION, [] { return gTimerResolutionSetting.load(); }, 10, 1, true},
        {IDM_PICK_FULLSCREEN_MODE, [] { return uint32_t{gPickFullscreenMode.load()}; }, 0, 1, true},
    };
    return items;
}

TEST_F(GlobalMenuTest, ChoicesChangeTheSettingsTheGlobalDataFileKeeps) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    for (const SettingItem& item : SettingItems()) {
        Choose(item.id);
        EXPECT_EQ(item.setting(), item.first) << item.id;
        EXPECT_EQ(IsSystemMenuItemChecked(item.id), item.checkedFirst) << item.id;
        OpenAndCloseMenu();
        EXPECT_EQ(IsSystemMenuItemChecked(item.id), item.checkedFirst) << "the sync keeps it: " << item.id;
        Choose(item.id);
        EXPECT_EQ(item.setting(), item.second) << item.id;
        EXPECT_EQ(IsSystemMenuItemChecked(item.id), !item.checkedFirst) << item.id;
    }
}

// A setting changed elsewhere (a global data load, a command) shows on the menu when it opens.
TEST_F(GlobalMenuTest, OpeningTheMenuShowsSettingsChangedElsewhere) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    struct Case {
        uint32_t id;
        std::function<void()> set;
        bool checked;
    };
    const Case cases[] = {
        {IDM_SOUND_INSTANCE_OPTION, [] { gAudioManager.instanceOption.store(0); }, true},
        {IDM_SOUND_INSTANCE_OPTION, [] { gAudioManager.instanceOption.store(1); }, false},
        {IDM_TIMER_RESOLUTION, [] { gTimerResolutionSetting.store(4); }, true},
        {IDM_TIMER_RESOLUTION, [] { gTimerResolutionSetting.store(1); }, false},
        {IDM_PICK_FULLSCREEN_MODE, [] { gPickFullscreenMode.store(0); }, true},
        {IDM_PICK_FULLSCREEN_MODE, [] { gPickFullscreenMode.store(1); }, false},
        {IDM_WINDOWS_TIMER, [] { gTimerQueueMode.store(2); }, true},
        {IDM_WINDOWS_TIMER, [] { gTimerQueueMode.store(0); }, false},
    };
    for (const Case& c : cases) {
        SetSystemMenuItemChecked(c.id, !c.checked);
        c.set();
        OpenAndCloseMenu();
        EXPECT_EQ(IsSystemMenuItemChecked(c.id), c.checked) << c.id;
    }
    // A coarse resolution set elsewhere goes back to 1 ms at the next choice.
    gTimerResolutionSetting.store(4);
    Choose(IDM_TIMER_RESOLUTION);
    EXPECT_EQ(gTimerResolutionSetting.load(), 1u);
}

// The effect tick chosen on the menu is in the preference file for the next start-up; the
// render mode byte and the frame interval stay as they are.
TEST_F(GlobalMenuTest, EffectTickItemRewritesThePreferenceFile) {
    std::strcpy(gSystemDat.def.prefsFile, "prefs.bin");
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    zarntest::WriteBytes(dir_ / "prefs.bin", {0});
    gFrameIntervalMs.store(20);
    Choose(IDM_EFFECT_TICK);
    EXPECT_EQ(EffectTickMs(), 35u);
    EXPECT_EQ(zarntest::ReadBytes(dir_ / "prefs.bin"), (std::vector<uint8_t>{0, 20, 0, 0, 0, 35, 0, 0, 0}));
    Choose(IDM_EFFECT_TICK);
    EXPECT_EQ(EffectTickMs(), 3u);
    EXPECT_EQ(zarntest::ReadBytes(dir_ / "prefs.bin"), (std::vector<uint8_t>{0, 20, 0, 0, 0, 3, 0, 0, 0}));
    ReadPrefsFile((dir_ / "prefs.bin").string());
    EXPECT_EQ(gPrefsValues.effectTickMs, 3u);
}

}  // namespace
