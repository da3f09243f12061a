// The AniMove tests: a scene of 8 objects, AniMove files written by the encoders into a game
// folder of the test's own, the commands run through the command table's bodies, the players
// on their own threads with the players' clock on a manual clock that moves only when the test
// says so (each step settles every player before the test looks), and frames composed by the
// real composer.
//
// Every frame of a test file is one solid colour that names it: blue = 10 x frame + 5, green =
// 40 x file id + 3.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "animation/AniMovePlayer.h"
#include "commands/CommandBodies.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "platform/Platform.h"
#include "common/ManualClock.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "effects/EffectProtocol.h"
#include "graphics/CgEncode.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "script/BodyRunHarness.h"
#include "script/Readers.h"
#include "script/ScriptRandom.h"

namespace anm {

constexpr int OBJS = 8, CGBS = 4;

inline EncodePicture Solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
    EncodePicture p;
    p.width = w;
    p.height = h;
    p.bgr.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < p.bgr.size(); i += 3) {
        p.bgr[i] = b;
        p.bgr[i + 1] = g;
        p.bgr[i + 2] = r;
    }
    return p;
}

// An AniMove file of the file id with one frame per time, in format 0 ("ZARNCG00") or 1 and 2
// (image streams).
inline std::vector<uint8_t> AniFile(int fileId, const std::vector<uint32_t>& times, uint32_t loopFrame, int format = 0,
                                    uint32_t w = 8, uint32_t h = 6) {
    std::vector<AniMoveFrameSource> frames(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        const EncodePicture p = Solid(w, h, static_cast<uint8_t>(10 * i + 5), static_cast<uint8_t>(40 * fileId + 3), 77);
        const bool ok = format == 0 ? EncodeCg00(p, false, &frames[i].file)
                                    : EncodeCgStreamFile(p, format, false, false, &frames[i].file);
        EXPECT_TRUE(ok);
        frames[i].displayMs = times[i];
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeAniMove(frames, loopFrame, &out));
    return out;
}

// What an object shows: the frame and file named by its colour, and the layer's play state.
struct Seen {
    int file = -1, frame = -1;
    uint32_t aniMoveFrame = 0;
    uint8_t mode = 0;
    bool operator==(const Seen&) const = default;
};

inline std::atomic<bool> gTestSkipRequest{false};
inline bool TestSkipRequest() { return gTestSkipRequest.load(); }

