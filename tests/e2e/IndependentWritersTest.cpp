// Files written by the independent writers (tests/independent, Python laid out from the format
// documents alone) are played by the headless player: the game size, a Seen beside the same
// scenario compiled by zarntool, the evaluation and label rules, and archives.
#include "Independent.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace e2e;
using namespace e2e_independent;

// (a) The game size of an odd system.dat is the size of the frame; the run ends cleanly.
class GameSizeTest : public IndependentTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(GameSizeTest, FrameHasTheGameSizeAndTheRunEndsCleanly) {
    const auto [w, h] = GetParam();
    SystemDat(w, h);
    fs::create_directories(Game() / "seen");
    Python("write_seen.py", {(Game() / "system.dat").string(), (Game() / "seen" / "seen0000.sdt").string(),
                             "--program", "idle"});
    ASSERT_EQ(Play(Game(), kPlayMs, dir_ / "frame.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    Frame f;
    ASSERT_TRUE(ReadFramePng(dir_ / "frame.png", &f));
    EXPECT_EQ(f.width, static_cast<uint32_t>(w));
    EXPECT_EQ(f.height, static_cast<uint32_t>(h));
}

INSTANTIATE_TEST_SUITE_P(OddSizes, GameSizeTest,
                         ::testing::Values(std::pair{333, 222}, std::pair{97, 601}, std::pair{1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// (b) The independent Seen and zarntool's compilation of the same scenario leave the same log.
TEST_F(IndependentTest, SeenRunsLikeTheCompiledScenario) {
    SystemDat();
    DebugIni("1");
    fs::create_directories(Game() / "seen");
    Python("write_seen.py", {(Game() / "system.dat").string(), (Game() / "seen" / "seen0001.sdt").string(),
                             "--source", (dir_ / "basic.zsc").string()});
    ASSERT_EQ(Play(Game(), kPlayMs), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    const std::vector<std::string> independent = ReadCommandLog(Game());
    ExpectAnchors(independent);

    fs::remove_all(Game() / "seen");
    fs::remove_all(Game() / "Zarn_Debug" / "Zarn_Log1.csv");
    Compile(ReadAll(dir_ / "basic.zsc"));
    ASSERT_EQ(Play(Game(), kPlayMs), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    EXPECT_EQ(ReadCommandLog(Game()), independent);
}

// Flat expression and condition streams evaluate as the format description says (the rank of
// & | ^ over * / % over + -, doubles for * and /, chained comparisons, && and || of equal
// rank): write_seen.py's "evaluations" program stores each result in DI[10 + k].
TEST_F(IndependentTest, ExpressionsAndConditionsFollowTheDescribedRules) {
    SystemDat();
    DebugIni("1");
    fs::create_directories(Game() / "seen");
    Python("write_seen.py", {(Game() / "system.dat").string(), (Game() / "seen" / "seen0001.sdt").string(),
                             "--program", "evaluations", "--source", (dir_ / "expected.txt").string()});
    ASSERT_EQ(Play(Game(), kPlayMs), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    const std::vector<std::string> log = ReadCommandLog(Game());
    std::istringstream expected(ReadAll(dir_ / "expected.txt"));
    int want = 0, k = 0;
    for (; expected >> want; ++k) {
        // the last assignment to the variable: "... = <value>( DI[<n>]; <value> )"
        const std::string var = "( DI[" + std::to_string(10 + k) + "]; ";
        std::string last;
        for (const std::string& l : log)
            if (l.find(var) != std::string::npos) last = l;
        ASSERT_FALSE(last.empty()) << "no assignment to DI[" << 10 + k << "]";
        EXPECT_EQ(last.substr(last.find(var) + var.size()), std::to_string(want) + " )") << "case " << k;
    }
    EXPECT_GT(k, 10);
}

// Label names in CP932: "JumpLabel" finds the first of two equal names, "GOTO" the label its
// reference points at (write_seen.py's "labels" program).
TEST_F(IndependentTest, LabelsAreFoundByNameAndByReference) {
    SystemDat();
    DebugIni("1");
    fs::create_directories(Game() / "seen");
    Python("write_seen.py", {(Game() / "system.dat").string(), (Game() / "seen" / "seen0001.sdt").string(),
                             "--program", "labels"});
    ASSERT_EQ(Play(Game(), kPlayMs), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    const std::vector<std::string> log = ReadCommandLog(Game());
    ASSERT_GE(log.size(), 4u);
    const std::vector<std::string> start(log.begin(), log.begin() + 4);
    EXPECT_EQ(start, (std::vector<std::string>{P1 + "JumpLabel( 1; \"ラベル\" )", P1 + "[] = Num  = 1( DI[1]; 1 )",
                                               P1 + "GOTO", P1 + "[] = Num  = 3( DI[2]; 3 )"}));
}

// (d) Seens from the independent archive writer, plain and scrambled, and the reader's rules:
// a patch archive ("seen2.dat", any letter case) replaces entries of "seen.dat", an index with
// a remainder below one entry, the empty archive, an entry beyond the end of its file skipped.
struct Pack {
    const char* file;
    const char* mode;
    std::vector<std::pair<const char*, const char*>> entries;  // program of write_seen.py, entry name
    std::vector<std::string> extra;                            // more write_archive.py arguments
};

struct ArchiveCase {
    const char* name;
    std::vector<Pack> packs;
};

class ArchiveTest : public IndependentTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveTest, SeenIsReadFromTheArchive) {
    SystemDat();
    DebugIni("1");
    const std::string sys = (Game() / "system.dat").string();
    for (const char* program : {"basic", "idle"})
        Python("write_seen.py", {sys, (dir_ / (std::string(program) + ".sdt")).string(), "--program", program});
    for (const Pack& p : GetParam().packs) {
        std::vector<std::string> a = {(Game() / p.file).string(), p.mode};
        if (std::string(p.mode) == "scrambled") a.push_back(sys);
        for (const auto& [program, entry] : p.entries)
            a.push_back((dir_ / (std::string(program) + ".sdt")).string() + "=" + entry);
        a.insert(a.end(), p.extra.begin(), p.extra.end());
        Python("write_archive.py", a);
    }
    ASSERT_EQ(Play(Game(), kPlayMs), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    ExpectAnchors(ReadCommandLog(Game()));
}

const char* const S1 = "seen0001.sdt";

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArchiveTest,
    ::testing::Values(
        ArchiveCase{"plain", {{"seen.dat", "plain", {{"basic", S1}}, {}}}},
        ArchiveCase{"scrambled", {{"seen.dat", "scrambled", {{"basic", S1}}, {}}}},
        ArchiveCase{"scrambled_patch",
                    {{"seen.dat", "scrambled", {{"idle", S1}}, {}}, {"seen2.dat", "scrambled", {{"basic", S1}}, {}}}},
        ArchiveCase{"index_remainder", {{"seen.dat", "plain", {{"idle", "seen0007.sdt"}, {"basic", S1}}, {"--index-slack", "200"}}}},
        ArchiveCase{"empty_then_upper_case_patch",
                    {{"seen.dat", "plain", {}, {}}, {"SEEN2.DAT", "scrambled", {{"basic", S1}}, {}}}},
        ArchiveCase{"entry_beyond_the_file_skipped",
                    {{"seen.dat", "scrambled", {{"basic", S1}}, {}},
                     {"seen2.dat", "plain", {{"idle", S1}, {"idle", "seen0009.sdt"}}, {"--cut", "10"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
