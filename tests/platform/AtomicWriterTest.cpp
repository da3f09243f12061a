// The streaming crash-safe writer on the real file system: pieces written one after another
// arrive whole under the target's name; a write that fails part way (the file size limit
// standing in for a full disk), a rename that fails, or a writer dropped before its commit
// leave the old file as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Platform.h"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Touch(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The process's file size limit lowered for one scope (writes beyond it fail with EFBIG, as
// on a full disk, instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    sighandler_t oldSignal_ = SIG_DFL;
};

const std::string kBig(200000, 'x');  // longer than the size limit of the full-disk case

TEST(HostAtomicWriter, PiecesArriveWholeUnderTheTargetsName) {
    TempFolder dir;
    const std::string target = dir / "slot.sav";
    Touch(target, "old save");
    HostAtomicWriter w;
    ASSERT_TRUE(w.Open(target));
    // The temporary file lies beside the target and the target is untouched until the commit.
    EXPECT_EQ(std::filesystem::path(w.TempPath()).parent_path(), std::filesystem::path(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(w.TempPath()));
    EXPECT_TRUE(w.Write("head:", 5));
    EXPECT_TRUE(w.Write(kBig.data(), kBig.size()));
    EXPECT_TRUE(w.Write("", 0));
    EXPECT_TRUE(w.Write(":tail", 5));
    EXPECT_EQ(Contents(target), "old save");
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(Contents(target), "head:" + kBig + ":tail");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"slot.sav"});
    // A committed writer takes no more pieces.
    EXPECT_FALSE(w.Write("more", 4));
    EXPECT_FALSE(w.Commit());
    EXPECT_EQ(Contents(target), "head:" + kBig + ":tail");
}

TEST(HostAtomicWriter, EveryFailureLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        // Runs the writer against target in folder; returns whether Commit reported success.
        std::function<bool(HostAtomicWriter& w, const std::string& target)> run;
        bool targetIsFolder;  // the target is a folder holding one file (a rename over it fails)
    } cases[] = {
        {"a write fails part way (full disk)",
         [](HostAtomicWriter& w, const std::string& target) {
             if (!w.Open(target)) return true;  // reported below as a wrong result
             bool wrote;
             {
                 FileSizeLimit limit(4096);
                 wrote = w.Write(kBig.data(), kBig.size());
             }
             EXPECT_FALSE(wrote);
             EXPECT_FALSE(w.Ok());
             // Later pieces are refused too, even the ones that would now fit.
             EXPECT_FALSE(w.Write("x", 1));
             return w.Commit();
         },
         false},
        {"the rename fails",
         [](HostAtomicWriter& w, const std::string& target) {
             if (!w.Open(target)) return true;
             EXPECT_TRUE(w.Write("new", 3));
             return w.Commit();
         },
         true},
        {"dropped before its commit",
         [](HostAtomicWriter& w, const std::string& target) {
             if (!w.Open(target)) return true;
             EXPECT_TRUE(w.Write(kBig.data(), kBig.size()));
             w.Abandon();
             return w.Commit();
         },
         false},
        {"the folder does not exist",
         [](HostAtomicWriter& w, const std::string& target) {
             EXPECT_FALSE(w.Open(target + ".d/no/such/file"));
             EXPECT_FALSE(w.Write("new", 3));
             return w.Commit();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string target = dir / "slot.sav";
        if (c.targetIsFolder) {
            std::filesystem::create_directory(target);
            Touch(target + "/inside", "kept");
        } else {
            Touch(target, "old save");
        }
        {
            HostAtomicWriter w;
            EXPECT_FALSE(c.run(w, target));
            EXPECT_FALSE(w.Ok());
        }
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"slot.sav"});
        if (c.targetIsFolder)
            EXPECT_EQ(Contents(target + "/inside"), "kept");
        else
            EXPECT_EQ(Contents(target), "old save");
    }
}

// A writer going out of scope without its commit removes its temporary file.
TEST(HostAtomicWriter, ADroppedWriterRemovesItsTemporaryFile) {
    TempFolder dir;
    const std::string target = dir / "slot.sav";
    Touch(target, "old save");
    std::string temp;
    {
        HostAtomicWriter w;
        ASSERT_TRUE(w.Open(target));
        ASSERT_TRUE(w.Write("new", 3));
        temp = w.TempPath();
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"slot.sav"});
    EXPECT_EQ(Contents(target), "old save");
}

}  // namespace
