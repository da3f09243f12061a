// Helpers of the shell tests: temporary folders, small files, headless platform set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Files.h"
#include "platform/Platform.h"

namespace shelltest {

namespace fs = std::filesystem;

using zarntest::ReadAll;
using zarntest::TempDir;
using zarntest::WriteText;

// Opens the headless platform with the given message box answers (comma list).
inline void InitHeadless(const std::string& answers) {
    setenv("ZARN_HEADLESS", "1", 1);
    if (answers.empty()) unsetenv("ZARN_MSGBOX"); else setenv("ZARN_MSGBOX", answers.c_str(), 1);
    unsetenv("ZARN_QUIT_MS");
    unsetenv("ZARN_FRAME_PNG");
    ASSERT_TRUE(InitPlatform());
}

// Number of non-overlapping occurrences of needle in hay.
inline int CountOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

}  // namespace shelltest
