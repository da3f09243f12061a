// One headless game that plays four effects in order: a fade through a colour to the empty
// (black) screen, a wipe through a mask to a new picture, one object faded out, and a shake of
// the screen. The player keeps only the last presented frame, so the game is also built cut
// off after each step (the same Seen up to there, then the idle loop): the last frame of each
// cut equals, exactly, the scene that step leads to shown by a plain "Disp". The command log of
// the whole game shows "IsEffect" at 1 after each "Disp" and at 0 once its "DispWait" has
// returned, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MaskScenario.h"

namespace {

using namespace gfx;

class SequenceScenario : public MaskGameTest {};

struct Step {
    const char* name;
    std::string changes;  // the scene the step leads to
    std::string effect;   // the effect of the step, before its commit
};

const std::string kStart = "LoadMSK 0, \"wipe.msk\"\nLoadOBJ 0, \"bg.cg\"\nShowOBJ 0, 1\nDisp\n";

const Step kSteps[] = {
    {"fade_to_colour", "ShowOBJ 0, 0\n", "EFAllAlphaC 300, 200, 0, 0, 0, 60, 0, 100, 100, 40\n"},
    {"wipe_to_picture", "ShowOBJ 0, 1\nLoadOBJ 1, \"d.cg\"\nShowOBJ 1, 1\nLoadOBJ 2, \"a.cg\"\nShowOBJ 2, 1\n",
     "EFAllAlphaMsk 0, 300, 0, 0, 16\n"},
    {"fade_object_out", "ShowOBJ 2, 0\n", "EFObjAlpha 2, 300\n"},
    {"shake_screen", "", "Shake 60, 4, 3, 60, -4, 0\n"},
};
constexpr size_t STEPS = sizeof kSteps / sizeof kSteps[0];

// The game's Seen up to and with step `last`: each step's effect, "Disp", "IsEffect" kept in
// DI[2k+1], "DispWait", "IsEffect" kept in DI[2k+2].
std::string Played(size_t last) {
    std::string s = kStart;
    for (size_t k = 0; k <= last; ++k) {
        const std::string running = "DI[" + std::to_string(2 * k + 1) + "]";
        const std::string ended = "DI[" + std::to_string(2 * k + 2) + "]";
        s += kSteps[k].changes + kSteps[k].effect + "Disp\nIsEffect DI[0]\n" + running + " = DI[0]\nDispWait\n" +
             "IsEffect DI[0]\n" + ended + " = DI[0]\n";
    }
    return s;
}

// The scene after step `last`, by plain commits.
std::string Reference(size_t last) {
    std::string s = kStart;
    for (size_t k = 0; k <= last; ++k) s += kSteps[k].changes + "Disp\n";
    return s;
}

TEST_F(SequenceScenario, FourEffectsInOneGameEachEndExactInItsFrame) {
    std::vector<Child> refs, cuts;
    for (size_t k = 0; k < STEPS; ++k) {
        const std::string name = kSteps[k].name;
        ASSERT_NO_FATAL_FAILURE(BuildWithMask(Reference(k), "ref_" + name));
        refs.push_back(StartHeadless("ref_" + name, 1500));
        ASSERT_NO_FATAL_FAILURE(BuildWithMask(Played(k), name));
        cuts.push_back(StartHeadless(name, 4000));
    }
    std::vector<std::vector<uint8_t>> want;
    for (size_t k = 0; k < STEPS; ++k) {
        want.push_back(FinishHeadless(&refs[k], std::string("ref_") + kSteps[k].name));
        ExpectIdleReached();
        ASSERT_FALSE(want.back().empty());
    }
    // The end states differ from step to step, except the shake's, which is at rest.
    for (uint8_t v : want[0]) ASSERT_EQ(v, 0) << "the empty scene is black";
    EXPECT_FALSE(want[1] == want[0]);
    EXPECT_FALSE(want[2] == want[1]);
    EXPECT_TRUE(want[3] == want[2]);
    for (size_t k = 0; k < STEPS; ++k) {
        SCOPED_TRACE(kSteps[k].name);
        const std::vector<uint8_t> frame = FinishHeadless(&cuts[k], kSteps[k].name);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        EXPECT_TRUE(frame == want[k]) << "the last frame differs from the scene the step leads to";
        // Each step's effect ran after its "Disp" and had ended when its "DispWait" returned,
        // one after the other.
        size_t at = 0;
        for (size_t j = 0; j <= k; ++j) {
            const std::string running = "( DI[" + std::to_string(2 * j + 1) + "]; 1 )";
            const std::string ended = "( DI[" + std::to_string(2 * j + 2) + "]; 0 )";
            const size_t r = log_.find(running, at);
            ASSERT_NE(r, std::string::npos) << kSteps[j].name << ": IsEffect after Disp\n" << log_;
            const size_t w = log_.find("DispWait", r);
            ASSERT_NE(w, std::string::npos) << kSteps[j].name << "\n" << log_;
            const size_t e = log_.find(ended, w);
            ASSERT_NE(e, std::string::npos) << kSteps[j].name << ": IsEffect after DispWait\n" << log_;
            at = e;
        }
    }
}

}  // namespace
