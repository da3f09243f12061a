// The save folder and the pending deletions of "SaveDel.ini".
#include <gtest/gtest.h>

#include "shell/SaveFolder.h"
#include "ShellTestUtil.h"

using namespace shelltest;

namespace {

// Checks, on real files, how the save folder is chosen and created and how the saves listed in
// SaveDel.ini are deleted. The deletion tests lay out a game folder, set the answer to the
// question with InitHeadless, call ProcessSaveDeletions and compare its outcome with the captured
// log and with what is left on disk. The folder tests call PrepareSaveFolder and look at the path
// it returns. Two tests redirect XDG_DATA_HOME, which belongs to the whole process, and have to
// put it back before they end.
class SaveDelTest : public ::testing::Test {
protected:
    void TearDown() override { ShutdownPlatform(); }
    // The game folder holds the ini; saves are in game/save; "outside" lies beside the game.
    void MakeGame(const std::string& ini) {
        // All files are written anew, so a save deleted by one case is there again for the next.
        WriteText(dir / "game/SaveDel.ini", ini);
        WriteText(dir / "game/save/a.sav", "A");
        WriteText(dir / "game/save/b.sav", "B");
        WriteText(dir / "outside.sav", "X");
    }
    // The platform is set up anew for each run because the answer is handed over there, and it has
    // to be in place before the question comes up. log must not be null.
    SaveDelOutcome Run(const std::string& answers, std::string* log) {
        InitHeadless(answers);
        testing::internal::CaptureStderr();
        SaveDelOutcome r = ProcessSaveDeletions(game(), save(), "Title", true);
        *log = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string game() const { return (dir / "game").string(); }
    std::string save() const { return (dir / "game/save").string(); }
    TempDir dir;
};

// Counted in the log to tell whether the user was asked at all.
const char* kQuestion = "Saved data is not available, are you sure you want to delete it?";

TEST_F(SaveDelTest, OutcomesFollowTheListTheFlagAndTheAnswer) {
    struct Case {
        const char* name;
        std::string ini;
        std::string answers;
        SaveDelOutcome outcome;
        bool asked, iniKept, aKept, bKept;
    };
    // Of the four names only a.sav can be deleted: one climbs out of the save folder, one is
    // absolute and one does not exist. The bad names are skipped without spoiling the good one.
    const std::string list =
        "[SaveDel]\r\nDelFileCount=4\r\nDelFileName0000=a.sav\r\nDelFileName0001=../outside.sav\r\n"
        "DelFileName0002=/etc/hostname\r\nDelFileName0003=missing.sav\r\n";
    // Only a refusal keeps the ini here. With the flag clear, or with nothing deletable listed, it
    // is removed without a question. The count rules over the names, so with count 0 a.sav stays
    // although it is listed. "save/a.sav" would match a file if it were resolved from the game
    // folder, yet it is not taken.
    const Case cases[] = {
        {"flag set, yes", list + "DelFlg=1\r\n", "yes", SaveDelOutcome::Deleted, true, false, false, true},
        {"flag set, no", list + "DelFlg=1\r\n", "no", SaveDelOutcome::Refused, true, true, true, true},
        {"flag clear", list + "DelFlg=0\r\n", "yes", SaveDelOutcome::FlagClear, false, false, true, true},
        {"nothing exists", "[SaveDel]\r\nDelFileCount=2\r\nDelFileName0000=zz.sav\r\nDelFileName0001=..\\outside.sav\r\nDelFlg=1\r\n",
         "yes", SaveDelOutcome::NothingListed, false, false, true, true},
        {"count 0", "[SaveDel]\r\nDelFileCount=0\r\nDelFileName0000=a.sav\r\nDelFlg=1\r\n", "yes",
         SaveDelOutcome::NothingListed, false, false, true, true},
        {"only unsafe names", "[SaveDel]\r\nDelFileCount=3\r\nDelFileName0000=../outside.sav\r\nDelFileName0001=save/a.sav\r\n"
         "DelFileName0002=\r\nDelFlg=1\r\n", "yes", SaveDelOutcome::NothingListed, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGame(c.ini);
        std::string log;
        EXPECT_EQ(Run(c.answers, &log), c.outcome);
        EXPECT_EQ(CountOf(log, kQuestion), c.asked ? 1 : 0) << log;
        EXPECT_EQ(fs::exists(dir / "game/SaveDel.ini"), c.iniKept);
        EXPECT_EQ(fs::exists(dir / "game/save/a.sav"), c.aKept);
        EXPECT_EQ(fs::exists(dir / "game/save/b.sav"), c.bKept);
        EXPECT_TRUE(fs::exists(dir / "outside.sav"));  // never reached through ".."
        if (c.iniKept) {
            EXPECT_EQ(ReadAll(dir / "game/SaveDel.ini"), c.ini);  // a refusal leaves it unchanged
        }
        // Clears what a refusal leaves behind, so the call after the loop finds no ini whichever
        // case came last. Removing a file that is already gone is no error.
        fs::remove(dir / "game/SaveDel.ini");
    }
    EXPECT_EQ(ProcessSaveDeletions(game(), save(), "Title", true), SaveDelOutcome::NoFile);
}

// Deletes like the host, except that b.sav cannot be deleted.
bool DeleteAllButB(const std::string& path) {
    // The callback gets a path, so only its end is compared. The length test comes first because
    // size() - 5 would wrap around for a shorter path.
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, "b.sav") == 0) return false;
    return DeleteHostFile(path);
}

TEST_F(SaveDelTest, FailedDeletionKeepsTheListAndSaysSo) {
    // a.sav stands before the failing b.sav, so the test sees a deletion that is only partly done.
    const std::string ini = "[SaveDel]\r\nDelFileCount=2\r\nDelFileName0000=a.sav\r\nDelFileName0001=b.sav\r\nDelFlg=1\r\n";
    MakeGame(ini);
    InitHeadless("yes");
    testing::internal::CaptureStderr();
    // The last argument replaces the function that deletes a file, which makes the failure
    // independent of file permissions.
    SaveDelOutcome r = ProcessSaveDeletions(game(), save(), "Title", true, DeleteAllButB);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, SaveDelOutcome::DeleteFailed);
    EXPECT_FALSE(fs::exists(dir / "game/save/a.sav"));
    EXPECT_TRUE(fs::exists(dir / "game/save/b.sav"));
    // The ini stays whole, including the name of a.sav, which is already gone. That does no harm
    // later, as names that do not exist are skipped.
    EXPECT_EQ(ReadAll(dir / "game/SaveDel.ini"), ini);  // offered again at the next start
    // The box names only the file that could not be deleted.
    EXPECT_EQ(CountOf(log, "msgbox: Title | Could not delete the saved data:\\nb.sav -> ok"), 1) << log;
}

