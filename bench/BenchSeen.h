// What the script benchmarks share: a Seen image built by hand under one key, and an engine
// with the command table installed and no pause on destruction.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Dispatcher.h"
#include "common/KeyScheme.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "script/ScriptEngine.h"

namespace bench {

inline constexpr const char* kKey = "bench-key";

// A Seen with the given labels (all at code offset 0) and the given code.
inline std::vector<uint8_t> MakeSeenImage(const std::vector<std::string>& labels, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> img(20, 0);
    for (const std::string& name : labels) {
        for (char c : name) img.push_back(static_cast<uint8_t>(c) ^ gSeenTextMask);
        img.push_back(gSeenTextMask);
        for (int k = 0; k < 4; ++k) img.push_back(0);
    }
    const uint32_t keyOffset = static_cast<uint32_t>(img.size());
    const uint32_t codeStart = keyOffset + static_cast<uint32_t>(std::strlen(kKey)) + 1;
    std::vector<uint8_t> key = EncodeSeenKey(kKey, 5, codeStart + code.size());
    img.insert(img.end(), key.begin(), key.end());
    img.resize(codeStart, 0);
    img.insert(img.end(), code.begin(), code.end());
    auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
    put(0, codeStart);
    put(12, static_cast<uint32_t>(labels.size()));
    put(16, keyOffset);
    return img;
}

// A script engine for a game of the bench key with the given number of DI variables.
struct BenchEngine {
    ScriptEngine engine;
    explicit BenchEngine(uint32_t diCount) {
        std::strcpy(gSystemDat.def.keyString, kKey);
        std::strcpy(gSystemDat.def.gameCode, "BENCH");
        gSystemDat.def.diCount = diCount;
        gScriptHooks.messageBox = [](std::string_view, std::string_view, uint32_t) { return 2; };
        InstallCommandDispatcher();
        engine.destroyPauseMs = 0;
        PrepareScriptEngine(&engine);
    }
    ~BenchEngine() { DestroyScriptEngine(&engine); }
};

}  // namespace bench
