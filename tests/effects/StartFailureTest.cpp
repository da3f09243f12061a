// Effect commands whose worker thread cannot be made, run from hand-built Seens through the
// command table's bodies on the manual clock: the effect is dropped, and nothing else changes.
// An older effect of the same target (running, or waiting for its commit) goes on and ends with
// its end state, no transition is switched on that no worker would switch off, and "DispWait"
// returns.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "common/ManualClock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "properties/PropertyFixture.h"

namespace props {
namespace {

std::atomic<bool> gRefuseThreads{false};

class EffectStartFailure : public PropertyCommands {
protected:
    void SetUp() override {
        PropertyCommands::SetUp();
        SetClock(&clock_);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        InstallEffectHooks();
        gScriptHooks.skipping = nullptr;
        SetEffectWorkerThreads(false);
        gRefuseThreads = false;
        gEffectThreadCreateHook = [] { return !gRefuseThreads.load(); };
        gPendingTransitionMode = 0;
    }
    void TearDown() override {
        gEffectThreadCreateHook = nullptr;
        ShutDownEffectWorkers();
        SetEffectWorkerThreads(true);
        gPendingTransitionMode = 0;
        StopTimer(gAnimTimer.get());
        SetClock(nullptr);
        PropertyCommands::TearDown();
    }
    // The code, then the frame of its commit (the workers may write from there on).
    void RunAndCompose(SeenBuilder& b) {
        Run(b);
        ComposeFrameNow();
    }
    // One step of every worker at `ms` after the first commit.
    size_t StepAt(uint32_t ms) {
        while (EffectNowMs() < firstCommitMs_ + ms)
            clock_.Advance(std::min<uint32_t>(firstCommitMs_ + ms - EffectNowMs(), 500));
        return StepEffectWorkers();
    }

