// An AniMove playing once when the game was saved: the load shows its last frame, put with the
// play's transform as the player puts every frame, and nothing plays on.
#include "animove/AniMoveFixture.h"
#include "common/Files.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"

namespace {

using anm::AniFile;
using anm::AniMoveTest;

class SaveAniMoveTest : public AniMoveTest {
protected:
    // The save menu runs inside a call: a caller's frame in a Seen of its own.
    void EnterCall() {
        if (!caller_) {
            SeenBuilder s;
            for (int i = 0; i < 16; ++i) s.U8(0);
            caller_ = Load(200, s);
            ASSERT_NE(caller_, nullptr);
        }
        engine.procs[0].stack.push_back(CallFrame{NewProcState(), 0});
        ProcState& caller = *engine.procs[0].stack.back().state;
        caller.seenNo = 200;
        caller.seen = caller_;
        caller.cursor = caller_->codeStart;
    }
    std::vector<uint8_t> SaveNow() {
        LocalSaveData d;
        {
            CriticalLockGuard buttons(gButtonLock);
            CriticalLockGuard objs(gObjLock);
            EXPECT_TRUE(CaptureLocalSave(engine, &d));
        }
        return SerializeLocalSave(d);
    }
    LocalLoadResult LoadBytes(const std::vector<uint8_t>& bytes, LocalLoadReport* report) {
        const std::string path = folder_ + "/slot.sav";
        EXPECT_TRUE(WriteHostFileAtomic(path, bytes.data(), bytes.size()));
        return LoadSaveFile(engine, path, report);
    }

    SeenEntry* caller_ = nullptr;
};

// Played once, turned by 90 degrees, saved at frame 1 of 3 (its picture stored in the save):
// the load puts frame 2, turned, and stops the play there. A play without a transform (its
// picture named by the file) comes back at its last frame too, and so does a play whose turn
// draws nothing (its rectangle made empty by "AniMoveTrans"), unturned.
TEST_F(SaveAniMoveTest, PlayOnceComesBackAtItsLastFrameTurned) {
    struct Case {
        const char* name;
        bool transformed;
        int32_t widthAtSave;  // the transform rectangle's width when saved
        uint32_t width, height;
        bool turned;
    };
    const Case cases[] = {
        {"turned", true, 20, 20, 40, true}, {"whole", false, 0, 40, 20, false}, {"turn draws nothing", true, 0, 40, 20, false}};
    Write("once.anm", AniFile(1, {10, 10, 10}, 0, 1, 40, 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBuilder b;
        if (c.transformed)
            b.Op(0x0D56).Int(2).Str("once.anm").Int(1).Int(0).Int(0).Int(20).Int(20).Int(90).Int(0);
        else
            b.Op(0x0D11).Int(2).Str("once.anm").Int(1);
        Run(b);
        Disp();
        Watch(2, 1);
        ASSERT_EQ(Shown(2), (anm::Seen{1, 1, 1, 1}));
        if (c.transformed && c.widthAtSave != 20) {
            SeenBuilder t;  // AniMoveTrans: a rectangle the turn cannot draw
            t.Op(0x0D55).Int(2).Int(0).Int(0).Int(c.widthAtSave).Int(20).Int(90).Int(0);
            Run(t);
        }
        EnterCall();
        const std::vector<uint8_t> saved = SaveNow();
        Stop(2);
        {
            CriticalLockGuard lock(gObjLock);
            ReleaseObjLayer(&gScreen.objs[2].layerA);
            ReleaseObjLayer(&gScreen.objs[2].layerB);
        }

        LocalLoadReport report;
        ASSERT_EQ(LoadBytes(saved, &report), LocalLoadResult::Loaded) << report.why;
        EXPECT_EQ(Shown(2), (anm::Seen{1, 2, 2, 0}));
        {
            CriticalLockGuard lock(gObjLock);
            const ObjLayer& l = Current(2);
            EXPECT_EQ(l.cgbNo, c.transformed ? -2 : -1);
            EXPECT_EQ(l.image.Width(), c.width);
            EXPECT_EQ(l.image.Height(), c.height);
            EXPECT_EQ(l.image.HasMask(), c.turned);
        }
        // Nothing plays on.
        Disp();
        Watch(2, 30);
        EXPECT_EQ(Shown(2), (anm::Seen{1, 2, 2, 0}));
        Stop(2);
    }
}

// Without its file the turned play keeps the picture stored in the save, and the load names the
// file it missed.
TEST_F(SaveAniMoveTest, PlayOnceWithoutItsFileKeepsTheStoredPicture) {
    Write("gone.anm", AniFile(1, {10, 10, 10}, 0, 1, 40, 20));
    SeenBuilder b;
    b.Op(0x0D56).Int(2).Str("gone.anm").Int(1).Int(0).Int(0).Int(20).Int(20).Int(90).Int(0);
    Run(b);
    Disp();
    Watch(2, 1);
    ASSERT_EQ(Shown(2).frame, 1);
    EnterCall();
    const std::vector<uint8_t> saved = SaveNow();
    Stop(2);
    std::filesystem::remove(folder_ + "/anm/gone.anm");

    LocalLoadReport report;
    ASSERT_EQ(LoadBytes(saved, &report), LocalLoadResult::LoadedWithMissingFiles) << report.why;
    EXPECT_EQ(report.missing, std::vector<std::string>{"gone.anm"});
    EXPECT_EQ(Shown(2), (anm::Seen{1, 1, 1, 0}));
    CriticalLockGuard lock(gObjLock);
    EXPECT_EQ(Current(2).image.Width(), 20u);
}

}  // namespace
