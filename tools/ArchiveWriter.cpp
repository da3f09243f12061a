// Archives, loose group folders and plain file copies.
//
// Command:  zarntool archive OUT.dat plain FILE...
//           zarntool archive OUT.dat scrambled SYSTEM_DAT FILE...
//           zarntool listarchive ARCHIVE [SYSTEM_DAT]
// Manifest: add GROUP SRC [NAME]            collect a file for a group (entry name = NAME or
//                                           SRC's file name)
//           archive GROUP plain|scrambled [ARCHIVE_NAME]
//                                           pack the group's collected files into
//                                           OUTDIR/ARCHIVE_NAME (default "<group>.dat") and
//                                           forget them; run it again with "<group>2.dat" for a
//                                           patch archive
//           loose GROUP                     write the group's collected files into OUTDIR/<group>/
//           file SRC DEST                   copy SRC to OUTDIR/DEST
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ToolFiles.h"
#include "ToolRegistry.h"
#include "common/ArchiveFormat.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"
#include "common/DataFiles.h"

namespace {

// Packs files into archives, lists an archive's entries, and collects files into named groups that
// a manifest then writes out. The two commands work directly from their arguments and return 0 on
// success, 1 when reading, building or writing fails, and 2 for wrong usage; the manifest
// directives return false and put the message in error. The add, archive and loose directives
// share ctx.groupFiles: add fills a group, and the other two write it and then empty it, so their
// order in the manifest decides what goes where. A scrambled archive takes its key code from the
// game code in the system data, which must therefore be loaded first.
std::vector<ArchiveSourceEntry> CollectedEntries(const std::map<std::string, std::vector<uint8_t>>& files) {
    std::vector<ArchiveSourceEntry> entries;
    // The map hands out its files sorted by name, so the archive's order does not depend on the
    // order of the add lines. The bytes are copied, which leaves the group whole if building or
    // writing fails afterwards.
    for (const auto& [name, bytes] : files) entries.push_back({Utf8ToCp932(name), bytes});
    return entries;
}

// Accepts a single file name and nothing that names a folder: "a2.dat" passes, while "sub/a.dat",
// "..", and an empty name do not. Both kinds of slash are refused on every platform.
bool IsPlainOutputName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

// Every input is read and the archive is built in memory before OUT.dat is written, so an
// unreadable input leaves an existing output file as it was.
ZARN_TOOL_COMMAND("archive", "OUT.dat plain|scrambled [SYSTEM_DAT] FILE...  - pack files into an archive",
                  [](const std::vector<std::string>& args) -> int {
    // The list of files may be empty, but scrambled needs at least the SYSTEM_DAT argument after
    // it.
    if (args.size() < 2 || (args[1] != "plain" && args[1] != "scrambled") || (args[1] == "scrambled" && args.size() < 3)) {
        std::fprintf(stderr, "usage: zarntool archive OUT.dat plain FILE...\n"
                             "       zarntool archive OUT.dat scrambled SYSTEM_DAT FILE...\n");
        return 2;
    }
    std::string error;
    const bool scrambled = args[1] == "scrambled";
    uint32_t keyCode = 0;
    // Index of the first FILE argument: 2 for plain, and 3 for scrambled, where SYSTEM_DAT stands
    // in between.
    size_t first = 2;
    if (scrambled) {
        auto sd = std::make_unique<SystemDat>();
        if (!LoadToolSystemDat(args[2], sd.get(), &error)) {
            std::fprintf(stderr, "zarntool archive: %s\n", error.c_str());
            return 1;
        }
        keyCode = FormKeyCode(sd->def.gameCode);
        first = 3;
    }
    std::vector<ArchiveSourceEntry> entries;
    for (size_t i = first; i < args.size(); ++i) {
        ArchiveSourceEntry e;
        // Only the last part of the path is stored, so img/a.bin becomes the entry a.bin. Entries
        // keep the order of the arguments.
        e.name = Utf8ToCp932(std::filesystem::path(args[i]).filename().string());
        if (!ReadToolFile(args[i], &e.bytes, &error)) {
            std::fprintf(stderr, "zarntool archive: %s\n", error.c_str());
            return 1;
        }
        entries.push_back(std::move(e));
    }
    std::vector<uint8_t> out;
    // The write is tried only after a successful build, and whichever of the two fails has filled
    // in error.
    if (!BuildArchive(entries, scrambled, keyCode, &out, &error) || !WriteToolFile(args[0], out, &error)) {
        std::fprintf(stderr, "zarntool archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
});

ZARN_TOOL_COMMAND("listarchive", "ARCHIVE [SYSTEM_DAT]  - list an archive's entries (offset size name)",
                  [](const std::vector<std::string>& args) -> int {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: zarntool listarchive ARCHIVE [SYSTEM_DAT]\n");
        return 2;
    }
    std::string error;
    // Stays 0 when no SYSTEM_DAT is given. Whether the index is scrambled is reported by the
    // reader in index.scrambled, not taken from the arguments.
    uint32_t keyCode = 0;
    if (args.size() == 2) {
        auto sd = std::make_unique<SystemDat>();
        if (!LoadToolSystemDat(args[1], sd.get(), &error)) {
            std::fprintf(stderr, "zarntool listarchive: %s\n", error.c_str());
            return 1;
        }
        keyCode = FormKeyCode(sd->def.gameCode);
    }
    ArchiveIndex index;
    if (!ReadArchiveIndex(args[0], keyCode, &index, &error)) {
        std::fprintf(stderr, "zarntool listarchive: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s index, %u bytes, %zu entries\n", index.scrambled ? "scrambled" : "plain", index.indexSize,
                index.entries.size());
    // Entry offsets count from dataStart, so the sum is printed: a dataStart of 100 and an offset
    // of 20 are listed as 120.
    for (const ArchiveEntry& e : index.entries)
        std::printf("%llu %u %s\n", static_cast<unsigned long long>(index.dataStart + e.offset), e.size,
                    Cp932ToUtf8(e.name).c_str());
    return 0;
});

// Reads the file at once and keeps its bytes in memory until an archive or loose line writes the
// group.
ZARN_MANIFEST_DIRECTIVE("add", "GROUP SRC [NAME]  - collect a file for a group (archive or loose writes it)",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() < 2 || args.size() > 3) {
        *error = "usage: add GROUP SRC [NAME]";
        return false;
    }
    std::string name = args.size() == 3 ? args[2] : std::filesystem::path(args[1]).filename().string();
    std::vector<uint8_t> bytes;
    if (!ReadToolFile(ctx.ResolveInput(args[1]), &bytes, error)) return false;
    // The first file of a group creates the group. A second file under the same name in that group
    // replaces the first.
    ctx.groupFiles[args[0]][name] = std::move(bytes);
    return true;
});

ZARN_MANIFEST_DIRECTIVE("archive", "GROUP plain|scrambled [ARCHIVE_NAME]  - pack the group's collected files",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() < 2 || args.size() > 3 || (args[1] != "plain" && args[1] != "scrambled")) {
        *error = "usage: archive GROUP plain|scrambled [ARCHIVE_NAME]";
        return false;
    }
    const bool scrambled = args[1] == "scrambled";
    // The key code is formed from ctx.systemDat, so the manifest needs its sysdat line before this
    // one.
    if (scrambled && !ctx.systemDat) {
        *error = "a scrambled archive needs the game code: run sysdat first";
        return false;
    }
    std::string archiveName = args.size() == 3 ? args[2] : args[0] + ".dat";
    // The default name is checked as well, because it is made from the group name: a group called
    // "a/b" would give "a/b.dat" and is refused.
    if (!IsPlainOutputName(archiveName)) {
        *error = "archive name '" + archiveName + "' must be a plain file name";
        return false;
    }
    // A group that nothing was added to is created empty here, and the build is then given an
    // empty list.
    auto& files = ctx.groupFiles[args[0]];
    uint32_t keyCode = scrambled ? FormKeyCode(ctx.systemDat->def.gameCode) : 0;
    std::vector<uint8_t> out;
    if (!BuildArchive(CollectedEntries(files), scrambled, keyCode, &out, error)) return false;
    if (!WriteToolFile((ctx.outDir / archiveName).string(), out, error)) return false;
    // Reached only after a successful write. A later archive line for the same group packs just
    // the files added since, which is how a patch archive gets its own contents.
    files.clear();
    return true;
});

