// The debug configuration: read at start-up from "<game folder>/Zarn_Debug/Zarn_Debug.ini"
// when its access key matches the game definition. Outside it every value keeps its default
// and the debug tools do nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Debug mode: the ini was accepted and "DebugON" is 1. Set before any worker starts.
extern std::atomic<bool> gDebugMode;
// The ini exists and its "DebugKey" matched (whatever "DebugON" says).
extern std::atomic<bool> gDebugIniAccepted;
extern std::string gDebugIniPath;     // host path, formed also when the file does not exist
extern std::string gDebugFolder;      // "<game folder>/Zarn_Debug"
extern std::atomic<uint16_t> gStartSeen;
extern std::atomic<uint8_t> gSoundDummyMode;

// The CSV command log settings (the log itself opens "Zarn_Log1.csv" in gDebugFolder).
struct DebugLogSettings {
    uint8_t enabled = 0;                   // "ZarnLog", low 8 bits
    int32_t procNo = -1;                   // "ZarnLogProcNo"
    uint32_t fileSizeLimit = 10000000;     // "ZarnLogFileSize"
    std::array<uint8_t, 256> procFlags{};  // "ZarnLogProcOutputFlg%02d", default 1 each
    DebugLogSettings() { procFlags.fill(1); }
};
extern DebugLogSettings gDebugLogSettings;

// The nine debug hot keys (virtual-key codes, 0 = none), in the order of the commands
// 1100, 1101, 1102, 1104, 1103, 1105, 1106, 1107, 1108 (see kDebugHotKeyCommands).
extern std::array<uint8_t, 9> gDebugHotKeys;
extern const std::array<const char*, 9> kDebugHotKeyNames;
extern const std::array<uint16_t, 9> kDebugHotKeyCommands;

// Capacity of the text log ring ("TextLogMax", low 8 bits, at most 100, at least 1).
extern std::atomic<uint32_t> gTextLogMax;

struct DebugDefineEntry {
    uint16_t number = 0;
    std::string name;   // CP932, at most 258 bytes
};
struct DebugDefineList {
    int32_t count = 0;
    std::vector<DebugDefineEntry> entries;
};
enum DebugDefineKind : int {
    DEBUG_DEFINE_OBJ, DEBUG_DEFINE_FLG_LOCAL, DEBUG_DEFINE_FLG_GLOBAL, DEBUG_DEFINE_DI,
    DEBUG_DEFINE_DG, DEBUG_DEFINE_DT, DEBUG_DEFINE_SI, DEBUG_DEFINE_SG, DEBUG_DEFINE_ST,
    DEBUG_DEFINE_VOICE, DEBUG_DEFINE_BGM, DEBUG_DEFINE_SE, DEBUG_DEFINE_BGVOICE, DEBUG_DEFINE_BGSE,
    DEBUG_DEFINE_KINDS
};
extern std::array<DebugDefineList, DEBUG_DEFINE_KINDS> gDebugDefines;

// True when the debug ini's "DebugKey" text stands for the definition's (corrected) key
// string under the key scheme's nibble transformation.
bool DebugKeyMatches(const std::string& debugKeyText, const std::string& definitionKey);

// True when argument text begins with "Debug/" (the start-Seen argument).
bool IsDebugSeenArgument(const std::string& arg);

// Reads the debug configuration. definitionKey: the key text of the game definition (after
// the start-up correction); debugArg: the start-Seen argument or empty. Returns whether the
// ini was accepted. Resets every value to its default first.
bool ReadDebugConfig(const std::string& dataFolder, const std::string& definitionKey, const std::string& debugArg);
// Back to program-start state (used by tests and shut-down).
void ResetDebugConfig();
