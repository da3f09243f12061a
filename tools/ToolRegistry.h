// The game-building tool is one program with sub-commands ("zarntool NAME ARGS...") and one
// manifest format ("zarntool game MANIFEST OUTDIR") whose directives build a whole game folder.
// Each writer module registers its sub-commands and manifest directives with the macros below;
// tools/ToolMain.cpp runs them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SystemDat;

// State shared by the directives of one manifest while the game folder is built.
struct ManifestContext {
    std::filesystem::path manifestDir;  // relative paths in the manifest are taken from here
    std::filesystem::path outDir;       // the game folder being written
    // Set by the "sysdat" directive: the definition as the runtime holds it after start-up,
    // i.e. keyString already CORRECTED (common/KeyScheme.h). Key scheme values come from here:
    // the corrected key for Seen keys (EncodeSeenKey) and the debug key, gameCode for the
    // key code (FormKeyCode) and the game code length. nullptr until sysdat has run.
    const SystemDat* systemDat = nullptr;
    // Files collected for a data group (by group name): packed into archives or written loose
    // by the directive that closes the group ("archive" or "loose"). Entry name (UTF-8, no folder
    // part for archives; converted to CP932 when packed) -> bytes. A group left unwritten at the
    // end of the manifest is an error.
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> groupFiles;
    int line = 0;                       // manifest line being run, for messages
    std::string ResolveInput(const std::string& p) const { return (manifestDir / p).string(); }
};

using ToolCommandFn = std::function<int(const std::vector<std::string>& args)>;
using ManifestDirectiveFn = std::function<bool(ManifestContext& ctx, const std::vector<std::string>& args,
                                               std::string* error)>;

struct ToolCommandInfo { std::string name, usage; ToolCommandFn fn; };
struct ManifestDirectiveInfo { std::string name, usage; ManifestDirectiveFn fn; };

std::map<std::string, ToolCommandInfo>& ToolCommands();
std::map<std::string, ManifestDirectiveInfo>& ManifestDirectives();

struct ToolCommandRegistrar {
    ToolCommandRegistrar(const std::string& name, const std::string& usage, ToolCommandFn fn) {
        ToolCommands()[name] = {name, usage, std::move(fn)};
    }
};
struct ManifestDirectiveRegistrar {
    ManifestDirectiveRegistrar(const std::string& name, const std::string& usage, ManifestDirectiveFn fn) {
        ManifestDirectives()[name] = {name, usage, std::move(fn)};
    }
};

#define ZARN_TOOL_CONCAT2(a, b) a##b
#define ZARN_TOOL_CONCAT(a, b) ZARN_TOOL_CONCAT2(a, b)
// ZARN_TOOL_COMMAND("name", "usage", [](const std::vector<std::string>& args) -> int {...});
#define ZARN_TOOL_COMMAND(name, usage, fn) \
    static ToolCommandRegistrar ZARN_TOOL_CONCAT(gToolCommand_, __LINE__)(name, usage, fn)
// ZARN_MANIFEST_DIRECTIVE("name", "usage", [](ManifestContext&, const std::vector<std::string>&, std::string*) -> bool {...});
#define ZARN_MANIFEST_DIRECTIVE(name, usage, fn) \
    static ManifestDirectiveRegistrar ZARN_TOOL_CONCAT(gManifestDirective_, __LINE__)(name, usage, fn)
