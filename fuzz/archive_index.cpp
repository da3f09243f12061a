// Fuzz target: the archive index reader (plain and scrambled), with the file size taken as the
// input's size or claimed larger or smaller than it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/DataFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte picks the claimed file size: the real size, or a few bytes more or less.
    const int delta = static_cast<int>(data[0] % 9) - 4;
    ++data;
    --size;
    uint64_t fileSize = size;
    if (delta < 0 && fileSize >= static_cast<uint64_t>(-delta)) fileSize -= static_cast<uint64_t>(-delta);
    if (delta > 0) fileSize += static_cast<uint64_t>(delta);
    ArchiveIndex index;
    std::string error;
    if (ParseArchiveIndex(data, size, fileSize, 0x12345678u, &index, &error)) {
        for (const ArchiveEntry& e : index.entries) {
            // Every kept entry lies inside the claimed file.
            if (index.dataStart + e.offset + e.size > fileSize) __builtin_trap();
            if (!std::memchr(e.name, 0, sizeof e.name)) __builtin_trap();
        }
    }
    return 0;
}
