#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace
