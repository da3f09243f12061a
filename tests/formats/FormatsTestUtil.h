// Helpers of the format tests: temporary folders, little-endian byte writers, running zarntool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/Files.h"

namespace formatstest {

using zarntest::ReadBytes;
using zarntest::TempDir;
using zarntest::WriteBytes;
using zarntest::WriteText;

// Stores the low width bytes of value from offset at, lowest first, and zero-fills the gap when
// the vector has to grow. On an empty vector, PutLe(v, 2, 0x1234, 2) leaves 00 00 34 12. width
// must not exceed 8, as a shift by 64 bits or more is undefined.
inline void PutLe(std::vector<uint8_t>& v, size_t at, uint64_t value, int width) {
    if (v.size() < at + width) v.resize(at + width, 0);
    for (int i = 0; i < width; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void AppendLe(std::vector<uint8_t>& v, uint64_t value, int width) { PutLe(v, v.size(), value, width); }
// A name longer than width is cut and gets no NUL; a shorter one is padded with zeros.
inline void AppendName(std::vector<uint8_t>& v, const std::string& name, size_t width) {
    size_t at = v.size();
    v.resize(at + width, 0);
    for (size_t i = 0; i < name.size() && i < width; ++i) v[at + i] = static_cast<uint8_t>(name[i]);
}

// Runs zarntool with the arguments (each quoted); returns its exit status and its stderr.
inline int RunTool(const std::string& args, std::string* errText = nullptr) {
    TempDir tmp;
    std::string errPath = (tmp / "stderr.txt").string();
    std::string cmd = std::string("\"") + ZARN_TOOL_PATH + "\" " + args + " 2>\"" + errPath + "\" >/dev/null";
    int status = std::system(cmd.c_str());
    if (errText) {
        // Has to happen while tmp is in scope, since the file lies in its folder.
        auto b = ReadBytes(errPath);
        errText->assign(b.begin(), b.end());
    }
    // -1 means the shell could not be started or did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace formatstest
