// The main window's system menu run headless through the real window procedure: its items,
// texts, checks and greys, the keys that open it, what each item does, and gSysMenuOpen while
// it is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "input/InputState.h"
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/SystemMenu.h"
#include "shell/DisplayModes.h"
#include "shell/MainWindow.h"
#include "shell/SystemMenu.h"
#include "window/WindowFixture.h"

namespace windowtest {
namespace {

// Drives the system menu of the main window through the real window procedure on the headless
// platform, and reads the outcome back from the menu's queries and the shell's globals. A test
// opens a window with the fixture's OpenWindow, chooses an item or posts messages, and calls
// PumpAll before it looks at the result; messages sent with SendWindowMessage are checked straight
// away. The settings are globals that the menu reads, so a test that needs another start value
// than the fixture's sets it before it opens the window. ShownItem and Expect give the wanted menu
// in each language for the one test that runs once per language.
struct ShownItem {
    // The value 0 also decides the comparison: for such an entry only the separator flag is
    // checked.
    uint32_t id;  // 0: a separator
    // Kept as UTF-8 and compared with the shown text after that is converted from CP932.
    const char* text;
};

// Both lists hold the same 23 entries in the same order, four of them separators, and differ only
// in the texts. Items outside the SC_ commands are given by number and not by their IDM_ names, so
// giving a constant another value fails the test. A new menu item has to be added to both lists at
// the same place.
std::vector<ShownItem> Expect(bool english) {
    if (english)
        return {{SC_RESTORE, "Restore"},
                {SC_MOVE, "Move"},
                {SC_SIZE, "Size"},
                {SC_MINIMIZE, "Minimize"},
                {SC_MAXIMIZE, "Maximize"},
                {0, ""},
                {1003, "Window Size Reset"},
                {1007, "Full Screen"},
                {0, ""},
                {1006, "DirectX OFF"},
                {1009, "Drawing Optimization OFF"},
                {1301, "CPU Use rate Priority OFF"},
                {1310, "Windows Timer ON"},
                {0, ""},
                {1304, "Game Double speed [Noraml speed]"},
                {1305, "Game Double speed [Lv1]"},
                {1306, "Game Double speed [Lv2]"},
                {1307, "Game Double speed [Lv3]"},
                {1308, "Game Double speed [Lv4]"},
                {1309, "Game Double speed [Lv5]"},
                {1320, "Game Double speed Movie Valid"},
                {0, ""},
                {SC_CLOSE, "Close"}};
    return {{SC_RESTORE, "元のサイズに戻す"},
            {SC_MOVE, "移動"},
            {SC_SIZE, "サイズ変更"},
            {SC_MINIMIZE, "最小化"},
            {SC_MAXIMIZE, "最大化"},
            {0, ""},
            {1003, "ウインドウサイズを標準に戻す"},
            {1007, "フルスクリーン表示にする"},
            {0, ""},
            {1006, "DirectXを使用しない"},
            {1009, "描画の最適化を解除する"},
            {1301, "CPU使用率の優先を解除する"},
            {1310, "Windowsタイマに切り替える"},
            {0, ""},
            {1304, "ゲーム倍速 [標準速度]"},
            {1305, "ゲーム倍速 [Lv1]"},
            {1306, "ゲーム倍速 [Lv2]"},
            {1307, "ゲーム倍速 [Lv3]"},
            {1308, "ゲーム倍速 [Lv4]"},
            {1309, "ゲーム倍速 [Lv5]"},
            {1320, "ゲーム倍速 ムービー有効"},
            {0, ""},
            {SC_CLOSE, "閉じる"}};
}

// The parameter is the language, true for English, and goes unchanged into OpenWindow and Expect.
class SystemMenuItems : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SystemMenuItems, StandInTheirOrderWithTheirTexts) {
    const bool english = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(english, 640, 480));
    const std::vector<SystemMenuItem> shown = GetShownSystemMenuItems();
    const std::vector<ShownItem> want = Expect(english);
    // This must stop the test on a difference, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(shown.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].separator, want[i].id == 0);
        if (want[i].id == 0) continue;
        EXPECT_EQ(shown[i].id, want[i].id);
        EXPECT_EQ(Cp932ToUtf8(shown[i].textCp932), want[i].text);
    }
}

