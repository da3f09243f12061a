// The local save file: the header a save menu reads, then the state blocks 1 to 17 in the
// order docs/formats.md gives, every field written and read one by one (run-time pointer
// slots are written as 0, or 1 where only "another record follows" is meant, and never read).
//
// One transfer routine per block serves both directions, so the writer and the checked reader
// cannot drift apart. Reading checks the whole file against the running game's counts before
// anything may be applied: every count, index, object and CG buffer number, Seen number,
// cursor, stack depth and image size is bounded, every text field must hold its zero, and the
// file must end exactly after block 17.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/CGImage.h"

class HostFileReader;
struct ObjLayer;
struct ScriptEngine;

constexpr size_t SAVE_HEADER_SIZE = 1312;  // offset of the thumbnail
constexpr size_t SAVE_IDENTITY_OFFSET = 4;
constexpr size_t SAVE_COMMENT_OFFSET = 264;
constexpr size_t SAVE_TIME_OFFSET = 524;
constexpr size_t SAVE_NAME_OFFSET = 540;
constexpr size_t SAVE_TEXT_OFFSET = 796;
constexpr size_t SAVE_THUMB_OFFSET = 1308;
constexpr size_t SAVE_TEXT_FIELD = 260;
constexpr size_t SAVE_KEY_CODES = 146;
constexpr size_t SAVE_KEY_TABLES_SIZE = 146 + 292 + 292 + 146 * 260;  // block 4
constexpr size_t SAVE_KEY_STACK_RECORD = SAVE_KEY_TABLES_SIZE + 2 + 4;
constexpr size_t SAVE_OBJ_RECORD = 9456;
constexpr size_t SAVE_AUDIO_RECORD = 552;
constexpr size_t SAVE_PROC_STATE = 296;
constexpr size_t SAVE_CALL_FRAME = 12;
constexpr size_t SAVE_BUTTON_RECORD = 824;
constexpr size_t SAVE_BUTTON_HEAD = 32;
constexpr uint32_t SAVE_MAX_CALL_DEPTH = 10000;  // the call bound of the script machine
constexpr uint32_t SAVE_MAX_STACK_ENTRIES = 1024; // key-input and button stack entries

// Block 3: the seven mode bytes.
enum : size_t {
    SAVE_MODE_BUTTON_UP_DOWN = 0, SAVE_MODE_MOUSE_CAPTURE = 1, SAVE_MODE_MOUSE_ON = 2, SAVE_MODE_SKIP_ENABLED = 3,
    SAVE_MODE_MSGWND_STATE = 4, SAVE_MODE_MSGWND_MODE = 5, SAVE_MODE_MSGWND_OBJ_SHOWN = 6,
};
// Block 4: offsets of its four tables.
enum : size_t {
    SAVE_KEYS_ROLES = 0, SAVE_KEYS_PROCS = 146, SAVE_KEYS_SEENS = 146 + 292, SAVE_KEYS_LABELS = 146 + 292 + 292,
};
// Block 6: the record starts with the selection part (14 bytes and three arrays of K u32);
// the fields after the arrays are at SaveMessageTail(K) plus these offsets.
enum : size_t {
    SAVE_MSG_SEL_COUNT = 0, SAVE_MSG_WND_NO = 4, SAVE_MSG_SEL_WND_NO = 6, SAVE_MSG_SEL_SHOWN = 8,
    SAVE_MSG_SEL_READ_INDEX = 9, SAVE_MSG_SEL_MODE = 13,
    SAVE_MSG_SEL_CHOICES = 14,  // u32 x[K], then y[K], then widening[K] of each choice
};
constexpr size_t SaveMessageTail(uint32_t k) { return 14 + 12 * size_t(k); }
enum : size_t {
    SAVE_MSG_SEL_VALUE = 0,  // the largest widening of the choices
    SAVE_MSG_SEL_SEEN = 4, SAVE_MSG_FONT_NO = 6, SAVE_MSG_WND_VALUE = 8, SAVE_MSG_FONT_FACE = 10,
    SAVE_MSG_COLOR_STATE = 270, SAVE_MSG_PANEL_COLOR = 271, SAVE_MSG_PANEL_SWITCH = 274, SAVE_MSG_COLOR_ON = 275,
    SAVE_MSG_DEFAULT_COLOR = 276, SAVE_MSG_CURRENT_COLOR = 279, SAVE_MSG_SAVED_COLOR = 282, SAVE_MSG_COLOR_LOCK = 285,
    SAVE_MSG_LOCKED_COLOR = 286, SAVE_MSG_KEY_BUTTON_SWITCH = 289,
    // The 16 bytes of message-window state.
    SAVE_MSG_PANEL_ALPHA = 290, SAVE_MSG_NAME_COLOR = 291, SAVE_MSG_NAME_SHOWN = 294, SAVE_MSG_NAME_WND_SHOWN = 295,
};

