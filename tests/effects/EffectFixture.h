// In-process effect tests: a scene of the game size, the animation timer on a clock that moves
// only when told, and the workers stepped by the test (or on their own threads, with the real
// clock, for the thread tests).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "common/CriticalLock.h"
#include "common/ManualClock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "effects/ScreenEffects.h"
#include "graphics/Blend.h"
#include "graphics/CGImage.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"

namespace efx {

// Milliseconds that move only when the test says so.
class ManualClock : public zarntest::ManualClock {
public:
    ManualClock() : zarntest::ManualClock(5000000) {}
};

inline std::atomic<bool> gTestSkipping{false};
inline bool TestSkipping() { return gTestSkipping.load(); }

// A worker on a target of the test's own: its value goes from 0 to `target` in proportion to
// the elapsed time. Everything in Probe is read and written under gObjLock.
struct Probe {
    uint8_t generation = 0;
    uint32_t running = 0;
    uint32_t value = 0;
    uint32_t target = 100;
    uint32_t endStates = 0;
};

class ProbeWorker final : public EffectWorker {
public:
    ProbeWorker(Probe* p, const EffectStart& s) : EffectWorker(s), p_(p) {}
    uint8_t& GenerationByte() override { return p_->generation; }
    void AdjustTargetCount(int delta) override {
        if (delta > 0) ++p_->running;
        else if (p_->running > 0) --p_->running;
    }
    void Start() override { p_->value = 0; }
    bool Reached() const override { return p_->value >= p_->target; }
    void Step(uint32_t elapsed) override {
        const uint64_t d = std::max<uint32_t>(start_.durationMs, 1);
        const uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{elapsed} * p_->target / d, p_->target));
        if (v != p_->value && MayWriteScene()) p_->value = v;
    }
    void JumpToEnd() override { p_->value = p_->target; }
    void WriteEndState() override { ++p_->endStates; }

private:
    Probe* p_;
};

inline EffectStart MakeStart(uint32_t ms, uint16_t proc = 0, uint8_t mode = 1) {
    EffectStart s;
    s.durationMs = ms;
    s.proc = proc;
    s.mode = mode;
    return s;
}

class EffectTest : public ::testing::Test {
protected:
    // Manual stepping on the manual clock unless a test asks for threads and real time.
    void SetUpScene(uint32_t w, uint32_t h, bool threads) {
        threads_ = threads;
        SetClock(threads ? nullptr : &clock_);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gQuit = 0;
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        ConstructScreenState();
        SetSceneBackgroundColor(0, 0, 0);
        InitSceneTables(w, h, 8, 4, 2, 4, 6);
        InstallEffectHooks();
        gScriptHooks.skipping = TestSkipping;
        gTestSkipping = false;
        SetEffectTickMs(EFFECT_TICK_MS);
        SetEffectWorkerThreads(threads);
    }
    void SetUp() override { SetUpScene(64, 48, false); }
    void TearDown() override {
        ShutDownEffectWorkers();
        SetEffectWorkerThreads(true);
        gScriptHooks.skipping = nullptr;
        gTestSkipping = false;
        DestroyScreenState();
        StopTimer(gAnimTimer.get());
        SetClock(nullptr);
        EXPECT_EQ(RunningEffectCount(), 0u);
        EXPECT_EQ(gWaitingEffects.load(), 0u);
    }

    // Animation-timer milliseconds now.
    uint32_t Now() { return EffectNowMs(); }
    // Moves the manual clock to `ms` after the last commit (in steps the timer counts) and runs
    // one step of every worker there.
    size_t StepAt(uint32_t ms) {
        const uint32_t target = commitMs_ + ms;
        while (Now() < target) {
            clock_.Advance(std::min<uint32_t>(target - Now(), 500));
            Now();
        }
        return StepEffectWorkers();
    }
    // Steps until no worker runs (bounded), at the current time.
    void StepToIdle() {
        for (int i = 0; i < 8 && StepEffectWorkers() != 0; ++i) {
        }
    }

    // Staging of the commands: opens the batch, as an effect command does.
    void Stage() {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
    }
    bool StartScreen(ScreenEffectKind kind, const EffectStart& s, uint8_t pendingMode = 1) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gAnimGo = 0;
        // As the command: the pending mode only for an effect that started.
        if (!StartScreenEffect(kind, s)) return false;
        gPendingTransitionMode = pendingMode;
        return true;
    }
    bool StartProbe(Probe* p, const EffectStart& s) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        return StartEffectWorker(std::make_shared<ProbeWorker>(p, s));
    }
    // "Disp": the commit, then the composer takes the first frame of the batch.
    void Disp() {
        CommitScene(true, &gPendingTransitionMode);
        commitMs_ = gEffectStartTime.load();
        ComposeFrameNow();
    }
    // A frame of what the workers wrote (the ticker's order, then the composer).
    void Frame() {
        OrderFrameIfWanted();
        ComposeFrameNow();
    }

    ScreenEffectState Effect() {
        CriticalLockGuard lock(gObjLock);
        return gScreen.effect;
    }
    uint8_t TransitionMode() {
        CriticalLockGuard lock(gObjLock);
        return gScreen.transitionMode;
    }
    Probe Read(const Probe& p) {
        CriticalLockGuard lock(gObjLock);
        return p;
    }

    // "LoadOBJ" of an in-memory picture at (x, y), staged.
    void Load(int n, const CGImage& im, int x, int y) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        ObjRecord& o = gScreen.objs[n];
        o.dirty = 1;
        ObjLayer* l = ChooseNewImageLayer(o);
        CloneCGImage(&l->image, im);
        l->cgbNo = -1;
        ResetObjLayerForNewImage(l, static_cast<int32_t>(im.Width()), static_cast<int32_t>(im.Height()));
        OffsetRect(&l->dest, x, y);
    }
    void Show(int n, bool show) {
        CriticalLockGuard lock(gObjLock);
        BeginSceneBatch();
        gScreen.objs[n].dirty = 1;
        gScreen.objs[n].shownRequested = show ? 1 : 0;
    }
    const CGImage& Screen() { return *gScreen.screenImage; }
    // An object shown with the picture at (x, y), composed: its image in layer A.
    void PutOnScreen(int n, const CGImage& im, int x, int y) {
        Load(n, im, x, y);
        Show(n, true);
        Disp();
        Frame();
    }
    // A fresh scene for the next case of a table (the fixture's own SetUp again).
    void Reset() {
        ShutDownEffectWorkers();
        DestroyScreenState();
        SetUp();
    }

    ManualClock clock_;
    std::array<Probe, 8> probes_{};  // outlive every worker (TearDown ends them first)
    bool threads_ = false;
    uint32_t commitMs_ = 0;
};

using Bgr = std::array<uint8_t, 3>;

inline Bgr PixelAt(const CGImage& im, int x, int y) {
    const uint8_t* p = GetCgbPixelPtr(im, x, y);
    return {p[0], p[1], p[2]};
}

inline CGImage SolidPicture(int w, int h, Bgr c) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(GetCgbPixelPtr(im, x, y), c.data(), 3);
    return im;
}

inline CGImage GradientPicture(int w, int h) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = 200;
        }
    return im;
}

}  // namespace efx
