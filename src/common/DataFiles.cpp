// Data file resolution: loose files, archives (plain and scrambled indexes), patch order and
// the "change_" expansion.
#include "common/DataFiles.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/KeyScheme.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"

std::atomic<uint8_t> gSelectCG[10] = {};
uint8_t gGroupInArchive[7] = {};

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(s[i]) != FoldAscii(prefix[i])) return false;
    return true;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The backslash that separates group and file: the first 0x5C that is not the second byte of
// a two-byte character.
size_t FindSeparator(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (IsCp932LeadByte(b)) {
            ++i;
            continue;
        }
        if (b == '\\') return i;
    }
    return std::string_view::npos;
}

std::string GroupName(int k) {
    const char* g = gSystemDat.def.groupNames[k];
    return std::string(g, BoundedLength(g, sizeof gSystemDat.def.groupNames[k]));
}

// A game path joined from group and name with a backslash (or the name alone).
std::string GamePath(std::string_view group, std::string_view name) {
    std::string p;
    if (!group.empty()) {
        p.assign(group);
        p.push_back('\\');
    }
    p.append(name);
    return p;
}

}  // namespace

bool IsSafeGameRelativePath(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] == '\\' || s[0] == '/') return false;
    if (s.size() >= 2 && s[1] == ':') return false;  // drive letter
    // Walk the components; 0x5C as the second byte of a two-byte character is no separator.
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        bool sep = (i == s.size());
        if (!sep) {
            uint8_t b = static_cast<uint8_t>(s[i]);
            if (IsCp932LeadByte(b)) {
                ++i;
                continue;
            }
            sep = (b == '\\' || b == '/');
        }
        if (sep) {
            if (s.substr(start, i - start) == "..") return false;
            start = i + 1;
        }
    }
    return true;
}

namespace {

// Appends the entries of count index records at records (of an index already placed in out)
// that have a name and lie inside the file.
void AppendArchiveEntries(const uint8_t* records, size_t count, uint64_t fileSize, uint32_t keyCode,
                          ArchiveIndex* out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = records + i * ARCHIVE_ENTRY_SIZE;
        if (!std::memchr(e, 0, ARCHIVE_NAME_SIZE)) continue;  // name not terminated
        if (e[0] == 0) continue;                              // no name: no lookup can reach it
        ArchiveEntry entry;
        std::memcpy(entry.name, e, ARCHIVE_NAME_SIZE);
        entry.offset = ReadU32(e + 260);
        entry.size = ReadU32(e + 264);
        if (out->scrambled) {
            uint32_t v = ArchiveScrambleValue(entry.name, keyCode);
            entry.offset ^= v;
            entry.size ^= v;
        }
        uint64_t start = out->dataStart + entry.offset;
        if (start > fileSize || entry.size > fileSize - start) continue;  // beyond the file
        out->entries.push_back(entry);
    }
}

}  // namespace

bool ParseArchiveIndex(const uint8_t* data, size_t size, uint64_t fileSize, uint32_t keyCode, ArchiveIndex* out,
                       std::string* error) {
    auto fail = [&](const char* msg) {
        if (error) *error = msg;
        if (out) *out = ArchiveIndex{};
        return false;
    };
    if (!out) return false;
    *out = ArchiveIndex{};
    if (!data || size < 4 || fileSize < 4) return fail("archive: the head is cut short");
    uint32_t n = ReadU32(data);
    uint64_t head = 4;
    if (n == 0) {
        if (size < 8 || fileSize < 8) return fail("archive: the head is cut short");
        n = ReadU32(data + 4);
        head = 8;
        out->scrambled = true;
    }
    if (head + n > fileSize) return fail("archive: the index is larger than the file");
    if (head + n > size) return fail("archive: the index is cut short");
    out->indexSize = n;
    out->dataStart = head + n;
    AppendArchiveEntries(data + head, n / ARCHIVE_ENTRY_SIZE, fileSize, keyCode, out);  // a remainder is ignored
    return true;
}

