// Screen effects in games built by zarntool and played headless: the last frame after each
// effect equals the scene it leads to, exactly (a fade to black is black, a wipe shows the new
// picture whole), and the command log shows "DispWait" and "IsEffect" returning when the
// effect has ended.
#include <gtest/gtest.h>

#include "MaskScenario.h"

namespace {

using namespace gfx;

class EffectScenario : public MaskGameTest {};

struct Case {
    const char* name;
    std::string effect;  // the effect command(s) before the commit
    std::string after;   // the changes of the scene it leads to
    int workers = 1;     // effects running after the commit
    std::string then = "";  // commands after the commit, before "DispWait"
};

// Objects: the backdrop, then d over it; the effects replace the first scene by the second.
const std::string kFirst = "LoadMSK 0, \"wipe.msk\"\nLoadOBJ 0, \"bg.cg\"\nShowOBJ 0, 1\nDisp\n";
const std::string kBlack = "ShowOBJ 0, 0\n";
const std::string kNew = "LoadOBJ 1, \"d.cg\"\nShowOBJ 1, 1\nLoadOBJ 2, \"a.cg\"\nShowOBJ 2, 1\n";

const Case kCases[] = {
    {"fade_black", "EFAllAlpha 300\n", kBlack},
    {"fade_b", "EFAllBAlpha 250\n", kNew},
    {"fade_colour", "EFAllAlphaC 300, 200, 0, 0, 0, 60, 0, 100, 100, 40\n", kNew},
    {"flash", "EFAllColor 300, 255, 255, 255, 0, 0, 0, 100, 100, 100\n", kNew},
    {"wipe", "EFAllAlphaMsk 0, 300, 0, 0, 16\n", kNew},
    {"wipe_colour", "EFAllAlphaMskC 0, 300, 0, 0, 8, 0, 0, 90, 0, 0, 0, 100, 50, 100\n", kNew},
    {"wipe_moving", "EFAllAlphaMskMove 0, 300, -64, 0, 0, 0, 16, 2\n", kNew},
    {"mask_move", "EFAllMskMove 0, 300, -64, 0, 64, 0, 0, 1\n", kNew},
    {"zoom", "EFAllAlphaZoom 300, 20, 10, 40, 30, 0\n", kNew},
    {"zoom_back", "EFAllAlphaZoomBak 300, 20, 10, 40, 30, 2\n", kBlack},
    {"two_effects", "EFAllAlpha 5000\nEFAllAlphaMsk 0, 200, 0, 0, 0\n", kNew},  // only the second runs
    // Object effects: the staged objects are put onto the screen while the rest stays.
    {"obj_fade_in", "EFObjAlpha 1, 300\n", kNew},
    {"obj_fade_out", "EFObjAlpha 0, 300\n", kBlack},
    {"obj_wipe", "EFObjAlphaMsk 2, 0, 300, 0, 0, 16\n", kNew},
    {"obj_wipe_moving", "EFObjAlphaMskMove 1, 0, 300, -64, 0, 0, 0, 8, 1\n", kNew},
    {"obj_mask_move", "EFObjMskMove 2, 0, 300, -64, 0, 64, 0, 0, 0\n", kNew},
    {"changed_fade", "EFAObjAlpha 300\n", kNew, 2},  // objects 1 and 2 changed: one worker each
    {"changed_wipe", "EFAObjAlphaMsk 0, 300, 0, 0, 4\n", kNew, 2},
    {"group_fade", "EFGObjAlpha 2, 1, 300\n", kNew},  // first and last swapped
    {"group_wipe", "EFGObjAlphaMskMove 1, 2, 0, 300, -64, 0, 0, 0, 8, 2\n", kNew},
    // "EffectEnd" while a long fade runs: it ends at once and the new scene is shown.
    {"effect_end", "EFAllAlpha 600000\n", kNew, 1, "EffectEnd\n"},
    {"effect_end_object", "EFObjAlpha 2, 600000\nEFObjAlpha 1, 600000\n", kNew, 2, "EffectEnd\n"},
};

TEST_F(EffectScenario, EveryScreenEffectEndsInItsNewScene) {
    // The two scenes the effects lead to, each shown by a plain "Disp".
    const std::pair<const std::string*, const char*> scenes[] = {{&kBlack, "ref_black"}, {&kNew, "ref_new"}};
    std::vector<Child> refPlayers;
    for (const auto& [scene, name] : scenes) {
        ASSERT_NO_FATAL_FAILURE(BuildWithMask(kFirst + *scene + "Disp\n", name));
        refPlayers.push_back(StartHeadless(name, 1500));
    }
    std::vector<Child> players;
    for (const Case& c : kCases) {
        // The effect, then the queries: IsEffect after "Disp" (1, the effect runs) and after
        // "DispWait" (0), kept in DI[1] and DI[2]; IsEffectALL after "DispWait" in DI[3].
        const std::string played = kFirst + c.after + c.effect +
                                   "Disp\nIsEffect DI[0]\nDI[1] = DI[0]\n" + c.then + "DispWait\nIsEffect DI[0]\nDI[2] = DI[0]\n"
                                   "IsEffectALL DI[0]\nDI[3] = DI[0]\n";
        ASSERT_NO_FATAL_FAILURE(BuildWithMask(played, c.name));
        players.push_back(StartHeadless(c.name, 4000));
    }
    std::vector<std::vector<uint8_t>> refs;
    for (size_t i = 0; i < refPlayers.size(); ++i) refs.push_back(FinishHeadless(&refPlayers[i], scenes[i].second));
    ASSERT_FALSE(refs[0].empty());
    for (uint8_t v : refs[0]) ASSERT_EQ(v, 0) << "a scene of nothing is black";
    for (size_t i = 0; i < players.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& reference = c.after == kBlack ? refs[0] : refs[1];
        const std::vector<uint8_t> frame = FinishHeadless(&players[i], c.name);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        EXPECT_TRUE(frame == reference) << "the last frame differs from the scene the effect leads to";
        EXPECT_NE(log_.find("DispWait"), std::string::npos) << log_;
        const std::string running = "( DI[1]; " + std::to_string(c.workers) + " )";
        EXPECT_NE(log_.find(running), std::string::npos) << "IsEffect after Disp\n" << log_;
        EXPECT_NE(log_.find("( DI[2]; 0 )"), std::string::npos) << "IsEffect after DispWait\n" << log_;
        EXPECT_NE(log_.find("( DI[3]; 0 )"), std::string::npos) << "IsEffectALL after DispWait\n" << log_;
    }
}

// A rule wipe with colour cut off at progress 0 (a long one, just committed) by a colour flash:
// the wipe's tint stays on the screen, and the flash, mirrored to its end at once, still takes it
// away and ends ("Wait" lets the wipe's worker see the flash's claim before the commit, so the
// wipe ends quietly). "DispWait" returns and the last frame is the new scene untinted. The same
// with the flash that blends over the last frame.
TEST_F(EffectScenario, FlashOverTheTintOfACutOffWipeEnds) {
    ASSERT_NO_FATAL_FAILURE(BuildWithMask(kFirst + kNew + "Disp\n", "ref_new"));
    Child ref = StartHeadless("ref_new", 1500);
    const char* flashes[] = {"EFAllColor", "EFAllBColor"};
    std::vector<Child> players;
    for (const char* flash : flashes) {
        const std::string played = kFirst + kNew + "EFAllAlphaMskC 0, 600000, 0, 0, 8, 0, 0, 90, 0, 0, 0, 100, 50, 100\nDisp\n" +
                                   flash + " 300, 0, 120, 0, 0, 0, 0, 100, 100, 100\nWait 60\nDisp\nDispWait\n"
                                   "IsEffect DI[0]\nDI[2] = DI[0]\nIsEffectALL DI[0]\nDI[3] = DI[0]\n";
        ASSERT_NO_FATAL_FAILURE(BuildWithMask(played, flash));
        players.push_back(StartHeadless(flash, 4000));
    }
    const std::vector<uint8_t> reference = FinishHeadless(&ref, "ref_new");
    ASSERT_FALSE(reference.empty());
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(flashes[i]);
        const std::vector<uint8_t> frame = FinishHeadless(&players[i], flashes[i]);
        ExpectIdleReached();
        EXPECT_EQ(CountBoxes(), 0u) << stderr_;
        EXPECT_TRUE(frame == reference) << "the last frame differs from the new scene";
        EXPECT_NE(log_.find("( DI[2]; 0 )"), std::string::npos) << "IsEffect after DispWait\n" << log_;
        EXPECT_NE(log_.find("( DI[3]; 0 )"), std::string::npos) << "IsEffectALL after DispWait\n" << log_;
    }
}

// A mask number beyond the slots is reported (also while the effect would not run), and the
// commit shows the new scene at once.
TEST_F(EffectScenario, MaskNumberOutOfRangeIsReported) {
    ASSERT_NO_FATAL_FAILURE(BuildWithMask(kFirst + kNew + "EFAllAlphaMsk 5, 300, 0, 0, 0\nDisp\nIsEffect DI[0]\n"
                                                           "DI[1] = DI[0]\nLoadMSK 7, \"wipe.msk\"\n"
                                                           "LoadMSK 1, \"missing.msk\"\n",
                                          "range"));
    Child c = StartHeadless("range", 1500);
    FinishHeadless(&c, "range");
    ExpectIdleReached();
    EXPECT_TRUE(HasBox("指定エフェクトマスク番号『5』が範囲外です")) << stderr_;
    EXPECT_TRUE(HasBox("LoadMSK：　指定エフェクトマスク番号『7』が範囲外です")) << stderr_;
    EXPECT_TRUE(HasBox("マスクファイルが読み込めません　『missing.msk』")) << stderr_;
    EXPECT_NE(log_.find("( DI[1]; 0 )"), std::string::npos) << log_;
}

}  // namespace