// The last argument names the runs, so a failure reads as Japanese or English instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(JapaneseAndEnglish, SystemMenuItems, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "Japanese"; });

// Each case sets gRenderMode before its window is created and closes that window again, so every
// row sees a menu built from its own mode. The other settings stay at the fixture's start values,
// which is why the last three expectations are the same for each row.
TEST_F(WindowTest, ChecksAndGreysFollowTheSettingsAtCreation) {
    struct Case {
        const char* name;
        uint8_t renderMode;
        bool directxOffChecked, fullScreenGrey, optimisationGrey, optimisationChecked;
    };
    // Mode 0 checks "DirectX OFF" and greys the two items that need the accelerated presenter.
    // Mode 1 leaves all of these clear, and mode 2 differs from it only in the check on the
    // optimisation item.
    const Case cases[] = {
        {"software", 0, true, true, true, false},
        {"accelerated", 1, false, false, false, false},
        {"power-of-two texture", 2, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRenderMode = c.renderMode;
        ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
        EXPECT_EQ(IsSystemMenuItemChecked(IDM_DIRECTX_OFF), c.directxOffChecked);
        EXPECT_EQ(IsSystemMenuItemGreyed(IDM_FULL_SCREEN), c.fullScreenGrey);
        EXPECT_EQ(IsSystemMenuItemGreyed(IDM_DRAWING_OPTIMIZATION_OFF), c.optimisationGrey);
        EXPECT_EQ(IsSystemMenuItemChecked(IDM_DRAWING_OPTIMIZATION_OFF), c.optimisationChecked);
        EXPECT_TRUE(IsSystemMenuItemChecked(IDM_GAME_SPEED_0)) << "the normal speed is checked";
        EXPECT_TRUE(IsSystemMenuItemChecked(IDM_GAME_SPEED_MOVIE)) << "movies follow the game speed";
        EXPECT_FALSE(IsSystemMenuItemChecked(IDM_CPU_PRIORITY_OFF));
        CloseWindow();
    }
}

// OpenWindow cannot be used here, since it creates and shows the window in one go and the mode has
// to change between these two steps. The menu and the window must end up following the 0 that
// stands at the time of showing, not the 1 they were created with.
TEST_F(WindowTest, AnAcceleratedPresenterThatFailsAtStartUpLeavesTheSoftwareSettings) {
    gRenderMode = 1;
    gSystemDat.def.gameWidth = 640;
    gSystemDat.def.gameHeight = 480;
    ASSERT_TRUE(CreateMainWindow("window test", 640, 480));
    gRenderMode = 0;  // start-up falls back after the window exists
    ShowMainWindow(true);
    PumpAll();
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_DIRECTX_OFF));
    EXPECT_TRUE(IsSystemMenuItemGreyed(IDM_FULL_SCREEN));
    EXPECT_FALSE(ReadWindowState().resizable);
    EXPECT_EQ(gAcceleratedWindow.load(), 0);
}

