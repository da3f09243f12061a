#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TempFolder.h"

namespace {

// Runs Acquire in a child process and reports: 0 = got the lock, 1 = another holds it,
// 2 = failed.
int AcquireInChild(const std::string& name) {
    pid_t pid = ::fork();
    if (pid == 0) {
        InstanceGuard guard;
        bool existed = false;
        bool ok = guard.Acquire(name, &existed);
        ::_exit(!ok ? 2 : existed ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(InstanceGuard, ASecondProcessSeesTheFirstUntilItLetsGo) {
    TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // A title with a 0x5C second byte names a lock like any other.
    const std::string title = std::string("zarn-test-\x95\x5C-") + std::to_string(::getpid());

    EXPECT_EQ(AcquireInChild(title), 0);  // nobody holds it; the child's lock died with it
    {
        InstanceGuard guard;
        bool existed = true;
        ASSERT_TRUE(guard.Acquire(title, &existed));
        EXPECT_FALSE(existed);
        EXPECT_TRUE(guard.Held());
        EXPECT_EQ(AcquireInChild(title), 1);
        EXPECT_EQ(AcquireInChild(title + "-other"), 0);
    }
    EXPECT_EQ(AcquireInChild(title), 0);  // released with the guard
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1); else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The runtime folders (XDG_RUNTIME_DIR, or zarn-<uid> below TMPDIR) that the guard must refuse
// rather than use: each gives no lock, no claim that another copy runs, and a line on standard
// error that names the folder and the reason.
TEST(InstanceGuard, RefusesARuntimeFolderThatIsNotTheUsersOwn) {
    const std::string uidName = "zarn-" + std::to_string(::getuid());
    struct Case {
        const char* name;
        bool viaXdg;  // the folder is XDG_RUNTIME_DIR; otherwise the fallback below TMPDIR
        std::function<std::string(const TempFolder&)> make;  // makes the folder, returns its path
        const char* reason;
    } cases[] = {
        {"runtime folder writable by others", true,
         [](const TempFolder& t) {
             ::chmod(t.path().c_str(), 0777);
             return t.path();
         },
         "can be written by other users"},
        {"runtime folder of another user", true,
         [](const TempFolder& t) {
             if (::geteuid() == 0) {
                 std::string f = t / "other";
                 ::mkdir(f.c_str(), 0700);
                 if (::chown(f.c_str(), 65534, 65534) != 0) return std::string();
                 return f;
             }
             return std::string("/");  // root's
         },
         "belongs to another user"},
        {"fallback folder readable and writable by its group", false,
         [uidName](const TempFolder& t) {
             std::string f = t / uidName;
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0770);
             return f;
         },
         "can be written by other users"},
        {"fallback folder is a link to a private folder", false,
         [uidName](const TempFolder& t) {
             std::string real = t / "real";
             ::mkdir(real.c_str(), 0700);
             std::filesystem::create_directory_symlink(real, t / uidName);
             return t / uidName;
         },
         "but a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base;
        const std::string folder = c.make(base);
        ASSERT_FALSE(folder.empty());
        const std::string tmp = base.path();
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.viaXdg ? &folder : nullptr);
        ScopedEnv tmpdir("TMPDIR", c.viaXdg ? nullptr : &tmp);
        InstanceGuard guard;
        bool existed = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(guard.Acquire("zarn-test-refused", &existed));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(existed);
        EXPECT_FALSE(guard.Held());
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find(folder), std::string::npos) << err;
        EXPECT_NE(guard.Problem().find(c.reason), std::string::npos) << guard.Problem();
        ::chmod(base.path().c_str(), 0700);
    }
}

TEST(InstanceGuard, FallbackFolderIsMadePrivateAndServesTheLock) {
    TempFolder base;
    const std::string tmp = base.path();
    ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", &tmp);
    const std::string title = "zarn-test-fallback-" + std::to_string(::getpid());
    InstanceGuard guard;
    bool existed = true;
    ASSERT_TRUE(guard.Acquire(title, &existed)) << guard.Problem();
    EXPECT_FALSE(existed);
    struct stat st;
    const std::string folder = base / ("zarn-" + std::to_string(::getuid()));
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(AcquireInChild(title), 1);
}

// A link named like the lock file (planted in the folder, or left over) is never followed:
// the file it points to keeps its contents, and the guard says why it holds nothing.
TEST(InstanceGuard, LockFileThatIsALinkIsRefusedAndItsTargetKept) {
    TempFolder runtime;
    const std::string path = runtime.path();
    ScopedEnv xdg("XDG_RUNTIME_DIR", &path);
    const std::string title = "zarn-test-link-" + std::to_string(::getpid());
    std::string lockName;
    {
        InstanceGuard guard;
        bool existed = false;
        ASSERT_TRUE(guard.Acquire(title, &existed));
        for (auto& e : std::filesystem::directory_iterator(runtime.path())) lockName = e.path().filename().string();
    }
    ASSERT_FALSE(lockName.empty());
    TempFolder elsewhere;
    const std::string target = elsewhere / "precious";
    std::ofstream(target, std::ios::binary) << "precious contents";
    std::filesystem::remove(runtime / lockName);
    std::filesystem::create_symlink(target, runtime / lockName);

    InstanceGuard guard;
    bool existed = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(guard.Acquire(title, &existed));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(existed);
    EXPECT_FALSE(guard.Held());
    EXPECT_NE(err.find(lockName), std::string::npos) << err;
    EXPECT_EQ(ReadText(target), "precious contents");
    EXPECT_TRUE(std::filesystem::is_symlink(runtime / lockName));
}

}  // namespace
