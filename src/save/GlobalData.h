// The global data file: what outlives one game (global variables, the read marks and choice
// masks of every Seen, the user's settings and the system menu's check marks). The script
// names it (GlobalSave, GlobalLoad); it lives in the save folder. docs/formats.md gives the
// layout. The read marks themselves live in each SeenEntry (readFlags, choiceMasks), filled by
// the message text and selection commands.
//
// Reading validates the whole file before anything is taken: the identity ("g" + game code),
// and the length, which must be exactly what the running game's counts give (the file stores
// no counts). A refused file changes nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptEngine;

constexpr size_t GLOBAL_IDENTITY_SIZE = 260;
// Bytes before the DG store: nine settings fields, the definition word, the identity.
constexpr size_t GLOBAL_HEAD_SIZE = 24 + 4 + GLOBAL_IDENTITY_SIZE;
constexpr uint32_t GAME_SPEED_LEVEL_MAX = 5;

// System menu items whose check marks the global data file sets (the main window's menu).
enum GlobalDataMenuItem : uint16_t {
    MENU_ITEM_OPTION = 1005,
    MENU_ITEM_HIGH_PRIORITY_OFF = 1301,
    MENU_ITEM_INSTANCE_OPTION_OFF = 1302,
    MENU_ITEM_TIMER_RESOLUTION = 1303,
    MENU_ITEM_SPEED_FIRST = 1304,  // 1304 to 1309: game speed levels 0 to 5
    MENU_ITEM_TIMER_QUEUE = 1310,
    MENU_ITEM_MOVIE_SPEED = 1320,
};

// The timer resolution the user chose (menu item 1303 ticked unless it is 1).
extern std::atomic<uint32_t> gTimerResolutionSetting;

// What the counts of the running game make of the file.
struct GlobalDataLayout {
    uint32_t dgCount = 0;
    uint32_t sgCount = 0;
    uint32_t voiceVolumeCount = 0;
    std::vector<uint32_t> messageCounts;  // per loaded Seen, in Seen-list order
    std::vector<uint32_t> choiceCounts;
    size_t FileSize() const;
};
GlobalDataLayout CurrentGlobalDataLayout(const ScriptEngine& engine);
// Host path of a file the script names (CP932, sub folders allowed) inside the save folder;
// empty when the name would leave it or names no file.
std::string SaveFolderFilePath(const std::string& saveFolder, std::string_view cp932Name);

// "g" + the game code of the definition.
std::string GlobalDataIdentity();

// The file's fields, in file order.
struct GlobalDataImage {
    uint8_t renderMode = 1;
    uint32_t frameIntervalMs = 16;
    uint32_t effectTickMs = 3;
    uint8_t instanceOption = 1;
    uint8_t highPriority = 0;
    uint32_t timerResolution = 1;
    uint8_t timerQueueMode = 0;
    uint32_t gameSpeedLevel = 0;
    uint32_t movieSpeedExempt = 0;
    uint32_t definitionWord = 0;
    std::string identity;
    std::vector<int32_t> dg;
    std::vector<char> sg;  // sgCount x 250 bytes
    uint8_t optionByte = 0;
    uint8_t fullScreen = 0;
    uint8_t msgWndMode = 1;
    uint8_t skipMode = 0;
    uint32_t textSpeed = 0;
    uint8_t textChangeFade = 0;
    uint8_t textPutFade = 0;
    uint8_t koeStopR = 1;
    uint8_t autoModeVoiceWait = 0;
    uint8_t readTextSpeed = 0;
    std::vector<uint8_t> voiceVolumes;
    std::array<uint8_t, 10> selectCG{};
    std::vector<uint8_t> readFlags;     // every Seen's bytes back to back
    std::vector<uint32_t> choiceMasks;  // every Seen's masks back to back
};

// The voice settings the audio commands keep; the callers hand them in and take them back.
struct GlobalAudioSettings {
    uint8_t koeStopR = 1;
    std::vector<uint8_t> voiceVolumes;
};

// The file bytes of an image (sizes as the image holds them; the SG store is padded or cut to
// whole 250-byte variables).
std::vector<uint8_t> SerializeGlobalData(const GlobalDataImage& image);
// Checks and splits a whole file. False, with the reason in why, when the identity differs or
// the length is not the one the layout gives; out is then unspecified.
bool ParseGlobalData(const uint8_t* data, size_t size, const GlobalDataLayout& layout, std::string_view identity,
                     GlobalDataImage* out, std::string* why);

// The running game's global data (the full-screen byte as given).
GlobalDataImage CaptureGlobalData(const ScriptEngine& engine, const GlobalAudioSettings& audio, uint8_t fullScreen);
// Takes a checked image: variables, read marks, settings (the frame interval as
// TakeFrameIntervalMs takes it, a zero tick is not taken, the speed level is held to 0-5), the
// text settings of the message code, the system menu's check marks; audio receives the voice
// settings.
// When the frame interval or effect tick changes, the preference file is written anew.
void ApplyGlobalData(ScriptEngine& engine, const GlobalDataImage& image, GlobalAudioSettings* audio);

// Writes the file crash-safe (a temporary file in the same folder, flushed, renamed over).
bool SaveGlobalData(const ScriptEngine& engine, const std::string& hostPath, const GlobalAudioSettings& audio,
                    uint8_t fullScreen);
// True without reading when the file is missing or exactly 1 byte long. False when it cannot
// be read, is of another game or does not fit the running game; nothing is then changed.
// Otherwise the file is applied and fullScreen receives its full-screen byte.
bool LoadGlobalData(ScriptEngine& engine, const std::string& hostPath, uint32_t* fullScreen,
                    GlobalAudioSettings* audio, std::string* why = nullptr);
