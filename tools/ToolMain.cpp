// zarntool: the game-building tool. "zarntool COMMAND ARGS..." runs one writer;
// "zarntool game MANIFEST OUTDIR" builds a whole game folder from a manifest.
//
// Manifest syntax: one directive per line, "directive arg arg ...". Arguments are separated by
// white space; an argument in double quotes may hold spaces ("\"" and "\\" inside quotes stand
// for a quote and a backslash). '#' outside quotes starts a comment to the end of the line.
// Blank lines are ignored. Relative paths are taken from the manifest's folder; output goes
// below OUTDIR. An error names the manifest file and line and stops the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ToolRegistry.h"

std::map<std::string, ToolCommandInfo>& ToolCommands() {
    static std::map<std::string, ToolCommandInfo> commands;
    return commands;
}

std::map<std::string, ManifestDirectiveInfo>& ManifestDirectives() {
    static std::map<std::string, ManifestDirectiveInfo> directives;
    return directives;
}

namespace {

// Splits one manifest line into arguments. false (with *error) on an unterminated quote.
bool SplitManifestLine(const std::string& line, std::vector<std::string>* args, std::string* error) {
    args->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= n || line[i] == '#') break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t' || c == '\r')) break;
            if (!quoted && c == '#') break;
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (quoted && c == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                arg.push_back(line[i + 1]);
                i += 2;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        if (quoted) {
            *error = "unterminated quote";
            return false;
        }
        args->push_back(std::move(arg));
    }
    return true;
}

int RunManifest(const std::string& manifestPath, const std::string& outDir) {
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zarntool: cannot open manifest %s\n", manifestPath.c_str());
        return 1;
    }
    ManifestContext ctx;
    ctx.manifestDir = std::filesystem::absolute(manifestPath).parent_path();
    ctx.outDir = outDir;
    std::error_code ec;
    std::filesystem::create_directories(ctx.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "zarntool: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        ctx.line = lineNo;
        std::vector<std::string> args;
        std::string error;
        if (!SplitManifestLine(line, &args, &error)) {
            std::fprintf(stderr, "%s:%d: %s\n", manifestPath.c_str(), lineNo, error.c_str());
            return 1;
        }
        if (args.empty()) continue;
        auto it = ManifestDirectives().find(args[0]);
        if (it == ManifestDirectives().end()) {
            std::fprintf(stderr, "%s:%d: unknown directive '%s'\n", manifestPath.c_str(), lineNo, args[0].c_str());
            return 1;
        }
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (!it->second.fn(ctx, rest, &error)) {
            std::fprintf(stderr, "%s:%d: %s: %s\n", manifestPath.c_str(), lineNo, args[0].c_str(),
                         error.empty() ? "failed" : error.c_str());
            return 1;
        }
    }
    for (const auto& [group, files] : ctx.groupFiles) {
        if (!files.empty()) {
            std::fprintf(stderr, "%s: the files collected for group '%s' were never written (use archive or loose)\n",
                         manifestPath.c_str(), group.c_str());
            return 1;
        }
    }
    return 0;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: zarntool COMMAND ARGS...\n\ncommands:\n");
    std::fprintf(stderr, "  game MANIFEST OUTDIR\n");
    for (const auto& [name, info] : ToolCommands()) std::fprintf(stderr, "  %s %s\n", name.c_str(), info.usage.c_str());
    std::fprintf(stderr, "\nmanifest directives:\n");
    for (const auto& [name, info] : ManifestDirectives())
        std::fprintf(stderr, "  %s %s\n", name.c_str(), info.usage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "help" || command == "--help" || command == "-h") {
        PrintUsage();
        return 0;
    }
    if (command == "game") {
        if (args.size() != 2) {
            std::fprintf(stderr, "usage: zarntool game MANIFEST OUTDIR\n");
            return 2;
        }
        return RunManifest(args[0], args[1]);
    }
    auto it = ToolCommands().find(command);
    if (it == ToolCommands().end()) {
        std::fprintf(stderr, "zarntool: unknown command '%s'\n", command.c_str());
        PrintUsage();
        return 2;
    }
    return it->second.fn(args);
}
