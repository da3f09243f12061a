// Loading local saves in the headless player: a scenario saves into a slot, changes its
// variables and its scene, loads the slot and carries on with the saved values and pictures;
// damaged saves get their message and the game goes on as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/ChildProcess.h"
#include "common/Files.h"
#include "platform/ImageDecode.h"
#include "platform/Platform.h"
#include "save/LocalSave.h"

namespace {

namespace fs = std::filesystem;

using zarntest::ReadAll;

// SetUp turns this text into system.dat with the tool. The counts here must agree with GameCounts,
// and gameCode reappears in the identity "lLOADRUNS" that ReadsWhole passes to the parser.
const char* kDescription =
    "[system]\ntitle = \"LoadRuns\"\ngameCode = LOADRUNS\nkeyString = load-key\n"
    "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = prefs.bin\n"
    "diCount = 30\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
    "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
    "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
    "event252Seen = none\nevent253Seen = none\ngroupNames[0] = scenario\ngroupNames[1] = cg\n";

// The test process never loads system.dat, so ParseLocalSave gets the table sizes from here. A
// count changed in kDescription has to be changed here too.
LocalSaveCounts GameCounts() {
    LocalSaveCounts c;
    c.diCount = 30;
    c.siCount = 10;
    c.dgCount = c.sgCount = c.stCount = 10;
    c.objCount = 16;
    c.cgbCount = 4;
    c.mskCount = 4;
    c.buttonCount = 4;
    c.backlogCount = 10;
    c.channelCount = 8;
    return c;
}

// The scene both tests start from: a CG file in object 2 at (40, 30), a buffer shown by
// object 3 at (100, 60), DI[1] = 11, SI[1] = "kept".
const char* kScene =
    "seen 1\n"
    "DI[1] = 11\n"
    "SI[1] = \"kept\"\n"
    "LoadCGB 0, \"green.cg\"\n"
    "LoadOBJ 2, \"red.cg\"\n"
    "ObjPosDest 2, 40, 30\n"
    "ShowOBJ 2, 1\n"
    "CGBLink 3, 0\n"
    "ObjPosDest 3, 100, 60\n"
    "ShowOBJ 3, 1\n"
    "Disp\n";

class LoadRunsTest : public ::testing::Test {
protected:
    // system.dat has to be made here, before a test calls Build, because the compiler takes it as
    // input. The folders come first since the files below are written into them.
    void SetUp() override {
        fs::create_directories(game() / "scenario");
        fs::create_directories(game() / "cg");
        fs::create_directories(game() / "save");
        fs::create_directories(dir_ / "run");
        std::ofstream(dir_ / "game.desc") << kDescription;
        Tool({"sysdat", (dir_ / "game.desc").string(), (game() / "system.dat").string()});
        Picture("red.cg", 20, 10, 0, 0, 255);
        Picture("green.cg", 16, 16, 0, 255, 0);
    }
    fs::path game() const { return dir_.path() / "game"; }
    fs::path save() const { return game() / "save"; }
    // Runs the command-line tool as a child process and expects exit code 0; its error output goes
    // to tool.err and is printed on failure.
    void Tool(const std::vector<std::string>& args) {
        ASSERT_EQ(zarntest::RunChild(ZARN_TOOL_PATH, args, {"ZARN_HEADLESS=1"}, {}, dir_ / "tool.err"), 0)
            << ReadAll(dir_ / "tool.err");
    }
    // An opaque picture of one colour as a ZARNCG00 file of the CG group.
    void Picture(const std::string& name, uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
        std::vector<uint8_t> bgr;
        // Rows are packed without padding, which is why the encoder below is told a stride of w *
        // 3, 60 bytes for the 20 pixel wide red.cg.
        for (uint32_t i = 0; i < w * h; ++i) bgr.insert(bgr.end(), {b, g, r});
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePngStream(w, h, bgr.data(), size_t(w) * 3, &png));
        zarntest::WriteBytes(dir_ / (name + ".png"), png);
        Tool({"cg", "00", (dir_ / (name + ".png")).string(), (game() / "cg" / name).string()});
    }
    // Compiles the scenario against system.dat, then writes the debug ini into the folder where
    // Play later looks for the log.
    void Build(const std::string& source) {
        std::ofstream(dir_ / "s1.zsc") << source;
        Tool({"compile", (game() / "system.dat").string(), (game() / "scenario").string(), (dir_ / "s1.zsc").string()});
        Tool({"debugini", (game() / "system.dat").string(), (game() / "Zarn_Debug" / "Zarn_Debug.ini").string(),
              "DebugON=1", "ZarnLog=1", "SeenNo=1"});
    }
    // Must run after Build and before FramePixel or any look at boxes_, since it produces the
    // frame, the log and the error output. The scenarios end in an endless *idle loop, so the run
    // relies on ZARN_QUIT_MS to finish. The XDG folders point into the temporary directory to keep
    // the player away from the user's own data.
    std::string Play() {
        const std::vector<std::string> env = {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=4000",
                                              "ZARN_FRAME_PNG=" + (dir_ / "frame.png").string(),
                                              "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                              "XDG_DATA_HOME=" + (dir_ / "data").string()};
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void.
        EXPECT_EQ(zarntest::RunChild(ZARN_PLAYER_PATH, {game().string()}, env, {}, dir_ / "player.err"), 0)
            << ReadAll(dir_ / "player.err");
        boxes_ = ReadAll(dir_ / "player.err");
        return Cp932ToUtf8(ReadAll(game() / "Zarn_Debug" / "Zarn_Log1.csv"));
    }
    // The last frame's pixel (x, y) as blue, green, red.
    std::array<uint8_t, 3> FramePixel(uint32_t x, uint32_t y) {
        const std::vector<uint8_t> png = zarntest::ReadBytes(dir_ / "frame.png");
        DecodedImage d;
        // {1, 2, 3} equals none of RED, GREEN and BLACK, so a missing, unreadable or too small
        // frame fails the comparison instead of passing as a black pixel.
        if (png.empty() || !DecodeImageStream(png.data(), png.size(), &d) || x >= d.width || y >= d.height) return {1, 2, 3};
        // Rows are padded to a multiple of four bytes, and width & 3 is exactly the padding: a
        // width of 5 gives 15 + 1 = 16, a width of 320 gives 960 + 0.
        const uint8_t* p = &d.bgr[size_t(y) * (3 * d.width + (d.width & 3)) + 3 * x];
        return {p[0], p[1], p[2]};
    }
    // No engine runs in this process, hence the nullptr where LocalLoadTest passes its engine.
    static bool ReadsWhole(const fs::path& file, LocalSaveData* d, std::string* why) {
        std::vector<uint8_t> b = zarntest::ReadBytes(file);
        return ParseLocalSave(b.data(), b.size(), GameCounts(), "lLOADRUNS", nullptr, d, why);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    zarntest::TempDir dir_;
    std::string boxes_;
};

// In the byte order of FramePixel: blue, green, red.
constexpr std::array<uint8_t, 3> RED = {0, 0, 255}, GREEN = {0, 255, 0}, BLACK = {0, 0, 0};

TEST_F(LoadRunsTest, ScenarioSavesChangesLoadsAndGoesOnWithTheSavedGame) {
    // After *save first returns, DG[0] becomes 1 and the block runs. The load resumes at that same
    // return, but DG[0] is not rolled back, so it becomes 2 and the block is skipped. DI[20] is
    // then 11 + 0 = 11; had *load simply returned, it would be 99 + 1 = 100.
    Build(std::string(kScene) +
          "Call *save\n"
          "DG[0] = DG[0] + 1\n"  // global: counts the returns here, the load's included
          "if (DG[0] == 1) {\n"
          " DI[1] = 99\n"
          " SI[1] = \"lost\"\n"
          " ObjPosDest 2, 200, 150\n"
          " ReleaseOBJ 3\n"
          " LoadOBJ 4, \"red.cg\"\n"
          " ShowOBJ 4, 1\n"
          " Disp\n"
          " Call *load\n"
          " DI[2] = 1\n"  // never reached: the load's return resumes the saved game
          "}\n"
          "Disp\n"
          "DI[20] = DI[1] + DI[2]\n"
          "Call *again\n"
          "*idle\n"
          "Wait 10\n"
          "JumpLabel 1, *idle\n"
          "*save\n"
          "LocalSaveCreate 32, 24\n"
          "LocalSave \"slot.sav\"\n"
          "return\n"
          "*load\n"
          "LocalLoad \"slot.sav\"\n"
          "return\n"
          "*again\n"
          "LocalSaveCreate 32, 24\n"
          "LocalSave \"after.sav\"\n"
          "return\n");
    const std::string log = Play();
    EXPECT_FALSE(Has(boxes_, "msgbox:")) << boxes_;
    EXPECT_TRUE(Has(log, "= 11( DI[20]")) << log;
    // The saved pictures where they were saved; the later changes are gone.
    EXPECT_EQ(FramePixel(45, 35), RED);
    EXPECT_EQ(FramePixel(105, 65), GREEN);
    // Inside the place object 2 was moved to after the save, (200, 150) to (220, 160).
    EXPECT_EQ(FramePixel(205, 155), BLACK);
    // Watches for object 4, which the script shows without giving it a position.
    EXPECT_EQ(FramePixel(5, 5), BLACK);

    // The save made after the load holds the state of the first one.
    LocalSaveData first, again;
    std::string why;
    ASSERT_TRUE(ReadsWhole(save() / "slot.sav", &first, &why)) << why;
    ASSERT_TRUE(ReadsWhole(save() / "after.sav", &again, &why)) << why;
    EXPECT_EQ(first.di[1], 11);
    EXPECT_EQ(again.di[1], 11);
    // DI[20] is set between the two saves, so the DI values are checked one by one while the SI
    // block below can be compared whole.
    EXPECT_EQ(again.di[20], 11);
    // SI[1] starts at byte 250, one string slot after SI[0].
    EXPECT_STREQ(again.si.data() + 250, "kept");
    EXPECT_EQ(again.si, first.si);
    ASSERT_EQ(again.cgbs.size(), first.cgbs.size());
    EXPECT_EQ(again.cgbs[0].kind, 1);
    EXPECT_EQ(again.cgbs[0].name, "green.cg");
    // Compared byte by byte so that a failure names the object and the offset, and ASSERT stops at
    // the first difference.
    for (size_t i = 0; i < first.objs.size(); ++i)
        for (size_t at = 0; at < SAVE_OBJ_RECORD; ++at)
            ASSERT_EQ(again.objs[i].record[at], first.objs[i].record[at]) << "object " << i << " offset " << at;
    EXPECT_EQ(again.modes, first.modes);
    EXPECT_EQ(again.keyTables, first.keyTables);
    EXPECT_EQ(again.messageState, first.messageState);
}

// Damaged files: each load gets its message, and the game goes on as it was.
TEST_F(LoadRunsTest, DamagedSavesGetTheirMessageAndTheGameGoesOn) {
    // The right identity at byte 4 with nothing behind the header, so this file cannot be turned
    // away for belonging to another game.
    std::vector<uint8_t> headerOnly(SAVE_HEADER_SIZE, 0);
    std::memcpy(&headerOnly[4], "lLOADRUNS", 9);
    zarntest::WriteBytes(save() / "short.sav", headerOnly);
    std::vector<uint8_t> other = headerOnly;
    // Byte 5 is the first letter of the game code, so the identity reads "lXOADRUNS".
    other[5] = 'X';
    zarntest::WriteBytes(save() / "other.sav", other);
    std::vector<uint8_t> junk(5000);
    // A fixed pattern, 11, 48, 85 and so on modulo 256, keeps the junk the same in every run.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    zarntest::WriteBytes(save() / "junk.sav", junk);
    zarntest::WriteBytes(save() / "empty.sav", {});
    // Six loads in one call: the four files written above, one that does not exist, and a path
    // leading out of the save folder. DI[20] is set after the call, so it shows both that the
    // script went on and that DI[1] kept its 11.
    Build(std::string(kScene) +
          "Call *load\n"
          "DI[20] = DI[1]\n"
          "*idle\n"
          "Wait 10\n"
          "JumpLabel 1, *idle\n"
          "*load\n"
          "LocalLoad \"short.sav\"\n"
          "LocalLoad \"other.sav\"\n"
          "LocalLoad \"junk.sav\"\n"
          "LocalLoad \"empty.sav\"\n"
          "LocalLoad \"missing.sav\"\n"
          "LocalLoad \"..\\\\short.sav\"\n"
          "return\n");
    const std::string log = Play();
    size_t boxes = 0;
    // ++at steps past the start of the match just counted; without it find would return the same
    // place forever.
    for (size_t at = 0; (at = boxes_.find("ローカルデータのロードに失敗しました", at)) != std::string::npos; ++at) ++boxes;
    // One box for each of the six LocalLoad lines.
    EXPECT_EQ(boxes, 6u) << boxes_;
    EXPECT_TRUE(Has(log, "= 11( DI[20]")) << log;
    EXPECT_EQ(FramePixel(45, 35), RED);
    EXPECT_EQ(FramePixel(105, 65), GREEN);
}

}  // namespace
