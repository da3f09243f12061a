// Program effects in games built by zarntool and played headless: a group faded in through its
// alpha, and put through a moving mask, waits for its workers and its clock, and is switched
// off; the last frame equals that of the same scene shown plainly, and the command log shows the
// effect counted while on and not after.
#include "transforms/ScenarioGames.h"

namespace timed {
namespace {

using ProgramEffectScenario = EndStateGames;

const std::string kScene = "LoadOBJ 0, \"bg.cg\"\nLoadOBJ 1, \"b.cg\"\nLoadOBJ 2, \"c.cg\"\nObjPosDest 1, 10, 8\n"
                           "ObjPosDest 2, 20, 12\nShowOBJ 0, 1\nShowOBJ 1, 1\nShowOBJ 2, 1\n";
const std::string kCounted = "IsEffect DI[0]\nDI[1] = DI[0]\n";
const std::string kOffAndCount = "ProgEFOFF 1\nIsEffect DI[0]\nDI[2] = DI[0]\n";

TEST_F(ProgramEffectScenario, GroupsEndAsTheSceneShownPlainly) {
    const std::vector<EndStateCase> cases = {
        {"alpha_fade",
         kScene + "ProgEFGroupON 1, 2\nDisp\n" + kCounted +
             "ProgEFSetAlphaFade 1, 300, 200\nProgEFWait 1\nProgEFCount 1, 400\n" + kOffAndCount,
         kScene + "Disp\n", {"( DI[1]; 1 )", "( DI[2]; 0 )", "ProgEFCount( 1; 400 )"}},
        {"mask_move",
         kScene + "LoadMSK 0, \"wipe.msk\"\nProgEFGroupON 2, 1\nDisp\n" + kCounted +
             "ProgEFSetMsk 2, 0, 16\nProgEFSetAlpha 1, 128\nProgEFSetMskMove 1, 250, 64, 0, 2\nProgEFWait 2\n" +
             kOffAndCount,
         kScene + "LoadMSK 0, \"wipe.msk\"\nDisp\n", {"( DI[1]; 1 )", "( DI[2]; 0 )", "ProgEFWait( 2 )"}},
        {"switched_twice", kScene + "ProgEFON 1\nProgEFON 1\nDisp\n" + kCounted + kOffAndCount + "ProgEFOFF 1\n",
         kScene + "Disp\n", {"( DI[1]; 1 )", "( DI[2]; 0 )"}},
    };
    PlayAll(cases);
}

}  // namespace
}  // namespace timed
