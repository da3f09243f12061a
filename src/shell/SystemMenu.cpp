// The system menu's items and their actions (see SystemMenu.h).
#include "shell/SystemMenu.h"

#include <string>
#include <vector>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "platform/Present.h"
#include "platform/SystemMenu.h"
#include "save/GlobalData.h"
#include "save/Prefs.h"
#include "shell/DisplayModes.h"
#include "shell/MainWindow.h"
#include "sound/AudioManager.h"

// Fills the window's system menu and carries out the commands chosen from it. The settings live in
// globals shared with start-up and the other subsystems, and the ticks are derived from them:
// BuildSystemMenu inserts the items and has SyncSystemMenuChecks set the ticks, while
// HandleSystemMenuCommand changes one setting and updates its tick itself. Changes of render mode
// go through RemakePresenter, which replaces the presenter and hands it the current picture again.
// The two hooks let a debug menu add items and answer ids before the built-in ones.
void (*gDebugMenuBlock)() = nullptr;
// Returning true claims the id, and the built-in handling is then skipped.
bool (*gDebugMenuCommand)(uint32_t id) = nullptr;

namespace {

// Set by BuildSystemMenu before it makes any text. The message boxes of later commands read it
// too, so they appear in the menu's language.
bool gEnglishMenu = false;

std::string MenuText(const char* ja, const char* en) { return gEnglishMenu ? std::string(en) : Utf8ToCp932(ja); }

void Insert(uint32_t id, const char* ja, const char* en, bool hidden = false) {
    SystemMenuItem item;
    item.id = id;
    item.textCp932 = MenuText(ja, en);
    item.hidden = hidden;
    InsertSystemMenuItem(item);
}

// The render-mode items follow gRenderMode: "DirectX OFF" checked in mode 0, where the full
// screen and the drawing optimisation are grey; "Drawing Optimization OFF" checked in mode 2.
void SyncRenderModeItems() {
    const bool software = gRenderMode == 0;
    SetSystemMenuItemChecked(IDM_DIRECTX_OFF, software);
    // Also grey while the window is already stretched, the same condition HandleSystemMenuCommand
    // tests before entering full screen.
    SetSystemMenuItemGreyed(IDM_FULL_SCREEN, software || gStretched.load() != 0);
    SetSystemMenuItemGreyed(IDM_DRAWING_OPTIMIZATION_OFF, software);
    SetSystemMenuItemChecked(IDM_DRAWING_OPTIMIZATION_OFF, gRenderMode == 2);
}

// The six levels act as a radio group: going through all of them clears the tick of the former
// level. A level above 5 would leave none ticked.
void CheckGameSpeed(uint32_t level) {
    for (uint32_t l = 0; l <= 5; ++l) SetSystemMenuItemChecked(IDM_GAME_SPEED_0 + l, l == level);
}

// The screen picture handed to the presenter again whole (a new presenter starts empty).
void RepublishScreenPicture() {
    // Held until the picture has been published, because pic refers to the scene's own image and
    // not to a copy.
    CriticalLockGuard objs(gObjLock);
    if (gScreen.screenImage == nullptr || !gScreen.screenImage->HasImage()) return;
    const CGImage& pic = *gScreen.screenImage;
    PublishPresenterFrame(pic.bits, static_cast<int>(pic.Width()), static_cast<int>(pic.Height()),
                          static_cast<int>(pic.Stride()), 0, 0, static_cast<int>(pic.Width()),
                          static_cast<int>(pic.Height()));
}

// A new presenter for the render mode; false when the accelerated one was wanted and the
// software one had to serve.
bool RemakePresenter(uint8_t renderMode) {
    const int w = static_cast<int>(gDisplayMode.baseWidth.load()), h = static_cast<int>(gDisplayMode.baseHeight.load());
    PresenterKind kind;
    {
        // Both locks end with this block, before RepublishScreenPicture takes gObjLock for itself.
        CriticalLockGuard objs(gObjLock);
        CriticalLockGuard paint(gPaintLock);
        kind = CreatePresenter(w, h, renderMode);
    }
    RepublishScreenPicture();
    // Mode 0 asks for the software presenter, so it counts as served whatever came back. Modes 1
    // and 2 fail when the kind is Software.
    return renderMode == 0 || kind != PresenterKind::Software;
}

// Toggles between mode 0 and mode 1, in display modes 0 and 2 only. An accelerated mode cannot be
// left while the window is stretched.
void SwitchDirectX() {
    const uint32_t mode = gDisplayMode.mode.load();
    if ((mode != 0 && mode != 2) || (gRenderMode != 0 && gStretched.load())) return;
    const std::string& title = gShellWindowInfo.titleCp932;
    // The tick stands for mode 0, so a ticked item means this command turns acceleration on. That
    // leads to mode 1, never straight to mode 2.
    const bool turnOn = IsSystemMenuItemChecked(IDM_DIRECTX_OFF);
    if (IsMainWindowMinimized() || IsMainWindowMaximized()) RestoreMainWindow();
    gRenderMode = turnOn ? 1 : 0;
    const bool served = RemakePresenter(gRenderMode);
    SyncRenderModeItems();
    ApplyWindowFrameRules();
    ResetWindowSize();
    // Reached only when turning on, since mode 0 always counts as served. The wanted mode has
    // already been applied, so the presenter, ticks, frame and size are all done again for mode 0.
    // The return comes before the preference is written, so the file keeps its earlier value.
    if (!served) {
        ShowMessageBox(title,
                       MenuText("DirectXの必要機能が使用できない環境です。（DirectXによる画像処理をOFFにして実行します）",
                                "Functions requiring DirectX cannot be launched. (Please set DirectX image processing to OFF.)"),
                       MB_OK);
        gDxUnavailable.store(1);
        gRenderMode = 0;
        RemakePresenter(0);
        SyncRenderModeItems();
        ApplyWindowFrameRules();
        ResetWindowSize();
        return;
    }
    const std::string prefs = GamePrefsFilePath();
    // An empty path means there is no file to write. A failed write is reported, but the new mode
    // stays in force for this run.
    if (!prefs.empty() && !WritePrefsByte(prefs, gRenderMode))
        ShowMessageBox(title, MenuText("設定の保存に失敗しました", "Failed to save changes in settings."), MB_OK);
    InvalidateMainWindow();
}

void SwitchDrawingOptimization() {
    // Mode 0 has no optimisation to switch. The item is grey then, and this test also stops a
    // command that arrives anyway.
    if (gRenderMode == 0) return;
    gRenderMode = gRenderMode == 1 ? 2 : 1;
    SetSystemMenuItemChecked(IDM_DRAWING_OPTIMIZATION_OFF, gRenderMode == 2);
    RemakePresenter(gRenderMode);
    InvalidateMainWindow();
}

}  // namespace

