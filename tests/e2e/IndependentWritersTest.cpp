// Files written by the independent writers (tests/independent, Python laid out from the format
// documents alone) are played by the headless player: the game size, a Seen beside the same
// scenario compiled by zarntool, a ZARNCG00 picture pixel by pixel, and archives.
#include "E2E.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace e2e;

// The scenario of write_seen.py's "basic" program ends in a long wait; these lines of its log
// prove the arithmetic, the loop through the label, the if/else and the while.
const std::string P1 = "000,[Proc=0000 Seen0001 -MainProcSeen=0001-]   ";
const std::vector<std::string> kBasicAnchors = {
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

// (a) The game size of an odd system.dat is the size of the frame; the run ends cleanly.
class GameSizeTest : public IndependentTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(GameSizeTest, FrameHasTheGameSizeAndTheRunEndsCleanly) {
    const auto [w, h] = GetParam();
    SystemDat(w, h);
    fs::create_directories(Game() / "seen");
    Python("write_seen.py", {(Game() / "system.dat").string(), (Game() / "seen" / "seen0000.sdt").string(),
                             "--program", "idle"});
    ASSERT_EQ(Play(Game(), 1000, dir_ / "frame.png"), 0) << output_;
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
    ASSERT_EQ(Play(Game(), 1000), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    const std::vector<std::string> independent = ReadCommandLog(Game());
    ExpectAnchors(independent);

    fs::remove_all(Game() / "seen");
    fs::remove_all(Game() / "Zarn_Debug" / "Zarn_Log1.csv");
    Compile(ReadAll(dir_ / "basic.zsc"));
    ASSERT_EQ(Play(Game(), 1000), 0) << output_;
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
    ASSERT_EQ(Play(Game(), 1000), 0) << output_;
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
    ASSERT_EQ(Play(Game(), 1000), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    const std::vector<std::string> log = ReadCommandLog(Game());
    ASSERT_GE(log.size(), 4u);
    const std::vector<std::string> start(log.begin(), log.begin() + 4);
    EXPECT_EQ(start, (std::vector<std::string>{P1 + "JumpLabel( 1; \"ラベル\" )", P1 + "[] = Num  = 1( DI[1]; 1 )",
                                               P1 + "GOTO", P1 + "[] = Num  = 3( DI[2]; 3 )"}));
}

// (c) A ZARNCG00 picture (runs across row ends, a repeat of 0, an empty literal, row padding,
// a mask, header offsets, a picture running past the screen's edge) and ZARNCG01/02 pictures
// (upside-down PNG streams, their keystreams, a scrambled or plain head, a grey mask stream)
// loaded into an object and shown: the frame holds exactly their pixels.
struct CgCase {
    int w, h;
    bool mask;
    int ox = 0, oy = 0;        // where the stored pixels lie in the picture (ZARNCG00 only)
    const char* format = "00";  // ZARNCG00, or the stream files ZARNCG01 and ZARNCG02
    bool plainHead = false;     // stream files: the head stored plain
};

class CgTest : public IndependentTest, public ::testing::WithParamInterface<CgCase> {};

TEST_P(CgTest, PictureIsShownPixelForPixel) {
    const CgCase c = GetParam();
    SystemDat();
    const bool stream = std::string(c.format) != "00";
    std::vector<std::string> args = {(Game() / "cg" / "pic.cg").string(), "--size", std::to_string(c.w),
                                     std::to_string(c.h), "--expect", (dir_ / "pic.rgba").string()};
    if (!c.mask) args.push_back("--no-mask");
    if (stream) {
        args.insert(args.begin(), c.format);
        if (c.plainHead) args.push_back("--plain-head");
    } else {
        args.insert(args.end(), {"--offset", std::to_string(c.ox), std::to_string(c.oy)});
    }
    fs::create_directories(Game() / "cg");
    Python(stream ? "write_cg_stream.py" : "write_cg00.py", args);
    Compile("seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    ASSERT_EQ(Play(Game(), 1000, dir_ / "frame.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    Frame f;
    ASSERT_TRUE(ReadFramePng(dir_ / "frame.png", &f));
    ASSERT_EQ(f.width, 333u);
    ASSERT_EQ(f.height, 222u);

    // the expected picture: "W H X Y\n", then R, G, B, mask per pixel, top row first
    const std::string e = ReadAll(dir_ / "pic.rgba");
    const size_t nl = e.find('\n');
    ASSERT_NE(nl, std::string::npos);
    ASSERT_EQ(e.size(), nl + 1 + static_cast<size_t>(c.w) * c.h * 4);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(e.data() + nl + 1);

    // Nothing else is drawn: the screen stays black. A masked pixel moves toward its colour by
    // a = (mask * 255) >> 8 (so 254 for an opaque mask), then d + (((c - d) * a) >> 8).
    int wrong = 0;
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t want[3] = {0, 0, 0};  // blue, green, red
            const int sx = static_cast<int>(x) - c.ox, sy = static_cast<int>(y) - c.oy;
            if (sx >= 0 && sy >= 0 && sx < c.w && sy < c.h) {
                const uint8_t* p = px + (static_cast<size_t>(sy) * c.w + sx) * 4;
                const int a = c.mask ? (p[3] * 255) >> 8 : 255;
                for (int k = 0; k < 3; ++k) want[k] = static_cast<uint8_t>(a == 255 ? p[2 - k] : (p[2 - k] * a) >> 8);
            }
            const uint8_t* got = f.At(x, y);
            if (std::memcmp(got, want, 3) != 0 && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got BGR " << int(got[0]) << " " << int(got[1]) << " "
                              << int(got[2]) << ", want " << int(want[0]) << " " << int(want[1]) << " "
                              << int(want[2]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CgTest,
                         ::testing::Values(CgCase{7, 5, false}, CgCase{7, 5, true}, CgCase{13, 4, true},
                                           CgCase{4, 9, false}, CgCase{130, 61, true}, CgCase{7, 5, true, 3, 2},
                                           CgCase{13, 4, false, 325, 220}, CgCase{7, 5, true, 0, 0, "02"},
                                           CgCase{300, 5, true, 0, 0, "01"}, CgCase{9, 3, false, 0, 0, "01", true},
                                           CgCase{41, 6, false, 0, 0, "02", true}),
                         [](const auto& info) {
                             const CgCase& c = info.param;
                             return "cg" + std::string(c.format) + "_" + std::to_string(c.w) + "x" +
                                    std::to_string(c.h) + (c.mask ? "_mask" : "_opaque") +
                                    (c.plainHead ? "_plain_head" : "") + "_at_" + std::to_string(c.ox) + "_" +
                                    std::to_string(c.oy);
                         });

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
    ASSERT_EQ(Play(Game(), 1000), 0) << output_;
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

// A picture in a scrambled archive of the CG group is shown like the loose one.
TEST_F(IndependentTest, CgIsReadFromAScrambledArchive) {
    SystemDat();
    const std::string sys = (Game() / "system.dat").string();
    Python("write_cg00.py", {(dir_ / "pic.cg").string(), "--no-mask"});
    Python("write_archive.py", {(Game() / "cg.dat").string(), "scrambled", sys, (dir_ / "pic.cg").string()});
    Compile("seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    ASSERT_EQ(Play(Game(), 1000, dir_ / "frame.png"), 0) << output_;
    EXPECT_TRUE(Boxes().empty()) << output_;
    Frame f;
    ASSERT_TRUE(ReadFramePng(dir_ / "frame.png", &f));
    // the top left pixel of the pattern: red 200, green 40, blue 10
    const uint8_t want[3] = {10, 40, 200};
    EXPECT_EQ(std::memcmp(f.At(1, 0), want, 3), 0);
}

}  // namespace
