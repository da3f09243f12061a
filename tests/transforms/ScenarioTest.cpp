// The EffectLS commands in games built by zarntool and played headless: after the effect the
// last frame equals that of a game that draws the same transform at once ("ObjTrans",
// "ObjTransReSize"), for CG files of the three formats, turned and not; the command log shows
// the effect running after "Disp" and ended after "DispWait".
#include "transforms/ScenarioGames.h"

namespace timed {
namespace {

using EffectLSScenario = EndStateGames;

const std::string kScene = "LoadOBJ 0, \"bg.cg\"\nLoadOBJ 1, \"b.cg\"\nLoadOBJ 2, \"c.cg\"\nObjPosDest 1, 10, 8\n"
                           "ObjPosDest 2, 36, 20\nShowOBJ 0, 1\nShowOBJ 1, 1\nShowOBJ 2, 1\nDisp\n";
const std::string kQueries = "Disp\nIsEffect DI[0]\nDI[1] = DI[0]\nDispWait\nIsEffect DI[0]\nDI[2] = DI[0]\n";
const std::vector<std::string> kRanAndEnded = {"( DI[1]; 1 )", "( DI[2]; 0 )"};

TEST_F(EffectLSScenario, EffectsEndAsTheTransformDrawnAtOnce) {
    const std::vector<EndStateCase> cases = {
        {"stream_turned", kScene + "EffectLS_Trans 1, 300, 4, 2, 10, 6, 30, 2, 1\n" + kQueries,
         kScene + "ObjTrans 1, 4, 2, 10, 6, 30, 2\nDisp\n", kRanAndEnded},
        {"masked_stream", kScene + "EffectLS_Trans 2, 250, 0, 0, 14, 14, 45, 5, 2\n" + kQueries,
         kScene + "ObjTrans 2, 0, 0, 14, 14, 45, 5\nDisp\n", kRanAndEnded},
        {"run_length", kScene + "EffectLS_Trans 0, 200, 8, 4, 30, 20, 0, 0, 0\n" + kQueries,
         kScene + "ObjTrans 0, 8, 4, 30, 20, 0, 0\nDisp\n", kRanAndEnded},
        {"two_at_once",
         kScene + "EffectLS_Trans 1, 300, 2, 2, 16, 8, 0, 4, 0\nEffectLS_Trans 2, 200, 3, 3, 8, 8, 90, 4, 0\n"
                  "Disp\nIsEffect DI[0]\nDI[1] = DI[0]\nDispWait\nIsEffect DI[0]\nDI[2] = DI[0]\n",
         kScene + "ObjTrans 1, 2, 2, 16, 8, 0, 4\nObjTrans 2, 3, 3, 8, 8, 90, 4\nDisp\n",
         {"( DI[1]; 2 )", "( DI[2]; 0 )"}},
        {"resize", kScene + "EffectLS_TransReSize 1, 300, 20, 10, 30, 18, 0, 2, 2\n" + kQueries,
         kScene + "ObjPosDest 1, 20, 10\nObjTransReSize 1, 30, 18, 0, 2\nDisp\n", kRanAndEnded},
        {"stopped", kScene + "EffectLS_Trans 1, 600000, 4, 2, 10, 6, 0, 2, 0\nDisp\nStopEffectLS 1\nDispWait\n",
         kScene + "Disp\n", {"StopEffectLS"}},
    };
    PlayAll(cases);
}

}  // namespace
}  // namespace timed