void BuildSystemMenu(bool english) {
    gEnglishMenu = english;
    std::vector<std::string> standard;
    if (english) {
        // The texts are handed over by position, so both languages must list them in the same
        // order.
        standard = {"Restore", "Move", "Size", "Minimize", "Maximize", "Close"};
    } else {
        for (const char* t : {"元のサイズに戻す", "移動", "サイズ変更", "最小化", "最大化", "閉じる"})
            standard.push_back(Utf8ToCp932(t));
    }
    ResetSystemMenu(standard);
    Insert(IDM_WINDOW_SIZE_RESET, "ウインドウサイズを標準に戻す", "Window Size Reset");
    Insert(IDM_FULL_SCREEN, "フルスクリーン表示にする", "Full Screen");
    InsertSystemMenuSeparator();
    Insert(IDM_DIRECTX_OFF, "DirectXを使用しない", "DirectX OFF");
    Insert(IDM_DRAWING_OPTIMIZATION_OFF, "描画の最適化を解除する", "Drawing Optimization OFF");
    Insert(IDM_CPU_PRIORITY_OFF, "CPU使用率の優先を解除する", "CPU Use rate Priority OFF");
    Insert(IDM_WINDOWS_TIMER, "Windowsタイマに切り替える", "Windows Timer ON");
    InsertSystemMenuSeparator();
    Insert(IDM_GAME_SPEED_0, "ゲーム倍速 [標準速度]", "Game Double speed [Noraml speed]");
    for (uint32_t level = 1; level <= 5; ++level) {
        const std::string n = std::to_string(level);
        SystemMenuItem item;
        // Ids follow the level, so level 3 gets 1304 + 3 = 1307; HandleSystemMenuCommand subtracts
        // the base again to find the level.
        item.id = IDM_GAME_SPEED_0 + level;
        item.textCp932 = english ? "Game Double speed [Lv" + n + "]" : Utf8ToCp932("ゲーム倍速 [Lv" + n + "]");
        InsertSystemMenuItem(item);
    }
    Insert(IDM_GAME_SPEED_MOVIE, "ゲーム倍速 ムービー有効", "Game Double speed Movie Valid");
    InsertSystemMenuSeparator();
    // Handled and checked, never shown.
    Insert(IDM_EFFECT_TICK, "", "", true);
    Insert(IDM_SOUND_INSTANCE_OPTION, "", "", true);
    Insert(IDM_TIMER_RESOLUTION, "", "", true);
    Insert(IDM_PICK_FULLSCREEN_MODE, "", "", true);
    Insert(IDM_FORCE_LANDSCAPE, "", "", true);
    // Comes after the inserts, so that the items to be ticked or greyed exist.
    SyncSystemMenuChecks();
    if (gDebugMenuBlock) gDebugMenuBlock();
}

