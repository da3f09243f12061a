// Registers the scenario compiler with zarntool: the "compile" sub-command and the "seens"
// manifest directive.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ToolFiles.h"
#include "ToolRegistry.h"
#include "common/SystemDat.h"
#include "compiler/ScenarioCompiler.h"

namespace {

// The definition must already hold the corrected key string, because the key is copied from it as
// it stands. The Seen number is left untouched, so each source supplies its own, by a seen
// statement or by its file name.
bool OptionsFromSystemDat(const SystemDat& sd, ScenarioCompileOptions* o, std::string* error) {
    if (!SeenKeyFromSystemDat(sd, &o->key, error)) return false;
    o->counts = VariableCountsFromSystemDat(sd);
    return true;
}

void PrintErrors(const std::vector<std::string>& errors) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
}

// Returns 2 for wrong usage, 1 for a failure and 0 for success. The macro creates a static
// registrar, so the command is in the map before main runs.
ZARN_TOOL_COMMAND("compile", "SYSTEM_DAT OUT_DIR SRC...  - compile scenario sources into OUT_DIR/seen%04d.sdt",
                  [](const std::vector<std::string>& args) -> int {
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: zarntool compile SYSTEM_DAT OUT_DIR SRC...\n");
        return 2;
    }
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    ScenarioCompileOptions options;
    // The order matters: the options are read from *sd, which the load on the left of || has to
    // fill first.
    if (!LoadToolSystemDat(args[0], sd.get(), &error) || !OptionsFromSystemDat(*sd, &options, &error)) {
        std::fprintf(stderr, "zarntool compile: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> sources(args.begin() + 2, args.end());
    std::vector<CompiledSeen> seens;
    std::vector<std::string> errors;
    if (!CompileScenarioFiles(sources, options, &seens, &errors)) {
        PrintErrors(errors);
        return 1;
    }
    // Writing starts after the last source has compiled, so a scenario error leaves OUT_DIR
    // untouched. If a write fails, the files written before it stay.
    for (const CompiledSeen& s : seens) {
        if (!WriteToolFile((std::filesystem::path(args[1]) / s.fileName).string(), s.bytes, &error)) {
            std::fprintf(stderr, "zarntool compile: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
});

ZARN_MANIFEST_DIRECTIVE("seens", "GROUP SRC...  - compile scenario sources and collect the Seens for a group",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (args.size() < 2) {
        *error = "usage: seens GROUP SRC...";
        return false;
    }
    if (!ctx.systemDat) {
        *error = "Seens need the game definition: run sysdat first";
        return false;
    }
    ScenarioCompileOptions options;
    if (!OptionsFromSystemDat(*ctx.systemDat, &options, error)) return false;
    std::vector<std::filesystem::path> sources;
    // args[0] is the group name, so sources start at index 1.
    for (size_t i = 1; i < args.size(); ++i) sources.emplace_back(ctx.ResolveInput(args[i]));
    std::vector<CompiledSeen> seens;
    std::vector<std::string> errors;
    if (!CompileScenarioFiles(sources, options, &seens, &errors)) {
        *error = "scenario errors:";
        for (const std::string& e : errors) *error += "\n  " + e;
        return false;
    }
    auto& group = ctx.groupFiles[args[0]];
    for (CompiledSeen& s : seens) {
        // CompileScenarioFiles has already refused duplicates within this directive; this catches
        // a Seen that an earlier directive put into the same group. Seens added before the clash
        // stay in the group.
        if (group.count(s.fileName)) {
            *error = s.fileName + " is already collected for group " + args[0];
            return false;
        }
        group[s.fileName] = std::move(s.bytes);
    }
    return true;
});

}  // namespace
