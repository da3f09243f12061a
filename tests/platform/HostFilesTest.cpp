#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"

namespace {

void Touch(const std::string& path, const std::string& text = "x") {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

TEST(HostFiles, GamePathsAreFoundWhateverTheirCase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "Data/表");  // folder name with a 0x5C second byte
    Touch(dir / "Data/表/Seen0001.SDT");
    Touch(dir / "Data/cg.dat");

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
        EXPECT_EQ(ResolveHostPath(dir.path() + "\\" + c.gamePath), dir / c.expected) << c.gamePath;
    }
    EXPECT_TRUE(HostFileExists(ResolveHostPath(dir.path(), "DATA\\\x95\x5C\\SEEN0001.sdt")));
}

TEST(HostFiles, ListingMatchesPrefixAndSuffixInAFixedOrder) {
    TempFolder dir;
    for (const char* name : {"cg2.dat", "CG10.DAT", "cg.dat", "Cg-a.dat", "cgb.Dat", "cg.txt", "seen.dat", "xcg.dat"}) {
        Touch(dir / name);
    }
    std::filesystem::create_directory(dir / "cgdir.dat");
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
    EXPECT_TRUE(ReadHostFileRange(dir / "f.bin", 10, 0, &out));
    EXPECT_FALSE(ReadHostFileRange(dir / "f.bin", 8, 3, &out));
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
    EXPECT_TRUE(CreateHostDirectory(dir / "a/b/c"));
    EXPECT_TRUE(HostDirectoryExists(dir / "a/b/c"));
    EXPECT_TRUE(DeleteHostFile(target));
    EXPECT_FALSE(HostFileExists(target));
}

}  // namespace