// Only reads the settings and changes nothing but the menu, so it can be repeated whenever they
// were set from elsewhere.
void SyncSystemMenuChecks() {
    SyncRenderModeItems();
    // An item worded as OFF is ticked when its setting is 0, the reverse of the timer item below.
    SetSystemMenuItemChecked(IDM_CPU_PRIORITY_OFF, gHighPriority.load() == 0);
    SetSystemMenuItemChecked(IDM_WINDOWS_TIMER, gTimerQueueMode.load() != 0);
    CheckGameSpeed(gGameSpeedLevel.load());
    // Ticked means movies follow the game speed, that is, they are not exempt.
    SetSystemMenuItemChecked(IDM_GAME_SPEED_MOVIE, gMovieSpeedExempt.load() == 0);
    SetSystemMenuItemChecked(IDM_EFFECT_TICK, gEffectTickMs.load() != 3);
    SetSystemMenuItemChecked(IDM_SOUND_INSTANCE_OPTION, gAudioManager.instanceOption.load() == 0);
    SetSystemMenuItemChecked(IDM_TIMER_RESOLUTION, gTimerResolutionSetting.load() != 1);
    SetSystemMenuItemChecked(IDM_PICK_FULLSCREEN_MODE, gPickFullscreenMode.load() == 0);
    SetSystemMenuItemChecked(IDM_FORCE_LANDSCAPE, gForceLandscape.load() != 0);
    SetSystemMenuItemGreyed(IDM_WINDOW_SIZE_RESET, gStretched.load() != 0);
}

