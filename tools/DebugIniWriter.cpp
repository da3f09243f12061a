// The debug ini "Zarn_Debug/Zarn_Debug.ini" with its access key.
//
// Command:  zarntool debugini SYSTEM_DAT OUT_INI [TEMPLATE] [KEY=VALUE | SECTION:KEY=VALUE ...]
// Manifest: debugini [TEMPLATE] [KEY=VALUE | SECTION:KEY=VALUE ...]   (needs sysdat first;
//           writes OUTDIR/Zarn_Debug/Zarn_Debug.ini)
// TEMPLATE is a UTF-8 ini text copied first (DebugDefine lists and the like). Each pair then
// sets one key, in section [Debug] unless a section is named before a ':'. "DebugKey" is
// formed from the game definition's corrected key string (EncodeDebugKey) unless a pair sets
// it explicitly (to write a wrong key on purpose). Values are converted to CP932.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "ToolFiles.h"
#include "ToolRegistry.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"

namespace {

bool WriteDebugIni(const SystemDat& sd, const std::string& outPath, const std::vector<std::string>& args,
                   const std::function<std::string(const std::string&)>& resolve, std::string* error) {
    std::vector<uint8_t> text;
    struct Pair { std::string section, key, value; };
    std::vector<Pair> pairs;
    bool keyGiven = false;
    bool templateSeen = false;
    for (const std::string& a : args) {
        size_t eq = a.find('=');
        if (eq == std::string::npos) {
            if (templateSeen) {
                *error = "more than one template: '" + a + "'";
                return false;
            }
            templateSeen = true;
            std::vector<uint8_t> raw;
            if (!ReadToolFile(resolve(a), &raw, error)) return false;
            std::string cp = Utf8ToCp932(std::string(raw.begin(), raw.end()));
            text.assign(cp.begin(), cp.end());
            continue;
        }
        Pair p;
        std::string left = a.substr(0, eq);
        size_t colon = left.find(':');
        p.section = colon == std::string::npos ? "Debug" : left.substr(0, colon);
        p.key = colon == std::string::npos ? left : left.substr(colon + 1);
        p.value = a.substr(eq + 1);
        if (p.key.empty() || p.section.empty()) {
            *error = "bad pair '" + a + "'";
            return false;
        }
        if (p.section == "Debug" && p.key == "DebugKey") keyGiven = true;
        pairs.push_back(std::move(p));
    }
    if (!keyGiven) {
        std::string key = ToolCorrectedKey(sd);
        if (key.size() > DEBUG_KEY_MAX_KEY_LENGTH) {
            *error = "the key string is longer than the debug ini can carry (" + std::to_string(DEBUG_KEY_MAX_KEY_LENGTH) +
                     " bytes)";
            return false;
        }
        pairs.insert(pairs.begin(), Pair{"Debug", "DebugKey", EncodeDebugKey(key)});
    }
    if (!WriteToolFile(outPath, text, error)) return false;
    for (const Pair& p : pairs) {
        if (!WriteIniString(Utf8ToCp932(p.section), Utf8ToCp932(p.key), Utf8ToCp932(p.value), outPath)) {
            *error = "cannot write " + outPath;
            return false;
        }
    }
    return true;
}

ZARN_TOOL_COMMAND("debugini", "SYSTEM_DAT OUT_INI [TEMPLATE] [KEY=VALUE|SECTION:KEY=VALUE...]  - write a debug ini",
                  [](const std::vector<std::string>& args) -> int {
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zarntool debugini SYSTEM_DAT OUT_INI [TEMPLATE] [KEY=VALUE|SECTION:KEY=VALUE...]\n");
        return 2;
    }
    auto sd = std::make_unique<SystemDat>();
    std::string error;
    if (!LoadToolSystemDat(args[0], sd.get(), &error) ||
        !WriteDebugIni(*sd, args[1], std::vector<std::string>(args.begin() + 2, args.end()),
                       [](const std::string& p) { return p; }, &error)) {
        std::fprintf(stderr, "zarntool debugini: %s\n", error.c_str());
        return 1;
    }
    return 0;
});

ZARN_MANIFEST_DIRECTIVE("debugini", "[TEMPLATE] [KEY=VALUE|SECTION:KEY=VALUE...]  - write OUTDIR/Zarn_Debug/Zarn_Debug.ini",
                        [](ManifestContext& ctx, const std::vector<std::string>& args, std::string* error) -> bool {
    if (!ctx.systemDat) {
        *error = "the debug key needs the game definition: run sysdat first";
        return false;
    }
    std::string out = (ctx.outDir / "Zarn_Debug" / "Zarn_Debug.ini").string();
    return WriteDebugIni(*ctx.systemDat, out, args, [&](const std::string& p) { return ctx.ResolveInput(p); }, error);
});

}  // namespace
