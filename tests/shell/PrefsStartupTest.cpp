// Start-up reads the preference file that the game definition names inside the save folder,
// also below a sub folder: the built player, headless, on a game folder made here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <vector>

#include "ShellTestUtil.h"
#include "common/ChildProcess.h"

using namespace shelltest;

namespace {

// Runs the player as a child process on small generated games and tells from its standard error
// whether the preference file was read. The file is a single zero byte, render mode 0, which makes
// the player ask a question; a file it does not find raises none. The text built here is turned
// into system.dat by the tool, which has to succeed before the player can start. prefsFile is
// pasted between quotes as it is, so the caller must already have escaped its backslashes.
std::string Description(const std::string& title, const std::string& prefsFile) {
    return "[system]\ntitle = \"" + title + "\"\ngameCode = PREFSTEST\nkeyString = prefs-key\n"
           "gameWidth = 320\ngameHeight = 240\nsaveSubFolder = save\nprefsFile = \"" + prefsFile + "\"\n"
           "diCount = 10\ndgCount = 10\ndtCount = 10\nsiCount = 10\nsgCount = 10\nstCount = 10\n"
           "objCount = 16\nmskCount = 4\ncgbCount = 4\nbuttonCount = 4\ntextBoxCount = 4\n"
           "backlogCount = 10\nchannelCount = 8\nobjSelFirst = 10\nobjSelEnd = 12\n"
           "event252Seen = none\nevent253Seen = none\n";
}

TEST(PrefsStartupTest, PreferenceFileBelowASubFolderOfTheSaveFolderIsRead) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string prefsFile;  // as written in the description (backslashes escaped)
        fs::path file;          // where the one-byte file (render mode 0) is put
        int questions;          // the question of render mode 0
    };
    // Four backslashes in the source are two in the description and one in the name the player
    // sees. The last case puts the file beside the save folder, which shows that the name is
    // resolved below saveSubFolder.
    const Case cases[] = {
        {"backslash", "conf\\\\prefs.bin", "save/conf/prefs.bin", 1},
        {"slash", "conf/prefs.bin", "save/conf/prefs.bin", 1},
        {"plain", "prefs.bin", "save/prefs.bin", 1},
        {"elsewhere", "conf\\\\prefs.bin", "conf/prefs.bin", 0},  // not in the save folder
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path game = dir / ("game" + std::to_string(n++));
        // Process id and clock keep the titles of different cases and runs apart.
        const std::string title = std::string("Prefs-") + c.what + "-" + std::to_string(getpid()) + "-" +
                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
        fs::create_directories(game);
        WriteText(game / "game.desc", Description(title, c.prefsFile));
        ASSERT_EQ(zarntest::RunChild(ZARN_TOOL_PATH, {"sysdat", (game / "game.desc").string(), (game / "system.dat").string()},
                                     {}, {}, game / "tool.err"),
                  0)
            << ReadAll(game / "tool.err");
        fs::create_directories((game / c.file).parent_path());
        // Built by count, because the literal "\0" would convert to an empty string.
        WriteText(game / c.file, std::string(1, '\0'));
        fs::create_directories(dir / "run");
        // The XDG folders point into the temporary folder, so the run does not use those of the
        // person running the test.
        const std::vector<std::string> env = {"ZARN_HEADLESS=1", "ZARN_QUIT_MS=300", "ZARN_MSGBOX=no",
                                              "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                              "XDG_DATA_HOME=" + (dir / "data").string()};
        const fs::path err = game / "player.err";
        // Answering "no" to the question must still end the player with status 0.
        EXPECT_EQ(zarntest::RunChild(ZARN_PLAYER_PATH, {game.string()}, env, {}, err), 0) << c.what;
        const std::string text = ReadAll(err);
        // The log writes a line break inside a message as a backslash and an n, hence the doubled
        // backslash.
        EXPECT_EQ(CountOf(text, "DirectXを使用しない設定になっています\\nこのまま起動してもよろしいですか？ -> no"), c.questions)
            << c.what << "\n" << text;
    }
}

}  // namespace
