// The AniMove player thread on arbitrary bytes: the input's head chooses the play (mode, list
// order, list entries with their repeat counts and index, the frame shown, speed offset and
// divisor, transform, re-show requests, clock steps), the rest is the AniMove file the layer
// and the list entries name. A real player plays it on a clock that moves only by the input's
// steps, while a stand-in composer takes every frame it puts; then the play is stopped and the
// player must end.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "animation/AniMovePlayer.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"

namespace {

class StepClock : public Clock {
public:
    int64_t ReadCounter() override { return now_.load(); }
    int64_t ReadFrequency() override { return 1000; }
    void Sleep(uint32_t) override {}
    void Advance(int64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<int64_t> now_{1000000};
};

StepClock gStepClock;
std::string gFolder;

void Prepare() {
    gFolder = (std::filesystem::temp_directory_path() / ("zarn_fuzz_animove_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(gFolder + "/anm");
    SetClock(&gStepClock);
    gTimerQueueMode = 0;
    StartTimerMsScaled(gAniMoveTimer.get());
    gSystemDat.def.objCount = 2;
    gSystemDat.def.cgbCount = 1;
    gSystemDat.def.mskCount = 1;
    std::strcpy(gSystemDat.def.groupNames[GROUP_ANIMOVE], "anm");
    gDataFolder = gFolder;
    ConstructScreenState();
    InitSceneTables(64, 48, 2, 1, 1, 1, 2);
    InstallEffectHooks();
    InstallAniMovePlayers(nullptr);
}

int32_t Rd32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

constexpr size_t HEAD = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (Prepare(), true);
    (void)prepared;
    if (size < HEAD) return 0;
    if (!WriteHostFileAtomic(gFolder + "/anm/a.anm", data + HEAD, size - HEAD)) return 0;
    const ResolvedFile rf = ResolveDataPath(false, "anm", "a.anm");
    {
        CriticalLockGuard lock(gObjLock);
        ObjLayer& l = gScreen.objs[0].layerB;
        ReleaseObjLayer(&l);
        if (!LoadAniMoveFrame(&l.image, rf.path, rf.offset, rf.size, 0)) CreateCGImage(&l.image, 4, 4, false);
        ResetObjLayerForNewImage(&l, static_cast<int32_t>(l.image.Width()), static_cast<int32_t>(l.image.Height()));
        l.aniMoveSource = 1;
        std::strcpy(l.aniMoveFile, "a.anm");
        l.aniMoveMode = data[0] % 3;
        l.listMode = data[1] % 7;
        const int entries = data[2] % 11;
        for (int i = 0; i < entries; ++i) {
            AniListName& n = l.list.Edit(static_cast<size_t>(i));
            n.fill('\0');
            std::strcpy(n.data(), (data[3] >> (i % 8)) & 1 ? "a.anm" : "missing.anm");
            l.listRepeats.Edit(static_cast<size_t>(i)) = data[4 + i % 4] % 4;
        }
        l.listIndex = data[8] % 11;
        l.aniMoveFrame = data[9];
        l.aniMoveSpeedAdd = Rd32(data + 10) % 2000;
        l.aniMoveSpeed = static_cast<int16_t>(data[14] | (data[15] << 8)) / 1000.0;
        if (data[16] & 1) {
            l.aniMoveTrans[0] = data[17] % 8;
            l.aniMoveTrans[1] = data[18] % 8;
            l.aniMoveTransAngle = data[19] * 3;
            l.aniMoveInterpolation = data[20] % 9;
        }
        gAnimGo = 1;
    }
    StartAniMovePlayer(0, 1, rf.path, rf.offset, rf.size);
    for (int i = 0; i < 48; ++i) {
        gStepClock.Advance(1 + (data[21 + i % 3] >> (i % 5)) % 40);
        if (i == 20 && (data[16] & 2)) {
            CriticalLockGuard lock(gObjLock);
            gScreen.objs[0].layerB.aniMoveRefresh = 1;
        }
        if (!SettleAniMovePlayers(10000)) __builtin_trap();  // a player that never comes back
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[0].layerA.frameReady = 0;
        gScreen.objs[0].layerB.frameReady = 0;
    }
    {
        CriticalLockGuard lock(gObjLock);
        gScreen.objs[0].layerB.aniMoveMode = 0;
    }
    WakeAniMovePlayers();
    if (!ShutDownAniMovePlayers(10000)) __builtin_trap();
    return 0;
}
