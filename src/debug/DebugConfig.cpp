// Reading of the debug configuration at start-up.
#include "debug/DebugConfig.h"

#include <cstdio>

#include "common/KeyScheme.h"
#include "debug/CommandLog.h"
#include "platform/Platform.h"

std::atomic<bool> gDebugMode{false};
std::atomic<bool> gDebugIniAccepted{false};
std::string gDebugIniPath;
std::string gDebugFolder;
std::atomic<uint16_t> gStartSeen{0};
std::atomic<uint8_t> gSoundDummyMode{0};
DebugLogSettings gDebugLogSettings;
std::array<uint8_t, 9> gDebugHotKeys{};
std::atomic<uint32_t> gTextLogMax{0};
std::array<DebugDefineList, DEBUG_DEFINE_KINDS> gDebugDefines;

const std::array<const char*, 9> kDebugHotKeyNames = {
    "ZarnDebugBT_RepeatSE", "ZarnDebugBT_ClipBoard", "ZarnDebugBT_TextLog",
    "ZarnDebugBT_Flg", "ZarnDebugBT_All", "ZarnDebugBT_RealTimeAll",
    "ZarnDebugBT_RealTimeTextLog", "ZarnDebugBT_RealTimeFlg", "ZarnDebugBT_TextSearchSkip",
};
const std::array<uint16_t, 9> kDebugHotKeyCommands = {1100, 1101, 1102, 1104, 1103, 1105, 1106, 1107, 1108};

namespace {

constexpr const char* kSection = "Debug";

struct DebugDefineSource {
    const char* section;
    const char* countKey;
    const char* itemPattern;
};
constexpr DebugDefineSource kDebugDefineSources[DEBUG_DEFINE_KINDS] = {
    {"DebugDefine_obj", "OList_Kazu", "OList_%04d"},
    {"DebugDefine_FlgLocal", "FList_FlgLocal_Kazu", "FList_FlgLocal_%04d"},
    {"DebugDefine_FlgGlobal", "FList_FlgGlobal_Kazu", "FList_FlgGlobal_%04d"},
    {"DebugDefine_DI", "FList_DI_Kazu", "FList_DI_%04d"},
    {"DebugDefine_DG", "FList_DG_Kazu", "FList_DG_%04d"},
    {"DebugDefine_DT", "FList_DT_Kazu", "FList_DT_%04d"},
    {"DebugDefine_SI", "FList_SI_Kazu", "FList_SI_%04d"},
    {"DebugDefine_SG", "FList_SG_Kazu", "FList_SG_%04d"},
    {"DebugDefine_ST", "FList_ST_Kazu", "FList_ST_%04d"},
    {"DebugDefine_VOICE", "VOICEList_Kazu", "VOICEList_%04d"},
    {"DebugDefine_BGM", "BGMList_Kazu", "BGMList_%04d"},
    {"DebugDefine_SE", "SEList_Kazu", "SEList_%04d"},
    {"DebugDefine_BGVOICE", "BGVOICEList_Kazu", "BGVOICEList_%04d"},
    {"DebugDefine_BGSE", "BGSEList_Kazu", "BGSEList_%04d"},
};

// The C library's atoi on a text (leading blanks, sign, digits), without its overflow.
int64_t ParseLeadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (v < (int64_t{1} << 40)) v = v * 10 + (s[i] - '0');
        ++i;
    }
    return negative ? -v : v;
}

void ReadDebugDefineList(const IniFile& ini, int kind) {
    const DebugDefineSource& src = kDebugDefineSources[kind];
    DebugDefineList& list = gDebugDefines[kind];
    list = DebugDefineList{};
    int32_t count = ini.GetInt(src.section, src.countKey, 0);
    if (count <= 0) return;
    // Entries are added as they are read (no allocation up front from the count): a count far
    // above the items that exist ends at the first missing item.
    for (int64_t k = 1; k <= count; ++k) {
        char key[64];
        std::snprintf(key, sizeof key, src.itemPattern, static_cast<int>(k));
        std::string value = ini.GetString(src.section, key, "", 260);
        size_t colon = value.find(':');
        if (colon == std::string::npos) {
            char text[128];
            std::snprintf(text, sizeof text, "%s%s", Utf8ToCp932("デバッグ情報登録エラー：").c_str(), key);
            ShowMessageBox("Zarn", text, MB_OK);
            list = DebugDefineList{};
            return;
        }
        DebugDefineEntry e;
        e.number = static_cast<uint16_t>(ParseLeadingInt(value.substr(0, colon)) & 0xFFFF);
        e.name = value.substr(colon + 1, 258);
        list.entries.push_back(std::move(e));
    }
    list.count = static_cast<int32_t>(list.entries.size());
}

void PrepareLogFiles() {
    // A new log each run: the rotated copy goes, the current log starts empty. The empty log
    // is renamed into place, so a link of that name is replaced, never followed (the log
    // itself opens without following links).
    DeleteHostFile(GetCommandLogPath(2));
    if (!WriteHostFileAtomic(GetCommandLogPath(1), "", 0))
        std::fprintf(stderr, "zarn: the command log %s cannot be created; nothing is logged\n",
                     GetCommandLogPath(1).c_str());
}

}  // namespace

bool DebugKeyMatches(const std::string& debugKeyText, const std::string& definitionKey) {
    return TransformDebugKey(debugKeyText) == definitionKey;
}

bool IsDebugSeenArgument(const std::string& arg) { return arg.compare(0, 6, "Debug/") == 0; }

void ResetDebugConfig() {
    gDebugMode.store(false);
    gDebugIniAccepted.store(false);
    gStartSeen.store(0);
    gSoundDummyMode.store(0);
    gDebugLogSettings = DebugLogSettings{};
    gDebugHotKeys.fill(0);
    gTextLogMax.store(0);
    for (auto& l : gDebugDefines) l = DebugDefineList{};
}

bool ReadDebugConfig(const std::string& dataFolder, const std::string& definitionKey, const std::string& debugArg) {
    ResetDebugConfig();
    // Folder and file are found in any letter case, as on the desktop's file system.
    gDebugFolder = ResolveHostPath(dataFolder, "Zarn_Debug");
    gDebugIniPath = ResolveHostPath(gDebugFolder, "Zarn_Debug.ini");
    if (!HostFileExists(gDebugIniPath)) return false;

    // The file is read once; every key below is looked up in that copy.
    const IniFile ini(gDebugIniPath);
    auto IniInt = [&ini](const char* key, int32_t def) { return ini.GetInt(kSection, key, def); };
    std::string key = ini.GetString(kSection, "DebugKey", "", 260);
    if (!DebugKeyMatches(key, definitionKey)) return false;
    gDebugIniAccepted.store(true);
    if (IniInt("DebugON", 0) == 1) gDebugMode.store(true);

    if (IsDebugSeenArgument(debugArg))
        gStartSeen.store(static_cast<uint16_t>(ParseLeadingInt(debugArg.substr(6)) & 0xFFFF));
    else
        gStartSeen.store(static_cast<uint16_t>(IniInt("SeenNo", 0) & 0xFFFF));

    DebugLogSettings log;
    log.enabled = static_cast<uint8_t>(IniInt("ZarnLog", 0) & 0xFF);
    if (log.enabled) {
        log.procNo = IniInt("ZarnLogProcNo", -1);
        log.fileSizeLimit = static_cast<uint32_t>(IniInt("ZarnLogFileSize", 10000000));
        for (int n = 0; n < 256; ++n) {
            char name[40];
            std::snprintf(name, sizeof name, "ZarnLogProcOutputFlg%02d", n);
            log.procFlags[n] = static_cast<uint8_t>(IniInt(name, 1) & 0xFF);
        }
    }
    // The log files are written only inside the game folder: a "Zarn_Debug" that is a link to
    // a folder elsewhere would have the log empty and delete files there.
    if (log.enabled && !IsHostPathWithin(gDebugFolder, dataFolder)) {
        const std::string real = RealHostPath(gDebugFolder);
        std::fprintf(stderr, "zarn: the debug folder %s resolves to %s, outside the game folder; the command log is off\n",
                     gDebugFolder.c_str(), real.c_str());
        log.enabled = 0;
    }
    gDebugLogSettings = log;
    if (log.enabled) PrepareLogFiles();

    gSoundDummyMode.store(static_cast<uint8_t>(IniInt("SoundDummyMode", 0) & 0xFF));
    for (size_t i = 0; i < gDebugHotKeys.size(); ++i)
        gDebugHotKeys[i] = static_cast<uint8_t>(IniInt(kDebugHotKeyNames[i], 0) & 0xFF);

    // A ring of no entries would be read at index 0; keep at least one entry.
    uint32_t ring = static_cast<uint32_t>(IniInt("TextLogMax", 5)) & 0xFF;
    if (ring > 100) ring = 100;
    if (ring == 0) ring = 1;
    gTextLogMax.store(ring);

    for (int kind = 0; kind < DEBUG_DEFINE_KINDS; ++kind) ReadDebugDefineList(ini, kind);
    return true;
}
