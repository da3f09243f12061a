// The game definition "system.dat": our parsed form of the file.
//
// The file is three fixed blocks stored back to back (little-endian, no header, no version):
//   block 1, file offset 0,     8596 bytes: SystemDef
//   block 2, file offset 8596, 14320 bytes: 20 MsgWndDef records of 716 bytes
//   block 3, file offset 22916, 27280 bytes: 20 SelWndDef records of 1364 bytes
// docs/formats.md lists every field offset. The structs below are NOT the file layout: the
// parser reads the file field by field, and the file's run-time slots (font handles, the
// frame and choice images) are plain pointers here, always null after parsing.
//
// Strings keep the file's NUL-terminated CP932 bytes in fields of the file's width; the parser
// refuses a field without a NUL, so every string here is terminated within its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CGImage;

constexpr size_t SYSTEMDAT_BLOCK1_SIZE = 8596;
constexpr size_t SYSTEMDAT_BLOCK2_SIZE = 14320;
constexpr size_t SYSTEMDAT_BLOCK3_SIZE = 27280;
constexpr size_t SYSTEMDAT_FILE_SIZE = SYSTEMDAT_BLOCK1_SIZE + SYSTEMDAT_BLOCK2_SIZE + SYSTEMDAT_BLOCK3_SIZE;  // 50196
constexpr size_t SYSTEMDAT_MSGWND_RECORD_SIZE = 716;
constexpr size_t SYSTEMDAT_SELWND_RECORD_SIZE = 1364;
constexpr int SYSTEMDAT_MSGWND_COUNT = 20;
constexpr int SYSTEMDAT_SELWND_COUNT = 20;
constexpr int SYSTEMDAT_FONT_COUNT = 50;
constexpr int SYSTEMDAT_SPEAKER_COUNT = 50;
constexpr int SYSTEMDAT_GROUP_COUNT = 7;
constexpr uint32_t SYSTEMDAT_NO_HANDLER = 0xFFFFFFFFu;  // event252Seen / event253Seen: no handler

// Data groups, the index into SystemDef::groupNames.
enum DataGroup : int {
    GROUP_SEEN = 0, GROUP_CG = 1, GROUP_MSK = 2, GROUP_BGM = 3, GROUP_VOICE = 4, GROUP_SE = 5, GROUP_ANIMOVE = 6,
};

// Upper bounds the validation applies (the tables are allocated with these counts).
constexpr uint32_t SYSTEMDAT_MAX_VARIABLES = 1000000;  // each of the integer stores DI, DG, DT
constexpr uint32_t SYSTEMDAT_MAX_STRINGS = 100000;     // each of the string stores SI, SG, ST (250 bytes each)
constexpr uint32_t SYSTEMDAT_MAX_OBJ = 65535;          // objCount (object numbers are 16 bits)
constexpr uint32_t SYSTEMDAT_MAX_SLOTS = 65535;        // mskCount, cgbCount, buttonCount, textBoxCount
constexpr uint32_t SYSTEMDAT_MAX_BACKLOG = 100000;     // backlogCount
constexpr uint32_t SYSTEMDAT_MAX_CHANNELS = 256;       // channelCount
constexpr uint32_t SYSTEMDAT_MAX_VOICE_VOLUMES = 65535;
constexpr uint32_t SYSTEMDAT_MAX_FONT_HEIGHT = 1000;   // |height| and |width| of a FontDef

// Colours are stored blue, green, red.
struct ColorBGR {
    uint8_t b = 0, g = 0, r = 0;
};

// One script font (28 bytes in the file). height 0 = no font in this slot.
struct FontDef {
    int32_t height = 0;
    int32_t width = 0;
    int32_t weight = 0;
    int32_t shadowX = 0;
    int32_t shadowY = 0;
    uint8_t shadowPercent = 0;  // 0 to 100
    ColorBGR shadowColor;
    void* font = nullptr;       // run time: the font the script engine opens for the slot
};

// Block 1.
struct SystemDef {
    uint32_t formatId = 0;
    uint32_t sysModeNo = 0;
    uint8_t stretchBarOff = 0;
    uint8_t english = 0;
    char title[260] = {};
    char gameCode[260] = {};
    uint16_t gameWidth = 0;
    uint16_t gameHeight = 0;
    uint32_t diCount = 0;
    uint32_t dgCount = 0;
    uint32_t dtCount = 0;
    uint32_t siCount = 0;
    uint32_t sgCount = 0;
    uint32_t stCount = 0;
    uint32_t objCount = 0;
    uint32_t mskCount = 0;
    uint32_t cgbCount = 0;
    uint32_t buttonCount = 0;
    uint32_t textBoxCount = 0;
    uint32_t backlogCount = 0;
    uint32_t objRangeSplit1 = 0;
    uint32_t objRangeSplit2 = 0;
    char groupNames[SYSTEMDAT_GROUP_COUNT][260] = {};  // see DataGroup
    char dataFolder[260] = {};
    char saveSubFolder[260] = {};
    char prefsFile[260] = {};
    uint8_t closeHandlerMode = 0;
    uint16_t closeSeen = 0;
    char closeLabel[260] = {};
    uint32_t event252Seen = 0;
    char event252Label[260] = {};
    uint32_t event253Seen = 0;
    char event253Label[260] = {};
    char fontFace[260] = {};
    FontDef fonts[SYSTEMDAT_FONT_COUNT];
    char speakerNames[SYSTEMDAT_SPEAKER_COUNT][50] = {};  // the list ends at the first empty entry
    ColorBGR speakerColors[SYSTEMDAT_SPEAKER_COUNT];
    ColorBGR defaultTextColor;
    uint8_t textColorLock = 0;
    ColorBGR lockedTextColor;
    ColorBGR msgBackColor;
    uint8_t msgBackAlpha = 0;
    uint8_t textChangeFade = 0;
    uint8_t textPutFade = 0;
    uint16_t textSpeed = 0;
    uint16_t defaultFontNo = 0;
    uint16_t objMsgBack = 0;
    uint16_t objMsgFrame = 0;
    uint16_t objMsgText = 0;
    uint16_t objNameBack = 0;
    uint16_t objNameFrame = 0;
    uint16_t objNameText = 0;
    uint16_t objSelFirst = 0;
    uint16_t objSelEnd = 0;
    uint16_t channelCount = 0;
    uint16_t bgmChannel = 0;
    uint16_t voiceChannel = 0;
    uint16_t voiceVolumeCount = 0;
    // The key string. After ParseSystemDat: the file's stored form. After the start-up
    // correction (CorrectKeyString(SystemDat*)): the corrected form, which every key test
    // compares against.
    char keyString[260] = {};
};