ZARN_MANIFEST_DIRECTIVE("loose", "GROUP  - write the group's collected files into OUTDIR/GROUP/",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() != 1) {
        *error = "usage: loose GROUP";
        return false;
    }
    auto& files = ctx.groupFiles[args[0]];
    // Files are checked and written one by one in name order. When one fails, those before it are
    // already on disk and the group keeps all its files.
    for (const auto& [name, bytes] : files) {
        if (!IsSafeGameRelativePath(Utf8ToCp932(name))) {
            *error = "file name '" + name + "' leaves the group folder";
            return false;
        }
        // An empty group name puts the files directly into the output folder.
        std::filesystem::path dest = args[0].empty() ? ctx.outDir / name : ctx.outDir / args[0] / name;
        if (!WriteToolFile(dest.string(), bytes, error)) return false;
    }
    files.clear();
    return true;
});

ZARN_MANIFEST_DIRECTIVE("file", "SRC DEST  - copy SRC to OUTDIR/DEST",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() != 2) {
        *error = "usage: file SRC DEST";
        return false;
    }
    // The destination may contain folders, unlike an archive name, but it must stay inside the
    // game folder. This is checked before the source is read.
    if (!IsSafeGameRelativePath(Utf8ToCp932(args[1]))) {
        *error = "destination '" + args[1] + "' leaves the game folder";
        return false;
    }
    std::vector<uint8_t> bytes;
    // The source is resolved by the manifest context, while the destination is taken relative to
    // the output folder.
    if (!ReadToolFile(ctx.ResolveInput(args[0]), &bytes, error)) return false;
    return WriteToolFile((ctx.outDir / args[1]).string(), bytes, error);
});

}  // namespace
