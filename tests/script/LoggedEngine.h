// The engine of EngineHarness.h with the CSV command log switched on, its files in a scratch
// folder of the test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "common/Files.h"

// The CR LF lines of a text; a last line without its CR LF is marked "<no CR LF>".
inline std::vector<std::string> CrLfLines(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t e = s.find("\r\n", at);
        if (e == std::string::npos) {
            out.push_back(s.substr(at) + "<no CR LF>");
            break;
        }
        out.push_back(s.substr(at, e - at));
        at = e + 2;
    }
    return out;
}

class LoggedEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("zarn_script_log_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        gDebugFolder = dir_.string();
        gDebugMode.store(true);
        gDebugLogSettings.enabled = 1;
    }
    void TearDown() override {
        EngineTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // The lines of Zarn_Log1.csv (generation 1) or Zarn_Log2.csv.
    std::vector<std::string> Log(int generation = 1) {
        return CrLfLines(zarntest::ReadAll(dir_ / (generation == 1 ? "Zarn_Log1.csv" : "Zarn_Log2.csv")));
    }

    std::filesystem::path dir_;
};
