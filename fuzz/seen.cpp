// Loads a Seen from the fuzzer's bytes and runs a few thousand commands on it. The first byte
// chooses between the bytes as a whole Seen file and the bytes as code behind a valid header
// (so that the key test lets the interpreter see them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "commands/Dispatcher.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "script/Processes.h"
#include "script/ScriptGlobals.h"
#include "script/ScriptEngine.h"
#include "common/ScriptHooks.h"
#include "script/ScriptThread.h"

namespace {

constexpr const char* kKey = "fuzz-key";
constexpr const char* kCode = "FUZZ";

std::vector<uint8_t> WrapAsCode(const uint8_t* data, size_t size) {
    // Header, one label "L" at offset 0, the key, then the code.
    std::vector<uint8_t> img(20, 0);
    img.push_back('L' ^ gSeenTextMask);
    img.push_back(gSeenTextMask);
    for (int i = 0; i < 4; ++i) img.push_back(0);
    uint32_t keyOffset = static_cast<uint32_t>(img.size());
    uint32_t codeStart = keyOffset + static_cast<uint32_t>(std::strlen(kKey)) + 1;
    uint64_t total = codeStart + size;
    std::vector<uint8_t> key = EncodeSeenKey(kKey, std::strlen(kCode), total);
    img.insert(img.end(), key.begin(), key.end());
    img.resize(codeStart, 0);
    img.insert(img.end(), data, data + size);
    auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
    put(0, codeStart);
    put(4, 4);
    put(8, 2);
    put(12, 1);
    put(16, keyOffset);
    return img;
}

int QuietBox(std::string_view, std::string_view, uint32_t) { return 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool once = [] {
        std::strcpy(gSystemDat.def.title, "fuzz");
        std::strcpy(gSystemDat.def.keyString, kKey);
        std::strcpy(gSystemDat.def.gameCode, kCode);
        gSystemDat.def.diCount = gSystemDat.def.dgCount = gSystemDat.def.dtCount = 16;
        gSystemDat.def.siCount = gSystemDat.def.sgCount = gSystemDat.def.stCount = 16;
        gScriptHooks.messageBox = QuietBox;
        gScriptHooks.postClose = [] {};
        gScriptHooks.cursorRequest = [](uint32_t) {};
        gScriptHooks.showMainWindow = [] {};
        return true;
    }();
    (void)once;
    gContinueProc.store(0);
    gProcPriority.store(0);
    ScriptEngine engine;
    engine.destroyPauseMs = 0;
    PrepareScriptEngine(&engine);
    std::vector<uint8_t> image = (data[0] & 1) ? WrapAsCode(data + 1, size - 1)
                                               : std::vector<uint8_t>(data + 1, data + size);
    AddSeenImage(&engine, 1, "seen0001.sdt", std::move(image));
    {
        ScriptContext ctx(engine, 0, gTrace);
        JumpToSeen(ctx, 1);
        FreeRetiredProcStates();
    }
    // Commands one at a time, in pass order, so that a scenario that never gives up its process
    // (a loop under "ProcPriorityON" or an open batch) still ends after its bounded share.
    for (int n = 0; n < 4000 && !engine.stopped.load();) {
        for (uint16_t p = 0; p < SCRIPT_PROC_COUNT && n < 4000 && !engine.stopped.load(); ++p) {
            if (p > 0 && engine.liveSubProcCount.load() == 0) break;
            if (!engine.procs[p].current) continue;
            ExecScriptCommand(engine, p, gTrace);
            ++n;
        }
    }
    DestroyScriptEngine(&engine);
    return 0;
}
