/*
 * Lays out an archive in memory in two passes. The first checks the names and adds up the sizes,
 * so a refused archive leaves the output empty. The second fills a zeroed buffer with one
 * fixed-size record per entry and copies the contents behind the index. ParseArchiveIndex reads
 * this same layout, so the two must change together.
 */
#include "common/ArchiveFormat.h"

#include <cstring>

#include "common/KeyScheme.h"

namespace {

// Low byte first on any host: 0x0000010C is stored as 0C 01 00 00.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool BuildArchive(const std::vector<ArchiveSourceEntry>& entries, bool scrambled, uint32_t keyCode,
                  std::vector<uint8_t>* out, std::string* error) {
    // 260 bytes of name, then 4 of offset and 4 of size.
    constexpr size_t ENTRY = 268;
    out->clear();
    if (entries.empty()) scrambled = true;
    const uint64_t indexSize = ENTRY * entries.size();
    const uint64_t head = scrambled ? 8 : 4;
    uint64_t total = head + indexSize;
    for (const auto& e : entries) {
        if (e.name.empty() || e.name.size() >= 260 || e.name.find('\0') != std::string::npos) {
            if (error) *error = "archive entry name '" + e.name + "' is empty or longer than 259 bytes";
            return false;
        }
        if (e.name.find('/') != std::string::npos || e.name.find('\\') != std::string::npos) {
            // A backslash could be a trail byte of a two-byte character: check byte by byte.
            bool bad = false;
            for (size_t i = 0; i < e.name.size(); ++i) {
                uint8_t b = static_cast<uint8_t>(e.name[i]);
                if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
                    ++i;
                    continue;
                }
                if (b == '/' || b == '\\') bad = true;
            }
            if (bad) {
                if (error) *error = "archive entry name '" + e.name + "' holds a folder part";
                return false;
            }
        }
        total += e.bytes.size();
    }
    // Checked in 64 bits before the casts below cut sizes and offsets to 32.
    if (total > 0xFFFFFFFFull || indexSize > 0xFFFFFFFFull) {
        if (error) *error = "archive larger than 4 GiB";
        return false;
    }
    // The zero fill also ends and pads the names, which are copied without a terminator.
    out->assign(static_cast<size_t>(total), 0);
    uint8_t* p = out->data();
    if (scrambled) {
        PutU32(p, 0);
        PutU32(p + 4, static_cast<uint32_t>(indexSize));
    } else {
        PutU32(p, static_cast<uint32_t>(indexSize));
    }
    // Counts from the end of the index, not from the file start: entries of 10 and 20 bytes get
    // offsets 0 and 10.
    uint32_t offset = 0;
    uint8_t* data = p + head + indexSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        uint8_t* rec = p + head + ENTRY * i;
        std::memcpy(rec, e.name.data(), e.name.size());
        uint32_t off = offset, size = static_cast<uint32_t>(e.bytes.size());
        if (scrambled) {
            // One value per name covers both fields; the reader applies the same XOR to undo it.
            uint32_t v = ArchiveScrambleValue(e.name.c_str(), keyCode);
            off ^= v;
            size ^= v;
        }
        PutU32(rec + 260, off);
        PutU32(rec + 264, size);
        if (!e.bytes.empty()) std::memcpy(data + offset, e.bytes.data(), e.bytes.size());
        offset += static_cast<uint32_t>(e.bytes.size());
    }
    return true;
}
