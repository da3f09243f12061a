// A FIFO or a device named like one of the game's files: the player reads none of them (a
// FIFO would hold start-up until something writes to it, long before ZARN_QUIT_MS could
// end the run), treats each as a missing file with that file's own message, and ends normally.
#include "E2E.h"

#include <sys/stat.h>

namespace {

using namespace e2e;

struct BlockingCase {
    const char* name;
    const char* file;     // below the game folder
    bool fifo;            // a FIFO; otherwise a link to a character device
    const char* message;  // part of the first message box, or nullptr: the game runs without one
};

void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

class BlockingFilesTest : public E2ETest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingFilesTest, AreTakenForMissingFiles) {
    const BlockingCase& c = GetParam();
    const fs::path game = dir_ / "game";
    fs::create_directories(game / "seen");
    fs::create_directories(game / "cg");
    fs::create_directories(game / "save");
    const std::string sys = (game / "system.dat").string();
    Python("write_systemdat.py", {sys});  // save folder "save", preference file "prefs.bin"
    Python("write_cg00.py", {(game / "cg" / "pic.cg").string(), "--size", "40", "30"});
    WriteText(dir_ / "s.zsc", "seen 0\nLoadOBJ 3, \"pic.cg\"\nShowOBJ 3, 1\nDisp\n*idle\nWait 100\nGOTO *idle\n");
    Tool({"compile", sys, (game / "seen").string(), (dir_ / "s.zsc").string()});

    const fs::path target = game / c.file;
    fs::remove(target);
    if (c.fifo) {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else {
        fs::create_symlink("/dev/zero", target);
    }

    ASSERT_EQ(Play(game, 1500), 0) << output_;
    const std::vector<std::string> boxes = Boxes();
    if (c.message) {
        ASSERT_FALSE(boxes.empty()) << output_;
        EXPECT_NE(boxes.front().find(c.message), std::string::npos) << boxes.front();
    } else {
        EXPECT_TRUE(boxes.empty()) << output_;
    }
    // Still what it was: nothing was written over it.
    struct stat st;
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
}

const char* const kNoSystemDat = "初期化ファイルの読みこみに失敗しました";

INSTANTIATE_TEST_SUITE_P(
    NotRegular, BlockingFilesTest,
    ::testing::Values(BlockingCase{"system_dat_fifo", "system.dat", true, kNoSystemDat},
                      BlockingCase{"system_dat_device", "system.dat", false, kNoSystemDat},
                      BlockingCase{"prefs_fifo", "save/prefs.bin", true, nullptr},
                      BlockingCase{"prefs_device", "save/prefs.bin", false, nullptr},
                      BlockingCase{"cg_fifo", "cg/pic.cg", true, "画像ファイルが読み込めません　『pic.cg』"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
