// The fixture of the tests of the independent writers: a game folder whose system.dat comes
// from write_systemdat.py, the debug ini and scenario compilation by zarntool.
#pragma once

#include <algorithm>

#include "E2E.h"

namespace e2e_independent {

using namespace e2e;

// The scenario of write_seen.py's "basic" program ends in a long wait; these lines of its log
// prove the arithmetic, the loop through the label, the if/else and the while.
inline const std::string P1 = "000,[Proc=0000 Seen0001 -MainProcSeen=0001-]   ";
inline const std::vector<std::string> kBasicAnchors = {
    P1 + "[] = [+-*/%&|^] Num  = 8( DI[1]; 8 )",
    P1 + "Num + Num  = 2( DI[2]; 1; 1 )",
    P1 + "SetStr( SI[0]; \"zarn\" )",
    P1 + "[] = [+-*/%&|^] Num  = 24( DI[3]; 24 )",
    P1 + "Num + Num  = 44( DI[3]; 34; 10 )",
};

class IndependentTest : public E2ETest {
protected:
    fs::path Game() const { return dir_ / "game"; }
    void SystemDat(int w = 333, int h = 222) {
        fs::create_directories(Game());
        Python("write_systemdat.py", {(Game() / "system.dat").string(), "--width", std::to_string(w), "--height",
                                      std::to_string(h)});
    }
    void DebugIni(const std::string& seenNo) {
        Tool({"debugini", (Game() / "system.dat").string(), (Game() / "Zarn_Debug" / "Zarn_Debug.ini").string(),
              "DebugON=1", "ZarnLog=1", "SeenNo=" + seenNo});
    }
    // Compiles one scenario source with zarntool into the game's loose Seen folder.
    void Compile(const std::string& source) {
        WriteText(dir_ / "src.zsc", source);
        fs::create_directories(Game() / "seen");
        Tool({"compile", (Game() / "system.dat").string(), (Game() / "seen").string(), (dir_ / "src.zsc").string()});
    }
    void ExpectAnchors(const std::vector<std::string>& log) {
        for (const std::string& a : kBasicAnchors) EXPECT_NE(std::find(log.begin(), log.end(), a), log.end()) << a;
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), P1 + "Wait( 60000 )");
    }
};

}  // namespace e2e_independent
