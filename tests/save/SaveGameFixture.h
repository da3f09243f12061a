// The small game the local-save tests save and read: 2 DI, 1 SI, 1 button, room for 2 backlog
// entries, no audio channel, Seen 1 of 40 bytes, the save folder a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include "common/Files.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "script/EngineHarness.h"

class SaveGameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.diCount = 2;
        gSystemDat.def.siCount = 1;
        gSystemDat.def.buttonCount = 1;
        gSystemDat.def.backlogCount = 2;
        gSystemDat.def.channelCount = 0;
        DefineGame();
        PrepareScriptEngine(&engine);
        SeenBuilder s;
        for (int i = 0; i < 40; ++i) s.U8(0);
        seen1_ = Load(1, s);
        ConstructScreenState();
        InitScene();
        gSaveFolder = dir.str();
    }
    void TearDown() override {
        DestroyScreenState();
        gSaveFolder.clear();
        EngineTest::TearDown();
    }
    // More of the game's definition, before the engine is prepared.
    virtual void DefineGame() {}
    // The scene tables: a 640x480 screen, 3 objects, 3 CG buffers, 1 mask.
    virtual void InitScene() { InitSceneTables(640, 480, 3, 3, 1, 1, 3); }
    // The main process running Seen 1 inside one call, as a save finds a game.
    void Begin() {
        ASSERT_TRUE(Start(1));
        if (!engine.procs[0].stack.empty()) return;
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        engine.procs[0].stack.back().state->seenNo = 1;
        engine.procs[0].stack.back().state->seen = seen1_;
        engine.procs[0].stack.back().state->cursor = seen1_->codeStart + 3;
    }
    zarntest::TempDir dir;
    SeenEntry* seen1_ = nullptr;
};
