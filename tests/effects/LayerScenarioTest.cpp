// Layer effects and shakes in games built by zarntool and played headless: after "DispWait"
// the last frame equals the scene the effects lead to, set by the object property commands
// and shown by a plain "Disp" (a shake leaves the picture at rest), and the command log shows
// "IsEffect" at 0 once "DispWait" has returned.
#include <gtest/gtest.h>

#include "gfxscenarios/GfxFixture.h"

namespace {

using namespace gfx;

class LayerScenario : public GfxGameTest {};

struct Case {
    const char* name;
    std::string effects;    // run before the commit, then "DispWait"
    std::string reference;  // the same end state by property commands
};

// Every picture on the screen (bg, b, c, a, d, f in objects 0 to 5).
const std::string kScene = std::string(kLoadAll) + kShowAll + "Disp\n";

const Case kCases[] = {
    {"layer_effects",
     "EFSObjPosDest 4, 200, 5, 3, 2\nEFSObjAlpha 3, 200, 0\n"
     "EFSObjColor 1, 200, 80, 0, -60, 0, 0, 0, 100, 100, 100\nEFSObjRectDestOffset 2, 200, 0, 0, 14, 14, 1\n"
     "EFSObjSpin 5, 200, 90, 0\nEFSObjPosSpinDest 0, 200, 180, 10, 0, 0\n",
     // The corner of bg turned about (10, 0) by half a turn lands at (19, 0) (truncated).
     "ObjPosDest 4, 5, 3\nObjAlpha 3, 0\nObjColor 1, 80, 0, -60, 0, 0, 0, 100, 100, 100\n"
     "ObjRectDest 2, 0, 0, 28, 28\nObjSpin 5, 90\nObjPosDest 0, 19, 0\n"},
    {"offsets_and_ranges",
     "EFSObjPosDestOffset 4, 150, -3, 2, 1\nEFASObjColor 1, 150, 0, 40, 0, 0, 0, 0, 100, 100, 100\n",
     "ObjPosDest 4, -3, 2\nObjColor 0, 0, 40, 0, 0, 0, 0, 100, 100, 100\n"
     "ObjColor 1, 0, 40, 0, 0, 0, 0, 100, 100, 100\nObjColor 2, 0, 40, 0, 0, 0, 0, 100, 100, 100\n"
     "ObjColor 3, 0, 40, 0, 0, 0, 0, 100, 100, 100\n"},
    {"shakes",
     "Shake 60, 4, 3, 60, -4, 0\nObjShake 4, 60, 5, 5\nShakeBCEx 2, 20, 1, 30, 100\nObjShakeEx 3, 3, 10, 0, 10, 80\n", ""},
};

TEST_F(LayerScenario, EffectsEndInTheSceneTheyLeadTo) {
    std::vector<Child> refs, players;
    for (const Case& c : kCases) {
        ASSERT_NO_FATAL_FAILURE(Build(kScene + c.reference + "Disp\n" + kIdle, std::string("ref_") + c.name));
        refs.push_back(StartHeadless(std::string("ref_") + c.name, 2000));
        ASSERT_NO_FATAL_FAILURE(Build(kScene + c.effects + "Disp\nDispWait\nIsEffect DI[0]\nDI[1] = DI[0]\n" + kIdle,
                                      c.name));
        players.push_back(StartHeadless(c.name, 2500));
    }
    for (size_t i = 0; i < players.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> reference = FinishHeadless(&refs[i], std::string("ref_") + c.name);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        const std::vector<uint8_t> frame = FinishHeadless(&players[i], c.name);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        ASSERT_FALSE(frame.empty());
        EXPECT_TRUE(frame == reference) << "the last frame differs from the scene the effects lead to";
        EXPECT_NE(log_.find("DispWait"), std::string::npos) << log_;
        EXPECT_NE(log_.find("( DI[1]; 0 )"), std::string::npos) << "IsEffect after DispWait\n" << log_;
    }
}

}  // namespace