// One message-window layout (716 bytes in the file).
struct MsgWndDef {
    uint8_t hasBack = 0;
    int16_t framePos[2] = {};
    int16_t textPos[2] = {};
    uint16_t textSize[2] = {};
    int16_t backPos[2] = {};
    uint16_t backSize[2] = {};
    char frameImage[260] = {};
    uint16_t nameFontNo = 0;
    uint8_t hasNameBack = 0;
    int16_t nameFramePos[2] = {};
    int16_t nameTextPos[2] = {};
    uint16_t nameTextSize[2] = {};
    int16_t nameBackPos[2] = {};
    uint16_t nameFrameWidth = 0;
    uint16_t nameHeight = 0;
    uint16_t nameWidth = 0;
    uint16_t nameWidenColumn = 0;
    uint8_t nameNoWiden = 0;
    char nameFrameImage[260] = {};
    CGImage* frameImageData = nullptr;      // run time: the loaded frame image
    CGImage* nameFrameImageData = nullptr;  // run time: the loaded or blank name frame image
};

// One selection-window layout (1364 bytes in the file).
struct SelWndDef {
    uint8_t layoutMode = 0;  // 0 to 5
    uint16_t itemFontNo = 0;
    ColorBGR itemTextColor;
    uint8_t hasItemBack = 0;
    int16_t itemTextMargin[2] = {};
    uint16_t itemTextSize[2] = {};
    int16_t itemBackOffset[2] = {};
    uint16_t itemSize[2] = {};
    uint16_t itemBackWidth = 0;
    int16_t widenColumn = 0;
    int16_t itemGap = 0;
    int16_t anchor[2] = {};
    char itemImages[4][260] = {};
    CGImage* itemImageData[4] = {};  // run time: the four loaded or blank choice images
};

struct SystemDat {
    SystemDef def;
    MsgWndDef msgWnd[SYSTEMDAT_MSGWND_COUNT];
    SelWndDef selWnd[SYSTEMDAT_SELWND_COUNT];
};

// The program's game definition (defined in src/shell/SystemDat.cpp). Filled once at start-up
// by the shell (LoadSystemDatFile, CorrectKeyString, FormKeyCode); read-only afterwards except for the run-time slots.
extern SystemDat gSystemDat;

inline const char* GetTitle() { return gSystemDat.def.title; }   // gTitle
inline bool IsEnglish() { return gSystemDat.def.english != 0; }  // gEnglish

// Parses a file image field by field. Fails (with an error naming "system.dat") only when the
// data is shorter than SYSTEMDAT_FILE_SIZE or a string field has no NUL; bytes beyond the three
// blocks are ignored. Run-time slots come out null. Does not validate counts; see below.
bool ParseSystemDat(const uint8_t* data, size_t size, SystemDat* out, std::string* error);
// Checks counts, sizes, channel numbers and object ranges against sane bounds, so that the
// tables sized from them can be allocated and indexed safely. The error names "system.dat".
bool ValidateSystemDat(const SystemDat& sd, std::string* error);
// The file image (SYSTEMDAT_FILE_SIZE bytes) of a parsed definition; run-time slots and the
// bytes the reader ignores are written as zeros. The key string is written as it stands.
std::vector<uint8_t> SerializeSystemDat(const SystemDat& sd);

enum class SystemDatLoadResult { Ok, CannotOpen, Invalid };
// Reads hostPath, parses and validates it into *out (the key string stays in its file form).
// CannotOpen: the file is missing or unreadable (the shell shows its own message); Invalid:
// *error says what is wrong, naming "system.dat". *out is left zeroed unless Ok.
SystemDatLoadResult LoadSystemDatFile(const std::string& hostPath, SystemDat* out, std::string* error);

// Start-up, right after loading: corrects the key string in place (CorrectKeyString of
// common/KeyScheme.h with the definition's gameCode). Call exactly once per load.
void CorrectKeyString(SystemDat* sd);
// Forms gKeyCode from the definition's gameCode (FormKeyCode of common/KeyScheme.h), stores it
// in gKeyCode and returns it.
uint32_t FormKeyCode(const SystemDat& sd);