// These ids never reach the shown list and ChooseSystemMenuItem refuses 1300, so the test sends
// WM_SYSCOMMAND itself to reach their handlers.
TEST_F(WindowTest, HiddenIdsAreHandledButNeverShown) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    for (const SystemMenuItem& item : GetShownSystemMenuItems())
        for (uint32_t hidden : {1300u, 1302u, 1303u, 1005u, 1002u}) EXPECT_NE(item.id, hidden);
    EXPECT_FALSE(ChooseSystemMenuItem(1300)) << "a user cannot choose what is not shown";
    // From 3 the item goes to 35 and is checked, and from 35 it goes back to 3 and is clear.
    SetEffectTickMs(3);
    SendWindowMessage(WM_SYSCOMMAND, IDM_EFFECT_TICK, 0);
    EXPECT_EQ(gEffectTickMs.load(), 35u);
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_EFFECT_TICK));
    SendWindowMessage(WM_SYSCOMMAND, IDM_EFFECT_TICK, 0);
    EXPECT_EQ(gEffectTickMs.load(), 3u);
    EXPECT_FALSE(IsSystemMenuItemChecked(IDM_EFFECT_TICK));
    // A tick from the data files other than 3 shows the item checked; choosing it then gives 3.
    SetEffectTickMs(7);
    // The tick was changed without the menu, so the check mark is brought up to date by this call
    // before it is read.
    SyncSystemMenuChecks();
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_EFFECT_TICK));
    SendWindowMessage(WM_SYSCOMMAND, IDM_EFFECT_TICK, 0);
    EXPECT_EQ(gEffectTickMs.load(), 3u);
    EXPECT_FALSE(IsSystemMenuItemChecked(IDM_EFFECT_TICK));
    // The fixture starts this setting at 1. The check mark stands for 0, so the first message
    // clears the setting and checks the item, and the second sets it to 1 again.
    SendWindowMessage(WM_SYSCOMMAND, IDM_PICK_FULLSCREEN_MODE, 0);
    EXPECT_EQ(gPickFullscreenMode.load(), 0);
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_PICK_FULLSCREEN_MODE));
    SendWindowMessage(WM_SYSCOMMAND, IDM_PICK_FULLSCREEN_MODE, 0);
    EXPECT_EQ(gPickFullscreenMode.load(), 1);
}

// The six speed items act as one radio group: choosing a level must also take the check off the
// level before it. The levels are tried out of order, so steps up, down and back to the normal
// speed are all covered.
TEST_F(WindowTest, GameSpeedItemsSetTheLevelAndCheckOnlyTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    for (uint32_t level : {3u, 5u, 0u, 1u}) {
        SCOPED_TRACE(level);
        // The ids of the speed items are consecutive, so the level is added to the first: level 3
        // is the item "Lv3", three ids after the normal speed.
        ASSERT_TRUE(ChooseSystemMenuItem(IDM_GAME_SPEED_0 + level));
        PumpAll();
        EXPECT_EQ(gGameSpeedLevel.load(), level);
        for (uint32_t l = 0; l <= 5; ++l) EXPECT_EQ(IsSystemMenuItemChecked(IDM_GAME_SPEED_0 + l), l == level) << l;
    }
    gGameSpeedLevel = 0;
}

TEST_F(WindowTest, ToggleItemsSwitchTheirSettingBothWays) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    struct Case {
        const char* name;
        uint32_t id;
        // A plain function pointer is enough because the lambdas below capture nothing; each
        // widens its own setting to the common uint32_t.
        uint32_t (*read)();
        uint32_t first;  // the setting after the first choice; the second gives the other
        bool firstChecked;
    };
    // The values in first depend on the fixture's start values, which are 0 for the timer, 1 for
    // the priority and 0 for the movie setting. A check does not mean 1 everywhere: the priority
    // item is checked when its setting is 0, and the movie item is clear when its setting is 1.
    const Case cases[] = {
        {"Windows timer", IDM_WINDOWS_TIMER, [] { return uint32_t{gTimerQueueMode.load()}; }, 1, true},
        {"CPU priority off", IDM_CPU_PRIORITY_OFF, [] { return uint32_t{gHighPriority.load()}; }, 0, true},
        {"movie speed", IDM_GAME_SPEED_MOVIE, [] { return gMovieSpeedExempt.load(); }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ChooseSystemMenuItem(c.id));
        PumpAll();
        EXPECT_EQ(c.read(), c.first);
        EXPECT_EQ(IsSystemMenuItemChecked(c.id), c.firstChecked);
        ASSERT_TRUE(ChooseSystemMenuItem(c.id));
        PumpAll();
        // The settings are 0 or 1, so 1 - first is the start value again: for the priority, first
        // is 0 and this expects 1.
        EXPECT_EQ(c.read(), 1 - c.first);
        EXPECT_EQ(IsSystemMenuItemChecked(c.id), !c.firstChecked);
    }
    EXPECT_EQ(gAniMoveTimer->tick.exempt.load(), 0) << "the AniMove timer follows the movie item";
}