class AniMoveTest : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        SetClock(&clock_);
        gTimerQueueMode = 0;
        gGameSpeedLevel = 0;
        gQuit = 0;
        StopTimer(gAniMoveTimer.get());
        ResetTimer(gAniMoveTimer.get());
        SetTimerSpeedExempt(gAniMoveTimer.get(), 0);
        StartTimerMsScaled(gAniMoveTimer.get());
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = 2;
        gSystemDat.def.objRangeSplit1 = 4;
        gSystemDat.def.objRangeSplit2 = 6;
        std::strcpy(gSystemDat.def.groupNames[GROUP_ANIMOVE], "anm");
        for (uint8_t& g : gGroupInArchive) g = 0;
        for (uint8_t& g : engine.groupInArchive) g = 0;
        folder_ = testing::TempDir() + "animove_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/anm");
        savedFolder_ = gDataFolder;
        gDataFolder = folder_;
        ConstructScreenState();
        SetSceneBackgroundColor(0, 0, 0);
        InitSceneTables(64, 48, OBJS, CGBS, 2, 4, 6);
        InstallEffectHooks();
        InstallAniMovePlayers(TestSkipRequest);
        gTestSkipRequest = false;
        gScreenEffectActive = 0;
        gAnimGo = 1;
    }
    void TearDown() override {
        EXPECT_TRUE(ShutDownAniMovePlayers(10000));
        EXPECT_EQ(AniMovePlayerCount(), 0u);
        gAniMoveStartHook = nullptr;
        gScreenEffectActive = 0;
        gTestSkipRequest = false;
        gGameSpeedLevel = 0;
        DestroyScreenState();
        StopTimer(gAniMoveTimer.get());
        gDataFolder = savedFolder_;
        std::filesystem::remove_all(folder_);
        BodyRunTest::TearDown();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteHostFileAtomic(folder_ + "/anm/" + name, bytes.data(), bytes.size())) << name;
    }
    // Runs the commands through the bodies.
    void Run(SeenBuilder& code) { RunThroughBodies(code, GetCommandBodyTable(), 200, false); }
    // Runs the first command of the code once; true when it rewound (runs again: a wait).
    bool RunOnceRewinds(SeenBuilder& code) {
        code.Op(0xFFFF).Op(0xFFFF);
        ++seenNo_;
        EXPECT_NE(Load(seenNo_, code), nullptr);
        EXPECT_TRUE(Start(seenNo_));
        ScriptContext ctx(engine, 0, gTrace);
        ctx.commandStart = Main()->cursor;
        ctx.opcode = ReadU16(ctx);
        const CommandInfo* info = FindCommandByCode(ctx.opcode);
        CommandBody body = GetCommandBodyTable().Find(ctx.opcode);
        EXPECT_TRUE(info && body);
        if (!info || !body) return false;
        body(ctx, *info);
        return Main()->cursor == ctx.commandStart;
    }
    void Play(int obj, const std::string& file, int mode) {
        SeenBuilder b;
        b.Op(0x0D11).Int(obj).Str(file).Int(mode);
        Run(b);
    }
    // The file written, played on the object and committed.
    void PlayCommitted(int obj, const std::string& name, const std::vector<uint8_t>& file, int mode) {
        Write(name, file);
        Play(obj, name, mode);
        Disp();
    }
    // "AniMoveStop", and every player has looked.
    void Stop(int obj) {
        SeenBuilder b;
        b.Op(0x0D12).Int(obj);
        Run(b);
        Settle();
    }
    // "Disp" of every object with an image shown: the commit, its frame, and every player past
    // the barrier.
    void Disp() {
        for (int n = 0; n < OBJS; ++n) ShowObj(n, true);
        CommitScene(false, &gPendingTransitionMode);
        Frame();
        Settle();
    }
    // A frame of what the players put (the ticker's order, then the composer).
    void Frame() {
        OrderFrameIfWanted();
        ComposeFrameNow();
    }
    void Settle() { ASSERT_TRUE(SettleAniMovePlayers(10000)); }
    // The clock moves by ms; every player has looked at the new time.
    void Step(uint32_t ms) {
        clock_.Advance(ms);
        Settle();
    }
    // One millisecond at a time up to ms, a frame after each; returns what was shown at each.
    std::vector<Seen> Watch(int obj, uint32_t ms) {
        std::vector<Seen> out;
        for (uint32_t i = 0; i < ms; ++i) {
            Step(1);
            out.push_back(Shown(obj));
            Frame();
        }
        return out;
    }
    Seen Shown(int obj) {
        CriticalLockGuard lock(gObjLock);
        const ObjRecord& o = gScreen.objs[obj];
        const ObjLayer& l = o.layerB.image.HasImage() ? o.layerB : o.layerA;
        Seen s;
        s.aniMoveFrame = l.aniMoveFrame;
        s.mode = l.aniMoveMode;
        if (!l.image.HasImage()) return s;
        const uint8_t* p = GetCgbPixelPtr(l.image, static_cast<int>(l.image.Width() / 2), static_cast<int>(l.image.Height() / 2));
        s.frame = (p[0] - 5) / 10;
        s.file = (p[1] - 3) / 40;
        return s;
    }
    ObjLayer& Current(int obj) {
        ObjRecord& o = gScreen.objs[obj];
        return o.layerB.image.HasImage() ? o.layerB : o.layerA;
    }

    zarntest::ManualClock clock_{1000000};
    std::string folder_, savedFolder_;
};

}  // namespace anm