bool ReadArchiveIndex(const std::string& hostPath, uint32_t keyCode, ArchiveIndex* out, std::string* error) {
    if (out) *out = ArchiveIndex{};
    int64_t fileSize = GetHostFileSize(hostPath);
    if (fileSize < 0) {
        if (error) *error = "archive: cannot open " + hostPath;
        return false;
    }
    std::vector<uint8_t> head;
    uint64_t fs = static_cast<uint64_t>(fileSize);
    if (!ReadHostFileRange(hostPath, 0, fs < 8 ? fs : 8, &head)) {
        if (error) *error = "archive: cannot read " + hostPath;
        return false;
    }
    uint64_t need = head.size();
    if (head.size() >= 4) {
        uint32_t n = ReadU32(head.data());
        if (n != 0) need = 4 + uint64_t(n);
        else if (head.size() >= 8) need = 8 + uint64_t(ReadU32(head.data() + 4));
    }
    // The head alone: it tells a head or index that does not fit the file.
    if (need > fs || need <= head.size()) return ParseArchiveIndex(head.data(), head.size(), fs, keyCode, out, error);
    *out = ArchiveIndex{};
    out->scrambled = ReadU32(head.data()) == 0;
    const uint64_t start = out->scrambled ? 8 : 4;
    out->indexSize = static_cast<uint32_t>(need - start);
    out->dataStart = need;
    // The index in pieces of whole records: only the entries that have a name and lie inside the
    // file are kept, so an index of zeros (a sparse file) costs no more than its real entries.
    constexpr uint64_t kPiece = ARCHIVE_ENTRY_SIZE * 4096;
    const uint64_t records = (need - start) / ARCHIVE_ENTRY_SIZE;
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < records;) {
        const uint64_t take = std::min<uint64_t>(records - done, kPiece / ARCHIVE_ENTRY_SIZE);
        if (!ReadHostFileRange(hostPath, start + done * ARCHIVE_ENTRY_SIZE, take * ARCHIVE_ENTRY_SIZE, &bytes)) {
            *out = ArchiveIndex{};
            if (error) *error = "archive: cannot read " + hostPath;
            return false;
        }
        AppendArchiveEntries(bytes.data(), static_cast<size_t>(take), fs, keyCode, out);
        done += take;
    }
    return true;
}

namespace {

// The archives of a group among datFiles (".dat" files of the program folder in listing order).
std::vector<std::string> SelectGroupArchives(std::string_view groupName, const std::vector<std::string>& datFiles) {
    std::vector<std::string> result;
    if (groupName.empty()) return result;
    const std::string group8 = Cp932ToUtf8(groupName);
    // Longer group names that begin with this one: their archives are theirs.
    std::vector<std::string> longer;
    for (int k = 0; k < SYSTEMDAT_GROUP_COUNT; ++k) {
        std::string other = Cp932ToUtf8(GroupName(k));
        if (other.size() > group8.size() && StartsWithNoCase(other, group8)) longer.push_back(other);
    }
    for (const std::string& name : datFiles) {
        if (name.size() < group8.size() + 4 || !StartsWithNoCase(name, group8)) continue;
        if (name.size() == 10 && StartsWithNoCase(name, "system.dat")) continue;
        bool theirs = false;
        for (const std::string& o : longer)
            if (StartsWithNoCase(name, o)) theirs = true;
        if (!theirs) result.push_back(name);
    }
    return result;
}

}  // namespace

std::vector<std::string> ListGroupArchives(std::string_view groupName) {
    if (groupName.empty()) return {};
    return SelectGroupArchives(groupName, ListHostFiles(gDataFolder, groupName, ".dat"));
}

bool ArchiveGroupExists(std::string_view groupName) { return !ListGroupArchives(groupName).empty(); }

void ProbeArchiveGroups() {
    // One listing of the program folder serves all seven groups.
    const std::vector<std::string> datFiles = ListHostFiles(gDataFolder, "", ".dat");
    for (int k = 0; k < SYSTEMDAT_GROUP_COUNT; ++k)
        gGroupInArchive[k] = SelectGroupArchives(GroupName(k), datFiles).empty() ? 0 : 1;
}

bool FindInArchives(std::string_view name, std::string* archiveOut, uint64_t* offsetOut, uint32_t* sizeOut,
                    bool fullPath) {
    size_t sep = FindSeparator(name);
    if (sep == std::string_view::npos) return false;
    std::string_view group = name.substr(0, sep);
    std::string_view file = name.substr(sep + 1);
    if (group.size() >= 260 || group.empty()) return false;
    bool found = false;
    for (const std::string& archive : ListGroupArchives(group)) {
        const std::string path = JoinHost(gDataFolder, archive);
        ArchiveIndex index;
        if (!ReadArchiveIndex(path, gKeyCode, &index, nullptr)) continue;  // skipped
        for (const ArchiveEntry& e : index.entries) {
            if (std::string_view(e.name) != file) continue;
            if (archiveOut) *archiveOut = fullPath ? path : archive;
            if (offsetOut) *offsetOut = index.dataStart + e.offset;
            if (sizeOut) *sizeOut = e.size;
            found = true;
            break;  // the first match of this archive; a later archive may replace it
        }
    }
    return found;
}

