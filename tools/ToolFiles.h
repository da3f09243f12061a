// Small file helpers shared by the tool's writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SystemDat;

bool ReadToolFile(const std::string& path, std::vector<uint8_t>* out, std::string* error);
// Writes the file, creating its parent folders.
bool WriteToolFile(const std::string& path, const void* data, size_t size, std::string* error);
inline bool WriteToolFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteToolFile(path, bytes.data(), bytes.size(), error);
}
// The system.dat of the current manifest (set by the "sysdat" directive) or read from a file.
// The key string is corrected, as the runtime holds it.
bool LoadToolSystemDat(const std::string& path, SystemDat* out, std::string* error);
// The corrected key string and the game code length of a definition (the runtime's key form).
std::string ToolCorrectedKey(const SystemDat& sd);
