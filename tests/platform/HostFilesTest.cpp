/*
 * Exercises the host file calls on real temporary folders: turning game paths into host paths,
 * listing, ranged reads, atomic and appending writes, deletion, a write probe and folder checks
 * that resolve links. Each test fills its own TempFolder, makes its calls and, where they change
 * something, looks at the disk again through std::filesystem or a plain stream, so that a call's
 * own report is not the only evidence. Several tests run a table of cases through one shared set
 * of checks. Calls that might hang on a FIFO or an endless device run in a forked child under an
 * alarm, and only their outcome comes back.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TempFolder.h"

namespace {

// Replaces what the file held. The stream closes on return, so the text is on disk before the next
// call looks; the parent folder must already exist.
void Touch(const std::string& path, const std::string& text = "x") {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

TEST(HostFiles, GamePathsAreFoundWhateverTheirCase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "Data/表");  // folder name with a 0x5C second byte
    Touch(dir / "Data/表/Seen0001.SDT");
    Touch(dir / "Data/cg.dat");

    // The first path holds the bytes 95 5C, one character whose second byte equals a backslash.
    // Splitting at each 5C byte would cut that character in two and miss the folder, so the
    // separators have to be found character by character.
    struct Case {
        std::string gamePath;  // CP932, backslashes
        std::string expected;  // below dir
    } cases[] = {
        {"data\\\x95\x5C\\seen0001.sdt", "Data/表/Seen0001.SDT"},
        {"DATA\\CG.DAT", "Data/cg.dat"},
        {"Data/cg.dat", "Data/cg.dat"},
        {"data\\missing\\Seen0001.sdt", "Data/missing/Seen0001.sdt"},  // the rest as written
        {"data\\", "Data/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveHostPath(dir.path(), c.gamePath), dir / c.expected) << c.gamePath;
        // The same file is also asked for with the folder's own host path in front, joined by a
        // backslash; the result must not differ.
        EXPECT_EQ(ResolveHostPath(dir.path() + "\\" + c.gamePath), dir / c.expected) << c.gamePath;
    }
    EXPECT_TRUE(HostFileExists(ResolveHostPath(dir.path(), "DATA\\\x95\x5C\\SEEN0001.sdt")));
}

TEST(HostFiles, ListingMatchesPrefixAndSuffixInAFixedOrder) {
    TempFolder dir;
    for (const char* name : {"cg2.dat", "CG10.DAT", "cg.dat", "Cg-a.dat", "cgb.Dat", "cg.txt", "seen.dat", "xcg.dat"}) {
        Touch(dir / name);
    }
    // A folder whose name fits both prefix and suffix, to show that only files are listed.
    std::filesystem::create_directory(dir / "cgdir.dat");
    // Case plays no part in this order, and the suffix is left out of it: "cg" comes before
    // "cg-a", although "-" sorts before "." in the full names. Digits compare as characters, so 10
    // stands before 2.
    std::vector<std::string> expected = {"cg.dat", "Cg-a.dat", "CG10.DAT", "cg2.dat", "cgb.Dat"};
    EXPECT_EQ(ListHostFiles(dir.path(), "cg", ".dat"), expected);
    EXPECT_EQ(ListHostFiles(dir.path(), "CG", ".DAT"), expected);
    EXPECT_TRUE(ListHostFiles(dir / "none", "cg", ".dat").empty());
}

TEST(HostFiles, ReadsWholeFilesAndCheckedRanges) {
    TempFolder dir;
    Touch(dir / "f.bin", "0123456789");
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadHostFileRange(dir / "f.bin", 2, 3, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "234");
    // An empty range exactly at the end (10 + 0 = 10) is valid, while the next one ends at 8 + 3 =
    // 11, past the 10 bytes.
    EXPECT_TRUE(ReadHostFileRange(dir / "f.bin", 10, 0, &out));
    EXPECT_FALSE(ReadHostFileRange(dir / "f.bin", 8, 3, &out));
    // The wrapped sum is 1, which a check of offset + size against the file size would let
    // through.
    EXPECT_FALSE(ReadHostFileRange(dir / "f.bin", ~0ull, 2, &out));  // offset + size wraps
    EXPECT_EQ(GetHostFileSize(dir / "f.bin"), 10);
    EXPECT_EQ(GetHostFileSize(dir / "none"), -1);
    EXPECT_FALSE(ReadHostFile(dir.path(), &out));  // a folder is no file
}

TEST(HostFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const std::string target = dir / "Save.$$$";
    Touch(target, "old contents");
    const std::string data = "new";
    ASSERT_TRUE(WriteHostFileAtomic(target, data.data(), data.size()));
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadHostFile(target, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "new");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(WriteHostFileAtomic(dir / "no/such/folder/f", data.data(), data.size()));
    EXPECT_TRUE(CreateHostDirectory(dir / "a/b/c"));
    // Creating a folder that already exists counts as success.
    EXPECT_TRUE(CreateHostDirectory(dir / "a/b/c"));
    EXPECT_TRUE(HostDirectoryExists(dir / "a/b/c"));
    EXPECT_TRUE(DeleteHostFile(target));
    EXPECT_FALSE(HostFileExists(target));
}

std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Looks at the entry itself. A missing name gives false instead of an exception, so a false result
// alone does not show that a file is there.
bool IsLink(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(path, ec);
}

TEST(HostFiles, WritesAndDeletionsNeverFollowALinkInTheLastComponent) {
    struct Case {
        const char* name;
        // Gets the link's path and the folder around it; only the copy needs the folder, to find
        // its source.
        std::function<bool(const std::string& link, const std::string& folder)> run;
        bool succeeds;      // the call reports success
        bool linkReplaced;  // the link is now a regular file of its own (renamed over it)
    } cases[] = {
        {"WriteHostFile", [](const std::string& l, const std::string&) { return WriteHostFile(l, "new", 3); }, false, false},
        {"WriteHostFileAtomic", [](const std::string& l, const std::string&) { return WriteHostFileAtomic(l, "new", 3); },
         true, true},
        {"CopyHostFile", [](const std::string& l, const std::string& d) { return CopyHostFile(d + "/source", l); }, true, true},
        {"OpenHostFileForAppending", [](const std::string& l, const std::string&) {
             std::FILE* f = OpenHostFileForAppending(l, false);
             if (f) std::fclose(f);
             return f != nullptr;
         }, false, false},
        {"OpenHostFileForAppending truncating", [](const std::string& l, const std::string&) {
             // Truncating through the link would empty the target, which the shared check of its
             // contents would show.
             std::FILE* f = OpenHostFileForAppending(l, true);
             if (f) std::fclose(f);
             return f != nullptr;
         }, false, false},
        {"DeleteHostRegularFile", [](const std::string& l, const std::string&) { return DeleteHostRegularFile(l); }, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, because some calls replace the link that the next case needs.
        TempFolder dir;
        Touch(dir / "target", "keep me");
        Touch(dir / "source", "new");
        std::filesystem::create_directory(dir / "game");
        std::filesystem::create_symlink(dir / "target", dir / "game/file");
        EXPECT_EQ(c.run(dir / "game/file", dir.path()), c.succeeds);
        EXPECT_EQ(Contents(dir / "target"), "keep me");
        if (c.linkReplaced) {
            EXPECT_FALSE(IsLink(dir / "game/file"));
            EXPECT_EQ(Contents(dir / "game/file"), "new");
        } else {
            EXPECT_TRUE(IsLink(dir / "game/file"));
        }
        // The link leads to a regular file, yet it must not count as one; only a call that renamed
        // its own file over it makes this true.
        EXPECT_EQ(HostRegularFileExistsNoFollow(dir / "game/file"), c.linkReplaced);
    }
}

TEST(HostFiles, AppendingOpenCreatesTruncatesAndAppendsRegularFiles) {
    TempFolder dir;
    const std::string log = dir / "log.csv";
    std::FILE* f = OpenHostFileForAppending(log, false);
    ASSERT_NE(f, nullptr);
    std::fputs("one\n", f);
    // Closing flushes the text, so the second open appends after it and Contents sees both lines.
    std::fclose(f);
    f = OpenHostFileForAppending(log, false);
    ASSERT_NE(f, nullptr);
    std::fputs("two\n", f);
    std::fclose(f);
    EXPECT_EQ(Contents(log), "one\ntwo\n");
    f = OpenHostFileForAppending(log, true);
    ASSERT_NE(f, nullptr);
    std::fputs("three\n", f);
    std::fclose(f);
    EXPECT_EQ(Contents(log), "three\n");
    EXPECT_TRUE(HostRegularFileExistsNoFollow(log));
    EXPECT_TRUE(DeleteHostRegularFile(log));
    EXPECT_FALSE(HostRegularFileExistsNoFollow(log));
    EXPECT_FALSE(DeleteHostRegularFile(dir.path()));  // a folder stays
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// Runs fn in a child process that an alarm ends when fn blocks: "blocked", or fn's result.
std::string RunBounded(const std::function<bool()>& fn) {
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // it could write a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        ::_exit(fn() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child leaves the alarm's default action in place, so a blocked call dies of SIGALRM
    // after 20 seconds; otherwise exit code 1 carries true and 0 false.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "blocked";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? "true" : "false";
}

TEST(HostFiles, FifosAndDevicesAreRefusedWithoutBlocking) {
    TempFolder dir;
    const std::string fifo = dir / "system.dat";
    // Opening a FIFO normally waits for the other end, which nobody opens here, and reading
    // /dev/zero to its end would never finish.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.dat");
    for (const std::string& path : {fifo, dir / "zero.dat"}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> out;
        // The child fills its own copy of out, so only the returned word can be checked here.
        EXPECT_EQ(RunBounded([&] { return ReadHostFile(path, &out); }), "false");
        EXPECT_EQ(RunBounded([&] { return ReadHostFileRange(path, 0, 4, &out); }), "false");
        EXPECT_EQ(RunBounded([&] { return WriteHostFile(path, "x", 1); }), "false");
        EXPECT_EQ(RunBounded([&] {
                      std::FILE* f = OpenHostFileForAppending(path, true);
                      if (f) std::fclose(f);
                      return f != nullptr;
                  }),
                  "false");
        EXPECT_EQ(GetHostFileSize(path), -1);
        EXPECT_FALSE(HostFileExists(path));
    }
    // A FIFO is never replaced by a failed write.
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(HostFiles, WriteProbeMakesAFreshFileAndLeavesWhatIsThereAlone) {
    TempFolder dir;
    Touch(dir / "precious", "data");
    std::filesystem::create_directory(dir / "save");
    // Names an earlier probe used, as links and files.
    std::filesystem::create_symlink(dir / "precious", dir / "save/.zarn-write-probe");
    Touch(dir / "save/.zarn-write-probe-0000000000000000", "mine");
    EXPECT_TRUE(ProbeHostFolderWritable(dir / "save"));
    EXPECT_EQ(Contents(dir / "precious"), "data");
    EXPECT_EQ(Contents(dir / "save/.zarn-write-probe-0000000000000000"), "mine");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "save")) {
        (void)e;
        ++entries;
    }
    // The two entries are the link and the file put there above.
    EXPECT_EQ(entries, 2);  // the probe is gone again
    EXPECT_FALSE(ProbeHostFolderWritable(dir / "missing"));
    EXPECT_FALSE(ProbeHostFolderWritable("/proc"));  // nobody may create files there
}

TEST(HostFiles, PathsWithinAFolderAreJudgedWithTheirLinksResolved) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "game/real");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "game/real", dir / "game/inner");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "game/out");
    std::filesystem::create_directory_symlink(dir / "game", dir / "gamelink");
    // The path with ".." begins with the root's text but climbs from real to game to the temporary
    // folder and ends in outside, so comparing the written paths is not enough.
    struct Case {
        std::string path, root;
        bool within;
    } cases[] = {
        {dir / "game", dir / "game", true},
        {dir / "game/real", dir / "game", true},
        {dir / "game/inner", dir / "game", true},
        {dir / "game/out", dir / "game", false},
        {dir / "game/real/../../outside", dir / "game", false},
        {dir / "gamelink/real", dir / "game", true},
        {dir / "game/real", dir / "gamelink", true},
        {dir / "outside", dir / "game", false},
        {dir / "game/missing", dir / "game", false},
        {dir / "gamex", dir / "game", false},
        {dir / "game/real", "/", true},
    };
    // A sibling whose name merely starts with "game": a bare prefix comparison would take it for
    // something inside. The table above only built path strings, so creating it here is early
    // enough.
    std::filesystem::create_directory(dir / "gamex");
    for (const Case& c : cases) EXPECT_EQ(IsHostPathWithin(c.path, c.root), c.within) << c.path << " in " << c.root;
    EXPECT_EQ(RealHostPath(dir / "game/inner"), RealHostPath(dir / "game/real"));
    EXPECT_EQ(RealHostPath(dir / "none"), "");
}

}  // namespace
