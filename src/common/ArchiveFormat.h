// Writing archives (the reader is in shell/DataFiles.h). Shared by zarntool and tests that
// need an archive built from their own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveSourceEntry {
    std::string name;            // entry name as stored (CP932, no folder part, < 260 bytes)
    std::vector<uint8_t> bytes;  // the entry's contents
};

// Builds an archive file image: the index in entry order, then the entries' bytes back to back
// in the same order. scrambled: first word 0, then the index size, offsets and sizes XORed with
// ArchiveScrambleValue(name, keyCode). An archive without entries is written as a scrambled
// empty index (8 zero bytes), since a plain index size of 0 would read as the scrambled mark.
// false (with *error) for a name that is empty, too long or holds a path separator, or an
// archive that would exceed 4 GiB.
bool BuildArchive(const std::vector<ArchiveSourceEntry>& entries, bool scrambled, uint32_t keyCode,
                  std::vector<uint8_t>* out, std::string* error);
