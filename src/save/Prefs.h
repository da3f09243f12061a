// The preference file (named by the game definition, in the save folder): u8 render mode,
// then u32 frame interval ms and u32 effect tick ms (little-endian); 9 bytes, or 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct PrefsValues {
    uint8_t renderMode = 1;
    bool hasIntervals = false;      // the file held the two u32 fields
    uint32_t frameIntervalMs = 16;
    uint32_t effectTickMs = 3;
};

// Reads the file; a missing file gives render mode 1, a file shorter than 9 bytes only its
// render mode (when it has one).
PrefsValues ReadPrefsValues(const std::string& hostPath);
// The render mode of the file. When the file holds the two intervals, the frame interval
// becomes gFrameIntervalMs; both are kept in gPrefsValues (the effect tick for the effect
// workers to take).
uint8_t ReadPrefsFile(const std::string& hostPath);
// Writes the one byte at offset 0, keeping the rest of the file (created when missing).
bool WritePrefsByte(const std::string& hostPath, uint8_t value);

// What the last ReadPrefsFile found.
extern PrefsValues gPrefsValues;
