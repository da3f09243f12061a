// The preference file (named by the game definition, in the save folder): u8 render mode,
// then u32 frame interval ms and u32 effect tick ms (little-endian); 9 bytes, or 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

struct PrefsValues {
    uint8_t renderMode = 1;
    bool hasIntervals = false;      // the file held the two u32 fields
    uint32_t frameIntervalMs = 16;
    uint32_t effectTickMs = 3;
};

// Host path of the preference file that the game definition names (CP932; sub folders
// separated by backslashes or slashes) inside the save folder. Empty, so that nothing is read
// or written, when the name is empty, absolute, starts with a drive letter, holds a ".."
// component or names no file.
std::string PrefsFilePath(const std::string& saveFolder, std::string_view cp932Name);
// The preference file of the running game (prefsFile of the definition in gSaveFolder), or empty.
std::string GamePrefsFilePath();

// Reads the file; a missing file gives render mode 1, a file shorter than 9 bytes only its
// render mode (when it has one).
PrefsValues ReadPrefsValues(const std::string& hostPath);
// The longest frame interval taken from a file: the frame ticker composes a frame only once the
// interval has passed, so a damaged file's huge value would stop the drawing (and every script
// that waits for a frame) for good.
constexpr uint32_t FRAME_INTERVAL_MAX_MS = 1000;
// A frame interval from the preference or the global data file into gFrameIntervalMs: 0 is not
// taken (false), a value above FRAME_INTERVAL_MAX_MS is held there.
bool TakeFrameIntervalMs(uint32_t ms);

// The render mode of the file. When the file holds the two intervals, the frame interval is
// taken (TakeFrameIntervalMs) and the effect tick set (held to its range); both are kept in
// gPrefsValues as the file holds them.
uint8_t ReadPrefsFile(const std::string& hostPath);
// Writes the one byte at offset 0, keeping the rest of the file (created when missing).
bool WritePrefsByte(const std::string& hostPath, uint8_t value);
// Writes the whole file (9 bytes): the render mode byte the file holds (1 when it is missing),
// then the two intervals. Used when the settings change, so that the next start-up paces its
// frames as the user left them. Written crash-safe, like every file of the save folder.
bool WritePrefsSettings(const std::string& hostPath, uint32_t frameIntervalMs, uint32_t effectTickMs);

// What the last ReadPrefsFile found.
extern PrefsValues gPrefsValues;