// Block 9 (301 bytes): offsets of its fields.
enum : size_t {
    SAVE_WAIT_MSG_STATE = 0, SAVE_WAIT_CLICK_OBJ = 1, SAVE_WAIT_CLICK_MODE = 3, SAVE_WAIT_CLICK_X = 4,
    SAVE_WAIT_CLICK_Y = 8, SAVE_WAIT_CLICK_SHOWN = 12, SAVE_WAIT_KOE_OBJ = 13, SAVE_WAIT_KOE_BUTTON = 17,
    SAVE_WAIT_LAST_VOICE_NO = 21, SAVE_WAIT_LAST_VOICE_FILE = 23, SAVE_WAIT_KOE_SHOWN = 283,
    SAVE_WAIT_ALL_COUNT_FLAG = 284, SAVE_WAIT_ALL_COUNT_VALUE = 285, SAVE_WAIT_ALL_COUNT_SPEED = 293,
    SAVE_WAIT_BYTES = 301,
};

// The counts of the running game that give the file its length.
struct LocalSaveCounts {
    uint32_t diCount = 0, siCount = 0;
    uint32_t dgCount = 0, sgCount = 0, stCount = 0;  // bounds of the placeholders
    uint32_t objCount = 0, cgbCount = 0, mskCount = 0;
    uint32_t buttonCount = 0, backlogCount = 0, channelCount = 0;
    uint32_t selectionCapacity = 0;  // K of block 6
};
LocalSaveCounts CurrentLocalSaveCounts();
// "l" + the game code of the definition.
std::string LocalSaveIdentity();

// An image as a save stores it: form 0 a plain block (S and the block), form 1 the 84-byte
// head, the colour rows and the mask rows of a stream image.
struct StoredImage {
    uint8_t form = 0;
    CGImage image;
};

struct SavedTimer {
    uint32_t count = 0;
    double countScaled = 0.0;
    uint8_t exempt = 0;
    double speed = 1.0;
};

// A stored ProcState (296 bytes) with the fields the player keeps.
struct SavedProcState {
    uint16_t seenNo = 0;
    uint32_t cursor = 0;
    int32_t debugLine = -1;
    uint8_t ifFlag = 0;
    uint8_t waitFlag = 0;
    SavedTimer waitCounter;
    uint8_t countFlag = 0;
    SavedTimer secondCounter;
    uint8_t dispWaitFlag = 0;
    uint32_t savedWaitMs = 0;
    double savedCount = 0.0;
    double savedSpeed = 1.0;
    uint32_t origin = 0;
};

struct SavedFrame {
    uint8_t kind = 0;
    SavedProcState state;
};

struct SavedSubProc {
    int32_t lock = -1;
    bool hasState = false;
    SavedProcState state;
    std::vector<SavedFrame> stack;  // innermost first, as stored
};

struct SavedBacklogEntry {
    uint16_t seenNo = 0;
    int32_t namePos = 0, textPos = 0;
    uint16_t voiceNo = 0xFFFF;
    bool hasVoice = false;
    std::string voiceFile;
};

struct SavedCgb {
    uint8_t kind = 0;  // 0 empty, 1 loaded from a file, 2 image in memory
    std::string name;
    StoredImage image;
};

struct SavedObj {
    std::vector<uint8_t> record;  // the 9,456 bytes, checked
    bool hasImage = false;        // cgbNo -2: the shown image follows
    StoredImage image;
    bool hasBase = false;         // spin nonzero and baseCgbNo -2: the unrotated source follows
    StoredImage base;
};

struct SavedAudioChannel {
    uint8_t resume = 0;
    std::string file, displayName;
    uint32_t offset = 0, size = 0;
    int32_t repeat = 0, fadeInTicks = 0, fadeOutTicks = 0;
    uint8_t fadeMode = 0;
    int32_t crossFadeInVolume = 0;
};

struct LocalSaveData {
    // Header.
    uint32_t definitionWord = 0;
    std::string identity;
    std::array<uint8_t, 260> comment{};
    std::array<uint8_t, 16> time{};
    std::array<uint8_t, 256> speakerName{};
    std::array<uint8_t, 512> messageText{};
    CGImage thumbnail;                 // plain, no mask; may be empty (S = 0)
    // 1 variables.
    std::vector<int32_t> di;
    std::vector<char> si;
    // 2 object groups (first, end) x 3.
    std::array<uint32_t, 6> objGroups{};
    // 3 input and window modes.
    std::array<uint8_t, 7> modes{};
    uint32_t skipLockCount = 0;
    // 4 and 5 key tables, each SAVE_KEY_TABLES_SIZE bytes.
    std::vector<uint8_t> keyTables;
    std::vector<std::vector<uint8_t>> keyStack;
    // 6 message and selection state (the record held as bytes: 320 + 12 K).
    std::vector<uint8_t> messageState;
    // 7 the speaker name and message text again.
    std::array<uint8_t, 768> messageAgain{};
    // 8 cursor, placeholders, background, backlog.
    std::string cursorFile;
    std::array<uint8_t, 26> placeholderKinds{};
    std::array<uint32_t, 26> placeholderIndexes{};
    std::array<uint8_t, 3> background{};
    uint32_t backlogIndex = 0;
    uint8_t backlogRecording = 0;
    std::vector<SavedBacklogEntry> backlog;
    // 9 message wait and icons (301 bytes as held).
    std::vector<uint8_t> waitState;
    // 10 buttons: stack entries, then the current state (each 32 + C x 828 bytes).
    std::vector<std::vector<uint8_t>> buttonStack;
    std::vector<uint8_t> buttons;
    // 11 to 13.
    std::vector<SavedCgb> cgbs;
    std::vector<std::string> msks;
    std::vector<SavedObj> objs;
    // 14 message-window images.
    uint8_t shadowFlag = 0;
    CGImage msgImage1, msgImage2;
    // 15 audio.
    std::vector<SavedAudioChannel> channels;
    // 16 and 17 processes.
    std::array<SavedSubProc, 255> subProcs;
    int32_t mainLock = -1;
    std::vector<SavedFrame> mainStack;  // innermost first; never empty
};

