// Data file resolution: a data group (gSystemDat.def.groupNames) and a file name become either a
// loose file below the program folder or a byte range in one of the group's archives.
//
// Archives of a group are the files "<group>*.dat" of the program folder (matched
// case-insensitively), taken in the order of ListHostFiles (shorter names first, so cg.dat
// comes before cg2.dat); when several hold the same entry name, the last one wins (patch
// archives). docs/formats.md gives the archive layout and its scrambled index.
//
// Names given by the scenario are CP932 with backslashes; the resolvers return host paths
// (UTF-8, slashes, looked up case-insensitively by ResolveHostPath).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t ARCHIVE_ENTRY_SIZE = 268;
constexpr size_t ARCHIVE_NAME_SIZE = 260;

// The selected variant of each "change_" slot 0 to 9 (set by "ChengeSelectCG", kept in the
// global data file). Written by the script thread, read by loaders on worker threads.
extern std::atomic<uint8_t> gSelectCG[10];
// Per data group: 1 when at least one archive of the group exists (ProbeArchiveGroups).
extern uint8_t gGroupInArchive[7];

// One entry of an archive index, unscrambled. offset is relative to the data area.
struct ArchiveEntry {
    char name[ARCHIVE_NAME_SIZE] = {};  // NUL-terminated within the field
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct ArchiveIndex {
    bool scrambled = false;
    uint32_t indexSize = 0;   // n: the index's byte size as stored
    uint64_t dataStart = 0;   // file offset of the data area: 4 + n, or 8 + n when scrambled
    std::vector<ArchiveEntry> entries;  // the entries that lie inside the file, in index order
};

// Parses an archive's head and index from memory. data/size: the file's first bytes (at least
// the head and the whole index); fileSize: the size of the whole file. Fails when the head or
// index is cut short or the index is larger than the file. Entries whose name has no NUL or
// whose bytes reach beyond fileSize are skipped; a remainder of the index below 268 bytes is
// ignored. keyCode: gKeyCode, for scrambled indexes.
bool ParseArchiveIndex(const uint8_t* data, size_t size, uint64_t fileSize, uint32_t keyCode, ArchiveIndex* out,
                       std::string* error);
// Reads and parses the index of one archive file (host path).
bool ReadArchiveIndex(const std::string& hostPath, uint32_t keyCode, ArchiveIndex* out, std::string* error);

// The archive files of a group, as host file names (UTF-8, no folder) in patch order. Empty
// for an empty group name. "system.dat" is never an archive, and a file that belongs to a
// longer group name starting with this one (group "se" vs. group "seen") is left to that group.
std::vector<std::string> ListGroupArchives(std::string_view groupName);
// True when the group has at least one archive (false for an empty name).
bool ArchiveGroupExists(std::string_view groupName);
// Fills gGroupInArchive from gSystemDat's seven group names.
void ProbeArchiveGroups();

// One element of FindInArchivesAnyExt's list.
struct ArchiveListEntry {
    std::string archive;  // archive file name (UTF-8), or its full host path when asked
    uint64_t offset = 0;  // absolute file offset of the entry's bytes
    uint32_t size = 0;
    std::string name;     // the entry's name (CP932 bytes as stored)
};

// name: "<group>\<file>" (CP932). Looks the file up in every archive of the group; the last
// archive holding it wins. false when there is no backslash, the group part is 260 bytes or
// longer, or no archive holds the name.
bool FindInArchives(std::string_view name, std::string* archiveOut, uint64_t* offsetOut, uint32_t* sizeOut,
                    bool fullPath);
// Every entry of the group's archives whose extension (the text after the first '.') equals
// extension exactly, each name once (a later archive wins, keeping the earlier place in the
// list). false and an empty list when there is none.
bool FindInArchivesAnyExt(std::string_view groupName, std::vector<ArchiveListEntry>* listOut,
                          std::string_view extension, bool fullPath);

// The "change_" expansion with gSelectCG (or the given slots): after the first "change_",
// "Change_" or "CHANGE_" tag, up to nine decimal digits name slots; the name gets "_" and the
// slots' values inserted after those digits ("bg_change_12.bmp" with slot 1 = 3 and slot 2 = 0
// becomes "bg_change_12_30.bmp"). A name without the tag is returned unchanged.
std::string ExpandChangeTag(std::string_view name);
std::string ExpandChangeTag(std::string_view name, const uint8_t slots[10]);

// Result of a resolver: size 0 = a loose file (read whole); otherwise size bytes at offset.
// An archive entry of size 0 counts as missing (so that no caller reads a whole archive as
// the file): the loose path is given instead. An unsafe name (a ".." component, an absolute
// path) gives an empty path, which opens nothing.
struct ResolvedFile {
    std::string path;
    uint64_t offset = 0;
    uint32_t size = 0;
    bool inArchive = false;  // the range is an archive entry
};

// Path relative to the program folder (the sound code prefixes the folder itself): loose
// "<group>/<name>" (or "<name>" for an empty group), or an archive's file name with the range.
ResolvedFile ResolveFilePath(bool inArchive, std::string_view groupName, std::string_view name);
// Absolute host path below gDataFolder: loose "<folder>/<group>/<name>", or the archive's full
// path with the range. A name missing from the archives falls back to the loose path.
ResolvedFile ResolveDataPath(bool inArchive, std::string_view groupName, std::string_view name);

// True for a relative CP932 game path (backslashes or slashes) without a ".." component and not
// starting with a separator or a drive letter. The empty path is safe.
bool IsSafeGameRelativePath(std::string_view cp932);
