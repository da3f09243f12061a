// The fixture of the property command tests: a scene of 8 objects (ranges [0, 4), [4, 6),
// [6, 8)) and 4 CG buffers, Seens run through the command table's bodies, message boxes and
// AniMove starts recorded together with whether the scene lock was held.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandTable.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "graphics/Blend.h"
#include "graphics/CGImage.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "graphics/SceneOps.h"
#include "script/BodyRunHarness.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"

namespace props {

constexpr int OBJS = 8, CGBS = 4;
constexpr int IMG_W = 20, IMG_H = 10;

inline std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// A picture with a different colour in every pixel (and a mask when asked).
inline CGImage Picture(int w, int h, bool mask) {
    CGImage im;
    CreateCGImage(&im, static_cast<uint16_t>(w), static_cast<uint16_t>(h), mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = GetCgbPixelPtr(im, x, y);
            p[0] = static_cast<uint8_t>(10 * x);
            p[1] = static_cast<uint8_t>(20 * y);
            p[2] = 150;
            if (mask) *GetCgbMaskPtr(im, x, y) = static_cast<uint8_t>((x + y) % 2 ? 255 : 90);
        }
    return im;
}

inline std::vector<uint8_t> Pixels(const CGImage& im) {
    const size_t n = static_cast<size_t>(im.Stride()) * im.Height();
    return std::vector<uint8_t>(im.bits, im.bits + n);
}

// Where a box was shown: whether the calling thread held the scene lock at that moment.
inline std::vector<bool> gBoxUnderLock;
inline int RecordBoxAndLock(std::string_view caption, std::string_view text, uint32_t style) {
    gBoxUnderLock.push_back(HoldsCriticalLock(&gObjLock));
    return RecordBox(caption, text, style);
}

struct AniMoveStart {
    int32_t objNo;
    int layer;
    std::string path;
    bool underLock;
};
inline std::vector<AniMoveStart> gAniMoveStarts;
inline void RecordAniMoveStart(int32_t objNo, int layer, const std::string& path, uint64_t, uint32_t) {
    gAniMoveStarts.push_back({objNo, layer, path, HoldsCriticalLock(&gObjLock)});
}

class PropertyCommands : public BodyRunTest {
protected:
    void SetUp() override {
        BodyRunTest::SetUp();
        gScriptHooks.messageBox = RecordBoxAndLock;
        gBoxUnderLock.clear();
        gAniMoveStarts.clear();
        gSystemDat.def.objCount = OBJS;
        gSystemDat.def.cgbCount = CGBS;
        gSystemDat.def.mskCount = 2;
        gSystemDat.def.objRangeSplit1 = 4;
        gSystemDat.def.objRangeSplit2 = 6;
        std::strcpy(gSystemDat.def.groupNames[GROUP_ANIMOVE], "anm");
        for (uint8_t& g : gGroupInArchive) g = 0;
        ConstructScreenState();
        InitSceneTables(64, 48, OBJS, CGBS, 2, 4, 6);
        savedHook_ = gAniMoveStartHook;
        gAniMoveStartHook = RecordAniMoveStart;
        gAnimGo = 1;
    }
    void TearDown() override {
        gAniMoveStartHook = savedHook_;
        DestroyScreenState();
        BodyRunTest::TearDown();
    }
    // Runs every command of the code in order through the bodies of the command table.
    void Run(SeenBuilder& code) { RunThroughBodies(code, GetCommandBodyTable(), 200, false); }
    ObjRecord& Obj(int n) { return gScreen.objs[n]; }
    // An image in layer A of the object (as after the frame that showed it), layer B empty.
    void PutInLayerA(int n, const CGImage& pic) {
        ASSERT_TRUE(LoadObjImage(n, ImageCopyOf(pic), "pic.cg"));
        CriticalLockGuard lock(gObjLock);
        std::swap(Obj(n).layerA, Obj(n).layerB);
        Obj(n).dirty = 0;
        gScreen.batchOpen = 0;
        gScreen.composeNow = 1;
    }

    AniMoveStartHook savedHook_ = nullptr;
};

}  // namespace props