    zarntest::ManualClock clock_{9000000};
    uint32_t firstCommitMs_ = 0;
};

constexpr uint16_t OP_DISP = 0x0D00, OP_DISP_WAIT = 0x0D01, OP_SHOW_OBJ = 0x0D02;
constexpr uint16_t OP_EF_ALL_ALPHA = 0x0F01, OP_EF_ALL_B_ALPHA = 0x0F02, OP_EF_OBJ_ALPHA = 0x0F00;

TEST_F(EffectStartFailure, RefusedEffectLeavesTheOlderOneAndTheScreenAlone) {
    struct Case {
        const char* what;
        std::function<void(SeenBuilder&)> older;  // null: none
        bool olderCommitted;                      // "Disp" and 300 ms of it before the refused one
        std::function<void(SeenBuilder&)> refused;
        uint8_t modeAfterCommit;  // transitionMode after the refused one's "Disp"
        uint32_t runningAfterCommit;
    };
    // Each effect brings in a change of the scene (object 1 shown, then hidden).
    const auto screenFade = [](SeenBuilder& b) { b.Op(OP_SHOW_OBJ).Int(1).Int(1).Op(OP_EF_ALL_ALPHA).Int(1000); };
    const auto screenFadeB = [](SeenBuilder& b) { b.Op(OP_SHOW_OBJ).Int(1).Int(0).Op(OP_EF_ALL_B_ALPHA).Int(500); };
    const auto objectFade = [](SeenBuilder& b) {
        b.Op(OP_SHOW_OBJ).Int(1).Int(1).Op(OP_EF_OBJ_ALPHA).Int(1).Int(1000);
    };
    const auto objectFadeShort = [](SeenBuilder& b) {
        b.Op(OP_SHOW_OBJ).Int(1).Int(0).Op(OP_EF_OBJ_ALPHA).Int(1).Int(500);
    };
    const Case cases[] = {
        // The commit shows the new scene at once.
        {"screen effect alone", nullptr, false, screenFadeB, 0, 0},
        // The older fade goes on (a plain commit during a fade switches its blend off, as any
        // "Disp" without an effect does).
        {"screen effect over a running one", screenFade, true, screenFadeB, 0, 1},
        // The staged fade is still the one the commit plays, in its own mode.
        {"screen effect over a staged one", screenFade, false, screenFadeB, 1, 1},
        {"object effect over a running one", objectFade, true, objectFadeShort, 0, 1},
        {"object effect over a staged one", objectFade, false, objectFadeShort, 0, 1},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInLayerA(1, pic);
        if (c.older) {
            SeenBuilder b;
            c.older(b);
            if (c.olderCommitted) b.Op(OP_DISP);
            RunAndCompose(b);
            firstCommitMs_ = EffectNowMs();
            if (c.olderCommitted) StepAt(300);
        }
        const uint8_t generation = gScreen.effect.generation, objGeneration = Obj(1).effectGeneration;
        {
            SeenBuilder b;
            c.refused(b);
            gRefuseThreads = true;
            Run(b);
            gRefuseThreads = false;
        }
        EXPECT_EQ(gScreen.effect.generation, generation);
        EXPECT_EQ(Obj(1).effectGeneration, objGeneration);
        {
            SeenBuilder b;
            b.Op(OP_DISP);
            RunAndCompose(b);
        }
        if (!c.olderCommitted) firstCommitMs_ = gEffectStartTime.load();
        EXPECT_EQ(gScreen.transitionMode, c.modeAfterCommit);
        EXPECT_EQ(RunningEffectCount(), c.runningAfterCommit);
        EXPECT_EQ(gWaitingEffects.load(), 0u);
        // Whatever runs ends in its end state.
        StepAt(1000);
        for (int i = 0; i < 4 && StepEffectWorkers() != 0; ++i) {
        }
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(gScreen.transitionMode, 0);
        EXPECT_EQ(gScreen.effect.kind, 0);
        EXPECT_EQ(gScreen.effect.progress, 255);
        EXPECT_EQ(Obj(1).progEfMode, 0);
        EXPECT_EQ(gPendingTransitionMode, 0);
        // "DispWait" returns (RunThroughBodies fails when the code does not end).
        SeenBuilder wait;
        wait.Op(OP_DISP_WAIT);
        RunAndCompose(wait);
        EXPECT_EQ(gScreen.transitionMode, 0);
        ReleaseObj(1);
    }
}

// A refused layer effect or shake of an object that shakes and was stopped by "StopEffectLS"
// leaves the object as it was: still displaced (not put at rest for the move that never came),
// the stop flag still set; the shake then ends at rest as the stop asks.
TEST_F(EffectStartFailure, RefusedLayerWorkerLeavesTheShakenObjectAlone) {
    struct Case { const char* what; std::function<void(SeenBuilder&)> refused; };
    const Case cases[] = {
        {"EFSObjPosDestOffset", [](SeenBuilder& b) { b.Op(0x0F0F).Int(1).Int(100).Int(10).Int(0).Int(0); }},
        {"EFASObjPosDestOffset", [](SeenBuilder& b) { b.Op(0x0F19).Int(1).Int(100).Int(10).Int(0).Int(0); }},
        {"EFSObjAlpha", [](SeenBuilder& b) { b.Op(0x0F07).Int(1).Int(100).Int(0); }},
        {"ObjShake", [](SeenBuilder& b) { b.Op(0x0F14).Int(1).Int(100).Int(0).Int(9).U8(0xFF); }},
    };
    const CGImage pic = Picture(IMG_W, IMG_H, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInLayerA(1, pic);
        {
            SeenBuilder b;
            b.Op(OP_SHOW_OBJ).Int(1).Int(1).Op(0x0F14).Int(1).Int(100).Int(40).Int(0).U8(0xFF).Op(OP_DISP);
            RunAndCompose(b);
        }
        firstCommitMs_ = gEffectStartTime.load();
        StepAt(50);
        ASSERT_EQ(Obj(1).layerA.dest.left, 20);
        {
            SeenBuilder b;
            b.Op(0x0F1B).Int(1);  // StopEffectLS
            c.refused(b);
            gRefuseThreads = true;
            Run(b);
            gRefuseThreads = false;
        }
        EXPECT_EQ(Obj(1).layerA.dest.left, 20);
        EXPECT_EQ(Obj(1).efsFlag, 1);
        {
            SeenBuilder b;
            b.Op(OP_DISP);
            RunAndCompose(b);
        }
        StepAt(60);
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(Obj(1).layerA.dest.left, 0);
        EXPECT_EQ(Obj(1).layerA.effectCount, 0);
        ReleaseObj(1);
    }
}

}  // namespace
}  // namespace props
