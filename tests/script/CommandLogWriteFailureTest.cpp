// The command log on a disk that takes no more: the first failed write is said once on
// standard error, and the script goes on. The process's file size limit makes the writes fail
// for real (as a full disk does), with SIGXFSZ ignored so that they fail instead of ending us.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "LoggedEngine.h"

namespace {

namespace fs = std::filesystem;

// Lowers the file size limit for the life of the object (writes past it fail with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit now = old_;
        now.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &now) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(LoggedEngineTest, CommandLogWriteFailureIsReportedOnceOnStandardError) {
    ResetCommandLog();
    TraceState t;
    t.procText = "[Proc=0000 Seen0001 -MainProcSeen=0001-]";
    const std::string first = "0000000000,000," + t.procText + "   Cmd0";
    std::string err;
    {
        FileSizeLimit limit(first.size() + 2 + 10);  // the first line and a little more
        ASSERT_TRUE(limit.ok());
        testing::internal::CaptureStderr();
        for (int i = 0; i < 6; ++i) {
            t.text = "Cmd" + std::to_string(i);
            WriteDebugLog(t, 0, 0);
            t.errorText = "error " + std::to_string(i);
            WriteDebugLog(t, 1, 0);
        }
        err = testing::internal::GetCapturedStderr();
    }
    size_t at = err.find("zarn: the command log ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("zarn: the command log ", at + 1), std::string::npos) << err;  // once
    EXPECT_NE(err.find((dir_ / "Zarn_Log1.csv").string()), std::string::npos) << err;
    const std::vector<std::string> lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), first);
    // With room again the log goes on without another word.
    testing::internal::CaptureStderr();
    t.text = "After";
    WriteDebugLog(t, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ResetCommandLog();
}

}  // namespace
