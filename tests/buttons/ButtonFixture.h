// The fixture of the button tests: a script engine in the test process with Seens compiled
// from scenario source, a scene of 8 objects on a 64 x 48 game, a table of 8 buttons, and the
// button hit thread's cycles run by hand at times the test chooses. The dispatcher entry is
// the real one (input hooks installed), so decides and focus scripts take their real way.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/ScenarioCompiler.h"
#include "common/CriticalLock.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "input/InputThreads.h"
#include "script/EngineHarness.h"

namespace buttontest {

constexpr uint32_t BUTTONS = 8;
constexpr int OBJS = 8;

// An image of w x h; with a mask, the mask is 255 where inside(x, y), else 0.
template <typename Inside>
CGImage MaskedPicture(int w, int h, Inside inside) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *GetCgbMaskPtr(im, x, y) = inside(x, y) ? 255 : 0;
    return im;
}
inline CGImage PlainPicture(int w, int h) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    return im;
}

class ButtonTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSystemDat.def.buttonCount = BUTTONS;
        gSystemDat.def.gameWidth = 64;
        gSystemDat.def.gameHeight = 48;
        ConstructScreenState();
        InitSceneTables(64, 48, OBJS, 2, 1, 4, 6);
        ResetInputState();
        InstallInputHooks();  // the button table, the queries and the dispatcher entry
        gInputQueries.applyMessageWindowToggle = nullptr;
        gSelectionWait = 0;
        gProgEFActive = 0;
        gInsCallLock = 0;
        gGameSpeedLevel = 0;
        gLastPolledProc = 0;
        engine.stopped = 0;  // the table tests set the fixture up again for each case
        cycle_ = ButtonCycleState{};
    }
    void TearDown() override {
        ConstructButtonTable(0);
        gInputQueries = InputQueries{};
        ResetInputState();
        DestroyScreenState();
        EngineTest::TearDown();
    }

    // Compiles scenario source into Seen `seen` of the engine.
    void LoadSource(const std::string& source, int seen = 1) {
        ScenarioCompileOptions options;
        options.key.correctedKey = kKey;
        options.key.gameCodeLength = std::strlen(kGameCode);
        options.seenNo = seen;
        CompiledSeen out;
        std::vector<std::string> errors;
        ASSERT_TRUE(CompileScenarioSource(source, "test.zsc", options, &out, &errors))
            << (errors.empty() ? std::string() : errors[0]);
        ASSERT_NE(AddSeenImage(&engine, static_cast<uint16_t>(seen), out.fileName, out.bytes), nullptr);
    }
    void Play(const std::string& source) {
        LoadSource(source);
        ASSERT_TRUE(Start(1));
    }

    // The cursor at a game point, then one hit cycle at the current time.
    int32_t PointAt(int x, int y) {
        gMousePosX = x;
        gMousePosY = y;
        return Cycle();
    }
    int32_t Cycle() { return RunButtonHitCycle(cycle_, nowMs_); }
    // Cycles one millisecond apart for ms milliseconds.
    void CyclesFor(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            ++nowMs_;
            Cycle();
        }
    }
    void Decide(bool fromMouse) {
        gDecidePulse = 1;
        (fromMouse ? gDecideFromMouse : gDecideFromKey) = 1;
    }
    int32_t Focus() {
        CriticalLockGuard guard(gButtonLock);
        return gButtonSet.focus;
    }
    // Places an image in an object's first layer, drawn into dest from the source rectangle.
    void PlaceObject(int objNo, CGImage image, RECT dest, RECT scr) {
        CriticalLockGuard guard(gObjLock);
        ObjLayer& l = gScreen.objs[objNo].layerA;
        l.image = std::move(image);
        l.dest = dest;
        l.scr = scr;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : gBoxes) t.push_back(Cp932ToUtf8(b.text));
        return t;
    }

    ButtonCycleState cycle_;
    uint32_t nowMs_ = 5000;
};

}  // namespace buttontest
