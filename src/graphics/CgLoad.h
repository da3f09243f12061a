// Loaders of the image file formats: "ZARNCG00" (run-length image with mask), "ZARNCG01" and
// "ZARNCG02" (an image stream with an optional mask stream behind a 16-byte head, scrambled),
// "ZARNMSK00" (run-length mask) and AniMove frame tables. docs/formats.md gives the
// byte layouts.
//
// Every loader checks each count, run, size and offset against the bytes it has: a corrupt or
// truncated file fails (false) and leaves the destination empty; it never reads or writes
// outside its buffers. Paths are host paths (as ResolveDataPath gives them); `size` 0 means a
// loose file read whole, otherwise `size` bytes at `offset` (an archive entry).
//
// The CG loaders take the image toolkit's lock (gGdiplusSession.lock); the mask loaders don't.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/CGImage.h"

// Largest picture area a loader accepts (pixels or mask samples): that of the constructors.
constexpr uint64_t CG_LOAD_MAX_PIXELS = CG_MAX_PIXELS;

// ---- from memory (the file's or entry's bytes); these are what the file loaders call ---------
// "ZARNCG00": false (image emptied) for another magic or any inconsistency.
bool DecodeCg00(CGImage* image, const uint8_t* data, size_t size);
// "ZARNCG01"/"ZARNCG02": head recognised plain or scrambled with keyingSize (the file's or the
// entry's size), streams unscrambled by the magic's rule and decoded into a stream image.
bool DecodeGdipCg(CGImage* image, const uint8_t* data, size_t size, uint32_t keyingSize);
// "ZARNMSK00".
bool DecodeMsk(MskImage* mask, const uint8_t* data, size_t size);
// Chooses by the 8-byte magic (scrambled heads recognised with size as keying size). A magic
// that is not recognised returns false and leaves the image untouched.
bool LoadCgFromMemoryAny(CGImage* image, const uint8_t* data, size_t size);
// The magic of a file's first 16 bytes after undoing the head scrambling (keyingSize): 0 not
// recognised, 1 "ZARNCG00", 2 "ZARNCG01", 3 "ZARNCG02".
int IdentifyCgMagic(const uint8_t* head, size_t headBytes, uint32_t keyingSize);

// ---- from files -----------------------------------------------------------------------------
// Reads 8 (16) bytes at offset, recognises the magic (keying size = size, or the file's size
// when size is 0) and hands over to the right loader. A file that does not open, or an
// unrecognised magic, returns false and leaves the image untouched.
bool LoadCgFromFileAny(CGImage* image, const std::string& path, uint64_t offset, uint64_t size);
// Whole file; name = the file name after the last separator.
bool LoadCg00File(CGImage* image, const std::string& path);
// size 0: LoadCg00File; else size bytes at offset, name empty.
bool LoadCg00FromFileRange(CGImage* image, const std::string& path, uint64_t offset, uint64_t size);
bool LoadGdipCgFile(CGImage* image, const std::string& path);
bool LoadGdipCgFromFileRange(CGImage* image, const std::string& path, uint64_t offset, uint64_t size);
// Whole file; name = the path passed in.
bool LoadMskFile(MskImage* mask, const std::string& path);
bool LoadMskFromFileRange(MskImage* mask, const std::string& path, uint64_t offset, uint64_t size);

// ---- AniMove files --------------------------------------------------------------------------
struct AniMoveFrameEntry {
    uint32_t offset;      // from the data start
    uint32_t size;
    uint32_t displayMs;
};
// Largest frame count of an AniMove table (12 MiB of table); larger tables are refused before
// they are read.
constexpr uint32_t ANIMOVE_MAX_FRAMES = 1u << 20;
struct AniMoveHeader {
    uint32_t tableBytes = 0;         // 12 * frameCount
    uint32_t frameCount = 0;
    // The frame a looping play returns to: the stored loop frame when it lies in the table,
    // else 0 (a file whose loop frame is at or past its frame count loads, and loops from its
    // start). Always below frameCount.
    uint32_t loopFrame = 0;
    uint32_t storedLoopFrame = 0;    // the loop frame as the file stores it
    uint64_t dataStart = 0;          // absolute file offset of frame data: offset + 12 + tableBytes
    std::vector<AniMoveFrameEntry> table;
};
// Parses the head and table from the entry's bytes (data = start of the entry). False when
// there are no frames, more than ANIMOVE_MAX_FRAMES, the table is smaller than 12 * frame
// count, or the table or any frame lies beyond `size`.
// dataStart is relative to data.
bool ParseAniMoveHeader(const uint8_t* data, size_t size, AniMoveHeader* out);
// Reads the head and table at offset. size 0 = up to the end of the file. Frames are checked
// against the entry (or file) end. False when the file does not open or the table is corrupt.
bool ReadAniMoveHeader(const std::string& path, uint64_t offset, uint64_t size, AniMoveHeader* out);
// Loads frame n (false when n >= frame count, the frame is corrupt, or the file doesn't open).
// On false the image is empty.
bool LoadAniMoveFrame(CGImage* image, const std::string& path, uint64_t offset, uint64_t size, uint32_t n);
bool LoadAniMoveLastFrame(CGImage* image, const std::string& path, uint64_t offset, uint64_t size,
                          uint32_t* lastIndex);
// From memory: frame n of an AniMove entry held in data.
bool LoadAniMoveFrameFromMemory(CGImage* image, const uint8_t* data, size_t size, uint32_t n);
