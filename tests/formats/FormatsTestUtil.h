// Helpers of the format tests: temporary folders, little-endian byte writers, running zarntool.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace formatstest {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("zarn_formats_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    std::filesystem::path operator/(const std::string& s) const { return path / s; }
};

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::filesystem::path& p, const std::string& text) {
    WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutLe(std::vector<uint8_t>& v, size_t at, uint64_t value, int width) {
    if (v.size() < at + width) v.resize(at + width, 0);
    for (int i = 0; i < width; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void AppendLe(std::vector<uint8_t>& v, uint64_t value, int width) { PutLe(v, v.size(), value, width); }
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
        auto b = ReadBytes(errPath);
        errText->assign(b.begin(), b.end());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace formatstest