TEST_F(SaveDelTest, IniNamedInAnotherLetterCaseIsRead) {
    WriteText(dir / "game/savedel.INI", "[SaveDel]\r\nDelFileCount=1\r\nDelFileName0000=a.sav\r\nDelFlg=1\r\n");
    WriteText(dir / "game/save/a.sav", "A");
    std::string log;
    EXPECT_EQ(Run("yes", &log), SaveDelOutcome::Deleted);
    EXPECT_EQ(CountOf(log, kQuestion), 1) << log;
    EXPECT_FALSE(fs::exists(dir / "game/save/a.sav"));
    // The ini is removed under the name it really has on disk, not under the usual spelling.
    EXPECT_FALSE(fs::exists(dir / "game/savedel.INI"));
}

TEST(SaveFolderTest, NestedSubFolderIsCreatedAndUnsafePartsDropped) {
    TempDir dir;
    std::string game = (dir / "game").string();
    fs::create_directories(game);
    struct Case { std::string sub; std::string expected; };
    // Unsafe parts are dropped and the rest is kept, so "..\..\escape" becomes "escape" and
    // "/abs/x" becomes "abs/x", both below the game folder. An empty name means the game folder
    // itself.
    const Case cases[] = {
        {"", game},
        {"save", game + "/save"},
        {"save\\slot1", game + "/save/slot1"},
        {"..\\..\\escape", game + "/escape"},
        {"/abs/x", game + "/abs/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrepareSaveFolder(game, c.sub, "T"), c.expected) << c.sub;
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(SaveFolderTest, UnwritableGameFolderMovesSavesBelowTheUserDataFolder) {
    TempDir dir;
    std::string userData = (dir / "xdg").string();
    const char* old = getenv("XDG_DATA_HOME");
    // Copied before setenv is called, because the pointer from getenv may no longer hold the old
    // value afterwards. From then on old only tells whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", userData.c_str(), 1);
    // Nothing can be created below /proc, whoever runs the test.
    std::string folder = PrepareSaveFolder("/proc/zarn-no-such-game", "save\\a", "My: Game?");
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    // rfind with position 0 can only match at the very start, so this tests that the path begins
    // with the user data folder.
    EXPECT_EQ(folder.rfind(userData, 0), 0u) << folder;
    // The title becomes one folder name, with ':' and '?' replaced by '_', and the sub folders
    // follow below it.
    EXPECT_NE(folder.find("/My_ Game_/save/a"), std::string::npos) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(SaveFolderTest, TitleFolderNameIsAlwaysAUsableName) {
    EXPECT_EQ(TitleFolderName("Game"), "Game");
    // Each separator or character that Windows forbids in names turns into one '_', so the title
    // cannot open further folders.
    EXPECT_EQ(TitleFolderName("a/b\\c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
    // The replacement name has to be the same on each call, or saves would not be found again.
    EXPECT_EQ(TitleFolderName(".."), TitleFolderName(".."));
    EXPECT_EQ(TitleFolderName("..").rfind("game-", 0), 0u);
    EXPECT_EQ(TitleFolderName("").rfind("game-", 0), 0u);
    // Two unusable titles still get different names, so their games do not share a folder.
    EXPECT_NE(TitleFolderName("."), TitleFolderName(".."));
    EXPECT_EQ(TitleFolderName("\x83\x5C"), "ソ");  // the trail byte 0x5C is no separator
}

// The probe that tells whether the game folder can take saves never opens an existing name: a
// link named like an earlier probe is left alone, and so is what it points to.
TEST(SaveFolderTest, WriteProbeLeavesALinkOfItsOldNameAndItsTargetAlone) {
    TempDir dir;
    const std::string game = (dir / "game").string();
    fs::create_directories(dir / "game/save");
    WriteText(dir / "precious.txt", "keep me");
    // Opening this name for writing would go through the link and change precious.txt.
    fs::create_symlink(dir / "precious.txt", dir / "game/save/.zarn-write-probe");
    EXPECT_EQ(PrepareSaveFolder(game, "save", "T"), game + "/save");
    EXPECT_EQ(ReadAll(dir / "precious.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "game/save/.zarn-write-probe"));
    // The link is the one entry expected; the iterator leaves out "." and "..".
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir / "game/save")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no probe left behind
}

// A save folder that the user keeps behind a link serves as it is.
TEST(SaveFolderTest, SaveFolderBehindALinkIsUsedAsItIs) {
    TempDir dir;
    const std::string game = (dir / "game").string();
    fs::create_directories(dir / "game");
    fs::create_directories(dir / "bigdisk/saves");
    fs::create_directory_symlink(dir / "bigdisk/saves", dir / "game/save");
    // The returned path keeps the name of the link and is not resolved to its target.
    EXPECT_EQ(PrepareSaveFolder(game, "save\\slot", "T"), game + "/save/slot");
    EXPECT_TRUE(fs::is_directory(dir / "bigdisk/saves/slot"));
}

// Where "SaveDel.ini" may delete: only regular files of the save folder itself, and only when
// that folder (links resolved) lies in the game folder or the user data folder.
TEST_F(SaveDelTest, DeletesOnlyRegularFilesOfASaveFolderInsideTheGameOrUserData) {
    struct Case {
        const char* name;
        const char* saveTarget;  // where game/save leads ("" = a plain folder)
        SaveDelOutcome outcome;
        bool asked;
        bool deleted;  // a.sav is gone
    };
    const Case cases[] = {
        {"plain save folder", "", SaveDelOutcome::Deleted, true, true},
        {"link to a folder of the game", "game/real", SaveDelOutcome::Deleted, true, true},
        {"link into the user data folder", "xdg/zarn/Title/save", SaveDelOutcome::Deleted, true, true},
        {"link to a folder outside both", "elsewhere", SaveDelOutcome::FolderOutside, false, false},
    };
    const std::string ini = "[SaveDel]\r\nDelFileCount=1\r\nDelFileName0000=a.sav\r\nDelFlg=1\r\n";
    const std::string xdg = (dir / "xdg").string();
    const char* old = getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // Has to be set before Run, so that the xdg folder made here counts as the user data folder.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link but not what it leads to, so the possible targets are cleared
        // separately.
        fs::remove_all(dir / "game");
        fs::remove_all(dir / "xdg");
        fs::remove_all(dir / "elsewhere");
        // Writing the ini also creates the game folder, which has to exist before the link is put
        // into it.
        WriteText(dir / "game/SaveDel.ini", ini);
        fs::path files = dir / "game/save";
        // An empty target leaves game/save to be created as a plain folder when a.sav is written.
        if (c.saveTarget[0]) {
            files = dir / c.saveTarget;
            fs::create_directories(files);
            fs::create_directory_symlink(files, dir / "game/save");
        }
        WriteText(files / "a.sav", "A");
        std::string log;
        EXPECT_EQ(Run("yes", &log), c.outcome);
        EXPECT_EQ(CountOf(log, kQuestion), c.asked ? 1 : 0) << log;
        // Looks at the file in the target folder itself, not through the link.
        EXPECT_EQ(fs::exists(files / "a.sav"), !c.deleted);
        // A save folder outside both places keeps the ini as well as the save.
        EXPECT_EQ(fs::exists(dir / "game/SaveDel.ini"), !c.deleted);
        if (c.outcome == SaveDelOutcome::FolderOutside) {
            EXPECT_NE(log.find("outside the game folder and the user data folder"), std::string::npos) << log;
            // The message names the folder the link leads to, not only game/save.
            EXPECT_NE(log.find((dir / "elsewhere").string()), std::string::npos) << log;
        }
    }
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

TEST_F(SaveDelTest, ListedNamesThatAreLinksAreNeitherFollowedNorDeleted) {
    WriteText(dir / "game/SaveDel.ini", "[SaveDel]\r\nDelFileCount=2\r\nDelFileName0000=a.sav\r\n"
                                        "DelFileName0001=b.sav\r\nDelFlg=1\r\n");
    WriteText(dir / "outside.sav", "X");
    fs::create_directories(dir / "game/save");
    // The target is a regular file, so a check that followed the link would accept a.sav.
    fs::create_symlink(dir / "outside.sav", dir / "game/save/a.sav");
    // An empty folder can be removed like a file by some calls, so the kind of entry has to be
    // checked before deleting.
    fs::create_directory(dir / "game/save/b.sav");  // a folder of that name
    std::string log;
    // Nothing listed is a regular file: nothing is asked, the list goes.
    EXPECT_EQ(Run("yes", &log), SaveDelOutcome::NothingListed);
    EXPECT_EQ(CountOf(log, kQuestion), 0) << log;
    EXPECT_TRUE(fs::is_symlink(dir / "game/save/a.sav"));
    EXPECT_EQ(ReadAll(dir / "outside.sav"), "X");
    EXPECT_TRUE(fs::is_directory(dir / "game/save/b.sav"));
    EXPECT_FALSE(fs::exists(dir / "game/SaveDel.ini"));
}

}  // namespace
