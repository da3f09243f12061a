// The scenario compiler: scenario source (UTF-8 text, docs/scenario-language.md) to Seen files
// ("seen%04d.sdt"). One source file is one Seen. The core here has no tool registration, so
// tests can link it alone; tools/compiler/CompilerTool.cpp registers the sub-command and the
// manifest directive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SystemDat;

// What ties a Seen to its game: the corrected key string (the form every key test compares
// against) and the length of the game code.
struct SeenKeyInfo {
    std::string correctedKey;
    size_t gameCodeLength = 0;
};

// Variable counts for compile-time index checks; 0 leaves that store unchecked.
struct VariableCounts {
    uint32_t di = 0, dg = 0, dt = 0, si = 0, sg = 0, st = 0;
};

struct ScenarioCompileOptions {
    SeenKeyInfo key;
    VariableCounts counts;
    // Seen number used when the source has no "seen N" line (-1: take the first run of four
    // digits in the file name, else fail).
    int seenNo = -1;
};

struct CompiledSeen {
    int seenNo = -1;
    std::string fileName;          // "seen%04d.sdt"
    std::vector<uint8_t> bytes;    // the whole file
    uint32_t messageCount = 0;     // "R"/"NoWaitR" read-flag slots
    uint32_t choiceCount = 0;      // selection points
    uint32_t labelCount = 0;
};

// The key information of a game definition whose key string is already corrected (as the
// runtime holds it after start-up, and as ManifestContext::systemDat and LoadToolSystemDat give
// it). Fails when the key string is empty.
bool SeenKeyFromSystemDat(const SystemDat& corrected, SeenKeyInfo* out, std::string* error);
VariableCounts VariableCountsFromSystemDat(const SystemDat& sd);

// Compiles one source. displayName names the file in messages ("NAME:LINE: what"). On failure
// every error found (up to a limit) is appended to *errors and false is returned.
bool CompileScenarioSource(std::string_view sourceUtf8, const std::string& displayName,
                           const ScenarioCompileOptions& options, CompiledSeen* out,
                           std::vector<std::string>* errors);
bool CompileScenarioFile(const std::filesystem::path& path, const ScenarioCompileOptions& options,
                         CompiledSeen* out, std::vector<std::string>* errors);

// Compiles several sources (every one, collecting all errors); Seen numbers must be distinct.
bool CompileScenarioFiles(const std::vector<std::filesystem::path>& paths, const ScenarioCompileOptions& options,
                          std::vector<CompiledSeen>* out, std::vector<std::string>* errors);

// The first run of exactly four digits in the file's base name, or -1.
int SeenNumberFromFileName(const std::filesystem::path& path);
