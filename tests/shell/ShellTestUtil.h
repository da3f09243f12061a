// Helpers of the shell tests: temporary folders, small files, headless platform set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/Platform.h"

namespace shelltest {

namespace fs = std::filesystem;

// A fresh folder below the system temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("zarn-shell-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    fs::path operator/(const std::string& s) const { return path_ / s; }
private:
    fs::path path_;
};

inline void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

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