std::vector<uint8_t> SerializeLocalSave(const LocalSaveData& data);
// The same bytes written crash-safely to hostPath (temporary file, flush, rename) as they are
// produced, the pictures straight from their images; false leaves the old file as it was.
bool StreamLocalSave(const LocalSaveData& data, const std::string& hostPath);
// Checks and splits a whole file; false with the reason in why. The engine gives the loaded
// Seens that Seen numbers and cursors must name (null: only the Seen number's range is free).
bool ParseLocalSave(const uint8_t* bytes, size_t size, const LocalSaveCounts& counts, std::string_view identity,
                    const ScriptEngine* engine, LocalSaveData* out, std::string* why);
// The same checks reading the file front to back, each picture straight into its image (the
// file's length is the one it had when it was opened; a file cut meanwhile ends early).
bool ParseLocalSaveFile(HostFileReader& file, const LocalSaveCounts& counts, std::string_view identity,
                        const ScriptEngine* engine, LocalSaveData* out, std::string* why);

// The running game as a save holds it (caller holds gButtonLock and gObjLock). False, with
// nothing made, when process 0 has no call stack: a save is made from inside a call.
bool CaptureLocalSave(const ScriptEngine& engine, LocalSaveData* out);

// Restores blocks 1, 8 (placeholders) and 16-17 of a checked save (from ParseLocalSave with
// this engine): the variables, and every process with its call stack. The sub processes and
// process 0's call stack are freed first; process 0's running frame stays (the load returns
// through it). Counters start from their stored values; a runnable process's running wait and
// second counter are started again. The scene, audio and window blocks are not applied here.
void ApplyLocalSaveScript(ScriptEngine& engine, const LocalSaveData& data);

// The layer of a stored object record: every field of the record into layer (its images and
// animating flags left alone), and the record's shown, joined and pause-hold bytes.
struct SavedObjBytes {
    uint8_t shown = 0, joined = 0, hold = 0;
};
SavedObjBytes DecodeSavedObjLayer(const std::vector<uint8_t>& record, ObjLayer* layer);

// "LocalSaveCreate": the temporary save, written crash-safe. The engine keeps its path only
// when the whole file was written, so a failed creation is never committed. The earlier
// temporary save is deleted first; while saving is refused (gSaveBlocked) nothing more is done,
// *blocked tells so and the result is true.
bool WriteLocalSave(ScriptEngine& engine, const std::string& hostPath, uint16_t width, uint16_t height,
                    bool* blocked = nullptr);
// "LocalSave", "LocalSaveEx": the temporary save with the local time at offset 524, written
// crash-safe over the slot; time receives the time written. False without a temporary save,
// when it cannot be read back whole, or when the slot cannot be written (the old slot stays).
bool CommitSaveFile(ScriptEngine& engine, const std::string& hostPath, std::array<uint16_t, 8>* time = nullptr);

// The header queries. Each first checks the identity; false for a missing file, another
// game's save, or a file too short for the field.
bool ReadSaveComment(const std::string& hostPath, std::array<uint8_t, 260>* comment);
bool WriteSaveComment(const std::string& hostPath, const uint8_t* comment260);
bool ReadSaveTime(const std::string& hostPath, std::array<uint16_t, 8>* time);
bool ReadSaveTextName(const std::string& hostPath, std::array<uint8_t, 256>* name);
bool ReadSaveText(const std::string& hostPath, std::array<uint8_t, 512>* text);
// The thumbnail into an object as its new image (an own image at the top-left corner, at its
// stored size), staged. The thumbnail is read and checked first: a missing or foreign file, a
// damaged or empty thumbnail or an object out of range gives false and leaves the object as
// it was.
bool LoadSaveThumbnail(const std::string& hostPath, int32_t objNo);
// The comment, the time and the thumbnail of one file; false (nothing given, the object as it
// was) when any of them cannot be read.
bool ReadSaveHeadAll(const std::string& hostPath, std::array<uint8_t, 260>* comment, std::array<uint16_t, 8>* time,
                     int32_t objNo);

// Removes the temporary files that a write killed half-way left beside the slot (the
// ".NAME.XXXX.tmp" files of WriteHostFileAtomic); called before each write of a slot.
void RemoveStraySaveTemps(const std::string& hostPath);
