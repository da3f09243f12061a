// The fixture of the window tests: the headless platform with the shell's real window
// procedure, a game of the size the test asks for, the settings the menu reads at their start
// values, and a pump that dispatches what waits.
#pragma once

#include <gtest/gtest.h>

#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "platform/SystemMenu.h"
#include "shell/DisplayModes.h"
#include "shell/MainWindow.h"
#include "shell/SystemMenu.h"

namespace windowtest {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZARN_HEADLESS", "1", 1);
        unsetenv("ZARN_MSGBOX");
        unsetenv("ZARN_QUIT_MS");
        unsetenv("ZARN_FRAME_PNG");
        unsetenv("ZARN_INPUT");
        ASSERT_TRUE(InitPlatform());
        saved_ = gSystemDat.def;
        savedRenderMode_ = gRenderMode;
        gRenderMode = 1;
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gHighPriority = 1;
        gMovieSpeedExempt = 0;
        gSystemEvent = 0;
        gDisplayMode.mode = 2;
        gPickFullscreenMode = 1;
        gStretched = 0;
        gTopmost = 0;
        ResetInputState();
        gInputQueries = InputQueries{};
        SetMainWindowProc(MainWndProc);
    }
    void TearDown() override {
        CloseWindow();
        SetMainWindowProc(nullptr);
        gInputQueries = InputQueries{};
        ResetInputState();
        gSystemDat.def = saved_;
        gRenderMode = savedRenderMode_;
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gHighPriority = 1;
        gStretched = 0;
        gDisplayMode.mode = 2;
        ShutdownPlatform();
    }

    // The main window at the game size, shown; its first messages dispatched.
    void OpenWindow(bool english, int gameW, int gameH) {
        gSystemDat.def.gameWidth = static_cast<uint16_t>(gameW);
        gSystemDat.def.gameHeight = static_cast<uint16_t>(gameH);
        gShellWindowInfo.english = english;
        gShellWindowInfo.titleCp932 = "window test";
        ASSERT_TRUE(CreateMainWindow("window test", gameW, gameH));
        ShowMainWindow(true);
        PumpAll();
    }
    void CloseWindow() {
        if (IsSystemMenuOpen()) CloseSystemMenu(0);
        if (MainWindowExists()) {
            SetMainWindowProc(nullptr);
            DestroyMainWindow();
            SetMainWindowProc(MainWndProc);
        }
        WindowMessage m;
        while (PeekWindowMessage() && GetWindowMessage(&m)) {
        }
        ResetInputState();
        gStretched = 0;
        gDisplayMode.mode = 2;
    }
    // Dispatches every waiting message (the ones they post too).
    void PumpAll() {
        WindowMessage m;
        for (int guard = 0; guard < 1000 && PeekWindowMessage(); ++guard) {
            if (!GetWindowMessage(&m)) break;
            DispatchWindowMessage(m);
        }
    }

    SystemDef saved_;
    uint8_t savedRenderMode_ = 1;
};

}  // namespace windowtest