bool FindInArchivesAnyExt(std::string_view groupName, std::vector<ArchiveListEntry>* listOut,
                          std::string_view extension, bool fullPath) {
    if (listOut) listOut->clear();
    size_t sep = FindSeparator(groupName);
    std::string_view group = sep == std::string_view::npos ? groupName : groupName.substr(0, sep);
    if (group.empty() || group.size() >= 260 || !listOut) return false;
    // Name -> position in the list: a later entry of the same name takes the earlier one's place.
    std::unordered_map<std::string, size_t> position;
    for (const std::string& archive : ListGroupArchives(group)) {
        const std::string path = JoinHost(gDataFolder, archive);
        ArchiveIndex index;
        if (!ReadArchiveIndex(path, gKeyCode, &index, nullptr)) continue;
        for (const ArchiveEntry& e : index.entries) {
            std::string_view n(e.name);
            size_t dot = n.find('.');
            if (dot == std::string_view::npos || n.substr(dot + 1) != extension) continue;
            ArchiveListEntry item;
            item.archive = fullPath ? path : archive;
            item.offset = index.dataStart + e.offset;
            item.size = e.size;
            item.name.assign(n);
            auto [at, added] = position.try_emplace(item.name, listOut->size());
            if (added) listOut->push_back(std::move(item));
            else (*listOut)[at->second] = std::move(item);
        }
    }
    return !listOut->empty();
}

std::string ExpandChangeTag(std::string_view name, const uint8_t slots[10]) {
    static constexpr std::string_view kTags[] = {"change_", "Change_", "CHANGE_"};
    size_t best = std::string_view::npos;
    for (std::string_view tag : kTags) {
        size_t p = name.find(tag);
        if (p < best) best = p;
    }
    if (best == std::string_view::npos) return std::string(name);
    size_t pos = best + 7;
    size_t digitsEnd = pos;
    while (digitsEnd < name.size() && digitsEnd - pos < 9 && name[digitsEnd] >= '0' && name[digitsEnd] <= '9') ++digitsEnd;
    std::string out(name.substr(0, digitsEnd));
    out.push_back('_');
    for (size_t i = pos; i < digitsEnd; ++i) out += std::to_string(static_cast<unsigned>(slots[name[i] - '0']));
    out.append(name.substr(digitsEnd));
    return out;
}

std::string ExpandChangeTag(std::string_view name) {
    uint8_t slots[10];
    for (int i = 0; i < 10; ++i) slots[i] = gSelectCG[i].load(std::memory_order_relaxed);
    return ExpandChangeTag(name, slots);
}

namespace {

// Both resolvers: the archive entry (its archive named by full path or by file name), or the
// loose file below the program folder.
ResolvedFile ResolveGameFile(bool inArchive, std::string_view groupName, std::string_view name, bool fullArchivePath) {
    ResolvedFile r;
    const std::string expanded = ExpandChangeTag(name);
    if (!IsSafeGameRelativePath(groupName) || !IsSafeGameRelativePath(expanded)) return r;  // opens nothing
    const std::string game = GamePath(groupName, expanded);
    if (inArchive && !groupName.empty()) {
        std::string archive;
        if (FindInArchives(game, &archive, &r.offset, &r.size, fullArchivePath) && r.size > 0) {
            r.path = archive;
            r.inArchive = true;
            return r;
        }
        r.offset = 0;
        r.size = 0;
    }
    r.path = ResolveHostPath(gDataFolder, game);
    return r;
}

}  // namespace

ResolvedFile ResolveFilePath(bool inArchive, std::string_view groupName, std::string_view name) {
    ResolvedFile r = ResolveGameFile(inArchive, groupName, name, false);
    // A loose file is named relative to the program folder.
    if (!r.inArchive && !gDataFolder.empty() && r.path.size() > gDataFolder.size() &&
        r.path.compare(0, gDataFolder.size(), gDataFolder) == 0) {
        size_t cut = gDataFolder.size();
        while (cut < r.path.size() && r.path[cut] == '/') ++cut;
        r.path.erase(0, cut);
    }
    return r;
}

ResolvedFile ResolveDataPath(bool inArchive, std::string_view groupName, std::string_view name) {
    return ResolveGameFile(inArchive, groupName, name, true);
}