// A known id gives true even when its action is refused, such as full screen in mode 0, so the
// window procedure does not pass it on.
bool HandleSystemMenuCommand(uint32_t id) {
    if (gDebugMenuCommand && gDebugMenuCommand(id)) return true;
    switch (id) {
    case IDM_WINDOW_SIZE_RESET: ResetWindowSize(); return true;
    case IDM_FULL_SCREEN:
        if (gRenderMode != 0 && !gStretched.load()) EnterStretchFullScreenFromMenu();
        return true;
    case IDM_DIRECTX_OFF: SwitchDirectX(); return true;
    case IDM_DRAWING_OPTIMIZATION_OFF: SwitchDrawingOptimization(); return true;
    case IDM_CPU_PRIORITY_OFF: {
        const uint8_t high = gHighPriority.load() ? 0 : 1;
        gHighPriority.store(high);
        SetSystemMenuItemChecked(id, high == 0);
        SetProcessHighPriority(high != 0);
        return true;
    }
    case IDM_WINDOWS_TIMER: {
        const uint8_t queue = gTimerQueueMode.load() ? 0 : 1;
        SetTimerQueueMode(queue);
        SetSystemMenuItemChecked(id, queue == 1);
        return true;
    }
    case IDM_GAME_SPEED_MOVIE: {
        const uint32_t exempt = gMovieSpeedExempt.load() ? 0 : 1;
        gMovieSpeedExempt.store(exempt);
        // StartTimers gives the timer this flag once at start-up, so the running timer must be
        // told of a change as well.
        SetTimerSpeedExempt(gAniMoveTimer.get(), static_cast<uint8_t>(exempt));
        SetSystemMenuItemChecked(id, exempt == 0);
        return true;
    }
    case IDM_EFFECT_TICK: {
        // Changes 3 to 35 and any other value to 3; a tick of 20, for example, becomes 3 and the
        // item loses its mark.
        const uint32_t tick = gEffectTickMs.load() == 3 ? 35 : 3;
        SetEffectTickMs(tick);
        SetSystemMenuItemChecked(id, tick == 35);
        // The next start-up takes the tick from the preference file before any script runs.
        const std::string prefs = GamePrefsFilePath();
        // The frame interval is written together with the tick, so its current value is passed
        // along.
        if (!prefs.empty() && !WritePrefsSettings(prefs, gFrameIntervalMs.load(), EffectTickMs()))
            ShowMessageBox(gShellWindowInfo.titleCp932,
                           MenuText("設定の保存に失敗しました", "Failed to save changes in settings."), MB_OK);
        return true;
    }
    case IDM_SOUND_INSTANCE_OPTION: {
        // The option the sound manager gives its new instances (the global data file keeps it).
        const uint8_t option = gAudioManager.instanceOption.load() ? 0 : 1;
        gAudioManager.instanceOption.store(option);
        SetSystemMenuItemChecked(id, option == 0);
        return true;
    }
    case IDM_TIMER_RESOLUTION: {
        // Changes 1 to 10 and any other value to 1, so the item is ticked after a change to 10.
        const uint32_t resolution = gTimerResolutionSetting.load() == 1 ? 10 : 1;
        gTimerResolutionSetting.store(resolution);
        SetTimerResolution(resolution);
        SetSystemMenuItemChecked(id, resolution != 1);
        return true;
    }
    case IDM_PICK_FULLSCREEN_MODE: {
        const uint8_t pick = gPickFullscreenMode.load() ? 0 : 1;
        gPickFullscreenMode.store(pick);
        SetSystemMenuItemChecked(id, pick == 0);
        return true;
    }
    case IDM_FORCE_LANDSCAPE: {
        const uint8_t force = gForceLandscape.load() ? 0 : 1;
        gForceLandscape.store(force);
        SetSystemMenuItemChecked(id, force == 1);
        return true;
    }
    default:
        break;
    }
    // Ids 1304 to 1309 give levels 0 to 5. The next id, 1310, is IDM_WINDOWS_TIMER, so a further
    // level would need ids elsewhere.
    if (id >= IDM_GAME_SPEED_0 && id <= IDM_GAME_SPEED_0 + 5) {
        gGameSpeedLevel.store(id - IDM_GAME_SPEED_0);
        CheckGameSpeed(id - IDM_GAME_SPEED_0);
        return true;
    }
    return false;
}