// Takes the mode through 1, 0, 1 and 2. The middle steps show that "DirectX OFF" greys its
// dependent items and that choosing it again frees them; only then can the optimisation item be
// chosen, which moves the mode to 2.
TEST_F(WindowTest, DirectXOffSwitchesToTheSoftwarePresenterAndBack) {
    gRenderMode = 1;
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_DIRECTX_OFF));
    PumpAll();
    EXPECT_EQ(gRenderMode, 0);
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_DIRECTX_OFF));
    EXPECT_TRUE(IsSystemMenuItemGreyed(IDM_FULL_SCREEN)) << "no stretched full screen without the accelerated presenter";
    EXPECT_TRUE(IsSystemMenuItemGreyed(IDM_DRAWING_OPTIMIZATION_OFF));
    EXPECT_FALSE(ChooseSystemMenuItem(IDM_FULL_SCREEN)) << "a grey item cannot be chosen";
    EXPECT_FALSE(gStretched.load());
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_DIRECTX_OFF));
    PumpAll();
    EXPECT_EQ(gRenderMode, 1);
    EXPECT_FALSE(IsSystemMenuItemChecked(IDM_DIRECTX_OFF));
    EXPECT_FALSE(IsSystemMenuItemGreyed(IDM_FULL_SCREEN));
    ASSERT_TRUE(ChooseSystemMenuItem(IDM_DRAWING_OPTIMIZATION_OFF));
    PumpAll();
    EXPECT_EQ(gRenderMode, 2);
    EXPECT_TRUE(IsSystemMenuItemChecked(IDM_DRAWING_OPTIMIZATION_OFF));
}

// The first round opens and closes the menu with no button pressed, and the second with a new
// press made while the menu is open.
TEST_F(WindowTest, MenuIsOpenWhileShownAndAButtonDownAtItsCloseSwallowsTheNextClick) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    EXPECT_EQ(gSysMenuOpen.load(), 0);
    OpenSystemMenu();
    EXPECT_TRUE(IsSystemMenuOpen());
    EXPECT_EQ(gSysMenuOpen.load(), 1);
    CloseSystemMenu(0);
    EXPECT_EQ(gSysMenuOpen.load(), 0);
    EXPECT_EQ(gSkipNextClick.load(), 0) << "closed without a button down";

    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(100, 100));
    PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(100, 100));
    PumpAll();
    // No PumpAll follows from here on, so gSkipNextClick has to be set by the time CloseSystemMenu
    // returns.
    PostWindowMessage(WM_LBUTTONUP, 0, MakeLParam(100, 100));
    OpenSystemMenu();
    PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(100, 100));  // held as the menu closes
    CloseSystemMenu(0);
    EXPECT_EQ(gSkipNextClick.load(), 1);
}

