// In-process tests of timed scene commands: Seens run through the command table's bodies on a
// scene of 640 x 480 with 8 objects, 4 CG buffers and 2 masks; the animation timer on the test's
// clock, which moves only when told; the effect workers stepped by the test at chosen
// milliseconds; frames composed by the test. Game folders with CG and AniMove files written by
// the encoders the game-building tool uses.
#pragma once

#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandTable.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "graphics/CGImage.h"
#include "graphics/CgEncode.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "platform/Platform.h"
#include "script/BodyRunHarness.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"

namespace timed {

constexpr int OBJS = 8, CGBS = 4, MSKS = 2;
constexpr uint32_t SCREEN_W = 640, SCREEN_H = 480;

inline std::atomic<bool> gTestSkipping{false};
inline bool TestSkipping() { return gTestSkipping.load(); }

// A picture whose every pixel differs from its neighbours (x, y, x + y in the three bytes).
inline EncodePicture Gradient(uint32_t w, uint32_t h) {
    EncodePicture p;
    p.width = w;
    p.height = h;
    p.bgr.resize(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p.bgr[(static_cast<size_t>(y) * w + x) * 3];
            q[0] = static_cast<uint8_t>(x);
            q[1] = static_cast<uint8_t>(y);
            q[2] = static_cast<uint8_t>(x + y);
        }
    return p;
}

// A CG file of the picture: format 0 run-length, 1 and 2 image streams.
inline std::vector<uint8_t> CgFile(const EncodePicture& p, int format) {
    std::vector<uint8_t> out;
    const bool ok = format == 0 ? EncodeCg00(p, false, &out) : EncodeCgStreamFile(p, format, false, false, &out);
    EXPECT_TRUE(ok);
    return out;
}

inline std::vector<uint8_t> Pixels(const CGImage& im) {
    if (!im.HasImage()) return {};
    const size_t n = static_cast<size_t>(im.Stride()) * im.Height();
    return std::vector<uint8_t>(im.bits, im.bits + n);
}

inline std::vector<int32_t> Trans(const ObjLayer& l) { return {l.aniMoveTrans, l.aniMoveTrans + 4}; }

class TimedScene : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gQuit = 0;
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = MSKS;
        std::strcpy(gSystemDat.def.groupNames[GROUP_CG], "cg");
        std::strcpy(gSystemDat.def.groupNames[GROUP_ANIMOVE], "anm");
        for (uint8_t& g : gGroupInArchive) g = 0;
        ConstructScreenState();
        SetSceneBackgroundColor(0, 0, 0);
        InitSceneTables(SCREEN_W, SCREEN_H, OBJS, CGBS, MSKS, 4, 6);
        InstallEffectHooks();
        gScriptHooks.skipping = TestSkipping;
        gTestSkipping = false;
        SetEffectTickMs(EFFECT_TICK_MS);
        SetEffectWorkerThreads(false);
        gAnimGo = 1;
        folder_ = testing::TempDir() + "timed_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_suite()->name() +
                  "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/cg");
        std::filesystem::create_directories(folder_ + "/anm");
        savedFolder_ = gDataFolder;
        gDataFolder = folder_;
    }
    void TearDown() override {
        ShutDownEffectWorkers();
        SetEffectWorkerThreads(true);
        DestroyScreenState();
        StopTimer(gAnimTimer.get());
        gDataFolder = savedFolder_;
        std::filesystem::remove_all(folder_);
        gTestSkipping = false;
        BodyRunTest::TearDown();
        EXPECT_EQ(RunningEffectCount(), 0u);
    }

    void WriteGameFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteHostFileAtomic(folder_ + "/" + relative, bytes.data(), bytes.size())) << relative;
    }
    // Runs every command of the code in order through the bodies of the command table.
    void Run(SeenBuilder& code) { RunThroughBodies(code, GetCommandBodyTable(), 400, false); }
    // The code as a Seen of its own, the main process at its start, for RunOne.
    void Begin(SeenBuilder& code) {
        code.Op(0xFFFF).Op(0xFFFF);
        ++seenNo_;
        ASSERT_NE(Load(seenNo_, code), nullptr);
        ASSERT_TRUE(Start(seenNo_));
    }
    // Runs the command at the main process's cursor; true when the cursor moved on (false: the
    // command rewound to its own start to run again).
    bool RunOne() {
        ScriptContext ctx(engine, 0, gTrace);
        ctx.commandStart = Main()->cursor;
        ctx.opcode = ReadU16(ctx);
        const CommandInfo* info = FindCommandByCode(ctx.opcode);
        CommandBody body = GetCommandBodyTable().Find(ctx.opcode);
        EXPECT_TRUE(info && body) << "no body for " << ctx.opcode;
        if (!info || !body) return true;
        body(ctx, *info);
        EXPECT_FALSE(ctx.fault);
        if (Main()->cursor == ctx.commandStart) return false;
        return true;
    }

    ObjRecord& Obj(int n) { return gScreen.objs[n]; }
    uint32_t Now() { return EffectNowMs(); }
    // Moves the clock to `ms` after the last commit (in steps the timers count) and runs one
    // step of every effect worker there; returns the workers still running.
    size_t StepAt(uint32_t ms) {
        MoveClockTo(commitMs_ + ms);
        return StepEffectWorkers();
    }
    void MoveClockTo(uint32_t target) {
        while (static_cast<int32_t>(target - Now()) > 0) {
            clock_.Advance(std::min<uint32_t>(target - Now(), 500));
            Now();
        }
    }
    // "Disp": the commit, then the composer takes the frame.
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
    // A CG file of the game loaded into an object, shown and composed (its layer A).
    void ShowFile(int n, const std::string& file, int x, int y) {
        const ResolvedFile rf = ResolveDataPath(false, "cg", file);
        ASSERT_TRUE(LoadObjImage(n, ImageFromFile(rf), file));
        SetObjDestPosition(n, x, y);
        ASSERT_TRUE(ShowObj(n, true));
        Disp();
        ASSERT_TRUE(Obj(n).layerA.image.HasImage());
        ASSERT_FALSE(Obj(n).layerB.image.HasImage());
    }
    const CGImage& Screen() { return *gScreen.screenImage; }

    std::string folder_, savedFolder_;
    uint32_t commitMs_ = 0;
};

}  // namespace timed
