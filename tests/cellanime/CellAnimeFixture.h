// The fixture of the cell animation tests: a scene of 8 objects and 5 CG buffers (buffers 1 to
// 3 hold pictures of different sizes and colours, 0 and 4 are empty), the animation timer on the
// engine harness's clock, the players stepped by the test (threads off) unless a test turns
// them on, and commands run through the command table's bodies.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "graphics/CGImage.h"
#include "graphics/CellAnime.h"
#include "graphics/Scene.h"
#include "script/BodyRunHarness.h"
#include "script/ScriptGlobals.h"

namespace cellanime {

constexpr int OBJS = 8, CGBS = 5;
constexpr uint16_t OP_SETANIPAT = 0x0D0C, OP_SETANIPATEX = 0x0D0D, OP_RELEASEANIPAT = 0x0D0E, OP_INITANI = 0x0D0F,
                   OP_SETANIPLAY = 0x0D10, OP_SETCLICKOBJ = 0x0E19, OP_SETKOEREPEATOBJ = 0x0E26;

// Buffer b's picture: (8 + 2b) x (6 + b) pixels, every pixel of colour (b, 10b, 200).
inline CGImage BufferPicture(int b) {
    CGImage im;
    const int w = 8 + 2 * b, h = 6 + b;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(10 * b);
            p[2] = 200;
            *GetCgbMaskPtr(im, x, y) = 255;
        }
    return im;
}

class CellAnimeTest : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = 1;
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gQuit = 0;
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        ConstructScreenState();
        InitSceneTables(64, 48, OBJS, CGBS, 1, 4, 6);
        gRenderThreadRunning = 0;
        SetCellPlayerThreads(false);
        {
            CriticalLockGuard lock(gObjLock);
            for (int b = 1; b <= 3; ++b) {
                gScreen.cgbs[b].image = BufferPicture(b);
                std::snprintf(gScreen.cgbs[b].name, sizeof gScreen.cgbs[b].name, "cell%d", b);
            }
        }
        gAnimGo = 1;
    }
    void TearDown() override {
        ShutDownCellPlayers(5000);
        SetCellPlayerThreads(true);
        DestroyScreenState();
        StopTimer(gAnimTimer.get());
        gAnimGo = 0;
        BodyRunTest::TearDown();
    }

    void Run(SeenBuilder& code) { RunThroughBodies(code, GetCommandBodyTable(), 2000, false); }
    ObjRecord& Obj(int n) { return gScreen.objs[n]; }
    uint32_t Now() { return static_cast<uint32_t>(ReadTimerMsScaled(gAnimTimer.get())); }

    // The object's layers as after the frame of a commit: shown, nothing staged.
    void Commit(int n) {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = Obj(n);
        o.shown = 1;
        o.shownRequested = 1;
        o.shownBefore = 1;
        if (o.layerB.image.HasImage()) {
            ReleaseObjLayer(&o.layerA);
            o.layerA = o.layerB;
            o.layerB.image = CGImage{};
            o.layerB.baseImage = CGImage{};
            o.layerB.cgbNo = -1;
            o.layerB.baseCgbNo = -1;
            // The cell table went with the layer.
            o.layerB.aniPlayMode = 0;
            o.layerB.cellCount = 0;
            o.layerB.cell = 0;
            o.layerB.wrapped = 0;
            o.layerB.cells.Clear();
        }
        TakeFrame();
    }

    // Cells of the object: (buffer, wait, skip) each, then "InitAni" and "SetAniPlay" mode.
    void Animate(int n, const std::vector<std::array<int, 3>>& cells, int mode) {
        SeenBuilder b;
        for (const auto& c : cells) b.Op(OP_SETANIPAT).Int(n).Int(c[0]).Int(c[1]).Int(c[2]);
        b.Op(OP_INITANI).Int(n).Op(OP_SETANIPLAY).Int(n).Int(mode);
        Run(b);
        Commit(n);
        StepCellPlayers();  // past the start barrier: the first cell's time starts now
    }

    // The frame the last change asked for has been composed (the composer clears the redraw
    // bytes).
    void TakeFrame() {
        gScreen.batchOpen = 0;
        gScreen.frameOrdered = 0;
        gScreen.composeNow = 0;
    }
    // After the last frame, moves the clock by ms and runs one pass of every player; returns
    // the buffer layer A shows.
    int StepBy(int64_t ms) {
        TakeFrame();
        return StepHeldBy(ms);
    }
    // The same without taking a frame first.
    int StepHeldBy(int64_t ms) {
        clock_.Advance(ms);
        StepCellPlayers();
        return Obj(shownObj_).layerA.cgbNo;
    }

    int shownObj_ = 2;
};

}  // namespace cellanime