TEST_F(WindowTest, AltSpaceAndShiftF10OpenTheMenuWithoutRecordingTheKey) {
    struct Case {
        const char* name;
        uint32_t modifier, modifierMessage, key, keyMessage;
    };
    // Windows delivers F10 as a system key even without Alt, so the second row has WM_KEYDOWN for
    // Shift but WM_SYSKEYDOWN for F10.
    const Case cases[] = {
        {"Alt+Space", VK_MENU, WM_SYSKEYDOWN, VK_SPACE, WM_SYSKEYDOWN},
        {"Shift+F10", VK_SHIFT, WM_KEYDOWN, VK_F10, WM_SYSKEYDOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
        PostWindowMessage(c.modifierMessage, c.modifier, 1);
        PostWindowMessage(c.keyMessage, c.key, 1);
        PumpAll();
        EXPECT_TRUE(IsSystemMenuOpen());
        EXPECT_EQ(gSysMenuOpen.load(), 1);
        EXPECT_EQ(gKeyState[c.key].load(), KEY_IDLE);
        CloseSystemMenu(0);
        // The modifier is released with the message that matches its press, a system key for Alt
        // and a normal one for Shift.
        PostWindowMessage(c.modifierMessage == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP, c.modifier, 0);
        PumpAll();
        CloseWindow();
    }
    // The counterpart without modifiers: Space alone stays an ordinary game key, so it must be
    // recorded as held.
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    PostWindowMessage(WM_SYSKEYDOWN, VK_F10, 1);  // F10 alone opens nothing
    PostWindowMessage(WM_KEYDOWN, VK_SPACE, 1);   // nor Space alone
    PumpAll();
    EXPECT_FALSE(IsSystemMenuOpen());
    EXPECT_EQ(gKeyState[VK_SPACE].load(), KEY_HELD);
}

TEST_F(WindowTest, KeysOfTheOpenMenuMoveOverTheItemsThatCanBeChosenAndChoose) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    // Gives the id of the highlighted item, or 0 when the highlight index is negative.
    auto highlighted = [] {
        const std::vector<SystemMenuItem> shown = GetShownSystemMenuItems();
        const int at = GetSystemMenuHighlight();
        return at < 0 ? 0u : shown[static_cast<size_t>(at)].id;
    };
    // Presses and releases one key. In the release, the two top bits of the value say that the key
    // was down and is now going up, and the low part is a repeat count of 1.
    auto press = [this](uint32_t vk) {
        PostWindowMessage(WM_KEYDOWN, vk, 1);
        PostWindowMessage(WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u));
        PumpAll();
    };
    // Shift is released before the arrow keys are used, so those arrive without a modifier.
    PostWindowMessage(WM_KEYDOWN, VK_SHIFT, 1);
    PostWindowMessage(WM_SYSKEYDOWN, VK_F10, 1);
    PostWindowMessage(WM_KEYUP, VK_SHIFT, static_cast<intptr_t>(0xC0000001u));
    PumpAll();
    ASSERT_TRUE(IsSystemMenuOpen());
    EXPECT_EQ(highlighted(), 0u) << "nothing stands highlighted at first";
    // Restore, Move and Size are grey in a normal window: the first Down lands on Minimize.
    const uint32_t downs[] = {SC_MINIMIZE, SC_MAXIMIZE, IDM_WINDOW_SIZE_RESET, IDM_FULL_SCREEN};
    // The third step goes from Maximize over a separator to Window Size Reset, so separators are
    // passed over just as grey items are.
    for (uint32_t want : downs) {
        press(VK_DOWN);
        EXPECT_EQ(highlighted(), want);
    }
    EXPECT_EQ(gKeyState[VK_DOWN].load(), KEY_IDLE) << "the menu's keys are not the game's";
    press(VK_END);
    EXPECT_EQ(highlighted(), static_cast<uint32_t>(SC_CLOSE));
    press(VK_DOWN);
    EXPECT_EQ(highlighted(), static_cast<uint32_t>(SC_MINIMIZE)) << "round from the last to the first";
    press(VK_UP);
    EXPECT_EQ(highlighted(), static_cast<uint32_t>(SC_CLOSE));
    press(VK_ESCAPE);
    EXPECT_FALSE(IsSystemMenuOpen());
    EXPECT_EQ(gSysMenuOpen.load(), 0);

    // A newly opened menu starts without a highlight again, so four presses of Down reach the
    // fourth choosable item, Full Screen. This needs the fixture's render mode 1, as the item is
    // grey in mode 0.
    OpenSystemMenu();
    for (int i = 0; i < 4; ++i) press(VK_DOWN);
    press(VK_RETURN);
    EXPECT_FALSE(IsSystemMenuOpen());
    EXPECT_EQ(gStretched.load(), 1) << "Return chose Full Screen";
}

// Return is pressed and never released, so its state can only become idle through the minimizing.
// The window state is 2 while minimized and 0 once Restore has been chosen.
TEST_F(WindowTest, MinimizeClearsTheKeysAndTheSkipStates) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false, 640, 480));
    PostWindowMessage(WM_KEYDOWN, VK_RETURN, 1);
    PumpAll();
    ASSERT_EQ(gKeyState[VK_RETURN].load(), KEY_HELD);
    gSkipping = 1;
    ASSERT_TRUE(ChooseSystemMenuItem(SC_MINIMIZE));
    PumpAll();
    EXPECT_EQ(gWindowState.load(), 2);
    EXPECT_EQ(gKeyState[VK_RETURN].load(), KEY_IDLE);
    EXPECT_EQ(gSkipping.load(), 0);
    ASSERT_TRUE(ChooseSystemMenuItem(SC_RESTORE));
    PumpAll();
    EXPECT_EQ(gWindowState.load(), 0);
}

}  // namespace
}  // namespace windowtest
