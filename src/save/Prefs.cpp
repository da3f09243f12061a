// The preference file.
#include "save/Prefs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/DataFiles.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"

// Maps the preference file's name to a path inside the save folder, decodes its bytes and writes
// them back. ReadPrefsValues only decodes and falls back on the struct's defaults, so
// WritePrefsSettings can use it to fetch the stored render mode. ReadPrefsFile goes further: it
// keeps the result in gPrefsValues and hands the intervals to the running frame and effect pacing.
PrefsValues gPrefsValues;

namespace {
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
}  // namespace

std::string PrefsFilePath(const std::string& saveFolder, std::string_view cp932Name) {
    if (cp932Name.empty() || !IsSafeGameRelativePath(cp932Name)) return {};
    // To UTF-8 first: 0x5C may be the second byte of a double-byte character.
    const std::string utf8 = Cp932ToUtf8(cp932Name);
    if (utf8.empty() || utf8.back() == '\\' || utf8.back() == '/') return {};  // a folder, no file
    std::string path = saveFolder;
    bool any = false;
    size_t start = 0;
    // Runs one step past the end, so the last component is closed like one before a separator.
    // With the folder S, "a/./b" gives "S/a/b", as empty and dot components are dropped.
    for (size_t i = 0; i <= utf8.size(); ++i) {
        if (i < utf8.size() && utf8[i] != '\\' && utf8[i] != '/') continue;
        std::string_view part(utf8.data() + start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20) return {};
        path += '/';
        path += part;
        any = true;
    }
    return any ? path : std::string();
}

bool TakeFrameIntervalMs(uint32_t ms) {
    if (ms == 0) return false;
    gFrameIntervalMs.store(std::min(ms, FRAME_INTERVAL_MAX_MS));
    return true;
}

std::string GamePrefsFilePath() {
    const char* name = gSystemDat.def.prefsFile;
    // The name may fill its array without a terminating zero, so the array's size bounds the
    // length.
    return PrefsFilePath(gSaveFolder, std::string_view(name, strnlen(name, sizeof gSystemDat.def.prefsFile)));
}

PrefsValues ReadPrefsValues(const std::string& hostPath) {
    PrefsValues v;
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(hostPath, &bytes) || bytes.empty()) return v;
    v.renderMode = bytes[0];
    // A file of 2 to 8 bytes counts as render mode only; a partly stored interval is not decoded.
    if (bytes.size() >= 9) {
        v.hasIntervals = true;
        v.frameIntervalMs = ReadU32(bytes, 1);
        v.effectTickMs = ReadU32(bytes, 5);
    }
    return v;
}

uint8_t ReadPrefsFile(const std::string& hostPath) {
    gPrefsValues = ReadPrefsValues(hostPath);
    // A whole file also sets the frame pacing; a missing or 1-byte file keeps the built-in one.
    if (gPrefsValues.hasIntervals) {
        TakeFrameIntervalMs(gPrefsValues.frameIntervalMs);
        SetEffectTickMs(gPrefsValues.effectTickMs);  // clamped: 0 would spin, a huge value stall
    }
    return gPrefsValues.renderMode;
}

bool WritePrefsByte(const std::string& hostPath, uint8_t value) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(hostPath, &bytes)) bytes.clear();
    // A missing or empty file becomes a single byte, which later reads take as holding no
    // intervals.
    if (bytes.empty()) bytes.push_back(value); else bytes[0] = value;
    return WriteHostFileAtomic(hostPath, bytes.data(), bytes.size());
}

bool WritePrefsSettings(const std::string& hostPath, uint32_t frameIntervalMs, uint32_t effectTickMs) {
    if (hostPath.empty()) return false;
    // Must be read before the write below, which replaces the whole file.
    const uint8_t renderMode = ReadPrefsValues(hostPath).renderMode;
    uint8_t bytes[9] = {renderMode};
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as ReadU32 expects: 1000 is stored as E8 03 00 00.
        bytes[1 + i] = static_cast<uint8_t>(frameIntervalMs >> (8 * i));
        bytes[5 + i] = static_cast<uint8_t>(effectTickMs >> (8 * i));
    }
    return WriteHostFileAtomic(hostPath, bytes, sizeof bytes);
}
